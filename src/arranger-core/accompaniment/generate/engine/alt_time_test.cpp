/*
 * Checks tick scaling, whole-song rescaling and the mapping of events back, with most weight on
 * the edges: odd ticks, 64-bit overflow, refused songs and spans that leave the song. Expected
 * values are written out by hand, and error texts are compared word for word, so rewording a
 * message in the code means changing it here as well.
 */
#include "arranger-core/accompaniment/generate/engine/alt_time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <tuple>

#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"

namespace qz::arranger {
namespace {

constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(AltTime, ScaleTicksRefusesLostBoundariesAndOverflow) {
  EXPECT_EQ(alt_time::scale_ticks(0, 7).value(), 7u);
  EXPECT_EQ(alt_time::scale_ticks(1, 8).value(), 4u);
  // The largest value that still doubles: 2 * (2^63 - 1) is 2^64 - 2, one below the maximum. The
  // next tick up is refused further down.
  EXPECT_EQ(alt_time::scale_ticks(2, kTop - 1).value(), kMax - 1);
  const auto odd = alt_time::scale_ticks(1, 7);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().text(), "Half-time would lose a chord or section boundary at this tick resolution");
  EXPECT_EQ(odd.error().kind(), AccompanimentErrorKind::InvalidGenerationOptions);
  const auto over = alt_time::scale_ticks(2, kTop);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "ALT TIME timeline overflowed");
}

TEST(AltTime, ApplyScalesTempoLengthChordsAndSections) {
  sequencer::Song song = testing::chart(4, 4, 480, 1920, {{"C", 0, 960}, {"G7", 960, 960}});
  song.tempo_bpm = 120.0f;
  // The mode is passed as a plain number: 1 is half time, 2 double time and 0 off.
  const auto half = alt_time::apply_alt_time(1, song);
  ASSERT_TRUE(half) << half.error().text();
  EXPECT_EQ(half->tempo_bpm, 60.0f);
  EXPECT_EQ(half->length_ticks, 960u);
  EXPECT_EQ(half->chords[1].start_tick, 480u);
  EXPECT_EQ(half->chords[1].length_ticks, 480u);
  EXPECT_EQ(half->sections[0].end_tick, 960u);
  // The resolution stays at 480, so the change of speed comes from the tick positions and the
  // tempo alone.
  EXPECT_EQ(half->ticks_per_quarter, 480);
  const auto twice = alt_time::apply_alt_time(2, song);
  ASSERT_TRUE(twice) << message(twice.error());
  EXPECT_EQ(twice->tempo_bpm, 240.0f);
  EXPECT_EQ(twice->length_ticks, 3840u);
  EXPECT_EQ(twice->chords[1].start_tick, 1920u);
  const auto off = alt_time::apply_alt_time(0, song);
  ASSERT_TRUE(off);
  EXPECT_EQ(off->tempo_bpm, song.tempo_bpm);
  EXPECT_EQ(off->chords[1].start_tick, song.chords[1].start_tick);
  EXPECT_EQ(song.length_ticks, 1920u);  // the input stays as it was
}

TEST(AltTime, ApplyRefusesOddBoundariesMeterMapsAndInvalidResults) {
  // An odd chord boundary: half time fails, double time passes.
  sequencer::Song odd = testing::chart(4, 4, 480, 1920, {{"C", 0, 961}, {"G7", 961, 959}});
  // The song length 1920 and the start 0 halve cleanly; the first chord's length of 961 is what
  // fails.
  const auto half = alt_time::apply_alt_time(1, odd);
  ASSERT_FALSE(half);
  EXPECT_EQ(half.error().text(), "Half-time would lose a chord or section boundary at this tick resolution");
  EXPECT_TRUE(alt_time::apply_alt_time(2, odd));

  sequencer::Song mapped = testing::chart(4, 4, 480, 1920, {{"C", 0, 1920}});
  mapped.schema_version = 3;
  mapped.meter_points.push_back({{}, 0, 0, {4, 4}});
  // Passing with mode 0 proves that the song itself is valid, so the refusal below comes from the
  // meter map rule and not from song validation.
  ASSERT_TRUE(alt_time::apply_alt_time(0, mapped));
  const auto refused = alt_time::apply_alt_time(2, mapped);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "ALT TIME is unavailable for songs with meter maps or playback instructions");

  // Double time lifts 200 BPM beyond the song's own tempo range.
  sequencer::Song fast = testing::chart(4, 4, 480, 1920, {{"C", 0, 1920}});
  fast.tempo_bpm = 200.0f;
  // The input at 200 BPM is valid and only the doubled 400 is out of range, so the error carries
  // the "ALT TIME is unavailable" prefix from the second validation.
  const auto too_fast = alt_time::apply_alt_time(2, fast);
  ASSERT_FALSE(too_fast);
  EXPECT_EQ(too_fast.error().text(),
            "ALT TIME is unavailable: invalid song model: tempo 400 must be finite and in 20..=320 BPM");
}

TEST(AltTime, MapEventSpanStaysInsideTheSongWithPositiveLength) {
  using Case = std::tuple<std::uint8_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>;
  // mode, start, length, song length -> start, length
  const Case cases[] = {
      {1, 100, 50, 1000, 200, 100},   // doubled back
      {2, 101, 50, 1000, 51, 25},     // halved, rounding up: 101 - 50 .. 151 - 75
      {0, 10, 0, 1000, 10, 1},        // zero length becomes 1
      {1, 400, 200, 1000, 800, 200},  // cut at the song end
      {1, 600, 10, 1000, 999, 1},     // starts past the end: the last tick
      {0, 5, kMax, 1000, 5, 995},     // saturating end
      {1, kTop, 4, 1000, 999, 1},     // a start too large to double
      {0, 0, 10, 0, 0, 1},            // an empty song
  };
  // Two rows traced: for (2, 101, 50) the end 151 maps to 151 - 75 = 76, and 76 - 51 leaves 25.
  // For (1, 600, 10) the start 1200 is clamped to 999 and the end 1220 to 1000, which leaves 1.
  for (const auto& [mode, start, length, song_length, want_start, want_length] : cases) {
    const auto [s, l] = alt_time::map_event_span(mode, start, length, song_length);
    // The braces turn the 8-bit mode into an int, since a stream would print it as a character.
    EXPECT_EQ(s, want_start) << int{mode} << " " << start;
    EXPECT_EQ(l, want_length) << int{mode} << " " << start;
  }
}

}  // namespace
}  // namespace qz::arranger
