/*
 * Brings each of the six wavefolder controls into its range, with a fallback for values that are
 * not finite.
 */
#include "synth-core/patch/wavefolder.hpp"

#include <cmath>

namespace qz::synth {
namespace {

float limit(float x, float low, float high, float fallback) noexcept {
  // Tested first, since an infinity would otherwise stop at a bound: an infinite drive gives 2,
  // not 32.
  if (!std::isfinite(x)) return fallback;
  if (x < low) return low;
  if (x > high) return high;
  return x;
}

}  // namespace

WavefolderSettings WavefolderSettings::clamp(const WavefolderSettings& s) noexcept {
  return WavefolderSettings{
      limit(s.drive, 0.0f, 32.0f, 2.0f), limit(s.bias, -8.0f, 8.0f, 0.0f), limit(s.threshold, 0.01f, 4.0f, 1.0f),
      limit(s.mix, 0.0f, 1.0f, 1.0f),    limit(s.gain, -4.0f, 4.0f, 1.0f), limit(s.offset, -4.0f, 4.0f, 0.0f),
  };
}

}  // namespace qz::synth
