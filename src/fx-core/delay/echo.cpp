/*
 * Runs a stereo feedback delay, one frame or one block at a time. A frame glides the delay and
 * offset, reads both histories, damps those reads for the feedback, pushes input plus feedback,
 * and mixes the tone-shaped reads with the dry input. The control setters write targets and
 * coefficients that the frame steps then approach; until a frame has run, delay and offset jump
 * straight to their targets. process_block must give the same bits as process_frame, so a change
 * to the arithmetic of one has to be made in the other too.
 */
#include "fx-core/delay/echo.hpp"

#include <algorithm>
#include <bit>
#include <array>
#include <cmath>

#include "base/check.hpp"
#include "fx-core/history/layout.hpp"
#include "fx-core/history/smoother.hpp"

namespace qz::fx {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kEpsilon = 2.220446049250313e-16;

// A binary32 count as an unsigned frame count: negative or NaN is 0, too
// large saturates.
std::uint64_t frames_of(float value) noexcept {
  // The negated comparison also catches NaN, which compares false with everything; converting it
  // to an integer would be undefined.
  if (!(value > 0.0f)) return 0;
  // The constant is 2^64, exact in binary32, and the first value that the cast below could not
  // represent.
  if (value >= 18446744073709551616.0f) return UINT64_MAX;
  return static_cast<std::uint64_t>(value);
}

double finite_or(double value, double fallback) noexcept { return std::isfinite(value) ? value : fallback; }

}  // namespace

Result<std::uint64_t, dsp::StorageLayoutError> EchoEngine::history_length(float maximum_delay_ms,
                                                                          float sample_rate) noexcept {
  // 500 ms at 44100 Hz gives 22050 here and 22054 in the end. std::max returns a NaN first
  // argument unchanged, so a NaN capacity or rate reaches frames_of, becomes 0 and ends at the
  // floor of 12 + 4 = 16.
  const float n = std::ceil(std::max(maximum_delay_ms, 1.0f) * std::max(sample_rate, 1000.0f) / 1000.0f);
  const std::uint64_t frames = frames_of(n);
  // Tested before the extra is added: a saturated count of UINT64_MAX plus 4 would wrap round to 3
  // and pass for a tiny history.
  if (frames >= kRingLengthLimit - kHistoryExtra) return std::unexpected(dsp::StorageLayoutError::CapacityOverflow);
  return std::max(frames, kMinimumFrames) + kHistoryExtra;
}

// Members initialise in their declaration order, and offset_coefficient_ reads frames_per_ms_, so
// that field must stay declared first. At 48 kHz there are 48 frames per ms, the offset glide
// spans 24 x 48 = 1152 frames and its coefficient is about 0.00087.
EchoEngine::EchoEngine(std::uint64_t history_length, float sample_rate, const EchoControls& controls)
    : sample_rate_(sample_rate),
      left_(history_length),
      right_(history_length),
      frames_per_ms_((std::isfinite(sample_rate) ? std::max(static_cast<double>(sample_rate), 8000.0) : 48000.0) /
                     1000.0),
      offset_coefficient_(1.0 - std::exp(-1.0 / (kOffsetGlideMs * frames_per_ms_))),
      tone_(sample_rate) {
  QZ_CHECK(history_length >= kMinimumFrames + kHistoryExtra, "echo history shorter than its floor");
  // Feedback and mix share one coefficient, which stays 1 when the rate is not finite. At 48 kHz
  // the glide spans 0.015 x 48000 = 720 frames, giving about 0.00139.
  double c15 = 1.0;
  const double r = sample_rate_;
  if (std::isfinite(r)) {
    const double n = std::max(r, 1.0) * kLevelGlideSeconds;
    if (n > kEpsilon && std::isfinite(n)) c15 = 1.0 - std::exp(-1.0 / n);
  }
  feedback_coefficient_ = mix_coefficient_ = c15;
  set_controls(controls);
  // Without this, feedback and mix would start from their member defaults of 0.35 and 0.25 and
  // glide to the requested values over the first frames.
  settle_controls();
}

// On a running engine, delay, feedback and mix only get new targets here, while damping and
// ping-pong apply from the next frame. It reads the length of the left history, so the histories
// must exist before the constructor calls it.
void EchoEngine::set_controls(const EchoControls& controls) noexcept {
  const double r = sample_rate_;
  const double n = static_cast<double>(history_length());
  const double d = std::max(finite_or(controls.delay_ms, 350.0), 0.0);
  // 350 ms at 48 kHz is 16800 frames; a history of 64 frames would hold that to 62. Stopping at n
  // - 2 keeps the second tap of the interpolated read, one frame further back, at n - 1 or less.
  delay_target_ = std::min(std::max(d * r / 1000.0, 1.0), n - 2.0);
  const double s = std::clamp(finite_or(controls.slew_ms, 80.0), 0.0, kMaximumSlewMs);
  // A slew of 0 gives exactly 1, the value the frame steps test for to jump instead of glide. 80
  // ms at 48 kHz is 3840 frames, a coefficient of about 0.00026.
  delay_coefficient_ = s > 0.0 ? 1.0 - std::exp(-1.0 / (s / 1000.0 * r)) : 1.0;
  const double top = 0.45 * r;
  // std::clamp is undefined when its lower bound exceeds its upper one. The check fails for rates
  // under about 444 Hz (200 / 0.45) and for NaN.
  QZ_CHECK(top >= kLowestDamping, "echo rate leaves no damping range");
  const double f = std::clamp(finite_or(controls.damping_hz, 4500.0), kLowestDamping, top);
  // One-pole low-pass coefficient: 4500 Hz at 48 kHz gives about 0.445, the share of the remaining
  // difference taken per frame.
  damping_coefficient_ = 1.0 - std::exp(-2.0 * kPi * f / r);
  // The ceiling lies below 1 and the one-pole damping adds no gain, so each trip round the loop
  // loses level and the repeats die away.
  feedback_target_ = std::clamp(finite_or(controls.feedback, 0.35), 0.0, kMaximumFeedback);
  mix_target_ = std::clamp(finite_or(controls.mix, 0.25), 0.0, 1.0);
  ping_pong_ = controls.ping_pong;
  if (!started_) delay_current_ = delay_target_;
}

void EchoEngine::set_offset_ms(double offset_ms) noexcept {
  // Unlike set_controls, which falls back to defaults, a non-finite value leaves the previous
  // target standing.
  if (!std::isfinite(offset_ms)) return;
  offset_target_ = std::clamp(offset_ms, -100.0, 100.0) * frames_per_ms_;
  if (!offset_started_) offset_current_ = offset_target_;
}

// Leaves the histories, damping states, offset and started flags as they are, so a tail plays on;
// reset is the call that clears them.
void EchoEngine::settle_controls() noexcept {
  if (std::isfinite(feedback_target_)) feedback_current_ = feedback_target_;
  if (std::isfinite(mix_target_)) mix_current_ = mix_target_;
  delay_current_ = delay_target_;
}

// Targets and coefficients survive, so the engine restarts with the same controls. Clearing both
// started flags lets the next delay or offset change apply at once again.
void EchoEngine::reset() noexcept {
  offset_current_ = offset_target_;
  offset_started_ = false;
  tone_.reset();
  left_.reset();
  right_.reset();
  damped_left_ = damped_right_ = 0.0;
  delay_current_ = delay_target_;
  started_ = false;
  if (std::isfinite(feedback_target_)) feedback_current_ = feedback_target_;
  if (std::isfinite(mix_target_)) mix_current_ = mix_target_;
}

void EchoEngine::process_frame(float& left, float& right) noexcept {
  started_ = true;
  const double top = static_cast<double>(history_length()) - 2.0;
  if (delay_coefficient_ >= 1.0) {
    delay_current_ = delay_target_;
  } else {
    // With an 80 ms slew at 48 kHz the half-frame limit takes hold once the target is more than
    // about 1920 frames away; nearer than that the approach is exponential.
    delay_current_ +=
        std::clamp(delay_coefficient_ * (delay_target_ - delay_current_), -kMaximumDelayStep, kMaximumDelayStep);
  }
  offset_started_ = true;
  offset_current_ +=
      std::clamp((offset_target_ - offset_current_) * offset_coefficient_, -kMaximumOffsetStep, kMaximumOffsetStep);
  // std::min keeps the first argument when it is NaN; the bound goes first.
  const auto bounded = [top](double d) { return std::isnan(d) ? top : std::min(d, top); };
  // The offset only ever lengthens one side: a positive one delays the right channel, a negative
  // one the left, and the other keeps the base delay.
  const double dl = bounded(delay_current_ + std::max(-offset_current_, 0.0));
  const double dr = bounded(delay_current_ + std::max(offset_current_, 0.0));
  // Both reads come before this frame's pushes, so a delay of 1 means the previous frame. Pushing
  // first would shorten every delay by one frame.
  const double delayed_left = read(left_, dl);
  const double delayed_right = read(right_, dr);
  // Damping shapes only what is fed back. The output below uses the undamped reads, so the first
  // repeat is not darkened and later ones are, progressively.
  damped_left_ += (delayed_left - damped_left_) * damping_coefficient_;
  damped_right_ += (delayed_right - damped_right_) * damping_coefficient_;
  feedback_current_ = smooth_toward(feedback_current_, feedback_target_, feedback_coefficient_);
  const double fb = feedback_current_;
  const double x_left = left;
  const double x_right = right;
  const double back_left = ping_pong_ ? damped_right_ : damped_left_;
  const double back_right = ping_pong_ ? damped_left_ : damped_right_;
  left_.push(static_cast<float>(x_left + fb * back_left));
  right_.push(static_cast<float>(x_right + fb * back_right));
  mix_current_ = smooth_toward(mix_current_, mix_target_, mix_coefficient_);
  const double m = mix_current_;
  const Stereo<double> wet = tone_.process(Stereo<double>{delayed_left, delayed_right});
  left = static_cast<float>(wet.left * m + x_left * (1.0 - m));
  right = static_cast<float>(wet.right * m + x_right * (1.0 - m));
}

void EchoEngine::process_block(float* left, float* right, std::size_t frames) noexcept {
  // An empty block must not set the started flags, or the next delay change would glide although
  // nothing has played.
  if (frames == 0) return;
  started_ = true;
  offset_started_ = true;
  const double top = static_cast<double>(history_length()) - 2.0;
  const auto bounded = [top](double d) { return std::isnan(d) ? top : std::min(d, top); };
  // The state lives in locals until the write-back at the end of the function, so no path may
  // return in between. The histories and the tone stage are still changed directly.
  double delay = delay_current_;
  double offset = offset_current_;
  double damped_l = damped_left_;
  double damped_r = damped_right_;
  double feedback = feedback_current_;
  double mix = mix_current_;
  const double delay_target = delay_target_;
  const double delay_coefficient = delay_coefficient_;
  const double offset_target = offset_target_;
  const double offset_coefficient = offset_coefficient_;
  const double damping = damping_coefficient_;
  const double feedback_target = feedback_target_;
  const double feedback_coefficient = feedback_coefficient_;
  const double mix_target = mix_target_;
  const double mix_coefficient = mix_coefficient_;
  const bool ping_pong = ping_pong_;
  // A transparent wet tone stays so over the block: its frames are skipped.
  const bool plain_wet = tone_.transparent();
  const auto step_times = [&]() {
    if (delay_coefficient >= 1.0) {
      delay = delay_target;
    } else {
      delay += std::clamp(delay_coefficient * (delay_target - delay), -kMaximumDelayStep, kMaximumDelayStep);
    }
    offset += std::clamp((offset_target - offset) * offset_coefficient, -kMaximumOffsetStep, kMaximumOffsetStep);
  };
  // The arithmetic of process_frame on the locals, used for parts whose reads need samples pushed
  // within the same part.
  const auto frame = [&](std::size_t i) {
    step_times();
    const double dl = bounded(delay + std::max(-offset, 0.0));
    const double dr = bounded(delay + std::max(offset, 0.0));
    const double delayed_left = read(left_, dl);
    const double delayed_right = read(right_, dr);
    damped_l += (delayed_left - damped_l) * damping;
    damped_r += (delayed_right - damped_r) * damping;
    feedback = smooth_toward(feedback, feedback_target, feedback_coefficient);
    const double x_left = left[i];
    const double x_right = right[i];
    const double back_left = ping_pong ? damped_r : damped_l;
    const double back_right = ping_pong ? damped_l : damped_r;
    left_.push(static_cast<float>(x_left + feedback * back_left));
    right_.push(static_cast<float>(x_right + feedback * back_right));
    mix = smooth_toward(mix, mix_target, mix_coefficient);
    const Stereo<double> wet = plain_wet ? Stereo<double>{delayed_left, delayed_right}
                                         : tone_.process(Stereo<double>{delayed_left, delayed_right});
    left[i] = static_cast<float>(wet.left * mix + x_left * (1.0 - mix));
    right[i] = static_cast<float>(wet.right * mix + x_right * (1.0 - mix));
  };
  // A part whose reads all reach behind it (read j of the part at least
  // j + 1 frames back) runs as a run of the histories: read j at delay d is
  // read j frames earlier at d - j (exact: j is whole and below d), and the
  // pushes go in at once. The delays depend on the time glides alone, so
  // they are found first; a part that reaches into itself runs frame by frame.
  constexpr std::size_t kPart = 64;
  static_assert(kPart <= kRunRead);
  std::array<double, kPart> read_left, read_right;
  std::array<float, kPart> push_left, push_right;
  for (std::size_t start = 0; start < frames; start += kPart) {
    const std::size_t count = std::min(kPart, frames - start);
    const double delay_before = delay;
    const double offset_before = offset;
    bool behind = true;
    // Whether every frame of the part reads at one delay a channel.
    bool fixed = true;
    double first_left = 0.0;
    double first_right = 0.0;
    // Times at rest (a step leaves both values' bits, so every step does):
    // one delay a channel over the part, behind it when it reaches the
    // part's length.
    step_times();
    const bool rest = std::bit_cast<std::uint64_t>(delay) == std::bit_cast<std::uint64_t>(delay_before) &&
                      std::bit_cast<std::uint64_t>(offset) == std::bit_cast<std::uint64_t>(offset_before);
    delay = delay_before;
    offset = offset_before;
    if (rest) {
      first_left = bounded(delay + std::max(-offset, 0.0));
      first_right = bounded(delay + std::max(offset, 0.0));
      const auto reach = static_cast<double>(count);
      // The last read of the part is the strictest, needing a delay of at least count. A delay of
      // 24 frames therefore fails for a full part of 64 but passes for a part of 24 or fewer.
      behind = first_left >= reach && first_right >= reach;
    }
    for (std::size_t j = 0; j < count && !rest; ++j) {
      step_times();
      const double reach = static_cast<double>(j) + 1.0;
      const double dl = bounded(delay + std::max(-offset, 0.0));
      const double dr = bounded(delay + std::max(offset, 0.0));
      behind = behind && dl >= reach && dr >= reach;
      if (j == 0) {
        first_left = dl;
        first_right = dr;
      }
      fixed = fixed && std::bit_cast<std::uint64_t>(dl) == std::bit_cast<std::uint64_t>(first_left) &&
              std::bit_cast<std::uint64_t>(dr) == std::bit_cast<std::uint64_t>(first_right);
      // The arrays hold read positions for now and are overwritten with samples later. Read 10 at
      // a delay of 40.25 becomes a read at 30.25, because the 10 pushes before it have not been
      // made.
      read_left[j] = dl - static_cast<double>(j);
      read_right[j] = dr - static_cast<double>(j);
    }
    if (!behind) {
      // The loop above has already moved the glides to the end of the part. frame steps them
      // again, so they must be rewound or they would move twice.
      delay = delay_before;
      offset = offset_before;
      for (std::size_t i = start; i < start + count; ++i) frame(i);
      continue;
    }
    // A part at rest skipped the loop and left no positions in the arrays; fixed is still true
    // then, so it must take this branch, which needs only the first delays.
    if (fixed) {
      // Read j at d - j: its whole part is d's less j (d - j is exact) and
      // its fraction d's, so both neighbours are runs of the history and
      // read's blend runs over them.
      run_read(left_, first_left, read_left.data(), count);
      run_read(right_, first_right, read_right.data(), count);
    } else {
      for (std::size_t j = 0; j < count; ++j) {
        read_left[j] = read(left_, read_left[j]);
        read_right[j] = read(right_, read_right[j]);
      }
    }
    // A glide at rest (a step leaves its bits) is not stepped.
    const auto at_rest = [](double current, double target, double coefficient) {
      return std::bit_cast<std::uint64_t>(smooth_toward(current, target, coefficient)) ==
             std::bit_cast<std::uint64_t>(current);
    };
    // Decided once per part: a glide that settles midway is still stepped to the part's end and
    // skipped from the next one on.
    const bool feedback_moves = !at_rest(feedback, feedback_target, feedback_coefficient);
    const bool mix_moves = !at_rest(mix, mix_target, mix_coefficient);
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t i = start + j;
      const double delayed_left = read_left[j];
      const double delayed_right = read_right[j];
      damped_l += (delayed_left - damped_l) * damping;
      damped_r += (delayed_right - damped_r) * damping;
      if (feedback_moves) feedback = smooth_toward(feedback, feedback_target, feedback_coefficient);
      const double x_left = left[i];
      const double x_right = right[i];
      const double back_left = ping_pong ? damped_r : damped_l;
      const double back_right = ping_pong ? damped_l : damped_r;
      // Pushes are collected because every read of the part is already done; the damping and
      // feedback states still advance frame by frame.
      push_left[j] = static_cast<float>(x_left + feedback * back_left);
      push_right[j] = static_cast<float>(x_right + feedback * back_right);
      if (mix_moves) mix = smooth_toward(mix, mix_target, mix_coefficient);
      const Stereo<double> wet = plain_wet ? Stereo<double>{delayed_left, delayed_right}
                                           : tone_.process(Stereo<double>{delayed_left, delayed_right});
      left[i] = static_cast<float>(wet.left * mix + x_left * (1.0 - mix));
      right[i] = static_cast<float>(wet.right * mix + x_right * (1.0 - mix));
    }
    // These must land before the next part starts, since its reads count back from the newest
    // pushed frame.
    left_.push_run(push_left.data(), count);
    right_.push_run(push_right.data(), count);
  }
  // Called once for the block, in place of the per-frame tone_.process calls that were left out.
  if (plain_wet) tone_.pass();
  delay_current_ = delay;
  offset_current_ = offset;
  damped_left_ = damped_l;
  damped_right_ = damped_r;
  feedback_current_ = feedback;
  mix_current_ = mix;
}

void DelayRender::process(EchoEngine& engine, std::span<float> left, std::span<float> right) noexcept {
  const std::size_t n = std::min(left.size(), right.size());
  engine.process_block(left.data(), right.data(), n);
}

}  // namespace qz::fx
