#pragma once
// The coloured and physical noise nodes: the generator, its colouring
// shaper, the seed word fixed when the node is built and the reset input's
// remembered level. Inputs: reset, slope offset, range start, range end and
// reference shifts (semitones), amplitude; outputs: audio, raw, white.

#include <cstddef>
#include <cstdint>
#include <span>

#include "synth-core/kernels/noise/noise_shaper.hpp"
#include "synth-core/modular/nodes/noise_rng.hpp"

namespace qz::synth {

using NoiseShaping = NoiseShelf;

struct NoiseAdapter {
  NoiseRng rng{};
  std::uint32_t seed_word = 0;
  bool reset_high = false;

  // `sections` and `physical` are the node's two configuration bytes.
  static NoiseAdapter make(float sample_rate, std::uint8_t sections, bool physical, std::uint32_t seed_word,
                           std::span<const float> c) noexcept;
  // Slope c[1] + in[1]; range start, end and reference c[2..4] moved by
  // in[2..4] semitones (each shift held to +/-192).
  static NoiseShaping shaping(std::span<const float> c, std::span<const float> in) noexcept;
  // seed_word in the high half, c[5] as a saturated unsigned count in the
  // low half.
  static std::uint64_t seed(std::uint32_t seed_word, std::span<const float> c) noexcept;
  static void process(NoiseAdapter& state, std::span<const float> in, std::span<const float> c,
                      std::span<float> out) noexcept;
  // process over `epochs` epochs of the same controls: epoch e's inputs at
  // in + e x stride, its shaped and uniform values (outputs 1 and 2) into
  // shaped[e] and uniform[e]. The epochs between a change of the shaping
  // inputs or a rising reset go through the shaper at once.
  static void process_run(NoiseAdapter& state, const float* in, std::size_t stride, std::span<const float> c,
                          std::size_t epochs, float* shaped, float* uniform) noexcept;
  // Reseeded with zero inputs, histories cleared.
  static void restart(NoiseAdapter& state, std::span<const float> c) noexcept;
};

}  // namespace qz::synth
