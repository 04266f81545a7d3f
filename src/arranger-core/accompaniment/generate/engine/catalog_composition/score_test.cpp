#include "arranger-core/accompaniment/generate/engine/catalog_composition/score.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>

#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"
#include "sequencer-core/drums/drum_piece.hpp"

namespace qz::arranger {
namespace {

using testing::chart;
using testing::plain_style;

// (start, piece, articulation, accent, velocity, length)
struct Hit {
  Tick start;
  std::uint8_t piece, articulation, accent, velocity;
  Tick length;
  friend bool operator==(const Hit&, const Hit&) = default;
};

std::vector<Hit> hits(const std::vector<PartEvent>& events) {
  std::vector<Hit> out;
  for (const PartEvent& e : events) out.push_back({e.start, e.role, e.articulation, e.accent, e.velocity, e.length});
  return out;
}

std::vector<Tick> starts_of(const std::vector<PartEvent>& events, std::uint8_t piece) {
  std::vector<Tick> out;
  for (const PartEvent& e : events) {
    if (e.role == piece) out.push_back(e.start);
  }
  return out;
}

void PrintTo(const Hit& h, std::ostream* os) {
  *os << "{" << h.start << ", " << int{h.piece} << ", " << int{h.articulation} << ", " << int{h.accent} << ", "
      << int{h.velocity} << ", " << h.length << "}";
}

// One bar of rock in 4/4 with the default seed: the phrase draw of the
// first bar group (choice 1) drops the off-beat kick on step 12, and the
// last bar gets one ghost snare on the drawn call step 15 (tick 900).
// Velocities: kick and snare 102 x 0.78 -> 80 x 0.9433 x 1.064 -> 80; hats
// 62 -> 48 -> 44; the ghost 46 -> 36 -> 33. Lengths: 60 x 0.9712 -> 58.
TEST(CatalogScore, OneBarOfRockInFourFour) {
  const auto song = chart(4, 4, 480, 1920, {{"C", 0, 1920}});
  const auto events = catalog_composition::compose_catalog_drum_part(song, plain_style(5), GenerationOptions{});
  ASSERT_TRUE(events.has_value()) << message(events.error());
  const std::vector<Hit> expected = {
      {0, 0, 0, 1, 80, 58},    {0, 2, 0, 0, 44, 58},    {240, 2, 0, 0, 44, 58},  {480, 1, 0, 1, 80, 58},
      {480, 2, 0, 0, 44, 58},  {720, 2, 0, 0, 44, 58},  {900, 1, 1, 0, 33, 58},  {960, 0, 0, 1, 80, 58},
      {960, 2, 0, 0, 44, 58},  {1200, 2, 0, 0, 44, 58}, {1440, 1, 0, 1, 80, 58}, {1440, 2, 0, 0, 44, 58},
      {1680, 2, 0, 0, 44, 58},
  };
  EXPECT_EQ(hits(*events), expected);
  for (const PartEvent& e : *events) {
    EXPECT_EQ(e.chord_id, "c0");
    EXPECT_EQ(e.section_id, "A");
    EXPECT_EQ(e.section_kind, 0);
    EXPECT_EQ(e.fill, 0);
  }
}

TEST(CatalogScore, TheStyleFeelSwingsOffBeatHitsAndTheSongEndCutsThem) {
  // House hats sit on the off-beat eighths; a 2.0 swing moves 240 to 320.
  StyleManifest swung = plain_style(32);
  swung.engine.grooveFeel = rhythm::Feel::swing(2.0f);
  const auto song = chart(4, 4, 480, 1000, {{"C", 0, 1000}});
  const auto events = *catalog_composition::compose_catalog_drum_part(song, swung, {});
  EXPECT_EQ(starts_of(events, 3), (std::vector<Tick>{320, 800}));
  for (const PartEvent& e : events) EXPECT_LE(e.start + e.length, 1000u) << e.start;
}

TEST(CatalogScore, ShortMetersKeepOnlyTicksInsideTheBar) {
  // House never varies its hits. In 3/4 the fourth kick falls past the bar;
  // in 6/8 the pulse is a dotted quarter, so only two kicks fit a bar.
  const auto three = chart(3, 4, 480, 2 * 1440, {{"C", 0, 2 * 1440}});
  const auto in_three = *catalog_composition::compose_catalog_drum_part(three, plain_style(32), {});
  EXPECT_EQ(starts_of(in_three, 0), (std::vector<Tick>{0, 480, 960, 1440, 1920, 2400}));
  const auto six = chart(6, 8, 480, 2 * 1440, {{"C", 0, 2 * 1440}});
  const auto in_six = *catalog_composition::compose_catalog_drum_part(six, plain_style(32), {});
  EXPECT_EQ(starts_of(in_six, 0), (std::vector<Tick>{0, 720, 1440, 2160}));
}

TEST(CatalogScore, FiveEightWithAWrittenGroupingOnTheChartClock) {
  auto song = chart(5, 8, 480, 2 * 1200, {{"C", 0, 2 * 1200}});
  song.schema_version = 3;
  song.meter_points = {rhythm::MeterPoint{{3, 2}, 0, 0, {5, 8}}};
  const auto clock = composition::compose_chart_source(song, 1, 0, false);
  ASSERT_TRUE(clock.has_value()) << message(clock.error());
  // Eighth pulses: the four-pulse kick grid continues across the bar line by
  // motif phase (40 per bar), so the second bar starts mid-cycle.
  const auto events = *catalog_composition::compose_catalog_score(song, plain_style(32), {}, *clock);
  EXPECT_EQ(starts_of(events, 0), (std::vector<Tick>{0, 240, 480, 720, 960, 1200, 1440, 1680, 1920, 2160}));
}

TEST(CatalogScore, DensityStepZeroThinsHiHatsExceptInJazz) {
  const auto song = chart(4, 4, 480, 1920, {{"C7", 0, 1920}});
  GenerationOptions sparse;
  sparse.drum_scene = 0;
  const auto funk = *catalog_composition::compose_catalog_drum_part(song, plain_style(19), sparse);
  EXPECT_EQ(starts_of(funk, 2), (std::vector<Tick>{0, 480, 960, 1440}));
  const auto jazz = *catalog_composition::compose_catalog_drum_part(song, plain_style(21), sparse);
  EXPECT_EQ(starts_of(jazz, 5), (std::vector<Tick>{0, 480, 720, 960, 1440, 1680}));
}

TEST(CatalogScore, BluegrassPlaysOnlyPedalHiHats) {
  const auto song = chart(4, 4, 480, 4 * 1920, {{"G", 0, 4 * 1920}});
  GenerationOptions busy;
  busy.drum_scene = 2;
  const auto events = *catalog_composition::compose_catalog_drum_part(song, plain_style(40), busy);
  ASSERT_FALSE(events.empty());
  for (const PartEvent& e : events) EXPECT_EQ(e.role, 4) << e.start;
}

TEST(CatalogScore, DrumTouchAddsGhostSnaresAwayFromOtherSnares) {
  const auto song = chart(4, 4, 480, 2 * 1920, {{"C", 0, 2 * 1920}});
  GenerationOptions touch;
  touch.drum_touch = 1;
  touch.drum_scene = 0;  // no embellishment in these two bars
  const auto events = *catalog_composition::compose_catalog_drum_part(song, plain_style(32), touch);
  std::vector<Tick> ghosts;
  for (const PartEvent& e : events) {
    if (e.role == 1 && e.articulation == 1) ghosts.push_back(e.start);
  }
  // Even bars at steps 6 and 22, odd bars at 14 and 22; house snares sit on 8 and 24.
  EXPECT_EQ(ghosts, (std::vector<Tick>{360, 1320, 1920 + 840, 1920 + 1320}));
}

// The score keeps the ordered map's answers whatever the order of
// insertion: bar by bar with hits laid back into the bar, far back into
// earlier bars, at the front, and with entries given way.
TEST(CatalogScore, AnswersAsAnOrderedMap) {
  CatalogScore score;
  std::map<CatalogScore::Key, std::uint32_t> map;
  const auto same = [&] {
    const std::vector<CatalogScore::Entry> expected(map.begin(), map.end());
    EXPECT_EQ(std::vector<CatalogScore::Entry>(score.begin(), score.end()), expected);
  };
  for (Tick bar = 0; bar < 40; ++bar) {
    for (Tick step = 0; step < 24; ++step) {
      const Tick tick = bar * 1920 + (step * 7 % 24) * 80;
      const auto piece = static_cast<std::uint8_t>(step % 3);
      const auto flags = static_cast<std::uint32_t>(bar * 100 + step);
      score[{tick, piece}] = flags;
      map[{tick, piece}] = flags;
    }
    const CatalogScore::Key back{bar * 1920 / 3, static_cast<std::uint8_t>(bar % 5)};
    EXPECT_EQ(score.try_emplace(back, 7), map.try_emplace(back, 7).second) << bar;
    EXPECT_EQ(score.contains({bar * 1920 / 2, 1}), map.contains({bar * 1920 / 2, 1})) << bar;
    const CatalogScore::Key probe{bar * 1920 + 500, 9};
    const auto at = score.lower_bound(probe);
    const auto expected = map.lower_bound(probe);
    ASSERT_EQ(at == score.end(), expected == map.end());
    if (at != score.end()) {
      EXPECT_EQ(at->first, expected->first);
    }
    if (bar % 4 == 3) {
      const CatalogScore::Key gone{bar * 1920 - 960, 0};
      if (score.contains(gone)) {
        score.erase(score.lower_bound(gone));
        map.erase(gone);
      }
    }
  }
  score[{0, 0}] = 1;
  map[{0, 0}] = 1;
  EXPECT_TRUE(score.try_emplace({0, 200}, 3));
  map.try_emplace({0, 200}, 3);
  same();
}

TEST(CatalogScore, RefusesAScoreOverItsHitLimit) {
  // Thrash metal in 32/4 at a 24-tick quarter: eight four-pulse groups of
  // up to 16 kicks, 8 hats and 2 snares a bar pass 262144 hits long before
  // the last of 4096 bars.
  const auto song = chart(32, 4, 24, 4096 * 768, {{"E5", 0, 4096 * 768}});
  const auto events = catalog_composition::compose_catalog_drum_part(song, plain_style(12), {});
  ASSERT_FALSE(events.has_value());
  EXPECT_EQ(message(events.error()),
            "invalid generation options: catalog composition supports at most 262144 drum notes");
}

PartEvent drum(Tick start, std::uint8_t piece, std::uint8_t articulation = 0, std::uint8_t accent = 0,
               std::uint8_t velocity = 60, Tick length = 60, std::uint8_t fill = 0) {
  PartEvent e;
  e.start = start;
  e.role = piece;
  e.articulation = articulation;
  e.accent = accent;
  e.velocity = velocity;
  e.length = length;
  e.fill = fill;
  return e;
}

TEST(DrumEventsNormalize, OpenHiHatsHideClosedOnesUnlessAccentedAndLouder) {
  std::vector<PartEvent> events = {
      drum(0, 2),
      drum(0, 3),  // plain closed under an open: gone
      drum(100, 2, 0, 1, 90),
      drum(100, 3, 0, 0, 60),  // accented and louder: stays
      drum(200, 2, 0, 1, 50, 30),
      drum(200, 3, 0, 1, 60, 60),  // accented but covered: gone
      drum(300, 2),
      drum(300, 3, 6),  // a choked open hides nothing
  };
  drum_events::normalize(events);
  std::vector<std::pair<Tick, std::uint8_t>> kept;
  for (const PartEvent& e : events) kept.emplace_back(e.start, e.role);
  EXPECT_EQ(kept,
            (std::vector<std::pair<Tick, std::uint8_t>>{{0, 3}, {100, 2}, {100, 3}, {200, 3}, {300, 3}, {300, 2}}));
}

TEST(DrumEventsNormalize, KeepsTwoHandHitsPerInstantInSortedOrder) {
  std::vector<PartEvent> events = {
      drum(0, 5),
      drum(0, 1, 1),
      drum(0, 6, 0, 1),
      drum(0, 1, 0, 1),
      drum(0, 0),
      drum(0, 4),
      drum(0, 7, 0, 0, 60, 60, 1),
  };
  drum_events::normalize(events);
  // Rank 0 first (kick, snare, crash, pedal), fills and plain ride after;
  // the snare ghost loses to the accented snare; only two hand hits survive.
  std::vector<std::uint8_t> pieces;
  for (const PartEvent& e : events) pieces.push_back(e.role);
  EXPECT_EQ(pieces, (std::vector<std::uint8_t>{0, 1, 4, 6}));
}

// The order of hits at one instant, as the normaliser documents it.
bool drum_order(const PartEvent& a, const PartEvent& b) {
  const auto rank = [](const PartEvent& e) {
    if (e.fill != 0) return 1;
    const bool time_keeping = e.role == 2 || e.role == 3 || e.role == 5;  // closed, open hi-hat, ride
    return time_keeping && e.accent == 0 && e.articulation != 2 && e.articulation != 6 ? 1 : 0;
  };
  if (a.start != b.start) return a.start < b.start;
  if (rank(a) != rank(b)) return rank(a) < rank(b);
  if ((a.fill != 0) != (b.fill != 0)) return a.fill != 0;
  if ((a.articulation == 1) != (b.articulation == 1)) return a.articulation != 1;
  return a.role < b.role;
}

TEST(DrumEventsNormalize, SortsAsAStableSortWhateverTheInputOrder) {
  // Lanes of 64 bars laid out one after another (far from sorted), bars in
  // order with their hits shuffled, and bars in reverse; duplicates of a
  // piece at one instant tell by their velocity which one was kept.
  std::vector<PartEvent> lanes;
  for (const std::uint8_t piece : std::array<std::uint8_t, 5>{0, 1, 2, 5, 6}) {
    for (Tick bar = 0; bar < 64; ++bar) {
      for (Tick beat = 0; beat < 4; ++beat) {
        const auto velocity = static_cast<std::uint8_t>(20 + (bar * 7 + beat * 3 + piece) % 100);
        lanes.push_back(drum(bar * 1920 + beat * 480, piece, beat == 1 ? 1 : 0, beat == 2 ? 1 : 0, velocity, 60,
                             bar % 8 == 7 && beat == 3 ? 1 : 0));
        if (beat == 0) lanes.push_back(drum(bar * 1920, piece, 0, 0, static_cast<std::uint8_t>(velocity + 1)));
      }
    }
  }
  std::vector<PartEvent> bars = lanes;
  std::stable_sort(bars.begin(), bars.end(),
                   [](const PartEvent& a, const PartEvent& b) { return a.start / 1920 < b.start / 1920; });
  for (std::size_t k = 0; k + 3 < bars.size(); k += 5) std::swap(bars[k], bars[k + 3]);
  std::vector<PartEvent> reversed = lanes;
  std::reverse(reversed.begin(), reversed.end());
  for (const std::vector<PartEvent>& input : {lanes, bars, reversed}) {
    std::vector<PartEvent> expected = input;
    std::stable_sort(expected.begin(), expected.end(), drum_order);
    drum_events::normalize(expected);  // already in order: nothing moves
    std::vector<PartEvent> events = input;
    drum_events::normalize(events);
    ASSERT_EQ(events.size(), expected.size());
    EXPECT_EQ(hits(events), hits(expected));
  }
}

// The clean-up written plainly, step by step: hidden closed hi-hats out,
// a stable sort, then per instant one hit per piece and two hand hits.
std::vector<PartEvent> normalize_plainly(std::vector<PartEvent> events) {
  const auto hidden = [&](const PartEvent& h) {
    if (h.role != 2) return false;
    for (const PartEvent& o : events) {
      if (o.role != 3 || o.start != h.start || o.articulation == 6 || h.articulation == 6 || o.velocity == 0) continue;
      if (h.accent == 0 && h.articulation != 2) return true;
      if (h.articulation == o.articulation && o.length >= h.length && o.velocity >= h.velocity &&
          (h.accent == 0 || o.accent != 0) && (h.articulation != 2 || o.accent != 0)) {
        return true;
      }
    }
    return false;
  };
  std::vector<PartEvent> shown;
  for (const PartEvent& e : events) {
    if (!hidden(e)) shown.push_back(e);
  }
  std::stable_sort(shown.begin(), shown.end(), drum_order);
  std::vector<PartEvent> out;
  for (const PartEvent& e : shown) {
    bool taken = false;
    int hands = 0;
    for (const PartEvent& k : out) {
      if (k.start != e.start) continue;
      taken = taken || k.role == e.role;
      hands += k.role != 0 && k.role != 4 ? 1 : 0;  // not kick or pedal hi-hat
    }
    if (!taken && (e.role == 0 || e.role == 4 || hands < 2)) out.push_back(e);
  }
  return out;
}

TEST(DrumEventsNormalize, AgreesWithThePlainStepsWithOpenHiHatsInAnyOrder) {
  // Closed and open hi-hats meeting at many instants, with snares, kicks
  // and rides crowding the hands, accents, ghosts, chokes and fills.
  std::vector<PartEvent> events;
  for (Tick k = 0; k < 128; ++k) {
    const Tick at = (k * 29) % 32 * 120;  // four hits at each instant
    const auto piece = static_cast<std::uint8_t>(std::array<int, 7>{2, 3, 1, 0, 5, 2, 3}[k % 7]);
    const auto articulation = static_cast<std::uint8_t>(std::array<int, 4>{0, 1, 2, 6}[(k / 3) % 4]);
    events.push_back(drum(at, piece, articulation, static_cast<std::uint8_t>(k % 5 == 0 ? 1 : 0),
                          static_cast<std::uint8_t>(k % 9 == 0 ? 0 : 40 + k % 50), 30 + k % 3 * 30,
                          static_cast<std::uint8_t>(k % 11 == 0 ? 1 : 0)));
  }
  std::vector<PartEvent> by_start = events;
  std::stable_sort(by_start.begin(), by_start.end(),
                   [](const PartEvent& a, const PartEvent& b) { return a.start < b.start; });
  std::vector<PartEvent> in_order = by_start;
  std::stable_sort(in_order.begin(), in_order.end(), drum_order);
  for (const std::vector<PartEvent>& input : {events, by_start, in_order}) {
    std::vector<PartEvent> got = input;
    drum_events::normalize(got);
    EXPECT_EQ(hits(got), hits(normalize_plainly(input)));
  }
}

TEST(FinishCatalogDrums, MovesFillsOfSoftKitsToTomsAndSoftensThem) {
  std::vector<PartEvent> events = {drum(0, 1, 2, 1, 100, 60, 1), drum(480, 9, 0, 0, 1, 60, 1), drum(960, 1)};
  catalog_composition::finish_catalog_drums(49, events);  // classical: a soft kit
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(hits({events[0]}), (std::vector<Hit>{{0, 7, 0, 1, 75, 60}}));
  EXPECT_EQ(hits({events[1]}), (std::vector<Hit>{{480, 9, 0, 0, 1, 60}}));
  EXPECT_EQ(hits({events[2]}), (std::vector<Hit>{{960, 1, 0, 0, 60, 60}}));

  std::vector<PartEvent> side = {drum(0, 1, 0, 0, 100, 60, 1)};
  catalog_composition::finish_catalog_drums(4, side);  // pop ballad: side-stick snare
  EXPECT_EQ(side[0].articulation, 4);
}

}  // namespace
}  // namespace qz::arranger
