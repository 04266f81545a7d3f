#include "arranger-core/accompaniment/generate/engine/meter_adapter.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "arranger-core/accompaniment/generate/engine/alt_time.hpp"
#include "arranger-core/accompaniment/generate/engine/compatibility.hpp"
#include "arranger-core/accompaniment/generate/engine/policy_parts.hpp"
#include "arranger-core/accompaniment/generate/engine/touch.hpp"
#include "arranger-core/catalog_reachability/admission.hpp"
#include "arranger-core/model/bass_codes.hpp"
#include "arranger-core/model/checked_song.hpp"

namespace qz::arranger::meter_adapter {
namespace {

constexpr std::uint32_t kCatalogRecipeRevision = 4;

bool catalog_style(const StyleManifest& manifest) {
  return manifest.recipeRevision == kCatalogRecipeRevision && manifest.catalogRecipe.has_value();
}

}  // namespace

PlayabilityLimits admission_limits() {
  PlayabilityLimits limits;
  limits.phrase_release_ms = 32;
  limits.electric = FretboardLimits{30, 60, 8, 18, 4, 12, BassPluckMode::Fingerstyle, 1};
  limits.acoustic = FretboardLimits{35, 70, 10, 28, 3, 12, BassPluckMode::Fingerstyle, 1};
  limits.retained_gate_percent = 50;
  return limits;
}

FretboardPlacement placement_of(const AdmissionRecord& record) {
  FretboardPlacement placement;
  placement.shift_ms_per_fret = record.limits.limits.shift_ms_per_fret;
  for (const FretboardFingering& f : record.solution.fingerings) {
    // An open string leaves the hand free.
    placement.frets.push_back(f.position.fretted != 0 ? std::optional<std::uint8_t>(f.position.fret) : std::nullopt);
  }
  return placement;
}

float ceiling_tempo(const sequencer::Song& song, const StyleManifest& manifest, std::uint8_t alt_time_mode) {
  const float by_factor = kMaxCeilingTempo / alt_time::tempo_factor(alt_time_mode);
  const float inner = std::isnan(manifest.maximumBpm) ? by_factor : std::min(manifest.maximumBpm, by_factor);
  return std::max(song.tempo_bpm, inner);
}

Result<void, AccompanimentError> generate_phase_aware(const sequencer::Song& song, Accompaniment& plan,
                                                      const StyleManifest& manifest,
                                                      policy_parts::ComposedParts* composed) {
  if (!catalog_style(manifest) || plan.generation_options.locked(kBassPlayer)) {
    return touch::apply_touch(song, plan, std::nullopt);
  }
  if (!plan.timbre) {
    return std::unexpected(
        AccompanimentError::invalid_generation_options("new catalog bass requires its captured instrument"));
  }
  const float ceiling = ceiling_tempo(song, manifest, plan.generation_options.scaled_source);
  const auto kind = static_cast<BassKind>(plan.timbre->bass.variant);
  // The written line itself, unless the ceiling composes one below.
  std::vector<PartEvent> reference;
  // One check of the song serves the plan at the ceiling (whose song differs
  // in its tempo alone) and the admission; a song that fails it goes the
  // unchecked way, which reports what it did before.
  std::optional<limits::CheckedSong> checked;
  if (kind != BassKind::Synth) {
    if (auto made = limits::CheckedSong::check(song)) checked = *made;
  }
  if (kind != BassKind::Synth &&
      std::bit_cast<std::uint32_t>(ceiling) != std::bit_cast<std::uint32_t>(song.tempo_bpm)) {
    // The bass the style writes at the ceiling is the reference the written
    // line must match in everything but length.
    sequencer::Song fastest;
    std::optional<SongCheckOnce> fastest_check;
    if (checked) {
      if (auto retimed = limits::CheckedSong::retimed(*checked, ceiling, fastest)) fastest_check.emplace(*retimed);
    }
    if (!fastest_check) {
      fastest = song;
      fastest.tempo_bpm = ceiling;
    }
    GenerationOptions options = plan.generation_options;
    options.track_locks = {};
    auto second = compatibility::generate(fastest, compose::bind_generation_style(manifest.id, manifest), options,
                                          std::nullopt, 0, 1.0f, fastest_check ? &*fastest_check : nullptr, composed);
    if (!second) return std::unexpected(second.error());
    reference = std::move(second->bass_events);
    policy_parts::give_back(policy_parts::HeldPart::Drums, std::move(second->drum_events));
  } else if (kind != BassKind::Synth) {
    // A synth bass is admitted without reading a reference: none is copied.
    reference = plan.bass_events;
  }
  auto admitted =
      checked ? catalog_reachability::admit(*checked, kind, plan.bass_events, reference, ceiling, admission_limits())
              : catalog_reachability::admit(song, kind, plan.bass_events, reference, ceiling, admission_limits());
  if (!admitted) {
    return std::unexpected(AccompanimentError::invalid_generation_options(
        "style " + manifest.id + " bass admission failed: " + message(admitted.error())));
  }
  // The reference is done with: its storage is spare for the next held line.
  policy_parts::give_back(policy_parts::HeldPart::Bass, std::move(reference));
  std::optional<FretboardPlacement> placement;
  if (*admitted) {
    placement = placement_of(**admitted);
    reachability::give_back(std::move((*admitted)->solution));
  }
  if (auto touched = touch::apply_touch(song, plan, placement); !touched) return std::unexpected(touched.error());
  return Accompaniment::validate(plan);
}

}  // namespace qz::arranger::meter_adapter
