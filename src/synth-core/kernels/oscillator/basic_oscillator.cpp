#include "synth-core/kernels/oscillator/basic_oscillator.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"

namespace qz::synth {

float poly_blep(float t, float dt) noexcept { return oscillator_detail::blep(t, dt); }

Oscillator Oscillator::make(float sample_rate_hz, std::uint8_t waveform_byte) noexcept {
  QZ_CHECK(std::isfinite(sample_rate_hz) && sample_rate_hz > 0.0f, "oscillator at a sample rate of %g",
           static_cast<double>(sample_rate_hz));
  Oscillator o;
  o.sample_rate = sample_rate_hz;
  o.waveform = waveform_byte;
  o.set_frequency(440.0f);
  return o;
}

}  // namespace qz::synth
