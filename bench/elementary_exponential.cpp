// Our exp, expm1 and tanh (scalar and four-lane AVX2 members) beside the C
// library's, over arguments like those the ladder's solve passes
// (-2|v| for its nodes, tanh of nodes within +-4). Time per argument.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "filter-core/elementary/exponential.hpp"
#include "platform/cpu/cpu.hpp"

namespace {

namespace elementary = qz::filter::elementary;

// Must stay a multiple of four, since lanes reads four arguments at a time with no remainder loop,
// and a power of two for the scattering in arguments.
constexpr std::size_t kCount = 4096;

// Spreads kCount evenly spaced values over lo up to, but not including, hi in scattered order. The
// multiplier is odd and kCount a power of two, so each grid point comes up exactly once. For -20
// to 0, index 0 gives -20 and index 1 lands on point 2481, about -7.89.
std::vector<double> arguments(double lo, double hi) {
  std::vector<double> xs(kCount);
  for (std::size_t i = 0; i < kCount; ++i)
    xs[i] = lo + (hi - lo) * static_cast<double>((i * 2654435761u) % kCount) / kCount;
  return xs;
}

template <class F>
void scalar(benchmark::State& state, F f, double lo, double hi) {
  const std::vector<double> xs = arguments(lo, hi);
  std::vector<double> out(kCount);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kCount; ++i) out[i] = f(xs[i]);
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler treat the results as read, so the stores of each pass are kept.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

template <class F>
void lanes(benchmark::State& state, F f, double lo, double hi) {
  // Checked before f is first called, because its instructions would fault on a processor without
  // them.
  if (!(qz::cpu::features().avx2 && qz::cpu::features().fma)) {
    state.SkipWithError("no AVX2 with FMA");
    return;
  }
  const std::vector<double> xs = arguments(lo, hi);
  std::vector<double> out(kCount);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kCount; i += 4) {
      // Packing the arguments and unpacking the results are part of the measured time.
      const elementary::Lanes r = f(elementary::Lanes{xs[i], xs[i + 1], xs[i + 2], xs[i + 3]});
      for (std::size_t l = 0; l < 4; ++l) out[i + l] = r[l];
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

// The standard functions are overloaded, so their bare names could not be deduced as F; these
// wrappers fix the double version.
double library_exp(double x) { return std::exp(x); }
double library_expm1(double x) { return std::expm1(x); }
double library_tanh(double x) { return std::tanh(x); }

// The second argument only names the case; the third is the function that runs. Each group of
// three shares one range, so its members see identical arguments.
BENCHMARK_CAPTURE(scalar, library_exp, library_exp, -20.0, 0.0);
BENCHMARK_CAPTURE(scalar, our_exp, elementary::exp, -20.0, 0.0);
BENCHMARK_CAPTURE(lanes, our_exp_avx2, elementary::exp_lanes_avx2, -20.0, 0.0);
BENCHMARK_CAPTURE(scalar, library_expm1, library_expm1, -4.0, 0.0);
BENCHMARK_CAPTURE(scalar, our_expm1, elementary::expm1, -4.0, 0.0);
BENCHMARK_CAPTURE(lanes, our_expm1_avx2, elementary::expm1_lanes_avx2, -4.0, 0.0);
BENCHMARK_CAPTURE(scalar, library_tanh, library_tanh, -4.0, 4.0);
BENCHMARK_CAPTURE(scalar, our_tanh, elementary::tanh, -4.0, 4.0);
BENCHMARK_CAPTURE(lanes, our_tanh_avx2, elementary::tanh_lanes_avx2, -4.0, 4.0);

}  // namespace
