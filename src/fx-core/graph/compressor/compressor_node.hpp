#pragma once
// Compressor: the compressor node. A stereo compressor with a filtered,
// peak/RMS-blended side chain, variable stereo link, reduction limit, hold,
// program-dependent release, parallel mix and side-chain listening; its gain
// side is the CompressorDetector. A refresh applies only what changed. No
// latency; frames and refreshes run on the audio thread without allocating.

#include <array>
#include <span>

#include "fx-core/dynamics/compressor.hpp"

namespace qz::fx {

class Compressor {
 public:
  static constexpr std::size_t kValues = 16;
  static constexpr std::size_t kMix = 6;
  // The first of the detector values (low_cut_hz .. listen_key).
  static constexpr std::size_t kDetectorFirst = 7;
  static constexpr double kListenThreshold = 0.4999999850988388;

  // At least sixteen values in parameter order (fewer stops the program).
  Compressor(float sample_rate, std::span<const double> values) noexcept;

  void update(std::span<const double> values) noexcept;
  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept;
  // process_frame over a block in place.
  void process_block(float* left, float* right, std::size_t frames) noexcept;
  // The detector's reset; values and mix stay.
  void reset() noexcept { detector.reset(); }

  [[nodiscard]] static CompressorChannel::Settings channel_settings(const std::array<float, kValues>& v) noexcept;
  [[nodiscard]] static DetectorSettings detector_settings(const std::array<float, kValues>& v) noexcept;

  std::array<float, kValues> values;
  CompressorDetector detector;
  float mix;

 private:
  static std::array<float, kValues> narrow(std::span<const double> values) noexcept;
};

}  // namespace qz::fx
