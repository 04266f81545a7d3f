/*
 * Pins down which plans `Accompaniment::validate` accepts, the exact message for the ones it
 * refuses, and how the helpers around it copy, strip and extend a plan. Small builders make a
 * valid plan, `with` or a local lambda changes a copy of it, and `run` compares the first error
 * with the expected text. Because validation stops at the first broken rule, a case has to keep
 * the earlier rules satisfied to reach the rule it is about. Plans are built afresh for each table
 * row, so rows share no state beyond the read-only style registry. Message texts are compared in
 * full, so rewording an error means changing the tables here.
 */
#include "arranger-core/accompaniment/accompaniment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "arranger-core/style/registry.hpp"

namespace qz::arranger {
namespace {

// The base for most cases: one 4/4 bar, since 4 quarters of 480 ticks make 1920. The timeline
// length must be set here because its default of 0 is refused by validation.
Accompaniment plain_plan() {
  Accompaniment plan;
  plan.schema_version = 1;
  plan.tempo = 120.0f;
  plan.time_signature = {4, 4};
  plan.ticks_per_quarter = 480;
  plan.timeline_length = 1920;
  return plan;
}

// The timeline rule looks at start plus length: on the 1920-tick plan, start 1900 with length 21
// ends at 1921 and is refused.
PartEvent event(std::uint64_t start, std::uint64_t length) {
  PartEvent e;
  e.start = start;
  e.length = length;
  e.velocity = 90;
  return e;
}

// The source span starts at 0 and takes its length from the performed span, so the two always
// agree. For example, ("b", 960, 1920) reads source ticks 0 to 960 and performs them at 960 to
// 1920, with repeat index 0.
SectionOccurrence occurrence(std::string section, std::uint64_t start, std::uint64_t end) {
  return SectionOccurrence{"step-" + section, section, 0, end - start, start, end, 0};
}

// No manifest is captured, so the style has to be resolved through the registry by its id. The
// options are defaults: a section set up this way has no keyboard or guitar, whatever the
// plan-wide options say.
SectionSettings settings_for(std::string_view style) {
  SectionSettings s;
  s.style_id = std::string(style);
  return s;
}

// A keyboard part of one C major chord over `length` ticks at 480 ticks per
// quarter, its root sounding throughout.
KeyboardPart sounding_part(std::uint64_t length) {
  // `length` sets the chord end, the note length and the part length together. It must equal the
  // source length of the section that the part serves, or validation reports a membership error.
  KeyboardPart part;
  part.chords = {KeyboardChord{"C", {60, 64, 67}, 0, length}};
  part.performance.notes = {KeyboardNote{0, length, 60, 80, 1}};
  part.length = length;
  part.ticks_per_quarter = 480;
  return part;
}

// A plan with one keyboard section "a" over the whole timeline; the
// section has its settings entry, as every arranged plan must.
Accompaniment keyboard_plan() {
  // The keyboard is switched on both plan-wide and in section "a", because a section's options
  // replace the plan-wide ones. With only the plan-wide switch, the part for "a" would belong to a
  // section without keys.
  Accompaniment plan = plain_plan();
  plan.generation_options.keyboard = KeyboardSettings{1, 0, 0};
  plan.section_settings["a"] = settings_for("pop");
  plan.section_settings["a"].generation_options.keyboard = KeyboardSettings{1, 0, 0};
  // The record reads 7 while the capture is attached; the plan's real version, 2, is kept in the
  // capture below and is the one judged against the schema table.
  plan.schema_version = kKeyboardCaptureSchemaVersion;
  KeyboardCapture kc;
  kc.sources = {occurrence("a", 0, 1920)};
  kc.parts["a"] = sounding_part(1920);
  kc.timeline_length = 1920;
  kc.ticks_per_quarter = 480;
  kc.plan_schema_version = 2;
  // Occurrences that are present must equal the capture's sources. Tests that alter the sources
  // either copy them here again or clear this list, which is also accepted.
  plan.occurrences = kc.sources;
  plan.keyboard_capture = kc;
  return plan;
}

// One table row. The plan is a factory rather than a value, so it is built only when the row runs
// and a change in one row cannot reach another.
struct Case {
  const char* name;
  std::function<Accompaniment()> plan;
  const char* expected;  // nullptr: valid
};

// The fatal assertion leaves only this function, so the remaining rows of the caller's loop still
// run. The message is streamed only when the expectation fails, so `error()` is not read from a
// successful result.
void run(const Case& c) {
  auto checked = Accompaniment::validate(c.plan());
  if (c.expected == nullptr) {
    EXPECT_TRUE(checked) << c.name << ": " << message(checked.error());
  } else {
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(message(checked.error()), c.expected) << c.name;
  }
}

// Takes the plan by value and returns the changed copy, so the caller's plan stays as it was.
// Without a second argument the change applies to a fresh `plain_plan`.
Accompaniment with(std::function<void(Accompaniment&)> change, Accompaniment plan = plain_plan()) {
  change(plan);
  return plan;
}

// Neither dereference is checked, so the id must be a registered style. The reference points into
// the shared registry; assigning it to a plan's manifest makes a copy that can be edited freely.
const StyleManifest& manifest(std::string_view id) { return **registry::shared_registry().lookup(id); }

// Whether a version is accepted depends on what the plan carries: 4 needs seeds or slow practice
// here, 5 a rhythm capture, 6 a chart meter capture. The same number is therefore valid in one row
// and refused in another.
TEST(AccompanimentTest, SchemaVersionRules) {
  const char* v0 = "invalid song model: unsupported accompaniment schema version 0";
  const char* v3 = "invalid song model: unsupported accompaniment schema version 3";
  const char* v4 = "invalid song model: unsupported accompaniment schema version 4";
  const char* v5 = "invalid song model: unsupported accompaniment schema version 5";
  const char* v6 = "invalid song model: unsupported accompaniment schema version 6";
  const char* kEmptyGuitar = "invalid generation options: invalid captured guitar source membership or revision";
  const char* kEmptyRhythm = "invalid song model: rhythm control source: captured rhythm clock differs from its plan";
  // The returned lambda copies `v` and `more`, because it is called from the table loop long after
  // this call has ended. `more` runs after the version is set.
  auto version = [](std::uint32_t v, std::function<void(Accompaniment&)> more = {}) {
    return [v, more] {
      Accompaniment plan = plain_plan();
      plan.schema_version = v;
      if (more) more(plan);
      return plan;
    };
  };
  // An empty seed capture is complete here: the plan has no section settings, and the rule wants
  // exactly one entry per setting.
  auto seeds = [](Accompaniment& p) { p.sampled_seeds = SampledSeedCapture{}; };
  auto rhythm = [](Accompaniment& p) { p.rhythm_capture = RhythmCapture{}; };
  // The capture and the policy are set together because a policy without a capture is refused by
  // the chart pulse rule.
  auto chart = [](Accompaniment& p) {
    p.chart_meter_capture = ChartMeterCapture{};
    p.generation_options.chart_meter = ChartMeterPolicy{};
  };
  auto guitar = [](Accompaniment& p) { p.guitar_capture = GuitarCapture{}; };
  // Slow practice requires a captured manifest, and a manifest in turn requires the matching style
  // id and timbre. Leaving out one of the three would fail a later rule instead of testing the
  // version.
  auto slow = [](Accompaniment& p) {
    p.generation_options.slow_practice = {1, 1};
    p.style_manifest = manifest("pop");
    p.style_id = "pop";
    p.timbre = manifest("pop").timbre;
  };
  // Rows expecting an empty-capture message count as passes of the version rule, since that error
  // comes from a later check. Version 7 without a keyboard capture gets the keyboard message,
  // because that agreement is checked before the schema table.
  const Case cases[] = {
      {"plain 1", version(1), nullptr},
      {"plain 2", version(2), nullptr},
      {"plain 3", version(3), v3},
      {"plain 0", version(0), v0},
      // The version rule passes; an empty capture then fails its own check.
      {"guitar 1", version(1, guitar), kEmptyGuitar},
      {"guitar 3", version(3, guitar), kEmptyGuitar},
      {"guitar 4", version(4, guitar), v4},
      {"seeds 4", version(4, seeds), nullptr},
      {"seeds 3", version(3, seeds), v3},
      {"seeds 5", version(5, seeds), v5},
      {"slow 4", version(4, slow), nullptr},
      {"slow 2", version(2, slow), "invalid song model: unsupported accompaniment schema version 2"},
      {"rhythm 5", version(5, rhythm), kEmptyRhythm},
      {"rhythm 4", version(4, rhythm), v4},
      {"rhythm and seeds 5",
       version(5,
               [&](Accompaniment& p) {
                 // A rhythm capture moves seeds from schema 4 to 5, so this pair passes the
                 // version rule where seeds alone at 5 do not.
                 rhythm(p);
                 seeds(p);
               }),
       kEmptyRhythm},
      {"chart 6", version(6, chart), nullptr},
      {"chart 5", version(5, chart), v5},
      {"chart and rhythm 6",
       version(6,
               [&](Accompaniment& p) {
                 // The chart meter capture sets the version even with a rhythm capture beside it:
                 // 6 is accepted, and the error comes from the rhythm clock.
                 chart(p);
                 rhythm(p);
               }),
       kEmptyRhythm},
      {"plain 6", version(6), v6},
      {"plain 7", version(7), "invalid song model: Keyboard configuration, capture and plan revision disagree."},
  };
  for (const Case& c : cases) run(c);
}

// The four messages follow the stages of the check: configuration against version, clock and
// source map, the single occurrence, then the part's membership and length. A row has to pass the
// earlier stages to show a later message.
TEST(AccompanimentTest, KeyboardRules) {
  const char* kConfig = "invalid song model: Keyboard configuration, capture and plan revision disagree.";
  const char* kClock = "invalid song model: Keyboard source map, controls or clock disagree with the band.";
  const char* kOccurrence = "invalid song model: Invalid keyboard section occurrence.";
  const char* kMembership = "invalid song model: Keyboard section membership or length differs from its source.";
  const Case cases[] = {
      {"valid", keyboard_plan, nullptr},
      {"capture while disabled",
       [] {
         // Both switches have to be cleared, because the keyboard counts as requested when either
         // the plan-wide options or a section's options ask for it.
         return with(
             [](Accompaniment& p) {
               p.generation_options.keyboard.reset();
               p.section_settings["a"].generation_options.keyboard.reset();
             },
             keyboard_plan());
       },
       kConfig},
      {"enabled without capture",
       [] { return with([](Accompaniment& p) { p.generation_options.keyboard = KeyboardSettings{}; }); }, kConfig},
      {"enabled in a section only",
       [] {
         // The section's request alone is enough to demand a capture, although the plan-wide
         // options leave the keyboard off.
         return with([](Accompaniment& p) {
           p.section_settings["a"] = settings_for("pop");
           p.section_settings["a"].generation_options.keyboard = KeyboardSettings{};
         });
       },
       kConfig},
      {"capture with version 2", [] { return with([](Accompaniment& p) { p.schema_version = 2; }, keyboard_plan()); },
       kConfig},
      {"capture version obeys the schema table",
       [] { return with([](Accompaniment& p) { p.keyboard_capture->plan_schema_version = 3; }, keyboard_plan()); },
       "invalid song model: unsupported accompaniment schema version 3"},
      {"clock differs",
       [] { return with([](Accompaniment& p) { p.keyboard_capture->ticks_per_quarter = 960; }, keyboard_plan()); },
       kClock},
      {"occurrences differ",
       [] { return with([](Accompaniment& p) { p.occurrences[0].step_id = "x"; }, keyboard_plan()); }, kClock},
      {"guitar sources differ",
       [] {
         // The capture's version moves to 3, which a plan with a guitar may have, so the refusal
         // concerns the source lists and not the version. It also shows that this comparison runs
         // before the guitar capture's own check, which an empty capture would fail.
         return with(
             [](Accompaniment& p) {
               p.guitar_capture = GuitarCapture{};
               p.keyboard_capture->plan_schema_version = 3;
             },
             keyboard_plan());
       },
       kClock},
      {"no parts", [] { return with([](Accompaniment& p) { p.keyboard_capture->parts.clear(); }, keyboard_plan()); },
       kClock},
      {"non-comping control",
       [] {
         return with(
             [](Accompaniment& p) {
               // Only comping controls belong in a keyboard capture; the same span with the
               // comping part is accepted in the next case.
               p.keyboard_capture->controls.push_back({0, 480, 1, sequencer::InstructionPart::Bass});
             },
             keyboard_plan());
       },
       kClock},
      {"comping control",
       [] {
         return with(
             [](Accompaniment& p) {
               p.keyboard_capture->controls.push_back({0, 480, 1, sequencer::InstructionPart::Comping});
             },
             keyboard_plan());
       },
       nullptr},
      {"control outside the timeline",
       [] {
         return with(
             [](Accompaniment& p) {
               // Tick 4000 lies past the 1920-tick timeline. The row's null expectation is not
               // used, because the loop below picks this case out by name.
               p.keyboard_capture->controls.push_back({0, 4000, 1, sequencer::InstructionPart::Comping});
             },
             keyboard_plan());
       },
       nullptr /* checked below */},
      {"performed length differs from source length",
       [] {
         return with(
             [](Accompaniment& p) {
               // The source now lasts 100 ticks but is still performed over 1920. Copying the
               // sources back to the occurrences keeps the two lists equal; otherwise the earlier
               // source map rule would answer first.
               p.keyboard_capture->sources[0].source_end = 100;
               p.occurrences = p.keyboard_capture->sources;
             },
             keyboard_plan());
       },
       kOccurrence},
      {"empty step id",
       [] {
         return with(
             [](Accompaniment& p) {
               p.keyboard_capture->sources[0].step_id.clear();
               p.occurrences = p.keyboard_capture->sources;
             },
             keyboard_plan());
       },
       kOccurrence},
      {"repeat index 32",
       [] {
         return with(
             [](Accompaniment& p) {
               // The first value out of range: repeat indices run from 0 to 31.
               p.keyboard_capture->sources[0].repeat_index = 32;
               p.occurrences = p.keyboard_capture->sources;
             },
             keyboard_plan());
       },
       kOccurrence},
      {"part length differs",
       [] {
         // The source for "a" spans 1920 ticks, so a part of 960 does not fill it.
         return with([](Accompaniment& p) { p.keyboard_capture->parts["a"] = sounding_part(960); }, keyboard_plan());
       },
       kMembership},
      {"part of a disabled section",
       [] {
         return with(
             [](Accompaniment& p) {
               // These settings have no keyboard and take the place of the plan-wide ones, which
               // still have it on. The capture as a whole is therefore expected, but the part for
               // "a" is not.
               p.section_settings["a"] = settings_for("pop");
               p.sampled_performance_laws.clear();
               p.keyboard_capture->plan_schema_version = 2;
             },
             keyboard_plan());
       },
       kMembership},
      {"unreferenced part",
       [] {
         return with(
             [](Accompaniment& p) {
               // Two sources are followed by three parts. The count is judged with the source map,
               // so the message is the clock one and not the one for an unreferenced part.
               p.keyboard_capture->sources = {occurrence("a", 0, 960), occurrence("b", 960, 1920)};
               p.keyboard_capture->parts["a"] = sounding_part(960);
               p.keyboard_capture->parts["b"] = sounding_part(960);
               p.occurrences.clear();
               p.keyboard_capture->parts["c"] = sounding_part(960);
             },
             keyboard_plan());
       },
       kClock /* three parts for two sources */},
  };
  for (const Case& c : cases) {
    // This row must stay out of `run`, which would read its null expectation as a valid plan.
    // Renaming the row means renaming it here too.
    if (std::string_view(c.name) == "control outside the timeline") {
      auto checked = Accompaniment::validate(c.plan());
      ASSERT_FALSE(checked);
      // Only the error kind is fixed for this case; its wording is left open.
      EXPECT_EQ(checked.error().kind(), AccompanimentErrorKind::InvalidSongModel);
      continue;
    }
    run(c);
  }
  // A part whose section no source names.
  Accompaniment plan = keyboard_plan();
  // Both sources perform "a", so two parts for two sources satisfy the count rule and "z" is left
  // as the part that no source names. Each occurrence reads source ticks 0 to 960, since a section
  // may not appear with two different source spans.
  plan.keyboard_capture->sources = {occurrence("a", 0, 960), occurrence("a", 960, 1920)};
  plan.keyboard_capture->sources[1].step_id = "again";
  plan.keyboard_capture->parts["a"] = sounding_part(960);
  plan.keyboard_capture->parts["z"] = sounding_part(960);
  // Cleared so that the changed sources are not compared with the old single occurrence.
  plan.occurrences.clear();
  EXPECT_EQ(message(Accompaniment::validate(plan).error()), "invalid song model: Unreferenced keyboard source.");
}

// A keyboard plan over `count` sources of one section, 10 ticks each, whose
// step ids are `step_id`.
Accompaniment keyboard_sources(std::size_t count, std::string step_id = "s") {
  // Starting from a valid keyboard plan means that only the number of sources and their step ids
  // vary between callers.
  Accompaniment plan = keyboard_plan();
  // The plan and its capture must carry the same timeline length, so both are set; 512 sources
  // give 5120 ticks.
  plan.timeline_length = 10 * count;
  plan.keyboard_capture->timeline_length = plan.timeline_length;
  plan.keyboard_capture->sources.clear();
  for (std::size_t i = 0; i < count; ++i) {
    // Source i is performed from 10i to 10i + 10, while the source span stays 0 to 10 so that one
    // part serves them all. The modulo keeps the repeat index in range: source 33 is performed at
    // 330 to 340 with index 1.
    plan.keyboard_capture->sources.push_back(
        SectionOccurrence{step_id, "a", 0, 10, 10 * i, 10 * i + 10, static_cast<std::uint16_t>(i % 32)});
  }
  plan.keyboard_capture->parts["a"] = sounding_part(10);
  plan.occurrences = plan.keyboard_capture->sources;
  return plan;
}

// The rows sit on both sides of each limit: 512 sources pass and 513 fail, and a step id may have
// 256 scalars but not 257.
TEST(AccompanimentTest, KeyboardSourceBoundaries) {
  const char* kClock = "invalid song model: Keyboard source map, controls or clock disagree with the band.";
  const char* kOccurrence = "invalid song model: Invalid keyboard section occurrence.";
  std::string wide_256;  // 256 scalars in 768 bytes
  // Each scalar takes three UTF-8 bytes, so the id is far longer than 256 bytes and still
  // accepted. That separates a limit counted in scalars from one counted in bytes.
  for (int i = 0; i < 256; ++i) wide_256 += "\xE4\xB8\xAD";
  // Edits a capture of two sources on a 20-tick timeline. The occurrences are cleared so that an
  // edit need not be repeated there, and the section settings so that every section, including an
  // added "b", falls under the plan-wide keyboard options.
  auto edit = [](std::function<void(KeyboardCapture&)> change) {
    return [change] {
      Accompaniment p = keyboard_sources(2);
      change(*p.keyboard_capture);
      p.occurrences.clear();
      p.section_settings.clear();
      return p;
    };
  };
  const Case cases[] = {
      {"512 sources", [] { return keyboard_sources(512); }, nullptr},
      {"513 sources", [] { return keyboard_sources(513); }, kClock},
      {"ids of 256 scalars", [=] { return keyboard_sources(2, wide_256); }, nullptr},
      {"ids of 257 bytes", [] { return keyboard_sources(2, std::string(257, 's')); }, kOccurrence},
      {"repeat index 31", edit([](KeyboardCapture& k) { k.sources[1].repeat_index = 31; }), nullptr},
      {"gap between sources", edit([](KeyboardCapture& k) {
         // The second source is performed from 11 to 20, leaving tick 10 uncovered, which is
         // allowed. It then lasts 9 ticks, so its source end and its part shrink to match, and it
         // needs its own section because "a" already has the span 0 to 10.
         k.sources[1].section_id = "b";
         k.sources[1].performance_start = 11;
         k.sources[1].source_end = 9;
         k.parts["b"] = sounding_part(9);
       }),
       nullptr},
      {"source before the previous end", edit([](KeyboardCapture& k) {
         // Both ends move by one tick, so the length stays 10 and only the overlap with the first
         // source, which ends at 10, is wrong.
         k.sources[1].performance_start = 9;
         k.sources[1].performance_end = 19;
       }),
       kOccurrence},
      {"source past the timeline", edit([](KeyboardCapture& k) {
         // Still 10 ticks long and clear of the first source, but ending at 21 on a timeline of
         // 20.
         k.sources[1].performance_start = 11;
         k.sources[1].performance_end = 21;
       }),
       kOccurrence},
      {"one section with two source spans", edit([](KeyboardCapture& k) {
         // The span 1 to 11 still has the right length; it is refused because the first source of
         // "a" uses 0 to 10.
         k.sources[1].source_start = 1;
         k.sources[1].source_end = 11;
       }),
       kOccurrence},
  };
  for (const Case& c : cases) run(c);
}

// Stripping has to undo the keys settings as well as the capture, or the plan left behind would
// still request a keyboard that it no longer holds.
TEST(AccompanimentTest, StripKeyboardCaptureRestoresTheConfiguration) {
  Accompaniment plan = keyboard_plan();
  plan.section_settings["a"] = settings_for("pop");
  plan.section_settings["a"].generation_options.keyboard = KeyboardSettings{};
  // The offset, lock and touch mode are set to values other than those they are reset to (0, 0 and
  // 1), so the expectations below can tell a reset from an untouched field.
  plan.section_settings["a"].generation_options.seed_offsets[kKeysPlayer] = 9;
  plan.generation_options.track_locks[kKeysPlayer] = 1;
  plan.generation_options.touch_modes[kKeysPlayer] = 0;
  Accompaniment::strip_keyboard_capture(plan);
  EXPECT_FALSE(plan.keyboard_capture);
  // The version comes back from the capture. Left at 7 without a capture, the plan would be
  // refused.
  EXPECT_EQ(plan.schema_version, 2u);
  EXPECT_FALSE(plan.generation_options.keyboard);
  EXPECT_EQ(plan.generation_options.track_locks[kKeysPlayer], 0);
  EXPECT_EQ(plan.generation_options.touch_modes[kKeysPlayer], 1);
  EXPECT_EQ(plan.section_settings["a"].generation_options.seed_offsets[kKeysPlayer], 0u);
  EXPECT_FALSE(plan.section_settings["a"].generation_options.keyboard);
  EXPECT_TRUE(Accompaniment::validate(plan)) << message(Accompaniment::validate(plan).error());
}

TEST(AccompanimentTest, PlanRules) {
  // A valid slow practice plan exactly at the limit: 175 BPM is the ceiling of the "pop" manifest,
  // and 176 is refused below. The bass event matters, because a plan without events is not held to
  // the ceiling.
  auto slow_plan = [] {
    Accompaniment p = plain_plan();
    p.schema_version = 4;
    p.generation_options.slow_practice = {1, 1};
    p.style_manifest = manifest("pop");
    p.style_id = "pop";
    p.timbre = manifest("pop").timbre;
    p.tempo = 175.0f;
    p.bass_events = {event(0, 480)};
    return p;
  };
  const Case cases[] = {
      {"tempo 20", [] { return with([](Accompaniment& p) { p.tempo = 20; }); }, nullptr},
      {"tempo 320", [] { return with([](Accompaniment& p) { p.tempo = 320; }); }, nullptr},
      {"tempo NaN", [] { return with([](Accompaniment& p) { p.tempo = NAN; }); },
       "invalid song model: accompaniment tempo must be finite and in 20..=320 BPM"},
      {"tempo inf", [] { return with([](Accompaniment& p) { p.tempo = INFINITY; }); },
       "invalid song model: accompaniment tempo must be finite and in 20..=320 BPM"},
      {"tempo 19.99", [] { return with([](Accompaniment& p) { p.tempo = 19.99f; }); },
       "invalid song model: accompaniment tempo must be finite and in 20..=320 BPM"},
      {"slow practice within its ceiling", slow_plan, nullptr},
      {"slow practice without manifest",
       [&] { return with([](Accompaniment& p) { p.style_manifest.reset(); }, slow_plan()); },
       "invalid generation options: slow-practice plans require a captured style manifest"},
      {"slow practice above the ceiling", [&] { return with([](Accompaniment& p) { p.tempo = 176; }, slow_plan()); },
       "invalid generation options: practice tempo exceeds a captured physical planning ceiling"},
      {"slow practice above a section's ceiling",
       [&] {
         return with(
             [](Accompaniment& p) {
               // At 175 BPM the plan still meets its own manifest's ceiling, so it is the
               // section's lower one that refuses it.
               p.section_settings["a"] = settings_for("funk");  // maximum 155
               p.sampled_seeds.reset();
             },
             slow_plan());
       },
       "invalid generation options: practice tempo exceeds a captured physical planning ceiling"},
      {"silent slow practice is not held to the ceiling",
       [&] {
         return with(
             [](Accompaniment& p) {
               // 300 is above the style's ceiling of 175 but within the general range up to 320,
               // which still applies to a silent plan.
               p.tempo = 300;
               p.bass_events.clear();
             },
             slow_plan());
       },
       nullptr},
      {"slow practice requested in a section",
       [&] {
         return with(
             [](Accompaniment& p) {
               // With the plan-wide request removed, the section's own request is what entitles
               // the plan to schema 4.
               p.generation_options.slow_practice = {};
               p.section_settings["a"] = settings_for("pop");
               p.section_settings["a"].generation_options.slow_practice = {1, 1};
               p.occurrences = {occurrence("a", 0, p.timeline_length)};
             },
             slow_plan());
       },
       nullptr},
      {"guitar requested without capture",
       [] { return with([](Accompaniment& p) { p.generation_options.guitar = GuitarConfig{}; }); },
       "invalid generation options: requested guitar has no captured performance"},
      {"guitar requested in a section",
       [] {
         // A section's request needs a captured performance just as a plan-wide one does.
         return with([](Accompaniment& p) {
           p.schema_version = 2;
           p.section_settings["a"] = settings_for("pop");
           p.section_settings["a"].generation_options.guitar = GuitarConfig{};
         });
       },
       "invalid generation options: requested guitar has no captured performance"},
      {"time signature", [] { return with([](Accompaniment& p) {
                                p.time_signature = {4, 3};
                              }); },
       "invalid song model: time-signature denominator 3 must be a power of two in 1..=32"},
      {"ticks per quarter 23", [] { return with([](Accompaniment& p) { p.ticks_per_quarter = 23; }); },
       "invalid song model: accompaniment timeline has invalid resolution or length"},
      {"ticks per quarter 9601", [] { return with([](Accompaniment& p) { p.ticks_per_quarter = 9601; }); },
       "invalid song model: accompaniment timeline has invalid resolution or length"},
      {"empty timeline", [] { return with([](Accompaniment& p) { p.timeline_length = 0; }); },
       "invalid song model: accompaniment timeline has invalid resolution or length"},
      {"options", [] { return with([](Accompaniment& p) { p.generation_options.humanize = 2; }); },
       "invalid generation options: humanize must be finite and in 0..=1"},
      {"chart policy without capture",
       [] { return with([](Accompaniment& p) { p.generation_options.chart_meter = ChartMeterPolicy{}; }); },
       "invalid generation options: chart pulse settings require an explicit schema 6 clock capture"},
      {"seeds without settings",
       [] {
         // Schema and revision are right; the fault is a seed entry for a section that has no
         // settings.
         return with([](Accompaniment& p) {
           p.schema_version = 4;
           p.sampled_seeds = SampledSeedCapture{};
           p.sampled_seeds->seeds_by_section["a"] = {1, 2};
         });
       },
       "invalid generation options: captured sampled seeds require schema 4, revision 1, and exactly "
       "the captured canonical sources"},
      {"seeds revision 2",
       [] {
         // No settings and no entries agree with each other, so only the revision breaks the rule.
         return with([](Accompaniment& p) {
           p.schema_version = 4;
           p.sampled_seeds = SampledSeedCapture{};
           p.sampled_seeds->revision = 2;
         });
       },
       "invalid generation options: captured sampled seeds require schema 4, revision 1, and exactly "
       "the captured canonical sources"},
      {"seeds one per section",
       [] {
         // The opposite mismatch: "b" has settings but no captured seeds.
         return with([](Accompaniment& p) {
           p.schema_version = 4;
           p.section_settings["a"] = settings_for("pop");
           p.section_settings["b"] = settings_for("pop");
           p.sampled_seeds = SampledSeedCapture{};
           p.sampled_seeds->seeds_by_section["a"] = {1, 2};
         });
       },
       "invalid generation options: captured sampled seeds require schema 4, revision 1, and exactly "
       "the captured canonical sources"},
      {"sampled revision 0", [] { return with([](Accompaniment& p) { p.sampled_performance_revision = 0; }); },
       "invalid generation options: unsupported sampled performance revision"},
      {"sampled revision 3", [] { return with([](Accompaniment& p) { p.sampled_performance_revision = 3; }); },
       nullptr},
      {"law of an unknown section", [] { return with([](Accompaniment& p) { p.sampled_performance_laws["a"] = 1; }); },
       "invalid generation options: section sampled performance laws require a captured source and "
       "revision 0, 1, 2 or 3"},
      {"law 4",
       [] {
         // The section exists, so the law itself is refused: 3 is the highest, as `kMaxSampledLaw`
         // says.
         return with([](Accompaniment& p) {
           p.schema_version = 2;
           p.section_settings["a"] = settings_for("pop");
           p.sampled_performance_laws["a"] = 4;
         });
       },
       "invalid generation options: section sampled performance laws require a captured source and "
       "revision 0, 1, 2 or 3"},
      {"bad style id", [] { return with([](Accompaniment& p) { p.style_id = "Pop"; }); },
       "invalid style id `Pop`; use 1..=64 UTF-8 bytes of lowercase ASCII letters, digits, '.', '_' or '-'"},
      {"bad timbre",
       [] {
         // A timbre is checked even when no manifest is attached.
         return with([](Accompaniment& p) {
           p.timbre = StyleManifest::legacy_timbre();
           p.timbre->bass.sustain = 2;
         });
       },
       "invalid style manifest: timbre.bass.sustain must be finite and in 0..=1"},
      {"manifest without style id",
       [] {
         // The timbre already matches, which leaves the absent style id as the only disagreement.
         return with([](Accompaniment& p) {
           p.style_manifest = manifest("pop");
           p.timbre = manifest("pop").timbre;
         });
       },
       "invalid style manifest: accompaniment styleId must match the captured style manifest id"},
      {"manifest with another id",
       [] {
         // "rock" is a well-formed id and passes the format rule; it fails only in the comparison
         // with the manifest's own id.
         return with([](Accompaniment& p) {
           p.style_manifest = manifest("pop");
           p.timbre = manifest("pop").timbre;
           p.style_id = "rock";
         });
       },
       "invalid style manifest: accompaniment styleId must match the captured style manifest id"},
      {"manifest without timbre",
       [] {
         return with([](Accompaniment& p) {
           p.style_manifest = manifest("pop");
           p.style_id = "pop";
         });
       },
       "invalid style manifest: accompaniment timbre must match the captured style manifest timbre"},
      {"manifest with another timbre",
       [] {
         return with([](Accompaniment& p) {
           p.style_manifest = manifest("pop");
           p.style_id = "pop";
           p.timbre = manifest("rock").timbre;
         });
       },
       "invalid style manifest: accompaniment timbre must match the captured style manifest timbre"},
      {"invalid manifest",
       [] {
         // The id and timbre match the manifest, so its own content is what fails. The edit
         // touches the plan's copy and not the registry.
         return with([](Accompaniment& p) {
           p.style_manifest = manifest("pop");
           p.style_manifest->recipeRevision = 0;
           p.style_id = "pop";
           p.timbre = manifest("pop").timbre;
         });
       },
       "invalid style manifest: recipeRevision must be nonzero"},
      {"events inside",
       [] {
         // An event may end exactly at the timeline length: 0 + 1920 and 1919 + 1 both give 1920.
         return with([](Accompaniment& p) {
           p.bass_events = {event(0, 1920)};
           p.drum_events = {event(1919, 1)};
         });
       },
       nullptr},
      {"bass event of length 0", [] { return with([](Accompaniment& p) { p.bass_events = {event(0, 0)}; }); },
       "invalid song model: bass event falls outside the accompaniment timeline"},
      {"bass event past the end", [] { return with([](Accompaniment& p) { p.bass_events = {event(1900, 21)}; }); },
       "invalid song model: bass event falls outside the accompaniment timeline"},
      {"drum event overflowing",
       [] {
         // Added in 64 bits, 5 plus the maximum wraps round to 4, which would look like an end
         // inside the timeline. The check must notice the overflow and not just compare the sum.
         return with([](Accompaniment& p) { p.drum_events = {event(5, std::numeric_limits<std::uint64_t>::max())}; });
       },
       "invalid song model: drum event falls outside the accompaniment timeline"},
  };
  for (const Case& c : cases) run(c);
}

// Each case breaks one rule and every rule after it; the first one wins.
TEST(AccompanimentTest, RulesRunInOrder) {
  // Breaks the rules from `first` to 17, so 18 leaves the base plan untouched. That base uses
  // schema 4 with an empty seed capture, a valid pair that rule 10 can later break through the
  // revision.
  auto broken_from = [](int first) {
    Accompaniment p = plain_plan();
    p.schema_version = 4;
    p.sampled_seeds = SampledSeedCapture{};
    if (first <= 1) p.generation_options.keyboard = KeyboardSettings{};
    if (first <= 2) p.schema_version = 9;
    // Rule 4 is set up before rule 3 because both write the tempo: when `first` is 3 or less, the
    // NaN below has to overwrite 200. The manifest that supplies the ceiling is present too, since
    // `first <= 4` implies `first <= 15`.
    if (first <= 4) {
      p.generation_options.slow_practice = {1, 1};
      p.tempo = 200.0f;  // above the captured manifest's ceiling of 175
    }
    if (first <= 3) p.tempo = NAN;
    if (first <= 5) p.generation_options.guitar = GuitarConfig{};
    if (first <= 6) p.time_signature = {4, 3};
    if (first <= 7) p.ticks_per_quarter = 23;
    if (first <= 8) p.generation_options.humanize = 2.0f;
    if (first <= 9) p.generation_options.chart_meter = ChartMeterPolicy{};
    if (first <= 10) p.sampled_seeds->revision = 2;
    if (first <= 11) p.sampled_performance_revision = 0;
    if (first <= 12) p.sampled_performance_laws["a"] = 1;
    if (first <= 13) p.style_id = "Pop";
    if (first <= 14) {
      p.timbre = StyleManifest::legacy_timbre();
      p.timbre->bass.brightness = 2.0f;
    }
    // With `first` at 15 the plan has neither style id nor timbre, so the expected message also
    // shows that the id is compared before the timbre.
    if (first <= 15) p.style_manifest = manifest("pop");
    if (first <= 16) p.bass_events = {event(0, 0)};
    if (first <= 17) p.drum_events = {event(1920, 1)};
    return p;
  };
  // Indexed by `first - 1`, so the order of this table is the order of the rules; a rule inserted
  // in between shifts both the thresholds above and these entries.
  const char* expected[] = {
      "invalid song model: Keyboard configuration, capture and plan revision disagree.",
      "invalid song model: unsupported accompaniment schema version 9",
      "invalid song model: accompaniment tempo must be finite and in 20..=320 BPM",
      "invalid generation options: practice tempo exceeds a captured physical planning ceiling",
      "invalid generation options: requested guitar has no captured performance",
      "invalid song model: time-signature denominator 3 must be a power of two in 1..=32",
      "invalid song model: accompaniment timeline has invalid resolution or length",
      "invalid generation options: humanize must be finite and in 0..=1",
      "invalid generation options: chart pulse settings require an explicit schema 6 clock capture",
      "invalid generation options: captured sampled seeds require schema 4, revision 1, and exactly "
      "the captured canonical sources",
      "invalid generation options: unsupported sampled performance revision",
      "invalid generation options: section sampled performance laws require a captured source and "
      "revision 0, 1, 2 or 3",
      "invalid style id `Pop`; use 1..=64 UTF-8 bytes of lowercase ASCII letters, digits, '.', '_' "
      "or '-'",
      "invalid style manifest: timbre.bass.brightness must be finite and in 0..=1",
      "invalid style manifest: accompaniment styleId must match the captured style manifest id",
      "invalid song model: bass event falls outside the accompaniment timeline",
      "invalid song model: drum event falls outside the accompaniment timeline",
  };
  for (int first = 1; first <= 17; ++first) {
    auto checked = Accompaniment::validate(broken_from(first));
    ASSERT_FALSE(checked) << first;
    EXPECT_EQ(message(checked.error()), expected[first - 1]) << first;
  }
  // Proves that the base plan is valid, so the errors above come from the rules broken on purpose.
  EXPECT_TRUE(Accompaniment::validate(broken_from(18)));
}

TEST(AccompanimentTest, ValidationNeverChangesThePlan) {
  Accompaniment plan = plain_plan();
  // The guitar is requested and a capture is present, so the check gets past the
  // missing-performance rule and reaches the options, where humanize 3 is out of range.
  plan.generation_options.guitar = GuitarConfig{};
  plan.guitar_capture = GuitarCapture{};
  plan.generation_options.humanize = 3.0f;  // fails after the options' guitar derivation
  plan.generation_options.base_seed = 41;
  // Whole records are compared through the defaulted equality. The tempo must not be NaN here,
  // since such a plan would differ even from its own copy.
  const Accompaniment before = plan;
  EXPECT_FALSE(Accompaniment::validate(plan));
  EXPECT_EQ(plan, before);
}

// Both functions drop the guitar and keyboard, but only the ordinary copy drops the rhythm capture
// too. That is why a plan with a rhythm capture goes back to 1 in one column and stays at 5 in the
// other.
TEST(AccompanimentTest, OrdinaryCopyAndGuitarStripping) {
  const struct {
    const char* name;
    std::function<void(Accompaniment&)> setup;
    // Expected version after `ordinary_copy`: 4 and 6 are kept with their seed or chart capture;
    // otherwise it is 2 with occurrences and 1 without.
    std::uint32_t ordinary;
    // Expected version after the guitar is stripped. A plan that was at 2 without occurrences
    // stays at 2 here, unlike in the ordinary copy.
    std::uint32_t stripped;
  } cases[] = {
      {"chart capture keeps 6",
       [](Accompaniment& p) {
         p.schema_version = 6;
         p.chart_meter_capture = ChartMeterCapture{};
       },
       6, 6},
      {"guitar plan without occurrences",
       [](Accompaniment& p) {
         p.schema_version = 3;
         p.guitar_capture = GuitarCapture{};
       },
       1, 1},
      {"guitar plan with occurrences",
       [](Accompaniment& p) {
         p.schema_version = 3;
         p.guitar_capture = GuitarCapture{};
         p.occurrences = {occurrence("a", 0, 1920)};
       },
       2, 2},
      {"version 2 without occurrences", [](Accompaniment& p) { p.schema_version = 2; }, 1, 2},
      {"rhythm capture alone",
       [](Accompaniment& p) {
         p.schema_version = 5;
         p.rhythm_capture = RhythmCapture{};
       },
       1, 5},
      {"seeds",
       [](Accompaniment& p) {
         p.schema_version = 4;
         p.sampled_seeds = SampledSeedCapture{};
       },
       4, 4},
      {"keyboard over version 2", [](Accompaniment& p) { p = keyboard_plan(); }, 2, 2},
  };
  for (const auto& c : cases) {
    Accompaniment plan = plain_plan();
    c.setup(plan);
    // Set after `setup`, because the keyboard row replaces the whole plan and would discard
    // options set earlier.
    plan.generation_options.guitar = GuitarConfig{};
    // All four locks start on, so the expected {1, 1, 0, 0} shows that the first two, bass and
    // drums, survive while the other two are released.
    plan.generation_options.track_locks = {1, 1, 1, 1};
    plan.generation_options.keyboard = KeyboardSettings{};
    const Accompaniment ordinary = Accompaniment::ordinary_copy(plan);
    EXPECT_EQ(ordinary.schema_version, c.ordinary) << c.name;
    EXPECT_FALSE(ordinary.rhythm_capture);
    EXPECT_FALSE(ordinary.guitar_capture);
    EXPECT_FALSE(ordinary.keyboard_capture);
    EXPECT_FALSE(ordinary.generation_options.guitar);
    EXPECT_FALSE(ordinary.generation_options.keyboard);
    EXPECT_EQ(ordinary.generation_options.track_locks, (std::array<std::uint8_t, 4>{1, 1, 0, 0}));
    const Accompaniment stripped = compose::strip_guitar_from_previous_plan(plan);
    EXPECT_EQ(stripped.schema_version, c.stripped) << c.name;
    EXPECT_FALSE(stripped.guitar_capture);
    EXPECT_FALSE(stripped.keyboard_capture);
    EXPECT_EQ(stripped.rhythm_capture, plan.rhythm_capture);
    EXPECT_EQ(stripped.generation_options.track_locks, (std::array<std::uint8_t, 4>{1, 1, 0, 0}));
    EXPECT_FALSE(stripped.generation_options.keyboard);
  }
}

TEST(AccompanimentTest, SectionSeeds) {
  Accompaniment plan = plain_plan();
  // Seeds are base plus offset in wrapping 64-bit arithmetic: the maximum plus 1 gives 0 and plus
  // 2 gives 1. A section without settings, such as "none", uses these plan-wide values.
  plan.generation_options.base_seed = std::numeric_limits<std::uint64_t>::max();
  plan.generation_options.seed_offsets = {1, 2, 3, 4};
  plan.section_settings["a"] = settings_for("pop");
  // The section's base and offsets replace the plan-wide ones rather than adding to them: 100 + 5
  // and 100 + 6.
  plan.section_settings["a"].generation_options.base_seed = 100;
  plan.section_settings["a"].generation_options.seed_offsets = {5, 6, 0, 0};
  EXPECT_EQ(Accompaniment::section_seeds(plan, "none"), (SeedPair{0, 1}));  // wraps
  EXPECT_EQ(Accompaniment::section_seeds(plan, "a"), (SeedPair{105, 106}));
  // Captured seeds win over the computed ones and are used as they stand, with no base or offset
  // added.
  plan.sampled_seeds = SampledSeedCapture{};
  plan.sampled_seeds->seeds_by_section["a"] = {7, 8};
  EXPECT_EQ(Accompaniment::section_seeds(plan, "a"), (SeedPair{7, 8}));
}

TEST(AccompanimentTest, MeterMapAndConversions) {
  Accompaniment plan = plain_plan();
  // With no meter points the plan's own time signature is enough to build a map over the whole
  // timeline.
  auto map = Accompaniment::meter_map(plan, {});
  ASSERT_TRUE(map);
  EXPECT_EQ(map->length_ticks(), 1920u);
  // A zero length is reported here as invalid generation options, whereas `validate` reports the
  // same length as an invalid song model.
  plan.timeline_length = 0;
  auto refused = Accompaniment::meter_map(plan, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "invalid generation options: timeline length must be nonzero");

  EXPECT_TRUE(AccompanimentError::from_instruction_error({}));
  const sequencer::InstructionError overlap{sequencer::InstructionErrorKind::EmptyTimeline};
  // The wrapped error keeps the instruction's own message and adds only the song model prefix; a
  // success passes through unchanged above.
  auto wrapped = AccompanimentError::from_instruction_error(std::unexpected(overlap));
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(message(wrapped.error()), "invalid song model: " + sequencer::message(overlap));

  // "b" appears twice, so the later law 3 must replace 1.
  const std::pair<std::string, std::uint32_t> pairs[] = {{"b", 1}, {"a", 2}, {"b", 3}};
  EXPECT_EQ(sampled_laws_from_pairs(pairs), (std::map<std::string, std::uint32_t>{{"a", 2}, {"b", 3}}));
}

TEST(AccompanimentTest, ResolveSectionStyle) {
  // No manifest is captured, so the style comes from the shared registry.
  SectionSettings s = settings_for("funk");
  EXPECT_EQ(*section_plan::resolve_section_style(s), manifest("funk"));
  // A well-formed id that is not registered gives an unknown style error, not a format error.
  s.style_id = "rock-x";
  EXPECT_EQ(message(section_plan::resolve_section_style(s).error()), "unknown style id `rock-x`");
  // A captured manifest does not override the id: the two must name the same style.
  s.style_id = "pop-rock";
  s.style_manifest = manifest("pop");
  EXPECT_EQ(message(section_plan::resolve_section_style(s).error()),
            "invalid generation options: section style identity must match its captured manifest");
  // The "pop" manifest is still attached, but the malformed id is reported as a style error.
  s.style_id = "Pop";
  EXPECT_EQ(section_plan::resolve_section_style(s).error().kind(), AccompanimentErrorKind::Style);
}

// One section "a" over the whole of plain_plan's clock, under the even
// eighth chart pulse: the song, and the plan's section setting.
sequencer::Song chart_song() {
  // Meter, resolution and length repeat `plain_plan`, because attaching a capture compares the
  // song with the plan. The tempo keeps its default, which has to agree with the plan's 120.
  sequencer::Song song;
  song.time_signature = {4, 4};
  song.ticks_per_quarter = 480;
  song.length_ticks = 1920;
  song.sections.push_back({"a", "A", 0, 1920, 1.0f, 0});
  song.chords.push_back({"c0", "C", "user", 0, 1920, 1.0f, 0, harmony::kNoBass, 0});
  return song;
}

void make_chart_plan(Accompaniment& plan) {
  plan.generation_options.chart_meter = ChartMeterPolicy{};
  plan.section_settings["a"] = settings_for("pop");
  // The whole options are copied, not just the chart policy. For a keyboard plan this keeps the
  // keys on in "a"; default options would leave its part in a section without a keyboard.
  plan.section_settings["a"].generation_options = plan.generation_options;
  // This equals the only source in `keyboard_plan`, so the occurrences still agree with a keyboard
  // capture.
  plan.occurrences = {occurrence("a", 0, 1920)};
}

TEST(AccompanimentTest, ChartCaptureAttachment) {
  const sequencer::Song song = chart_song();
  std::map<std::string, ChartSourceClock> chart_map;
  // Keyed by the id of the song's single section and covering the same 1920 ticks.
  chart_map["a"] = ChartSourceClock{{}, 1, 0, 0, 1920, 4, 4};

  Accompaniment plan = plain_plan();
  plan.schema_version = 2;
  make_chart_plan(plan);
  plan.chart_meter_capture = ChartMeterCapture{};
  // A stale capture with another revision is placed in the input to show that the new capture is
  // built from the song and the map, not merged with the old one.
  plan.chart_meter_capture->revision = 9;  // replaced, not kept
  const Accompaniment before = plan;
  auto attached = meter_capture::attach_chart_capture(plan, song, chart_map);
  ASSERT_TRUE(attached) << message(attached.error());
  EXPECT_EQ(plan, before);
  EXPECT_EQ(attached->schema_version, 6u);
  EXPECT_EQ(attached->chart_meter_capture,
            (ChartMeterCapture{song.meter_points, chart_map, ChartMeterCapture::kRevision}));

  // With a keyboard capture the capture takes the version; the record keeps 7.
  Accompaniment keys = keyboard_plan();
  make_chart_plan(keys);
  auto keyboard = meter_capture::attach_chart_capture(keys, song, chart_map);
  ASSERT_TRUE(keyboard) << message(keyboard.error());
  // The new version 6 must go into the capture: writing it to the record would break the rule that
  // a plan with a keyboard capture reads 7.
  EXPECT_EQ(keyboard->schema_version, kKeyboardCaptureSchemaVersion);
  EXPECT_EQ(keyboard->keyboard_capture->plan_schema_version, 6u);

  // A plan that fails validation gives the error and no plan.
  plan.tempo = NAN;
  auto refused = meter_capture::attach_chart_capture(plan, song, chart_map);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "invalid song model: accompaniment tempo must be finite and in 20..=320 BPM");

  // A valid plan whose song has moved on is refused by the song check.
  sequencer::Song faster = song;
  // One BPM is enough to make the song differ from the clock that the plan was made for.
  faster.tempo_bpm = 121.0f;
  // Restores a valid tempo after the NaN, so the plan passes its own validation and the refusal
  // comes from the comparison with the song.
  plan.tempo = 120.0f;
  auto moved = meter_capture::attach_chart_capture(plan, faster, chart_map);
  ASSERT_FALSE(moved);
  EXPECT_EQ(message(moved.error()),
            "invalid generation options: captured chart clock differs from the current performed song");
}

// GoogleTest runs suites whose names end in "DeathTest" before the others, so the suffix should be
// kept.
TEST(AccompanimentDeathTest, MissingSectionPlanIsAnInvariantViolation) {
  std::map<std::string, Accompaniment> plans;
  plans["a"] = plain_plan();
  plans["a"].tempo = 90.0f;
  EXPECT_EQ(section_plan_at(plans, "a").tempo, 90.0f);
  // The call runs in a child process, and the text is matched against what that process writes to
  // standard error, so the test itself carries on.
  EXPECT_DEATH(section_plan_at(plans, "b"), "no entry found for key");
}

}  // namespace
}  // namespace qz::arranger
