#pragma once
// The strum plan of an ordinary guitar part: the harmonic entries (each
// chord span with its fingering) become timed notes and strum gestures of
// the guitar score. Attacks come from the legacy strum cells in 4/4 bars,
// turnarounds are added at phrase ends by the fill level, a left-hand
// preparation rest is kept before every chord change, and optional material
// that cannot be played is recorded as an omission. Integer tick arithmetic;
// millisecond bounds become ticks at the planning tempo. Pure.

#include <cstdint>
#include <vector>

#include "arranger-core/model/checked_song.hpp"
#include "arranger-core/model/guitar_error.hpp"
#include "arranger-core/model/guitar_score.hpp"
#include "base/result.hpp"
#include "rhythm-core/timing/entry/clock.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

struct MetricAttack {
  Tick tick = 0;
  std::uint8_t upstroke = 0;
  std::uint8_t partial = 0;
  std::uint8_t accent = 0;
  std::uint8_t optional = 0;  // a turnaround

  friend bool operator==(MetricAttack, MetricAttack) = default;
};

struct StrumPlanParams {
  const GuitarConfig& config;  // playing mode none
  const sequencer::Song& song;
  Tick min_gate_ticks = 0;
  Tick ten_ms_ticks = 0;
  float tempo = 0.0f;  // the style's maximum tempo
  std::uint8_t recipe = 0;
  // The song's metric fragments (StrumPlan::prepare_metric_fragments), when
  // the caller has prepared them; the plan prepares them otherwise.
  const rhythm::MeterMap* metric = nullptr;
};

struct StrumPlan {
  static constexpr std::uint64_t kMaxBars = 4096;
  static constexpr std::uint64_t kScanBudget = 8'000'000;
  static constexpr std::size_t kMaxNotes = 65536;

  // The song's meter map once every bar is a plain 4/4 bar and the comping
  // instructions are rests.
  [[nodiscard]] static Result<rhythm::MeterMap, GuitarError> prepare_metric_fragments(const sequencer::Song& song);
  // The same requirements on the map the song's check kept.
  [[nodiscard]] static Result<void, GuitarError> prepare_metric_fragments(const MeteredSong& song);
};

namespace planning {

// The attacks of one entry in tick order; turnarounds that do not fit are
// appended to `omissions`.
[[nodiscard]] Result<std::vector<MetricAttack>, GuitarError> admit_metric_attacks(
    const sequencer::Song& song, const HarmonicEntry& entry, const SourceSettings& source, Tick preparation_start,
    Tick full_sweep, std::vector<RoleOmission>& omissions);

// The same on the song's prepared metric fragments.
[[nodiscard]] Result<std::vector<MetricAttack>, GuitarError> admit_metric_attacks(
    const rhythm::MeterMap& metric, const sequencer::Song& song, const HarmonicEntry& entry,
    const SourceSettings& source, Tick preparation_start, Tick full_sweep, std::vector<RoleOmission>& omissions);

}  // namespace planning

namespace build {

// Fills the skeleton's notes, gestures, preparation rests and omissions.
[[nodiscard]] Result<void, GuitarError> build_strum_plan(GuitarScore& score, const StrumPlanParams& params);

}  // namespace build

}  // namespace qz::arranger
