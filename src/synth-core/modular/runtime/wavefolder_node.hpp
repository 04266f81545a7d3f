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

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/check.hpp"
#include "synth-core/patch/wavefolder.hpp"

namespace qz::synth {

struct WavefolderNode {
  WavefolderSettings settings{};
  double previous_input = 0.0;
  double previous_position = 0.0;
  bool reset_latch = false;
  std::uint8_t previous_band = 2;  // the fold band of the previous position (2 holds 0)

  static WavefolderSettings compose(std::span<const float> c, std::span<const float> in) noexcept;
  static void process(WavefolderNode& state, std::span<const float> in, std::span<const float> c,
                      std::span<float> out) noexcept;
  // process over a run of epochs, bit for bit epoch by epoch: epoch e's
  // inputs at e x stride of `in`, its controls at e x c_stride of `c` (the
  // one row for all when c_stride is 0), its outputs at e x outputs of
  // `out` (which holds whole epochs).
  static void process_run(WavefolderNode& state, std::span<const float> in, std::size_t stride,
                          std::span<const float> c, std::size_t c_stride, std::span<float> out,
                          std::size_t outputs) noexcept;
  // Both interval endpoints and the latch cleared.
  static void clear(WavefolderNode& state) noexcept;
  // std::fmod(x, 4.0) bit for bit, without the library call for finite x.
  static double wrap(double x) noexcept;
  // The triangle transfer and its antiderivative.
  static double transfer(double x) noexcept;
  static double antiderivative(double x) noexcept;
};

inline WavefolderSettings WavefolderNode::compose(std::span<const float> c, std::span<const float> in) noexcept {
  QZ_CHECK(c.size() >= 6 && in.size() >= 5, "wavefolder node ports");
  return {c[0] + in[1], c[1] + in[2], c[2] + in[3], c[3] + in[4], c[4], c[5]};
}

inline double WavefolderNode::wrap(double x) noexcept {
  if (std::abs(x) < 4.0) return x;
  // From 2^54 up every binary64 is a multiple of 4; those, the infinities
  // and NaN go to fmod itself.
  if (!(std::abs(x) < 0x1p54)) return std::fmod(x, 4.0);
  // x / 4 is exact, so is its fraction, so is 4 times it: the difference
  // is fmod's exact remainder, but for a zero that takes x's sign.
  const double r = x - 4.0 * static_cast<double>(static_cast<std::int64_t>(x / 4.0));
  return r == 0.0 ? std::copysign(0.0, x) : r;
}

}  // namespace qz::synth
