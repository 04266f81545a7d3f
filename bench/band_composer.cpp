// The band composer's entry end to end (meter check, private registry,
// generation, guitar and keyboard finish, validation): the opening chart
// "Cmaj7 | Am7 | Dm7 G7 | Cmaj7" at 82 BPM in pop-ballad with the keys, and
// a 32-bar and a 256-bar chart with the keys in every built-in style
// (argument: the sub-genre code) at the middle of its tempo range, measured
// side by side: a composer whose cost per bar grows with the chart's length
// shows it in "growth" (see length_growth.hpp for the counters).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arranger-core/accompaniment/band/compose.hpp"
#include "arranger-core/accompaniment/testing/loop_chart.hpp"
#include "arranger-core/model/guitar_config.hpp"
#include "arranger-core/style/registry.hpp"
#include "length_growth.hpp"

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

struct Chart {
  Song song;
  qz::sequencer::PerformanceSequence sequence;
  std::optional<qz::sequencer::CompiledPerformance> performance;

  explicit Chart(Song s) : song(std::move(s)), sequence(Song::default_sequence(song)) {
    if (auto compiled = Song::compile_performance(song, sequence)) performance = std::move(*compiled);
  }
};

// One composition of the chart: an empty text, or the error.
std::string compose_once(const Chart& chart, const StyleManifest& style, const GenerationOptions& options) {
  if (!chart.performance) return "chart does not compile";
  auto band = compose::compose_band(chart.song, chart.sequence, *chart.performance, style, options, std::nullopt);
  if (!band) return band.error();
  benchmark::DoNotOptimize(band->bass_events.data());
  return {};
}

void run(benchmark::State& state, const Song& song, const StyleManifest& style, std::uint64_t bars,
         const GenerationOptions& options) {
  const Chart chart(song);
  qz::bench::measure_median(state, bars, [&] { return compose_once(chart, style, options); });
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
  const Chart short_chart(loop_chart(32, tempo));
  const Chart long_chart(loop_chart(256, tempo));
  const GenerationOptions options = keys();
  qz::bench::measure_growth(state, 32, 256, [&](std::uint64_t bars) {
    return compose_once(bars == 32 ? short_chart : long_chart, *style, options);
  });
}
BENCHMARK(BM_EveryStyleKeys)->DenseRange(0, 53)->Unit(benchmark::kMillisecond);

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
