// What one composition asks of the fretboard search. The executable is
// linked with the solver wrapped (see CMakeLists.txt): every call from
// another file of the library goes through the recorder below first, which
// keeps what each search read and the memo it was handed.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "arranger-core/accompaniment/band/compose.hpp"
#include "arranger-core/accompaniment/testing/loop_chart.hpp"
#include "arranger-core/model/fretboard_reachability.hpp"
#include "arranger-core/style/registry.hpp"
#include "sequencer-core/model/song.hpp"

namespace {

struct Search {
  qz::arranger::FretboardLimits limits;
  qz::sequencer::Song song;
  std::vector<qz::arranger::PartEvent> events;
  std::uint32_t tempo_bits = 0;
  qz::arranger::BassPhraseLimits phrase;
  const void* memo = nullptr;

  bool same_input(const Search& o) const {
    return limits == o.limits && song == o.song && events == o.events && tempo_bits == o.tempo_bits &&
           phrase.release_ms == o.phrase.release_ms && phrase.gate_percent == o.phrase.gate_percent &&
           phrase.role_rules == o.phrase.role_rules;
  }
};

std::vector<Search> searches;

}  // namespace

namespace link_names {

using SolveResult = qz::Result<qz::arranger::FretboardSolution, qz::arranger::FretboardPlanError>;

SolveResult
real_solve(const qz::arranger::FretboardLimits& limits, const qz::sequencer::Song& song, std::vector<qz::arranger::PartEvent>& events, float tempo, const qz::arranger::BassPhraseLimits& phrase, qz::arranger::reachability::FretboardSearchMemo& memo) asm(
    "__real__ZN2qz8arranger12reachability28solve_fretboard_reachabilityERKNS0_15FretboardLimitsERKNS_"
    "9sequencer4SongERSt6vectorINS0_9PartEventESaISA_EEfRKNS0_16BassPhraseLimitsERNS1_19FretboardSearchMemoE");

SolveResult
recorded_solve(const qz::arranger::FretboardLimits& limits, const qz::sequencer::Song& song, std::vector<qz::arranger::PartEvent>& events, float tempo, const qz::arranger::BassPhraseLimits& phrase, qz::arranger::reachability::FretboardSearchMemo& memo) asm(
    "__wrap__ZN2qz8arranger12reachability28solve_fretboard_reachabilityERKNS0_15FretboardLimitsERKNS_"
    "9sequencer4SongERSt6vectorINS0_9PartEventESaISA_EEfRKNS0_16BassPhraseLimitsERNS1_19FretboardSearchMemoE");
SolveResult recorded_solve(const qz::arranger::FretboardLimits& limits, const qz::sequencer::Song& song,
                           std::vector<qz::arranger::PartEvent>& events, float tempo,
                           const qz::arranger::BassPhraseLimits& phrase,
                           qz::arranger::reachability::FretboardSearchMemo& memo) {
  searches.push_back({limits, song, events, std::bit_cast<std::uint32_t>(tempo), phrase, &memo});
  return real_solve(limits, song, events, tempo, phrase, memo);
}

}  // namespace link_names

namespace qz::arranger {
namespace {

using sequencer::Song;

using qz::arranger::testing::loop_chart;

// A composition searches its bass line a few times (at the maximum and the
// active tempo, plain and phrased), never twice with the same inputs, and
// hands every search of the line one memo.
TEST(BassSolveCount, OneCompositionSearchesEachInputOnceWithOneMemo) {
  for (const std::string_view id : {"smooth-jazz", "bebop", "jazz-fusion", "samba"}) {
    const auto found = registry::shared_registry().lookup(id);
    ASSERT_TRUE(found.has_value()) << id;
    const StyleManifest& style = **found;
    const float tempo = std::round((style.minimumBpm + std::min(style.maximumBpm, 320.0f)) / 2.0f);
    const Song song = loop_chart(32, tempo);
    const auto sequence = Song::default_sequence(song);
    auto performance = Song::compile_performance(song, sequence);
    ASSERT_TRUE(performance.has_value()) << id;
    searches.clear();
    auto band = compose::compose_band(song, sequence, *performance, style, GenerationOptions{}, std::nullopt);
    ASSERT_TRUE(band.has_value()) << id << ": " << band.error();
    ASSERT_GE(searches.size(), 2u) << id;
    for (std::size_t i = 0; i < searches.size(); ++i) {
      EXPECT_EQ(searches[i].memo, searches.front().memo) << id << ": search " << i;
      for (std::size_t j = i + 1; j < searches.size(); ++j) {
        EXPECT_FALSE(searches[i].same_input(searches[j]))
            << id << ": searches " << i << " and " << j << " of " << searches.size();
      }
    }
  }
}

}  // namespace
}  // namespace qz::arranger
