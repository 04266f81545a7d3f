/*
 * Sizes a comb's history from a sample rate and a lowest fundamental, with one formula used in two
 * settings. comb::validate_nodes works at the highest rate and adds up the bytes for the planned
 * voices over a patch's nodes, while CombLayout::make sizes a single history at the rate it is
 * given. Both check the minimum before dividing by it, and both add the guard frames after
 * rounding up. Nothing is kept between calls.
 */
#include "synth-core/modular/compile/comb_layout.hpp"

#include <cmath>

#include "base/check.hpp"

namespace qz::synth {
namespace {

// 2^64 is exact as a double, while the largest 64-bit integer is not, so the limit is this value
// with a strict less-than.
constexpr double kTwoTo64 = 18446744073709551616.0;

bool minimum_in_range(std::uint16_t hz) noexcept {
  return hz >= kCombMinimumFrequencyHz[0] && hz <= kCombMinimumFrequencyHz[1];
}

// ceil(rate / minimum) as frames, or nothing beyond 64 bits.
std::optional<std::uint64_t> frames_for(double rate, std::uint16_t minimum) noexcept {
  const double c = std::ceil(rate / minimum);
  // The negated form refuses a NaN as well as a large value; converting either to uint64_t would
  // be undefined behaviour.
  if (!(c < kTwoTo64)) return std::nullopt;
  return static_cast<std::uint64_t>(c);
}

}  // namespace

std::string message(CombLayoutError error) {
  switch (error) {
    case CombLayoutError::InvalidSampleRate: return "comb sample rate must be finite and in 8000..=1536000 Hz";
    case CombLayoutError::InvalidMinimumFrequency: return "comb construction minimum must be in 20..=1000 Hz";
    case CombLayoutError::HistoryCapacityOverflow:
      return "comb history capacity or byte count exceeds addressable memory";
  }
  QZ_UNREACHABLE("comb layout error");
}

Result<CombLayout, CombLayoutError> CombLayout::make(double sample_rate, std::uint16_t minimum_frequency_hz) {
  // A NaN compares false against both limits, so the range tests alone would let it through.
  if (!std::isfinite(sample_rate) || sample_rate < kCombMinimumSampleRate || sample_rate > kCombMaximumSampleRate) {
    return std::unexpected(CombLayoutError::InvalidSampleRate);
  }
  if (!minimum_in_range(minimum_frequency_hz)) return std::unexpected(CombLayoutError::InvalidMinimumFrequency);
  const auto c = frames_for(sample_rate, minimum_frequency_hz);
  std::uint64_t capacity = 0;
  // Keeping capacity below 2^61 means 8 * capacity cannot wrap. For 48000 Hz and 20 Hz this gives
  // 2400 + 4 = 2404 frames and 19232 bytes.
  if (!c || __builtin_add_overflow(*c, kCombGuardFrames, &capacity) || (capacity >> 61) != 0) {
    return std::unexpected(CombLayoutError::HistoryCapacityOverflow);
  }
  return CombLayout{sample_rate, minimum_frequency_hz, capacity, 8 * capacity};
}

namespace comb_memory {
std::optional<CombLayout> prepare_layout(const ExecutableNode& node, float internal_sample_rate) {
  if (node.kind.code != NodeKindCode::comb_resonator) return std::nullopt;
  auto layout = CombLayout::make(internal_sample_rate, node.kind.minimum_frequency_hz);
  QZ_CHECK(layout.has_value(), "prepared comb construction and bounded internal sample rate");
  return *layout;
}
}  // namespace comb_memory

namespace comb {
Result<void, std::string> validate_nodes(std::span<const NodeSpec> nodes) {
  std::uint64_t total = 0;
  for (const NodeSpec& node : nodes) {
    if (node.kind.code != NodeKindCode::comb_resonator) continue;
    const std::string prefix = "comb node " + std::to_string(node.id) + ": ";
    const std::uint16_t minimum = node.kind.minimum_frequency_hz;
    if (!minimum_in_range(minimum)) return std::unexpected(prefix + message(CombLayoutError::InvalidMinimumFrequency));
    // A minimum of 20 Hz gives 76800 + 4 = 76804 frames, 614432 bytes per voice and 39323648 bytes
    // for 64 voices.
    const auto c = frames_for(kCombMaximumSampleRate, minimum);
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
    if (!c || __builtin_add_overflow(*c, kCombGuardFrames, &frames) || __builtin_mul_overflow(frames, 8u, &bytes)) {
      return std::unexpected(prefix + message(CombLayoutError::HistoryCapacityOverflow));
    }
    std::uint64_t voices_bytes = 0;
    if (__builtin_mul_overflow(bytes, kCombPlannedVoices, &voices_bytes))
      return std::unexpected("comb history size overflow");
    if (__builtin_add_overflow(total, voices_bytes, &total)) return std::unexpected("comb history aggregate overflow");
    // The test runs inside the loop, so the number reported is the sum up to the node that crosses
    // the limit, not the whole patch's need.
    if (total > kCombHistoryLimitBytes) {
      return std::unexpected("comb histories require " + std::to_string(total) +
                             " bytes at maximum internal rate and voice capacity; limit is " +
                             std::to_string(kCombHistoryLimitBytes) + " bytes");
    }
  }
  return {};
}
}  // namespace comb

}  // namespace qz::synth
