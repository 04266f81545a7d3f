/*
 * Builds a factory sound by index and moves it to binary64 processing. Node settings are changed
 * kind by kind, and the schema version is raised to the level each change calls for. The render
 * quality is applied next, and last the voice gain is adjusted per sound. That order matters,
 * because the gain of the noise sounds depends on the final quality.
 */
#include "sound-design-core/library/current/current_document.hpp"

#include <algorithm>

#include "base/check.hpp"
#include "sound-design-core/library/session/session.hpp"

namespace qz::sound_design {
namespace {

using synth::NodeKindCode;
using synth::Patch;
using synth::Precision;

// Never lowers the version, so the steps can run in any order: a patch already at 45 stays there
// when a later step asks for 41.
void raise_schema(Patch& patch, std::uint32_t version) {
  patch.schema_version = std::max(patch.schema_version, version);
}

void binary64_graph(Patch& patch) {
  patch.signal_precision = Precision::binary64;
  patch.parameter_precision = Precision::binary64;
}

// Applies `change` to every node of the kinds; true when there was one.
template <class Change>
bool for_kinds(Patch& patch, std::initializer_list<NodeKindCode> kinds, Change&& change) {
  // The result lets the caller raise the schema only for patches that really hold such a node.
  bool any = false;
  for (synth::NodeSpec& node : patch.nodes) {
    if (std::find(kinds.begin(), kinds.end(), node.kind.code) == kinds.end()) continue;
    change(node);
    any = true;
  }
  return any;
}

// The node of the kinds that the factory patch must hold exactly once.
synth::NodeSpec& only_node(Patch& patch, std::initializer_list<NodeKindCode> kinds, const char* missing,
                           const char* twice) {
  // Walks all nodes even after a match, so a second one is caught. The reference returned points
  // into the patch and holds only while its node list is unchanged.
  synth::NodeSpec* found = nullptr;
  for (synth::NodeSpec& node : patch.nodes) {
    if (std::find(kinds.begin(), kinds.end(), node.kind.code) == kinds.end()) continue;
    QZ_CHECK(found == nullptr, "%s", twice);
    found = &node;
  }
  QZ_CHECK(found != nullptr, "%s", missing);
  return *found;
}

void set_level(synth::NodeSpec& node, float value) {
  (void)synth::writes::set_parameter(node.parameters, synth::ParameterTarget{synth::ParameterCode::level, 0},
                                     synth::ParameterValue::binary32(value));
}

}  // namespace

// Covers the patch-wide settings and each node's own parameter store, and needs at least version
// 41.
Patch CurrentDocument::promote_parameters(Patch patch) {
  patch.control_precision = synth::ControlPrecision::precise;
  patch.signal_precision = Precision::binary64;
  patch.parameter_precision = Precision::binary64;
  patch.target_precision = Precision::binary64;
  raise_schema(patch, 41);
  for (synth::NodeSpec& node : patch.nodes) node.parameters.set_precision(Precision::binary64);
  return patch;
}

// Switches the mappings to the higher precision as well, which needs at least version 44. Target
// precision is left as it was.
Patch CurrentDocument::promote_mappings(Patch patch) {
  patch.control_precision = synth::ControlPrecision::precise;
  patch.set_mapping_precision(true);
  binary64_graph(patch);
  raise_schema(patch, 44);
  return patch;
}

Patch CurrentDocument::build(std::uint8_t index, std::optional<synth::RenderQuality> quality) {
  using library::session::LibraryIndex;
  // Checked before the cast below, so the library is only asked for a sound that exists.
  QZ_CHECK(index < library::session::kLibrarySounds, "catalog index %u out of range", static_cast<unsigned>(index));
  Patch patch = library::session::SessionLibrary::build(static_cast<LibraryIndex>(index));

  // Oscillators need version 45, which the lower versions asked for by later steps leave in place.
  if (for_kinds(patch, {NodeKindCode::oscillator}, [](synth::NodeSpec& node) {
        node.oscillator_phase_law = synth::PhaseLaw::accurate;
        node.oscillator_tuning_law = Precision::binary64;
        node.oscillator_precision = synth::Numerics::binary64;
      })) {
    binary64_graph(patch);
    raise_schema(patch, 45);
  }
  patch = promote_parameters(std::move(patch));
  if (for_kinds(patch, {NodeKindCode::state_variable_filter, NodeKindCode::ladder_filter},
                [](synth::NodeSpec& node) { node.filter_numerics = synth::Numerics::binary64; })) {
    binary64_graph(patch);
    raise_schema(patch, 42);
  }
  if (for_kinds(patch, {NodeKindCode::function_generator},
                [](synth::NodeSpec& node) { node.function_numerics = synth::Numerics::binary64; })) {
    binary64_graph(patch);
    raise_schema(patch, 43);
  }
  // Runs for every sound, so the result is at least version 44 and the 42 and 43 asked for above
  // no longer show. An oscillator makes it at least 45, an FM operator at least 46.
  patch = promote_mappings(std::move(patch));
  if (for_kinds(patch, {NodeKindCode::fm_operator},
                [](synth::NodeSpec& node) { node.fm_numerics = synth::Numerics::binary64; })) {
    binary64_graph(patch);
    raise_schema(patch, 46);
  }
  // Has to come before the gain switch, where the noise sounds read the quality. Without an
  // override the factory value stays.
  if (quality) patch.quality = *quality;

  float& gain = patch.voice.gain;
  // Most cases scale the factory gain, so a ladder bass at 0.2 ends at 0.45. A sound without a
  // case keeps its gain.
  switch (static_cast<LibraryIndex>(index)) {
    case LibraryIndex::wavetable_pad:
    case LibraryIndex::additive_contours:
    case LibraryIndex::parameter_modulation: gain *= 1.5f; break;
    case LibraryIndex::ladder_bass: gain *= 2.25f; break;
    case LibraryIndex::filter_bank:
    case LibraryIndex::spectral:
    case LibraryIndex::spectral_cartesian:
    case LibraryIndex::sample_loop:
    case LibraryIndex::multi_wave: gain *= 3.0f; break;
    case LibraryIndex::state_variable:
    case LibraryIndex::unison:
    case LibraryIndex::mono_lead: gain *= 2.0f; break;
    case LibraryIndex::additive:
    case LibraryIndex::control_sequence: gain *= 1.25f; break;
    case LibraryIndex::trigger_delay: gain *= 4.0f; break;
    case LibraryIndex::wavefolder: gain *= 1.75f; break;
    case LibraryIndex::grain_cloud:
      // The grain source's level is set outright, while the voice gain below is scaled. A factory
      // patch with no granular node, or with two, fails the check.
      set_level(only_node(patch, {NodeKindCode::granular}, "grain factory must retain its authored granular source",
                          "grain factory must retain exactly one granular source"),
                0.5f);
      gain *= 6.0f;
      break;
    case LibraryIndex::colored_noise:
    case LibraryIndex::physical_noise: {
      // Either noise kind will do, but the patch must hold exactly one node of the two kinds taken
      // together.
      set_level(only_node(patch, {NodeKindCode::colored_noise, NodeKindCode::physical_noise},
                          "noise factory must retain its authored noise source",
                          "noise factory must retain exactly one noise source"),
                0.24f);
      // Replaces the factory gain instead of scaling it. Each step up in quality multiplies the
      // gain by about 1.414: 0.5, 0.707, then 1.
      switch (patch.quality) {
        case synth::RenderQuality::x1: gain = 0.5f; break;
        case synth::RenderQuality::x2: gain = 0.70710677f; break;
        case synth::RenderQuality::x4: gain = 1.0f; break;
      }
      break;
    }
    default: break;
  }
  return patch;
}

}  // namespace qz::sound_design
