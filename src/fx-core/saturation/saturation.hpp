#pragma once
// Saturation: the processor of the `saturation` node, a stereo waveshaper
// run at four times the rate (drive and bias into a curve blended between a
// cubic and an algebraic soft clip, the bias's own output taken off), a wet
// low cut and high cut, a drive-compensating output gain and a dry/wet mix
// against the dry signal delayed by the wet path's 42 frames. One record,
// no buffer of its own; nothing here allocates after construction.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fx-core/history/stereo.hpp"
#include "fx-core/oversample/filters.hpp"

namespace qz::fx {

struct SaturationChannel {
  oversample::FourTimesPath path;
  std::array<float, 42> dry{};
  float low_state = 0.0f;
  float high_state = 0.0f;
};

class Saturation {
 public:
  // drive_db, bias, saturation_shape, low_cut_hz, high_cut_hz,
  // drive_compensation, gain_db, mix.
  static constexpr std::size_t kValues = 8;
  static constexpr std::uint64_t kLatency = 42;

  Saturation(float rate, std::span<const double> values) noexcept;

  // Computes again only what changed (a NaN on either side is a change).
  void update(std::span<const double> values) noexcept;
  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept;
  // Every ring, position and filter state of both channels is zeroed.
  void reset() noexcept;

  // The curve of one oversampled sample.
  [[nodiscard]] float shape(float s) const noexcept;

  [[nodiscard]] float drive() const noexcept { return drive_; }
  [[nodiscard]] float output_gain() const noexcept { return output_gain_; }
  [[nodiscard]] float curve_offset() const noexcept { return offset_; }
  [[nodiscard]] float low_cut_coefficient() const noexcept { return low_c_; }
  [[nodiscard]] float high_cut_coefficient() const noexcept { return high_c_; }
  [[nodiscard]] const SaturationChannel& channel(std::size_t c) const noexcept { return channels_[c]; }

 private:
  [[nodiscard]] float finish_channel(SaturationChannel& ch, float x, float wet) noexcept;

  std::array<SaturationChannel, 2> channels_{};
  oversample::HalfbandKernel halfband_{};
  std::uint64_t dry_position_ = 0;
  std::array<double, kValues> last_{};
  float rate_;
  float drive_ = 1.0f;
  float output_gain_ = 1.0f;
  float offset_ = 0.0f;
  float low_c_ = 0.0f;
  float high_c_ = 0.0f;
  float bias_ = 0.0f;
  float shape_ = 0.0f;
  float mix_ = 0.0f;
  double mix_value_ = 0.0;
};

}  // namespace qz::fx
