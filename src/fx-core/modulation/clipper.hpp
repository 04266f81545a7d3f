#pragma once
// SoftClipper: the soft clipper node's per-channel waveshaper. The drive
// scales the sample into a curve chosen by ClipMode, clamped at 3 before
// shaping; the level scales the result. Binary32, per sample, audio thread.

#include <cstdint>

namespace qz::fx {

// Stored as one byte, values in this order.
enum class ClipMode : std::uint8_t { Cubic = 0, Tanh = 1, Hard = 2, Asymmetric = 3 };

struct SoftClipper {
  float drive = 1.0f;  // linear, 10^(drive_db / 20)
  float level = 1.0f;
  ClipMode curve = ClipMode::Cubic;

  [[nodiscard]] float shape(float x) const noexcept;
};

}  // namespace qz::fx
