// Effect kernels at 48 kHz: the cost of one stereo frame (or one sample for
// the per-channel stages) of every stage, reported per frame. Everything is
// built before the timed loops, which allocate nothing; the input is a
// prepared stereo block that the loops walk through.
#include <benchmark/benchmark.h>

#include "fx_source.hpp"

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "filter-core/num/eq_band.hpp"
#include "fx-core/dynamics/compressor.hpp"
#include "fx-core/dynamics/cut_filter.hpp"
#include "fx-core/dynamics/peak_limiter.hpp"
#include "fx-core/graph/compressor/compressor_node.hpp"
#include "fx-core/graph/modulation/nodes.hpp"
#include "fx-core/graph/stereobus/linked_bus.hpp"
#include "fx-core/graph/stereobus/stereo_width.hpp"
#include "fx-core/history/layout.hpp"
#include "fx-core/history/smoother.hpp"
#include "fx-core/modulation/clipper.hpp"
#include "fx-core/oversample/stereo_output.hpp"

namespace {

using namespace qz;
using namespace qz::fx;

using bench::kBlock;
using bench::kRate;
using bench::Source;

// The static local is built on the first call and then shared read-only by the benchmarks that ask
// for it.
const Source& source() {
  static const Source s;
  return s;
}

// Runs `frame(left, right)` over the block once per iteration and reports
// the time per frame.
template <class Frame>
void per_frame(benchmark::State& state, Frame frame) {
  // Fetched before the loop so that the first call, which computes the sines, is not timed.
  const Source& s = source();
  for (auto _ : state) {
    // Each result goes through DoNotOptimize, so a frame's work cannot be dropped as unused. The
    // callers' lambdas capture their processor by reference, so its state runs on from frame 4095
    // into frame 0 of the next iteration instead of starting afresh.
    for (std::size_t i = 0; i < kBlock; ++i) benchmark::DoNotOptimize(frame(s.left[i], s.right[i]));
  }
  // Seconds per frame: the inverted rate of frames.
  state.counters["frame"] = benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ParameterSmoother(benchmark::State& state) {
  ParameterSmoother s(0.0, 10.0, kRate);
  per_frame(state, [&](float l, float) {
    // The target changes with every sample, so the smoother keeps chasing a moving value and is
    // not measured at rest.
    s.target = l;
    return s.step();
  });
}

void BM_HistoryRingCubic(benchmark::State& state) {
  HistoryRing ring(history::ring_size(kRate, 20)->length);
  double d = 100.25;
  per_frame(state, [&](float l, float) {
    const float y = ring.read_cubic(d);
    ring.push(l);
    // The delay climbs by 0.37 a frame, so the fractional part given to the cubic read keeps
    // changing. From 100.25 it passes 900 after 2162 steps, at about 900.19, and that value is
    // still read once before the reset. The ring must be long enough for that read.
    d = d > 900.0 ? 100.25 : d + 0.37;
    return y;
  });
}

void BM_CutFilterPair(benchmark::State& state) {
  CutFilterPair pair(kRate);
  pair.set_cutoffs(120.0, 8000.0, false);
  per_frame(state, [&](float l, float r) { return pair.process({l, r}); });
}

void BM_PeakLimiter(benchmark::State& state) {
  PeakLimiter limiter(kRate, {-3.0f, 60.0f, 5.0f, 50.0f});
  // The left source can peak near 0.7 + 0.2 = 0.9, so doubling it takes peaks well above 1.0 and
  // gives the limiter something to reduce.
  per_frame(state, [&](float l, float r) { return limiter.process_frame(2.0f * l, 2.0f * r); });
}

void BM_CompressorDetector(benchmark::State& state) {
  CompressorDetector d(kRate, {-24, 4, 10, 120, 6, 0});
  // The argument is a percentage: 100 becomes 1.0 and 50 becomes 0.5.
  d.apply_settings({80, 12000, 12, 0.5f, 12, 10, 0.5f, static_cast<float>(state.range(0)) / 100.0f, false});
  per_frame(state, [&](float l, float r) { return d.process(l, r).left_gain; });
}

void BM_CompressorNode(benchmark::State& state) {
  // Apart from the added 0.7, these values repeat the detector benchmark's settings at argument 50
  // in the same order, so the two times can be set side by side.
  const std::vector<double> v{-24, 4, 10, 120, 6, 0, 0.7, 80, 12000, 12, 0.5, 12, 10, 0.5, 0.5, 0};
  Compressor c(kRate, v);
  per_frame(state, [&](float l, float r) { return c.process_frame(l, r); });
}

void BM_LinkedBus(benchmark::State& state) {
  const std::vector<double> v{1, -18, 4, 10, 120, 6, 3, 0.95, 60};
  LinkedBus bus(kRate, v);
  per_frame(state, [&](float l, float r) { return bus.process_frame(l, r); });
}

void BM_StereoWidth(benchmark::State& state) {
  // range 0: neutral settings (the binary32 path); 1: bass mono 24 dB, shelf, trims.
  const std::vector<double> neutral{1, 0, 0, 0, 3500, 0, 0, 0};
  const std::vector<double> busy{1.4, 120, 1, -2, 4000, 3, 0, -1};
  StereoWidth w(kRate, state.range(0) == 0 ? neutral : busy);
  per_frame(state, [&](float l, float r) { return w.process_frame(l, r); });
}

void BM_EqualizerBand(benchmark::State& state) {
  filter::EqBandFilter band(kRate, {1000, 6, 1.5, 0});
  per_frame(state, [&](float l, float r) { return modulation::process_equalizer_frame(band, l, r); });
}

void BM_SoftClipper(benchmark::State& state) {
  // The argument is cast straight to the enum, so the registered range has to stay within the
  // values ClipMode defines.
  const ClipMode mode = static_cast<ClipMode>(state.range(0));
  ClipperNode node = modulation::build_clipper_node(mode, std::vector<double>{12.0, 0.8});
  // Summing the two channels makes both results count as used; returning one would let the
  // compiler drop the other's work.
  per_frame(state, [&](float l, float r) { return node.left.shape(l) + node.right.shape(r); });
}

void BM_Chorus(benchmark::State& state) {
  // The argument becomes the first of the seven values, while the other six stay fixed between the
  // runs.
  const std::vector<double> v{static_cast<double>(state.range(0)), 0.8, 0.5, 0.7, 0.35, 14, 6};
  ChorusNode node = modulation::build_chorus_node(kRate, v);
  per_frame(state, [&](float l, float r) { return modulation::process_chorus_frame(node, l, r); });
}

void BM_Phaser(benchmark::State& state) {
  PhaserNode node = modulation::build_phaser_node(static_cast<std::uint64_t>(state.range(0)), kRate,
                                                  std::vector<double>{0.3, 0.8, 0.5, 0.6});
  per_frame(state, [&](float l, float r) { return node.left.process_sample(l) + node.right.process_sample(r); });
}

// A modular voice's output stage over a block, fed as the voice feeds it:
// runs of 32 sub-samples (32 / factor frames), gains and fade, the pairs
// added into the block. Arguments: the oversampling selector (1: x2,
// 2: x4), channels that differ (1) or stay bit-identical (0), and whether
// the runs are queued and decimated together (1) or each at once (0).
void BM_VoiceOutputStage(benchmark::State& state) {
  const auto selector = static_cast<std::uint8_t>(state.range(0));
  const bool stereo = state.range(1) != 0;
  const bool queued = state.range(2) != 0;
  LegacyStereoOutput stage(selector, 79);
  const std::size_t factor = stage.factor();
  // A run is always 32 sub-samples, so its frame count depends on the factor: 16 frames at x2 and
  // 8 at x4. Both divide kBlock evenly, so the loop below ends exactly at the block's end.
  const std::size_t run = 32 / factor;
  const Source& s = source();
  std::vector<float> sub_left(kBlock * factor), sub_right(kBlock * factor), gains(kBlock, 0.8f);
  // Each channel repeats the source block factor times to fill the longer buffer. In the mono case
  // the right channel is copied from the left, which makes the two bit-identical, as that case
  // requires.
  for (std::size_t i = 0; i < sub_left.size(); ++i) {
    sub_left[i] = s.left[i % kBlock];
    sub_right[i] = stereo ? s.right[i % kBlock] : sub_left[i];
  }
  std::vector<float> left(kBlock), right(kBlock), out_left(run), out_right(run);
  for (auto _ : state) {
    for (std::size_t f = 0; f < kBlock; f += run) {
      const auto l = std::span<const float>(sub_left).subspan(f * factor, run * factor);
      const auto r = std::span<const float>(sub_right).subspan(f * factor, run * factor);
      const auto g = std::span<const float>(gains).subspan(f, run);
      if (queued) {
        // The queued path gets the block's own spans as its destination, so left and right must
        // stay in place until the flush. It skips the adding loop below, which would otherwise add
        // stale out_left and out_right values.
        StereoHistory::queue_run(stage, l, r, g, 1.0f, std::span(left).subspan(f, run),
                                 std::span(right).subspan(f, run));
        continue;
      }
      // The immediate path writes one run into the small buffers, and the loop after it adds them
      // to the block by hand, so both paths include the cost of the adding.
      StereoHistory::output_run(stage, l, r, g, 1.0f, out_left, out_right);
      for (std::size_t i = 0; i < run; ++i) {
        left[f + i] += out_left[i];
        right[f + i] += out_right[i];
      }
    }
    // Flushing inside the timed loop charges any work still queued to the iteration that queued
    // it, and completes the block before its buffers are handed to DoNotOptimize.
    StereoHistory::flush(stage);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  // The count is in output frames, not sub-samples, so an x4 run covers 16384 sub-samples per
  // channel for the same 4096 frames.
  state.counters["frame"] = benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The product gives eight runs: two selectors, each with mono and stereo input, each immediate and
// queued.
BENCHMARK(BM_VoiceOutputStage)->ArgsProduct({{1, 2}, {0, 1}, {0, 1}});
BENCHMARK(BM_ParameterSmoother);
BENCHMARK(BM_HistoryRingCubic);
BENCHMARK(BM_CutFilterPair);
BENCHMARK(BM_PeakLimiter);
BENCHMARK(BM_CompressorDetector)->Arg(100)->Arg(50);
BENCHMARK(BM_CompressorNode);
BENCHMARK(BM_LinkedBus);
BENCHMARK(BM_StereoWidth)->Arg(0)->Arg(1);
BENCHMARK(BM_EqualizerBand);
// DenseRange includes both ends, so this runs the four modes 0 to 3.
BENCHMARK(BM_SoftClipper)->DenseRange(0, 3);
BENCHMARK(BM_Chorus)->Arg(1)->Arg(4);
BENCHMARK(BM_Phaser)->Arg(2)->Arg(12);

}  // namespace
