/*
 * Gives drum strokes to limbs greedily, and tests such an assignment. Building and checking both
 * start from the same preparation, which bounds the input, turns recovery times into ticks and
 * sorts event indices, so both walk the strokes in one order under one set of limits. The builder
 * tracks when each limb is free again, while the checker tracks each limb's last stroke and
 * measures the gaps itself. Overloads that take a plain song check it first, then forward to the
 * ones that take a checked song.
 */
#include "arranger-core/playability/witness/drum_recovery.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <tuple>

#include "arranger-core/playability/limits/limits.hpp"
#include "base/convert.hpp"
#include "base/try.hpp"

namespace qz::arranger::witness {

namespace {

using sequencer::DrumPiece;

// Must agree with the values of DrumRecoveryLimb, because the builder composes limb numbers with
// this bit and the checker reads the family back from it.
constexpr std::uint8_t kFootBit = 2;

bool is_foot(const PartEvent& event) {
  const DrumPiece piece = drum_piece(event.role);
  return piece == DrumPiece::Kick || piece == DrumPiece::PedalHiHat;
}

}  // namespace

Result<DrumRecoveryInput, AccompanimentError> prepare_drum_recovery_input(std::uint16_t hand_ms, std::uint16_t foot_ms,
                                                                          const sequencer::Song& song,
                                                                          std::span<const PartEvent> events,
                                                                          float tempo_ceiling) {
  QZ_TRY_ASSIGN(const limits::CheckedSong checked, limits::CheckedSong::check(song));
  return prepare_drum_recovery_input(hand_ms, foot_ms, checked, events, tempo_ceiling);
}

Result<DrumRecoveryInput, AccompanimentError> prepare_drum_recovery_input(std::uint16_t hand_ms, std::uint16_t foot_ms,
                                                                          const limits::CheckedSong& checked,
                                                                          std::span<const PartEvent> events,
                                                                          float tempo_ceiling) {
  const sequencer::Song& song = checked.song();
  if (auto ceiling = limits::check_tempo_ceiling(song, tempo_ceiling); !ceiling) {
    return std::unexpected(ceiling.error());
  }
  const auto in_range = [](std::uint16_t ms) { return ms >= limits::kMinRecoveryMs && ms <= limits::kMaxRecoveryMs; };
  // Both bounds are inclusive. An empty event list passes and leads to an empty order and an empty
  // witness.
  if (!in_range(hand_ms) || !in_range(foot_ms) || events.size() > kMaxDrumRecoveryEvents) {
    return AccompanimentError::refuse_options("invalid bounded drum recovery input");
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (const PartEvent& e : events) {
    // The length is compared with the room left above start before the two are added, so the sum
    // cannot wrap and slip under the song's end. An event may end exactly at that end: in a song
    // of 1920 ticks, start 1440 with length 480 passes and length 481 is refused.
    const bool inside = e.length != 0 && e.start < song.length_ticks && e.length <= kMax - e.start &&
                        e.start + e.length <= song.length_ticks;
    if (!inside) return AccompanimentError::refuse_options("drum recovery event is outside the actual clock");
  }
  DrumRecoveryInput input;
  input.order.resize(events.size());
  std::iota(input.order.begin(), input.order.end(), std::size_t{0});
  // Sorts indices, so the caller's events stay put. The index as last key leaves no ties, which
  // makes the result repeatable although this sort is not stable.
  std::ranges::sort(input.order, [&](std::size_t a, std::size_t b) {
    return std::tuple(events[a].start, events[a].role, a) < std::tuple(events[b].start, events[b].role, b);
  });
  // A fixed time spans more ticks at a faster tempo: with 480 ticks per quarter, 100 ms is 48
  // ticks at 60 quarters a minute and 96 at 120. Converting at the ceiling therefore covers slower
  // tempos too.
  input.hand_ticks = limits::recovery_ticks(hand_ms, tempo_ceiling, song.ticks_per_quarter);
  input.foot_ticks = limits::recovery_ticks(foot_ms, tempo_ceiling, song.ticks_per_quarter);
  return input;
}

Result<DrumRecoveryWitness, AccompanimentError> build_drum_recovery_witness(std::uint16_t hand_ms,
                                                                            std::uint16_t foot_ms,
                                                                            const sequencer::Song& song,
                                                                            std::span<const PartEvent> events,
                                                                            float tempo_ceiling) {
  QZ_TRY_ASSIGN(const limits::CheckedSong checked, limits::CheckedSong::check(song));
  return build_drum_recovery_witness(hand_ms, foot_ms, checked, events, tempo_ceiling);
}

Result<DrumRecoveryWitness, AccompanimentError> build_drum_recovery_witness(std::uint16_t hand_ms,
                                                                            std::uint16_t foot_ms,
                                                                            const limits::CheckedSong& song,
                                                                            std::span<const PartEvent> events,
                                                                            float tempo_ceiling) {
  auto input = prepare_drum_recovery_input(hand_ms, foot_ms, song, events, tempo_ceiling);
  if (!input) return std::unexpected(input.error());
  // The tick from which each limb is free again: hands, then feet.
  std::array<std::array<std::uint64_t, 2>, 2> free_from{};
  DrumRecoveryWitness witness;
  witness.limbs.resize(events.size());
  for (const std::size_t index : input->order) {
    const PartEvent& e = events[index];
    const bool foot = is_foot(e);
    auto& limbs = free_from[foot ? 1 : 0];
    std::uint8_t which = 0;
    // Both limbs of a family share one recovery and starts never decrease, so when both are free
    // either choice serves equally well, and a refusal means no assignment exists. With a recovery
    // of 100, hand strokes at 0, 50 and 100 go to first, second and first; one at 140 is refused,
    // since the hands are free from 200 and 150.
    if (e.start >= limbs[0]) {
      which = 0;
    } else if (e.start >= limbs[1]) {
      which = 1;
    } else {
      return AccompanimentError::refuse_options("drum recovery needs more than two " +
                                                std::string(foot ? "feet" : "hands") + " at tick " +
                                                std::to_string(e.start) + " (event " + std::to_string(index) + ")");
    }
    const std::uint64_t recovery = foot ? input->foot_ticks : input->hand_ticks;
    // A wrapped sum would be a small tick and make the limb look free at once.
    if (recovery > std::numeric_limits<std::uint64_t>::max() - e.start) {
      return AccompanimentError::refuse_options("drum recovery clock overflow");
    }
    limbs[which] = e.start + recovery;
    // Stored under the event's own index, not its sorted position. A second foot gives 2 | 1 = 3,
    // SecondFoot.
    witness.limbs[index] = static_cast<DrumRecoveryLimb>((foot ? kFootBit : 0) | which);
  }
  return witness;
}

Result<void, AccompanimentError> check_drum_recovery_witness(std::uint16_t hand_ms, std::uint16_t foot_ms,
                                                             const sequencer::Song& song,
                                                             std::span<const PartEvent> events, float tempo_ceiling,
                                                             const DrumRecoveryWitness& witness) {
  QZ_TRY_ASSIGN(const limits::CheckedSong checked, limits::CheckedSong::check(song));
  return check_drum_recovery_witness(hand_ms, foot_ms, checked, events, tempo_ceiling, witness);
}

Result<void, AccompanimentError> check_drum_recovery_witness(std::uint16_t hand_ms, std::uint16_t foot_ms,
                                                             const limits::CheckedSong& song,
                                                             std::span<const PartEvent> events, float tempo_ceiling,
                                                             const DrumRecoveryWitness& witness) {
  auto input = prepare_drum_recovery_input(hand_ms, foot_ms, song, events, tempo_ceiling);
  if (!input) return std::unexpected(input.error());
  // Must come before the loop, which indexes limbs by event.
  if (witness.limbs.size() != events.size()) {
    return AccompanimentError::refuse_options("drum recovery witness coverage differs");
  }
  // Empty means the limb has not struck yet; a plain 0 would wrongly demand a full recovery before
  // its first stroke.
  std::array<std::optional<std::uint64_t>, 4> last_start{};
  for (const std::size_t index : input->order) {
    const PartEvent& e = events[index];
    const bool foot = is_foot(e);
    const auto limb = static_cast<std::uint8_t>(witness.limbs[index]);
    // The range test also protects the indexing of last_start, which has four slots. A kick marked
    // SecondHand (1) lacks the foot bit and is refused.
    if (limb > static_cast<std::uint8_t>(DrumRecoveryLimb::SecondFoot) || ((limb & kFootBit) != 0) != foot) {
      return AccompanimentError::refuse_options("drum recovery witness uses the wrong limb family");
    }
    const std::uint64_t recovery = foot ? input->foot_ticks : input->hand_ticks;
    // A gap equal to the recovery passes, matching the builder's >= test.
    if (last_start[limb] && base::ticks_sub_sat(e.start, *last_start[limb]) < recovery) {
      return AccompanimentError::refuse_options("drum recovery witness violates the declared minimum");
    }
    last_start[limb] = e.start;
  }
  return {};
}

}  // namespace qz::arranger::witness
