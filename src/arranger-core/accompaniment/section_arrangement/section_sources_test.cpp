/*
 * Checks that a section cut out of a chart is a valid song of its own, and under which conditions
 * slow practice composes for a tempo below the style's minimum. The two base charts are validated
 * by the helpers that build them, so a later failure points at the cut or the composer and not at
 * the fixture. Checked cuts run over a table of variants and are compared with the plain cut
 * functions and with a meter map built afresh from the cut. The slow-practice tests compare events
 * with a reference composed at the minimum tempo.
 */
#include "arranger-core/accompaniment/section_arrangement/section_sources.hpp"

#include <gtest/gtest.h>

#include "arranger-core/accompaniment/generate/engine/compatibility.hpp"
#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"
#include "arranger-core/style/registry.hpp"

namespace qz::arranger {
namespace {

using sequencer::InstructionPart;
using sequencer::Song;
using sequencer::SongChord;

// Sections A [0, 960) and B [960, 1920) at 480 ticks per quarter in 2/4;
// chords C [0, 480), F [480, 1440) across the boundary, G [1440, 1920).
Song two_sections() {
  // A 2/4 bar is 2 * 480 = 960 ticks here, so each section is exactly one bar. The tests that need
  // sections off the bar lines have to move these bounds.
  Song song;
  song.title = "cut";
  song.time_signature = {2, 4};
  song.ticks_per_quarter = 480;
  song.length_ticks = 1920;
  song.sections = {{"A", "Verse", 0, 960, 1.0f, 2}, {"B", "Chorus", 960, 1920, 0.5f, 4}};
  // The last two numbers are start and length, not start and end: F is 480 + 960 = 1440. It
  // straddles the boundary at 960, so both cuts have to clip it.
  for (auto [id, symbol, start, length] :
       {std::tuple{"c1", "C", 0, 480}, {"c2", "F", 480, 960}, {"c3", "G", 1440, 480}}) {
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

// Cuts B, the section that does not start at 0, so that both the shift and the clipping show in
// the result.
TEST(SectionSourcesTest, ChartSourceIsTheSectionFromTickZero) {
  const Song song = two_sections();
  auto b = section_plan::build_chart_source_timeline(song, "B");
  // The streamed message is evaluated only when the assertion fails, so error() is not read from a
  // result that holds a value. The other assertions that stream an error rely on this too.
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
  // G moves with the section: 1440 - 960 = 480, right after the clipped F, which now covers [0,
  // 480).
  EXPECT_EQ(b->chords[1].start_tick, 480u);
  EXPECT_EQ(b->tempo_bpm, song.tempo_bpm);
  EXPECT_EQ(b->schema_version, song.schema_version);

  // A chord that ends where the section starts is dropped.
  Song edge = song;
  // Ranges are half open, so F ending at 960 shares no tick with B starting at 960. Keeping it
  // would give a chord of length 0; G alone is left.
  edge.chords[1].length_ticks = 480;  // F now [480, 960)
  auto b2 = section_plan::build_chart_source_timeline(edge, "B");
  ASSERT_TRUE(b2);
  EXPECT_EQ(b2->chords.size(), 1u);

  // Ids are compared byte for byte, so a lower-case "b" does not find section "B".
  EXPECT_EQ(message(section_plan::build_chart_source_timeline(song, "b").error()),
            "invalid song model: section band settings refer to a missing source");
  // Section A exists in this song, so the refusal comes from the tempo of 400 and not from the
  // lookup.
  Song broken = song;
  broken.tempo_bpm = 400.0f;
  EXPECT_EQ(section_plan::build_chart_source_timeline(broken, "A").error().kind(),
            AccompanimentErrorKind::InvalidSongModel);
}

// Covers three outcomes for meters: none to carry, one inside the section that moves with it, and
// one exactly on the section's start that turns into the cut's time signature.
TEST(SectionSourcesTest, MeteredSourceCarriesItsSliceOfMetersAndInstructions) {
  const Song plain = two_sections();
  // Without points or instructions the song's schema stays.
  auto a = section_plan::build_metered_chart_source(plain, "A");
  ASSERT_TRUE(a) << message(a.error());
  EXPECT_TRUE(a->meter_points.empty());
  EXPECT_EQ(a->schema_version, plain.schema_version);

  Song song = plain;
  song.schema_version = 3;
  // The 3/8 point lies halfway through B, so it stays a point in the cut, at 1440 - 960 = 480.
  song.meter_points = {rhythm::MeterPoint{{}, 1440, 0, {3, 8}}};
  // The first two numbers are start and end ticks. Comping over [240, 1200) reaches into B and
  // keeps [960, 1200), which becomes [0, 240) in the cut. Drums ends at 100, before B begins, and
  // is dropped. The third number of the kept entry goes from 1 to 0, so it is not copied through
  // unchanged.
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
  // The meter changes exactly where B starts. A 3/4 bar is 3 * 480 = 1440 ticks, so the song grows
  // to 960 + 1440 = 2400, and the section end and the last chord are stretched to match: G now
  // covers [1440, 2400).
  later.schema_version = 3;
  later.meter_points = {rhythm::MeterPoint{{}, 960, 0, {3, 4}}};
  later.length_ticks = 960 + 1440;
  later.sections[1].end_tick = later.length_ticks;
  later.chords[2].length_ticks = 960;
  ASSERT_TRUE(Song::validate(later));
  auto b3 = section_plan::build_metered_chart_source(later, "B");
  ASSERT_TRUE(b3) << message(b3.error());
  // A point at the cut's tick 0 would only repeat the opening meter, so the cut takes 3/4 as its
  // time signature and has no points left.
  EXPECT_EQ(b3->time_signature, (rhythm::TimeSignature{3, 4}));
  EXPECT_TRUE(b3->meter_points.empty());
  auto map = Song::meter_map(*b3);
  ASSERT_TRUE(map);
  // Reads the bar length back through the map: 1440 ticks is the 3/4 bar, where the song's own 2/4
  // would give 960.
  EXPECT_EQ(map->position_at(0)->bar_ticks, 1440u);
}

// One song of the table; the name appears in failure messages, since the tests loop over the
// cases.
struct CutCase {
  std::string_view name;
  Song song;
};

// Songs whose cuts must stay valid: plain, with meters and controls, with a
// section in another meter, and with sections off the bar lines.
std::vector<CutCase> cut_cases() {
  // Each variant starts as a copy of the valid plain chart and changes only what its case is
  // about. The tests check every song before they cut it, so a variant broken by an edit fails
  // there first.
  const Song plain = two_sections();
  Song metered = plain;
  metered.schema_version = 3;
  metered.meter_points = {rhythm::MeterPoint{{}, 1440, 0, {3, 8}}};
  metered.playback_instructions = {{240, 1200, 1, InstructionPart::Comping}, {0, 100, 2, InstructionPart::Drums}};
  Song later = plain;  // B opens in another meter than the song's
  later.schema_version = 3;
  later.meter_points = {rhythm::MeterPoint{{}, 960, 0, {3, 4}}};
  later.length_ticks = 960 + 1440;
  later.sections[1].end_tick = later.length_ticks;
  later.chords[2].length_ticks = 960;
  Song off_bar = plain;  // sections off the bar lines, a gap, one chord across both
  // Bar lines are at 0, 960 and 1920, and none of the bounds 100, 700 and 1910 meets one. Ticks
  // [0, 100) and [1910, 1920) belong to no section.
  off_bar.sections = {{"A", "Verse", 100, 700, 1.0f, 2}, {"B", "Chorus", 700, 1910, 0.5f, 4}};
  // F now covers [480, 1920), which would overlap G at 1440, so G has to go. In the cut of A, F
  // becomes [380, 600); in the cut of B it fills the whole [0, 1210).
  off_bar.chords[1].length_ticks = 1440;
  off_bar.chords.pop_back();
  return {{"plain", plain}, {"metered", metered}, {"later meter", later}, {"off the bars", off_bar}};
}

// A checked cut is not checked again: every cut of a valid song, whatever
// its meters, controls or section bounds, must pass the song's check.
TEST(SectionSourcesTest, ACheckedCutOfAValidSongIsValid) {
  // A source skips the second check on the strength of how it is cut, so this test runs that check
  // for every case. A change to the cutting rules that breaks a song rule shows up here. New kinds
  // of song content belong in the case table.
  const Song plain = two_sections();
  for (const CutCase& c : cut_cases()) {
    auto checked = limits::CheckedSong::check(c.song);
    ASSERT_TRUE(checked) << c.name;
    for (const sequencer::SongSection& section : c.song.sections) {
      auto cut = section_plan::CheckedSource::cut(*checked, section.id);
      ASSERT_TRUE(cut) << c.name << " " << section.id;
      const auto valid = Song::validate(cut->song());
      EXPECT_TRUE(valid) << c.name << " " << section.id << ": " << (valid ? "" : valid.error().text);
      // Compares addresses, not values: the checked view refers to the source's own song and makes
      // no copy, which is why the source has to outlive it.
      EXPECT_EQ(&cut->checked().song(), &cut->song());
      // The cut that counts as checked and the one left for the caller to check must be the same
      // song, so the two paths cannot drift apart.
      auto plain_cut = section_plan::cut_chart_source(*checked, section.id);
      ASSERT_TRUE(plain_cut);
      EXPECT_EQ(cut->song(), *plain_cut) << c.name << " " << section.id;

      // The metered cut gets the same two tests: valid by the full check, and equal to the cut
      // function that leaves the checking to its caller.
      auto whole = MeteredSong::of(*checked);
      ASSERT_TRUE(whole);
      auto metered_cut = section_plan::CheckedSource::cut_metered(*whole, section.id);
      ASSERT_TRUE(metered_cut) << c.name << " " << section.id;
      EXPECT_TRUE(Song::validate(metered_cut->song())) << c.name << " " << section.id;
      auto expected = section_plan::cut_metered_chart_source(*whole, section.id);
      ASSERT_TRUE(expected);
      EXPECT_EQ(metered_cut->song(), *expected) << c.name << " " << section.id;
    }
  }
  auto checked = limits::CheckedSong::check(plain);
  ASSERT_TRUE(checked);
  // An unknown id fails with the same message by either path, so callers can switch between them
  // without a change in the reported error.
  auto missing = section_plan::CheckedSource::cut(*checked, "Z");
  ASSERT_FALSE(missing);
  EXPECT_EQ(message(missing.error()), message(section_plan::cut_chart_source(*checked, "Z").error()));
}

// A plain cut of a song with its map keeps the cut's own map, read off the
// song's, when the song has one meter throughout; it is the plain cut either
// way.
TEST(SectionSourcesTest, APlainCutOfOneMeterReadsItsMapOffTheSongs) {
  for (const CutCase& c : cut_cases()) {
    auto whole = MeteredSong::check(c.song);
    ASSERT_TRUE(whole) << c.name;
    for (const sequencer::SongSection& section : c.song.sections) {
      auto cut = section_plan::CheckedSource::cut(*whole, section.id);
      ASSERT_TRUE(cut) << c.name << " " << section.id;
      auto plain_cut = section_plan::cut_chart_source(whole->checked(), section.id);
      ASSERT_TRUE(plain_cut);
      EXPECT_EQ(cut->song(), *plain_cut) << c.name << " " << section.id;
      // The condition is on the whole song, not on the section. Section A of the "metered" case
      // lies entirely in 2/4, yet its plain cut keeps no map, because the song has a point at
      // 1440.
      ASSERT_EQ(cut->has_meter_map(), c.song.meter_points.empty()) << c.name;
      // metered() is called only on a cut that has a map, so the cases with meter points stop
      // here.
      if (!cut->has_meter_map()) continue;
      const auto own = Song::meter_map(cut->song());
      ASSERT_TRUE(own);
      // The map read off the song's must equal one built from the cut itself, also for "off the
      // bars", where the section starts at tick 100 or 700 of the song but at 0 of its cut.
      EXPECT_TRUE(cut->metered().meter_map() == *own) << c.name << " " << section.id;
    }
  }
  const Song song = two_sections();
  auto whole = MeteredSong::check(song);
  ASSERT_TRUE(whole);
  auto missing = section_plan::CheckedSource::cut(*whole, "Z");
  ASSERT_FALSE(missing);
  EXPECT_EQ(message(missing.error()), message(section_plan::cut_chart_source(whole->checked(), "Z").error()));
}

// The meter map a metered cut keeps is the map of the source it cuts: the
// same bars, phases and meters, counted from the source's start.
TEST(SectionSourcesTest, AMeteredCutKeepsItsSourcesOwnMeterMap) {
  for (const CutCase& c : cut_cases()) {
    auto whole = MeteredSong::check(c.song);
    ASSERT_TRUE(whole) << c.name;
    for (const sequencer::SongSection& section : c.song.sections) {
      auto cut = section_plan::CheckedSource::cut_metered(*whole, section.id);
      ASSERT_TRUE(cut) << c.name << " " << section.id;
      // This refers to the song inside the cut, so the cut must stay alive and unchanged while it
      // is used; the address check below confirms that nothing is copied.
      const MeteredSong metered = cut->metered();
      EXPECT_EQ(&metered.song(), &cut->song());
      const auto own = Song::meter_map(cut->song());
      ASSERT_TRUE(own);
      const rhythm::MeterMap& kept = metered.meter_map();
      EXPECT_EQ(kept.length_ticks(), own->length_ticks());
      EXPECT_EQ(kept.initial_meter(), own->initial_meter());
      EXPECT_EQ(kept.significant_points(), own->significant_points());
      rhythm::BarPositions a(kept, 0, kept.length_ticks());
      rhythm::BarPositions b(*own, 0, own->length_ticks());
      // Walks both maps bar by bar for as long as either still has a bar. If one runs out first,
      // the assertion inside fails, so a missing or extra bar at the end cannot go unnoticed.
      for (auto x = a.next(), y = b.next(); x || y; x = a.next(), y = b.next()) {
        ASSERT_TRUE(x && y) << c.name << " " << section.id;
        EXPECT_EQ(x->start_tick, y->start_tick);
        EXPECT_EQ(x->end_tick, y->end_tick);
        EXPECT_EQ(x->position.bar, y->position.bar) << c.name << " " << section.id << " at " << x->start_tick;
        EXPECT_EQ(x->position.offset_ticks, y->position.offset_ticks);
        EXPECT_EQ(x->position.meter, y->position.meter);
        EXPECT_EQ(x->position.bar_ticks, y->position.bar_ticks);
      }
    }
  }
}

// Each refused entry differs from the accepted "pop" entry in one respect, so each error can be
// traced to one rule.
TEST(SectionSourcesTest, SectionOptionsAndStyle) {
  SectionSettings pop;
  pop.style_id = "pop";
  EXPECT_TRUE(section_plan::validate_section_options(pop));
  SectionSettings mismatch = pop;
  mismatch.style_id = "pop-rock";
  // The entry names one style and carries the captured manifest of another. Both exist on their
  // own terms; the disagreement between them is what is refused.
  mismatch.style_manifest = **registry::shared_registry().lookup("pop");
  EXPECT_EQ(message(section_plan::validate_section_options(mismatch).error()),
            "invalid generation options: section style identity must match its captured manifest");
  SectionSettings unknown;
  unknown.style_id = "not-registered";
  EXPECT_EQ(section_plan::validate_section_options(unknown).error().kind(), AccompanimentErrorKind::Style);
  SectionSettings options = pop;
  // 1.5 lies above the closed range 0 to 1. The style is still valid, so the error comes from the
  // options.
  options.generation_options.intensity = 1.5f;
  EXPECT_EQ(message(section_plan::validate_section_options(options).error()),
            "invalid generation options: intensity must be finite and in 0..=1");
}

// Four bars of 4/4 at 480 ticks per quarter, one chord a bar, at `tempo`.
Song four_bars(float tempo) {
  // A bar is 4 * 480 = 1920 ticks, so the chords start at 0, 1920, 3840 and 5760 and the chart
  // ends at 7680.
  Song song =
      testing::chart(4, 4, 480, 4 * 1920, {{"C", 0, 1920}, {"Am", 1920, 1920}, {"F", 3840, 1920}, {"G7", 5760, 1920}});
  song.tempo_bpm = tempo;
  EXPECT_TRUE(Song::validate(song));
  return song;
}

GenerationOptions slow_practice() {
  // Only the explicit revision is set; all other options stay at their defaults, so the events can
  // be compared with a reference composed from default options.
  GenerationOptions o;
  o.slow_practice = {1, 1};
  return o;
}

const StyleManifest& pop() { return **registry::shared_registry().lookup("pop"); }

TEST(SlowPracticeSourceTest, BelowTheStyleMinimumTheSourceIsComposedAtTheMinimum) {
  const StyleManifest& style = pop();
  // Keeps the practice tempo, 20 below the minimum, above 20 BPM; a style with a very low minimum
  // would make the chart itself unsuitable.
  ASSERT_GT(style.minimumBpm, 40.0f);
  const float slow = style.minimumBpm - 20.0f;
  auto source = section_plan::check_slow_practice_sources(four_bars(slow), style, slow_practice(), std::nullopt);
  ASSERT_TRUE(source) << message(source.error());
  // The composition happens at the minimum, but the result carries the chart's own tempo again,
  // together with the options that asked for it.
  EXPECT_EQ(source->tempo, slow);
  EXPECT_EQ(source->schema_version, 4u);
  EXPECT_EQ(source->generation_options, slow_practice());
  EXPECT_TRUE(Accompaniment::validate(*source));
  // The parts are the ones composed at the style's minimum.
  auto reference = compatibility::generate_with_checks(four_bars(style.minimumBpm), style, {}, std::nullopt);
  ASSERT_TRUE(reference) << message(reference.error());
  // The events are equal although the two tempos differ by 20 BPM, so handing the result back at
  // the slower tempo changes no event. The check for a nonempty bass part keeps this from passing
  // on two empty lists.
  EXPECT_EQ(source->bass_events, reference->bass_events);
  EXPECT_EQ(source->drum_events, reference->drum_events);
  EXPECT_FALSE(source->bass_events.empty());

  // At the minimum itself nothing is below it: no explicit revision needed.
  auto at_minimum = section_plan::check_slow_practice_sources(four_bars(style.minimumBpm), style, {}, std::nullopt);
  ASSERT_TRUE(at_minimum) << message(at_minimum.error());
  EXPECT_EQ(at_minimum->schema_version, 1u);
  EXPECT_EQ(at_minimum->bass_events, reference->bass_events);
}

TEST(SlowPracticeSourceTest, BelowTheMinimumNeedsTheRevisionOrBothLockedTracks) {
  const StyleManifest& style = pop();
  const float slow = style.minimumBpm - 20.0f;
  const Song song = four_bars(slow);
  // The same refusal is expected three times below: with no lock, with one lock, and with both
  // locks but no segment to take the tracks from.
  constexpr const char* kBelow =
      "invalid generation options: below-style-minimum generation requires an explicit source slow-practice "
      "revision; old sources can only preserve both locked tracks";
  EXPECT_EQ(message(section_plan::check_slow_practice_sources(song, style, {}, std::nullopt).error()), kBelow);

  // A previous part segment at the practice tempo, made from the minimum-tempo composition.
  auto made = section_plan::check_slow_practice_sources(song, style, slow_practice(), std::nullopt);
  ASSERT_TRUE(made) << message(made.error());
  Accompaniment segment = *made;
  // Removes the revision from the segment, so that in the next step the two locks alone have to
  // justify the slow tempo.
  segment.generation_options = {};
  segment.schema_version = 1;
  ASSERT_TRUE(Accompaniment::validate(segment));

  GenerationOptions both;
  both.track_locks[kBassPlayer] = 1;
  both.track_locks[kDrumsPlayer] = 1;
  // With both tracks locked nothing new is composed below the minimum, so the segment's events
  // come back unchanged.
  auto kept = section_plan::check_slow_practice_sources(song, style, both, segment);
  ASSERT_TRUE(kept) << message(kept.error());
  EXPECT_EQ(kept->bass_events, segment.bass_events);
  EXPECT_EQ(kept->drum_events, segment.drum_events);
  EXPECT_EQ(kept->tempo, slow);

  // With the bass alone locked, the drums would still have to be composed for a tempo below the
  // minimum, so the request is refused as if there were no lock.
  GenerationOptions bass_only;
  bass_only.track_locks[kBassPlayer] = 1;
  EXPECT_EQ(message(section_plan::check_slow_practice_sources(song, style, bass_only, segment).error()), kBelow);
  EXPECT_EQ(message(section_plan::check_slow_practice_sources(song, style, both, std::nullopt).error()), kBelow);

  // Locked tracks must come at the practice tempo.
  Accompaniment faster = segment;
  // One BPM of difference is enough. Both locks are set, so the missing revision is not the
  // complaint; the error is about the tempo of the locked tracks.
  faster.tempo = slow + 1.0f;
  EXPECT_EQ(message(section_plan::check_slow_practice_sources(song, style, both, faster).error()),
            "locked accompaniment is incompatible: locked sources must already match the actual practice tempo "
            "before reference planning");
}

}  // namespace
}  // namespace qz::arranger
