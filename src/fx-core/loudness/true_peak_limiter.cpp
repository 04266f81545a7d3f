/*
 * Turns each input frame into a delayed output frame whose gain follows the peaks found around it.
 * process_frame trims the input, asks the estimator for the peak and lowers the required gain of
 * up to three blocks in a ring of slots. At the end of a block, settle turns the previous block's
 * requirement into its applied gain. The delay of three blocks means that both gains a frame needs
 * are settled before it leaves.
 */
#include "fx-core/loudness/true_peak_limiter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/check.hpp"
#include "base/convert.hpp"

namespace qz::fx {

namespace {

// The finite test comes first because clamping a NaN would not replace it.
float held(float v, float low, float high, float fallback) noexcept {
  return std::isfinite(v) ? std::clamp(v, low, high) : fallback;
}

float decibels(float db) noexcept { return static_cast<float>(std::pow(10.0, static_cast<double>(db) / 20.0)); }

// NaN-aware smaller: a NaN stored value is replaced.
float smaller(float stored, float fresh) noexcept { return std::isnan(stored) ? fresh : std::min(stored, fresh); }

// Keeps non-finite samples out of the estimator's history and the delay, where they would affect
// many later frames.
float conditioned(float x, float trim) noexcept {
  if (!std::isfinite(x)) return 0.0f;
  return std::clamp(x * trim, -1e6f, 1e6f);
}

}  // namespace

TruePeakLimiter::Settings TruePeakLimiter::from_values(std::span<const double> v) noexcept {
  QZ_CHECK(v.size() == kValues, "limiter descriptor shape");
  const auto f = [&](std::size_t i) { return static_cast<float>(v[i]); };
  // The contour, descriptor value 5, goes last to match the order of the fields in Settings.
  return {f(0), f(1), f(2), f(3), f(4), f(6), f(7), f(5)};
}

TruePeakLimiter::Settings TruePeakLimiter::sanitise(const Settings& s) noexcept {
  return {held(s.trim_db, -24.0f, 24.0f, 0.0f),       held(s.ceiling_db, -24.0f, 0.0f, -1.0f),
          held(s.release_ms, 5.0f, 1000.0f, 75.0f),   held(s.hold_ms, 0.0f, 200.0f, 0.0f),
          held(s.program_release, 0.0f, 1.0f, 0.35f), held(s.stereo_link, 0.0f, 1.0f, 1.0f),
          held(s.release_link, 0.0f, 1.0f, 1.0f),     held(s.contour, 0.0f, 1.0f, 0.65f)};
}

TruePeakLimiter::TruePeakLimiter(float rate, const Settings& settings) {
  rate_ = std::isfinite(rate) ? std::max(rate, 1.0f) : 48000.0f;
  settings_ = sanitise(settings);
  trim_current_ = trim_target_ = decibels(settings_.trim_db);
  ceiling_ = decibels(settings_.ceiling_db) * kCeilingMargin;
  // The trim glides with a time constant of 6 ms, which is 288 frames at 48 kHz.
  trim_coefficient_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.006 * static_cast<double>(rate_))));
  block_ms_ = 128000.0f / rate_;
  // Applied once per block, hence the block length: 2.67 ms against 120 ms gives about 0.022 at 48
  // kHz.
  program_coefficient_ = static_cast<float>(1.0 - std::exp(-static_cast<double>(block_ms_) / 120.0));
}

// A new trim is approached frame by frame, while a new ceiling counts from the next frame. Gains
// already recorded in the slots are not recomputed.
void TruePeakLimiter::update(const Settings& settings) noexcept {
  const Settings s = sanitise(settings);
  if (s.trim_db != settings_.trim_db) trim_target_ = decibels(s.trim_db);
  if (s.ceiling_db != settings_.ceiling_db) ceiling_ = decibels(s.ceiling_db) * kCeilingMargin;
  settings_ = s;
}

// Keeps the settings and ends a trim glide at its target, so the next frame starts as on a new
// limiter with the same settings.
void TruePeakLimiter::reset() noexcept {
  estimator_.clear();
  delay_ = {};
  frames_ = 0;
  hold_ = {};
  program_ = {};
  slots_ = {};
  previous_ = {1.0f, 1.0f};
  trim_current_ = trim_target_;
}

float TruePeakLimiter::contour_weight(std::size_t b, float contour) noexcept {
  const float f = static_cast<float>(b) / 128.0f;
  const float f3 = f * f * f;
  // Contour 0 gives a straight line and contour 1 the curve 6f^5 - 15f^4 + 10f^3, which is flat at
  // both ends. At b = 16 they give 0.125 and about 0.016.
  return f + (6.0f * f3 * f * f - 15.0f * f3 * f + 10.0f * f3 - f) * contour;
}

void TruePeakLimiter::settle(std::uint64_t block) noexcept {
  Slot& s = slot(block);
  const float m = std::min(s.required[0], s.required[1]);
  std::array<float, 2> gain{};
  for (std::size_t c = 0; c < 2; ++c) {
    // The link pulls a channel towards the lower requirement: with 0.5 and 1.0 at link 0.5, the
    // second becomes 0.75.
    const float t = s.required[c] + (m - s.required[c]) * settings_.stereo_link;
    // Follows the average reduction 1 - t, so that long limiting slows the release below.
    program_[c] += (1.0f - t - program_[c]) * program_coefficient_;
    const float d = previous_[c];
    // A drop is taken at once and reloads the hold; the contour spreads it over the block on
    // output.
    if (d > t) {
      hold_[c] = base::round_saturate<std::uint32_t>(std::ceil(static_cast<double>(settings_.hold_ms / block_ms_)));
      gain[c] = t;
    } else if (hold_[c] > 0) {
      --hold_[c];
      gain[c] = d;
    } else if (t - d >= 1e-6f) {
      // The release time grows up to fivefold. With the defaults and an average reduction of 0.5
      // it is 75 x 1.7 = 127.5 ms.
      const double time = (1.0 + 4.0 * static_cast<double>(settings_.program_release * program_[c])) *
                          static_cast<double>(settings_.release_ms);
      gain[c] = d + (t - d) * static_cast<float>(1.0 - std::exp(-static_cast<double>(block_ms_) / time));
    } else {
      gain[c] = t;
    }
  }
  // Once both channels are reduced, the faster rise is cut towards the slower one. Rises of 0.10
  // and 0.04 at full link both become 0.04. This only lowers gains, so the requirements still
  // hold.
  if (previous_[0] < 1.0f && previous_[1] < 1.0f) {
    const float ql = std::max(gain[0] - previous_[0], 0.0f);
    const float qr = std::max(gain[1] - previous_[1], 0.0f);
    const float q = std::min(ql, qr);
    gain[0] -= (ql - q) * settings_.release_link;
    gain[1] -= (qr - q) * settings_.release_link;
  }
  s.applied = gain;
  previous_ = gain;
}

Stereo<float> TruePeakLimiter::process_frame(float left, float right) noexcept {
  const std::uint64_t n = frames_;
  const auto b = static_cast<std::size_t>(n % kBlock);
  const std::uint64_t block = n / kBlock;
  // Blocks before the first count from the slot ring's end.
  const std::uint64_t base = block + kSlots;

  // 1. The next block starts unasked.
  if (b == 0) slot(base + 1) = Slot{};

  // 2. Trim.
  if (std::fabs(trim_target_ - trim_current_) < 1e-7f) {
    trim_current_ = trim_target_;
  } else {
    trim_current_ += (trim_target_ - trim_current_) * trim_coefficient_;
  }

  // 3-4. Conditioned input and its contour-weighted part.
  const float g = contour_weight(b, settings_.contour);
  const float xl = conditioned(left, trim_current_);
  const float xr = conditioned(right, trim_current_);
  const float wl = xl * g;
  const float wr = xr * g;

  // 5-6. Required gains of the blocks the overshoot concerns.
  const PeakEstimate e = estimator_.reconstruct_peak({xl, xr, wl, wr}, kBlock - b, ceiling_);
  const float rl = e.peak_left > ceiling_ ? ceiling_ / e.peak_left : 1.0f;
  const float rr = e.peak_right > ceiling_ ? ceiling_ / e.peak_right : 1.0f;
  const std::array<bool, 3> flagged{e.first_part, e.joined, e.second_part};
  for (std::size_t k = 0; k < 3; ++k) {
    if (!flagged[k]) continue;
    // The older part's own share concerns block B - 1, the joined share B and the newer weighted
    // share B + 1.
    Slot& s = slot(base - 1 + k);
    s.required[0] = smaller(s.required[0], rl);
    s.required[1] = smaller(s.required[1], rr);
  }

  // 7. Block end.
  if (b == kBlock - 1 && n >= kBlock) settle(base - 1);

  // 8. Delay.
  Delayed& entry = delay_[n % kDelay];
  // The entry still holds the frame from 384 frames ago and must be copied before it is replaced.
  const Delayed old = entry;
  entry = {xl, xr, wl, wr};
  ++frames_;

  // 9. Output: the gain moves from block B - 3's to block B - 2's.
  if (n < kDelay) return {0.0f, 0.0f};
  const Slot& a = slot(base - 3);
  const Slot& c = slot(base - 2);
  const auto out = [](float x, float w, float ga, float gc) { return ga == gc ? x * ga : x * ga + w * (gc - ga); };
  return {out(old.x_left, old.w_left, a.applied[0], c.applied[0]),
          out(old.x_right, old.w_right, a.applied[1], c.applied[1])};
}

void TruePeakLimiter::process(dsp::ConstStereoBlock input, dsp::StereoBlock output) noexcept {
  // Frames beyond the shorter of the two blocks are left untouched.
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Stereo<float> y = process_frame(input.left[i], input.right[i]);
    output.left[i] = y.left;
    output.right[i] = y.right;
  }
}

}  // namespace qz::fx
