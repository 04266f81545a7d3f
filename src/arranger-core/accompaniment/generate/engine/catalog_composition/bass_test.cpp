#include "arranger-core/accompaniment/generate/engine/catalog_composition/bass.hpp"

#include <gtest/gtest.h>

#include "arranger-core/accompaniment/generate/engine/bass_meter.hpp"
#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"
#include "arranger-core/model/bass_codes.hpp"

namespace qz::arranger {
namespace {

using testing::chart;
using testing::plain_style;

// (start, length, pitch, role, accent, velocity)
struct Note {
  Tick start, length;
  std::uint8_t pitch, role, accent, velocity;
  friend bool operator==(const Note&, const Note&) = default;
};

void PrintTo(const Note& n, std::ostream* os) {
  *os << "{" << n.start << ", " << n.length << ", " << int{n.pitch} << ", " << int{n.role} << ", " << int{n.accent}
      << ", " << int{n.velocity} << "}";
}

std::vector<Note> notes(const std::vector<PartEvent>& events) {
  std::vector<Note> out;
  for (const PartEvent& e : events)
    out.push_back({e.start, e.length, e.pitch.value_or(0), e.role, e.accent, e.velocity});
  return out;
}

constexpr std::uint8_t kRoot = static_cast<std::uint8_t>(BassNoteRole::Root);
constexpr std::uint8_t kPassing = static_cast<std::uint8_t>(BassNoteRole::PassingTone);

TEST(BassPitchOfClass, NearestInTheRegisterAndLowerOnATie) {
  struct Case {
    std::uint8_t reference, pitch_class, expected;
  };
  const Case cases[] = {{60, 7, 55}, {36, 0, 36}, {42, 6, 42}, {34, 10, 34}, {40, 10, 34}, {0, 4, 28}, {127, 0, 48}};
  for (const Case& c : cases) {
    EXPECT_EQ(catalog_composition::bass_pitch_of_class(c.reference, c.pitch_class), c.expected)
        << int{c.reference} << " " << int{c.pitch_class};
  }
}

// One bar of rock eighths over C with the default seed. The phrase draw of
// the bar group drops the off-beat eighths on steps 12 and 28; the closing
// pickup lands on step 12 (tick 720) and draws the root, played as a passing
// tone at base 76. Levels: onset and the third beat 104 -> 81 -> 81, other
// grid notes 90 -> 70 -> 64, the pickup 76 -> 59 -> 54. Lengths: 240 x 82%
// = 196 -> 191, and the last note 480 x 82% = 393 -> 383.
TEST(CatalogBass, OneBarOfRockInFourFour) {
  const auto song = chart(4, 4, 480, 1920, {{"C", 0, 1920}});
  const auto events = catalog_composition::compose_catalog_bass_part(song, plain_style(5), {});
  ASSERT_TRUE(events.has_value()) << message(events.error());
  const std::vector<Note> expected = {
      {0, 191, 36, kRoot, 1, 81},      {240, 191, 36, kRoot, 0, 64}, {480, 191, 36, kRoot, 0, 64},
      {720, 191, 36, kPassing, 0, 54}, {960, 191, 36, kRoot, 1, 81}, {1200, 191, 36, kRoot, 0, 64},
      {1440, 383, 36, kRoot, 0, 64},
  };
  EXPECT_EQ(notes(*events), expected);
  for (const PartEvent& e : *events) {
    EXPECT_EQ(e.chord_id, "c0");
    EXPECT_EQ(e.section_id, "A");
    EXPECT_EQ(e.articulation, static_cast<std::uint8_t>(BassArticulation::Pick));
  }
}

// One bar of house in 6/8 over Am: the dotted-quarter pulse keeps bass
// steps 4 and 12 (ticks 360 and 1080) inside the bar; the closing pickup
// falls on the taken step 12. Both are off-beat halves of a pulse, so house
// plays them as octaves: A nearest 35 is 33, plus 12. Levels 90 -> 70 -> 64;
// lengths 720 x 80% = 576 -> 561 and 360 x 80% = 288 -> 281.
TEST(CatalogBass, OneBarOfHouseInSixEight) {
  const auto song = chart(6, 8, 480, 1440, {{"Am", 0, 1440}});
  const auto events = *catalog_composition::compose_catalog_bass_part(song, plain_style(32), {});
  constexpr std::uint8_t kOctave = static_cast<std::uint8_t>(BassNoteRole::Octave);
  EXPECT_EQ(notes(events), (std::vector<Note>{{360, 561, 45, kOctave, 0, 64}, {1080, 281, 45, kOctave, 0, 64}}));
}

TEST(CatalogBass, SlashChordsPlayTheirBassNote) {
  const auto song = chart(4, 4, 480, 1920, {{"C/E", 0, 1920}});
  const auto events = *catalog_composition::compose_catalog_bass_part(song, plain_style(5), {});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(notes({events.front()}), (std::vector<Note>{{0, 191, 40, kRoot, 1, 81}}));
  for (const PartEvent& e : events) EXPECT_EQ(*e.pitch, 40) << e.start;
}

TEST(CatalogBass, NoChordBarsLeaveAGap) {
  const auto song = chart(4, 4, 480, 3 * 1920, {{"C", 0, 1920}, {"N.C.", 1920, 1920}, {"G", 3840, 1920}});
  const auto events = *catalog_composition::compose_catalog_bass_part(song, plain_style(5), {});
  ASSERT_FALSE(events.empty());
  for (const PartEvent& e : events) {
    EXPECT_TRUE(e.start < 1920 || e.start >= 3840) << e.start;
    EXPECT_NE(e.chord_id, "c1");
  }
  // The last C note rings only to its chord's end.
  const auto last_c = std::find_if(events.rbegin(), events.rend(), [](const PartEvent& e) { return e.start < 1920; });
  EXPECT_LE(last_c->start + last_c->length, 1920u);
}

TEST(CatalogBass, LowDensityKeepsDownbeatsAndChordStarts) {
  GenerationOptions sparse;
  sparse.bass_scene = 0;
  const auto song = chart(4, 4, 480, 1920, {{"C", 0, 1440}, {"F", 1440, 480}});
  // Rock (chord-change bass) keeps steps 0 and 16 and adds the chord start;
  // the last bar closes with one pickup on the drawn answer step 28, a
  // hashed tone of F (its fifth, C, nearest to the F before it).
  const auto rock = *catalog_composition::compose_catalog_bass_part(song, plain_style(5), sparse);
  std::vector<std::pair<Tick, std::uint8_t>> rock_starts;
  for (const PartEvent& e : rock) rock_starts.emplace_back(e.start, e.role);
  EXPECT_EQ(rock_starts,
            (std::vector<std::pair<Tick, std::uint8_t>>{{0, kRoot}, {960, kRoot}, {1440, kRoot}, {1680, kPassing}}));
  // House (no chord-change bass) keeps steps 4 and 20 of 4, 12, 20 and 28.
  const auto house =
      *catalog_composition::place_catalog_positions(song, plain_style(32), sparse, *clock::catalog_bar_clock(song));
  // Its closing pickup lands on step 28.
  EXPECT_EQ(house, (CatalogBassPositions{{240, catalog_composition::kGridPosition},
                                         {1200, catalog_composition::kGridPosition},
                                         {1680, catalog_composition::kPickupPosition}}));
}

TEST(CatalogBass, GateKeepsTheFirstOfEqualStartsAndAtLeastOneTick) {
  const auto song = chart(4, 4, 480, 1920, {{"C", 0, 1001}, {"G", 1001, 919}});
  std::vector<PartEvent> events(3);
  events[0].start = 1000;
  events[0].velocity = 1;
  events[1].start = 0;
  events[2].start = 1000;
  events[2].velocity = 2;
  catalog_composition::gate_bass_lengths(song, catalog_composition::load_recipe_template(5), {0.18f, 0.14f},
                                         GenerationOptions{}, events);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].start, 0u);
  EXPECT_EQ(events[0].length, 799u);  // 1000 x 82% = 820 x 0.9748 -> 799.3
  EXPECT_EQ(events[1].start, 1000u);
  EXPECT_EQ(events[1].velocity, 1);
  EXPECT_EQ(events[1].length, 1u);  // its chord ends one tick later
}

TEST(CatalogBass, WalkingTemplatesApproachTheNextChord) {
  // Jazz walks chord tones on every second beat and turns the note before a
  // chord change into a semitone approach to the next chord's first note.
  const auto song = chart(4, 4, 480, 2 * 1920, {{"C7", 0, 1920}, {"F7", 1920, 1920}});
  const auto events = *catalog_composition::compose_catalog_bass_part(song, plain_style(21), {});
  const auto change = std::find_if(events.begin(), events.end(), [](const PartEvent& e) { return e.start == 1920; });
  ASSERT_NE(change, events.end());
  ASSERT_NE(change, events.begin());
  const PartEvent& before = *(change - 1);
  EXPECT_EQ(before.role, static_cast<std::uint8_t>(BassNoteRole::Approach));
  const int step = std::abs(int{*before.pitch} - int{*change->pitch});
  EXPECT_TRUE(step == 1 || step == 2) << int{*before.pitch} << " " << int{*change->pitch};
  EXPECT_EQ(*change->pitch % 12, 5);  // F
}

TEST(CatalogBass, RefusesMoreThanTheBassNoteLimit) {
  // A chord change on every tick: 65537 chord starts in 86 bars of 32/4.
  std::vector<testing::ChordAt> chords;
  for (Tick t = 0; t < 65537; ++t) chords.push_back({"C", t, 1});
  const auto song = chart(32, 4, 24, 65537, std::move(chords));
  const auto events = catalog_composition::compose_catalog_bass_part(song, plain_style(52), {});
  ASSERT_FALSE(events.has_value());
  EXPECT_EQ(message(events.error()),
            "invalid generation options: catalog composition supports at most 65536 bass notes");
}

}  // namespace
}  // namespace qz::arranger
