/*
 * Checks the clock builders and tick queries against hand-worked ticks, mostly at 480 ticks per
 * quarter. Uniform clocks come from `catalog_bar_clock`, components from `compose_chart_source` or
 * literal `CatalogBar` values, so position and phase arithmetic can be tested without a song.
 * Where a faster path exists, as in `SongSwing` and `ChordIndex`, the tests compare it with the
 * plain query over many ticks instead of listing answers.
 */
#include "arranger-core/accompaniment/generate/engine/clock.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"

namespace qz::arranger {
namespace {

using testing::chart;

// Covers each branch of the length arithmetic: compound beats in 6/8, 3/8 and 12/8, merged bars in
// 2/4 and 3/8, and eighth beats in 5/8 and 1/8, whose numerators are not multiples of three.
TEST(CatalogBarClock, BeatAndBarLengthsByMeter) {
  struct Case {
    std::uint8_t numerator, denominator;
    Tick beat, bar;
  };
  const Case cases[] = {
      {4, 4, 480, 1920}, {6, 8, 720, 1440}, {3, 8, 720, 2880},  {2, 4, 480, 1920},
      {3, 4, 480, 1440}, {5, 8, 240, 1200}, {12, 8, 720, 2880}, {1, 8, 240, 240},
  };
  for (const Case& c : cases) {
    const auto clock = clock::catalog_bar_clock(chart(c.numerator, c.denominator, 480, 5000, {}));
    ASSERT_TRUE(clock.has_value());
    EXPECT_EQ(clock->beat_length, c.beat) << int{c.numerator} << "/" << int{c.denominator};
    EXPECT_EQ(clock->bar_length, c.bar) << int{c.numerator} << "/" << int{c.denominator};
    // Rounds up, since 5000 ticks is a whole number of bars in none of the cases: 3 bars of 1920
    // in 4/4 and 21 bars of 240 in 1/8.
    EXPECT_EQ(clock->bar_count, (5000 + c.bar - 1) / c.bar);
    EXPECT_TRUE(clock->bars.empty());
  }
}

TEST(CatalogBarClock, CountsWrittenBarsBeforeMergingShortMeters) {
  const std::string refused = "invalid generation options: catalog composition supports at most 4096 bars";
  // 3/8 bars of 720 ticks merge four to a catalog bar, but the limit counts written bars.
  EXPECT_TRUE(clock::catalog_bar_clock(chart(3, 8, 480, 4096 * 720, {})).has_value());
  // One tick more opens written bar 4097, though merging would leave just 1025 catalog bars.
  // Counting after the merge would accept this song.
  const auto over = clock::catalog_bar_clock(chart(3, 8, 480, 4096 * 720 + 1, {}));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(message(over.error()), refused);
  EXPECT_TRUE(clock::catalog_bar_clock(chart(4, 4, 480, 4096 * 1920, {})).has_value());
  EXPECT_EQ(message(clock::catalog_bar_clock(chart(4, 4, 480, 4096 * 1920 + 1, {})).error()), refused);
}

// The ten ticks after the third bar open a fourth, which is the last bar and still has the full
// length of 1920.
TEST(CatalogBarClock, UniformBarsKnowTheirIndexAndTheLastBar) {
  const auto clock = *clock::catalog_bar_clock(chart(4, 4, 480, 3 * 1920 + 10, {}));
  ASSERT_EQ(clock.bar_count, 4u);
  const CatalogBar bar = clock::bar_at(clock, 2 * 1920 + 5);
  EXPECT_EQ(bar, (CatalogBar{false, 0, 3840, 1920, 480, 2, 480, false, true}));
  EXPECT_TRUE(clock::bar_at(clock, 3 * 1920).last);
  // Every tick of a bar yields the same `CatalogBar`, so the index lookup and the tick lookup must
  // agree in all fields.
  EXPECT_EQ(clock::bar_by_index(clock, 3), clock::bar_at(clock, 3 * 1920 + 9));
}

// Six pulses make two groups of four. Byte 24 appears once, because in the second group it would
// be position 56 at offset 3360, past the 2880-tick bar.
TEST(CatalogPositions, UniformSixFourBarRepeatsTheGridForItsLastTwoBeats) {
  const CatalogBar bar{false, 0, 2880, 2880, 480, 1, 480, false, true};
  const std::uint8_t bytes[] = {0, 4, 24};
  const std::vector<CatalogPosition> expected = {
      {2880, 0}, {2880 + 240, 4}, {2880 + 1440, 24}, {2880 + 1920, 32}, {2880 + 2160, 36}};
  EXPECT_EQ(clock::catalog_positions(bar, 1, bytes), expected);
}

// Bytes 32 and 44 carry bar 1 in their high bits with positions 0 and 12, so the odd bar reports
// 12 rather than 44. Position 12 lies at 480 * 12 / 8 = 720 ticks.
TEST(CatalogPositions, TwoBarCycleSplitsPositionsByBarParity) {
  const std::uint8_t bytes[] = {0, 12, 32, 44};
  const CatalogBar even{false, 0, 0, 1920, 480, 0, 480, false, true};
  const CatalogBar odd{false, 0, 1920, 1920, 480, 1, 480, false, true};
  EXPECT_EQ(clock::catalog_positions(even, 2, bytes), (std::vector<CatalogPosition>{{0, 0}, {720, 12}}));
  EXPECT_EQ(clock::catalog_positions(odd, 2, bytes), (std::vector<CatalogPosition>{{1920, 0}, {2640, 12}}));
}

TEST(CatalogPositions, ComponentsContinueTheMotifPhase) {
  // A three-pulse component starting at phase 24 of a one-bar cycle: its
  // first pulse is the fourth of the cycle, the rest wrap into the next one.
  const CatalogBar component{true, 24, 1000, 720, 240, 0, 240, false, false};
  const std::uint8_t bytes[] = {0, 8, 24, 28};
  // The order shows the walk by cycle: bytes 24 and 28 from the first, then 0 and 8 from the
  // second. Bytes 24 and 28 would come again at phases 56 and 60, beyond the component's end at
  // 48.
  const std::vector<CatalogPosition> expected = {{1000, 24}, {1000 + 120, 28}, {1000 + 240, 0}, {1000 + 480, 8}};
  EXPECT_EQ(clock::catalog_positions(component, 1, bytes), expected);
  // The phase is not reduced to the cycle: 24 + 8 * 480 / 240 = 40.
  EXPECT_EQ(clock::motif_phase(component, 1000 + 480), 40u);
  EXPECT_TRUE(clock::on_pulse_pair(component, 1000 + 240));   // phase 32
  EXPECT_FALSE(clock::on_pulse_pair(component, 1000 + 480));  // phase 40
}

// Pairs fall on multiples of 960 ticks from the song's start, so 2880 qualifies and 2400 does not.
// The last check has the phase count from the bar instead: 540 ticks in is 9 eighths.
TEST(CatalogClockQueries, PulsePairsOfUniformBars) {
  const CatalogBar bar{false, 0, 1920, 1920, 480, 1, 480, false, true};
  EXPECT_TRUE(clock::on_pulse_pair(bar, 1920));
  EXPECT_FALSE(clock::on_pulse_pair(bar, 2400));
  EXPECT_TRUE(clock::on_pulse_pair(bar, 2880));
  EXPECT_EQ(clock::motif_phase(bar, 2400 + 60), 9u);
}

TEST(CatalogClockQueries, SwingTickAppliesTheStyleFeel) {
  const auto song = chart(4, 4, 480, 1920, {});
  const auto clock = *clock::catalog_bar_clock(song);
  StyleEngine engine;
  EXPECT_EQ(clock::swing_tick(clock, song, engine, 240), 240u);
  engine.grooveFeel = rhythm::Feel::swing(2.0f);
  // A 2:1 swing puts the offbeat at two thirds of the 480-tick beat, while the beat at 480 stays
  // in place.
  EXPECT_EQ(clock::swing_tick(clock, song, engine, 240), 320u);
  EXPECT_EQ(clock::swing_tick(clock, song, engine, 480), 480u);

  // A component swings within its own swing unit and never past its end.
  CatalogClock chart_clock;
  // The start at 100 shows that swing is measured from the component and not from the song: 120
  // ticks is half of its 240-tick unit and moves to 160.
  chart_clock.bars = {CatalogBar{true, 0, 100, 480, 240, 0, 240, true, true}};
  chart_clock.bar_length = 480;
  chart_clock.beat_length = 240;
  chart_clock.bar_count = 1;
  EXPECT_EQ(clock::swing_tick(chart_clock, song, engine, 100 + 120), 100u + 160u);
  EXPECT_EQ(clock::swing_tick(chart_clock, song, engine, 100 + 240), 100u + 240u);
}

// Sets both sources of meter. `catalog_bar_clock` and the song swing read the time signature
// passed as `meter`, while `compose_chart_source` goes through the song's meter map.
sequencer::Song metered(std::uint64_t length, std::vector<rhythm::MeterPoint> points, rhythm::TimeSignature meter) {
  auto song = chart(meter.numerator, meter.denominator, 480, length, {});
  song.schema_version = 3;
  song.meter_points = std::move(points);
  return song;
}

// The prepared swing gives the ticks of the per-tick queries on uniform bars,
// components and a song of six-eight, for no feel and every kind of feel.
TEST(CatalogClockQueries, SongSwingAnswersAsThePerTickQueries) {
  const rhythm::TimeSignature seven_eight{7, 8};
  const auto seven = metered(2 * 1680, {rhythm::MeterPoint{{4, 3}, 0, 0, seven_eight}}, seven_eight);
  const auto four = chart(4, 4, 480, 4 * 1920, {});
  const auto six = chart(6, 8, 480, 4 * 1440, {});
  const std::optional<rhythm::Feel> feels[] = {std::nullopt, rhythm::Feel::straight(), rhythm::Feel::swing(1.7f),
                                               rhythm::Feel::triplet(), rhythm::Feel::swing(5.0f)};
  for (const sequencer::Song* song : {&seven, &four, &six}) {
    const CatalogClock uniform = *clock::catalog_bar_clock(*song);
    // Built from the 7/8 song whichever song is under test. For longer songs the later ticks fall
    // past its end and are answered by the last component.
    const CatalogClock components = *composition::compose_chart_source(seven, 1, 0, false);
    for (const auto& feel : feels) {
      StyleEngine engine;
      engine.grooveFeel = feel;
      const clock::SongSwing swing(*song, engine);
      // The step of 37 shares no factor with the beat lengths, so ticks land at varied places
      // within a beat. The extra 400 ticks cover lookups beyond the song's end.
      for (Tick tick = 0; tick < song->length_ticks + 400; tick += 37) {
        EXPECT_EQ(swing(tick), clock::song_swing_tick(*song, engine, tick)) << tick;
        for (const CatalogClock* c : {&uniform, &components}) {
          EXPECT_EQ(swing.in_bar(clock::bar_at(*c, tick), tick), clock::swing_tick(*c, *song, engine, tick)) << tick;
        }
      }
    }
  }
}

// The chord change at 2640 is off the 480-tick grid, so it tests anchoring by chord start apart
// from anchoring by swing unit. It also splits the second bar into two windows.
TEST(CatalogClockQueries, HumanizeNeverMovesAnchoredStartsAndStaysInItsWindow) {
  const auto song = chart(4, 4, 480, 4 * 1920, {{"C", 0, 1920 + 720}, {"G", 1920 + 720, 3 * 1920 - 720}});
  const auto clock = *clock::catalog_bar_clock(song);
  const auto humanizer = *rhythm::Humanizer::make(7, 1.0f, 480, 2.0f);
  bool moved_any = false;
  for (Tick tick = 0; tick < song.length_ticks; tick += 30) {
    const Tick placed = clock::humanize_start(clock, song, humanizer, tick);
    if (tick % 480 == 0 || tick == 1920 + 720) {
      EXPECT_EQ(placed, tick) << tick;
      continue;
    }
    moved_any = moved_any || placed != tick;
    const Tick bar_start = tick / 1920 * 1920;
    const Tick chord_start = tick < 1920 + 720 ? 0 : 1920 + 720;
    const Tick chord_end = tick < 1920 + 720 ? 1920 + 720 : song.length_ticks;
    EXPECT_GE(placed, std::max(bar_start, chord_start)) << tick;
    // Strictly below, because the window's end belongs to the next bar or chord.
    EXPECT_LT(placed, std::min(bar_start + 1920, chord_end)) << tick;
  }
  // Without this, a humanizer that left every start in place would pass all the checks above.
  EXPECT_TRUE(moved_any);
}

// The index answers as the scan does for every tick of charts in order,
// with gaps, overlapping, out of order, and ending at the largest tick.
TEST(CatalogClockQueries, ChordIndexAnswersAsTheScan) {
  constexpr Tick kMax = std::numeric_limits<Tick>::max();
  struct Case {
    const char* name;
    std::vector<std::pair<Tick, Tick>> spans;  // start, length
  };
  const Case cases[] = {
      {"in order", {{0, 480}, {480, 960}, {1440, 480}}},
      {"gaps", {{240, 240}, {960, 480}, {1920, 1}}},
      {"overlapping", {{0, 960}, {480, 960}, {1200, 480}}},
      {"out of order", {{960, 480}, {0, 480}, {480, 480}}},
      {"to the end", {{0, 480}, {480, kMax}}},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    sequencer::Song song;
    for (const auto& [start, length] : c.spans) {
      sequencer::SongChord chord;
      chord.id = "c" + std::to_string(song.chords.size());
      chord.start_tick = start;
      chord.length_ticks = length;
      song.chords.push_back(chord);
    }
    // Built after the last `push_back`, because the index views the vector's storage and growth
    // could move it.
    const clock::ChordIndex index(song);
    for (Tick tick = 0; tick < 2400; tick += 60) {
      // Compares pointers, so both must find the same list element and not merely an equal chord;
      // in the overlapping case that is the first match in list order.
      EXPECT_EQ(index.at(tick), clock::chord_at(song, tick)) << c.name << " at " << tick;
      // All listed spans start on multiples of 60, so the loop meets each start and the tick after
      // it. The one-tick chord at 1920 holds the first lookup there and not the second.
      EXPECT_EQ(index.at(tick + 1), clock::chord_at(song, tick + 1)) << c.name << " at " << tick + 1;
    }
    // The end of the chord at 480 saturates to the largest tick. Ends are exclusive, so that tick
    // itself has no chord in either lookup.
    EXPECT_EQ(index.at(kMax), clock::chord_at(song, kMax)) << c.name;
    // Backwards, by jumps and repeated: the index remembers where it was.
    for (Tick k = 0; k < 120; ++k) {
      // 37 and 40 share no factor, so the 120 rounds visit each of the 40 multiples of 60 three
      // times, once with each offset 0, 1 and 2. The jumps go both ways, which tries remembered
      // positions that are wrong.
      const Tick tick = (k * 37) % 40 * 60 + k % 3;
      EXPECT_EQ(index.at(tick), clock::chord_at(song, tick)) << c.name << " at " << tick;
    }
  }
}

TEST(ChartSourceClock, SevenEightGroupsBecomeComponentsWithTheirPhase) {
  const rhythm::TimeSignature seven_eight{7, 8};
  const auto song = metered(2 * 1680, {rhythm::MeterPoint{{4, 3}, 0, 0, seven_eight}}, seven_eight);
  const auto plain = composition::compose_chart_source(song, 1, 0, false);
  ASSERT_TRUE(plain.has_value()) << message(plain.error());
  // Phases add up over the components: 8 * 960 / 480 = 16, then 8 * 720 / 240 = 24 more gives 40
  // at the second bar, and 56 at its second group.
  const std::vector<CatalogBar> expected = {
      {true, 0, 0, 960, 480, 0, 480, false, false},
      {true, 16, 960, 720, 240, 0, 240, false, true},
      {true, 40, 1680, 960, 480, 1, 480, false, false},
      {true, 56, 2640, 720, 240, 1, 240, true, true},
  };
  EXPECT_EQ(plain->bars, expected);
  // The clock's own lengths are those of the first component, not of the 1680-tick written bar.
  EXPECT_EQ(plain->bar_length, 960u);
  EXPECT_EQ(plain->beat_length, 480u);
  EXPECT_EQ(plain->bar_count, 2u);

  // Doubled eighth pulses: the three-eighth group keeps its swing unit but
  // counts 12 phase units instead of 24.
  const auto doubled = *composition::compose_chart_source(song, 1, 0, true);
  EXPECT_EQ(doubled.bars[1].pulse, 480u);
  EXPECT_EQ(doubled.bars[1].swing_unit, 240u);
  // The first group still adds 16 and the doubled one 8 * 720 / 480 = 12, so the second bar starts
  // at 28.
  EXPECT_EQ(doubled.bars[2].phase, 28u);
}

TEST(ChartSourceClock, AcceptsAPartialFinalBar) {
  const auto song = chart(4, 4, 480, 1920 + 960, {});
  const auto clock = composition::compose_chart_source(song, 1, 0, false);
  ASSERT_TRUE(clock.has_value()) << message(clock.error());
  ASSERT_EQ(clock->bars.size(), 2u);
  // The component keeps its full 1920 ticks though 960 remain in the song. It is the last one, but
  // does not close its bar because the written bar is incomplete.
  EXPECT_EQ(clock->bars[1], (CatalogBar{true, 32, 1920, 1920, 480, 1, 480, true, false}));
  EXPECT_EQ(clock::bar_at(*clock, 1919).index, 0u);
  EXPECT_EQ(clock::bar_at(*clock, 2500).index, 1u);
}

TEST(ChartSourceClock, RefusesSongsItCannotPhase) {
  // Returns a fixed word on success, so a song that is wrongly accepted fails the text comparison
  // instead of reading an error that is not there.
  const auto error_text = [](const sequencer::Song& song) {
    const auto clock = composition::compose_chart_source(song, 1, 0, false);
    return clock ? std::string("accepted") : message(clock.error());
  };
  // A meter change half way through a bar leaves a partial bar inside the song.
  const rhythm::TimeSignature three_four{3, 4};
  // The change to 3/4 at tick 960 cuts the first 4/4 bar to half its 1920 ticks, and a short bar
  // is allowed only at the song's end.
  const auto partial = metered(4 * 1920, {rhythm::MeterPoint{{}, 960, 0, three_four}}, {4, 4});
  const std::string text = error_text(partial);
  EXPECT_EQ(text,
            "invalid generation options: chart source composition needs a downbeat start and complete internal "
            "measures; partial source phases cannot be restarted");

  EXPECT_EQ(error_text(chart(4, 4, 480, 4097 * 1920, {})),
            "invalid generation options: chart composition exceeds 4096 written bars");
  // Compares just the 28-character prefix, so the test fixes the kind of error and not the wording
  // that follows.
  EXPECT_EQ(error_text(chart(11, 8, 480, 1920, {})).substr(0, 28), "invalid generation options: ");
}

}  // namespace
}  // namespace qz::arranger
