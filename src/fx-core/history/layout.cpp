/*
 * Turns delay times in milliseconds into ring lengths and byte counts, and builds banks of rings
 * from the result. The entry points for two to eight rings forward to one template, which sizes
 * the rings in order and stops at the first error, so a caller gets a complete layout or none. The
 * bank functions read only the lengths, so the layout must be computed first: a default one has
 * zero lengths, which the ring constructor's check rejects.
 */
#include "fx-core/history/layout.hpp"

#include <cmath>
#include <utility>

namespace qz::fx {

namespace {

template <std::size_t N>
std::array<HistoryRing, N> bank(const HistoryLayout<N>& layout) {
  // HistoryRing has no default constructor, so the array cannot be filled in a loop; the index
  // pack expands to one constructor call per ring in a single braced list.
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<HistoryRing, N>{HistoryRing(layout.rings[I].length)...};
  }
  (std::make_index_sequence<N>{});
}

}  // namespace

std::array<HistoryRing, 2> HistoryRing::bank2(const HistoryLayout<2>& layout) { return bank(layout); }
std::array<HistoryRing, 4> HistoryRing::bank4(const HistoryLayout<4>& layout) { return bank(layout); }
std::array<HistoryRing, 6> HistoryRing::bank6(const HistoryLayout<6>& layout) { return bank(layout); }
std::array<HistoryRing, 8> HistoryRing::bank8(const HistoryLayout<8>& layout) { return bank(layout); }

}  // namespace qz::fx

namespace qz::fx::history {

namespace {

template <std::size_t N>
Result<HistoryLayout<N>, dsp::StorageLayoutError> layout_of(double sample_rate,
                                                            const std::array<double, N>& times_ms) noexcept {
  HistoryLayout<N> layout;
  for (std::size_t i = 0; i < N; ++i) {
    const auto size = ring_size(sample_rate, times_ms[i]);
    if (!size) return std::unexpected(size.error());
    layout.rings[i] = *size;
    // A ring takes less than 2^63 bytes, so two always fit in the 64-bit sum; from the third on it
    // could wrap.
    if (__builtin_add_overflow(layout.total_bytes, size->bytes, &layout.total_bytes)) {
      return std::unexpected(dsp::StorageLayoutError::CapacityOverflow);
    }
    layout.regions += size->length != 0;
  }
  return layout;
}

}  // namespace

Result<RingSize, dsp::StorageLayoutError> ring_size(double sample_rate, double time_ms) noexcept {
  double samples = time_ms * sample_rate * 0.001;
  // Written as a negation so that NaN, which fails every comparison, also becomes 0. For 0.5 ms at
  // 44100 Hz the product 22.05 rounds up to 23, giving 26 samples and 104 bytes.
  if (!(samples > 0.0)) samples = 0.0;
  samples = std::ceil(samples);
  constexpr double kLimit = static_cast<double>(kRingLengthLimit);
  // Tested before the cast, because converting a double beyond the integer's range is undefined;
  // an infinite product ends here too.
  if (!(samples < kLimit)) return std::unexpected(dsp::StorageLayoutError::CapacityOverflow);
  const std::uint64_t length = static_cast<std::uint64_t>(samples) + kRingSlack;
  if (length >= kRingLengthLimit) return std::unexpected(dsp::StorageLayoutError::CapacityOverflow);
  return RingSize{length, length * sizeof(float)};
}

Result<HistoryLayout<2>, dsp::StorageLayoutError> ring_pair_layout(double sample_rate, double time_a_ms,
                                                                   double time_b_ms) noexcept {
  return layout_of<2>(sample_rate, {time_a_ms, time_b_ms});
}

Result<HistoryLayout<4>, dsp::StorageLayoutError> ring_layout4(double sample_rate,
                                                               const std::array<double, 4>& times_ms) noexcept {
  return layout_of(sample_rate, times_ms);
}

Result<HistoryLayout<6>, dsp::StorageLayoutError> ring_layout6(double sample_rate,
                                                               const std::array<double, 6>& times_ms) noexcept {
  return layout_of(sample_rate, times_ms);
}

Result<HistoryLayout<8>, dsp::StorageLayoutError> ring_layout8(double sample_rate,
                                                               const std::array<double, 8>& times_ms) noexcept {
  return layout_of(sample_rate, times_ms);
}

}  // namespace qz::fx::history
