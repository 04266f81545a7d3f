// The vector members of the reconstruction's block kernels. Each lane does
// the scalar member's operations in its order (no fused multiply-add), so
// every member gives the scalar bits.

#include <immintrin.h>

#include <array>

#include "base/check.hpp"
#include "synth-core/phase_reconstruction/table_kernels.hpp"

// These attributes enable the instruction set for the marked functions alone, so the rest of the
// file needs no special build flags. Nothing below tests the processor; the caller must have done
// so.
#define QZ_AVX __attribute__((target("avx")))
#define QZ_AVX2 __attribute__((target("avx2")))
#define QZ_AVX512 __attribute__((target("avx512f")))

namespace qz::synth::interpolation {

namespace {

// The segment coordinate t of each lane in vectors; the rows are then
// fetched lane by lane (the gathers' plain forms start from an undefined
// vector that GCC 12 reports) and Horner's rule runs in vectors again.
// Non-finite phases read as 0.
template <std::size_t N>
struct Rows {
  // Coefficients are stored turned round: c[m] holds coefficient m of all N lanes, so one load
  // gives one operand of Horner's rule. An inner array takes 32 bytes for N = 4 and 64 for N = 8,
  // so with this alignment each c[m] suits the aligned loads of table4 and table8.
  alignas(64) std::array<double, N> s;
  alignas(64) std::array<std::array<double, N>, 4> c;
};

// Each t must already lie in [0, 1024), because the truncated value indexes the table without a
// check. A lane of 512.25 reads row 512 and leaves s = 0.25.
template <std::size_t N>
inline void fetch(Rows<N>& r, const PeriodicTable& table, const double* t) noexcept {
  for (std::size_t k = 0; k < N; ++k) {
    const auto i = static_cast<std::size_t>(t[k]);
    r.s[k] = t[k] - static_cast<double>(i);
    for (std::size_t m = 0; m < 4; ++m) r.c[m][k] = table[i][m];
  }
}

QZ_AVX2 void table4(double* out, const PeriodicTable& table, const double* phases) noexcept {
  const __m256d x0 = _mm256_loadu_pd(phases);
  // Clearing the sign bit gives the magnitude. The ordered less-than with infinity is then false
  // for NaN and for both infinities, and the mask turns those lanes into +0.
  const __m256d abs_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  const __m256d inf = _mm256_set1_pd(__builtin_inf());
  const __m256d finite = _mm256_cmp_pd(_mm256_and_pd(x0, abs_mask), inf, _CMP_LT_OQ);
  const __m256d x = _mm256_and_pd(x0, finite);
  const __m256d u = _mm256_sub_pd(x, _mm256_floor_pd(x));
  __m256d t = _mm256_mul_pd(u, _mm256_set1_pd(1024.0));
  // A lane with x = -1e-300 has floor -1, and the difference rounds to 1, so t becomes 1024. The
  // mask sets such a lane to 0, which keeps fetch inside the table.
  const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(t, _mm256_setzero_pd(), _CMP_GE_OQ),
                                       _mm256_cmp_pd(t, _mm256_set1_pd(1024.0), _CMP_LT_OQ));
  t = _mm256_and_pd(t, inside);
  alignas(32) double tl[4];
  _mm256_store_pd(tl, t);
  Rows<4> r;
  fetch(r, table, tl);
  const __m256d s = _mm256_load_pd(r.s.data());
  // Horner's rule from the innermost pair outwards, with a separate multiply and add at each
  // level. Merging or regrouping them would round differently from the scalar member.
  const __m256d inner = _mm256_add_pd(_mm256_load_pd(r.c[2].data()), _mm256_mul_pd(s, _mm256_load_pd(r.c[3].data())));
  const __m256d middle = _mm256_add_pd(_mm256_load_pd(r.c[1].data()), _mm256_mul_pd(s, inner));
  _mm256_storeu_pd(out, _mm256_add_pd(_mm256_load_pd(r.c[0].data()), _mm256_mul_pd(s, middle)));
}

QZ_AVX512 void table8(double* out, const PeriodicTable& table, const double* phases) noexcept {
  const __m512d x0 = _mm512_loadu_pd(phases);
  // The magnitude test runs on integers because the floating-point AND of this width needs
  // AVX-512DQ, not just AVX-512F. Bit patterns of non-negative doubles sort like their values, and
  // 0x7ff0000000000000 is infinity, so any pattern below it is finite.
  const __m512i magnitude = _mm512_and_epi64(_mm512_castpd_si512(x0), _mm512_set1_epi64(0x7fffffffffffffffLL));
  const __mmask8 finite = _mm512_cmplt_epu64_mask(magnitude, _mm512_set1_epi64(0x7ff0000000000000LL));
  const __m512d x = _mm512_maskz_mov_pd(finite, x0);
  // Mask 0xFF keeps all eight lanes, so this is a plain floor; the scale bits are left at zero,
  // which means rounding to whole numbers.
  const __m512d floor = _mm512_maskz_roundscale_pd(0xFF, x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  __m512d t = _mm512_mul_pd(_mm512_sub_pd(x, floor), _mm512_set1_pd(1024.0));
  const __mmask8 inside = static_cast<__mmask8>(_mm512_cmp_pd_mask(t, _mm512_setzero_pd(), _CMP_GE_OQ) &
                                                _mm512_cmp_pd_mask(t, _mm512_set1_pd(1024.0), _CMP_LT_OQ));
  t = _mm512_maskz_mov_pd(inside, t);
  alignas(64) double tl[8];
  _mm512_store_pd(tl, t);
  Rows<8> r;
  fetch(r, table, tl);
  const __m512d s = _mm512_load_pd(r.s.data());
  const __m512d inner = _mm512_add_pd(_mm512_load_pd(r.c[2].data()), _mm512_mul_pd(s, _mm512_load_pd(r.c[3].data())));
  const __m512d middle = _mm512_add_pd(_mm512_load_pd(r.c[1].data()), _mm512_mul_pd(s, inner));
  _mm512_storeu_pd(out, _mm512_add_pd(_mm512_load_pd(r.c[0].data()), _mm512_mul_pd(s, middle)));
}

}  // namespace

// Eight blocks of 4 cover the 32 phases exactly. There is no tail loop, so kSubSamples has to stay
// a multiple of 4, and of 8 for the AVX-512F member.
QZ_AVX2 void table_kernel_avx2(std::span<double, kSubSamples> out, const PeriodicTable& table,
                               std::span<const double, kSubSamples> phases) noexcept {
  for (std::size_t j = 0; j < kSubSamples; j += 4) table4(out.data() + j, table, phases.data() + j);
}

QZ_AVX512 void table_kernel_avx512(std::span<double, kSubSamples> out, const PeriodicTable& table,
                                   std::span<const double, kSubSamples> phases) noexcept {
  for (std::size_t j = 0; j < kSubSamples; j += 8) table8(out.data() + j, table, phases.data() + j);
}

// Only AVX instructions: the weight kind 1 means AVX.
QZ_AVX void component_weights_simd1(const dsp::CardinalWeightTable& table,
                                    std::span<const double, dsp::kCardinalNodes * 3> values, std::size_t component,
                                    std::span<double, dsp::kCardinalPositions> out) noexcept {
  // values interleaves three components per node. Component 3 would read the next node's first
  // component and, at node 19, index 60, one past the end.
  QZ_CHECK(component <= 2, "complete reconstruction component");
  __m256d v[dsp::kCardinalNodes];
  // The broadcasts do not depend on j, so they are made once and reused for each block of outputs.
  // Component 1 takes entries 1, 4, 7 and so on up to 58.
  for (std::size_t i = 0; i < dsp::kCardinalNodes; ++i) v[i] = _mm256_set1_pd(values[component + 3 * i]);
  for (std::size_t j = 0; j < dsp::kCardinalPositions; j += 4) {
    __m256d w = _mm256_setzero_pd();
    for (std::size_t i = 0; i < dsp::kCardinalNodes; ++i) {
      // The sum starts at +0 and takes the nodes in ascending order. Another order could round
      // differently and break the bit equality between members.
      w = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(&table.weights[i][j]), v[i]), w);
    }
    _mm256_storeu_pd(out.data() + j, w);
  }
}

QZ_AVX512 void component_weights_simd2(const dsp::CardinalWeightTable& table,
                                       std::span<const double, dsp::kCardinalNodes * 3> values, std::size_t component,
                                       std::span<double, dsp::kCardinalPositions> out) noexcept {
  QZ_CHECK(component <= 2, "complete reconstruction component");
  // Each step loads and stores eight whole positions, so kCardinalPositions must be a multiple of
  // 8. The unaligned forms are used because neither the table nor out promises 64-byte alignment.
  for (std::size_t j = 0; j < dsp::kCardinalPositions; j += 8) {
    __m512d w = _mm512_setzero_pd();
    for (std::size_t i = 0; i < dsp::kCardinalNodes; ++i) {
      const __m512d v = _mm512_set1_pd(values[component + 3 * i]);
      w = _mm512_add_pd(_mm512_mul_pd(_mm512_loadu_pd(&table.weights[i][j]), v), w);
    }
    _mm512_storeu_pd(out.data() + j, w);
  }
}

}  // namespace qz::synth::interpolation
