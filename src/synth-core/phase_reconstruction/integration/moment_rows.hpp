#pragma once
// One step of a reconstructed source as the integrator needs it: five
// channel trajectories sampled at twenty nodes (-9 .. 10; node 0 starts the
// step, channel 0 is the phase) become twenty midpoint-basis coefficients
// per channel, arranged as four interval columns (phase with channel 1 over
// 2 pi, channel 4, channel 2, channel 3), and the rounding error of
// evaluating the interpolated trajectories over the step is bounded per
// column. Pure, fixed work, no allocation: the audio thread calls both.

#include <array>
#include <optional>

#include "dsp-core/interval/real_interval.hpp"

namespace qz::synth {

inline constexpr std::size_t kChannelNodes = 20;
inline constexpr std::size_t kStepChannels = 5;

struct ChannelSamples {
  bool affine = false;  // the phase is affine over the step, with `slope`
  double slope = 0;
  std::array<std::array<double, kStepChannels>, kChannelNodes> rows{};  // row 9 is node 0
};

namespace cardinal {
// All twenty values of the channel equal and not NaN.
bool constant_channel(const ChannelSamples& samples, std::size_t channel) noexcept;

struct Bounds {
  const ChannelSamples* source = nullptr;
  std::array<double, 4> errors{};  // phase column, channel 4, channel 2, channel 3
  std::array<bool, kStepChannels> constant{};
};
// None when a value (or, when affine, the slope) is not finite, or a bound
// is not finite and non-negative.
std::optional<Bounds> bounds(const ChannelSamples& samples) noexcept;
}  // namespace cardinal

struct MomentRows {
  std::array<std::array<dsp::RealInterval, 4>, kChannelNodes> rows{};

  // From the cardinal bounds of a step (its samples and constant flags);
  // none when a coefficient bound is not finite.
  static std::optional<MomentRows> build(const cardinal::Bounds& bounds) noexcept;
  // Interval `k` of every row, in row order.
  static std::array<dsp::RealInterval, kChannelNodes> column(const MomentRows& rows, std::size_t k) noexcept;
};

}  // namespace qz::synth
