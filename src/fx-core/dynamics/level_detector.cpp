/*
 * Turns a stereo pair into one level per channel: non-finite input is silenced, the pair is
 * filtered, a one-pole mean square is updated, and magnitude and RMS are blended. process does one
 * frame; process_levels gives the same levels for a run of frames and drops the filter and
 * smoother work once they no longer change anything. Both use the same members, so calls to the
 * two can be mixed freely.
 */
#include "fx-core/dynamics/level_detector.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace qz::fx {

namespace {

// Share of the distance covered per frame: 12 ms at 48 kHz is 576 frames, giving about 0.001735.
double averaging_coefficient(double ms, double rate) noexcept { return 1.0 - std::exp(-1000.0 / (ms * rate)); }

}  // namespace

// The smoothers take the parameter and not the member: rate is declared last and so is initialised
// after them.
LevelDetector::LevelDetector(double sample_rate) noexcept
    : filters(sample_rate),
      averaging(averaging_coefficient(kDefaultAveragingMs, sample_rate), kSmoothingMs, sample_rate),
      blend(0.0, kSmoothingMs, sample_rate),
      rate(sample_rate) {}

// A non-finite averaging time falls back to 12 ms, whereas a non-finite blend leaves the previous
// target in place. The checks come before the clamps because std::clamp lets NaN through.
void LevelDetector::set(double low_cut_hz, double high_cut_hz, double averaging_ms, double blend_amount,
                        bool ramp) noexcept {
  filters.set_cutoffs(low_cut_hz, high_cut_hz, ramp);
  const double ms = std::isfinite(averaging_ms) ? std::clamp(averaging_ms, kMinimumAveragingMs, kMaximumAveragingMs)
                                                : kDefaultAveragingMs;
  const double coefficient = averaging_coefficient(ms, rate);
  if (std::isfinite(coefficient)) averaging.target = coefficient;
  if (std::isfinite(blend_amount)) blend.target = std::clamp(blend_amount, 0.0, 1.0);
  if (!ramp) {
    averaging.settle();
    blend.settle();
  }
}

void LevelDetector::reset() noexcept {
  if (std::isfinite(averaging.target)) averaging.settle();
  if (std::isfinite(blend.target)) blend.settle();
  filters.settle();
  mean_square_left = mean_square_right = 0.0;
}

DetectedLevels LevelDetector::process(float left, float right) noexcept {
  const double l = std::isfinite(left) ? left : 0.0;
  const double r = std::isfinite(right) ? right : 0.0;
  const Stereo<double> f = filters.process({l, r});
  const double a = averaging.step();
  const double b = blend.step();
  const auto level = [&](double x, double& ms) {
    ms += a * (x * x - ms);
    if (ms < kMeanSquareFloor) ms = 0.0;
    const double magnitude = std::fabs(x);
    return b == 0.0 ? magnitude : magnitude + b * (std::sqrt(ms) - magnitude);
  };
  const double level_left = level(f.left, mean_square_left);
  const double level_right = level(f.right, mean_square_right);
  return {{static_cast<float>(f.left), static_cast<float>(f.right)},
          {static_cast<float>(level_left), static_cast<float>(level_right)}};
}

void LevelDetector::process_levels(const float* left, const float* right, float* level_left, float* level_right,
                                   std::size_t n) noexcept {
  std::size_t j = 0;
  // Frame by frame until a frame finds both cut stages off and leaves both
  // smoothers' bits as they were: from then on every control step repeats
  // itself, and only the mean squares move.
  while (j < n) {
    // Read before the frame runs, so that the frame itself is known to have bypassed both cut
    // stages.
    const bool passing = filters.off();
    const auto averaging_before = std::bit_cast<std::uint64_t>(averaging.current);
    const auto blend_before = std::bit_cast<std::uint64_t>(blend.current);
    const DetectedLevels d = process(left[j], right[j]);
    level_left[j] = d.level.left;
    level_right[j] = d.level.right;
    ++j;
    // Comparing bits also lets a NaN count as unchanged, which == would not.
    if (passing && std::bit_cast<std::uint64_t>(averaging.current) == averaging_before &&
        std::bit_cast<std::uint64_t>(blend.current) == blend_before) {
      break;
    }
  }
  const double a = averaging.current;
  const double b = blend.current;
  double ms_left = mean_square_left;
  double ms_right = mean_square_right;
  // Must stay the same arithmetic as the lambda in process, or a run would round differently from
  // single frames.
  const auto level = [a, b](double x, double& ms) {
    ms += a * (x * x - ms);
    if (ms < kMeanSquareFloor) ms = 0.0;
    const double magnitude = std::fabs(x);
    return b == 0.0 ? magnitude : magnitude + b * (std::sqrt(ms) - magnitude);
  };
  // With the stages off the input is its own filtered signal, so the samples go straight to the
  // level.
  for (; j < n; ++j) {
    const double l = std::isfinite(left[j]) ? left[j] : 0.0;
    const double r = std::isfinite(right[j]) ? right[j] : 0.0;
    level_left[j] = static_cast<float>(level(l, ms_left));
    level_right[j] = static_cast<float>(level(r, ms_right));
  }
  mean_square_left = ms_left;
  mean_square_right = ms_right;
}

}  // namespace qz::fx
