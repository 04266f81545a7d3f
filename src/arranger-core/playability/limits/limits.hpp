#pragma once
// Playability limits of generated parts. The tempo ceiling says at which
// tempo a part must still be playable; every millisecond limit here is
// turned into ticks at that ceiling, never at the song's own tempo. The
// bass check thins notes a player cannot re-strike in time, folds leaps
// back by octaves and ends each note before the next; the drummer's check
// gives every hit one of two hands or two feet and drops what no free limb
// can reach, fill hits first.
//
// Flows in: a song, its bass or drum `PartEvent`s and the ceiling. Flows
// out: the rewritten list and counts, or an `AccompanimentError`; a refused
// call leaves the list untouched. Pure, on the composing thread.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "arranger-core/model/checked_song.hpp"
#include "arranger-core/model/errors.hpp"
#include "arranger-core/model/part_event.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger::limits {

inline constexpr float kMaxTempoCeiling = sequencer::SongLimits::kMaxTempo;
inline constexpr std::uint16_t kMinRecoveryMs = 1;
inline constexpr std::uint16_t kMaxRecoveryMs = 1000;
inline constexpr std::uint8_t kMinLeap = 12;
inline constexpr std::uint8_t kMaxLeap = 24;
inline constexpr std::uint8_t kLowestBass = 28;
inline constexpr std::uint8_t kHighestBass = 55;
// What every caller of the engine passes.
inline constexpr std::uint16_t kHandRecoveryMs = 55;
inline constexpr std::uint16_t kFootRecoveryMs = 70;
inline constexpr std::uint16_t kBassRecoveryMs = 30;
inline constexpr std::uint8_t kBassMaxLeap = 12;

[[nodiscard]] Result<void, AccompanimentError> check_tempo_ceiling(const sequencer::Song& song, float tempo_ceiling);

struct BassPlayabilityReport {
  std::uint64_t removed = 0;
  std::uint64_t moved = 0;

  friend bool operator==(BassPlayabilityReport, BassPlayabilityReport) = default;
};

[[nodiscard]] Result<BassPlayabilityReport, AccompanimentError> check_bass_playability(std::uint16_t recovery_ms,
                                                                                       std::uint8_t max_leap,
                                                                                       const sequencer::Song& song,
                                                                                       std::vector<PartEvent>& events,
                                                                                       float tempo_ceiling);
[[nodiscard]] Result<BassPlayabilityReport, AccompanimentError> check_bass_playability(std::uint16_t recovery_ms,
                                                                                       std::uint8_t max_leap,
                                                                                       const CheckedSong& song,
                                                                                       std::vector<PartEvent>& events,
                                                                                       float tempo_ceiling);

// The tick set of one limb.
using Limb = std::set<std::uint64_t>;

struct LimbChoice {
  std::size_t count = 0;
  std::size_t index = 0;
  const Limb* limb = nullptr;
};

// Among `remaining` (their indices continue from first_index), the free
// limb holding strictly fewer ticks than `best` replaces it; an absent limb
// (null) is free and holds nothing. `recovery` is at least 1.
LimbChoice freest_limb(std::span<const Limb* const> remaining, std::size_t first_index, std::uint64_t tick,
                       std::uint64_t recovery, LimbChoice best);

struct RecoveryReport {
  std::uint64_t removed_hand_hits = 0;
  std::uint64_t removed_foot_hits = 0;

  friend bool operator==(RecoveryReport, RecoveryReport) = default;
};

[[nodiscard]] Result<RecoveryReport, AccompanimentError> drummer_recovery(std::uint16_t hand_ms, std::uint16_t foot_ms,
                                                                          const sequencer::Song& song,
                                                                          std::vector<PartEvent>& events,
                                                                          float tempo_ceiling);
[[nodiscard]] Result<RecoveryReport, AccompanimentError> drummer_recovery(std::uint16_t hand_ms, std::uint16_t foot_ms,
                                                                          const CheckedSong& song,
                                                                          std::vector<PartEvent>& events,
                                                                          float tempo_ceiling);

// The ticks the fretting hand needs to move between two frets at the song's
// tempo; 0 when the first position presses no fret (an absent second fret
// counts as the open string).
std::uint64_t fret_shift_ticks(const sequencer::Song& song, std::uint16_t ms_per_fret,
                               std::optional<std::uint8_t> from_fret, std::optional<std::uint8_t> to_fret);

// The window in ticks of a recovery time at a tempo: at least 1, rounded up.
std::uint64_t recovery_ticks(std::uint16_t ms, float tempo, std::uint16_t ticks_per_quarter);

}  // namespace qz::arranger::limits
