/*
 * Turns a song whose chords are all explicit no-chord entries into a score of rests, or refuses it
 * with a typed error. Both entry points check the capacity limits first; the plain-song one then
 * validates the song to obtain a metered song, and both end in the same builder. That builder
 * walks the chords once, proving gap-free coverage while it emits the ranges, then copies the
 * song's clock fields and hands the score to admission. Nothing is shared between calls, and a
 * failing step returns its error without a partial score.
 */
#include "arranger-core/guitar/silence.hpp"

#include "arranger-core/guitar/admission.hpp"
#include "arranger-core/guitar/song_input.hpp"
#include "arranger-core/style/no_chord.hpp"
#include "base/convert.hpp"

namespace qz::arranger::harmony {
namespace {

std::unexpected<GuitarError> performance(std::string text) {
  return std::unexpected(GuitarError{GuitarError::Performance{std::move(text)}});
}

}  // namespace

namespace {

// Expects a song that has already passed the limit checks, since the chord loop has no bound of
// its own.
Result<GuitarScore, GuitarError> silence_of(const MeteredSong& metered, std::uint32_t policy, std::uint8_t looped) {
  const sequencer::Song& song = metered.song();
  GuitarScore score;
  // Holds the tick where the next chord must start. Chords at 0 and 1920, each 1920 long, move it
  // 0, 1920, 3840, so the song must be 3840 ticks long. A gap, an overlap or a first chord that
  // starts late breaks the equality.
  Tick expected = 0;
  for (const auto& chord : song.chords) {
    if (!chord::is_no_chord(chord) || chord.start_tick != expected) {
      return performance("harmonic silence requires contiguous explicit N.C. coverage");
    }
    // The saturating add keeps an oversized length from wrapping round to a small tick that could
    // pass the contiguity test.
    const Tick end = base::ticks_add_sat(chord.start_tick, chord.length_ticks);
    score.ranges.push_back(ScoreRange{chord.start_tick, end, ScoreRange::kNoChord});
    expected = end;
  }
  // Catches chords that stop early or run past the song. With no chords at all, expected is still
  // 0, so a song of non-zero length is refused here.
  if (expected != song.length_ticks) return performance("harmonic silence must cover the complete source");

  score.admission.policy_revision = policy;
  score.admission.ceiling_tempo = song.tempo_bpm;
  score.admission.loops = looped;
  score.meter_points = song.meter_points;
  score.length = song.length_ticks;
  score.schema_revision = GuitarScore::kPlainSchema;
  score.policy_revision = policy;
  score.tempo = song.tempo_bpm;
  score.numerator = song.time_signature.numerator;
  score.denominator = song.time_signature.denominator;
  score.ticks_per_quarter = song.ticks_per_quarter;

  // The score keeps the song's clock, so the song's map is the score's.
  if (auto ok = admission::admit_and_check(score, metered.meter_map()); !ok) return std::unexpected(ok.error());
  return score;
}

}  // namespace

Result<GuitarScore, GuitarError> check_harmonic_silence(const sequencer::Song& song, std::uint32_t policy,
                                                        std::uint8_t looped) {
  // The limits come before validation so that an oversized song is turned away before its meter
  // map is built.
  if (auto ok = SongInput::check_limits(song); !ok) return std::unexpected(ok.error());
  auto metered = MeteredSong::validate(song);
  if (!metered) return std::unexpected(GuitarError::from_song_error(metered.error()));
  return silence_of(*metered, policy, looped);
}

Result<GuitarScore, GuitarError> check_harmonic_silence(const MeteredSong& song, std::uint32_t policy,
                                                        std::uint8_t looped) {
  if (auto ok = SongInput::check_limits(song.song()); !ok) return std::unexpected(ok.error());
  return silence_of(song, policy, looped);
}

}  // namespace qz::arranger::harmony
