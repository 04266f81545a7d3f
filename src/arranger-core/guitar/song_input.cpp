/*
 * Refuses a song whose collections or texts exceed fixed capacities, before later planning steps
 * loop over them. Counts are tested first, which also bounds the two text loops that follow.
 */
#include "arranger-core/guitar/song_input.hpp"

namespace qz::arranger {

Result<void, GuitarError> SongInput::check_limits(const sequencer::Song& song) {
  // The limits are inclusive: 65536 chords pass and 65537 are refused.
  if (song.chords.size() > kMaxChords || song.meter_points.size() > kMaxMeterPoints ||
      song.sections.size() > kMaxSections || song.playback_instructions.size() > kMaxInstructions) {
    return std::unexpected(GuitarError{GuitarError::BoundedPreparation{"song input collection capacity"}});
  }
  bool texts = true;
  for (const sequencer::SongChord& chord : song.chords) {
    // Sizes are in bytes, not characters. Once one text is too long the flag stays false, and a
    // single error covers chords and sections alike.
    texts = texts && chord.id.size() <= kMaxTextBytes && chord.symbol.size() <= kMaxTextBytes;
  }
  for (const sequencer::SongSection& section : song.sections) {
    texts = texts && section.id.size() <= kMaxTextBytes;
  }
  if (!texts) {
    return std::unexpected(GuitarError{GuitarError::BoundedPreparation{"source identity/chord text"}});
  }
  return {};
}

}  // namespace qz::arranger
