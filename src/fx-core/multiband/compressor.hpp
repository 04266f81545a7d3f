#pragma once
// MultibandCompressor: the processor of the `multiband_compressor` node.
// Each channel is split into three bands; each band has its own compressor
// detector, a reduction cap (its floor gain), parallel mix and solo, and the
// bands are summed again. One record; nothing here allocates after
// construction.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fx-core/dynamics/compressor.hpp"
#include "fx-core/history/smoother.hpp"
#include "fx-core/history/stereo.hpp"
#include "fx-core/multiband/band_split.hpp"

namespace qz::fx {

struct MultibandBand {
  CompressorDetector detector;
  float floor_gain = 1.0f;
  float floor_cap = 0.0f;
  float floor_makeup = 0.0f;
};

class MultibandCompressor {
 public:
  static constexpr std::size_t kValues = 32;
  static constexpr std::size_t kBandValues = 9;
  static constexpr double kEnableGlideMs = 4.0;

  MultibandCompressor(float rate, std::span<const double> values) noexcept;

  // A band's detector and floor from its nine values (threshold, ratio,
  // attack, release, knee, cap, makeup, blend, RMS time) and the link.
  [[nodiscard]] static MultibandBand build_band(float rate, std::span<const float> values, float stereo_link) noexcept;
  static void apply_band(MultibandBand& band, std::span<const float> values, float stereo_link) noexcept;

  void update_controls(std::span<const double> values) noexcept;
  // The runtime's control refresh.
  void update(std::span<const double> values) noexcept { update_controls(values); }
  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept;
  void reset() noexcept;

  [[nodiscard]] CrossoverLimits crossover() const noexcept { return crossover_; }
  [[nodiscard]] const MultibandBand& band(std::size_t b) const noexcept { return bands_[b]; }
  [[nodiscard]] std::uint64_t solo() const noexcept { return solo_; }
  [[nodiscard]] double enable(std::size_t b) const noexcept { return enables_[b].current; }

 private:
  void set_solo(std::uint64_t solo) noexcept;

  std::array<MultibandBand, 3> bands_;
  CrossoverLimits crossover_;
  std::array<BandSplit, 2> splits_;
  double mix_ = 1.0;
  std::uint64_t solo_ = 0;
  std::array<ParameterSmoother, 3> enables_;
  std::array<double, kValues> applied_{};
  float rate_;
};

}  // namespace qz::fx
