#pragma once
// The generator return: brings a voice channel rendered at one, two or four
// times the host rate back to the host rate. Four times goes through a
// 47-tap half-band low-pass (centre 0.5, its 24 odd taps stored) to twice
// the rate; twice goes through a 79-tap low-pass that keeps every second
// sample. Binary64 throughout, the taps those of the effects engine's
// oversampler widened from binary32. The plan is built once and shared;
// each channel keeps its own rings. Fixed rings with masked indexes: one
// host frame never allocates.

#include <array>
#include <cstdint>
#include <span>

namespace qz::synth {

struct GeneratorReturnPlan {
  static constexpr std::size_t kHalfbandTaps = 24;
  static constexpr std::size_t kReturnTaps = 79;

  std::array<double, kHalfbandTaps> halfband{};  // offsets -23, -21, ..., 23
  std::array<double, kReturnTaps> taps{};

  [[nodiscard]] static GeneratorReturnPlan make();
};

struct GeneratorReturn {
  std::array<double, 128> return_ring{};   // twice the host rate
  std::array<double, 64> halfband_ring{};  // four times the host rate
  std::uint64_t halfband_index = 0;
  std::uint64_t return_index = 0;

  // Consumes two samples at four times the host rate and yields one at
  // twice the rate.
  static double halfband_pair(GeneratorReturn& state, const GeneratorReturnPlan& plan, double x0, double x1) noexcept;
  // One host frame from the channel's generator samples: oversampling 0
  // (one sample, returned as it is), 1 (two) or 2 (four). An oversampling
  // above 2 or fewer samples than it needs is a programming error.
  static double return_frame(GeneratorReturn& state, const GeneratorReturnPlan& plan, std::uint8_t oversampling,
                             std::span<const double> samples) noexcept;
};

}  // namespace qz::synth
