/*
 * Simulates two rotors turning in front of two microphones and mixes the result with the dry
 * input. Each frame first moves both rotors and stores their angles in history rings, then runs
 * one microphone per channel, which looks back into those rings to find where each mouth pointed
 * when the sound left it. That order matters, because both channels read the angles just stored.
 * Parameter updates set rotor targets and recompute coefficients only for changed values; the
 * speeds themselves glide in the frame step.
 */
#include "fx-core/spatial/rotary.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/check.hpp"
#include "fx-core/studio/common.hpp"

namespace qz::fx {

namespace {

enum : std::size_t {
  kMode,
  kBalance,
  kDoppler,
  kMix,
  kHornSlow,
  kHornFast,
  kHornAccel,
  kHornDecel,
  kDrumSlow,
  kDrumFast,
  kDrumAccel,
  kDrumDecel,
  kCrossover,
  kDistance,
  kAngle,
  kDirectivity,
  kHighCut,
  kGainDb
};

HistoryLayout<8> checked_layout(float rate) {
  auto l = RotarySpeaker::layout(rate);
  QZ_CHECK(l.has_value(), "rotary speaker rings at an unusable sample rate");
  return *l;
}

// 90 % of a speed change within `ms`.
double speed_coefficient(double ms, float rate) noexcept {
  // Each step closes this share of the remaining gap. For 270 ms at 48000 Hz it is about 0.000178,
  // and after 12960 steps a tenth of the gap is left. A time of zero gives 1, an immediate jump.
  return 1.0 - std::exp(-2302.5850929940457 / (ms * static_cast<double>(rate)));
}

std::array<filter::SvfCoefficients, 2> sections(float rate) {
  return {filter::SvfCoefficients(rate), filter::SvfCoefficients(rate)};
}

}  // namespace

// The delay depends on the angle at departure, which in turn depends on the delay. The loop starts
// from the straight distance and refines both three times. The distance must exceed the radius,
// which keeps the path length above zero.
rotary::Geometry rotary::mic_geometry(const HistoryRing& cosines, const HistoryRing& sines, double radius, double floor,
                                      double mx, double my, double distance, double samples_per_metre) noexcept {
  double t = distance * samples_per_metre;
  double g = 0.0;
  double l = distance;
  for (int i = 0; i < 3; ++i) {
    // The angle rings already hold the current frame, while the audio rings are read before their
    // push; the extra 1 lines the two up.
    const auto c = static_cast<double>(cosines.read_linear(t + 1.0));
    const auto s = static_cast<double>(sines.read_linear(t + 1.0));
    g = std::clamp(c * mx + s * my, -1.0, 1.0);
    l = std::sqrt(radius * radius + distance * distance - 2.0 * radius * distance * g);
    t = l * samples_per_metre;
  }
  // Maps the cosine between the mouth's direction and the path to the microphone onto 0..1. With
  // radius 0.17, distance 0.62 and floor 0.24, facing gives 1, sideways about 0.34 and facing away
  // 0.24.
  const double c = ((distance * g - radius) / l + 1.0) * 0.5;
  return {t, floor + (1.0 - floor) * c * c};
}

Result<HistoryLayout<8>, dsp::StorageLayoutError> RotarySpeaker::layout(double rate) noexcept {
  std::array<double, 8> times{};
  times.fill(kRingMs);
  return history::ring_layout8(rate, times);
}

RotarySpeaker::RotarySpeaker(const HistoryLayout<8>& layout, std::span<const double> values, float rate)
    : rings_(HistoryRing::bank8(layout)), crossover_{sections(rate), sections(rate)}, rate_(rate) {
  QZ_CHECK(values.size() == kValues, "rotary speaker descriptor shape");
  rotors_[kDrum].radius = 0.14;
  rotors_[kDrum].floor = 0.62;
  rotors_[kDrum].factor = -2.0 * std::numbers::pi;
  rotors_[kDrum].offset = 0.25;
  rotors_[kHorn].radius = 0.17;
  rotors_[kHorn].floor = 0.24;
  rotors_[kHorn].factor = 2.0 * std::numbers::pi;
  rotors_[kHorn].offset = 0.0;
  for (auto& m : mic_) m = {1.0, 0.0};
  // NaN makes the first update treat the values as changed and compute the coefficients. The reset
  // has to follow it, since it copies the targets into the speeds.
  v_.fill(std::numeric_limits<double>::quiet_NaN());
  update(values);
  reset();
}

RotarySpeaker::RotarySpeaker(float rate, std::span<const double> values)
    : RotarySpeaker(checked_layout(rate), values, rate) {}

void RotarySpeaker::update(std::span<const double> values) noexcept {
  QZ_CHECK(values.size() == kValues, "rotary speaker descriptor shape");
  using studio::differs;
  // NaN selects the slow speeds, and the clamp keeps the conversion to an 8-bit integer defined.
  const auto mode = static_cast<std::uint8_t>(std::isnan(values[kMode]) ? 0.0 : std::clamp(values[kMode], 0.0, 255.0));
  if (mode == 1) {
    rotors_[kDrum].target = values[kDrumFast];
    rotors_[kHorn].target = values[kHornFast];
  } else if (mode == 2) {
    rotors_[kDrum].target = 0.0;
    rotors_[kHorn].target = 0.0;
  } else {
    rotors_[kDrum].target = values[kDrumSlow];
    rotors_[kHorn].target = values[kHornSlow];
  }
  if (differs(values[kDrumAccel], v_[kDrumAccel]) || differs(values[kDrumDecel], v_[kDrumDecel])) {
    rotors_[kDrum].acceleration = speed_coefficient(values[kDrumAccel], rate_);
    rotors_[kDrum].deceleration = speed_coefficient(values[kDrumDecel], rate_);
  }
  if (differs(values[kHornAccel], v_[kHornAccel]) || differs(values[kHornDecel], v_[kHornDecel])) {
    rotors_[kHorn].acceleration = speed_coefficient(values[kHornAccel], rate_);
    rotors_[kHorn].deceleration = speed_coefficient(values[kHornDecel], rate_);
  }
  if (differs(values[kCrossover], v_[kCrossover])) {
    for (auto& pair : crossover_) {
      for (auto& section : pair) section.set_cutoff_q(values[kCrossover], kButterworthQ);
    }
  }
  if (differs(values[kAngle], v_[kAngle])) {
    const double half = values[kAngle] * std::numbers::pi / 180.0 / 2.0;
    mic_[0] = {std::cos(half), -std::sin(half)};
    mic_[1] = {std::cos(half), std::sin(half)};
  }
  if (differs(values[kHighCut], v_[kHighCut])) {
    // One-pole coefficient with its 3 dB point exactly at the cutoff: 14000 Hz at 48000 Hz gives r
    // = 1.259 and a coefficient of 0.767.
    const double s = std::sin(std::numbers::pi * values[kHighCut] / static_cast<double>(rate_));
    const double r = 2.0 * s * s;
    cabinet_coefficient_ = static_cast<float>(std::sqrt((2.0 + r) * r) - r);
  }
  if (differs(values[kGainDb], v_[kGainDb])) trim_ = static_cast<float>(studio::db_to_gain(values[kGainDb]));
  // Copied last, because the comparisons above need the previous values. Mix, balance, distance,
  // Doppler and directivity are read from here on each frame.
  std::copy(values.begin(), values.end(), v_.begin());
}

void RotarySpeaker::reset() noexcept {
  for (auto& r : rings_) r.reset();
  for (auto& pair : crossover_) {
    for (auto& section : pair) section.reset();
  }
  cabinet_ = {};
  for (auto& rotor : rotors_) {
    rotor.speed = rotor.target;
    rotor.phase = 0.0;
  }
}

double RotarySpeaker::direct_delay() const noexcept {
  return v_[kDistance] * static_cast<double>(rate_) / kSpeedOfSound;
}

float RotarySpeaker::mic_channel(std::size_t c, float x) noexcept {
  // Band split whose two bands add up to an all-pass copy of the input.
  auto& [first, second] = crossover_[c];
  const auto in = static_cast<double>(x);
  const filter::SvfTaps<double> one = first.step(in);
  const double low = second.step(one.v2).v2;
  // Input minus twice the damped band-pass is the all-pass; taking the low band off it leaves the
  // high band without a second pair of filters.
  const double high = in - 2.0 * first.k() * one.v1 - low;
  first.flush_states_below(std::numeric_limits<double>::min());
  second.flush_states_below(std::numeric_limits<double>::min());

  const double s = static_cast<double>(rate_) / kSpeedOfSound;
  const double t0 = v_[kDistance] * s;
  // Balance only ever lowers one side: 0.5 gives drum 0.5 and horn 1, while -1 silences the horn.
  const std::array<double, 2> weight{1.0 - std::max(v_[kBalance], 0.0), 1.0 + std::min(v_[kBalance], 0.0)};
  const std::array<double, 2> band{low, high};
  double sum = 0.0;
  for (std::size_t r = 0; r < 2; ++r) {
    const Rotor& rotor = rotors_[r];
    const rotary::Geometry geo = rotary::mic_geometry(rings_[2 * r], rings_[2 * r + 1], rotor.radius, rotor.floor,
                                                      mic_[c][0], mic_[c][1], v_[kDistance], s);
    HistoryRing& audio = rings_[4 + 2 * c + r];
    const auto y = static_cast<double>(audio.read_cubic(t0 + (geo.delay - t0) * v_[kDoppler]));
    audio.push(static_cast<float>(band[r]));
    // The distance law is relative to the rotor axis: at 0.62 m a horn mouth facing the microphone
    // gets 0.62 / 0.45 = 1.38. It stays active with Doppler at zero.
    sum += y * ((geo.gain - 1.0) * v_[kDirectivity] + 1.0) * (weight[r] * t0 / geo.delay);
  }
  float& state = cabinet_[c];
  state = studio::flushed(state + cabinet_coefficient_ * (static_cast<float>(sum) - state));
  return state * trim_;
}

Stereo<float> RotarySpeaker::process_frame(float left, float right) noexcept {
  for (std::size_t r = 0; r < 2; ++r) {
    Rotor& rotor = rotors_[r];
    const double d = rotor.target - rotor.speed;
    // The glide only approaches its target, so the last step snaps to it. A stopped rotor then
    // holds its phase exactly.
    if (std::fabs(d) >= 1e-8) {
      rotor.speed += d * (d > 0.0 ? rotor.acceleration : rotor.deceleration);
    } else {
      rotor.speed = rotor.target;
    }
    const double p = rotor.phase;
    rotor.phase += rotor.speed / static_cast<double>(rate_);
    if (rotor.phase >= 1.0) rotor.phase -= 1.0;
    const double angle = (p + rotor.offset) * rotor.factor;
    rings_[2 * r].push(static_cast<float>(std::cos(angle)));
    rings_[2 * r + 1].push(static_cast<float>(std::sin(angle)));
  }
  const float wl = mic_channel(0, left);
  const float wr = mic_channel(1, right);
  // Returns the input bit for bit, but only after both channels have run, so filters and rings
  // stay current for when the mix is raised.
  if (v_[kMix] == 0.0) return {left, right};
  const auto mix = static_cast<float>(v_[kMix]);
  return {left * (1.0f - mix) + wl * mix, right * (1.0f - mix) + wr * mix};
}

void RotarySpeaker::process(dsp::ConstStereoBlock input, dsp::StereoBlock output) noexcept {
  // Frames beyond the shorter block are left untouched.
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Stereo<float> y = process_frame(input.left[i], input.right[i]);
    output.left[i] = y.left;
    output.right[i] = y.right;
  }
}

}  // namespace qz::fx
