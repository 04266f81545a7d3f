#pragma once
// The prepared stereo input the effect benchmarks walk through: two mixed
// sines a channel, 4,096 frames at 48 kHz.

#include <cmath>
#include <cstddef>
#include <vector>

namespace qz::fx::bench {

inline constexpr float kRate = 48000.0f;
inline constexpr std::size_t kBlock = 4096;

struct Source {
  std::vector<float> left, right;
  Source() : left(kBlock), right(kBlock) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      const double t = static_cast<double>(i);
      left[i] = static_cast<float>(0.7 * std::sin(0.031 * t) + 0.2 * std::sin(0.37 * t));
      right[i] = static_cast<float>(0.6 * std::cos(0.027 * t) - 0.25 * std::sin(0.41 * t));
    }
  }
};

}  // namespace qz::fx::bench
