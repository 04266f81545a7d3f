/*
 * Prices a left-hand change between two fingerings and answers questions about instruction spans.
 * The cost function compares the strings one by one and keeps no state. The span lookups share one
 * binary search for the last span starting at or before a tick, so they need spans sorted by
 * start, and they treat each end as exclusive.
 */
#include "arranger-core/guitar/material.hpp"

#include <algorithm>

#include "sequencer-core/timing/instructions.hpp"

namespace qz::arranger {

namespace material {

HandTransitionCost evaluate_stroke(const EntryFingering& from_fingering, const EntryTones& from_tones,
                                   const EntryFingering& to_fingering, const EntryTones& to_tones,
                                   std::uint16_t shift_ms_per_fret, std::uint16_t string_change_ms,
                                   std::uint16_t base_preparation_ms) {
  bool same = true;
  for (std::size_t s = 0; s < kGuitarStrings; ++s) {
    const FingeringSlot a = from_fingering[s];
    const FingeringSlot b = to_fingering[s];
    // The fret counts only on fretted strings and the pitch only on sounding ones, so leftover
    // values in unused slots do not make two equal fingerings differ.
    if (a.kind != b.kind || (a.kind == FingeringSlot::kFretted && a.fret != b.fret) ||
        from_tones[s].present != to_tones[s].present ||
        (from_tones[s].present && from_tones[s].pitch != to_tones[s].pitch)) {
      same = false;
    }
  }
  if (same) return {};
  unsigned changes = 0;
  std::optional<std::uint8_t> low_from;
  std::optional<std::uint8_t> low_to;
  for (std::size_t s = 0; s < kGuitarStrings; ++s) {
    const bool a = from_fingering[s].kind == FingeringSlot::kFretted;
    const bool b = to_fingering[s].kind == FingeringSlot::kFretted;
    // A string fretted on both sides at different frets counts twice, and one that gains or loses
    // its finger counts once. Open strings never enter the lowest fret.
    if (a && b && from_fingering[s].fret != to_fingering[s].fret) changes += 2;
    if (a != b) changes += 1;
    if (a) low_from = low_from ? std::min(*low_from, from_fingering[s].fret) : from_fingering[s].fret;
    if (b) low_to = low_to ? std::min(*low_to, to_fingering[s].fret) : to_fingering[s].fret;
  }
  // Reached when only pitches or unfretted strings differ; the hand does not move, so even the
  // base preparation is not charged.
  if (changes == 0) return {};
  // Without a fretted string on both sides there is no position to measure from, and the shift is
  // 0. With lowest frets 1 and 2, six changes and rates of 18, 8 and 8, the cost is 18 + 48 + 8 =
  // 74.
  const unsigned shift = low_from && low_to ? static_cast<unsigned>(std::abs(*low_to - *low_from)) : 0u;
  return HandTransitionCost{
      .cost_ms =
          std::uint64_t{shift_ms_per_fret} * shift + std::uint64_t{string_change_ms} * changes + base_preparation_ms,
      .fret_shift = static_cast<std::uint8_t>(shift),
      .string_changes = static_cast<std::uint8_t>(changes),
  };
}

}  // namespace material

namespace spans {
namespace {

// Index of the last span starting at or before the tick.
std::optional<std::size_t> last_starting_at_or_before(std::span<const LaneSpan> spans, Tick tick) {
  const auto it =
      std::upper_bound(spans.begin(), spans.end(), tick, [](Tick t, const LaneSpan& s) { return t < s.start_tick; });
  // No span starts this early, and stepping back from the beginning would be out of range.
  if (it == spans.begin()) return std::nullopt;
  return static_cast<std::size_t>(it - spans.begin()) - 1;
}

bool is_strike(std::uint8_t kind) {
  return kind == sequencer::instruction_kind::kHold || kind == sequencer::instruction_kind::kShot ||
         kind == sequencer::instruction_kind::kRestrike;
}

}  // namespace

std::optional<LaneSpan> span_at_tick(std::span<const LaneSpan> spans, Tick tick) {
  const auto index = last_starting_at_or_before(spans, tick);
  if (!index || tick >= spans[*index].end_tick) return std::nullopt;
  return spans[*index];
}

bool span_covers(std::span<const LaneSpan> spans, Tick p, Tick q) {
  const auto index = last_starting_at_or_before(spans, p);
  if (index && p < spans[*index].end_tick) {
    const LaneSpan& s = spans[*index];
    // The end must fall strictly inside: for a Hold from 200 to 300, a strum from 200 to 299
    // passes and one to 300 does not.
    return p == s.start_tick && q < s.end_tick && is_strike(s.kind);
  }
  // The start lies in a gap, so only the next span can get in the way. With no earlier span that
  // is the first one.
  const std::size_t next = index ? *index + 1 : 0;
  return next >= spans.size() || q < spans[next].start_tick;
}

RunEnd contiguous_run_end(std::span<const LaneSpan> spans, Tick tick) {
  const auto index = last_starting_at_or_before(spans, tick);
  if (!index || spans[*index].start_tick != tick || spans[*index].kind != sequencer::instruction_kind::kHold) return {};
  Tick end = spans[*index].end_tick;
  // Stops at the first gap or other kind. A Hold from 200 to 300 with continuations to 400 and 450
  // gives 450.
  for (std::size_t i = *index + 1; i < spans.size() && spans[i].start_tick == end &&
                                   spans[i].kind == sequencer::instruction_kind::kHoldContinuation;
       ++i) {
    end = spans[i].end_tick;
  }
  return {true, end};
}

}  // namespace spans

}  // namespace qz::arranger
