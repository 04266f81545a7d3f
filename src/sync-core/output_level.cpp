/*
 * Scales a stereo block in place while easing the gain toward a shared target, then stores the
 * larger of the block's peak and the decayed earlier one. The caller keeps current_gain between
 * blocks, so the ramp carries on where it stopped.
 */
#include "sync-core/output_level.hpp"

#include <algorithm>
#include <cmath>

namespace qz::sync {

void OutputLevel::apply(OutputLevel& level, std::span<float> left, std::span<float> right, float& current_gain,
                        std::uint32_t sample_rate) noexcept {
  const float rate = sample_rate == 0 ? 1.0F : static_cast<float>(sample_rate);
  float target = level.gain.load(std::memory_order_relaxed);
  // A non-finite gain would poison the ramp for good; fall back to the default.
  if (!std::isfinite(target)) target = kDefaultGain;

  const std::size_t n = std::min(left.size(), right.size());
  float block_peak = 0.0F;
  if (n != 0) {
    float g = std::isfinite(current_gain) ? current_gain : target;
    // At 48000 Hz a change of 1.0 takes 240 samples, or 5 ms.
    const float step = std::min(200.0F / rate, 1.0F);
    for (std::size_t i = 0; i < n; ++i) {
      // The clamp makes the last step land on the target without overshoot.
      g += std::clamp(target - g, -step, step);
      left[i] *= g;
      right[i] *= g;
      const float l = std::fabs(left[i]);
      const float r = std::fabs(right[i]);
      if (l > block_peak) block_peak = l;
      if (r > block_peak) block_peak = r;
    }
    current_gain = g;
  }

  // The stored peak falls to about 37% in 0.18 seconds.
  const float decay = std::exp(-static_cast<float>(left.size()) / (0.18F * rate));
  const float decayed = level.peak.load(std::memory_order_relaxed) * decay;
  level.peak.store(block_peak > decayed ? block_peak : decayed, std::memory_order_relaxed);
}

}  // namespace qz::sync
