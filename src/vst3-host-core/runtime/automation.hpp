#pragma once
// Sample-accurate parameter automation of one block: validation, where the
// renderer must cut a block so that every lane fits one 32-point queue per
// chunk, and the writing of a lane's points for one chunk.

#include <cstdint>
#include <span>

#include "base/result.hpp"
#include "vst3-host-core/com/parameter_changes.hpp"
#include "vst3-host-core/model/host_error.hpp"

namespace qz::vst3_host {

struct AutomationPoint {
  std::uint64_t offset = 0;  // frames from the start of the block
  double value = 0.0;        // normalized 0..1
};

struct AutomationLane {
  std::uint32_t id = 0;
  std::span<const AutomationPoint> points;
};

// Borrowed for one block; the lanes in ascending parameter id order.
using AutomationLanes = std::span<const AutomationLane>;

inline constexpr std::uint16_t kMaxAutomationLanes = 128;

namespace automation {

[[nodiscard]] Result<AutomationLanes, AutomationError> validate_lanes(AutomationLanes lanes, std::uint64_t frames,
                                                                      std::uint64_t lane_limit);
[[nodiscard]] std::uint64_t next_split(AutomationLanes lanes, std::uint64_t candidate_end,
                                       std::uint64_t position) noexcept;
[[nodiscard]] Result<void, AutomationError> write_chunk(AutomationLanes lanes, InputParameterChanges& changes,
                                                        std::uint64_t start, std::uint64_t end) noexcept;
[[nodiscard]] double value_at(std::span<const AutomationPoint> points, std::uint64_t position, std::size_t k) noexcept;
[[nodiscard]] bool has_lane(AutomationLanes lanes, std::uint32_t id) noexcept;

}  // namespace automation

}  // namespace qz::vst3_host
