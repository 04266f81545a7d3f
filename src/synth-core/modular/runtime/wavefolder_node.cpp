#include "synth-core/modular/runtime/wavefolder_node.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"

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
  for (std::size_t e = 0; e < count; ++e) {
    fold_sample(s, in.data() + e * stride, c.data() + e * c_stride, out.data() + e * outputs);
  }
}

}  // namespace qz::synth
