// Per-frame render of the modal piano voice.
#include "synth-core/instruments/piano/modal.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qz::synth {

StereoFrame ModalVoice::next_frame() noexcept {
  if (!active) return {};

  float sum_left = 0.0f;
  float sum_right = 0.0f;
  float peak = 0.0f;
  const std::size_t count = static_cast<std::size_t>(partial_count);
  for (std::size_t i = 0; i < count; ++i) {
    if (release) {
      level_a[i] *= damper_decay[i];
      level_b[i] *= damper_decay[i];
    } else {
      level_a[i] *= prompt_decay[i];
      level_b[i] *= aftersound_decay[i];
    }
    const float level = level_a[i] + level_b[i];
    amplitude[i] += (level - amplitude[i]) * hammer_coefficient;
    const float e = amplitude[i];

    const float sa = static_cast<float>(a_sin[i]);
    const float sb = static_cast<float>(b_sin[i]);
    {
      const double s = a_sin[i] * a_rot_cos[i] + a_cos[i] * a_rot_sin[i];
      const double c = a_cos[i] * a_rot_cos[i] - a_sin[i] * a_rot_sin[i];
      const double g = (3.0 - (s * s + c * c)) / 2.0;
      a_sin[i] = s * g;
      a_cos[i] = c * g;
    }
    {
      const double s = b_sin[i] * b_rot_cos[i] + b_cos[i] * b_rot_sin[i];
      const double c = b_cos[i] * b_rot_cos[i] - b_sin[i] * b_rot_sin[i];
      const double g = (3.0 - (s * s + c * c)) / 2.0;
      b_sin[i] = s * g;
      b_cos[i] = c * g;
    }

    sum_left += (0.64f * sa + 0.36f * sb) * e;
    sum_right += (0.36f * sa + 0.64f * sb) * e;
    peak = std::max({peak, std::abs(level), std::abs(e)});
  }
  const bool audible = peak >= kSilence;

  float noise = 0.0f;
  bool noise_running = false;
  if (noise_frame < noise_length) {
    noise_state = noise_state * 1664525u + 1013904223u;
    const float x = static_cast<float>(noise_state >> 8) / 8388607.5f - 1.0f;
    noise_s1 += (x - noise_s1) * coefficient_420;
    noise_s2 += (noise_s1 - noise_s2) * coefficient_420;
    noise_s3 += (noise_s2 - noise_s3) * coefficient_75;
    const float phase = std::numbers::pi_v<float> * (static_cast<float>(noise_frame) + 0.5f) /
                        static_cast<float>(noise_length);
    const float window = std::pow(std::max(std::sin(phase), 0.0f), 1.6f);
    noise = window * (noise_s2 - noise_s3) * velocity_squared *
            (0.14f + 0.16f * model.hammer_hardness);
    ++noise_frame;
    noise_running = noise_frame < noise_length;
  }

  lowpass_left += (sum_left - lowpass_left) * brightness_coefficient;
  lowpass_right += (sum_right - lowpass_right) * brightness_coefficient;

  if (audible || noise_running || std::abs(lowpass_left) >= kSilence ||
      std::abs(lowpass_right) >= kSilence) {
    return {(0.58f * lowpass_left + noise) * left_gain, (0.58f * lowpass_right + noise) * right_gain};
  }
  hard_reset();
  return {};
}

void ModalVoice::hard_reset() noexcept {
  active = false;
  release = false;
  partial_count = 0;
  velocity_squared = 0.0f;
  velocity = 0.0f;
  lowpass_left = 0.0f;
  lowpass_right = 0.0f;
  noise_frame = 0;
  noise_length = 0;
  noise_s1 = 0.0f;
  noise_s2 = 0.0f;
  noise_s3 = 0.0f;
  amplitude.fill(0.0f);
  level_a.fill(0.0f);
  level_b.fill(0.0f);
}

}  // namespace qz::synth
