// The AVX2 member of the sine: four arguments per vector through the
// scalar member's operations (sine.cpp), each fused multiply-add the
// instruction where the scalar member calls std::fma (both round once), the
// quadrant's choices as blends and sign flips. A vector holding an argument
// past the reduction bound, an infinity or a NaN goes through the scalar
// member lane by lane, which takes the library there. A run's last one to
// three arguments are padded into a vector.
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "filter-core/elementary/sine.hpp"
#include "filter-core/elementary/sine_parts.hpp"

#define QZ_AVX2 __attribute__((target("avx2,fma")))

namespace qz::filter::elementary::sine_parts {

namespace {

struct Lanes {
  __m256d sine;
  __m256d cosine;
};

// False when a lane must take the scalar member (past the bound, or NaN).
QZ_AVX2 inline bool reducible(__m256d x) {
  const __m256d a = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
  const __m256d in = _mm256_cmp_pd(a, _mm256_set1_pd(kSineReductionBound), _CMP_LE_OQ);
  return _mm256_movemask_pd(in) == 0xf;
}

// Both functions of four reducible arguments.
QZ_AVX2 inline Lanes sine_cosine4(__m256d x) {
  const __m256d sign_mask = _mm256_set1_pd(-0.0);
  const __m256d a = _mm256_andnot_pd(sign_mask, x);
  // reduce
  const __m256d round = _mm256_set1_pd(kRoundInteger);
  const __m256d t = _mm256_fmadd_pd(a, _mm256_set1_pd(kTwoOverPi), round);
  const __m256d k = _mm256_sub_pd(t, round);
  const __m256d r1 = _mm256_fnmadd_pd(k, _mm256_set1_pd(kHalfPi1), a);
  const __m256d p2 = _mm256_set1_pd(kHalfPi2);
  const __m256d ph = _mm256_mul_pd(k, p2);
  const __m256d pl = _mm256_fmsub_pd(k, p2, ph);
  const __m256d nph = _mm256_xor_pd(ph, sign_mask);
  const __m256d s = _mm256_add_pd(r1, nph);
  const __m256d bb = _mm256_sub_pd(s, r1);
  const __m256d sl = _mm256_add_pd(_mm256_sub_pd(r1, _mm256_sub_pd(s, bb)), _mm256_sub_pd(nph, bb));
  const __m256d y = _mm256_fnmadd_pd(k, _mm256_set1_pd(kHalfPi3), _mm256_sub_pd(sl, pl));
  const __m256d z = _mm256_mul_pd(s, s);
  const __m256d hz = _mm256_mul_pd(_mm256_set1_pd(0.5), z);
  // sine kernel
  const __m256d v = _mm256_mul_pd(z, s);
  __m256d p = _mm256_fmadd_pd(_mm256_set1_pd(kSin[6]), z, _mm256_set1_pd(kSin[5]));
  p = _mm256_fmadd_pd(p, z, _mm256_set1_pd(kSin[4]));
  p = _mm256_fmadd_pd(p, z, _mm256_set1_pd(kSin[3]));
  p = _mm256_fmadd_pd(p, z, _mm256_set1_pd(kSin[2]));
  p = _mm256_fmadd_pd(p, z, _mm256_set1_pd(kSin[1]));
  p = _mm256_fmadd_pd(p, z, _mm256_set1_pd(kSin[0]));
  const __m256d sine = _mm256_add_pd(s, _mm256_fmadd_pd(v, p, _mm256_fnmadd_pd(hz, y, y)));
  // cosine kernel
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d zl = _mm256_fmsub_pd(s, s, z);
  const __m256d w = _mm256_sub_pd(one, hz);
  const __m256d e = _mm256_sub_pd(_mm256_sub_pd(one, w), hz);
  __m256d q = _mm256_fmadd_pd(_mm256_set1_pd(kCos[5]), z, _mm256_set1_pd(kCos[4]));
  q = _mm256_fmadd_pd(q, z, _mm256_set1_pd(kCos[3]));
  q = _mm256_fmadd_pd(q, z, _mm256_set1_pd(kCos[2]));
  q = _mm256_fmadd_pd(q, z, _mm256_set1_pd(kCos[1]));
  q = _mm256_fmadd_pd(q, z, _mm256_set1_pd(kCos[0]));
  const __m256d corr =
      _mm256_fmadd_pd(_mm256_mul_pd(z, z), q, _mm256_fnmsub_pd(s, y, _mm256_mul_pd(_mm256_set1_pd(0.5), zl)));
  const __m256d cosine = _mm256_add_pd(w, _mm256_add_pd(e, corr));
  // quadrants: odd ones swap the two, 2 and 3 negate the sine, 1 and 2 the cosine
  const __m256i n = _mm256_castpd_si256(t);
  const __m256d odd = _mm256_castsi256_pd(_mm256_slli_epi64(n, 63));
  const __m256i two = _mm256_set1_epi64x(2);
  const __m256d sine_sign =
      _mm256_xor_pd(_mm256_castsi256_pd(_mm256_slli_epi64(_mm256_and_si256(n, two), 62)), _mm256_and_pd(x, sign_mask));
  const __m256d cosine_sign =
      _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_and_si256(_mm256_add_epi64(n, _mm256_set1_epi64x(1)), two), 62));
  return {_mm256_xor_pd(_mm256_blendv_pd(sine, cosine, odd), sine_sign),
          _mm256_xor_pd(_mm256_blendv_pd(cosine, sine, odd), cosine_sign)};
}

}  // namespace

QZ_AVX2 void sine_run_avx2(const double* x, double* out, std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d v = _mm256_loadu_pd(x + i);
    if (reducible(v)) {
      _mm256_storeu_pd(out + i, sine_cosine4(v).sine);
    } else {
      for (std::size_t j = i; j < i + 4; ++j) out[j] = sine(x[j]);
    }
  }
  if (i == n) return;
  double lanes[4] = {0.0, 0.0, 0.0, 0.0};
  std::memcpy(lanes, x + i, (n - i) * sizeof(double));
  const __m256d v = _mm256_loadu_pd(lanes);
  if (reducible(v)) {
    _mm256_storeu_pd(lanes, sine_cosine4(v).sine);
  } else {
    for (double& l : lanes) l = sine(l);
  }
  std::memcpy(out + i, lanes, (n - i) * sizeof(double));
}

QZ_AVX2 void sine_cosine_run_avx2(const double* x, double* sines, double* cosines, std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d v = _mm256_loadu_pd(x + i);
    if (reducible(v)) {
      const Lanes r = sine_cosine4(v);
      _mm256_storeu_pd(sines + i, r.sine);
      _mm256_storeu_pd(cosines + i, r.cosine);
    } else {
      for (std::size_t j = i; j < i + 4; ++j) {
        const SineCosine r = sine_cosine(x[j]);
        sines[j] = r.sine;
        cosines[j] = r.cosine;
      }
    }
  }
  if (i == n) return;
  double lanes[4] = {0.0, 0.0, 0.0, 0.0};
  double lanes_cos[4] = {1.0, 1.0, 1.0, 1.0};
  std::memcpy(lanes, x + i, (n - i) * sizeof(double));
  const __m256d v = _mm256_loadu_pd(lanes);
  if (reducible(v)) {
    const Lanes r = sine_cosine4(v);
    _mm256_storeu_pd(lanes, r.sine);
    _mm256_storeu_pd(lanes_cos, r.cosine);
  } else {
    for (std::size_t j = 0; j < 4; ++j) {
      const SineCosine r = sine_cosine(lanes[j]);
      lanes[j] = r.sine;
      lanes_cos[j] = r.cosine;
    }
  }
  std::memcpy(sines + i, lanes, (n - i) * sizeof(double));
  std::memcpy(cosines + i, lanes_cos, (n - i) * sizeof(double));
}

}  // namespace qz::filter::elementary::sine_parts
