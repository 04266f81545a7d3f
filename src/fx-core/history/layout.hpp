#pragma once
// History ring sizing: a processor's fixed maximum delay times become ring
// lengths and an exact storage layout that the graph compiler admits before
// any audio runs; the banks build exactly those rings. Preparation side only.

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "fx-core/history/ring.hpp"

namespace qz::fx {

// Every ring carries this many samples beyond its delay time: the reads'
// look-ahead of two samples and the rounding up.
inline constexpr std::uint64_t kRingSlack = 3;
// A ring of this many samples or more has no addressable byte size.
inline constexpr std::uint64_t kRingLengthLimit = std::uint64_t{1} << 61;

struct RingSize {
  std::uint64_t length = 0;
  std::uint64_t bytes = 0;
  friend bool operator==(const RingSize&, const RingSize&) = default;
};

template <std::size_t N>
struct HistoryLayout {
  std::array<RingSize, N> rings{};
  std::uint64_t total_bytes = 0;
  std::uint64_t regions = 0;
};

namespace history {

// ceil(time x rate x 0.001) + 3 samples (a negative or NaN product counts
// as 0), 4 bytes each.
[[nodiscard]] Result<RingSize, dsp::StorageLayoutError> ring_size(double sample_rate, double time_ms) noexcept;

[[nodiscard]] Result<HistoryLayout<2>, dsp::StorageLayoutError> ring_pair_layout(double sample_rate, double time_a_ms,
                                                                                 double time_b_ms) noexcept;
[[nodiscard]] Result<HistoryLayout<4>, dsp::StorageLayoutError> ring_layout4(
    double sample_rate, const std::array<double, 4>& times_ms) noexcept;
[[nodiscard]] Result<HistoryLayout<6>, dsp::StorageLayoutError> ring_layout6(
    double sample_rate, const std::array<double, 6>& times_ms) noexcept;
[[nodiscard]] Result<HistoryLayout<8>, dsp::StorageLayoutError> ring_layout8(
    double sample_rate, const std::array<double, 8>& times_ms) noexcept;

}  // namespace history

}  // namespace qz::fx
