// Strike of the modal piano voice: pitch, inharmonicity, string detune, decay
// times, hammer and excitation of each partial.
#include "synth-core/instruments/piano/modal.hpp"

#include "base/convert.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qz::synth {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kLn100000 = 11.5129251f;  // -100 dB after the decay time

float one_pole(float hz, float rate) noexcept { return 1.0f - std::exp(-kTwoPi * hz / rate); }

// Cent offset to a frequency ratio; non-finite offsets count as 0.
float cents_ratio(float cents) noexcept {
  if (!std::isfinite(cents)) cents = 0.0f;
  // The limit of 9600 cents is eight octaves, so the ratio stays between 1/256 and 256.
  return std::exp2(std::clamp(cents, -9600.0f, 9600.0f) / 1200.0f);
}

float decay_coefficient(float seconds, float rate) noexcept {
  // The factor per frame that reaches -100 dB after the given time: 1 s at 48 kHz gives about
  // 0.99976. The floor of 1 ms keeps the divisor above zero.
  return std::exp(-kLn100000 / (std::max(seconds, 0.001f) * rate));
}

// The smaller of sum and cap; a NaN sum takes the cap.
float capped(float sum, float cap) noexcept { return sum < cap ? sum : cap; }

}  // namespace

ModalVoice ModalVoice::at_rest(float sample_rate, const PianoModel& clamped_model) noexcept {
  ModalVoice voice;
  voice.sample_rate = sample_rate;
  voice.model = clamped_model;
  voice.key = 60;
  voice.noise_state = 1;
  voice.coefficient_420 = one_pole(420.0f, sample_rate);
  voice.coefficient_75 = one_pole(75.0f, sample_rate);
  // A resting value; strike replaces it with one from the contact time of the hammer.
  voice.hammer_coefficient = 1.0f - std::exp(-1.0f / (0.0014f * sample_rate));
  voice.kernel = best_partial_kernel();
  return voice;
}

void ModalVoice::strike(std::uint8_t new_key, float cents, float new_velocity) noexcept {
  const float v = std::isfinite(new_velocity) ? std::clamp(new_velocity, 0.0f, 1.0f) : 0.0f;
  const float m = v * v;
  // Also reached by a non-finite velocity, and by one so small that its square underflows. A
  // sounding voice is released; one at rest stays as it is, and the strike is not counted.
  if (m == 0.0f) {
    if (active) release = true;
    return;
  }

  // A voice that still sounds keeps its phases and levels, so a repeated note goes on from the
  // ringing strings without a jump, and the new energy is added to the old further down.
  if (!active) {
    a_sin.fill(0.0);
    a_cos.fill(1.0);
    b_sin.fill(0.0);
    b_cos.fill(1.0);
    amplitude.fill(0.0f);
    level_a.fill(0.0f);
    level_b.fill(0.0f);
    lowpass_left = 0.0f;
    lowpass_right = 0.0f;
  }

  key = std::min<std::uint8_t>(new_key, 127);
  pitch_offset = std::isfinite(cents) ? std::clamp(cents, -1200.0f, 1200.0f) : 0.0f;
  velocity_squared = m;
  velocity = v;
  active = true;
  release = false;

  const float rate = sample_rate;
  const float k = static_cast<float>(key);
  const float w = std::min(1.0f, k / 127.0f);

  // In semitones, with key 69 at 440 Hz: an offset of 50 cents adds 0.5. The clamp below keeps the
  // power of two finite.
  float u = k + pitch_offset / 100.0f + model.tuning_cents / 100.0f;
  if (!std::isfinite(u)) u = 69.0f;
  u = std::clamp(u, -150.0f, 150.0f);
  const float f0 = 440.0f * std::exp2((u - 69.0f) / 12.0f);

  const float inharmonicity = 0.000042f + 0.00046f * std::pow(w, 2.2f);

  const float spread = model.stereo_width;
  // Key 62 sits in the centre. Key 127 at width 1 gives about 0.366, so gains of 0.80 left and
  // 1.17 right; the floor of 0.1 keeps the square roots real.
  const float placement = (k - 62.0f) / 64.0f * 0.36f * spread;
  left_gain = std::sqrt(std::max(1.0f - placement, 0.1f));
  right_gain = std::sqrt(std::max(1.0f + placement, 0.1f));

  const float limit = 0.42f * rate;
  float cutoff = (0.45f + 0.55f * v) * 9200.0f * model.brightness + 3400.0f;
  if (!(cutoff <= limit)) cutoff = limit;  // also catches NaN
  brightness_coefficient = one_pole(cutoff, rate);

  const float s = 1.18f * model.decay + 0.45f;
  const float prompt_time = (0.45f * s + 0.65f) * std::max(1.35f - 0.85f * w, 0.28f);
  const float aftersound_time = std::max(9.2f - 6.3f * w, 1.4f) * s;
  const float damper_factor = 1.3f - 0.42f * w;
  const float damper_seconds = model.damper_ms / 1000.0f;

  const float nyquist_guard = 0.45f * rate;
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < kMaxPartials; ++i) {
    const float n = static_cast<float>(i + 1);
    // n^2 is formed first (exactly), then scaled by the inharmonicity.
    const float fn = f0 * n * std::sqrt(1.0f + inharmonicity * (n * n));
    // Written as a negated comparison so that a NaN frequency also ends the loop. If even the
    // first partial is too high, count stays 0 and the excitation is skipped.
    if (!(fn < nyquist_guard)) {
      // Frequencies grow with n, so every higher partial is silent too.
      for (std::size_t j = i; j < kMaxPartials; ++j) {
        a_rot_sin[j] = 0.0;
        a_rot_cos[j] = 1.0;
        b_rot_sin[j] = 0.0;
        b_rot_cos[j] = 1.0;
        amplitude[j] = 0.0f;
        level_a[j] = 0.0f;
        level_b[j] = 0.0f;
      }
      break;
    }
    count = i + 1;

    const float detune = (0.24f + 0.28f * w + 0.032f * n) * spread;
    // String a goes down and string b up by 1.15 times as much, so the pair beats. At width 0 both
    // ratios are 1 and the strings agree.
    const double fa = static_cast<double>(fn * cents_ratio(-detune));
    const double fb = static_cast<double>(fn * cents_ratio(1.15f * detune));
    const double angle_a = 2.0 * std::numbers::pi * fa / static_cast<double>(rate);
    const double angle_b = 2.0 * std::numbers::pi * fb / static_cast<double>(rate);
    a_rot_sin[i] = std::sin(angle_a);
    a_rot_cos[i] = std::cos(angle_a);
    b_rot_sin[i] = std::sin(angle_b);
    b_rot_cos[i] = std::cos(angle_b);

    prompt_decay[i] = decay_coefficient(prompt_time / std::max(std::pow(n, 0.68f), 1.0f), rate);
    aftersound_decay[i] = decay_coefficient(aftersound_time / std::max(std::pow(n, 0.46f), 1.0f), rate);
    damper_decay[i] = decay_coefficient(damper_seconds * damper_factor / (1.0f + 0.06f * (n - 1.0f)), rate);
  }
  partial_count = count;

  const float hammer = std::clamp(0.52f * model.hammer_hardness + 0.48f * v, 0.0f, 1.0f);
  // A harder hammer leaves the string sooner: 3.4 ms at hammer 0, 0.8 ms at hammer 1.
  const float contact = std::clamp(0.0034f - 0.0026f * hammer, 0.00065f, 0.004f);
  hammer_coefficient = 1.0f - std::exp(-1.0f / (contact * rate));

  if (count != 0) {
    // The strike point as a fraction of the string. Partials with a node near it are weak, about
    // the 7.6th for the lowest keys, but the 0.24 below keeps them from vanishing.
    const float position = 0.131578952f - 0.026f * w;
    const float aw = std::clamp((0.42f + 0.58f * v) * model.brightness, 0.0f, 1.0f);
    const float width = std::max((0.45f + 0.55f * hammer) * 12.5f * aw + 3.2f, 2.0f);
    const float tilt = 1.48f - 0.52f * aw;
    const float share_a = 0.5f + 0.16f * v;
    const float share_b = 1.0f - share_a;
    for (std::size_t i = 0; i < count; ++i) {
      const float n = static_cast<float>(i + 1);
      float boost = 1.0f;
      // Thins the fundamental of low notes: at 67.5 Hz the factor is 0.78, and it meets 1 at 135
      // Hz without a step.
      if (i == 0 && f0 < 135.0f) boost = 0.56f + 0.44f * f0 / 135.0f;
      if ((i == 1 || i == 2) && f0 < 185.0f) boost = 1.18f;
      const float spectral = (n - 1.0f) / width;
      const float a = (0.24f + 0.76f * std::abs(std::sin(n * std::numbers::pi_v<float> * position))) * m *
                      std::exp(-0.52f * (spectral * spectral)) * boost / std::pow(n, tilt);
      // One falloff for both strings, so the caps keep their 0.68 : 0.52 ratio.
      const float cap = 1.3f / std::pow(n, 1.02f);
      // Adds to what still rings from an earlier strike. The cap bounds fast repeats: for the
      // first partial the levels stop at 0.884 and 0.676.
      level_a[i] = capped(level_a[i] + share_a * a, 0.68f * cap);
      level_b[i] = capped(level_b[i] + share_b * a, 0.52f * cap);
    }
  }

  // Counted before the seed is formed, so striking the same key again gives different noise.
  ++strike_counter;
  noise_state = (static_cast<std::uint32_t>(key) * 0x85EBCA6Bu) ^ (strike_counter * 0xC2B2AE35u) ^ 0x9E3779B9u;
  noise_frame = 0;
  noise_s1 = 0.0f;
  noise_s2 = 0.0f;
  noise_s3 = 0.0f;
  // Softer hammers make longer noise: at 48 kHz, 624 frames at hammer 0 and 408 at hammer 1.
  noise_length =
      std::max<std::uint32_t>(base::round_saturate<std::uint32_t>(((1.0f - hammer) * 0.0045f + 0.0085f) * rate), 1);
}

}  // namespace qz::synth
