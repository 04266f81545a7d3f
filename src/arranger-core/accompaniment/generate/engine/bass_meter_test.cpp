#include "arranger-core/accompaniment/generate/engine/bass_meter.hpp"

#include <gtest/gtest.h>

#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"

namespace qz::arranger {
namespace {

using testing::chart;

TEST(BassCellClock, LeavesUsualMetersAlone) {
  const auto song = chart(4, 4, 480, 4 * 1920, {});
  EXPECT_EQ(*bass_meter::small_meter_bass_cell(song), *clock::catalog_bar_clock(song));
  EXPECT_TRUE(bass_meter::on_cell_beat(song, *clock::catalog_bar_clock(song), 77));
}

TEST(BassCellClock, WidensBarsShorterThanAQuarter) {
  // 1/8 at 96 ticks per quarter: a 48-tick bar, the beat doubles to 96 and
  // the cell is lcm(384, 48) = 384 ticks.
  const auto song = chart(1, 8, 96, 1000, {});
  const auto cell = bass_meter::small_meter_bass_cell(song);
  ASSERT_TRUE(cell.has_value());
  EXPECT_EQ(cell->beat_length, 96u);
  EXPECT_EQ(cell->bar_length, 384u);
  EXPECT_EQ(cell->bar_count, 3u);
  EXPECT_TRUE(bass_meter::on_cell_beat(song, *cell, 192));
  EXPECT_FALSE(bass_meter::on_cell_beat(song, *cell, 48));
  // 3/16 is compound: its dotted-eighth beat of 72 ticks doubles once to
  // 144, and the cell is lcm(576, 72) = 576.
  const auto three = *bass_meter::small_meter_bass_cell(chart(3, 16, 96, 1000, {}));
  EXPECT_EQ(three.beat_length, 144u);
  EXPECT_EQ(three.bar_length, 576u);
}

TEST(BassCellClock, PassesTheBarClockErrorOn) {
  const auto cell = bass_meter::small_meter_bass_cell(chart(4, 4, 480, 4097 * 1920, {}));
  ASSERT_FALSE(cell.has_value());
  EXPECT_EQ(message(cell.error()), "invalid generation options: catalog composition supports at most 4096 bars");
}

TEST(SambaAnticipation, MovesBackAQuarterPulseButNeverAcrossTheChordStart) {
  StyleEngine swung;
  swung.grooveFeel = rhythm::Feel::swing(2.0f);
  const auto song = chart(4, 4, 480, 1920, {{"C", 0, 1800}, {"G", 1800, 120}});
  const auto clock = *clock::catalog_bar_clock(song);
  struct Case {
    std::uint8_t subgenre;
    Tick tick;
    Tick expected;
  };
  const Case cases[] = {
      {46, 360, 240},                    // three quarters of the first pulse
      {46, 1800, 1800},                  // the start of its chord stays
      {46, 840, 720},   {46, 600, 600},  // a quarter of a pulse: not an anticipation
      {5, 360, 360},                     // only samba
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bass_meter::pull_back_anticipation(song, swung, c.subgenre, clock, c.tick), c.expected) << c.tick;
  }
  EXPECT_EQ(bass_meter::pull_back_anticipation(song, StyleEngine{}, 46, clock, 360), 360u);  // no feel
  const auto six = chart(6, 8, 480, 1440, {{"C", 0, 1440}});
  EXPECT_EQ(bass_meter::pull_back_anticipation(six, swung, 46, *clock::catalog_bar_clock(six), 540), 540u);
}

}  // namespace
}  // namespace qz::arranger
