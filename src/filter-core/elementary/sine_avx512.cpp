// The AVX-512F member of the sine: the AVX2 member's operations
// (sine_avx2.cpp) on eight arguments per vector, the quadrant's choices as
// masked blends and the sign work on the integer view (AVX-512F has no
// floating-point logic). A vector holding an argument past the reduction
// bound, an infinity or a NaN goes through the scalar member lane by lane;
// a run's last one to seven arguments go through one masked vector.
#include <immintrin.h>

#include <cstddef>

#include "filter-core/elementary/sine.hpp"
#include "filter-core/elementary/sine_parts.hpp"

#define QZ_AVX512 __attribute__((target("avx2,fma,avx512f")))

namespace qz::filter::elementary::sine_parts {

namespace {

struct Lanes {
  __m512d sine;
  __m512d cosine;
};

QZ_AVX512 inline __m512d bits_xor(__m512d a, __m512d b) {
  return _mm512_castsi512_pd(_mm512_xor_epi64(_mm512_castpd_si512(a), _mm512_castpd_si512(b)));
}

// The lanes that may take the vector steps (within the bound, not NaN).
QZ_AVX512 inline __mmask8 reducible(__m512d x) {
  return _mm512_cmp_pd_mask(_mm512_abs_pd(x), _mm512_set1_pd(kSineReductionBound), _CMP_LE_OQ);
}

// Both functions of eight reducible arguments.
QZ_AVX512 inline Lanes sine_cosine8(__m512d x) {
  const __m512d sign_mask = _mm512_set1_pd(-0.0);
  const __m512d a = _mm512_abs_pd(x);
  // reduce
  const __m512d round = _mm512_set1_pd(kRoundInteger);
  const __m512d t = _mm512_fmadd_pd(a, _mm512_set1_pd(kTwoOverPi), round);
  const __m512d k = _mm512_sub_pd(t, round);
  const __m512d r1 = _mm512_fnmadd_pd(k, _mm512_set1_pd(kHalfPi1), a);
  const __m512d p2 = _mm512_set1_pd(kHalfPi2);
  const __m512d ph = _mm512_mul_pd(k, p2);
  const __m512d pl = _mm512_fmsub_pd(k, p2, ph);
  const __m512d nph = bits_xor(ph, sign_mask);
  const __m512d s = _mm512_add_pd(r1, nph);
  const __m512d bb = _mm512_sub_pd(s, r1);
  const __m512d sl = _mm512_add_pd(_mm512_sub_pd(r1, _mm512_sub_pd(s, bb)), _mm512_sub_pd(nph, bb));
  const __m512d y = _mm512_fnmadd_pd(k, _mm512_set1_pd(kHalfPi3), _mm512_sub_pd(sl, pl));
  const __m512d z = _mm512_mul_pd(s, s);
  const __m512d hz = _mm512_mul_pd(_mm512_set1_pd(0.5), z);
  // sine kernel
  const __m512d v = _mm512_mul_pd(z, s);
  __m512d p = _mm512_fmadd_pd(_mm512_set1_pd(kSin[6]), z, _mm512_set1_pd(kSin[5]));
  p = _mm512_fmadd_pd(p, z, _mm512_set1_pd(kSin[4]));
  p = _mm512_fmadd_pd(p, z, _mm512_set1_pd(kSin[3]));
  p = _mm512_fmadd_pd(p, z, _mm512_set1_pd(kSin[2]));
  p = _mm512_fmadd_pd(p, z, _mm512_set1_pd(kSin[1]));
  p = _mm512_fmadd_pd(p, z, _mm512_set1_pd(kSin[0]));
  const __m512d sine = _mm512_add_pd(s, _mm512_fmadd_pd(v, p, _mm512_fnmadd_pd(hz, y, y)));
  // cosine kernel
  const __m512d one = _mm512_set1_pd(1.0);
  const __m512d zl = _mm512_fmsub_pd(s, s, z);
  const __m512d w = _mm512_sub_pd(one, hz);
  const __m512d e = _mm512_sub_pd(_mm512_sub_pd(one, w), hz);
  __m512d q = _mm512_fmadd_pd(_mm512_set1_pd(kCos[5]), z, _mm512_set1_pd(kCos[4]));
  q = _mm512_fmadd_pd(q, z, _mm512_set1_pd(kCos[3]));
  q = _mm512_fmadd_pd(q, z, _mm512_set1_pd(kCos[2]));
  q = _mm512_fmadd_pd(q, z, _mm512_set1_pd(kCos[1]));
  q = _mm512_fmadd_pd(q, z, _mm512_set1_pd(kCos[0]));
  const __m512d corr =
      _mm512_fmadd_pd(_mm512_mul_pd(z, z), q, _mm512_fnmsub_pd(s, y, _mm512_mul_pd(_mm512_set1_pd(0.5), zl)));
  const __m512d cosine = _mm512_add_pd(w, _mm512_add_pd(e, corr));
  // quadrants: odd ones swap the two, 2 and 3 negate the sine, 1 and 2 the cosine
  const __m512i n = _mm512_castpd_si512(t);
  const __mmask8 odd = _mm512_test_epi64_mask(n, _mm512_set1_epi64(1));
  const __m512i two = _mm512_set1_epi64(2);
  const __m512d sine_sign =
      _mm512_castsi512_pd(_mm512_xor_epi64(_mm512_maskz_slli_epi64(0xff, _mm512_and_epi64(n, two), 62),
                                           _mm512_and_epi64(_mm512_castpd_si512(x), _mm512_castpd_si512(sign_mask))));
  const __m512d cosine_sign = _mm512_castsi512_pd(
      _mm512_maskz_slli_epi64(0xff, _mm512_and_epi64(_mm512_add_epi64(n, _mm512_set1_epi64(1)), two), 62));
  return {bits_xor(_mm512_mask_blend_pd(odd, sine, cosine), sine_sign),
          bits_xor(_mm512_mask_blend_pd(odd, cosine, sine), cosine_sign)};
}

QZ_AVX512 inline __mmask8 first_lanes(std::size_t count) {
  return static_cast<__mmask8>(count >= 8 ? 0xffu : (1u << count) - 1u);
}

}  // namespace

QZ_AVX512 void sine_run_avx512(const double* x, double* out, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; i += 8) {
    const __mmask8 lanes = first_lanes(n - i);
    const __m512d v = _mm512_maskz_loadu_pd(lanes, x + i);
    if (reducible(v) == 0xff) {
      _mm512_mask_storeu_pd(out + i, lanes, sine_cosine8(v).sine);
    } else {
      for (std::size_t j = i; j < n && j < i + 8; ++j) out[j] = sine(x[j]);
    }
  }
}

QZ_AVX512 void sine_cosine_run_avx512(const double* x, double* sines, double* cosines, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; i += 8) {
    const __mmask8 lanes = first_lanes(n - i);
    const __m512d v = _mm512_maskz_loadu_pd(lanes, x + i);
    if (reducible(v) == 0xff) {
      const Lanes r = sine_cosine8(v);
      _mm512_mask_storeu_pd(sines + i, lanes, r.sine);
      _mm512_mask_storeu_pd(cosines + i, lanes, r.cosine);
    } else {
      for (std::size_t j = i; j < n && j < i + 8; ++j) {
        const SineCosine r = sine_cosine(x[j]);
        sines[j] = r.sine;
        cosines[j] = r.cosine;
      }
    }
  }
}

}  // namespace qz::filter::elementary::sine_parts
