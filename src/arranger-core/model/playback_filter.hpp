#pragma once
// A song's playback instructions split in two: the played bass and drum
// rhythm (any part but comping), and the plain comping instructions. Each
// keeps its spans unchanged and in order.

#include <span>
#include <vector>

#include "sequencer-core/timing/instructions.hpp"

namespace qz::arranger::playback_filter {

std::vector<sequencer::PlaybackInstruction> played_only(std::span<const sequencer::PlaybackInstruction> spans);
std::vector<sequencer::PlaybackInstruction> plain_only(std::span<const sequencer::PlaybackInstruction> spans);

}  // namespace qz::arranger::playback_filter
