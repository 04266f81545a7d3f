#pragma once
// The drum recovery witness: a quick proof that a drum part keeps the
// drummer's recovery times. Every stroke is given to one of two hands or two
// feet (kick and pedal hi-hat are foot strokes) so that no limb strikes
// again before its recovery has passed. The witness (one limb per event) is
// built once and checked later against the same events and limits, so a
// changed part or changed limits are caught; the check accepts any witness
// that keeps the minimum, not only the one the builder makes.
//
// Flows in: a song (its clock), drum `PartEvent`s, recovery times in ms and
// the tempo at which the part must stay playable. Flows out: the witness or
// an `AccompanimentError`. Pure, on the composing thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "arranger-core/model/checked_song.hpp"
#include "arranger-core/model/errors.hpp"
#include "arranger-core/model/part_event.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger::witness {

inline constexpr std::size_t kMaxDrumRecoveryEvents = 262'144;

// Bit 0: which limb of the family; bit 1: the foot family.
enum class DrumRecoveryLimb : std::uint8_t { FirstHand = 0, SecondHand = 1, FirstFoot = 2, SecondFoot = 3 };

struct DrumRecoveryInput {
  std::uint64_t hand_ticks = 1;
  std::uint64_t foot_ticks = 1;
  std::vector<std::size_t> order;  // event indices by start, drum piece, index
};

// One limb per event, indexed like the events.
struct DrumRecoveryWitness {
  std::vector<DrumRecoveryLimb> limbs;

  friend bool operator==(const DrumRecoveryWitness&, const DrumRecoveryWitness&) = default;
};

[[nodiscard]] Result<DrumRecoveryInput, AccompanimentError> prepare_drum_recovery_input(
    std::uint16_t hand_ms, std::uint16_t foot_ms, const sequencer::Song& song, std::span<const PartEvent> events,
    float tempo_ceiling);

[[nodiscard]] Result<DrumRecoveryWitness, AccompanimentError> build_drum_recovery_witness(
    std::uint16_t hand_ms, std::uint16_t foot_ms, const sequencer::Song& song, std::span<const PartEvent> events,
    float tempo_ceiling);

[[nodiscard]] Result<void, AccompanimentError> check_drum_recovery_witness(std::uint16_t hand_ms, std::uint16_t foot_ms,
                                                                           const sequencer::Song& song,
                                                                           std::span<const PartEvent> events,
                                                                           float tempo_ceiling,
                                                                           const DrumRecoveryWitness& witness);

// The same three on a song already checked, which they do not check again.
[[nodiscard]] Result<DrumRecoveryInput, AccompanimentError> prepare_drum_recovery_input(
    std::uint16_t hand_ms, std::uint16_t foot_ms, const limits::CheckedSong& song, std::span<const PartEvent> events,
    float tempo_ceiling);
[[nodiscard]] Result<DrumRecoveryWitness, AccompanimentError> build_drum_recovery_witness(
    std::uint16_t hand_ms, std::uint16_t foot_ms, const limits::CheckedSong& song, std::span<const PartEvent> events,
    float tempo_ceiling);
[[nodiscard]] Result<void, AccompanimentError> check_drum_recovery_witness(std::uint16_t hand_ms, std::uint16_t foot_ms,
                                                                           const limits::CheckedSong& song,
                                                                           std::span<const PartEvent> events,
                                                                           float tempo_ceiling,
                                                                           const DrumRecoveryWitness& witness);

}  // namespace qz::arranger::witness
