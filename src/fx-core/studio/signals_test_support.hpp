/*
 * Builds stereo test signals and checks rendered ones for finite samples and for bit equality.
 */
#pragma once
// Test signals for the studio processors: impulses and sines rendered
// through a processor's frame call and its block call.

#include <bit>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace qz::fx::testing {

// The helpers index both channels by the length of `left`, so `right` must be at least as long.
struct Signal {
  std::vector<float> left;
  std::vector<float> right;
};

inline Signal impulse(std::size_t frames, float height = 1.0f) {
  Signal s{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
  // Zero frames give an empty signal, with no first sample to write.
  if (frames > 0) s.left[0] = s.right[0] = height;
  return s;
}

inline Signal sine(std::size_t frames, double hz, double rate, float amplitude = 0.5f) {
  Signal s{std::vector<float>(frames), std::vector<float>(frames)};
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v =
        static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    s.left[i] = v;
    // The right channel is inverted and half as loud, so swapped or merged channels show up in a
    // comparison.
    s.right[i] = -0.5f * v;
  }
  return s;
}

inline bool all_finite(const Signal& s) {
  for (std::size_t i = 0; i < s.left.size(); ++i) {
    if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i])) return false;
  }
  return true;
}

// Bitwise equality of two renders.
inline bool same_bits(const Signal& a, const Signal& b) {
  if (a.left.size() != b.left.size()) return false;
  for (std::size_t i = 0; i < a.left.size(); ++i) {
    // Comparing bits tells +0 from -0 and lets identical NaNs match, unlike float ==.
    if (std::bit_cast<unsigned>(a.left[i]) != std::bit_cast<unsigned>(b.left[i]) ||
        std::bit_cast<unsigned>(a.right[i]) != std::bit_cast<unsigned>(b.right[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace qz::fx::testing
