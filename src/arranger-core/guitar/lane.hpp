#pragma once
// The controlled harmony lane: the song's guitar playback instructions
// (holds, shots, restrikes, suppressed attacks, silences) projected onto its
// chords. The lane song's chords are the pieces the guitar actually plays
// (a hold keeps its struck chord while the chart changes under it), and
// every piece maps back to the chord it was cut from. Pure.

#include <map>
#include <string>
#include <vector>

#include "arranger-core/model/guitar_error.hpp"
#include "arranger-core/model/guitar_score.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

struct HarmonyLane {
  static constexpr std::size_t kMaxPieces = 4096;

  sequencer::Song song;
  std::vector<LaneSpan> spans;
  std::map<std::string, std::string> identity_map;  // piece identity to its chord's identity
};

namespace lane {

[[nodiscard]] Result<HarmonyLane, GuitarError> build_controlled_harmony_lane(const sequencer::Song& song);

}  // namespace lane

}  // namespace qz::arranger
