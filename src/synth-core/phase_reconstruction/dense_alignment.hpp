#pragma once
// The dense alignment record of a moment source: the previous step's 42
// moment enclosures interleaved with the new block's 32 filtered values and
// their enclosures, so that the decimation reads one contiguous block of 32
// intervals ending in the step's first four. Copies fixed arrays on the
// render thread; no allocation.

#include <array>
#include <cstdint>
#include <expected>
#include <span>

#include "dsp-core/interval/real_interval.hpp"

namespace qz::synth {

inline constexpr std::size_t kDenseAlignmentHistory = 42;

struct DenseAlignmentRecord {
  std::array<dsp::RealInterval, 28> history_head{};  // h_0 .. h_27
  std::array<dsp::RealInterval, 4> step_head{};      // v_0 .. v_3
  std::array<dsp::RealInterval, 14> history_tail{};  // h_28 .. h_41
  std::array<double, 4> value_head{};                // s_0 .. s_3
  std::array<dsp::RealInterval, 28> step_tail{};     // v_4 .. v_31
  std::array<double, 28> value_tail{};               // s_4 .. s_31

  struct Error {
    std::uint64_t kind = 0;  // 0 a step value is not finite, 1 a step interval
    std::uint64_t index = 0;
    friend bool operator==(const Error&, const Error&) = default;
  };

  // The first non-finite value, then the first non-finite interval, is the
  // error; the history is copied unchecked.
  [[nodiscard]] static std::expected<DenseAlignmentRecord, Error> assemble(
      std::span<const dsp::RealInterval, kDenseAlignmentHistory> history, std::span<const double, 32> values,
      std::span<const dsp::RealInterval, 32> intervals) noexcept;
};

using DenseAlignmentError = DenseAlignmentRecord::Error;

}  // namespace qz::synth
