#pragma once
// LevelDetector: the compressors' side chain. The input pair passes a
// low-cut and a high-cut stage (CutFilterPair), then each channel's level
// blends its instantaneous magnitude with its RMS over the averaging time.
// Settings come from the control refresh; process runs once per frame on
// the audio thread and allocates nothing.

#include <cstddef>

#include "fx-core/dynamics/cut_filter.hpp"
#include "fx-core/history/smoother.hpp"
#include "fx-core/history/stereo.hpp"

namespace qz::fx {

struct DetectedLevels {
  Stereo<float> filtered;
  Stereo<float> level;
};

class LevelDetector {
 public:
  static constexpr double kSmoothingMs = 12.0;
  static constexpr double kDefaultAveragingMs = 12.0;
  static constexpr double kMinimumAveragingMs = 1.0;
  static constexpr double kMaximumAveragingMs = 80.0;
  // Mean squares below this are 0, so a silent side chain reads exact zero.
  static constexpr double kMeanSquareFloor = 1e-24;

  explicit LevelDetector(double sample_rate) noexcept;

  // Cutoffs (0 = stage off), averaging time in ms (12 when not finite, then
  // 1..80) and peak/RMS blend (0..1). Without ramping everything applies at once.
  void set(double low_cut_hz, double high_cut_hz, double averaging_ms, double blend, bool ramp) noexcept;
  // Smoothers and cutoffs jump to their targets; states and mean squares clear.
  void reset() noexcept;
  [[nodiscard]] DetectedLevels process(float left, float right) noexcept;
  // The levels of process over n frames, with the same states after.
  void process_levels(const float* left, const float* right, float* level_left, float* level_right,
                      std::size_t n) noexcept;

  double mean_square_left = 0.0;
  double mean_square_right = 0.0;
  CutFilterPair filters;
  ParameterSmoother averaging;
  ParameterSmoother blend;
  double rate;
};

}  // namespace qz::fx
