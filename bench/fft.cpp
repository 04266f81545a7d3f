// The prepared FFT against FFTW's fastest measured plan for the same
// transform, forward and inverse (scaled by 1/n, as ours is), on split real
// and imaginary buffers at every power of two from 64 to 65,536 points in
// both precisions. FFTW gets three candidates: its interleaved transform out
// of place and in place, each timed with the copies from our split layout
// into its interleaved one and back (the inverse's 1/n folded into the copy
// back), and its split-array plan with a scaling pass for the inverse; the
// fastest of them is "fftw_ns". Both sides run on the same input in the same
// process; "ratio" is FFTW's time over ours, so 1 is parity and 0.5 means
// ours takes twice as long. The benchmark runs once per kernel variant, the
// scalar one being the reference the vector variants reproduce bit for bit.
#include "fft-core/prepared/prepared_fft.hpp"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace {

using qz::fft::FftKernel;
using qz::fft::PreparedFft;

// FFTW's two precisions behind one face.
template <class T>
struct Api;

template <>
struct Api<float> {
  using Plan = fftwf_plan;
  using Complex = fftwf_complex;
  static Plan dft(int n, Complex* in, Complex* out, int sign) {
    return fftwf_plan_dft_1d(n, in, out, sign, FFTW_MEASURE);
  }
  static Plan split(int n, float* re, float* im) {
    fftwf_iodim dim{n, 1, 1};
    return fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, re, im, re, im, FFTW_MEASURE);
  }
  static void execute(Plan p) { fftwf_execute(p); }
  static void destroy(Plan p) { fftwf_destroy_plan(p); }
};

template <>
struct Api<double> {
  using Plan = fftw_plan;
  using Complex = fftw_complex;
  static Plan dft(int n, Complex* in, Complex* out, int sign) {
    return fftw_plan_dft_1d(n, in, out, sign, FFTW_MEASURE);
  }
  static Plan split(int n, double* re, double* im) {
    fftw_iodim dim{n, 1, 1};
    return fftw_plan_guru_split_dft(1, &dim, 0, nullptr, re, im, re, im, FFTW_MEASURE);
  }
  static void execute(Plan p) { fftw_execute(p); }
  static void destroy(Plan p) { fftw_destroy_plan(p); }
};

// 64-byte aligned, as FFTW's own allocations, so that every plan may run on
// any of these buffers.
template <class T>
struct FftwBuffer {
  T* p;
  explicit FftwBuffer(std::size_t count) : p(static_cast<T*>(std::aligned_alloc(64, count * sizeof(T)))) {}
  ~FftwBuffer() { std::free(p); }
  FftwBuffer(const FftwBuffer&) = delete;
  FftwBuffer& operator=(const FftwBuffer&) = delete;
};

// The candidates for one size and direction, each run from and back into
// the caller's split buffers.
template <class T>
class Fftw {
 public:
  static constexpr std::size_t kCandidates = 3;
  static constexpr std::array<const char*, kCandidates> kNames{"fftw_out_of_place_ns", "fftw_in_place_ns",
                                                               "fftw_split_ns"};

  Fftw(std::size_t n, bool inverse)
      : n_(n), scale_(inverse ? T(1) / static_cast<T>(n) : T(1)), a_(2 * n), b_(2 * n), split_re_(n), split_im_(n) {
    const int sign = inverse ? FFTW_BACKWARD : FFTW_FORWARD;
    auto* a = reinterpret_cast<typename Api<T>::Complex*>(a_.p);
    auto* b = reinterpret_cast<typename Api<T>::Complex*>(b_.p);
    out_of_place_ = Api<T>::dft(static_cast<int>(n), a, b, sign);
    in_place_ = Api<T>::dft(static_cast<int>(n), a, a, sign);
    // The split plan runs backwards on the real and imaginary buffers
    // exchanged, as FFTW documents; it runs on the buffers it was planned on
    // (a measured split plan relies on the distance between the two).
    split_ = inverse ? Api<T>::split(static_cast<int>(n), split_im_.p, split_re_.p)
                     : Api<T>::split(static_cast<int>(n), split_re_.p, split_im_.p);
  }
  ~Fftw() {
    Api<T>::destroy(out_of_place_);
    Api<T>::destroy(in_place_);
    Api<T>::destroy(split_);
  }
  Fftw(const Fftw&) = delete;
  Fftw& operator=(const Fftw&) = delete;

  // Candidate 2 works on its own split buffers, loaded by load_split.
  void load_split(const T* re, const T* im) {
    std::memcpy(split_re_.p, re, n_ * sizeof(T));
    std::memcpy(split_im_.p, im, n_ * sizeof(T));
  }
  void run(std::size_t candidate, T* re, T* im, bool inverse) {
    switch (candidate) {
      case 0:
        interleave(re, im, a_.p);
        Api<T>::execute(out_of_place_);
        split_out(b_.p, re, im);
        break;
      case 1:
        interleave(re, im, a_.p);
        Api<T>::execute(in_place_);
        split_out(a_.p, re, im);
        break;
      default:
        Api<T>::execute(split_);
        if (inverse) {
          for (std::size_t i = 0; i < n_; ++i) split_re_.p[i] = split_re_.p[i] * scale_;
          for (std::size_t i = 0; i < n_; ++i) split_im_.p[i] = split_im_.p[i] * scale_;
        }
        break;
    }
  }

 private:
  void interleave(const T* re, const T* im, T* out) const {
    for (std::size_t i = 0; i < n_; ++i) {
      out[2 * i] = re[i];
      out[2 * i + 1] = im[i];
    }
  }
  void split_out(const T* in, T* re, T* im) const {
    for (std::size_t i = 0; i < n_; ++i) {
      re[i] = in[2 * i] * scale_;
      im[i] = in[2 * i + 1] * scale_;
    }
  }

  std::size_t n_;
  T scale_;
  FftwBuffer<T> a_, b_, split_re_, split_im_;
  typename Api<T>::Plan out_of_place_{}, in_place_{}, split_{};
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
void BM_FftAgainstFftw(benchmark::State& state, FftKernel kernel, bool inverse) {
  if (!qz::fft::fft_kernel_available(kernel)) {
    state.SkipWithError("kernel not available on this processor");
    return;
  }
  const auto n = static_cast<std::size_t>(state.range(0));
  // Several transforms per timing at small sizes, so that reading the clock
  // costs little next to them.
  const std::size_t reps = std::max<std::size_t>(1, 4096 / n);
  const PreparedFft<T> prepared(n, kernel);
  Fftw<T> fftw(n, inverse);
  const std::vector<T> in_re = input<T>(n, 1), in_im = input<T>(n, 2);
  FftwBuffer<T> re_buffer(n), im_buffer(n);
  const std::span<T> re(re_buffer.p, n), im(im_buffer.p, n);
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{};
  std::array<Clock::duration, Fftw<T>::kCandidates> theirs{};
  const auto reset = [&] {
    std::copy(in_re.begin(), in_re.end(), re.begin());
    std::copy(in_im.begin(), in_im.end(), im.begin());
  };
  for (auto _ : state) {
    reset();
    auto t0 = Clock::now();
    for (std::size_t r = 0; r < reps; ++r) {
      if (inverse) {
        prepared.inverse_whole(re, im);
      } else {
        prepared.forward_whole(re, im);
      }
    }
    benchmark::ClobberMemory();
    ours += Clock::now() - t0;
    benchmark::DoNotOptimize(re.data());
    for (std::size_t c = 0; c < Fftw<T>::kCandidates; ++c) {
      reset();
      fftw.load_split(in_re.data(), in_im.data());
      t0 = Clock::now();
      for (std::size_t r = 0; r < reps; ++r) fftw.run(c, re.data(), im.data(), inverse);
      benchmark::ClobberMemory();
      theirs[c] += Clock::now() - t0;
      benchmark::DoNotOptimize(re.data());
    }
  }
  const double count = static_cast<double>(state.iterations()) * static_cast<double>(reps);
  const auto per = [&](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count() / count; };
  const double ours_ns = per(ours);
  double best_ns = per(theirs[0]);
  for (std::size_t c = 0; c < Fftw<T>::kCandidates; ++c) {
    state.counters[Fftw<T>::kNames[c]] = per(theirs[c]);
    best_ns = std::min(best_ns, per(theirs[c]));
  }
  state.counters["prepared_ns"] = ours_ns;
  state.counters["fftw_ns"] = best_ns;
  state.counters["ratio"] = best_ns / ours_ns;
}

void sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t n = 64; n <= 65536; n *= 2) b->Arg(n);
}

void BM_FftFloat(benchmark::State& state, FftKernel kernel) { BM_FftAgainstFftw<float>(state, kernel, false); }
void BM_FftDouble(benchmark::State& state, FftKernel kernel) { BM_FftAgainstFftw<double>(state, kernel, false); }
void BM_InverseFftFloat(benchmark::State& state, FftKernel kernel) { BM_FftAgainstFftw<float>(state, kernel, true); }
void BM_InverseFftDouble(benchmark::State& state, FftKernel kernel) { BM_FftAgainstFftw<double>(state, kernel, true); }

BENCHMARK_CAPTURE(BM_FftFloat, scalar, FftKernel::Scalar)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FftFloat, sse2, FftKernel::Sse2)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FftFloat, avx2, FftKernel::Avx2)->Apply(sizes);
BENCHMARK_CAPTURE(BM_InverseFftFloat, scalar, FftKernel::Scalar)->Apply(sizes);
BENCHMARK_CAPTURE(BM_InverseFftFloat, sse2, FftKernel::Sse2)->Apply(sizes);
BENCHMARK_CAPTURE(BM_InverseFftFloat, avx2, FftKernel::Avx2)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FftDouble, scalar, FftKernel::Scalar)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FftDouble, sse2, FftKernel::Sse2)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FftDouble, avx2, FftKernel::Avx2)->Apply(sizes);
BENCHMARK_CAPTURE(BM_InverseFftDouble, scalar, FftKernel::Scalar)->Apply(sizes);
BENCHMARK_CAPTURE(BM_InverseFftDouble, sse2, FftKernel::Sse2)->Apply(sizes);
BENCHMARK_CAPTURE(BM_InverseFftDouble, avx2, FftKernel::Avx2)->Apply(sizes);

}  // namespace
