/*
 * Drives the guitar capture and the guitar finish end to end on one small two-section song. Most
 * tests build a Band, change its settings or its performed song, then call capture_band_guitar for
 * the section sources and hand those to finish_guitar with a plan that has no guitar yet. Results
 * are then checked again with Accompaniment::validate or check_captured_performance, and copies
 * with one altered value must be refused with an exact message. The chart song and the performed
 * song are separate copies: sources are captured from the first, the finished part is composed on
 * the second. The last test covers only the rule that joins new seeds with locked earlier ones.
 */
#include "arranger-core/accompaniment/band/guitar_capture.hpp"

#include <gtest/gtest.h>

#include "arranger-core/accompaniment/band/sampled.hpp"
#include "arranger-core/guitar/capture.hpp"
#include "arranger-core/guitar/controlled.hpp"
#include "arranger-core/guitar/strike.hpp"
#include "harmony-core/chord/chord_symbol.hpp"

namespace qz::arranger {
namespace {

// Positions in the tests are multiples of this: the verse covers ticks 0 to 15360 and the chorus
// 15360 to 30720.
constexpr Tick kBar = 3840;  // 4/4 at 960 ticks per quarter

// Verse (C Am F G) and chorus (F G C C), four one-bar chords each, played
// in order at 100 BPM.
sequencer::Song verse_chorus() {
  // Meter and ticks per quarter stay at the song's defaults, which kBar has to match for a chord
  // to fill exactly one bar.
  sequencer::Song song;
  song.title = "band";
  song.tempo_bpm = 100.0f;
  // The section ends four bars after its start whatever the number of symbols, so a list needs
  // four of them to fill it.
  auto add = [&](const std::string& id, const std::vector<std::string>& symbols, Tick at) {
    song.sections.push_back(sequencer::SongSection{id, id, at, at + 4 * kBar, 1.0f, 10});
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      sequencer::SongChord c;
      // Ids come out as "verse-1" to "chorus-4". They must stay the same from run to run, because
      // a locked source is accepted only if its harmonic entries still match a chord by id,
      // symbol, start and end.
      c.id = id + "-" + std::to_string(i + 1);
      c.source = "user";
      c.start_tick = at + i * kBar;
      c.length_ticks = kBar;
      const auto parsed = qz::harmony::ChordSymbol::parse(symbols[i]);
      EXPECT_TRUE(parsed.has_value());
      c.symbol = parsed->text;
      c.root = parsed->root;
      c.bass = parsed->bass;
      c.quality = sequencer::chord_quality_code(parsed->quality);
      song.chords.push_back(c);
    }
  };
  add("verse", {"C", "Am", "F", "G"}, 0);
  add("chorus", {"F", "G", "C", "C"}, 4 * kBar);
  song.length_ticks = 8 * kBar;
  return song;
}

// No track is locked and no chart meter is set here, so a section with these settings is composed
// afresh from the seed unless a test changes them.
SectionSettings guitar_settings(std::string_view style, std::uint64_t seed = 5,
                                std::uint32_t revision = GuitarConfig::kCatalogRevision) {
  SectionSettings s;
  s.style_id = std::string(style);
  GuitarConfig config;
  config.revision = revision;
  // Having a config at all is what asks for a guitar. Without one the capture stores a source with
  // no score for the section.
  s.generation_options.guitar = config;
  s.generation_options.base_seed = seed;
  return s;
}

// Holds everything the capture and the finish read. The performance carries its own song, so
// played instructions can be added to performance.song while the chart song, from which sources
// are cut, stays without them.
struct Band {
  sequencer::Song song = verse_chorus();
  sequencer::CompiledPerformance performance;
  SectionSettings band;
  std::map<std::string, SectionSettings> sections;
};

Band band_in(std::string_view style, std::uint32_t revision = GuitarConfig::kCatalogRevision) {
  Band b;
  auto compiled = sequencer::Song::compile_performance(b.song, sequencer::Song::default_sequence(b.song));
  EXPECT_TRUE(compiled.has_value());
  b.performance = *compiled;
  b.band = guitar_settings(style, 5, revision);
  // Both ids have an entry, and an entry wins over the band settings. A test that wants to change
  // a section must therefore edit it here; a change to the band settings alone would have no
  // effect on either source.
  b.sections = {{"verse", guitar_settings(style, 5, revision)}, {"chorus", guitar_settings(style, 5, revision)}};
  return b;
}

// The plan before the guitar finish: the band's clock, occurrences and
// section settings at version 2.
Accompaniment unfinished_plan(const Band& b) {
  Accompaniment plan;
  // This is only a starting value: the finish overwrites it with 3 or higher, depending on what
  // the plan carries.
  plan.schema_version = 2;
  plan.tempo = b.song.tempo_bpm;
  plan.time_signature = b.song.time_signature;
  plan.ticks_per_quarter = b.song.ticks_per_quarter;
  plan.timeline_length = b.song.length_ticks;
  plan.occurrences = b.performance.occurrences;
  // The finish refreshes the settings of ids already in this map but adds none, so the sections
  // must be filled in beforehand.
  plan.section_settings = b.sections;
  return plan;
}

// Runs both steps without played controls and returns the text of the first failure. The previous
// plan goes to both: the capture takes locked scores from it, and the finish hands it to the
// sampled-seed check.
Result<Accompaniment, std::string> generate(const Band& b, const Accompaniment* previous) {
  auto sources = guitar_capture::capture_band_guitar(b.song, b.performance, b.band, b.sections, false, previous);
  if (!sources) return std::unexpected(sources.error());
  // The input keeps references to the band's performance and settings, which is fine for a call
  // that ends before the band does. The clocks and the performed-song check are left null, so the
  // assembly works without an earlier check.
  return guitar_finish::finish_guitar(
      GuitarFinishInput{b.performance, b.band, b.sections, false, std::move(*sources), previous, unfinished_plan(b)});
}

TEST(BandGuitar, PlansGainAValidatedCaptureInSeveralStyles) {
  for (const char* style : {"pop", "rock", "country", "funk", "reggae"}) {
    SCOPED_TRACE(style);
    const Band b = band_in(style);
    const auto plan = generate(b, nullptr);
    ASSERT_TRUE(plan.has_value()) << plan.error();
    ASSERT_TRUE(plan->guitar_capture.has_value());
    const GuitarCapture& capture = *plan->guitar_capture;
    EXPECT_EQ(plan->schema_version, 4u);
    // The plan goes in without seeds, and the finish runs its sampled-source check last, so seeds
    // on the result show that this step was reached.
    ASSERT_TRUE(plan->sampled_seeds.has_value());
    // The finish picks 4 for the control-entry retry, then 3 for a chart meter capture, then 2 for
    // played controls. A plain run matches none of these and gets 1.
    EXPECT_EQ(capture.revision, 1u);
    // Sources are kept per section id, not per occurrence: an id that has been captured is skipped
    // when it is played again.
    EXPECT_EQ(capture.sources.size(), 2u);
    EXPECT_FALSE(capture.score.notes.empty());
    // As a stored plan is validated again, and its guitar composed again.
    const Accompaniment stored = *plan;
    EXPECT_TRUE(Accompaniment::validate(stored).has_value());
    // Composes the part again from the stored sources and compares it with the stored score, so
    // this also shows that composing is repeatable.
    const auto again = guitar_capture::check_captured_performance(capture, b.performance.song);
    EXPECT_TRUE(again.has_value()) << message(again.error());
  }
}

// The ordinary (revision 1) guitar plans each section with the strum
// planner; the stored capture composes again to the same part.
TEST(BandGuitar, OrdinaryGuitarPlansAndChecksAgain) {
  for (const char* style : {"pop", "folk-rock", "funk"}) {
    SCOPED_TRACE(style);
    const Band b = band_in(style, GuitarConfig::kOrdinaryRevision);
    const auto plan = generate(b, nullptr);
    ASSERT_TRUE(plan.has_value()) << plan.error();
    const GuitarCapture& capture = *plan->guitar_capture;
    EXPECT_EQ(capture.revision, 1u);
    // This is the guitar's own policy revision, taken from the config. It is separate from the
    // capture revision above, which tells how the finish composed the part.
    EXPECT_EQ(capture.score.policy_revision, GuitarConfig::kOrdinaryRevision);
    EXPECT_FALSE(capture.score.notes.empty());
    for (const auto& [id, source] : capture.sources) {
      ASSERT_TRUE(source.score.has_value()) << id;
      EXPECT_EQ(source.score->policy_revision, GuitarConfig::kOrdinaryRevision);
      EXPECT_EQ(source.score->schema_revision, GuitarScore::kPlainSchema);
    }
    EXPECT_TRUE(Accompaniment::validate(*plan).has_value());
    const auto again = guitar_capture::check_captured_performance(capture, b.performance.song);
    EXPECT_TRUE(again.has_value()) << message(again.error());

    // Flipping the lowest bit always gives a different velocity, one step away: 80 becomes 81 and
    // 81 becomes 80. The sources are untouched, so the refusal has to come from comparing the
    // recomposed score with the stored one.
    GuitarCapture tampered = capture;
    tampered.score.notes.back().velocity = static_cast<std::uint8_t>(tampered.score.notes.back().velocity ^ 1);
    const auto refused = guitar_capture::check_captured_performance(tampered, b.performance.song);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(message(refused.error()),
              "invalid generation options: captured guitar performance differs from its canonical sources");
  }
}

TEST(BandGuitar, OrdinaryGuitarRefusesPlayedControlsAndAltTime) {
  const Band b = band_in("pop", GuitarConfig::kOrdinaryRevision);
  // The flag for played controls is set, and the config revision is checked before anything is
  // composed, so this fails on the first section.
  const auto controlled = guitar_capture::capture_band_guitar(b.song, b.performance, b.band, b.sections, true, nullptr);
  ASSERT_FALSE(controlled.has_value());
  EXPECT_EQ(controlled.error(),
            "Played guitar controls require the catalog guitar capture and its matching physical admission.");
  Band alt = b;
  // One section is enough, since the capture stops at its first failure. Played controls must be
  // off below, or their refusal would be returned before the ALT TIME one is reached.
  alt.sections.at("verse").generation_options.scaled_source = 1;
  const auto scaled =
      guitar_capture::capture_band_guitar(alt.song, alt.performance, alt.band, alt.sections, false, nullptr);
  ASSERT_FALSE(scaled.has_value());
  EXPECT_EQ(scaled.error(),
            "Guitar does not yet support ALT TIME; choose normal time or disable guitar for this source. The "
            "existing song and tracks are retained.");
}

// The flag is true in both steps and should stay so: in the capture it skips the admission of
// boundaries between sources, and in the finish it selects the controlled composition. With no
// previous plan, a locked section would be refused.
Result<Accompaniment, std::string> generate_controlled(const Band& b) {
  auto sources = guitar_capture::capture_band_guitar(b.song, b.performance, b.band, b.sections, true, nullptr);
  if (!sources) return std::unexpected(sources.error());
  return guitar_finish::finish_guitar(
      GuitarFinishInput{b.performance, b.band, b.sections, true, std::move(*sources), nullptr, unfinished_plan(b)});
}

// A hold over the second bar and a shot on the chorus downbeat.
Band controlled_band(std::string_view style) {
  Band b = band_in(style);
  b.performance.song.schema_version = 3;
  // Instructions go on the performed song only. In ticks, the hold runs from 3840 to 7680 and the
  // shot from 15360 to 16320, one quarter long.
  b.performance.song.playback_instructions = {{kBar, 2 * kBar, 1, sequencer::InstructionPart::Comping},
                                              {4 * kBar, 4 * kBar + 960, 4, sequencer::InstructionPart::Comping}};
  return b;
}

TEST(BandGuitar, PlayedControlsGiveARevisionTwoCaptureThatChecksAgain) {
  for (const char* style : {"pop", "rock", "funk"}) {
    SCOPED_TRACE(style);
    const Band b = controlled_band(style);
    const auto plan = generate_controlled(b);
    ASSERT_TRUE(plan.has_value()) << plan.error();
    const GuitarCapture& capture = *plan->guitar_capture;
    EXPECT_EQ(capture.revision, 2u);
    // Revision 2 without the fallback means the first controlled composition succeeded and no
    // retry was made.
    EXPECT_FALSE(capture.fallback);
    EXPECT_EQ(capture.score.schema_revision, GuitarScore::kInstructionSchema);
    EXPECT_FALSE(capture.score.lane_spans.empty());
    // A gesture must start on tick 15360 exactly, where the shot begins.
    EXPECT_TRUE(std::any_of(capture.score.gestures.begin(), capture.score.gestures.end(),
                            [](const GuitarGesture& g) { return g.onset == 4 * kBar; }));
    EXPECT_TRUE(Accompaniment::validate(*plan).has_value());
    const auto again = guitar_capture::check_captured_performance(capture, b.performance.song);
    EXPECT_TRUE(again.has_value()) << message(again.error());

    GuitarCapture tampered = capture;
    tampered.score.notes.front().velocity = static_cast<std::uint8_t>(tampered.score.notes.front().velocity ^ 1);
    const auto refused = guitar_capture::check_captured_performance(tampered, b.performance.song);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(message(refused.error()),
              "invalid generation options: captured guitar performance differs from its canonical sources");
  }
}

// A picked guitar starts each chord on one string, so its first captured
// gesture is no complete chord template for the hold and the shot.
TEST(BandGuitar, MissingChordTemplateRetriesWithControlEntries) {
  Band b = controlled_band("pop");
  b.band.generation_options.guitar->playing_mode = 1;
  // The section entries are what the capture reads, so setting the mode on the band alone would
  // leave the part unchanged.
  for (auto& [id, settings] : b.sections) settings.generation_options.guitar->playing_mode = 1;
  auto sources = guitar_capture::capture_band_guitar(b.song, b.performance, b.band, b.sections, true, nullptr);
  ASSERT_TRUE(sources.has_value()) << sources.error();

  // Repeats the first attempt the finish makes, with the control-entry policy off, to show that it
  // fails for this band.
  const auto plain =
      assembly::compose_controlled_guitar(b.performance.song, *sources, b.performance.occurrences, true, false);
  ASSERT_FALSE(plain.has_value());
  // The wording matters beyond display: the finish compares the message with this exact text to
  // decide whether to retry. If the composer's message and the constant drift apart, the retry
  // stops happening and the failure is returned instead.
  EXPECT_EQ(message(plain.error()),
            "guitar source composition: controlled source span lacks its complete captured chord-entry template");

  const auto plan = guitar_finish::finish_guitar(
      GuitarFinishInput{b.performance, b.band, b.sections, true, *sources, nullptr, unfinished_plan(b)});
  ASSERT_TRUE(plan.has_value()) << plan.error();
  const GuitarCapture& capture = *plan->guitar_capture;
  // The fallback is tested first when the revision is chosen, so it gives 4 even though played
  // controls alone would give 2.
  EXPECT_EQ(capture.revision, 4u);
  EXPECT_TRUE(capture.fallback);
  // The hold strikes the whole captured chord, its notes keyed as control
  // entries.
  const auto strike = std::find_if(capture.score.gestures.begin(), capture.score.gestures.end(),
                                   [](const GuitarGesture& g) { return g.onset == kBar; });
  ASSERT_NE(strike, capture.score.gestures.end());
  // The ids in a gesture are used as indexes into the score's notes.
  for (const std::uint64_t id : strike->notes) {
    EXPECT_GE(capture.score.notes[id].origin_id, ControlEntryLimits::kReservedOrigin);
  }
  const auto again = guitar_capture::check_captured_performance(capture, b.performance.song);
  EXPECT_TRUE(again.has_value()) << message(again.error());

  // Stored as if composed without the policy, the capture is refused.
  GuitarCapture without = capture;
  // Both fields are reset so that the capture looks like a plain controlled one. The check then
  // composes without the policy and fails in the composition itself, which is why the message is
  // the template one and not the one about a differing performance.
  without.revision = 2;
  without.fallback = false;
  const auto refused = guitar_capture::check_captured_performance(without, b.performance.song);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(message(refused.error()),
            "invalid generation options: guitar source composition: controlled source span lacks its complete "
            "captured chord-entry template");
}

// Silences over played notes and nothing else: the middle of the Am bar,
// and from the second half of F to the second beat of G.
constexpr std::array<std::pair<Tick, Tick>, 2> kSilences{
    {{kBar + 960, kBar + 1920}, {2 * kBar + 1920, 3 * kBar + 960}}};

Band silenced_band(std::string_view style) {
  Band b = band_in(style);
  b.performance.song.schema_version = 3;
  // The spans are 4800 to 5760, inside one chord, and 9600 to 12480, which crosses the change from
  // F to G at 11520.
  for (const auto& [start, end] : kSilences) {
    b.performance.song.playback_instructions.push_back({start, end, 3, sequencer::InstructionPart::Comping});
  }
  return b;
}

TEST(BandGuitar, SilencesAloneStopTheNotesAndResumeAfterThem) {
  for (const char* style : {"pop", "rock", "country", "funk", "reggae"}) {
    SCOPED_TRACE(style);
    const Band b = silenced_band(style);
    // The plain assembly of the captured notes sounds through the silences.
    auto sources = guitar_capture::capture_band_guitar(b.song, b.performance, b.band, b.sections, true, nullptr);
    ASSERT_TRUE(sources.has_value()) << sources.error();
    // This assembly does not apply the silences, so it gives the notes as they would sound without
    // them. The check below on each span keeps the test honest: had nothing been sounding there,
    // the later test for quiet would pass without proving anything.
    const auto plain = assembly::assemble_guitar_score(b.performance.song, *sources, b.performance.occurrences, false);
    ASSERT_TRUE(plain.has_value()) << message(plain.error());
    for (const auto& [start, end] : kSilences) {
      // Overlap is half-open at both ends. For the span 4800 to 5760, a note that ends at 4800 or
      // starts at 5760 does not count, while one that ends at 4801 does.
      EXPECT_TRUE(std::any_of(plain->notes.begin(), plain->notes.end(),
                              [&](const GuitarNote& n) { return n.onset < end && n.gate_end > start; }));
    }

    const auto plan = generate_controlled(b);
    ASSERT_TRUE(plan.has_value()) << plan.error();
    const GuitarCapture& capture = *plan->guitar_capture;
    const GuitarScore& score = capture.score;
    EXPECT_EQ(capture.revision, 2u);
    EXPECT_EQ(score.schema_revision, GuitarScore::kInstructionSchema);
    ASSERT_EQ(score.lane_spans.size(), kSilences.size());
    for (std::size_t i = 0; i < kSilences.size(); ++i) {
      const auto [start, end] = kSilences[i];
      // Spans are compared by index, so they must come out in the order in which the instructions
      // were added.
      EXPECT_EQ(score.lane_spans[i], (LaneSpan{start, end, 3, sequencer::InstructionPart::Comping}));
      EXPECT_TRUE(std::any_of(score.ranges.begin(), score.ranges.end(), [&](const ScoreRange& r) {
        return r == ScoreRange{start, end, ScoreRange::kSilence};
      }));
      // Nothing sounds inside; the notes before end by its start.
      for (const GuitarNote& n : score.notes) EXPECT_FALSE(n.onset < end && n.gate_end > start) << n.onset;
      // Some note must end within the last quarter before the silence, for the first span after
      // tick 3840 and no later than 4800. Without this, a part that dropped the earlier notes
      // altogether would pass.
      EXPECT_TRUE(std::any_of(score.notes.begin(), score.notes.end(),
                              [&](const GuitarNote& n) { return n.gate_end <= start && n.gate_end + 960 > start; }));
      // The chord sounding at the silence's end is struck again before it ends.
      const Tick chord_end = (end / kBar + 1) * kBar;
      // The division rounds down to the bar holding the end, and adding one gives the next
      // barline. An end at 5760 gives 7680 and an end at 12480 gives 15360. This is the chord's
      // end only because chords here last one bar.
      EXPECT_TRUE(std::any_of(score.gestures.begin(), score.gestures.end(),
                              [&](const GuitarGesture& g) { return g.onset >= end && g.onset < chord_end; }));
    }
    EXPECT_TRUE(Accompaniment::validate(*plan).has_value());
    const auto again = guitar_capture::check_captured_performance(capture, b.performance.song);
    EXPECT_TRUE(again.has_value()) << message(again.error());

    GuitarCapture tampered = capture;
    tampered.score.notes.back().velocity = static_cast<std::uint8_t>(tampered.score.notes.back().velocity ^ 1);
    const auto refused = guitar_capture::check_captured_performance(tampered, b.performance.song);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(message(refused.error()),
              "invalid generation options: captured guitar performance differs from its canonical sources");
  }
}

TEST(BandGuitar, TamperedPlansAreRefused) {
  const Band b = band_in("pop");
  const auto plan = generate(b, nullptr);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  const std::string options = "invalid generation options: ";
  // Each case makes a single change to a valid plan and names the full message expected. The
  // version case has no options prefix because it is reported as a song model error.
  const struct {
    const char* name;
    std::function<void(Accompaniment&)> tamper;
    std::string expected;
  } cases[] = {
      {"request without capture", [](Accompaniment& p) { p.guitar_capture.reset(); },
       options + "requested guitar has no captured performance"},
      {"seeds at version 3", [](Accompaniment& p) { p.schema_version = 3; },
       "invalid song model: unsupported accompaniment schema version 3"},
      {"clock", [](Accompaniment& p) { p.guitar_capture->score.tempo = 101.0f; },
       options + "captured guitar source clock/options disagree"},
      {"section asks for no guitar",
       [](Accompaniment& p) { p.section_settings.at("chorus").generation_options.guitar.reset(); },
       options + "captured guitar source disagrees with its requested membership/renderer/setup"},
      {"capo differs", [](Accompaniment& p) { p.section_settings.at("verse").generation_options.guitar->capo = 2; },
       options + "captured guitar source disagrees with its requested membership/renderer/setup"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per case keeps one change from carrying over into the next.
    Accompaniment tampered = *plan;
    c.tamper(tampered);
    // Only the plan is given, so these refusals come from disagreements within it, such as a score
    // at 101 BPM in a plan at 100.
    const auto checked = Accompaniment::validate(tampered);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(message(checked.error()), c.expected);
  }
}

TEST(BandGuitar, LockedSectionsKeepTheirScores) {
  const Band first = band_in("pop");
  const auto before = generate(first, nullptr);
  ASSERT_TRUE(before.has_value()) << before.error();

  Band second = band_in("pop");
  // A value of 1 in the guitar's slot is what makes the capture reuse the stored score instead of
  // composing.
  second.sections.at("verse").generation_options.track_locks[kGuitarPlayer] = 1;
  second.sections.at("verse").generation_options.base_seed = 99;  // a new seed does not change a locked part
  // The chorus gets the same new seed but no lock, so it serves as the contrast: it is composed
  // again and its notes must differ.
  second.sections.at("chorus").generation_options.base_seed = 99;
  const auto after = generate(second, &*before);
  ASSERT_TRUE(after.has_value()) << after.error();
  // The whole source is compared, not just its notes. That also covers the boundary step, which is
  // told the locked ids so that it leaves their scores as captured even when a neighbour changes.
  EXPECT_EQ(after->guitar_capture->sources.at("verse"), before->guitar_capture->sources.at("verse"));
  EXPECT_NE(after->guitar_capture->sources.at("chorus").score->notes,
            before->guitar_capture->sources.at("chorus").score->notes);

  Band moved = second;
  // The capo is part of the setup a locked score depends on, unlike the seed, so changing it
  // breaks the lock's conditions.
  moved.sections.at("verse").generation_options.guitar->capo = 3;
  const auto refused =
      guitar_capture::capture_band_guitar(moved.song, moved.performance, moved.band, moved.sections, false, &*before);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            "The locked guitar source has incompatible harmony, clock, tuning, physical limits or renderer. Unlock "
            "guitar before changing those inputs.");
  // The verse is still locked here, but no previous plan is given. That is refused before the
  // config or the chart is compared.
  const auto unlocked_previous = guitar_capture::capture_band_guitar(second.song, second.performance, second.band,
                                                                     second.sections, false, nullptr);
  ASSERT_FALSE(unlocked_previous.has_value());
  EXPECT_EQ(unlocked_previous.error(), "The locked guitar source has no captured previous performance.");
}

TEST(SampledSeeds, LocksTakeThePreviousSeeds) {
  const std::array<std::uint8_t, kPlayerCount> bass_locked{1, 0, 0, 0};
  const std::array<std::uint8_t, kPlayerCount> none{};
  EXPECT_EQ(*motif::check_seed_lock_voice(1, 2, none, std::nullopt), (SeedPair{1, 2}));
  // With only the first player locked, the first seed comes from the previous pair and the second
  // stays new: 7 replaces 1, 2 is kept and the earlier 8 is not used.
  EXPECT_EQ(*motif::check_seed_lock_voice(1, 2, bass_locked, SeedPair{7, 8}), (SeedPair{7, 2}));
  // A lock with no earlier pair is an error and does not fall back to the new seeds, while the
  // unlocked call above needs no earlier pair.
  const auto refused = motif::check_seed_lock_voice(1, 2, bass_locked, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(message(refused.error()),
            "locked accompaniment is incompatible: captured sampled-seed locks require a verifiable previous voice");
}

}  // namespace
}  // namespace qz::arranger
