#pragma once
// HarmonicDrive: the processor of the `harmonic_drive` node, a three-band
// saturator. Each channel is split into low, mid and high bands; each band
// is driven through a blend of three curves at four times the rate,
// DC-blocked, compensated, mixed against its own dry band (the mix pulled
// back on transients), levelled, and the bands are summed with the dry
// signal delayed by the shaping's 42 frames. A monitor plays the normal
// result, only the added distortion, or one band alone. One record;
// nothing here allocates after construction.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fx-core/history/smoother.hpp"
#include "fx-core/history/stereo.hpp"
#include "fx-core/multiband/band_split.hpp"
#include "fx-core/oversample/filters.hpp"

namespace qz::fx {

using BandShaper = oversample::FourTimesPath;

struct DriveBand {
  std::array<BandShaper, 2> shapers;
  // Working state.
  std::array<Stereo<float>, 42> dry{};
  std::array<float, 42> transient{};
  float fast = 0.0f;
  float slow = 0.0f;
  std::array<float, 2> dc{};
  // Settings.
  std::array<ParameterSmoother, 3> curve_glides;
  std::uint64_t curve = 0;
  float drive = 0.0f;
  float drive_gain = 1.0f;
  float compensation_gain = 1.0f;
  float band_mix = 0.0f;
  float level_gain = 1.0f;
  float protection = 0.0f;
  float fast_coefficient = 0.0f;
  float slow_coefficient = 0.0f;
  float lowpass_coefficient = 0.0f;
};

class HarmonicDrive {
 public:
  static constexpr std::size_t kValues = 21;
  static constexpr std::size_t kBandValues = 5;
  static constexpr std::uint64_t kLatency = 42;
  static constexpr double kGlideMs = 4.0;

  HarmonicDrive(float rate, std::span<const double> values) noexcept;

  // A band from its five values (drive, curve, band mix, level,
  // protection) and the compensation.
  [[nodiscard]] static DriveBand build_band(double rate, std::span<const float> values, float compensation) noexcept;
  void update_controls(std::span<const double> values) noexcept;
  void update(std::span<const double> values) noexcept { update_controls(values); }
  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept;
  void reset() noexcept;

  // One oversampled sample through the blended curves.
  [[nodiscard]] static float curve(float u, float k0, float k1, float k2) noexcept;
  // The band channel stage after the band shaper: DC-blocked, compensated,
  // mixed and levelled; the contribution over the dry sample.
  [[nodiscard]] static float band_channel(DriveBand& band, std::size_t channel, float shaped, float dry,
                                          float mix) noexcept;

  [[nodiscard]] const DriveBand& band(std::size_t b) const noexcept { return bands_[b]; }
  [[nodiscard]] CrossoverLimits crossover() const noexcept { return crossover_; }
  [[nodiscard]] float output_gain() const noexcept { return output_gain_; }
  [[nodiscard]] double monitor_target(std::size_t i) const noexcept { return monitor_[i].target; }

 private:
  void set_monitor(double value) noexcept;

  std::array<DriveBand, 3> bands_;
  CrossoverLimits crossover_;
  std::array<BandSplit, 2> splits_;
  std::array<ParameterSmoother, 5> monitor_;
  std::uint64_t dry_position_ = 0;
  float mix_ = 1.0f;
  float output_gain_ = 1.0f;
  float rate_;
  oversample::HalfbandKernel halfband_{};
  std::array<double, kValues> applied_{};
};

}  // namespace qz::fx
