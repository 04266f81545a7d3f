#include "synth-core/modular/runtime/noise_adapter.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/check.hpp"

namespace qz::synth {

namespace {

constexpr std::array<float, 6> kZeroInputs{};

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
  if (high && !s.reset_high) reseed(s, c);
  s.reset_high = high;
  const ShapedNoise r = s.rng.next_shaped();
  out[0] = c[0] * r.shaped * in[5] + c[7];
  out[1] = r.shaped;
  out[2] = r.uniform;
}

void NoiseAdapter::restart(NoiseAdapter& s, std::span<const float> c) noexcept {
  s.rng.shaper.retune(shaping(c, kZeroInputs));
  reseed(s, c);
  s.reset_high = false;
}

}  // namespace qz::synth
