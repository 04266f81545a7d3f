#include "arranger-core/model/fretboard_reachability.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "arranger-core/model/checked_song.hpp"
#include "base/seeded.hpp"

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

// A check the memo's owner made spares a search of that very song its own
// check, and no other song's.
TEST(FretboardReachability, ASongCheckedOnceIsNotCheckedAgain) {
  const FretboardLimits limits;
  const auto song = song_of(1920);
  auto broken = song;
  broken.ticks_per_quarter = 0;
  ASSERT_FALSE(limits::validate_song(broken));
  const auto checked = limits::CheckedSong::check(song);
  ASSERT_TRUE(checked);
  const std::vector<PartEvent> line{bass(0, 480, 40), bass(480, 480, 43)};
  const sequencer::Song* const songs[] = {&song, &broken};
  for (const sequencer::Song* searched : songs) {
    std::vector<PartEvent> plain = line;
    const auto expected = reachability::solve_fretboard_reachability(limits, *searched, plain, 120.0f, kPlain);
    EXPECT_EQ(expected.has_value(), searched == &song);
    reachability::FretboardSearchMemo memo;
    memo.checked_song = &*checked;
    std::vector<PartEvent> spared = line;
    EXPECT_EQ(reachability::solve_fretboard_reachability(limits, *searched, spared, 120.0f, kPlain, memo), expected);
    EXPECT_EQ(spared, plain);
  }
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

// A solution given back lends its storage to the next search's: that
// search's fingerings are its own alone, whether the list it takes held
// more fingerings or fewer.
TEST(FretboardReachability, ASolutionGivenBackLeavesNothingInTheNext) {
  const FretboardLimits limits;
  const auto song = song_of(3840);
  const std::vector<PartEvent> short_line{bass(0, 480, 36), bass(480, 480, 43)};
  const std::vector<PartEvent> long_line{bass(0, 480, 36), bass(480, 480, 43), bass(960, 480, 45), bass(1440, 480, 40),
                                         bass(1920, 480, 38)};
  const auto solve = [&](std::vector<PartEvent> line) {
    auto r = reachability::solve_fretboard_reachability(limits, song, line, 160.0f, kPlain);
    EXPECT_TRUE(r) << message(r.error());
    return r ? *r : FretboardSolution{};
  };
  const FretboardSolution short_alone = solve(short_line);
  const FretboardSolution long_alone = solve(long_line);
  ASSERT_EQ(short_alone.fingerings.size(), 2u);
  ASSERT_EQ(long_alone.fingerings.size(), 5u);
  for (const auto& [given, next, alone] :
       {std::tuple{&long_line, &short_line, &short_alone}, std::tuple{&short_line, &long_line, &long_alone},
        std::tuple{&long_line, &long_line, &long_alone}}) {
    reachability::give_back(solve(*given));
    EXPECT_EQ(solve(*next), *alone);
  }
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

// The whole search written plainly from the transition rule: one layer of
// candidate positions per kept note (every position of the pitch class when
// notes may move by octaves, each moved semitone costing 10000), every state
// taking the admitted predecessor of least total, the earliest among equals;
// an optional note that no state reaches is dropped, and a required one
// drops the optional notes since the last required note, or fails.
Result<FretboardSolution, FretboardPlanError> search_plainly(const FretboardLimits& limits, const sequencer::Song& song,
                                                             std::vector<PartEvent>& events, float ceiling,
                                                             const BassPhraseLimits& phrase) {
  constexpr std::uint64_t kPitchCost = 10000;
  constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
  solving::SearchClock clock;
  clock.ticks_per_ms = static_cast<double>(ceiling) * song.ticks_per_quarter / 60000.0;
  clock.release_budget = static_cast<std::uint64_t>(
      std::floor(song.ticks_per_quarter * (static_cast<double>(ceiling) * phrase.release_ms) / 60000.0));
  const auto optional = [](const PartEvent& e) {
    const auto role = static_cast<BassNoteRole>(e.role);
    return e.accent == 0 &&
           (role == BassNoteRole::PassingTone || role == BassNoteRole::Approach || role == BassNoteRole::GhostNote);
  };
  struct Layer {
    std::vector<solving::LayerEntry> entries;
    std::size_t event = 0;
  };
  std::vector<Layer> layers;
  const auto build = [&](std::size_t i) {
    Layer layer{{}, i};
    const std::uint8_t p = *events[i].pitch;
    for (const FingeringCandidate& c :
         solving::candidate_positions(limits, Tuning::standard_four_string(), static_cast<std::uint8_t>(p % 12))) {
      if (limits.octave_displacement == 0 && c.pitch != p) continue;
      const std::uint64_t own = kPitchCost * static_cast<std::uint64_t>(std::abs(int{c.pitch} - int{p}));
      if (layers.empty()) {
        layer.entries.push_back({own + c.hand_position, 0, 0, c});
        continue;
      }
      const solving::Predecessor best =
          solving::cheapest_predecessor(limits, phrase, clock, layers.back().entries, 0, events[layers.back().event],
                                        events[i], c, own, {kNone, kNone, 0});
      if (best.index != kNone) layer.entries.push_back({best.total, best.index, best.cut, c});
    }
    return layer;
  };
  std::vector<std::uint64_t> dropped;
  std::size_t mark = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    Layer layer = build(i);
    if (layer.entries.empty() && optional(events[i])) {
      dropped.push_back(i);
      continue;
    }
    if (layer.entries.empty()) {
      for (std::size_t k = mark; k < layers.size(); ++k) dropped.push_back(layers[k].event);
      layers.resize(mark);
      layer = build(i);
      if (layer.entries.empty()) {
        FretboardPlanError e;
        e.kind = FretboardPlanErrorKind::RequiredNoteUnreachable;
        e.index = i;
        e.start_tick = events[i].start;
        return std::unexpected(e);
      }
    }
    layers.push_back(std::move(layer));
    if (!optional(events[i])) mark = layers.size();
  }
  FretboardSolution solution;
  if (layers.empty()) return solution;
  std::vector<std::size_t> picks(layers.size());
  const auto& tail = layers.back().entries;
  for (std::size_t k = 1; k < tail.size(); ++k) {
    if (tail[k].cost < tail[picks.back()].cost) picks.back() = k;
  }
  for (std::size_t l = layers.size() - 1; l > 0; --l) {
    picks[l - 1] = static_cast<std::size_t>(layers[l].entries[picks[l]].predecessor);
  }
  std::sort(dropped.begin(), dropped.end());
  solution.dropped = dropped;
  std::vector<PartEvent> realised;
  for (std::size_t l = 0; l < layers.size(); ++l) {
    const solving::LayerEntry& entry = layers[l].entries[picks[l]];
    PartEvent e = events[layers[l].event];
    if (l + 1 < layers.size()) {
      const std::uint64_t cut = layers[l + 1].entries[picks[l + 1]].cut;
      if (cut != 0) {
        e.length -= cut;
        solution.shortened.emplace_back(layers[l].event, cut);
      }
    }
    if (entry.position.pitch != *e.pitch) {
      solution.transposed.push_back(layers[l].event);
      e.pitch = entry.position.pitch;
    }
    if (l > 0 && solution.fingerings.back().position.hand_position != entry.position.hand_position) {
      ++solution.hand_shifts;
    }
    solution.fingerings.push_back({layers[l].event, l, e.start, entry.position});
    realised.push_back(e);
  }
  events = std::move(realised);
  return solution;
}

// Seeded lines that walk the board with mixed roles, optional notes, leaps
// and octaves, at note spacings from faster than a repeated pluck to slower
// than any shift, held or released early.
std::vector<PartEvent> seeded_line(std::uint64_t seed, std::size_t notes, std::uint64_t& end) {
  const auto draw = [&](std::size_t n, std::uint64_t index, const char(&what)[5]) {
    return base::choose(n, seed ^ base::spread(index) ^ base::tag_shifted(base::tag(what)));
  };
  const int moves[] = {0, 1, -1, 2, -2, 3, -4, 5, -5, 7, -7, 12, -12, 9, -10, 4};
  const std::uint64_t steps[] = {180, 240, 240, 360, 480, 480, 720, 960};
  const BassNoteRole roles[] = {BassNoteRole::Root,        BassNoteRole::Fifth,     BassNoteRole::Octave,
                                BassNoteRole::Third,       BassNoteRole::Sustain,   BassNoteRole::PassingTone,
                                BassNoteRole::PassingTone, BassNoteRole::Approach,  BassNoteRole::Approach,
                                BassNoteRole::GhostNote,   BassNoteRole::GhostNote, BassNoteRole::PassingTone};
  std::vector<PartEvent> line;
  int pitch = 40;
  std::uint64_t at = 0;
  for (std::size_t k = 0; k < notes; ++k) {
    const BassNoteRole role = roles[draw(std::size(roles), k, "ROLE")];
    const bool optional =
        role == BassNoteRole::PassingTone || role == BassNoteRole::Approach || role == BassNoteRole::GhostNote;
    const std::uint8_t accent = draw(8, k, "ACNT") == 0 ? 1 : 0;
    // Quick notes are optional ones: the hands may not make them.
    const std::uint64_t quick = draw(4, k, "QUIK");
    const std::uint64_t step =
        optional && accent == 0 && quick < 2 ? 60 * (quick + 1) : steps[draw(std::size(steps), k, "STEP")];
    const std::uint64_t early = std::min<std::uint64_t>(step - 1, 5 * draw(9, k, "CUTS"));
    const std::uint64_t length = draw(3, k, "HOLD") == 0 ? step : step - early;
    PartEvent e = bass(at, length, static_cast<std::uint8_t>(pitch), role);
    e.accent = accent;
    line.push_back(e);
    at += step;
    // An approach note leads a step or two to the next.
    const int move = moves[draw(role == BassNoteRole::Approach ? 5 : std::size(moves), k, "MOVE")];
    pitch += pitch + move < kReachLowestPitch || pitch + move > kReachHighestPitch ? -move : move;
  }
  end = at;
  return line;
}

// The search with its memos, its tables and its bounds finds what the plain
// search finds, for every setting of the hands, the phrase and the tempo,
// alone or after other searches of the line with one memo.
TEST(FretboardReachability, FindsWhatThePlainSearchFinds) {
  FretboardLimits displaced;
  displaced.octave_displacement = 1;
  FretboardLimits narrow = displaced;
  narrow.hand_width_frets = 2;
  narrow.leap_semitones = 7;
  FretboardLimits picked;
  picked.mode = BassPluckMode::AlternatePick;
  picked.octave_displacement = 1;
  FretboardLimits slow;
  slow.shift_ms_per_fret = 40;
  slow.crossing_ms = 30;
  slow.hand_width_frets = 3;
  FretboardLimits quick;
  quick.attack_ms = 10;
  quick.repeat_ms = 15;
  quick.crossing_ms = 0;
  quick.shift_ms_per_fret = 5;
  quick.octave_displacement = 1;
  quick.hand_width_frets = 1;
  const struct {
    FretboardLimits limits;
    BassPhraseLimits phrase;
    float ceiling;
  } settings[] = {{FretboardLimits{}, {0, 100, 1}, 120.0f},
                  {FretboardLimits{}, {60, 90, 1}, 200.0f},
                  {displaced, {0, 100, 1}, 160.0f},
                  {displaced, {80, 60, 1}, 240.0f},
                  {narrow, {40, 80, 1}, 140.0f},
                  {picked, {32, 50, 1}, 180.0f},
                  {slow, {120, 70, 0}, 130.0f},
                  {slow, {0, 100, 1}, 300.0f},
                  {quick, {20, 95, 0}, 320.0f},
                  {quick, {200, 40, 1}, 250.0f}};
  struct Seen {
    std::size_t solved = 0, failed = 0, dropped = 0, moved = 0, cut = 0, stopped = 0;
  } seen;
  // Six seeded lines, and a line of octave leaps: a position moved by an
  // octave leads on only to positions moved alike, so the costs of the
  // moved and the written chain drift apart by a pitch cost a note.
  std::vector<std::vector<PartEvent>> lines;
  std::vector<std::uint64_t> ends;
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    ends.push_back(0);
    lines.push_back(seeded_line(base::mix64(seed), 160, ends.back()));
  }
  lines.emplace_back();
  for (std::uint64_t k = 0; k < 200; ++k) {
    lines.back().push_back(bass(480 * k, 480, k % 2 == 0 ? 40 : 52, BassNoteRole::Octave));
  }
  ends.push_back(480 * 200);
  // The memos' searches run on each instruction set the machine offers
  // (a search without one on the best).
  for (const solving::SearchKernel kernel : {solving::SearchKernel::Baseline, solving::SearchKernel::Avx2}) {
    if (!solving::search_kernel_available(kernel)) continue;
    reachability::FretboardSearchMemo shared;
    shared.kernel = kernel;
    reachability::FretboardSearchMemo stopping;
    stopping.kernel = kernel;
    stopping.stop_at_first_drop = true;
    for (std::size_t seed = 0; seed < lines.size(); ++seed) {
      SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(kernel));
      const std::vector<PartEvent>& line = lines[seed];
      const auto song = song_of(ends[seed], 120.0f);
      for (std::size_t n = 0; n < std::size(settings); ++n) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " setting " << n);
        std::vector<PartEvent> expected_events = line;
        const auto expected =
            search_plainly(settings[n].limits, song, expected_events, settings[n].ceiling, settings[n].phrase);
        std::vector<PartEvent> alone = line;
        const auto found = reachability::solve_fretboard_reachability(settings[n].limits, song, alone,
                                                                      settings[n].ceiling, settings[n].phrase);
        std::vector<PartEvent> after = line;
        const auto remembered = reachability::solve_fretboard_reachability(
            settings[n].limits, song, after, settings[n].ceiling, settings[n].phrase, shared);
        // Asked to stop at the first drop: the same search for a line kept
        // whole, else the first notes dropped alone and the events as they
        // were; a failure before any drop is the same failure.
        std::vector<PartEvent> whole = line;
        const auto stopped = reachability::solve_fretboard_reachability(
            settings[n].limits, song, whole, settings[n].ceiling, settings[n].phrase, stopping);
        if (expected && expected->dropped.empty()) {
          EXPECT_EQ(stopped, expected);
          EXPECT_EQ(whole, expected_events);
        } else if (stopped) {
          EXPECT_EQ(whole, line);
          EXPECT_TRUE(stopped->fingerings.empty());
          EXPECT_FALSE(stopped->dropped.empty());
          for (const std::uint64_t index : stopped->dropped) {
            EXPECT_TRUE(!expected || std::ranges::binary_search(expected->dropped, index)) << index;
          }
          ++seen.stopped;
        } else {
          EXPECT_EQ(stopped, expected);
        }
        ASSERT_EQ(found.has_value(), expected.has_value());
        ASSERT_EQ(remembered.has_value(), expected.has_value());
        if (!expected) {
          EXPECT_EQ(found.error(), expected.error()) << message(found.error());
          EXPECT_EQ(remembered.error(), expected.error());
          EXPECT_EQ(alone, line);
          ++seen.failed;
          continue;
        }
        EXPECT_EQ(*found, *expected);
        EXPECT_EQ(*remembered, *expected);
        EXPECT_EQ(alone, expected_events);
        EXPECT_EQ(after, expected_events);
        ++seen.solved;
        seen.dropped += expected->dropped.empty() ? 0 : 1;
        seen.moved += expected->transposed.empty() ? 0 : 1;
        seen.cut += expected->shortened.empty() ? 0 : 1;
      }
    }
  }
  // The table reaches every outcome.
  EXPECT_GE(seen.solved, 25u);
  EXPECT_GE(seen.failed, 25u);
  EXPECT_GE(seen.dropped, 8u);
  EXPECT_GE(seen.moved, 15u);
  EXPECT_GE(seen.cut, 15u);
  EXPECT_GE(seen.stopped, 20u);
}

// Short lines along which the chains moved by octaves drift above the
// cheapest by more than a layer packs of a state's cost: the rows only such
// states reach are still settled by their exact totals.
TEST(FretboardReachability, StatesFarAboveTheLeastAreComparedExactly) {
  const struct {
    std::uint8_t leap;
    std::vector<std::uint8_t> pitches;
  } cases[] = {{5, {34, 29, 31, 33, 35, 35, 37, 35, 30, 42, 49, 51}},
               {7, {50, 53, 53, 55, 55, 52, 36, 45, 54, 45, 45, 46}},
               {7, {47, 50, 43, 55, 43, 47, 38, 53, 51, 51, 46, 37}}};
  for (const solving::SearchKernel kernel : {solving::SearchKernel::Baseline, solving::SearchKernel::Avx2}) {
    if (!solving::search_kernel_available(kernel)) continue;
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(kernel) << " leap " << int{c.leap});
      FretboardLimits limits;
      limits.octave_displacement = 1;
      limits.leap_semitones = c.leap;
      std::vector<PartEvent> line;
      for (std::size_t k = 0; k < c.pitches.size(); ++k) line.push_back(bass(480 * k, 480, c.pitches[k]));
      const auto song = song_of(480 * line.size());
      std::vector<PartEvent> expected_events = line;
      const auto expected = search_plainly(limits, song, expected_events, 120.0f, kPlain);
      ASSERT_TRUE(expected);
      EXPECT_FALSE(expected->transposed.empty());
      reachability::FretboardSearchMemo memo;
      memo.kernel = kernel;
      std::vector<PartEvent> events = line;
      EXPECT_EQ(reachability::solve_fretboard_reachability(limits, song, events, 120.0f, kPlain, memo), expected);
      EXPECT_EQ(events, expected_events);
    }
  }
}

}  // namespace
}  // namespace qz::arranger
