/*
 * Turns a list of cell counts per level into table descriptors and the byte and allocation totals
 * for the whole bank. Shapes are checked first, then each length, then the sums, so a zero size is
 * reported as InvalidShape even beside an oversized one. No total is stored until all of them are
 * known to fit.
 */
#include "synth-core/phase_reconstruction/reconstruction_plan.hpp"

#include <limits>

namespace qz::synth {

namespace {

constexpr std::uint64_t kCellBytes = 64;  // eight binary64 coefficients
constexpr std::uint64_t kHeaderBytes = 16;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

}  // namespace

Result<std::vector<TableDescriptor>, dsp::StorageLayoutError> TableDescriptor::for_sizes(
    std::span<const std::uint64_t> sizes) {
  std::vector<TableDescriptor> out;
  out.reserve(sizes.size());
  for (std::uint64_t cells : sizes) {
    // Dividing the limit avoids a product that could wrap: 2^58 - 1 cells pass, 2^58 do not.
    if (cells > kMax / kCellBytes) return std::unexpected(dsp::StorageLayoutError::CapacityOverflow);
    out.push_back({cells, cells * kCellBytes});
  }
  return out;
}

Result<ReconstructionPlan, dsp::StorageLayoutError> ReconstructionPlan::for_sizes(
    std::span<const std::uint64_t> sizes) {
  if (sizes.empty()) return std::unexpected(dsp::StorageLayoutError::InvalidShape);
  for (std::uint64_t s : sizes) {
    if (s == 0) return std::unexpected(dsp::StorageLayoutError::InvalidShape);
  }
  const std::uint64_t n = sizes.size();
  // Below this count the header product stays under 2^63.
  if (n >= (std::uint64_t{1} << 59)) return std::unexpected(dsp::StorageLayoutError::CapacityOverflow);
  auto descriptors = TableDescriptor::for_sizes(sizes);
  if (!descriptors) return std::unexpected(descriptors.error());
  std::uint64_t length = 0, non_empty = 0;
  for (const TableDescriptor& d : *descriptors) {
    // Subtracting from the limit tests the sum before it is formed, so it cannot wrap.
    if (d.bytes > kMax - length) return std::unexpected(dsp::StorageLayoutError::CapacityOverflow);
    length += d.bytes;
    if (d.bytes != 0) {
      if (non_empty == kMax) return std::unexpected(dsp::StorageLayoutError::CapacityOverflow);
      ++non_empty;
    }
  }
  const std::uint64_t headers = kHeaderBytes * n;
  if (length > kMax - headers || non_empty == kMax) return std::unexpected(dsp::StorageLayoutError::CapacityOverflow);
  ReconstructionPlan plan;
  plan.levels = std::move(*descriptors);
  plan.level_count = n;
  plan.header_bytes = headers;
  plan.total_bytes = headers + length;
  // The extra one is the block of headers.
  plan.allocations = non_empty + 1;
  return plan;
}

}  // namespace qz::synth
