#pragma once
// The six continuous controls of a Wavefolder node, forced into their
// catalogue ranges before the folding sees them, whatever modulation does.
// Allocation-free; called on the render path (inline: the node clamps
// every sample).

#include <cmath>

namespace qz::synth {

struct WavefolderSettings {
  float drive = 2;
  float bias = 0;
  float threshold = 1;
  float mix = 1;
  float gain = 1;
  float offset = 0;

  // A value that is not finite takes its parameter's default (an infinity
  // is not clamped to the nearer bound); the others are clamped to the
  // parameter's range. -0.0 stays -0.0.
  static WavefolderSettings clamp(const WavefolderSettings& settings) noexcept;

  friend bool operator==(const WavefolderSettings&, const WavefolderSettings&) = default;
};

namespace wavefolder_detail {
inline float limit(float x, float low, float high, float fallback) noexcept {
  // A value inside the (finite) range is finite: one test for the usual case.
  if (x >= low && x <= high) return x;
  if (!std::isfinite(x)) return fallback;
  if (x < low) return low;
  if (x > high) return high;
  return x;
}
}  // namespace wavefolder_detail

inline WavefolderSettings WavefolderSettings::clamp(const WavefolderSettings& s) noexcept {
  using wavefolder_detail::limit;
  return WavefolderSettings{
      limit(s.drive, 0.0f, 32.0f, 2.0f), limit(s.bias, -8.0f, 8.0f, 0.0f), limit(s.threshold, 0.01f, 4.0f, 1.0f),
      limit(s.mix, 0.0f, 1.0f, 1.0f),    limit(s.gain, -4.0f, 4.0f, 1.0f), limit(s.offset, -4.0f, 4.0f, 0.0f),
  };
}

}  // namespace qz::synth
