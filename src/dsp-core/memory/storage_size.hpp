#pragma once
// Sizes of planned storage. Every heap block that synthesis storage will hold
// is counted as bytes and allocations before it is built; sums detect
// overflow instead of wrapping, so a plan either fits the machine word or
// fails as a value.

#include <cstdint>
#include <span>

#include "base/result.hpp"

namespace qz::dsp {

enum class StorageLayoutError : std::uint8_t {
  InvalidShape = 0,      // storage that construction cannot build
  CapacityOverflow = 1,  // a size, product or sum does not fit the machine word
};

struct StorageSize {
  std::uint64_t bytes = 0;
  std::uint64_t allocations = 0;

  // An array of `count` elements of `width` bytes: (count x width, 1), or
  // nothing at all when empty.
  [[nodiscard]] static Result<StorageSize, StorageLayoutError> array(std::uint64_t count, std::uint64_t width) noexcept;
  [[nodiscard]] static Result<StorageSize, StorageLayoutError> plus(StorageSize a, StorageSize b) noexcept;
  [[nodiscard]] static Result<StorageSize, StorageLayoutError> sum(std::span<const StorageSize> sizes) noexcept;

  friend bool operator==(const StorageSize&, const StorageSize&) = default;
};

}  // namespace qz::dsp
