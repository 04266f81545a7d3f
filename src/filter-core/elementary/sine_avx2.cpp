// The AVX2 member of the sine: four arguments per vector through the
// scalar member's operations (sine.cpp), each fused multiply-add the
// instruction where the scalar member calls std::fma (both round once), the
// quadrant's choices as blends and sign flips, the constants read as memory
// operands. A vector holding an argument past the reduction bound, an
// infinity or a NaN goes through the scalar member lane by lane, which takes
// the library there.
#include <immintrin.h>

#include <cstddef>

#include "filter-core/elementary/sine.hpp"
#include "filter-core/elementary/sine_lanes.hpp"
#include "filter-core/elementary/sine_parts.hpp"

#define QZ_AVX2 __attribute__((target("avx2,fma")))

namespace qz::filter::elementary::sine_parts {

namespace {

// The scalar member, argument by argument, for vectors holding one it must
// take; out of line and cold, away from the vector loops.
[[gnu::noinline, gnu::cold]] void sines_one_by_one(const double* x, double* out, std::size_t count) noexcept {
  for (std::size_t j = 0; j < count; ++j) out[j] = sine(x[j]);
}

[[gnu::noinline, gnu::cold]] void sine_cosines_one_by_one(const double* x, double* sines, double* cosines,
                                                          std::size_t count) noexcept {
  for (std::size_t j = 0; j < count; ++j) {
    const SineCosine v = sine_cosine(x[j]);
    sines[j] = v.sine;
    cosines[j] = v.cosine;
  }
}

// The first `count` (below four) arguments in a vector; the other lanes are
// 0, their memory not read.
QZ_AVX2 inline __m256d first_lanes(const double* x, std::size_t count) {
  const __m256i lane = _mm256_setr_epi64x(0, 1, 2, 3);
  const __m256i mask = _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(count)), lane);
  return _mm256_maskload_pd(x, mask);
}

// Four arguments from x, their results stored.
QZ_AVX2 inline void four_sines(const double* x, double* out) {
  const __m256d v = _mm256_loadu_pd(x);
  if (reducible(v)) {
    _mm256_storeu_pd(out, sine_cosine4(v).sine);
  } else {
    sines_one_by_one(x, out, 4);
  }
}

QZ_AVX2 inline void four_sine_cosines(const double* x, double* sines, double* cosines) {
  const __m256d v = _mm256_loadu_pd(x);
  if (reducible(v)) {
    const Lanes r = sine_cosine4(v);
    _mm256_storeu_pd(sines, r.sine);
    _mm256_storeu_pd(cosines, r.cosine);
  } else {
    sine_cosines_one_by_one(x, sines, cosines, 4);
  }
}

// Runs of eight or more whose length is no multiple of four: eight
// arguments a pass (two vectors' independent work), then four, then the
// last four arguments, which overlap the vector before and are read (and
// kept) before anything is stored. The scalar member reads the arguments of
// a vector it takes from where the vector came from, so that results may
// overwrite them.
[[gnu::noinline]] QZ_AVX2 void long_sine_run(const double* x, double* out, std::size_t n) {
  double last[4];
  _mm256_storeu_pd(last, _mm256_loadu_pd(x + n - 4));
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256d v0 = _mm256_loadu_pd(x + i);
    const __m256d v1 = _mm256_loadu_pd(x + i + 4);
    if (!reducible(v0, v1)) {
      sines_one_by_one(x + i, out + i, 8);
      continue;
    }
    const __m256d s0 = sine_cosine4(v0).sine;
    const __m256d s1 = sine_cosine4(v1).sine;
    _mm256_storeu_pd(out + i, s0);
    _mm256_storeu_pd(out + i + 4, s1);
  }
  if (i + 4 <= n) {
    four_sines(x + i, out + i);
    i += 4;
  }
  if (i < n) four_sines(last, out + n - 4);
}

[[gnu::noinline]] QZ_AVX2 void long_sine_cosine_run(const double* x, double* sines, double* cosines, std::size_t n) {
  double last[4];
  _mm256_storeu_pd(last, _mm256_loadu_pd(x + n - 4));
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256d v0 = _mm256_loadu_pd(x + i);
    const __m256d v1 = _mm256_loadu_pd(x + i + 4);
    if (!reducible(v0, v1)) {
      sine_cosines_one_by_one(x + i, sines + i, cosines + i, 8);
      continue;
    }
    const Lanes r0 = sine_cosine4(v0);
    const Lanes r1 = sine_cosine4(v1);
    _mm256_storeu_pd(sines + i, r0.sine);
    _mm256_storeu_pd(sines + i + 4, r1.sine);
    _mm256_storeu_pd(cosines + i, r0.cosine);
    _mm256_storeu_pd(cosines + i + 4, r1.cosine);
  }
  if (i + 4 <= n) {
    four_sine_cosines(x + i, sines + i, cosines + i);
    i += 4;
  }
  if (i < n) four_sine_cosines(last, sines + n - 4, cosines + n - 4);
}

// Runs of eight or more whose length is a multiple of four: the same
// passes, calling nothing but as their last step, so that the loop saves no
// registers. A pair holding an argument the scalar member must take hands
// the rest of the run, four arguments at a time, to an out-of-line loop.
[[gnu::noinline, gnu::cold]] QZ_AVX2 void sines_from(const double* x, double* out, std::size_t n, std::size_t i) {
  for (; i < n; i += 4) four_sines(x + i, out + i);
}

[[gnu::noinline, gnu::cold]] QZ_AVX2 void sine_cosines_from(const double* x, double* sines, double* cosines,
                                                            std::size_t n, std::size_t i) {
  for (; i < n; i += 4) four_sine_cosines(x + i, sines + i, cosines + i);
}

// `Checked` false: the caller knows every argument to be reducible, and no
// pair is tested.
template <bool Checked>
[[gnu::noinline]] QZ_AVX2 void whole_sine_run(const double* x, double* out, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256d v0 = _mm256_loadu_pd(x + i);
    const __m256d v1 = _mm256_loadu_pd(x + i + 4);
    if (Checked && !reducible(v0, v1)) return sines_from(x, out, n, i);
    const __m256d s0 = sine_cosine4(v0).sine;
    const __m256d s1 = sine_cosine4(v1).sine;
    _mm256_storeu_pd(out + i, s0);
    _mm256_storeu_pd(out + i + 4, s1);
  }
  if (i == n) return;
  if (Checked) return four_sines(x + i, out + i);
  _mm256_storeu_pd(out + i, sine_cosine4(_mm256_loadu_pd(x + i)).sine);
}

[[gnu::noinline]] QZ_AVX2 void whole_sine_cosine_run(const double* x, double* sines, double* cosines, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256d v0 = _mm256_loadu_pd(x + i);
    const __m256d v1 = _mm256_loadu_pd(x + i + 4);
    if (!reducible(v0, v1)) return sine_cosines_from(x, sines, cosines, n, i);
    const Lanes r0 = sine_cosine4(v0);
    const Lanes r1 = sine_cosine4(v1);
    _mm256_storeu_pd(sines + i, r0.sine);
    _mm256_storeu_pd(sines + i + 4, r1.sine);
    _mm256_storeu_pd(cosines + i, r0.cosine);
    _mm256_storeu_pd(cosines + i + 4, r1.cosine);
  }
  if (i < n) return four_sine_cosines(x + i, sines + i, cosines + i);
}

}  // namespace

// Short runs here, without the long runs' frame: fewer than four arguments
// in one masked vector, four in one, five to seven in two vectors that
// overlap (both read before either is stored).
QZ_AVX2 void sine_run_avx2(const double* x, double* out, std::size_t n) noexcept {
  if (n >= 8) return n % 4 == 0 ? whole_sine_run<true>(x, out, n) : long_sine_run(x, out, n);
  if (n == 4) return four_sines(x, out);
  if (n > 4) {
    const __m256d v0 = _mm256_loadu_pd(x);
    const __m256d v1 = _mm256_loadu_pd(x + n - 4);
    if (!reducible(v0, v1)) return sines_one_by_one(x, out, n);
    const __m256d s0 = sine_cosine4(v0).sine;
    const __m256d s1 = sine_cosine4(v1).sine;
    _mm256_storeu_pd(out, s0);
    _mm256_storeu_pd(out + n - 4, s1);
    return;
  }
  if (n == 0) return;
  const __m256d v = first_lanes(x, n);
  if (!reducible(v)) return sines_one_by_one(x, out, n);
  double lanes[4];
  _mm256_storeu_pd(lanes, sine_cosine4(v).sine);
  for (std::size_t j = 0; j < n; ++j) out[j] = lanes[j];
}

// Whole runs without their tests; the others as sine_run_avx2 takes them.
QZ_AVX2 void sine_run_within_avx2(const double* x, double* out, std::size_t n) noexcept {
  if (n >= 8 && n % 4 == 0) return whole_sine_run<false>(x, out, n);
  sine_run_avx2(x, out, n);
}

QZ_AVX2 void sine_cosine_run_avx2(const double* x, double* sines, double* cosines, std::size_t n) noexcept {
  if (n >= 8)
    return n % 4 == 0 ? whole_sine_cosine_run(x, sines, cosines, n) : long_sine_cosine_run(x, sines, cosines, n);
  if (n == 4) return four_sine_cosines(x, sines, cosines);
  if (n > 4) {
    const __m256d v0 = _mm256_loadu_pd(x);
    const __m256d v1 = _mm256_loadu_pd(x + n - 4);
    if (!reducible(v0, v1)) return sine_cosines_one_by_one(x, sines, cosines, n);
    const Lanes r0 = sine_cosine4(v0);
    const Lanes r1 = sine_cosine4(v1);
    _mm256_storeu_pd(sines, r0.sine);
    _mm256_storeu_pd(cosines, r0.cosine);
    _mm256_storeu_pd(sines + n - 4, r1.sine);
    _mm256_storeu_pd(cosines + n - 4, r1.cosine);
    return;
  }
  if (n == 0) return;
  const __m256d v = first_lanes(x, n);
  if (!reducible(v)) return sine_cosines_one_by_one(x, sines, cosines, n);
  double lanes[4], lanes_cos[4];
  const Lanes r = sine_cosine4(v);
  _mm256_storeu_pd(lanes, r.sine);
  _mm256_storeu_pd(lanes_cos, r.cosine);
  for (std::size_t j = 0; j < n; ++j) {
    sines[j] = lanes[j];
    cosines[j] = lanes_cos[j];
  }
}

}  // namespace qz::filter::elementary::sine_parts
