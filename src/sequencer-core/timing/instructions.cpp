/*
 * Turns instruction lists into a normal form and derives cut or rearranged lists from it. A shared
 * normaliser checks the input, sorts it by part and start, rejects overlaps and merges adjoining
 * twins; `make` then reorders the result by start. `clip` and `remap` normalise their input, cut
 * pieces with `clip_to` and send those through `make` again, because cutting can change kinds and
 * create new twins. `remap` works on the part-ordered form, which its binary searches depend on.
 */
#include "sequencer-core/timing/instructions.hpp"

#include <algorithm>

#include "base/stable_sort.hpp"

namespace qz::sequencer {
namespace {

// Keeps each part in one contiguous run, so an overlap can be found by looking at neighbours only.
bool by_part_then_start(const PlaybackInstruction& a, const PlaybackInstruction& b) {
  if (a.part != b.part) return a.part < b.part;
  return a.start_tick < b.start_tick;
}

// Different parts may start on the same tick; the part breaks the tie and makes the order unique.
bool by_start_then_part(const PlaybackInstruction& a, const PlaybackInstruction& b) {
  if (a.start_tick != b.start_tick) return a.start_tick < b.start_tick;
  return a.part < b.part;
}

// Equal kinds are not enough: two adjoining shots stay two instructions.
bool merges(std::uint8_t a, std::uint8_t b) {
  return a == b && (a == instruction_kind::kSpanA || a == instruction_kind::kSpanB);
}

InstructionError error(InstructionErrorKind kind) { return InstructionError{kind}; }

// Part and tick are fillers that `message` does not read for this kind. The reason is a view, so
// pass a literal or other text that outlives the error.
InstructionError remap_span_error(std::size_t index, std::string_view reason) {
  return InstructionError{InstructionErrorKind::InvalidRemapSpan, index, InstructionPart::Bass, 0, reason};
}

// Validates, then merges adjacent twins within each part; the result is in
// (part, start) order, which is unique because one part never overlaps.
[[nodiscard]] Result<std::vector<PlaybackInstruction>, InstructionError> normalised_by_part(
    std::span<const PlaybackInstruction> instructions, Tick timeline_length) {
  if (timeline_length == 0) return std::unexpected(error(InstructionErrorKind::EmptyTimeline));
  if (instructions.size() > kMaxInstructions) return std::unexpected(error(InstructionErrorKind::TooManyInstructions));
  for (std::size_t i = 0; i < instructions.size(); ++i) {
    const PlaybackInstruction& in = instructions[i];
    // Runs before sorting so that the reported index refers to the caller's order. An end equal to
    // the timeline length is allowed.
    if (!(in.start_tick < in.end_tick && in.end_tick <= timeline_length)) {
      return std::unexpected(InstructionError{InstructionErrorKind::InvalidSpan, i});
    }
  }
  std::vector<PlaybackInstruction> sorted(instructions.begin(), instructions.end());
  base::stable_sort(sorted, by_part_then_start);
  std::vector<PlaybackInstruction> out;
  out.reserve(sorted.size());
  for (const PlaybackInstruction& in : sorted) {
    if (!out.empty() && out.back().part == in.part) {
      PlaybackInstruction& last = out.back();
      // Accepted spans ascend, so the last one has the furthest end and is the only one to
      // compare. With [0, 10) and [5, 20), 5 < 10 reports an overlap at tick 5.
      if (in.start_tick < last.end_tick) {
        return std::unexpected(InstructionError{InstructionErrorKind::Overlap, 0, in.part, in.start_tick});
      }
      // Kind 2 on [0, 10) and [10, 20) becomes [0, 20), and a third twin at 20 would extend it
      // again. Any gap keeps them apart.
      if (in.start_tick == last.end_tick && merges(last.kind, in.kind)) {
        last.end_tick = in.end_tick;
        continue;
      }
    }
    out.push_back(in);
  }
  return out;
}

}  // namespace

std::string_view display_name(InstructionPart part) noexcept {
  switch (part) {
    case InstructionPart::Bass: return "Bass";
    case InstructionPart::Drums: return "Drums";
    case InstructionPart::Comping: return "Comping";
  }
  // Reached only by a value outside the enumerators, such as one cast from a number.
  return "Bass";
}

std::string message(const InstructionError& e) {
  switch (e.kind) {
    case InstructionErrorKind::EmptyTimeline: return "playback instruction timeline must be nonempty";
    // The number spells out kMaxInstructions, so the two must change together.
    case InstructionErrorKind::TooManyInstructions: return "playback instruction count exceeds 65536";
    case InstructionErrorKind::InvalidSpan:
      return "instruction " + std::to_string(e.index) + " has an empty, reversed, or out-of-bounds span";
    case InstructionErrorKind::Overlap:
      return "playback instructions overlap for " + std::string(display_name(e.part)) + " at tick " +
             std::to_string(e.tick);
    case InstructionErrorKind::InvalidClipRange: return "clip range is empty, reversed, or outside the source timeline";
    case InstructionErrorKind::InvalidRemapSpanCount: return "instruction remapping needs 1..=65536 spans";
    case InstructionErrorKind::InvalidRemapSpan:
      return "instruction remapping span " + std::to_string(e.index) + ": " + std::string(e.reason);
    case InstructionErrorKind::ArithmeticOverflow: return "playback instruction tick arithmetic overflowed";
  }
  return {};
}

Result<std::optional<PlaybackInstruction>, InstructionError> PlaybackInstruction::clip_to(
    const PlaybackInstruction& instruction, Tick range_start, Tick range_end, Tick destination) {
  const Tick b = std::max(instruction.start_tick, range_start);
  const Tick c = std::min(instruction.end_tick, range_end);
  // Ranges that merely touch give b == c and yield nothing, which is not an error.
  if (b >= c) return std::optional<PlaybackInstruction>{};
  std::uint8_t kind = instruction.kind;
  // The onset lies before the range, so the piece must not sound it again: a shot becomes kSpanA,
  // and a hold or restrike becomes a continuation. Kinds 2 and 3 keep their code, and cutting only
  // the end changes no kind.
  if (instruction.start_tick < range_start) {
    if (kind == instruction_kind::kShot) {
      kind = instruction_kind::kSpanA;
    } else if (kind == instruction_kind::kHoldContinuation || kind == instruction_kind::kHold ||
               kind == instruction_kind::kRestrike) {
      kind = instruction_kind::kContinuation;
    }
  }
  // Cutting [5, 20) to [10, 30) with destination 100 gives [100, 110). Neither subtraction can
  // wrap, since b and c are at least range_start here; only the addition needs checking.
  const auto start = base::ticks_add_checked(b - range_start, destination);
  const auto end = base::ticks_add_checked(c - range_start, destination);
  if (!start || !end) return std::unexpected(error(InstructionErrorKind::ArithmeticOverflow));
  return std::optional<PlaybackInstruction>{PlaybackInstruction{*start, *end, kind, instruction.part}};
}

Result<PlaybackInstructions, InstructionError> PlaybackInstructions::make(
    std::span<const PlaybackInstruction> instructions, Tick timeline_length) {
  auto items = normalised_by_part(instructions, timeline_length);
  if (!items) return std::unexpected(items.error());
  base::stable_sort(*items, by_start_then_part);
  return PlaybackInstructions{std::move(*items)};
}

Result<PlaybackInstructions, InstructionError> PlaybackInstructions::clip(
    std::span<const PlaybackInstruction> instructions, Tick timeline_length, Tick first, Tick last) {
  // The whole list must be valid, even the instructions outside the range, and its error comes
  // before a bad range.
  const auto valid = make(instructions, timeline_length);
  if (!valid) return std::unexpected(valid.error());
  if (!(first < last && last <= timeline_length)) {
    return std::unexpected(error(InstructionErrorKind::InvalidClipRange));
  }
  std::vector<PlaybackInstruction> pieces;
  pieces.reserve(valid->items.size());
  for (const PlaybackInstruction& in : valid->items) {
    const auto piece = PlaybackInstruction::clip_to(in, first, last, 0);
    if (!piece) return std::unexpected(piece.error());
    if (*piece) pieces.push_back(**piece);
  }
  // Cutting can create twins: a shot on [0, 10) followed by kSpanA on [10, 20), clipped from 5,
  // gives kSpanA on [0, 5) and [5, 15), which merge into [0, 15).
  return make(pieces, last - first);
}

// The list must be in (part, start) order, which `items` is not. The results are views and last
// only as long as the list's storage.
std::array<std::span<const PlaybackInstruction>, 3> PlaybackInstructions::by_part(
    std::span<const PlaybackInstruction> list) noexcept {
  std::array<std::span<const PlaybackInstruction>, 3> parts;
  std::size_t begin = 0;
  for (std::size_t p = 0; p < 3; ++p) {
    const auto part = static_cast<InstructionPart>(p);
    // Each search resumes where the previous part ended; a part with no instructions gets an empty
    // view.
    const auto end =
        static_cast<std::size_t>(std::partition_point(list.begin() + static_cast<std::ptrdiff_t>(begin), list.end(),
                                                      [&](const PlaybackInstruction& in) { return in.part <= part; }) -
                                 list.begin());
    parts[p] = list.subspan(begin, end - begin);
    begin = end;
  }
  return parts;
}

Result<PlaybackInstructions, InstructionError> PlaybackInstructions::remap(
    std::span<const PlaybackInstruction> instructions, Tick source_length, std::span<const PerformanceSpan> spans) {
  const auto ordered = normalised_by_part(instructions, source_length);
  if (!ordered) return std::unexpected(ordered.error());
  if (spans.empty() || spans.size() > kMaxInstructions) {
    return std::unexpected(error(InstructionErrorKind::InvalidRemapSpanCount));
  }
  // The next performance start required. Performance ranges must tile the timeline from zero,
  // whereas source ranges may repeat or come in any order.
  Tick running = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const PerformanceSpan& span = spans[i];
    if (span.source_start >= span.source_end || span.source_end > source_length) {
      return std::unexpected(remap_span_error(i, "invalid source range"));
    }
    if (span.performance_start != running || span.performance_end <= span.performance_start) {
      return std::unexpected(remap_span_error(i, "performance ranges must be nonempty, contiguous, and start at zero"));
    }
    // Equal lengths mean a span only shifts ticks and never stretches them. The checks above keep
    // both subtractions from wrapping.
    if (span.source_end - span.source_start != span.performance_end - span.performance_start) {
      return std::unexpected(remap_span_error(i, "range lengths differ"));
    }
    running = span.performance_end;
  }
  const auto parts = by_part(*ordered);

  std::vector<PlaybackInstruction> out;
  for (const PerformanceSpan& span : spans) {
    for (const auto part : parts) {
      // Instructions of one part never overlap, so their ends ascend too.
      auto it = std::partition_point(part.begin(), part.end(),
                                     [&](const PlaybackInstruction& in) { return in.end_tick <= span.source_start; });
      // Starts ascend within a part, so the first one at or past the source end finishes the span.
      for (; it != part.end() && it->start_tick < span.source_end; ++it) {
        const auto piece =
            PlaybackInstruction::clip_to(*it, span.source_start, span.source_end, span.performance_start);
        if (!piece) return std::unexpected(piece.error());
        if (!*piece) continue;
        // Repeated source ranges can multiply a short list, so the limit is applied to the output
        // as it grows, before any merging.
        if (out.size() >= kMaxInstructions) {
          return std::unexpected(error(InstructionErrorKind::TooManyInstructions));
        }
        out.push_back(**piece);
      }
    }
  }
  // `running` now holds the full performed length. Normalising again restores start order and
  // joins twins that meet at a seam between spans.
  return make(out, running);
}

}  // namespace qz::sequencer
