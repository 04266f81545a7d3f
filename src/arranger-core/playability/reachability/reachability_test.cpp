#include "arranger-core/playability/reachability/reachability.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qz::arranger {
namespace {

sequencer::Song song_of(std::uint64_t length, float tempo = 120.0f) {
  sequencer::Song song;
  song.title = "t";
  song.time_signature = {4, 4};
  song.ticks_per_quarter = 480;
  song.length_ticks = length;
  song.tempo_bpm = tempo;
  return song;
}

PartEvent bass(std::uint64_t start, std::uint64_t length, std::uint8_t pitch,
               BassNoteRole role = BassNoteRole::Root, BassArticulation articulation = BassArticulation::Finger) {
  PartEvent e;
  e.start = start;
  e.length = length;
  e.pitch = pitch;
  e.velocity = 90;
  e.role = static_cast<std::uint8_t>(role);
  e.articulation = static_cast<std::uint8_t>(articulation);
  return e;
}

const BassPhraseLimits kPlain{0, 100, 1};

TEST(FretboardReachability, LimitsAreValidatedWithOneText) {
  const FretboardLimits good;
  EXPECT_TRUE(FretboardLimits::validate(good));
  std::vector<FretboardLimits> bad(5, good);
  bad[0].repeat_ms = 29;
  bad[1].repeat_ms = 61;
  bad[2].hand_width_frets = 0;
  bad[3].hand_width_frets = 5;
  bad[4].leap_semitones = 25;
  for (const FretboardLimits& l : bad) {
    auto r = FretboardLimits::validate(l);
    ASSERT_FALSE(r);
    EXPECT_EQ(message(r.error()),
              "invalid fretboard policy: hand width 1..=4, attack 1..=1000 ms, repeat 1..=2 attack periods, crossing "
              "0..=250 ms, shift 1..=1000 ms/fret, leap 1..=24 semitones required");
  }
}

TEST(FretboardReachability, InputChecks) {
  const FretboardLimits limits;
  const auto song = song_of(1920);
  std::vector<PartEvent> line{bass(0, 480, 40)};
  for (const float ceiling : {320.5f, INFINITY, 100.0f}) {
    auto r = reachability::solve_fretboard_reachability(limits, song, line, ceiling, kPlain);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "tempo ceiling must cover the song tempo and be at most 320 BPM");
  }
  EXPECT_TRUE(reachability::solve_fretboard_reachability(limits, song_of(1920, 320.0f), line, 320.0f, kPlain));

  struct Case {
    std::vector<PartEvent> events;
    FretboardPlanErrorKind kind;
    std::uint64_t index;
  };
  const Case cases[] = {
      {{bass(0, 480, 27)}, FretboardPlanErrorKind::UnsupportedPitch, 0},
      {{bass(0, 480, 40), bass(480, 480, 56)}, FretboardPlanErrorKind::UnsupportedPitch, 1},
      {{bass(0, 480, 40), bass(479, 480, 40)}, FretboardPlanErrorKind::InvalidTimeline, 0},
      {{bass(0, 0, 40)}, FretboardPlanErrorKind::InvalidTimeline, 0},
      {{bass(1900, 21, 40)}, FretboardPlanErrorKind::InvalidTimeline, 0},
      {{bass(0, 480, 40, BassNoteRole::Root, BassArticulation::Pick)},
       FretboardPlanErrorKind::UnsupportedArticulation, 0},
      {{bass(0, 480, 40, BassNoteRole::Root, BassArticulation::Slap)},
       FretboardPlanErrorKind::UnsupportedArticulation, 0},
  };
  for (const Case& c : cases) {
    auto events = c.events;
    auto r = reachability::solve_fretboard_reachability(limits, song, events, 120.0f, kPlain);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(events, c.events);  // untouched on error
    if (c.kind != FretboardPlanErrorKind::InvalidTimeline) {
      EXPECT_EQ(r.error().index, c.index);
    }
  }
  std::vector<PartEvent> overlap{bass(0, 480, 40), bass(479, 480, 40)};
  EXPECT_EQ(message(reachability::solve_fretboard_reachability(limits, song, overlap, 120.0f, kPlain).error()),
            "invalid fretboard timeline: event 1 must be nonempty, in bounds, ordered and monophonic");
  // Touching notes pass; Pick passes when picking.
  std::vector<PartEvent> touching{bass(0, 480, 40), bass(480, 480, 40, BassNoteRole::Root, BassArticulation::Pick)};
  FretboardLimits pick = limits;
  pick.mode = BassPluckMode::AlternatePick;
  EXPECT_TRUE(reachability::solve_fretboard_reachability(pick, song, touching, 120.0f, kPlain));
}

TEST(FretboardReachability, EventCountLimit) {
  const FretboardLimits limits;
  auto song = song_of(16385ull * 480);
  std::vector<PartEvent> many;
  for (std::uint64_t i = 0; i < 16385; ++i) many.push_back(bass(i * 480, 480, 40));
  auto r = reachability::solve_fretboard_reachability(limits, song, many, 120.0f, kPlain);
  ASSERT_FALSE(r);
  EXPECT_EQ(message(r.error()), "fretboard input exceeds 16384 events");
  many.pop_back();
  EXPECT_TRUE(reachability::solve_fretboard_reachability(limits, song, many, 120.0f, kPlain));
}

TEST(FretboardReachability, RealisesALineWithoutMovingPitches) {
  const FretboardLimits limits;
  const auto song = song_of(3840);
  std::vector<PartEvent> line{bass(0, 480, 36), bass(480, 480, 43), bass(960, 480, 45), bass(1440, 480, 40)};
  const auto written = line;
  auto r = reachability::solve_fretboard_reachability(limits, song, line, 160.0f, kPlain);
  ASSERT_TRUE(r) << message(r.error());
  ASSERT_EQ(r->fingerings.size(), 4u);
  EXPECT_TRUE(r->transposed.empty());
  EXPECT_TRUE(r->dropped.empty());
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(line[i].pitch, written[i].pitch);
    EXPECT_EQ(r->fingerings[i].position.pitch, *written[i].pitch);
    EXPECT_EQ(r->fingerings[i].event_index, i);
    // Alternating plucks are cheaper.
    if (i > 0) {
      EXPECT_NE(r->fingerings[i].position.pluck, r->fingerings[i - 1].position.pluck);
    }
  }
  std::vector<PartEvent> empty;
  auto none = reachability::solve_fretboard_reachability(limits, song, empty, 160.0f, kPlain);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, FretboardSolution{});
}

TEST(FretboardReachability, OptionalNotesDropRequiredOnesFail) {
  const FretboardLimits limits;  // leap 12
  const auto song = song_of(3840);
  // A passing tone two octaves away cannot follow the root: dropped.
  std::vector<PartEvent> line{bass(0, 240, 28), bass(240, 240, 55, BassNoteRole::PassingTone), bass(480, 240, 31)};
  auto r = reachability::solve_fretboard_reachability(limits, song, line, 120.0f, kPlain);
  ASSERT_TRUE(r) << message(r.error());
  EXPECT_EQ(r->dropped, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(line.size(), 2u);
  // A root out of reach is reported with its index and tick.
  std::vector<PartEvent> leap{bass(0, 240, 28), bass(240, 240, 55)};
  auto f = reachability::solve_fretboard_reachability(limits, song, leap, 120.0f, kPlain);
  ASSERT_FALSE(f);
  EXPECT_EQ(message(f.error()), "required bass event 1 at tick 240 has no reachable fingering under this policy");
}

TEST(FretboardReachability, RepeatedPlucksNeedTheRepeatTime) {
  // 30 ms attack and 60 ms repeat at 120 BPM and 480 ticks per quarter are
  // 29 and 58 ticks (plus crossings): notes 40 ticks apart must alternate.
  FretboardLimits limits;
  const auto song = song_of(1920);
  std::vector<PartEvent> line{bass(0, 40, 40), bass(40, 40, 40), bass(80, 40, 40)};
  auto r = reachability::solve_fretboard_reachability(limits, song, line, 120.0f, kPlain);
  ASSERT_TRUE(r) << message(r.error());
  EXPECT_NE(r->fingerings[0].position.pluck, r->fingerings[1].position.pluck);
  EXPECT_NE(r->fingerings[1].position.pluck, r->fingerings[2].position.pluck);
  // Twenty ticks apart is faster than any attack: the second root fails.
  std::vector<PartEvent> fast{bass(0, 20, 40), bass(20, 20, 40)};
  EXPECT_FALSE(reachability::solve_fretboard_reachability(limits, song, fast, 120.0f, kPlain));
}

}  // namespace
}  // namespace qz::arranger
