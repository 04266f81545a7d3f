#pragma once
// SoftClipper: the soft clipper node's per-channel waveshaper. The drive
// scales the sample into a curve chosen by ClipMode, clamped at 3 before
// shaping; the level scales the result. Binary32, per sample, audio thread.

#include <cstddef>
#include <cstdint>

namespace qz::fx {

// Stored as one byte, values in this order; the effect document names them
// "cubic", "tanh", "hard" and "asymmetric".
enum class ClipMode : std::uint8_t { cubic = 0, tanh = 1, hard = 2, asymmetric = 3 };

struct SoftClipper {
  float drive = 1.0f;  // linear, 10^(drive_db / 20)
  float level = 1.0f;
  ClipMode curve = ClipMode::cubic;

  [[nodiscard]] float shape(float x) const noexcept;
  // shape over samples in place, the curve chosen once: the same bits.
  void shape_block(float* samples, std::size_t count) const noexcept;
};

}  // namespace qz::fx
