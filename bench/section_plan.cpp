// The slow-practice section plan end to end (one composition per section at
// the style minimum, the maximum-clock reference, the bass repair across
// occurrences, the drum mapping, the drum recovery witness and validation):
// a 32-bar chart of four 8-bar sections at 20 BPM below the style minimum,
// played as written and with a repeated verse and chorus (48 bars), in
// several built-in styles and in every one (argument: the sub-genre code).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "arranger-core/accompaniment/section_arrangement/section_plan.hpp"
#include "arranger-core/style/registry.hpp"

namespace {

using namespace qz::arranger;

constexpr std::uint64_t kBar = 1920;  // 4/4 at 480 ticks per quarter
constexpr std::uint64_t kSectionBars = 8;
constexpr const char* kLoop[] = {"C", "Am7", "F", "G7", "Em7", "A7", "Dm7", "G7"};

// `busy`: two chords a bar (the loop's chord, then the next one's).
qz::sequencer::Song four_sections(float tempo, bool busy) {
  qz::sequencer::Song song;
  song.time_signature = {4, 4};
  song.ticks_per_quarter = 480;
  song.tempo_bpm = tempo;
  song.length_ticks = 4 * kSectionBars * kBar;
  const std::uint64_t per_bar = busy ? 2 : 1;
  for (std::uint64_t i = 0; i < 4 * kSectionBars * per_bar; ++i) {
    const std::uint64_t b = i / per_bar;
    qz::sequencer::SongChord chord;
    chord.id = "chord-" + std::to_string(i + 1);
    chord.symbol = kLoop[(b + b / kSectionBars + i % per_bar) % 8];
    chord.start_tick = i * (kBar / per_bar);
    chord.length_ticks = kBar / per_bar;
    song.chords.push_back(std::move(chord));
  }
  const char* ids[] = {"intro", "verse", "chorus", "bridge"};
  for (std::uint64_t s = 0; s < 4; ++s) {
    song.sections.push_back(
        {ids[s], ids[s], s * kSectionBars * kBar, (s + 1) * kSectionBars * kBar, 1.0f, static_cast<std::uint8_t>(s)});
  }
  return song;
}

qz::sequencer::PerformanceSequence repeated() {
  return {{{"i", "intro", 1}, {"v", "verse", 2}, {"c", "chorus", 2}, {"b", "bridge", 1}}};
}

const StyleManifest* style_of(std::int64_t code) {
  for (const StyleManifest& m : registry::builtin_manifests()) {
    if (m.catalogRecipe && static_cast<std::int64_t>(*m.catalogRecipe) == code) return &m;
  }
  return nullptr;
}

void run(benchmark::State& state, const qz::sequencer::PerformanceSequence& sequence, bool busy = false) {
  const StyleManifest* style = style_of(state.range(0));
  if (style == nullptr) {
    state.SkipWithError("no style");
    return;
  }
  state.SetLabel(style->id);
  const qz::sequencer::Song song = four_sections(std::max(20.0f, style->minimumBpm - 20.0f), busy);
  std::map<std::string, SectionSettings> settings;
  for (const auto& section : song.sections) {
    SectionSettings entry;
    entry.style_id = style->id;
    entry.generation_options.slow_practice = {1, 1};
    settings.emplace(section.id, std::move(entry));
  }
  for (auto _ : state) {
    auto plan = plan::build_section_plan(song, sequence, settings, std::nullopt, SectionPlanMode::SlowPractice);
    if (!plan) {
      state.SkipWithError(message(plan.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(plan->bass_events.data());
  }
}

// Pop, metal, thrash metal, house, country, bossa nova.
void BM_AsWritten(benchmark::State& state) { run(state, {}); }
BENCHMARK(BM_AsWritten)->Arg(0)->Arg(11)->Arg(12)->Arg(32)->Arg(39)->Arg(45)->Unit(benchmark::kMillisecond);

// Pop, house, reggae.
void BM_RepeatedVerseAndChorus(benchmark::State& state) { run(state, repeated()); }
BENCHMARK(BM_RepeatedVerseAndChorus)->Arg(0)->Arg(32)->Arg(43)->Unit(benchmark::kMillisecond);

// Every built-in style on each slow chart (second argument): 0 as written,
// 1 with the repeated verse and chorus, 2 with two chords a bar.
void BM_EveryStyle(benchmark::State& state) {
  switch (state.range(1)) {
    case 0: run(state, {}); return;
    case 1: run(state, repeated()); return;
    default: run(state, {}, true); return;
  }
}
BENCHMARK(BM_EveryStyle)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 53, 1), {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
