/*
 * Builds keyboard captures from a small two-section chart and checks the resulting plan, the
 * projected notes and the exact error texts. A test makes a song, compiles it into a performance,
 * and passes both with section settings to the builder, which adds the capture to a freshly made
 * band plan. Results of one build serve as input to another where locks and rebuilding are tested.
 * Parts are compared as whole values, so settings that should not matter are held equal between
 * the builds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "arranger-core/comp/keys/test_songs.hpp"
#include "arranger-core/model/keyboard_part.hpp"
#include "sequencer-core/model/performance.hpp"

namespace qz::arranger {
namespace {

using sequencer::InstructionPart;
using sequencer::PerformanceSequence;
using sequencer::Song;

// Verse A (C, Am7) and chorus B (F, G7), one bar per chord, in `meter`.
Song verse_chorus(rhythm::TimeSignature meter = {4, 4}, std::uint16_t tpq = 480) {
  // Multiplying before dividing keeps the bar exact: 6/8 at 480 ticks per quarter gives 480 * 4 *
  // 6 / 8 = 1440, and 7/8 at 240 gives 840.
  const std::uint64_t bar = std::uint64_t{tpq} * 4 * meter.numerator / meter.denominator;
  Song song = testing::chart({{"C", bar}, {"Am7", bar}, {"F", bar}, {"G7", bar}}, meter, tpq, 110.0f);
  // The sections meet at the third bar without a gap. In 4/4 at 480 ticks, A covers 0 to 3840 and
  // B 3840 to 7680.
  song.sections = {{"A", "Verse", 0, 2 * bar, 1.0f, 2}, {"B", "Chorus", 2 * bar, 4 * bar, 1.0f, 4}};
  return song;
}

sequencer::CompiledPerformance perform(const Song& song, PerformanceSequence sequence = {}) {
  auto compiled = Song::compile_performance(song, sequence);
  EXPECT_TRUE(compiled) << sequencer::message(compiled.error());
  return *compiled;
}

// The band's plan before the keyboard joins it: every performed section
// has its settings entry, as in any arranged plan.
Accompaniment band_plan(const sequencer::CompiledPerformance& performed) {
  Accompaniment plan;
  // This number comes back later as the capture's plan_schema_version, and again as the plan's
  // version once the capture is stripped.
  plan.schema_version = 2;
  plan.tempo = performed.song.tempo_bpm;
  plan.time_signature = performed.song.time_signature;
  plan.ticks_per_quarter = performed.song.ticks_per_quarter;
  plan.timeline_length = performed.song.length_ticks;
  plan.occurrences = performed.occurrences;
  for (const auto& occurrence : performed.occurrences) {
    // A section played several times occurs repeatedly in the list; try_emplace keeps its first
    // entry.
    plan.section_settings.try_emplace(occurrence.section_id, SectionSettings{"pop", std::nullopt, {}});
  }
  return plan;
}

// Pattern 0 leaves the choice to the style, while any other value fixes it.
SectionSettings keys_settings(std::string style, std::uint8_t mode = 1, std::uint8_t pattern = 0) {
  SectionSettings s;
  s.style_id = std::move(style);
  s.generation_options.keyboard = KeyboardSettings{mode, 1, pattern};
  // An explicit straight feel overrides the style's own groove feel. Without it, parts built for
  // two styles could differ by more than their pattern, and the equality checks between styles
  // would not hold.
  s.generation_options.feel = rhythm::Feel::straight();
  return s;
}

// Gives the builder a new band plan on each call, so nothing carries over between builds except
// what is passed as `previous`.
Result<Accompaniment, AccompanimentError> build(const Song& song, const sequencer::CompiledPerformance& performed,
                                                const SectionSettings& defaults,
                                                const std::map<std::string, SectionSettings>& requested = {},
                                                const Accompaniment* previous = nullptr) {
  return KeyboardPart::build_for_section(song, performed, defaults, requested, previous, band_plan(performed));
}

TEST(KeyboardCaptureTest, BuildsAndProjectsChartsInSeveralStylesAndMeters) {
  struct Case {
    const char* style;
    rhythm::TimeSignature meter;
    std::uint16_t tpq;
    PerformanceSequence sequence;
  };
  // The cases vary bar length, tick resolution and playing order. The bebop case repeats A before
  // B, and the folk case plays B, A, B, so a section's single part has to serve several
  // occurrences.
  const Case cases[] = {
      {"pop", {4, 4}, 480, {}},   {"bebop", {4, 4}, 960, {{{"v", "A", 2}, {"c", "B", 1}}}},
      {"metal", {3, 4}, 480, {}}, {"folk", {6, 8}, 480, {{{"c", "B", 1}, {"v", "A", 1}, {"c2", "B", 1}}}},
      {"house", {7, 8}, 240, {}}, {"pop-ballad", {5, 4}, 480, {}},
  };
  for (const Case& c : cases) {
    const Song song = verse_chorus(c.meter, c.tpq);
    const auto performed = perform(song, c.sequence);
    auto plan = build(song, performed, keys_settings(c.style));
    ASSERT_TRUE(plan) << c.style << ": " << message(plan.error());
    EXPECT_TRUE(Accompaniment::validate(*plan)) << c.style;
    EXPECT_EQ(plan->schema_version, kKeyboardCaptureSchemaVersion);
    const KeyboardCapture& kc = *plan->keyboard_capture;
    // The plan's own version moves into the capture, while the plan itself now carries the
    // keyboard schema version.
    EXPECT_EQ(kc.plan_schema_version, 2u);
    EXPECT_EQ(kc.sources, performed.occurrences);
    EXPECT_EQ(kc.parts.size(), 2u);  // one per section, however often it is played
    EXPECT_EQ(kc.timeline_length, performed.song.length_ticks);
    auto events = KeyboardPart::project_events(kc);
    ASSERT_TRUE(events) << c.style << ": " << events.error();
    // Every occurrence sounds.
    for (const auto& occurrence : performed.occurrences) {
      // A note counts only if it lies wholly inside the occurrence, so one ringing over from the
      // section before cannot satisfy the check.
      EXPECT_TRUE(std::ranges::any_of(events->notes,
                                      [&](const KeyboardNote& n) {
                                        return n.start >= occurrence.performance_start &&
                                               n.end <= occurrence.performance_end;
                                      }))
          << c.style << " " << occurrence.step_id;
    }
    EXPECT_TRUE(keys::check_keyboard_notes(*events, kc.timeline_length)) << c.style;
  }
}

TEST(KeyboardCaptureTest, WithoutKeyboardSectionsThePlanComesBackUnchanged) {
  const Song song = verse_chorus();
  const auto performed = perform(song);
  SectionSettings off = keys_settings("pop");
  off.generation_options.keyboard.reset();
  auto unchanged = build(song, performed, off);
  ASSERT_TRUE(unchanged);
  // Compares the entire plan, so a changed version, an empty capture or copied keyboard fields
  // would all fail here.
  EXPECT_EQ(*unchanged, band_plan(performed));

  sequencer::CompiledPerformance silent = performed;
  // With nothing performed, the default settings alone decide: keyboard off returns the plan as it
  // was, keyboard on is refused.
  silent.occurrences.clear();
  EXPECT_EQ(*KeyboardPart::build_for_section(song, silent, off, {}, nullptr, band_plan(silent)), band_plan(silent));
  auto refused = KeyboardPart::build_for_section(song, silent, keys_settings("pop"), {}, nullptr, band_plan(silent));
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "invalid generation options: Keyboard needs a source section.");
}

// A has no requested entry and falls back to the default settings, where the keyboard is off; B
// has its own entry with the keyboard on. Only B may get a part, yet both sections' settings
// entries receive their keyboard fields.
TEST(KeyboardCaptureTest, SectionSettingsAndTheirFields) {
  const Song song = verse_chorus();
  const auto performed = perform(song);
  SectionSettings chorus = keys_settings("jazz", 2, 3);
  chorus.generation_options.seed_offsets[kKeysPlayer] = 5;
  std::map<std::string, SectionSettings> requested = {{"B", chorus}};
  SectionSettings verse_off = keys_settings("pop");
  verse_off.generation_options.keyboard.reset();
  Accompaniment plan = band_plan(performed);
  plan.section_settings = {{"A", verse_off}, {"B", chorus}};
  // The plan is passed by copy, so the same one can be used again for the refused build below.
  auto built = KeyboardPart::build_for_section(song, performed, verse_off, requested, nullptr, plan);
  ASSERT_TRUE(built) << message(built.error());
  EXPECT_EQ(built->keyboard_capture->parts.size(), 1u);
  EXPECT_TRUE(built->keyboard_capture->parts.contains("B"));
  // The first occurrence is A: the plan-wide keys fields come from its (default) settings.
  EXPECT_FALSE(built->generation_options.keyboard);
  EXPECT_EQ(built->section_settings.at("B").generation_options.keyboard, (KeyboardSettings{2, 1, 3}));
  EXPECT_EQ(built->section_settings.at("B").generation_options.seed_offsets[kKeysPlayer], 5u);

  // Invalid options of a section pass up unchanged.
  requested["B"].generation_options.humanize = 2.0f;
  auto refused = KeyboardPart::build_for_section(song, performed, verse_off, requested, nullptr, plan);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "invalid generation options: humanize must be finite and in 0..=1");
}

TEST(KeyboardCaptureTest, PatternComesFromTheOptionsThenTheStyle) {
  const Song song = verse_chorus();
  const auto performed = perform(song);
  // Mode, seed and feel are the same for each call, so two results can differ only through the
  // style and the pattern byte.
  auto parts = [&](const char* style, std::uint8_t pattern) {
    auto plan = build(song, performed, keys_settings(style, 1, pattern));
    EXPECT_TRUE(plan) << style << ": " << message(plan.error());
    return plan->keyboard_capture->parts;
  };
  // A ballad breaks its chords whatever its menu group; the byte overrides both.
  EXPECT_EQ(parts("pop-ballad", 0), parts("pop", 2));
  // Shows that patterns 1 and 2 really compose different parts; otherwise the equalities around it
  // would prove nothing.
  EXPECT_NE(parts("pop", 0), parts("pop", 2));
  EXPECT_EQ(parts("pop-ballad", 4), parts("pop", 4));
  EXPECT_EQ(parts("jazz", 0), parts("pop", 3));   // Jazz group
  EXPECT_EQ(parts("metal", 0), parts("pop", 4));  // Metal group

  SectionSettings unknown = keys_settings("no-such-style");
  // The id is looked up only when a section is composed, and the lookup error reaches the caller
  // unwrapped.
  auto refused = build(song, performed, unknown);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "unknown style id `no-such-style`");
}

// A locked build must return the previous parts unchanged, or refuse with one fixed message when
// there is no previous plan or the chart under the section differs.
TEST(KeyboardCaptureTest, LockedPartsAreCarriedWhileTheirSourceMatches) {
  const Song song = verse_chorus();
  const auto performed = perform(song);
  auto first = build(song, performed, keys_settings("pop"));
  ASSERT_TRUE(first);
  SectionSettings locked = keys_settings("pop");
  locked.generation_options.track_locks[kKeysPlayer] = 1;
  locked.generation_options.base_seed = 99;  // would compose differently
  auto again = build(song, performed, locked, {}, &*first);
  ASSERT_TRUE(again) << message(again.error());
  // The new seed would lead to other parts if the lock were ignored, so equality shows that the
  // old ones were carried over.
  EXPECT_EQ(again->keyboard_capture->parts, first->keyboard_capture->parts);

  const char* kLock = "locked accompaniment is incompatible: Keyboard lock needs the same source, chords and meter.";
  // No previous plan is passed here, so the lock has nothing to carry over.
  EXPECT_EQ(message(build(song, performed, locked).error()), kLock);
  struct Case {
    const char* name;
    std::function<void(Song&)> change;
  };
  // Both changes leave the section ranges alone, so the occurrence is still found in the previous
  // capture and the refusal has to come from comparing the chords. The first change alters only
  // the spelling of the symbol.
  const Case cases[] = {
      {"symbol written differently", [](Song& s) { (void)s.chords[1].set_symbol_text("Am 7"); }},
      {"rest became a chord",
       [](Song& s) {
         // Symbol and quality are set together to turn the first chord into a rest.
         s.chords[0].symbol = "N.C.";
         s.chords[0].quality = sequencer::kLabelledChordCode;
       }},
  };
  for (const Case& c : cases) {
    // Each case starts from its own copy of the song, so the changes do not add up.
    Song changed = song;
    c.change(changed);
    if (std::string_view(c.name) == "rest became a chord") {
      // The previous plan had the rest; the new chart has the chord.
      auto with_rest = build(changed, perform(changed), keys_settings("pop"));
      ASSERT_TRUE(with_rest) << message(with_rest.error());
      // The roles are swapped for this case: the capture comes from the chart with the rest, and
      // the locked build uses the original song.
      EXPECT_EQ(message(build(song, performed, locked, {}, &*with_rest).error()), kLock) << c.name;
    } else {
      EXPECT_EQ(message(build(changed, perform(changed), locked, {}, &*first).error()), kLock) << c.name;
    }
  }
}

// The second build starts from a plan that already has a capture. Its plan_schema_version must
// stay 2 rather than become the keyboard schema version, or stripping the capture could not
// restore the band's version.
TEST(KeyboardCaptureTest, RebuildingKeepsThePlansOwnVersion) {
  const Song song = verse_chorus();
  const auto performed = perform(song);
  auto first = build(song, performed, keys_settings("pop"));
  ASSERT_TRUE(first);
  auto again = KeyboardPart::build_for_section(song, performed, keys_settings("jazz"), {}, nullptr, *first);
  ASSERT_TRUE(again) << message(again.error());
  EXPECT_EQ(again->schema_version, kKeyboardCaptureSchemaVersion);
  EXPECT_EQ(again->keyboard_capture->plan_schema_version, 2u);
  Accompaniment stripped = *again;
  Accompaniment::strip_keyboard_capture(stripped);
  EXPECT_EQ(stripped.schema_version, 2u);
}

TEST(KeyboardCaptureTest, OnlyPlainInstructionsBecomeKeyboardControls) {
  Song song = verse_chorus();
  song.schema_version = 3;
  // Two instructions belong to bass and drums and two to comping. Only the comping pair may reach
  // the capture's controls, with ticks and kinds unchanged.
  song.playback_instructions = {{0, 960, 1, InstructionPart::Bass},
                                {960, 1920, 2, InstructionPart::Drums},
                                {2000, 2600, 1, InstructionPart::Comping},
                                {5000, 5400, 4, InstructionPart::Comping}};
  const auto performed = perform(song);
  auto plan = build(song, performed, keys_settings("pop"));
  ASSERT_TRUE(plan) << message(plan.error());
  EXPECT_EQ(plan->keyboard_capture->controls,
            (std::vector<sequencer::PlaybackInstruction>{{2000, 2600, 1, InstructionPart::Comping},
                                                         {5000, 5400, 4, InstructionPart::Comping}}));
  auto events = KeyboardPart::project_events(*plan->keyboard_capture);
  ASSERT_TRUE(events);
  // The hold strikes Am7 at 2000, the shot G7 at 5000.
  EXPECT_TRUE(
      std::ranges::any_of(events->notes, [](const KeyboardNote& n) { return n.start == 2000 && n.end == 2600; }));
  // The hold above lasts to the end of its instruction at 2600. This stroke ends after 120 ticks,
  // at 5120, although its instruction runs on to 5400.
  EXPECT_TRUE(
      std::ranges::any_of(events->notes, [](const KeyboardNote& n) { return n.start == 5000 && n.end == 5120; }));
}

// Changes one thing at a time in a valid capture and expects the message of the matching check, so
// a refusal for another reason also fails the test.
TEST(KeyboardCaptureTest, ValidationRefusesATamperedCapture) {
  const Song song = verse_chorus();
  const auto performed = perform(song);
  auto plan = build(song, performed, keys_settings("pop"));
  ASSERT_TRUE(plan);
  struct Case {
    const char* name;
    std::function<void(KeyboardCapture&)> change;
    const char* expected;
  };
  const Case cases[] = {
      {"voicing changed",
       [](KeyboardCapture& k) {
         // The first chord of A is C major; 60, 63, 67 has an E flat where the chord needs E, so
         // the fingering contradicts the harmony.
         k.parts["A"].chords[0].notes = {60, 63, 67};
       },
       "invalid song model: Keyboard fingering does not fit its harmony."},
      {"note moved off its grip", [](KeyboardCapture& k) { k.parts["A"].performance.notes[0].key = 61; },
       "invalid song model: Keyboard note outside its written grip."},
      {"velocity out of range", [](KeyboardCapture& k) { k.parts["B"].performance.notes[0].velocity = 0; },
       "invalid song model: Invalid, unsorted or silenced keyboard note."},
      {"orphan continuation",
       [](KeyboardCapture& k) {
         // A control of kind 0 continues an earlier hold, but this one starts at tick 0 and is the
         // only control, so there is no chord for it to continue.
         k.controls = {{0, 10, 0, InstructionPart::Comping}};
       },
       "invalid song model: A keyboard hold continuation needs its preceding chord."},
  };
  for (const Case& c : cases) {
    // Works on a copy, so the next case starts again from the valid plan.
    Accompaniment tampered = *plan;
    c.change(*tampered.keyboard_capture);
    auto checked = Accompaniment::validate(tampered);
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(message(checked.error()), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace qz::arranger
