/*
 * Validates a block's 32 values and then its 32 intervals before splitting them, with the 42
 * history enclosures, over the record's six arrays, so a rejected block yields just the kind and
 * position of its first bad entry.
 */
#include "synth-core/phase_reconstruction/dense_alignment.hpp"

#include <algorithm>
#include <cmath>

namespace qz::synth {

std::expected<DenseAlignmentRecord, DenseAlignmentError> DenseAlignmentRecord::assemble(
    std::span<const dsp::RealInterval, kDenseAlignmentHistory> history, std::span<const double, 32> values,
    std::span<const dsp::RealInterval, 32> intervals) noexcept {
  for (std::size_t k = 0; k < 32; ++k) {
    if (!std::isfinite(values[k])) return std::unexpected(DenseAlignmentError{0, k});
  }
  for (std::size_t k = 0; k < 32; ++k) {
    if (!std::isfinite(intervals[k].lower) || !std::isfinite(intervals[k].upper)) {
      return std::unexpected(DenseAlignmentError{1, k});
    }
  }
  DenseAlignmentRecord r;
  std::copy_n(history.begin(), 28, r.history_head.begin());
  std::copy_n(intervals.begin(), 4, r.step_head.begin());
  std::copy_n(history.begin() + 28, 14, r.history_tail.begin());
  std::copy_n(values.begin(), 4, r.value_head.begin());
  // The offset must match the four entries taken into step_head, 4 + 28 = 32, so that no interval
  // is lost or stored twice.
  const auto tail = intervals.subspan<4, 28>();
  std::copy(tail.begin(), tail.end(), r.step_tail.begin());
  std::copy_n(values.begin() + 4, 28, r.value_tail.begin());
  return r;
}

}  // namespace qz::synth
