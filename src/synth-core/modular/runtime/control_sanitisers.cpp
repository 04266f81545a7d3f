/*
 * Turns raw control values into bounded ones: each float is clamped to its range, non-finite input
 * becomes a default, and amount changes are reported so callers can tell whether the state moved.
 */
#include "synth-core/modular/runtime/control_sanitisers.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace qz::synth {

namespace {

float field(float x, float lo, float hi, float fallback) noexcept {
  // The finite test comes first because clamp would let NaN through; infinities also take the
  // fallback, so a detune of 3000 gives 2400 but +inf gives 15.
  return std::isfinite(x) ? std::clamp(x, lo, hi) : fallback;
}

// The zero branch also turns -0.0 into a +0.0 coefficient; expm1 keeps precision for tiny amounts.
double coefficient_for(float amount) noexcept { return amount == 0.0f ? 0.0 : std::expm1(static_cast<double>(amount)); }

}  // namespace

UtilityAmount UtilityAmount::make(float amount) noexcept {
  if (!std::isfinite(amount)) return {};
  const float a = std::clamp(amount, 0.0f, 8.0f);
  return {coefficient_for(a), a};
}

bool utility::set_amount(UtilityAmount& state, float amount) noexcept {
  if (!std::isfinite(amount)) {
    if (std::bit_cast<std::uint32_t>(state.amount) == 0) return false;
    state = {};
    return true;
  }
  const float a = std::clamp(amount, 0.0f, 8.0f);
  // Compares bits after clamping, so 9 then 10 (both 8) reports no change, while -0.0 and +0.0
  // differ.
  if (std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(state.amount)) return false;
  state = {coefficient_for(a), a};
  return true;
}

UnisonSettings unison::sanitise_settings(const UnisonSettings& s) noexcept {
  // Positional: entries must follow member order.
  return {field(s.detune, 0.0f, 2400.0f, 15.0f),    field(s.spread, 0.0f, 1.0f, 0.6f),
          field(s.normalisation, 0.0f, 1.0f, 1.0f), field(s.level, 0.0f, 4.0f, 1.0f),
          field(s.pulse_width, 0.05f, 0.95f, 0.5f), field(s.start_phase, 0.0f, 1.0f, 0.0f),
          field(s.phase_span, 0.0f, 1.0f, 0.0f)};
}

UnisonOscillatorSettings unison::sanitise_voice_settings(const UnisonOscillatorSettings& s) noexcept {
  return {field(s.ratio, 0.0f, 64.0f, 1.0f),        field(s.fine, -2400.0f, 2400.0f, 0.0f),
          field(s.level, -4.0f, 4.0f, 1.0f),        field(s.pan, -1.0f, 1.0f, 0.0f),
          field(s.phase_offset, -1.0f, 1.0f, 0.0f), field(s.pulse_width_offset, -0.45f, 0.45f, 0.0f)};
}

}  // namespace qz::synth
