/*
 * Turns a program key into a playable instrument and lists the programs a role can offer. A key
 * enters through check, which refuses a bad rate or id; a local id then goes through try_build to
 * build, while a preset key starts a search of the companion folder by digest. Success with a null
 * pointer means no program, and an error string means a refused key or a failed build. Listings
 * take a second path: sources hands out the catalog at once and starts a worker that stores the
 * longer list in a shared cell.
 */
#include "sound-design-core/program/catalog.hpp"

#include <algorithm>

#include "base/check.hpp"
#include "fx-core/graph/compile/compile.hpp"
#include "platform/thread/thread.hpp"
#include "sound-design-core/library/companion/companion.hpp"
#include "sound-design-core/library/current/current_document.hpp"
#include "sound-design-core/library/errors.hpp"
#include "sound-design-core/library/preset/admission.hpp"
#include "sound-design-core/library/session/session.hpp"

namespace qz::sound_design {

// A row's position is data: build passes it to CurrentDocument::build as the index, so
// "felt-tines" asks for index 28. Moving a row without the matching index pairs an id with another
// program's sound. A row too many does not compile, but a row too few does and leaves a blank row
// at the end.
const std::array<CatalogRow, kLocalCatalogSize> kLocalCatalog{{
    {"init", "Classic subtractive"},
    {"fm-bell", "FM bell"},
    {"wavetable-pad", "Wavetable pad"},
    {"ladder-bass", "Ladder bass"},
    {"filter-bank", "Filter bank"},
    {"state-variable", "State-variable voice"},
    {"additive", "Additive spectrum"},
    {"additive-contours", "Partial contours"},
    {"spectral", "Spectral morph"},
    {"spectral-cartesian", "Cartesian spectral morph"},
    {"sample-loop", "Sample loop"},
    {"grain-cloud", "Grain cloud"},
    {"unison", "Unison stack"},
    {"mono-lead", "Mono lead"},
    {"function-gated", "Gated multi-segment motion"},
    {"function-one-shot", "One-shot multi-segment motion"},
    {"colored-noise", "Colored noise"},
    {"physical-noise", "Physical noise"},
    {"slew", "Slew sequence"},
    {"sequential-switch", "Sequential pitch routing"},
    {"control-sequence", "Three-row control sequence"},
    {"trigger-delay", "Delayed pulse contours"},
    {"sample-hold-bank", "Clocked control bank"},
    {"sync-oscillator", "Fractional sync lead"},
    {"multi-wave", "Shared-phase wave blend"},
    {"wavefolder", "Folded sine contours"},
    {"parameter-modulation", "Modulated partial contours"},
    {"musical-sequence", "Project-synced sequence"},
    {"felt-tines", "Felt Tines"},
    {"reed-choir", "Reed Choir"},
    {"dub-anchor", "Dub Anchor"},
    {"split-rail", "Split Rail"},
    {"silk-portamento", "Silk Portamento"},
    {"sync-flare", "Sync Flare"},
    {"night-ferry", "Night Ferry"},
    {"halo-strings", "Halo Strings"},
    {"glass-steps", "Glass Steps"},
    {"skip-circuit", "Skip Circuit"},
    {"rain-chimes", "Rain Chimes"},
    {"jet-bloom", "Jet Bloom"},
}};

bool ProgramList::contains(const ProgramList& list, const ProgramKey& key) noexcept {
  if (key.tag() == ProgramKey::Tag::none) return true;
  return std::any_of(list.entries.begin(), list.entries.end(), [&](const ProgramEntry& e) { return e.key == key; });
}

ProgramList InstrumentPrograms::local_catalog(ProgramSourceKind kind) {
  ProgramList list;
  switch (kind) {
    case ProgramSourceKind::keys:
      list.entries.reserve(kLocalCatalog.size());
      for (const CatalogRow& row : kLocalCatalog) {
        list.entries.push_back({std::string(row.display_name), ProgramKey::local(std::string(row.id))});
      }
      break;
    case ProgramSourceKind::guitar:
    case ProgramSourceKind::bass: break;
  }
  return list;
}

Result<OptionalProgram, std::string> InstrumentProgram::check(ProgramSourceKind kind, const ProgramKey& key,
                                                              std::uint32_t sample_rate) {
  // The rate is tested before the kind of key matters, so even a none key at 15999 is an error;
  // both ends, 16000 and 192000, are allowed.
  if (sample_rate < kMinProgramRate || sample_rate > kMaxProgramRate || !ProgramName::is_valid(key)) {
    return std::unexpected(std::string(kInvalidProgram));
  }
  return std::visit(
      base::Overloaded{
          [](const ProgramKey::None&) -> Result<OptionalProgram, std::string> { return OptionalProgram{}; },
          [&](const ProgramKey::Local& local) -> Result<OptionalProgram, std::string> {
            // An id outside the role's catalog is success with null here, where build would answer
            // "Unknown sound". The guitar and bass catalogs are empty, so their local keys all end
            // here.
            if (!ProgramList::contains(InstrumentPrograms::local_catalog(kind), key)) return OptionalProgram{};
            return try_build(kind, local.id, sample_rate);
          },
          [&](const ProgramKey::Preset& preset) -> Result<OptionalProgram, std::string> {
            return InstrumentPrograms::scan_source(kind, preset.digest, sample_rate);
          },
      },
      key.value);
}

Result<OptionalProgram, std::string> InstrumentProgram::try_build(ProgramSourceKind kind, const ProgramSource& source,
                                                                  std::uint32_t sample_rate) {
  // The role is tested before the source is touched, so for guitar and bass even an unknown id or
  // malformed preset bytes give null, not an error.
  switch (kind) {
    case ProgramSourceKind::guitar:
    case ProgramSourceKind::bass: return OptionalProgram{};
    case ProgramSourceKind::keys: break;
  }
  auto built = build(source, sample_rate);
  if (!built) return std::unexpected(std::move(built.error()));
  return std::make_unique<ProgramInstrument>(std::move(*built));
}

Result<ProgramInstrument, std::string> InstrumentProgram::build(const ProgramSource& source,
                                                                std::uint32_t sample_rate) {
  const auto rate = static_cast<float>(sample_rate);
  if (const auto* id = std::get_if<std::string>(&source)) {
    const auto row = std::find_if(kLocalCatalog.begin(), kLocalCatalog.end(),
                                  [&](const CatalogRow& r) { return r.id.size() == id->size() && r.id == *id; });
    if (row == kLocalCatalog.end()) return std::unexpected(std::string(kUnknownSound));
    const auto index = static_cast<std::uint8_t>(row - kLocalCatalog.begin());
    const synth::Patch current = CurrentDocument::build(index, std::nullopt);
    auto program = synth::compile::compile_patch(current, nullptr);
    if (!program) return std::unexpected(message(AuthoringError{std::move(program.error())}));
    // Playability has to be settled before the program is moved into the build below, which hands
    // back an instrument directly and has no error to report.
    if (const auto why = synth::ModularInstrument::unplayable(*program, rate))
      return std::unexpected(std::string(*why));
    return ProgramInstrument(
        synth::ModularInstrument::build(std::move(*program), rate, synth::ModularInstrument::kLibraryPolyphony),
        std::nullopt);
  }
  const auto& bytes = std::get<PresetBytes>(source).bytes;
  auto admitted = Preset::admit(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), nullptr);
  if (!admitted) return std::unexpected(message(admitted.error()));
  // Stays empty unless the preset carries custom effects; render then skips the effect step.
  std::optional<fx::EffectRuntime> effects;
  if (admitted->document.custom_effects) {
    auto graph = fx::compile::compile_graph(*admitted->document.effects, rate);
    if (!graph) return std::unexpected(fx::message(graph.error()));
    effects.emplace(std::move(*graph));
  }
  if (const auto why = synth::ModularInstrument::unplayable(admitted->document.program, rate)) {
    return std::unexpected(std::string(*why));
  }
  // The instrument keeps its own reference to the program's storage; the
  // rest of the admitted preset goes when this returns.
  return ProgramInstrument(
      synth::ModularInstrument::build(admitted->document.program, rate, synth::ModularInstrument::kLibraryPolyphony),
      std::move(effects));
}

ProgramList InstrumentPrograms::collect(ProgramSourceKind kind, const std::atomic<bool>& stop) {
  ProgramList list = local_catalog(kind);
  DigestSet seen;
  scan_companion_presets(kind, seen, list, stop);
  return list;
}

ProgramListing InstrumentPrograms::sources(ProgramSourceKind kind) {
  ProgramListing listing;
  // Filled before the worker starts, so the panel has rows while the folder is being read, and
  // also when the thread fails to start and the cell stays null.
  listing.immediate = std::make_shared<const ProgramList>(local_catalog(kind));
  listing.result = std::make_shared<ProgramListCell>();
  listing.stop = std::make_shared<std::atomic<bool>>(false);
  // The lambda holds its own shared references to the flag and the cell, so neither depends on the
  // address of the listing, which may be moved while the worker runs.
  auto thread = platform::spawn_named(kListingThreadName, [kind, stop = listing.stop, result = listing.result] {
    result->set(std::make_shared<const ProgramList>(collect(kind, *stop)));
  });
  if (thread) listing.worker = std::move(*thread);  // a thread that cannot start leaves the catalog alone
  return listing;
}

Result<OptionalProgram, std::string> InstrumentPrograms::scan_source(ProgramSourceKind kind,
                                                                     const std::array<std::uint8_t, 32>& digest,
                                                                     std::uint32_t sample_rate) {
  DigestSet seen;
  // Starts as success with null, which is the answer when no preset matches the digest.
  Result<OptionalProgram, std::string> result = OptionalProgram{};
  find_companion_preset(kind, seen, digest, sample_rate, result);
  return result;
}

ProgramListing& ProgramListing::operator=(ProgramListing&& other) noexcept {
  if (this != &other) {
    // The old worker has to be stopped and joined first: assigning over a joinable std::thread
    // ends the process through std::terminate.
    release();
    immediate = std::move(other.immediate);
    result = std::move(other.result);
    stop = std::move(other.stop);
    worker = std::move(other.worker);
    other.worker.reset();
  }
  return *this;
}

void ProgramListing::release() noexcept {
  // The flag goes up before the join, so a running scan can end early instead of being waited for
  // to its last file. Relaxed order is enough because the flag carries no other data and the join
  // itself synchronizes. A moved-from listing has a null flag, hence the test.
  if (stop) stop->store(true, std::memory_order_relaxed);
  if (worker && worker->joinable()) worker->join();
  worker.reset();
}

void ProgramInstrument::note(std::uint8_t key, std::uint8_t velocity) noexcept {
  if (velocity == 0) {
    // Clamped so that releasing key 200 lets go of key 127, which is the key 200 plays.
    instrument.voices().note_off(std::min<std::uint8_t>(key, 127));
    return;
  }
  // Velocities 1 to 127 map to about 0.008 to 1.0; 100 gives about 0.787.
  instrument.note(key, 0.0F, static_cast<float>(velocity) / 127.0F);
}

void ProgramInstrument::render(std::span<float> left, std::span<float> right) noexcept {
  const dsp::StereoBlock block = dsp::StereoBlock::of(left, right);
  instrument.render(block.left, block.right);
  // The block form gives process_frame's bits frame by frame.
  if (effects) effects->process(block, block);
}

void ProgramInstrument::stop(bool hard) noexcept {
  synth::ModularVoices& voices = instrument.voices();
  // The pedal is lifted on both paths and before the notes are released, as a held pedal would
  // keep them sounding after a soft stop.
  voices.set_sustain(false);
  if (!hard) {
    voices.all_notes_off();
    return;
  }
  // Stopping the voices alone would leave sound stored in the effects, such as echoes still to
  // come, so those are reset too.
  voices.stop_all();
  if (effects) effects->reset_smoothing(true);
}

}  // namespace qz::sound_design
