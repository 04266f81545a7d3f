#pragma once
// The sequential switch's stepping: 1 to 16 steps advanced on trigger edges
// (forward, backward or back and forth), reset to a chosen step, or told its
// step by an index input, with a result word that reports each change. One
// call per sample, in binary32 or binary64 inputs.
//
// The switch's module path is a C++ keyword, so its free functions live in
// `sequential_switch`.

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

}  // namespace sequential_switch

}  // namespace qz::synth
