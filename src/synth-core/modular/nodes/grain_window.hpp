#pragma once
// The window of one grain and its value at a frame: the grain cloud
// computes it directly or memoises it, and the window tables a program
// prepares are built from it.

#include <cstdint>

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
// For a Hann window and a frame inside it (0 < index < length - 1): the
// argument whose sine, squared, is the window's value there.
double hann_argument(const GrainWindow& window, std::uint64_t index) noexcept;
}  // namespace grain_window

}  // namespace qz::synth
