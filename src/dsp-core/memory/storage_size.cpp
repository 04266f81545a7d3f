/*
 * Computes sizes as bytes plus allocations, turning any product or sum that does not fit into
 * CapacityOverflow instead of letting it wrap.
 */
#include "dsp-core/memory/storage_size.hpp"

namespace qz::dsp {

Result<StorageSize, StorageLayoutError> StorageSize::array(std::uint64_t count, std::uint64_t width) noexcept {
  // Without this return an empty array would still be charged one allocation.
  if (count == 0) return StorageSize{};
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(count, width, &bytes)) {
    return std::unexpected(StorageLayoutError::CapacityOverflow);
  }
  return StorageSize{bytes, 1};
}

Result<StorageSize, StorageLayoutError> StorageSize::plus(StorageSize a, StorageSize b) noexcept {
  StorageSize out;
  if (__builtin_add_overflow(a.bytes, b.bytes, &out.bytes) ||
      __builtin_add_overflow(a.allocations, b.allocations, &out.allocations)) {
    return std::unexpected(StorageLayoutError::CapacityOverflow);
  }
  return out;
}

// Adds from left to right and stops at the first overflow; an empty span gives the empty size.
Result<StorageSize, StorageLayoutError> StorageSize::sum(std::span<const StorageSize> sizes) noexcept {
  StorageSize total;
  for (const StorageSize& size : sizes) {
    auto next = plus(total, size);
    if (!next) return next;
    total = *next;
  }
  return total;
}

}  // namespace qz::dsp
