#pragma once
// The wavefolder node: the input scaled by the drive, offset by the bias
// and normalised by the threshold, folded along a triangle of period 4. The
// fold is not sampled: the output is the exact average of the transfer
// over the segment from the previous normalised input to this one (closed
// form), which keeps the folding free of aliasing; the dry input is
// averaged with the previous one to stay aligned with it.
//
// Controls: drive, bias, threshold, mix, output gain, output offset, reset
// on note. Inputs: input, drive, bias, threshold and mix offsets, reset.
// Outputs: output, folded, dry, polarity.
//
// Render thread; allocates nothing.

#include <span>

#include "synth-core/patch/wavefolder.hpp"

namespace qz::synth {

struct WavefolderNode {
  WavefolderSettings settings{};
  double previous_input = 0.0;
  double previous_position = 0.0;
  bool reset_latch = false;

  static WavefolderSettings compose(std::span<const float> c, std::span<const float> in) noexcept;
  static void process(WavefolderNode& state, std::span<const float> in, std::span<const float> c,
                      std::span<float> out) noexcept;
  // Both interval endpoints and the latch cleared.
  static void clear(WavefolderNode& state) noexcept;
  // The triangle transfer and its antiderivative.
  static double transfer(double x) noexcept;
  static double antiderivative(double x) noexcept;
};

}  // namespace qz::synth
