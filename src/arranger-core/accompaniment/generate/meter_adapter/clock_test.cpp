/*
 * Pins the nominal clock from a song to its spans, chords and sections, and back through
 * nominal_to_actual. Small charts with 1920-tick bars let the expected ticks be worked out by
 * hand; the bar limit uses 96-tick bars instead. Refused songs are compared by their full error
 * text, so rewording a message in the composer breaks these tests. The section test skips the
 * composer and feeds hand-made spans to map_sections.
 */
#include "arranger-core/accompaniment/generate/meter_adapter/clock.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"

namespace qz::arranger {
namespace {

using meter_adapter::ClockSpan;

constexpr std::uint64_t kBar = 1920;  // 4/4 at 480 ticks per quarter

// Four bars of 4/4 whose third bar starts one beat late: a meter point at
// bar 2 that begins a quarter into its first bar.
sequencer::Song shifted_song(std::vector<testing::ChordAt> chords) {
  sequencer::Song song = testing::chart(4, 4, 480, 4 * kBar, std::move(chords));
  song.schema_version = 3;
  // The empty group list matters: a bar with groups, even in 4/4, is refused by the bar walk.
  song.meter_points.push_back({{}, 2 * kBar, 480, {4, 4}});
  return song;
}

// Keeps list order, so one comparison checks the order of the chords and the index written into
// each id.
std::vector<std::string> ids(const sequencer::Song& song) {
  std::vector<std::string> out;
  for (const sequencer::SongChord& c : song.chords) out.push_back(c.id);
  return out;
}

TEST(PhaseAwareClock, APlainSongIsOneSpanPaddedToWholeBars) {
  const sequencer::Song song = testing::chart(4, 4, 480, 3 * kBar + kBar / 2, {{"C", 0, 3 * kBar + kBar / 2}});
  const auto clock = meter_adapter::compose_phase_aware_clock(song);
  ASSERT_TRUE(clock.has_value()) << clock.error();
  // The four bar pieces touch on both timelines and merge into a single span that ends at 6720, in
  // the middle of the last bar.
  EXPECT_EQ(clock->spans, (std::vector<ClockSpan>{{0, 3 * kBar + kBar / 2, 0, 3 * kBar + kBar / 2}}));
  // 6720 ticks round up to 7680; the padding chord fills the last 960.
  EXPECT_EQ(clock->nominal.length_ticks, 4 * kBar);
  EXPECT_EQ(clock->nominal.schema_version, 2u);
  EXPECT_EQ(ids(clock->nominal), (std::vector<std::string>{"meter-composition:0:c0", "meter-padding:1"}));
  const sequencer::SongChord& padding = clock->nominal.chords[1];
  EXPECT_EQ(padding, meter_adapter::unheard_padding_chord(3 * kBar + kBar / 2, 4 * kBar, 1));
  EXPECT_EQ(padding.symbol, "N.C.");
  EXPECT_EQ(padding.source, "unheard-meter-padding");
  EXPECT_EQ(padding.quality, sequencer::kLabelledChordCode);
  EXPECT_EQ(padding.bass, 12);
  // Padding has no song chord behind it and so no entry here.
  EXPECT_EQ(clock->chord_ids, (std::map<std::string, std::string>{{"meter-composition:0:c0", "c0"}}));
  ASSERT_EQ(clock->nominal.sections.size(), 1u);
  // The section stops where the song does and does not stretch over the padding.
  EXPECT_EQ(clock->nominal.sections[0].end_tick, 3 * kBar + kBar / 2);
}

TEST(PhaseAwareClock, AShiftedPhaseJumpsToTheNextBarLineOverPadding) {
  // The chord c1 straddles the shift; c2 lies wholly after it.
  const sequencer::Song song =
      shifted_song({{"C", 0, 3 * kBar / 2}, {"F", 3 * kBar / 2, kBar}, {"G", 5 * kBar / 2, 3 * kBar / 2}});
  const auto clock = meter_adapter::compose_phase_aware_clock(song);
  ASSERT_TRUE(clock.has_value()) << clock.error();
  // The third bar starts a quarter in: nominally at 2 bars + 480.
  EXPECT_EQ(clock->spans,
            (std::vector<ClockSpan>{{0, 2 * kBar, 0, 2 * kBar}, {2 * kBar + 480, 4 * kBar + 480, 2 * kBar, 4 * kBar}}));
  // The last span ends at 8160, which is 4 bars and 480 ticks, so the length rounds up to 5 bars
  // or 9600.
  EXPECT_EQ(clock->nominal.length_ticks, 5 * kBar);
  EXPECT_TRUE(clock->nominal.meter_points.empty());
  // Padding takes up an index too, which is why the composed ids jump from 1 to 3.
  EXPECT_EQ(ids(clock->nominal),
            (std::vector<std::string>{"meter-composition:0:c0", "meter-composition:1:c1", "meter-padding:2",
                                      "meter-composition:3:c1", "meter-composition:4:c2", "meter-padding:5"}));
  const auto& chords = clock->nominal.chords;
  EXPECT_EQ(chords[1].start_tick, 3 * kBar / 2);
  // c1 runs from 2880 to 4800 in the song. The border at 3840 cuts it into two pieces of 960
  // ticks, with the 480-tick padding between them.
  EXPECT_EQ(chords[1].length_ticks, kBar / 2);
  EXPECT_EQ(chords[2].start_tick, 2 * kBar);
  EXPECT_EQ(chords[2].length_ticks, 480u);
  EXPECT_EQ(chords[3].start_tick, 2 * kBar + 480);
  EXPECT_EQ(chords[3].length_ticks, kBar / 2);
  EXPECT_EQ(chords[3].symbol, "F");
  EXPECT_EQ(chords[5].start_tick, 4 * kBar + 480);
  EXPECT_EQ(clock->chord_ids.at("meter-composition:1:c1"), "c1");
  EXPECT_EQ(clock->chord_ids.at("meter-composition:3:c1"), "c1");
  // Four composed pieces from three chords; the two paddings are left out.
  EXPECT_EQ(clock->chord_ids.size(), 4u);
  // The section runs from the first overlap to the end of the last.
  ASSERT_EQ(clock->nominal.sections.size(), 1u);
  EXPECT_EQ(clock->nominal.sections[0].start_tick, 0u);
  EXPECT_EQ(clock->nominal.sections[0].end_tick, 4 * kBar + 480);

  // Back to the song's timeline: a tick in the padding has no place; a
  // range running past its span is cut at the border.
  EXPECT_EQ(meter_adapter::nominal_to_actual(*clock, 2 * kBar + 100, 10), std::nullopt);
  using Actual = std::pair<std::uint64_t, std::uint64_t>;
  // 3740 + 500 would reach 4240, but the first span ends at 3840, so 100 ticks remain.
  EXPECT_EQ(meter_adapter::nominal_to_actual(*clock, 2 * kBar - 100, 500), (Actual{2 * kBar - 100, 100}));
  // 5760 lies 1440 into the second span, which starts at actual 3840, giving 5280.
  EXPECT_EQ(meter_adapter::nominal_to_actual(*clock, 3 * kBar, 60), (Actual{3 * kBar - 480, 60}));
  // The end of the last span is exclusive, so its own tick already has no place.
  EXPECT_EQ(meter_adapter::nominal_to_actual(*clock, 4 * kBar + 480, 1), std::nullopt);
  EXPECT_EQ(meter_adapter::nominal_to_actual(*clock, 0, 0), std::nullopt);
  // 1 plus the largest tick would wrap; the range is refused before the sum is formed.
  EXPECT_EQ(meter_adapter::nominal_to_actual(*clock, 1, std::numeric_limits<std::uint64_t>::max()), std::nullopt);
}

TEST(PhaseAwareClock, Refusals) {
  const std::string uniform =
      "this phase-aware adapter admits actual uniform 4/4 only; mixed meter and grouping need the per-meter composer";
  sequencer::Song waltz = testing::chart(3, 4, 480, 4 * 1440, {{"C", 0, 4 * 1440}});
  sequencer::Song grouped = testing::chart(4, 4, 480, 4 * kBar, {{"C", 0, 4 * kBar}});
  grouped.schema_version = 3;
  grouped.meter_points.push_back({{2, 2}, kBar, 0, {4, 4}});
  // The first two bars stay 4/4, so the refusal has to come from a later bar in the walk.
  sequencer::Song late = shifted_song({{"C", 0, kBar}});
  late.meter_points[0].meter = {3, 4};
  // The first chord ends at 1921, a single tick after the second starts. The touching pair at the
  // end of the test is the other side of that border.
  sequencer::Song overlapping = testing::chart(4, 4, 480, 2 * kBar, {{"C", 0, kBar + 1}, {"G", kBar, kBar}});
  sequencer::Song invalid = testing::chart(4, 4, 480, 2 * kBar, {{"C", 0, kBar}});
  // Caught by the song validation at the start, before a meter map is built.
  invalid.tempo_bpm = 0.0f;
  const struct {
    const char* name;
    sequencer::Song song;
    std::string expected;
  } cases[] = {
      {"a 3/4 song", waltz, uniform},
      {"a grouped 4/4 bar", grouped, uniform},
      {"a 3/4 bar later on", late, uniform},
      {"overlapping chords", overlapping, "phase-aware harmony must not contain overlapping chord spans"},
      {"an invalid song", invalid, "invalid song model: tempo 0 must be finite and in 20..=320 BPM"},
  };
  for (const auto& c : cases) {
    const auto clock = meter_adapter::compose_phase_aware_clock(c.song);
    // Stops here on a wrongly accepted song, since the next line may read the error only when
    // there is one.
    ASSERT_FALSE(clock.has_value()) << c.name;
    EXPECT_EQ(clock.error(), c.expected) << c.name;
  }
  // Touching chords pass.
  EXPECT_TRUE(
      meter_adapter::compose_phase_aware_clock(testing::chart(4, 4, 480, 2 * kBar, {{"C", 0, kBar}, {"G", kBar, kBar}}))
          .has_value());
}

TEST(PhaseAwareClock, AtMost4096NominalBars) {
  // 24 ticks per quarter: a bar of 96 ticks.
  const auto song_of = [](std::uint64_t length) { return testing::chart(4, 4, 24, length, {{"C", 0, length}}); };
  // 4096 * 96 is 393216 ticks, far below kMaxNominalTicks, so the bar limit alone decides both
  // cases.
  const auto full = meter_adapter::compose_phase_aware_clock(song_of(4096 * 96));
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_EQ(full->nominal.length_ticks, 4096u * 96u);
  // One tick more opens the bar with index 4096, the first one refused.
  const auto over = meter_adapter::compose_phase_aware_clock(song_of(4096 * 96 + 1));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "phase-aware composition exceeds 4096 nominal bars");
}

TEST(PhaseAwareClock, SectionsOutsideEverySpanAreDropped) {
  // The two spans touch in actual time at 960 but leave nominal 960..1920 empty, as a phase shift
  // would.
  const std::vector<ClockSpan> spans{{0, 960, 0, 960}, {1920, 2880, 960, 1920}};
  // "a" covers both spans and grows to 2880 by taking in the gap. "b" overlaps each by 480 ticks.
  // "c" starts exactly at the exclusive end of the last span, so it overlaps nothing and is
  // dropped.
  const std::vector<sequencer::SongSection> sections{
      {"a", "A", 0, 1920, 1.0f, 1}, {"b", "B", 480, 1440, 0.5f, 2}, {"c", "C", 1920, 2400, 1.0f, 3}};
  const auto mapped = meter_adapter::map_sections(sections, spans);
  ASSERT_EQ(mapped.size(), 2u);
  EXPECT_EQ(mapped[0], (sequencer::SongSection{"a", "A", 0, 2880, 1.0f, 1}));
  EXPECT_EQ(mapped[1], (sequencer::SongSection{"b", "B", 480, 2400, 0.5f, 2}));
}

}  // namespace
}  // namespace qz::arranger
