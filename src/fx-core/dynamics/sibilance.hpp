#pragma once
// DeEsser: the processor of the `de_esser` node, a stereo sibilance
// compressor. Each channel's sidechain is a band-pass around the sibilance
// frequency; the band's mean-square level, optionally linked, drives a
// soft-knee downward gain computer (a CompressorChannel with no range,
// hold or program release) applied to the whole signal or only to the band,
// floored by the maximum reduction. One record; nothing here allocates.

#include <array>
#include <cstddef>
#include <span>

#include "filter-core/num/svf.hpp"
#include "fx-core/dynamics/compressor.hpp"
#include "fx-core/history/stereo.hpp"

namespace qz::fx {

class DeEsser {
 public:
  // frequency, q, threshold_db, ratio, range_db, attack_ms, release_ms,
  // knee_db, detector_ms, stereo_link, split_mix, mix, listen_key.
  static constexpr std::size_t kValues = 13;

  DeEsser(float rate, std::span<const double> values) noexcept;

  // Computes again only what changed (a NaN on either side is a change).
  void update(std::span<const double> values) noexcept;
  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept;
  // Band filter states, levels and the gain channels' running state to 0.
  void reset() noexcept;

  // The band detector of one channel: the band sample; its level moves.
  [[nodiscard]] float detect_band(std::size_t channel, float x) noexcept;
  // The output of one channel after both detectors ran.
  [[nodiscard]] float channel_output(std::size_t channel, float x, float band, float linked) noexcept;

  [[nodiscard]] float level(std::size_t c) const noexcept { return level_[c]; }
  [[nodiscard]] float floor_gain() const noexcept { return floor_gain_; }
  [[nodiscard]] float rms_coefficient() const noexcept { return rms_c_; }
  [[nodiscard]] const CompressorChannel& channel(std::size_t c) const noexcept { return channels_[c]; }

 private:
  std::array<filter::SvfCoefficients, 2> band_;
  std::array<CompressorChannel, 2> channels_;
  std::array<float, 2> level_{};
  float rms_c_ = 0.0f;
  float floor_gain_ = 1.0f;
  float rate_;
  std::array<double, kValues> stored_{};
};

}  // namespace qz::fx
