/*
 * Runs each stereo frame through the cut filters, then scales its side signal by the gliding
 * width. A width set before the first frame lands at once, because process() is what raises
 * started_ and reset() lowers it again. The float form widens its input and goes through the
 * double form.
 */
#include "fx-core/graph/processing/wet_tone.hpp"

#include <algorithm>
#include <cmath>

namespace qz::fx {

namespace {

float tone_rate(float rate) noexcept {
  if (!std::isfinite(rate)) return WetTone::kFallbackRate;
  return std::max(rate, WetTone::kLowestRate);
}

}  // namespace

WetTone::WetTone(float sample_rate) noexcept
    : cuts_(tone_rate(sample_rate)), width_(1.0, kWidthGlideMs, tone_rate(sample_rate)) {}

void WetTone::set(double low_cut_hz, double high_cut_hz, double width) noexcept {
  cuts_.set_cutoffs(low_cut_hz, high_cut_hz, started_);
  if (std::isfinite(width)) {
    width_.target = std::clamp(width, 0.0, kMaximumWidth);
    if (!started_) width_.current = width_.target;
  }
}

void WetTone::reset() noexcept {
  cuts_.settle();
  if (std::isfinite(width_.target)) width_.settle();
  started_ = false;
}

Stereo<double> WetTone::process(Stereo<double> in) noexcept {
  started_ = true;
  Stereo<double> y = cuts_.process(in);
  const double w = width_.step();
  if (w == 1.0) return y;
  if (w == 0.0) {
    const double mid = (y.left + y.right) * 0.5;
    return {mid, mid};
  }
  // The side is (left - right) / 2: at width 2, (0.75, 0.25) gives e = 0.25 and so (1, 0).
  const double e = (w - 1.0) * (y.left - y.right) * 0.5;
  return {y.left + e, y.right - e};
}

Stereo<float> WetTone::process(Stereo<float> in) noexcept {
  const Stereo<double> y = process(Stereo<double>{in.left, in.right});
  return {static_cast<float>(y.left), static_cast<float>(y.right)};
}

}  // namespace qz::fx
