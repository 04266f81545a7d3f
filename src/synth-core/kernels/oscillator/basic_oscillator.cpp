#include "synth-core/kernels/oscillator/basic_oscillator.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"

namespace qz::synth {

namespace {

// Inline in the per-sample render, which reads it up to twice a sample.
[[gnu::always_inline]] inline float blep(float t, float dt) noexcept {
  if (t < dt) {
    const float x = t / dt;
    return x + x - x * x + (-1.0f);
  }
  if (t > 1.0f - dt) {
    const float x = (t - 1.0f) / dt;
    return x * x + 2.0f * x + 1.0f;
  }
  return 0.0f;
}

}  // namespace

float poly_blep(float t, float dt) noexcept { return blep(t, dt); }

Oscillator Oscillator::make(float sample_rate_hz, std::uint8_t waveform_byte) noexcept {
  QZ_CHECK(std::isfinite(sample_rate_hz) && sample_rate_hz > 0.0f, "oscillator at a sample rate of %g",
           static_cast<double>(sample_rate_hz));
  Oscillator o;
  o.sample_rate = sample_rate_hz;
  o.waveform = waveform_byte;
  o.set_frequency(440.0f);
  return o;
}

void Oscillator::set_frequency(float hz) noexcept {
  const float cap = 0.45f * sample_rate;
  const float f = std::isfinite(hz) ? hz : 440.0f;
  increment = std::min(cap, std::max(0.0f, f)) / sample_rate;
  leak = 1.0f - std::max(1.0f / (0.15f * sample_rate), 0.25f * increment);
}

float Oscillator::waveform_sample() noexcept {
  const float t = phase;
  const float dt = increment;
  const auto square_at = [t, dt](float width) {
    float t2 = t - width;
    if (t2 < 0.0f) t2 += 1.0f;
    return (t < width ? 1.0f : -1.0f) + blep(t, dt) - blep(t2, dt);
  };
  float sample = 0.0f;
  switch (waveform) {
    case 0: sample = std::sin(6.2831855f * t); break;
    case 1: sample = (2.0f * t - 1.0f) - blep(t, dt); break;
    case 2: sample = square_at(pulse_width); break;
    default:
      triangle_state = std::clamp(4.0f * dt * square_at(0.5f) + leak * triangle_state, -2.0f, 2.0f);
      sample = triangle_state;
      break;
  }
  phase += dt;
  if (phase >= 1.0f) phase -= 1.0f;
  return std::clamp(sample, -1.0f, 1.0f);
}

}  // namespace qz::synth
