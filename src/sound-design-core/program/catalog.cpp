#include "sound-design-core/program/catalog.hpp"

#include <algorithm>

#include "base/check.hpp"
#include "fx-core/graph/compile/compile.hpp"
#include "platform/thread/thread.hpp"
#include "sound-design-core/library/companion/companion.hpp"
#include "sound-design-core/library/preset/admission.hpp"

namespace qz::sound_design {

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
    case ProgramSourceKind::bass:
      break;
  }
  return list;
}

Result<OptionalProgram, std::string> InstrumentProgram::check(ProgramSourceKind kind, const ProgramKey& key,
                                                              std::uint32_t sample_rate) {
  if (sample_rate < kMinProgramRate || sample_rate > kMaxProgramRate || !ProgramName::is_valid(key)) {
    return std::unexpected(std::string(kInvalidProgram));
  }
  return std::visit(
      base::Overloaded{
          [](const ProgramKey::None&) -> Result<OptionalProgram, std::string> { return OptionalProgram{}; },
          [&](const ProgramKey::Local& local) -> Result<OptionalProgram, std::string> {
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
  switch (kind) {
    case ProgramSourceKind::guitar:
    case ProgramSourceKind::bass:
      return OptionalProgram{};
    case ProgramSourceKind::keys:
      break;
  }
  if (const auto* id = std::get_if<std::string>(&source)) {
    const bool known = std::any_of(kLocalCatalog.begin(), kLocalCatalog.end(),
                                   [&](const CatalogRow& row) { return row.id == *id; });
    if (!known) return std::unexpected(std::string(kUnknownSound));
  } else {
    const auto& bytes = std::get<PresetBytes>(source).bytes;
    auto admitted = Preset::admit(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), nullptr);
    if (!admitted) return std::unexpected(message(admitted.error()));
    // A preset's own effects must compile for the output's rate.
    if (admitted->document.custom_effects) {
      auto graph = fx::compile::compile_graph(*admitted->document.effects, static_cast<float>(sample_rate));
      if (!graph) return std::unexpected(fx::message(graph.error()));
    }
  }
  return std::unexpected(std::string(kProgramsUnavailable));
}

ProgramList InstrumentPrograms::collect(ProgramSourceKind kind, const std::atomic<bool>& stop) {
  ProgramList list = local_catalog(kind);
  DigestSet seen;
  scan_companion_presets(kind, seen, list, stop);
  return list;
}

ProgramListing InstrumentPrograms::sources(ProgramSourceKind kind) {
  ProgramListing listing;
  listing.immediate = std::make_shared<const ProgramList>(local_catalog(kind));
  listing.result = std::make_shared<ProgramListCell>();
  listing.stop = std::make_shared<std::atomic<bool>>(false);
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
  Result<OptionalProgram, std::string> result = OptionalProgram{};
  find_companion_preset(kind, seen, digest, sample_rate, result);
  return result;
}

ProgramListing& ProgramListing::operator=(ProgramListing&& other) noexcept {
  if (this != &other) {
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
  if (stop) stop->store(true, std::memory_order_relaxed);
  if (worker && worker->joinable()) worker->join();
  worker.reset();
}

// Never reached: no ProgramInstrument can be constructed in this build.
void ProgramInstrument::note(std::uint8_t, std::uint8_t) noexcept { QZ_UNREACHABLE("no program instrument is built"); }
void ProgramInstrument::render(std::span<float>, std::span<float>) noexcept {
  QZ_UNREACHABLE("no program instrument is built");
}
void ProgramInstrument::stop(bool) noexcept { QZ_UNREACHABLE("no program instrument is built"); }
void ProgramInstrument::set_sustain(bool) noexcept { QZ_UNREACHABLE("no program instrument is built"); }

}  // namespace qz::sound_design
