#pragma once
// A stream of seeded draws, for tests and tools that want many numbers in
// order from one seed. The n-th draw (from 1) is the key seed ^ spread(n)
// through the shared finaliser, so a stream is the same on every run.

#include <cstdint>

#include "base/seeded.hpp"

namespace qz::base {

class SeededDraws {
 public:
  explicit constexpr SeededDraws(std::uint64_t seed) noexcept : seed_(seed) {}

  // The top 53 bits of the next finalised key.
  constexpr std::uint64_t bits() noexcept { return mix64(seed_ ^ spread(++count_)) >> 11; }
  // The next uniform number in [0, 1).
  constexpr double unit() noexcept { return static_cast<double>(bits()) * 0x1.0p-53; }

 private:
  std::uint64_t seed_;
  std::uint64_t count_ = 0;
};

}  // namespace qz::base
