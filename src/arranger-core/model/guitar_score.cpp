/*
 * Compares guitar scores, converts voicings to and from a compact per-string form, and works out
 * the tempo at which millisecond durations become ticks. The planning ceiling is the lowest usable
 * ceiling among a score's sources, with NaN treated as no limit given.
 */
#include "arranger-core/model/guitar_score.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qz::arranger {

// Sources are held by shared pointer and compared by content, so separately built scores can be
// equal; the pointers must not be null. The four-iterator std::equal returns false on different
// lengths. New fields have to be added here by hand.
bool operator==(const GuitarScore& a, const GuitarScore& b) {
  const bool same_sources = std::equal(a.sources.begin(), a.sources.end(), b.sources.begin(), b.sources.end(),
                                       [](const auto& x, const auto& y) { return *x == *y; });
  return a.schema_revision == b.schema_revision && a.policy_revision == b.policy_revision && a.tempo == b.tempo &&
         a.ticks_per_quarter == b.ticks_per_quarter && a.length == b.length && a.numerator == b.numerator &&
         a.denominator == b.denominator && a.meter_points == b.meter_points && a.lane_spans == b.lane_spans &&
         same_sources && a.notes == b.notes && a.gestures == b.gestures && a.harmonic_entries == b.harmonic_entries &&
         a.ranges == b.ranges && a.admission == b.admission;
}

EntryFingering entry_fingering(const FrettedVoicing& voicing) {
  EntryFingering slots{};
  for (std::size_t s = 0; s < kGuitarStrings; ++s) {
    const StringFret sf = voicing.strings[s];
    // The fret is forced to 0 unless the string is fretted, so equal open or muted strings give
    // equal slots. entry_voicing reads kinds 1 and 2 back, so the tag values must keep matching
    // it.
    slots[s] = {static_cast<std::uint8_t>(sf.tag), sf.is_fretted() ? sf.fret : std::uint8_t{0}};
  }
  return slots;
}

// Any kind other than 1 or 2 becomes a muted string, and the fret is read only for kind 2.
FrettedVoicing entry_voicing(const EntryFingering& fingering) {
  FrettedVoicing voicing;
  for (std::size_t s = 0; s < kGuitarStrings; ++s) {
    switch (fingering[s].kind) {
      case 1: voicing.strings[s] = StringFret::open(); break;
      case 2: voicing.strings[s] = StringFret::fretted(fingering[s].fret); break;
      default: voicing.strings[s] = StringFret::muted(); break;
    }
  }
  return voicing;
}

namespace admission {

// Under the catalog revision the cap is kMaxTempo divided by the factor, so alt_mode 1 doubles it
// and 2 halves it. A NaN maximum becomes the cap there; under other revisions it is returned as it
// is.
float source_ceiling_tempo(const SourceSettings& source, std::uint32_t policy_revision) {
  float c = source.manifest.maximumBpm;
  if (policy_revision == GuitarConfig::kCatalogRevision) {
    float factor = 1.0f;
    if (source.alt_mode == 1) factor = 0.5f;
    if (source.alt_mode == 2) factor = 2.0f;
    const float cap = sequencer::SongLimits::kMaxTempo / factor;
    if (std::isnan(c) || cap < c) c = cap;
  }
  return c;
}

float planning_ceiling_tempo(const GuitarScore& score) {
  // The early return also protects front() and subspan(1), which need at least one source.
  if (score.sources.empty()) return score.tempo;
  const float first = source_ceiling_tempo(*score.sources.front(), score.policy_revision);
  return planner::clamp_candidate_tempo_ceiling(std::span(score.sources).subspan(1), score, first);
}

// Rounds up so the ticks never last less than the requested time at this tempo: 45 ms at 120 with
// 480 ticks per quarter is 43.2, giving 44.
Tick ms_to_ceiling_ticks(std::uint64_t ms, float tempo, std::uint16_t ticks_per_quarter) {
  const double ticks = std::ceil(static_cast<double>(ms) * static_cast<double>(tempo) *
                                 static_cast<double>(ticks_per_quarter) / 60000.0);
  // NaN and out-of-range values are handled before the cast, because converting them to an integer
  // is undefined.
  if (std::isnan(ticks) || ticks <= 0.0) return 0;
  if (ticks >= 18446744073709551616.0) return std::numeric_limits<Tick>::max();
  return static_cast<Tick>(ticks);
}

}  // namespace admission

namespace planner {

// Takes a running minimum that skips NaN: a ceiling of 180 with sources at 200, NaN and 140 gives
// 140. With no sources the ceiling comes back unchanged.
float clamp_candidate_tempo_ceiling(std::span<const std::shared_ptr<const SourceSettings>> sources,
                                    const GuitarScore& score, float ceiling) {
  float c = ceiling;
  for (const auto& source : sources) {
    const float next = admission::source_ceiling_tempo(*source, score.policy_revision);
    if (std::isnan(next)) continue;
    // A NaN start is replaced by the first usable value; the comparison alone would be false
    // against NaN and keep it.
    if (std::isnan(c) || next < c) c = next;
  }
  return c;
}

}  // namespace planner

}  // namespace qz::arranger
