#pragma once
// The basic binary32 oscillator of the plain oscillator nodes: sine, and the
// saw, pulse and leaky-integrated triangle with a two-sample polynomial
// band-limited step at each edge. One sample per call, allocation-free.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace qz::synth {

// The two-sample band-limited step correction at phase t for increment dt.
float poly_blep(float t, float dt) noexcept;

namespace oscillator_detail {

// poly_blep, inline in the per-sample render (in the header, so that the
// nodes stepping many oscillators a sample inline the render too).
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

}  // namespace oscillator_detail

struct Oscillator {
  float sample_rate = 48000.0f;
  float phase = 0.0f;
  float increment = 0.0f;
  float pulse_width = 0.5f;
  float triangle_state = 0.0f;
  float leak = 1.0f;
  std::uint8_t waveform = 0;  // 0 sine, 1 saw, 2 pulse, 3 triangle

  // At 440 Hz, phase 0; the rate must be positive and finite.
  static Oscillator make(float sample_rate, std::uint8_t waveform) noexcept;
  // Non-finite frequencies are 440 Hz; frequencies are held to 0..0.45 x rate.
  void set_frequency(float hz) noexcept;
  // The next sample in [-1, 1]; advances the phase.
  float waveform_sample() noexcept;

  friend bool operator==(const Oscillator&, const Oscillator&) = default;
};

// Inline: the run loops keep the oscillator in registers across a change.
inline void Oscillator::set_frequency(float hz) noexcept {
  const float cap = 0.45f * sample_rate;
  const float f = std::isfinite(hz) ? hz : 440.0f;
  increment = std::min(cap, std::max(0.0f, f)) / sample_rate;
  leak = 1.0f - std::max(1.0f / (0.15f * sample_rate), 0.25f * increment);
}

// The sample of waveform W (3 and above: the triangle) at the phase, then
// the phase moves on: waveform_sample's arm for W, for the run loops that
// choose the waveform once.
template <std::uint8_t W>
[[gnu::always_inline]] inline float waveform_sample_of(Oscillator& o) noexcept {
  const float t = o.phase;
  const float dt = o.increment;
  const auto square_at = [t, dt](float width) {
    float t2 = t - width;
    if (t2 < 0.0f) t2 += 1.0f;
    return (t < width ? 1.0f : -1.0f) + oscillator_detail::blep(t, dt) - oscillator_detail::blep(t2, dt);
  };
  float sample = 0.0f;
  if constexpr (W == 0) {
    sample = std::sin(6.2831855f * t);
  } else if constexpr (W == 1) {
    sample = (2.0f * t - 1.0f) - oscillator_detail::blep(t, dt);
  } else if constexpr (W == 2) {
    sample = square_at(o.pulse_width);
  } else {
    o.triangle_state = std::clamp(4.0f * dt * square_at(0.5f) + o.leak * o.triangle_state, -2.0f, 2.0f);
    sample = o.triangle_state;
  }
  o.phase += dt;
  if (o.phase >= 1.0f) o.phase -= 1.0f;
  return std::clamp(sample, -1.0f, 1.0f);
}

// The clamped saw (W 1) or pulse (W 2) samples of a run whose phases and
// increments are already stepped, each times `level`: out[e] is
// waveform_sample_of<W>'s sample at phase t[e], increment dt[e] and pulse
// width widths[e] (read for the pulse only), bit for bit. Eight epochs at a
// time in AVX2 lanes where the processor has them.
void edge_samples(std::uint8_t waveform, const float* t, const float* dt, const float* widths, std::size_t count,
                  float level, float* out) noexcept;

inline float Oscillator::waveform_sample() noexcept {
  switch (waveform) {
    case 0: return waveform_sample_of<0>(*this);
    case 1: return waveform_sample_of<1>(*this);
    case 2: return waveform_sample_of<2>(*this);
    default: return waveform_sample_of<3>(*this);
  }
}

}  // namespace qz::synth
