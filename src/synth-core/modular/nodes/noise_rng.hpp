#pragma once
// The random generator of the coloured and physical noise nodes: one
// xoshiro256++ step per sample, whose top 24 bits give a uniform value in
// [-1, 1) that the node's noise shaper colours. Seeded by the noise node;
// stepped on the render thread, allocating nothing.

#include <array>
#include <cstdint>

#include "synth-core/kernels/noise/noise_shaper.hpp"

namespace qz::synth {

struct ShapedNoise {
  float shaped = 0.0f;
  float uniform = 0.0f;  // w
};

struct NoiseRng {
  std::array<std::uint64_t, 4> state{};  // s0 .. s3
  NoiseShaper shaper{};

  // One generator step: w = (r >> 40) x 2^-23 - 1 and w through the shaper.
  ShapedNoise next_shaped() noexcept;
  // w alone (the shaper not stepped).
  float next_uniform() noexcept;
  // The raw 64-bit output of one step (the state advanced).
  std::uint64_t next() noexcept;
};

}  // namespace qz::synth
