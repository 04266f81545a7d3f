// The tempo ceiling, the bass playability check and the drummer's limbs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"
#include "arranger-core/playability/limits/limits.hpp"

namespace qz::arranger::limits {
namespace {

// Four bars of 4/4 at 120 BPM and 480 ticks per quarter.
sequencer::Song song_at_120() { return testing::chart(4, 4, 480, 4 * 1920, {{"C", 0, 4 * 1920}}); }

PartEvent drum(std::uint64_t start, std::uint8_t piece, std::uint8_t accent = 0, std::uint8_t articulation = 0,
               std::uint8_t fill = 0) {
  PartEvent e;
  e.start = start;
  e.role = piece;
  e.accent = accent;
  e.articulation = articulation;
  e.fill = fill;
  e.velocity = 90;
  return e;
}

PartEvent note(std::uint64_t start, std::uint64_t length, std::uint8_t pitch, std::uint8_t accent = 0) {
  PartEvent e;
  e.start = start;
  e.length = length;
  e.pitch = pitch;
  e.accent = accent;
  e.velocity = 90;
  return e;
}

TEST(TempoCeiling, CoversTheSongTempoUpTo320) {
  const auto song = song_at_120();
  const struct {
    float ceiling;
    bool ok;
  } cases[] = {{120.0f, true},
               {320.0f, true},
               {320.01f, false},
               {119.9f, false},
               {std::numeric_limits<float>::infinity(), false},
               {std::nanf(""), false}};
  for (const auto& c : cases) {
    auto checked = check_tempo_ceiling(song, c.ceiling);
    EXPECT_EQ(checked.has_value(), c.ok) << c.ceiling;
    if (!checked) {
      EXPECT_EQ(
          message(checked.error()),
          "invalid generation options: playability tempo ceiling must cover the song tempo and be at most 320 BPM");
    }
  }
}

TEST(DrummerRecovery, RefusesBadLimitsBeforeTouchingTheList) {
  const auto song = song_at_120();
  std::vector<PartEvent> events{drum(0, 1), drum(1, 1), drum(2, 1)};
  const auto before = events;
  const struct {
    std::uint16_t hand;
    std::uint16_t foot;
    float ceiling;
    const char* text;
  } cases[] = {
      {0, 70, 120.0f, "invalid generation options: drummer recovery must be between 1 and 1000 milliseconds"},
      {1001, 70, 120.0f, "invalid generation options: drummer recovery must be between 1 and 1000 milliseconds"},
      {55, 0, 120.0f, "invalid generation options: drummer recovery must be between 1 and 1000 milliseconds"},
      {55, 70, 100.0f,
       "invalid generation options: playability tempo ceiling must cover the song tempo and be at most 320 BPM"},
  };
  for (const auto& c : cases) {
    auto result = drummer_recovery(c.hand, c.foot, song, events, c.ceiling);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(message(result.error()), c.text);
    EXPECT_EQ(events, before);
  }
  EXPECT_TRUE(drummer_recovery(1, 1000, song, events, 120.0f).has_value());
}

TEST(DrummerRecovery, WindowsComeFromTheCeiling) {
  EXPECT_EQ(recovery_ticks(55, 120.0f, 480), 53u);  // ceil(52.8)
  EXPECT_EQ(recovery_ticks(70, 120.0f, 480), 68u);  // ceil(67.2)
  // At a ceiling of 240 BPM two snares 60 ticks apart need both hands; a
  // third 60 ticks later finds the first hand free again (window 106).
  const auto song = song_at_120();
  std::vector<PartEvent> events{drum(0, 1), drum(60, 1), drum(120, 1)};
  auto report = drummer_recovery(55, 70, song, events, 240.0f);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(*report, (RecoveryReport{0, 0}));
  std::vector<PartEvent> crowded{drum(0, 1), drum(30, 1), drum(60, 1)};
  report = drummer_recovery(55, 70, song, crowded, 240.0f);
  EXPECT_EQ(*report, (RecoveryReport{1, 0}));
  // The same hits at the song's own tempo would all fit (window 53).
  std::vector<PartEvent> at_tempo{drum(0, 1), drum(30, 1), drum(60, 1)};
  EXPECT_EQ(*drummer_recovery(55, 70, song, at_tempo, 120.0f), (RecoveryReport{0, 0}));
}

// The limbs' rule written plainly: hits by rank (groove before fills,
// others before ghosts, accented first, then by start and piece), each to
// the first limb of its family free within the window, the other hand
// where both are free and it has fewer hits; the kept hits by start and
// piece.
std::pair<std::vector<PartEvent>, RecoveryReport> recover_plainly(std::vector<PartEvent> events,
                                                                  std::uint64_t hand_window,
                                                                  std::uint64_t foot_window) {
  const auto foot = [](const PartEvent& e) { return e.role == 0 || e.role == 4; };  // kick, pedal hi-hat
  std::vector<std::size_t> ranked(events.size());
  for (std::size_t i = 0; i < ranked.size(); ++i) ranked[i] = i;
  std::stable_sort(ranked.begin(), ranked.end(), [&](std::size_t x, std::size_t y) {
    const PartEvent& a = events[x];
    const PartEvent& b = events[y];
    if ((a.fill != 0) != (b.fill != 0)) return a.fill == 0;
    if ((a.articulation == 1) != (b.articulation == 1)) return a.articulation != 1;
    if (a.accent != b.accent) return a.accent > b.accent;
    if (a.start != b.start) return a.start < b.start;
    return a.role < b.role;
  });
  std::vector<std::uint64_t> limbs[4];  // two hands, two feet
  const auto free = [](const std::vector<std::uint64_t>& limb, std::uint64_t t, std::uint64_t w) {
    return std::none_of(limb.begin(), limb.end(), [&](std::uint64_t x) { return (x > t ? x - t : t - x) < w; });
  };
  RecoveryReport report;
  std::vector<std::size_t> kept;
  for (const std::size_t i : ranked) {
    const PartEvent& e = events[i];
    const std::size_t first_limb = foot(e) ? 2 : 0;
    const std::uint64_t w = foot(e) ? foot_window : hand_window;
    std::vector<std::uint64_t>& a = limbs[first_limb];
    std::vector<std::uint64_t>& b = limbs[first_limb + 1];
    if (free(a, e.start, w)) {
      (free(b, e.start, w) && b.size() < a.size() ? b : a).push_back(e.start);
    } else if (free(b, e.start, w)) {
      b.push_back(e.start);
    } else {
      ++(foot(e) ? report.removed_foot_hits : report.removed_hand_hits);
      continue;
    }
    kept.push_back(i);
  }
  std::stable_sort(kept.begin(), kept.end(), [&](std::size_t x, std::size_t y) {
    return events[x].start != events[y].start ? events[x].start < events[y].start : events[x].role < events[y].role;
  });
  std::vector<PartEvent> out;
  for (const std::size_t i : kept) out.push_back(events[i]);
  return {out, report};
}

TEST(DrummerRecovery, AgreesWithThePlainRuleOnADenseDrumPart) {
  const auto song = song_at_120();
  // Four bars of crowded sixteenths, flams and doubled hits on every piece,
  // with accents, ghosts and fills, listed out of order.
  std::vector<PartEvent> events;
  for (std::uint64_t k = 0; k < 128; ++k) {
    const std::uint64_t at = (k * 37) % 128 * 60;
    const auto piece = static_cast<std::uint8_t>((k * 7) % 10);
    const auto accent = static_cast<std::uint8_t>(k % 5 == 0 ? 1 : 0);
    const auto articulation = static_cast<std::uint8_t>(k % 3 == 0 ? 1 : 0);
    const auto fill = static_cast<std::uint8_t>(at >= 3 * 1920 && k % 2 == 0 ? 1 : 0);
    events.push_back(drum(at, piece, accent, articulation, fill));
    events.push_back(drum(at + (k % 4) * 7, static_cast<std::uint8_t>((piece + 3) % 10), 0, 0, fill));
  }
  // The same hits as a generated part lists them (by start, pieces of one
  // instant in no order), and with accents of many levels.
  std::vector<PartEvent> by_start = events;
  std::stable_sort(by_start.begin(), by_start.end(),
                   [](const PartEvent& a, const PartEvent& b) { return a.start < b.start; });
  std::vector<PartEvent> many_accents = by_start;
  for (std::size_t i = 0; i < many_accents.size(); ++i) many_accents[i].accent = static_cast<std::uint8_t>(i * 11 % 48);
  const struct {
    std::uint16_t hand_ms, foot_ms;
    float ceiling;
  } cases[] = {{55, 70, 240.0f}, {55, 70, 120.0f}, {120, 300, 320.0f}, {1, 70, 120.0f}, {1, 1, 240.0f}};
  for (const std::vector<PartEvent>* list : {&events, &by_start, &many_accents}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.hand_ms);
      std::vector<PartEvent> got = *list;
      const PartEvent* storage = got.data();
      const auto report = drummer_recovery(c.hand_ms, c.foot_ms, song, got, c.ceiling);
      ASSERT_TRUE(report.has_value());
      // Mended where it stands, in or out of order: no second list.
      EXPECT_EQ(got.data(), storage);
      const auto [expected, expected_report] =
          recover_plainly(*list, recovery_ticks(c.hand_ms, c.ceiling, 480), recovery_ticks(c.foot_ms, c.ceiling, 480));
      EXPECT_EQ(*report, expected_report);
      EXPECT_EQ(got, expected);
    }
  }
}

TEST(DrummerRecovery, RanksGrooveBeforeFillsAndAccentsBeforeGhosts) {
  const auto song = song_at_120();
  // Three hand hits at one tick: two hands, one removed.
  std::vector<PartEvent> three{drum(0, 1), drum(0, 2), drum(0, 5)};
  EXPECT_EQ(*drummer_recovery(55, 70, song, three, 120.0f), (RecoveryReport{1, 0}));
  EXPECT_EQ(three.size(), 2u);
  // Kick and pedal hi-hat together: two feet.
  std::vector<PartEvent> feet{drum(0, 4), drum(0, 0)};
  EXPECT_EQ(*drummer_recovery(55, 70, song, feet, 120.0f), (RecoveryReport{0, 0}));
  EXPECT_EQ(feet[0].role, 0);  // sorted by start, then piece

  // One hand is busy with a snare; a ghost snare and an accented hi-hat
  // compete for the other: the accented hit stays.
  std::vector<PartEvent> contest{drum(10, 1, 0, kDrumGhost), drum(10, 2, 1), drum(0, 5)};
  EXPECT_EQ(*drummer_recovery(55, 70, song, contest, 120.0f), (RecoveryReport{1, 0}));
  ASSERT_EQ(contest.size(), 2u);
  EXPECT_EQ(contest[1].role, 2);

  // A fill tom loses to later groove hits that want the same hands.
  std::vector<PartEvent> fill{drum(0, 9, 1, kDrumAccented, 1), drum(20, 1), drum(30, 2)};
  EXPECT_EQ(*drummer_recovery(55, 70, song, fill, 120.0f), (RecoveryReport{1, 0}));
  for (const PartEvent& e : fill) EXPECT_EQ(e.fill, 0);
}

TEST(FreestLimb, PrefersFewerTicksAndSkipsBusyLimbs) {
  const Limb three{100, 200, 300};
  const Limb two{400, 500};
  const Limb other_two{600, 700};
  const Limb holds{1000};
  // Of two free limbs with 3 and 2 ticks the second wins; with 2 and 2 the first stays.
  const Limb* rest_a[] = {&two};
  EXPECT_EQ(freest_limb(rest_a, 1, 2000, 1, {3, 0, &three}).index, 1u);
  const Limb* rest_b[] = {&other_two};
  EXPECT_EQ(freest_limb(rest_b, 1, 2000, 1, {2, 0, &two}).index, 0u);
  // A limb that already holds the tick is not free, even with r = 1.
  const Limb* rest_c[] = {&holds};
  EXPECT_EQ(freest_limb(rest_c, 1, 1000, 1, {2, 0, &two}).index, 0u);
  // An absent limb is free and empty.
  const Limb* rest_d[] = {nullptr};
  EXPECT_EQ(freest_limb(rest_d, 1, 1000, 1, {2, 0, &two}).count, 0u);
}

TEST(BassPlayability, RefusesLimitsRangeAndCeiling) {
  const auto song = song_at_120();
  std::vector<PartEvent> fine{note(0, 100, 40)};
  std::vector<PartEvent> high{note(0, 100, 56)};
  const char* kLimits =
      "invalid generation options: bass recovery must be 1..=1000 ms and maximum leap 12..=24 semitones";
  const struct {
    std::uint16_t ms;
    std::uint8_t leap;
    std::vector<PartEvent>* events;
    float ceiling;
    const char* text;
  } cases[] = {
      {0, 12, &fine, 120.0f, kLimits},
      {1001, 12, &fine, 120.0f, kLimits},
      {30, 11, &fine, 120.0f, kLimits},
      {30, 25, &fine, 120.0f, kLimits},
      {30, 12, &fine, 119.0f,
       "invalid generation options: playability tempo ceiling must cover the song tempo and be at most 320 BPM"},
      {30, 12, &high, 120.0f,
       "invalid generation options: bass playability requires pitched notes in MIDI range 28..=55"},
  };
  for (const auto& c : cases) {
    const auto before = *c.events;
    auto result = check_bass_playability(c.ms, c.leap, song, *c.events, c.ceiling);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(message(result.error()), c.text);
    EXPECT_EQ(*c.events, before);
  }
  std::vector<PartEvent> empty;
  EXPECT_EQ(*check_bass_playability(30, 12, song, empty, 120.0f), (BassPlayabilityReport{0, 0}));
}

TEST(BassPlayability, ThinsFoldsAndCuts) {
  const auto song = song_at_120();
  // R = ceil(480 x 120 x 30 / 60000) = 29 ticks.
  std::vector<PartEvent> apart{note(0, 10, 40), note(29, 10, 40)};
  EXPECT_EQ(*check_bass_playability(30, 12, song, apart, 120.0f), (BassPlayabilityReport{0, 0}));
  std::vector<PartEvent> close{note(0, 10, 40), note(28, 10, 43, 1)};
  EXPECT_EQ(*check_bass_playability(30, 12, song, close, 120.0f), (BassPlayabilityReport{1, 0}));
  ASSERT_EQ(close.size(), 1u);
  EXPECT_EQ(close[0].pitch, 43);  // the accented note wins

  std::vector<PartEvent> leaps{note(0, 100, 28), note(480, 100, 55), note(960, 100, 40), note(1440, 100, 50)};
  EXPECT_EQ(*check_bass_playability(30, 12, song, leaps, 120.0f), (BassPlayabilityReport{0, 1}));
  EXPECT_EQ(leaps[1].pitch, 31);
  EXPECT_EQ(leaps[3].pitch, 50);

  std::vector<PartEvent> overlap{note(0, 1000, 40), note(480, 100, 43)};
  ASSERT_TRUE(check_bass_playability(30, 12, song, overlap, 120.0f).has_value());
  EXPECT_EQ(overlap[0].length, 480u);
}

// Thinning written plainly: accented notes first, then by start, each kept
// unless a kept start lies nearer than the window; the kept starts in order.
std::vector<std::uint64_t> thin_plainly(const std::vector<PartEvent>& events, std::uint64_t window) {
  std::vector<std::size_t> ranked(events.size());
  for (std::size_t i = 0; i < ranked.size(); ++i) ranked[i] = i;
  std::stable_sort(ranked.begin(), ranked.end(), [&](std::size_t x, std::size_t y) {
    if (events[x].accent != events[y].accent) return events[x].accent > events[y].accent;
    return events[x].start < events[y].start;
  });
  std::vector<std::uint64_t> kept;
  for (const std::size_t i : ranked) {
    const std::uint64_t t = events[i].start;
    if (std::none_of(kept.begin(), kept.end(), [&](std::uint64_t x) { return (x > t ? x - t : t - x) < window; })) {
      kept.push_back(t);
    }
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

TEST(BassPlayability, ThinsLongLinesAsThePlainRule) {
  const auto song = song_at_120();
  // Pairs of notes some ticks apart, spread over a short span and over one
  // long enough that a table of every window-wide bucket would outgrow its
  // bound, listed in start order as composed or out of it; accented notes
  // of one level or of two.
  const auto line = [](std::uint64_t spacing, bool in_start_order, std::uint8_t top_accent) {
    std::vector<PartEvent> events;
    for (std::uint64_t k = 0; k < 600; ++k) {
      const std::uint64_t at = (k * 37) % 600 * spacing;
      events.push_back(note(at, 20, static_cast<std::uint8_t>(30 + k % 20), k % 7 == 0 ? 1 : 0));
      events.push_back(
          note(at + (k % 5) * 9 + 1, 20, static_cast<std::uint8_t>(35 + k % 13), k % 11 == 0 ? top_accent : 0));
    }
    if (in_start_order) {
      std::stable_sort(events.begin(), events.end(),
                       [](const PartEvent& a, const PartEvent& b) { return a.start < b.start; });
    }
    return events;
  };
  const struct {
    std::uint64_t spacing;
    std::uint16_t recovery_ms;
    float ceiling;
    bool in_start_order;
    std::uint8_t top_accent;
  } cases[] = {{40, 30, 120.0f, true, 1},   {4000, 30, 120.0f, true, 1},  {400, 1, 120.0f, true, 1},
               {4000, 30, 320.0f, true, 1}, {40, 1000, 240.0f, true, 1},  {40, 30, 120.0f, false, 1},
               {400, 1, 120.0f, false, 1},  {4000, 30, 320.0f, false, 1}, {40, 30, 120.0f, true, 2},
               {400, 1, 120.0f, false, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spacing * 10000 + c.recovery_ms + (c.in_start_order ? 0 : 1000000000) + c.top_accent * 100000);
    std::vector<PartEvent> events = line(c.spacing, c.in_start_order, c.top_accent);
    const std::vector<std::uint64_t> expected =
        thin_plainly(events, recovery_ticks(c.recovery_ms, c.ceiling, song.ticks_per_quarter));
    // Starts are distinct: each kept start names the note that stays.
    std::vector<std::pair<std::uint64_t, std::uint8_t>> expected_notes;
    for (const std::uint64_t t : expected) {
      const auto at = std::find_if(events.begin(), events.end(), [&](const PartEvent& e) { return e.start == t; });
      expected_notes.emplace_back(t, *at->pitch);
    }
    const std::size_t written = events.size();
    const PartEvent* storage = events.data();
    const auto report = check_bass_playability(c.recovery_ms, 24, song, events, c.ceiling);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->removed, written - expected.size());
    // Thinned where it stands: no second list.
    EXPECT_EQ(events.data(), storage);
    std::vector<std::pair<std::uint64_t, std::uint8_t>> notes;
    for (const PartEvent& e : events) notes.emplace_back(e.start, *e.pitch);
    EXPECT_EQ(notes, expected_notes);
  }
}

TEST(FretShiftTicks, HandMoveAtTheSongTempo) {
  const auto song = song_at_120();
  EXPECT_EQ(fret_shift_ticks(song, 30, 5, 2), 87u);  // ceil(480 x 120 x 90 / 60000)
  EXPECT_EQ(fret_shift_ticks(song, 30, 2, 5), 87u);
  EXPECT_EQ(fret_shift_ticks(song, 30, std::nullopt, 5), 0u);
  EXPECT_EQ(fret_shift_ticks(song, 30, 4, 4), 0u);
  EXPECT_EQ(fret_shift_ticks(song, 18, 3, std::nullopt), 52u);  // ceil(51.84): to the open string
}

}  // namespace
}  // namespace qz::arranger::limits
