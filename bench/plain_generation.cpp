// The plain generation path end to end (composing, the tempo-ceiling bass
// reference, fretboard admission, touch and validation): the opening chart
// "Cmaj7 | Am7 | Dm7 G7 | Cmaj7" at 82 BPM in pop, and a 32-bar chart in
// every built-in style (argument: the sub-genre code) at the middle of its
// tempo range.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "arranger-core/accompaniment/generate/engine/compatibility.hpp"
#include "arranger-core/style/registry.hpp"

namespace {

using namespace qz::arranger;

constexpr std::uint64_t kBar = 3840;  // 4/4 at 960 ticks per quarter

void add_chord(qz::sequencer::Song& song, const char* symbol, std::uint64_t start, std::uint64_t length) {
  qz::sequencer::SongChord chord;
  chord.id = "chord-" + std::to_string(song.chords.size() + 1);
  chord.symbol = symbol;
  chord.start_tick = start;
  chord.length_ticks = length;
  song.chords.push_back(std::move(chord));
}

// `bars` bars of the opening loop, in two sections past four bars.
qz::sequencer::Song loop_chart(std::uint64_t bars, float tempo) {
  qz::sequencer::Song song;
  song.time_signature = {4, 4};
  song.ticks_per_quarter = 960;
  song.tempo_bpm = tempo;
  song.length_ticks = bars * kBar;
  for (std::uint64_t b = 0; b < bars; ++b) {
    if (b % 4 == 2) {
      add_chord(song, "Dm7", b * kBar, kBar / 2);
      add_chord(song, "G7", b * kBar + kBar / 2, kBar / 2);
    } else {
      add_chord(song, b % 4 == 1 ? "Am7" : "Cmaj7", b * kBar, kBar);
    }
  }
  if (bars > 4) {
    song.sections.push_back({"A", "Verse", 0, bars / 2 * kBar, 1.0f, 0});
    song.sections.push_back({"B", "Chorus", bars / 2 * kBar, bars * kBar, 1.0f, 4});
  } else {
    song.sections.push_back({"A", "Verse", 0, bars * kBar, 1.0f, 0});
  }
  return song;
}

const StyleManifest* style_of(std::int64_t code) {
  for (const StyleManifest& m : registry::builtin_manifests()) {
    if (m.catalogRecipe && static_cast<std::int64_t>(*m.catalogRecipe) == code) return &m;
  }
  return nullptr;
}

void run(benchmark::State& state, const qz::sequencer::Song& song, const std::string& style_id) {
  const StyleRegistry& registry = registry::shared_registry();
  for (auto _ : state) {
    auto plan = compose::generate_without_previous_plan(song, style_id, {}, registry);
    if (!plan) {
      state.SkipWithError(message(plan.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(plan->bass_events.data());
  }
}

void BM_OpeningChart(benchmark::State& state) { run(state, loop_chart(4, 82.0f), "pop"); }
BENCHMARK(BM_OpeningChart)->Unit(benchmark::kMicrosecond);

void BM_ThirtyTwoBars(benchmark::State& state) {
  const StyleManifest* style = style_of(state.range(0));
  if (style == nullptr) {
    state.SkipWithError("no style");
    return;
  }
  const float tempo = std::round((style->minimumBpm + std::min(style->maximumBpm, 320.0f)) / 2.0f);
  state.SetLabel(style->id);
  run(state, loop_chart(32, tempo), style->id);
}
BENCHMARK(BM_ThirtyTwoBars)->DenseRange(0, 53)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
