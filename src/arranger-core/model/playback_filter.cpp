/*
 * One test on the part decides both copies, so each span lands in exactly one of the two lists and
 * none is lost or doubled.
 */
#include "arranger-core/model/playback_filter.hpp"

namespace qz::arranger::playback_filter {
namespace {

// The kind byte plays no role here, so a comping hold continuation counts as plain too.
bool plain(const sequencer::PlaybackInstruction& span) { return span.part == sequencer::InstructionPart::Comping; }

}  // namespace

std::vector<sequencer::PlaybackInstruction> played_only(std::span<const sequencer::PlaybackInstruction> spans) {
  std::vector<sequencer::PlaybackInstruction> kept;
  for (const sequencer::PlaybackInstruction& span : spans) {
    if (!plain(span)) kept.push_back(span);
  }
  return kept;
}

std::vector<sequencer::PlaybackInstruction> plain_only(std::span<const sequencer::PlaybackInstruction> spans) {
  std::vector<sequencer::PlaybackInstruction> kept;
  for (const sequencer::PlaybackInstruction& span : spans) {
    if (plain(span)) kept.push_back(span);
  }
  return kept;
}

}  // namespace qz::arranger::playback_filter
