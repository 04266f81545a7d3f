#include <gtest/gtest.h>

#include "arranger-core/model/captures.hpp"
#include "arranger-core/model/keyboard_part.hpp"

namespace qz::arranger {
namespace {

using sequencer::InstructionPart;
using sequencer::PlaybackInstruction;
using sequencer::SectionOccurrence;

KeyboardNote note(std::uint64_t start, std::uint64_t end, std::uint8_t key, std::uint8_t hand = 1) {
  return KeyboardNote{start, end, key, 80, hand};
}

// One bar at 480 ticks per quarter: G over [0, 960) voiced (55, 59, 62)
// with two hits, a rest over [960, 1440), C over [1440, 1920) as (55, 60, 64).
KeyboardPart bar_part() {
  KeyboardPart part;
  part.chords = {{"G", {55, 59, 62}, 0, 960}, {"N.C.", {}, 960, 1440}, {"C", {55, 60, 64}, 1440, 1920}};
  part.performance.notes = {note(0, 400, 55, 0), note(0, 400, 62), note(480, 900, 59), note(1440, 1900, 60)};
  part.performance.dampers = {{30, 900}};
  part.performance.rests = {{960, 1440}};
  part.length = 1920;
  part.ticks_per_quarter = 480;
  return part;
}

SectionOccurrence at(std::string section, std::uint64_t start, std::uint64_t length, std::string step = "s") {
  return SectionOccurrence{step, section, 0, length, start, start + length, 0};
}

KeyboardCapture capture(std::vector<SectionOccurrence> sources, std::uint64_t length,
                        std::vector<PlaybackInstruction> controls = {}) {
  KeyboardCapture kc;
  kc.sources = std::move(sources);
  kc.parts["a"] = bar_part();
  kc.controls = std::move(controls);
  kc.timeline_length = length;
  kc.ticks_per_quarter = 480;
  return kc;
}

PlaybackInstruction comping(std::uint64_t start, std::uint64_t end, std::uint8_t kind) {
  return {start, end, kind, InstructionPart::Comping};
}

TEST(KeyboardProjectionTest, PlacesEachOccurrenceOfItsSection) {
  auto twice = KeyboardPart::project_events(capture({at("a", 0, 1920), at("a", 1920, 1920, "t")}, 3840));
  ASSERT_TRUE(twice) << twice.error();
  ASSERT_EQ(twice->notes.size(), 8u);
  EXPECT_EQ(twice->notes[4], note(1920, 2320, 55, 0));
  EXPECT_EQ(twice->dampers, (std::vector<TickSpan>{{30, 900}, {1950, 2820}}));
  EXPECT_EQ(twice->rests, (std::vector<TickSpan>{{960, 1440}, {2880, 3360}}));

  // A section without a part is passed over.
  auto skipped = KeyboardPart::project_events(capture({at("b", 0, 1920), at("a", 1920, 1920)}, 3840));
  ASSERT_TRUE(skipped) << skipped.error();
  EXPECT_EQ(skipped->notes.front().start, 1920u);

  const char* kOutside = "Keyboard placement outside its score.";
  EXPECT_EQ(KeyboardPart::project_events(capture({at("a", 0, 1920), at("a", 1900, 1920, "t")}, 3840)).error(),
            kOutside);
  EXPECT_EQ(KeyboardPart::project_events(capture({at("a", 1000, 1920)}, 2500)).error(), kOutside);
  KeyboardCapture finer = capture({at("a", 0, 1920)}, 1920);
  finer.ticks_per_quarter = 960;
  EXPECT_EQ(KeyboardPart::project_events(finer).error(), kOutside);
  // Each placed part is validated again.
  KeyboardCapture tampered = capture({at("a", 0, 1920)}, 1920);
  tampered.parts["a"].performance.notes[1].key = 64;
  EXPECT_EQ(KeyboardPart::project_events(tampered).error(), "Keyboard note outside its written grip.");
}

TEST(KeyboardProjectionTest, InstructionsDropCutAndStrike) {
  struct Case {
    const char* name;
    std::vector<PlaybackInstruction> controls;
    std::vector<KeyboardNote> notes;
    std::vector<TickSpan> dampers;
    std::vector<TickSpan> rests;
  };
  const std::vector<TickSpan> kRest = {{960, 1440}};
  const Case cases[] = {
      // A note starting inside the span disappears; one sounding into it is kept whole.
      {"suppress attacks",
       {comping(200, 500, 2)},
       {note(0, 400, 55, 0), note(0, 400, 62), note(1440, 1900, 60)},
       {{30, 900}},
       kRest},
      // A hold cuts what sounds into it and strikes the chord to its end.
      {"hold",
       {comping(200, 700, 1)},
       {note(0, 200, 55, 0),
        note(0, 200, 62),
        {200, 700, 55, 87, 0},
        {200, 700, 59, 87, 1},
        {200, 700, 62, 99, 1},
        note(1440, 1900, 60)},
       {{30, 200}},
       kRest},
      // A shot lasts a sixteenth; the lowest key above 60 plays in the right hand.
      {"shot",
       {comping(1500, 1800, 4)},
       {note(0, 400, 55, 0),
        note(0, 400, 62),
        note(480, 900, 59),
        note(1440, 1500, 60),
        {1500, 1620, 55, 87, 0},
        {1500, 1620, 60, 87, 1},
        {1500, 1620, 64, 99, 1}},
       {{30, 900}},
       kRest},
      // A hold stops where the part's next rest starts.
      {"hold into the rest",
       {comping(600, 1200, 1)},
       {note(0, 400, 55, 0),
        note(0, 400, 62),
        note(480, 600, 59),
        {600, 960, 55, 87, 0},
        {600, 960, 59, 87, 1},
        {600, 960, 62, 99, 1},
        note(1440, 1900, 60)},
       {{30, 600}},
       kRest},
      // Nothing to strike inside a rest chord.
      {"strike inside a rest chord",
       {comping(1000, 1100, 4)},
       {note(0, 400, 55, 0), note(0, 400, 62), note(480, 900, 59), note(1440, 1900, 60)},
       {{30, 900}},
       kRest},
      // A rest instruction adds silence, and one that meets the part's rest merges with it.
      {"rest instruction",
       {comping(1440, 1920, 3)},
       {note(0, 400, 55, 0), note(0, 400, 62), note(480, 900, 59)},
       {{30, 900}},
       {{960, 1920}}},
      // Bass and drum instructions never reach the keyboard.
      {"other parts", {{0, 1920, 2, InstructionPart::Bass}}, bar_part().performance.notes, {{30, 900}}, kRest},
  };
  for (const Case& c : cases) {
    auto projected = KeyboardPart::project_events(capture({at("a", 0, 1920)}, 1920, c.controls));
    ASSERT_TRUE(projected) << c.name << ": " << projected.error();
    EXPECT_EQ(projected->notes, c.notes) << c.name;
    EXPECT_EQ(projected->dampers, c.dampers) << c.name;
    EXPECT_EQ(projected->rests, c.rests) << c.name;
  }
  EXPECT_EQ(KeyboardPart::project_events(capture({at("a", 0, 1920)}, 1920, {comping(0, 10, 0)})).error(),
            "A keyboard hold continuation needs its preceding chord.");
}

TEST(KeyboardProjectionTest, EventLimits) {
  // 131073 notes per part, placed twice, exceed the placed-event limit.
  KeyboardPart many;
  many.length = 2 * 131073;
  many.ticks_per_quarter = 480;
  many.chords = {{"C", {60, 64, 67}, 0, many.length}};
  for (std::uint64_t t = 0; t < 131073; ++t) many.performance.notes.push_back(note(2 * t, 2 * t + 1, 60));
  KeyboardCapture kc;
  kc.sources = {at("a", 0, many.length), at("a", many.length, many.length, "t")};
  kc.parts["a"] = std::move(many);
  kc.timeline_length = 4 * 131073;
  kc.ticks_per_quarter = 480;
  EXPECT_EQ(KeyboardPart::project_events(kc).error(), "Too many performed keyboard events.");
}

}  // namespace
}  // namespace qz::arranger
