// The prepared FFT against FFTW's measured plan, forward, in place on split
// real and imaginary buffers, at 64, 1,024 and 65,536 points in both
// precisions. Each benchmark times both transforms on the same input in the
// same process and reports their times per transform and the ratio
// prepared / FFTW; it runs once per kernel variant, the scalar one being the
// reference the vector variants reproduce bit for bit.
#include "fft-core/prepared/prepared_fft.hpp"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using qz::fft::FftKernel;
using qz::fft::PreparedFft;

// FFTW's two precisions behind one face.
template <class T>
struct Fftw;

template <>
struct Fftw<float> {
  fftwf_plan plan = nullptr;
  float* re = nullptr;
  float* im = nullptr;
  explicit Fftw(std::size_t n) {
    re = fftwf_alloc_real(n);
    im = fftwf_alloc_real(n);
    fftwf_iodim dim{static_cast<int>(n), 1, 1};
    plan = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, re, im, re, im, FFTW_MEASURE);
  }
  ~Fftw() {
    fftwf_destroy_plan(plan);
    fftwf_free(re);
    fftwf_free(im);
  }
  void run() { fftwf_execute_split_dft(plan, re, im, re, im); }
};

template <>
struct Fftw<double> {
  fftw_plan plan = nullptr;
  double* re = nullptr;
  double* im = nullptr;
  explicit Fftw(std::size_t n) {
    re = fftw_alloc_real(n);
    im = fftw_alloc_real(n);
    fftw_iodim dim{static_cast<int>(n), 1, 1};
    plan = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, re, im, re, im, FFTW_MEASURE);
  }
  ~Fftw() {
    fftw_destroy_plan(plan);
    fftw_free(re);
    fftw_free(im);
  }
  void run() { fftw_execute_split_dft(plan, re, im, re, im); }
};

// Small values keep repeated unscaled transforms of a batch finite and normal.
template <class T>
std::vector<T> input(std::size_t n, std::uint64_t seed) {
  std::vector<T> x(n);
  for (auto& v : x) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    v = static_cast<T>((static_cast<double>(seed >> 11) * 0x1p-53 - 0.5) * 0x1p-40);
  }
  return x;
}

template <class T>
void BM_FftAgainstFftw(benchmark::State& state, FftKernel kernel) {
  if (!qz::fft::fft_kernel_available(kernel)) {
    state.SkipWithError("kernel not available on this processor");
    return;
  }
  const auto n = static_cast<std::size_t>(state.range(0));
  // Several transforms per timing at small sizes, so that reading the clock
  // costs little next to them.
  const std::size_t reps = std::max<std::size_t>(1, 1024 / n);
  const PreparedFft<T> prepared(n, kernel);
  Fftw<T> fftw(n);
  const std::vector<T> in_re = input<T>(n, 1), in_im = input<T>(n, 2);
  std::vector<T> re(n), im(n);
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    std::copy(in_re.begin(), in_re.end(), re.begin());
    std::copy(in_im.begin(), in_im.end(), im.begin());
    std::memcpy(fftw.re, in_re.data(), n * sizeof(T));
    std::memcpy(fftw.im, in_im.data(), n * sizeof(T));
    const auto t0 = Clock::now();
    for (std::size_t r = 0; r < reps; ++r) prepared.forward_whole(re, im);
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    for (std::size_t r = 0; r < reps; ++r) fftw.run();
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    ours += t1 - t0;
    theirs += t2 - t1;
    benchmark::DoNotOptimize(re.data());
    benchmark::DoNotOptimize(fftw.re);
  }
  const double count = static_cast<double>(state.iterations()) * static_cast<double>(reps);
  const double ours_ns = std::chrono::duration<double, std::nano>(ours).count() / count;
  const double theirs_ns = std::chrono::duration<double, std::nano>(theirs).count() / count;
  state.counters["prepared_ns"] = ours_ns;
  state.counters["fftw_ns"] = theirs_ns;
  state.counters["ratio"] = ours_ns / theirs_ns;
}

void sizes(benchmark::internal::Benchmark* b) { b->Arg(64)->Arg(1024)->Arg(65536); }

void BM_FftFloat(benchmark::State& state, FftKernel kernel) { BM_FftAgainstFftw<float>(state, kernel); }
void BM_FftDouble(benchmark::State& state, FftKernel kernel) { BM_FftAgainstFftw<double>(state, kernel); }

BENCHMARK_CAPTURE(BM_FftFloat, scalar, FftKernel::Scalar)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FftFloat, sse2, FftKernel::Sse2)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FftFloat, avx2, FftKernel::Avx2)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FftDouble, scalar, FftKernel::Scalar)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FftDouble, sse2, FftKernel::Sse2)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FftDouble, avx2, FftKernel::Avx2)->Apply(sizes);

}  // namespace
