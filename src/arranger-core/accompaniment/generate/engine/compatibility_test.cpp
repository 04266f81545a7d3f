// The plain generation path end to end: every built-in style, locks
// against a previous plan, ALT TIME and the refusals with their messages.
#include "arranger-core/accompaniment/generate/engine/compatibility.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

#include "arranger-core/accompaniment/generate/engine/alt_time.hpp"
#include "arranger-core/accompaniment/generate/engine/meter_adapter.hpp"
#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"
#include "arranger-core/catalog_reachability/admission.hpp"
#include "arranger-core/style/registry.hpp"

namespace qz::arranger {
namespace {

// `bars` bars of the opening loop "Cmaj7 | Am7 | Dm7 G7 | Cmaj7" in the
// style's first meter, in two sections when there are more than four bars.
sequencer::Song loop_chart(const StyleManifest& style, std::uint64_t bars, float tempo) {
  // The chart takes the style's first listed meter, so it passes the meter check whichever style
  // is used.
  const rhythm::TimeSignature meter = style.supportedTimeSignatures.front();
  // Ticks per bar at 480 per quarter: 1920 in 4/4, 1440 in 3/4, 1680 in 7/8. Multiplying before
  // dividing keeps the integer result exact for these.
  const std::uint64_t bar = 4ull * 480 * meter.numerator / meter.denominator;
  std::vector<testing::ChordAt> chords;
  for (std::uint64_t b = 0; b < bars; ++b) {
    switch (b % 4) {
      case 0:
      case 3: chords.push_back({"Cmaj7", b * bar, bar}); break;
      case 1: chords.push_back({"Am7", b * bar, bar}); break;
      case 2:
        chords.push_back({"Dm7", b * bar, bar / 2});
        // The second chord takes what is left after the first half, so the two fill the bar even
        // if its tick count is odd.
        chords.push_back({"G7", b * bar + bar / 2, bar - bar / 2});
        break;
    }
  }
  auto song = testing::chart(meter.numerator, meter.denominator, 480, bars * bar, chords);
  song.tempo_bpm = tempo;
  // Eight bars split into sections of four and four, 32 into sixteen and sixteen. The second
  // section ends on the song's last tick, so the sections leave no gap.
  if (bars > 4) {
    song.sections.front().end_tick = bars / 2 * bar;
    song.sections.push_back({"B", "Chorus", bars / 2 * bar, bars * bar, 1.0f, 1});
  }
  return song;
}

float inside_range(const StyleManifest& style) {
  // The middle of the tempo range, rounded to a whole BPM, with the upper end held to 320: a 60 to
  // 140 style gives 100.
  return std::round((style.minimumBpm + std::min(style.maximumBpm, 320.0f)) / 2.0f);
}

// Checks common to the plain and the ALT TIME plans. `what` goes into each message because the
// callers run it in loops.
void expect_plan(const sequencer::Song& song, const Accompaniment& plan, const std::string& what) {
  EXPECT_TRUE(Accompaniment::validate(plan)) << what;
  EXPECT_EQ(plan.schema_version, 1u) << what;
  EXPECT_FALSE(plan.bass_events.empty()) << what;
  EXPECT_FALSE(plan.drum_events.empty()) << what;
  EXPECT_EQ(plan.timeline_length, song.length_ticks) << what;
  for (const PartEvent& e : plan.bass_events) {
    // Asserted because the next lines dereference the pitch. A failed `ASSERT` leaves this helper
    // but not the test that called it.
    ASSERT_TRUE(e.pitch.has_value()) << what;
    EXPECT_GE(*e.pitch, 28) << what;
    EXPECT_LE(*e.pitch, 55) << what;
  }
}

// Each built-in style in 4 and 32 bars: a validated plan whose every bass
// note has a fingering for the style's bass at the song tempo.
class EveryStyle : public ::testing::TestWithParam<std::size_t> {};

// The tempo sits mid-range and the options are defaults, so a failure points at the style's own
// parts. Four bars give one section, 32 bars give two.
TEST_P(EveryStyle, GivesAValidatedPlanWithAFingeredBass) {
  const StyleRegistry& registry = registry::shared_registry();
  const StyleManifest& style = registry::builtin_manifests().at(GetParam());
  PlayabilityLimits hands;
  hands.electric = FretboardLimits{30, 60, 8, 18, 4, 12, BassPluckMode::Fingerstyle, 1};
  hands.acoustic = FretboardLimits{35, 70, 10, 28, 3, 12, BassPluckMode::Fingerstyle, 1};
  for (const std::uint64_t bars : {4u, 32u}) {
    const auto song = loop_chart(style, bars, inside_range(style));
    const std::string what = style.id + " " + std::to_string(bars) + " bars";
    auto plan = compose::generate_without_previous_plan(song, style.id, {}, registry);
    ASSERT_TRUE(plan) << what << ": " << message(plan.error());
    expect_plan(song, *plan, what);
    const auto kind = static_cast<BassKind>(style.timbre.bass.variant);
    // `hands` holds limits for an electric and an acoustic bass only, so synth styles stop after
    // the plan check.
    if (kind == BassKind::Synth) continue;
    // A separate copy goes to the solver, which leaves the plan's own events for the count below.
    auto bass = plan->bass_events;
    auto solved = admission::check_bass_reachability(song, kind, bass, song.tempo_bpm, hands);
    ASSERT_TRUE(solved) << what << ": " << message(solved.error());
    // The result has two layers: the outer one holds an error from the check itself, the inner
    // optional holds the fingering. Both must be filled before the next line reads them.
    ASSERT_TRUE(solved->has_value()) << what;
    EXPECT_EQ((*solved)->first.fingerings.size(), plan->bass_events.size()) << what;
  }
}

// The end of `Range` is exclusive, so the indices run from 0 to 53.
INSTANTIATE_TEST_SUITE_P(BuiltIn, EveryStyle, ::testing::Range<std::size_t>(0, 54));

// Guards the literal range above. A style added to the catalog would otherwise go untested without
// notice; with this test the count fails until both numbers are changed.
TEST(PlainGeneration, ThereAreFiftyFourBuiltInStyles) { EXPECT_EQ(registry::builtin_manifests().size(), 54u); }

// Guards the single composing pass in `generate`. The composers play the whole song whatever span
// they get, so a pass per section would put the same events in twice.
TEST(PlainGeneration, AMultiSectionChartHasEachEventOnce) {
  const StyleManifest& style = testing::builtin_style(0);
  const auto song = loop_chart(style, 8, 100.0f);
  auto plan = compose::generate_without_previous_plan(song, style.id, {}, registry::shared_registry());
  ASSERT_TRUE(plan) << message(plan.error());
  for (const auto* events : {&plan->bass_events, &plan->drum_events}) {
    // Two events count as the same when start, role and pitch agree. Events without a pitch use 0,
    // so they are told apart by start and role.
    std::set<std::tuple<std::uint64_t, std::uint8_t, std::uint8_t>> seen;
    for (const PartEvent& e : *events) {
      EXPECT_TRUE(seen.insert({e.start, e.role, e.pitch.value_or(0)}).second) << "twice at " << e.start;
    }
  }
  // Both sections are played.
  EXPECT_GE(plan->bass_events.back().start, song.sections[1].start_tick);
}

// Runs with bass locked, then with drums locked, against one first plan. Later steps reuse
// `options` with the lock still set, which is why their order matters.
TEST(PlainGeneration, LocksKeepTheirPartAndRefuseMismatches) {
  const StyleManifest& style = testing::builtin_style(0);
  const StyleRegistry& registry = registry::shared_registry();
  const auto song = loop_chart(style, 4, 100.0f);
  auto first = compose::generate_without_previous_plan(song, style.id, {}, registry);
  ASSERT_TRUE(first) << message(first.error());
  GenerationOptions reseeded;
  // The new seed gives the composers a reason to write something else, so an unchanged part speaks
  // for the lock and not for repeated input.
  reseeded.base_seed = 99;
  for (const std::size_t player : {kBassPlayer, kDrumsPlayer}) {
    GenerationOptions options = reseeded;
    options.track_locks[player] = 1;
    auto again = compose::generate_with_previous_plan(song, style.id, options, *first, registry);
    ASSERT_TRUE(again) << message(again.error());
    // Just the locked part is compared; the other player's events may differ.
    const auto& kept = player == kBassPlayer ? again->bass_events : again->drum_events;
    const auto& was = player == kBassPlayer ? first->bass_events : first->drum_events;
    EXPECT_EQ(kept, was);
    // Locks without a previous plan.
    auto refused = compose::generate_without_previous_plan(song, style.id, options, registry);
    ASSERT_FALSE(refused);
    EXPECT_EQ(message(refused.error()),
              "invalid generation options: track locks require regenerate_accompaniment_for_style and a previous "
              "plan");
    // Skips the guard in `compose` to reach the lock check inside `generate`. `text()` gives the
    // bare wording, while `message()` above adds the kind of error in front.
    auto inner =
        compatibility::generate(song, compose::bind_generation_style(style.id, style), options, std::nullopt, 0, 1.0f);
    ASSERT_FALSE(inner);
    EXPECT_EQ(inner.error().text(), "track locks require a previous plan");
    // The tempo differs in its last bit only.
    auto nudged = song;
    // The next float above 100 is the smallest possible change, so a comparison with any tolerance
    // would let it through and fail the test.
    nudged.tempo_bpm = std::nextafter(song.tempo_bpm, 200.0f);
    auto mismatch = compose::generate_with_previous_plan(nudged, style.id, options, *first, registry);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().kind(), AccompanimentErrorKind::LockedAccompanimentIncompatible);
    EXPECT_EQ(mismatch.error().text(), "tempo, meter, resolution, and length must match the song");
    // ALT TIME with a lock fails before any scaling (this odd length would
    // fail half time otherwise).
    auto odd = song;
    // Song length and last section end move together; changing one alone would leave the section
    // short of the song's end.
    odd.length_ticks += 1;
    odd.sections.back().end_tick += 1;
    options.scaled_source = alt_time::kHalfTime;
    auto alt = compose::generate_with_previous_plan(odd, style.id, options, *first, registry);
    ASSERT_FALSE(alt);
    EXPECT_EQ(alt.error().text(),
              "ALT TIME recomposes the metrical clock; unlock tracks before changing its interpretation");
  }
  // A previous plan without locks is not compared with the song.
  auto nudged = song;
  nudged.tempo_bpm = 101.0f;
  // One BPM off, which a lock would refuse. Without a lock the previous plan need only be valid in
  // itself.
  EXPECT_TRUE(compose::generate_with_previous_plan(nudged, style.id, reseeded, *first, registry));
}

// The events must come back on the chart's clock: `expect_plan` compares the timeline length, and
// the lines after it compare tempo and recorded mode.
TEST(PlainGeneration, HalfAndDoubleTime) {
  const StyleManifest& style = testing::builtin_style(0);
  const StyleRegistry& registry = registry::shared_registry();
  const auto song = loop_chart(style, 4, 100.0f);
  for (const std::uint8_t mode : {alt_time::kHalfTime, alt_time::kDoubleTime}) {
    GenerationOptions options;
    options.scaled_source = mode;
    auto plan = compose::generate_without_previous_plan(song, style.id, options, registry);
    // The mode is a `std::uint8_t`, which a stream would print as a character; `int{mode}` prints
    // the number.
    ASSERT_TRUE(plan) << int{mode} << ": " << message(plan.error());
    expect_plan(song, *plan, "mode " + std::to_string(mode));
    EXPECT_EQ(plan->tempo, song.tempo_bpm);
    // Covers the step that writes the mode back after the nested generation ran with ALT TIME off.
    EXPECT_EQ(plan->generation_options.scaled_source, mode);
    for (const PartEvent& e : plan->drum_events) EXPECT_LT(e.start, song.length_ticks);
  }
  auto odd = song;
  // Moves the boundary between the first two chords one tick earlier and leaves no gap: in a
  // 1920-tick bar it goes from 1920 to 1919. An odd tick has no exact half, so the rescaling must
  // refuse.
  odd.chords[0].length_ticks -= 1;
  odd.chords[1].start_tick -= 1;
  odd.chords[1].length_ticks += 1;
  GenerationOptions half;
  half.scaled_source = alt_time::kHalfTime;
  auto refused = compose::generate_without_previous_plan(odd, style.id, half, registry);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Half-time would lose a chord or section boundary at this tick resolution");
}

// Calls `generate` directly, so the texts are those of its own refusals. The expected strings are
// exact, and a reworded message has to be changed here too.
TEST(PlainGeneration, RefusalsNameTheAdapterTheyNeed) {
  const StyleManifest& style = testing::builtin_style(0);
  const auto song = loop_chart(style, 4, 100.0f);
  const GenerationStyle bound = compose::bind_generation_style(style.id, style);
  struct Case {
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(GenerationOptions&);
    const char* text;
  };
  const Case cases[] = {
      {[](GenerationOptions& o) { o.chart_meter = ChartMeterPolicy{}; },
       "chart pulse generation requires its explicit captured source adapter"},
      {[](GenerationOptions& o) { o.slow_practice.mode = 1; },
       "slow-practice generation requires the explicit source-aware adapter"},
      {[](GenerationOptions& o) { o.keyboard = KeyboardSettings{}; },
       "keyboard requires explicit shared planner/source composition"},
      {[](GenerationOptions& o) { o.track_locks[kKeysPlayer] = 1; },
       "keyboard requires explicit shared planner/source composition"},
      {[](GenerationOptions& o) { o.track_locks[kGuitarPlayer] = 1; },
       "guitar requires explicit shared planner/source composition"},
  };
  for (const Case& c : cases) {
    // Fresh options for each case, so a refusal comes from the one field that was changed.
    GenerationOptions options;
    c.change(options);
    auto refused = compatibility::generate(song, bound, options, std::nullopt, 0, 1.0f);
    ASSERT_FALSE(refused) << c.text;
    EXPECT_EQ(refused.error().text(), c.text);
  }
  auto mapped = song;
  // The schema version is raised together with the meter point so that the song gets through the
  // song check and reaches the refusal under test.
  mapped.schema_version = 3;
  // The point repeats the song's own meter at tick 0. Its mere presence is refused, even though it
  // changes nothing in the timing.
  mapped.meter_points.push_back({{}, 0, 0, mapped.time_signature});
  auto refused = compatibility::generate(mapped, bound, {}, std::nullopt, 0, 1.0f);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()),
            "invalid song model: meter maps and playback instructions require a meter-aware generation adapter; "
            "this compatibility generator cannot discard musical timing");
}

TEST(PlainGeneration, StyleAndSongChecks) {
  // Works on a copy, so the edited id, range and meters do not reach the shared built-in style.
  StyleManifest pop = testing::builtin_style(0);
  pop.id = "pop";
  pop.minimumBpm = 60.0f;
  pop.maximumBpm = 140.0f;
  auto song = loop_chart(pop, 4, 150.0f);
  auto slow = compose::check_song_against_style(song, pop);
  ASSERT_FALSE(slow);
  EXPECT_EQ(message(slow.error()), "invalid generation options: style `pop` supports 60.0..=140.0 BPM, not 150.0 BPM");
  // NaN fails both range comparisons, so it is refused like a tempo outside the range.
  song.tempo_bpm = std::nanf("");
  EXPECT_FALSE(compose::check_song_against_style(song, pop));
  // The tempo is put back in range first; otherwise the tempo error would hide the meter error.
  song.tempo_bpm = 100.0f;
  song.time_signature = {7, 8};
  pop.supportedTimeSignatures = {{4, 4}};
  auto meter = compose::check_song_against_style(song, pop);
  ASSERT_FALSE(meter);
  EXPECT_EQ(meter.error().text(), "style `pop` does not support 7/8");
  // The song is still in 7/8, yet the error is about the style: the lookup runs before the song is
  // compared with anything.
  auto unknown = compose::generate_without_previous_plan(song, "no-such-style", {}, registry::shared_registry());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind(), AccompanimentErrorKind::Style);
}

TEST(PlainGeneration, SupportedHarmony) {
  const StyleManifest& catalog = testing::builtin_style(0);
  StyleManifest open = catalog;
  // Dropping the recipe is what makes the copy an open style; the rest stays equal, so differences
  // below come from that alone.
  open.catalogRecipe.reset();
  auto song = loop_chart(catalog, 4, 100.0f);
  song.chords[1].symbol = "Qzz";
  auto mixed = compatibility::check_supported_harmony(song, catalog, 0);
  ASSERT_TRUE(mixed);
  // Four bars hold five chords, as the third bar has two. Index 1 carries the unreadable symbol,
  // which leaves 0, 2, 3 and 4.
  EXPECT_EQ(mixed->chord_indices, (std::vector<std::uint64_t>{0, 2, 3, 4}));
  EXPECT_EQ(mixed->notices,
            (std::vector<std::string>{"chord c1 (Qzz) was retained in the song but omitted from generation"}));
  // Every chord an "N.C." label (any case, spaces allowed).
  auto none = song;
  for (auto& chord : none.chords) {
    // Both the quality code and the text are set, since the "N.C." test wants the two together.
    chord.quality = sequencer::kLabelledChordCode;
    chord.symbol = " n.C. ";
  }
  auto quiet = compatibility::check_supported_harmony(none, catalog, 0);
  ASSERT_TRUE(quiet) << message(quiet.error());
  EXPECT_TRUE(quiet->chord_indices.empty());
  // One notice per chord and none for the section: an accepted "N.C." chart still lists its chords
  // as omitted.
  EXPECT_EQ(quiet->notices.size(), none.chords.size());
  // No silent sections were allowed in this call, so the flag stays false although there is
  // nothing for the bass to play.
  EXPECT_FALSE(quiet->silent);
  auto fails = compatibility::check_supported_harmony(none, open, 0);
  ASSERT_FALSE(fails);
  EXPECT_EQ(fails.error().text(), "at least one supported chord is required to generate accompaniment");
  auto other = none;
  // The chords keep the labelled quality code but no longer read "N.C.", so the chart depends on
  // silent sections being allowed.
  for (auto& chord : other.chords) chord.symbol = "tacet";
  auto silent = compatibility::check_supported_harmony(other, open, 1);
  ASSERT_TRUE(silent);
  EXPECT_TRUE(silent->silent);
  // The section notice is added after the ones for single chords, hence `back()`.
  EXPECT_EQ(silent->notices.back(), "This section has no supported harmony; its legacy band part stays silent.");
  silent = compatibility::check_supported_harmony(other, catalog, 1);
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->notices.back(),
            "This section has no supported harmony; bass stays silent while the written drum part continues.");
}

TEST(PlainGeneration, CeilingTempoAndTheCapturedInstrument) {
  StyleManifest style = testing::builtin_style(0);
  style.maximumBpm = 160.0f;
  auto song = loop_chart(style, 4, 100.0f);
  // The style's maximum of 160 is expected here, not the song's 100, so parts are held to the
  // fastest tempo the style allows.
  EXPECT_EQ(meter_adapter::ceiling_tempo(song, style, 0), 160.0f);
  style.maximumBpm = 200.0f;
  song.tempo_bpm = 180.0f;
  // In double time the song's own 180 is expected in place of the style's 200; half time on the
  // next line gives the full 200.
  EXPECT_EQ(meter_adapter::ceiling_tempo(song, style, alt_time::kDoubleTime), 180.0f);
  EXPECT_EQ(meter_adapter::ceiling_tempo(song, style, alt_time::kHalfTime), 200.0f);
  style.maximumBpm = std::nanf("");
  // A NaN maximum must not leak into the result: a finite 640 is expected for half time.
  EXPECT_EQ(meter_adapter::ceiling_tempo(song, style, alt_time::kHalfTime), 640.0f);
  Accompaniment plan;
  // The plan is default-made and holds no captured instrument, which the adapter must refuse for a
  // catalog style.
  auto refused = meter_adapter::generate_phase_aware(song, plan, testing::builtin_style(0));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "new catalog bass requires its captured instrument");
}

}  // namespace
}  // namespace qz::arranger
