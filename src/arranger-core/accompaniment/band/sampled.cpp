/*
 * Settles which bass and drum seeds a plan plays with and writes them into the plan as its seed
 * capture. Both plans are validated first. Then either each section or, in a plan without section
 * settings, the plan as a whole builds fresh seeds from its options, proves that any locked part
 * still matches the previous plan, and lets `check_seed_lock_voice` pick per part. The plan is
 * written after the last seed is resolved, then stamped with its version and validated again.
 */
#include "arranger-core/accompaniment/band/sampled.hpp"

#include <bit>

namespace qz::arranger {
namespace {

std::unexpected<AccompanimentError> incompatible(std::string_view text) {
  return std::unexpected(AccompanimentError::locked_accompaniment_incompatible(std::string(text)));
}

// The order is fixed: index 0 is bass, index 1 is drums, and `check_seed_lock_voice` relies on it.
SeedPair new_pair(const GenerationOptions& o) {
  return {o.base_seed + o.seed_offsets[kBassPlayer], o.base_seed + o.seed_offsets[kDrumsPlayer]};
}

// Tempo is compared by bits, so 0.0 and -0.0 count as different and a NaN equals itself.
bool same_clock(const Accompaniment& a, const Accompaniment& b) {
  return std::bit_cast<std::uint32_t>(a.tempo) == std::bit_cast<std::uint32_t>(b.tempo) &&
         a.ticks_per_quarter == b.ticks_per_quarter && a.time_signature == b.time_signature;
}

const SectionOccurrence* first_occurrence(const Accompaniment& plan, const std::string& id) {
  for (const SectionOccurrence& o : plan.occurrences) {
    if (o.section_id == id) return &o;
  }
  return nullptr;
}

const ChartSourceClock* chart_entry(const Accompaniment& plan, const std::string& id) {
  if (!plan.chart_meter_capture) return nullptr;
  const auto found = plan.chart_meter_capture->sources.find(id);
  return found == plan.chart_meter_capture->sources.end() ? nullptr : &found->second;
}

}  // namespace

namespace motif {

// With the bass alone locked, fresh seeds 10 and 20 and a previous pair {7, 8} give {7, 20}. An
// unlocked part ignores the previous pair, which may then be absent.
Result<SeedPair, AccompanimentError> check_seed_lock_voice(std::uint64_t bass_seed, std::uint64_t drum_seed,
                                                           const std::array<std::uint8_t, kPlayerCount>& locks,
                                                           const std::optional<SeedPair>& previous) {
  const bool bass = locks[kBassPlayer] != 0;
  const bool drums = locks[kDrumsPlayer] != 0;
  if ((bass || drums) && !previous) {
    return incompatible("captured sampled-seed locks require a verifiable previous voice");
  }
  return SeedPair{bass ? (*previous)[0] : bass_seed, drums ? (*previous)[1] : drum_seed};
}

}  // namespace motif

namespace sampled {

Result<void, AccompanimentError> check_locked_sampled_sources(Accompaniment& plan, const Accompaniment* previous,
                                                              const GuitarCaptureClocks* clocks) {
  if (auto ok = Accompaniment::validate(plan, clocks); !ok) return ok;
  if (previous != nullptr) {
    if (auto ok = Accompaniment::validate(*previous); !ok) return ok;
  }
  // Filled locally, so a refusal while resolving seeds leaves the plan as it was.
  SampledSeedCapture capture;
  if (!plan.section_settings.empty()) {
    for (const auto& [id, settings] : plan.section_settings) {
      const GenerationOptions& o = settings.generation_options;
      std::optional<SeedPair> previous_pair;
      if (o.locked(kBassPlayer) || o.locked(kDrumsPlayer)) {
        if (previous == nullptr) return incompatible("locked sampled source has no previous capture");
        const SectionOccurrence* now = first_occurrence(plan, id);
        if (now == nullptr) return incompatible("sampled source has no canonical mapping");
        const SectionOccurrence* before = first_occurrence(*previous, id);
        if (before == nullptr) return incompatible("locked sampled source has no previous canonical mapping");
        const ChartSourceClock* a = chart_entry(plan, id);
        const ChartSourceClock* b = chart_entry(*previous, id);
        // A chart clock on one side alone counts as a change; both absent or both equal is
        // agreement.
        const bool charts_agree = (a == nullptr && b == nullptr) || (a != nullptr && b != nullptr && *a == *b);
        // Performance positions are not compared, so a section may move in the timeline and keep
        // its locked seeds.
        if (now->source_start != before->source_start || now->source_end != before->source_end ||
            !same_clock(plan, *previous) || !charts_agree) {
          return incompatible("locked sampled source clock/geometry changed");
        }
        previous_pair = Accompaniment::section_seeds(*previous, id);
      }
      const SeedPair fresh = new_pair(o);
      auto pair = motif::check_seed_lock_voice(fresh[0], fresh[1], o.track_locks, previous_pair);
      if (!pair) return std::unexpected(pair.error());
      capture.seeds_by_section[id] = *pair;
    }
    capture.default_seeds = new_pair(plan.generation_options);
  } else {
    const GenerationOptions& o = plan.generation_options;
    if (o.locked(kBassPlayer) || o.locked(kDrumsPlayer)) {
      if (previous == nullptr) return incompatible("locked sampled voice has no previous capture");
      // One pair covers the whole plan here, so the previous plan must also be without sections
      // and share its length and chart capture.
      if (!previous->section_settings.empty() || !same_clock(plan, *previous) ||
          plan.timeline_length != previous->timeline_length ||
          plan.chart_meter_capture != previous->chart_meter_capture) {
        return incompatible("locked sampled voice changed its global clock/source address space");
      }
    }
    std::optional<SeedPair> previous_pair;
    // A previous plan without a seed capture has its pair recomputed from its own options.
    if (previous != nullptr) {
      previous_pair =
          previous->sampled_seeds ? previous->sampled_seeds->default_seeds : new_pair(previous->generation_options);
    }
    const SeedPair fresh = new_pair(o);
    auto pair = motif::check_seed_lock_voice(fresh[0], fresh[1], o.track_locks, previous_pair);
    if (!pair) return std::unexpected(pair.error());
    capture.default_seeds = *pair;
  }
  plan.sampled_seeds = std::move(capture);
  // The highest capture decides: chart meter gives 6 even when rhythm is captured too. The chart
  // capture's membership check demands that 6, so the stamp must precede the final validation.
  const std::uint32_t version = plan.chart_meter_capture ? 6 : plan.rhythm_capture ? 5 : 4;
  if (plan.keyboard_capture) {
    plan.keyboard_capture->plan_schema_version = version;
  } else {
    plan.schema_version = version;
  }
  return Accompaniment::validate(plan, clocks);
}

}  // namespace sampled

}  // namespace qz::arranger
