/*
 * Runs a bank of up to 16 detuned, panned oscillators and mixes them to stereo, with each
 * oscillator also on its own output. UnisonAdapter::process derives pitch, gains and increments
 * from a frame's inputs and controls, stores them in the adapter and its voices, and skips that
 * work when the frame repeats the last one bit for bit. process_run sends one epoch through
 * process, then carries the following epochs with the same inputs as one stretch through scalar,
 * SSE or AVX2 kernels that read the stored values. The kernels only advance phase and triangle
 * state, so a process call must have set up the voices first. Sums are taken in binary64 in
 * oscillator order on each path, because another order could round differently.
 */
#include "synth-core/modular/runtime/unison_node.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "base/check.hpp"
#include "platform/cpu/cpu.hpp"
#include "synth-core/kernels/phase/phase.hpp"

namespace qz::synth {

namespace {

// Compares representations rather than values: +0 and -0 count as different, and a NaN matches
// itself when its bits agree. With == a NaN key would miss on every frame and its ratio or gains
// would be computed again each time.
bool same_bits(double a, double b) noexcept {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Narrows to binary32 first and folds afterwards, so a double beyond float range becomes infinite
// and yields 0, as a NaN does. The result is at least 0 and below 1.
float wrapped(double phase) noexcept {
  float p = static_cast<float>(phase);
  if (!std::isfinite(p)) return 0.0f;
  p = phase::fraction(p);
  if (p < 0.0f) p += 1.0f;
  // Adding 1 to a tiny negative remainder can round up to exactly 1: -1e-9f + 1.0f is 1.0f. That
  // is folded to 0, which keeps the range half open.
  if (p >= 1.0f) p = 0.0f;
  return p;
}

// Which of this frame's first six inputs and its controls equal the last
// frame's bit for bit; records those that do not.
struct Repeats {
  bool inputs = false;
  bool controls = false;
};

// a.frame holds the six inputs followed by the controls, and frame_size tells how many of those
// words are valid. The comparison is bytewise, so a sign change of zero counts as a change. Inputs
// and controls are judged apart, which lets process keep the per-oscillator settings when only an
// input moved.
Repeats compare_frame(UnisonAdapter& a, std::span<const float> in, std::span<const float> c) noexcept {
  constexpr std::size_t kInputs = 6;
  const std::size_t words = kInputs + c.size();
  if (words > a.frame.size()) {
    // A frame too large for the record clears the size, so nothing counts as repeated now, and a
    // later frame that fits is not compared with stale words.
    a.frame_size = 0;
    return {};
  }
  // A different number of controls makes both halves unknown, even where the leading words would
  // agree.
  const bool known = words == a.frame_size;
  Repeats r;
  r.inputs = known && std::memcmp(a.frame.data(), in.data(), kInputs * sizeof(float)) == 0;
  r.controls = known && std::memcmp(a.frame.data() + kInputs, c.data(), c.size() * sizeof(float)) == 0;
  if (!r.inputs) std::memcpy(a.frame.data(), in.data(), kInputs * sizeof(float));
  if (!r.controls) std::memcpy(a.frame.data() + kInputs, c.data(), c.size() * sizeof(float));
  a.frame_size = words;
  return r;
}

// One oscillator's sample into its output and the stereo sums.
inline void add_voice(UnisonVoice& v, double level, double g, double& left, double& right, float& out) noexcept {
  const double sample = static_cast<double>(v.oscillator.waveform_sample());
  // The stretch kernels multiply in this same order, level by sample and then by g. Regrouping the
  // product in one place could change the last bit there and make an epoch's value depend on the
  // path that computed it.
  const double voice_out = level * sample * g;
  left += voice_out * v.left_gain;
  right += voice_out * v.right_gain;
  // The oscillator's own output is taken before the pan gains, so it carries level and common gain
  // but no stereo position.
  out = static_cast<float>(voice_out);
}

// Oscillator v through `count` epochs of a repeated frame, waveform W:
// each epoch's sample into its output (epoch e's at out[e x width]) and
// added to the epoch's stereo sums.
template <std::uint8_t W>
void voice_stretch(UnisonVoice& v, double level, double g, std::size_t count, double* left, double* right, float* out,
                   std::size_t width) noexcept {
  // The loop steps a local copy, which the float writes through `out` cannot alias. The copy has
  // to be stored back at the end, or the oscillator would begin its next stretch at the old phase.
  Oscillator o = v.oscillator;
  const double lg = v.left_gain;
  const double rg = v.right_gain;
  for (std::size_t e = 0; e < count; ++e) {
    const double sample = static_cast<double>(waveform_sample_of<W>(o));
    const double voice_out = level * sample * g;
    left[e] += voice_out * lg;
    right[e] += voice_out * rg;
    out[e * width] = static_cast<float>(voice_out);
  }
  v.oscillator = o;
}

// Lanes of `a` where the mask is set, of `b` elsewhere.
[[gnu::always_inline]] inline __m128 select4(__m128 mask, __m128 a, __m128 b) noexcept {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// std::clamp in each lane (a NaN stays).
[[gnu::always_inline]] inline __m128 clamp4(__m128 v, float lo, float hi) noexcept {
  const __m128 l = _mm_set1_ps(lo);
  const __m128 h = _mm_set1_ps(hi);
  return select4(_mm_cmplt_ps(v, l), l, select4(_mm_cmplt_ps(h, v), h, v));
}

// oscillator_detail::blep in each lane: both corrections formed, the one
// its tests pick kept.
[[gnu::always_inline]] inline __m128 blep4(__m128 t, __m128 dt) noexcept {
  const __m128 one = _mm_set1_ps(1.0f);
  // The quotients are formed in every lane, also where they are not wanted. With dt = 0 they may
  // be infinite or NaN, but for t from 0 to 1 neither t < 0 nor t > 1 holds, so the lane ends as
  // 0.
  const __m128 x1 = _mm_div_ps(t, dt);
  // Runs from -1 at t = 0 up to 0 at t = dt. With t = 0.05 and dt = 0.1, x1 is 0.5 and the result
  // is 1 - 0.25 - 1 = -0.25.
  const __m128 rising = _mm_add_ps(_mm_sub_ps(_mm_add_ps(x1, x1), _mm_mul_ps(x1, x1)), _mm_set1_ps(-1.0f));
  const __m128 x2 = _mm_div_ps(_mm_sub_ps(t, one), dt);
  // Equals (x2 + 1) squared: 0 at t = 1 - dt, approaching 1 as t nears 1.
  const __m128 falling = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x2, x2), _mm_mul_ps(_mm_set1_ps(2.0f), x2)), one);
  return select4(_mm_cmplt_ps(t, dt), rising, select4(_mm_cmpgt_ps(t, _mm_sub_ps(one, dt)), falling, _mm_setzero_ps()));
}

// The pulse of waveform_sample_of in each lane.
[[gnu::always_inline]] inline __m128 square4(__m128 t, __m128 dt, __m128 width) noexcept {
  const __m128 one = _mm_set1_ps(1.0f);
  // t2 is the phase measured from the pulse's falling edge, wrapped into the cycle. With width
  // 0.25, t = 0.1 gives -0.15 and so 0.85, while t = 0.3 gives 0.05. At dt = 0.1 the latter has
  // level -1 and an edge correction of -0.25, which is subtracted, for a sample of -0.75.
  __m128 t2 = _mm_sub_ps(t, width);
  t2 = select4(_mm_cmplt_ps(t2, _mm_setzero_ps()), _mm_add_ps(t2, one), t2);
  const __m128 level = select4(_mm_cmplt_ps(t, width), one, _mm_set1_ps(-1.0f));
  return _mm_sub_ps(_mm_add_ps(level, blep4(t, dt)), blep4(t2, dt));
}

// Four oscillators (all of waveform W, the saw, pulse or triangle) through
// a stretch together, lane k being v[k] with voice_stretch's operations:
// the oscillators in binary32 lanes, their products in binary64 pairs, and
// each epoch's stereo sums still taken in oscillator order.
template <std::uint8_t W>
void group_stretch(UnisonVoice* v, const double* level, double g, std::size_t count, double* left, double* right,
                   float* out, std::size_t width) noexcept {
  // The oscillator fields are gathered into arrays so that each loads as one vector, lane k
  // holding v[k]. Gains, increments and widths stay constant for the stretch; only phase and
  // triangle state change.
  alignas(16) std::array<float, 4> phase, increment, pulse_width, triangle, leak;
  std::array<double, 4> left_gain, right_gain;
  for (std::size_t k = 0; k < 4; ++k) {
    const Oscillator& o = v[k].oscillator;
    phase[k] = o.phase;
    increment[k] = o.increment;
    pulse_width[k] = o.pulse_width;
    triangle[k] = o.triangle_state;
    leak[k] = o.leak;
    left_gain[k] = v[k].left_gain;
    right_gain[k] = v[k].right_gain;
  }
  __m128 p = _mm_load_ps(phase.data());
  __m128 tri = _mm_load_ps(triangle.data());
  const __m128 dt = _mm_load_ps(increment.data());
  const __m128 pw = _mm_load_ps(pulse_width.data());
  const __m128 lk = _mm_load_ps(leak.data());
  const __m128 one = _mm_set1_ps(1.0f);
  // _mm_set_pd takes the high lane first, hence the reversed indexes: lane 0 holds level[0].
  const __m128d level01 = _mm_set_pd(level[1], level[0]);
  const __m128d level23 = _mm_set_pd(level[3], level[2]);
  const __m128d gain = _mm_set1_pd(g);
  for (std::size_t e = 0; e < count; ++e) {
    const __m128 t = p;
    __m128 sample;
    if constexpr (W == 1) {
      sample = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), t), one), blep4(t, dt));
    } else if constexpr (W == 2) {
      sample = square4(t, dt, pw);
    } else {
      const __m128 square = square4(t, dt, _mm_set1_ps(0.5f));
      // The triangle integrates the half-width pulse with a leak. The state is bounded to +/-2
      // while the sample is bounded to +/-1 further down, so the state may run past the output
      // range and must not be replaced by the clamped sample.
      tri = clamp4(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(4.0f), dt), square), _mm_mul_ps(lk, tri)), -2.0f, 2.0f);
      sample = tri;
    }
    // The sample above used the phase before this step. One subtraction is enough to wrap, since
    // process limits the increment to 0.45: a phase below 1 advances to less than 1.45.
    p = _mm_add_ps(t, dt);
    p = select4(_mm_cmpge_ps(p, one), _mm_sub_ps(p, one), p);
    sample = clamp4(sample, -1.0f, 1.0f);
    const __m128d out01 = _mm_mul_pd(_mm_mul_pd(level01, _mm_cvtps_pd(sample)), gain);
    // _mm_cvtps_pd widens only the two low lanes, so _mm_movehl_ps brings lanes 2 and 3 down
    // first.
    const __m128d out23 = _mm_mul_pd(_mm_mul_pd(level23, _mm_cvtps_pd(_mm_movehl_ps(sample, sample))), gain);
    alignas(16) std::array<double, 4> voice_out;
    alignas(16) std::array<float, 4> narrow;
    _mm_store_pd(voice_out.data(), out01);
    _mm_store_pd(voice_out.data() + 2, out23);
    _mm_store_ps(narrow.data(), _mm_movelh_ps(_mm_cvtpd_ps(out01), _mm_cvtpd_ps(out23)));
    double l = left[e];
    double r = right[e];
    // The sums are accumulated one oscillator at a time. Adding pairs in lanes first would
    // associate the additions differently and could change the rounded result.
    for (std::size_t k = 0; k < 4; ++k) {
      l += voice_out[k] * left_gain[k];
      r += voice_out[k] * right_gain[k];
      out[e * width + k] = narrow[k];
    }
    left[e] = l;
    right[e] = r;
  }
  _mm_store_ps(phase.data(), p);
  _mm_store_ps(triangle.data(), tri);
  for (std::size_t k = 0; k < 4; ++k) {
    // Only state that moved goes back to the voices; the triangle state is written for waveform 3
    // alone.
    v[k].oscillator.phase = phase[k];
    if constexpr (W == 3) v[k].oscillator.triangle_state = triangle[k];
  }
}

// blep4 in eight lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 blep8(__m256 t, __m256 dt) noexcept {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 x1 = _mm256_div_ps(t, dt);
  const __m256 rising =
      _mm256_add_ps(_mm256_sub_ps(_mm256_add_ps(x1, x1), _mm256_mul_ps(x1, x1)), _mm256_set1_ps(-1.0f));
  const __m256 x2 = _mm256_div_ps(_mm256_sub_ps(t, one), dt);
  const __m256 falling =
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x2, x2), _mm256_mul_ps(_mm256_set1_ps(2.0f), x2)), one);
  const __m256 late = _mm256_cmp_ps(t, _mm256_sub_ps(one, dt), _CMP_GT_OQ);
  // The and with `late` leaves 0 where the falling correction does not apply, and the blend then
  // puts the rising one on top. A lane that passes both tests therefore takes the rising
  // correction, as in blep4.
  return _mm256_blendv_ps(_mm256_and_ps(late, falling), rising, _mm256_cmp_ps(t, dt, _CMP_LT_OQ));
}

// square4 in eight lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 square8(__m256 t, __m256 dt, __m256 width) noexcept {
  // The wrap of t2 must come before the blep8 calls, since a negative t2 would pass the t < dt
  // test and pick up a rising correction far from the edge.
  const __m256 one = _mm256_set1_ps(1.0f);
  __m256 t2 = _mm256_sub_ps(t, width);
  t2 = _mm256_blendv_ps(t2, _mm256_add_ps(t2, one), _mm256_cmp_ps(t2, _mm256_setzero_ps(), _CMP_LT_OQ));
  const __m256 level = _mm256_blendv_ps(_mm256_set1_ps(-1.0f), one, _mm256_cmp_ps(t, width, _CMP_LT_OQ));
  return _mm256_sub_ps(_mm256_add_ps(level, blep8(t, dt)), blep8(t2, dt));
}

// clamp4 in eight lanes (a NaN stays).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 clamp8(__m256 v, float lo, float hi) noexcept {
  const __m256 l = _mm256_set1_ps(lo);
  const __m256 h = _mm256_set1_ps(hi);
  // _mm256_blendv_ps takes its second operand where the mask is set, the reverse of select4's
  // argument order. The low bound is applied last, and a NaN fails both ordered comparisons and
  // passes through.
  return _mm256_blendv_ps(_mm256_blendv_ps(v, h, _mm256_cmp_ps(h, v, _CMP_LT_OQ)), l, _mm256_cmp_ps(v, l, _CMP_LT_OQ));
}

// Four epochs' terms added to their sums, the lanes the mask clears left
// unread and unwritten.
[[gnu::target("avx2"), gnu::always_inline]] inline void add_terms(double* sums, __m256i mask, __m256d terms) noexcept {
  _mm256_maskstore_pd(sums, mask, _mm256_add_pd(_mm256_maskload_pd(sums, mask), terms));
}

// Oscillator v of the saw or pulse (W 1 or 2) through a stretch of at
// most 64 epochs as voice_stretch steps it, the epochs in AVX2 lanes: the
// phases stepped first, then eight epochs' samples, products and stereo
// terms at once, in binary32 and binary64 lanes as voice_stretch rounds
// them (the last eight lanes masked to the stretch). The stretch's sums
// still take the oscillators in order, as each oscillator adds its terms to
// every epoch before the next.
template <std::uint8_t W>
[[gnu::target("avx2")]] void lane_stretch(UnisonVoice& v, double level, double g, std::size_t count, double* left,
                                          double* right, float* out, std::size_t width) noexcept {
  constexpr std::size_t kMost = 64;
  // Epochs beyond 64 would be dropped here without output, so the caller must not pass longer
  // stretches; process_run's kStretch has the same value.
  const std::size_t n = std::min(count, kMost);
  alignas(32) std::array<float, kMost> phases;
  float phase = v.oscillator.phase;
  const float increment = v.oscillator.increment;
  // Each phase depends on the rounded phase before it, so the steps are made one by one instead of
  // as phase + e * increment, which would round differently. The saw and pulse need nothing but
  // the phase, whereas a triangle sample also depends on the previous sample's state and cannot be
  // spread over epochs this way.
  for (std::size_t e = 0; e < n; ++e) {
    phases[e] = phase;
    phase += increment;
    if (phase >= 1.0f) phase -= 1.0f;
  }
  // Lanes past the stretch read a phase that never reaches an output.
  for (std::size_t e = n; e < ((n + 7) & ~std::size_t{7}); ++e) phases[e] = 0.5f;
  v.oscillator.phase = phase;
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 minus_one = _mm256_set1_ps(-1.0f);
  const __m256 dt = _mm256_set1_ps(increment);
  const __m256 pw = _mm256_set1_ps(v.oscillator.pulse_width);
  const __m256d level4 = _mm256_set1_pd(level);
  const __m256d gain4 = _mm256_set1_pd(g);
  const __m256d lg = _mm256_set1_pd(v.left_gain);
  const __m256d rg = _mm256_set1_pd(v.right_gain);
  const __m256i lanes = _mm256_setr_epi64x(0, 1, 2, 3);
  for (std::size_t e = 0; e < n; e += 8) {
    const __m256 t = _mm256_load_ps(phases.data() + e);
    __m256 sample;
    if constexpr (W == 1) {
      sample = _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), t), one), blep8(t, dt));
    } else {
      __m256 t2 = _mm256_sub_ps(t, pw);
      t2 = _mm256_blendv_ps(t2, _mm256_add_ps(t2, one), _mm256_cmp_ps(t2, _mm256_setzero_ps(), _CMP_LT_OQ));
      const __m256 high = _mm256_blendv_ps(minus_one, one, _mm256_cmp_ps(t, pw, _CMP_LT_OQ));
      sample = _mm256_sub_ps(_mm256_add_ps(high, blep8(t, dt)), blep8(t2, dt));
    }
    // std::clamp to [-1, 1]: a NaN stays.
    sample = _mm256_blendv_ps(_mm256_blendv_ps(sample, one, _mm256_cmp_ps(one, sample, _CMP_LT_OQ)), minus_one,
                              _mm256_cmp_ps(sample, minus_one, _CMP_LT_OQ));
    const __m256d lo = _mm256_mul_pd(_mm256_mul_pd(level4, _mm256_cvtps_pd(_mm256_castps256_ps128(sample))), gain4);
    const __m256d hi = _mm256_mul_pd(_mm256_mul_pd(level4, _mm256_cvtps_pd(_mm256_extractf128_ps(sample, 1))), gain4);
    // With n = 13 the second block has valid = 5: the low mask is set in all four lanes, as 5
    // exceeds 0 to 3, and the high mask compares 1 and is set in lane 0 only. With valid = 3 the
    // high value is -1 and no high lane is set.
    const std::size_t valid = std::min<std::size_t>(8, n - e);
    const __m256i low_mask = _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(valid)), lanes);
    const __m256i high_mask = _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(valid) - 4), lanes);
    add_terms(left + e, low_mask, _mm256_mul_pd(lo, lg));
    add_terms(left + e + 4, high_mask, _mm256_mul_pd(hi, lg));
    add_terms(right + e, low_mask, _mm256_mul_pd(lo, rg));
    add_terms(right + e + 4, high_mask, _mm256_mul_pd(hi, rg));
    alignas(32) std::array<float, 8> narrow;
    _mm256_store_ps(narrow.data(), _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo)));
    // Consecutive epochs lie `width` floats apart, so the lanes are scattered singly. Stopping at
    // `valid` keeps the padding lanes from writing rows after the stretch.
    for (std::size_t k = 0; k < valid; ++k) out[(e + k) * width] = narrow[k];
  }
}

// Four epochs' terms of eight oscillators (epoch j's oscillator k at
// terms[j][k]) added to the epochs' four sums, the oscillators in order:
// each group of four transposed so that one lane holds one epoch.
[[gnu::target("avx2"), gnu::always_inline]] inline void add_terms4(
    double* sums, const std::array<std::array<double, 8>, 4>& terms) noexcept {
  __m256d acc = _mm256_loadu_pd(sums);
  for (std::size_t half = 0; half < 8; half += 4) {
    const __m256d r0 = _mm256_load_pd(terms[0].data() + half);
    const __m256d r1 = _mm256_load_pd(terms[1].data() + half);
    const __m256d r2 = _mm256_load_pd(terms[2].data() + half);
    const __m256d r3 = _mm256_load_pd(terms[3].data() + half);
    // The unpacks pair epochs 0 with 1 and 2 with 3: t0 holds oscillators 0 and 2 of the first
    // pair, t1 oscillators 1 and 3. Permute 0x20 joins low halves and 0x31 joins high halves, so
    // the four additions take oscillators 0, 1, 2, 3 in turn, each vector holding one oscillator
    // at four epochs.
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1);
    const __m256d t1 = _mm256_unpackhi_pd(r0, r1);
    const __m256d t2 = _mm256_unpacklo_pd(r2, r3);
    const __m256d t3 = _mm256_unpackhi_pd(r2, r3);
    acc = _mm256_add_pd(acc, _mm256_permute2f128_pd(t0, t2, 0x20));
    acc = _mm256_add_pd(acc, _mm256_permute2f128_pd(t1, t3, 0x20));
    acc = _mm256_add_pd(acc, _mm256_permute2f128_pd(t0, t2, 0x31));
    acc = _mm256_add_pd(acc, _mm256_permute2f128_pd(t1, t3, 0x31));
  }
  _mm256_storeu_pd(sums, acc);
}

// Eight oscillators (all of waveform W, the saw, pulse or triangle) through
// a stretch together, lane k being v[k] with group_stretch's operations in
// AVX2 lanes; each epoch's stereo terms added to its sums in oscillator
// order, four epochs at a time.
template <std::uint8_t W>
[[gnu::target("avx2")]] void group8_stretch(UnisonVoice* v, const double* level, double g, std::size_t count,
                                            double* left, double* right, float* out, std::size_t width) noexcept {
  alignas(32) std::array<float, 8> phase, increment, pulse_width, triangle, leak;
  alignas(32) std::array<double, 8> left_gain, right_gain;
  for (std::size_t k = 0; k < 8; ++k) {
    const Oscillator& o = v[k].oscillator;
    phase[k] = o.phase;
    increment[k] = o.increment;
    pulse_width[k] = o.pulse_width;
    triangle[k] = o.triangle_state;
    leak[k] = o.leak;
    left_gain[k] = v[k].left_gain;
    right_gain[k] = v[k].right_gain;
  }
  __m256 p = _mm256_load_ps(phase.data());
  __m256 tri = _mm256_load_ps(triangle.data());
  const __m256 dt = _mm256_load_ps(increment.data());
  const __m256 pw = _mm256_load_ps(pulse_width.data());
  const __m256 lk = _mm256_load_ps(leak.data());
  const __m256 one = _mm256_set1_ps(1.0f);
  // The levels come from a plain std::array in process_run with no 32-byte alignment, so they need
  // the unaligned load; the local arrays are declared aligned and use the aligned one.
  const __m256d level_lo = _mm256_loadu_pd(level);
  const __m256d level_hi = _mm256_loadu_pd(level + 4);
  const __m256d lg_lo = _mm256_load_pd(left_gain.data());
  const __m256d lg_hi = _mm256_load_pd(left_gain.data() + 4);
  const __m256d rg_lo = _mm256_load_pd(right_gain.data());
  const __m256d rg_hi = _mm256_load_pd(right_gain.data() + 4);
  const __m256d gain = _mm256_set1_pd(g);
  // Four epochs' stereo terms, epoch j's oscillator k at [j][k].
  alignas(32) std::array<std::array<double, 8>, 4> lt, rt;
  // Counts the epochs whose terms wait in lt and rt; it goes back to 0 at every fourth epoch.
  std::size_t held = 0;
  for (std::size_t e = 0; e < count; ++e) {
    const __m256 t = p;
    __m256 sample;
    if constexpr (W == 1) {
      sample = _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), t), one), blep8(t, dt));
    } else if constexpr (W == 2) {
      sample = square8(t, dt, pw);
    } else {
      const __m256 square = square8(t, dt, _mm256_set1_ps(0.5f));
      tri = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(4.0f), dt), square), _mm256_mul_ps(lk, tri));
      tri = clamp8(tri, -2.0f, 2.0f);
      sample = tri;
    }
    p = _mm256_add_ps(t, dt);
    p = _mm256_blendv_ps(p, _mm256_sub_ps(p, one), _mm256_cmp_ps(p, one, _CMP_GE_OQ));
    sample = clamp8(sample, -1.0f, 1.0f);
    const __m256d lo = _mm256_mul_pd(_mm256_mul_pd(level_lo, _mm256_cvtps_pd(_mm256_castps256_ps128(sample))), gain);
    const __m256d hi = _mm256_mul_pd(_mm256_mul_pd(level_hi, _mm256_cvtps_pd(_mm256_extractf128_ps(sample, 1))), gain);
    // Writes eight adjacent floats, one for each oscillator of the epoch, so `out` must point at
    // the first oscillator's column and all eight columns must exist in the row.
    _mm256_storeu_ps(out + e * width, _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo)));
    _mm256_store_pd(lt[held].data(), _mm256_mul_pd(lo, lg_lo));
    _mm256_store_pd(lt[held].data() + 4, _mm256_mul_pd(hi, lg_hi));
    _mm256_store_pd(rt[held].data(), _mm256_mul_pd(lo, rg_lo));
    _mm256_store_pd(rt[held].data() + 4, _mm256_mul_pd(hi, rg_hi));
    if (++held == 4) {
      // At this point e is the last of the four held epochs, so e - 3 is the first: the block
      // completed at e = 7 goes to sums 4 to 7.
      add_terms4(left + e - 3, lt);
      add_terms4(right + e - 3, rt);
      held = 0;
    }
  }
  // The last epochs' terms one epoch at a time.
  for (std::size_t j = 0; j < held; ++j) {
    // With count = 10 two epochs remain held, and they map to sums 8 and 9. The inner loop adds
    // the oscillators in the same order as add_terms4.
    const std::size_t at = count - held + j;
    double l = left[at];
    double r = right[at];
    for (std::size_t k = 0; k < 8; ++k) {
      l += lt[j][k];
      r += rt[j][k];
    }
    left[at] = l;
    right[at] = r;
  }
  _mm256_store_ps(phase.data(), p);
  _mm256_store_ps(triangle.data(), tri);
  for (std::size_t k = 0; k < 8; ++k) {
    v[k].oscillator.phase = phase[k];
    if constexpr (W == 3) v[k].oscillator.triangle_state = triangle[k];
  }
}

// Read once at start-up. The functions marked with the avx2 target may run only when this is true,
// as their instructions would fault on a processor without them; process_run tests it before both
// AVX2 paths.
const bool kLaneStretch = cpu::features().avx2;

}  // namespace

// The values fill the fields in declaration order, which is not the order of the controls, so
// reordering the struct's fields would rewire the controls without an error. Controls 0 to 2 are
// absent because tuning::key_frequency reads them.
UnisonSettings unison::settings_from(std::span<const float> c) noexcept {
  QZ_CHECK(c.size() >= 11, "unison node controls");
  return {c[7], c[8], c[10], c[3], c[4], c[5], c[9]};
}

// Each oscillator owns six consecutive controls after the eleven shared ones: oscillator 2 uses
// c[23] to c[28]. A block that does not fit completely gives the default settings, never a partly
// filled set.
UnisonOscillatorSettings unison::oscillator_settings_from(std::span<const float> c, std::size_t i) noexcept {
  const std::size_t b = 11 + 6 * i;
  if (b + 6 > c.size()) return {};
  return {c[b], c[b + 1], c[b + 2], c[b + 3], c[b + 4], c[b + 5]};
}

// A sample rate that is not finite becomes 48000, and others are clamped to 8000 through 1536000,
// so the divisions by the rate stay finite. The controls must hold at least the eleven shared
// values, because the starting phases are derived from them here.
UnisonAdapter UnisonAdapter::make(std::uint64_t oscillators, float sample_rate, std::uint8_t waveform,
                                  std::span<const float> c) {
  QZ_CHECK(oscillators <= kMaxOscillators, "unison node holds at most 16 oscillators");
  const float rate = std::isfinite(sample_rate) ? std::clamp(sample_rate, 8000.0f, 1536000.0f) : 48000.0f;
  UnisonAdapter a;
  a.voices.reserve(oscillators);
  for (std::uint64_t i = 0; i < oscillators; ++i) {
    UnisonVoice v = UnisonVoice::make(rate, waveform, i, oscillators);
    v.oscillator.triangle_state = -1.0f;
    a.voices.push_back(v);
  }
  // The highest frequency an oscillator may take, 21600 Hz at a rate of 48000.
  a.ceiling = static_cast<double>(0.45f * rate);
  restart_phases(a, c);
  return a;
}

// Reads the phase settings from a control frame and hands them to the overload that does the work.
// Oscillators without a complete control block use default settings.
void UnisonAdapter::restart_phases(UnisonAdapter& a, std::span<const float> c) noexcept {
  std::array<UnisonOscillatorSettings, kMaxOscillators> oscillators{};
  for (std::size_t i = 0; i < a.voices.size() && i < kMaxOscillators; ++i) {
    oscillators[i] = unison::oscillator_settings_from(c, i);
  }
  restart_phases(a, unison::settings_from(c), oscillators);
}

// Takes the values the smoothers are heading for, not those they have reached. Only the three
// phase settings are filled in, since the overload called here reads no others.
void UnisonAdapter::restart_from_targets(UnisonAdapter& a, const SmootherArray& storage) noexcept {
  std::array<UnisonOscillatorSettings, kMaxOscillators> oscillators{};
  for (std::size_t i = 0; i < a.voices.size() && i < kMaxOscillators; ++i) {
    // Control 15 + 6i is the fifth of oscillator i's six controls, 11 + 6i + 4. It has to agree
    // with the layout in oscillator_settings_from, just as 5 and 9 below agree with settings_from.
    oscillators[i].phase_offset = SmootherStorage::target(storage, 15 + 6 * i);
  }
  UnisonSettings settings;
  settings.start_phase = SmootherStorage::target(storage, 5);
  settings.phase_span = SmootherStorage::target(storage, 9);
  restart_phases(a, settings, oscillators);
}

// Sets phase and triangle state and nothing else. Increments, gains and the recorded frame stay as
// they are, so a repeated frame can still take the short path in process afterwards.
void UnisonAdapter::restart_phases(UnisonAdapter& a, const UnisonSettings& settings,
                                   std::span<const UnisonOscillatorSettings> oscillators) noexcept {
  const UnisonSettings s = unison::sanitise_settings(settings);
  for (std::size_t i = 0; i < a.voices.size() && i < kMaxOscillators && i < oscillators.size(); ++i) {
    UnisonVoice& v = a.voices[i];
    const UnisonOscillatorSettings vs = unison::sanitise_voice_settings(oscillators[i]);
    // The phases are in cycles, and the span is halved because it is scaled by the spread
    // position: a position of 1 with a span of 0.5 adds 0.25, a position of -1 takes 0.25 away.
    const double phase = static_cast<double>(vs.phase_offset) + static_cast<double>(s.start_phase) +
                         v.spread_position * static_cast<double>(s.phase_span) * 0.5;
    const float p = wrapped(phase);
    v.oscillator.phase = p;
    // Starts the integrator on the triangle that belongs to this phase: -1 at phase 0, 0 at 0.25,
    // 1 at 0.5 and 0 again at 0.75. Keeping the old state would leave an offset that only the leak
    // removes.
    v.oscillator.triangle_state = 1.0f - 4.0f * std::abs(p - 0.5f);
  }
}

// Computes one epoch. `out` holds exactly the left sum, the right sum and then one value for each
// oscillator.
void UnisonAdapter::process(UnisonAdapter& a, std::span<const float> in, std::span<const float> c,
                            std::span<float> out) noexcept {
  QZ_CHECK(in.size() >= 6 && c.size() >= 11, "unison node ports");
  const std::size_t n = a.voices.size();
  QZ_CHECK(n <= kMaxOscillators && out.size() == n + 2, "unison node outputs");
  const Repeats repeats = compare_frame(a, in, c);
  // Everything derived from the frame is still in the adapter: settings, gain, increments, widths
  // and pan gains. Only the oscillators have to step.
  if (repeats.inputs && repeats.controls) {
    double left = 0.0, right = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      add_voice(a.voices[i], static_cast<double>(a.settings[i].level), a.gain, left, right, out[2 + i]);
    }
    out[0] = static_cast<float>(left);
    out[1] = static_cast<float>(right);
    return;
  }
  // The FM input is withheld from the key tuning and added later, after each oscillator's ratio
  // and detune. Passed in here it would be scaled by them, and the oscillators would deviate by
  // different amounts in Hz.
  const std::array<float, 3> tuning_in = {in[0], in[1], 0.0f};
  const float f32 = tuning::key_frequency(a.tuning, tuning_in, c);
  UnisonSettings raw = unison::settings_from(c);
  // The modulation is added before sanitising, so the limits apply to the sum of control and
  // input.
  raw.detune += in[4];
  raw.spread += in[5];
  const UnisonSettings s = unison::sanitise_settings(raw);
  const float pw_in = std::isfinite(in[3]) ? in[3] : 0.0f;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(s.normalisation);
  if (bits != a.exponent_bits) {
    a.exponent_bits = bits;
    // The gain is the oscillator count to the power of minus the normalisation: four oscillators
    // give 1 at 0, 0.5 at 0.5 and 0.25 at 1. It is computed again only when the exponent's bits
    // change.
    a.count_gain = std::pow(static_cast<double>(n), -static_cast<double>(s.normalisation));
  }
  std::fill(out.begin(), out.end(), 0.0f);
  if (n == 0) return;
  const double f = std::isfinite(f32) ? static_cast<double>(f32) : 440.0;
  const double fm = std::isfinite(in[2]) ? static_cast<double>(in[2]) : 0.0;
  const double g = a.count_gain * static_cast<double>(s.level);
  a.gain = g;
  double left = 0.0, right = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    UnisonVoice& v = a.voices[i];
    // Settings depend on the controls alone, so a frame in which only inputs moved reuses the
    // stored ones.
    if (!repeats.controls) a.settings[i] = unison::sanitise_voice_settings(unison::oscillator_settings_from(c, i));
    const UnisonOscillatorSettings& vs = a.settings[i];
    const double p = v.spread_position;
    const double detune = static_cast<double>(vs.fine) + p * static_cast<double>(s.detune);
    if (!same_bits(detune, v.detune_cents)) {
      v.detune_cents = detune;
      // 1200 cents make an octave, so a detune of 600 gives 2^0.5, about 1.414. Comparing the bits
      // first saves the exponential while the detune holds still.
      v.detune_ratio = std::exp2(detune / 1200.0);
    }
    const double pan = std::clamp(static_cast<double>(vs.pan) + p * static_cast<double>(s.spread), -1.0, 1.0);
    if (!same_bits(pan, v.pan)) {
      v.pan = pan;
      // The squares of the two gains add up to 2: the centre gives 1 and 1, hard left gives about
      // 1.414 and 0. The clamp of pan keeps both roots real.
      v.left_gain = std::sqrt(1.0 - pan);
      v.right_gain = std::sqrt(1.0 + pan);
    }
    // Negative FM can pull a frequency down to 0 but not below, so phases never run backwards.
    // std::max returns its first argument when the comparison fails, so a NaN also becomes 0.
    const double wide = std::max(0.0, static_cast<double>(vs.ratio) * f * v.detune_ratio + fm);
    float hz = static_cast<float>(std::min(a.ceiling, wide));
    if (!std::isfinite(hz)) hz = 440.0f;
    Oscillator& o = v.oscillator;
    o.increment = std::min(0.45f * o.sample_rate, hz) / o.sample_rate;
    // At 480 Hz and a rate of 48000 the increment is 0.01 and the leak 1 - 0.0025 = 0.9975. The
    // first term is the floor at low pitches, 1/7200 at that rate, so the state still decays when
    // the increment is 0.
    o.leak = 1.0f - std::max(1.0f / (0.15f * o.sample_rate), 0.25f * o.increment);
    const float pw = vs.pulse_width_offset + s.pulse_width + pw_in;
    // std::clamp would let a NaN through, hence the separate test, which falls back to a square.
    o.pulse_width = std::isfinite(pw) ? std::clamp(pw, 0.05f, 0.95f) : 0.5f;
    add_voice(v, static_cast<double>(vs.level), g, left, right, out[2 + i]);
  }
  out[0] = static_cast<float>(left);
  out[1] = static_cast<float>(right);
}

// Epoch e reads its inputs at in[e x stride] and writes its row at out[e x width], while the
// controls hold for the whole run. A row needs room for the two sums and every oscillator, so a
// width below n + 2 would make epochs overwrite each other.
void UnisonAdapter::process_run(UnisonAdapter& a, const float* in, std::size_t stride, std::span<const float> c,
                                std::size_t epochs, float* out, std::size_t width) noexcept {
  constexpr std::size_t kInputs = 6;
  constexpr std::size_t kStretch = 64;
  QZ_CHECK(stride >= kInputs && c.size() >= 11, "unison node ports");
  const std::size_t n = a.voices.size();
  const std::size_t outputs = n + 2;
  std::array<double, kStretch> left;
  std::array<double, kStretch> right;
  std::size_t e = 0;
  while (e < epochs) {
    // Each stretch starts with a full process call, which records the frame and leaves the values
    // the kernels read. A steady run of 130 epochs goes as 1 + 64 + 1 + 64, the second single
    // epoch taking the short path.
    process(a, std::span<const float>(in + e * stride, stride), c, std::span<float>(out + e * width, outputs));
    ++e;
    // With the frame recorded, the controls repeat it for the rest of the
    // run; the epochs after whose inputs repeat it too form the stretch.
    if (a.frame_size != kInputs + c.size()) continue;
    std::size_t count = 0;
    while (e + count < epochs && count < kStretch &&
           std::memcmp(a.frame.data(), in + (e + count) * stride, kInputs * sizeof(float)) == 0) {
      ++count;
    }
    if (count == 0) continue;
    // Only the entries this stretch uses are cleared; the rest of the arrays stays indeterminate
    // and must not be read.
    std::fill_n(left.begin(), count, 0.0);
    std::fill_n(right.begin(), count, 0.0);
    float* rows = out + e * width;
    // Oscillators are taken strictly in ascending index, whichever kernel handles them. With AVX2
    // and a stretch of 8 or more, 13 saws go as one group of eight and five single lane_stretch
    // calls; with 5 epochs they go as eight, four and one.
    for (std::size_t i = 0; i < n;) {
      const std::uint8_t w = a.voices[i].oscillator.waveform;
      if (kLaneStretch && w != 0 && i + 8 <= n &&
          std::all_of(a.voices.begin() + static_cast<std::ptrdiff_t>(i + 1),
                      a.voices.begin() + static_cast<std::ptrdiff_t>(i + 8),
                      [w](const UnisonVoice& u) { return u.oscillator.waveform == w; })) {
        // Eight oscillators of one waveform other than the sine step
        // together in AVX2 lanes.
        std::array<double, 8> levels;
        for (std::size_t k = 0; k < 8; ++k) levels[k] = static_cast<double>(a.settings[i + k].level);
        UnisonVoice* group = a.voices.data() + i;
        float* group_out = rows + 2 + i;
        switch (w) {
          case 1:
            group8_stretch<1>(group, levels.data(), a.gain, count, left.data(), right.data(), group_out, width);
            break;
          case 2:
            group8_stretch<2>(group, levels.data(), a.gain, count, left.data(), right.data(), group_out, width);
            break;
          default:
            group8_stretch<3>(group, levels.data(), a.gain, count, left.data(), right.data(), group_out, width);
            break;
        }
        i += 8;
        continue;
      }
      if (kLaneStretch && count >= 8 && (w == 1 || w == 2)) {
        // A saw or pulse steps the stretch's epochs in lanes.
        const double level = static_cast<double>(a.settings[i].level);
        float* column = rows + 2 + i;
        if (w == 1) {
          lane_stretch<1>(a.voices[i], level, a.gain, count, left.data(), right.data(), column, width);
        } else {
          lane_stretch<2>(a.voices[i], level, a.gain, count, left.data(), right.data(), column, width);
        }
        ++i;
        continue;
      }
      // Four oscillators of one waveform other than the sine step together.
      if (i + 4 <= n && w != 0 && a.voices[i + 1].oscillator.waveform == w &&
          a.voices[i + 2].oscillator.waveform == w && a.voices[i + 3].oscillator.waveform == w) {
        std::array<double, 4> levels;
        for (std::size_t k = 0; k < 4; ++k) levels[k] = static_cast<double>(a.settings[i + k].level);
        UnisonVoice* group = a.voices.data() + i;
        float* group_out = rows + 2 + i;
        switch (w) {
          case 1:
            group_stretch<1>(group, levels.data(), a.gain, count, left.data(), right.data(), group_out, width);
            break;
          case 2:
            group_stretch<2>(group, levels.data(), a.gain, count, left.data(), right.data(), group_out, width);
            break;
          default:
            group_stretch<3>(group, levels.data(), a.gain, count, left.data(), right.data(), group_out, width);
            break;
        }
        i += 4;
        continue;
      }
      UnisonVoice& v = a.voices[i];
      const double level = static_cast<double>(a.settings[i].level);
      // The index has already moved on, so the columns below are rows + 1 + i, the same place as
      // rows + 2 + i in the other branches.
      ++i;
      switch (v.oscillator.waveform) {
        case 0: voice_stretch<0>(v, level, a.gain, count, left.data(), right.data(), rows + 1 + i, width); break;
        case 1: voice_stretch<1>(v, level, a.gain, count, left.data(), right.data(), rows + 1 + i, width); break;
        case 2: voice_stretch<2>(v, level, a.gain, count, left.data(), right.data(), rows + 1 + i, width); break;
        default: voice_stretch<3>(v, level, a.gain, count, left.data(), right.data(), rows + 1 + i, width); break;
      }
    }
    // The sums are narrowed to float once all oscillators are in, as process does for a single
    // epoch.
    for (std::size_t k = 0; k < count; ++k) {
      rows[k * width] = static_cast<float>(left[k]);
      rows[k * width + 1] = static_cast<float>(right[k]);
    }
    e += count;
  }
}

}  // namespace qz::synth
