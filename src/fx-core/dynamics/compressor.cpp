/*
 * Turns signal levels into smoothed compression gains and applies them. CompressorChannel maps a
 * level in dB to a target reduction and moves its gain towards it by attack, hold and release;
 * gain_step holds that rule for both single frames and runs. CompressorDetector feeds three such
 * channels from a filtered side chain, one linked and two per side, and blends their gains in dB
 * by a smoothed link amount. BusCompressor drives a single channel from the louder input sample
 * and passes the result through a peak limiter. Settings and running state are kept apart, so a
 * settings change does not restart a gain in progress.
 */
#include "fx-core/dynamics/compressor.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "base/check.hpp"
#include "base/convert.hpp"
#include "fx-core/dynamics/decibels.hpp"

namespace qz::fx {

namespace {

float finite_or(float value, float fallback) noexcept { return std::isfinite(value) ? value : fallback; }

// Coefficient of a one-pole smoother that covers about 63% of the remaining distance in the given
// time. For 10 ms at 48 kHz that is 480 frames, 1 - exp(-1 / 480), about 0.0021. The floor of 1e-6
// s keeps a time of 0 from dividing by zero.
float time_coefficient(float ms, float rate) noexcept {
  return 1.0f - std::exp(-1.0f / (std::max(ms / 1000.0f, 1e-6f) * rate));
}

// std::clamp would let a NaN through, hence the test first. An infinite rate also becomes 48000,
// not the nearer bound.
float clamp_rate(float rate, float low, float high) noexcept {
  return std::isfinite(rate) ? std::clamp(rate, low, high) : 48000.0f;
}

// The larger of two levels; a NaN gives way to the other.
float louder(float a, float b) noexcept { return std::fmax(a, b); }

float db_to_gain(double db) noexcept { return decibels_to_gain(db); }

}  // namespace

float level_to_db(float level) noexcept {
  if (!std::isfinite(level)) return -120.0f;
  return 20.0f * std::log10(std::max(level, 1e-6f));
}

// --- gain computer -------------------------------------------------------------

CompressorChannel::Settings CompressorChannel::Settings::sanitise() const noexcept {
  // The fallback must come before the clamp, which passes a NaN on. The values are positional, and
  // the fallbacks repeat the member defaults of Settings, so the two have to change together.
  return {std::clamp(finite_or(threshold_db, -20.0f), -120.0f, 0.0f),
          std::clamp(finite_or(ratio, 4.0f), 1.0f, 100.0f),
          std::clamp(finite_or(attack_ms, 10.0f), 0.01f, 1000.0f),
          std::clamp(finite_or(release_ms, 120.0f), 1.0f, 5000.0f),
          std::clamp(finite_or(knee_db, 6.0f), 0.0f, 48.0f),
          std::clamp(finite_or(makeup_db, 0.0f), -24.0f, 48.0f)};
}

// std::fmax drops a NaN, so a NaN rate becomes the minimum. update reads sample_rate, which the
// initialiser has set by then.
CompressorChannel::CompressorChannel(float rate, const Settings& settings) noexcept
    : sample_rate(std::fmax(rate, kMinimumRate)) {
  update(settings);
}

// Range, hold and program amount belong to set_dynamics and stay as they are here.
void CompressorChannel::update(const Settings& raw) noexcept {
  const Settings s = raw.sanitise();
  threshold = s.threshold_db;
  ratio = s.ratio;
  knee = s.knee_db;
  attack_coefficient = time_coefficient(s.attack_ms, sample_rate);
  release_coefficient = time_coefficient(s.release_ms, sample_rate);
  // Full program dependence stretches the release to four times its set time.
  slow_release_coefficient = time_coefficient(4.0f * s.release_ms, sample_rate);
  program_coefficient = 1.0f - std::exp(-1.0f / (0.12f * sample_rate));
  makeup = std::pow(10.0f, s.makeup_db / 20.0f);
}

// The hold is counted in frames at the rate passed in: 100 ms at 48 kHz gives 4800. Non-finite
// arguments switch their feature off.
void CompressorChannel::set_dynamics(float range_db, float hold_ms, float program_release, float rate) noexcept {
  range = std::isfinite(range_db) ? std::clamp(range_db, 0.0f, kMaximumRangeDb) : 0.0f;
  hold_frames = std::isfinite(hold_ms)
                    ? base::round_saturate<std::uint64_t>(std::clamp(hold_ms, 0.0f, kMaximumHoldMs) * 0.001f * rate)
                    : 0;
  // A shortened hold takes effect at once instead of after the old count has run out.
  hold_counter = std::min(hold_counter, hold_frames);
  program_amount = std::isfinite(program_release) ? std::clamp(program_release, 0.0f, 1.0f) : 0.0f;
}

namespace {

// The part of a channel that changes from frame to frame. Callers load it, step it and write it
// back, which lets step_gain and step_gains share the same arithmetic.
struct GainState {
  float gain;
  float program_state;
  std::uint64_t hold_counter;
};

// One gain-computer step of channel c's settings on state s.
[[gnu::always_inline]] inline float gain_step(const CompressorChannel& c, GainState& s, float level_db) noexcept {
  const float x = level_db - c.threshold;
  // The slope above the threshold: ratio 4 gives -0.75, so 10 dB over asks for -7.5 dB.
  const float m = 1.0f / c.ratio - 1.0f;
  float y = 0.0f;
  // A parabola that joins both straight parts without a step. With knee 12 and ratio 2, x = 2
  // gives -0.5 x 8^2 / 24 = -1.33; at the upper edge, x = 6, it gives -0.5 x 12^2 / 24 = -3, the
  // same as m x 6.
  if (c.knee > 0.0f && std::fabs(x) < c.knee / 2.0f) {
    const float over = x + c.knee / 2.0f;
    y = m * (over * over) / (2.0f * c.knee);
  } else if (x > 0.0f) {
    y = m * x;
  }
  // std::max would return a NaN y unchanged, so a NaN is turned into the full permitted reduction.
  if (c.range > 0.0f) y = std::isnan(y) ? -c.range : std::max(y, -c.range);
  if (c.program_amount > 0.0f) {
    // Tracks recent reduction from 0 to 1: 6 dB aims for 0.5, and 12 dB or more for 1.
    s.program_state += (std::clamp(y / -12.0f, 0.0f, 1.0f) - s.program_state) * c.program_coefficient;
  } else {
    s.program_state = 0.0f;
  }
  float w = 0.0f;
  // Equality counts as attack, so a gain resting on its target keeps rearming the hold. The hold
  // therefore runs from the last frame that needed at least the present reduction; while it counts
  // down, w stays 0 and the gain is frozen.
  if (y < 0.0f && s.gain >= y) {
    w = c.attack_coefficient;
    s.hold_counter = c.hold_frames;
  } else if (s.hold_counter > 0) {
    --s.hold_counter;
  } else {
    // Slides from the normal to the slow coefficient. State 0.5 with amount 0.8 goes 40% of the
    // way.
    w = c.release_coefficient +
        s.program_state * c.program_amount * (c.slow_release_coefficient - c.release_coefficient);
  }
  s.gain += (y - s.gain) * w;
  return s.gain;
}

}  // namespace

float CompressorChannel::step_gain(float level_db) noexcept {
  GainState s{gain, program_state, hold_counter};
  const float g = gain_step(*this, s, level_db);
  gain = s.gain;
  program_state = s.program_state;
  hold_counter = s.hold_counter;
  return g;
}

// Matches n calls of step_gain, with the state written back once after the loop; n = 0 leaves the
// channel unchanged.
void CompressorChannel::step_gains(float* values, std::size_t n) noexcept {
  // The settings in a local copy, so that they stay in registers.
  const CompressorChannel c = *this;
  GainState s{gain, program_state, hold_counter};
  for (std::size_t j = 0; j < n; ++j) values[j] = gain_step(c, s, values[j]);
  gain = s.gain;
  program_state = s.program_state;
  hold_counter = s.hold_counter;
}

void CompressorChannel::clear_state() noexcept {
  gain = 0.0f;
  program_state = 0.0f;
  hold_counter = 0;
}

// gain is in dB but makeup is already linear, so makeup multiplies after the conversion.
float CompressorChannel::linear_gain() const noexcept { return db_to_gain(gain) * makeup; }

// --- detector --------------------------------------------------------------------

CompressorDetector::CompressorDetector(float sample_rate, const CompressorChannel::Settings& settings) noexcept
    : rate_(std::isfinite(sample_rate) ? std::clamp(sample_rate, 8000.0f, 384000.0f) : 48000.0f),
      sidechain_(rate_),
      linked_(rate_, settings),
      left_(rate_, settings),
      right_(rate_, settings),
      stereo_link_(1.0, kLinkMs, rate_),
      listen_(0.0, kListenMs, rate_),
      applied_channel_(settings) {}

void CompressorDetector::apply_channel_settings(const CompressorChannel::Settings& settings) noexcept {
  // Float comparison: a NaN never equals, so it always applies.
  if (settings == applied_channel_) return;
  // The raw values are kept for the next comparison; the channels sanitise their own copies.
  applied_channel_ = settings;
  for (CompressorChannel* channel : {&linked_, &left_, &right_}) channel->update(settings);
}

void CompressorDetector::apply_settings(const DetectorSettings& s) noexcept {
  // Empty until the first call, which therefore goes through. The comparison names the fields one
  // by one, so a field added to DetectorSettings has to be added here or its changes are ignored.
  if (applied_detector_) {
    const DetectorSettings& a = *applied_detector_;
    if (a.low_cut_hz == s.low_cut_hz && a.high_cut_hz == s.high_cut_hz && a.rms_ms == s.rms_ms &&
        a.rms_blend == s.rms_blend && a.range_db == s.range_db && a.hold_ms == s.hold_ms &&
        a.program_release == s.program_release && a.stereo_link == s.stereo_link && a.listen == s.listen) {
      return;
    }
  }
  applied_detector_ = s;
  sidechain_.set(s.low_cut_hz, s.high_cut_hz, s.rms_ms, s.rms_blend, running_);
  // A non-finite link keeps the previous target.
  if (std::isfinite(s.stereo_link)) stereo_link_.target = std::clamp(static_cast<double>(s.stereo_link), 0.0, 1.0);
  listen_.target = s.listen ? 1.0 : 0.0;
  // Before the first frame, or after reset, there is nothing to fade from, so link and listen jump
  // to their targets. Once running, they glide.
  if (!running_) {
    stereo_link_.settle();
    listen_.settle();
  }
  for (CompressorChannel* channel : {&linked_, &left_, &right_}) {
    channel->set_dynamics(s.range_db, s.hold_ms, s.program_release, rate_);
  }
}

void CompressorDetector::reset() noexcept {
  for (CompressorChannel* channel : {&linked_, &left_, &right_}) channel->clear_state();
  sidechain_.reset();
  if (std::isfinite(stereo_link_.target)) stereo_link_.settle();
  if (std::isfinite(listen_.target)) listen_.settle();
  gain_reading_ = 0.0f;
  running_ = false;
}

DetectorOutput CompressorDetector::process(float left, float right) noexcept {
  running_ = true;
  const DetectedLevels detected = sidechain_.process(left, right);
  // Read before step(), which moves current.
  const double link_before = stereo_link_.current;
  const double c = stereo_link_.step();
  // The side channels are not stepped while fully linked, so their state is stale when the link
  // opens. The copy is made before the linked step, so the three channels advance from the same
  // state in this frame.
  if (link_before == 1.0 && c < kLinkOpening) {
    // Per-channel detection continues from the linked state: no jump.
    for (CompressorChannel* channel : {&left_, &right_}) {
      channel->gain = linked_.gain;
      channel->program_state = linked_.program_state;
      channel->hold_counter = linked_.hold_counter;
    }
  }
  // Stepped at any link amount, so closing the link returns to an up-to-date gain.
  const float b = linked_.step_gain(level_to_db(louder(detected.level.left, detected.level.right)));
  float left_gain = 0.0f;
  float right_gain = 0.0f;
  if (c != 1.0) {
    const float m = left_.step_gain(level_to_db(detected.level.left));
    const float q = right_.step_gain(level_to_db(detected.level.right));
    // The blend is in dB: an own gain of 0, a linked gain of -18 and c = 0.5 give -9. The reading
    // takes the lower value, the deeper reduction.
    const double v = m + (b - m) * c;
    const double w = q + (b - q) * c;
    gain_reading_ = static_cast<float>(std::fmin(v, w));
    left_gain = db_to_gain(v) * linked_.makeup;
    right_gain = db_to_gain(w) * linked_.makeup;
  } else {
    left_gain = right_gain = db_to_gain(b) * linked_.makeup;
    gain_reading_ = b;
  }
  double listen = listen_.step();
  // The fade out only approaches 0, so it is cut off at the floor. Storing an exact +0 is what
  // lets linked_and_settled become true again.
  if (listen_.target == 0.0 && listen < kListenFloor) listen = listen_.current = listen_.target = 0.0;
  return {{left, right}, left_gain, right_gain, detected.filtered, static_cast<float>(listen)};
}

bool CompressorDetector::linked_and_settled() const noexcept {
  // A smoother at its target steps to itself (an exactly-1 link and a +0
  // listen stay put), and process's link and listen tests then change nothing.
  return stereo_link_.current == 1.0 && stereo_link_.target == 1.0 &&
         std::bit_cast<std::uint64_t>(listen_.current) == 0 && std::bit_cast<std::uint64_t>(listen_.target) == 0;
}

// Does not step the link or listen smoothers, so it stands in for process only while
// linked_and_settled holds. Longer blocks must be split by the caller into parts of at most
// kGainPart.
void CompressorDetector::linked_gains(const float* left, const float* right, float* gains, std::size_t n) noexcept {
  QZ_CHECK(n <= kGainPart, "linked gains over more than a part");
  // An empty part has no last gain to report, and level[n - 1] below would be out of range.
  if (n == 0) return;
  running_ = true;
  std::array<float, kGainPart> level;
  std::array<float, kGainPart> level_right;
  sidechain_.process_levels(left, right, level.data(), level_right.data(), n);
  for (std::size_t j = 0; j < n; ++j) level[j] = louder(level[j], level_right[j]);
  for (std::size_t j = 0; j < n; ++j) level[j] = level_to_db(level[j]);
  linked_.step_gains(level.data(), n);
  // At this point level holds gains in dB; the linear values go to gains.
  gain_reading_ = level[n - 1];
  const float makeup = linked_.makeup;
  for (std::size_t j = 0; j < n; ++j) gains[j] = db_to_gain(level[j]) * makeup;
}

// --- bus compressor ----------------------------------------------------------------

BusCompressor::BusCompressor(float sample_rate, const BusCompressorDescriptor& d) noexcept
    : limiter_(clamp_rate(sample_rate, kMinimumRate, kMaximumRate), PeakLimiterSettings{}),
      rate_(clamp_rate(sample_rate, kMinimumRate, kMaximumRate)) {
  // limiter_ is declared before rate_ and so is built first, which is why its initialiser clamps
  // the rate itself instead of reading rate_.
  limiter_.set(d.ceiling, d.peak_release_ms);
  if (d.compressor_enabled) channel_.emplace(rate_, d.channel);
}

// Disabling drops the channel together with its gain, so enabling again starts from 0 dB. An
// update while enabled keeps the gain moving from where it is.
void BusCompressor::update(const BusCompressorDescriptor& d) noexcept {
  if (!d.compressor_enabled) {
    channel_.reset();
  } else if (channel_) {
    channel_->update(d.channel);
  } else {
    channel_.emplace(rate_, d.channel);
  }
  limiter_.set(d.ceiling, d.peak_release_ms);
}

Stereo<float> BusCompressor::process_frame(float left, float right) noexcept {
  if (!channel_) return limiter_.process_frame(left, right);
  // Replaced before the level is taken, because a NaN times the gain would still be a NaN.
  if (!std::isfinite(left)) left = 0.0f;
  if (!std::isfinite(right)) right = 0.0f;
  const float level = louder(std::fabs(left), std::fabs(right));
  // The step comes before linear_gain, so a frame is scaled by the gain its own level produced.
  // The limiter follows the makeup and so sees the boosted signal.
  channel_->step_gain(20.0f * std::log10(std::max(level, 1e-6f)));
  const float g = channel_->linear_gain();
  return limiter_.process_frame(left * g, right * g);
}

void BusCompressor::process_block(float* left, float* right, std::size_t n) noexcept {
  if (!channel_) {
    limiter_.process_block(left, right, n);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const Stereo<float> y = process_frame(left[i], right[i]);
    left[i] = y.left;
    right[i] = y.right;
  }
}

void BusCompressor::reset() noexcept {
  limiter_.reset();
  if (channel_) channel_->clear_state();
}

}  // namespace qz::fx
