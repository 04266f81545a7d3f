// Chord spans in seconds grouped by section, and the section chord charts.
#include <gtest/gtest.h>

#include <limits>

#include "arranger-core/accompaniment/generate/engine/measures.hpp"
#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"

namespace qz::arranger {
namespace {

// Three sections over 8 bars at 120 BPM, 480 ticks per quarter: A 0..2 bars,
// B 2..4 bars (song kind 3), C 4..6 bars (song kind 10); bars 6..8 lie in no
// section. One chord per bar.
sequencer::Song sectioned() {
  std::vector<testing::ChordAt> chords;
  const char* names[] = {"C", "Dm", "Em", "F", "G", "Am", "Bdim", "C7"};
  // A 4/4 bar is 4 * 480 = 1920 ticks, so the chord at index b starts at b * 1920 and lasts 2
  // seconds.
  for (std::uint64_t b = 0; b < 8; ++b) chords.push_back({names[b], b * 1920, 1920});
  auto song = testing::chart(4, 4, 480, 8 * 1920, chords);
  // Section ends are exclusive: tick 3840 belongs to B and 11520 to no section.
  song.sections = {
      {"A", "Intro", 0, 3840, 1.0f, 0}, {"B", "Verse", 3840, 7680, 1.0f, 3}, {"C", "Outro", 7680, 11520, 1.0f, 10}};
  return song;
}

TEST(ChordSpans, SecondsAtTheSongTempo) {
  auto song = testing::chart(4, 4, 480, 3840, {{"C", 960, 960}});
  // Tick 960 is 2 quarters of half a second each, so the chord starts at 1.0, and its 960 ticks
  // last one more second.
  EXPECT_EQ(measures::chord_span_seconds(song, 0), (ChordSpanSeconds{"C", 1.0f, 2.0f}));
  // The start of 960 plus this length would wrap round to 959; the end has to stay at the maximum
  // instead.
  song.chords[0].length_ticks = std::numeric_limits<std::uint64_t>::max();
  const auto saturated = measures::chord_span_seconds(song, 0);
  EXPECT_EQ(saturated.end,
            static_cast<float>(static_cast<double>(std::numeric_limits<std::uint64_t>::max()) / 480.0 * 60.0 / 120.0));
}

TEST(ChordSpans, GroupByTheSectionOfTheStart) {
  const auto song = sectioned();
  // Out of order and with repeats on purpose: 0 falls in A, 2 and 3 in B, while 6 and 7 start at
  // 11520 and 13440, past the end of C.
  const std::vector<std::uint64_t> indices{7, 2, 0, 2, 3, 6, 7};
  const GroupedChordSpans grouped = measures::chord_spans_by_section(song, indices);
  ASSERT_EQ(grouped.sections.size(), 2u);  // C receives nothing but keeps ordinal 2
  EXPECT_EQ(grouped.sections[0].section, 0u);
  ASSERT_EQ(grouped.sections[0].spans.size(), 1u);
  EXPECT_EQ(grouped.sections[0].spans[0].symbol, "C");
  EXPECT_EQ(grouped.sections[1].section, 1u);
  ASSERT_EQ(grouped.sections[1].spans.size(), 2u);  // index 2 twice gives one span
  // Within a section the spans follow the order of the index list, so Em (2) comes before F (3).
  EXPECT_EQ(grouped.sections[1].spans[0].symbol, "Em");
  EXPECT_EQ(grouped.sections[1].spans[1].symbol, "F");
  // Outside every section: listed in index order, repeats kept.
  ASSERT_EQ(grouped.ungrouped.size(), 3u);
  EXPECT_EQ(grouped.ungrouped[0].symbol, "C7");
  EXPECT_EQ(grouped.ungrouped[1].symbol, "Bdim");
  EXPECT_EQ(grouped.ungrouped[2].symbol, "C7");

  // With no indices, sections that exist still produce no empty groups.
  const GroupedChordSpans none = measures::chord_spans_by_section(song, {});
  EXPECT_TRUE(none.sections.empty());
  EXPECT_TRUE(none.ungrouped.empty());
}

TEST(ChordSpans, ChordAtASectionEndBelongsToTheNext) {
  const auto song = sectioned();
  const std::vector<std::uint64_t> indices{2};  // starts at 3840, the end of A
  const GroupedChordSpans grouped = measures::chord_spans_by_section(song, indices);
  ASSERT_EQ(grouped.sections.size(), 1u);
  // Position 1 is B: the end of A is exclusive, so the shared tick goes to the later section.
  EXPECT_EQ(grouped.sections[0].section, 1u);

  auto no_sections = song;
  no_sections.sections.clear();
  // Without sections every chord is ungrouped, and index 1 comes first because the given order is
  // kept rather than sorted by time.
  const std::vector<std::uint64_t> two{1, 0};
  const GroupedChordSpans loose = measures::chord_spans_by_section(no_sections, two);
  ASSERT_EQ(loose.ungrouped.size(), 2u);
  EXPECT_EQ(loose.ungrouped[0].symbol, "Dm");
}

TEST(SectionCharts, KindsMapToChartCodes) {
  const std::uint8_t expected[] = {0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9};
  // Runs through each kind from 0 to 10; 2 and 3 are the only pair sharing a code.
  for (std::uint8_t kind = 0; kind <= 10; ++kind) EXPECT_EQ(section_chart_code(kind), expected[kind]);

  auto song = sectioned();
  std::vector<SectionChords> out;
  // Chord times are passed on as given, while the bounds come from the song: ticks 3840 to 7680
  // become 4.0 to 8.0 seconds. A reference without chords still yields an entry.
  drums::collect_drum_hits({{1, {{"Em", 2.0f, 3.0f}}}, {2, {}}}, song, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], (SectionChords{{{"Em", 2.0f, 3.0f}}, "Verse", 4.0f, 8.0f, 2}));
  EXPECT_EQ(out[1].kind, 9);  // song kind 10 is a section, code 9
  EXPECT_EQ(out[1].label, "Outro");

  // Chord 0 lands in A, 4 in C and 6 after all sections. B gets no chord and is skipped, so the
  // second chart section is C.
  const std::vector<std::uint64_t> indices{0, 4, 6};
  const BassChordChart chart = bass_input::bass_chord_chart(song, indices);
  ASSERT_EQ(chart.sections.size(), 2u);
  EXPECT_EQ(chart.sections[1], (SectionChords{{{"G", 8.0f, 10.0f}}, "Outro", 8.0f, 12.0f, 9}));
  // Chord 6 starts at tick 11520, which is 24 quarters or 12.0 seconds.
  EXPECT_EQ(chart.loose_chords, (std::vector<TimedChord>{{"Bdim", 12.0f, 14.0f}}));
}

TEST(SectionSettingsEntries, OnePerSectionKeyedById) {
  const auto song = sectioned();
  const StyleManifest& style = testing::builtin_style(static_cast<std::uint8_t>(Subgenre::Funk));
  GenerationOptions options;
  options.fill_level = 0.9f;
  const auto from_manifest = section_settings::entries_from_manifest(song.sections, style, options);
  ASSERT_EQ(from_manifest.size(), 3u);
  EXPECT_EQ(from_manifest[2].section_id, "C");
  EXPECT_EQ(from_manifest[2].settings, (SectionSettings{style.id, style, options}));
  // Only the style id differs from the entries above; manifest and options are passed in the same
  // way.
  const auto named = section_settings::entries_with_style(song.sections, "my-style", style, options);
  EXPECT_EQ(named[0].settings.style_id, "my-style");
  EXPECT_TRUE(section_settings::entries_with_style({}, "x", style, options).empty());

  PartEvent e;
  e.start = 42;
  // The keys and numbers vanish and the events keep their order.
  EXPECT_EQ(part_events::from_keyed({{"a", 1, e}, {"b", 2, PartEvent{}}}), (std::vector<PartEvent>{e, PartEvent{}}));
}

TEST(PlaybackFilters, SplitPlayedRhythmFromPlainCompingInOrder) {
  using sequencer::InstructionPart;
  const std::vector<sequencer::PlaybackInstruction> spans{
      {0, 480, 4, InstructionPart::Comping}, {0, 960, 1, InstructionPart::Bass},
      {480, 960, 3, InstructionPart::Drums}, {960, 1920, 5, InstructionPart::Comping},
      {960, 1440, 2, InstructionPart::Bass},
  };
  const auto played = playback_filter::played_only(spans);
  const auto plain = playback_filter::plain_only(spans);
  // Bass and drum spans count as played and comping spans as plain; each list keeps the input
  // order.
  EXPECT_EQ(played, (std::vector<sequencer::PlaybackInstruction>{spans[1], spans[2], spans[4]}));
  EXPECT_EQ(plain, (std::vector<sequencer::PlaybackInstruction>{spans[0], spans[3]}));
  // Together with the two lists above, this shows that no span is lost or listed twice.
  EXPECT_EQ(played.size() + plain.size(), spans.size());
  EXPECT_TRUE(playback_filter::played_only({}).empty());
  EXPECT_TRUE(playback_filter::plain_only({}).empty());
}

}  // namespace
}  // namespace qz::arranger
