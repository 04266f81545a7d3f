// The binary64 sine per argument: the library's std::sin, the filter
// maths' one-argument sine, and its runs on each member this machine has,
// over a partial's angles (2 pi times a phase plus a small modulation).
// "ns_per_sine" is the time per argument.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "filter-core/elementary/sine.hpp"
#include "platform/cpu/cpu.hpp"

namespace {

using qz::filter::elementary::SineKernel;

// Each call builds the same 256 angles, so the benchmarks can be compared with one another. The
// phase moves 0.0137 of a cycle per element and fmod wraps it: element 73 gives 1.0001, which
// becomes 0.0001. With the added term the angles stay between about -0.3 and 2 pi + 0.3, so the
// figures say nothing about large arguments.
std::vector<double> angles() {
  std::vector<double> x(256);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double phase = std::fmod(0.0137 * static_cast<double>(i), 1.0);
    x[i] = 2.0 * std::numbers::pi * phase + 0.3 * std::sin(0.05 * static_cast<double>(i));
  }
  return x;
}

// `f` takes one argument at a time, so the figure can include a call per element, which the run
// benchmarks spread over a whole span.
void per_argument(benchmark::State& state, double (*f)(double)) {
  const std::vector<double> x = angles();
  std::vector<double> out(x.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = f(x[i]);
    benchmark::DoNotOptimize(out.data());
  }
  // kIsRate divides the count by the elapsed time and kInvert turns the result into seconds per
  // argument.
  state.counters["ns_per_sine"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(x.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void run(benchmark::State& state, SineKernel kernel, bool cosines) {
  // Tested before the kernel is called, because an AVX2 or FMA instruction on a processor without
  // it would end the whole process.
  if (kernel == SineKernel::avx2 && !(qz::cpu::features().avx2 && qz::cpu::features().fma)) {
    state.SkipWithError("no AVX2 with FMA");
    return;
  }
  const std::vector<double> x = angles();
  std::vector<double> s(x.size()), c(x.size());
  for (auto _ : state) {
    if (cosines) {
      qz::filter::elementary::sine_cosine_run(kernel, x, s, c);
    } else {
      qz::filter::elementary::sine_run(kernel, x, s);
    }
    benchmark::DoNotOptimize(s.data());
    benchmark::DoNotOptimize(c.data());
  }
  // A sine and cosine pair counts as one argument here, so a SineCosineRun figure covers two
  // results.
  state.counters["ns_per_sine"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(x.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same angles in runs of `length` each: four voices' lanes, a run with
// a tail, a block of one partial's epochs.
void runs_of(benchmark::State& state, std::size_t length) {
  if (!(qz::cpu::features().avx2 && qz::cpu::features().fma)) {
    state.SkipWithError("no AVX2 with FMA");
    return;
  }
  const std::vector<double> x = angles();
  std::vector<double> s(x.size());
  const std::span<const double> in(x);
  for (auto _ : state) {
    // Takes whole runs only: a length of 7 gives 36 runs over 252 angles and leaves out the last
    // four.
    for (std::size_t i = 0; i + length <= x.size(); i += length) {
      qz::filter::elementary::sine_run(SineKernel::avx2, in.subspan(i, length), std::span(s).subspan(i, length));
    }
    benchmark::DoNotOptimize(s.data());
  }
  // The integer division drops the same remainder from the count: 256 / 7 * 7 is 252.
  state.counters["ns_per_sine"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(x.size() / length * length),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// std::sin is overloaded; this wrapper has the one signature that `per_argument` takes.
double library_sine(double x) { return std::sin(x); }

BENCHMARK_CAPTURE(per_argument, library, library_sine)->Name("Sine/library");
BENCHMARK_CAPTURE(per_argument, one, qz::filter::elementary::sine)->Name("Sine/one_argument");
BENCHMARK_CAPTURE(run, scalar, SineKernel::scalar, false)->Name("SineRun/scalar");
BENCHMARK_CAPTURE(run, avx2, SineKernel::avx2, false)->Name("SineRun/avx2");
BENCHMARK_CAPTURE(run, scalar_cos, SineKernel::scalar, true)->Name("SineCosineRun/scalar");
BENCHMARK_CAPTURE(run, avx2_cos, SineKernel::avx2, true)->Name("SineCosineRun/avx2");
BENCHMARK_CAPTURE(runs_of, four, 4)->Name("SineRun/avx2/runs_of_4");
BENCHMARK_CAPTURE(runs_of, seven, 7)->Name("SineRun/avx2/runs_of_7");
BENCHMARK_CAPTURE(runs_of, thirty_two, 32)->Name("SineRun/avx2/runs_of_32");

}  // namespace
