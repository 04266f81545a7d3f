/*
 * Admits a preset in a chain of early returns: read, parse the patch, compile, read the effects,
 * fingerprint, assemble. The order decides which error is reported, so a preset with both a bad
 * patch and bad effects fails on the patch.
 */
#include "sound-design-core/library/preset/admission.hpp"

namespace qz::sound_design {

Result<AdmittedPreset, LibraryError> Preset::admit(std::string_view bytes,
                                                   const std::shared_ptr<dsp::SynthesisBudget>& pool) {
  auto preset = from_json(bytes);
  if (!preset) return std::unexpected(std::move(preset.error()));

  auto patch = synth::Patch::from_json(preset->patch);
  if (!patch) return std::unexpected(LibraryError{std::move(patch.error())});
  auto program = synth::compile::compile_patch(*patch, pool);
  if (!program) return std::unexpected(LibraryError{std::move(program.error())});

  fx::EffectDocument effects = fx::EffectDocument::default_document();
  if (preset->effects) {
    auto read = fx::EffectDocument::parse_json(*preset->effects);
    if (!read) return std::unexpected(LibraryError{std::move(read.error())});
    effects = std::move(*read);
  }

  auto document = SoundDocument::fingerprint_document(std::move(*program), *patch, std::move(effects));
  if (!document) return std::unexpected(LibraryError{std::move(document.error())});

  AdmittedPreset admitted{
      std::move(preset->metadata), {}, std::move(preset->creation), std::move(*document), preset->version};
  // The replay text is carried over only together with a recipe. Both are moved out here, after
  // the other members, so the preset must not be read again.
  if (preset->recipe) {
    admitted.origin.variation = PresetOrigin::Variation{std::move(*preset->recipe), std::move(preset->replay)};
  }
  return admitted;
}

}  // namespace qz::sound_design
