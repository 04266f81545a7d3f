#include "synth-core/modular/runtime/tuning.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <emmintrin.h>
#include <xmmintrin.h>

#include "base/check.hpp"
#include "platform/cpu/cpu.hpp"

namespace qz::synth {

namespace {

// std::clamp keeps a NaN (both comparisons fail), as the offset law wants.
template <class T>
T clamp_offset(T s) noexcept {
  return std::clamp(s, T{-192}, T{192});
}

double wide_frequency(WideTuningCache& cache, double frequency, double transpose_in, double linear_fm, double ratio_c,
                      double transpose_c, double fine_c) noexcept {
  const double x = clamp_offset(fine_c / 100.0 + (transpose_c + transpose_in)) / 12.0;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  if (bits != cache.offset_bits) {
    cache.offset_bits = bits;
    cache.ratio = std::exp2(x);
  }
  return std::fma(ratio_c * frequency, cache.ratio, linear_fm);
}

}  // namespace

void tuning::retune(TuningCache& cache, float offset, std::uint32_t bits) noexcept {
  cache.offset_bits = bits;
  cache.ratio = std::exp2(offset / 12.0f);
}

void tuning::key_frequencies(TuningCache& cache, std::span<const float> in, std::size_t stride,
                             std::span<const float> c, std::span<float> out) noexcept {
  QZ_CHECK(stride >= 3 && c.size() >= 3 && in.size() >= out.size() * stride,
           "key tuning needs three inputs per epoch and three controls");
  // c[2] / 100 + c[1] + in[1] adds the input last.
  const float offset = c[2] / 100.0f + c[1];
  const float ratio = c[0];
  const auto epoch = [&](std::size_t e) {
    const float* x = in.data() + e * stride;
    const float s = std::clamp(offset + x[1], -192.0f, 192.0f);
    const auto bits = std::bit_cast<std::uint32_t>(s);
    if (bits != cache.offset_bits) retune(cache, s, bits);
    out[e] = ((ratio * x[0]) * cache.ratio) + x[2];
  };
  std::size_t e = 0;
  if (stride >= 4) {
    // Four epochs a pass, their first four ports turned into lanes: while
    // all four offsets have the cached bits, every epoch takes the cached
    // ratio. (max(lo, s) and min(hi, s) keep a NaN, as std::clamp does.)
    const __m128 offsets = _mm_set1_ps(offset);
    const __m128 lo = _mm_set1_ps(-192.0f);
    const __m128 hi = _mm_set1_ps(192.0f);
    const __m128 ratios = _mm_set1_ps(ratio);
    for (; e + 4 <= out.size(); e += 4) {
      const float* x = in.data() + e * stride;
      __m128 note = _mm_loadu_ps(x);
      __m128 transpose = _mm_loadu_ps(x + stride);
      __m128 fm = _mm_loadu_ps(x + 2 * stride);
      __m128 fourth = _mm_loadu_ps(x + 3 * stride);
      _MM_TRANSPOSE4_PS(note, transpose, fm, fourth);
      const __m128 s = _mm_min_ps(hi, _mm_max_ps(lo, _mm_add_ps(offsets, transpose)));
      const __m128i same =
          _mm_cmpeq_epi32(_mm_castps_si128(s), _mm_set1_epi32(static_cast<std::int32_t>(cache.offset_bits)));
      if (_mm_movemask_epi8(same) != 0xFFFF) {
        for (std::size_t k = e; k < e + 4; ++k) epoch(k);
        continue;
      }
      _mm_storeu_ps(out.data() + e, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(ratios, note), _mm_set1_ps(cache.ratio)), fm));
    }
  }
  for (; e < out.size(); ++e) epoch(e);
}

double Binary64Tuning::frequency(WideTuningCache& cache, std::span<const float> in, std::span<const float> c) noexcept {
  QZ_CHECK(in.size() >= 3 && c.size() >= 3, "key tuning needs three inputs and three controls");
  return wide_frequency(cache, in[0], in[1], in[2], c[0], c[1], c[2]);
}

double Binary64Tuning::frequency_wide_inputs(WideTuningCache& cache, std::span<const double> in,
                                             std::span<const float> c) noexcept {
  QZ_CHECK(in.size() >= 3 && c.size() >= 3, "key tuning needs three inputs and three controls");
  return wide_frequency(cache, in[0], in[1], in[2], c[0], c[1], c[2]);
}

double Binary64Tuning::frequency_wide(WideTuningCache& cache, std::span<const double> in,
                                      std::span<const double> c) noexcept {
  QZ_CHECK(in.size() >= 3 && c.size() >= 3, "key tuning needs three inputs and three controls");
  return wide_frequency(cache, in[0], in[1], in[2], c[0], c[1], c[2]);
}

namespace {

// The run's epochs, the controls' terms taken once. Inlined into the
// members below: the baseline one, and one with the fused multiply-add as
// an instruction (it rounds once either way: the same bits, without a
// library call per epoch).
[[gnu::always_inline]] inline void frequency_run(WideTuningCache& cache, const double* in, std::size_t stride,
                                                 double ratio_c, double transpose_c, double fine_c, double* out,
                                                 std::size_t count) noexcept {
  const double fine = fine_c / 100.0;
  for (std::size_t e = 0; e < count; ++e, in += stride) {
    const double x = clamp_offset(fine + (transpose_c + in[1])) / 12.0;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    if (bits != cache.offset_bits) {
      cache.offset_bits = bits;
      cache.ratio = std::exp2(x);
    }
    out[e] = std::fma(ratio_c * in[0], cache.ratio, in[2]);
  }
}

void frequency_run_baseline(WideTuningCache& cache, const double* in, std::size_t stride, double ratio_c,
                            double transpose_c, double fine_c, double* out, std::size_t count) noexcept {
  frequency_run(cache, in, stride, ratio_c, transpose_c, fine_c, out, count);
}

[[gnu::target("avx2,fma")]] void frequency_run_fma(WideTuningCache& cache, const double* in, std::size_t stride,
                                                   double ratio_c, double transpose_c, double fine_c, double* out,
                                                   std::size_t count) noexcept {
  frequency_run(cache, in, stride, ratio_c, transpose_c, fine_c, out, count);
}

// Before this file's dynamic initialisation the baseline member is used,
// which gives the same bits.
const bool kFmaRun = cpu::features().avx2 && cpu::features().fma;

void run_of(bool fma, WideTuningCache& cache, std::span<const double> inputs, std::size_t stride, double ratio_c,
            double transpose_c, double fine_c, std::span<double> out) noexcept {
  QZ_CHECK(stride >= 3 && (out.empty() || (out.size() - 1) * stride + 3 <= inputs.size()),
           "key tuning needs three inputs and three controls");
  (fma ? frequency_run_fma : frequency_run_baseline)(cache, inputs.data(), stride, ratio_c, transpose_c, fine_c,
                                                     out.data(), out.size());
}

}  // namespace

void Binary64Tuning::frequency_wide_run(WideTuningCache& cache, std::span<const double> inputs, std::size_t stride,
                                        std::span<const double> c, std::span<double> out) noexcept {
  QZ_CHECK(c.size() >= 3, "key tuning needs three inputs and three controls");
  run_of(kFmaRun, cache, inputs, stride, c[0], c[1], c[2], out);
}

void Binary64Tuning::frequency_wide_inputs_run(WideTuningCache& cache, std::span<const double> inputs,
                                               std::size_t stride, std::span<const float> c,
                                               std::span<double> out) noexcept {
  QZ_CHECK(c.size() >= 3, "key tuning needs three inputs and three controls");
  run_of(kFmaRun, cache, inputs, stride, c[0], c[1], c[2], out);
}

void Binary64Tuning::frequency_wide_run(TuningRun member, WideTuningCache& cache, std::span<const double> inputs,
                                        std::size_t stride, std::span<const double> c, std::span<double> out) noexcept {
  QZ_CHECK(c.size() >= 3, "key tuning needs three inputs and three controls");
  run_of(member == TuningRun::fma, cache, inputs, stride, c[0], c[1], c[2], out);
}

}  // namespace qz::synth
