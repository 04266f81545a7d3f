#include "arranger-core/accompaniment/section_arrangement/section_sources.hpp"

#include <gtest/gtest.h>

#include "arranger-core/style/registry.hpp"

namespace qz::arranger {
namespace {

using sequencer::InstructionPart;
using sequencer::Song;
using sequencer::SongChord;

// Sections A [0, 960) and B [960, 1920) at 480 ticks per quarter in 2/4;
// chords C [0, 480), F [480, 1440) across the boundary, G [1440, 1920).
Song two_sections() {
  Song song;
  song.title = "cut";
  song.time_signature = {2, 4};
  song.ticks_per_quarter = 480;
  song.length_ticks = 1920;
  song.sections = {{"A", "Verse", 0, 960, 1.0f, 2}, {"B", "Chorus", 960, 1920, 0.5f, 4}};
  for (auto [id, symbol, start, length] : {std::tuple{"c1", "C", 0, 480}, {"c2", "F", 480, 960}, {"c3", "G", 1440, 480}}) {
    SongChord chord;
    chord.id = id;
    chord.source = "user";
    chord.start_tick = static_cast<std::uint64_t>(start);
    chord.length_ticks = static_cast<std::uint64_t>(length);
    EXPECT_TRUE(chord.set_symbol_text(symbol));
    song.chords.push_back(chord);
  }
  EXPECT_TRUE(Song::validate(song));
  return song;
}

TEST(SectionSourcesTest, ChartSourceIsTheSectionFromTickZero) {
  const Song song = two_sections();
  auto b = section_plan::build_chart_source_timeline(song, "B");
  ASSERT_TRUE(b) << message(b.error());
  EXPECT_EQ(b->length_ticks, 960u);
  ASSERT_EQ(b->sections.size(), 1u);
  EXPECT_EQ(b->sections[0].id, "B");
  EXPECT_EQ(b->sections[0].label, "Chorus");
  EXPECT_EQ(b->sections[0].start_tick, 0u);
  EXPECT_EQ(b->sections[0].end_tick, 960u);
  ASSERT_EQ(b->chords.size(), 2u);
  EXPECT_EQ(b->chords[0].id, "c2");  // [480, 1440) clipped to [960, 1440)
  EXPECT_EQ(b->chords[0].start_tick, 0u);
  EXPECT_EQ(b->chords[0].length_ticks, 480u);
  EXPECT_EQ(b->chords[1].start_tick, 480u);
  EXPECT_EQ(b->tempo_bpm, song.tempo_bpm);
  EXPECT_EQ(b->schema_version, song.schema_version);

  // A chord that ends where the section starts is dropped.
  Song edge = song;
  edge.chords[1].length_ticks = 480;  // F now [480, 960)
  auto b2 = section_plan::build_chart_source_timeline(edge, "B");
  ASSERT_TRUE(b2);
  EXPECT_EQ(b2->chords.size(), 1u);

  EXPECT_EQ(message(section_plan::build_chart_source_timeline(song, "b").error()),
            "invalid song model: section band settings refer to a missing source");
  Song broken = song;
  broken.tempo_bpm = 400.0f;
  EXPECT_EQ(section_plan::build_chart_source_timeline(broken, "A").error().kind(),
            AccompanimentErrorKind::InvalidSongModel);
}

TEST(SectionSourcesTest, MeteredSourceCarriesItsSliceOfMetersAndInstructions) {
  const Song plain = two_sections();
  // Without points or instructions the song's schema stays.
  auto a = section_plan::build_metered_chart_source(plain, "A");
  ASSERT_TRUE(a) << message(a.error());
  EXPECT_TRUE(a->meter_points.empty());
  EXPECT_EQ(a->schema_version, plain.schema_version);

  Song song = plain;
  song.schema_version = 3;
  song.meter_points = {rhythm::MeterPoint{{}, 1440, 0, {3, 8}}};
  song.playback_instructions = {{240, 1200, 1, InstructionPart::Comping}, {0, 100, 2, InstructionPart::Drums}};
  auto b = section_plan::build_metered_chart_source(song, "B");
  ASSERT_TRUE(b) << message(b.error());
  EXPECT_EQ(b->schema_version, 3u);
  EXPECT_EQ(b->meter_points, (std::vector<rhythm::MeterPoint>{{{}, 480, 0, {3, 8}}}));
  // The hold that started before the section continues into it.
  EXPECT_EQ(b->playback_instructions,
            (std::vector<sequencer::PlaybackInstruction>{{0, 240, 0, InstructionPart::Comping}}));

  // A section that starts in another meter than the song's opens in it.
  Song later = plain;
  later.schema_version = 3;
  later.meter_points = {rhythm::MeterPoint{{}, 960, 0, {3, 4}}};
  later.length_ticks = 960 + 1440;
  later.sections[1].end_tick = later.length_ticks;
  later.chords[2].length_ticks = 960;
  ASSERT_TRUE(Song::validate(later));
  auto b3 = section_plan::build_metered_chart_source(later, "B");
  ASSERT_TRUE(b3) << message(b3.error());
  EXPECT_EQ(b3->time_signature, (rhythm::TimeSignature{3, 4}));
  EXPECT_TRUE(b3->meter_points.empty());
  auto map = Song::meter_map(*b3);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->position_at(0)->bar_ticks, 1440u);
}

TEST(SectionSourcesTest, SectionOptionsAndStyle) {
  SectionSettings pop;
  pop.style_id = "pop";
  EXPECT_TRUE(section_plan::validate_section_options(pop));
  SectionSettings mismatch = pop;
  mismatch.style_id = "pop-rock";
  mismatch.style_manifest = **registry::shared_registry().lookup("pop");
  EXPECT_EQ(message(section_plan::validate_section_options(mismatch).error()),
            "invalid generation options: section style identity must match its captured manifest");
  SectionSettings unknown;
  unknown.style_id = "not-registered";
  EXPECT_EQ(section_plan::validate_section_options(unknown).error().kind(), AccompanimentErrorKind::Style);
  SectionSettings options = pop;
  options.generation_options.intensity = 1.5f;
  EXPECT_EQ(message(section_plan::validate_section_options(options).error()),
            "invalid generation options: intensity must be finite and in 0..=1");
}

}  // namespace
}  // namespace qz::arranger
