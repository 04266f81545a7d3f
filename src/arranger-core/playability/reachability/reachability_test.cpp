#include "arranger-core/model/fretboard_reachability.hpp"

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

PartEvent bass(std::uint64_t start, std::uint64_t length, std::uint8_t pitch, BassNoteRole role = BassNoteRole::Root,
               BassArticulation articulation = BassArticulation::Finger) {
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
       FretboardPlanErrorKind::UnsupportedArticulation,
       0},
      {{bass(0, 480, 40, BassNoteRole::Root, BassArticulation::Slap)},
       FretboardPlanErrorKind::UnsupportedArticulation,
       0},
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

// The layered search written plainly, for lines of required notes at their
// written pitches: every state takes the cheapest admitted predecessor
// (the earliest among equals), and the chain is followed back from the
// cheapest last state.
std::vector<std::pair<FingeringCandidate, std::uint64_t>> solve_plainly(const FretboardLimits& limits,
                                                                        const sequencer::Song& song,
                                                                        const std::vector<PartEvent>& line,
                                                                        float ceiling, const BassPhraseLimits& phrase) {
  solving::SearchClock clock;
  clock.ticks_per_ms = static_cast<double>(ceiling) * song.ticks_per_quarter / 60000.0;
  clock.release_budget = static_cast<std::uint64_t>(
      std::floor(song.ticks_per_quarter * (static_cast<double>(ceiling) * phrase.release_ms) / 60000.0));
  std::vector<std::vector<solving::LayerEntry>> layers;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const std::uint8_t p = *line[i].pitch;
    std::vector<solving::LayerEntry> layer;
    for (const FingeringCandidate& c :
         solving::candidate_positions(limits, Tuning::standard_four_string(), static_cast<std::uint8_t>(p % 12))) {
      if (c.pitch != p) continue;
      if (i == 0) {
        layer.push_back({c.hand_position, 0, 0, c});
        continue;
      }
      const auto& last = layers.back();
      std::size_t first = 0;
      std::optional<solving::Transition> t;
      for (; first < last.size(); ++first) {
        t = solving::evaluate(limits, phrase, clock, line[i - 1], last[first].position, line[i], c);
        if (t) break;
      }
      if (!t) continue;
      const solving::Predecessor best =
          solving::cheapest_predecessor(limits, phrase, clock, std::span(last).subspan(first + 1), first + 1,
                                        line[i - 1], line[i], c, 0, {first, last[first].cost + t->cost, t->cut});
      layer.push_back({best.total, best.index, best.cut, c});
    }
    EXPECT_FALSE(layer.empty()) << i;
    if (layer.empty()) return {};
    layers.push_back(std::move(layer));
  }
  std::size_t pick = 0;
  for (std::size_t k = 1; k < layers.back().size(); ++k) {
    if (layers.back()[k].cost < layers.back()[pick].cost) pick = k;
  }
  std::vector<std::pair<FingeringCandidate, std::uint64_t>> chain(layers.size());
  for (std::size_t l = layers.size(); l-- > 0;) {
    chain[l] = {layers[l][pick].position, layers[l][pick].cut};
    pick = static_cast<std::size_t>(layers[l][pick].predecessor);
  }
  return chain;
}

// A line that comes back again and again, with lengths that vary between
// its returns: what the search remembers of one pair of notes must hold for
// every other pair it meets.
TEST(FretboardReachability, RemembersOnlyWhatTheRulesRead) {
  const auto song = song_of(96 * 480, 100.0f);
  // A walk of twelve intervals that comes back to its start; an approach
  // note is one a step from the next, as the rules want.
  const int intervals[] = {7, 5, 4, -2, 7, -12, 5, -3, -9, 10, -7, -5};
  const BassNoteRole others[] = {BassNoteRole::Root, BassNoteRole::Third, BassNoteRole::Fifth, BassNoteRole::Octave,
                                 BassNoteRole::PassingTone};
  std::vector<PartEvent> line;
  std::uint64_t at = 0;
  int pitch = 33;
  for (std::size_t k = 0; k < 150; ++k) {
    // The same rhythm every twelve notes, held to the next note in one
    // round and released a little early in the next: the same layers with
    // other cuts.
    const std::uint64_t step = k % 12 == 3 ? 120 : k % 12 == 7 ? 360 : 240;
    const std::uint64_t length = (k / 12) % 2 == 0 ? step : step - 20 - 10 * (k / 24 % 3);
    const int next = intervals[k % 12];
    const BassNoteRole role = std::abs(next) <= 2 ? BassNoteRole::Approach : others[k % 12 % 5];
    PartEvent e = bass(at, length, static_cast<std::uint8_t>(pitch), role);
    e.accent = 1;  // required: nothing is dropped
    line.push_back(e);
    at += step;
    pitch += next;
  }
  ASSERT_LE(at, song.length_ticks);
  FretboardLimits fast;
  fast.attack_ms = 20;
  fast.repeat_ms = 35;
  const struct {
    FretboardLimits limits;
    BassPhraseLimits phrase;
    float ceiling;
  } cases[] = {{FretboardLimits{}, {60, 90, 1}, 100.0f},
               {FretboardLimits{}, {40, 80, 1}, 180.0f},
               {fast, {120, 60, 1}, 240.0f},
               {fast, {80, 70, 0}, 200.0f}};
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(n);
    std::vector<PartEvent> events = line;
    const auto solved =
        reachability::solve_fretboard_reachability(cases[n].limits, song, events, cases[n].ceiling, cases[n].phrase);
    ASSERT_TRUE(solved.has_value()) << solved.error().text;
    const auto expected = solve_plainly(cases[n].limits, song, line, cases[n].ceiling, cases[n].phrase);
    ASSERT_EQ(solved->fingerings.size(), expected.size());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> cuts;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(solved->fingerings[k].position, expected[k].first) << k;
      if (k + 1 < expected.size() && expected[k + 1].second != 0) cuts.emplace_back(k, expected[k + 1].second);
    }
    EXPECT_EQ(solved->shortened, cuts);
  }

  // One memo handed from search to search, as a caller does for one line at
  // several tempos, modes and phrase limits: every search finds what it
  // finds alone, whichever searches came before it.
  FretboardLimits displaced;
  displaced.octave_displacement = 1;
  FretboardLimits narrow = displaced;
  narrow.leap_semitones = 7;
  FretboardLimits picked;
  picked.mode = BassPluckMode::AlternatePick;
  const struct {
    FretboardLimits limits;
    BassPhraseLimits phrase;
    float ceiling;
  } shared[] = {{FretboardLimits{}, {60, 90, 1}, 100.0f},
                {FretboardLimits{}, {0, 100, 1}, 100.0f},
                {FretboardLimits{}, {60, 90, 1}, 180.0f},
                {displaced, {0, 100, 1}, 180.0f},
                {narrow, {0, 100, 1}, 180.0f},
                {fast, {80, 70, 0}, 200.0f},
                {fast, {80, 70, 1}, 200.0f},
                {picked, {32, 50, 1}, 240.0f},
                {displaced, {32, 50, 1}, 100.0f}};
  for (const bool backwards : {false, true}) {
    reachability::FretboardSearchMemo memo;
    for (std::size_t i = 0; i < std::size(shared); ++i) {
      const std::size_t n = backwards ? std::size(shared) - 1 - i : i;
      SCOPED_TRACE(testing::Message() << "shared case " << n << (backwards ? " backwards" : ""));
      std::vector<PartEvent> alone = line;
      const auto expected = reachability::solve_fretboard_reachability(shared[n].limits, song, alone, shared[n].ceiling,
                                                                       shared[n].phrase);
      std::vector<PartEvent> events = line;
      const auto solved = reachability::solve_fretboard_reachability(shared[n].limits, song, events, shared[n].ceiling,
                                                                     shared[n].phrase, memo);
      ASSERT_EQ(solved.has_value(), expected.has_value());
      if (expected) {
        EXPECT_EQ(*solved, *expected);
      }
      EXPECT_EQ(events, alone);
    }
  }
}

}  // namespace
}  // namespace qz::arranger
