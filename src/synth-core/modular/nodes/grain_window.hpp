#pragma once
// The window of one grain and its value at a frame: the grain cloud
// computes it directly or memoises it, and the window tables a program
// prepares are built from it.

#include <cstdint>
#include <numbers>

namespace qz::synth {

// The window of one grain.
struct GrainWindow {
  std::uint64_t length = 0;
  double width = 0.0;
  double skew = 0.0;
  double gaussian_floor = 0.0;  // exp(-0.5 / width^2)
  float width32 = 0.0f;         // width and skew again: the memo key
  float skew32 = 0.0f;
  std::uint8_t shape = 0;
  friend bool operator==(const GrainWindow&, const GrainWindow&) = default;
};

namespace grain_window {
// The window's value at frame `index`: 0 at frame 0 and from frame
// length - 1 on; between them the shape at the frame's position, warped
// so that the peak position lands mid-window.
double shape_value(const GrainWindow& window, std::uint64_t index) noexcept;
// The frame's position in the window, warped so that the peak position
// lands mid-window.
inline double warped(const GrainWindow& w, std::uint64_t index) noexcept {
  const double x = static_cast<double>(index) / static_cast<double>(w.length - 1);
  const double k = w.skew;
  // With the peak mid-window the warp leaves x as it is: x * 0.5 / 0.5 is
  // x, and so is (x - 0.5) * 0.5 / 0.5 + 0.5 for x in (0.5, 1), each step
  // exact; the divisions are skipped.
  return k == 0.5 ? x : x <= k ? x * 0.5 / k : (x - k) * 0.5 / (1.0 - k) + 0.5;
}
// For a Hann window and a frame inside it (0 < index < length - 1): the
// argument whose sine, squared, is the window's value there. Inline: the
// grain cloud takes it once a frame.
inline double hann_argument(const GrainWindow& window, std::uint64_t index) noexcept {
  return std::numbers::pi * warped(window, index);
}
}  // namespace grain_window

}  // namespace qz::synth
