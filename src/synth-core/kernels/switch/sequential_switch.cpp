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
  state.configuration = static_cast<std::uint32_t>(s.count) | (static_cast<std::uint32_t>(s.reset_step) << 8) |
                        (static_cast<std::uint32_t>(s.mode) << 16);
  state.trigger_latch = 0;
  state.reset_latch = 0;
  return state;
}

}  // namespace sequential_switch

namespace {

template <class T>
std::uint32_t advance_switch(SequentialSwitchState& s, const SwitchInputsOf<T>& in) noexcept {
  const std::uint8_t entry = s.step;
  const auto count = static_cast<std::uint8_t>(std::max<std::uint32_t>(s.configuration & 0xFFu, 1));
  const auto reset_step = static_cast<std::uint8_t>((s.configuration >> 8) & 0xFFu);
  const auto mode = static_cast<std::uint8_t>((s.configuration >> 16) & 0xFFu);
  s.step = static_cast<std::uint8_t>(s.step % count);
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
    const T rounded = std::isfinite(in.index) ? std::round(in.index) : T{0};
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

}  // namespace

std::uint32_t SequentialSwitchState::advance(const SwitchInputs& inputs) noexcept {
  return advance_switch(*this, inputs);
}

std::uint32_t SequentialSwitchState::advance_wide(const SwitchInputsWide& inputs) noexcept {
  return advance_switch(*this, inputs);
}

}  // namespace qz::synth
