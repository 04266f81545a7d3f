#include "synth-core/modular/runtime/spectral_kernels.hpp"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>

#include "base/check.hpp"
#include "filter-core/elementary/sine.hpp"
#include "synth-core/modular/runtime/row_lanes.hpp"

#define QZ_AVX2 __attribute__((target("avx2")))
#define QZ_AVX512 __attribute__((target("avx2,avx512f")))

namespace qz::synth::spectral_kernels {

namespace {

using partial_kernels::wrap_phase;

constexpr double kTurn = 2.0 * std::numbers::pi;

[[gnu::always_inline]] inline double blend(double w, double first, double second) noexcept {
  return w == 0.0 ? first : w == 1.0 ? second : (1.0 - w) * first + w * second;
}

[[gnu::always_inline]] inline double nyquist_fade(double u) noexcept {
  const double v = std::abs(u);
  if (v <= 0.4) return 1.0;
  if (v >= 0.45) return 0.0;
  const double x = (0.45 - v) / 0.05;
  return x * x * (3.0 - 2.0 * x);
}

// Partial i's epoch e at [i x lane_step + e x epoch_step] of each row set.
void morph_terms_scalar(const MorphEpochs& run, const MorphPartials& group, std::span<double> phases,
                        const MajorRows& out, std::size_t lane_step, std::size_t epoch_step) noexcept {
  const std::size_t epochs = run.fraction.size();
  for (std::size_t i = 0; i < phases.size(); ++i) {
    const PreparedPartial& x = group.first[i];
    const PreparedPartial& y = group.second[i];
    const double m = group.multiplier[i];
    const double g = group.gain[i];
    const double offset = group.offset[i];
    double phase = phases[i];
    for (std::size_t e = 0; e < epochs; ++e) {
      const std::size_t at = i * lane_step + e * epoch_step;
      const double w = run.fraction[e];
      const double scaled = m * blend(w, x.ratio, y.ratio);
      const double u = scaled * run.frequency[e] / run.rate;
      const double before = phase;
      phase = wrap_phase(before + u);
      const double f = nyquist_fade(u);
      const double theta_base = scaled * run.modulation[e];
      double a = 0.0;
      bool sounding = false;
      if (run.cartesian) {
        const double wc = blend(w, x.level_cos, y.level_cos) * g;
        const double ws = blend(w, x.level_sin, y.level_sin) * g;
        out.gain[at] = ws;
        out.cosine_gain[at] = wc;
        sounding = !(wc == 0.0 && ws == 0.0);
        a = theta_base + kTurn * (before + offset);
      } else {
        const double amplitude = blend(w, x.level, y.level) * g;
        out.gain[at] = amplitude;
        sounding = amplitude != 0.0;
        const double frame_phase = w == 0.0   ? x.phase_fraction
                                   : w == 1.0 ? y.phase_fraction
                                              : x.phase_fraction + w * x.phase_step;
        a = theta_base + kTurn * (before + (frame_phase + offset));
      }
      const bool kept = f != 0.0 && sounding;
      out.fade[at] = kept ? f : 0.0;
      out.angle[at] = kept ? a : 0.0;
    }
    phases[i] = phase;
  }
}

// Each lane's values for the group, padded with zeros past its partials:
// the ratios, the levels that `level` blends (cosine levels when
// cartesian), the ones `other` blends (sine levels when cartesian, else
// the frame phase fractions), the first frame's phase steps, then the
// multipliers, gains, offsets and phases.
template <std::size_t Width>
struct LaneValues {
  alignas(64) std::array<double, Width> ratio0, ratio1, level0, level1, other0, other1, step,
      multiplier, gain, offset, phase;

  // One lane at a time.
  void fill(const MorphEpochs& run, const MorphPartials& group, std::span<const double> phases) noexcept {
    const std::size_t lanes = phases.size();
    for (std::size_t j = lanes; j < Width; ++j) {
      ratio0[j] = ratio1[j] = level0[j] = level1[j] = other0[j] = other1[j] = step[j] = 0.0;
      multiplier[j] = gain[j] = offset[j] = phase[j] = 0.0;
    }
    for (std::size_t j = 0; j < lanes; ++j) {
      const PreparedPartial& x = group.first[j];
      const PreparedPartial& y = group.second[j];
      ratio0[j] = x.ratio;
      ratio1[j] = y.ratio;
      level0[j] = run.cartesian ? x.level_cos : x.level;
      level1[j] = run.cartesian ? y.level_cos : y.level;
      other0[j] = run.cartesian ? x.level_sin : x.phase_fraction;
      other1[j] = run.cartesian ? y.level_sin : y.phase_fraction;
      step[j] = x.phase_step;
      multiplier[j] = group.multiplier[j];
      gain[j] = group.gain[j];
      offset[j] = group.offset[j];
      phase[j] = phases[j];
    }
  }
};

// Four values stored as one vector: the vector loads that follow take them
// from the store, as they cannot from four stores of one value each.
QZ_AVX2 inline void put4(double* to, double a, double b, double c, double d) noexcept {
  _mm256_store_pd(to, _mm256_set_pd(d, c, b, a));
}

QZ_AVX2 inline void put4(double* to, const double* from) noexcept { put4(to, from[0], from[1], from[2], from[3]); }

// A whole group's values a vector at a time, a smaller one's as `fill`
// stores them.
QZ_AVX2 void fill_avx2(LaneValues<8>& v, const MorphEpochs& run, const MorphPartials& group,
                       std::span<const double> phases) noexcept {
  if (phases.size() != 8) return v.fill(run, group, phases);
  for (std::size_t h = 0; h < 8; h += 4) {
    const PreparedPartial* x = group.first.data() + h;
    const PreparedPartial* y = group.second.data() + h;
    put4(v.ratio0.data() + h, x[0].ratio, x[1].ratio, x[2].ratio, x[3].ratio);
    put4(v.ratio1.data() + h, y[0].ratio, y[1].ratio, y[2].ratio, y[3].ratio);
    if (run.cartesian) {
      put4(v.level0.data() + h, x[0].level_cos, x[1].level_cos, x[2].level_cos, x[3].level_cos);
      put4(v.level1.data() + h, y[0].level_cos, y[1].level_cos, y[2].level_cos, y[3].level_cos);
      put4(v.other0.data() + h, x[0].level_sin, x[1].level_sin, x[2].level_sin, x[3].level_sin);
      put4(v.other1.data() + h, y[0].level_sin, y[1].level_sin, y[2].level_sin, y[3].level_sin);
    } else {
      put4(v.level0.data() + h, x[0].level, x[1].level, x[2].level, x[3].level);
      put4(v.level1.data() + h, y[0].level, y[1].level, y[2].level, y[3].level);
      put4(v.other0.data() + h, x[0].phase_fraction, x[1].phase_fraction, x[2].phase_fraction, x[3].phase_fraction);
      put4(v.other1.data() + h, y[0].phase_fraction, y[1].phase_fraction, y[2].phase_fraction, y[3].phase_fraction);
    }
    put4(v.step.data() + h, x[0].phase_step, x[1].phase_step, x[2].phase_step, x[3].phase_step);
    put4(v.multiplier.data() + h, group.multiplier.data() + h);
    put4(v.gain.data() + h, group.gain.data() + h);
    put4(v.offset.data() + h, group.offset.data() + h);
    put4(v.phase.data() + h, phases.data() + h);
  }
}

// The epoch-major buffers of one call.
template <std::size_t Width>
struct EpochMajor {
  static constexpr std::size_t kSize = Width * partial_kernels::kMaxRecorded;
  alignas(64) std::array<double, kSize> angle, fade, gain, cosine_gain;
};

// Four epochs by four lanes of epoch-major values (lane j of epoch e at
// e x width + j) turned to four rows, `count` of them stored.
QZ_AVX2 inline void four_rows(const double* x, std::size_t width, std::size_t count, double* row,
                              std::size_t stride) noexcept {
  row_lanes::store_rows(_mm256_load_pd(x), _mm256_load_pd(x + width), _mm256_load_pd(x + 2 * width),
                        _mm256_load_pd(x + 3 * width), row, stride, count);
}

// The epoch-major buffers turned to the rows of `lanes` partials, the
// cosine gains only when cartesian.
template <std::size_t Width>
QZ_AVX2 void to_rows(const EpochMajor<Width>& from, bool cartesian, std::size_t lanes, std::size_t epochs,
                     const MorphRows& rows) noexcept {
  const std::size_t stride = rows.stride;
  for (std::size_t h = 0; h < lanes; h += 4) {
    const std::size_t count = std::min<std::size_t>(4, lanes - h);
    std::size_t e = 0;
    for (; e + 4 <= epochs; e += 4) {
      const std::size_t at = e * Width + h, to = h * stride + e;
      four_rows(from.angle.data() + at, Width, count, rows.angle + to, stride);
      four_rows(from.fade.data() + at, Width, count, rows.fade + to, stride);
      four_rows(from.gain.data() + at, Width, count, rows.gain + to, stride);
      if (cartesian) four_rows(from.cosine_gain.data() + at, Width, count, rows.cosine_gain + to, stride);
    }
    for (; e < epochs; ++e) {
      for (std::size_t j = 0; j < count; ++j) {
        const std::size_t at = e * Width + h + j, to = (h + j) * stride + e;
        rows.angle[to] = from.angle[at];
        rows.fade[to] = from.fade[at];
        rows.gain[to] = from.gain[at];
        if (cartesian) rows.cosine_gain[to] = from.cosine_gain[at];
      }
    }
  }
}

constexpr std::size_t kMaxEpochs = partial_kernels::kMaxRecorded;

QZ_AVX2 inline __m256d load4(const double* v) noexcept { return _mm256_load_pd(v); }

// Each lane wrapped as wrap_phase wraps it; out of line, so that the
// library call it may make does not take the loop's registers.
[[gnu::noinline]] QZ_AVX2 __m256d wrap_lanes4(__m256d sum) noexcept {
  alignas(32) std::array<double, 4> x;
  _mm256_store_pd(x.data(), sum);
  for (double& s : x) s = wrap_phase(s);
  return _mm256_load_pd(x.data());
}

// The fades of four lanes' cycles per sample (magnitudes `a`): 1 up to
// 0.4, 0 from 0.45 on, the smoothstep between (or for NaN).
QZ_AVX2 inline __m256d fade4(__m256d a) noexcept {
  const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
  __m256d f = _mm256_and_pd(_mm256_cmp_pd(a, _mm256_set1_pd(0.4), _CMP_LE_OQ), one);
  const __m256d between = _mm256_and_pd(_mm256_cmp_pd(a, _mm256_set1_pd(0.4), _CMP_NLE_UQ),
                                        _mm256_cmp_pd(a, _mm256_set1_pd(0.45), _CMP_NGE_UQ));
  if (_mm256_movemask_pd(between) != 0) {
    const __m256d x = _mm256_div_pd(_mm256_sub_pd(_mm256_set1_pd(0.45), a), _mm256_set1_pd(0.05));
    const __m256d smooth =
        _mm256_mul_pd(_mm256_mul_pd(x, x), _mm256_sub_pd(_mm256_set1_pd(3.0), _mm256_mul_pd(two, x)));
    f = _mm256_blendv_pd(f, smooth, between);
  }
  return f;
}

// The lanes of x in [low, high).
QZ_AVX2 inline __m256d in_range(__m256d x, __m256d low, __m256d high) noexcept {
  return _mm256_and_pd(_mm256_cmp_pd(x, low, _CMP_GE_OQ), _mm256_cmp_pd(x, high, _CMP_LT_OQ));
}

QZ_AVX2 inline __m256d finite_nonnegative(__m256d x) noexcept {
  return in_range(x, _mm256_setzero_pd(), _mm256_set1_pd(std::numeric_limits<double>::infinity()));
}

// A run is tame when every lane's phase lies in [0, 1) and its cycles per
// sample in [0, 0.4] at every epoch: then each phase step's sum stays in
// [0, 2) and every fade is 1. With fractions in [0, 1] and finite,
// nonnegative multipliers, ratios and key frequencies, the bound on the
// cycles takes the largest ratio of either frame and the largest key
// frequency, widened by far more than the rounding of the blend and the
// products can add. A tame run whose fractions all lie strictly between 0
// and 1 blends the frames at every epoch; one whose phase modulations are
// all +0 has angles whose modulation terms are zeros of the finite scaled
// ratios' signs.
enum class Tameness { wild, tame, blends };

QZ_AVX2 Tameness tame_run(const MorphEpochs& run, const LaneValues<8>& v, const EpochChecks& epochs) noexcept {
  // Four lanes a vector (the lanes past the group hold zeros, which pass):
  // a NaN fails every test.
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
  __m256d in = _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), top = zero;
  for (std::size_t h = 0; h < 8; h += 4) {
    const __m256d phase = load4(v.phase.data() + h), multiplier = load4(v.multiplier.data() + h);
    const __m256d ratio0 = load4(v.ratio0.data() + h), ratio1 = load4(v.ratio1.data() + h);
    in = _mm256_and_pd(in, in_range(phase, zero, one));
    in = _mm256_and_pd(in, _mm256_and_pd(finite_nonnegative(multiplier),
                                         _mm256_and_pd(finite_nonnegative(ratio0), finite_nonnegative(ratio1))));
    top = _mm256_max_pd(top, _mm256_mul_pd(multiplier, _mm256_max_pd(ratio0, ratio1)));
  }
  if (_mm256_movemask_pd(in) != 0xf) return Tameness::wild;
  if (!epochs.in) return Tameness::wild;
  alignas(32) std::array<double, 4> tops;
  _mm256_store_pd(tops.data(), top);
  const double top_ratio = std::max(std::max(tops[0], tops[1]), std::max(tops[2], tops[3]));
  // (The products of the multipliers and ratios also stay far from the
  // largest double, so none of them is infinite.)
  if (!(run.rate > 0.0 && top_ratio < 1e300 && top_ratio * epochs.top_key / run.rate * (1.0 + 1e-6) <= 0.4)) {
    return Tameness::wild;
  }
  return epochs.blends ? Tameness::blends : Tameness::tame;
}

// A NaN fails every test. Inline, so that the vector member's tail runs
// in its own encoding.
[[gnu::always_inline]] inline EpochChecks checks_scalar(std::span<const double> fraction,
                                                        std::span<const double> frequency,
                                                        std::span<const double> modulation) noexcept {
  bool in = true, blends = true, still = true;
  double top_key = 0.0, low = 1.0, high = 0.0;
  for (std::size_t e = 0; e < fraction.size(); ++e) {
    const double w = fraction[e], f = frequency[e];
    in = in && w >= 0.0 && w <= 1.0 && f >= 0.0 && f < std::numeric_limits<double>::infinity();
    blends = blends && w > 0.0 && w < 1.0;
    still = still && std::bit_cast<std::uint64_t>(modulation[e]) == 0;
    top_key = std::max(top_key, f);
    low = std::min(low, w);
    high = std::max(high, w);
  }
  return {in, blends, still, top_key, low, high};
}

// Four epochs a vector, the rest one at a time. The key frequencies and
// modulations come from stores of one value each, so they are read one at
// a time too (the modulations' bits OR-ed together).
QZ_AVX2 EpochChecks checks_avx2(std::span<const double> fraction, std::span<const double> frequency,
                                std::span<const double> modulation) noexcept {
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
  __m256d in = _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), between = in, key = zero, low = one, high = zero;
  std::uint64_t moved = 0;
  const std::size_t epochs = fraction.size();
  std::size_t e = 0;
  for (; e + 4 <= epochs; e += 4) {
    const double* k = frequency.data() + e;
    const __m256d w = _mm256_loadu_pd(fraction.data() + e), f = _mm256_set_pd(k[3], k[2], k[1], k[0]);
    in = _mm256_and_pd(in, _mm256_and_pd(_mm256_cmp_pd(w, zero, _CMP_GE_OQ), _mm256_cmp_pd(w, one, _CMP_LE_OQ)));
    between =
        _mm256_and_pd(between, _mm256_and_pd(_mm256_cmp_pd(w, zero, _CMP_GT_OQ), _mm256_cmp_pd(w, one, _CMP_LT_OQ)));
    in = _mm256_and_pd(in, finite_nonnegative(f));
    key = _mm256_max_pd(key, f);
    low = _mm256_min_pd(low, w);
    high = _mm256_max_pd(high, w);
    for (std::size_t j = 0; j < 4; ++j) moved |= std::bit_cast<std::uint64_t>(modulation[e + j]);
  }
  alignas(32) std::array<double, 4> keys, lows, highs;
  _mm256_store_pd(keys.data(), key);
  _mm256_store_pd(lows.data(), low);
  _mm256_store_pd(highs.data(), high);
  const EpochChecks rest = checks_scalar(fraction.subspan(e), frequency.subspan(e), modulation.subspan(e));
  return {rest.in && _mm256_movemask_pd(in) == 0xf,
          rest.blends && _mm256_movemask_pd(between) == 0xf,
          rest.still && moved == 0,
          std::max(std::max(std::max(keys[0], keys[1]), std::max(keys[2], keys[3])), rest.top_key),
          std::min(std::min(std::min(lows[0], lows[1]), std::min(lows[2], lows[3])), rest.low_fraction),
          std::max(std::max(std::max(highs[0], highs[1]), std::max(highs[2], highs[3])), rest.high_fraction)};
}

// `Halves` vectors of four lanes side by side through each epoch, epoch
// e's vectors stored at e x step (half h at 4h) of each row set (cosine
// gains only when cartesian). The phases step as partial_kernels'
// in-range ones, a vector whose sum leaves [0, 2) wrapped lane by lane; a
// vector whose lanes all lie within the fade's lower corner takes fades of
// 1 without the smoothstep's tests. A `Tame` run (tame_run) takes neither
// test and stores its fades after the epochs (1, or 0 where a gain of 0
// drops the epoch, whose angle then becomes 0 too), with `Blends` every
// epoch blends the frames, and with `Still` (tame only) every phase
// modulation is +0 and every phase's sign bit clear (see still_angles),
// and with `Loud` (tame only) no gain comes to 0 (see loud_lanes), so that
// no epoch is dropped. Returns whether no epoch of any lane was dropped
// (tame runs only; others report false).
template <bool Cartesian, std::size_t Halves, bool Tame, bool Blends, bool Still, bool Loud = false>
QZ_AVX2 bool morph_lanes(const MorphEpochs& run, LaneValues<8>& v, const MajorRows& out, std::size_t step) noexcept {
  __m256d p[Halves];
  __m256d dropped = _mm256_setzero_pd();
  for (std::size_t h = 0; h < Halves; ++h) p[h] = load4(v.phase.data() + 4 * h);
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
  const __m256d turn = _mm256_set1_pd(kTurn), rate = _mm256_set1_pd(run.rate), low = _mm256_set1_pd(0.4);
  const __m256d sign = _mm256_set1_pd(-0.0);
  // The spans' and rows' pointers in locals: the stores cannot move them.
  const std::size_t epochs = run.fraction.size();
  const double* const fraction = run.fraction.data();
  const double* const frequency = run.frequency.data();
  const double* const modulation = run.modulation.data();
  double* const angle_row = out.angle;
  double* const fade_row = out.fade;
  double* const gain_row = out.gain;
  double* const cosine_gain_row = out.cosine_gain;
  for (std::size_t e = 0; e < epochs; ++e) {
    const double w = fraction[e];
    // 0: the first frame's values, 1: the second's, 2: a blend.
    const int which = Blends ? 2 : w == 0.0 ? 0 : w == 1.0 ? 1 : 2;
    const __m256d by = _mm256_set1_pd(w), rest = _mm256_set1_pd(1.0 - w);
    const __m256d key = _mm256_set1_pd(frequency[e]), pm = _mm256_set1_pd(modulation[e]);
    const std::size_t at = e * step;
    for (std::size_t h = 0; h < Halves; ++h) {
      __m256d ratio, level, other;
      if (which == 0) {
        ratio = load4(v.ratio0.data() + 4 * h);
        level = load4(v.level0.data() + 4 * h);
        other = load4(v.other0.data() + 4 * h);
      } else if (which == 1) {
        ratio = load4(v.ratio1.data() + 4 * h);
        level = load4(v.level1.data() + 4 * h);
        other = load4(v.other1.data() + 4 * h);
      } else {
        ratio = _mm256_add_pd(_mm256_mul_pd(rest, load4(v.ratio0.data() + 4 * h)),
                              _mm256_mul_pd(by, load4(v.ratio1.data() + 4 * h)));
        level = _mm256_add_pd(_mm256_mul_pd(rest, load4(v.level0.data() + 4 * h)),
                              _mm256_mul_pd(by, load4(v.level1.data() + 4 * h)));
        if constexpr (Cartesian) {
          other = _mm256_add_pd(_mm256_mul_pd(rest, load4(v.other0.data() + 4 * h)),
                                _mm256_mul_pd(by, load4(v.other1.data() + 4 * h)));
        } else {
          other = _mm256_add_pd(load4(v.other0.data() + 4 * h), _mm256_mul_pd(by, load4(v.step.data() + 4 * h)));
        }
      }
      const __m256d scaled = _mm256_mul_pd(load4(v.multiplier.data() + 4 * h), ratio);
      const __m256d u = _mm256_div_pd(_mm256_mul_pd(scaled, key), rate);
      const __m256d before = p[h];
      const __m256d sum = _mm256_add_pd(before, u);
      bool within = true;
      __m256d f = one;
      if constexpr (Tame) {
        p[h] = _mm256_blendv_pd(_mm256_sub_pd(sum, one), sum, _mm256_cmp_pd(sum, one, _CMP_LT_OQ));
      } else {
        const __m256d plain = _mm256_and_pd(_mm256_cmp_pd(sum, zero, _CMP_GE_OQ), _mm256_cmp_pd(sum, two, _CMP_LT_OQ));
        p[h] = _mm256_movemask_pd(plain) == 0xf
                   ? _mm256_blendv_pd(_mm256_sub_pd(sum, one), sum, _mm256_cmp_pd(sum, one, _CMP_LT_OQ))
                   : wrap_lanes4(sum);
        const __m256d a = _mm256_andnot_pd(sign, u);
        within = _mm256_movemask_pd(_mm256_cmp_pd(a, low, _CMP_LE_OQ)) == 0xf;
        if (!within) f = fade4(a);
      }
      const __m256d gain = load4(v.gain.data() + 4 * h);
      const __m256d g = _mm256_mul_pd(Cartesian ? other : level, gain);
      __m256d angle, silent;
      if constexpr (Cartesian) {
        const __m256d cg = _mm256_mul_pd(level, gain);
        _mm256_storeu_pd(cosine_gain_row + at + 4 * h, cg);
        silent = _mm256_and_pd(_mm256_cmp_pd(cg, zero, _CMP_EQ_OQ), _mm256_cmp_pd(g, zero, _CMP_EQ_OQ));
        angle = _mm256_mul_pd(turn, _mm256_add_pd(before, load4(v.offset.data() + 4 * h)));
      } else {
        silent = _mm256_cmp_pd(g, zero, _CMP_EQ_OQ);
        angle = _mm256_mul_pd(turn, _mm256_add_pd(before, _mm256_add_pd(other, load4(v.offset.data() + 4 * h))));
      }
      if constexpr (!Still) angle = _mm256_add_pd(_mm256_mul_pd(scaled, pm), angle);
      _mm256_storeu_pd(gain_row + at + 4 * h, g);
      if constexpr (Tame) {
        if constexpr (!Loud) dropped = _mm256_or_pd(dropped, silent);
        _mm256_storeu_pd(angle_row + at + 4 * h, angle);
      } else {
        const __m256d drop = within ? silent : _mm256_or_pd(_mm256_cmp_pd(f, zero, _CMP_EQ_OQ), silent);
        _mm256_storeu_pd(fade_row + at + 4 * h, _mm256_andnot_pd(drop, f));
        _mm256_storeu_pd(angle_row + at + 4 * h, _mm256_andnot_pd(drop, angle));
      }
    }
  }
  for (std::size_t h = 0; h < Halves; ++h) _mm256_store_pd(v.phase.data() + 4 * h, p[h]);
  if constexpr (!Tame) return false;
  const bool kept = _mm256_movemask_pd(dropped) == 0;
  if (kept && out.fades_unless_ones) return true;
  // The fades: 1, and where a gain is 0 (both gains when cartesian) 0,
  // with the angle 0.
  for (std::size_t e = 0; e < epochs; ++e) {
    for (std::size_t h = 0; h < Halves; ++h) {
      const std::size_t at = e * step + 4 * h;
      if (kept) {
        _mm256_storeu_pd(fade_row + at, one);
        continue;
      }
      __m256d silent = _mm256_cmp_pd(_mm256_loadu_pd(gain_row + at), zero, _CMP_EQ_OQ);
      if constexpr (Cartesian) {
        silent = _mm256_and_pd(silent, _mm256_cmp_pd(_mm256_loadu_pd(cosine_gain_row + at), zero, _CMP_EQ_OQ));
      }
      _mm256_storeu_pd(fade_row + at, _mm256_andnot_pd(silent, one));
      _mm256_storeu_pd(angle_row + at, _mm256_andnot_pd(silent, _mm256_loadu_pd(angle_row + at)));
    }
  }
  return kept;
}

// Whether a tame run whose phase modulations are all +0 may leave the
// modulation terms out of its angles: each term, scaled x +0, is a zero
// of the finite scaled ratio's sign, and adding it to the rest of the
// angle, turn x (phase + ...), changes nothing unless that rest is -0 (a
// zero of either sign added to -0 gives -0 only if it is -0 itself). The
// rest is -0 only if the phase is, and a phase whose sign bit is clear
// keeps it clear through the run: the cycles added are +0, -0 or more
// (the factors nonnegative or zeros of either sign), the sum of a clear
// phase and such cycles is +0 or more, and its wrap subtracts 1 from a sum
// of at least 1, giving +0 or more.
QZ_AVX2 inline bool still_angles(const LaneValues<8>& v, const EpochChecks& checks) noexcept {
  return checks.still &&
         (_mm256_movemask_pd(load4(v.phase.data())) | _mm256_movemask_pd(load4(v.phase.data() + 4))) == 0;
}

// The lanes whose blends of a pair of levels, first and second, do not
// come to 0 at any fraction from `low` to `high` (both fractions of the
// run, in [0, 1]), nor their products with gains of magnitudes from 2^-400
// to 2^400: the blend, (1 - w) x first + w x second as the lanes round it
// (first or second alone at w 0 or 1), is within 2.01 u of the exact one,
// u = 2^-53 times |first| + |second| (at most 2^400, at least 2^-400, so
// that no product falls among the subnormals); the exact one is linear in
// w, so it keeps one sign between two fractions where it has it, and its
// magnitude there is at least the lesser at the two. Both rounded blends
// at the ends of at least 2^-50 times the sum and of one sign leave each
// exact one at least (8 - 3.01) u times the sum, each rounded blend between
// nonzero, at least 2^-452, and its product with the gain at least 2^-852.
// NaNs and infinities fail the tests.
QZ_AVX2 inline __m256d loud_pair(__m256d first, __m256d second, __m256d low, __m256d high) noexcept {
  const __m256d sign = _mm256_set1_pd(-0.0), one = _mm256_set1_pd(1.0);
  const __m256d size = _mm256_add_pd(_mm256_andnot_pd(sign, first), _mm256_andnot_pd(sign, second));
  const __m256d at_low = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(one, low), first), _mm256_mul_pd(low, second));
  const __m256d at_high = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(one, high), first), _mm256_mul_pd(high, second));
  const __m256d least = _mm256_mul_pd(_mm256_set1_pd(0x1p-50), size);
  __m256d loud = _mm256_and_pd(_mm256_cmp_pd(size, _mm256_set1_pd(0x1p-400), _CMP_GE_OQ),
                               _mm256_cmp_pd(size, _mm256_set1_pd(0x1p400), _CMP_LE_OQ));
  loud = _mm256_and_pd(loud, _mm256_cmp_pd(_mm256_andnot_pd(sign, at_low), least, _CMP_GE_OQ));
  loud = _mm256_and_pd(loud, _mm256_cmp_pd(_mm256_andnot_pd(sign, at_high), least, _CMP_GE_OQ));
  // The sign bits of the two ends alike.
  return _mm256_andnot_pd(_mm256_xor_pd(at_low, at_high), loud);
}

// Whether no gain of a tame run comes to 0 in the lanes of `Halves`
// vectors: each lane's levels (polar), or its cosine levels or its sine
// levels (cartesian), as loud_pair finds them over the run's fractions,
// and its gain of a magnitude from 2^-400 to 2^400. Padded lanes (zeros)
// are not.
template <bool Cartesian, std::size_t Halves>
QZ_AVX2 bool loud_lanes(const LaneValues<8>& v, const EpochChecks& checks) noexcept {
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d low = _mm256_set1_pd(checks.low_fraction), high = _mm256_set1_pd(checks.high_fraction);
  int loud = 0xf;
  for (std::size_t h = 0; h < Halves; ++h) {
    __m256d lanes = loud_pair(load4(v.level0.data() + 4 * h), load4(v.level1.data() + 4 * h), low, high);
    if constexpr (Cartesian) {
      lanes = _mm256_or_pd(lanes, loud_pair(load4(v.other0.data() + 4 * h), load4(v.other1.data() + 4 * h), low, high));
    }
    const __m256d gain = _mm256_andnot_pd(sign, load4(v.gain.data() + 4 * h));
    lanes = _mm256_and_pd(lanes, _mm256_and_pd(_mm256_cmp_pd(gain, _mm256_set1_pd(0x1p-400), _CMP_GE_OQ),
                                               _mm256_cmp_pd(gain, _mm256_set1_pd(0x1p400), _CMP_LE_OQ)));
    loud &= _mm256_movemask_pd(lanes);
  }
  return loud == 0xf;
}

// A tame run's lanes, without the tests for dropped epochs where no gain
// comes to 0.
template <bool Cartesian, std::size_t Halves, bool Blends, bool Still>
QZ_AVX2 bool tame_lanes(const MorphEpochs& run, LaneValues<8>& v, const MajorRows& out, std::size_t step,
                        const EpochChecks& checks) noexcept {
  return loud_lanes<Cartesian, Halves>(v, checks)
             ? morph_lanes<Cartesian, Halves, true, Blends, Still, true>(run, v, out, step)
             : morph_lanes<Cartesian, Halves, true, Blends, Still>(run, v, out, step);
}

// Whether a polar tame run whose phase modulations are all +0 keeps its
// angles within the sine's reduction bound: each is turn x (phase +
// (frame phase + offset)), or 0 where the epoch is dropped, with the phase in [0, 1) and the frame phase the
// first or the second frame's fraction or the first's plus w x its step,
// w in [0, 1]. Fractions, steps and offsets up to 2^14 in magnitude (NaN
// none) bound the frame phase by 2^15 and the angle by turn x (1 + 2^15 +
// 2^14), as each rounding is monotonic and every bound here is a binary64
// number. Padded lanes (zeros) pass.
static_assert(kTurn * (1.0 + 0x1p15 + 0x1p14) < filter::elementary::kSineReductionBound);
QZ_AVX2 bool still_within(const LaneValues<8>& v) noexcept {
  const __m256d sign = _mm256_set1_pd(-0.0), bound = _mm256_set1_pd(0x1p14);
  const auto small = [&](const std::array<double, 8>& x, std::size_t h) QZ_AVX2 {
    return _mm256_cmp_pd(_mm256_andnot_pd(sign, load4(x.data() + h)), bound, _CMP_LE_OQ);
  };
  __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  for (std::size_t h = 0; h < 8; h += 4) {
    all = _mm256_and_pd(all, small(v.offset, h));
    all = _mm256_and_pd(all, _mm256_and_pd(_mm256_and_pd(small(v.other0, h), small(v.other1, h)), small(v.step, h)));
  }
  return _mm256_movemask_pd(all) == 0xf;
}

// A tame run's fades are each 0 or 1 (1 where no epoch is dropped).
template <bool Cartesian, std::size_t Halves>
QZ_AVX2 Fades morph_run(const MorphEpochs& run, LaneValues<8>& v, const MajorRows& out, std::size_t step) noexcept {
  const EpochChecks checks =
      run.checked != nullptr ? *run.checked : check_epochs(run.fraction, run.frequency, run.modulation);
  bool kept = false;
  const Tameness tameness = tame_run(run, v, checks);
  // (Cartesian sines come with cosines, whose runs test each vector anyway.)
  if (out.within != nullptr) {
    *out.within = !Cartesian && tameness != Tameness::wild && checks.still && still_within(v);
  }
  switch (tameness) {
    case Tameness::blends:
      kept = still_angles(v, checks) ? tame_lanes<Cartesian, Halves, true, true>(run, v, out, step, checks)
                                     : tame_lanes<Cartesian, Halves, true, false>(run, v, out, step, checks);
      break;
    case Tameness::tame:
      kept = still_angles(v, checks) ? tame_lanes<Cartesian, Halves, false, true>(run, v, out, step, checks)
                                     : tame_lanes<Cartesian, Halves, false, false>(run, v, out, step, checks);
      break;
    case Tameness::wild: morph_lanes<Cartesian, Halves, false, false, false>(run, v, out, step); return Fades::any;
  }
  return kept ? Fades::ones : Fades::unit;
}

// The group's lanes, one vector or two.
QZ_AVX2 Fades morph_group_avx2(const MorphEpochs& run, LaneValues<8>& v, std::size_t lanes, const MajorRows& out,
                               std::size_t step) noexcept {
  if (lanes > 4) return run.cartesian ? morph_run<true, 2>(run, v, out, step) : morph_run<false, 2>(run, v, out, step);
  return run.cartesian ? morph_run<true, 1>(run, v, out, step) : morph_run<false, 1>(run, v, out, step);
}

QZ_AVX2 void morph_terms_avx2(const MorphEpochs& run, const MorphPartials& group, std::span<double> phases,
                              const MorphRows& rows) noexcept {
  const std::size_t epochs = run.fraction.size();
  const std::size_t lanes = phases.size();
  EpochMajor<8> out;
  LaneValues<8> v;
  fill_avx2(v, run, group, phases);
  morph_group_avx2(run, v, lanes, {out.angle.data(), out.fade.data(), out.gain.data(), out.cosine_gain.data()}, 8);
  std::copy(v.phase.begin(), v.phase.begin() + static_cast<std::ptrdiff_t>(lanes), phases.begin());
  to_rows(out, run.cartesian, lanes, epochs, rows);
}

// Straight into the caller's epoch-major rows.
QZ_AVX2 Fades morph_major_avx2(const MorphEpochs& run, const MorphPartials& group, std::span<double> phases,
                               const MajorRows& rows) noexcept {
  const std::size_t lanes = phases.size();
  LaneValues<8> v;
  fill_avx2(v, run, group, phases);
  const Fades fades = morph_group_avx2(run, v, lanes, rows, kMaxGroup);
  std::copy(v.phase.begin(), v.phase.begin() + static_cast<std::ptrdiff_t>(lanes), phases.begin());
  return fades;
}

QZ_AVX512 inline __m512d load8(const std::array<double, 8>& v) noexcept { return _mm512_load_pd(v.data()); }

// Each lane wrapped as wrap_phase wraps it; out of line, so that the
// library call it may make does not take the loop's registers.
[[gnu::noinline]] QZ_AVX512 __m512d wrap_lanes(__m512d sum) noexcept {
  alignas(64) std::array<double, 8> x;
  _mm512_store_pd(x.data(), sum);
  for (double& s : x) s = wrap_phase(s);
  return _mm512_load_pd(x.data());
}

// Eight lanes a vector: the AVX2 member's operations with masks for its
// blends.
template <bool Cartesian>
QZ_AVX512 void morph_eight(const MorphEpochs& run, LaneValues<8>& v, const MajorRows& out) noexcept {
  const __m512d ratio0 = load8(v.ratio0), ratio1 = load8(v.ratio1), level0 = load8(v.level0), level1 = load8(v.level1),
                other0 = load8(v.other0), other1 = load8(v.other1), step = load8(v.step),
                multiplier = load8(v.multiplier), gain = load8(v.gain), offset = load8(v.offset);
  const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0), two = _mm512_set1_pd(2.0);
  const __m512d turn = _mm512_set1_pd(kTurn), rate = _mm512_set1_pd(run.rate);
  __m512d p = load8(v.phase);
  // The spans' and rows' pointers in locals: the stores cannot move them.
  const std::size_t epochs = run.fraction.size();
  const double* const fraction = run.fraction.data();
  const double* const frequency = run.frequency.data();
  const double* const modulation = run.modulation.data();
  double* const angle_row = out.angle;
  double* const fade_row = out.fade;
  double* const gain_row = out.gain;
  double* const cosine_gain_row = out.cosine_gain;
  for (std::size_t e = 0; e < epochs; ++e) {
    const double w = fraction[e];
    __m512d ratio, level, other;
    if (w == 0.0) {
      ratio = ratio0;
      level = level0;
      other = other0;
    } else if (w == 1.0) {
      ratio = ratio1;
      level = level1;
      other = other1;
    } else {
      const __m512d by = _mm512_set1_pd(w), rest = _mm512_set1_pd(1.0 - w);
      ratio = _mm512_add_pd(_mm512_mul_pd(rest, ratio0), _mm512_mul_pd(by, ratio1));
      level = _mm512_add_pd(_mm512_mul_pd(rest, level0), _mm512_mul_pd(by, level1));
      if constexpr (Cartesian) {
        other = _mm512_add_pd(_mm512_mul_pd(rest, other0), _mm512_mul_pd(by, other1));
      } else {
        other = _mm512_add_pd(other0, _mm512_mul_pd(by, step));
      }
    }
    const __m512d scaled = _mm512_mul_pd(multiplier, ratio);
    const __m512d u = _mm512_div_pd(_mm512_mul_pd(scaled, _mm512_set1_pd(frequency[e])), rate);
    const __m512d before = p;
    const __m512d sum = _mm512_add_pd(p, u);
    const __mmask8 plain = _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(sum, zero, _CMP_GE_OQ), sum, two, _CMP_LT_OQ);
    if (plain == 0xff) {
      p = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(sum, one, _CMP_LT_OQ), _mm512_sub_pd(sum, one), sum);
    } else {
      p = wrap_lanes(sum);
    }
    const __m512d a = _mm512_abs_pd(u);
    __m512d f = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(a, _mm512_set1_pd(0.4), _CMP_LE_OQ), one);
    const __mmask8 between = _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(a, _mm512_set1_pd(0.4), _CMP_NLE_UQ), a,
                                                     _mm512_set1_pd(0.45), _CMP_NGE_UQ);
    if (between != 0) {
      const __m512d x = _mm512_div_pd(_mm512_sub_pd(_mm512_set1_pd(0.45), a), _mm512_set1_pd(0.05));
      const __m512d smooth =
          _mm512_mul_pd(_mm512_mul_pd(x, x), _mm512_sub_pd(_mm512_set1_pd(3.0), _mm512_mul_pd(two, x)));
      f = _mm512_mask_blend_pd(between, f, smooth);
    }
    const __m512d theta_base = _mm512_mul_pd(scaled, _mm512_set1_pd(modulation[e]));
    __m512d angle;
    __mmask8 silent;
    const __m512d g = _mm512_mul_pd(Cartesian ? other : level, gain);
    if constexpr (Cartesian) {
      const __m512d cg = _mm512_mul_pd(level, gain);
      _mm512_storeu_pd(cosine_gain_row + 8 * e, cg);
      silent = _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(cg, zero, _CMP_EQ_OQ), g, zero, _CMP_EQ_OQ);
      angle = _mm512_add_pd(theta_base, _mm512_mul_pd(turn, _mm512_add_pd(before, offset)));
    } else {
      silent = _mm512_cmp_pd_mask(g, zero, _CMP_EQ_OQ);
      angle = _mm512_add_pd(theta_base, _mm512_mul_pd(turn, _mm512_add_pd(before, _mm512_add_pd(other, offset))));
    }
    const __mmask8 kept = static_cast<__mmask8>(~(_mm512_cmp_pd_mask(f, zero, _CMP_EQ_OQ) | silent));
    _mm512_storeu_pd(gain_row + 8 * e, g);
    _mm512_storeu_pd(fade_row + 8 * e, _mm512_maskz_mov_pd(kept, f));
    _mm512_storeu_pd(angle_row + 8 * e, _mm512_maskz_mov_pd(kept, angle));
  }
  _mm512_store_pd(v.phase.data(), p);
}

QZ_AVX512 void morph_terms_avx512(const MorphEpochs& run, const MorphPartials& group, std::span<double> phases,
                                  const MorphRows& rows) noexcept {
  const std::size_t epochs = run.fraction.size();
  const std::size_t lanes = phases.size();
  EpochMajor<8> out;
  LaneValues<8> v;
  v.fill(run, group, phases);
  const MajorRows major{out.angle.data(), out.fade.data(), out.gain.data(), out.cosine_gain.data()};
  run.cartesian ? morph_eight<true>(run, v, major) : morph_eight<false>(run, v, major);
  std::copy(v.phase.begin(), v.phase.begin() + static_cast<std::ptrdiff_t>(lanes), phases.begin());
  to_rows(out, run.cartesian, lanes, epochs, rows);
}

// Straight into the caller's epoch-major rows, every lane written.
QZ_AVX512 Fades morph_major_avx512(const MorphEpochs& run, const MorphPartials& group, std::span<double> phases,
                                   const MajorRows& rows) noexcept {
  const std::size_t lanes = phases.size();
  LaneValues<8> v;
  v.fill(run, group, phases);
  run.cartesian ? morph_eight<true>(run, v, rows) : morph_eight<false>(run, v, rows);
  std::copy(v.phase.begin(), v.phase.begin() + static_cast<std::ptrdiff_t>(lanes), phases.begin());
  return Fades::any;
}

[[gnu::always_inline]] inline double clamp_unit(double t) noexcept { return std::clamp(t, 0.0, 1.0); }

// Lane i's factor of epoch e at [i x lane_step + e x epoch_step].
void step_stages_scalar(StageLanes& l, std::size_t count, std::size_t epochs, double* envelope, std::size_t lane_step,
                        std::size_t epoch_step) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    double accumulator = l.accumulator[i], compensation = l.compensation[i], t = accumulator;
    const double c1 = l.c1[i], c2 = l.c2[i], start = l.start[i], span = l.span[i], amount = l.amount[i];
    double* row = envelope + i * lane_step;
    for (std::size_t e = 0; e < epochs; ++e) {
      const double y = c1 * accumulator + c2 - compensation;
      t = accumulator + y;
      compensation = (t - accumulator) - y;
      accumulator = t;
      const double level = clamp_unit(t) * span + start;
      row[e * epoch_step] =
          amount != 0.0 ? 1.0 - amount + amount * static_cast<double>(static_cast<float>(level)) : 1.0;
    }
    l.accumulator[i] = accumulator;
    l.compensation[i] = compensation;
    l.level[i] = clamp_unit(t) * span + start;
  }
}

// One row set of epoch-major values turned to rows.
template <std::size_t Width>
QZ_AVX2 void factor_rows(const std::array<double, Width * kMaxEpochs>& from, std::size_t lanes, std::size_t epochs,
                         double* rows, std::size_t stride) noexcept {
  for (std::size_t h = 0; h < lanes; h += 4) {
    const std::size_t count = std::min<std::size_t>(4, lanes - h);
    std::size_t e = 0;
    for (; e + 4 <= epochs; e += 4) four_rows(from.data() + e * Width + h, Width, count, rows + h * stride + e, stride);
    for (; e < epochs; ++e) {
      for (std::size_t j = 0; j < count; ++j) rows[(h + j) * stride + e] = from[e * Width + h + j];
    }
  }
}

// std::clamp(x, 0, 1) lane by lane: (x < 0 ? 0 : x), then (1 < x ? 1 :
// x), which are maxpd(0, x) and minpd(1, x) as the instructions order
// their operands (the second one where the test fails, so a NaN or a -0
// stays).
QZ_AVX2 inline __m256d clamp_unit4(__m256d x) noexcept {
  return _mm256_min_pd(_mm256_set1_pd(1.0), _mm256_max_pd(_mm256_setzero_pd(), x));
}

// A stage's level: clamp(t, 0, 1) x span + start.
QZ_AVX2 inline __m256d stage_level(__m256d t, __m256d span, __m256d start) noexcept {
  return _mm256_add_pd(_mm256_mul_pd(clamp_unit4(t), span), start);
}

// Four stage lanes in registers.
struct StageVector {
  __m256d accumulator, compensation, t, c1, c2, start, span, amount, rest, scaled;
};

QZ_AVX2 inline StageVector load_stages(const StageLanes& l, std::size_t at) noexcept {
  StageVector v;
  v.accumulator = _mm256_loadu_pd(l.accumulator.data() + at);
  v.compensation = _mm256_loadu_pd(l.compensation.data() + at);
  v.t = v.accumulator;
  v.c1 = _mm256_loadu_pd(l.c1.data() + at);
  v.c2 = _mm256_loadu_pd(l.c2.data() + at);
  v.start = _mm256_loadu_pd(l.start.data() + at);
  v.span = _mm256_loadu_pd(l.span.data() + at);
  v.amount = _mm256_loadu_pd(l.amount.data() + at);
  v.rest = _mm256_sub_pd(_mm256_set1_pd(1.0), v.amount);
  v.scaled = _mm256_cmp_pd(v.amount, _mm256_setzero_pd(), _CMP_NEQ_UQ);
  return v;
}

// One epoch's step, returning its factors; with `Scaled` every lane read
// has an amount other than 0 (each lane's factor is the scaled level).
template <bool Scaled = false>
QZ_AVX2 inline __m256d stage_factors(StageVector& v) noexcept {
  const __m256d y = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(v.c1, v.accumulator), v.c2), v.compensation);
  v.t = _mm256_add_pd(v.accumulator, y);
  v.compensation = _mm256_sub_pd(_mm256_sub_pd(v.t, v.accumulator), y);
  v.accumulator = v.t;
  const __m256d rounded = _mm256_cvtps_pd(_mm256_cvtpd_ps(stage_level(v.t, v.span, v.start)));
  const __m256d factor = _mm256_add_pd(v.rest, _mm256_mul_pd(v.amount, rounded));
  if constexpr (Scaled) return factor;
  return _mm256_blendv_pd(_mm256_set1_pd(1.0), factor, v.scaled);
}

// Whether the first `lanes` (1 to 4) lanes' amounts are all other than 0.
QZ_AVX2 inline bool all_scaled(const StageVector& v, std::size_t lanes) noexcept {
  const int mask = (1 << lanes) - 1;
  return (_mm256_movemask_pd(v.scaled) & mask) == mask;
}

// One epoch's step, its factors stored at `to`.
QZ_AVX2 inline void step_stage(StageVector& v, double* to) noexcept { _mm256_storeu_pd(to, stage_factors(v)); }

QZ_AVX2 inline void store_stages(const StageVector& v, StageLanes& l, std::size_t at) noexcept {
  _mm256_storeu_pd(l.accumulator.data() + at, v.accumulator);
  _mm256_storeu_pd(l.compensation.data() + at, v.compensation);
  _mm256_storeu_pd(l.level.data() + at, stage_level(v.t, v.span, v.start));
}

// Four lanes a vector from lane `from` on, the choice of factor a blend;
// epoch e's factors stored at e x step of `factors`.
QZ_AVX2 void stages_four(StageLanes& l, std::size_t from, std::size_t epochs, double* factors,
                         std::size_t step) noexcept {
  StageVector v = load_stages(l, from);
  for (std::size_t e = 0; e < epochs; ++e) step_stage(v, factors + e * step);
  store_stages(v, l, from);
}

// Eight lanes as two vectors (epoch e's at e x step of `factors`, the
// second at 4 on), whose recurrences, independent chains of latency, the
// loop steps side by side.
QZ_AVX2 void stages_eight(StageLanes& l, std::size_t epochs, double* factors, std::size_t step) noexcept {
  StageVector low = load_stages(l, 0), high = load_stages(l, 4);
  for (std::size_t e = 0; e < epochs; ++e) {
    step_stage(low, factors + e * step);
    step_stage(high, factors + e * step + 4);
  }
  store_stages(low, l, 0);
  store_stages(high, l, 4);
}

// More than four lanes as two vectors side by side.
QZ_AVX2 void step_stages_avx2(StageLanes& l, std::size_t count, std::size_t epochs, double* envelope,
                              std::size_t stride) noexcept {
  if (count > 4) {
    alignas(32) std::array<double, 8 * kMaxEpochs> factors;
    stages_eight(l, epochs, factors.data(), 8);
    factor_rows<8>(factors, count, epochs, envelope, stride);
    return;
  }
  alignas(32) std::array<double, 4 * kMaxEpochs> factors;
  stages_four(l, 0, epochs, factors.data(), 4);
  factor_rows<4>(factors, count, epochs, envelope, stride);
}

// A whole group's lanes as two vectors side by side straight into the
// epoch-major rows; otherwise whole vectors straight there, a last part of
// one through a block on the stack.
QZ_AVX2 void step_stages_major_avx2(StageLanes& l, std::size_t count, std::size_t epochs, double* envelope) noexcept {
  if (count == kMaxGroup) return stages_eight(l, epochs, envelope, kMaxGroup);
  alignas(32) std::array<double, 4 * kMaxEpochs> factors;
  for (std::size_t from = 0; from < count; from += 4) {
    if (count - from >= 4) {
      stages_four(l, from, epochs, envelope + from, kMaxGroup);
      continue;
    }
    stages_four(l, from, epochs, factors.data(), 4);
    for (std::size_t e = 0; e < epochs; ++e) {
      std::copy_n(factors.data() + 4 * e, count - from, envelope + e * kMaxGroup + from);
    }
  }
}

// Where the stage lanes' factors go in the four lanes of one half of a
// group: the stage lane of each, as the 32-bit element indices of a
// permutation of the vector of stage factors that holds it (the low one
// for stage lanes 0 to 3, the high one for 4 to 7; lanes that take
// neither keep any index), and masks of the lanes each vector fills.
struct HalfSpread {
  __m256i index;
  __m256d from_low, from_high;
};

// The group lanes' stage lanes (0xff for none) of one half, as four 64-bit
// values: lane l's is 2 (l mod 4) in its low element and 1 more in its high
// one.
QZ_AVX2 inline HalfSpread half_spread(const std::array<std::uint8_t, kMaxGroup>& stage_of, std::size_t half) noexcept {
  std::uint32_t four;
  std::memcpy(&four, stage_of.data() + 4 * half, sizeof four);
  const __m256i lane = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(static_cast<int>(four)));
  const __m256i element = _mm256_slli_epi64(_mm256_and_si256(lane, _mm256_set1_epi64x(3)), 1);
  const __m256i index =
      _mm256_add_epi64(_mm256_or_si256(element, _mm256_slli_epi64(element, 32)), _mm256_set1_epi64x(1ll << 32));
  const __m256i low = _mm256_cmpgt_epi64(_mm256_set1_epi64x(4), lane);
  const __m256i high = _mm256_andnot_si256(low, _mm256_cmpgt_epi64(_mm256_set1_epi64x(8), lane));
  return {index, _mm256_castsi256_pd(low), _mm256_castsi256_pd(high)};
}

// The half's four values: the fixed ones, with the lanes the stage factors
// fill taken from them (a permutation moves the bits as they are).
QZ_AVX2 inline __m256d spread_half(__m256d fixed, const HalfSpread& h, __m256d low, __m256d high) noexcept {
  const __m256d from_low = _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(low), h.index));
  const __m256d from_high = _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(high), h.index));
  return _mm256_blendv_pd(_mm256_blendv_pd(fixed, from_low, h.from_low), from_high, h.from_high);
}

// The same with only a low vector of stage factors.
QZ_AVX2 inline __m256d spread_low(__m256d fixed, const HalfSpread& h, __m256d low) noexcept {
  const __m256d from_low = _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(low), h.index));
  return _mm256_blendv_pd(fixed, from_low, h.from_low);
}

// One vector of stage lanes' factors spread over a group's two halves.
template <bool Scaled>
QZ_AVX2 void spread_four(StageVector& v, std::size_t epochs, __m256d fixed_low, __m256d fixed_high,
                         const HalfSpread& low_half, const HalfSpread& high_half, double* envelope) noexcept {
  for (std::size_t e = 0; e < epochs; ++e) {
    const __m256d f = stage_factors<Scaled>(v);
    _mm256_storeu_pd(envelope + e * kMaxGroup, spread_low(fixed_low, low_half, f));
    _mm256_storeu_pd(envelope + e * kMaxGroup + 4, spread_low(fixed_high, high_half, f));
  }
}

// Two vectors of them side by side.
template <bool Scaled>
QZ_AVX2 void spread_eight(StageVector& low, StageVector& high, std::size_t epochs, __m256d fixed_low,
                          __m256d fixed_high, const HalfSpread& low_half, const HalfSpread& high_half,
                          double* envelope) noexcept {
  for (std::size_t e = 0; e < epochs; ++e) {
    const __m256d f = stage_factors<Scaled>(low), g = stage_factors<Scaled>(high);
    _mm256_storeu_pd(envelope + e * kMaxGroup, spread_half(fixed_low, low_half, f, g));
    _mm256_storeu_pd(envelope + e * kMaxGroup + 4, spread_half(fixed_high, high_half, f, g));
  }
}

// Up to four stage lanes in one vector, more in two side by side, each
// epoch's factors spread over the group's eight lanes in registers; a
// whole group's lanes in their own order straight into the rows.
QZ_AVX2 void spread_stages_avx2(StageLanes& l, std::span<const std::uint8_t> to, std::size_t epochs,
                                const double* fixed, double* envelope) noexcept {
  const std::size_t count = to.size();
  bool own = count == kMaxGroup;
  for (std::size_t i = 0; own && i < count; ++i) own = to[i] == i;
  if (own) return stages_eight(l, epochs, envelope, kMaxGroup);
  const __m256d fixed_low = _mm256_loadu_pd(fixed), fixed_high = _mm256_loadu_pd(fixed + 4);
  if (count == 0) {
    for (std::size_t e = 0; e < epochs; ++e) {
      _mm256_storeu_pd(envelope + e * kMaxGroup, fixed_low);
      _mm256_storeu_pd(envelope + e * kMaxGroup + 4, fixed_high);
    }
    return;
  }
  std::array<std::uint8_t, kMaxGroup> stage_of;
  stage_of.fill(0xff);
  for (std::size_t i = 0; i < count; ++i) stage_of[to[i]] = static_cast<std::uint8_t>(i);
  const HalfSpread low_half = half_spread(stage_of, 0), high_half = half_spread(stage_of, 1);
  if (count <= 4) {
    StageVector v = load_stages(l, 0);
    if (all_scaled(v, count)) {
      spread_four<true>(v, epochs, fixed_low, fixed_high, low_half, high_half, envelope);
    } else {
      spread_four<false>(v, epochs, fixed_low, fixed_high, low_half, high_half, envelope);
    }
    store_stages(v, l, 0);
    return;
  }
  StageVector low = load_stages(l, 0), high = load_stages(l, 4);
  if (all_scaled(low, 4) && all_scaled(high, count - 4)) {
    spread_eight<true>(low, high, epochs, fixed_low, fixed_high, low_half, high_half, envelope);
  } else {
    spread_eight<false>(low, high, epochs, fixed_low, fixed_high, low_half, high_half, envelope);
  }
  store_stages(low, l, 0);
  store_stages(high, l, 4);
}

QZ_AVX512 inline __m512d stage_level8(__m512d t, __m512d span, __m512d start) noexcept {
  const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0);
  __m512d r = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(t, zero, _CMP_LT_OQ), t, zero);
  r = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(one, r, _CMP_LT_OQ), r, one);
  return _mm512_add_pd(_mm512_mul_pd(r, span), start);
}

QZ_AVX512 void step_stages_avx512(StageLanes& l, std::size_t count, std::size_t epochs, double* envelope,
                                  std::size_t stride) noexcept {
  alignas(64) std::array<double, 8 * kMaxEpochs> factors;
  __m512d accumulator = _mm512_loadu_pd(l.accumulator.data()), compensation = _mm512_loadu_pd(l.compensation.data()),
          t = accumulator;
  const __m512d c1 = _mm512_loadu_pd(l.c1.data()), c2 = _mm512_loadu_pd(l.c2.data()),
                start = _mm512_loadu_pd(l.start.data()), span = _mm512_loadu_pd(l.span.data()),
                amount = _mm512_loadu_pd(l.amount.data());
  const __m512d one = _mm512_set1_pd(1.0);
  const __m512d rest = _mm512_sub_pd(one, amount);
  const __mmask8 scaled = _mm512_cmp_pd_mask(amount, _mm512_setzero_pd(), _CMP_NEQ_UQ);
  for (std::size_t e = 0; e < epochs; ++e) {
    const __m512d y = _mm512_sub_pd(_mm512_add_pd(_mm512_mul_pd(c1, accumulator), c2), compensation);
    t = _mm512_add_pd(accumulator, y);
    compensation = _mm512_sub_pd(_mm512_sub_pd(t, accumulator), y);
    accumulator = t;
    const __m512d rounded = _mm512_maskz_cvtps_pd(0xff, _mm512_maskz_cvtpd_ps(0xff, stage_level8(t, span, start)));
    const __m512d factor = _mm512_add_pd(rest, _mm512_mul_pd(amount, rounded));
    _mm512_store_pd(factors.data() + 8 * e, _mm512_mask_blend_pd(scaled, one, factor));
  }
  _mm512_storeu_pd(l.accumulator.data(), accumulator);
  _mm512_storeu_pd(l.compensation.data(), compensation);
  _mm512_storeu_pd(l.level.data(), stage_level8(t, span, start));
  factor_rows<8>(factors, count, epochs, envelope, stride);
}

void add_morph_terms_scalar(std::size_t from, std::span<double> sum, const TermRows& t, std::size_t count,
                            bool cartesian) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t row = i * t.stride;
    for (std::size_t e = from; e < sum.size(); ++e) {
      const std::size_t at = row + e;
      if (t.fade[at] == 0.0) continue;
      if (cartesian) {
        sum[e] += t.envelope[at] * ((t.cosine_gain[at] * t.cosines[at] + t.gain[at] * t.sines[at]) * t.fade[at]);
      } else {
        sum[e] += t.envelope[at] * (t.gain[at] * t.sines[at] * t.fade[at]);
      }
    }
  }
}

// Four epochs a vector, each sum kept in a register through the group's
// partials; a sum keeps its bits where the fade is 0.
template <bool Cartesian>
QZ_AVX2 void add_morph_terms_avx2(std::span<double> sum, const TermRows& t, std::size_t count) noexcept {
  const std::size_t n = sum.size();
  std::size_t e = 0;
  for (; e + 4 <= n; e += 4) {
    __m256d s = _mm256_loadu_pd(sum.data() + e);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = i * t.stride + e;
      const __m256d f = _mm256_loadu_pd(t.fade + at);
      __m256d wave = _mm256_mul_pd(_mm256_loadu_pd(t.gain + at), _mm256_loadu_pd(t.sines + at));
      if constexpr (Cartesian) {
        wave = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(t.cosine_gain + at), _mm256_loadu_pd(t.cosines + at)), wave);
      }
      const __m256d term = _mm256_mul_pd(_mm256_loadu_pd(t.envelope + at), _mm256_mul_pd(wave, f));
      s = _mm256_blendv_pd(s, _mm256_add_pd(s, term), _mm256_cmp_pd(f, _mm256_setzero_pd(), _CMP_NEQ_UQ));
    }
    _mm256_storeu_pd(sum.data() + e, s);
  }
  add_morph_terms_scalar(e, sum, t, count, Cartesian);
}

// Eight epochs a vector, the rest in one masked vector.
template <bool Cartesian>
QZ_AVX512 void add_morph_terms_avx512(std::span<double> sum, const TermRows& t, std::size_t count) noexcept {
  const std::size_t n = sum.size();
  for (std::size_t e = 0; e < n; e += 8) {
    const auto lanes = static_cast<__mmask8>(n - e >= 8 ? 0xff : (1u << (n - e)) - 1u);
    __m512d s = _mm512_maskz_loadu_pd(lanes, sum.data() + e);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = i * t.stride + e;
      const __m512d f = _mm512_maskz_loadu_pd(lanes, t.fade + at);
      __m512d wave =
          _mm512_mul_pd(_mm512_maskz_loadu_pd(lanes, t.gain + at), _mm512_maskz_loadu_pd(lanes, t.sines + at));
      if constexpr (Cartesian) {
        wave = _mm512_add_pd(_mm512_mul_pd(_mm512_maskz_loadu_pd(lanes, t.cosine_gain + at),
                                           _mm512_maskz_loadu_pd(lanes, t.cosines + at)),
                             wave);
      }
      const __m512d term = _mm512_mul_pd(_mm512_maskz_loadu_pd(lanes, t.envelope + at), _mm512_mul_pd(wave, f));
      s = _mm512_mask_add_pd(s, _mm512_cmp_pd_mask(f, _mm512_setzero_pd(), _CMP_NEQ_UQ), s, term);
    }
    _mm512_mask_storeu_pd(sum.data() + e, lanes, s);
  }
}

void add_major_terms_scalar(std::span<double> sum, const MajorTerms& t, std::size_t count, bool cartesian) noexcept {
  for (std::size_t e = 0; e < sum.size(); ++e) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = e * kMaxGroup + i;
      if (t.fade[at] == 0.0) continue;
      const double envelope = t.steady != nullptr ? t.steady[i] : t.envelope[at];
      if (cartesian) {
        sum[e] += envelope * ((t.cosine_gain[at] * t.cosines[at] + t.gain[at] * t.sines[at]) * t.fade[at]);
      } else {
        sum[e] += envelope * (t.gain[at] * t.sines[at] * t.fade[at]);
      }
    }
  }
}

// The vector members form each epoch's terms across its lanes, a term
// whose fade is 0 (or whose lane lies past the group) taken as -0, which
// leaves every sum's bits as they are (sums hold no signalling NaN), then
// turn blocks of epochs into rows of each partial's terms across epochs,
// added to the sums in partial order.

// One epoch's terms of four lanes from `at` on, with envelope factors
// `envelope`; `keep` further limits the lanes that count. With fades of 0
// or 1 a term that counts has a fade of 1, whose product leaves the wave
// as it is; with fades of 1 every term counts (where `keep` has it).
template <bool Cartesian, Fades Form>
QZ_AVX2 inline __m256d major_term(const MajorTerms& t, std::size_t at, __m256d envelope, __m256d keep) noexcept {
  __m256d wave = _mm256_mul_pd(_mm256_loadu_pd(t.gain + at), _mm256_loadu_pd(t.sines + at));
  if constexpr (Cartesian) {
    wave = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(t.cosine_gain + at), _mm256_loadu_pd(t.cosines + at)), wave);
  }
  if constexpr (Form == Fades::ones) return _mm256_blendv_pd(_mm256_set1_pd(-0.0), _mm256_mul_pd(envelope, wave), keep);
  const __m256d f = _mm256_loadu_pd(t.fade + at);
  const __m256d x = _mm256_mul_pd(envelope, Form == Fades::unit ? wave : _mm256_mul_pd(wave, f));
  keep = _mm256_and_pd(keep, _mm256_cmp_pd(f, _mm256_setzero_pd(), _CMP_NEQ_UQ));
  return _mm256_blendv_pd(_mm256_set1_pd(-0.0), x, keep);
}

// A whole block's terms with fades of 1: every one counts.
template <bool Cartesian>
QZ_AVX2 inline __m256d whole_term(const MajorTerms& t, std::size_t at, __m256d envelope) noexcept {
  __m256d wave = _mm256_mul_pd(_mm256_loadu_pd(t.gain + at), _mm256_loadu_pd(t.sines + at));
  if constexpr (Cartesian) {
    wave = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(t.cosine_gain + at), _mm256_loadu_pd(t.cosines + at)), wave);
  }
  return _mm256_mul_pd(envelope, wave);
}

// Four whole epochs of a whole group from epoch e0 on, the sums loaded
// and stored as one vector. The sums are none of the rows nor the terms'
// pointers (`__restrict`), so that the loop keeps the pointers in
// registers: the vector stores may otherwise alias anything.
template <bool Cartesian, bool Steady, Fades Form>
QZ_AVX2 inline void add_major_block(double* __restrict sum, const MajorTerms& t, std::size_t e0, __m256d steady_low,
                                    __m256d steady_high) noexcept {
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  __m256d total = _mm256_loadu_pd(sum + e0);
  for (std::size_t h = 0; h < kMaxGroup; h += 4) {
    const std::size_t at = e0 * kMaxGroup + h;
    __m256d envelope[4];
    for (std::size_t k = 0; k < 4; ++k) {
      envelope[k] = Steady ? (h == 0 ? steady_low : steady_high) : _mm256_loadu_pd(t.envelope + at + k * kMaxGroup);
    }
    __m256d a, b, c, d;
    if constexpr (Form == Fades::ones) {
      a = whole_term<Cartesian>(t, at, envelope[0]);
      b = whole_term<Cartesian>(t, at + kMaxGroup, envelope[1]);
      c = whole_term<Cartesian>(t, at + 2 * kMaxGroup, envelope[2]);
      d = whole_term<Cartesian>(t, at + 3 * kMaxGroup, envelope[3]);
    } else {
      a = major_term<Cartesian, Form>(t, at, envelope[0], all);
      b = major_term<Cartesian, Form>(t, at + kMaxGroup, envelope[1], all);
      c = major_term<Cartesian, Form>(t, at + 2 * kMaxGroup, envelope[2], all);
      d = major_term<Cartesian, Form>(t, at + 3 * kMaxGroup, envelope[3], all);
    }
    row_lanes::transpose(a, b, c, d);
    total = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_add_pd(total, a), b), c), d);
  }
  _mm256_storeu_pd(sum + e0, total);
}

// Four epochs a block, the lanes in two halves of four; a whole group's
// whole blocks in registers, the rest through a block of sums on the
// stack.
template <bool Cartesian, Fades Form>
QZ_AVX2 void add_major_terms_avx2(std::span<double> sum, const MajorTerms& t, std::size_t count) noexcept {
  const std::size_t n = sum.size();
  const __m256d skip = _mm256_set1_pd(-0.0);
  const __m256i index = _mm256_set_epi64x(3, 2, 1, 0);
  std::size_t e0 = 0;
  if (count == kMaxGroup) {
    if (t.steady != nullptr) {
      const __m256d low = _mm256_loadu_pd(t.steady), high = _mm256_loadu_pd(t.steady + 4);
      for (; e0 + 4 <= n; e0 += 4) add_major_block<Cartesian, true, Form>(sum.data(), t, e0, low, high);
    } else {
      for (; e0 + 4 <= n; e0 += 4) add_major_block<Cartesian, false, Form>(sum.data(), t, e0, skip, skip);
    }
  }
  for (; e0 < n; e0 += 4) {
    const std::size_t m = std::min<std::size_t>(4, n - e0);
    alignas(32) std::array<double, 4> s{};
    std::copy_n(sum.data() + e0, m, s.begin());
    __m256d total = _mm256_load_pd(s.data());
    for (std::size_t h = 0; h < count; h += 4) {
      const __m256d live =
          _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(count - h)), index));
      __m256d term[4] = {skip, skip, skip, skip};
      for (std::size_t k = 0; k < m; ++k) {
        const std::size_t at = (e0 + k) * kMaxGroup + h;
        const __m256d envelope = t.steady != nullptr ? _mm256_loadu_pd(t.steady + h) : _mm256_loadu_pd(t.envelope + at);
        term[k] = major_term<Cartesian, Form>(t, at, envelope, live);
      }
      row_lanes::transpose(term[0], term[1], term[2], term[3]);
      const std::size_t lanes = std::min<std::size_t>(4, count - h);
      for (std::size_t i = 0; i < lanes; ++i) total = _mm256_add_pd(total, term[i]);
    }
    _mm256_store_pd(s.data(), total);
    std::copy_n(s.begin(), m, sum.data() + e0);
  }
}

// Eight epochs by eight lanes of values turned to eight vectors of one lane
// each across the epochs (the zero-masked forms with every lane set: the
// plain ones start from an undefined vector the compiler warns about).
QZ_AVX512 inline void transpose8(__m512d* r) noexcept {
  const __m512i low_pairs = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0);
  const __m512i high_pairs = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
  // Pairs of rows interleaved: [r0[0] r1[0] r0[2] r1[2] ...], [r0[1] r1[1] ...].
  const __m512d a0 = _mm512_maskz_unpacklo_pd(0xff, r[0], r[1]), a1 = _mm512_maskz_unpackhi_pd(0xff, r[0], r[1]);
  const __m512d a2 = _mm512_maskz_unpacklo_pd(0xff, r[2], r[3]), a3 = _mm512_maskz_unpackhi_pd(0xff, r[2], r[3]);
  const __m512d a4 = _mm512_maskz_unpacklo_pd(0xff, r[4], r[5]), a5 = _mm512_maskz_unpackhi_pd(0xff, r[4], r[5]);
  const __m512d a6 = _mm512_maskz_unpacklo_pd(0xff, r[6], r[7]), a7 = _mm512_maskz_unpackhi_pd(0xff, r[6], r[7]);
  // Four rows' elements 0 and 4, 2 and 6, 1 and 5, 3 and 7.
  const __m512d b0 = _mm512_permutex2var_pd(a0, low_pairs, a2), b1 = _mm512_permutex2var_pd(a0, high_pairs, a2);
  const __m512d b2 = _mm512_permutex2var_pd(a1, low_pairs, a3), b3 = _mm512_permutex2var_pd(a1, high_pairs, a3);
  const __m512d b4 = _mm512_permutex2var_pd(a4, low_pairs, a6), b5 = _mm512_permutex2var_pd(a4, high_pairs, a6);
  const __m512d b6 = _mm512_permutex2var_pd(a5, low_pairs, a7), b7 = _mm512_permutex2var_pd(a5, high_pairs, a7);
  r[0] = _mm512_maskz_shuffle_f64x2(0xff, b0, b4, 0x44);
  r[4] = _mm512_maskz_shuffle_f64x2(0xff, b0, b4, 0xEE);
  r[2] = _mm512_maskz_shuffle_f64x2(0xff, b1, b5, 0x44);
  r[6] = _mm512_maskz_shuffle_f64x2(0xff, b1, b5, 0xEE);
  r[1] = _mm512_maskz_shuffle_f64x2(0xff, b2, b6, 0x44);
  r[5] = _mm512_maskz_shuffle_f64x2(0xff, b2, b6, 0xEE);
  r[3] = _mm512_maskz_shuffle_f64x2(0xff, b3, b7, 0x44);
  r[7] = _mm512_maskz_shuffle_f64x2(0xff, b3, b7, 0xEE);
}

// Eight epochs a block, the last one's sums through masked loads and
// stores.
template <bool Cartesian>
QZ_AVX512 void add_major_terms_avx512(std::span<double> sum, const MajorTerms& t, std::size_t count) noexcept {
  const std::size_t n = sum.size();
  const __m512d skip = _mm512_set1_pd(-0.0);
  const auto live = static_cast<__mmask8>(count >= 8 ? 0xff : (1u << count) - 1u);
  for (std::size_t e0 = 0; e0 < n; e0 += 8) {
    const std::size_t m = std::min<std::size_t>(8, n - e0);
    const auto epochs = static_cast<__mmask8>(m == 8 ? 0xff : (1u << m) - 1u);
    __m512d term[8] = {skip, skip, skip, skip, skip, skip, skip, skip};
    for (std::size_t k = 0; k < m; ++k) {
      const std::size_t at = (e0 + k) * kMaxGroup;
      const __m512d f = _mm512_loadu_pd(t.fade + at);
      __m512d wave = _mm512_mul_pd(_mm512_loadu_pd(t.gain + at), _mm512_loadu_pd(t.sines + at));
      if constexpr (Cartesian) {
        wave = _mm512_add_pd(_mm512_mul_pd(_mm512_loadu_pd(t.cosine_gain + at), _mm512_loadu_pd(t.cosines + at)), wave);
      }
      const __m512d envelope = t.steady != nullptr ? _mm512_loadu_pd(t.steady) : _mm512_loadu_pd(t.envelope + at);
      const __m512d x = _mm512_mul_pd(envelope, _mm512_mul_pd(wave, f));
      term[k] = _mm512_mask_mov_pd(skip, _mm512_mask_cmp_pd_mask(live, f, _mm512_setzero_pd(), _CMP_NEQ_UQ), x);
    }
    transpose8(term);
    __m512d total = _mm512_maskz_loadu_pd(epochs, sum.data() + e0);
    for (std::size_t i = 0; i < count; ++i) total = _mm512_add_pd(total, term[i]);
    _mm512_mask_storeu_pd(sum.data() + e0, epochs, total);
  }
}

// The scalar member's spread, out of line: the dispatch then sets up no
// block of factors on its way to a vector member.
[[gnu::noinline]] void spread_stages_scalar(StageLanes& lanes, std::span<const std::uint8_t> to, std::size_t epochs,
                                            const double* fixed, double* envelope) noexcept {
  alignas(32) std::array<double, kMaxGroup * kMaxEpochs> factors;
  step_stages_scalar(lanes, to.size(), epochs, factors.data(), 1, kMaxGroup);
  for (std::size_t e = 0; e < epochs; ++e) {
    std::copy_n(fixed, kMaxGroup, envelope + e * kMaxGroup);
    for (std::size_t l = 0; l < to.size(); ++l) envelope[e * kMaxGroup + to[l]] = factors[e * kMaxGroup + l];
  }
}

// Epochs from `from` on, one at a time (inline, so that the vector
// member's tail runs in its own encoding).
[[gnu::always_inline]] inline void frame_positions_scalar(std::size_t from, const float* inputs, std::size_t stride,
                                                          const MorphScan& scan, std::span<double> fraction,
                                                          std::span<std::uint8_t> index) noexcept {
  const double top = static_cast<double>(scan.frames - 1);
  for (std::size_t e = from; e < fraction.size(); ++e) {
    const double morph = std::clamp(scan.base + scan.depth * static_cast<double>(inputs[e * stride]), 0.0, 1.0);
    double position = scan.last * morph + scan.first * (1.0 - morph);
    if (!std::isfinite(position)) position = 0.0;
    position = std::clamp(position, 0.0, 1.0);
    const double x = position * top;
    const auto i = static_cast<std::size_t>(x);
    index[e] = static_cast<std::uint8_t>(i);
    fraction[e] = x - static_cast<double>(i);
  }
}

// Four epochs a vector (the positions' integer parts, at most 63, as
// 32-bit integers), the rest one at a time.
QZ_AVX2 void frame_positions_avx2(const float* inputs, std::size_t stride, const MorphScan& scan,
                                  std::span<double> fraction, std::span<std::uint8_t> index) noexcept {
  const __m256d base = _mm256_set1_pd(scan.base), depth = _mm256_set1_pd(scan.depth);
  const __m256d first = _mm256_set1_pd(scan.first), last = _mm256_set1_pd(scan.last);
  const __m256d one = _mm256_set1_pd(1.0), top = _mm256_set1_pd(static_cast<double>(scan.frames - 1));
  const __m256d sign = _mm256_set1_pd(-0.0), infinity = _mm256_set1_pd(std::numeric_limits<double>::infinity());
  const std::size_t epochs = fraction.size();
  std::size_t e = 0;
  for (; e + 4 <= epochs; e += 4) {
    const float* x = inputs + e * stride;
    const __m128 in = _mm_set_ps(x[3 * stride], x[2 * stride], x[stride], x[0]);
    const __m256d morph = clamp_unit4(_mm256_add_pd(base, _mm256_mul_pd(depth, _mm256_cvtps_pd(in))));
    __m256d position = _mm256_add_pd(_mm256_mul_pd(last, morph), _mm256_mul_pd(first, _mm256_sub_pd(one, morph)));
    // Not finite (NaN or infinite): +0.
    position = _mm256_and_pd(position, _mm256_cmp_pd(_mm256_andnot_pd(sign, position), infinity, _CMP_LT_OQ));
    const __m256d scaled = _mm256_mul_pd(clamp_unit4(position), top);
    const __m128i whole = _mm256_cvttpd_epi32(scaled);
    _mm256_storeu_pd(fraction.data() + e, _mm256_sub_pd(scaled, _mm256_cvtepi32_pd(whole)));
    // The low byte of each integer part, the four stored at once.
    const auto bytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(
        _mm_shuffle_epi8(whole, _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1))));
    std::memcpy(index.data() + e, &bytes, sizeof bytes);
  }
  frame_positions_scalar(e, inputs, stride, scan, fraction, index);
}

// The lanes (a bit each) of a whole group whose envelope factor is 0 and
// whose angle and gains are finite at every epoch, one at a time.
std::uint32_t quiet_lanes_scalar(const LiveTerms& t, std::size_t epochs, bool cartesian) noexcept {
  std::uint32_t quiet = 0;
  for (std::size_t j = 0; j < kMaxGroup; ++j) {
    bool all = true;
    for (std::size_t e = 0; all && e < epochs; ++e) {
      const std::size_t at = e * kMaxGroup + j;
      const double factor = t.steady != nullptr ? t.steady[j] : t.envelope[at];
      all = factor == 0.0 && std::isfinite(t.angle[at]) && std::isfinite(t.gain[at]) &&
            (!cartesian || std::isfinite(t.cosine_gain[at]));
    }
    if (all) quiet |= 1u << j;
  }
  return quiet;
}

// The live lanes (those `silent` does not name, at most four) in order.
struct LiveLanes {
  std::array<std::uint8_t, 4> lane{};
  std::size_t count = 0;
};

LiveLanes live_lanes(std::uint32_t silent) noexcept {
  LiveLanes live;
  for (std::size_t j = 0; j < kMaxGroup; ++j) {
    if ((silent >> j & 1u) == 0) live.lane[live.count++] = static_cast<std::uint8_t>(j);
  }
  return live;
}

// The sines of the silent lanes +0, the others' through the sine's run,
// packed epoch-major (live lane l of epoch e at e x count + l), one at a
// time.
void live_sines_scalar(const LiveTerms& t, std::size_t epochs, std::uint32_t silent, bool cartesian) noexcept {
  const LiveLanes live = live_lanes(silent);
  const std::size_t size = live.count * epochs;
  alignas(32) std::array<double, 4 * kMaxEpochs> packed, packed_cosines;
  for (std::size_t e = 0; e < epochs; ++e) {
    for (std::size_t l = 0; l < live.count; ++l) packed[e * live.count + l] = t.angle[e * kMaxGroup + live.lane[l]];
  }
  if (cartesian) {
    filter::elementary::sine_cosine_run(std::span(packed).first(size), std::span(packed).first(size),
                                        std::span(packed_cosines).first(size));
  } else {
    filter::elementary::sine_run(std::span(packed).first(size), std::span(packed).first(size));
  }
  for (std::size_t e = 0; e < epochs; ++e) {
    std::fill_n(t.sines + e * kMaxGroup, kMaxGroup, 0.0);
    if (cartesian) std::fill_n(t.cosines + e * kMaxGroup, kMaxGroup, 0.0);
    for (std::size_t l = 0; l < live.count; ++l) {
      t.sines[e * kMaxGroup + live.lane[l]] = packed[e * live.count + l];
      if (cartesian) t.cosines[e * kMaxGroup + live.lane[l]] = packed_cosines[e * live.count + l];
    }
  }
}

// Whether any sum is -0, four at a time (their bits compared whole).
QZ_AVX2 bool negative_zeros_avx2(std::span<const double> sum) noexcept {
  const __m256i negative_zero = _mm256_set1_epi64x(std::bit_cast<std::int64_t>(-0.0));
  __m256i any = _mm256_setzero_si256();
  std::size_t e = 0;
  for (; e + 4 <= sum.size(); e += 4) {
    const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum.data() + e));
    any = _mm256_or_si256(any, _mm256_cmpeq_epi64(bits, negative_zero));
  }
  bool found = _mm256_testz_si256(any, any) == 0;
  for (; e < sum.size(); ++e) found = found || std::bit_cast<std::int64_t>(sum[e]) == std::bit_cast<std::int64_t>(-0.0);
  return found;
}

// Each 32-bit element of x moved as `index` says.
QZ_AVX2 inline __m256d permute(__m256d x, __m256i index) noexcept {
  return _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(x), index));
}

// The same, each epoch's live angles gathered from its two halves into one
// vector (stored at e x count, the next epoch's store covering the lanes
// past the live ones) and the silent lanes' values tested on the way, and
// each epoch's sines spread back over its two halves, the silent lanes
// masked to +0: permutations move the bits as they are. Returns false,
// having written nothing, where a silent lane's values fail the tests.
template <bool Cartesian, bool Steady>
QZ_AVX2 bool live_sines_avx2(const LiveTerms& t, std::size_t epochs, std::uint32_t silent) noexcept {
  const LiveLanes live = live_lanes(silent);
  // Gathering: packed lane l takes elements 2 (j mod 4) and 1 more of the
  // half that holds lane j = live.lane[l].
  alignas(32) std::array<std::int32_t, 8> gather{};
  alignas(32) std::array<std::int64_t, 4> from_high{};
  for (std::size_t l = 0; l < live.count; ++l) {
    const std::int32_t j = live.lane[l];
    gather[2 * l] = 2 * (j & 3);
    gather[2 * l + 1] = 2 * (j & 3) + 1;
    from_high[l] = j >= 4 ? -1 : 0;
  }
  // Spreading: lane j of either half takes elements 2l and 1 more of the
  // packed vector where it is live lane l, and +0 where it is silent.
  alignas(32) std::array<std::int32_t, 16> spread{};
  alignas(32) std::array<std::int64_t, 8> kept{};
  for (std::size_t l = 0; l < live.count; ++l) {
    const std::size_t j = live.lane[l];
    spread[2 * j] = static_cast<std::int32_t>(2 * l);
    spread[2 * j + 1] = static_cast<std::int32_t>(2 * l + 1);
    kept[j] = -1;
  }
  const __m256i gather_index = _mm256_load_si256(reinterpret_cast<const __m256i*>(gather.data()));
  const __m256d high = _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i*>(from_high.data())));
  const __m256i spread_low = _mm256_load_si256(reinterpret_cast<const __m256i*>(spread.data()));
  const __m256i spread_high = _mm256_load_si256(reinterpret_cast<const __m256i*>(spread.data() + 8));
  const __m256d kept_low = _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i*>(kept.data())));
  const __m256d kept_high = _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i*>(kept.data() + 4)));
  const __m256d zero = _mm256_setzero_pd(), sign = _mm256_set1_pd(-0.0);
  const __m256d infinity = _mm256_set1_pd(std::numeric_limits<double>::infinity());
  // The lanes that fail: a factor other than 0 (NaN fails the test), or
  // an angle or a gain not finite, which the lane's sum of every angle and
  // gain then is not (a sum of finite ones that comes to an infinity only
  // refuses more).
  __m256d failed_low = zero, failed_high = zero, total_low = zero, total_high = zero;
  // The rows' pointers in locals: the stores cannot move them.
  const double* const angle = t.angle;
  const double* const envelope = t.envelope;
  const double* const gain = t.gain;
  const double* const cosine_gain = t.cosine_gain;
  double* const sines = t.sines;
  double* const cosines = t.cosines;
  if constexpr (Steady) {
    failed_low = _mm256_cmp_pd(_mm256_loadu_pd(t.steady), zero, _CMP_NEQ_UQ);
    failed_high = _mm256_cmp_pd(_mm256_loadu_pd(t.steady + 4), zero, _CMP_NEQ_UQ);
  }
  const std::size_t count = live.count, size = count * epochs;
  alignas(32) std::array<double, 4 * kMaxEpochs + 4> packed, packed_cosines;
  // (Packed's lanes past the run are written by its last epoch's store.)
  std::fill_n(packed_cosines.data() + size, 4, 0.0);
  for (std::size_t e = 0; e < epochs; ++e) {
    const std::size_t at = e * kMaxGroup;
    const __m256d low_half = _mm256_loadu_pd(angle + at), high_half = _mm256_loadu_pd(angle + at + 4);
    total_low = _mm256_add_pd(_mm256_add_pd(total_low, low_half), _mm256_loadu_pd(gain + at));
    total_high = _mm256_add_pd(_mm256_add_pd(total_high, high_half), _mm256_loadu_pd(gain + at + 4));
    if constexpr (Cartesian) {
      total_low = _mm256_add_pd(total_low, _mm256_loadu_pd(cosine_gain + at));
      total_high = _mm256_add_pd(total_high, _mm256_loadu_pd(cosine_gain + at + 4));
    }
    if constexpr (!Steady) {
      failed_low = _mm256_or_pd(failed_low, _mm256_cmp_pd(_mm256_loadu_pd(envelope + at), zero, _CMP_NEQ_UQ));
      failed_high = _mm256_or_pd(failed_high, _mm256_cmp_pd(_mm256_loadu_pd(envelope + at + 4), zero, _CMP_NEQ_UQ));
    }
    _mm256_storeu_pd(packed.data() + e * count,
                     _mm256_blendv_pd(permute(low_half, gather_index), permute(high_half, gather_index), high));
  }
  failed_low = _mm256_or_pd(failed_low, _mm256_cmp_pd(_mm256_andnot_pd(sign, total_low), infinity, _CMP_NLT_UQ));
  failed_high = _mm256_or_pd(failed_high, _mm256_cmp_pd(_mm256_andnot_pd(sign, total_high), infinity, _CMP_NLT_UQ));
  const auto failed = static_cast<std::uint32_t>(_mm256_movemask_pd(failed_low) | _mm256_movemask_pd(failed_high) << 4);
  if ((failed & silent) != 0) return false;
  if constexpr (Cartesian) {
    filter::elementary::sine_cosine_run(std::span(packed).first(size), std::span(packed).first(size),
                                        std::span(packed_cosines).first(size));
  } else {
    filter::elementary::sine_run(std::span(packed).first(size), std::span(packed).first(size));
  }
  for (std::size_t e = 0; e < epochs; ++e) {
    const __m256d x = _mm256_loadu_pd(packed.data() + e * count);
    _mm256_storeu_pd(sines + e * kMaxGroup, _mm256_and_pd(permute(x, spread_low), kept_low));
    _mm256_storeu_pd(sines + e * kMaxGroup + 4, _mm256_and_pd(permute(x, spread_high), kept_high));
    if constexpr (!Cartesian) continue;
    const __m256d y = _mm256_loadu_pd(packed_cosines.data() + e * count);
    _mm256_storeu_pd(cosines + e * kMaxGroup, _mm256_and_pd(permute(y, spread_low), kept_low));
    _mm256_storeu_pd(cosines + e * kMaxGroup + 4, _mm256_and_pd(permute(y, spread_high), kept_high));
  }
  return true;
}

// Before this file's dynamic initialisation the scalar member is used,
// which gives the same results.
const PartialKernel kBest = partial_kernels::best_partial_kernel();

}  // namespace

void frame_positions(PartialKernel kernel, const float* inputs, std::size_t stride, const MorphScan& scan,
                     std::span<double> fraction, std::span<std::uint8_t> index) noexcept {
  QZ_CHECK(scan.frames >= 1 && scan.frames <= 64 && index.size() == fraction.size() && fraction.size() <= kMaxEpochs,
           "frame positions in %zu frames over %zu epochs", scan.frames, fraction.size());
  switch (kernel) {
    case PartialKernel::scalar: return frame_positions_scalar(0, inputs, stride, scan, fraction, index);
    // The AVX2 member gives the same bits on a machine with AVX-512F.
    case PartialKernel::avx2:
    case PartialKernel::avx512: return frame_positions_avx2(inputs, stride, scan, fraction, index);
  }
}

void frame_positions(const float* inputs, std::size_t stride, const MorphScan& scan, std::span<double> fraction,
                     std::span<std::uint8_t> index) noexcept {
  frame_positions(kBest, inputs, stride, scan, fraction, index);
}

EpochChecks check_epochs(std::span<const double> fraction, std::span<const double> frequency,
                         std::span<const double> modulation) noexcept {
  QZ_CHECK(frequency.size() == fraction.size() && modulation.size() == fraction.size(), "morph checks over %zu epochs",
           fraction.size());
  return kBest == PartialKernel::scalar ? checks_scalar(fraction, frequency, modulation)
                                        : checks_avx2(fraction, frequency, modulation);
}

void morph_terms(PartialKernel kernel, const MorphEpochs& run, const MorphPartials& group, std::span<double> phases,
                 const MorphRows& out) noexcept {
  const std::size_t n = phases.size(), epochs = run.fraction.size();
  QZ_CHECK(n <= kMaxGroup && group.first.size() >= n && group.second.size() >= n && group.multiplier.size() >= n &&
               group.gain.size() >= n && group.offset.size() >= n,
           "morph terms of %zu partials", n);
  QZ_CHECK(epochs <= kMaxEpochs && run.frequency.size() == epochs && run.modulation.size() == epochs &&
               (n <= 1 || out.stride >= epochs),
           "morph terms over %zu epochs", epochs);
  switch (kernel) {
    case PartialKernel::scalar:
      return morph_terms_scalar(run, group, phases,
                                {out.angle, out.fade, out.gain, run.cartesian ? out.cosine_gain : nullptr}, out.stride,
                                1);
    case PartialKernel::avx2: return morph_terms_avx2(run, group, phases, out);
    case PartialKernel::avx512: return morph_terms_avx512(run, group, phases, out);
  }
}

void morph_terms(const MorphEpochs& run, const MorphPartials& group, std::span<double> phases,
                 const MorphRows& out) noexcept {
  morph_terms(kBest, run, group, phases, out);
}

void add_morph_terms(PartialKernel kernel, std::span<double> sum, const TermRows& rows, std::size_t count,
                     bool cartesian) noexcept {
  QZ_CHECK(count <= kMaxGroup && (count <= 1 || rows.stride >= sum.size()), "morph terms of %zu partials", count);
  switch (kernel) {
    case PartialKernel::scalar: return add_morph_terms_scalar(0, sum, rows, count, cartesian);
    case PartialKernel::avx2:
      return cartesian ? add_morph_terms_avx2<true>(sum, rows, count) : add_morph_terms_avx2<false>(sum, rows, count);
    case PartialKernel::avx512:
      return cartesian ? add_morph_terms_avx512<true>(sum, rows, count)
                       : add_morph_terms_avx512<false>(sum, rows, count);
  }
}

void add_morph_terms(std::span<double> sum, const TermRows& rows, std::size_t count, bool cartesian) noexcept {
  add_morph_terms(kBest, sum, rows, count, cartesian);
}

Fades morph_terms_major(PartialKernel kernel, const MorphEpochs& run, const MorphPartials& group,
                        std::span<double> phases, const MajorRows& out) noexcept {
  const std::size_t n = phases.size(), epochs = run.fraction.size();
  QZ_CHECK(n <= kMaxGroup && group.first.size() >= n && group.second.size() >= n && group.multiplier.size() >= n &&
               group.gain.size() >= n && group.offset.size() >= n,
           "morph terms of %zu partials", n);
  QZ_CHECK(epochs <= kMaxEpochs && run.frequency.size() == epochs && run.modulation.size() == epochs,
           "morph terms over %zu epochs", epochs);
  // (Only the AVX2 member finds the angles within the bound.)
  if (out.within != nullptr) *out.within = false;
  switch (kernel) {
    case PartialKernel::scalar: morph_terms_scalar(run, group, phases, out, 1, kMaxGroup); return Fades::any;
    case PartialKernel::avx2: return morph_major_avx2(run, group, phases, out);
    case PartialKernel::avx512: return morph_major_avx512(run, group, phases, out);
  }
  return Fades::any;
}

Fades morph_terms_major(const MorphEpochs& run, const MorphPartials& group, std::span<double> phases,
                        const MajorRows& out) noexcept {
  return morph_terms_major(kBest, run, group, phases, out);
}

void add_major_terms(PartialKernel kernel, std::span<double> sum, const MajorTerms& terms, std::size_t count,
                     bool cartesian) noexcept {
  QZ_CHECK(count <= kMaxGroup, "morph terms of %zu partials", count);
  switch (kernel) {
    case PartialKernel::scalar: return add_major_terms_scalar(sum, terms, count, cartesian);
    case PartialKernel::avx2:
      switch (terms.fades) {
        case Fades::ones:
          return cartesian ? add_major_terms_avx2<true, Fades::ones>(sum, terms, count)
                           : add_major_terms_avx2<false, Fades::ones>(sum, terms, count);
        case Fades::unit:
          return cartesian ? add_major_terms_avx2<true, Fades::unit>(sum, terms, count)
                           : add_major_terms_avx2<false, Fades::unit>(sum, terms, count);
        case Fades::any:
          return cartesian ? add_major_terms_avx2<true, Fades::any>(sum, terms, count)
                           : add_major_terms_avx2<false, Fades::any>(sum, terms, count);
      }
      return;
    case PartialKernel::avx512:
      return cartesian ? add_major_terms_avx512<true>(sum, terms, count)
                       : add_major_terms_avx512<false>(sum, terms, count);
  }
}

void add_major_terms(std::span<double> sum, const MajorTerms& terms, std::size_t count, bool cartesian) noexcept {
  add_major_terms(kBest, sum, terms, count, cartesian);
}

bool live_sines(PartialKernel kernel, std::span<const double> sum, const LiveTerms& t, std::uint32_t silent,
                bool cartesian) noexcept {
  const std::size_t epochs = sum.size();
  QZ_CHECK(epochs <= kMaxEpochs && silent >> kMaxGroup == 0, "live sines over %zu epochs", epochs);
  // Fewer than four silent lanes save too few sines for the tests.
  if (std::popcount(silent) < 4) return false;
  if (epochs == 0) return true;
  if (kernel == PartialKernel::scalar) {
    for (const double s : sum) {
      if (std::bit_cast<std::uint64_t>(s) == std::bit_cast<std::uint64_t>(-0.0)) return false;
    }
    if ((quiet_lanes_scalar(t, epochs, cartesian) & silent) != silent) return false;
    live_sines_scalar(t, epochs, silent, cartesian);
    return true;
  }
  if (negative_zeros_avx2(sum)) return false;
  if (t.steady != nullptr) {
    return cartesian ? live_sines_avx2<true, true>(t, epochs, silent) : live_sines_avx2<false, true>(t, epochs, silent);
  }
  return cartesian ? live_sines_avx2<true, false>(t, epochs, silent) : live_sines_avx2<false, false>(t, epochs, silent);
}

bool live_sines(std::span<const double> sum, const LiveTerms& terms, std::uint32_t silent, bool cartesian) noexcept {
  return live_sines(kBest, sum, terms, silent, cartesian);
}

void step_stages(PartialKernel kernel, StageLanes& lanes, std::size_t count, std::size_t epochs, double* envelope,
                 std::size_t stride) noexcept {
  QZ_CHECK(count <= kMaxGroup && epochs >= 1 && epochs <= kMaxEpochs && (count <= 1 || stride >= epochs),
           "contour stages of %zu lanes over %zu epochs", count, epochs);
  switch (kernel) {
    case PartialKernel::scalar: return step_stages_scalar(lanes, count, epochs, envelope, stride, 1);
    case PartialKernel::avx2: return step_stages_avx2(lanes, count, epochs, envelope, stride);
    case PartialKernel::avx512: return step_stages_avx512(lanes, count, epochs, envelope, stride);
  }
}

void step_stages(StageLanes& lanes, std::size_t count, std::size_t epochs, double* envelope,
                 std::size_t stride) noexcept {
  step_stages(kBest, lanes, count, epochs, envelope, stride);
}

void step_stages_major(PartialKernel kernel, StageLanes& lanes, std::size_t count, std::size_t epochs,
                       double* envelope) noexcept {
  QZ_CHECK(count <= kMaxGroup && epochs >= 1 && epochs <= kMaxEpochs, "contour stages of %zu lanes over %zu epochs",
           count, epochs);
  switch (kernel) {
    case PartialKernel::scalar: return step_stages_scalar(lanes, count, epochs, envelope, 1, kMaxGroup);
    // The AVX2 member gives the same bits on a machine with AVX-512F.
    case PartialKernel::avx2:
    case PartialKernel::avx512: return step_stages_major_avx2(lanes, count, epochs, envelope);
  }
}

void step_stages_major(StageLanes& lanes, std::size_t count, std::size_t epochs, double* envelope) noexcept {
  step_stages_major(kBest, lanes, count, epochs, envelope);
}

void spread_stages(PartialKernel kernel, StageLanes& lanes, std::span<const std::uint8_t> to, std::size_t epochs,
                   const double* fixed, double* envelope) noexcept {
  QZ_CHECK(to.size() <= kMaxGroup && epochs >= 1 && epochs <= kMaxEpochs, "contour stages of %zu lanes over %zu epochs",
           to.size(), epochs);
  std::uint32_t taken = 0;
  for (const std::uint8_t j : to) {
    QZ_CHECK(j < kMaxGroup && (taken >> j & 1u) == 0, "stage lane spread to lane %u", static_cast<unsigned>(j));
    taken |= 1u << j;
  }
  switch (kernel) {
    case PartialKernel::scalar: return spread_stages_scalar(lanes, to, epochs, fixed, envelope);
    // The AVX2 member gives the same bits on a machine with AVX-512F.
    case PartialKernel::avx2:
    case PartialKernel::avx512: return spread_stages_avx2(lanes, to, epochs, fixed, envelope);
  }
}

void spread_stages(StageLanes& lanes, std::span<const std::uint8_t> to, std::size_t epochs, const double* fixed,
                   double* envelope) noexcept {
  spread_stages(kBest, lanes, to, epochs, fixed, envelope);
}

}  // namespace qz::synth::spectral_kernels
