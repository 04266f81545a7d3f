#include "synth-core/modular/runtime/wavefolder_node.hpp"

#include <algorithm>
#include <cmath>

#include <immintrin.h>  // AVX2 for the four-epoch step, chosen at run time

#include "base/check.hpp"
#include "platform/cpu/cpu.hpp"

namespace qz::synth {

namespace {

// The band of a wrapped position, each closed below: 0 below -3, 1 from -3,
// 2 from -1, 3 from 1, 4 from 3; 5 for NaN. Each band's triangle is its
// slope times the position plus its offset (-0.0 keeps a -0.0 position),
// its corner ahead at its bound; the polarity is the slope but for NaN.
int band(double y) noexcept {
  return static_cast<int>(!(y < -3.0)) + static_cast<int>(!(y < -1.0)) + static_cast<int>(!(y < 1.0)) +
         static_cast<int>(!(y < 3.0)) + static_cast<int>(y != y);
}
constexpr double kSlope[6] = {1.0, -1.0, 1.0, -1.0, 1.0, -1.0};
constexpr double kOffset[6] = {4.0, -2.0, -0.0, 2.0, -4.0, -4.0};
constexpr double kBound[6] = {-3.0, -1.0, 1.0, 3.0, 5.0, 5.0};
constexpr double kPolarity[6] = {1.0, -1.0, 1.0, -1.0, 1.0, 1.0};

// The triangle and its antiderivative at a position already wrapped.
double fold(double y, int k) noexcept { return kSlope[k] * y + kOffset[k]; }
double fold(double y) noexcept { return fold(y, band(y)); }

double area(double y) noexcept {
  const double z = std::abs(y);
  if (z <= 1.0) return z * z / 2.0;
  if (z <= 3.0) return 1.0 - (z - 2.0) * (z - 2.0) / 2.0;
  return (z - 4.0) * (z - 4.0) / 2.0;
}

// One sample of the node, its ports checked by the caller.
[[gnu::always_inline]] inline void fold_sample(WavefolderNode& s, const float* in, const float* c,
                                               float* out) noexcept {
  const bool reset = in[5] >= 0.5f;
  if (reset && !s.reset_latch) {
    s.previous_input = 0.0;
    s.previous_position = 0.0;
    s.previous_band = 2;
  }
  s.reset_latch = reset;
  const double p = s.previous_position;
  s.settings = WavefolderSettings::clamp(WavefolderNode::compose({c, 6}, {in, 5}));
  const WavefolderSettings& w = s.settings;
  const double m = std::isfinite(in[0]) ? static_cast<double>(in[0]) : 0.0;
  const double x = (static_cast<double>(w.bias) + static_cast<double>(w.drive) * m) / static_cast<double>(w.threshold);
  const double yx = WavefolderNode::wrap(x);
  const int kx = band(yx);
  double v = 0.0;
  if (x == p) {
    v = std::isinf(x) ? 0.0 : fold(yx, kx);
  } else {
    // lo and hi as std::min and std::max pick them, with their wrapped
    // positions.
    const bool rising = p < x;
    const double lo = x < p ? x : p, hi = rising ? x : p, d = hi - lo;
    const double y = x < p ? yx : WavefolderNode::wrap(p);
    if (d >= 2.0) {
      v = (area(rising ? yx : WavefolderNode::wrap(p)) - area(y)) / d;
    } else {
      const int k = x < p ? kx : s.previous_band;
      const double f = kBound[k] - y;
      const double slope = kSlope[k];
      const double t0 = std::isinf(lo) ? 0.0 : fold(y, k);
      if (f >= d) {
        v = t0 + d * slope / 2.0;
      } else {
        v = (f / d) * (t0 + f * slope / 2.0) + ((d - f) / d) * (slope - slope * (d - f) / 2.0);
      }
    }
  }
  const double q = s.previous_input;
  s.previous_input = m;
  s.previous_position = x;
  s.previous_band = static_cast<std::uint8_t>(kx);
  const double polarity = kPolarity[kx];
  const double threshold = static_cast<double>(w.threshold);
  const double folded = v * threshold;
  const double dry = (q + m) * 0.5;
  const double mix = static_cast<double>(w.mix);
  constexpr double kLargest = 3.4028234663852886e38;
  const double output =
      std::clamp(static_cast<double>(w.offset) + static_cast<double>(w.gain) * ((1.0 - mix) * dry + folded * mix),
                 -kLargest, kLargest);
  out[0] = static_cast<float>(output);
  out[1] = static_cast<float>(folded);
  out[2] = static_cast<float>(dry);
  out[3] = static_cast<float>(polarity);
}

// The four-epoch step's pieces (AVX2 callers only).
#define QZ_FOLD_LANES [[gnu::target("avx2"), gnu::always_inline]] inline

// wavefolder_detail::limit, lane by lane.
QZ_FOLD_LANES __m128 limit_lanes(__m128 x, float low, float high, float fallback) noexcept {
  const __m128 inside = _mm_and_ps(_mm_cmpge_ps(x, _mm_set1_ps(low)), _mm_cmple_ps(x, _mm_set1_ps(high)));
  const __m128 finite = _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), x), _mm_set1_ps(HUGE_VALF));
  const __m128 bound = _mm_blendv_ps(_mm_set1_ps(high), _mm_set1_ps(low), _mm_cmplt_ps(x, _mm_set1_ps(low)));
  return _mm_blendv_ps(_mm_blendv_ps(_mm_set1_ps(fallback), bound, finite), x, inside);
}

// 1 where y is not below `bound`, else 0.
QZ_FOLD_LANES __m256d at_least_lanes(__m256d y, double bound) noexcept {
  return _mm256_and_pd(_mm256_set1_pd(1.0), _mm256_cmp_pd(y, _mm256_set1_pd(bound), _CMP_NLT_UQ));
}

// The epoch before each lane's: `first` for the first lane.
QZ_FOLD_LANES __m256d before_lanes(__m256d v, double first) noexcept {
  return _mm256_blend_pd(_mm256_permute4x64_pd(v, 0x90), _mm256_set1_pd(first), 1);
}

// kSlope of band k: 1 for the even bands, -1 for the odd ones.
QZ_FOLD_LANES __m256d slope_lanes(__m256d k) noexcept {
  const __m256d half = _mm256_mul_pd(k, _mm256_set1_pd(0.5));
  return _mm256_blendv_pd(_mm256_set1_pd(-1.0), _mm256_set1_pd(1.0),
                          _mm256_cmp_pd(_mm256_floor_pd(half), half, _CMP_EQ_OQ));
}

QZ_FOLD_LANES __m256d offset_lanes(__m256d k) noexcept {
  return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), kOffset, _mm256_cvttpd_epi32(k),
                                  _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
}

// area, lane by lane.
QZ_FOLD_LANES __m256d area_lanes(__m256d y) noexcept {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d two = _mm256_set1_pd(2.0);
  const __m256d z = _mm256_andnot_pd(_mm256_set1_pd(-0.0), y);
  const __m256d z2 = _mm256_sub_pd(z, two);
  const __m256d z4 = _mm256_sub_pd(z, _mm256_set1_pd(4.0));
  const __m256d low = _mm256_div_pd(_mm256_mul_pd(z, z), two);
  const __m256d middle = _mm256_sub_pd(one, _mm256_div_pd(_mm256_mul_pd(z2, z2), two));
  const __m256d high = _mm256_div_pd(_mm256_mul_pd(z4, z4), two);
  return _mm256_blendv_pd(_mm256_blendv_pd(high, middle, _mm256_cmp_pd(z, _mm256_set1_pd(3.0), _CMP_LE_OQ)), low,
                          _mm256_cmp_pd(z, one, _CMP_LE_OQ));
}

// fold_sample over four epochs side by side, as binary64 lanes: each
// epoch's previous position, band, wrapped position and input are the
// epoch before's, so only the first lane takes them from the state. Every
// branch of the fold is taken in every lane and the lane's own picked, by
// the same operations in the same order. Returns false, having changed
// nothing, when an epoch resets or a normalised input is 2^54 or more
// (wrap then needs fmod): those epochs take fold_sample.
[[gnu::target("avx2")]] bool fold_four(WavefolderNode& s, const float* in, std::size_t stride, const float* c,
                                       std::size_t c_stride, float* out, std::size_t outputs) noexcept {
  // Ports and controls 0 to 3 of the four epochs transposed into lanes,
  // 4 and 5 gathered one by one.
  __m128 port[6] = {_mm_loadu_ps(in), _mm_loadu_ps(in + stride), _mm_loadu_ps(in + 2 * stride),
                    _mm_loadu_ps(in + 3 * stride)};
  _MM_TRANSPOSE4_PS(port[0], port[1], port[2], port[3]);
  port[4] = _mm_setr_ps(in[4], in[stride + 4], in[2 * stride + 4], in[3 * stride + 4]);
  port[5] = _mm_setr_ps(in[5], in[stride + 5], in[2 * stride + 5], in[3 * stride + 5]);
  __m128 control[6] = {_mm_loadu_ps(c), _mm_loadu_ps(c + c_stride), _mm_loadu_ps(c + 2 * c_stride),
                       _mm_loadu_ps(c + 3 * c_stride)};
  _MM_TRANSPOSE4_PS(control[0], control[1], control[2], control[3]);
  control[4] = _mm_setr_ps(c[4], c[c_stride + 4], c[2 * c_stride + 4], c[3 * c_stride + 4]);
  control[5] = _mm_setr_ps(c[5], c[c_stride + 5], c[2 * c_stride + 5], c[3 * c_stride + 5]);
  const __m128 reset = _mm_cmpge_ps(port[5], _mm_set1_ps(0.5f));
  if (_mm_movemask_ps(reset) != 0) return false;
  // WavefolderSettings::clamp of compose, lane by lane.
  const __m128 drive = limit_lanes(_mm_add_ps(control[0], port[1]), 0.0f, 32.0f, 2.0f);
  const __m128 bias = limit_lanes(_mm_add_ps(control[1], port[2]), -8.0f, 8.0f, 0.0f);
  const __m128 threshold = limit_lanes(_mm_add_ps(control[2], port[3]), 0.01f, 4.0f, 1.0f);
  const __m128 mix = limit_lanes(_mm_add_ps(control[3], port[4]), 0.0f, 1.0f, 1.0f);
  const __m128 gain = limit_lanes(control[4], -4.0f, 4.0f, 1.0f);
  const __m128 offset = limit_lanes(control[5], -4.0f, 4.0f, 0.0f);

  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m128 raw = port[0];
  const __m128 finite = _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), raw), _mm_set1_ps(HUGE_VALF));
  const __m256d m = _mm256_cvtps_pd(_mm_and_ps(finite, raw));
  const __m256d thr = _mm256_cvtps_pd(threshold);
  const __m256d x = _mm256_div_pd(_mm256_add_pd(_mm256_cvtps_pd(bias), _mm256_mul_pd(_mm256_cvtps_pd(drive), m)), thr);
  const __m256d ax = _mm256_andnot_pd(sign, x);
  if (_mm256_movemask_pd(_mm256_cmp_pd(ax, _mm256_set1_pd(0x1p54), _CMP_LT_OQ)) != 15) return false;
  // WavefolderNode::wrap: x / 4 (as x times 1/4) and its truncation exact.
  const __m256d r =
      _mm256_sub_pd(x, _mm256_mul_pd(_mm256_set1_pd(4.0), _mm256_round_pd(_mm256_mul_pd(x, _mm256_set1_pd(0.25)),
                                                                          _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)));
  const __m256d zero = _mm256_setzero_pd();
  const __m256d r_signed = _mm256_blendv_pd(r, _mm256_and_pd(sign, x), _mm256_cmp_pd(r, zero, _CMP_EQ_OQ));
  const __m256d yx = _mm256_blendv_pd(r_signed, x, _mm256_cmp_pd(ax, _mm256_set1_pd(4.0), _CMP_LT_OQ));
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d two = _mm256_set1_pd(2.0);
  // The band of each wrapped position.
  const __m256d kx = _mm256_add_pd(_mm256_add_pd(at_least_lanes(yx, -3.0), at_least_lanes(yx, -1.0)),
                                   _mm256_add_pd(at_least_lanes(yx, 1.0), at_least_lanes(yx, 3.0)));

  const __m256d p = before_lanes(x, s.previous_position);
  const __m256d yp = before_lanes(yx, WavefolderNode::wrap(s.previous_position));
  const __m256d kp = before_lanes(kx, static_cast<double>(s.previous_band));
  const __m256d q = before_lanes(m, s.previous_input);

  const __m256d falling = _mm256_cmp_pd(x, p, _CMP_LT_OQ);
  const __m256d rising = _mm256_cmp_pd(p, x, _CMP_LT_OQ);
  const __m256d lo = _mm256_blendv_pd(p, x, falling);
  const __m256d hi = _mm256_blendv_pd(p, x, rising);
  const __m256d d = _mm256_sub_pd(hi, lo);
  const __m256d y = _mm256_blendv_pd(yp, yx, falling);
  // A span of 2 or more: the antiderivative's difference.
  const __m256d wide = _mm256_div_pd(_mm256_sub_pd(area_lanes(_mm256_blendv_pd(yp, yx, rising)), area_lanes(y)), d);
  // A shorter span: the band it starts in, and the next corner.
  const __m256d k = _mm256_blendv_pd(kp, kx, falling);
  const __m256d slope = slope_lanes(k);
  const __m256d f = _mm256_sub_pd(_mm256_sub_pd(_mm256_add_pd(k, k), _mm256_set1_pd(3.0)), y);
  const __m256d t0 = _mm256_add_pd(_mm256_mul_pd(slope, y), offset_lanes(k));
  const __m256d straight = _mm256_add_pd(t0, _mm256_div_pd(_mm256_mul_pd(d, slope), two));
  const __m256d rest = _mm256_sub_pd(d, f);
  const __m256d cornered = _mm256_add_pd(
      _mm256_mul_pd(_mm256_div_pd(f, d), _mm256_add_pd(t0, _mm256_div_pd(_mm256_mul_pd(f, slope), two))),
      _mm256_mul_pd(_mm256_div_pd(rest, d), _mm256_sub_pd(slope, _mm256_div_pd(_mm256_mul_pd(slope, rest), two))));
  const __m256d narrow = _mm256_blendv_pd(cornered, straight, _mm256_cmp_pd(f, d, _CMP_GE_OQ));
  const __m256d moved = _mm256_blendv_pd(narrow, wide, _mm256_cmp_pd(d, two, _CMP_GE_OQ));
  // A repeated position folds plainly.
  const __m256d polarity = slope_lanes(kx);
  const __m256d still = _mm256_add_pd(_mm256_mul_pd(polarity, yx), offset_lanes(kx));
  const __m256d v = _mm256_blendv_pd(moved, still, _mm256_cmp_pd(x, p, _CMP_EQ_OQ));

  const __m256d folded = _mm256_mul_pd(v, thr);
  const __m256d dry = _mm256_mul_pd(_mm256_add_pd(q, m), _mm256_set1_pd(0.5));
  const __m256d w = _mm256_cvtps_pd(mix);
  constexpr double kLargest = 3.4028234663852886e38;
  const __m256d sum =
      _mm256_add_pd(_mm256_cvtps_pd(offset),
                    _mm256_mul_pd(_mm256_cvtps_pd(gain),
                                  _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(one, w), dry), _mm256_mul_pd(folded, w))));
  // std::clamp's order: below the low bound, then above the high one.
  const __m256d lowest = _mm256_set1_pd(-kLargest);
  const __m256d largest = _mm256_set1_pd(kLargest);
  __m256d output = _mm256_blendv_pd(sum, lowest, _mm256_cmp_pd(sum, lowest, _CMP_LT_OQ));
  output = _mm256_blendv_pd(output, largest, _mm256_cmp_pd(largest, output, _CMP_LT_OQ));

  __m128 rows[4] = {_mm256_cvtpd_ps(output), _mm256_cvtpd_ps(folded), _mm256_cvtpd_ps(dry), _mm256_cvtpd_ps(polarity)};
  _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
  for (std::size_t j = 0; j < 4; ++j) _mm_storeu_ps(out + j * outputs, rows[j]);

  alignas(32) double last[4];
  _mm256_store_pd(last, x);
  s.previous_position = last[3];
  _mm256_store_pd(last, m);
  s.previous_input = last[3];
  _mm256_store_pd(last, kx);
  s.previous_band = static_cast<std::uint8_t>(last[3]);
  s.reset_latch = false;
  alignas(16) float settings[6][4];
  _mm_store_ps(settings[0], drive);
  _mm_store_ps(settings[1], bias);
  _mm_store_ps(settings[2], threshold);
  _mm_store_ps(settings[3], mix);
  _mm_store_ps(settings[4], gain);
  _mm_store_ps(settings[5], offset);
  s.settings = {settings[0][3], settings[1][3], settings[2][3], settings[3][3], settings[4][3], settings[5][3]};
  return true;
}

#undef QZ_FOLD_LANES

const bool kFourEpochs = cpu::features().avx2;

}  // namespace

double WavefolderNode::transfer(double x) noexcept { return fold(wrap(x)); }

double WavefolderNode::antiderivative(double x) noexcept { return area(wrap(x)); }

void WavefolderNode::clear(WavefolderNode& s) noexcept {
  s.previous_input = 0.0;
  s.previous_position = 0.0;
  s.reset_latch = false;
  s.previous_band = 2;
}

void WavefolderNode::process(WavefolderNode& s, std::span<const float> in, std::span<const float> c,
                             std::span<float> out) noexcept {
  QZ_CHECK(in.size() >= 6 && c.size() >= 6 && out.size() == 4, "wavefolder node ports");
  fold_sample(s, in.data(), c.data(), out.data());
}

void WavefolderNode::process_run(WavefolderNode& s, std::span<const float> in, std::size_t stride,
                                 std::span<const float> c, std::size_t c_stride, std::span<float> out,
                                 std::size_t outputs) noexcept {
  QZ_CHECK(outputs >= 4 && out.size() % outputs == 0, "wavefolder run outputs");
  const std::size_t count = out.size() / outputs;
  QZ_CHECK(stride >= 6 && in.size() >= count * stride, "wavefolder node ports");
  QZ_CHECK(c_stride == 0 ? c.size() >= 6 : c_stride >= 6 && c.size() >= count * c_stride, "wavefolder node ports");
  std::size_t e = 0;
  if (kFourEpochs) {
    for (; e + 4 <= count; e += 4) {
      const float* const x = in.data() + e * stride;
      const float* const k = c.data() + e * c_stride;
      float* const o = out.data() + e * outputs;
      if (fold_four(s, x, stride, k, c_stride, o, outputs)) continue;
      for (std::size_t j = 0; j < 4; ++j) fold_sample(s, x + j * stride, k + j * c_stride, o + j * outputs);
    }
  }
  for (; e < count; ++e) {
    fold_sample(s, in.data() + e * stride, c.data() + e * c_stride, out.data() + e * outputs);
  }
}

}  // namespace qz::synth
