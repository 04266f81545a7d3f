#include "synth-core/modular/runtime/partial_kernels.hpp"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <numbers>
#include <type_traits>

#include "base/check.hpp"
#include "filter-core/elementary/sine.hpp"
#include "platform/cpu/cpu.hpp"
#include "synth-core/modular/runtime/row_lanes.hpp"

#define QZ_AVX2 __attribute__((target("avx2")))
#define QZ_AVX512 __attribute__((target("avx2,avx512f")))

namespace qz::synth::partial_kernels {

namespace {

using row_lanes::store_rows;

void step_phases_scalar(double* phases, const double* ratios, std::size_t lanes, const double* frequency,
                        std::size_t samples, double rate) noexcept {
  for (std::size_t i = 0; i < lanes; ++i) {
    const double r = ratios[i];
    double p = phases[i];
    for (std::size_t e = 0; e < samples; ++e) p = wrap_phase(p + frequency[e] * r / rate);
    phases[i] = p;
  }
}

// Four lanes of the scalar steps in general: a sum from -1 up to 2
// (exclusive) wraps as phase::fraction's two plain cases do, as blends; a
// vector holding any other sum (a NaN or an infinity among them) wraps lane
// by lane through the scalar function.
// With `Record`, each sample's phase before the step and cycles go to
// record[8e ..] and record[8e + 4 ..].
template <bool Record>
QZ_AVX2 __m256d step_four(__m256d p, __m256d r, const double* frequency, std::size_t samples, double rate,
                          double* record) noexcept {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d low = _mm256_set1_pd(-1.0);
  const __m256d high = _mm256_set1_pd(2.0);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d by = _mm256_set1_pd(rate);
  for (std::size_t e = 0; e < samples; ++e) {
    const __m256d u = _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(frequency[e]), r), by);
    if constexpr (Record) {
      _mm256_store_pd(record + 8 * e, p);
      _mm256_store_pd(record + 8 * e + 4, u);
    }
    const __m256d v = _mm256_add_pd(p, u);
    const __m256d plain = _mm256_and_pd(_mm256_cmp_pd(v, low, _CMP_GT_OQ), _mm256_cmp_pd(v, high, _CMP_LT_OQ));
    if (_mm256_movemask_pd(plain) != 0xf) {
      alignas(32) std::array<double, 4> w;
      _mm256_store_pd(w.data(), v);
      for (double& x : w) x = wrap_phase(x);
      p = _mm256_load_pd(w.data());
      continue;
    }
    __m256d x = _mm256_blendv_pd(_mm256_sub_pd(v, one), v, _mm256_cmp_pd(v, one, _CMP_LT_OQ));
    x = _mm256_blendv_pd(x, _mm256_add_pd(x, one), _mm256_cmp_pd(x, zero, _CMP_LT_OQ));
    p = _mm256_andnot_pd(_mm256_cmp_pd(x, one, _CMP_GE_OQ), x);
  }
  return p;
}

QZ_AVX2 FrequencyBounds bounds_of(const double* frequency, std::size_t samples) noexcept {
  if (samples < 4) {
    FrequencyBounds b;
    for (std::size_t e = 0; e < samples; ++e) {
      const double x = frequency[e];
      b.finite = b.finite && std::isfinite(x);
      b.low = e == 0 || x < b.low ? x : b.low;
      b.high = e == 0 || x > b.high ? x : b.high;
    }
    return b;
  }
  // x - x is 0 for a finite x, NaN otherwise; the last four end with the
  // run (they may meet frequencies again).
  const __m256d zero = _mm256_setzero_pd();
  __m256d low = _mm256_loadu_pd(frequency), high = low;
  __m256d finite = _mm256_cmp_pd(_mm256_sub_pd(low, low), zero, _CMP_EQ_OQ);
  const auto take = [&](const __m256d x) QZ_AVX2 {
    low = _mm256_min_pd(low, x);
    high = _mm256_max_pd(high, x);
    finite = _mm256_and_pd(finite, _mm256_cmp_pd(_mm256_sub_pd(x, x), zero, _CMP_EQ_OQ));
  };
  for (std::size_t e = 4; e + 4 <= samples; e += 4) take(_mm256_loadu_pd(frequency + e));
  if (samples % 4 != 0) take(_mm256_loadu_pd(frequency + samples - 4));
  alignas(32) std::array<double, 4> lows, highs;
  _mm256_store_pd(lows.data(), low);
  _mm256_store_pd(highs.data(), high);
  return {std::min(std::min(lows[0], lows[1]), std::min(lows[2], lows[3])),
          std::max(std::max(highs[0], highs[1]), std::max(highs[2], highs[3])), _mm256_movemask_pd(finite) == 0xf};
}

// A phase in [0, 1) (or -0) stepped by cycles in [0, 1) sums to [0, 2),
// which wraps below 1 as itself and from 1 on as itself less 1, with
// nothing to round: the steps run that way when every step's cycles are in
// range, else the lanes are stepped in general. A step's cycles (frequency
// x ratio) / rate round monotonically in a finite frequency, so they all
// lie between those of the least and the greatest frequency, which settle
// the range for the whole run.
template <bool Record>
QZ_AVX2 __m256d step_four_in_range(__m256d p, __m256d r, const double* frequency, std::size_t samples, double rate,
                                   const FrequencyBounds& bounds, double* record = nullptr) noexcept {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d by = _mm256_set1_pd(rate);
  const auto in_range = [&](const __m256d x) QZ_AVX2 {
    return _mm256_and_pd(_mm256_cmp_pd(x, zero, _CMP_GE_OQ), _mm256_cmp_pd(x, one, _CMP_LT_OQ));
  };
  const __m256d low = _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(bounds.low), r), by);
  const __m256d high = _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(bounds.high), r), by);
  const __m256d in = _mm256_and_pd(in_range(p), _mm256_and_pd(in_range(low), in_range(high)));
  if (!bounds.finite || _mm256_movemask_pd(in) != 0xf) return step_four<Record>(p, r, frequency, samples, rate, record);
  for (std::size_t e = 0; e < samples; ++e) {
    const __m256d u = _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(frequency[e]), r), by);
    if constexpr (Record) {
      _mm256_store_pd(record + 8 * e, p);
      _mm256_store_pd(record + 8 * e + 4, u);
    }
    const __m256d v = _mm256_add_pd(p, u);
    p = _mm256_blendv_pd(_mm256_sub_pd(v, one), v, _mm256_cmp_pd(v, one, _CMP_LT_OQ));
  }
  return p;
}

// Whether every frequency of the run holds the same bits: finite, equal
// bounds and not zero (the one value of two encodings).
[[gnu::always_inline]] inline bool still(const FrequencyBounds& bounds) noexcept {
  return bounds.finite && bounds.low == bounds.high && bounds.low != 0.0;
}

// The most vectors stepped side by side: their steps do not wait on each
// other, so that the chain of adds and blends of one vector does not hold
// up the others.
constexpr std::size_t kSideBySide = 4;

// Each record row set of a vector stepped side by side: 8 x kMaxRecorded
// values.
constexpr std::size_t kRecordRows = 8 * kMaxRecorded;

// V vectors of step_four_in_range side by side (vector v's record at
// record + v x kRecordRows); each vector whose steps leave the range on
// its own, as step_four_in_range steps it. On a still run each vector's
// cycles are taken once, by the same operations as each sample's.
template <bool Record, std::size_t V>
QZ_AVX2 void step_side_by_side(__m256d* p, const __m256d* r, const double* frequency, std::size_t samples, double rate,
                               const FrequencyBounds& bounds, double* record) noexcept {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d by = _mm256_set1_pd(rate);
  const auto in_range = [&](const __m256d x) QZ_AVX2 {
    return _mm256_and_pd(_mm256_cmp_pd(x, zero, _CMP_GE_OQ), _mm256_cmp_pd(x, one, _CMP_LT_OQ));
  };
  bool in = bounds.finite;
  for (std::size_t v = 0; v < V && in; ++v) {
    const __m256d low = _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(bounds.low), r[v]), by);
    const __m256d high = _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(bounds.high), r[v]), by);
    in = _mm256_movemask_pd(_mm256_and_pd(in_range(p[v]), _mm256_and_pd(in_range(low), in_range(high)))) == 0xf;
  }
  if (!in) {
    for (std::size_t v = 0; v < V; ++v) {
      p[v] = step_four_in_range<Record>(p[v], r[v], frequency, samples, rate, bounds,
                                        Record ? record + v * kRecordRows : nullptr);
    }
    return;
  }
  __m256d x[V], u[V];
  for (std::size_t v = 0; v < V; ++v) x[v] = p[v];
  if (still(bounds)) {
    // A still run's records keep the cycles of the first sample alone
    // (every sample's, which the readers take from there).
    for (std::size_t v = 0; v < V; ++v) {
      u[v] = _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(frequency[0]), r[v]), by);
      if (Record && samples > 0) _mm256_store_pd(record + v * kRecordRows + 4, u[v]);
    }
    for (std::size_t e = 0; e < samples; ++e) {
      for (std::size_t v = 0; v < V; ++v) {
        if constexpr (Record) _mm256_store_pd(record + v * kRecordRows + 8 * e, x[v]);
        const __m256d s = _mm256_add_pd(x[v], u[v]);
        x[v] = _mm256_blendv_pd(_mm256_sub_pd(s, one), s, _mm256_cmp_pd(s, one, _CMP_LT_OQ));
      }
    }
  } else {
    for (std::size_t e = 0; e < samples; ++e) {
      const __m256d f = _mm256_set1_pd(frequency[e]);
      for (std::size_t v = 0; v < V; ++v) {
        const __m256d w = _mm256_div_pd(_mm256_mul_pd(f, r[v]), by);
        if constexpr (Record) {
          _mm256_store_pd(record + v * kRecordRows + 8 * e, x[v]);
          _mm256_store_pd(record + v * kRecordRows + 8 * e + 4, w);
        }
        const __m256d s = _mm256_add_pd(x[v], w);
        x[v] = _mm256_blendv_pd(_mm256_sub_pd(s, one), s, _mm256_cmp_pd(s, one, _CMP_LT_OQ));
      }
    }
  }
  for (std::size_t v = 0; v < V; ++v) p[v] = x[v];
}

// `count` (1 to kSideBySide) vectors side by side.
template <bool Record>
QZ_AVX2 void step_vectors(std::size_t count, __m256d* p, const __m256d* r, const double* frequency, std::size_t samples,
                          double rate, const FrequencyBounds& bounds, double* record) noexcept {
  static_assert(kSideBySide == 4);
  switch (count) {
    case 1: return step_side_by_side<Record, 1>(p, r, frequency, samples, rate, bounds, record);
    case 2: return step_side_by_side<Record, 2>(p, r, frequency, samples, rate, bounds, record);
    case 3: return step_side_by_side<Record, 3>(p, r, frequency, samples, rate, bounds, record);
    default: return step_side_by_side<Record, 4>(p, r, frequency, samples, rate, bounds, record);
  }
}

// A mask of the first `count` lanes (all four from 4 on), for the masked
// loads and stores of a vector's partials: the others load as 0.
QZ_AVX2 inline __m256i first_lanes(std::size_t count) noexcept {
  return _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(std::min<std::size_t>(count, 4))),
                            _mm256_setr_epi64x(0, 1, 2, 3));
}

// The most vectors a still lag steps side by side: eight chains of
// dependent adds hide each other's latency, and their phases and cycles
// fill the sixteen registers.
constexpr std::size_t kStillSideBySide = 8;

// On a still run, V vectors (partials from `phases` and `ratios`, the last
// vector's padding stepping from phase 0 by ratio 0) whose phases and
// cycles (taken once, by the same operations as each sample's) lie in
// [0, 1) stepped side by side; false, with the phases untouched, when any
// does not. A sum s in [0, 2) wraps as s - floor(s), the bits of the
// blends' s or s - 1 (neither subtraction rounds, and a sum of two
// operands not below 0 is subnormal only where both are, which no flush
// mode lets through), for cycles other than -0: those keep a phase of -0,
// which s - floor(s) turns to +0.
template <std::size_t V>
QZ_AVX2 bool step_still_wide(double* phases, const double* ratios, std::size_t lanes, double frequency,
                             std::size_t samples, double rate) noexcept {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d by = _mm256_set1_pd(rate);
  const __m256d f = _mm256_set1_pd(frequency);
  const auto in_range = [&](const __m256d x) QZ_AVX2 {
    return _mm256_and_pd(_mm256_cmp_pd(x, zero, _CMP_GE_OQ), _mm256_cmp_pd(x, one, _CMP_LT_OQ));
  };
  __m256d x[V], u[V];
  __m256i mask[V];
  for (std::size_t v = 0; v < V; ++v) {
    mask[v] = first_lanes(lanes - 4 * v);
    x[v] = _mm256_maskload_pd(phases + 4 * v, mask[v]);
    u[v] = _mm256_div_pd(_mm256_mul_pd(f, _mm256_maskload_pd(ratios + 4 * v, mask[v])), by);
    const __m256d in = _mm256_and_pd(in_range(x[v]), in_range(u[v]));
    if (_mm256_movemask_pd(in) != 0xf || _mm256_movemask_pd(u[v]) != 0) return false;
  }
  for (std::size_t e = 0; e < samples; ++e) {
    for (std::size_t v = 0; v < V; ++v) {
      const __m256d s = _mm256_add_pd(x[v], u[v]);
      x[v] = _mm256_sub_pd(s, _mm256_round_pd(s, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
    }
  }
  for (std::size_t v = 0; v < V; ++v) _mm256_maskstore_pd(phases + 4 * v, mask[v], x[v]);
  return true;
}

// Up to 4 x kStillSideBySide lanes of a still run, as step_still_wide.
QZ_AVX2 bool step_still_lanes(double* phases, const double* ratios, std::size_t lanes, double frequency,
                              std::size_t samples, double rate) noexcept {
  static_assert(kStillSideBySide == 8);
  switch ((lanes + 3) / 4) {
    case 1: return step_still_wide<1>(phases, ratios, lanes, frequency, samples, rate);
    case 2: return step_still_wide<2>(phases, ratios, lanes, frequency, samples, rate);
    case 3: return step_still_wide<3>(phases, ratios, lanes, frequency, samples, rate);
    case 4: return step_still_wide<4>(phases, ratios, lanes, frequency, samples, rate);
    case 5: return step_still_wide<5>(phases, ratios, lanes, frequency, samples, rate);
    case 6: return step_still_wide<6>(phases, ratios, lanes, frequency, samples, rate);
    case 7: return step_still_wide<7>(phases, ratios, lanes, frequency, samples, rate);
    default: return step_still_wide<8>(phases, ratios, lanes, frequency, samples, rate);
  }
}

// Four partials a vector, up to kSideBySide vectors side by side; the last
// one to three padded into a vector. A still run steps up to
// kStillSideBySide vectors side by side where step_still_wide takes them.
QZ_AVX2 void step_phases_avx2(double* phases, const double* ratios, std::size_t lanes, const double* frequency,
                              std::size_t samples, double rate) noexcept {
  const FrequencyBounds bounds = bounds_of(frequency, samples);
  std::size_t from = 0;
  if (samples > 0 && still(bounds)) {
    while (from < lanes) {
      const std::size_t count = std::min(4 * kStillSideBySide, lanes - from);
      if (!step_still_lanes(phases + from, ratios + from, count, frequency[0], samples, rate)) break;
      from += count;
    }
  }
  for (std::size_t i = from; i < lanes; i += 4 * kSideBySide) {
    const std::size_t count = std::min(4 * kSideBySide, lanes - i);
    alignas(32) std::array<double, 4 * kSideBySide> p{}, r{};
    std::copy(phases + i, phases + i + count, p.begin());
    std::copy(ratios + i, ratios + i + count, r.begin());
    const std::size_t vectors = (count + 3) / 4;
    __m256d pv[kSideBySide], rv[kSideBySide];
    for (std::size_t v = 0; v < vectors; ++v) {
      pv[v] = _mm256_load_pd(p.data() + 4 * v);
      rv[v] = _mm256_load_pd(r.data() + 4 * v);
    }
    step_vectors<false>(vectors, pv, rv, frequency, samples, rate, bounds, nullptr);
    for (std::size_t v = 0; v < vectors; ++v) _mm256_store_pd(p.data() + 4 * v, pv[v]);
    std::copy(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(count), phases + i);
  }
}

void step_phases_recorded_scalar(double* phases, const double* ratios, std::size_t lanes, const double* frequency,
                                 std::size_t samples, double rate, const PhaseRecord& out) noexcept {
  for (std::size_t i = 0; i < lanes; ++i) {
    const double r = ratios[i];
    double p = phases[i];
    double* cycles = out.cycles + i * out.stride;
    double* before = out.before + i * out.stride;
    for (std::size_t e = 0; e < samples; ++e) {
      const double u = r * frequency[e] / rate;
      cycles[e] = u;
      before[e] = p;
      p = wrap_phase(p + u);
    }
    phases[i] = p;
  }
}

// The group of up to 4 x kSideBySide partials from `group` stepped with
// their records (vector v's at records + v x kRecordRows), the last one to
// three padded into a vector (ratio 0, phase 0), each vector's ratios put
// in `r`; returns the number of vectors.
QZ_AVX2 std::size_t step_group_recorded(double* phases, const double* ratios, std::size_t group, std::size_t lanes,
                                        const double* frequency, std::size_t samples, const FrequencyBounds& bounds,
                                        double rate, double* records, __m256d* r) noexcept {
  const std::size_t in_group = std::min(4 * kSideBySide, lanes - group);
  const std::size_t vectors = (in_group + 3) / 4;
  __m256d pv[kSideBySide];
  __m256i mask[kSideBySide];
  for (std::size_t v = 0; v < vectors; ++v) {
    mask[v] = first_lanes(in_group - 4 * v);
    pv[v] = _mm256_maskload_pd(phases + group + 4 * v, mask[v]);
    r[v] = _mm256_maskload_pd(ratios + group + 4 * v, mask[v]);
  }
  step_vectors<true>(vectors, pv, r, frequency, samples, rate, bounds, records);
  for (std::size_t v = 0; v < vectors; ++v) _mm256_maskstore_pd(phases + group + 4 * v, mask[v], pv[v]);
  return vectors;
}

// Four partials a vector, up to kSideBySide vectors side by side, recorded
// sample-major and turned to a row per partial four samples at a time.
QZ_AVX2 void step_phases_recorded_avx2(double* phases, const double* ratios, std::size_t lanes, const double* frequency,
                                       std::size_t samples, const FrequencyBounds& bounds, double rate,
                                       const PhaseRecord& out) noexcept {
  alignas(32) std::array<double, kSideBySide * kRecordRows> records;
  for (std::size_t group = 0; group < lanes; group += 4 * kSideBySide) {
    __m256d rv[kSideBySide];
    const std::size_t vectors =
        step_group_recorded(phases, ratios, group, lanes, frequency, samples, bounds, rate, records.data(), rv);
    for (std::size_t v = 0; v < vectors; ++v) {
      const std::size_t i = group + 4 * v;
      const std::size_t count = std::min<std::size_t>(4, lanes - i);
      const double* record = records.data() + v * kRecordRows;
      // A still run's cycles are the first sample's in every sample.
      if (still(bounds) && samples > 0) {
        for (std::size_t j = 0; j < count; ++j) std::fill_n(out.cycles + (i + j) * out.stride, samples, record[4 + j]);
      }
      for (std::size_t half = 0; half < (still(bounds) ? 1 : 2); ++half) {
        double* rows = half == 0 ? out.before : out.cycles;
        std::size_t e = 0;
        for (; e + 4 <= samples; e += 4) {
          const double* x = record + 8 * e + 4 * half;
          store_rows(_mm256_load_pd(x), _mm256_load_pd(x + 8), _mm256_load_pd(x + 16), _mm256_load_pd(x + 24),
                     rows + i * out.stride + e, out.stride, count);
        }
        for (; e < samples; ++e) {
          for (std::size_t j = 0; j < count; ++j) rows[(i + j) * out.stride + e] = record[8 * e + 4 * half + j];
        }
      }
    }
  }
}

// The AVX-512 members: eight partials, or sixteen words, per vector, the
// same steps as the AVX2 members' with masks for their blends.
QZ_AVX512 __m512d step_eight(__m512d p, __m512d r, const double* frequency, std::size_t samples, double rate) noexcept {
  const __m512d one = _mm512_set1_pd(1.0);
  const __m512d zero = _mm512_setzero_pd();
  const __m512d by = _mm512_set1_pd(rate);
  for (std::size_t e = 0; e < samples; ++e) {
    const __m512d u = _mm512_div_pd(_mm512_mul_pd(_mm512_set1_pd(frequency[e]), r), by);
    const __m512d v = _mm512_add_pd(p, u);
    const __mmask8 plain = _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(v, _mm512_set1_pd(-1.0), _CMP_GT_OQ), v,
                                                   _mm512_set1_pd(2.0), _CMP_LT_OQ);
    if (plain != 0xff) {
      alignas(64) std::array<double, 8> w;
      _mm512_store_pd(w.data(), v);
      for (double& x : w) x = wrap_phase(x);
      p = _mm512_load_pd(w.data());
      continue;
    }
    __m512d x = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(v, one, _CMP_LT_OQ), _mm512_sub_pd(v, one), v);
    x = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(x, zero, _CMP_LT_OQ), x, _mm512_add_pd(x, one));
    p = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(x, one, _CMP_LT_OQ), x);
  }
  return p;
}

QZ_AVX512 __m512d step_eight_in_range(__m512d p, __m512d r, const double* frequency, std::size_t samples,
                                      double rate) noexcept {
  const __m512d one = _mm512_set1_pd(1.0);
  const __m512d zero = _mm512_setzero_pd();
  const __m512d start = p;
  __mmask8 in = _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(p, zero, _CMP_GE_OQ), p, one, _CMP_LT_OQ);
  if (in != 0xff) return step_eight(p, r, frequency, samples, rate);
  const __m512d by = _mm512_set1_pd(rate);
  for (std::size_t e = 0; e < samples; ++e) {
    const __m512d u = _mm512_div_pd(_mm512_mul_pd(_mm512_set1_pd(frequency[e]), r), by);
    in = _mm512_mask_cmp_pd_mask(_mm512_mask_cmp_pd_mask(in, u, zero, _CMP_GE_OQ), u, one, _CMP_LT_OQ);
    const __m512d v = _mm512_add_pd(p, u);
    p = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(v, one, _CMP_LT_OQ), _mm512_sub_pd(v, one), v);
  }
  if (in != 0xff) return step_eight(start, r, frequency, samples, rate);
  return p;
}

// On a still run, V vectors whose phases and cycles (taken once, by the
// same operations as each sample's) lie in [0, 1) stepped side by side;
// false, with the phases untouched, when any does not.
template <std::size_t V>
QZ_AVX512 bool step_eights_still(__m512d* p, const __m512d* r, double frequency, std::size_t samples,
                                 double rate) noexcept {
  const __m512d one = _mm512_set1_pd(1.0);
  const __m512d zero = _mm512_setzero_pd();
  const __m512d by = _mm512_set1_pd(rate);
  __m512d x[V], u[V];
  for (std::size_t v = 0; v < V; ++v) {
    u[v] = _mm512_div_pd(_mm512_mul_pd(_mm512_set1_pd(frequency), r[v]), by);
    const __mmask8 in_p = _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(p[v], zero, _CMP_GE_OQ), p[v], one, _CMP_LT_OQ);
    const __mmask8 in_u = _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(u[v], zero, _CMP_GE_OQ), u[v], one, _CMP_LT_OQ);
    if ((in_p & in_u) != 0xff) return false;
    x[v] = p[v];
  }
  for (std::size_t e = 0; e < samples; ++e) {
    for (std::size_t v = 0; v < V; ++v) {
      const __m512d s = _mm512_add_pd(x[v], u[v]);
      x[v] = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(s, one, _CMP_LT_OQ), _mm512_sub_pd(s, one), s);
    }
  }
  for (std::size_t v = 0; v < V; ++v) p[v] = x[v];
  return true;
}

// Up to 32 lanes (four vectors, the last one padded) on a still run; false,
// with the phases untouched, when any step leaves the range.
QZ_AVX512 bool step_phases_still_avx512(double* phases, const double* ratios, std::size_t lanes, double frequency,
                                        std::size_t samples, double rate) noexcept {
  constexpr std::size_t kVectors = 4;
  __m512d p[kVectors], r[kVectors];
  const std::size_t vectors = (lanes + 7) / 8;
  for (std::size_t v = 0; v < vectors; ++v) {
    const std::size_t rest = std::min<std::size_t>(8, lanes - 8 * v);
    const auto mask = static_cast<__mmask8>((1u << rest) - 1u);
    p[v] = _mm512_maskz_loadu_pd(mask, phases + 8 * v);
    r[v] = _mm512_maskz_loadu_pd(mask, ratios + 8 * v);
  }
  bool done = false;
  switch (vectors) {
    case 1: done = step_eights_still<1>(p, r, frequency, samples, rate); break;
    case 2: done = step_eights_still<2>(p, r, frequency, samples, rate); break;
    case 3: done = step_eights_still<3>(p, r, frequency, samples, rate); break;
    default: done = step_eights_still<4>(p, r, frequency, samples, rate); break;
  }
  if (!done) return false;
  for (std::size_t v = 0; v < vectors; ++v) {
    const std::size_t rest = std::min<std::size_t>(8, lanes - 8 * v);
    _mm512_mask_storeu_pd(phases + 8 * v, static_cast<__mmask8>((1u << rest) - 1u), p[v]);
  }
  return true;
}

// Eight partials a vector; the last one to seven padded into a vector. A
// still run steps four vectors side by side.
QZ_AVX512 void step_phases_avx512(double* phases, const double* ratios, std::size_t lanes, const double* frequency,
                                  std::size_t samples, double rate) noexcept {
  std::size_t i = 0;
  if (samples > 0 && still(bounds_of(frequency, samples))) {
    while (i < lanes) {
      const std::size_t count = std::min<std::size_t>(32, lanes - i);
      if (!step_phases_still_avx512(phases + i, ratios + i, count, frequency[0], samples, rate)) break;
      i += count;
    }
  }
  for (; i + 8 <= lanes; i += 8) {
    const __m512d p = _mm512_loadu_pd(phases + i);
    _mm512_storeu_pd(phases + i, step_eight_in_range(p, _mm512_loadu_pd(ratios + i), frequency, samples, rate));
  }
  if (i == lanes) return;
  const auto rest = static_cast<__mmask8>((1u << (lanes - i)) - 1u);
  const __m512d p = _mm512_maskz_loadu_pd(rest, phases + i);
  const __m512d r = _mm512_maskz_loadu_pd(rest, ratios + i);
  _mm512_mask_storeu_pd(phases + i, rest, step_eight_in_range(p, r, frequency, samples, rate));
}

bool same_words_scalar(const float* a, const float* b, std::size_t n) noexcept {
  return std::memcmp(a, b, n * sizeof(float)) == 0;
}

QZ_AVX2 inline __m256i load(const float* p) noexcept { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// The differing bits of the eight words from i, and those under the mask.
QZ_AVX2 inline __m256i word_diff(const float* a, const float* b, std::size_t i) noexcept {
  return _mm256_xor_si256(load(a + i), load(b + i));
}

QZ_AVX2 inline __m256i masked_diff(const float* a, const float* b, const std::uint32_t* mask, std::size_t i) noexcept {
  const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + i));
  return _mm256_and_si256(word_diff(a, b, i), m);
}

// Eight words per vector, four vectors a step; the last words as the
// scalar member compares them.
QZ_AVX2 bool same_words_avx2(const float* a, const float* b, std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i d0 = _mm256_xor_si256(load(a + i), load(b + i));
    const __m256i d1 = _mm256_xor_si256(load(a + i + 8), load(b + i + 8));
    const __m256i d2 = _mm256_xor_si256(load(a + i + 16), load(b + i + 16));
    const __m256i d3 = _mm256_xor_si256(load(a + i + 24), load(b + i + 24));
    const __m256i d = _mm256_or_si256(_mm256_or_si256(d0, d1), _mm256_or_si256(d2, d3));
    if (!_mm256_testz_si256(d, d)) return false;
  }
  for (; i + 8 <= n; i += 8) {
    const __m256i d = _mm256_xor_si256(load(a + i), load(b + i));
    if (!_mm256_testz_si256(d, d)) return false;
  }
  return same_words_scalar(a + i, b + i, n - i);
}

QZ_AVX512 inline __m512i load16(const float* p) noexcept { return _mm512_loadu_si512(p); }

// Sixteen words per vector, four vectors a step; the last words through a
// masked load.
QZ_AVX512 bool same_words_avx512(const float* a, const float* b, std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m512i d0 = _mm512_xor_si512(load16(a + i), load16(b + i));
    const __m512i d1 = _mm512_xor_si512(load16(a + i + 16), load16(b + i + 16));
    const __m512i d2 = _mm512_xor_si512(load16(a + i + 32), load16(b + i + 32));
    const __m512i d3 = _mm512_xor_si512(load16(a + i + 48), load16(b + i + 48));
    const __m512i d = _mm512_or_si512(_mm512_or_si512(d0, d1), _mm512_or_si512(d2, d3));
    if (_mm512_test_epi32_mask(d, d) != 0) return false;
  }
  for (; i + 16 <= n; i += 16) {
    const __m512i d = _mm512_xor_si512(load16(a + i), load16(b + i));
    if (_mm512_test_epi32_mask(d, d) != 0) return false;
  }
  if (i == n) return true;
  const auto rest = static_cast<__mmask16>((1u << (n - i)) - 1u);
  const __m512i d = _mm512_xor_si512(_mm512_maskz_loadu_epi32(rest, a + i), _mm512_maskz_loadu_epi32(rest, b + i));
  return _mm512_test_epi32_mask(d, d) == 0;
}

bool same_masked_words_scalar(const float* a, const float* b, const std::uint32_t* mask, std::size_t n) noexcept {
  std::uint32_t d = 0;
  for (std::size_t i = 0; i < n; ++i) {
    d |= (std::bit_cast<std::uint32_t>(a[i]) ^ std::bit_cast<std::uint32_t>(b[i])) & mask[i];
  }
  return d == 0;
}

// Eight words per vector, two vectors a step, the differences gathered
// and tested once; the last words in a vector that ends with the run (it
// may compare words again).
QZ_AVX2 bool same_masked_words_avx2(const float* a, const float* b, const std::uint32_t* mask, std::size_t n) noexcept {
  if (n < 8) return same_masked_words_scalar(a, b, mask, n);
  __m256i d0 = _mm256_setzero_si256(), d1 = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    d0 = _mm256_or_si256(d0, masked_diff(a, b, mask, i));
    d1 = _mm256_or_si256(d1, masked_diff(a, b, mask, i + 8));
  }
  if (i + 8 <= n) {
    d0 = _mm256_or_si256(d0, masked_diff(a, b, mask, i));
    i += 8;
  }
  if (i < n) d1 = _mm256_or_si256(d1, masked_diff(a, b, mask, n - 8));
  const __m256i d = _mm256_or_si256(d0, d1);
  return _mm256_testz_si256(d, d);
}

// A partial's fade for its cycles per sample, and its sine angle.
[[gnu::always_inline]] inline double fade_of(double cycles) noexcept {
  const double v = std::abs(cycles);
  if (v >= 0.45) return 0.0;
  if (v > 0.4) {
    const double x = (0.45 - v) / 0.05;
    return x * x * (3.0 - 2.0 * x);
  }
  return 1.0;
}

[[gnu::always_inline]] inline double angle_of(double ratio, double modulation, double phase, double offset) noexcept {
  return ratio * modulation + 2.0 * std::numbers::pi * (phase + offset);
}

void fades_and_angles_scalar(const PartialEpochs& in, std::size_t from, std::span<double> fade,
                             std::span<double> angle) noexcept {
  for (std::size_t e = from; e < fade.size(); ++e) {
    fade[e] = fade_of(in.cycles[e]);
    angle[e] = angle_of(in.ratio, in.modulation[e], in.phase[e], in.offset);
  }
}

// The smoothstep is taken in every lane of a vector where the fade wants
// it in any, and chosen there; a vector with no cycles past 0.4 (nor, so,
// from 0.45 on) fades by 1 in every lane.
QZ_AVX2 inline __m256d fade_of(__m256d cycles) noexcept {
  const __m256d v = _mm256_andnot_pd(_mm256_set1_pd(-0.0), cycles);
  const __m256d past = _mm256_cmp_pd(v, _mm256_set1_pd(0.4), _CMP_GT_OQ);
  __m256d f = _mm256_set1_pd(1.0);
  if (_mm256_movemask_pd(past) != 0) {
    const __m256d x = _mm256_div_pd(_mm256_sub_pd(_mm256_set1_pd(0.45), v), _mm256_set1_pd(0.05));
    const __m256d smooth =
        _mm256_mul_pd(_mm256_mul_pd(x, x), _mm256_sub_pd(_mm256_set1_pd(3.0), _mm256_mul_pd(_mm256_set1_pd(2.0), x)));
    f = _mm256_blendv_pd(f, smooth, past);
    f = _mm256_blendv_pd(f, _mm256_setzero_pd(), _mm256_cmp_pd(v, _mm256_set1_pd(0.45), _CMP_GE_OQ));
  }
  return f;
}

QZ_AVX2 inline __m256d angle_of(__m256d ratio, __m256d modulation, __m256d phase, __m256d offset) noexcept {
  return _mm256_add_pd(_mm256_mul_pd(ratio, modulation),
                       _mm256_mul_pd(_mm256_set1_pd(2.0 * std::numbers::pi), _mm256_add_pd(phase, offset)));
}

QZ_AVX2 void fades_and_angles_avx2(const PartialEpochs& in, std::span<double> fade, std::span<double> angle) noexcept {
  const __m256d ratio = _mm256_set1_pd(in.ratio);
  const __m256d offset = _mm256_set1_pd(in.offset);
  const std::size_t n = fade.size();
  std::size_t e = 0;
  for (; e + 4 <= n; e += 4) {
    _mm256_storeu_pd(fade.data() + e, fade_of(_mm256_loadu_pd(in.cycles.data() + e)));
    _mm256_storeu_pd(angle.data() + e, angle_of(ratio, _mm256_loadu_pd(in.modulation.data() + e),
                                                _mm256_loadu_pd(in.phase.data() + e), offset));
  }
  fades_and_angles_scalar(in, e, fade, angle);
}

void moving_fades_and_angles_scalar(const MovingEpochs& in, std::size_t from, std::span<double> fade,
                                    std::span<double> angle) noexcept {
  for (std::size_t e = from; e < fade.size(); ++e) {
    fade[e] = in.gain[e] != 0.0 ? fade_of(in.cycles[e]) : 0.0;
    angle[e] = angle_of(in.ratio[e], in.modulation[e], in.phase[e], in.offset[e]);
  }
}

QZ_AVX2 void moving_fades_and_angles_avx2(const MovingEpochs& in, std::span<double> fade,
                                          std::span<double> angle) noexcept {
  const std::size_t n = fade.size();
  std::size_t e = 0;
  const auto at = [&e](std::span<const double> row) QZ_AVX2 { return _mm256_loadu_pd(row.data() + e); };
  for (; e + 4 <= n; e += 4) {
    const __m256d sounds = _mm256_cmp_pd(at(in.gain), _mm256_setzero_pd(), _CMP_NEQ_UQ);
    _mm256_storeu_pd(fade.data() + e, _mm256_and_pd(sounds, fade_of(at(in.cycles))));
    _mm256_storeu_pd(angle.data() + e, angle_of(at(in.ratio), at(in.modulation), at(in.phase), at(in.offset)));
  }
  moving_fades_and_angles_scalar(in, e, fade, angle);
}

// With `once`, each partial's one fade to out.steady_fade.
void step_phases_angles_scalar(double* phases, const double* ratios, const double* offsets, std::size_t lanes,
                               const double* frequency, const double* modulation, std::size_t samples, double rate,
                               bool once, const AngleRecord& out) noexcept {
  for (std::size_t i = 0; i < lanes; ++i) {
    const double r = ratios[i];
    double p = phases[i];
    double* fade = out.fade + i * out.stride;
    double* angle = out.angle + i * out.stride;
    for (std::size_t e = 0; e < samples; ++e) {
      const double u = r * frequency[e] / rate;
      if (once) {
        out.steady_fade[i] = fade_of(u);
      } else {
        fade[e] = fade_of(u);
      }
      angle[e] = angle_of(r, modulation[e], p, offsets[i]);
      p = wrap_phase(p + u);
    }
    phases[i] = p;
  }
}

// step_phases_recorded_avx2's steps, each sample's record of four partials
// turned into their fades and angles before the rows are formed; a still
// run's fades are the first sample's in every sample (with `once`, one a
// partial to out.steady_fade).
QZ_AVX2 void step_phases_angles_avx2(double* phases, const double* ratios, const double* offsets, std::size_t lanes,
                                     const double* frequency, const double* modulation, std::size_t samples,
                                     const FrequencyBounds& bounds, double rate, bool once,
                                     const AngleRecord& out) noexcept {
  alignas(32) std::array<double, kSideBySide * kRecordRows> records;
  const bool one_fade = still(bounds);
  for (std::size_t group = 0; group < lanes; group += 4 * kSideBySide) {
    __m256d rv[kSideBySide];
    const std::size_t vectors =
        step_group_recorded(phases, ratios, group, lanes, frequency, samples, bounds, rate, records.data(), rv);
    for (std::size_t v = 0; v < vectors; ++v) {
      const std::size_t i = group + 4 * v;
      const std::size_t count = std::min<std::size_t>(4, lanes - i);
      const double* record = records.data() + v * kRecordRows;
      alignas(32) std::array<double, 4> lane;
      const __m256i mask = first_lanes(count);
      const __m256d r = rv[v], offset = _mm256_maskload_pd(offsets + i, mask);
      const auto angle = [&](std::size_t e) QZ_AVX2 {
        return angle_of(r, _mm256_set1_pd(modulation[e]), _mm256_load_pd(record + 8 * e), offset);
      };
      const auto fade = [&](std::size_t e) QZ_AVX2 { return fade_of(_mm256_load_pd(record + 8 * e + 4)); };
      if (one_fade && samples > 0) {
        const __m256d f = fade(0);
        if (once) {
          _mm256_maskstore_pd(out.steady_fade + i, mask, f);
        } else {
          _mm256_store_pd(lane.data(), f);
          for (std::size_t j = 0; j < count; ++j) std::fill_n(out.fade + (i + j) * out.stride, samples, lane[j]);
        }
      }
      std::size_t e = 0;
      for (; e + 4 <= samples; e += 4) {
        store_rows(angle(e), angle(e + 1), angle(e + 2), angle(e + 3), out.angle + i * out.stride + e, out.stride,
                   count);
        if (!one_fade) {
          store_rows(fade(e), fade(e + 1), fade(e + 2), fade(e + 3), out.fade + i * out.stride + e, out.stride, count);
        }
      }
      for (; e < samples; ++e) {
        _mm256_store_pd(lane.data(), angle(e));
        for (std::size_t j = 0; j < count; ++j) out.angle[(i + j) * out.stride + e] = lane[j];
        if (one_fade) continue;
        _mm256_store_pd(lane.data(), fade(e));
        for (std::size_t j = 0; j < count; ++j) out.fade[(i + j) * out.stride + e] = lane[j];
      }
    }
  }
}

void add_terms_scalar(std::size_t from, std::span<double> sum, std::span<const double> envelope,
                      std::span<const double> sines, std::span<const double> fade, double level) noexcept {
  for (std::size_t e = from; e < sum.size(); ++e) {
    if (fade[e] != 0.0) sum[e] += envelope[e] * (level * sines[e] * fade[e]);
  }
}

// Each sum takes its term, or keeps its bits where the fade is 0.
QZ_AVX2 void add_terms_avx2(std::span<double> sum, std::span<const double> envelope, std::span<const double> sines,
                            std::span<const double> fade, double level) noexcept {
  const __m256d g = _mm256_set1_pd(level);
  const std::size_t n = sum.size();
  std::size_t e = 0;
  for (; e + 4 <= n; e += 4) {
    const __m256d f = _mm256_loadu_pd(fade.data() + e);
    const __m256d s = _mm256_loadu_pd(sum.data() + e);
    const __m256d term = _mm256_mul_pd(_mm256_loadu_pd(envelope.data() + e),
                                       _mm256_mul_pd(_mm256_mul_pd(g, _mm256_loadu_pd(sines.data() + e)), f));
    const __m256d with = _mm256_add_pd(s, term);
    _mm256_storeu_pd(sum.data() + e, _mm256_blendv_pd(s, with, _mm256_cmp_pd(f, _mm256_setzero_pd(), _CMP_NEQ_UQ)));
  }
  add_terms_scalar(e, sum, envelope, sines, fade, level);
}

void add_steady_terms_scalar(std::size_t from, std::span<double> sum, double envelope, std::span<const double> sines,
                             std::span<const double> fade, double level) noexcept {
  for (std::size_t e = from; e < sum.size(); ++e) {
    if (fade[e] != 0.0) sum[e] += envelope * (level * sines[e] * fade[e]);
  }
}

QZ_AVX2 void add_steady_terms_avx2(std::span<double> sum, double envelope, std::span<const double> sines,
                                   std::span<const double> fade, double level) noexcept {
  const __m256d g = _mm256_set1_pd(level);
  const __m256d v = _mm256_set1_pd(envelope);
  const std::size_t n = sum.size();
  std::size_t e = 0;
  for (; e + 4 <= n; e += 4) {
    const __m256d f = _mm256_loadu_pd(fade.data() + e);
    const __m256d s = _mm256_loadu_pd(sum.data() + e);
    const __m256d term = _mm256_mul_pd(v, _mm256_mul_pd(_mm256_mul_pd(g, _mm256_loadu_pd(sines.data() + e)), f));
    const __m256d with = _mm256_add_pd(s, term);
    _mm256_storeu_pd(sum.data() + e, _mm256_blendv_pd(s, with, _mm256_cmp_pd(f, _mm256_setzero_pd(), _CMP_NEQ_UQ)));
  }
  add_steady_terms_scalar(e, sum, envelope, sines, fade, level);
}

void add_gained_terms_scalar(std::size_t from, std::span<double> sum, std::span<const double> envelope,
                             std::span<const double> sines, std::span<const double> fade,
                             std::span<const double> gains) noexcept {
  for (std::size_t e = from; e < sum.size(); ++e) {
    if (fade[e] != 0.0) sum[e] += envelope[e] * (gains[e] * sines[e] * fade[e]);
  }
}

QZ_AVX2 void add_gained_terms_avx2(std::span<double> sum, std::span<const double> envelope,
                                   std::span<const double> sines, std::span<const double> fade,
                                   std::span<const double> gains) noexcept {
  const std::size_t n = sum.size();
  std::size_t e = 0;
  for (; e + 4 <= n; e += 4) {
    const __m256d f = _mm256_loadu_pd(fade.data() + e);
    const __m256d s = _mm256_loadu_pd(sum.data() + e);
    const __m256d term = _mm256_mul_pd(
        _mm256_loadu_pd(envelope.data() + e),
        _mm256_mul_pd(_mm256_mul_pd(_mm256_loadu_pd(gains.data() + e), _mm256_loadu_pd(sines.data() + e)), f));
    const __m256d with = _mm256_add_pd(s, term);
    _mm256_storeu_pd(sum.data() + e, _mm256_blendv_pd(s, with, _mm256_cmp_pd(f, _mm256_setzero_pd(), _CMP_NEQ_UQ)));
  }
  add_gained_terms_scalar(e, sum, envelope, sines, fade, gains);
}

void add_cartesian_terms_scalar(std::size_t from, std::span<double> sum, const CartesianTerms& t) noexcept {
  for (std::size_t e = from; e < sum.size(); ++e) {
    if (t.fade[e] != 0.0)
      sum[e] += t.envelope[e] * ((t.cosine_gains[e] * t.cosines[e] + t.gains[e] * t.sines[e]) * t.fade[e]);
  }
}

QZ_AVX2 void add_cartesian_terms_avx2(std::span<double> sum, const CartesianTerms& t) noexcept {
  const std::size_t n = sum.size();
  std::size_t e = 0;
  for (; e + 4 <= n; e += 4) {
    const __m256d f = _mm256_loadu_pd(t.fade.data() + e);
    const __m256d s = _mm256_loadu_pd(sum.data() + e);
    const __m256d wave =
        _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(t.cosine_gains.data() + e), _mm256_loadu_pd(t.cosines.data() + e)),
                      _mm256_mul_pd(_mm256_loadu_pd(t.gains.data() + e), _mm256_loadu_pd(t.sines.data() + e)));
    const __m256d term = _mm256_mul_pd(_mm256_loadu_pd(t.envelope.data() + e), _mm256_mul_pd(wave, f));
    const __m256d with = _mm256_add_pd(s, term);
    _mm256_storeu_pd(sum.data() + e, _mm256_blendv_pd(s, with, _mm256_cmp_pd(f, _mm256_setzero_pd(), _CMP_NEQ_UQ)));
  }
  add_cartesian_terms_scalar(e, sum, t);
}

void add_partial_terms_scalar(std::size_t from, std::span<double> sum,
                              std::span<const PartialTerms> partials) noexcept {
  for (const PartialTerms& t : partials) {
    for (std::size_t e = from; e < sum.size(); ++e) {
      const double fade = t.fade != nullptr ? t.fade[e] : t.fade_value;
      if (fade == 0.0) continue;
      const double envelope = t.envelope != nullptr ? t.envelope[e] : t.factor;
      const double gain = t.gains != nullptr ? t.gains[e] : t.level;
      sum[e] += envelope * (gain * t.sines[e] * fade);
    }
  }
}

// One partial's terms, four epochs a vector, `Envelope`, `Gains` and
// `Fades` saying which of its factors are rows; the last epochs as the
// scalar member adds them (here, not in a call to the baseline code with
// the vector registers' upper halves in use). One fade of 0 adds no term;
// any other adds one at every epoch.
template <bool Envelope, bool Gains, bool Fades>
QZ_AVX2 inline void add_one_partial(std::span<double> sum, const PartialTerms& t) noexcept {
  if (!Fades && t.fade_value == 0.0) return;
  const std::size_t n = sum.size();
  const __m256d factor = _mm256_set1_pd(t.factor), level = _mm256_set1_pd(t.level);
  const __m256d one_fade = _mm256_set1_pd(t.fade_value);
  std::size_t e = 0;
  for (; e + 4 <= n; e += 4) {
    const __m256d f = Fades ? _mm256_loadu_pd(t.fade + e) : one_fade;
    const __m256d s = _mm256_loadu_pd(sum.data() + e);
    const __m256d v = Envelope ? _mm256_loadu_pd(t.envelope + e) : factor;
    const __m256d g = Gains ? _mm256_loadu_pd(t.gains + e) : level;
    const __m256d term = _mm256_mul_pd(v, _mm256_mul_pd(_mm256_mul_pd(g, _mm256_loadu_pd(t.sines + e)), f));
    const __m256d with = _mm256_add_pd(s, term);
    _mm256_storeu_pd(sum.data() + e,
                     Fades ? _mm256_blendv_pd(s, with, _mm256_cmp_pd(f, _mm256_setzero_pd(), _CMP_NEQ_UQ)) : with);
  }
  for (; e < n; ++e) {
    const double fade = Fades ? t.fade[e] : t.fade_value;
    if (fade == 0.0) continue;
    const double envelope = Envelope ? t.envelope[e] : t.factor;
    const double gain = Gains ? t.gains[e] : t.level;
    sum[e] += envelope * (gain * t.sines[e] * fade);
  }
}

template <bool Envelope, bool Gains>
QZ_AVX2 inline void add_one_partial(std::span<double> sum, const PartialTerms& t) noexcept {
  if (t.fade != nullptr) {
    add_one_partial<Envelope, Gains, true>(sum, t);
  } else {
    add_one_partial<Envelope, Gains, false>(sum, t);
  }
}

// A partial at a time, each form's loop with its factors known.
QZ_AVX2 void add_partial_terms_avx2(std::span<double> sum, std::span<const PartialTerms> partials) noexcept {
  for (const PartialTerms& t : partials) {
    if (t.envelope != nullptr) {
      if (t.gains != nullptr) {
        add_one_partial<true, true>(sum, t);
      } else {
        add_one_partial<true, false>(sum, t);
      }
    } else if (t.gains != nullptr) {
      add_one_partial<false, true>(sum, t);
    } else {
      add_one_partial<false, false>(sum, t);
    }
  }
}

// Four vectors of four lanes (vector k an epoch, lane j a partial) turned
// into four vectors of a partial's four epochs each.
QZ_AVX2 inline void transpose4(const double* in, __m256d (&out)[4]) noexcept {
  const __m256d a = _mm256_load_pd(in), b = _mm256_load_pd(in + 4), c = _mm256_load_pd(in + 8),
                d = _mm256_load_pd(in + 12);
  const __m256d ab_lo = _mm256_unpacklo_pd(a, b), ab_hi = _mm256_unpackhi_pd(a, b);
  const __m256d cd_lo = _mm256_unpacklo_pd(c, d), cd_hi = _mm256_unpackhi_pd(c, d);
  out[0] = _mm256_permute2f128_pd(ab_lo, cd_lo, 0x20);
  out[1] = _mm256_permute2f128_pd(ab_hi, cd_hi, 0x20);
  out[2] = _mm256_permute2f128_pd(ab_lo, cd_lo, 0x31);
  out[3] = _mm256_permute2f128_pd(ab_hi, cd_hi, 0x31);
}

// The values of partials which[0 ..] (those of `count`, the others 0) in
// a vector, formed in registers.
QZ_AVX2 inline __m256d gather4(const double* values, const std::uint8_t* which, std::size_t count) noexcept {
  const auto at = [&](std::size_t j) { return j < count ? values[which[j]] : 0.0; };
  return _mm256_setr_pd(at(0), at(1), at(2), at(3));
}

// A group's partials for still_steps: `count` of them, partial which[j] in
// lane j (partial j itself where `in_place`).
struct StillGroup {
  const std::uint8_t* which;
  std::size_t count;
  bool in_place;
};

// Whether a lane holds -0 in both vectors.
QZ_AVX2 inline __m256d negative_zeros(__m256d a, __m256d b) noexcept {
  const __m256i sign = _mm256_set1_epi64x(std::numeric_limits<long long>::min());
  return _mm256_castsi256_pd(_mm256_and_si256(_mm256_cmpeq_epi64(_mm256_castpd_si256(a), sign),
                                              _mm256_cmpeq_epi64(_mm256_castpd_si256(b), sign)));
}

// V vectors of the group's partials (all steps in range) stepped side by
// side over the epochs, from phases, ratios, offsets and cycles indexed as
// the partials; the first `angled` vectors put each epoch's angles at
// angles + (v x epochs + e) x 4. The last vector's padding steps from phase
// 0 by 0 cycles. With `unmodulated` (every epoch's modulation ±0), the
// angles are 2 pi (phase + offset) alone: a finite ratio times ±0 is ±0,
// which added leaves every sum as it is but a -0 (to +0), and 2 pi (phase +
// offset) is -0 only where phase and offset are, which the first epoch's
// vectors are checked for (a phase is -0 later only where it is -0 and
// steps by -0).
template <std::size_t V>
[[gnu::always_inline]] QZ_AVX2 inline void still_steps(const StillGroup& g, double* phases, const double* ratios,
                                                       const double* offsets, const double* cycles, std::size_t angled,
                                                       const double* modulation, bool unmodulated, std::size_t epochs,
                                                       double* angles) noexcept {
  const __m256d one = _mm256_set1_pd(1.0);
  __m256d x[V], r[V], o[V], u[V];
  __m256i mask[V];
  for (std::size_t v = 0; v < V; ++v) {
    const std::size_t rest = g.count - 4 * v;
    if (g.in_place) {
      mask[v] = first_lanes(rest);
      x[v] = _mm256_maskload_pd(phases + 4 * v, mask[v]);
      r[v] = _mm256_maskload_pd(ratios + 4 * v, mask[v]);
      o[v] = _mm256_maskload_pd(offsets + 4 * v, mask[v]);
      u[v] = _mm256_maskload_pd(cycles + 4 * v, mask[v]);
    } else {
      x[v] = gather4(phases, g.which + 4 * v, rest);
      r[v] = gather4(ratios, g.which + 4 * v, rest);
      o[v] = gather4(offsets, g.which + 4 * v, rest);
      u[v] = gather4(cycles, g.which + 4 * v, rest);
    }
  }
  __m256d zeros = _mm256_setzero_pd();
  for (std::size_t v = 0; v < V && unmodulated; ++v) {
    zeros = _mm256_or_pd(zeros, negative_zeros(x[v], o[v]));
  }
  // (Every vector angled, the common case, tests no vector for it.)
  const auto steps = [&](auto modulated, auto all_angled) QZ_AVX2 {
    const __m256d two_pi = _mm256_set1_pd(2.0 * std::numbers::pi);
    for (std::size_t e = 0; e < epochs; ++e) {
      const __m256d m = _mm256_set1_pd(modulation[e]);
      for (std::size_t v = 0; v < V; ++v) {
        if (all_angled || v < angled) {
          const __m256d angle =
              modulated ? angle_of(r[v], m, x[v], o[v]) : _mm256_mul_pd(two_pi, _mm256_add_pd(x[v], o[v]));
          _mm256_store_pd(angles + (v * epochs + e) * 4, angle);
        }
        const __m256d s = _mm256_add_pd(x[v], u[v]);
        x[v] = _mm256_blendv_pd(_mm256_sub_pd(s, one), s, _mm256_cmp_pd(s, one, _CMP_LT_OQ));
      }
    }
  };
  const bool plain = unmodulated && _mm256_movemask_pd(zeros) == 0;
  if (angled == V) {
    plain ? steps(std::false_type{}, std::true_type{}) : steps(std::true_type{}, std::true_type{});
  } else {
    plain ? steps(std::false_type{}, std::false_type{}) : steps(std::true_type{}, std::false_type{});
  }
  for (std::size_t v = 0; v < V; ++v) {
    if (g.in_place) {
      _mm256_maskstore_pd(phases + 4 * v, mask[v], x[v]);
      continue;
    }
    alignas(32) std::array<double, 4> lane;
    _mm256_store_pd(lane.data(), x[v]);
    for (std::size_t j = 0; j < std::min<std::size_t>(4, g.count - 4 * v); ++j) phases[g.which[4 * v + j]] = lane[j];
  }
}

// The terms of a vector's first `Count` partials (their sines four lanes an
// epoch from `sines`), added to the sums epoch by epoch in partial order:
// partial which[j] of `terms` (its fade at fades[which[j]]) in lane j.
struct StillTerms {
  const SoundingTerms* terms;
  const double* fades;
  std::size_t which[4];
};

// How a vector's terms read their envelope factors: a row each (`rows`), a
// row or one factor each (`mixed`), one factor each (`factors`), or one
// factor of 1 each with fades of 1 (`plain`), whose products with them give
// the level x sine they multiply, bit for bit, and are left out. Each
// form takes into vectors only the values it reads, before the epochs.
enum class StillForm : unsigned char { rows, mixed, factors, plain };

template <std::size_t Count, StillForm Form>
QZ_AVX2 void add_still_terms(const StillTerms& t, const double* sines, std::size_t epochs, double* sum) noexcept {
  const double* envelope[Count];  // null: `factor` at every epoch
  __m256d level[Count], fade[Count], factor[Count];
  for (std::size_t j = 0; j < Count; ++j) {
    const SoundingTerms& partial = t.terms[t.which[j]];
    level[j] = _mm256_set1_pd(partial.level);
    if constexpr (Form == StillForm::plain) continue;
    envelope[j] = partial.envelope;
    fade[j] = _mm256_set1_pd(t.fades[t.which[j]]);
    if constexpr (Form != StillForm::rows) factor[j] = _mm256_set1_pd(partial.factor);
  }
  for (std::size_t e = 0; e < epochs; e += 4) {
    __m256d rows[4];
    transpose4(sines + e * 4, rows);
    __m256d s = _mm256_loadu_pd(sum + e);
    for (std::size_t j = 0; j < Count; ++j) {
      const __m256d sine = _mm256_mul_pd(level[j], rows[j]);
      if constexpr (Form == StillForm::plain) {
        s = _mm256_add_pd(s, sine);
        continue;
      }
      __m256d env;
      if constexpr (Form == StillForm::rows) {
        env = _mm256_loadu_pd(envelope[j] + e);
      } else if constexpr (Form == StillForm::mixed) {
        env = envelope[j] != nullptr ? _mm256_loadu_pd(envelope[j] + e) : factor[j];
      } else {
        env = factor[j];
      }
      s = _mm256_add_pd(s, _mm256_mul_pd(env, _mm256_mul_pd(sine, fade[j])));
    }
    _mm256_storeu_pd(sum + e, s);
  }
}

template <StillForm Form>
QZ_AVX2 void add_still_terms(std::size_t count, const StillTerms& t, const double* sines, std::size_t epochs,
                             double* sum) noexcept {
  switch (count) {
    case 1: return add_still_terms<1, Form>(t, sines, epochs, sum);
    case 2: return add_still_terms<2, Form>(t, sines, epochs, sum);
    case 3: return add_still_terms<3, Form>(t, sines, epochs, sum);
    default: return add_still_terms<4, Form>(t, sines, epochs, sum);
  }
}

// Up to kMaxStillPartials partials of a still run: the ones that sound first,
// in partial order, then the others, four a vector and four vectors at a
// time, stepped side by side; the angles of each vector holding a partial
// that sounds kept epoch by epoch (four lanes an epoch), their sines taken
// in one run, and turned a row per partial four epochs at a time for the
// terms of its sounding partials, added to the sums in partial order.
QZ_AVX2 bool add_still_partials_avx2(double* phases, const double* ratios, const double* offsets, std::size_t lanes,
                                     double frequency, const double* modulation, std::size_t epochs, double rate,
                                     const SoundingTerms* terms, double* sum) noexcept {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d by = _mm256_set1_pd(rate);
  const __m256d f = _mm256_set1_pd(frequency);
  const auto in_range = [&](const __m256d x) QZ_AVX2 {
    return _mm256_and_pd(_mm256_cmp_pd(x, zero, _CMP_GE_OQ), _mm256_cmp_pd(x, one, _CMP_LT_OQ));
  };
  // Whether every angle lies within the sine's reduction bound, so that
  // the sines need not test each vector for one past it: ratios and phase
  // offsets up to 2^16 in magnitude and modulations up to 4 (NaN none of
  // them) give angles ratio x modulation + 2 pi (phase + offset) up to
  // 2^18 + 2 pi (1 + 2^16) < 2^20 in magnitude, as each rounding is
  // monotonic and every bound here is a binary64 number.
  const __m256d sign = _mm256_set1_pd(-0.0);
  const auto within = [&](__m256d x, double bound) QZ_AVX2 {
    return _mm256_cmp_pd(_mm256_andnot_pd(sign, x), _mm256_set1_pd(bound), _CMP_LE_OQ);
  };
  static_assert(0x1p18 + 2.0 * std::numbers::pi * (1.0 + 0x1p16) < filter::elementary::kSineReductionBound);
  __m256d small = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  alignas(32) std::array<double, kMaxStillPartials> cycles, fades;
  for (std::size_t i = 0; i < lanes; i += 4) {
    const __m256i mask = first_lanes(lanes - i);
    const __m256d p = _mm256_maskload_pd(phases + i, mask);
    const __m256d r = _mm256_maskload_pd(ratios + i, mask);
    const __m256d u = _mm256_div_pd(_mm256_mul_pd(f, r), by);
    if (_mm256_movemask_pd(_mm256_and_pd(in_range(p), in_range(u))) != 0xf) return false;
    const __m256d o = _mm256_maskload_pd(offsets + i, mask);
    small = _mm256_and_pd(small, _mm256_and_pd(within(r, 0x1p16), within(o, 0x1p16)));
    _mm256_store_pd(cycles.data() + i, u);
    _mm256_store_pd(fades.data() + i, fade_of(u));
  }
  static_assert(kMaxStillPartials <= 64);
  std::uint64_t loud_bits = 0;
  for (std::size_t i = 0; i < lanes; ++i) {
    const bool sounds = (terms[i].level != 0.0) & (fades[i] != 0.0);
    loud_bits |= std::uint64_t{sounds} << i;
  }
  const auto sounding = static_cast<std::size_t>(std::popcount(loud_bits));
  const auto first_ones = [](std::size_t count) {
    return count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
  };
  // In order: the partials that sound are the first ones (every one, as a
  // rule), so that each partial is its own lane and `order` is not formed.
  const bool in_order = loud_bits == first_ones(sounding);
  std::array<std::uint8_t, kMaxStillPartials> order;
  if (!in_order) {
    std::size_t next = 0;
    for (const std::uint64_t set : {loud_bits, first_ones(lanes) & ~loud_bits}) {
      for (std::uint64_t left = set; left != 0; left &= left - 1) {
        order[next++] = static_cast<std::uint8_t>(std::countr_zero(left));
      }
    }
  }
  alignas(32) std::array<double, kSideBySide * 4 * kMaxRecorded> angles;
  // (A NaN modulation is not 0.)
  __m256d modulated = _mm256_setzero_pd();
  for (std::size_t e = 0; e < epochs; e += 4) {
    const __m256d m = _mm256_loadu_pd(modulation + e);
    modulated = _mm256_or_pd(modulated, _mm256_cmp_pd(m, zero, _CMP_NEQ_UQ));
    small = _mm256_and_pd(small, within(m, 4.0));
  }
  const bool unmodulated = _mm256_movemask_pd(modulated) == 0;
  const bool reducible = _mm256_movemask_pd(small) == 0xf;
  for (std::size_t group = 0; group < lanes; group += 4 * kSideBySide) {
    const std::size_t in_group = std::min(4 * kSideBySide, lanes - group);
    const std::size_t vectors = (in_group + 3) / 4;
    const std::size_t loud = sounding > group ? std::min(sounding - group, in_group) : 0;
    const std::size_t angled = (loud + 3) / 4;
    // In place: the group's partials are its lanes in turn.
    bool in_place = true;
    for (std::size_t j = 0; j < in_group && !in_order; ++j) in_place = in_place && order[group + j] == group + j;
    const StillGroup g{order.data() + group, in_group, in_place};
    const std::size_t at = in_place ? group : 0;
    double* const p = phases + at;
    const double *const r = ratios + at, *const o = offsets + at, *const u = cycles.data() + at;
    double* const a = angles.data();
    static_assert(kSideBySide == 4);
    switch (vectors) {
      case 1: still_steps<1>(g, p, r, o, u, angled, modulation, unmodulated, epochs, a); break;
      case 2: still_steps<2>(g, p, r, o, u, angled, modulation, unmodulated, epochs, a); break;
      case 3: still_steps<3>(g, p, r, o, u, angled, modulation, unmodulated, epochs, a); break;
      default: still_steps<4>(g, p, r, o, u, angled, modulation, unmodulated, epochs, a); break;
    }
    if (angled == 0) continue;
    const std::span<double> x = std::span(angles).first(angled * epochs * 4);
    if (reducible) {
      filter::elementary::sine_run_within(x, x);
    } else {
      filter::elementary::sine_run(x, x);
    }
    for (std::size_t v = 0; v < angled; ++v) {
      const std::size_t count = std::min<std::size_t>(4, loud - 4 * v);
      StillTerms t{terms, fades.data(), {}};
      std::size_t rowed = 0;
      bool ones = true;
      for (std::size_t j = 0; j < count; ++j) {
        const std::size_t i = in_place ? group + 4 * v + j : order[group + 4 * v + j];
        t.which[j] = i;
        rowed += terms[i].envelope != nullptr ? 1u : 0u;
        // (1 has one encoding: its bits tell it.)
        ones = ones & (std::bit_cast<std::uint64_t>(terms[i].factor) == std::bit_cast<std::uint64_t>(1.0)) &
               (std::bit_cast<std::uint64_t>(fades[i]) == std::bit_cast<std::uint64_t>(1.0));
      }
      const double* const rows = angles.data() + v * epochs * 4;
      if (rowed == count) {
        add_still_terms<StillForm::rows>(count, t, rows, epochs, sum);
      } else if (rowed > 0) {
        add_still_terms<StillForm::mixed>(count, t, rows, epochs, sum);
      } else if (!ones) {
        add_still_terms<StillForm::factors>(count, t, rows, epochs, sum);
      } else {
        add_still_terms<StillForm::plain>(count, t, rows, epochs, sum);
      }
    }
  }
  return true;
}

// Before this file's dynamic initialisation the scalar members are used,
// which give the same results.
const PartialKernel kBest = best_partial_kernel();

}  // namespace

PartialKernel best_partial_kernel() noexcept {
  const cpu::Features& f = cpu::features();
  if (!f.avx2) return PartialKernel::scalar;
  return f.avx512f ? PartialKernel::avx512 : PartialKernel::avx2;
}

void step_phases(PartialKernel kernel, std::span<double> phases, std::span<const double> ratios,
                 std::span<const double> frequency, double rate) noexcept {
  QZ_CHECK(phases.size() == ratios.size(), "phases of %zu partials for %zu ratios", phases.size(), ratios.size());
  switch (kernel) {
    case PartialKernel::scalar:
      return step_phases_scalar(phases.data(), ratios.data(), phases.size(), frequency.data(), frequency.size(), rate);
    case PartialKernel::avx2:
      return step_phases_avx2(phases.data(), ratios.data(), phases.size(), frequency.data(), frequency.size(), rate);
    case PartialKernel::avx512:
      return step_phases_avx512(phases.data(), ratios.data(), phases.size(), frequency.data(), frequency.size(), rate);
  }
}

void step_phases(std::span<double> phases, std::span<const double> ratios, std::span<const double> frequency,
                 double rate) noexcept {
  step_phases(kBest, phases, ratios, frequency, rate);
}

namespace {

void step_phases_recorded(PartialKernel kernel, std::span<double> phases, std::span<const double> ratios,
                          std::span<const double> frequency, const FrequencyBounds* bounds, double rate,
                          const PhaseRecord& out) noexcept {
  QZ_CHECK(phases.size() == ratios.size() && frequency.size() <= kMaxRecorded && frequency.size() <= out.stride,
           "recorded phases of %zu partials over %zu samples", phases.size(), frequency.size());
  switch (kernel) {
    case PartialKernel::scalar:
      return step_phases_recorded_scalar(phases.data(), ratios.data(), phases.size(), frequency.data(),
                                         frequency.size(), rate, out);
    case PartialKernel::avx2:
    case PartialKernel::avx512:
      return step_phases_recorded_avx2(phases.data(), ratios.data(), phases.size(), frequency.data(), frequency.size(),
                                       bounds != nullptr ? *bounds : bounds_of(frequency.data(), frequency.size()),
                                       rate, out);
  }
}

}  // namespace

void step_phases_recorded(PartialKernel kernel, std::span<double> phases, std::span<const double> ratios,
                          std::span<const double> frequency, double rate, const PhaseRecord& out) noexcept {
  step_phases_recorded(kernel, phases, ratios, frequency, nullptr, rate, out);
}

void step_phases_recorded(std::span<double> phases, std::span<const double> ratios, std::span<const double> frequency,
                          double rate, const PhaseRecord& out) noexcept {
  step_phases_recorded(kBest, phases, ratios, frequency, nullptr, rate, out);
}

FrequencyBounds frequency_bounds(std::span<const double> frequency) noexcept {
  return kBest == PartialKernel::scalar ? FrequencyBounds{} : bounds_of(frequency.data(), frequency.size());
}

void step_phases_recorded(std::span<double> phases, std::span<const double> ratios, std::span<const double> frequency,
                          const FrequencyBounds& bounds, double rate, const PhaseRecord& out) noexcept {
  step_phases_recorded(kBest, phases, ratios, frequency, &bounds, rate, out);
}

namespace {

// Whether every one of the frequencies is the same finite value, not 0:
// what `still` says of their bounds.
bool still_values(std::span<const double> frequency) noexcept {
  if (frequency.empty() || !std::isfinite(frequency[0]) || frequency[0] == 0.0) return false;
  return std::all_of(frequency.begin(), frequency.end(), [&](double x) { return x == frequency[0]; });
}

bool step_phases_angles(PartialKernel kernel, std::span<double> phases, std::span<const double> ratios,
                        std::span<const double> offsets, const PartialRun& run, const FrequencyBounds* bounds,
                        const AngleRecord& out) noexcept {
  const std::size_t samples = run.frequency.size();
  QZ_CHECK(phases.size() == ratios.size() && offsets.size() == ratios.size() && run.modulation.size() == samples &&
               samples <= kMaxRecorded && samples <= out.stride,
           "partial angles of %zu partials over %zu samples", phases.size(), samples);
  switch (kernel) {
    case PartialKernel::scalar: {
      const bool once = out.steady_fade != nullptr && still_values(run.frequency);
      step_phases_angles_scalar(phases.data(), ratios.data(), offsets.data(), phases.size(), run.frequency.data(),
                                run.modulation.data(), samples, run.rate, once, out);
      return once;
    }
    case PartialKernel::avx2:
    case PartialKernel::avx512: {
      const FrequencyBounds b = bounds != nullptr ? *bounds : bounds_of(run.frequency.data(), samples);
      const bool once = out.steady_fade != nullptr && samples > 0 && still(b);
      step_phases_angles_avx2(phases.data(), ratios.data(), offsets.data(), phases.size(), run.frequency.data(),
                              run.modulation.data(), samples, b, run.rate, once, out);
      return once;
    }
  }
  return false;
}

}  // namespace

bool step_phases_angles(PartialKernel kernel, std::span<double> phases, std::span<const double> ratios,
                        std::span<const double> offsets, const PartialRun& run, const AngleRecord& out) noexcept {
  return step_phases_angles(kernel, phases, ratios, offsets, run, nullptr, out);
}

bool step_phases_angles(std::span<double> phases, std::span<const double> ratios, std::span<const double> offsets,
                        const PartialRun& run, const FrequencyBounds& bounds, const AngleRecord& out) noexcept {
  return step_phases_angles(kBest, phases, ratios, offsets, run, &bounds, out);
}

bool same_words(PartialKernel kernel, const float* a, const float* b, std::size_t n) noexcept {
  switch (kernel) {
    case PartialKernel::scalar: return same_words_scalar(a, b, n);
    case PartialKernel::avx2: return same_words_avx2(a, b, n);
    case PartialKernel::avx512: return same_words_avx512(a, b, n);
  }
  return false;
}

bool same_words(const float* a, const float* b, std::size_t n) noexcept { return same_words(kBest, a, b, n); }

bool same_masked_words(PartialKernel kernel, const float* a, const float* b, const std::uint32_t* mask,
                       std::size_t n) noexcept {
  switch (kernel) {
    case PartialKernel::scalar: return same_masked_words_scalar(a, b, mask, n);
    case PartialKernel::avx2:
    case PartialKernel::avx512: return same_masked_words_avx2(a, b, mask, n);
  }
  return false;
}

bool same_masked_words(const float* a, const float* b, const std::uint32_t* mask, std::size_t n) noexcept {
  return same_masked_words(kBest, a, b, mask, n);
}

void fades_and_angles(PartialKernel kernel, const PartialEpochs& in, std::span<double> fade,
                      std::span<double> angle) noexcept {
  const std::size_t n = fade.size();
  QZ_CHECK(angle.size() == n && in.cycles.size() == n && in.phase.size() == n && in.modulation.size() == n,
           "partial terms of %zu epochs", n);
  switch (kernel) {
    case PartialKernel::scalar: return fades_and_angles_scalar(in, 0, fade, angle);
    case PartialKernel::avx2:
    case PartialKernel::avx512: return fades_and_angles_avx2(in, fade, angle);
  }
}

void fades_and_angles(const PartialEpochs& in, std::span<double> fade, std::span<double> angle) noexcept {
  fades_and_angles(kBest, in, fade, angle);
}

void moving_fades_and_angles(PartialKernel kernel, const MovingEpochs& in, std::span<double> fade,
                             std::span<double> angle) noexcept {
  const std::size_t n = fade.size();
  QZ_CHECK(angle.size() == n && in.cycles.size() == n && in.phase.size() == n && in.ratio.size() == n &&
               in.offset.size() == n && in.modulation.size() == n && in.gain.size() == n,
           "moving partial terms of %zu epochs", n);
  switch (kernel) {
    case PartialKernel::scalar: return moving_fades_and_angles_scalar(in, 0, fade, angle);
    case PartialKernel::avx2:
    case PartialKernel::avx512: return moving_fades_and_angles_avx2(in, fade, angle);
  }
}

void moving_fades_and_angles(const MovingEpochs& in, std::span<double> fade, std::span<double> angle) noexcept {
  moving_fades_and_angles(kBest, in, fade, angle);
}

void add_terms(PartialKernel kernel, std::span<double> sum, std::span<const double> envelope,
               std::span<const double> sines, std::span<const double> fade, double level) noexcept {
  const std::size_t n = sum.size();
  QZ_CHECK(envelope.size() == n && sines.size() == n && fade.size() == n, "partial sums of %zu epochs", n);
  switch (kernel) {
    case PartialKernel::scalar: return add_terms_scalar(0, sum, envelope, sines, fade, level);
    case PartialKernel::avx2:
    case PartialKernel::avx512: return add_terms_avx2(sum, envelope, sines, fade, level);
  }
}

void add_terms(std::span<double> sum, std::span<const double> envelope, std::span<const double> sines,
               std::span<const double> fade, double level) noexcept {
  add_terms(kBest, sum, envelope, sines, fade, level);
}

void add_steady_terms(PartialKernel kernel, std::span<double> sum, double envelope, std::span<const double> sines,
                      std::span<const double> fade, double level) noexcept {
  const std::size_t n = sum.size();
  QZ_CHECK(sines.size() == n && fade.size() == n, "partial sums of %zu epochs", n);
  switch (kernel) {
    case PartialKernel::scalar: return add_steady_terms_scalar(0, sum, envelope, sines, fade, level);
    case PartialKernel::avx2:
    case PartialKernel::avx512: return add_steady_terms_avx2(sum, envelope, sines, fade, level);
  }
}

void add_steady_terms(std::span<double> sum, double envelope, std::span<const double> sines,
                      std::span<const double> fade, double level) noexcept {
  add_steady_terms(kBest, sum, envelope, sines, fade, level);
}

void add_gained_terms(PartialKernel kernel, std::span<double> sum, std::span<const double> envelope,
                      std::span<const double> sines, std::span<const double> fade,
                      std::span<const double> gains) noexcept {
  const std::size_t n = sum.size();
  QZ_CHECK(envelope.size() == n && sines.size() == n && fade.size() == n && gains.size() == n,
           "partial sums of %zu epochs", n);
  switch (kernel) {
    case PartialKernel::scalar: return add_gained_terms_scalar(0, sum, envelope, sines, fade, gains);
    case PartialKernel::avx2:
    case PartialKernel::avx512: return add_gained_terms_avx2(sum, envelope, sines, fade, gains);
  }
}

void add_gained_terms(std::span<double> sum, std::span<const double> envelope, std::span<const double> sines,
                      std::span<const double> fade, std::span<const double> gains) noexcept {
  add_gained_terms(kBest, sum, envelope, sines, fade, gains);
}

void add_cartesian_terms(PartialKernel kernel, std::span<double> sum, const CartesianTerms& t) noexcept {
  const std::size_t n = sum.size();
  QZ_CHECK(t.envelope.size() == n && t.sines.size() == n && t.cosines.size() == n && t.fade.size() == n &&
               t.gains.size() == n && t.cosine_gains.size() == n,
           "partial sums of %zu epochs", n);
  switch (kernel) {
    case PartialKernel::scalar: return add_cartesian_terms_scalar(0, sum, t);
    case PartialKernel::avx2:
    case PartialKernel::avx512: return add_cartesian_terms_avx2(sum, t);
  }
}

void add_cartesian_terms(std::span<double> sum, const CartesianTerms& t) noexcept {
  add_cartesian_terms(kBest, sum, t);
}

void add_partial_terms(PartialKernel kernel, std::span<double> sum, std::span<const PartialTerms> partials) noexcept {
  switch (kernel) {
    case PartialKernel::scalar: return add_partial_terms_scalar(0, sum, partials);
    case PartialKernel::avx2:
    case PartialKernel::avx512: return add_partial_terms_avx2(sum, partials);
  }
}

void add_partial_terms(std::span<double> sum, std::span<const PartialTerms> partials) noexcept {
  add_partial_terms(kBest, sum, partials);
}

bool add_still_partials(std::span<double> phases, std::span<const double> ratios, std::span<const double> offsets,
                        const PartialRun& run, const FrequencyBounds& bounds, std::span<const SoundingTerms> terms,
                        std::span<double> sum) noexcept {
  const std::size_t epochs = run.frequency.size();
  QZ_CHECK(phases.size() == ratios.size() && offsets.size() == ratios.size() && terms.size() == ratios.size() &&
               phases.size() <= kMaxStillPartials && run.modulation.size() == epochs && sum.size() == epochs,
           "still partials of %zu partials over %zu epochs", phases.size(), epochs);
  if (kBest == PartialKernel::scalar || epochs == 0 || epochs % 4 != 0 || epochs > kMaxRecorded || !still(bounds)) {
    return false;
  }
  return add_still_partials_avx2(phases.data(), ratios.data(), offsets.data(), phases.size(), run.frequency[0],
                                 run.modulation.data(), epochs, run.rate, terms.data(), sum.data());
}

}  // namespace qz::synth::partial_kernels
