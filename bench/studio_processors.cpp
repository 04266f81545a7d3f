// Studio processors at 48 kHz in 256-frame blocks: each processor's block
// call over the prepared input, reported as the real-time factor (seconds
// of audio per second of work). Everything is built before the timed loops.
#include <benchmark/benchmark.h>

#include "fx_source.hpp"

#include <array>
#include <vector>

#include "dsp-core/render/contract.hpp"
#include "fx-core/delay/pattern_delay.hpp"
#include "fx-core/delay/stereo_delay.hpp"
#include "fx-core/loudness/true_peak_limiter.hpp"
#include "fx-core/octave/synth.hpp"
#include "fx-core/resonance/suppressor.hpp"
#include "fx-core/spatial/chorus.hpp"
#include "fx-core/spatial/detune.hpp"
#include "fx-core/spatial/flanger.hpp"
#include "fx-core/spatial/phaser.hpp"
#include "fx-core/spatial/room.hpp"
#include "fx-core/spatial/rotary.hpp"
#include "fx-core/tremolo/harmonic.hpp"
#include "fx-core/tremolo/motion.hpp"

namespace {

using namespace qz;
using namespace qz::fx;

// `blocks` steps through the source by this amount and wraps at bench::kBlock, so kBlock has to be
// a multiple of it; otherwise a subspan could reach past the intended end.
constexpr std::size_t kFrames = 256;
constexpr double kTempo = 120.0;

// Built on the first call and then shared by the benchmarks, which only read it.
const bench::Source& source() {
  static const bench::Source s;
  return s;
}

// `run(input, output)` once per 256-frame block of the prepared input.
template <class Run>
void blocks(benchmark::State& state, Run run) {
  // Fetched before the timed loop, so the first benchmark to run does not count the building of
  // the source.
  const bench::Source& s = source();
  std::vector<float> left(kFrames);
  std::vector<float> right(kFrames);
  std::size_t offset = 0;
  for (auto _ : state) {
    const dsp::ConstStereoBlock in{std::span(s.left).subspan(offset, kFrames),
                                   std::span(s.right).subspan(offset, kFrames)};
    run(in, dsp::StereoBlock{left, right});
    benchmark::DoNotOptimize(left.data());
    // Wraps to the start of the source, while the processor keeps its state across the wrap. If
    // kBlock were 1024, the offsets would run 0, 256, 512, 768, 0.
    offset = (offset + kFrames) % bench::kBlock;
  }
  // Iterations times 256 over the sample rate is seconds of audio, and kIsRate divides that by the
  // measured time. At 48 kHz, 1875 iterations are 10 seconds of audio; done in 0.1 seconds they
  // give 100.
  state.counters["realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kFrames) / static_cast<double>(bench::kRate),
                         benchmark::Counter::kIsRate);
}

// For processors whose `process` also takes the tempo. Callers name only P, and N follows from the
// array. The processor is built anew each time the library calls the benchmark, so no state
// carries over from an earlier call.
template <class P, std::size_t N>
void with_tempo(benchmark::State& state, const std::array<double, N>& values) {
  P p(bench::kRate, values);
  blocks(state, [&](dsp::ConstStereoBlock in, dsp::StereoBlock out) { p.process(in, out, kTempo); });
}

// The counterpart of `with_tempo` for processors whose `process` takes only input and output.
template <class P, std::size_t N>
void plain(benchmark::State& state, const std::array<double, N>& values) {
  P p(bench::kRate, values);
  blocks(state, [&](dsp::ConstStereoBlock in, dsp::StereoBlock out) { p.process(in, out); });
}

// The values are positional, here and in the benchmarks below. They are all doubles, so two
// swapped values still compile, and a list shorter than the array size is filled up with zeros
// without an error.
void BM_StereoDelay(benchmark::State& s) {
  with_tempo<StereoDelay>(s,
                          std::array<double, 15>{340, 435, 0.38, 0.35, 95, 6500, 0.4, 0.22, 90, 0, 250, 1, 0.25, 0, 0});
}
void BM_PatternDelay(benchmark::State& s) {
  // Lists the first 14 values; the other 24 are zero until the loop writes them as eight groups of
  // three.
  std::array<double, 38> v{0.4, 360, 1, 0.5, 2, 0.3, 120, 5000, 80, 9000, 6, 250, 1.2, 0};
  for (std::size_t k = 0; k < 8; ++k) {
    // Group 0 fills indices 14 to 16 with 0.5, 0.5 and -0.5; group 7 fills 35 to 37 with 4.0, 0.5
    // and 0.5, ending exactly at the last of the 38.
    v[14 + 3 * k] = 0.5 * static_cast<double>(k + 1);
    v[15 + 3 * k] = 0.5;
    v[16 + 3 * k] = k % 2 == 0 ? -0.5 : 0.5;
  }
  with_tempo<PatternDelay>(s, v);
}
void BM_StereoChorus(benchmark::State& s) {
  StereoChorus p(bench::kRate,
                 std::array<double, 15>{4, 0.65, 3.2, 9, 7, 0.9, 110, 0.3, 0.18, 120, 9600, 1, 0, 0.36, 0});
  blocks(s, [&](dsp::ConstStereoBlock in, dsp::StereoBlock out) { p.process(in, out, kTempo); });
}
void BM_Flanger(benchmark::State& s) {
  plain<Flanger>(s, std::array<double, 8>{0.24, 3.8, 2.9, 0.5, 7000, 90, 0, 0.5});
}
void BM_StereoPhaser(benchmark::State& s) {
  with_tempo<StereoPhaser>(
      s, std::array<double, 16>{0.45, 0.65, 0.35, 0.5, 3, 870, 0.18, 0, 0.45, 78, 0, 6400, 80, 0, 0, 165});
}
void BM_StereoDetune(benchmark::State& s) {
  plain<StereoDetune>(
      s, std::array<double, 17>{1, 1, -9, 12, 17, 0.28, -0.84, 28, 0.28, 0.84, 130, 8800, 1.5, 0.31, 0.45, 68, 0});
}
void BM_StereoTremolo(benchmark::State& s) {
  // Built here and not through `with_tempo`, which passes two constructor arguments and has no
  // place for the third, the mode.
  StereoMotion p(bench::kRate, std::array<double, 7>{3.8, 0.55, 0.3, 0.5, 90, 1, 0}, StereoMotion::kTremolo);
  blocks(s, [&](dsp::ConstStereoBlock in, dsp::StereoBlock out) { p.process(in, out, kTempo); });
}
void BM_AutoPan(benchmark::State& s) {
  // The same class as in the tremolo benchmark, with the other mode and different first and fifth
  // values, so the two figures differ by more than the mode.
  StereoMotion p(bench::kRate, std::array<double, 7>{0.8, 0.55, 0.3, 0.5, 0, 1, 0}, StereoMotion::kAutoPan);
  blocks(s, [&](dsp::ConstStereoBlock in, dsp::StereoBlock out) { p.process(in, out, kTempo); });
}
void BM_HarmonicTremolo(benchmark::State& s) {
  with_tempo<HarmonicTremolo>(
      s, std::array<double, 17>{3.2, 0.64, 0.76, 1, 0, 0.18, 0.5, 4, 180, 52, 630, 0, 0, 0, 0.35, -40, 95});
}
void BM_RoomReverb(benchmark::State& s) {
  plain<Room>(s, std::array<double, 13>{0.25, 16, 2.1, 1, 0.78, 0.76, 0.48, 3900, 80, 10500, 1, 0.62, 0.15});
}
void BM_AcousticRoom(benchmark::State& s) {
  plain<AcousticRoom>(s, std::array<double, 18>{0.25, 1.5, 18, 0.92, 0.72, 0.68, 0.75, 1.18, 0.46, 0.2, 0.82, 225, 0.55,
                                                4100, 95, 9800, 4, 230});
}
void BM_RotarySpeaker(benchmark::State& s) {
  plain<RotarySpeaker>(s, std::array<double, 18>{1, 0, 1, 1, 0.88, 6.65, 270, 480, 0.68, 5.95, 1250, 1900, 800, 0.62,
                                                 100, 0.82, 14000, 0});
}
void BM_TruePeakLimiter(benchmark::State& s) {
  plain<TruePeakLimiter>(s, std::array<double, 8>{6, -1, 75, 0, 0.35, 0.65, 1, 1});
}
void BM_OctaveSynth(benchmark::State& s) {
  plain<OctaveSynth>(s,
                     std::array<double, 15>{1, 0.55, 0.2, 0.2, 0.28, 0.38, 18, 2400, 27, 350, 0.88, -48, 8, 100, 14});
}
void BM_ResonanceSuppressor(benchmark::State& s) {
  plain<ResonanceSuppressor>(s, std::array<double, 11>{1400, 5800, 10, 9, -48, 14, 18, 7, 100, 1, 0});
}

// A benchmark function runs only if it is registered here. No argument or unit is set, so times
// appear in the library's default nanoseconds, per 256-frame block.
BENCHMARK(BM_StereoDelay);
BENCHMARK(BM_PatternDelay);
BENCHMARK(BM_StereoChorus);
BENCHMARK(BM_Flanger);
BENCHMARK(BM_StereoPhaser);
BENCHMARK(BM_StereoDetune);
BENCHMARK(BM_StereoTremolo);
BENCHMARK(BM_AutoPan);
BENCHMARK(BM_HarmonicTremolo);
BENCHMARK(BM_RoomReverb);
BENCHMARK(BM_AcousticRoom);
BENCHMARK(BM_RotarySpeaker);
BENCHMARK(BM_TruePeakLimiter);
BENCHMARK(BM_OctaveSynth);
BENCHMARK(BM_ResonanceSuppressor);

}  // namespace
