/*
 * Builds the interpolation kernel and uses it to estimate the peak between samples. Each new frame
 * goes into a doubled ring, which gives a contiguous window of 129 frames without wrapping. A
 * silent window, or a bound below the caller's threshold, ends the work early. Otherwise the
 * window is convolved in two parts, before and after the split, because the caller applies
 * different gains to them. The bound holds only because of properties checked while the tables are
 * built.
 */
#include "fx-core/loudness/reconstruction.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/check.hpp"
#include "fx-core/studio/common.hpp"

namespace qz::fx {

namespace loudness {

namespace {

// The exact comparison with 0 is enough: the arguments are multiples of 1/8 or 1/64, which doubles
// represent exactly. Without it, 0 / 0 would put a NaN into the table.
double sinc(double x) noexcept {
  if (x == 0.0) return 1.0;
  return std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

KernelTables build_tables() {
  KernelTables t;
  // Phase 0 is set directly, because sin(pi * k) in doubles is not exactly 0 and would leave
  // residues beside the centre tap.
  t.kernel[kCentre * kPhases] = 1.0f;
  for (std::size_t i = 1; i < kPhases; ++i) {
    std::array<double, kTaps> raw{};
    double sum = 0.0;
    for (std::size_t tap = 0; tap < kTaps; ++tap) {
      const double c = static_cast<double>(tap) - static_cast<double>(kCentre);
      // Phase i peaks i/8 of a sample before the centre: for i = 4 that is c = -0.5, midway
      // between taps 63 and 64. The second factor is the window, which falls to zero at taps 0 and
      // 128.
      raw[tap] = sinc(c + static_cast<double>(i) / 8.0) * sinc(c / 64.0);
      sum += raw[tap];
    }
    for (std::size_t tap = 0; tap < kTaps; ++tap) t.kernel[tap * kPhases + i] = static_cast<float>(raw[tap] / sum);
  }
  for (std::size_t i = 0; i < kPhases; ++i) {
    double left = 0.0;
    double right = 0.0;
    for (std::size_t tap = 0; tap < kCentre; ++tap) left += static_cast<double>(t.kernel[tap * kPhases + i]);
    for (std::size_t tap = kCentre; tap < kTaps; ++tap) right += static_cast<double>(t.kernel[tap * kPhases + i]);
    // Two non-negative halves that sum to 1 make the centre term of the bound a weighted mean of
    // taps 63 and 64, so it cannot exceed the larger of them.
    QZ_CHECK(left >= 0. && right >= 0. && std::fabs(left + right - 1.) < 1e-6,
             "assertion failed: left >= 0. && right >= 0. && (left + right - 1.).abs() < 1e-6");
  }
  // Entry m belongs to the step from tap m to tap m + 1. It holds the largest kernel sum, over the
  // phases, of the taps beyond that step as seen from the centre, which is the most that a change
  // of 1 there can add to the result.
  for (std::size_t m = 0; m < kTaps - 1; ++m) {
    double worst = 0.0;
    for (std::size_t i = 0; i < kPhases; ++i) {
      double s = 0.0;
      if (m < kCentre) {
        for (std::size_t tap = 0; tap <= m; ++tap) s += static_cast<double>(t.kernel[tap * kPhases + i]);
      } else {
        for (std::size_t tap = m + 1; tap < kTaps; ++tap) s += static_cast<double>(t.kernel[tap * kPhases + i]);
      }
      worst = std::max(worst, std::fabs(s));
    }
    t.tail_bounds[m] = static_cast<float>(2.5e-4 + worst);
  }
  return t;
}

}  // namespace

const KernelTables& kernel_tables() {
  // A local static is initialised once, even when several threads arrive together.
  static const KernelTables tables = build_tables();
  return tables;
}

PhaseSums partial_convolution(const PeakFrame* frames, std::size_t count, std::size_t start_tap) noexcept {
  // A count of 0 is valid and gives zero sums; it occurs when the split is 129.
  QZ_CHECK(start_tap + count <= kTaps, "partial convolution past the kernel");
  const KernelTables& t = kernel_tables();
  PhaseSums sums{};
  for (std::size_t j = 0; j < count; ++j) {
    const PeakFrame& f = frames[j];
    const float u_left = f.p_left - f.q_left;
    const float u_right = f.p_right - f.q_right;
    const float* k = &t.kernel[(start_tap + j) * kPhases];
    for (std::size_t i = 0; i < kPhases; ++i) {
      sums[i][0] += k[i] * u_left;
      sums[i][1] += k[i] * u_right;
      sums[i][2] += k[i] * f.q_left;
      sums[i][3] += k[i] * f.q_right;
    }
  }
  return sums;
}

}  // namespace loudness

// Fetching the tables here means they are built before the first frame is processed.
TruePeakReconstructor::TruePeakReconstructor() : tables_(&loudness::kernel_tables()) {}

void TruePeakReconstructor::clear() noexcept {
  history_ = {};
  variation_ = {};
  write_index_ = 0;
  nonzero_ = 0;
}

PeakEstimate TruePeakReconstructor::reconstruct_peak(const loudness::PeakFrame& frame, std::size_t split,
                                                     float threshold) noexcept {
  using loudness::kTaps;
  QZ_CHECK(split >= 1 && split <= kTaps, "peak window split outside 1..129");
  const std::size_t w = static_cast<std::size_t>(write_index_);
  // Each frame is stored at i and i + 129, so the previous frame is found at w + 128 even when w
  // is 0.
  const loudness::PeakFrame& newest = history_[w + kTaps - 1];

  // 1. The new frame's variation against the newest stored one.
  const auto channel = [&](float s, float t, float e, float f) {
    // At split 128 the new frame opens a segment, and its u part takes the gain that the previous
    // frame's q part had. With the previous p = 1, q = 0.99 and a new p = 1, q = 0 this gives
    // 0.02, where the other form would give 1.98.
    if (split == 128) return std::fabs((s - t) - f) + std::fabs(e - f) + std::fabs(t);
    return std::fabs((s - t) - (e - f)) + std::fabs(t - f);
  };
  const float v = studio::larger(channel(frame.p_left, frame.q_left, newest.p_left, newest.q_left),
                                 channel(frame.p_right, frame.q_right, newest.p_right, newest.q_right));
  variation_[w] = variation_[w + kTaps] = v;

  // 2. Store; the window now runs oldest (tap 0) to newest (tap 128).
  const loudness::PeakFrame& old = history_[w];
  // The outgoing frame must be uncounted before the store below, as old refers to the slot being
  // overwritten.
  nonzero_ -= (old.p_left != 0.0f || old.p_right != 0.0f);
  nonzero_ += (frame.p_left != 0.0f || frame.p_right != 0.0f);
  history_[w] = history_[w + kTaps] = frame;
  write_index_ = (write_index_ + 1) % kTaps;
  const std::size_t oldest = static_cast<std::size_t>(write_index_);
  const loudness::PeakFrame* window = &history_[oldest];
  const float* variation = &variation_[oldest];

  // 3. Silence.
  if (nonzero_ == 0) return {};

  // 4. The cheap bound.
  float centre = 0.0f;
  for (const std::size_t tap : {loudness::kCentre - 1, loudness::kCentre}) {
    const loudness::PeakFrame& f = window[tap];
    centre = std::max({centre, std::fabs(f.q_left) + std::fabs(f.p_left - f.q_left),
                       std::fabs(f.q_right) + std::fabs(f.p_right - f.q_right)});
  }
  float tail = 0.0f;
  // The oldest frame's variation is left out because it describes the step from a frame no longer
  // in the window.
  for (std::size_t m = 0; m + 1 < kTaps; ++m) tail += variation[m + 1] * tables_->tail_bounds[m];
  const float bound = 1.00025f * centre + tail;
  if (threshold > bound) return {};

  // 5-6. The full evaluation, each part on its own.
  const loudness::PhaseSums one = loudness::partial_convolution(window, split, 0);
  const loudness::PhaseSums two = loudness::partial_convolution(window + split, kTaps - split, split);
  PeakEstimate e;
  for (std::size_t i = 0; i < loudness::kPhases; ++i) {
    for (std::size_t c = 0; c < 2; ++c) {
      const float u1 = one[i][c];
      const float q1 = one[i][2 + c];
      const float u2 = two[i][c];
      const float q2 = two[i][2 + c];
      // The three terms will get three different gains, so their magnitudes are added to cover
      // cancellation that unequal gains would undo. For u1 = 0.5, q1 = -0.2, u2 = 0.1 and q2 = 0.3
      // this gives 0.9, where the plain sum is 0.7.
      const float value = std::fabs(u1) + std::fabs(q1 + u2) + std::fabs(q2);
      float& peak = c == 0 ? e.peak_left : e.peak_right;
      peak = std::max(peak, value);
      e.first_part = e.first_part || u1 != 0.0f;
      e.joined = e.joined || (q1 + u2) != 0.0f;
      e.second_part = e.second_part || q2 != 0.0f;
    }
  }
  return e;
}

}  // namespace qz::fx
