/*
 * Produces noise samples from a node's controls and per-epoch inputs. Building and restarting
 * derive the state from the controls with zero inputs, while rendering retunes the shaper from
 * both, then tests the reset, then draws. Single-epoch and run rendering share the generator and
 * the remembered reset level, so either can continue where the other stopped.
 */
#include "synth-core/modular/runtime/noise_adapter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "base/check.hpp"

namespace qz::synth {

namespace {

constexpr std::array<float, 6> kZeroInputs{};

// Twelve semitones double the base: 20 shifted by 12 gives 40. The clamp caps the factor at 2^16
// either way.
float shifted(float base, float semitones) noexcept {
  return base * std::exp2(std::clamp(semitones, -192.0f, 192.0f) / 12.0f);
}

void reseed(NoiseAdapter& s, std::span<const float> c) noexcept {
  s.rng.state = noise::seed_state(NoiseAdapter::seed(s.seed_word, c));
  s.rng.shaper.reset();
}

}  // namespace

NoiseShaping NoiseAdapter::shaping(std::span<const float> c, std::span<const float> in) noexcept {
  QZ_CHECK(c.size() >= 5 && in.size() >= 5, "noise node ports");
  return {c[1] + in[1], shifted(c[2], in[2]), shifted(c[3], in[3]), shifted(c[4], in[4])};
}

std::uint64_t NoiseAdapter::seed(std::uint32_t seed_word, std::span<const float> c) noexcept {
  QZ_CHECK(c.size() >= 6, "noise node controls");
  const float x = c[5];
  std::uint32_t low = 0;
  // 4294967040 is the largest float below 2^32; converting a greater one to 32 bits would be
  // undefined. NaN fails both comparisons and leaves 0.
  if (x > 4294967040.0f) {
    low = 0xFFFFFFFFu;
  } else if (x > 0.0f) {
    low = static_cast<std::uint32_t>(x);
  }
  return (std::uint64_t{seed_word} << 32) | low;
}

NoiseAdapter NoiseAdapter::make(float sample_rate, std::uint8_t sections, bool physical, std::uint32_t seed_word,
                                std::span<const float> c) noexcept {
  NoiseAdapter a;
  a.seed_word = seed_word;
  a.rng.state = noise::seed_state(seed(seed_word, c));
  a.rng.shaper = NoiseShaper::make(sample_rate, sections, shaping(c, kZeroInputs), physical);
  return a;
}

void NoiseAdapter::process(NoiseAdapter& s, std::span<const float> in, std::span<const float> c,
                           std::span<float> out) noexcept {
  QZ_CHECK(in.size() >= 6 && c.size() >= 8 && out.size() >= 3, "noise node ports");
  s.rng.shaper.retune(shaping(c, in));
  const bool high = in[0] >= 0.5f;  // NaN is low and clears the level
  // Only a rise reseeds, and it does so before the draw, so this epoch already outputs the new
  // sequence's first value.
  if (high && !s.reset_high) reseed(s, c);
  s.reset_high = high;
  const ShapedNoise r = s.rng.next_shaped();
  out[0] = c[0] * r.shaped * in[5] + c[7];
  out[1] = r.shaped;
  out[2] = r.uniform;
}

void NoiseAdapter::process_run(NoiseAdapter& s, const float* in, std::size_t stride, std::span<const float> c,
                               std::size_t epochs, float* shaped, float* uniform) noexcept {
  QZ_CHECK(stride >= 6 && c.size() >= 8, "noise node ports");
  constexpr std::size_t kStretch = 64;
  std::array<double, kStretch> y;
  for (std::size_t e = 0; e < epochs;) {
    const float* at = in + e * stride;
    s.rng.shaper.retune(shaping(c, std::span<const float>(at, stride)));
    const bool high = at[0] >= 0.5f;  // NaN is low and clears the level
    if (high && !s.reset_high) reseed(s, c);
    s.reset_high = high;
    // The following epochs whose shaping inputs keep their bits (so their
    // retuning changes nothing) and whose reset does not rise.
    std::size_t end = e + 1;
    for (; end < epochs && end - e < kStretch; ++end) {
      const float* next = in + end * stride;
      // Compares the bits of in[1..4]. The amplitude in[5] is left out because neither output here
      // uses it.
      if (std::memcmp(next + 1, at + 1, 4 * sizeof(float)) != 0) break;
      const bool next_high = next[0] >= 0.5f;
      // Leaves before the level is stored, so the outer loop sees the same rise and reseeds there.
      // A fall is stored, which lets a later rise count.
      if (next_high && !s.reset_high) break;
      s.reset_high = next_high;
    }
    for (std::size_t i = e; i < end; ++i) uniform[i] = s.rng.next_uniform();
    s.rng.shaper.process_run(uniform + e, y.data(), end - e);
    for (std::size_t i = e; i < end; ++i) shaped[i] = static_cast<float>(y[i - e]);
    e = end;
  }
}

void NoiseAdapter::restart(NoiseAdapter& s, std::span<const float> c) noexcept {
  s.rng.shaper.retune(shaping(c, kZeroInputs));
  reseed(s, c);
  // A reset input already high at the next epoch therefore counts as a rise.
  s.reset_high = false;
}

}  // namespace qz::synth
