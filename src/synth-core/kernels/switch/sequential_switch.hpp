#pragma once
// The sequential switch's stepping: 1 to 16 steps advanced on trigger edges
// (forward, backward or back and forth), reset to a chosen step, or told its
// step by an index input, with a result word that reports each change. One
// call per sample, in binary32 or binary64 inputs.
//
// The switch's module path is a C++ keyword, so its free functions live in
// `sequential_switch`.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qz::synth {

// The configured switch: threshold, hysteresis width, step count, reset
// step and mode (0 forward, 1 backward, other back and forth).
struct SwitchSettings {
  float threshold = 0.5f;
  float width = 0.0f;
  std::uint8_t count = 1;
  std::uint8_t reset_step = 0;
  std::uint8_t mode = 0;
  friend bool operator==(const SwitchSettings&, const SwitchSettings&) = default;
};

// One sample's inputs; the wide form carries binary64 values.
template <class T>
struct SwitchInputsOf {
  std::uint8_t trigger_present = 0;
  T trigger = 0;
  std::uint8_t reset_present = 0;
  T reset = 0;
  std::uint8_t select_mode = 0;  // 1: the step comes from the index input
  T index = 0;
  std::uint8_t gate = 1;
};
using SwitchInputs = SwitchInputsOf<float>;
using SwitchInputsWide = SwitchInputsOf<double>;

// The result word: the new step in bits 24..31, wrap in bit 16, changed in
// bit 8, the running mark in bits 0..7.
inline constexpr std::uint32_t kSwitchWrapped = 1u << 16;
inline constexpr std::uint32_t kSwitchChanged = 1u << 8;
inline constexpr std::uint32_t switch_result_step(std::uint32_t word) { return word >> 24; }

struct SequentialSwitchState {
  std::uint8_t direction = 1;  // 1 up, 0 down
  std::uint8_t mode = 0;
  std::uint8_t step = 0;
  std::uint8_t count = 1;
  float threshold = 0.5f;
  float width = 0.0f;
  std::uint32_t configuration = 1;  // byte 0 count, byte 1 reset step, byte 2 mode
  std::uint8_t trigger_latch = 0;
  std::uint8_t reset_latch = 0;

  std::uint32_t advance(const SwitchInputs& inputs) noexcept;
  std::uint32_t advance_wide(const SwitchInputsWide& inputs) noexcept;

  friend bool operator==(const SequentialSwitchState&, const SequentialSwitchState&) = default;
};

namespace sequential_switch {

// Threshold within -16..16 (0.5 when not finite), width 0..32 (0 when not
// finite), count 1..16 (0 becomes 1), reset step at most count - 1.
SwitchSettings clamp_settings(const SwitchSettings& settings) noexcept;
// The state of a switch with clamped settings: direction up, at the reset
// step, both latches clear.
SequentialSwitchState encode_settings(const SwitchSettings& settings) noexcept;

// std::round of a finite value, without the library call: the truncation
// (exact below 2^23, or 2^52 in binary64, where every value past it is
// whole) moved one away from zero when the part it drops is at least a
// half, with the sign of x (so that -0.3 gives -0).
template <class T>
[[gnu::always_inline]] inline T round_finite(T x) noexcept {
  constexpr T kWhole = sizeof(T) == 4 ? T(0x1p23) : T(0x1p52);
  if (!(std::abs(x) < kWhole)) return x;
  const T t = static_cast<T>(static_cast<std::int64_t>(x));
  const T r = std::abs(x - t) >= T(0.5) ? t + std::copysign(T(1), x) : t;
  return std::copysign(r, x);
}

// The step itself, inline for the run loops that call it every sample.
template <class T>
[[gnu::always_inline]] inline std::uint32_t advance(SequentialSwitchState& s, const SwitchInputsOf<T>& in) noexcept {
  const std::uint8_t entry = s.step;
  const auto count = static_cast<std::uint8_t>(std::max<std::uint32_t>(s.configuration & 0xFFu, 1));
  const auto reset_step = static_cast<std::uint8_t>((s.configuration >> 8) & 0xFFu);
  const auto mode = static_cast<std::uint8_t>((s.configuration >> 16) & 0xFFu);
  if (s.step >= count) s.step = static_cast<std::uint8_t>(s.step % count);
  const T threshold = static_cast<T>(s.threshold);
  const T half = static_cast<T>(s.width) / 2;
  const auto word = [&](std::uint32_t flags, std::uint8_t mark) {
    const std::uint32_t changed = s.step != entry ? kSwitchChanged : 0u;
    return (static_cast<std::uint32_t>(s.step) << 24) | flags | changed | mark;
  };

  bool edge = false;
  if (in.trigger_present == 0 || !std::isfinite(in.trigger)) {
    s.trigger_latch = 0;
  } else if (s.trigger_latch != 0) {
    if (in.trigger < threshold - half) s.trigger_latch = 0;
  } else if (in.trigger >= threshold + half) {
    s.trigger_latch = 1;
    edge = true;
  }

  if (in.reset_present == 0 || !std::isfinite(in.reset)) {
    s.reset_latch = 0;
  } else if (s.reset_latch != 0) {
    if (threshold - half > in.reset) s.reset_latch = 0;
  } else if (in.reset >= threshold + half) {
    s.reset_latch = 1;
    s.step = std::min<std::uint8_t>(static_cast<std::uint8_t>(count - 1), reset_step);
    s.direction = 1;
    return word(0, in.gate);
  }

  if (in.gate == 0) return word(0, 0);
  if (in.select_mode == 1) {
    const T rounded = std::isfinite(in.index) ? round_finite(in.index) : T{0};
    const T held = std::clamp(rounded, T{0}, static_cast<T>(count - 1));
    s.step = std::min<std::uint8_t>(static_cast<std::uint8_t>(count - 1), static_cast<std::uint8_t>(held));
    return word(0, 1);
  }
  if (!edge) return word(0, 1);

  std::uint32_t wrapped = 0;
  if (mode == 0) {
    if (s.step + 1 >= count) {
      s.step = 0;
      wrapped = kSwitchWrapped;
    } else {
      ++s.step;
    }
    s.direction = 1;
  } else if (mode == 1) {
    if (s.step == 0) {
      s.step = static_cast<std::uint8_t>(count - 1);
      wrapped = kSwitchWrapped;
    } else {
      --s.step;
    }
    s.direction = 0;
  } else if (count > 1) {
    if (s.step + 1 >= count)
      s.direction = 0;
    else if (s.step == 0)
      s.direction = 1;
    s.step = static_cast<std::uint8_t>(s.direction == 1 ? s.step + 1 : s.step - 1);
  }
  return word(wrapped, 1);
}

}  // namespace sequential_switch

}  // namespace qz::synth
