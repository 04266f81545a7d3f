// The band composer's entry end to end (meter check, private registry,
// generation, guitar and keyboard finish, validation): the opening chart
// "Cmaj7 | Am7 | Dm7 G7 | Cmaj7" at 82 BPM in pop-ballad with the keys, and
// a 32-bar and a 256-bar chart with the keys in every built-in style
// (arguments: the sub-genre code, the bars) at the middle of its tempo range.
// "per_bar_us" is the cost per bar: a composer whose cost per bar grows with
// the chart's length shows it between 32 and 256 bars.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "arranger-core/accompaniment/band/compose.hpp"
#include "arranger-core/accompaniment/testing/loop_chart.hpp"
#include "arranger-core/model/guitar_config.hpp"
#include "arranger-core/style/registry.hpp"

namespace {

using namespace qz::arranger;
using qz::sequencer::Song;

constexpr std::uint64_t kBar = 3840;  // 4/4 at 960 ticks per quarter

using qz::arranger::testing::loop_chart;

// `bars` bars of four extended chords each in sections of eight bars (a
// section holds at most 64 harmonic spans), the densest chart a guitar
// arrangement meets.
Song extended_chart(std::uint64_t bars, float tempo) {
  constexpr std::array<std::string_view, 16> kCycle = {"Cmaj9",  "A7b9",  "Dm11",     "G13",  "Em7b5",  "A7#9",
                                                       "Dm9",    "G7#11", "Fmaj7#11", "Bb13", "Ebmaj9", "Ab7#5",
                                                       "Dbmaj7", "Gb9",   "Bm7b5",    "E7b9"};
  auto song = Song::four_chord_session({"C", "C", "C", "C"}, tempo);
  const qz::sequencer::SongChord shape = song->chords.front();
  song->chords.clear();
  for (std::uint64_t k = 0; k < 4 * bars; ++k) {
    qz::sequencer::SongChord c = shape;
    c.id = std::string("chord-").append(std::to_string(k + 1));
    (void)c.set_symbol_text(kCycle[k % kCycle.size()]);
    c.start_tick = k * kBar / 4;
    c.length_ticks = kBar / 4;
    song->chords.push_back(std::move(c));
  }
  const qz::sequencer::SongSection first = song->sections.front();
  song->sections.clear();
  for (std::uint64_t at = 0; at < bars; at += 8) {
    qz::sequencer::SongSection section = first;
    section.id = std::string("section-").append(std::to_string(at / 8 + 1));
    section.start_tick = at * kBar;
    section.end_tick = std::min(at + 8, bars) * kBar;
    song->sections.push_back(std::move(section));
  }
  song->length_ticks = bars * kBar;
  return *song;
}

GenerationOptions guitar() {
  GenerationOptions o;
  o.guitar = GuitarConfig{};
  return GenerationOptions::resolve_derived(o);
}

GenerationOptions keys() {
  GenerationOptions o;
  o.keyboard = KeyboardSettings{1, 1, 0};
  return o;
}

void run(benchmark::State& state, const Song& song, const StyleManifest& style, std::uint64_t bars,
         const GenerationOptions& options) {
  const auto sequence = Song::default_sequence(song);
  const auto performance = Song::compile_performance(song, sequence);
  if (!performance) {
    state.SkipWithError("chart does not compile");
    return;
  }
  for (auto _ : state) {
    auto band = compose::compose_band(song, sequence, *performance, style, options, std::nullopt);
    if (!band) {
      state.SkipWithError(band.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(band->bass_events.data());
  }
  state.counters["per_bar_us"] = benchmark::Counter(static_cast<double>(state.iterations() * bars) * 1e-6,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_OpeningChartKeys(benchmark::State& state) {
  run(state, loop_chart(4, 82.0f), **registry::shared_registry().lookup("pop-ballad"), 4, keys());
}
BENCHMARK(BM_OpeningChartKeys)->Unit(benchmark::kMicrosecond);

const StyleManifest* style_of(std::int64_t code) {
  for (const StyleManifest& m : registry::builtin_manifests()) {
    if (m.catalogRecipe && static_cast<std::int64_t>(*m.catalogRecipe) == code) return &m;
  }
  return nullptr;
}

void BM_EveryStyleKeys(benchmark::State& state) {
  const StyleManifest* style = style_of(state.range(0));
  if (style == nullptr) {
    state.SkipWithError("no style");
    return;
  }
  const float tempo = std::round((style->minimumBpm + std::min(style->maximumBpm, 320.0f)) / 2.0f);
  state.SetLabel(style->id);
  const auto bars = static_cast<std::uint64_t>(state.range(1));
  run(state, loop_chart(bars, tempo), *style, bars, keys());
}
// Each style's 32 and 256 bars run one after the other, so that a machine
// whose speed drifts over the minutes the whole table takes moves both of a
// style's figures alike and not its growth.
BENCHMARK(BM_EveryStyleKeys)
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (std::int64_t style = 0; style <= 53; ++style) {
        b->Args({style, 32});
        b->Args({style, 256});
      }
    })
    ->Unit(benchmark::kMicrosecond);

// One guitar arrangement of 32 bars of four extended chords in every style
// at the middle of its tempo range: the slowest style is what a file of
// many such sections waits for before it plays.
void BM_EveryStyleGuitar(benchmark::State& state) {
  const StyleManifest* style = style_of(state.range(0));
  if (style == nullptr) {
    state.SkipWithError("no style");
    return;
  }
  const float tempo = std::round((style->minimumBpm + std::min(style->maximumBpm, 320.0f)) / 2.0f);
  state.SetLabel(style->id);
  run(state, extended_chart(32, tempo), *style, 32, guitar());
}
BENCHMARK(BM_EveryStyleGuitar)->DenseRange(0, 53)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
