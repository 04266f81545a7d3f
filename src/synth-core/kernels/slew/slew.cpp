#include "synth-core/kernels/slew/slew.hpp"

#include "base/check.hpp"
#include "platform/cpu/cpu.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace qz::synth {

namespace {

constexpr float kTargetLimit = 1000000.0f;

float sanitise(float x, float lo, float hi, float fallback) noexcept {
  return std::isfinite(x) ? std::clamp(x, lo, hi) : fallback;
}

// Differs, with NaN always differing, so that a NaN setting never sticks.
bool setting_changed(float a, float b) noexcept { return !(a == b); }

// The library is built position independent, where a member defined here
// could be replaced at load time and so is not inlined: the steps a run
// takes live in these internal forms, which the members call.
[[gnu::always_inline]] inline double advance(double c, std::uint8_t law_byte, double v, double t, double& k) noexcept {
  const double d = t - v;
  if (d == 0.0) return t;
  const double lo = std::isnan(v) ? t : std::min(v, t);
  const double hi = std::isnan(v) ? t : std::max(v, t);
  if (law_byte == 1) return std::clamp(v + d * c, lo, hi);
  if (c == 0.0) return v;
  if (c >= std::fabs(d)) {
    k = 0.0;
    return t;
  }
  const double s = std::copysign(std::fabs(c), d) - k;
  const double g = v + s;
  k = (g - v) - s;
  const double result = std::clamp(g, lo, hi);
  if (result == t || result != g) k = 0.0;
  return result;
}

}  // namespace

SlewTimes Slew::clamp_times(SlewTimes t, std::uint8_t law_byte) noexcept {
  SlewTimes out;
  if (law_byte == 1) {
    out.rise = sanitise(t.rise, 0.01f, 60000.0f, 120.0f);
    out.fall = sanitise(t.fall, 0.01f, 60000.0f, 250.0f);
  } else {
    out.rise = sanitise(t.rise, 0.0f, 1000000000.0f, 24.0f);
    out.fall = sanitise(t.fall, 0.0f, 1000000000.0f, 36.0f);
  }
  out.initial = sanitise(t.initial, -kTargetLimit, kTargetLimit, 0.0f);
  return out;
}

double Slew::advance_toward(double c, std::uint8_t law_byte, double v, double t, double& k) noexcept {
  return advance(c, law_byte, v, t, k);
}

double Slew::coefficient_for(float setting) const noexcept {
  const double s = static_cast<double>(setting);
  if (law == 1) return -std::expm1(-1000.0 / (s * sample_rate));
  return s / sample_rate;
}

Slew Slew::prepare(float rate, std::uint8_t law_byte, SlewTimes times) noexcept {
  Slew slew;
  slew.sample_rate = std::isfinite(rate) ? static_cast<double>(std::clamp(rate, 1.0f, 1536000.0f)) : 48000.0;
  slew.law = law_byte;
  const SlewTimes s = clamp_times(times, law_byte);
  slew.rise_setting = s.rise;
  slew.fall_setting = s.fall;
  slew.rise_coefficient = slew.coefficient_for(s.rise);
  slew.fall_coefficient = slew.coefficient_for(s.fall);
  slew.configured = {s.rise, s.fall};
  slew.initial_value = s.initial;
  slew.value = static_cast<double>(s.initial);
  slew.compensation = 0.0;
  slew.gate_memory = 0;
  return slew;
}

void Slew::set_times(SlewTimes times) noexcept {
  const SlewTimes s = clamp_times(times, law);
  if (setting_changed(s.rise, rise_setting)) {
    rise_coefficient = coefficient_for(s.rise);
    rise_setting = s.rise;
  }
  if (setting_changed(s.fall, fall_setting)) {
    fall_coefficient = coefficient_for(s.fall);
    fall_setting = s.fall;
  }
  configured = {s.rise, s.fall};
  initial_value = s.initial;
}

void Slew::update(std::uint8_t new_law, SlewTimes times) noexcept {
  if (new_law == law) {
    set_times(times);
    return;
  }
  law = new_law;
  const SlewTimes s = clamp_times(times, law);
  configured = {s.rise, s.fall};
  initial_value = s.initial;
  rise_setting = s.rise;
  fall_setting = s.fall;
  rise_coefficient = coefficient_for(s.rise);
  fall_coefficient = coefficient_for(s.fall);
  compensation = 0.0;
}

namespace {

// `law` is s.law, given apart so that a caller knowing it can fold it.
[[gnu::always_inline]] inline SlewStep finish(Slew& s, double t, std::uint8_t gate, std::uint8_t hold,
                                              std::uint8_t jump, std::uint8_t law) noexcept {
  const double before = s.value;
  if (gate != 0) {
    const bool first = s.gate_memory == 0;
    s.gate_memory = 1;
    if (first) {
      s.compensation = 0.0;
      s.value = static_cast<double>(s.initial_value);
      return {s.value, s.value - before};
    }
  } else {
    s.gate_memory = 0;
  }
  if (jump != 0) {
    s.compensation = 0.0;
    s.value = t;
  } else if (hold == 0) {
    const double c = t >= before ? s.rise_coefficient : s.fall_coefficient;
    s.value = advance(c, law, before, t, s.compensation);
  }
  return {s.value, s.value - before};
}

}  // namespace

SlewStep Slew::finish_step(double t, std::uint8_t gate, std::uint8_t hold, std::uint8_t jump) noexcept {
  return finish(*this, t, gate, hold, jump, law);
}

SlewStep Slew::step(SlewInput in) noexcept {
  const double limit = static_cast<double>(kTargetLimit);
  const double t = std::isfinite(in.target) ? std::clamp(in.target, -limit, limit) : 0.0;
  return finish_step(t, in.gate, in.hold, in.jump);
}

namespace {

// The adapter's target: the binary32 target held to the limit, 0 when it
// is not finite.
[[gnu::always_inline]] inline float adapter_target(float raw) noexcept {
  if (!std::isfinite(raw)) [[unlikely]]
    return 0.0f;
  return std::clamp(raw, -kTargetLimit, kTargetLimit);
}

[[gnu::always_inline]] inline SlewAdapterStep adapter_step(Slew& slew, std::uint64_t packed) noexcept {
  const float t = adapter_target(std::bit_cast<float>(static_cast<std::uint32_t>(packed & 0xFFFFFFFFu)));
  const auto flag = [packed](int bit) { return static_cast<std::uint8_t>((packed >> bit) & 0xFFu); };
  const SlewStep s = finish(slew, static_cast<double>(t), flag(32), flag(40), flag(48), slew.law);
  return {s.change, static_cast<float>(s.value)};
}

[[gnu::always_inline]] inline void put_bounded(float& slot, float x, const SlewAdapter::RowBound& bound) noexcept {
  slot = x;
  if (!(std::fabs(x) <= bound.limit)) [[unlikely]]
    slot = bound.apart(x);
}

// process_rows under one law: adapter_step on the inputs read in place, not
// packed.
template <std::uint8_t Law>
[[gnu::always_inline]] inline void slew_rows(SlewAdapter& state, const float* in, std::size_t stride,
                                             std::span<const float> c, std::size_t epochs, float* out,
                                             std::size_t width, std::size_t outputs,
                                             SlewAdapter::RowBound bound) noexcept {
  Slew& slew = state.slew;
  const float gain = c[4], offset = c[5];
  for (std::size_t e = 0; e < epochs; ++e) {
    const float* at = in + e * stride;
    if (e == 0 || std::memcmp(at + 4, at + 4 - stride, 2 * sizeof(float)) != 0) {
      slew.set_times({c[0] + at[4], c[1] + at[5], c[2]});
    }
    const float t = adapter_target(at[0]);
    const SlewStep s = finish(slew, static_cast<double>(t), SlewAdapter::input_flag(at[1]),
                              SlewAdapter::input_flag(at[3]), SlewAdapter::input_flag(at[2]), Law);
    const float value = static_cast<float>(s.value);
    float* row = out + e * width;
    put_bounded(row[0], gain * value + offset, bound);
    put_bounded(row[1], value, bound);
    row[2] = s.change > 0.0 ? 1.0f : 0.0f;
    row[3] = s.change < 0.0 ? 1.0f : 0.0f;
    row[4] = s.change != 0.0 ? 1.0f : 0.0f;
    for (std::size_t k = 5; k < outputs; ++k) row[k] = 0.0f;
  }
}

// The same in the AVX encoding of its scalar operations (the same
// operations, so the same bits), whose three operands spare the register
// copies of the two-operand forms.
template <std::uint8_t Law>
[[gnu::target("avx")]] void slew_rows_avx(SlewAdapter& state, const float* in, std::size_t stride,
                                          std::span<const float> c, std::size_t epochs, float* out, std::size_t width,
                                          std::size_t outputs, SlewAdapter::RowBound bound) noexcept {
  slew_rows<Law>(state, in, stride, c, epochs, out, width, outputs, bound);
}

const bool kAvxEncoding = cpu::features().avx;

}  // namespace

SlewAdapterStep SlewAdapter::step(std::uint64_t packed) noexcept { return adapter_step(slew, packed); }

void SlewAdapter::process_rows(SlewAdapter& state, const float* in, std::size_t stride, std::span<const float> c,
                               std::size_t epochs, float* out, std::size_t width, std::size_t outputs,
                               RowBound bound) noexcept {
  QZ_CHECK(stride >= 6 && c.size() >= 6 && outputs >= 5, "slew node ports");
  // The law is the run's: set_times leaves it.
  if (kAvxEncoding) {
    if (state.slew.law == 1) return slew_rows_avx<1>(state, in, stride, c, epochs, out, width, outputs, bound);
    return slew_rows_avx<0>(state, in, stride, c, epochs, out, width, outputs, bound);
  }
  if (state.slew.law == 1) {
    slew_rows<1>(state, in, stride, c, epochs, out, width, outputs, bound);
  } else {
    slew_rows<0>(state, in, stride, c, epochs, out, width, outputs, bound);
  }
}

}  // namespace qz::synth
