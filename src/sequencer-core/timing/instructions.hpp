#pragma once
// Playback instructions: tick spans on which one band part (bass, drums or
// comping) plays in a particular way. A list is validated and normalised
// (ordered by start, then part; no two instructions of one part overlap),
// cut to a tick range, or carried over to a performed timeline assembled from
// spans of the source timeline. All operations are pure.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "rhythm-core/timing/entry/clock.hpp"

namespace qz::sequencer {

using base::Tick;
using rhythm::PerformanceSpan;

enum class InstructionPart : std::uint8_t { Bass = 0, Drums = 1, Comping = 2 };

// "Bass", "Drums", "Comping".
std::string_view display_name(InstructionPart part) noexcept;

// Kind codes as far as normalising and cutting treat them.
namespace instruction_kind {
inline constexpr std::uint8_t kContinuation = 0;  // continues the previous sound of the part
inline constexpr std::uint8_t kSpanA = 2;         // kinds 2 and 3 merge with an adjacent twin
inline constexpr std::uint8_t kSpanB = 3;
inline constexpr std::uint8_t kMaxKind = 5;
// The same codes as the comping parts read them.
inline constexpr std::uint8_t kHoldContinuation = 0;
inline constexpr std::uint8_t kHold = 1;
inline constexpr std::uint8_t kSuppressAttacks = 2;
inline constexpr std::uint8_t kSilence = 3;
inline constexpr std::uint8_t kShot = 4;
inline constexpr std::uint8_t kRestrike = 5;
}  // namespace instruction_kind

struct PlaybackInstruction;

enum class InstructionErrorKind : std::uint8_t {
  EmptyTimeline = 0,
  TooManyInstructions = 1,
  InvalidSpan = 2,
  Overlap = 3,
  InvalidClipRange = 4,
  InvalidRemapSpanCount = 5,
  InvalidRemapSpan = 6,
  ArithmeticOverflow = 7,
};

struct InstructionError {
  InstructionErrorKind kind;
  std::uint64_t index = 0;                       // InvalidSpan, InvalidRemapSpan
  InstructionPart part = InstructionPart::Bass;  // Overlap
  Tick tick = 0;                                 // Overlap
  std::string_view reason = {};                  // InvalidRemapSpan, a fixed text

  friend bool operator==(const InstructionError&, const InstructionError&) = default;
};

std::string message(const InstructionError& error);

// Instructions in a list and spans in a remapping share one limit.
inline constexpr std::size_t kMaxInstructions = 0x10000;

struct PlaybackInstruction {
  Tick start_tick = 0;
  Tick end_tick = 0;  // exclusive
  std::uint8_t kind = 0;
  InstructionPart part = InstructionPart::Bass;

  // The piece inside [range_start, range_end), moved so that range_start
  // lands on `destination`; nothing when they do not overlap. A piece cut
  // from the middle of a sound becomes its continuation kind.
  [[nodiscard]] static Result<std::optional<PlaybackInstruction>, InstructionError> clip_to(
      const PlaybackInstruction& instruction, Tick range_start, Tick range_end, Tick destination);

  friend bool operator==(const PlaybackInstruction&, const PlaybackInstruction&) = default;
};

struct PlaybackInstructions {
  std::vector<PlaybackInstruction> items;  // ordered by (start, part)

  // Validates and normalises.
  [[nodiscard]] static Result<PlaybackInstructions, InstructionError> make(
      std::span<const PlaybackInstruction> instructions, Tick timeline_length);
  // The instructions of [first, last), first becoming tick 0.
  [[nodiscard]] static Result<PlaybackInstructions, InstructionError> clip(
      std::span<const PlaybackInstruction> instructions, Tick timeline_length, Tick first, Tick last);
  // The instructions carried onto the performed timeline of the spans.
  [[nodiscard]] static Result<PlaybackInstructions, InstructionError> remap(
      std::span<const PlaybackInstruction> instructions, Tick source_length, std::span<const PerformanceSpan> spans);
  // Bass, drums and comping sub-lists of a list ordered by (part, start).
  static std::array<std::span<const PlaybackInstruction>, 3> by_part(
      std::span<const PlaybackInstruction> by_part_order) noexcept;

  friend bool operator==(const PlaybackInstructions&, const PlaybackInstructions&) = default;
};

}  // namespace qz::sequencer
