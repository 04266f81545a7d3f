#pragma once
// A voice's four smoothed performance signals: slot 0 the pitch offset the
// voice's pitch comes from, slots 1 to 3 unit-range controls. Each slot sums
// up to three one-pole layers; the binary64 path sums them error-free.

#include <array>
#include <cstdint>

namespace qz::synth {

struct SmoothedSlot {
  double value = 0.0;
  double target = 0.0;
  double coefficient = 1.0;
  friend bool operator==(const SmoothedSlot&, const SmoothedSlot&) = default;
};

struct PerformanceSignals {
  std::array<std::array<SmoothedSlot, 4>, 3> layers{};
  std::uint8_t second_layer = 0;
  std::uint8_t third_layer = 0;

  // The binary64 render path: the layers' sum, correctly rounded.
  double smooth(std::size_t slot) noexcept;
  // The binary32 render paths: a plain binary64 sum rounded to binary32.
  float smooth_pair(std::size_t slot) noexcept;

  friend bool operator==(const PerformanceSignals&, const PerformanceSignals&) = default;
};

}  // namespace qz::synth
