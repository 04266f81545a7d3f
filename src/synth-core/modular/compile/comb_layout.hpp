#pragma once
// The comb resonator's delay memory, planned when a patch compiles: the
// history capacity for the lowest fundamental a node may reach at a bounded
// internal sample rate, and the check that all comb histories of a patch fit
// 128 MiB for 64 voices at the highest internal rate. Any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/result.hpp"
#include "synth-core/modular/compile/node_laws.hpp"

namespace qz::synth {

inline constexpr double kCombMinimumSampleRate = 8000.0;
inline constexpr double kCombMaximumSampleRate = 1536000.0;
inline constexpr std::uint16_t kCombMinimumFrequencyHz[2] = {20, 1000};
inline constexpr std::uint64_t kCombGuardFrames = 4;
inline constexpr std::uint64_t kCombPlannedVoices = 64;
inline constexpr std::uint64_t kCombHistoryLimitBytes = 134'217'728;  // 128 MiB

enum class CombLayoutError : std::uint8_t {
  InvalidSampleRate = 0,
  InvalidMinimumFrequency = 1,
  HistoryCapacityOverflow = 2
};

std::string message(CombLayoutError error);

struct CombLayout {
  double sample_rate = 0;
  std::uint16_t minimum_frequency_hz = 0;
  std::uint64_t capacity = 0;  // frames: ceil(rate / minimum) + 4
  std::uint64_t bytes = 0;     // 8 per frame

  [[nodiscard]] static Result<CombLayout, CombLayoutError> make(double sample_rate, std::uint16_t minimum_frequency_hz);
  friend bool operator==(const CombLayout&, const CombLayout&) = default;
};

namespace comb_memory {
// The layout of a comb node at the internal rate; nothing for other nodes.
// The compiler has bounded both, so a refusal stops the process.
[[nodiscard]] std::optional<CombLayout> prepare_layout(const ExecutableNode& node, float internal_sample_rate);
}  // namespace comb_memory

namespace comb {
// Every comb node in order, at the highest internal rate and 64 voices;
// the first failure's text.
[[nodiscard]] Result<void, std::string> validate_nodes(std::span<const NodeSpec> nodes);
}  // namespace comb

}  // namespace qz::synth
