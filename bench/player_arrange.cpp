// Preparing a take: style lookup, chart, generation options, performance
// compilation, part building and the finished score, for the opening take
// and a 32-bar take per role. BM_Prepare* use a stand-in band composer that
// lays one chord, bass note, kick and strum per chart chord, so that they
// time the player's own share; BM_Compose* prepare the same takes with the
// program's band composer, composition included.

#include <benchmark/benchmark.h>

#include <string>

#include "player-core/session/worker/arrange.hpp"
#include "sequencer-core/drums/drum_piece.hpp"

namespace {

using namespace qz;
using namespace qz::player;

// Lays the same fixed pattern over the whole chart, so its cost grows with the chart's length and
// not with musical decisions. The performance sequence, the style and the previous accompaniment
// are ignored, and it always returns a band, never an error.
Result<ComposedBand, std::string> stand_in(const sequencer::Song& song, const sequencer::PerformanceSequence&,
                                           const arranger::CheckedPerformance& performance,
                                           const arranger::StyleManifest&, const arranger::GenerationOptions& options,
                                           const std::optional<arranger::Accompaniment>&) {
  ComposedBand band;
  arranger::Accompaniment& a = band.plan;
  a.tempo = song.tempo_bpm;
  a.ticks_per_quarter = song.ticks_per_quarter;
  a.timeline_length = song.length_ticks;
  // The plan takes over the occurrences of the checked performance and the caller's options
  // unchanged; only the events below are made here.
  a.occurrences = performance.performance().occurrences;
  a.generation_options = options;
  KeyboardEvents keys;
  GuitarPlay guitar;
  for (const sequencer::SongChord& c : song.chords) {
    const auto root = static_cast<std::uint8_t>(48 + c.root);
    // One step every 480 ticks from the chord's start: a chord of 1920 ticks gets four steps, one
    // of zero length gets none. A step that starts just before the chord's end still has its full
    // length, so its notes may run past that end.
    for (std::uint64_t t = c.start_tick; t < c.start_tick + c.length_ticks; t += 480) {
      // The shape is the same whatever the chord's quality. With c.root 9 the root is 57 and the
      // notes are 57, 61, 64 and 73; the last field is 0 for the lower two and 1 for the upper
      // two. Ending at t + 470 leaves 10 ticks before the next step.
      for (std::uint8_t k : {std::uint8_t{0}, std::uint8_t{4}, std::uint8_t{7}, std::uint8_t{16}}) {
        keys.notes.push_back(
            {t, t + 470, static_cast<std::uint8_t>(root + k), 80, k < 7 ? std::uint8_t{0} : std::uint8_t{1}});
      }
      arranger::PartEvent bass;
      bass.start = t;
      bass.length = 400;
      bass.velocity = 96;
      bass.pitch = static_cast<std::uint8_t>(root - 12);
      a.bass_events.push_back(bass);
      arranger::PartEvent hat;
      hat.start = t;
      hat.length = 120;
      hat.velocity = 90;
      // A drum event names its piece through the role field; its pitch keeps the default.
      hat.role = static_cast<std::uint8_t>(sequencer::DrumPiece::ClosedHiHat);
      a.drum_events.push_back(hat);
      // The six strings sound 40, 45, 50, 55, 60 and 65 whatever the chord. Each starts 10 ticks
      // after the one before, the last at t + 50, and all end together.
      for (std::uint8_t s = 0; s < 6; ++s) {
        guitar.notes.push_back({s, static_cast<std::uint8_t>(40 + 5 * s), 85, t + 10u * s, t + 470, 0});
      }
    }
  }
  band.extras.keyboard = keys;
  band.extras.guitar = guitar;
  return band;
}

// Request and settings are built once, outside the timed loop; each iteration times one
// arrange_take call and the release of its score.
void prepare(benchmark::State& state, InstrumentRole role, const std::string& chart,
             const BandComposer& composer = stand_in) {
  ChartRequest request = ChartRequest::program();
  // The role must be set before from_request derives the settings from the request.
  request.role = role;
  Settings settings = Settings::from_request(request);
  settings.chart = chart;
  for (auto _ : state) {
    auto score = worker::arrange_take(settings, request, 1, composer);
    if (!score) {
      // SkipWithError does not leave the function by itself, hence the return, which also keeps
      // the empty result from being dereferenced.
      state.SkipWithError(score.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(score->events.data());
  }
}

// Eight passes of four bars, with the separator put before every pass but the first.
std::string bars32() {
  std::string chart;
  for (int i = 0; i < 8; ++i) chart += std::string(i == 0 ? "" : " | ") + "C | Am7 | Dm7 G7 | Cmaj7";
  return chart;
}

void BM_PrepareOpeningTake(benchmark::State& s) { prepare(s, InstrumentRole::keys, "Cmaj7 | Am7 | Dm7 G7 | Cmaj7"); }
void BM_Prepare32BarsKeys(benchmark::State& s) { prepare(s, InstrumentRole::keys, bars32()); }
void BM_Prepare32BarsBass(benchmark::State& s) { prepare(s, InstrumentRole::bass, bars32()); }
void BM_Prepare32BarsDrums(benchmark::State& s) { prepare(s, InstrumentRole::drums, bars32()); }
void BM_Prepare32BarsGuitar(benchmark::State& s) { prepare(s, InstrumentRole::guitar, bars32()); }

// The same chart and role as BM_PrepareOpeningTake, so the two times differ by the composer alone.
// The composer is obtained before the timed loop starts.
void BM_ComposeOpeningTake(benchmark::State& s) {
  prepare(s, InstrumentRole::keys, "Cmaj7 | Am7 | Dm7 G7 | Cmaj7", worker::band_composer());
}
void BM_Compose32BarsKeys(benchmark::State& s) { prepare(s, InstrumentRole::keys, bars32(), worker::band_composer()); }
void BM_Compose32BarsBass(benchmark::State& s) { prepare(s, InstrumentRole::bass, bars32(), worker::band_composer()); }
void BM_Compose32BarsDrums(benchmark::State& s) {
  prepare(s, InstrumentRole::drums, bars32(), worker::band_composer());
}
void BM_Compose32BarsGuitar(benchmark::State& s) {
  prepare(s, InstrumentRole::guitar, bars32(), worker::band_composer());
}

BENCHMARK(BM_PrepareOpeningTake)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Prepare32BarsKeys)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Prepare32BarsBass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Prepare32BarsDrums)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Prepare32BarsGuitar)->Unit(benchmark::kMicrosecond);
// These report milliseconds, the BM_Prepare* runs microseconds; scale by 1000 when comparing them.
BENCHMARK(BM_ComposeOpeningTake)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compose32BarsKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compose32BarsBass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compose32BarsDrums)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compose32BarsGuitar)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
