#include "synth-core/modular/runtime/tuning.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <immintrin.h>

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

namespace {

// Eight epochs' values of one input, loaded one by one (cheaper here than
// a gather).
[[gnu::target("avx2")]] [[gnu::always_inline]] inline __m256 rows8(const float* x, std::size_t stride) noexcept {
  return _mm256_setr_ps(x[0], x[stride], x[2 * stride], x[3 * stride], x[4 * stride], x[5 * stride], x[6 * stride],
                        x[7 * stride]);
}

// key_frequencies' epochs eight at a time while every offset keeps the
// cached ratio's bits (the epochs' inputs gathered from their rows); the
// first eight with another offset, and the tail, left to the caller.
// Returns the epochs done.
[[gnu::target("avx2")]] std::size_t held_frequencies_avx2(const TuningCache& cache, const float* in, std::size_t stride,
                                                          float offset, float ratio, std::size_t count,
                                                          float* out) noexcept {
  const __m256 lo = _mm256_set1_ps(-192.0f);
  const __m256 hi = _mm256_set1_ps(192.0f);
  const __m256i held = _mm256_set1_epi32(static_cast<int>(cache.offset_bits));
  const __m256 held_ratio = _mm256_set1_ps(cache.ratio);
  const __m256 offset8 = _mm256_set1_ps(offset);
  const __m256 ratio8 = _mm256_set1_ps(ratio);
  std::size_t e = 0;
  for (; e + 8 <= count; e += 8) {
    const float* x = in + e * stride;
    const __m256 t = _mm256_add_ps(offset8, rows8(x + 1, stride));
    // std::clamp: a NaN stays.
    const __m256 s = _mm256_blendv_ps(_mm256_blendv_ps(t, hi, _mm256_cmp_ps(hi, t, _CMP_LT_OQ)), lo,
                                      _mm256_cmp_ps(t, lo, _CMP_LT_OQ));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_castps_si256(s), held)) != -1) break;
    const __m256 f = _mm256_mul_ps(_mm256_mul_ps(ratio8, rows8(x, stride)), held_ratio);
    _mm256_storeu_ps(out + e, _mm256_add_ps(f, rows8(x + 2, stride)));
  }
  return e;
}

const bool kGatherLanes = cpu::features().avx2;

// Whether the three inputs of each of the four epochs from `x`, `stride`
// apart, keep the bits of `head`'s first three lanes (a load takes a fourth
// value, which the mask leaves out).
[[gnu::always_inline]] inline bool still_four(const float* x, std::size_t stride, __m128i head) noexcept {
  const auto at = [x, stride](std::size_t k) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k * stride));
  };
  const __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(at(0), head), _mm_cmpeq_epi32(at(1), head)),
                                     _mm_and_si128(_mm_cmpeq_epi32(at(2), head), _mm_cmpeq_epi32(at(3), head)));
  return (_mm_movemask_ps(_mm_castsi128_ps(same)) & 0x7) == 0x7;
}

// Which of the four inputs of epochs e and e + 1, rows side by side from
// `in`, keep the bits of `first`'s (in each half).
[[gnu::target("avx2")]] [[gnu::always_inline]] inline __m256i same_rows2(const float* in, std::size_t e,
                                                                         __m256i first) noexcept {
  return _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * e)), first);
}

// Whether the eight epochs from e keep `first`'s three inputs.
[[gnu::target("avx2")]] [[gnu::always_inline]] inline bool still_eight(const float* in, std::size_t e,
                                                                       __m256i first) noexcept {
  const __m256i all = _mm256_and_si256(_mm256_and_si256(same_rows2(in, e, first), same_rows2(in, e + 2, first)),
                                       _mm256_and_si256(same_rows2(in, e + 4, first), same_rows2(in, e + 6, first)));
  return (_mm256_movemask_ps(_mm256_castsi256_ps(all)) & 0x77) == 0x77;
}

// With four inputs an epoch (rows side by side): the first epochs that
// keep the first epoch's three inputs, eight a pass while all eight do
// (two rows to a load, the fourth input of each masked out), the last pass
// of a run whose epochs after the first are not a multiple of eight taking
// the run's last eight; the caller tests on from the epoch returned.
// (AVX2.)
[[gnu::target("avx2")]] std::size_t still_rows4_avx2(const float* in, std::size_t count) noexcept {
  const __m256i first = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
  std::size_t e = 1;
  while (e + 8 <= count && still_eight(in, e, first)) e += 8;
  // (The run's last eight, some of them tested already.)
  if (e < count && e + 8 > count && still_eight(in, count - 8, first)) e = count;
  return e;
}

// Whether every epoch of the run keeps the first one's three inputs, bit
// for bit, for four or more inputs an epoch and five or more epochs: each
// epoch's first four values loaded (the fourth masked out), two epochs to a
// vector, their differences from the first epoch's gathered without a test
// until the run's end.
[[gnu::target("avx2")]] bool all_still_avx2(const float* in, std::size_t stride, std::size_t count) noexcept {
  const auto at = [ in, stride ](std::size_t e) __attribute__((target("avx2"), always_inline)) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + e * stride));
  };
  const auto pair = [&at](std::size_t e) __attribute__((target("avx2"), always_inline)) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(at(e)), at(e + 1), 1);
  };
  const __m256i head = _mm256_broadcastsi128_si256(at(0));
  const __m256i three = _mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0);
  // A run whose inputs move is most often found so in its first epochs:
  // the rest are not looked at then.
  __m256i a = _mm256_xor_si256(pair(1), head), b = _mm256_xor_si256(pair(3), head);
  if (_mm256_testz_si256(_mm256_or_si256(a, b), three) == 0) return false;
  std::size_t e = 5;
  for (; e + 4 <= count; e += 4) {
    a = _mm256_or_si256(a, _mm256_xor_si256(pair(e), head));
    b = _mm256_or_si256(b, _mm256_xor_si256(pair(e + 2), head));
  }
  // The last pass takes the run's last four, some of them taken already.
  if (e < count) {
    a = _mm256_or_si256(a, _mm256_xor_si256(pair(count - 4), head));
    b = _mm256_or_si256(b, _mm256_xor_si256(pair(count - 2), head));
  }
  return _mm256_testz_si256(_mm256_or_si256(a, b), three) != 0;
}

// n copies of x from out on, n at least 8: 32 a pass, then eight at a
// time, the last eight ending at the last copy.
[[gnu::target("avx2")]] void fill_avx2(float* out, std::size_t n, float x) noexcept {
  const __m256 v = _mm256_set1_ps(x);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    _mm256_storeu_ps(out + i, v);
    _mm256_storeu_ps(out + i + 8, v);
    _mm256_storeu_ps(out + i + 16, v);
    _mm256_storeu_ps(out + i + 24, v);
  }
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(out + i, v);
  if (i < n) _mm256_storeu_ps(out + n - 8, v);
}

// The epochs from the first on whose three inputs keep the first epoch's
// bits (at least 1 of a nonempty run). Where the machine has AVX2 lanes,
// with four inputs an epoch the still epochs are counted there eight a
// pass, and with more a run whose epochs all keep them is found so there.
// Then, with four or more inputs an epoch, four epochs a pass while they
// all keep them (the last pass of a run whose epochs after the first are
// not a multiple of four takes the run's last four, some of them tested
// already), then one by one from the pass that does not.
std::size_t still_inputs(const float* in, std::size_t stride, std::size_t count) noexcept {
  std::uint64_t head = 0;
  std::uint32_t tail = 0;
  std::memcpy(&head, in, sizeof head);
  std::memcpy(&tail, in + 2, sizeof tail);
  std::size_t e = 1;
  if (kGatherLanes && stride == 4 && count >= 9) {
    e = still_rows4_avx2(in, count);
  } else if (kGatherLanes && stride >= 4 && count >= 5 && all_still_avx2(in, stride, count)) {
    return count;
  }
  if (stride >= 4 && count >= 5) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    while (e + 4 <= count && still_four(in + e * stride, stride, first)) e += 4;
    if (e < count && e + 4 > count && still_four(in + (count - 4) * stride, stride, first)) e = count;
  }
  for (; e < count; ++e) {
    const float* x = in + e * stride;
    std::uint64_t h = 0;
    std::uint32_t t = 0;
    std::memcpy(&h, x, sizeof h);
    std::memcpy(&t, x + 2, sizeof t);
    if (h != head || t != tail) break;
  }
  return e;
}

}  // namespace

void tuning::key_frequencies(TuningCache& cache, std::span<const float> in, std::size_t stride,
                             std::span<const float> c, std::span<float> out) noexcept {
  QZ_CHECK(stride >= 3 && c.size() >= 3 && in.size() >= out.size() * stride,
           "key tuning needs three inputs per epoch and three controls");
  // c[2] / 100 + c[1] + in[1] adds the input last.
  const float offset = c[2] / 100.0f + c[1];
  const float ratio = c[0];
  const std::size_t n = out.size();
  std::size_t e = 0;
  if (n > 1) {
    // The first epoch's frequency, which the epochs after it whose inputs
    // keep its bits take as they stand (their offsets keep the cached
    // ratio's bits).
    const float* x = in.data();
    const float s = std::clamp(offset + x[1], -192.0f, 192.0f);
    const auto bits = std::bit_cast<std::uint32_t>(s);
    if (bits != cache.offset_bits) retune(cache, s, bits);
    out[0] = ((ratio * x[0]) * cache.ratio) + x[2];
    e = still_inputs(x, stride, n);
    if (kGatherLanes && e >= 9) {
      fill_avx2(out.data() + 1, e - 1, out[0]);
    } else {
      std::fill(out.begin() + 1, out.begin() + static_cast<std::ptrdiff_t>(e), out[0]);
    }
  }
  while (e < n) {
    // Epochs whose offsets keep the cached ratio eight at a time, then up
    // to eight one by one (the eight with a new offset, or the tail).
    if (kGatherLanes && e + 8 <= n) {
      e += held_frequencies_avx2(cache, in.data() + e * stride, stride, offset, ratio, n - e, out.data() + e);
    }
    for (const std::size_t end = std::min(n, e + 8); e < end; ++e) {
      const float* x = in.data() + e * stride;
      const float s = std::clamp(offset + x[1], -192.0f, 192.0f);
      const auto bits = std::bit_cast<std::uint32_t>(s);
      if (bits != cache.offset_bits) retune(cache, s, bits);
      out[e] = ((ratio * x[0]) * cache.ratio) + x[2];
    }
  }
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
