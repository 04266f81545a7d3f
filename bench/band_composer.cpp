// The band composer's entry end to end (meter check, private registry,
// generation, guitar and keyboard finish, validation): the opening chart
// "Cmaj7 | Am7 | Dm7 G7 | Cmaj7" at 82 BPM in pop-ballad with the keys, and
// a 32-bar and a 256-bar chart with the keys in every built-in style
// (arguments: the sub-genre code, the bars) at the middle of its tempo range.
// "per_bar_us" is the cost per bar: a composer whose cost per bar grows with
// the chart's length shows it between 32 and 256 bars.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "arranger-core/accompaniment/band/compose.hpp"
#include "arranger-core/style/registry.hpp"

namespace {

using namespace qz::arranger;
using qz::sequencer::Song;

constexpr std::uint64_t kBar = 3840;  // 4/4 at 960 ticks per quarter

// `bars` bars of the opening loop in one section, as the player writes it.
Song loop_chart(std::uint64_t bars, float tempo) {
  auto song = Song::four_chord_session({"C", "C", "C", "C"}, tempo);
  const qz::sequencer::SongChord shape = song->chords.front();
  song->chords.clear();
  const auto add = [&](std::string_view symbol, std::uint64_t start, std::uint64_t length) {
    qz::sequencer::SongChord c = shape;
    c.id = "chord-" + std::to_string(song->chords.size() + 1);
    (void)c.set_symbol_text(symbol);
    c.start_tick = start;
    c.length_ticks = length;
    song->chords.push_back(std::move(c));
  };
  for (std::uint64_t b = 0; b < bars; ++b) {
    if (b % 4 == 2) {
      add("Dm7", b * kBar, kBar / 2);
      add("G7", b * kBar + kBar / 2, kBar / 2);
    } else {
      add(b % 4 == 1 ? "Am7" : "Cmaj7", b * kBar, kBar);
    }
  }
  song->length_ticks = song->sections.front().end_tick = bars * kBar;
  return *song;
}

GenerationOptions keys() {
  GenerationOptions o;
  o.keyboard = KeyboardSettings{1, 1, 0};
  return o;
}

void run(benchmark::State& state, const Song& song, const StyleManifest& style, std::uint64_t bars) {
  const auto sequence = Song::default_sequence(song);
  const auto performance = Song::compile_performance(song, sequence);
  if (!performance) {
    state.SkipWithError("chart does not compile");
    return;
  }
  const GenerationOptions options = keys();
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
  run(state, loop_chart(4, 82.0f), **registry::shared_registry().lookup("pop-ballad"), 4);
}
BENCHMARK(BM_OpeningChartKeys)->Unit(benchmark::kMicrosecond);

void BM_EveryStyleKeys(benchmark::State& state) {
  const StyleManifest* style = nullptr;
  for (const StyleManifest& m : registry::builtin_manifests()) {
    if (m.catalogRecipe && static_cast<std::int64_t>(*m.catalogRecipe) == state.range(0)) style = &m;
  }
  if (style == nullptr) {
    state.SkipWithError("no style");
    return;
  }
  const float tempo = std::round((style->minimumBpm + std::min(style->maximumBpm, 320.0f)) / 2.0f);
  state.SetLabel(style->id);
  const auto bars = static_cast<std::uint64_t>(state.range(1));
  run(state, loop_chart(bars, tempo), *style, bars);
}
BENCHMARK(BM_EveryStyleKeys)->ArgsProduct({benchmark::CreateDenseRange(0, 53, 1), {32, 256}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
