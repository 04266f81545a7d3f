/*
 * Bounds raw switch settings, encodes them as a starting state, and gives the header's inline
 * stepping template a float and a double entry point. clamp_settings comes before encode_settings,
 * which does not limit the count, threshold or width from above.
 */
#include "synth-core/kernels/switch/sequential_switch.hpp"

#include <algorithm>
#include <cmath>

namespace qz::synth {

namespace sequential_switch {

SwitchSettings clamp_settings(const SwitchSettings& s) noexcept {
  SwitchSettings out;
  out.threshold = std::isfinite(s.threshold) ? std::clamp(s.threshold, -16.0f, 16.0f) : 0.5f;
  out.width = std::isfinite(s.width) ? std::clamp(s.width, 0.0f, 32.0f) : 0.0f;
  out.count = std::clamp<std::uint8_t>(s.count, 1, 16);
  // Uses the count already clamped: count 30 with reset step 20 gives 16 and 15.
  out.reset_step = std::min<std::uint8_t>(s.reset_step, static_cast<std::uint8_t>(out.count - 1));
  out.mode = s.mode;
  return out;
}

SequentialSwitchState encode_settings(const SwitchSettings& s) noexcept {
  SequentialSwitchState state;
  const std::uint8_t count = std::max<std::uint8_t>(s.count, 1);
  state.direction = 1;
  state.mode = s.mode;
  state.step = std::min<std::uint8_t>(static_cast<std::uint8_t>(count - 1), s.reset_step);
  state.count = count;
  state.threshold = s.threshold;
  state.width = s.width;
  // Stepping reads count, reset step and mode from this word, not from the separate fields: 4, 2
  // and 1 pack to 0x010204.
  state.configuration = static_cast<std::uint32_t>(s.count) | (static_cast<std::uint32_t>(s.reset_step) << 8) |
                        (static_cast<std::uint32_t>(s.mode) << 16);
  state.trigger_latch = 0;
  state.reset_latch = 0;
  return state;
}

}  // namespace sequential_switch

std::uint32_t SequentialSwitchState::advance(const SwitchInputs& inputs) noexcept {
  return sequential_switch::advance(*this, inputs);
}

std::uint32_t SequentialSwitchState::advance_wide(const SwitchInputsWide& inputs) noexcept {
  return sequential_switch::advance(*this, inputs);
}

}  // namespace qz::synth
