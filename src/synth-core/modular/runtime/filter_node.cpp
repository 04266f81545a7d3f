#include "synth-core/modular/runtime/filter_node.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include <immintrin.h>  // SSE2 (the x86-64 baseline); AVX for the members chosen at run time

#include "base/check.hpp"
#include "filter-core/elementary/library_double.hpp"
#include "filter-core/elementary/library_float.hpp"
#include "platform/cpu/cpu.hpp"
#include "synth-core/modular/runtime/output_limit.hpp"
#include "synth-core/modular/runtime/strided_copy.hpp"

namespace qz::synth {

namespace {

bool same_bits(float a, float b) noexcept { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

float cached_ratio(ConversionCache& cache, float semitones) noexcept {
  const float s = std::clamp(semitones, -192.0f, 192.0f);
  if (!same_bits(s, cache.key)) {
    cache.key = s;
    cache.value = std::exp2(s / 12.0f);
  }
  return cache.value;
}

float cached_gain(ConversionCache& cache, float db) noexcept {
  const float d = std::isfinite(db) ? std::clamp(db, -96.0f, 24.0f) : 0.0f;
  if (!same_bits(d, cache.key)) {
    cache.key = d;
    cache.value = std::pow(10.0f, d / 20.0f);
  }
  return cache.value;
}

bool same_bits(double a, double b) noexcept {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

double cached_ratio(WideConversionCache& cache, double semitones) noexcept {
  const double s = std::clamp(semitones, -192.0, 192.0);
  if (!same_bits(s, cache.key)) {
    cache.key = s;
    cache.value = std::exp2(s / 12.0);
  }
  return cache.value;
}

double cached_gain(WideConversionCache& cache, double db, double lo, double hi) noexcept {
  const double d = std::isfinite(db) ? std::clamp(db, lo, hi) : 0.0;
  if (!same_bits(d, cache.key)) {
    cache.key = d;
    cache.value = std::pow(10.0, d / 20.0);
  }
  return cache.value;
}

// Whether `now` holds the bits of the request kept in `last`; if not, keeps it.
template <class T>
bool repeated_request(std::array<T, 5>& last, bool& requested, const std::array<T, 5>& now) noexcept {
  if (requested && std::memcmp(last.data(), now.data(), sizeof now) == 0) return true;
  last = now;
  requested = true;
  return false;
}

}  // namespace

SvfNode SvfNode::make(float sample_rate, std::uint8_t response) noexcept {
  SvfNode s;
  s.svf = filter::SvfCoefficientsF32(sample_rate);
  s.response = response;
  return s;
}

float SvfNode::process(SvfNode& s, std::span<const float> c, std::span<const float> in, float note) noexcept {
  QZ_CHECK(c.size() >= 3 && in.size() >= 3, "filter node ports");
  const float e = std::clamp((note - 60.0f) * c[2] + in[1], -192.0f, 192.0f);
  if (!same_bits(e, s.exponent)) {
    s.exponent = e;
    s.ratio = std::exp2(e / 12.0f);
  }
  s.svf.set_cutoff_resonance(c[0] * s.ratio, c[1] + in[2]);
  const float x = in[0];
  const filter::SvfTaps<float> taps = s.svf.step(x);
  switch (s.response) {
    case 1: return taps.v1;
    case 2: return x - s.svf.k() * taps.v1 - taps.v2;
    default: return taps.v2;
  }
}

namespace {

const bool kSvfHeldRows = cpu::features().avx;

// The steps of a chunk whose requests all repeat the one the filter was
// just given: step() over x[i x x_stride] for i in [0, m) on its tuning,
// epoch i's response (Response as SvfNode's) into out[i x stride]. The
// AVX encoding of the same scalar binary32 operations, three operands each.
template <std::uint8_t Response>
[[gnu::target("avx")]] void svf_held_rows(filter::SvfCoefficientsF32& svf, const float* x, std::size_t x_stride,
                                          std::size_t m, float* out, std::size_t stride) noexcept {
  float ic1 = svf.ic1();
  float ic2 = svf.ic2();
  const float a1 = svf.a1(), a2 = svf.a2(), a3 = svf.a3(), k = svf.k();
  for (const float* end = x + m * x_stride; x != end; x += x_stride, out += stride) {
    const filter::SvfTaps<float> taps = filter::SvfCoefficientsF32::step_tuned(*x, ic1, ic2, a1, a2, a3);
    if constexpr (Response == 1) {
      *out = taps.v1;
    } else if constexpr (Response == 2) {
      *out = *x - k * taps.v1 - taps.v2;
    } else {
      *out = taps.v2;
    }
  }
  svf.set_states(ic1, ic2);
}

// svf_held_rows() of SvfNode's response.
[[gnu::target("avx")]] void svf_held_response(SvfNode& s, const float* x, std::size_t x_stride, std::size_t m,
                                              float* out, std::size_t stride) noexcept {
  switch (s.response) {
    case 1: svf_held_rows<1>(s.svf, x, x_stride, m, out, stride); break;
    case 2: svf_held_rows<2>(s.svf, x, x_stride, m, out, stride); break;
    default: svf_held_rows<0>(s.svf, x, x_stride, m, out, stride); break;
  }
}

// Whether the first m rows of three inputs (audio, cutoff offset,
// resonance offset) repeat row 0's two offsets and the first m notes note
// 0, by their bits: the last row first (a run that moves has most likely
// moved there), then four rows in three loads, each against row 0's
// offsets where the offsets lie.
bool same_rows3(const float* rows, const float* notes, std::size_t m) noexcept {
  const float o = rows[1], r = rows[2];
  const float* last = rows + 3 * (m - 1);
  if (!same_bits(last[1], o) || !same_bits(last[2], r) || !same_bits(notes[m - 1], notes[0])) return false;
  const __m128 p0 = _mm_set_ps(0.0f, r, o, 0.0f);
  const __m128 p1 = _mm_set_ps(o, 0.0f, r, o);
  const __m128 p2 = _mm_set_ps(r, o, 0.0f, r);
  const __m128 m0 = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, 0));
  const __m128 m1 = _mm_castsi128_ps(_mm_set_epi32(-1, 0, -1, -1));
  const __m128 m2 = _mm_castsi128_ps(_mm_set_epi32(-1, -1, 0, -1));
  const __m128 note = _mm_set1_ps(notes[0]);
  __m128 differ = _mm_setzero_ps();
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) {
    const float* at = rows + 3 * i;
    differ = _mm_or_ps(differ, _mm_and_ps(_mm_xor_ps(_mm_loadu_ps(at), p0), m0));
    differ = _mm_or_ps(differ, _mm_and_ps(_mm_xor_ps(_mm_loadu_ps(at + 4), p1), m1));
    differ = _mm_or_ps(differ, _mm_and_ps(_mm_xor_ps(_mm_loadu_ps(at + 8), p2), m2));
    differ = _mm_or_ps(differ, _mm_xor_ps(_mm_loadu_ps(notes + i), note));
  }
  bool same = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(differ), _mm_setzero_si128())) == 0xffff;
  for (; i < m && same; ++i) {
    same = same_bits(rows[3 * i + 1], o) && same_bits(rows[3 * i + 2], r) && same_bits(notes[i], notes[0]);
  }
  return same;
}

// Whether the first m resonance requests all hold the first one's bits.
bool same_requests(const float* resonances, std::size_t m) noexcept {
  const __m128i first = _mm_set1_epi32(std::bit_cast<std::int32_t>(resonances[0]));
  std::size_t i = 0;
  __m128i same = _mm_set1_epi32(-1);
  for (; i + 4 <= m; i += 4) {
    same =
        _mm_and_si128(same, _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(resonances + i)), first));
  }
  bool held = _mm_movemask_ps(_mm_castsi128_ps(same)) == 0xf;
  for (; i < m; ++i) held = held && same_bits(resonances[i], resonances[0]);
  return held;
}

}  // namespace

namespace {

constexpr std::size_t kSvfChunk = 32;

// A chunk's requests as process_run makes them.
struct SvfRequests {
  // Index 0 holds the cache's key before the chunk.
  alignas(16) std::array<float, kSvfChunk + 4> exponents;
  alignas(16) std::array<float, kSvfChunk> powers;
  std::array<float, kSvfChunk> cutoffs;
  std::array<float, kSvfChunk> resonances;
};

enum class SvfChunk : std::uint8_t {
  held_rows,  // every epoch makes the request the filter was just given; the audio read in place
  held,       // the same, the audio in x
  varied,     // cutoffs, resonances and x hold every epoch's request
};

// The requests of a chunk of m (at most 32) epochs of process_run: epoch
// i's inputs from rows[i x in_stride], its controls from c[i x c_stride],
// its note notes[i], its audio into x[i] (unless held_rows). A held chunk
// leaves the filter tuned to its request; a varied one leaves the ratio
// cache as its last epoch leaves it.
[[gnu::always_inline]] inline SvfChunk svf_requests(SvfNode& s, const float* rows, std::size_t in_stride,
                                                    const float* c, std::size_t c_stride, const float* notes,
                                                    std::size_t m, SvfRequests& a, float* x) noexcept {
  if (c_stride == 0 && in_stride == 3 && kSvfHeldRows) {
    // Rows of the three inputs alone that repeat the first one's offsets
    // and note, whose exponent is the cache's: every epoch makes the
    // first one's request, as below, its audio read in place.
    if (same_rows3(rows, notes, m) &&
        same_bits(std::clamp((notes[0] - 60.0f) * c[2] + rows[1], -192.0f, 192.0f), s.exponent)) {
      s.svf.set_cutoff_resonance(c[0] * s.ratio, c[1] + rows[2]);
      return SvfChunk::held_rows;
    }
  }
  a.exponents[0] = s.exponent;
  if (c_stride == 0) {
    // One control row: its values loaded once.
    const float cutoff = c[0];
    const float resonance = c[1];
    const float tracking = c[2];
    std::size_t i = 0;
    if (in_stride == 3) {
      // Rows of the three inputs alone: four rows in three loads, turned
      // into lanes. std::clamp's bounds by the vector maximum and minimum
      // with the value second, which a NaN passes through as std::clamp
      // passes it.
      for (; i + 4 <= m; i += 4) {
        const float* at = rows + i * 3;
        const __m128 r0 = _mm_loadu_ps(at);
        const __m128 r1 = _mm_loadu_ps(at + 4);
        const __m128 r2 = _mm_loadu_ps(at + 8);
        const __m128 inputs =
            _mm_shuffle_ps(r0, _mm_shuffle_ps(r1, r2, _MM_SHUFFLE(0, 1, 0, 2)), _MM_SHUFFLE(2, 0, 3, 0));
        const __m128 offsets = _mm_shuffle_ps(_mm_shuffle_ps(r0, r1, _MM_SHUFFLE(0, 0, 0, 1)),
                                              _mm_shuffle_ps(r1, r2, _MM_SHUFFLE(0, 2, 0, 3)), _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 resonance_offsets =
            _mm_shuffle_ps(_mm_shuffle_ps(r0, r1, _MM_SHUFFLE(0, 1, 0, 2)),
                           _mm_shuffle_ps(r2, r2, _MM_SHUFFLE(0, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 key = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(notes + i), _mm_set1_ps(60.0f)), _mm_set1_ps(tracking));
        _mm_storeu_ps(a.exponents.data() + 1 + i,
                      _mm_min_ps(_mm_set1_ps(192.0f), _mm_max_ps(_mm_set1_ps(-192.0f), _mm_add_ps(key, offsets))));
        _mm_storeu_ps(a.cutoffs.data() + i, _mm_set1_ps(cutoff));
        _mm_storeu_ps(a.resonances.data() + i, _mm_add_ps(_mm_set1_ps(resonance), resonance_offsets));
        _mm_storeu_ps(x + i, inputs);
      }
    }
    for (; i < m; ++i) {
      const float* ini = rows + i * in_stride;
      a.exponents[1 + i] = std::clamp((notes[i] - 60.0f) * tracking + ini[1], -192.0f, 192.0f);
      a.cutoffs[i] = cutoff;
      a.resonances[i] = resonance + ini[2];
      x[i] = ini[0];
    }
  } else {
    for (std::size_t i = 0; i < m; ++i) {
      const float* ci = c + i * c_stride;
      const float* ini = rows + i * in_stride;
      a.exponents[1 + i] = std::clamp((notes[i] - 60.0f) * ci[2] + ini[1], -192.0f, 192.0f);
      a.cutoffs[i] = ci[0];
      a.resonances[i] = ci[1] + ini[2];
      x[i] = ini[0];
    }
  }
  for (std::size_t i = m; i % 4 != 0; ++i) a.exponents[1 + i] = a.exponents[m];
  // process()'s cache misses: an epoch whose exponent has other bits
  // than the one before.
  std::uint32_t fresh = 0;
  for (std::size_t i = 0; i < m; i += 4) {
    const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.exponents.data() + 1 + i));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.exponents.data() + i));
    const __m128i same = _mm_cmpeq_epi32(now, before);
    fresh |= static_cast<std::uint32_t>(~_mm_movemask_ps(_mm_castsi128_ps(same)) & 0xf) << i;
  }
  if (fresh == 0 && c_stride == 0 && kSvfHeldRows && same_requests(a.resonances.data(), m)) {
    // Every epoch makes the first one's request: the first tunes the
    // filter (or finds it tuned) and the others leave it as they find it.
    s.svf.set_cutoff_resonance(c[0] * s.ratio, a.resonances[0]);
    return SvfChunk::held;
  }
  if (fresh == 0) {
    std::fill_n(a.powers.begin(), m, s.ratio);
  } else {
    // Every epoch's ratio from its own exponent: a hit's exponent has
    // the bits of the last miss's, so the same ratio; the hits before
    // the chunk's first miss keep the cache's.
    for (std::size_t i = 0; i < m; i += 4) {
      _mm_store_ps(a.powers.data() + i, _mm_div_ps(_mm_loadu_ps(a.exponents.data() + 1 + i), _mm_set1_ps(12.0f)));
    }
    filter::elementary::library_exp2_run(std::span<const float>(a.powers).first(m),
                                         std::span<float>(a.powers).first(m));
    const auto first_miss = static_cast<std::size_t>(std::countr_zero(fresh));
    std::fill_n(a.powers.begin(), first_miss, s.ratio);
    s.exponent = a.exponents[m];
    s.ratio = a.powers[m - 1];
  }
  for (std::size_t i = 0; i < m; ++i) a.cutoffs[i] *= a.powers[i];
  return SvfChunk::varied;
}

}  // namespace

void SvfNode::process_run(SvfNode& s, std::span<const float> in, std::size_t in_stride, std::span<const float> c,
                          std::size_t c_stride, std::span<const float> notes, std::span<float> out,
                          std::size_t out_stride) noexcept {
  const std::size_t n = notes.size();
  QZ_CHECK(in_stride >= 3 && c.size() >= 3 && out_stride >= 1, "filter node ports");
  QZ_CHECK(n == 0 || ((n - 1) * in_stride + 3 <= in.size() && (n - 1) * c_stride + 3 <= c.size() &&
                      (n - 1) * out_stride + 1 <= out.size()),
           "filter run rows within their storage");
  SvfRequests a;
  std::array<float, kSvfChunk> x;
  std::array<float, kSvfChunk> v1;
  std::array<float, kSvfChunk> v2;
  std::array<float, kSvfChunk> k;
  for (std::size_t first = 0; first < n; first += kSvfChunk) {
    const std::size_t m = std::min(kSvfChunk, n - first);
    const float* rows = in.data() + first * in_stride;
    float* o = out.data() + first * out_stride;
    switch (
        svf_requests(s, rows, in_stride, c.data() + first * c_stride, c_stride, notes.data() + first, m, a, x.data())) {
      case SvfChunk::held_rows: svf_held_response(s, rows, 3, m, o, out_stride); continue;
      case SvfChunk::held: svf_held_response(s, x.data(), 1, m, o, out_stride); continue;
      case SvfChunk::varied: break;
    }
    s.svf.run_cutoff_resonance(std::span<const float>(a.cutoffs).first(m),
                               std::span<const float>(a.resonances).first(m), std::span<const float>(x).first(m),
                               std::span(v1).first(m), std::span(v2).first(m), std::span(k).first(m));
    switch (s.response) {
      case 1:
        for (std::size_t i = 0; i < m; ++i) o[i * out_stride] = v1[i];
        break;
      case 2:
        for (std::size_t i = 0; i < m; ++i) o[i * out_stride] = x[i] - k[i] * v1[i] - v2[i];
        break;
      default:
        for (std::size_t i = 0; i < m; ++i) o[i * out_stride] = v2[i];
        break;
    }
  }
}

namespace {

constexpr std::size_t kSvfLanes = 8;

// A group chunk's arrays, lane j's epoch i at [j][i].
struct SvfLanes {
  alignas(32) std::array<std::array<float, kSvfChunk>, kSvfLanes> x;
  alignas(32) std::array<std::array<float, kSvfChunk>, kSvfLanes> a1;
  alignas(32) std::array<std::array<float, kSvfChunk>, kSvfLanes> a2;
  alignas(32) std::array<std::array<float, kSvfChunk>, kSvfLanes> a3;
};

struct SvfTapLanes {
  alignas(32) std::array<std::array<float, kSvfChunk>, kSvfLanes> v1;
  alignas(32) std::array<std::array<float, kSvfChunk>, kSvfLanes> v2;
};

// Rows r[0 .. 8) become columns: lane j of r[e] after is lane e of r[j]
// before.
[[gnu::target("avx"), gnu::always_inline]] inline void transpose8(__m256 (&r)[8]) noexcept {
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
  const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
  const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]);
  const __m256 t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]);
  const __m256 t7 = _mm256_unpackhi_ps(r[6], r[7]);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
  r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
  r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
  r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
  r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
  r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
  r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
  r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
  r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// Epochs i0 .. i0 + 8 of the eight lanes' arrays, epoch e's lanes in r[e].
[[gnu::target("avx"), gnu::always_inline]] inline void load_epochs8(
    const std::array<std::array<float, kSvfChunk>, kSvfLanes>& a, std::size_t i0, __m256 (&r)[8]) noexcept {
  for (std::size_t j = 0; j < kSvfLanes; ++j) r[j] = _mm256_load_ps(a[j].data() + i0);
  transpose8(r);
}

// step_tuned() of every lane j over epochs [0, m) on the states ic1[j],
// ic2[j], epoch i with the coefficients a1[j][i], a2[j][i], a3[j][i], its
// taps into v1[j][i], v2[j][i]: the eight lanes side by side in AVX lanes,
// each with the scalar binary32 operations in their order.
[[gnu::target("avx")]] void svf_lane_steps(const SvfLanes& l, std::size_t m, std::array<float, kSvfLanes>& ic1,
                                           std::array<float, kSvfLanes>& ic2, SvfTapLanes& taps) noexcept {
  __m256 s1 = _mm256_loadu_ps(ic1.data());
  __m256 s2 = _mm256_loadu_ps(ic2.data());
  const __m256 two = _mm256_set1_ps(2.0f);
  for (std::size_t i0 = 0; i0 < m; i0 += 8) {
    __m256 x[8];
    __m256 a1[8];
    __m256 a2[8];
    __m256 a3[8];
    load_epochs8(l.x, i0, x);
    load_epochs8(l.a1, i0, a1);
    load_epochs8(l.a2, i0, a2);
    load_epochs8(l.a3, i0, a3);
    __m256 v1[8];
    __m256 v2[8];
    const std::size_t count = std::min<std::size_t>(8, m - i0);
    for (std::size_t e = 0; e < 8; ++e) {
      const __m256 v3 = _mm256_sub_ps(x[e], s2);
      v1[e] = _mm256_add_ps(_mm256_mul_ps(a1[e], s1), _mm256_mul_ps(a2[e], v3));
      v2[e] = _mm256_add_ps(_mm256_add_ps(s2, _mm256_mul_ps(a2[e], s1)), _mm256_mul_ps(a3[e], v3));
      if (e < count) {
        s1 = _mm256_sub_ps(_mm256_mul_ps(two, v1[e]), s1);
        s2 = _mm256_sub_ps(_mm256_mul_ps(two, v2[e]), s2);
      }
    }
    transpose8(v1);
    transpose8(v2);
    for (std::size_t j = 0; j < kSvfLanes; ++j) {
      _mm256_store_ps(taps.v1[j].data() + i0, v1[j]);
      _mm256_store_ps(taps.v2[j].data() + i0, v2[j]);
    }
  }
  _mm256_storeu_ps(ic1.data(), s1);
  _mm256_storeu_ps(ic2.data(), s2);
}

// from[i] into to[i x width] for i < m.
void put_column(const float* from, std::size_t m, float* to, std::size_t width) noexcept {
  copy_strided(from, 1, to, width, m);
}

// One run alone through process_run, its notes from its contexts.
void svf_rows_alone(const SvfNode::Rows& r) noexcept {
  std::array<float, kSvfChunk> notes;
  const std::size_t n = r.contexts.size();
  for (std::size_t first = 0; first < n; first += kSvfChunk) {
    const std::size_t m = std::min(kSvfChunk, n - first);
    for (std::size_t i = 0; i < m; ++i) notes[i] = r.contexts[first + i].values[1];
    SvfNode::process_run(*r.state, r.in.subspan(first * r.in_stride, (m - 1) * r.in_stride + 3), r.in_stride,
                         r.c.subspan(first * r.c_stride), r.c_stride, std::span<const float>(notes).first(m),
                         r.out.subspan(first * r.width, (m - 1) * r.width + 1), r.width);
  }
}

// m epochs rounded up to whole groups of eight, as svf_lane_steps reads them.
constexpr std::size_t whole_groups(std::size_t m) noexcept { return (m + 7) / 8 * 8; }

// Zeros in lanes [from, kSvfLanes) of epochs [begin, end) of each of the
// arrays of l.
void clear_svf_lanes(SvfLanes& l, std::size_t from, std::size_t begin, std::size_t end) noexcept {
  for (std::size_t j = from; j < kSvfLanes; ++j) {
    for (auto* a : {&l.x, &l.a1, &l.a2, &l.a3}) std::fill((*a)[j].data() + begin, (*a)[j].data() + end, 0.0f);
  }
}

// A held chunk's lane j: the filter's coefficients and damping in every
// epoch of the chunk's whole groups of eight (the steps read those; a
// last chunk's epochs past its end are cleared after), and with `rows`
// its audio from rows[i x 3] into x for i < m (held_rows reads it in
// place), four rows in three loads as svf_requests takes them.
[[gnu::target("avx")]] void held_svf_lane(SvfLanes& l, std::array<std::array<float, kSvfChunk>, kSvfLanes>& k,
                                          std::size_t j, std::size_t m, const filter::SvfCoefficientsF32& svf,
                                          const float* rows) noexcept {
  const __m256 b1 = _mm256_set1_ps(svf.a1()), b2 = _mm256_set1_ps(svf.a2()), b3 = _mm256_set1_ps(svf.a3());
  const __m256 damp = _mm256_set1_ps(svf.k());
  for (std::size_t i = 0; i < m; i += 8) {
    _mm256_store_ps(l.a1[j].data() + i, b1);
    _mm256_store_ps(l.a2[j].data() + i, b2);
    _mm256_store_ps(l.a3[j].data() + i, b3);
    _mm256_storeu_ps(k[j].data() + i, damp);
  }
  if (rows == nullptr) return;
  float* x = l.x[j].data();
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) {
    const float* at = rows + i * 3;
    const __m128 r0 = _mm_loadu_ps(at);
    const __m128 r1 = _mm_loadu_ps(at + 4);
    const __m128 r2 = _mm_loadu_ps(at + 8);
    _mm_storeu_ps(x + i, _mm_shuffle_ps(r0, _mm_shuffle_ps(r1, r2, _MM_SHUFFLE(0, 1, 0, 2)), _MM_SHUFFLE(2, 0, 3, 0)));
  }
  for (; i < m; ++i) x[i] = rows[i * 3];
}

// Runs of one length side by side: each chunk's requests lane by lane as
// process_run makes them, tuned without stepping, then the lanes' steps
// together and each lane's response as process_run gives it. Lanes past
// the runs step zeros; the steps read whole groups of eight epochs, so a
// last chunk's epochs past its end are zeros too (their taps are not read
// and they leave the states alone).
void svf_lanes(std::span<const SvfNode::Rows* const> runs) noexcept {
  const std::size_t n = runs[0]->contexts.size();
  SvfLanes l;
  clear_svf_lanes(l, runs.size(), 0, whole_groups(std::min(n, kSvfChunk)));
  SvfTapLanes taps;
  SvfRequests a;
  std::array<std::array<float, kSvfChunk>, kSvfLanes> k;
  std::array<float, kSvfChunk> notes;
  std::array<float, kSvfLanes> ic1{};
  std::array<float, kSvfLanes> ic2{};
  for (std::size_t j = 0; j < runs.size(); ++j) {
    ic1[j] = runs[j]->state->svf.ic1();
    ic2[j] = runs[j]->state->svf.ic2();
  }
  for (std::size_t first = 0; first < n; first += kSvfChunk) {
    const std::size_t m = std::min(kSvfChunk, n - first);
    for (std::size_t j = 0; j < runs.size(); ++j) {
      const SvfNode::Rows& r = *runs[j];
      SvfNode& s = *r.state;
      for (std::size_t i = 0; i < m; ++i) notes[i] = r.contexts[first + i].values[1];
      const float* rows = r.in.data() + first * r.in_stride;
      const SvfChunk chunk = svf_requests(s, rows, r.in_stride, r.c.data() + first * r.c_stride, r.c_stride,
                                          notes.data(), m, a, l.x[j].data());
      if (chunk == SvfChunk::varied) {
        s.svf.tune_cutoff_resonance(std::span<const float>(a.cutoffs).first(m),
                                    std::span<const float>(a.resonances).first(m), std::span(l.a1[j]).first(m),
                                    std::span(l.a2[j]).first(m), std::span(l.a3[j]).first(m), std::span(k[j]).first(m));
        continue;
      }
      held_svf_lane(l, k, j, m, s.svf, chunk == SvfChunk::held_rows ? rows : nullptr);
    }
    if (m % 8 != 0) clear_svf_lanes(l, 0, m, whole_groups(m));
    svf_lane_steps(l, m, ic1, ic2, taps);
    for (std::size_t j = 0; j < runs.size(); ++j) {
      const SvfNode::Rows& r = *runs[j];
      float* o = r.out.data() + first * r.width;
      const std::size_t width = r.width;
      const float* v1 = taps.v1[j].data();
      const float* v2 = taps.v2[j].data();
      switch (r.state->response) {
        case 1: put_column(v1, m, o, width); break;
        case 2: {
          const float* x = l.x[j].data();
          for (std::size_t i = 0; i < m; ++i) o[i * width] = x[i] - k[j][i] * v1[i] - v2[i];
          break;
        }
        default: put_column(v2, m, o, width); break;
      }
    }
  }
  for (std::size_t j = 0; j < runs.size(); ++j) runs[j]->state->svf.set_states(ic1[j], ic2[j]);
}

}  // namespace

void SvfNode::process_group(std::span<const Rows> runs) noexcept {
  constexpr std::size_t kMostRuns = 64;
  QZ_CHECK(runs.size() <= kMostRuns, "filter group within its lanes");
  for (const Rows& r : runs) {
    const std::size_t n = r.contexts.size();
    QZ_CHECK(r.state != nullptr && r.in_stride >= 3 && r.c.size() >= 3 && r.width >= 1 &&
                 (n == 0 || ((n - 1) * r.in_stride + 3 <= r.in.size() && (n - 1) * r.c_stride + 3 <= r.c.size() &&
                             (n - 1) * r.width + 1 <= r.out.size())),
             "filter run rows within their storage");
  }
  // Runs of one length, up to eight, side by side; a run of a length no
  // other has, alone.
  std::array<bool, kMostRuns> taken{};
  std::array<const Rows*, kSvfLanes> lanes;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (taken[i] || runs[i].contexts.empty()) continue;
    std::size_t count = 0;
    for (std::size_t j = i; j < runs.size() && count < kSvfLanes; ++j) {
      if (taken[j] || runs[j].contexts.size() != runs[i].contexts.size()) continue;
      taken[j] = true;
      lanes[count++] = &runs[j];
    }
    if (count == 1 || !kSvfHeldRows) {
      for (const Rows* r : std::span<const Rows* const>(lanes).first(count)) svf_rows_alone(*r);
    } else {
      svf_lanes(std::span<const Rows* const>(lanes).first(count));
    }
  }
}

StateVariableNode StateVariableNode::make(float sample_rate) noexcept {
  StateVariableNode s;
  s.svf = filter::SvfCoefficients(sample_rate);
  return s;
}

namespace {

// The outputs of a state-variable node's step: the first `count` (at most
// seven) into out.
[[gnu::always_inline]] inline void state_variable_outputs(const float* c, double x, const filter::SvfTaps<double>& taps,
                                                          double k, float out_gain, float* out,
                                                          std::size_t count) noexcept {
  const double bp = taps.v1;
  const double lp = taps.v2;
  const double hp = x - k * bp - lp;
  const float lp32 = static_cast<float>(lp);
  const float bp32 = static_cast<float>(bp);
  const float hp32 = static_cast<float>(hp);
  const float values[7] = {
      c[3] * lp32 + c[4] * bp32 + c[5] * hp32,
      lp32,
      bp32,
      hp32,
      static_cast<float>(lp + hp),
      static_cast<float>(lp + hp - k * bp),
      static_cast<float>(k * bp),
  };
  if (count >= 7) {
    for (std::size_t i = 0; i < 7; ++i) out[i] = values[i] * out_gain;
    return;
  }
  for (std::size_t i = 0; i < count; ++i) out[i] = values[i] * out_gain;
}

// All seven outputs of four steps from their inputs, taps, dampings, the
// lowpass, bandpass and highpass mix controls and the output gains, in
// lanes with state_variable_outputs()'s operations: lane j's row into
// rows[j]. `largest` keeps each lane's
// largest output magnitude bits (a NaN's above every number's).
[[gnu::target("avx2"), gnu::always_inline]] inline void state_variable_lanes(__m256d x, __m256d b, __m256d l, __m256d k,
                                                                             __m128 c3, __m128 c4, __m128 c5, __m128 g,
                                                                             float* const* rows,
                                                                             __m128i& largest) noexcept {
  const __m256d kb = _mm256_mul_pd(k, b);
  const __m256d hp = _mm256_sub_pd(_mm256_sub_pd(x, kb), l);
  const __m256d notch = _mm256_add_pd(l, hp);
  const __m128 lp32 = _mm256_cvtpd_ps(l);
  const __m128 bp32 = _mm256_cvtpd_ps(b);
  const __m128 hp32 = _mm256_cvtpd_ps(hp);
  const __m128 mixed = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c3, lp32), _mm_mul_ps(c4, bp32)), _mm_mul_ps(c5, hp32));
  __m128 o0 = _mm_mul_ps(mixed, g);
  __m128 o1 = _mm_mul_ps(lp32, g);
  __m128 o2 = _mm_mul_ps(bp32, g);
  __m128 o3 = _mm_mul_ps(hp32, g);
  __m128 o4 = _mm_mul_ps(_mm256_cvtpd_ps(notch), g);
  __m128 o5 = _mm_mul_ps(_mm256_cvtpd_ps(_mm256_sub_pd(notch, kb)), g);
  __m128 o6 = _mm_mul_ps(_mm256_cvtpd_ps(kb), g);
  __m128 o7 = _mm_setzero_ps();
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  for (const __m128 o : {o0, o1, o2, o3, o4, o5, o6}) {
    largest = _mm_max_epi32(largest, _mm_castps_si128(_mm_and_ps(o, magnitude)));
  }
  // Lanes to rows: outputs 0..3 and 4..6 by four-by-four transposes, the
  // second row stored as a pair and one.
  _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
  _MM_TRANSPOSE4_PS(o4, o5, o6, o7);
  const __m128 first[4] = {o0, o1, o2, o3};
  const __m128 rest[4] = {o4, o5, o6, o7};
  for (std::size_t j = 0; j < 4; ++j) {
    float* row = rows[j];
    _mm_storeu_ps(row, first[j]);
    _mm_storel_pi(reinterpret_cast<__m64*>(row + 4), rest[j]);
    _mm_store_ss(row + 6, _mm_movehl_ps(rest[j], rest[j]));
  }
}

// All seven outputs of four epochs of one node from their inputs, taps,
// dampings and output gains: epoch j's controls at c + j x c_stride, its
// row at out + j x out_stride.
[[gnu::target("avx2")]] void state_variable_outputs4(const float* c, std::size_t c_stride, const double* x,
                                                     const double* bp, const double* lp, const double* k,
                                                     const float* gains, float* out, std::size_t out_stride) noexcept {
  const auto control = [&](std::size_t i) {
    return _mm_set_ps(c[3 * c_stride + i], c[2 * c_stride + i], c[c_stride + i], c[i]);
  };
  float* const rows[4] = {out, out + out_stride, out + 2 * out_stride, out + 3 * out_stride};
  __m128i largest = _mm_setzero_si128();  // not read
  state_variable_lanes(_mm256_loadu_pd(x), _mm256_loadu_pd(bp), _mm256_loadu_pd(lp), _mm256_loadu_pd(k), control(3),
                       control(4), control(5), _mm_loadu_ps(gains), rows, largest);
}

const bool kStateVariableLanes = cpu::features().avx2;

// One epoch of the state-variable node on states the caller holds: the
// tuning and gains from the epoch's controls and inputs, the step, and the
// first `count` (at most seven) outputs into out.
[[gnu::always_inline]] inline void state_variable_epoch(StateVariableNode& s, const float* in, const float* c,
                                                        float note, double& ic1, double& ic2, float* out,
                                                        std::size_t count) noexcept {
  const float ratio = cached_ratio(s.tracking, (note - 60.0f) * c[2] + in[1]);
  s.svf.set_cutoff_q_f32(c[0] * ratio, c[1] + in[2]);
  const float in_gain = cached_gain(s.input_gain, c[6] + in[3]);
  const float out_gain = cached_gain(s.output_gain, c[7]);
  const double x = static_cast<double>(in_gain * in[0]);
  const filter::SvfTaps<double> taps = s.svf.step_held(x, ic1, ic2);
  state_variable_outputs(c, x, taps, s.svf.k(), out_gain, out, count);
}

// The key-tracking ratios of a chunk's epochs, as the cache gives them one
// by one: the epochs before the first whose clamped semitones have other
// bits than the one before take the cache's ratio, the rest exp2 of their
// own (a repeat's bits give its predecessor's ratio). `ratios` holds the
// clamped semitones on entry.
template <class T, class Cache>
void tracking_ratios(Cache& cache, std::span<T> ratios) noexcept {
  const std::size_t m = ratios.size();
  std::size_t first_miss = m;
  T key = cache.key;
  for (std::size_t e = 0; e < m; ++e) {
    if (!same_bits(ratios[e], key)) {
      first_miss = e;
      break;
    }
  }
  if (first_miss == m) {
    std::fill(ratios.begin(), ratios.end(), cache.value);
    return;
  }
  cache.key = ratios[m - 1];
  for (std::size_t e = first_miss; e < m; ++e) ratios[e] /= T(12);
  filter::elementary::library_exp2_run(std::span<const T>(ratios).subspan(first_miss), ratios.subspan(first_miss));
  std::fill_n(ratios.begin(), first_miss, cache.value);
  cache.value = ratios[m - 1];
}

}  // namespace

void StateVariableNode::process(StateVariableNode& s, std::span<const float> in, std::span<const float> c,
                                const PerformanceContext32& context, std::span<float> out) noexcept {
  QZ_CHECK(c.size() >= 8 && in.size() >= 4, "state-variable filter node ports");
  double ic1 = s.svf.ic1();
  double ic2 = s.svf.ic2();
  state_variable_epoch(s, in.data(), c.data(), context.values[1], ic1, ic2, out.data(),
                       std::min<std::size_t>(out.size(), 7));
  s.svf.set_states(ic1, ic2);
}

namespace {

constexpr std::size_t kStateVariableChunk = 32;

// Whether the filter is tuned to the request (cutoff, q) already: its
// clamped cutoff and damping are the filter's, as set_cutoff_q finds them
// when it leaves the filter as it is.
bool holds_request(const filter::SvfCoefficients& svf, double cutoff, double q) noexcept {
  return filter::svf_detail::sanitise_cutoff(cutoff, svf.sample_rate()) == svf.cutoff() &&
         1.0 / filter::svf_detail::sanitise_q(q) == svf.k();
}

// A chunk of a state-variable run, tuned for its steps: each epoch's input
// after the input gain, its damping, coefficients and output gain.
struct StateVariableChunk {
  std::array<double, kStateVariableChunk> x;
  std::array<double, kStateVariableChunk> k;
  std::array<double, kStateVariableChunk> a1;
  std::array<double, kStateVariableChunk> a2;
  std::array<double, kStateVariableChunk> a3;
  std::array<float, kStateVariableChunk> out_gains;
  // Every epoch's damping and coefficients are the first epoch's.
  bool held = false;
};

// The first epoch's damping and coefficients copied into the chunk's other
// m - 1 epochs.
inline void fill_held(StateVariableChunk& t, std::size_t m) noexcept {
  std::fill(t.k.begin() + 1, t.k.begin() + m, t.k[0]);
  std::fill(t.a1.begin() + 1, t.a1.begin() + m, t.a1[0]);
  std::fill(t.a2.begin() + 1, t.a2.begin() + m, t.a2[0]);
  std::fill(t.a3.begin() + 1, t.a3.begin() + m, t.a3[0]);
}

// The requests of m (at most kStateVariableChunk) epochs in order, as
// process() makes them one by one: epoch e's inputs at in + e x in_stride,
// its controls at c + e x c_stride, its note note(e). A chunk that repeats
// its first request is marked held, its first epoch's tuning copied into
// the others only with Fill. Without Fill, a chunk of one control row whose
// input gain sums all hold sets only its first epoch's output gain.
template <bool Fill, class Note>
[[gnu::always_inline]] inline void tune_state_variable(StateVariableNode& s, const float* in, std::size_t in_stride,
                                                       const float* c, std::size_t c_stride, Note note, std::size_t m,
                                                       StateVariableChunk& t) noexcept {
  std::array<float, kStateVariableChunk> ratios;
  std::array<double, kStateVariableChunk> cutoffs;
  std::array<double, kStateVariableChunk> qs;
  // The audio inputs of the epochs taken four at a time below.
  alignas(16) std::array<float, kStateVariableChunk> inputs;
  // The requests (set_cutoff_q_f32's, widened as it widens them), then
  // their tuning; the bits in which any epoch's semitones, Q or input gain
  // sum differ from the first's.
  const float semitones_key = std::clamp((note(0) - 60.0f) * c[2] + in[1], -192.0f, 192.0f);
  const float q_key = c[1] + in[2];
  const float gain_key = c[6] + in[3];
  std::uint32_t moved = 0;
  std::uint32_t gains_moved = 0;
  std::size_t done = 0;
  if (c_stride == 0) {
    // One control row: four epochs at a time, their input rows turned into
    // lanes (a row holds at least four inputs). std::clamp's bounds by the
    // vector maximum and minimum with the value second, which a NaN passes
    // through as std::clamp passes it.
    const __m128 semitones_bits = _mm_castsi128_ps(_mm_set1_epi32(std::bit_cast<std::int32_t>(semitones_key)));
    const __m128 q_bits = _mm_castsi128_ps(_mm_set1_epi32(std::bit_cast<std::int32_t>(q_key)));
    const __m128 gain_bits = _mm_castsi128_ps(_mm_set1_epi32(std::bit_cast<std::int32_t>(gain_key)));
    const auto same_as = [](__m128 a, __m128 b) {
      return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(a), _mm_castps_si128(b))));
    };
    int same = 0xf;
    int gains_same = 0xf;
    for (; done + 4 <= m; done += 4) {
      // The rows of epochs done .. done + 3, then lanes of their inputs.
      __m128 x = _mm_loadu_ps(in + done * in_stride);
      __m128 offset = _mm_loadu_ps(in + (done + 1) * in_stride);
      __m128 q_offset = _mm_loadu_ps(in + (done + 2) * in_stride);
      __m128 gain_offset = _mm_loadu_ps(in + (done + 3) * in_stride);
      _MM_TRANSPOSE4_PS(x, offset, q_offset, gain_offset);
      const __m128 notes = _mm_set_ps(note(done + 3), note(done + 2), note(done + 1), note(done));
      const __m128 semitones = _mm_min_ps(
          _mm_set1_ps(192.0f),
          _mm_max_ps(_mm_set1_ps(-192.0f),
                     _mm_add_ps(_mm_mul_ps(_mm_sub_ps(notes, _mm_set1_ps(60.0f)), _mm_set1_ps(c[2])), offset)));
      const __m128 q = _mm_add_ps(_mm_set1_ps(c[1]), q_offset);
      const __m128 gain = _mm_add_ps(_mm_set1_ps(c[6]), gain_offset);
      _mm_storeu_ps(ratios.data() + done, semitones);
      _mm_store_ps(inputs.data() + done, x);
      _mm_storeu_pd(qs.data() + done, _mm_cvtps_pd(q));
      _mm_storeu_pd(qs.data() + done + 2, _mm_cvtps_pd(_mm_movehl_ps(q, q)));
      same &= same_as(semitones, semitones_bits) & same_as(q, q_bits);
      gains_same &= same_as(gain, gain_bits);
    }
    moved = same == 0xf ? 0 : 1;
    gains_moved = gains_same == 0xf ? 0 : 1;
  }
  for (std::size_t e = done; e < m; ++e) {
    const float* ce = c + e * c_stride;
    const float* ie = in + e * in_stride;
    ratios[e] = std::clamp((note(e) - 60.0f) * ce[2] + ie[1], -192.0f, 192.0f);
    const float q = ce[1] + ie[2];
    qs[e] = static_cast<double>(q);
    moved |= (std::bit_cast<std::uint32_t>(ratios[e]) ^ std::bit_cast<std::uint32_t>(semitones_key)) |
             (std::bit_cast<std::uint32_t>(q) ^ std::bit_cast<std::uint32_t>(q_key));
    gains_moved |= std::bit_cast<std::uint32_t>(ce[6] + ie[3]) ^ std::bit_cast<std::uint32_t>(gain_key);
  }
  // A chunk that repeats its first request: the first tunes the filter and
  // the others leave it as they find it, so they step on its coefficients.
  // With one control row, a chunk whose semitones and Q all hold repeats
  // it; otherwise one whose cutoffs and Q all hold.
  std::size_t tuned = m;
  if (c_stride == 0 && moved == 0) {
    tracking_ratios(s.tracking, std::span(ratios).first(1));
    cutoffs[0] = static_cast<double>(c[0] * ratios[0]);
    tuned = 1;
  } else {
    tracking_ratios(s.tracking, std::span(ratios).first(m));
    if (c_stride == 0) {
      // One cutoff control: the loop without the stride vectorises.
      const float cutoff = c[0];
      for (std::size_t e = 0; e < m; ++e) cutoffs[e] = static_cast<double>(cutoff * ratios[e]);
    } else {
      for (std::size_t e = 0; e < m; ++e) cutoffs[e] = static_cast<double>(c[e * c_stride] * ratios[e]);
    }
    // The first epoch whose cutoff or Q has other bits than the first's
    // (in a chunk that moves, most often the second).
    std::size_t e = 1;
    while (e < m && same_bits(cutoffs[e], cutoffs[0]) && same_bits(qs[e], qs[0])) ++e;
    if (e == m) tuned = 1;
  }
  if (tuned == 1 && holds_request(s.svf, cutoffs[0], qs[0])) {
    // The filter holds the request: tuning it again finds its cutoff and
    // damping and derives the coefficients it holds.
    t.k[0] = s.svf.k();
    t.a1[0] = s.svf.a1();
    t.a2[0] = s.svf.a2();
    t.a3[0] = s.svf.a3();
  } else {
    s.svf.tune_run(std::span<const double>(cutoffs).first(tuned), std::span<const double>(qs).first(tuned),
                   std::span(t.k).first(tuned), std::span(t.a1).first(tuned), std::span(t.a2).first(tuned),
                   std::span(t.a3).first(tuned));
  }
  t.held = tuned < m;
  if (Fill && t.held) fill_held(t, m);
  // The input gains (one cache lookup when every epoch's offset sum has
  // the first one's bits) and the output gains (one when the controls are
  // still; with one control row every epoch's is the same).
  if (gains_moved == 0 && c_stride == 0) {
    const float in_gain = cached_gain(s.input_gain, gain_key);
    const float out_gain = cached_gain(s.output_gain, c[7]);
    const __m128 gain = _mm_set1_ps(in_gain);
    std::size_t e = 0;
    for (; e < done; e += 4) {
      const __m128 x = _mm_mul_ps(gain, _mm_load_ps(inputs.data() + e));
      _mm_storeu_pd(t.x.data() + e, _mm_cvtps_pd(x));
      _mm_storeu_pd(t.x.data() + e + 2, _mm_cvtps_pd(_mm_movehl_ps(x, x)));
    }
    for (; e < m; ++e) t.x[e] = static_cast<double>(in_gain * in[e * in_stride]);
    std::fill_n(t.out_gains.begin(), Fill ? m : 1, out_gain);
  } else {
    for (std::size_t e = 0; e < m; ++e) {
      const float* ce = c + e * c_stride;
      const float* ie = in + e * in_stride;
      const float in_gain = cached_gain(s.input_gain, ce[6] + ie[3]);
      t.out_gains[e] = cached_gain(s.output_gain, ce[7]);
      t.x[e] = static_cast<double>(in_gain * ie[0]);
    }
  }
}

// The steps of a tuned chunk of m epochs on states the caller holds, each
// epoch's first `count` (at most seven) outputs into out + e x out_stride
// (its controls at c + e x c_stride).
[[gnu::always_inline]] inline void step_state_variable(const StateVariableChunk& t, std::size_t m, const float* c,
                                                       std::size_t c_stride, double& ic1, double& ic2, float* out,
                                                       std::size_t out_stride, std::size_t count) noexcept {
  std::array<double, kStateVariableChunk> bp;
  std::array<double, kStateVariableChunk> lp;
  // The steps four at a time, each four followed by its outputs (which
  // read only those steps' taps), so that the outputs fill the time the
  // steps wait on each other.
  const auto step = [&](std::size_t e) {
    const filter::SvfTaps<double> taps =
        filter::SvfCoefficients::step_tuned(t.x[e], ic1, ic2, t.a1[e], t.a2[e], t.a3[e]);
    bp[e] = taps.v1;
    lp[e] = taps.v2;
  };
  std::size_t e = 0;
  if (kStateVariableLanes && count == 7) {
    for (; e + 4 <= m; e += 4) {
      for (std::size_t j = e; j < e + 4; ++j) step(j);
      state_variable_outputs4(c + e * c_stride, c_stride, t.x.data() + e, bp.data() + e, lp.data() + e, t.k.data() + e,
                              t.out_gains.data() + e, out + e * out_stride, out_stride);
    }
  }
  for (; e < m; ++e) {
    step(e);
    state_variable_outputs(c + e * c_stride, t.x[e], {bp[e], lp[e]}, t.k[e], t.out_gains[e], out + e * out_stride,
                           count);
  }
}

// Four doubles of each of four lanes (from[j] .. from[j] + 3) as four
// vectors of one value from every lane, in order.
[[gnu::target("avx2"), gnu::always_inline]] inline void lanes_of4(const double* const* from, std::size_t at,
                                                                  __m256d* to) noexcept {
  const __m256d r0 = _mm256_loadu_pd(from[0] + at);
  const __m256d r1 = _mm256_loadu_pd(from[1] + at);
  const __m256d r2 = _mm256_loadu_pd(from[2] + at);
  const __m256d r3 = _mm256_loadu_pd(from[3] + at);
  const __m256d t0 = _mm256_unpacklo_pd(r0, r1);
  const __m256d t1 = _mm256_unpackhi_pd(r0, r1);
  const __m256d t2 = _mm256_unpacklo_pd(r2, r3);
  const __m256d t3 = _mm256_unpackhi_pd(r2, r3);
  to[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
  to[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
  to[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
  to[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// The mix controls and output gains of four voices' steps in lanes.
struct StateVariableMix {
  __m128 c3;
  __m128 c4;
  __m128 c5;
  __m128 g;
};

// step_tuned()'s operations in lanes on the states s1, s2, then the
// epoch's outputs into rows[j] (`largest` as for state_variable_lanes()).
[[gnu::target("avx2"), gnu::always_inline]] inline void state_variable_lane_step(
    __m256d& s1, __m256d& s2, __m256d xv, __m256d kv, __m256d b1, __m256d b2, __m256d b3, const StateVariableMix& mix,
    float* const* rows, __m128i& largest) noexcept {
  const __m256d two = _mm256_set1_pd(2.0);
  const __m256d v3 = _mm256_sub_pd(xv, s2);
  const __m256d v1 = _mm256_add_pd(_mm256_mul_pd(b1, s1), _mm256_mul_pd(b2, v3));
  const __m256d v2 = _mm256_add_pd(_mm256_add_pd(s2, _mm256_mul_pd(b2, s1)), _mm256_mul_pd(b3, v3));
  s1 = _mm256_sub_pd(_mm256_mul_pd(two, v1), s1);
  s2 = _mm256_sub_pd(_mm256_mul_pd(two, v2), s2);
  state_variable_lanes(xv, v1, v2, kv, mix.c3, mix.c4, mix.c5, mix.g, rows, largest);
}

// Value e of each of four lanes' arrays in one vector.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d lane_values(const double* const* from,
                                                                       std::size_t e) noexcept {
  return _mm256_set_pd(from[3][e], from[2][e], from[1][e], from[0][e]);
}

// One node of each of four voices stepping a tuned chunk of m epochs side
// by side, lane j voice j (a spare lane a copy of the first voice, its
// state kept in ic1, ic2 with the others', so that it stores that voice's
// rows again with their bits): step_state_variable()'s steps and seven
// outputs for each, epoch e's row at rows[j] + e x width[j]. Each
// voice's controls are one row, so its output gain is the chunk's first.
// With Held every chunk is held, its first epoch's tuning in lanes for all.
// True when every output lies within the node output limit.
template <bool Held>
[[gnu::target("avx2")]] bool step_state_variable_lanes(const StateVariableChunk* const* t, std::size_t m,
                                                       const float* const* c, double* ic1, double* ic2,
                                                       float* const* rows, const std::size_t* width) noexcept {
  const StateVariableMix mix{
      _mm_set_ps(c[3][3], c[2][3], c[1][3], c[0][3]), _mm_set_ps(c[3][4], c[2][4], c[1][4], c[0][4]),
      _mm_set_ps(c[3][5], c[2][5], c[1][5], c[0][5]),
      _mm_set_ps(t[3]->out_gains[0], t[2]->out_gains[0], t[1]->out_gains[0], t[0]->out_gains[0])};
  const double* const x[4] = {t[0]->x.data(), t[1]->x.data(), t[2]->x.data(), t[3]->x.data()};
  const double* const k[4] = {t[0]->k.data(), t[1]->k.data(), t[2]->k.data(), t[3]->k.data()};
  const double* const a1[4] = {t[0]->a1.data(), t[1]->a1.data(), t[2]->a1.data(), t[3]->a1.data()};
  const double* const a2[4] = {t[0]->a2.data(), t[1]->a2.data(), t[2]->a2.data(), t[3]->a2.data()};
  const double* const a3[4] = {t[0]->a3.data(), t[1]->a3.data(), t[2]->a3.data(), t[3]->a3.data()};
  __m256d s1 = _mm256_loadu_pd(ic1);
  __m256d s2 = _mm256_loadu_pd(ic2);
  __m128i largest = _mm_setzero_si128();
  // Each lane's row of the epoch, moved on a row after each step.
  float* at[4] = {rows[0], rows[1], rows[2], rows[3]};
  const auto next_rows = [&] {
    for (std::size_t j = 0; j < 4; ++j) at[j] += width[j];
  };
  std::size_t e = 0;
  if constexpr (Held) {
    const __m256d kv = lane_values(k, 0), b1 = lane_values(a1, 0), b2 = lane_values(a2, 0), b3 = lane_values(a3, 0);
    for (; e + 4 <= m; e += 4) {
      __m256d xv[4];
      lanes_of4(x, e, xv);
      for (std::size_t i = 0; i < 4; ++i) {
        state_variable_lane_step(s1, s2, xv[i], kv, b1, b2, b3, mix, at, largest);
        next_rows();
      }
    }
    for (; e < m; ++e) {
      state_variable_lane_step(s1, s2, lane_values(x, e), kv, b1, b2, b3, mix, at, largest);
      next_rows();
    }
  } else {
    for (; e + 4 <= m; e += 4) {
      __m256d xv[4], kv[4], b1[4], b2[4], b3[4];
      lanes_of4(x, e, xv);
      lanes_of4(k, e, kv);
      lanes_of4(a1, e, b1);
      lanes_of4(a2, e, b2);
      lanes_of4(a3, e, b3);
      for (std::size_t i = 0; i < 4; ++i) {
        state_variable_lane_step(s1, s2, xv[i], kv[i], b1[i], b2[i], b3[i], mix, at, largest);
        next_rows();
      }
    }
    for (; e < m; ++e) {
      state_variable_lane_step(s1, s2, lane_values(x, e), lane_values(k, e), lane_values(a1, e), lane_values(a2, e),
                               lane_values(a3, e), mix, at, largest);
      next_rows();
    }
  }
  _mm256_storeu_pd(ic1, s1);
  _mm256_storeu_pd(ic2, s2);
  const __m128i limit = _mm_set1_epi32(std::bit_cast<std::int32_t>(kNodeOutputLimit));
  return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(largest, limit))) == 0;
}

// tune_state_variable() of one control row, epoch e's note from
// contexts[e], in the AVX2 encoding (the grouped steps run only there).
[[gnu::target("avx2")]] void tune_state_variable_rows(StateVariableNode& s, const float* in, std::size_t in_stride,
                                                      const float* c, const PerformanceContext32* contexts,
                                                      std::size_t m, StateVariableChunk& t) noexcept {
  tune_state_variable<false>(
      s, in, in_stride, c, 0, [&](std::size_t e) { return contexts[e].values[1]; }, m, t);
}

}  // namespace

void StateVariableNode::process_block(StateVariableNode& s, std::span<const float> in, std::size_t in_stride,
                                      std::span<const float> c, std::size_t c_stride, std::span<const float> notes,
                                      std::span<float> out, std::size_t out_stride) noexcept {
  const std::size_t n = notes.size();
  QZ_CHECK((c_stride == 0 ? c.size() >= 8 : c_stride >= 8) && in_stride >= 4 && out_stride >= 1,
           "state-variable filter node ports");
  QZ_CHECK(n == 0 || ((n - 1) * in_stride + 4 <= in.size() && (n - 1) * c_stride + 8 <= c.size() &&
                      (n - 1) * out_stride + out_stride <= out.size()),
           "state-variable filter rows within their storage");
  const std::size_t count = std::min<std::size_t>(out_stride, 7);
  StateVariableChunk t;
  double ic1 = s.svf.ic1();
  double ic2 = s.svf.ic2();
  for (std::size_t first = 0; first < n; first += kStateVariableChunk) {
    const std::size_t m = std::min(kStateVariableChunk, n - first);
    const float* ce = c.data() + first * c_stride;
    tune_state_variable<true>(
        s, in.data() + first * in_stride, in_stride, ce, c_stride, [&](std::size_t e) { return notes[first + e]; }, m,
        t);
    step_state_variable(t, m, ce, c_stride, ic1, ic2, out.data() + first * out_stride, out_stride, count);
  }
  s.svf.set_states(ic1, ic2);
}

void StateVariableNode::process_rows(StateVariableNode& s, std::span<const float> in, std::size_t in_stride,
                                     std::span<const float> c, std::span<const PerformanceContext32> contexts,
                                     std::span<float> out, std::size_t width, std::size_t outputs) noexcept {
  const std::size_t n = contexts.size();
  QZ_CHECK(c.size() >= 8 && in_stride >= 4 && outputs >= 1 && outputs <= width, "state-variable filter node ports");
  QZ_CHECK(n == 0 || ((n - 1) * in_stride + 4 <= in.size() && (n - 1) * width + outputs <= out.size()),
           "state-variable filter rows within their storage");
  const std::size_t count = std::min<std::size_t>(outputs, 7);
  StateVariableChunk t;
  double ic1 = s.svf.ic1();
  double ic2 = s.svf.ic2();
  for (std::size_t first = 0; first < n; first += kStateVariableChunk) {
    const std::size_t m = std::min(kStateVariableChunk, n - first);
    tune_state_variable<true>(
        s, in.data() + first * in_stride, in_stride, c.data(), 0,
        [&](std::size_t e) { return contexts[first + e].values[1]; }, m, t);
    step_state_variable(t, m, c.data(), 0, ic1, ic2, out.data() + first * width, width, count);
  }
  s.svf.set_states(ic1, ic2);
}

bool StateVariableNode::process_group(std::span<const Rows> runs) noexcept {
  constexpr std::size_t kLanes = 4;
  for (const Rows& r : runs) {
    const std::size_t n = r.contexts.size();
    QZ_CHECK(r.c.size() >= 8 && r.in_stride >= 4 && r.outputs >= 1 && r.outputs <= r.width,
             "state-variable filter node ports");
    QZ_CHECK(n == 0 || ((n - 1) * r.in_stride + 4 <= r.in.size() && (n - 1) * r.width + r.outputs <= r.out.size()),
             "state-variable filter rows within their storage");
  }
  bool within = true;
  std::size_t at = 0;
  while (at < runs.size()) {
    // The next runs of the first one's length with all seven outputs step
    // together; any other run steps alone.
    const std::size_t n = runs[at].contexts.size();
    std::size_t lanes = 0;
    if (kStateVariableLanes) {
      while (lanes < kLanes && at + lanes < runs.size() && runs[at + lanes].contexts.size() == n &&
             runs[at + lanes].outputs >= 7) {
        ++lanes;
      }
    }
    if (lanes < 2) {
      const Rows& r = runs[at];
      process_rows(*r.state, r.in, r.in_stride, r.c, r.contexts, r.out, r.width, r.outputs);
      within = within && r.contexts.empty();
      ++at;
      continue;
    }
    const std::span<const Rows> group = runs.subspan(at, lanes);
    std::array<StateVariableChunk, kLanes> chunks;
    const StateVariableChunk* tuned[kLanes];
    const float* controls[kLanes];
    float* rows[kLanes];
    std::size_t widths[kLanes];
    alignas(32) double ic1[kLanes];
    alignas(32) double ic2[kLanes];
    for (std::size_t j = 0; j < kLanes; ++j) {
      const Rows& r = group[j < lanes ? j : 0];
      tuned[j] = &chunks[j < lanes ? j : 0];
      controls[j] = r.c.data();
      widths[j] = r.width;
      ic1[j] = r.state->svf.ic1();
      ic2[j] = r.state->svf.ic2();
    }
    for (std::size_t first = 0; first < n; first += kStateVariableChunk) {
      const std::size_t m = std::min(kStateVariableChunk, n - first);
      for (std::size_t j = 0; j < lanes; ++j) {
        const Rows& r = group[j];
        tune_state_variable_rows(*r.state, r.in.data() + first * r.in_stride, r.in_stride, r.c.data(),
                                 r.contexts.data() + first, m, chunks[j]);
      }
      for (std::size_t j = 0; j < kLanes; ++j) {
        const Rows& r = group[j < lanes ? j : 0];
        rows[j] = r.out.data() + first * r.width;
      }
      // Held chunks step on their first epoch's tuning; beside one that is
      // not, they take it in every epoch.
      bool held = true;
      for (std::size_t j = 0; j < lanes; ++j) held = held && chunks[j].held;
      if (held) {
        within = step_state_variable_lanes<true>(tuned, m, controls, ic1, ic2, rows, widths) && within;
      } else {
        for (std::size_t j = 0; j < lanes; ++j) {
          if (chunks[j].held) fill_held(chunks[j], m);
        }
        within = step_state_variable_lanes<false>(tuned, m, controls, ic1, ic2, rows, widths) && within;
      }
    }
    for (std::size_t j = 0; j < lanes; ++j) group[j].state->svf.set_states(ic1[j], ic2[j]);
    at += lanes;
  }
  return within;
}

BankAdapter BankAdapter::make(float sample_rate) {
  BankAdapter s;
  s.bank = filter::FilterBank(sample_rate);
  return s;
}

namespace {

using Bank = filter::FilterBank;

// The bank's controls of one epoch: the twelve centres, the tuning offset
// (key tracking around MIDI 60 plus the offset control and input), the
// width, spacing and the two cutoffs.
[[gnu::always_inline]] inline void bank_controls(const float* c, const float* in, float note,
                                                 Bank::Controls& controls) noexcept {
  for (std::size_t k = 0; k < 12; ++k) controls[k] = c[22 + k];
  controls[Bank::kPitchOffset] = (note - 60.0f) * c[7] + (c[0] + in[1]);
  controls[Bank::kWidth] = c[1] + in[2];
  controls[Bank::kSpacing] = c[2];
  controls[Bank::kLowCutoff] = c[3];
  controls[Bank::kHighCutoff] = c[4];
}

// Whether two control sets hold the same bits, inline: sixteen four at a
// time and the last alone.
[[gnu::always_inline]] inline bool same_control_bits(const Bank::Controls& a, const Bank::Controls& b) noexcept {
  static_assert(Bank::kControls == 17);
  __m128i differ = _mm_setzero_si128();
  for (std::size_t i = 0; i < 16; i += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data() + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + i));
    differ = _mm_or_si128(differ, _mm_xor_si128(x, y));
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi32(differ, _mm_setzero_si128())) == 0xffff && same_bits(a[16], b[16]);
}

// The output gain of the epoch's control: pow only when the dB value changed.
[[gnu::always_inline]] inline float bank_gain(BankAdapter& s, float db) noexcept {
  if (!(db == s.gain_db)) {
    s.gain_db = db;
    s.gain = std::pow(10.0f, db / 20.0f);
  }
  return s.gain;
}

// One epoch's section outputs from its sections in lane order (bands
// 1..12, the low-pass, the high-pass). Each level isfinite(v) ? clamp(v,
// -4, 4) : 0 and its section's output times it, the twelve bands four at a
// time and the low-pass and high-pass side by side; outputs 1..14 are those times
// the gain, and `terms` takes the wet sum's terms in section order
// (low-pass, bands, high-pass; 14 of its 16 floats). Without kOutputs
// outputs 1..14 are zero (as a cleared row has them).
template <bool kOutputs>
[[gnu::always_inline]] inline void bank_sections(const float* lanes, const float* c, const float* in, float gain,
                                                 float* out, float* terms) noexcept {
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
  const __m128 g = _mm_set1_ps(gain);
  for (std::size_t j = 0; j < 12; j += 4) {
    const __m128 level = _mm_add_ps(_mm_loadu_ps(c + 9 + j), _mm_loadu_ps(in + 5 + j));
    const __m128 finite = _mm_cmple_ps(_mm_and_ps(level, magnitude), largest);
    const __m128 l = _mm_and_ps(finite, _mm_min_ps(_mm_max_ps(level, _mm_set1_ps(-4.0f)), _mm_set1_ps(4.0f)));
    const __m128 v = _mm_mul_ps(_mm_loadu_ps(lanes + j), l);
    _mm_storeu_ps(terms + 1 + j, v);
    _mm_storeu_ps(out + 2 + j, kOutputs ? _mm_mul_ps(v, g) : _mm_setzero_ps());
  }
  // The low-pass and high-pass in the two low lanes.
  const __m128 level = _mm_add_ps(_mm_unpacklo_ps(_mm_load_ss(c + 8), _mm_load_ss(c + 21)),
                                  _mm_unpacklo_ps(_mm_load_ss(in + 4), _mm_load_ss(in + 17)));
  const __m128 finite = _mm_cmple_ps(_mm_and_ps(level, magnitude), largest);
  const __m128 l = _mm_and_ps(finite, _mm_min_ps(_mm_max_ps(level, _mm_set1_ps(-4.0f)), _mm_set1_ps(4.0f)));
  const __m128 v = _mm_mul_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(lanes + 12)), l);
  const __m128 high = _mm_shuffle_ps(v, v, 1);
  terms[0] = _mm_cvtss_f32(v);
  terms[13] = _mm_cvtss_f32(high);
  out[1] = kOutputs ? _mm_cvtss_f32(_mm_mul_ss(v, g)) : 0.0f;
  out[14] = kOutputs ? _mm_cvtss_f32(_mm_mul_ss(high, g)) : 0.0f;
}

// The main output of one epoch from its terms: the wet sum adds them in
// section order and the mix blends it with the dry input, all times the
// gain.
[[gnu::always_inline]] inline float bank_mix(const float* terms, float dry, float mix, float gain) noexcept {
  float wet = 0.0f;
  for (std::size_t k = 0; k < 14; ++k) wet += terms[k];
  return ((wet - dry) * mix + dry) * gain;
}

// bank_mix of four epochs in lanes, with its operations in its order: the
// epochs' terms (16 apart) turned into one vector a term.
[[gnu::always_inline]] inline __m128 bank_mix4(const float* terms, const float* dry, const float* mix,
                                               const float* gain) noexcept {
  __m128 wet = _mm_setzero_ps();
  for (std::size_t q = 0; q < 16; q += 4) {
    __m128 t0 = _mm_loadu_ps(terms + q);
    __m128 t1 = _mm_loadu_ps(terms + 16 + q);
    __m128 t2 = _mm_loadu_ps(terms + 32 + q);
    __m128 t3 = _mm_loadu_ps(terms + 48 + q);
    _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
    wet = _mm_add_ps(wet, t0);
    wet = _mm_add_ps(wet, t1);
    if (q == 12) break;  // terms 14 and 15 are not the sum's
    wet = _mm_add_ps(wet, t2);
    wet = _mm_add_ps(wet, t3);
  }
  const __m128 d = _mm_loadu_ps(dry);
  return _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(wet, d), _mm_loadu_ps(mix)), d), _mm_loadu_ps(gain));
}

// The bank's mix of an epoch's controls and inputs, held to [0, 1].
[[gnu::always_inline]] inline float bank_mix_amount(const float* c, const float* in) noexcept {
  return std::clamp(c[6] + in[3], 0.0f, 1.0f);
}

// Eight rows of eight floats (row r at from + r x stride) as eight
// vectors, vector j holding column j of every row in row order.
[[gnu::target("avx"), gnu::always_inline]] inline void columns_of8(const float* from, std::size_t stride,
                                                                   __m256* to) noexcept {
  __m256 r[8];
  for (std::size_t j = 0; j < 8; ++j) r[j] = _mm256_loadu_ps(from + j * stride);
  transpose8(r);
  for (std::size_t j = 0; j < 8; ++j) to[j] = r[j];
}

// The main outputs of eight epochs of one control row c whose section
// outputs nothing reads, in lanes of epochs with bank_sections()'s and
// bank_mix()'s operations in their order: epoch e's sixteen filter lanes at
// lanes + 16 e, its inputs at in + e x in_stride, its dry input dry[e], its
// row at out + e x out_stride (outputs 1..14 zero).
[[gnu::target("avx"), gnu::always_inline]] inline void bank_main8(const float* lanes, const float* c, const float* in,
                                                                  std::size_t in_stride, const float* dry, float gain,
                                                                  float* out, std::size_t out_stride) noexcept {
  // Filter lanes 0..15, then input ports 3..10 and 10..17 (the mix and the
  // fourteen level offsets), as vectors of eight epochs.
  __m256 lane[16];
  __m256 port[16];
  columns_of8(lanes, 16, lane);
  columns_of8(lanes + 8, 16, lane + 8);
  columns_of8(in + 3, in_stride, port);
  columns_of8(in + 10, in_stride, port + 8);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 largest = _mm256_set1_ps(std::numeric_limits<float>::max());
  // Section s (0 the low-pass, 1..12 the bands, 13 the high-pass) reads
  // level control 8 + s and input port 4 + s; its filter lane is
  // BankLanes::lane_of(s). The wet sum adds the terms in section order.
  __m256 wet = _mm256_setzero_ps();
  for (std::size_t s = 0; s < filter::FilterBank::kSections; ++s) {
    const std::size_t p = 4 + s;
    const __m256 level = _mm256_add_ps(_mm256_set1_ps(c[8 + s]), port[p <= 10 ? p - 3 : p - 2]);
    const __m256 finite = _mm256_cmp_ps(_mm256_and_ps(level, magnitude), largest, _CMP_LE_OQ);
    const __m256 l =
        _mm256_and_ps(finite, _mm256_min_ps(_mm256_max_ps(level, _mm256_set1_ps(-4.0f)), _mm256_set1_ps(4.0f)));
    wet = _mm256_add_ps(wet, _mm256_mul_ps(lane[filter::BankLanes::lane_of(s)], l));
  }
  // bank_mix_amount(): std::clamp's bounds by the vector maximum and
  // minimum with the value second, which a NaN passes through as
  // std::clamp passes it.
  const __m256 mix = _mm256_min_ps(_mm256_set1_ps(1.0f),
                                   _mm256_max_ps(_mm256_setzero_ps(), _mm256_add_ps(_mm256_set1_ps(c[6]), port[0])));
  const __m256 d = _mm256_loadu_ps(dry);
  alignas(32) float main[8];
  _mm256_store_ps(main,
                  _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(wet, d), mix), d), _mm256_set1_ps(gain)));
  const __m256 zero = _mm256_setzero_ps();
  for (std::size_t e = 0; e < 8; ++e) {
    float* row = out + e * out_stride;
    _mm256_storeu_ps(row + 1, zero);
    _mm256_storeu_ps(row + 7, zero);
    row[0] = main[e];
  }
}

// bank_main8 for each whole group of eight of the first m epochs, in one
// call (the call of a group took a sixth of its work); the epochs done.
[[gnu::target("avx")]] std::size_t bank_main_groups(const float* lanes, const float* c, const float* in,
                                                    std::size_t in_stride, const float* dry, float gain, float* out,
                                                    std::size_t out_stride, std::size_t m) noexcept {
  std::size_t e = 0;
  for (; e + 8 <= m; e += 8) {
    bank_main8(lanes + e * filter::BankLanes::kLanes, c, in + e * in_stride, in_stride, dry + e, gain,
               out + e * out_stride, out_stride);
  }
  return e;
}

const bool kBankLanes = cpu::features().avx;

constexpr std::size_t kBankChunk = 32;

// The epochs of a chunk of m (at most kBankChunk) epochs of one control
// row c that retune the bank: bit e set when epoch e's tuning offset or
// width differs in bits from epoch e - 1's (bit 0 always set). Epoch e's
// inputs at in + e x in_stride, its note notes[e]; its input in[0] into
// x[e]. Eight epochs at a time in lanes, the rest one by one.
[[gnu::target("avx")]] std::uint32_t bank_moves(const float* c, const float* in, std::size_t in_stride,
                                                const float* notes, std::size_t m, float* x) noexcept {
  alignas(32) std::array<float, kBankChunk + 4> offsets;
  alignas(32) std::array<float, kBankChunk + 4> widths;
  std::size_t e = 0;
  for (; e + 8 <= m; e += 8) {
    __m256 column[8];
    columns_of8(in + e * in_stride, in_stride, column);
    const __m256 key =
        _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(notes + e), _mm256_set1_ps(60.0f)), _mm256_set1_ps(c[7]));
    _mm256_storeu_ps(x + e, column[0]);
    _mm256_store_ps(offsets.data() + e, _mm256_add_ps(key, _mm256_add_ps(_mm256_set1_ps(c[0]), column[1])));
    _mm256_store_ps(widths.data() + e, _mm256_add_ps(_mm256_set1_ps(c[1]), column[2]));
  }
  for (; e < m; ++e) {
    const float* ie = in + e * in_stride;
    x[e] = ie[0];
    offsets[e] = (notes[e] - 60.0f) * c[7] + (c[0] + ie[1]);
    widths[e] = c[1] + ie[2];
  }
  for (std::size_t i = m; i < m + 4; ++i) {
    offsets[i] = offsets[m - 1];
    widths[i] = widths[m - 1];
  }
  std::uint64_t moved = 1;
  for (std::size_t i = 0; i + 1 < m; i += 4) {
    const auto same = [&](const std::array<float, kBankChunk + 4>& v) {
      return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v.data() + i + 1)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.data() + i)));
    };
    const int held = _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(same(offsets), same(widths))));
    moved |= static_cast<std::uint64_t>(~held & 0xf) << (i + 1);
  }
  return static_cast<std::uint32_t>(moved & ((std::uint64_t{1} << m) - 1));
}

// Whether the first m rows (row e at rows + e x in_stride) hold row 0's
// tuning offset and width inputs (ports 1 and 2) and the first m notes
// note 0, by their bits; each row's audio input into x.
bool bank_rows_hold(const float* rows, std::size_t in_stride, const float* notes, std::size_t m, float* x) noexcept {
  const auto offsets = [](const float* row) {
    return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(row + 1));
  };
  const __m128 key = offsets(rows);
  __m128 differ = _mm_setzero_ps();
  const auto take = [&](std::size_t e) {
    const float* row = rows + e * in_stride;
    x[e] = row[0];
    differ = _mm_or_ps(differ, _mm_xor_ps(offsets(row), key));
  };
  // Four rows a pass: the loop's own count and test are most of a row's work.
  std::size_t r = 0;
  for (; r + 4 <= m; r += 4) {
    for (std::size_t j = 0; j < 4; ++j) take(r + j);
  }
  for (; r < m; ++r) take(r);
  const __m128 note = _mm_set1_ps(notes[0]);
  std::size_t e = 0;
  for (; e + 4 <= m; e += 4) differ = _mm_or_ps(differ, _mm_xor_ps(_mm_loadu_ps(notes + e), note));
  bool same = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(differ), _mm_setzero_si128())) == 0xffff;
  for (; e < m && same; ++e) same = same_bits(notes[e], notes[0]);
  return same;
}

}  // namespace

void BankAdapter::process(BankAdapter& s, std::span<const float> c, std::span<const float> in,
                          const PerformanceContext32& context, std::span<float> out) noexcept {
  QZ_CHECK(c.size() == 34, "compiled node control storage matches its catalog");
  QZ_CHECK(in.size() >= 18 && out.size() >= 15, "filter bank node ports");
  Bank::Controls controls;
  bank_controls(c.data(), in.data(), context.values[1], controls);
  s.bank.update(controls);
  const float gain = bank_gain(s, c[5]);
  alignas(32) std::array<float, filter::BankLanes::kLanes> lanes;
  s.bank.process_lanes(in.first(1), lanes);
  std::array<float, 16> terms;
  if (s.sections_read) {
    bank_sections<true>(lanes.data(), c.data(), in.data(), gain, out.data(), terms.data());
  } else {
    bank_sections<false>(lanes.data(), c.data(), in.data(), gain, out.data(), terms.data());
  }
  out[0] = bank_mix(terms.data(), in[0], bank_mix_amount(c.data(), in.data()), gain);
}

void BankAdapter::process_block(BankAdapter& s, std::span<const float> in, std::size_t in_stride,
                                std::span<const float> c, std::size_t c_stride, std::span<const float> notes,
                                std::span<float> out, std::size_t out_stride) noexcept {
  constexpr std::size_t kControls = 34;
  const std::size_t n = notes.size();
  QZ_CHECK(c_stride == 0 ? c.size() == kControls : c_stride == kControls,
           "compiled node control storage matches its catalog");
  QZ_CHECK(in_stride >= 18 && out_stride >= 15, "filter bank node ports");
  QZ_CHECK(n == 0 || ((n - 1) * in_stride + 18 <= in.size() && (n - 1) * c_stride + kControls <= c.size() &&
                      (n - 1) * out_stride + 15 <= out.size()),
           "filter bank rows within their storage");
  constexpr std::size_t kChunk = kBankChunk;
  constexpr std::size_t kLanes = filter::BankLanes::kLanes;
  std::array<float, kChunk> x, gains, mixes;
  alignas(32) std::array<float, kChunk * kLanes> lanes;
  std::array<float, kChunk * 16> terms;
  for (std::size_t first = 0; first < n; first += kChunk) {
    const std::size_t m = std::min(kChunk, n - first);
    // The epochs whose controls have the bits of the one before step on
    // the same tuning (an update with the bits it last took does nothing):
    // each run of them steps at once, after its first epoch's update. With
    // one control row only the tuning offset and the width can move.
    Bank::Controls held{};
    std::size_t pending = 0;
    const auto retune = [&](std::size_t e) {
      s.bank.process_lanes(std::span<const float>(x).subspan(pending, e - pending),
                           std::span<float>(lanes).subspan(pending * kLanes));
      bank_controls(c.data() + (first + e) * c_stride, in.data() + (first + e) * in_stride, notes[first + e], held);
      s.bank.update(held);
      pending = e;
    };
    if (c_stride == 0 && kBankLanes) {
      // Rows that hold the first one's offsets and note, whose controls
      // have the bank's bits: every epoch's update would leave it as it is.
      const float* rows = in.data() + first * in_stride;
      bank_controls(c.data(), rows, notes[first], held);
      if (!bank_rows_hold(rows, in_stride, notes.data() + first, m, x.data()) ||
          !same_control_bits(held, s.bank.controls)) {
        for (std::uint32_t moved = bank_moves(c.data(), rows, in_stride, notes.data() + first, m, x.data()); moved != 0;
             moved &= moved - 1) {
          retune(static_cast<std::size_t>(std::countr_zero(moved)));
        }
      }
    } else {
      for (std::size_t e = 0; e < m; ++e) {
        const float* ce = c.data() + (first + e) * c_stride;
        const float* ie = in.data() + (first + e) * in_stride;
        x[e] = ie[0];
        if (e > 0) {
          if (c_stride == 0) {
            const float offset = (notes[first + e] - 60.0f) * ce[7] + (ce[0] + ie[1]);
            const float width = ce[1] + ie[2];
            if (same_bits(offset, held[Bank::kPitchOffset]) && same_bits(width, held[Bank::kWidth])) continue;
          } else {
            Bank::Controls controls;
            bank_controls(ce, ie, notes[first + e], controls);
            if (same_control_bits(controls, held)) continue;
          }
        }
        retune(e);
      }
    }
    s.bank.process_lanes(std::span<const float>(x).subspan(pending, m - pending),
                         std::span<float>(lanes).subspan(pending * kLanes));
    // Each epoch's sections, then the main outputs four epochs at a time.
    const auto sections = [&]<bool kOutputs>() {
      for (std::size_t e = 0; e < m; ++e) {
        const float* ce = c.data() + (first + e) * c_stride;
        const float* ie = in.data() + (first + e) * in_stride;
        gains[e] = bank_gain(s, ce[5]);
        mixes[e] = bank_mix_amount(ce, ie);
        bank_sections<kOutputs>(lanes.data() + e * kLanes, ce, ie, gains[e], out.data() + (first + e) * out_stride,
                                terms.data() + e * 16);
      }
    };
    std::size_t e = 0;
    if (!s.sections_read && c_stride == 0 && kBankLanes) {
      // One control row and only the main output read: eight epochs at a
      // time in lanes, the rest one by one below.
      const float gain = bank_gain(s, c[5]);
      e = bank_main_groups(lanes.data(), c.data(), in.data() + first * in_stride, in_stride, x.data(), gain,
                           out.data() + first * out_stride, out_stride, m);
      for (std::size_t r = e; r < m; ++r) {
        const float* ie = in.data() + (first + r) * in_stride;
        gains[r] = gain;
        mixes[r] = bank_mix_amount(c.data(), ie);
        bank_sections<false>(lanes.data() + r * kLanes, c.data(), ie, gain, out.data() + (first + r) * out_stride,
                             terms.data() + r * 16);
      }
    } else if (s.sections_read) {
      sections.template operator()<true>();
    } else {
      sections.template operator()<false>();
    }
    for (; e + 4 <= m; e += 4) {
      alignas(16) std::array<float, 4> main;
      _mm_store_ps(main.data(), bank_mix4(terms.data() + e * 16, x.data() + e, mixes.data() + e, gains.data() + e));
      for (std::size_t j = 0; j < 4; ++j) out[(first + e + j) * out_stride] = main[j];
    }
    for (; e < m; ++e) out[(first + e) * out_stride] = bank_mix(terms.data() + e * 16, x[e], mixes[e], gains[e]);
  }
}

LadderNode LadderNode::make(float sample_rate, std::uint8_t mode) noexcept {
  LadderNode s;
  s.ladder = filter::LadderFilter::new_f32(sample_rate);
  s.mode = mode;
  return s;
}

namespace {

// The parameter request of a ladder node's epoch and its outputs from the
// taps; inline in process and in the group step.
[[gnu::always_inline]] inline void request(LadderNode& s, std::span<const float> in, std::span<const float> c,
                                           const PerformanceContext32& context) noexcept {
  QZ_CHECK(c.size() >= 8 && in.size() >= 4, "ladder filter node ports");
  const float ratio = cached_ratio(s.tracking, (context.values[1] - 60.0f) * c[2] + in[1]);
  const std::array<float, 5> p{c[0] * ratio, c[1] + in[2], c[3] + in[3], c[4], c[5]};
  if (!repeated_request(s.last_request, s.requested, p)) s.ladder.set_params_f32(p[0], p[1], p[2], p[3], p[4]);
}

// The output gain of the node's control, its cache kept. Compared by
// value: the parameter's law already holds it finite.
[[gnu::always_inline]] inline float output_gain(LadderNode& s, std::span<const float> c) noexcept {
  if (c[7] != s.output_gain.key) {
    s.output_gain.key = c[7];
    s.output_gain.value = std::pow(10.0f, c[7] / 20.0f);
  }
  return s.output_gain.value;
}

// What the outputs of an epoch take of its controls: the output gain, the
// node's response row and the slope's blend.
struct HeldDelivery {
  float gain;
  filter::LadderRow row;
  filter::LadderFilter::SlopeBlend<float> slope;
};

// The outputs from the taps: the response curve and the taps times the
// gain, four at a time (SSE2): HP3, HP4, BP2 and BP4 into outputs 4 to 7,
// then LP1 to LP4 into outputs 1 to 4 over HP3.
[[gnu::always_inline]] inline void deliver_held(const HeldDelivery& held, const filter::LadderOutputs<float>& taps,
                                                float* out) noexcept {
  const float blend = filter::LadderFilter::response_curve(taps, held.row, held.slope);
  static_assert(sizeof(filter::LadderOutputs<float>) == 10 * sizeof(float));
  float t[10];
  std::memcpy(t, &taps, sizeof t);
  const __m128 gain = _mm_set1_ps(held.gain);
  _mm_storeu_ps(out + 4, _mm_mul_ps(_mm_loadu_ps(t + 6), gain));
  _mm_storeu_ps(out + 1, _mm_mul_ps(_mm_loadu_ps(t), gain));
  out[0] = blend * held.gain;
}

[[gnu::always_inline]] inline void deliver(LadderNode& s, std::span<const float> c,
                                           const filter::LadderOutputs<float>& taps,
                                           const filter::LadderFilter::SlopeBlend<float>& slope,
                                           std::span<float> out) noexcept {
  QZ_CHECK(out.size() == 8, "ladder filter node writes eight outputs");
  deliver_held({output_gain(s, c), static_cast<filter::LadderRow>(s.mode), slope}, taps, out.data());
}

// The key tracking ratios of up to eight lanes, each lane's cache as
// cached_ratio keeps it: a key whose bits changed is noted, and the missed
// ratios come from one run of exp2 lanes.
struct KeyRatios {
  static constexpr std::size_t kLanes = 8;
  std::array<float, kLanes> exponents;
  std::array<float, kLanes> ratios;
  std::array<ConversionCache*, kLanes> missed;
  std::size_t misses = 0;

  void note(ConversionCache& cache, float key) noexcept {
    if (same_bits(key, cache.key)) return;
    cache.key = key;
    exponents[misses] = key / 12.0f;
    missed[misses++] = &cache;
  }
  void resolve() noexcept {
    if (misses == 1) {
      missed[0]->value = std::exp2(exponents[0]);
    } else if (misses > 1) {
      filter::elementary::library_exp2_run(std::span(exponents).first(misses), std::span(ratios).first(misses));
      for (std::size_t m = 0; m < misses; ++m) missed[m]->value = ratios[m];
    }
  }
};

}  // namespace

void LadderNode::process(LadderNode& s, std::span<const float> in, std::span<const float> c,
                         const PerformanceContext32& context, std::span<float> out) noexcept {
  request(s, in, c, context);
  const filter::LadderOutputs<float> taps = s.ladder.step_taps_f32(in[0]);
  deliver(s, c, taps, filter::LadderFilter::slope_blend(c[6]), out);
}

void LadderNode::process_group(std::span<const Lane> lanes) noexcept {
  // The widest group the filters' binary32 group step solves together.
  constexpr std::size_t kWidest = 8;
  // The lanes' output tap slopes are nearly always one: the blend of the
  // last slope seen serves every lane whose slope has its bits.
  float slope_key = 0.0f;
  filter::LadderFilter::SlopeBlend<float> slope{};
  bool sloped = false;
  for (std::size_t first = 0; first < lanes.size(); first += kWidest) {
    const std::size_t count = std::min(kWidest, lanes.size() - first);
    std::array<filter::LadderFilter*, kWidest> filters{};
    std::array<float, kWidest> inputs{};
    // Written by the group step for the first count lanes, read for those only.
    std::array<filter::LadderOutputs<float>, kWidest> taps;
    // request for each lane: first the key tracking, each lane's cache as
    // cached_ratio keeps it, the missed ratios from one run of exp2 lanes;
    // then the requests that are not repeats, their cutoffs' tangents in
    // lanes too.
    KeyRatios keys;
    for (std::size_t j = 0; j < count; ++j) {
      const Lane& lane = lanes[first + j];
      QZ_CHECK(lane.c.size() >= 8 && lane.in.size() >= 4, "ladder filter node ports");
      keys.note(lane.state->tracking,
                std::clamp((lane.context->values[1] - 60.0f) * lane.c[2] + lane.in[1], -192.0f, 192.0f));
    }
    keys.resolve();
    std::array<filter::LadderFilter*, kWidest> retuned;
    std::array<std::array<float, 5>, kWidest> requests;
    std::size_t changed = 0;
    for (std::size_t j = 0; j < count; ++j) {
      const Lane& lane = lanes[first + j];
      LadderNode& s = *lane.state;
      const std::span<const float> c = lane.c;
      const std::span<const float> in = lane.in;
      const float ratio = s.tracking.value;
      const std::array<float, 5> p{c[0] * ratio, c[1] + in[2], c[3] + in[3], c[4], c[5]};
      if (!repeated_request(s.last_request, s.requested, p)) {
        retuned[changed] = &s.ladder;
        requests[changed++] = p;
      }
      filters[j] = &s.ladder;
      inputs[j] = in[0];
    }
    filter::LadderFilter::set_params_group_f32(std::span(retuned).first(changed),
                                               std::span<const std::array<float, 5>>(requests).first(changed));
    filter::LadderFilter::step_taps_group_f32(std::span(filters).first(count), std::span(inputs).first(count),
                                              std::span(taps).first(count));
    for (std::size_t j = 0; j < count; ++j) {
      const Lane& lane = lanes[first + j];
      if (!sloped || !same_bits(lane.c[6], slope_key)) {
        slope_key = lane.c[6];
        slope = filter::LadderFilter::slope_blend(slope_key);
        sloped = true;
      }
      deliver(*lane.state, lane.c, taps[j], slope, lane.out);
    }
  }
}

namespace {

// What the requests of a run lane read, its controls held as they stand
// over the run, so that each epoch reads only its inputs and note.
struct HeldRequest {
  LadderNode* state;
  const float* in;
  std::size_t in_stride;
  const PerformanceContext32* contexts;
  float cutoff, resonance, tracking, drive, saturation, compensation;
};

// The parameter requests of epochs e to e + run - 1 of `count` run lanes
// (at[j] the j-th), epoch e + r's at r x count + j, as process_group takes
// them epoch by epoch: each lane's key tracking cache as cached_ratio
// keeps it, the missed ratios from one run of exp2 lanes (for every epoch
// of the run at once; the lanes give std::exp2's bits), with whether each
// retunes (not a repeat, the lane's held request kept as its group step
// keeps it) and the filters' inputs. Lane by lane, each lane's controls and
// held request in registers over its epochs.
void run_requests(const HeldRequest* lanes, const std::size_t* at, std::size_t count, std::size_t e, std::size_t run,
                  std::array<float, 5>* requests, bool* retune, float* inputs) noexcept {
  constexpr std::size_t kMost = 8 * filter::LadderFilter::kMostRunEpochs;
  // Epoch by lane: the index of the ratio a missed key takes, or none.
  constexpr std::uint8_t kKept = 0xff;
  static_assert(kMost < kKept);
  std::array<std::uint8_t, kMost> miss_of;
  std::array<float, kMost> exponents;
  std::array<float, kMost> ratios;
  std::size_t misses = 0;
  for (std::size_t j = 0; j < count; ++j) {
    const HeldRequest& lane = lanes[at[j]];
    float key_then = lane.state->tracking.key;
    const float tracking = lane.tracking;
    for (std::size_t r = 0; r < run; ++r) {
      const float* in = lane.in + (e + r) * lane.in_stride;
      const float key = std::clamp((lane.contexts[e + r].values[1] - 60.0f) * tracking + in[1], -192.0f, 192.0f);
      std::uint8_t miss = kKept;
      if (!same_bits(key, key_then)) {
        key_then = key;
        exponents[misses] = key / 12.0f;
        miss = static_cast<std::uint8_t>(misses++);
      }
      miss_of[r * count + j] = miss;
    }
    lane.state->tracking.key = key_then;
  }
  if (misses == 1) {
    ratios[0] = std::exp2(exponents[0]);
  } else if (misses > 1) {
    filter::elementary::library_exp2_run(std::span(exponents).first(misses), std::span(ratios).first(misses));
  }
  for (std::size_t j = 0; j < count; ++j) {
    const HeldRequest& lane = lanes[at[j]];
    LadderNode& s = *lane.state;
    const float cutoff = lane.cutoff, resonance = lane.resonance, drive = lane.drive;
    const float saturation = lane.saturation, compensation = lane.compensation;
    float ratio = s.tracking.value;
    // The held request in registers: its first four values as one vector,
    // compared by their bits as repeated_request's memcmp compares them.
    // Keeping `now` after a repeat keeps the bits already held.
    __m128i last4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.last_request.data()));
    const std::uint32_t held_compensation = std::bit_cast<std::uint32_t>(compensation);
    bool same_last = s.requested && std::bit_cast<std::uint32_t>(s.last_request[4]) == held_compensation;
    for (std::size_t r = 0; r < run; ++r) {
      const std::size_t slot = r * count + j;
      const float* in = lane.in + (e + r) * lane.in_stride;
      if (miss_of[slot] != kKept) ratio = ratios[miss_of[slot]];
      const __m128 now4 = _mm_setr_ps(cutoff * ratio, resonance + in[2], drive + in[3], saturation);
      _mm_storeu_ps(requests[slot].data(), now4);
      requests[slot][4] = compensation;
      const __m128i bits = _mm_castps_si128(now4);
      retune[slot] = !(same_last && _mm_movemask_epi8(_mm_cmpeq_epi32(bits, last4)) == 0xffff);
      last4 = bits;
      same_last = true;
      inputs[slot] = in[0];
    }
    s.tracking.value = ratio;
    if (run > 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(s.last_request.data()), last4);
      s.last_request[4] = compensation;
      s.requested = true;
    }
  }
}

// What deliver reads of a run lane's controls, which stand still over the
// run (the output gain's cache kept as deliver keeps it).
[[gnu::always_inline]] inline HeldDelivery held_delivery(LadderNode& s, std::span<const float> c) noexcept {
  return {output_gain(s, c), static_cast<filter::LadderRow>(s.mode), filter::LadderFilter::slope_blend(c[6])};
}

// The outputs of `run` epochs of one run lane, its row known here so that
// the response curve's choice of taps is made once (taps every `stride`,
// output rows every `width`).
template <filter::LadderRow kRow>
[[gnu::always_inline]] inline void deliver_rows(const HeldDelivery& held, const filter::LadderOutputs<float>* taps,
                                                std::size_t stride, std::size_t run, float* out,
                                                std::size_t width) noexcept {
  const HeldDelivery known{held.gain, kRow, held.slope};
  for (std::size_t r = 0; r < run; ++r) deliver_held(known, taps[r * stride], out + r * width);
}

}  // namespace

void LadderNode::process_run(std::span<const RunLane> lanes) noexcept {
  constexpr std::size_t kWidest = 8;
  constexpr std::size_t kMostEpochs = filter::LadderFilter::kMostRunEpochs;
  QZ_CHECK(lanes.size() <= kWidest, "ladder run within its lanes");
  std::size_t epochs = 0;
  for (const RunLane& lane : lanes) {
    QZ_CHECK(lane.c.size() >= 8 && lane.in_stride >= 4 && lane.outputs == 8 && lane.contexts.size() >= lane.epochs &&
                 (lane.epochs == 0 || ((lane.epochs - 1) * lane.in_stride + lane.in_stride <= lane.in.size() &&
                                       (lane.epochs - 1) * lane.width + lane.outputs <= lane.out.size())),
             "ladder run rows within their storage");
    epochs = std::max(epochs, lane.epochs);
  }
  // Each lane's controls stand still over its run: what its outputs take
  // of them is found once.
  std::array<HeldDelivery, kWidest> held;
  std::array<HeldRequest, kWidest> asked;
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    const RunLane& lane = lanes[i];
    if (lane.epochs == 0) continue;
    held[i] = held_delivery(*lane.state, lane.c);
    const std::span<const float> c = lane.c;
    asked[i] = {lane.state, lane.in.data(), lane.in_stride, lane.contexts.data(), c[0], c[1], c[2], c[3], c[4], c[5]};
  }
  std::array<std::size_t, kWidest> at;
  std::array<filter::LadderFilter*, kWidest> filters;
  std::array<std::array<float, 5>, kWidest * kMostEpochs> requests;
  std::array<bool, kWidest * kMostEpochs> retune;
  std::array<float, kWidest * kMostEpochs> inputs;
  std::array<filter::LadderOutputs<float>, kWidest * kMostEpochs> taps;
  for (std::size_t e = 0; e < epochs;) {
    // The lanes that reach epoch e, and the first epoch one of them does
    // not reach.
    std::size_t count = 0;
    std::size_t end = e + kMostEpochs;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      if (lanes[i].epochs <= e) continue;
      at[count] = i;
      filters[count++] = &lanes[i].state->ladder;
      end = std::min(end, lanes[i].epochs);
    }
    // Each epoch's requests, each lane's held one kept as its group step
    // keeps it, those that are not repeats retuning their filters in the
    // filters' run.
    const std::size_t run = end - e;
    run_requests(asked.data(), at.data(), count, e, run, requests.data(), retune.data(), inputs.data());
    filter::LadderFilter::step_taps_run_f32(std::span(filters).first(count), run,
                                            std::span<const std::array<float, 5>>(requests).first(run * count),
                                            std::span<const bool>(retune).first(run * count),
                                            std::span(inputs).first(run * count), std::span(taps).first(run * count));
    // The rows lie within their storage (checked above).
    for (std::size_t j = 0; j < count; ++j) {
      const RunLane& lane = lanes[at[j]];
      const HeldDelivery& lane_held = held[at[j]];
      float* out = lane.out.data() + e * lane.width;
      switch (lane_held.row) {
        case filter::LadderRow::Highpass:
          deliver_rows<filter::LadderRow::Highpass>(lane_held, taps.data() + j, count, run, out, lane.width);
          break;
        case filter::LadderRow::Bandpass:
          deliver_rows<filter::LadderRow::Bandpass>(lane_held, taps.data() + j, count, run, out, lane.width);
          break;
        default:  // response_curve reads any other row as the lowpass row
          deliver_rows<filter::LadderRow::Lowpass>(lane_held, taps.data() + j, count, run, out, lane.width);
          break;
      }
    }
    e = end;
  }
}

PreciseSvfNode PreciseSvfNode::make(float sample_rate) noexcept {
  PreciseSvfNode s;
  s.svf = filter::SvfCoefficients(sample_rate);
  return s;
}

namespace {

// The outputs of a precise state-variable node's step: the first `count`
// (at most seven) into out.
[[gnu::always_inline]] inline void precise_svf_outputs(const double* c, double x, const filter::SvfTaps<double>& taps,
                                                       double k, double out_gain, double* out,
                                                       std::size_t count) noexcept {
  const double bp = taps.v1;
  const double lp = taps.v2;
  const double hp = x - k * bp - lp;
  const double values[7] = {c[5] * hp + (c[4] * bp + c[3] * lp), lp, bp, hp, lp + hp, lp + hp - k * bp, k * bp};
  // Seven stores when every output is there, rather than a loop of any length.
  if (count >= 7) {
    for (std::size_t i = 0; i < 7; ++i) out[i] = values[i] * out_gain;
    return;
  }
  for (std::size_t i = 0; i < count; ++i) out[i] = values[i] * out_gain;
}

// All seven outputs of four epochs from their inputs, taps and dampings, in
// lanes of epochs with precise_svf_outputs()'s operations, each epoch's
// row stored at out + e x width.
[[gnu::target("avx2")]] void precise_svf_outputs4(const double* c, const double* x, const double* bp, const double* lp,
                                                  const double* k, double out_gain, double* out,
                                                  std::size_t width) noexcept {
  const __m256d xv = _mm256_loadu_pd(x);
  const __m256d b = _mm256_loadu_pd(bp);
  const __m256d l = _mm256_loadu_pd(lp);
  const __m256d kb = _mm256_mul_pd(_mm256_loadu_pd(k), b);
  const __m256d hp = _mm256_sub_pd(_mm256_sub_pd(xv, kb), l);
  const __m256d mixed =
      _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(c[5]), hp),
                    _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(c[4]), b), _mm256_mul_pd(_mm256_set1_pd(c[3]), l)));
  const __m256d notch = _mm256_add_pd(l, hp);
  const __m256d g = _mm256_set1_pd(out_gain);
  const __m256d o0 = _mm256_mul_pd(mixed, g);
  const __m256d o1 = _mm256_mul_pd(l, g);
  const __m256d o2 = _mm256_mul_pd(b, g);
  const __m256d o3 = _mm256_mul_pd(hp, g);
  const __m256d o4 = _mm256_mul_pd(notch, g);
  const __m256d o5 = _mm256_mul_pd(_mm256_sub_pd(notch, kb), g);
  const __m256d o6 = _mm256_mul_pd(kb, g);
  // Lanes to rows: outputs 0..3 by a four-by-four transpose, 4 and 5 in
  // pairs, 6 alone.
  const __m256d t0 = _mm256_unpacklo_pd(o0, o1);
  const __m256d t1 = _mm256_unpackhi_pd(o0, o1);
  const __m256d t2 = _mm256_unpacklo_pd(o2, o3);
  const __m256d t3 = _mm256_unpackhi_pd(o2, o3);
  const __m256d u0 = _mm256_unpacklo_pd(o4, o5);
  const __m256d u1 = _mm256_unpackhi_pd(o4, o5);
  _mm256_storeu_pd(out, _mm256_permute2f128_pd(t0, t2, 0x20));
  _mm256_storeu_pd(out + width, _mm256_permute2f128_pd(t1, t3, 0x20));
  _mm256_storeu_pd(out + 2 * width, _mm256_permute2f128_pd(t0, t2, 0x31));
  _mm256_storeu_pd(out + 3 * width, _mm256_permute2f128_pd(t1, t3, 0x31));
  _mm_storeu_pd(out + 4, _mm256_castpd256_pd128(u0));
  _mm_storeu_pd(out + width + 4, _mm256_castpd256_pd128(u1));
  _mm_storeu_pd(out + 2 * width + 4, _mm256_extractf128_pd(u0, 1));
  _mm_storeu_pd(out + 3 * width + 4, _mm256_extractf128_pd(u1, 1));
  const __m128d low6 = _mm256_castpd256_pd128(o6);
  const __m128d high6 = _mm256_extractf128_pd(o6, 1);
  _mm_storel_pd(out + 6, low6);
  _mm_storeh_pd(out + width + 6, low6);
  _mm_storel_pd(out + 2 * width + 6, high6);
  _mm_storeh_pd(out + 3 * width + 6, high6);
}

const bool kPreciseSvfLanes = cpu::features().avx2;

}  // namespace

void PreciseSvfNode::process(PreciseSvfNode& s, std::span<const double> c, std::span<const double> in,
                             const PerformanceContext64& context, std::span<double> out) noexcept {
  QZ_CHECK(c.size() >= 8 && in.size() >= 4, "state-variable filter node ports");
  const double ratio = cached_ratio(s.tracking, (context.values[1] - 60.0) * c[2] + in[1]);
  s.svf.set_cutoff_q(c[0] * ratio, c[1] + in[2]);
  const double in_gain = cached_gain(s.input_gain, c[6] + in[3], -96.0, 24.0);
  const double out_gain = cached_gain(s.output_gain, c[7], -96.0, 24.0);
  const double x = in_gain * in[0];
  const filter::SvfTaps<double> taps = s.svf.step(x);
  precise_svf_outputs(c.data(), x, taps, s.svf.k(), out_gain, out.data(), std::min<std::size_t>(out.size(), 7));
}

void PreciseSvfNode::process_run(PreciseSvfNode& s, std::span<const double> c, std::span<const double> in,
                                 std::size_t in_stride, std::span<const PerformanceContext64> contexts,
                                 std::span<double> out, std::size_t width, std::size_t outputs) noexcept {
  const std::size_t n = contexts.size();
  QZ_CHECK(c.size() >= 8 && in_stride >= 4 && outputs <= width, "state-variable filter node ports");
  QZ_CHECK(n == 0 || ((n - 1) * in_stride + 4 <= in.size() && (n - 1) * width + outputs <= out.size()),
           "state-variable filter rows within their storage");
  const std::size_t count = std::min<std::size_t>(outputs, 7);
  constexpr std::size_t kChunk = 32;
  std::array<double, kChunk> ratios;
  std::array<double, kChunk> cutoffs;
  std::array<double, kChunk> qs;
  std::array<double, kChunk> k;
  std::array<double, kChunk> a1;
  std::array<double, kChunk> a2;
  std::array<double, kChunk> a3;
  std::array<double, kChunk> x;
  std::array<double, kChunk> bp;
  std::array<double, kChunk> lp;
  // The controls are still over the run: one output gain for every epoch.
  const double out_gain = n == 0 ? 1.0 : cached_gain(s.output_gain, c[7], -96.0, 24.0);
  double ic1 = s.svf.ic1();
  double ic2 = s.svf.ic2();
  for (std::size_t first = 0; first < n; first += kChunk) {
    const std::size_t m = std::min(kChunk, n - first);
    // The chunk's requests, then its tuning, then the steps.
    for (std::size_t e = 0; e < m; ++e) {
      const double* ie = in.data() + (first + e) * in_stride;
      ratios[e] = std::clamp((contexts[first + e].values[1] - 60.0) * c[2] + ie[1], -192.0, 192.0);
      qs[e] = c[1] + ie[2];
      x[e] = c[6] + ie[3];
    }
    // The input gain: one cache lookup when every epoch's offset sum has
    // the first one's bits (the cache gives all of them its value).
    std::uint64_t differ = 0;
    const auto gain_key = std::bit_cast<std::uint64_t>(x[0]);
    for (std::size_t e = 1; e < m; ++e) differ |= std::bit_cast<std::uint64_t>(x[e]) ^ gain_key;
    if (differ == 0) {
      const double in_gain = cached_gain(s.input_gain, x[0], -96.0, 24.0);
      for (std::size_t e = 0; e < m; ++e) x[e] = in_gain * in[(first + e) * in_stride];
    } else {
      for (std::size_t e = 0; e < m; ++e)
        x[e] = cached_gain(s.input_gain, x[e], -96.0, 24.0) * in[(first + e) * in_stride];
    }
    tracking_ratios(s.tracking, std::span(ratios).first(m));
    for (std::size_t e = 0; e < m; ++e) cutoffs[e] = c[0] * ratios[e];
    s.svf.tune_run(std::span<const double>(cutoffs).first(m), std::span<const double>(qs).first(m),
                   std::span(k).first(m), std::span(a1).first(m), std::span(a2).first(m), std::span(a3).first(m));
    // The steps four at a time, each four followed by its outputs (which
    // read only those steps' taps), so that the outputs fill the time the
    // steps wait on each other.
    const auto step = [&](std::size_t e) {
      const filter::SvfTaps<double> taps = filter::SvfCoefficients::step_tuned(x[e], ic1, ic2, a1[e], a2[e], a3[e]);
      bp[e] = taps.v1;
      lp[e] = taps.v2;
    };
    std::size_t e = 0;
    if (kPreciseSvfLanes && count == 7) {
      for (; e + 4 <= m; e += 4) {
        for (std::size_t j = e; j < e + 4; ++j) step(j);
        precise_svf_outputs4(c.data(), x.data() + e, bp.data() + e, lp.data() + e, k.data() + e, out_gain,
                             out.data() + (first + e) * width, width);
      }
    }
    for (; e < m; ++e) {
      step(e);
      precise_svf_outputs(c.data(), x[e], {bp[e], lp[e]}, k[e], out_gain, out.data() + (first + e) * width, count);
    }
  }
  s.svf.set_states(ic1, ic2);
}

PreciseLadderNode PreciseLadderNode::make(float sample_rate, std::uint8_t mode) noexcept {
  PreciseLadderNode s;
  s.ladder = filter::LadderFilter::new_f32(sample_rate);
  s.mode = mode;
  return s;
}

namespace {

// The parameter request of a precise ladder node's epoch; inline in the
// group step, as the outputs are.
[[gnu::always_inline]] inline void request(PreciseLadderNode& s, std::span<const double> c, std::span<const double> in,
                                           const PerformanceContext64& context) noexcept {
  QZ_CHECK(c.size() >= 8 && in.size() >= 4, "ladder filter node ports");
  const double ratio = cached_ratio(s.tracking, (context.values[1] - 60.0) * c[2] + in[1]);
  const std::array<double, 5> p{c[0] * ratio, c[1] + in[2], c[3] + in[3], c[4], c[5]};
  if (!repeated_request(s.last_request, s.requested, p)) s.ladder.set_params(p[0], p[1], p[2], p[3], p[4]);
}

// The eight outputs of a precise ladder node from its blend, taps and gain.
template <class Out>
[[gnu::always_inline]] inline void store_outputs(Out& out, double blend, const filter::LadderOutputs<double>& taps,
                                                 double g) noexcept {
  out[0] = blend * g;
  out[1] = taps.lp1 * g;
  out[2] = taps.lp2 * g;
  out[3] = taps.lp3 * g;
  out[4] = taps.lp4 * g;
  out[5] = taps.hp4 * g;
  out[6] = taps.bp2 * g;
  out[7] = taps.bp4 * g;
}

// Fewer than eight outputs wired: the first ones, out of line.
[[gnu::noinline]] void store_first_outputs(std::span<double> out, double blend,
                                           const filter::LadderOutputs<double>& taps, double g) noexcept {
  double values[8];
  store_outputs(values, blend, taps, g);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = values[i];
}

// The outputs of a precise ladder node's epoch from its taps; inline in the
// group step, which calls it once a lane and sample.
[[gnu::always_inline]] inline void deliver(PreciseLadderNode& s, std::span<const double> c,
                                           const filter::LadderOutputs<double>& taps, std::span<double> out) noexcept {
  const double g = cached_gain(s.output_gain, c[7], -36.0, 12.0);
  const auto row = static_cast<filter::LadderRow>(s.mode);
  const double blend = filter::LadderFilter::response_curve_f64(taps, row, c[6]);
  if (out.size() >= 8) {
    store_outputs(out, blend, taps, g);
    return;
  }
  store_first_outputs(out, blend, taps, g);
}

}  // namespace

void PreciseLadderNode::process(PreciseLadderNode& s, std::span<const double> c, std::span<const double> in,
                                const PerformanceContext64& context, std::span<double> out) noexcept {
  request(s, c, in, context);
  deliver(s, c, s.ladder.step_taps(in[0]), out);
}

void PreciseLadderNode::process_group(std::span<const Lane> lanes) noexcept {
  constexpr std::size_t kWidest = 4;
  for (std::size_t first = 0; first < lanes.size(); first += kWidest) {
    const std::size_t count = std::min(kWidest, lanes.size() - first);
    std::array<filter::LadderFilter*, kWidest> filters{};
    std::array<double, kWidest> inputs{};
    // Written by the group step for the first count lanes, read for those only.
    std::array<filter::LadderOutputs<double>, kWidest> taps;
    for (std::size_t j = 0; j < count; ++j) {
      const Lane& lane = lanes[first + j];
      request(*lane.state, lane.c, lane.in, *lane.context);
      filters[j] = &lane.state->ladder;
      inputs[j] = lane.in[0];
    }
    filter::LadderFilter::step_taps_group(std::span(filters).first(count), std::span(inputs).first(count),
                                          std::span(taps).first(count));
    for (std::size_t j = 0; j < count; ++j) {
      const Lane& lane = lanes[first + j];
      deliver(*lane.state, lane.c, taps[j], lane.out);
    }
  }
}

}  // namespace qz::synth
