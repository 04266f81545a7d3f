#pragma once
// The storage plan of a wavetable bank's reconstruction tables: one table
// descriptor per level (its cells of eight binary64 coefficients), a 16-byte
// header per level, and the byte and allocation totals the reconstruction
// build reserves. Built on the preparing side; pure.

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"

namespace qz::synth {

// One level's periodic table: its cell count and byte length.
struct TableDescriptor {
  std::uint64_t cells = 0;
  std::uint64_t bytes = 0;  // 64 per cell
  friend bool operator==(const TableDescriptor&, const TableDescriptor&) = default;

  // One descriptor per size, or CapacityOverflow when a length does not fit.
  [[nodiscard]] static Result<std::vector<TableDescriptor>, dsp::StorageLayoutError> for_sizes(
      std::span<const std::uint64_t> sizes);
};

struct ReconstructionPlan {
  std::vector<TableDescriptor> levels;
  std::uint64_t level_count = 0;
  std::uint64_t header_bytes = 0;  // 16 per level
  std::uint64_t total_bytes = 0;   // the headers and every table
  std::uint64_t allocations = 0;   // one per non-empty table and one for the headers
  friend bool operator==(const ReconstructionPlan&, const ReconstructionPlan&) = default;

  // InvalidShape for an empty list or a zero size; CapacityOverflow when a
  // count or sum does not fit; a descriptor error passes through.
  [[nodiscard]] static Result<ReconstructionPlan, dsp::StorageLayoutError> for_sizes(
      std::span<const std::uint64_t> sizes);
};

}  // namespace qz::synth
