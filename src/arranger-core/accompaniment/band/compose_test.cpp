/*
 * Builds small charts, sends them through compose::compose_band and its helper steps, and checks
 * the plan or the refusal text that comes back. A chart becomes a song, the song gets its default
 * or a repeating sequence, the sequence is compiled to a performance, and these go in with a style
 * manifest and options. One helper clamps the tempo into the style's range first; another passes
 * the song as it is, so refusals can be seen. Plans that come back are fed in again as previous
 * plans to test track locks, sometimes after being altered. The last part hashes bass, drums, keys
 * and guitar and compares the hashes with tables pinned per style, which hold for the exact
 * charts, options and hashing order used here.
 */
#include "arranger-core/accompaniment/band/compose.hpp"

#include <gtest/gtest.h>

#include <set>

#include "arranger-core/accompaniment/generate/engine/compatibility.hpp"
#include "arranger-core/accompaniment/rhythm_controls.hpp"
#include "arranger-core/guitar/admission.hpp"
#include "arranger-core/guitar/capture.hpp"
#include "arranger-core/model/guitar_config.hpp"
#include "arranger-core/style/registry.hpp"
#include "harmony-core/chord/chord_symbol.hpp"

namespace qz::arranger {
namespace {

using sequencer::Song;

// A chart the way the player writes one: one section "section-a", 960
// ticks per quarter, the chords of a bar sharing it evenly (the last takes
// what is left).
Song chart(const std::vector<std::vector<std::string_view>>& bars, float bpm, std::uint8_t numerator = 4,
           std::uint8_t denominator = 4) {
  // A ready-made session serves as the template: its first chord lends its other fields to each
  // new chord and its first section is stretched later. The expectations here are EXPECT, since
  // the ASSERT macros need a function that returns void.
  auto song = Song::four_chord_session({"C", "C", "C", "C"}, bpm);
  EXPECT_TRUE(song.has_value());
  const sequencer::SongChord shape = song->chords.front();
  song->chords.clear();
  song->time_signature = {numerator, denominator};
  // Ticks of a bar, counted from 3840 for a whole note. The division comes first and is exact for
  // the denominators used here: 4/4 gives 960 * 4 = 3840, 7/8 gives 480 * 7 = 3360, 3/4 gives
  // 2880.
  const std::uint64_t bar = 3840u / denominator * numerator;
  std::uint64_t at = 0;
  for (const auto& chords : bars) {
    // Rounded down, so a remainder can be left over. Seven chords in a 4/4 bar get 548 ticks and
    // the last one 3840 - 6 * 548 = 552. A bar must list at least one chord, because the count is
    // the divisor.
    const std::uint64_t beat = bar / chords.size();
    for (std::size_t k = 0; k < chords.size(); ++k) {
      sequencer::SongChord c = shape;
      // The number is taken before the push, so the first chord is "chord-1". EveryChordSpelling
      // relies on that id to find the guitar notes of the first chord.
      c.id = "chord-" + std::to_string(song->chords.size() + 1);
      EXPECT_TRUE(c.set_symbol_text(chords[k]).has_value()) << chords[k];
      c.start_tick = at;
      c.length_ticks = k + 1 == chords.size() ? bar - k * beat : beat;
      // The running tick advances by the length just given, not by the even share, so the chords
      // follow one another without a gap and the next bar starts exactly on its bar line.
      at += c.length_ticks;
      song->chords.push_back(std::move(c));
    }
  }
  // The song and its section end on the same tick. Both must move together before validation,
  // since the template's own length belongs to the chords that were cleared.
  song->length_ticks = at;
  song->sections.front().end_tick = at;
  EXPECT_TRUE(Song::validate(*song).has_value());
  return *song;
}

// Four 4/4 bars, 15360 ticks, with Dm7 and G7 taking 1920 each in the third bar. Other tests
// depend on these figures: with_played_rhythm places its last instruction up to tick 15360, and
// PlayedBassAndDrums expects 82 BPM as the tempo ceiling.
Song opening_chart() { return chart({{"Cmaj7"}, {"Am7"}, {"Dm7", "G7"}, {"Cmaj7"}}, 82.0f); }

// 32 bars of a common eight-bar cycle.
Song long_chart(std::uint8_t numerator = 4) {
  std::vector<std::vector<std::string_view>> bars;
  // Eleven chords in eight bars. Repeated four times this gives 44 chords, and in 4/4 a length of
  // 32 * 3840 = 122880 ticks.
  const std::vector<std::vector<std::string_view>> cycle = {{"C"}, {"Am7"}, {"Dm7", "G7"}, {"Cmaj7"},
                                                            {"F"}, {"G"},   {"Em7", "A7"}, {"Dm7", "G7"}};
  for (int i = 0; i < 4; ++i) bars.insert(bars.end(), cycle.begin(), cycle.end());
  return chart(bars, 100.0f, numerator);
}

// Pass the id of a registered style. The result is a reference, so a test that wants a changed
// manifest makes its own copy first, as MeterOfTheStyle does with two_meters.
const StyleManifest& style(std::string_view id) {
  auto found = registry::shared_registry().lookup(id);
  EXPECT_TRUE(found.has_value()) << id;
  return **found;
}

// The bass and drums digests in kPinned are composed with these settings, so a change here can
// move them. The pinned keys-and-guitar test repeats the same three values on its own.
GenerationOptions keys_options() {
  GenerationOptions o;
  o.keyboard = KeyboardSettings{1, 1, 0};
  return o;
}

// The revision chooses between the catalog guitar, which is the default, and the ordinary one. The
// options pass through resolve_derived before a test sees them, so a test that adds a keyboard or
// a lock does so on options already resolved.
GenerationOptions guitar_options(std::uint32_t revision = GuitarConfig::kCatalogRevision) {
  GenerationOptions o;
  GuitarConfig config;
  config.revision = revision;
  o.guitar = config;
  return GenerationOptions::resolve_derived(o);
}

// Keeps the song as it was composed, with its tempo clamped. Tests that compose a second time or
// compile the sequence again must start from this song and not from the chart they passed in, or
// the two runs could differ in tempo.
struct Composed {
  Song song;
  Result<Accompaniment, std::string> band;
};

// Composes for a style whose tempo range may not hold the chart's tempo. The song is taken by
// value, so the clamp does not reach the caller's copy, and the sequence and performance are
// derived after the clamp so that they see the tempo used.
Composed compose(Song song, const StyleManifest& manifest, const GenerationOptions& options,
                 const std::optional<Accompaniment>& previous = std::nullopt) {
  // A chart at 82 BPM goes into a style that starts at 90 as 90, and into one that ends at 80 as
  // 80. Tests of tempo refusals therefore use compose_as_is.
  song.tempo_bpm = std::clamp(song.tempo_bpm, manifest.minimumBpm, manifest.maximumBpm);
  const auto sequence = Song::default_sequence(song);
  auto performance = Song::compile_performance(song, sequence);
  EXPECT_TRUE(performance.has_value());
  auto band = compose::compose_band(song, sequence, *performance, manifest, options, previous);
  // The song is moved out last: composing the band above still reads it.
  return {std::move(song), std::move(band)};
}

TEST(ComposeBand, ThePlainRoadIsTheCompatibilityGenerator) {
  const Composed c = compose(opening_chart(), style("pop-ballad"), GenerationOptions{});
  ASSERT_TRUE(c.band.has_value()) << c.band.error();
  EXPECT_TRUE(Accompaniment::validate(*c.band).has_value());
  // A registry of its own, holding just this one manifest, so the comparison run does not lean on
  // the shared registry. It also uses c.song, whose tempo is the one compose_band saw.
  StyleRegistry registry;
  ASSERT_TRUE(registry.register_manifest(style("pop-ballad")).has_value());
  auto plain = compose::generate_without_previous_plan(c.song, "pop-ballad", GenerationOptions{}, registry);
  ASSERT_TRUE(plain.has_value());
  // Without keys, guitar or played controls the finish leaves the plan as it is.
  EXPECT_EQ(*c.band, *plain);
  // Equality alone would also hold for two empty plans, so the bass and the drums are checked to
  // hold events.
  EXPECT_FALSE(c.band->bass_events.empty());
  EXPECT_FALSE(c.band->drum_events.empty());
}

// Requests one instrument at a time. The presence of a capture has to follow the request in both
// directions: keys bring no guitar capture and a guitar brings no keyboard capture.
TEST(ComposeBand, KeysAndGuitarWhereRequested) {
  for (std::string_view id : {"pop-ballad", "jazz", "rock", "funk"}) {
    const Composed keys = compose(opening_chart(), style(id), keys_options());
    ASSERT_TRUE(keys.band.has_value()) << id << ": " << keys.band.error();
    EXPECT_TRUE(keys.band->keyboard_capture.has_value()) << id;
    EXPECT_FALSE(keys.band->guitar_capture.has_value()) << id;
    EXPECT_TRUE(Accompaniment::validate(*keys.band).has_value()) << id;

    const Composed guitar = compose(opening_chart(), style(id), guitar_options());
    ASSERT_TRUE(guitar.band.has_value()) << id << ": " << guitar.band.error();
    EXPECT_TRUE(guitar.band->guitar_capture.has_value()) << id;
    EXPECT_FALSE(guitar.band->keyboard_capture.has_value()) << id;
    EXPECT_TRUE(Accompaniment::validate(*guitar.band).has_value()) << id;
  }
}

// A verse and a chorus of four bars each.
Song verse_and_chorus(float bpm) {
  // Eight bars, 30720 ticks, cut in the middle into two sections that replace the chart's single
  // one.
  Song song = chart({{"C"}, {"Am7"}, {"Dm7", "G7"}, {"Cmaj7"}, {"F"}, {"G"}, {"Em7", "A7"}, {"Dm7", "G7"}}, bpm);
  // Both sections start as copies of the chart's own section, so fields that are not set here keep
  // values that already passed validation. The verse keeps its start tick and the chorus overrides
  // it.
  sequencer::SongSection verse = song.sections.front();
  verse.id = "verse";
  verse.label = "Verse";
  verse.end_tick = 4 * 3840;
  sequencer::SongSection chorus = verse;
  chorus.id = "chorus";
  chorus.label = "Chorus";
  chorus.start_tick = 4 * 3840;
  chorus.end_tick = 8 * 3840;
  // The verse ends on tick 15360, where the chorus starts, and the chorus ends on 30720, the
  // song's length. Moving one edge without the other would open a gap or an overlap.
  song.sections = {verse, chorus};
  EXPECT_TRUE(Song::validate(song).has_value());
  return song;
}

// Below the style's slowest tempo each section is composed once at that
// minimum and played at the chart's tempo; the guitar of every section is
// handed back at the chart's clock too, so the performed guitar assembles,
// the plan validates and the capture composes again to the same part. The
// catalog guitar plays a verse, a chorus twice and the verse again; the
// ordinary guitar plays the one-section opening chart and the same verse
// and chorus sequence.
TEST(ComposeBand, ASlowChartWithAGuitarPlaysInSlowPractice) {
  // One run of the test: which guitar, whether the chart has two sections, and how many
  // occurrences and captured sources must come back.
  struct Case {
    std::uint32_t revision;
    bool sections;
    std::size_t occurrences;
    std::size_t sources;
  };
  // The play counts add up to 1 + 2 + 1 = 4 occurrences, but only two different sections are
  // named. That is why the cases with sections expect 4 occurrences and 2 sources: a section is
  // captured once, however often it is played.
  const sequencer::PerformanceSequence repeats{{{"s1", "verse", 1}, {"s2", "chorus", 2}, {"s3", "verse", 1}}};
  for (std::string_view id : {"pop-ballad", "funk", "reggae"}) {
    for (const Case& c :
         {Case{GuitarConfig::kCatalogRevision, true, 4, 2}, Case{GuitarConfig::kOrdinaryRevision, false, 1, 1},
          Case{GuitarConfig::kOrdinaryRevision, true, 4, 2}}) {
      SCOPED_TRACE(std::string(id) + " guitar revision " + std::to_string(c.revision) +
                   (c.sections ? " in sections" : ""));
      const StyleManifest& manifest = style(id);
      // Ten BPM under the style's minimum. The tempo is written on the song and compose_band is
      // called directly, because the compose helper would clamp it back up to the minimum and the
      // slow road would not be needed.
      const float slow = manifest.minimumBpm - 10.0f;
      Song song = opening_chart();
      song.tempo_bpm = slow;
      if (c.sections) song = verse_and_chorus(slow);
      const sequencer::PerformanceSequence sequence = c.sections ? repeats : Song::default_sequence(song);
      GenerationOptions options = guitar_options(c.revision);
      options.slow_practice = SlowPractice{1, 1};
      const auto performance = Song::compile_performance(song, sequence);
      ASSERT_TRUE(performance.has_value());
      const auto band = compose::compose_band(song, sequence, *performance, manifest, options, std::nullopt);
      ASSERT_TRUE(band.has_value()) << band.error();
      EXPECT_EQ(band->tempo, slow);
      EXPECT_EQ(band->occurrences.size(), c.occurrences);
      EXPECT_TRUE(Accompaniment::validate(*band).has_value());
      ASSERT_TRUE(band->guitar_capture.has_value());
      const GuitarCapture& capture = *band->guitar_capture;
      EXPECT_EQ(capture.score.tempo, slow);
      // The length is compared with the compiled performance and not with the written chart, since
      // the repeats make the performed song differ from the one on the page.
      EXPECT_EQ(capture.score.length, performance->song.length_ticks);
      EXPECT_FALSE(capture.score.notes.empty());
      // An ASSERT, because the loop below would pass without checking anything if no source had
      // been captured.
      ASSERT_EQ(capture.sources.size(), c.sources);
      for (const auto& [section, source] : capture.sources) {
        ASSERT_TRUE(source.score.has_value()) << section;
        EXPECT_EQ(source.score->tempo, slow) << section;
        EXPECT_TRUE(admission::check_stored_admission(*source.score).has_value()) << section;
      }
      const auto again = guitar_capture::check_captured_performance(capture, performance->song);
      // The streamed text is evaluated only when the expectation fails, so error() is not read on
      // a result that holds a value.
      EXPECT_TRUE(again.has_value()) << message(again.error());

      // A source left at the clock it was composed at is refused.
      GuitarCapture composed_clock = capture;
      // Works on a copy, so the capture stays whole for the lock check below. One source goes back
      // to the style's minimum while the score stays at the slower tempo, and that single
      // disagreement is enough for the refusal.
      composed_clock.sources.begin()->second.score->tempo = manifest.minimumBpm;
      const auto refused = guitar_capture::check_captured_performance(composed_clock, performance->song);
      ASSERT_FALSE(refused.has_value());
      EXPECT_EQ(message(refused.error()), "invalid generation options: captured guitar source clock/options disagree");

      // A locked guitar keeps its sources: they carry the chart's clock.
      GenerationOptions locked = options;
      // The previous plan passed in is itself a slow-practice plan with its sections captured, so
      // the lock finds a source to keep. RefusalsOfTheEntry shows the other case, where a plain
      // previous plan is refused.
      locked.track_locks[kGuitarPlayer] = 1;
      const auto kept = compose::compose_band(song, sequence, *performance, manifest, locked, *band);
      ASSERT_TRUE(kept.has_value()) << kept.error();
      EXPECT_EQ(kept->guitar_capture->sources, capture.sources);
    }
  }
}

// The ordinary guitar of a verse and a chorus at an ordinary tempo: the
// last chord of each section leaves the fretting hand its time to reach the
// next section's first chord, so the band composes, its plan validates, the
// captured guitar composes again to the same part and a second composition
// gives the same plan.
TEST(ComposeBand, AnOrdinaryGuitarPlaysAcrossSections) {
  for (std::string_view id : {"pop-ballad", "funk", "reggae", "rock"}) {
    SCOPED_TRACE(id);
    const StyleManifest& manifest = style(id);
    // Clamped into the style's range, so the ordinary tempo road is taken and no slow practice has
    // to be requested.
    const float bpm = std::clamp(100.0f, manifest.minimumBpm, manifest.maximumBpm);
    const Song song = verse_and_chorus(bpm);
    const auto sequence = Song::default_sequence(song);
    const auto performance = Song::compile_performance(song, sequence);
    ASSERT_TRUE(performance.has_value());
    const GenerationOptions options = guitar_options(GuitarConfig::kOrdinaryRevision);
    const auto band = compose::compose_band(song, sequence, *performance, manifest, options, std::nullopt);
    ASSERT_TRUE(band.has_value()) << band.error();
    EXPECT_TRUE(Accompaniment::validate(*band).has_value());
    ASSERT_TRUE(band->guitar_capture.has_value());
    const GuitarCapture& capture = *band->guitar_capture;
    EXPECT_EQ(capture.score.policy_revision, GuitarConfig::kOrdinaryRevision);
    // The default sequence runs over the verse and the chorus, and each of them leaves one
    // captured source.
    EXPECT_EQ(capture.sources.size(), 2u);
    EXPECT_FALSE(capture.score.notes.empty());
    for (const auto& [section, source] : capture.sources) {
      ASSERT_TRUE(source.score.has_value()) << section;
      EXPECT_TRUE(admission::check_stored_admission(*source.score).has_value()) << section;
    }
    const auto again = guitar_capture::check_captured_performance(capture, performance->song);
    EXPECT_TRUE(again.has_value()) << message(again.error());
    // The same inputs and the same seed, with no previous plan in either run. The guitar captures
    // are compared as a whole, so a search that depended on something besides its inputs would
    // show up here.
    const auto twice = compose::compose_band(song, sequence, *performance, manifest, options, std::nullopt);
    ASSERT_TRUE(twice.has_value()) << twice.error();
    EXPECT_EQ(twice->guitar_capture, band->guitar_capture);
  }
}

// Hands the song over with its tempo and meter untouched, so that a refusal by compose_band
// reaches the test. A previous plan may be given for the tests of locks and of altered plans.
Result<Accompaniment, std::string> compose_as_is(const Song& song, const StyleManifest& manifest,
                                                 const GenerationOptions& options,
                                                 const std::optional<Accompaniment>& previous = std::nullopt) {
  const auto sequence = Song::default_sequence(song);
  auto performance = Song::compile_performance(song, sequence);
  EXPECT_TRUE(performance.has_value());
  return compose::compose_band(song, sequence, *performance, manifest, options, previous);
}

// One instruction over the first beat, ticks 0 to 960, is enough to make this a song with played
// controls. The schema version goes to 3 with it, as it does for the other songs here that carry
// instructions or meter points.
Song with_played_bass(Song song) {
  song.schema_version = 3;
  song.playback_instructions.push_back({0, 960, 4, sequencer::InstructionPart::Bass});
  return song;
}

TEST(ComposeBand, MeterOfTheStyle) {
  // A changed copy with exactly two meters, so the refusals below do not depend on what the
  // built-in style supports.
  StyleManifest two_meters = style("pop-ballad");
  two_meters.supportedTimeSignatures = {{4, 4}, {3, 4}};
  const Song seven = chart({{"C"}, {"F"}, {"G"}, {"C"}}, 90.0f, 7, 8);
  // Without a chart meter policy the whole signature, 7/8, has to be in the style's list. This
  // text uses the style's display name, while the refusal on the policy road below uses its id.
  EXPECT_EQ(compose_as_is(seven, two_meters, {}).error(),
            "Style '" + two_meters.metadata.displayName +
                "' does not support 7/8. Your source and chart are retained. Choose a compatible style or edit the "
                "chart meter before generating.");
  // A chart meter policy adapts the meter instead: the chart-mode section
  // plan composes the chart on its own meters, and then each beat group
  // of a bar must be a meter the style plays.
  GenerationOptions adapted;
  adapted.chart_meter = ChartMeterPolicy{};
  EXPECT_EQ(compose_as_is(seven, two_meters, adapted).error(),
            "invalid generation options: style `pop-ballad` does not support chart component 2/4");
  // With 2/4 and 3/8 added the same chart composes, although 7/8 itself is still not in the list.
  // One of each fills a bar: 1920 + 1440 = 3360 ticks.
  StyleManifest grouped = two_meters;
  grouped.supportedTimeSignatures.push_back({2, 4});
  grouped.supportedTimeSignatures.push_back({3, 8});
  const auto composed = compose_as_is(seven, grouped, adapted);
  ASSERT_TRUE(composed.has_value()) << composed.error();
  // A plan composed under a chart meter policy carries schema version 6 together with its chart
  // meter capture. ATamperedChartPlanIsRefused shows that the version without the capture is
  // refused.
  EXPECT_EQ(composed->schema_version, 6u);
  EXPECT_TRUE(composed->chart_meter_capture.has_value());
  // The plain road's own check names the style id.
  const Song waltz = chart({{"C"}, {"F"}, {"G"}, {"C"}}, 90.0f, 3, 4);
  // 3/4 is in the style's list, so the waltz needs no policy.
  ASSERT_TRUE(compose_as_is(waltz, two_meters, {}).has_value());
}

// Four bars of 4/4, then four bars of 5/4 grouped 2+3 from a meter point.
Song four_then_five(float bpm) {
  // The chart is first laid out with eight 4/4 bars; the last four are then moved and lengthened
  // by hand. Each bar holds one chord, so the chord index is also the bar index, which the loop
  // below relies on.
  Song song = chart({{"Am"}, {"Dm"}, {"G"}, {"C"}, {"F"}, {"E7"}, {"Am"}, {"E7"}}, bpm);
  const std::uint64_t four = 3840;
  const std::uint64_t five = 4800;
  for (std::size_t k = 4; k < song.chords.size(); ++k) {
    // The fifth chord stays at 15360, the sixth moves to 15360 + 4800 = 20160, and the eighth
    // starts at 29760.
    song.chords[k].start_tick = 4 * four + (k - 4) * five;
    song.chords[k].length_ticks = five;
  }
  // 15360 + 19200 = 34560 ticks, the end of the eighth chord. The section end has to follow,
  // because chart() set it for eight bars of 3840.
  song.length_ticks = 4 * four + 4 * five;
  song.sections.front().end_tick = song.length_ticks;
  song.schema_version = 3;
  // The point sits on tick 15360, the first tick of the fifth bar, and its groups 2 and 3 add up
  // to the five beats of 5/4. The song's own time signature stays 4/4 for the bars before it.
  song.meter_points.push_back(rhythm::MeterPoint{{2, 3}, 4 * four, 0, {5, 4}});
  EXPECT_TRUE(Song::validate(song).has_value());
  return song;
}

TEST(ComposeBand, ChartMeterChartsInSeveralStyles) {
  GenerationOptions policy;
  policy.chart_meter = ChartMeterPolicy{};
  GenerationOptions keys = keys_options();
  keys.chart_meter = ChartMeterPolicy{};
  // Two ways to leave 4/4: one song has 7/8 as its time signature from the start, the other
  // changes meter in the middle through a meter point. Both go through the same checks in every
  // style listed.
  const std::pair<const char*, Song> songs[] = {
      {"7/8", chart({{"C"}, {"F"}, {"G"}, {"C"}, {"Am"}, {"Dm"}, {"G7"}, {"C"}}, 110.0f, 7, 8)},
      {"5/4", four_then_five(100.0f)}};
  for (const auto& [name, song] : songs) {
    for (std::string_view id : {"pop", "rock", "funk", "reggae"}) {
      SCOPED_TRACE(std::string(name) + " " + std::string(id));
      const Composed plain = compose(song, style(id), policy);
      ASSERT_TRUE(plain.band.has_value()) << plain.band.error();
      EXPECT_TRUE(Accompaniment::validate(*plain.band).has_value());
      EXPECT_EQ(plain.band->schema_version, 6u);
      ASSERT_TRUE(plain.band->chart_meter_capture.has_value());
      // The capture must repeat the song's meter points as they are. Chart() adds none to the 7/8
      // song, while the other song has its single change to 5/4.
      EXPECT_EQ(plain.band->chart_meter_capture->meter_points, plain.song.meter_points);
      EXPECT_FALSE(plain.band->bass_events.empty());
      EXPECT_FALSE(plain.band->drum_events.empty());
      EXPECT_FALSE(plain.band->keyboard_capture.has_value());

      const Composed with_keys = compose(song, style(id), keys);
      ASSERT_TRUE(with_keys.band.has_value()) << with_keys.band.error();
      EXPECT_TRUE(with_keys.band->keyboard_capture.has_value());
      EXPECT_TRUE(Accompaniment::validate(*with_keys.band).has_value());
    }
  }
}

TEST(ComposeBand, ATamperedChartPlanIsRefused) {
  GenerationOptions policy;
  policy.chart_meter = ChartMeterPolicy{};
  const Composed first = compose(four_then_five(100.0f), style("pop"), policy);
  ASSERT_TRUE(first.band.has_value()) << first.band.error();
  // Its 5/4 bars rewritten as 4/4 in the captured source clock.
  Accompaniment tampered = *first.band;
  // Only the captured source loses its meter points; the performed side still has them. The two
  // then disagree, which is what the validation compares.
  tampered.chart_meter_capture->sources.begin()->second.meter_points.clear();
  const std::string refused =
      "invalid generation options: performed chart meter, grouping or phase differs from its source";
  EXPECT_EQ(message(Accompaniment::validate(tampered).error()), refused);
  // The altered plan comes in as the previous plan and is refused with the same text as direct
  // validation, although the request sets no lock.
  EXPECT_EQ(compose_as_is(first.song, style("pop"), policy, tampered).error(), refused);
  // A schema-6 plan without its capture is not a plan of any known form.
  Accompaniment uncaptured = *first.band;
  // The schema version stays at 6 while the capture that belongs to it is gone.
  uncaptured.chart_meter_capture.reset();
  EXPECT_EQ(compose_as_is(first.song, style("pop"), policy, uncaptured).error(),
            "invalid song model: unsupported accompaniment schema version 6");
}

TEST(ComposeBand, RefusalsOfTheEntry) {
  const Song song = opening_chart();
  // A manifest the registry refuses: its text alone, no prefix.
  StyleManifest bad = style("pop-ballad");
  // 65 letters, one more than the 64 that the refusal text is expected to name below. The expected
  // text is taken from the registry itself, so compose_band has to pass it on unchanged.
  bad.id = std::string(65, 'a');
  const auto refused = StyleRegistry{}.register_manifest(bad);
  ASSERT_FALSE(refused.has_value());
  const auto by_id = compose_as_is(song, bad, {});
  EXPECT_EQ(by_id.error(), message(refused.error()));
  EXPECT_NE(by_id.error().find("64"), std::string::npos) << by_id.error();

  GenerationOptions locked;
  // A lock needs a previous plan to take the locked part from, and none is given. The options are
  // reused below with slow practice added, where the same missing plan gives a different text.
  locked.track_locks[kBassPlayer] = 1;
  EXPECT_EQ(compose_as_is(song, style("pop-ballad"), locked).error(),
            "invalid generation options: track locks require regenerate_accompaniment_for_style and a previous plan");

  // Slow practice wins over a lock (the section plan's own refusal of a lock
  // without a previous plan shows the road), and a song with played
  // controls reaches it (the roads see the song without them).
  GenerationOptions slow = locked;
  slow.slow_practice = SlowPractice{1, 1};
  const std::string slow_road =
      "locked accompaniment is incompatible: locked section tracks require a previous accompaniment";
  EXPECT_EQ(compose_as_is(song, style("pop-ballad"), slow).error(), slow_road);
  // The song with played bass must give the same text as the one without, so the choice of road
  // does not depend on the playback instructions.
  EXPECT_EQ(compose_as_is(with_played_bass(song), style("pop-ballad"), slow).error(), slow_road);
  // A lock over a slow-practice previous plan takes the same road, which
  // finds no section mapping in a plain previous plan.
  auto practised = compose_as_is(song, style("pop-ballad"), {});
  ASSERT_TRUE(practised.has_value());
  // Slow practice is switched on only in the options stored with the previous plan; the request in
  // locked does not ask for it. So the stored options alone are enough to choose the slow road.
  practised->generation_options.slow_practice = SlowPractice{1, 1};
  EXPECT_EQ(
      compose_as_is(song, style("pop-ballad"), locked, *practised).error(),
      "locked accompaniment is incompatible: the previous plan has no verifiable mapping for this locked section");

  // Tempo outside the style: the plain road's text, with its prefix.
  Song fast = song;
  fast.tempo_bpm = 150.0f;
  StyleManifest narrow = style("pop-ballad");
  // Both limits are written out, so the numbers in the expected text do not follow the built-in
  // style. 150 lies above 140, and compose_as_is leaves it there.
  narrow.minimumBpm = 60.0f;
  narrow.maximumBpm = 140.0f;
  EXPECT_EQ(compose_as_is(fast, narrow, {}).error(),
            "invalid generation options: style `pop-ballad` supports 60.0..=140.0 BPM, not 150.0 BPM");
}

// Composes a first band with keys, then composes again with one part locked and another seed. The
// locked part has to come back event for event.
TEST(ComposeBand, TheLockedRoadKeepsThePreviousPart) {
  for (std::string_view id : {"pop-ballad", "rock", "jazz"}) {
    const Composed first = compose(opening_chart(), style(id), keys_options());
    ASSERT_TRUE(first.band.has_value()) << first.band.error();
    for (std::size_t player : {kBassPlayer, kDrumsPlayer}) {
      GenerationOptions again = keys_options();
      again.track_locks[player] = 1;
      again.base_seed = 99;  // everything unlocked moves
      const auto second = compose_as_is(first.song, style(id), again, *first.band);
      ASSERT_TRUE(second.has_value()) << id << ": " << second.error();
      EXPECT_TRUE(Accompaniment::validate(*second).has_value());
      EXPECT_TRUE(second->keyboard_capture.has_value());
      // With the bass locked, the drums must differ from the first band, which proves that the new
      // seed took effect. With the drums locked, nothing is demanded of the bass.
      if (player == kBassPlayer) {
        EXPECT_EQ(second->bass_events, first.band->bass_events) << id;
        EXPECT_NE(second->drum_events, first.band->drum_events) << id;
      } else {
        EXPECT_EQ(second->drum_events, first.band->drum_events) << id;
      }
    }
    // Guitar requested on the locked road too.
    GenerationOptions guitar = guitar_options();
    // The first band was composed with keys and has no guitar of its own, so here the guitar is
    // new while the drums are kept from the previous plan.
    guitar.track_locks[kDrumsPlayer] = 1;
    const auto with_guitar = compose_as_is(first.song, style(id), guitar, *first.band);
    ASSERT_TRUE(with_guitar.has_value()) << id << ": " << with_guitar.error();
    EXPECT_TRUE(with_guitar->guitar_capture.has_value());
    EXPECT_EQ(with_guitar->drum_events, first.band->drum_events);
  }
}

TEST(ComposeBand, PreviousPlans) {
  const Composed first = compose(opening_chart(), style("pop-ballad"), GenerationOptions{});
  ASSERT_TRUE(first.band.has_value());
  // Without a captured rhythm the previous accompaniment is not validated
  // here: a broken one still gives its guitar-free copy.
  Accompaniment broken = *first.band;
  // A tempo that validation refuses, confirmed by the assertion below. It stands for a previous
  // plan that is broken but has no captured rhythm.
  broken.tempo = 1000.0f;
  ASSERT_FALSE(Accompaniment::validate(broken).has_value());
  EXPECT_EQ(compose::prepare_previous_plan(broken).value(), compose::strip_guitar_from_previous_plan(broken));
  // With one, the whole call fails with the validation text.
  broken.rhythm_capture = RhythmCapture{};
  // Validation runs again after the capture is added, because the text may now name a different
  // fault than the tempo. Whatever it names must come back word for word, from the helper and from
  // compose_band.
  const auto invalid = Accompaniment::validate(broken);
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(compose::prepare_previous_plan(broken).error(), message(invalid.error()));
  EXPECT_EQ(compose_as_is(first.song, style("pop-ballad"), {}, broken).error(), message(invalid.error()));
}

// The settings are keyed by section id. The three steps name "verse" twice and "chorus" once, so
// the map has two entries, each with the same style and options; an empty sequence gives an empty
// map.
TEST(ComposeBand, SectionSettingsOfASequence) {
  const std::vector<sequencer::SequenceStep> steps = {{"s1", "verse", 1}, {"s2", "chorus", 2}, {"s3", "verse", 1}};
  GenerationOptions band;
  band.base_seed = 7;
  const auto map = compose::section_settings_for_sequence(steps, "rock", style("rock"), band);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("verse"), (SectionSettings{"rock", style("rock"), band}));
  EXPECT_TRUE(map.contains("chorus"));
  EXPECT_TRUE(compose::section_settings_for_sequence({}, "rock", style("rock"), band).empty());
}

TEST(ComposeBand, BandOptionsDropGuitarAndKeys) {
  // Fills the per-player fields with values that differ from their defaults, so a field that is
  // wrongly kept or wrongly cleared breaks the comparison.
  GenerationOptions o = guitar_options();
  o.keyboard = KeyboardSettings{2, 1, 0};
  o.player_controls[kKeysPlayer].accent = 200;
  o.player_controls[kBassPlayer].accent = 90;
  o.seed_offsets = {1, 2, 3, 4};
  o.track_locks = {1, 1, 1, 1};
  o.touch_modes = {0, 2, 0, 2};
  o.slow_practice = SlowPractice{1, 1};
  const GenerationOptions band = compose::band_options(o);
  GenerationOptions expected = o;
  expected.guitar.reset();
  expected.keyboard.reset();
  // The keys player's controls go back to their defaults, while the bass keeps its accent of 90.
  expected.player_controls[kKeysPlayer] = {};
  // Only the last offset is cleared, whereas the locks below lose their last two entries. The
  // arrays are not cut at the same place, so they cannot share one rule.
  expected.seed_offsets = {1, 2, 3, 0};
  expected.track_locks = {1, 1, 0, 0};
  // The last touch mode goes to 1 and not to 0, unlike the cleared offsets and locks. Slow
  // practice is not touched and stays set.
  expected.touch_modes = {0, 2, 0, 1};
  EXPECT_EQ(band, expected);
}

TEST(BindGenerationStyle, AnOpenStyleTakesTheFamilyItsTextNames) {
  StyleManifest open = style("jazz");
  // Without a catalog recipe the family is looked for in the text. "no family here" matches none
  // and gives Rock, and "jazz" gives Jazz; a manifest that still has its recipe stays Jazz even
  // for the text "x".
  open.catalogRecipe.reset();
  EXPECT_EQ(compose::bind_generation_style("no family here", open).genre_family, GenreFamily::Rock);
  EXPECT_EQ(compose::bind_generation_style("jazz", open).genre_family, GenreFamily::Jazz);
  EXPECT_EQ(compose::bind_generation_style("x", style("jazz")).genre_family, GenreFamily::Jazz);
}

// A plan made by hand with just a bass timbre and two equal bass events, which is what the hand
// limit checks look at. Without an articulation argument the events keep their default one.
Accompaniment with_bass(BassKind kind, std::optional<BassArticulation> articulation = std::nullopt) {
  Accompaniment plan;
  TimbreProfile timbre;
  timbre.bass.variant = static_cast<std::uint8_t>(kind);
  plan.timbre = timbre;
  PartEvent e;
  e.length = 480;
  e.pitch = 40;
  if (articulation) e.articulation = static_cast<std::uint8_t>(*articulation);
  plan.bass_events = {e, e};
  return plan;
}

TEST(FinishBand, PlayedBassHandLimitsAcrossSections) {
  const PlayabilityLimits table = compose::played_bass_limits();
  const auto finger = with_bass(BassKind::Finger);
  const auto acoustic = with_bass(BassKind::Acoustic);
  const auto pick = with_bass(BassKind::Pick);
  const auto synth = with_bass(BassKind::Synth);

  // The result has two layers: an error when the sections cannot be joined, and otherwise an
  // optional that stays empty when no section sets a hand, as with the two synth sections below.
  // Hence the extra dereference.
  auto two_fingers = compose::played_bass_hand_limits({finger, finger});
  ASSERT_TRUE(two_fingers.has_value());
  EXPECT_EQ((*two_fingers)->limits, (FretboardLimits{30, 60, 8, 18, 4, 12, BassPluckMode::Fingerstyle, 1}));
  EXPECT_EQ((*two_fingers)->pick, 0);
  // Finger and pick basses cannot share one played line: the change of technique between sections
  // is refused, even though each of the two plans has a single technique of its own.
  EXPECT_EQ(compose::played_bass_hand_limits({pick, finger}).error(),
            "Played bass instructions across finger/pick source changes need an admitted technique transition; the "
            "existing arrangement is retained.");
  // The acoustic hand wins after a finger section; before one it stays.
  EXPECT_EQ(compose::played_bass_hand_limits({finger, acoustic}).value()->limits, table.acoustic);
  EXPECT_EQ(compose::played_bass_hand_limits({acoustic, finger}).value()->limits, table.acoustic);
  // Synth sections set nothing.
  EXPECT_EQ(compose::played_bass_hand_limits({synth, finger, synth}).value()->limits.attack_ms, 30);
  EXPECT_FALSE(compose::played_bass_hand_limits({synth, synth}).value().has_value());
  // Mixed attacks on a finger bass: the reachability text.
  Accompaniment mixed = finger;
  // One event keeps its default attack and the other is marked as picked, both on a finger bass.
  // The conflict lies inside one section, so the text comes from the playability check and is
  // passed on as it is.
  mixed.bass_events[1].articulation = static_cast<std::uint8_t>(BassArticulation::Pick);
  const auto refused = playability::bass_hand_limits(BassKind::Finger, mixed.bass_events, table);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(compose::played_bass_hand_limits({mixed}).error(), message(refused.error()));
  // A plan without timbre counts as a finger bass.
  Accompaniment bare = finger;
  bare.timbre.reset();
  EXPECT_EQ(compose::played_bass_hand_limits({bare}).value()->limits,
            compose::played_bass_hand_limits({finger}).value()->limits);
}

// A plan without timbre counts as needing a kit, and drums variant 4 does not. One section with
// another variant is enough for the whole sequence, as the last line shows.
TEST(FinishBand, DrumKitNeededUnlessTheKitIsFree) {
  Accompaniment bare;
  Accompaniment free_kit = with_bass(BassKind::Finger);
  free_kit.timbre->drums.variant = 4;
  Accompaniment kit = free_kit;
  kit.timbre->drums.variant = 1;
  EXPECT_TRUE(compose::needs_drum_kit({bare}));
  EXPECT_FALSE(compose::needs_drum_kit({free_kit}));
  EXPECT_TRUE(compose::needs_drum_kit({free_kit, kit}));
}

TEST(FinishBand, GuitarGates) {
  const Composed plain = compose(opening_chart(), style("rock"), GenerationOptions{});
  ASSERT_TRUE(plain.band.has_value());
  const auto sequence = Song::default_sequence(plain.song);
  // The settings ask for a guitar, while the plan handed in was composed without one. The gates
  // are thus judged by the request and not by what the plan already contains.
  SectionSettings band{"rock", style("rock"), guitar_options()};
  // A song without sections has no reusable source for a guitar.
  Song no_sections = plain.song;
  no_sections.sections.clear();
  const auto bare =
      compose::finish_band(no_sections, Song::default_sequence(no_sections), band, {}, nullptr, *plain.band);
  EXPECT_EQ(bare.error(), "Guitar requires an explicit reusable source section; add a section before enabling it.");
  // A lock without any guitar request.
  SectionSettings locked{"rock", style("rock"), GenerationOptions{}};
  // The guitar is locked but the options contain no guitar configuration, so there is nothing the
  // lock could hold.
  locked.generation_options.track_locks[kGuitarPlayer] = 1;
  EXPECT_EQ(compose::finish_band(plain.song, sequence, locked, {}, nullptr, *plain.band).error(),
            "A guitar lock requires an enabled compatible captured guitar source; it cannot silently disable the "
            "locked part.");
  // A section of the map asks for the guitar: needed, whatever the band says.
  auto performance = Song::compile_performance(plain.song, sequence);
  ASSERT_TRUE(performance.has_value());
  // "section-a" is the id of the chart's single section. The band's own options still hold a lock
  // without a guitar, which was refused above; the request in the map is enough to turn the answer
  // into GuitarNeeded.
  const std::map<std::string, SectionSettings> sections = {{"section-a", band}};
  const auto needed = compose::check_guitar_lock(*performance, locked, sections, nullptr, *plain.band);
  ASSERT_TRUE(needed.has_value());
  EXPECT_TRUE(std::holds_alternative<compose::GuitarNeeded>(*needed));
  // Neither: ready with the plan as it came.
  const auto ready =
      compose::check_guitar_lock(*performance, SectionSettings{"rock", style("rock"), {}}, {}, nullptr, *plain.band);
  ASSERT_TRUE(ready.has_value());
  // The answer is a variant: either the marker that a guitar must be made, or a finished plan.
  // Reading the plan out also proves that the marker was not returned.
  EXPECT_EQ(std::get<Accompaniment>(*ready), *plain.band);
}

// Played bass on beats 1 and 3 of every bar (a held note on bar 4) and
// played drums on every beat of bars 1 and 2.
Song with_played_rhythm(Song song) {
  // Needs a song of four 4/4 bars, since its last instruction ends on tick 15360. The tests pass
  // the opening chart, which has exactly that length.
  song.schema_version = 3;
  for (std::uint64_t bar = 0; bar < 3; ++bar) {
    for (std::uint64_t beat : {0u, 2u}) {
      // Bass starts at ticks 0, 1920, 3840, 5760, 7680 and 9600, one beat long each.
      // PlayedBassAndDrums lists these ticks again, so the two lists must change together.
      const std::uint64_t at = bar * 3840 + beat * 960;
      song.playback_instructions.push_back({at, at + 960, 4, sequencer::InstructionPart::Bass});
    }
  }
  // The fourth bar is split in two: 11520 to 13440 with the value 1, and 13440 to 15360 with the
  // value 0. The test expects an accented note at 11520 and asks for nothing at 13440.
  song.playback_instructions.push_back({3 * 3840, 3 * 3840 + 1920, 1, sequencer::InstructionPart::Bass});
  song.playback_instructions.push_back({3 * 3840 + 1920, 4 * 3840, 0, sequencer::InstructionPart::Bass});
  // Eight instructions, starting at 0, 960 and so on up to 6720, each covering the first half of
  // its beat.
  for (std::uint64_t beat = 0; beat < 8; ++beat) {
    song.playback_instructions.push_back({beat * 960, beat * 960 + 480, 4, sequencer::InstructionPart::Drums});
  }
  return song;
}

TEST(FinishBand, PlayedBassAndDrums) {
  // A synth bass has no hand limits and a free kit has no limb plan, so for some styles those
  // checks are skipped. The two counters prove at the end that neither was skipped throughout.
  int with_hands = 0;
  int with_kit = 0;
  for (std::string_view id : {"pop-ballad", "rock", "jazz", "funk"}) {
    const Song song = with_played_rhythm(opening_chart());
    for (const GenerationOptions& options : {GenerationOptions{}, keys_options()}) {
      const auto band = compose_as_is(song, style(id), options);
      ASSERT_TRUE(band.has_value()) << id << ": " << band.error();
      EXPECT_TRUE(Accompaniment::validate(*band).has_value()) << id;
      ASSERT_TRUE(band->rhythm_capture.has_value()) << id;
      // A plan with captured rhythm counts as version 5, with or without keys.
      EXPECT_EQ(Accompaniment::plan_version(*band), 5u) << id;
      EXPECT_EQ(band->keyboard_capture.has_value(), options.keyboard.has_value()) << id;
      // Every played tick starts a played (accented) bass note.
      for (std::uint64_t at : {0u, 1920u, 3840u, 5760u, 7680u, 9600u, 11520u}) {
        EXPECT_TRUE(std::any_of(band->bass_events.begin(), band->bass_events.end(),
                                [&](const PartEvent& e) { return e.start == at && e.accent == 1; }))
            << id << " at " << at;
      }
      const RhythmCapture& capture = *band->rhythm_capture;
      // The ceiling is the chart's own tempo. The song goes in through compose_as_is, so the 82
      // BPM of the opening chart are not clamped.
      EXPECT_EQ(capture.controls.tempo_ceiling, 82.0f);
      EXPECT_EQ(capture.controls.preparation_ms, 32);
      const bool synth = band->timbre && band->timbre->bass.variant == static_cast<std::uint8_t>(BassKind::Synth);
      // Hand limits are recorded exactly when the bass is not a synth. A band without timbre is
      // not counted as a synth and so must have them.
      EXPECT_EQ(capture.controls.fretboard_limits.has_value(), !synth) << id;
      EXPECT_EQ(capture.controls.drum_kit.has_value(), !band->timbre || band->timbre->drums.variant != 4) << id;
      with_hands += capture.controls.fretboard_limits ? 1 : 0;
      with_kit += capture.controls.drum_kit ? 1 : 0;
      // The drums' limb plan is a witness that checks again.
      auto again = rhythm_capture::check_capture_schema(capture);
      ASSERT_TRUE(again.has_value()) << message(again.error());
      if (capture.controls.drum_kit) {
        ASSERT_TRUE(again->admission.drum_plan.has_value());
        // The stored plan is checked against the finished band's drum events, which include the
        // played strokes, and not against the events captured before the controls were applied.
        EXPECT_TRUE(planning::verify_drum_kit_plan(*capture.controls.drum_kit, capture.source.song, band->drum_events,
                                                   capture.controls.tempo_ceiling, *again->admission.drum_plan)
                        .has_value());
      }
    }
  }
  // Both physical checks ran somewhere.
  EXPECT_GT(with_hands, 0);
  EXPECT_GT(with_kit, 0);
}

// The clause search of the limb planner grows with the square of the
// played strokes: the default budget holds about 800 strokes of a kick and
// hi-hat entry, so 32 bars of played sixteenths (1024 strokes, about
// 6,400,000 steps) need the planner's larger budget.
TEST(ComposeBand, APreviousBandWithPlayedRhythm) {
  const Song song = with_played_rhythm(opening_chart());
  const auto first = compose_as_is(song, style("rock"), keys_options());
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(first->rhythm_capture.has_value());
  // The previous plan holds the events as they were captured, before the
  // played controls, and no captures of its own.
  const auto previous = compose::prepare_previous_plan(*first);
  ASSERT_TRUE(previous.has_value()) << previous.error();
  // Compared with the captured source and not with first->bass_events, which already contain the
  // played notes. Applying the controls to those again would play them twice.
  EXPECT_EQ(previous->bass_events, first->rhythm_capture->source.bass_events);
  EXPECT_EQ(previous->drum_events, first->rhythm_capture->source.drum_events);
  EXPECT_FALSE(previous->rhythm_capture || previous->keyboard_capture || previous->guitar_capture);
  // Locking the bass keeps it: the same ordinary line, played the same way.
  GenerationOptions locked = keys_options();
  locked.track_locks[kBassPlayer] = 1;
  // A different seed, so the bass can stay equal only because it is locked. Both layers are
  // compared below: the line as played and the line captured before the controls.
  locked.base_seed = 99;
  const auto second = compose_as_is(song, style("rock"), locked, *first);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(second->bass_events, first->bass_events);
  EXPECT_EQ(second->rhythm_capture->source.bass_events, first->rhythm_capture->source.bass_events);
}

TEST(FinishBand, PlayedControlsComeBeforeTheGuitar) {
  // The finish plays the controls on the plan before its guitar exists; a
  // plan that already has one is refused.
  const Composed guitar = compose(opening_chart(), style("rock"), guitar_options());
  ASSERT_TRUE(guitar.band.has_value()) << guitar.band.error();
  // Only the tempo ceiling is set. The plan is refused because of its guitar, so no hand limits or
  // drum kit are needed to reach that text.
  RhythmControls controls;
  controls.tempo_ceiling = guitar.song.tempo_bpm;
  const auto refused = rhythm_controls::prepare_from_capture(with_played_rhythm(guitar.song), *guitar.band, controls);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(message(refused.error()), "rhythm control source: guitar needs its independent captured interpreter");
  // With the guitar requested, the played band still gets it.
  const auto band = compose_as_is(with_played_rhythm(opening_chart()), style("rock"), guitar_options());
  ASSERT_TRUE(band.has_value()) << band.error();
  // Both captures exist in one plan, so the controls were played first and the guitar was added to
  // the result.
  EXPECT_TRUE(band->rhythm_capture && band->guitar_capture);
  EXPECT_TRUE(Accompaniment::validate(*band).has_value());
}

TEST(FinishBand, ThirtyTwoBarsOfPlayedSixteenths) {
  Song song = long_chart();
  song.schema_version = 3;
  // One instruction per sixteenth, each 120 ticks long: 122880 / 240 = 512 instructions. The 1024
  // drum events expected below are two for each of them.
  for (std::uint64_t at = 0; at < song.length_ticks; at += 240) {
    song.playback_instructions.push_back({at, at + 120, 4, sequencer::InstructionPart::Drums});
  }
  const auto band = compose_as_is(song, style("rock"), {});
  ASSERT_TRUE(band.has_value()) << band.error();
  ASSERT_TRUE(band->rhythm_capture && band->rhythm_capture->controls.drum_kit);
  // The default kit's own budget holds a chart of the player's maximum
  // length: the planner compares only strokes close enough to clash.
  EXPECT_EQ(band->rhythm_capture->controls.drum_kit, DrumKitProfile::default_profile());
  EXPECT_EQ(band->drum_events.size(), 1024u);
  // A budget far below the planner's work for these strokes refuses them.
  RhythmControls tight = band->rhythm_capture->controls;
  tight.drum_kit->work_budget = 1000;
  // This call checks the drums as well as the bass, whatever its name says: the refusal it returns
  // comes from the drum search.
  const auto refused = rhythm_controls::admit_bass_controls(band->rhythm_capture->source, tight);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(message(refused.error()), "drum search/verification exceeded its explicit work budget");
}

TEST(FinishBand, PlayedComping) {
  // Comping controls alone leave the bass and drums alone.
  Song comped = opening_chart();
  comped.schema_version = 3;
  // Comping over the first bar only. The keyboard part is the one that must change, so the bass
  // and drums are compared with a band composed without the instruction.
  comped.playback_instructions.push_back({0, 3840, 1, sequencer::InstructionPart::Comping});
  const auto band = compose_as_is(comped, style("pop-ballad"), keys_options());
  ASSERT_TRUE(band.has_value()) << band.error();
  const Composed plain = compose(opening_chart(), style("pop-ballad"), keys_options());
  EXPECT_EQ(band->bass_events, plain.band->bass_events);
  EXPECT_EQ(band->drum_events, plain.band->drum_events);
  EXPECT_NE(band->keyboard_capture, plain.band->keyboard_capture);
}

// Failure messages print the role as its number: 0 for bass and drums, 1 for keys, 2 for guitar.
enum class Role { BassAndDrums, Keys, Guitar };

// The return after the switch covers a value outside the three enumerators. A new role needs its
// own case, or it would be composed as bass and drums without notice.
GenerationOptions options_for(Role role) {
  switch (role) {
    case Role::BassAndDrums: return GenerationOptions{};
    case Role::Keys: return keys_options();
    case Role::Guitar: return guitar_options();
  }
  return GenerationOptions{};
}

// Every built-in style composes the opening chart and a 32-bar chart for
// each role it has: bass and drums always, keys always, guitar where the
// style names a guitar role.
class EveryBuiltInStyle : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EveryBuiltInStyle, ComposesAndValidates) {
  // The parameter is an index into the built-in list. at() throws when the index is past the end,
  // so a list shorter than the instantiated range fails the test and does not read beyond it.
  const StyleManifest& m = registry::builtin_manifests().at(GetParam());
  const bool guitar = GuitarRole::resolve_for_style(m).has_value();
  for (Role role : {Role::BassAndDrums, Role::Keys, Role::Guitar}) {
    // A style without a guitar role is not asked for one. Its other two roles are still composed.
    if (role == Role::Guitar && !guitar) continue;
    const Composed c = compose(opening_chart(), m, options_for(role));
    ASSERT_TRUE(c.band.has_value()) << m.id << " role " << static_cast<int>(role) << ": " << c.band.error();
    EXPECT_TRUE(Accompaniment::validate(*c.band).has_value()) << m.id;
    const Composed long_band = compose(long_chart(), m, options_for(role));
    ASSERT_TRUE(long_band.band.has_value())
        << m.id << " role " << static_cast<int>(role) << ": " << long_band.band.error();
    EXPECT_TRUE(Accompaniment::validate(*long_band.band).has_value()) << m.id;
    // 122880 ticks. The figure holds because long_chart is called with its default of four beats
    // to the bar; a change of tempo by the clamp does not alter it.
    EXPECT_EQ(long_band.band->timeline_length, 32u * 3840u) << m.id;
  }
}

// Spellings the chart grammar accepts beside the canonical one: each chart
// composes for every role, and the guitar plays the chord the chart parsed:
// the tones it sounds over the first chord are that chord's and hold its
// shell. (The strict grammar folds case after its "M" checks, so CM7b5 is
// half-diminished.)
class EveryChordSpelling : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EveryChordSpelling, ComposesForEveryRoleAsTheParsedChord) {
  const StyleManifest& m = registry::builtin_manifests().at(GetParam());
  const bool guitar = GuitarRole::resolve_for_style(m).has_value();
  const struct {
    std::string_view typed;
    std::string_view canonical;
  } spellings[] = {
      {"CMaj7", "Cmaj7"},  {"CAug", "Caug"},  {"CAdd9", "Cadd9"}, {"C7Sus4", "C7sus4"},    {"Cm7B5", "Cm7b5"},
      {"Ebma7", "D#maj7"}, {"Cma9", "Cmaj9"}, {"Cdom7", "C7"},    {"Cm\u03947", "CmMaj7"}, {"CM7b5", "Cm7b5"},
  };
  for (const auto& spelling : spellings) {
    SCOPED_TRACE(::testing::Message() << m.id << " " << spelling.typed);
    const auto parsed = harmony::ChordSymbol::parse(spelling.typed);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->text, spelling.canonical);
    const std::vector<harmony::PitchClass> tones = harmony::ChordSymbol::pitch_classes(*parsed);
    const std::vector<harmony::PitchClass> shell = harmony::ChordSymbol::shell_pitch_classes(*parsed);
    // The typed spelling stands in the first and the last bar, so it is "chord-1" and also appears
    // after other chords.
    const Song typed = chart({{spelling.typed}, {"Am7"}, {"Dm7", "G7"}, {spelling.typed}}, 100.0f);
    for (Role role : {Role::BassAndDrums, Role::Keys, Role::Guitar}) {
      if (role == Role::Guitar && !guitar) continue;
      const Composed c = compose(typed, m, options_for(role));
      ASSERT_TRUE(c.band.has_value()) << "role " << static_cast<int>(role) << ": " << c.band.error();
      // For bass and drums and for keys it is enough that the chart composes. Only the guitar's
      // notes are compared with the parsed chord.
      if (role != Role::Guitar) continue;
      std::set<harmony::PitchClass> heard;
      for (const GuitarNote& note : c.band->guitar_capture->score.notes) {
        // A note belongs to the chord whose id it names. The remainder by 12 drops the octave, so
        // pitches 52 and 64 both count as pitch class 4.
        if (note.source_identity == "chord-1") heard.insert(static_cast<harmony::PitchClass>(note.pitch % 12));
      }
      ASSERT_FALSE(heard.empty());
      // Checked in both directions: no sounded tone may lie outside the chord, and the shell must
      // be complete. Chord tones outside the shell may be left out, as a guitar voicing cannot
      // hold them all for large chords.
      for (harmony::PitchClass pc : heard) EXPECT_NE(std::find(tones.begin(), tones.end(), pc), tones.end()) << int{pc};
      for (harmony::PitchClass pc : shell) EXPECT_TRUE(heard.contains(pc)) << int{pc};
    }
  }
}

// The range ends before 54, so it runs over indices 0 to 53 and must match the number of built-in
// styles. FiftyFourBuiltInStyles fails when the list grows and this number does not.
INSTANTIATE_TEST_SUITE_P(ComposeBand, EveryChordSpelling, ::testing::Range<std::size_t>(0, 54),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           std::string name = registry::builtin_manifests().at(param.param).id;
                           // Test names may hold only letters, digits and underscores, so
                           // "pop-ballad" becomes "pop_ballad". The names must also stay distinct
                           // after the replacement.
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// The same range and naming as for EveryChordSpelling; the two have to change together when a
// style is added.
INSTANTIATE_TEST_SUITE_P(ComposeBand, EveryBuiltInStyle, ::testing::Range<std::size_t>(0, 54),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           std::string name = registry::builtin_manifests().at(param.param).id;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// The results the searches reach, pinned bit for bit per style: the bass
// (fretboard reachability) and drums of a 128-bar chart with the keys, and
// the guitar (phrase fingering) of a 16-bar chart of extended chords, four
// a bar. A change that makes a search cheaper must leave every digest as it is.
class Fnv {
 public:
  // Feeds eight bytes, lowest first, whatever the width of the value passed in. 0x0102 goes in as
  // 0x02, 0x01 and six zero bytes. Taking the bytes by shifting makes the digest independent of
  // the machine's byte order.
  void add(std::uint64_t v) {
    for (int k = 0; k < 8; ++k) {
      // The byte is mixed in before the multiplication, as in FNV-1a. The product wraps at 64
      // bits, which is defined for unsigned numbers and is part of the result.
      hash_ = (hash_ ^ ((v >> (8 * k)) & 0xffu)) * 0x100000001b3ull;
    }
  }
  // The length plus one goes in first, so a missing string and an empty one differ: missing adds
  // 0, empty adds 1, and "ab" adds 3 and then its two characters.
  void add(const std::optional<std::string>& s) {
    add(s.has_value() ? s->size() + 1 : 0);
    if (s) add(*s);
  }
  void add(const std::string& s) {
    // Through unsigned char first. Where char is signed, a byte above 127 would otherwise be
    // widened with its sign and give another digest than on a platform where char is unsigned.
    for (const char c : s) add(static_cast<std::uint64_t>(static_cast<unsigned char>(c)));
  }
  void add(const std::vector<PartEvent>& events) {
    // The count comes before the events, so a list that is added after another one cannot trade
    // events with it and leave the digest unchanged.
    add(events.size());
    for (const PartEvent& e : events) {
      add(e.start);
      add(e.length);
      add(e.velocity);
      add(e.accent);
      // Shifted by one so that an event without a pitch, 0, differs from an event with pitch 0,
      // which adds 1.
      add(e.pitch.has_value() ? *e.pitch + 1u : 0u);
      add(e.fill);
      add(e.role);
      add(e.articulation);
      add(e.chord_id);
      add(e.section_id);
      add(e.section_kind);
    }
  }
  std::uint64_t value() const { return hash_; }

 private:
  // The start value, and also the digest of nothing: guitar_digest and keys_digest return it for a
  // band that has no such capture.
  std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

Song long_extended_chart(std::size_t bars, std::size_t per_bar) {
  const std::vector<std::string_view> cycle = {"Cmaj9",  "A7b9",  "Dm11",     "G13",  "Em7b5",  "A7#9",
                                               "Dm9",    "G7#11", "Fmaj7#11", "Bb13", "Ebmaj9", "Ab7#5",
                                               "Dbmaj7", "Gb9",   "Bm7b5",    "E7b9"};
  // One inner list per bar, filled below. per_bar must be at least one, since chart() divides the
  // bar by the number of chords.
  std::vector<std::vector<std::string_view>> chords(bars);
  for (std::size_t b = 0; b < bars; ++b) {
    // Counts the chords through the whole chart and wraps after 16. With four a bar, chord 2 of
    // bar 5 is number 22, so index 6, "Dm9". 128 bars of one chord run through the cycle eight
    // times, 16 bars of four chords four times.
    for (std::size_t k = 0; k < per_bar; ++k) chords[b].push_back(cycle[(b * per_bar + k) % cycle.size()]);
  }
  return chart(chords, 100.0f);
}

std::uint64_t bass_and_drums_digest(const Accompaniment& band) {
  Fnv h;
  h.add(band.bass_events);
  h.add(band.drum_events);
  // The notices belong to the result as well, so a reworded, added or dropped notice changes the
  // digest even when the notes stay the same.
  h.add(band.notices.size());
  for (const std::string& n : band.notices) h.add(n);
  return h.value();
}

std::uint64_t guitar_digest(const Accompaniment& band) {
  Fnv h;
  // Without a capture the notices are not added either; the start value stands for a band without
  // a guitar.
  if (!band.guitar_capture) return h.value();
  const GuitarScore& score = band.guitar_capture->score;
  h.add(score.notes.size());
  for (const GuitarNote& n : score.notes) {
    h.add(n.onset);
    h.add(n.gate_end);
    h.add(n.gesture);
    h.add(n.entry);
    h.add(n.upstroke ? 1u : 0u);
    h.add(n.string);
    h.add(n.fret);
    h.add(n.pitch);
    h.add(n.velocity);
  }
  // Only the number of gestures goes in. Which note belongs to which gesture is already covered by
  // the gesture field of the notes.
  h.add(score.gestures.size());
  h.add(band.notices.size());
  for (const std::string& n : band.notices) h.add(n);
  return h.value();
}

// Hashes the error text itself, so rewording a refusal changes the pinned value of each style that
// is refused with it.
std::uint64_t refusal_digest(const std::string& error) {
  Fnv h;
  h.add(error);
  return h.value();
}

// One row per style, found by its id and not by its position, so the rows need not follow the
// order of the registry. Two rows may share a value: rock and folk-rock have the same guitar
// digest but different bass and drums.
struct PinnedResults {
  std::string_view style;
  std::uint64_t bass_and_drums;
  std::uint64_t guitar;  // 0 where the style has no guitar role
};

constexpr PinnedResults kPinned[] = {
    {"pop", 0x2574dfab5c5b6226ull, 0xb1032e4ed533310bull},
    {"pop-rock", 0xe72cddb0f3958cceull, 0xe5dd6b7c13e60518ull},
    {"synth-pop", 0xddc1f19c11b4f359ull, 0x7a6477e032d87b48ull},
    {"indie-pop", 0x8f13012ad9e8abe4ull, 0x30678ee4f32b074eull},
    {"pop-ballad", 0x1fbbc227022e58c8ull, 0x74ae9368088f30b0ull},
    {"rock", 0x40dfec27162831a9ull, 0x7ab06fe084a939ccull},
    {"alternative", 0x798530682573ae0cull, 0xc847cf18ad7bcc2eull},
    {"indie", 0xd1c11a4d267f7e88ull, 0x96017647acd138ffull},
    {"hard-rock", 0xbedee7ca81d6fec8ull, 0xab9d29357706f4f7ull},
    {"punk", 0x9a1f92d9a01c588full, 0xeaeb12d5c1347720ull},
    {"garage-rock", 0xc732164011583c37ull, 0xd85b5832ea2da6f8ull},
    {"metal", 0xad61a0cbafa4ccddull, 0x183b300e7443e0a0ull},
    {"thrash-metal", 0xb8c7af12b6d519f2ull, 0x183b300e7443e0a0ull},
    {"groove-metal", 0xc3eb92e0a4369eaeull, 0x22b8e7ca6292d5aeull},
    {"alternative-metal", 0xe44d57db785669a8ull, 0x22b8e7ca6292d5aeull},
    {"progressive-metal", 0xb11eeae1b78bcb87ull, 0x22b8e7ca6292d5aeull},
    {"blues", 0x22bdf88ec7901284ull, 0x977feb26589a2595ull},
    {"blues-rock", 0xad9741962f58a897ull, 0x78389e707770c659ull},
    {"soul", 0xcf14ce38c4012bfdull, 0x26037648dfed2d9full},
    {"funk", 0x2ada1919676182c2ull, 0xfa586113aeb40280ull},
    {"motown", 0x2d93c20d11a780d1ull, 0x0ba2cd8b4797af70ull},
    {"jazz", 0xde59c53fb800b505ull, 0x0101fdafe03e8578ull},
    {"bebop", 0xe0103fe76c50748bull, 0xe35dcae211e03123ull},
    {"cool-jazz", 0xfc8598b1963c11a1ull, 0x0101fdafe03e8578ull},
    {"jazz-fusion", 0xb620d4bb8da8bc12ull, 0x22b8e7ca6292d5aeull},
    {"smooth-jazz", 0xd26f7ce1a23a072dull, 0x22b8e7ca6292d5aeull},
    {"latin-jazz", 0x12a4bbd0c97dd241ull, 0x22b8e7ca6292d5aeull},
    {"boom-bap", 0x1bf7e506f7641917ull, 0x45082306e247e0e1ull},
    {"trap", 0x433d40abacaedc02ull, 0xe98846109267d89cull},
    {"modern-hip-hop", 0x27baae2786229c84ull, 0x1d1b70122c5d01c0ull},
    {"contemporary-rnb", 0x483d3055ce3fb6a8ull, 0x9a9209f9a4387bbaull},
    {"neo-soul", 0xcbe992e09b07ee8dull, 0xe1770031956e6038ull},
    {"house", 0xa0fb74eb1e34179full, 0x93244c32debf11d4ull},
    {"techno", 0xc0ecd60045d5bda3ull, 0x9e000f8606094d94ull},
    {"trance", 0x2d89e57b8b14dc1eull, 0xe577dd79ca021b30ull},
    {"drum-and-bass", 0xb40380eeb28a7edeull, 0x049f49b46b9e2cd0ull},
    {"downtempo", 0xf07bd4f07ce49818ull, 0x053d6dc0ffdbd81dull},
    {"synthwave", 0x17a1e0afb9a47e22ull, 0x57c36b9c013ba9abull},
    {"folk", 0x03e6be0d5d17826aull, 0x34794638576fd800ull},
    {"country", 0x268cdd06f96bd602ull, 0x344a316a63b043d8ull},
    {"bluegrass", 0xa1569826095e3c17ull, 0xda0c609817aa5fbfull},
    {"americana", 0x9055076f6a9ccc17ull, 0x344a316a63b043d8ull},
    {"folk-rock", 0xa044efb9474e8316ull, 0x7ab06fe084a939ccull},
    {"reggae", 0x258a6e625c2ec46dull, 0x171ea307149dfa68ull},
    {"ska", 0x87a5a7b54e4e62b1ull, 0xd607b2f3470c72dcull},
    {"bossa-nova", 0x0c3996205ad02fc4ull, 0x22b8e7ca6292d5aeull},
    {"samba", 0xcbcdda80acd903beull, 0x22b8e7ca6292d5aeull},
    {"salsa", 0x5a8b09fc3b0f1103ull, 0xb26c25da9b46f5bbull},
    {"latin-pop", 0xfeb527499a2e0509ull, 0x22b8e7ca6292d5aeull},
    {"classical", 0xa51f4d9b209da196ull, 0xda2b116e46b1c046ull},
    {"orchestral", 0x939d59a1569c8e2dull, 0x22609af444f9ec90ull},
    {"cinematic", 0xbb98afdd413001d1ull, 0x22609af444f9ec90ull},
    {"ambient", 0xb406b1d76a9cf0fdull, 0x22b8e7ca6292d5aeull},
    {"world", 0xeb75dae3f6dba42aull, 0x22b8e7ca6292d5aeull},
};

TEST(ComposeBand, SearchResultsStayAsPinnedInEveryStyle) {
  // Stops the test when a style has been added or removed without its row, before the long charts
  // are composed.
  ASSERT_EQ(std::size(kPinned), registry::builtin_manifests().size());
  // Two different loads: 128 bars with one chord each for the bass and drums, and 16 bars with
  // four chords each for the guitar. Each chord there lasts a single beat, 960 ticks.
  const Song long_song = long_extended_chart(128, 1);
  const Song guitar_song = long_extended_chart(16, 4);
  for (const PinnedResults& pinned : kPinned) {
    const StyleManifest& m = style(pinned.style);
    const Composed keys = compose(long_song, m, keys_options());
    ASSERT_TRUE(keys.band.has_value()) << m.id << ": " << keys.band.error();
    EXPECT_EQ(bass_and_drums_digest(*keys.band), pinned.bass_and_drums) << m.id;
    // Stays 0 for a style without a guitar role, which is the value the table holds for such a
    // style.
    std::uint64_t guitar = 0;
    if (GuitarRole::resolve_for_style(m).has_value()) {
      // Four chords a bar can be refused at the style's tempo ceiling; the
      // refusal is a result too.
      const Composed g = compose(guitar_song, m, guitar_options());
      // Either the digest of the part or that of the refusal text. The table does not say which of
      // the two a row holds.
      guitar = g.band ? guitar_digest(*g.band) : refusal_digest(g.band.error());
    }
    EXPECT_EQ(guitar, pinned.guitar) << m.id;
  }
}

// Covers the chosen chords as well as the performed notes, so a change of voicing shows even where
// the performance comes out the same. Parts are added in the order in which the capture holds
// them, with their id first.
std::uint64_t keys_digest(const Accompaniment& band) {
  Fnv h;
  if (!band.keyboard_capture) return h.value();
  for (const auto& [id, part] : band.keyboard_capture->parts) {
    h.add(id);
    h.add(part.chords.size());
    for (const KeyboardChord& c : part.chords) {
      h.add(c.symbol);
      h.add(c.start);
      h.add(c.end);
      h.add(c.notes.size());
      for (const std::uint8_t key : c.notes) h.add(key);
    }
    h.add(part.performance.notes.size());
    for (const KeyboardNote& n : part.performance.notes) {
      h.add(n.start);
      h.add(n.end);
      h.add(n.key);
      // Cut to eight bits before it is widened, so no sign bits can enter the hash.
      h.add(static_cast<std::uint64_t>(static_cast<std::uint8_t>(n.velocity)));
      h.add(n.hand);
    }
    // Dampers first, then rests, each with its count in front. A span that moves from one list to
    // the other therefore changes the digest.
    for (const auto* spans : {&part.performance.dampers, &part.performance.rests}) {
      h.add(spans->size());
      for (const TickSpan& span : *spans) {
        h.add(span.start);
        h.add(span.end);
      }
    }
  }
  return h.value();
}

// Unlike PinnedResults, this has no special value for a style without a guitar role: both requests
// are made for it too, and a refusal is pinned through its text.
struct PinnedFinish {
  std::string_view style;
  std::uint64_t with_ordinary_guitar;  // keys and the ordinary guitar
  std::uint64_t with_catalog_guitar;   // keys and the catalog guitar
};

// The keyboard and guitar parts (or refusals) of every style, with both
// guitar roads and the keys together, pinned bit for bit.
constexpr PinnedFinish kPinnedFinish[] = {
    {"pop", 0xadf240b093cabc83ull, 0xf0bbbbd0e0f20d90ull},
    {"pop-rock", 0x5544106e8be73ad9ull, 0xd978c4d7fbf5eabbull},
    {"synth-pop", 0x00a295d530d31b53ull, 0x1e0545e1c8aeb0a7ull},
    {"indie-pop", 0x25981cc8c519a70bull, 0xb154a86789dcb700ull},
    {"pop-ballad", 0x36c36f59e85c07adull, 0xc46084872e0d351aull},
    {"rock", 0x6154f59b44f753f5ull, 0x42b3e7665bb309d5ull},
    {"alternative", 0xbada60cebbb1dbc1ull, 0xd7f5b47bc1152ca8ull},
    {"indie", 0x7d9856862d5c6fd3ull, 0x71ca47e657a9c738ull},
    {"hard-rock", 0xf69051bb52962f2full, 0xa26d8b9c00b4554bull},
    {"punk", 0x1ececd46caf89a08ull, 0x81189f78f7f593fdull},
    {"garage-rock", 0x6154f59b44f753f5ull, 0x9643c38a9728dd66ull},
    {"metal", 0x06bcb13f153be079ull, 0x54d981a11f2c3d2eull},
    {"thrash-metal", 0x0497ba00416cbc00ull, 0x554b2978f031ccc5ull},
    {"groove-metal", 0x2b0d9f602b13fb72ull, 0x8a9c00f7ff5e0d6dull},
    {"alternative-metal", 0xe88a9189aa0c00fbull, 0xc70a5c7b64d29f3dull},
    {"progressive-metal", 0x2280cdbaf5bccf33ull, 0x467899dea2a190a5ull},
    {"blues", 0x449f9aeff4d9d69bull, 0x5e63a6664a1b7634ull},
    {"blues-rock", 0xa9f1f929bf9dce8full, 0x5f5e01853fc129b9ull},
    {"soul", 0x313ff653dc5e8dbdull, 0x045d4c58239001ecull},
    {"funk", 0x01eb73e3a895a750ull, 0x0764d2ae01f1d708ull},
    {"motown", 0x313ff653dc5e8dbdull, 0x6259ea49ebcfab83ull},
    {"jazz", 0xceab6dc013d0caaeull, 0xce3d29e34a7bb143ull},
    {"bebop", 0x8766f038b4d21702ull, 0xb6ca27bc749304b8ull},
    {"cool-jazz", 0xceab6dc013d0caaeull, 0xdc4550870c43b285ull},
    {"jazz-fusion", 0xa8ebbb1fc105ecf2ull, 0x3715230ff31bb515ull},
    {"smooth-jazz", 0xa8ebbb1fc105ecf2ull, 0xc37f058c82372b98ull},
    {"latin-jazz", 0x4b02bc5db76db972ull, 0x11ff390e3a7b81b9ull},
    {"boom-bap", 0x251c901a009f2558ull, 0x53ee9053d2af2168ull},
    {"trap", 0x713bad880ce9c4e9ull, 0x263bab2146e0f2efull},
    {"modern-hip-hop", 0x251c901a009f2558ull, 0xb208fd2411afdb44ull},
    {"contemporary-rnb", 0x251c901a009f2558ull, 0x89567af65c0be835ull},
    {"neo-soul", 0x251c901a009f2558ull, 0x5cc3a23b33a9f920ull},
    {"house", 0xa7a444c560d533adull, 0x44887a96dfeef6dcull},
    {"techno", 0x5736dbdddf429ab2ull, 0x331397027371b4e4ull},
    {"trance", 0x74919606a3b64786ull, 0xec612384c50847e3ull},
    {"drum-and-bass", 0xbc36d5ec6f1dc00full, 0xadf86045ed2626adull},
    {"downtempo", 0xefd3a6c383a46cf8ull, 0xea5ac8b04a3d4a27ull},
    {"synthwave", 0x377583279f7727b4ull, 0x279c3c6519c43e32ull},
    {"folk", 0xda3e04b7cc2483faull, 0x7cd16bc76fc1d6d5ull},
    {"country", 0xda3e04b7cc2483faull, 0x338d28052d085173ull},
    {"bluegrass", 0x061d9a3ff6ddb9dfull, 0x00bba8faa832755aull},
    {"americana", 0xda3e04b7cc2483faull, 0x6839b26c0560000bull},
    {"folk-rock", 0x266c5a96a51b44f3ull, 0xf4a15b9562de1cd3ull},
    {"reggae", 0x1f41e8d74fbe3065ull, 0xf18f297a3cedda7cull},
    {"ska", 0x86f69071a3bb8e7bull, 0xbc944a413dec923bull},
    {"bossa-nova", 0xb5f75d05af2d04c2ull, 0xafd21123f6c3e57aull},
    {"samba", 0xecb8882d8e9c04c8ull, 0xa7770307d6876e95ull},
    {"salsa", 0xcb746b89b8497c38ull, 0xd5e16c4c3acc5ed9ull},
    {"latin-pop", 0xc57976978fc996d2ull, 0xc032cf6a19bde373ull},
    {"classical", 0x89878145d4a345d8ull, 0x088b220d1d5f2941ull},
    {"orchestral", 0x444f630ae22e479aull, 0xa6b00fee7d06cf52ull},
    {"cinematic", 0xa062680fc972692bull, 0x803adccd4459176dull},
    {"ambient", 0xa062680fc972692bull, 0xbf90a0e829eec5abull},
    {"world", 0x28cea132f5ca8013ull, 0x3fc7ba9ee1aa3c85ull},
};

// Joins the two digests in a fixed order, keys before guitar. When the band was refused, the
// digest of the text takes the place of both.
std::uint64_t finish_digest(const Composed& c) {
  if (!c.band) return refusal_digest(c.band.error());
  Fnv h;
  h.add(keys_digest(*c.band));
  h.add(guitar_digest(*c.band));
  return h.value();
}

TEST(ComposeBand, KeysAndGuitarStayAsPinnedInEveryStyle) {
  ASSERT_EQ(std::size(kPinnedFinish), registry::builtin_manifests().size());
  // Sixteen bars with one chord each, exactly one pass through the chord cycle.
  const Song song = long_extended_chart(16, 1);
  for (const PinnedFinish& pinned : kPinnedFinish) {
    const StyleManifest& m = style(pinned.style);
    GenerationOptions ordinary = guitar_options(GuitarConfig::kOrdinaryRevision);
    // The keyboard is added after guitar_options has resolved the options, in the same way for
    // both guitars, so the two runs differ only in the guitar's revision.
    ordinary.keyboard = KeyboardSettings{1, 1, 0};
    GenerationOptions catalog = guitar_options();
    catalog.keyboard = KeyboardSettings{1, 1, 0};
    // The helper clamps the 100 BPM of the chart into the style's range, so a refusal pinned here
    // is not one of tempo.
    EXPECT_EQ(finish_digest(compose(song, m, ordinary)), pinned.with_ordinary_guitar) << m.id;
    EXPECT_EQ(finish_digest(compose(song, m, catalog)), pinned.with_catalog_guitar) << m.id;
  }
}

// Guards the literal 54 in the two instantiations above. The pinned tables compare their sizes
// with the registry themselves.
TEST(ComposeBand, FiftyFourBuiltInStyles) { EXPECT_EQ(registry::builtin_manifests().size(), 54u); }

}  // namespace
}  // namespace qz::arranger
