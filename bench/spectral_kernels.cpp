// Cost per epoch of the spectral morph source's kernels over one group of
// eight partials and a run of 32 epochs whose fraction moves between two
// frames ("epoch"), for each member this processor offers, polar and
// cartesian.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "platform/cpu/cpu.hpp"
#include "synth-core/modular/runtime/partial_kernels.hpp"
#include "synth-core/modular/runtime/spectral_kernels.hpp"

namespace {

using namespace qz::synth;
using spectral_kernels::kMaxGroup;

constexpr std::size_t kEpochs = partial_kernels::kMaxRecorded;

// Owns the storage that the benchmarks hand to the kernels as views and raw pointers, so it has to
// outlive them. The constructor sets the inputs and `sum` but leaves the six group-by-epoch arrays
// unset: a benchmark that reads one must fill it first, as BM_AddMajorTerms does.
struct Run {
  std::array<PreparedPartial, kMaxGroup> first, second;
  std::array<double, kMaxGroup> multiplier, gain, offset, phases, steady;
  std::array<double, kEpochs> fraction, frequency, modulation, sum;
  // The alignment applies to each of the six arrays; 64 bytes is the width of one AVX-512
  // register.
  alignas(64) std::array<double, kMaxGroup * kEpochs> angle, fade, level, cosine_level, sines, cosines;

  Run() {
    // Values scale with the partial's number so that the eight lanes differ: the fourth has n = 4,
    // a gain of 0.25 and a phase of 0.4.
    for (std::size_t i = 0; i < kMaxGroup; ++i) {
      const double n = static_cast<double>(i + 1);
      first[i] = {0.3 / n, -0.2 / n, 0.1 * n, 0.01, static_cast<float>(n), static_cast<float>(0.4 / n), 0.0f};
      second[i] = {-0.1 / n, 0.25 / n, 0.05 * n, 0.02, static_cast<float>(n * 1.0001), static_cast<float>(-0.3 / n),
                   0.0f};
      multiplier[i] = 1.0;
      gain[i] = 1.0 / n;
      offset[i] = 0.0;
      phases[i] = 0.1 * n;
      steady[i] = 0.5;
    }
    for (std::size_t e = 0; e < kEpochs; ++e) {
      // Moves by 1e-5 per epoch from 0.3, so it changes at every step yet stays well inside 0 to
      // 1.
      fraction[e] = 0.3 + 1e-5 * static_cast<double>(e);
      frequency[e] = 220.0;
      modulation[e] = 0.0;
      sum[e] = 0.0;
    }
  }
};

const char* kernel_name(partial_kernels::PartialKernel k) {
  switch (k) {
    case partial_kernels::PartialKernel::scalar: return "scalar";
    case partial_kernels::PartialKernel::avx2: return "avx2";
    case partial_kernels::PartialKernel::avx512: return "avx512";
  }
  // Reached only by a value that is none of the enumerators above.
  return "?";
}

// One iteration must handle exactly kEpochs epochs for this to hold. The flag multiplies by the
// iteration count itself, so the constant is passed alone; inverted, it gives seconds per epoch
// for the whole group, not per partial.
void per_epoch(benchmark::State& state) {
  state.counters["epoch"] =
      benchmark::Counter(kEpochs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MorphTermsMajor(benchmark::State& state, partial_kernels::PartialKernel kernel, bool cartesian) {
  Run r;
  // Computed once outside the timed loop, so its cost is not in the figure. `run` keeps a pointer
  // to it, and the result stays valid because the loop never changes the three inputs.
  const spectral_kernels::EpochChecks checks = spectral_kernels::check_epochs(r.fraction, r.frequency, r.modulation);
  const spectral_kernels::MorphEpochs run{r.fraction, r.frequency, r.modulation, 48000.0, cartesian, &checks};
  const spectral_kernels::MorphPartials group{r.first, r.second, r.multiplier, r.gain, r.offset};
  const spectral_kernels::MajorRows rows{r.angle.data(), r.fade.data(), r.level.data(), r.cosine_level.data()};
  for (auto _ : state) {
    benchmark::DoNotOptimize(spectral_kernels::morph_terms_major(kernel, run, group, r.phases, rows));
    benchmark::ClobberMemory();
  }
  per_epoch(state);
}

void BM_AddMajorTerms(benchmark::State& state, partial_kernels::PartialKernel kernel, bool cartesian) {
  Run r;
  // The fades are all 1.0 to agree with Fades::ones in the terms below; change the two together.
  r.fade.fill(1.0);
  r.level.fill(0.25);
  r.cosine_level.fill(0.125);
  r.sines.fill(0.5);
  r.cosines.fill(-0.5);
  const spectral_kernels::MajorTerms terms{
      nullptr,        r.sines.data(),        r.cosines.data(), r.fade.data(),
      r.level.data(), r.cosine_level.data(), r.steady.data(),  spectral_kernels::Fades::ones};
  for (auto _ : state) {
    // `sum` is not cleared between iterations.
    spectral_kernels::add_major_terms(kernel, r.sum, terms, kMaxGroup, cartesian);
    benchmark::ClobberMemory();
  }
  per_epoch(state);
}

// Scalar is listed unconditionally, so the list is never empty; the others need the processor's
// feature bit, since running them without it would fault.
std::vector<partial_kernels::PartialKernel> kernels() {
  std::vector<partial_kernels::PartialKernel> k = {partial_kernels::PartialKernel::scalar};
  if (qz::cpu::features().avx2) k.push_back(partial_kernels::PartialKernel::avx2);
  if (qz::cpu::features().avx512f) k.push_back(partial_kernels::PartialKernel::avx512);
  return k;
}

// Registration happens in this initializer, before main runs, because the set of kernels is known
// only at run time. Each kernel adds four benchmarks: two functions, each polar and cartesian.
[[maybe_unused]] const bool kRegistered = [] {
  for (const partial_kernels::PartialKernel k : kernels()) {
    for (const bool cartesian : {false, true}) {
      const std::string suffix = std::string("/") + kernel_name(k) + (cartesian ? "/cartesian" : "/polar");
      benchmark::RegisterBenchmark(("BM_MorphTermsMajor" + suffix).c_str(), BM_MorphTermsMajor, k, cartesian);
      benchmark::RegisterBenchmark(("BM_AddMajorTerms" + suffix).c_str(), BM_AddMajorTerms, k, cartesian);
    }
  }
  return true;
}();

}  // namespace
