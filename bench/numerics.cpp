// Numerics and filter foundations: windowed-sinc reads per variant, prepared
// FFTs of every size, and the per-sample cost of the ladder filter and the
// filter bank. Everything is prepared before the timed loops, which allocate
// nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "dsp-core/sample_sinc/window.hpp"
#include "fft-core/prepared/prepared_fft.hpp"
#include "filter-core/ladder/ladder_filter.hpp"
#include "filter-core/num/filter_bank.hpp"

namespace {

using namespace qz;
using dsp::sample_sinc::SincKernels;
using dsp::sample_sinc::SincReadLane;
using dsp::sample_sinc::SincReduction;
using dsp::sample_sinc::SincVariant;

struct Source {
  std::vector<float> left, right;
  Source() : left(1 << 16), right(1 << 16) {
    for (std::size_t i = 0; i < left.size(); ++i) {
      left[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
      right[i] = static_cast<float>(std::cos(0.013 * static_cast<double>(i)));
    }
  }
};

const Source& source() {
  static const Source s;
  return s;
}

// Reads at positions that walk through the source, at a rate between bands.
template <std::size_t Lanes>
void sinc_reads(benchmark::State& state, SincReduction reduction, SincVariant variant) {
  const auto kernels = SincKernels::for_variant(reduction, variant);
  if (!kernels) {
    state.SkipWithError("variant not available on this machine");
    return;
  }
  const Source& s = source();
  std::vector<SincReadLane> lanes(Lanes);
  double position = 100.0;
  for (auto _ : state) {
    if constexpr (Lanes == 1) {
      benchmark::DoNotOptimize(dsp::sample_sinc::window_at(*kernels, s.left, s.right, position, 1.37, false));
    } else {
      for (std::size_t i = 0; i < Lanes; ++i) lanes[i] = {s.left, s.right, position + 97.3 * double(i), 1.37};
      if constexpr (Lanes == 4) {
        benchmark::DoNotOptimize(
            dsp::sample_sinc::read_batch4(*kernels, std::span<const SincReadLane, 4>(lanes.data(), 4), false));
      } else {
        benchmark::DoNotOptimize(
            dsp::sample_sinc::read_batch8(*kernels, std::span<const SincReadLane, 8>(lanes.data(), 8), false));
      }
    }
    position += 1.37;
    if (position > 60000.0) position = 100.0;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Lanes));
}

void register_sinc() {
  const std::pair<SincVariant, const char*> variants[] = {
      {SincVariant::Scalar, "scalar"}, {SincVariant::Sse2, "sse2"}, {SincVariant::Avx, "avx"}};
  const std::pair<SincReduction, const char*> reductions[] = {{SincReduction::Ordered, "ordered"},
                                                              {SincReduction::Balanced, "balanced"}};
  for (const auto& [r, rname] : reductions) {
    for (const auto& [v, vname] : variants) {
      const std::string tail = std::string("/") + rname + "/" + vname;
      benchmark::RegisterBenchmark(("SincRead1" + tail).c_str(), sinc_reads<1>, r, v);
      benchmark::RegisterBenchmark(("SincRead4" + tail).c_str(), sinc_reads<4>, r, v);
      benchmark::RegisterBenchmark(("SincRead8" + tail).c_str(), sinc_reads<8>, r, v);
    }
  }
}

template <class T>
void fft_forward(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  const fft::PreparedFft<T> plan(n);
  std::vector<T> input(n), re(n), im(n);
  for (std::size_t i = 0; i < n; ++i) input[i] = static_cast<T>(std::sin(0.1 * static_cast<double>(i)));
  for (auto _ : state) {
    // Each pass starts from the same signal: transforming the unscaled output
    // again would grow it to infinities within a few passes. The copy costs a
    // small fraction of the transform.
    std::copy(input.begin(), input.end(), re.begin());
    std::fill(im.begin(), im.end(), T(0));
    plan.forward_whole(re, im);
    benchmark::DoNotOptimize(re.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(fft_forward<float>)->Name("FftForward/f32")->RangeMultiplier(4)->Range(64, 65536);
BENCHMARK(fft_forward<double>)->Name("FftForward/f64")->RangeMultiplier(4)->Range(64, 65536);

template <class T>
void fft_inverse(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  const fft::PreparedFft<T> plan(n);
  std::vector<T> input(n), re(n), im(n);
  for (std::size_t i = 0; i < n; ++i) input[i] = static_cast<T>(std::sin(0.1 * static_cast<double>(i)));
  for (auto _ : state) {
    // The same spectrum every pass, as for the forward transform: an inverse
    // of its own output would soon be transforming zeros.
    std::copy(input.begin(), input.end(), re.begin());
    std::copy(input.rbegin(), input.rend(), im.begin());
    plan.inverse_whole(re, im);
    benchmark::DoNotOptimize(re.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(fft_inverse<float>)->Name("FftInverse/f32")->RangeMultiplier(4)->Range(64, 65536);
BENCHMARK(fft_inverse<double>)->Name("FftInverse/f64")->RangeMultiplier(4)->Range(64, 65536);

// A sine the filters read from a table, so the loops time the filters and
// not std::sin.
template <class T>
const std::vector<T>& sine_input(T amplitude) {
  static const std::vector<T> table = [amplitude] {
    std::vector<T> values(4096);
    for (std::size_t i = 0; i < values.size(); ++i) {
      values[i] = amplitude * static_cast<T>(std::sin(0.05 * static_cast<double>(i)));
    }
    return values;
  }();
  return table;
}

void ladder_f32(benchmark::State& state) {
  filter::LadderFilter f = filter::LadderFilter::new_f32(48000.0f);
  f.set_params_f32(1500.0f, 0.8f, 6.0f, static_cast<float>(state.range(0)) / 100.0f, 0.3f);
  const std::vector<float>& input = sine_input(0.8f);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.step_taps_f32(input[i]));
    i = (i + 1) & (input.size() - 1);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(ladder_f32)->Name("LadderSample/f32/saturation%")->Arg(0)->Arg(100);

void ladder_f64(benchmark::State& state) {
  filter::LadderFilter f = filter::LadderFilter::new_f32(48000.0f);
  f.set_params(1500.0, 0.8, 6.0, static_cast<double>(state.range(0)) / 100.0, 0.3);
  const std::vector<double>& input = sine_input(0.8);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.step_taps(input[i]));
    i = (i + 1) & (input.size() - 1);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(ladder_f64)->Name("LadderSample/f64/saturation%")->Arg(0)->Arg(100);

// Four filters a step, stepped alone or as one group; items are filter
// samples, so the two rates compare directly.
void ladder_f64_four(benchmark::State& state) {
  std::array<filter::LadderFilter, 4> filters{
      filter::LadderFilter::new_f32(48000.0f), filter::LadderFilter::new_f32(48000.0f),
      filter::LadderFilter::new_f32(48000.0f), filter::LadderFilter::new_f32(48000.0f)};
  std::array<filter::LadderFilter*, 4> pointers{};
  for (std::size_t j = 0; j < 4; ++j) {
    filters[j].set_params(1500.0 + 300.0 * static_cast<double>(j), 0.8, 6.0, 1.0, 0.3);
    pointers[j] = &filters[j];
  }
  const bool grouped = state.range(0) != 0;
  const std::vector<double>& input = sine_input(0.8);
  std::array<filter::LadderOutputs<double>, 4> out{};
  std::size_t i = 0;
  for (auto _ : state) {
    const std::array<double, 4> x{input[i], input[(i + 9) & 4095], input[(i + 31) & 4095], input[(i + 77) & 4095]};
    if (grouped) {
      filter::LadderFilter::step_taps_group(pointers, x, out);
    } else {
      for (std::size_t j = 0; j < 4; ++j) out[j] = filters[j].step_taps(x[j]);
    }
    benchmark::DoNotOptimize(out);
    i = (i + 1) & (input.size() - 1);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 4);
}
BENCHMARK(ladder_f64_four)->Name("LadderSample/f64/four/grouped")->Arg(0)->Arg(1);

// Eight driven binary32-path filters over runs of 32 samples, as voice
// groups of the given width step them: 4, each group of four its run after
// the other's (each step waiting for the one before); 8, the eight in one
// group (two four-lane solves a sample). Items are filter samples.
void ladder_f32_eight(benchmark::State& state) {
  constexpr std::size_t kFilters = 8;
  constexpr std::size_t kRun = 32;
  std::vector<filter::LadderFilter> filters(kFilters, filter::LadderFilter::new_f32(48000.0f));
  std::array<filter::LadderFilter*, kFilters> pointers{};
  for (std::size_t j = 0; j < kFilters; ++j) {
    filters[j].set_params_f32(900.0f + 250.0f * static_cast<float>(j), 0.9f, 12.0f, 1.0f, 0.3f);
    pointers[j] = &filters[j];
  }
  const auto width = static_cast<std::size_t>(state.range(0));
  const std::vector<float>& input = sine_input(0.8f);
  std::array<float, kFilters> x{};
  std::array<filter::LadderOutputs<float>, kFilters> out{};
  std::size_t i = 0;
  for (auto _ : state) {
    for (std::size_t first = 0; first < kFilters; first += width) {
      for (std::size_t e = 0; e < kRun; ++e) {
        for (std::size_t j = first; j < first + width; ++j) x[j] = input[(i + e + 37 * j) & 4095];
        filter::LadderFilter::step_taps_group_f32(std::span(pointers).subspan(first, width),
                                                  std::span<const float>(x).subspan(first, width),
                                                  std::span(out).subspan(first, width));
        benchmark::DoNotOptimize(out);
      }
    }
    i = (i + kRun) & (input.size() - 1);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFilters * kRun));
}
BENCHMARK(ladder_f32_eight)->Name("LadderSample/f32/eight/group_width")->Arg(4)->Arg(8);

void filter_bank(benchmark::State& state) {
  filter::FilterBank bank(48000.0f);
  const std::vector<float>& input = sine_input(0.5f);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bank.process(input[i]));
    i = (i + 1) & (input.size() - 1);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(filter_bank)->Name("FilterBankSample");

const int registered = (register_sinc(), 0);

}  // namespace
