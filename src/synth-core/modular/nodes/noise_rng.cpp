/*
 * Steps the xoshiro256++ state and maps its top 24 bits to [-1, 1), optionally through the shaper.
 */
#include "synth-core/modular/nodes/noise_rng.hpp"

#include <bit>

namespace qz::synth {

std::uint64_t NoiseRng::next() noexcept {
  auto& [s0, s1, s2, s3] = state;
  // The output uses the state before the update: {1, 2, 3, 4} gives 5 * 2^23 + 1 = 41943041.
  const std::uint64_t r = std::rotl(s0 + s3, 23) + s0;
  const std::uint64_t t = s1 << 17;
  s2 ^= s0;
  s3 ^= s1;
  s1 ^= s2;
  s0 ^= s3;
  s2 ^= t;
  s3 = std::rotl(s3, 45);
  return r;
}

float NoiseRng::next_uniform() noexcept {
  // 24 bits fit a binary32 exactly, so w is exact.
  return static_cast<float>(next() >> 40) * 0x1p-23f - 1.0f;
}

ShapedNoise NoiseRng::next_shaped() noexcept {
  const float w = next_uniform();
  return {static_cast<float>(shaper.process(w)), w};
}

}  // namespace qz::synth
