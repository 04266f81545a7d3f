#include "synth-core/modular/compile/wavetable_bank.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <immintrin.h>

#include "base/check.hpp"
#include "dsp-core/memory/exact_layout.hpp"
#include "fft-core/prepared/prepared_fft.hpp"
#include "platform/cpu/cpu.hpp"
#include "synth-core/modular/runtime/row_lanes.hpp"

namespace qz::synth {
namespace {

using dsp::StorageLayoutError;
using dsp::StorageSize;

bool admitted_sample(float x) noexcept { return std::isfinite(x) && std::fabs(x) <= kWavetableMaxMagnitude; }

// A phase's place in a table: the cell k in 0 ..= length (a phase that
// rounds up to 1 gives length, which wraps to 0) and the powers of the
// fraction t, in both lanes.
struct Cell {
  std::size_t k = 0;
  std::size_t mask = 0;
  bool inside = false;  // k - 1 ..= k + 2 lie in the table: no wrap
  __m128d half_t;
  __m128d t2;
  __m128d t3;
};

Cell cell_at(std::size_t length, double phase) noexcept {
  double u = phase;
  if (!(u >= 0.0 && u < 1.0)) {
    u = std::fmod(phase, 1.0);
    if (u < 0) u += 1.0;
  }
  // u is -0 or lies in 0 ..= 1, so y is at most 4096: truncation is the
  // floor, and the fraction of -0 is the +0 that y - floor(y) gives.
  const double y = static_cast<double>(length) * std::fabs(u);
  const auto k = static_cast<std::int64_t>(y);
  const double t = y - static_cast<double>(k);
  Cell c;
  c.k = static_cast<std::size_t>(k);
  c.mask = length - 1;
  c.inside = c.k >= 1 && c.k + 2 < length;
  c.half_t = _mm_set1_pd(0.5 * t);
  c.t2 = _mm_set1_pd(t * t);
  c.t3 = _mm_set1_pd(t * t * t);
  return c;
}

// Samples k - 1 ..= k + 2 of a table.
__m128 taps(const float* table, const Cell& c) noexcept {
  if (c.inside) return _mm_loadu_ps(table + c.k - 1);
  const std::size_t k = c.k;
  return _mm_setr_ps(table[(k - 1) & c.mask], table[k & c.mask], table[(k + 1) & c.mask], table[(k + 2) & c.mask]);
}

// The Catmull-Rom reads of two tables, one in each binary64 lane (lanes 0
// and 1 of the result, rounded to binary32): each lane takes the same
// operations in the same order as a read of its table alone.
__m128 read_pair(const float* first, const float* second, const Cell& c) noexcept {
  const __m128 p = taps(first, c);
  const __m128 q = taps(second, c);
  const __m128 low = _mm_unpacklo_ps(p, q);   // a a b b
  const __m128 high = _mm_unpackhi_ps(p, q);  // c c d d
  const __m128d a = _mm_cvtps_pd(low);
  const __m128d b = _mm_cvtps_pd(_mm_movehl_ps(low, low));
  const __m128d cc = _mm_cvtps_pd(high);
  const __m128d d = _mm_cvtps_pd(_mm_movehl_ps(high, high));
  const __m128d value =
      b + c.half_t * (cc - a) + c.t2 * (a - 2.5 * b + 2.0 * cc - 0.5 * d) + c.t3 * (1.5 * (b - cc) + 0.5 * (d - a));
  return _mm_cvtpd_ps(value);
}

float lane(__m128 x, int i) noexcept {
  alignas(16) float v[4];
  _mm_store_ps(v, x);
  return v[i];
}

// One read of the selection's tables with the given weights.
inline float read_weighed(const WavetableSelection& s, double phase, float frame_mix, float level_mix) noexcept {
  if (s.length == 0 || !std::isfinite(phase)) return 0.0f;
  const Cell c = cell_at(s.length, phase);
  const __m128 near = read_pair(s.tables[0], s.tables[1], c);
  const float first = lane(near, 0);
  const float here = first + (lane(near, 1) - first) * frame_mix;
  if (!s.fades) return here;
  const __m128 far = read_pair(s.tables[2], s.tables[3], c);
  const float upper = lane(far, 0);
  const float next = upper + (lane(far, 1) - upper) * frame_mix;
  return here + (next - here) * level_mix;
}

void read_run_scalar(const WavetableSelection& s, const WavetableReads& r, float gain, std::size_t from,
                     std::span<float> out) noexcept {
  for (std::size_t e = from; e < out.size(); ++e) {
    out[e] = read_weighed(s, r.phases[e], r.frame_mixes[e], s.fades ? r.level_mixes[e] : 0.0f) * gain;
  }
}

#define QZ_AVX2 __attribute__((target("avx2,fma")))

// The cells of four reads at once, each lane as `cell_at` makes it for a
// phase in [0, 1).
struct Cells4 {
  alignas(16) std::int32_t k[4];
  std::int32_t mask = 0;
  bool inside = false;  // every k - 1 ..= k + 2 lies in the table
  __m256d half_t;
  __m256d t2;
  __m256d t3;
};

QZ_AVX2 inline Cells4 cells4(__m256d phase, std::size_t length) noexcept {
  const __m256d y =
      _mm256_mul_pd(_mm256_set1_pd(static_cast<double>(length)), _mm256_andnot_pd(_mm256_set1_pd(-0.0), phase));
  const __m128i k = _mm256_cvttpd_epi32(y);
  const __m256d t = _mm256_sub_pd(y, _mm256_cvtepi32_pd(k));
  Cells4 c;
  _mm_store_si128(reinterpret_cast<__m128i*>(c.k), k);
  c.mask = static_cast<std::int32_t>(length - 1);
  const __m128i inside = _mm_and_si128(_mm_cmpgt_epi32(k, _mm_setzero_si128()),
                                       _mm_cmplt_epi32(k, _mm_set1_epi32(static_cast<std::int32_t>(length - 2))));
  c.inside = _mm_movemask_ps(_mm_castsi128_ps(inside)) == 0xF;
  c.half_t = _mm256_mul_pd(_mm256_set1_pd(0.5), t);
  c.t2 = _mm256_mul_pd(t, t);
  c.t3 = _mm256_mul_pd(c.t2, t);
  return c;
}

// The Catmull-Rom form of `read_pair` on four cells' taps, each lane with
// its operations and roundings: the fused forms only add products that are
// exact (the taps are binary32 values, so 2.5 b, 2 c and the halves of d
// and of d - a take no rounding), which rounds once as the sums do. They
// move work from the adders, which the conversions keep busiest, to the
// multipliers.
QZ_AVX2 inline __m256d catmull_rom4(__m256d a, __m256d b, __m256d cc, __m256d d, __m256d half_t, __m256d t2,
                                    __m256d t3) noexcept {
  const __m256d c2 = _mm256_fmadd_pd(
      d, _mm256_set1_pd(-0.5), _mm256_fmadd_pd(cc, _mm256_set1_pd(2.0), _mm256_fmadd_pd(b, _mm256_set1_pd(-2.5), a)));
  const __m256d c3 = _mm256_fmadd_pd(d - a, _mm256_set1_pd(0.5), 1.5 * (b - cc));
  return b + half_t * (cc - a) + t2 * c2 + t3 * c3;
}

// One table's Catmull-Rom reads of four cells, each lane as `read_pair`
// reads it: the four taps of each cell, turned into one vector per tap.
QZ_AVX2 inline __m128 read4(const float* table, const Cells4& c) noexcept {
  __m128 r[4];
  if (c.inside) {
    for (int i = 0; i < 4; ++i) r[i] = _mm_loadu_ps(table + c.k[i] - 1);
  } else {
    for (int i = 0; i < 4; ++i) {
      const std::int32_t k = c.k[i];
      r[i] = _mm_setr_ps(table[(k - 1) & c.mask], table[k & c.mask], table[(k + 1) & c.mask], table[(k + 2) & c.mask]);
    }
  }
  _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
  const __m256d a = _mm256_cvtps_pd(r[0]);
  const __m256d b = _mm256_cvtps_pd(r[1]);
  const __m256d cc = _mm256_cvtps_pd(r[2]);
  const __m256d d = _mm256_cvtps_pd(r[3]);
  return _mm256_cvtpd_ps(catmull_rom4(a, b, cc, d, c.half_t, c.t2, c.t3));
}

// The groups of four reads a chunk of a run holds.
constexpr std::size_t kChunkGroups = 8;

// The cells of a chunk's groups, each as `cells4` makes it, kept by field
// so that the table loops load only what they use.
struct ChunkCells {
  alignas(16) std::int32_t k[4 * kChunkGroups];
  bool inside[kChunkGroups];
  __m256d half_t[kChunkGroups];
  __m256d t2[kChunkGroups];
  __m256d t3[kChunkGroups];
};

// `Tables` tables' reads of a chunk's groups, group g's four of table t
// into values[t][g]; with `Inside` every group's cells lie inside the
// table. Each group's cells are read once for all the tables, whose reads
// do not depend on each other (nor the groups'), so that their loads and
// interpolations overlap where one chain alone would stall. Each read's
// taps are converted as they load and then turned across the cells, which
// moves the same values as turning them before the conversion.
template <bool Inside, std::size_t Tables>
QZ_AVX2 inline void read_groups(const float* const* tables, std::int32_t mask, const ChunkCells& c, std::size_t groups,
                                __m128 (*values)[kChunkGroups]) noexcept {
  for (std::size_t g = 0; g < groups; ++g) {
    const std::int32_t* k = c.k + 4 * g;
    const bool inside = Inside || c.inside[g];
    const std::int32_t k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3];
    for (std::size_t t = 0; t < Tables; ++t) {
      const float* table = tables[t];
      __m256d r[4];
      if (inside) {
        r[0] = _mm256_cvtps_pd(_mm_loadu_ps(table + k0 - 1));
        r[1] = _mm256_cvtps_pd(_mm_loadu_ps(table + k1 - 1));
        r[2] = _mm256_cvtps_pd(_mm_loadu_ps(table + k2 - 1));
        r[3] = _mm256_cvtps_pd(_mm_loadu_ps(table + k3 - 1));
      } else {
        for (int i = 0; i < 4; ++i) {
          r[i] = _mm256_cvtps_pd(_mm_setr_ps(table[(k[i] - 1) & mask], table[k[i] & mask], table[(k[i] + 1) & mask],
                                             table[(k[i] + 2) & mask]));
        }
      }
      // (Each cell's row of taps becomes one vector per tap across the cells.)
      row_lanes::transpose(r[0], r[1], r[2], r[3]);
      values[t][g] = _mm256_cvtpd_ps(catmull_rom4(r[0], r[1], r[2], r[3], c.half_t[g], c.t2[g], c.t3[g]));
    }
  }
}

// Four reads at a time, each table read across a chunk of groups before
// they are weighed; a chunk with a phase outside [0, 1) (or not a number)
// reads its groups one at a time, such a group and the last reads taking
// the scalar form.
QZ_AVX2 void read_run_avx2(const WavetableSelection& s, const WavetableReads& r, float gain,
                           std::span<float> out) noexcept {
  std::size_t e = 0;
  if (s.length > 0) {
    const __m128 g = _mm_set1_ps(gain);
    const auto mask = static_cast<std::int32_t>(s.length - 1);
    ChunkCells cells;
    // The groups' reads of each table: the first, second, upper and fourth.
    __m128 values[4][kChunkGroups];
    __m128* const first = values[0];
    __m128* const second = values[1];
    __m128* const upper = values[2];
    __m128* const fourth = values[3];
    while (e + 4 <= out.size()) {
      const std::size_t groups = std::min(kChunkGroups, (out.size() - e) / 4);
      int plain = 0xF;
      bool inside_all = true;
      for (std::size_t q = 0; q < groups; ++q) {
        const __m256d phase = _mm256_loadu_pd(r.phases.data() + e + 4 * q);
        const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(phase, _mm256_setzero_pd(), _CMP_GE_OQ),
                                             _mm256_cmp_pd(phase, _mm256_set1_pd(1.0), _CMP_LT_OQ));
        plain &= _mm256_movemask_pd(inside);
        const Cells4 c = cells4(phase, s.length);
        _mm_store_si128(reinterpret_cast<__m128i*>(cells.k + 4 * q),
                        _mm_load_si128(reinterpret_cast<const __m128i*>(c.k)));
        cells.inside[q] = c.inside;
        inside_all = inside_all && c.inside;
        cells.half_t[q] = c.half_t;
        cells.t2[q] = c.t2;
        cells.t3[q] = c.t3;
      }
      if (plain != 0xF) {
        for (const std::size_t end = e + 4 * groups; e < end; e += 4) {
          const __m256d phase = _mm256_loadu_pd(r.phases.data() + e);
          const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(phase, _mm256_setzero_pd(), _CMP_GE_OQ),
                                               _mm256_cmp_pd(phase, _mm256_set1_pd(1.0), _CMP_LT_OQ));
          if (_mm256_movemask_pd(inside) != 0xF) {
            _mm256_zeroupper();  // read_pair is baseline code (GCC clears nothing before it)
            for (std::size_t i = e; i < e + 4; ++i) {
              out[i] = read_weighed(s, r.phases[i], r.frame_mixes[i], s.fades ? r.level_mixes[i] : 0.0f) * gain;
            }
            continue;
          }
          const Cells4 c = cells4(phase, s.length);
          const __m128 frame_mix = _mm_loadu_ps(r.frame_mixes.data() + e);
          const __m128 p = read4(s.tables[0], c);
          __m128 here = p + (read4(s.tables[1], c) - p) * frame_mix;
          if (s.fades) {
            const __m128 u = read4(s.tables[2], c);
            const __m128 next = u + (read4(s.tables[3], c) - u) * frame_mix;
            here = here + (next - here) * _mm_loadu_ps(r.level_mixes.data() + e);
          }
          _mm_storeu_ps(out.data() + e, here * g);
        }
        continue;
      }
      if (s.fades) {
        inside_all ? read_groups<true, 4>(s.tables.data(), mask, cells, groups, values)
                   : read_groups<false, 4>(s.tables.data(), mask, cells, groups, values);
      } else {
        inside_all ? read_groups<true, 2>(s.tables.data(), mask, cells, groups, values)
                   : read_groups<false, 2>(s.tables.data(), mask, cells, groups, values);
      }
      for (std::size_t q = 0; q < groups; ++q, e += 4) {
        const __m128 frame_mix = _mm_loadu_ps(r.frame_mixes.data() + e);
        __m128 here = first[q] + (second[q] - first[q]) * frame_mix;
        if (s.fades) {
          const __m128 next = upper[q] + (fourth[q] - upper[q]) * frame_mix;
          here = here + (next - here) * _mm_loadu_ps(r.level_mixes.data() + e);
        }
        _mm_storeu_ps(out.data() + e, here * g);
      }
    }
  }
  _mm256_zeroupper();  // the baseline tail, as before read_pair above
  read_run_scalar(s, r, gain, e, out);
}

#undef QZ_AVX2

#define QZ_AVX512 __attribute__((target("avx2,avx512f,avx512vl")))

// The conversions take every lane: their zero-masked forms with a full
// mask are the plain instructions, without the undefined sources of the
// unmasked intrinsics that GCC 12 warns of.
constexpr __mmask8 kAll = 0xFF;

// The cells of eight reads at once, each lane as `cells4` makes it.
struct Cells8 {
  alignas(32) std::int32_t k[8];
  std::int32_t mask = 0;
  bool inside = false;  // every k - 1 ..= k + 2 lies in the table
  __m512d half_t;
  __m512d t2;
  __m512d t3;
};

QZ_AVX512 inline Cells8 cells8(__m512d phase, std::size_t length) noexcept {
  const __m512d y = _mm512_mul_pd(_mm512_set1_pd(static_cast<double>(length)), _mm512_abs_pd(phase));
  const __m256i k = _mm512_maskz_cvttpd_epi32(kAll, y);
  const __m512d t = _mm512_sub_pd(y, _mm512_maskz_cvtepi32_pd(kAll, k));
  Cells8 c;
  _mm256_store_si256(reinterpret_cast<__m256i*>(c.k), k);
  c.mask = static_cast<std::int32_t>(length - 1);
  const __m256i inside =
      _mm256_and_si256(_mm256_cmpgt_epi32(k, _mm256_setzero_si256()),
                       _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(length - 2)), k));
  c.inside = _mm256_movemask_ps(_mm256_castsi256_ps(inside)) == 0xFF;
  c.half_t = _mm512_mul_pd(_mm512_set1_pd(0.5), t);
  c.t2 = _mm512_mul_pd(t, t);
  c.t3 = _mm512_mul_pd(c.t2, t);
  return c;
}

// One table's reads of eight cells, each lane as `read4` reads it: cells
// i and i + 4 share a row of taps, so that the transpose within each half
// gives every tap of the eight cells in order.
QZ_AVX512 inline __m256 read8(const float* table, const Cells8& c) noexcept {
  __m256 r[4];
  if (c.inside) {
    for (int i = 0; i < 4; ++i) {
      r[i] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(table + c.k[i] - 1)),
                                  _mm_loadu_ps(table + c.k[i + 4] - 1), 1);
    }
  } else {
    for (int i = 0; i < 4; ++i) {
      const std::int32_t k = c.k[i];
      const std::int32_t l = c.k[i + 4];
      r[i] =
          _mm256_setr_ps(table[(k - 1) & c.mask], table[k & c.mask], table[(k + 1) & c.mask], table[(k + 2) & c.mask],
                         table[(l - 1) & c.mask], table[l & c.mask], table[(l + 1) & c.mask], table[(l + 2) & c.mask]);
    }
  }
  const __m256 low01 = _mm256_unpacklo_ps(r[0], r[1]);
  const __m256 low23 = _mm256_unpacklo_ps(r[2], r[3]);
  const __m256 high01 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 high23 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m512d a = _mm512_maskz_cvtps_pd(kAll, _mm256_shuffle_ps(low01, low23, 0x44));
  const __m512d b = _mm512_maskz_cvtps_pd(kAll, _mm256_shuffle_ps(low01, low23, 0xEE));
  const __m512d cc = _mm512_maskz_cvtps_pd(kAll, _mm256_shuffle_ps(high01, high23, 0x44));
  const __m512d d = _mm512_maskz_cvtps_pd(kAll, _mm256_shuffle_ps(high01, high23, 0xEE));
  const __m512d value =
      b + c.half_t * (cc - a) + c.t2 * (a - 2.5 * b + 2.0 * cc - 0.5 * d) + c.t3 * (1.5 * (b - cc) + 0.5 * (d - a));
  return _mm512_maskz_cvtpd_ps(kAll, value);
}

// Eight reads at a time; a group with a phase outside [0, 1) (or not a
// number) takes the scalar form, the last reads the four-wide one.
QZ_AVX512 void read_run_avx512(const WavetableSelection& s, const WavetableReads& r, float gain,
                               std::span<float> out) noexcept {
  std::size_t e = 0;
  if (s.length > 0) {
    const __m256 g = _mm256_set1_ps(gain);
    for (; e + 8 <= out.size(); e += 8) {
      const __m512d phase = _mm512_loadu_pd(r.phases.data() + e);
      const __mmask8 inside = _mm512_cmp_pd_mask(phase, _mm512_setzero_pd(), _CMP_GE_OQ) &
                              _mm512_cmp_pd_mask(phase, _mm512_set1_pd(1.0), _CMP_LT_OQ);
      if (inside != 0xFF) {
        _mm256_zeroupper();  // read_pair is baseline code, as in read_run_avx2
        for (std::size_t i = e; i < e + 8; ++i) {
          out[i] = read_weighed(s, r.phases[i], r.frame_mixes[i], s.fades ? r.level_mixes[i] : 0.0f) * gain;
        }
        continue;
      }
      const Cells8 c = cells8(phase, s.length);
      const __m256 frame_mix = _mm256_loadu_ps(r.frame_mixes.data() + e);
      const __m256 first = read8(s.tables[0], c);
      __m256 here = first + (read8(s.tables[1], c) - first) * frame_mix;
      if (s.fades) {
        const __m256 upper = read8(s.tables[2], c);
        const __m256 next = upper + (read8(s.tables[3], c) - upper) * frame_mix;
        here = here + (next - here) * _mm256_loadu_ps(r.level_mixes.data() + e);
      }
      _mm256_storeu_ps(out.data() + e, here * g);
    }
  }
  if (e == out.size()) return;
  const WavetableReads rest{r.phases.subspan(e), r.frame_mixes.subspan(e),
                            s.fades ? r.level_mixes.subspan(e) : r.level_mixes};
  read_run_avx2(s, rest, gain, out.subspan(e));
}

#undef QZ_AVX512

// Before this file's dynamic initialisation the scalar form is used, which
// gives the same results.
const WavetableKernel kBest = best_wavetable_kernel();

}  // namespace

WavetableKernel best_wavetable_kernel() noexcept {
  const cpu::Features& f = cpu::features();
  if (f.avx2 && f.fma && f.avx512f && f.avx512vl) return WavetableKernel::avx512;
  return f.avx2 && f.fma ? WavetableKernel::avx2 : WavetableKernel::scalar;
}

Result<WavetableBankLayout, StorageLayoutError> WavetableBank::layout(const WavetableSpec& bank) {
  const auto& frames = bank.frames;
  if (frames.empty() || frames.size() > kMaxWavetableFrames) return std::unexpected(StorageLayoutError::InvalidShape);
  const std::uint64_t s = frames.front().size();
  if (!std::has_single_bit(s) || s < kWavetableFrameSizeRange[0] || s > kWavetableFrameSizeRange[1]) {
    return std::unexpected(StorageLayoutError::InvalidShape);
  }
  if (frames.size() * s > kMaxWavetableSamples) return std::unexpected(StorageLayoutError::InvalidShape);
  for (const auto& frame : frames) {
    if (frame.size() != s || !std::all_of(frame.begin(), frame.end(), admitted_sample)) {
      return std::unexpected(StorageLayoutError::InvalidShape);
    }
  }
  const std::uint64_t levels = static_cast<std::uint64_t>(std::bit_width(s)) - 2;  // log2(s) - 1
  auto size = dsp::array_size<WavetableLevel>(levels);
  auto level_frames = dsp::array_size<std::vector<float>>(frames.size());
  auto table = dsp::array_size<float>(s);
  if (!size || !level_frames || !table) return std::unexpected(StorageLayoutError::CapacityOverflow);
  StorageSize total = *size;
  for (std::uint64_t level = 0; level < levels; ++level) {
    auto sum = StorageSize::plus(total, *level_frames);
    for (std::size_t f = 0; sum && f < frames.size(); ++f) sum = StorageSize::plus(*sum, *table);
    if (!sum) return std::unexpected(sum.error());
    total = *sum;
  }
  return WavetableBankLayout{levels, frames.size(), s, total};
}

WavetableBank WavetableBank::make(const WavetableSpec& bank) {
  auto planned = layout(bank);
  QZ_CHECK(planned.has_value(), "validated wavetable construction shape");
  return build_in(*planned, bank, {});
}

WavetableBank WavetableBank::build_in(const WavetableBankLayout& layout, const WavetableSpec& bank,
                                      dsp::SynthesisReservation reservation) {
  if (!reservation.empty()) {
    QZ_CHECK(reservation.size() == layout.size,
             "complete wavetable payload reservation: StorageSize { bytes: %llu, allocations: %llu } != StorageSize "
             "{ bytes: %llu, allocations: %llu }",
             static_cast<unsigned long long>(reservation.bytes()),
             static_cast<unsigned long long>(reservation.allocations()),
             static_cast<unsigned long long>(layout.size.bytes),
             static_cast<unsigned long long>(layout.size.allocations));
  }
  QZ_CHECK(layout.frames == bank.frames.size() && layout.frame_size == bank.frames.front().size(),
           "planned wavetable shape");
  WavetableBank out;
  out.id_ = bank.id;
  out.levels_ = wavetable_mip_levels(layout.levels, bank);
  out.storage_ = std::move(reservation);
  return out;
}

std::vector<WavetableLevel> wavetable_mip_levels(std::uint64_t levels, const WavetableSpec& bank) {
  const std::size_t n = bank.frames.front().size();
  const fft::PreparedFft<float> plan(n);
  // The spectra are working storage of the build, not part of the bank.
  std::vector<std::vector<float>> real(bank.frames.size());
  std::vector<std::vector<float>> imag(bank.frames.size());
  for (std::size_t j = 0; j < bank.frames.size(); ++j) {
    QZ_CHECK(bank.frames[j].size() >= n, "index out of range: wavetable frame %zu holds %zu of %zu samples", j,
             bank.frames[j].size(), n);
    real[j].assign(bank.frames[j].begin(), bank.frames[j].begin() + static_cast<std::ptrdiff_t>(n));
    imag[j].assign(n, 0.0f);
    plan.forward_whole(real[j], imag[j]);
  }
  std::vector<WavetableLevel> out;
  out.reserve(levels);
  std::size_t limit = n / 2 - 1;
  for (std::uint64_t level = 0; level < levels; ++level) {
    WavetableLevel entry;
    entry.highest_harmonic = static_cast<float>(limit);
    entry.frames.reserve(bank.frames.size());
    for (std::size_t j = 0; j < bank.frames.size(); ++j) {
      std::vector<float> re(real[j]);
      std::vector<float> im(imag[j]);
      re[0] = 0.0f;
      im[0] = 0.0f;
      std::fill(re.begin() + static_cast<std::ptrdiff_t>(limit + 1), re.end() - static_cast<std::ptrdiff_t>(limit),
                0.0f);
      std::fill(im.begin() + static_cast<std::ptrdiff_t>(limit + 1), im.end() - static_cast<std::ptrdiff_t>(limit),
                0.0f);
      plan.inverse_whole(re, im);
      entry.frames.push_back(std::move(re));
    }
    out.push_back(std::move(entry));
    if (limit > 1) limit /= 2;
  }
  return out;
}

float WavetableBank::read_frames(std::span<const std::vector<float>> frames, double phase, float position) noexcept {
  const WavetableFramePick pick = pick_wavetable_frames(frames.size(), position);
  QZ_CHECK(frames[pick.i].size() == frames[pick.j].size(), "wavetable frames of one length");
  WavetableSelection s;
  s.tables = {frames[pick.i].data(), frames[pick.j].data(), frames[pick.i].data(), frames[pick.j].data()};
  s.length = frames[pick.i].size();
  s.frame_mix = pick.mix;
  return read_selected(s, phase);
}

float WavetableBank::read(double phase, float position, float frequency, float sample_rate) const noexcept {
  return read_selected(select(position, frequency, sample_rate), phase);
}

WavetableSelection WavetableBank::select(float position, float frequency, float sample_rate) const noexcept {
  return select_frames(choose_level(frequency, sample_rate), position);
}

WavetableLevelChoice WavetableBank::choose_level(float frequency, float sample_rate) const noexcept {
  if (!std::isfinite(sample_rate) || !(sample_rate > 0.0f) || levels_.empty()) return {};
  float f = std::fabs(frequency);
  if (!std::isfinite(f)) f = 0.0f;
  const float limit = 0.45f * sample_rate;
  std::size_t g = 0;
  while (g + 1 < levels_.size() && levels_[g].highest_harmonic * f > limit) ++g;
  if (g + 1 == levels_.size()) return {&levels_[g], nullptr, 0.0f};
  const float lower = g > 0 ? limit / levels_[g - 1].highest_harmonic : limit / levels_[g].highest_harmonic * 0.5f;
  const float upper = limit / levels_[g].highest_harmonic;
  const float span = upper - lower;
  const float w = span > 0.0f ? std::clamp((f - lower) / span, 0.0f, 1.0f) : 0.0f;
  return {&levels_[g], &levels_[g + 1], w};
}

WavetableSelection WavetableBank::select_frames(const WavetableLevelChoice& choice, float position) noexcept {
  if (choice.level == nullptr) return {};
  const WavetableFramePick pick = pick_wavetable_frames(choice.level->frames.size(), position);
  return select_pair(choice, pick.i, pick.j, pick.mix);
}

float WavetableBank::read_selected(const WavetableSelection& s, double phase) noexcept {
  return read_weighed(s, phase, s.frame_mix, s.level_mix);
}

void WavetableBank::read_run(const WavetableSelection& tables, const WavetableReads& reads, float gain,
                             std::span<float> out) noexcept {
  read_run(kBest, tables, reads, gain, out);
}

void WavetableBank::read_run(WavetableKernel kernel, const WavetableSelection& tables, const WavetableReads& reads,
                             float gain, std::span<float> out) noexcept {
  QZ_CHECK(reads.phases.size() >= out.size() && reads.frame_mixes.size() >= out.size() &&
               (!tables.fades || reads.level_mixes.size() >= out.size()),
           "wavetable run reads");
  switch (kernel) {
    case WavetableKernel::scalar: return read_run_scalar(tables, reads, gain, 0, out);
    case WavetableKernel::avx2: return read_run_avx2(tables, reads, gain, out);
    case WavetableKernel::avx512: return read_run_avx512(tables, reads, gain, out);
  }
}

std::optional<std::vector<std::vector<FrameMoments>>> WavetableBank::moment_trees(
    std::span<const WavetableMipLevel> geometry, std::span<const WavetableStorage::Level> levels) {
  if (geometry.size() != levels.size()) return std::nullopt;
  std::vector<std::vector<FrameMoments>> out;
  out.reserve(levels.size());
  for (std::size_t g = 0; g < levels.size(); ++g) {
    std::vector<FrameMoments> frames;
    frames.reserve(levels[g].tables.frames.size());
    for (const dsp::PeriodicTable& table : levels[g].tables.frames) {
      const bool finite = std::all_of(table.rows.begin(), table.rows.end(), [](const dsp::PeriodicRow& row) {
        return std::all_of(row.c.begin(), row.c.end(), [](double c) { return std::isfinite(c); });
      });
      constexpr double kInf = std::numeric_limits<double>::infinity();
      const dsp::RealInterval bounds =
          finite && !table.rows.empty() ? dsp::enclosure::hull(table.rows) : dsp::RealInterval{-kInf, kInf};
      auto tree = dsp::MomentTree::build(table.rows, geometry[g].points);
      if (!tree) return std::nullopt;
      frames.push_back({std::move(*tree), bounds});
    }
    out.push_back(std::move(frames));
  }
  return out;
}

Result<std::vector<dsp::SharedBacking<WavetableBank>>, std::string> WavetableBanks::index(
    std::span<const WavetableSpec> banks) {
  auto sorted = wavetable_bank::validate(banks);
  if (!sorted) return std::unexpected(std::move(sorted.error()));
  std::vector<dsp::SharedBacking<WavetableBank>> out;
  out.reserve(sorted->size());
  for (const WavetableSpec* bank : *sorted) {
    out.push_back(dsp::SharedBacking<WavetableBank>::from_reservation({}, WavetableBank::make(*bank)));
  }
  return out;
}

std::uint64_t WavetableBanks::payload_bytes(std::span<const dsp::SharedBacking<WavetableBank>> banks) noexcept {
  std::uint64_t bytes = 0;
  for (const auto& bank : banks) {
    for (const WavetableLevel& level : bank->levels()) {
      for (const auto& frame : level.frames) bytes += 4 * frame.size();
    }
  }
  return bytes;
}

}  // namespace qz::synth
