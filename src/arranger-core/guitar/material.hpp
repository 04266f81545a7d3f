#pragma once
// Two small shared pieces of the guitar planner: the left-hand cost of
// changing from one stored fingering to another, and lookups on sorted,
// non-overlapping lists of instruction spans. Pure functions.

#include <cstdint>
#include <optional>
#include <span>

#include "arranger-core/model/guitar_score.hpp"

namespace qz::arranger {

struct HandTransitionCost {
  std::uint64_t cost_ms = 0;
  std::uint8_t fret_shift = 0;
  std::uint8_t string_changes = 0;

  friend bool operator==(HandTransitionCost, HandTransitionCost) = default;
};

namespace material {

HandTransitionCost evaluate_stroke(const EntryFingering& from_fingering, const EntryTones& from_tones,
                                   const EntryFingering& to_fingering, const EntryTones& to_tones,
                                   std::uint16_t shift_ms_per_fret, std::uint16_t string_change_ms,
                                   std::uint16_t base_preparation_ms);

}  // namespace material

namespace spans {

// The span holding the tick, if any.
std::optional<LaneSpan> span_at_tick(std::span<const LaneSpan> spans, Tick tick);

// Whether a strum from p to q is admissible among the spans: outside every
// span (ending before the next one), or starting exactly at a Hold, Shot or
// Restrike span and ending inside it.
bool span_covers(std::span<const LaneSpan> spans, Tick p, Tick q);

struct RunEnd {
  bool found = false;
  Tick end = 0;

  friend bool operator==(RunEnd, RunEnd) = default;
};

// The end of the Hold span starting at the tick and of the contiguous
// HoldContinuation spans after it.
RunEnd contiguous_run_end(std::span<const LaneSpan> spans, Tick tick);

}  // namespace spans

}  // namespace qz::arranger
