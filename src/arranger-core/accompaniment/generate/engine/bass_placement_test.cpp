// Bass placement, legato connection, variation, embellishment and the
// seconds-to-ticks conversion.
#include "arranger-core/accompaniment/generate/engine/bass_placement.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "arranger-core/accompaniment/generate/engine/bass_embellish.hpp"
#include "arranger-core/accompaniment/generate/engine/bass_score.hpp"
#include "arranger-core/accompaniment/generate/engine/bass_vary.hpp"
#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"
#include "arranger-core/model/bass_codes.hpp"

namespace qz::arranger {
using Tick = std::uint64_t;

namespace {

constexpr auto kRoot = static_cast<std::uint8_t>(BassNoteRole::Root);
constexpr auto kGhost = static_cast<std::uint8_t>(BassNoteRole::GhostNote);
constexpr auto kApproach = static_cast<std::uint8_t>(BassNoteRole::Approach);
constexpr auto kLegato = static_cast<std::uint8_t>(BassArticulation::Legato);
constexpr auto kSustain = static_cast<std::uint8_t>(BassArticulation::Sustain);

// Velocity 100 makes the 0.84 scaling of added notes come out at 84. The chord id has to match the
// chord at the note's tick, because embellish_bass searches for its source by id.
PartEvent note(Tick start, Tick length, std::uint8_t pitch, std::uint8_t role = kRoot, std::uint8_t articulation = 0,
               const char* chord = "c0") {
  PartEvent e;
  e.start = start;
  e.length = length;
  e.pitch = pitch;
  e.role = role;
  e.articulation = articulation;
  e.velocity = 100;
  e.chord_id = chord;
  return e;
}

// A pattern-road style with a still humaniser.
StyleManifest pattern_style(std::uint8_t bass_pattern) {
  StyleManifest style = testing::plain_style(static_cast<std::uint8_t>(Subgenre::Rock));
  // Without either recipe, place_bass stops after sorting unless the pattern is 7, so the pattern
  // number alone decides whether overlaps are trimmed.
  style.catalogRecipe.reset();
  style.phraseRecipe.reset();
  style.engine.bass_pattern = bass_pattern;
  style.engine.bass_velocity_variation = 0;
  return style;
}

GenerationOptions still() {
  GenerationOptions options;
  options.humanize = 0.0f;
  return options;
}

// One second is 960 ticks here. A finite time past the end is held at the song length, 3840, but
// infinity gives 0, as do NaN and negative times.
TEST(TicksAtSeconds, RoundsAndClamps) {
  const auto song = testing::chart(4, 4, 480, 3840, {{"C", 0, 3840}});
  const struct {
    float seconds;
    Tick tick;
  } cases[] = {{0.0f, 0},   {-1.0f, 0},  {std::nanf(""), 0}, {std::numeric_limits<float>::infinity(), 0},
               {1.0f, 960}, {0.5f, 480}, {100.0f, 3840}};
  for (const auto& c : cases) EXPECT_EQ(ticks_at_seconds(song, c.seconds), c.tick) << c.seconds;
}

// The first number is the pitch to stay close to, the second the target. From 38 the neighbours 39
// and 41 of 40 are 1 and 3 away; for target 0 the lower neighbour would be negative, so 1 is left.
TEST(ApproachPitch, NearestChromaticNeighbour) {
  EXPECT_EQ(bass_score::approach_pitch(38, 40), 39);
  EXPECT_EQ(bass_score::approach_pitch(41, 40), 41);
  EXPECT_EQ(bass_score::approach_pitch(40, 40), 39);  // a tie keeps the one below
  EXPECT_EQ(bass_score::approach_pitch(5, 0), 1);
}

TEST(PlaceBass, ChordBoundsComeFromTheWrittenStart) {
  auto song = testing::chart(4, 4, 480, 3840, {{"C", 0, 1000}, {"G", 1000, 2840}});
  GenerationOptions options;
  options.humanize = 1.0f;
  StyleManifest style = testing::builtin_style(static_cast<std::uint8_t>(Subgenre::Rock));
  style.engine.humanizeScale = 2.0f;
  // Written 7 ticks before the chord change, so a humanised start can cross it, and 500 ticks
  // long, so it reaches far past the chord end.
  std::vector<PartEvent> events{note(993, 500, 40)};
  bass_placement::place_bass(song, style, options, events);
  // Whatever the humaniser does, the note stays within its chord (ends at
  // 1000 at the latest) and keeps at least one tick.
  EXPECT_LE(events[0].start + events[0].length, std::max<Tick>(1000, events[0].start + 1));
  EXPECT_GE(events[0].length, 1u);
}

TEST(PlaceBass, TrimsOverlapsButNotGhostsAndSkipsUntrimmedPatterns) {
  const auto song = testing::chart(4, 4, 480, 3840, {{"C", 0, 3840}});
  const auto catalog = testing::builtin_style(static_cast<std::uint8_t>(Subgenre::Rock));
  // The first note ends at 900, past 480, and is cut. The second ends at 1380 and the ghost at
  // 1860, both past the note that follows, yet each of these pairs holds a ghost and stays.
  std::vector<PartEvent> events{note(0, 900, 40), note(480, 900, 43), note(960, 900, 45, kGhost), note(1200, 100, 40)};
  bass_placement::place_bass(song, catalog, still(), events);
  EXPECT_EQ(events[0].length, 480u);
  EXPECT_EQ(events[1].length, 900u);  // the next note is a ghost
  EXPECT_EQ(events[2].length, 900u);  // a ghost keeps its overlap

  // Pattern styles without a phrase recipe (pattern other than 7) are
  // humanised and sorted, not trimmed; the walking pattern is trimmed.
  std::vector<PartEvent> pattern{note(480, 900, 43), note(0, 900, 40)};
  bass_placement::place_bass(song, pattern_style(1), still(), pattern);
  EXPECT_EQ(pattern[0].start, 0u);
  EXPECT_EQ(pattern[0].length, 900u);
  std::vector<PartEvent> walking{note(0, 900, 40), note(480, 900, 43)};
  bass_placement::place_bass(song, pattern_style(7), still(), walking);
  EXPECT_EQ(walking[0].length, 480u);
}

TEST(PlaceBassMeter, StartsStayOnTheirComponents) {
  // A 7/8 bar grouped 4+3 eighths: component starts never move.
  auto song = testing::chart(7, 8, 480, 1680, {{"C", 0, 1680}});
  song.schema_version = 3;
  // An eighth is 240 ticks, so the components start at 0 and 960.
  song.meter_points = {rhythm::MeterPoint{{4, 3}, 0, 0, {7, 8}}};
  auto clock = composition::compose_chart_source(song, 1, 0, false);
  ASSERT_TRUE(clock.has_value()) << message(clock.error());
  GenerationOptions options;
  options.humanize = 1.0f;
  StyleManifest style = testing::builtin_style(static_cast<std::uint8_t>(Subgenre::Rock));
  style.engine.humanizeScale = 2.0f;
  std::vector<PartEvent> events;
  // Steps of 30 put a note on both component starts and others close around them.
  for (Tick t = 0; t < 1680; t += 30) events.push_back(note(t, 20, 40));
  auto placed = events;
  bass_placement::place_bass_meter(song, style, options, placed, *clock, song);
  std::vector<Tick> starts;
  for (const PartEvent& e : placed) starts.push_back(e.start);
  for (const CatalogBar& bar : clock->bars) {
    EXPECT_NE(std::find(starts.begin(), starts.end(), bar.start), starts.end()) << bar.start;
  }
}

TEST(ConnectLegato, GapsInMillisecondsAtTheSongTempo) {
  const auto song = testing::chart(4, 4, 480, 7680, {{"C", 0, 3840}, {"G", 3840, 3840}});
  const struct {
    std::uint8_t articulation;
    float intensity;
    Tick end;
  } cases[] = {
      {kLegato, 1.0f, 1992}, {kSustain, 1.0f, 1996}, {kLegato, 0.0f, 1988}, {kSustain, 0.0f, 1992}, {0, 1.0f, 100}};
  // Legato at intensity 0 asks for 8 + 4 ms, 11.52 ticks, so the gap is 12 and the end 1988.
  // Sustain at intensity 1 asks for 4 ms, 3.84 ticks, and ends at 1996. Articulation 0 is not
  // joined and keeps its end of 100.
  for (const auto& c : cases) {
    GenerationOptions options;
    options.intensity = c.intensity;
    std::vector<PartEvent> events{note(0, 100, 40, kRoot, c.articulation), note(2000, 100, 43)};
    bass_placement::connect_legato_notes(song, options, events);
    EXPECT_EQ(events[0].start + events[0].length, c.end) << int{c.articulation} << " " << c.intensity;
  }
  // The next note in another chord: unchanged. Already past next - g: cut at next.
  std::vector<PartEvent> across{note(3000, 100, 40, kRoot, kLegato, "c0"), note(4000, 100, 43, kRoot, 0, "c1")};
  // The first chord ends at 3840, before the next note at 4000.
  bass_placement::connect_legato_notes(song, GenerationOptions{}, across);
  EXPECT_EQ(across[0].length, 100u);
  std::vector<PartEvent> long_note{note(0, 3000, 40, kRoot, kLegato), note(2000, 100, 43)};
  bass_placement::connect_legato_notes(song, GenerationOptions{}, long_note);
  EXPECT_EQ(long_note[0].length, 2000u);
  std::vector<PartEvent> empty;
  // The loop tests i + 1 against the size, so an empty list does not wrap the way size - 1 would.
  bass_placement::connect_legato_notes(song, GenerationOptions{}, empty);
}

TEST(NearestClassPitch, WithinSevenSemitones) {
  // Class 7 lies at 55 and 67, which are 5 and 7 away from 60.
  EXPECT_EQ(nearest_class_pitch(60, 7), 55);
  EXPECT_EQ(nearest_class_pitch(64, 4), 64);
  // Pitch 11 is 8 semitones away and the next one down would be -1, so nothing qualifies.
  EXPECT_EQ(nearest_class_pitch(3, 11), std::nullopt);
  EXPECT_EQ(nearest_class_pitch(66, 0), 60);  // 60 and 72 both 6 away: the lower
}

TEST(VaryBass, SeedChoosesFifthThirdOrNothing) {
  const auto song = testing::chart(4, 4, 480, 1920, {{"C", 0, 1920}});
  // The expected results are tied to the seed: offset 1 adds a G at 31 and offset 2 an E at 40 to
  // the written C at 36, while 0 and 3 add nothing. A change in how choices are drawn from the
  // seed would change this table.
  const struct {
    std::uint64_t offset;
    std::optional<Tick> start;
    std::uint8_t pitch;
  } cases[] = {{0, std::nullopt, 0}, {1, 720, 31}, {2, 1200, 40}, {3, std::nullopt, 0}};
  for (const auto& c : cases) {
    GenerationOptions options;
    options.base_seed = GenerationOptions::kDefaultBaseSeed + c.offset;
    std::vector<PartEvent> events{note(0, 1920, 36)};
    bass_vary::vary_bass(song, pattern_style(1), options, events);
    if (!c.start) {
      EXPECT_EQ(events.size(), 1u) << c.offset;
      continue;
    }
    ASSERT_EQ(events.size(), 2u) << c.offset;
    EXPECT_EQ(events[0].length, *c.start);  // cut where the new note starts
    EXPECT_EQ(events[1].start, *c.start);
    EXPECT_EQ(events[1].pitch, c.pitch);
    EXPECT_EQ(events[1].velocity, 84);
  }
}

TEST(EmbellishBass, OffsetsCollisionsAndApproach) {
  const auto song = testing::chart(4, 4, 480, 3840, {{"C", 0, 1920}, {"A", 1920, 1920}});
  GenerationOptions options;
  options.bass_scene = 2;
  // Pattern 1: notes at 840 and 1800; the second becomes an approach to
  // the root 45 of the next bar (44 or 46, nearer to the source 36: 44).
  std::vector<PartEvent> events{note(0, 1920, 36), note(1920, 1920, 45, kRoot, 0, "c1")};
  bass_embellish::embellish_bass(song, pattern_style(1), options, events);
  std::vector<Tick> starts;
  for (const PartEvent& e : events) starts.push_back(e.start);
  // Bar 2 repeats the offsets from 1920, giving 2760 and 3720. No note starts at or after 3840, so
  // its second addition stays a copy and is no approach.
  EXPECT_EQ(starts, (std::vector<Tick>{0, 840, 1800, 1920, 2760, 3720}));
  EXPECT_EQ(events[2].role, kApproach);
  EXPECT_EQ(events[2].pitch, 44);
  EXPECT_EQ(events[0].length, 840u);

  // Pattern 2 offsets; pattern 1 with a note one tick before an offset adds nothing there.
  std::vector<PartEvent> two{note(0, 1920, 36)};
  bass_embellish::embellish_bass(song, pattern_style(2), options, two);
  // 15 x 480 / 8 is 900. The second chord has no note to copy, so additions fall in the first bar
  // only.
  EXPECT_EQ(two[1].start, 900u);
  std::vector<PartEvent> blocked{note(0, 839, 36), note(839, 100, 38)};
  bass_embellish::embellish_bass(song, pattern_style(1), options, blocked);
  for (const PartEvent& e : blocked) EXPECT_NE(e.start, 840u);
  // Pattern 4 replaces a note one tick after the offset.
  std::vector<PartEvent> four{note(0, 841, 36), note(841, 100, 38)};
  bass_embellish::embellish_bass(song, pattern_style(4), options, four);
  EXPECT_EQ(four[1].start, 840u);
  // The replacement copies the note at 0, not the one at 841 that it replaces, and then takes the
  // third pitch class of the C chord.
  EXPECT_EQ(four[1].role, static_cast<std::uint8_t>(BassNoteRole::Fifth));
}

}  // namespace
}  // namespace qz::arranger
