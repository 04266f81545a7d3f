#pragma once
// The input parameter changes handed to every process call: a fixed number
// of queues reserved up front, each with room for exactly 32 points, so
// that filling them on the audio thread never allocates.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/vst3/vst3.hpp"
#include "vst3-host-core/com/com_object.hpp"

namespace qz::vst3_host {

inline constexpr std::size_t kQueuePoints = 32;
inline constexpr std::size_t kInstanceQueues = 256;

struct QueuePoint {
  std::int32_t offset = 0;
  double value = 0.0;
};

struct InputParamValueQueue {
  const vst3::IParamValueQueueTable* table;
  std::atomic<std::int64_t> count{1};
  com::PoisonLock lock;
  vst3::ParamID id = 0;
  std::array<QueuePoint, kQueuePoints> points{};
  std::size_t size = 0;
};

struct InputParameterChanges {
  const vst3::IParameterChangesTable* table;
  std::atomic<std::int64_t> count{1};
  com::PoisonLock lock;
  std::vector<InputParamValueQueue*> queues;
  std::size_t used = 0;

  ~InputParameterChanges();
};

namespace params {

[[nodiscard]] InputParameterChanges* reserve_queues(std::size_t count);
// The same; none when the memory cannot be had.
[[nodiscard]] InputParameterChanges* try_reserve_queues(std::size_t count) noexcept;
void clear_changes(InputParameterChanges& changes) noexcept;
// Takes the next reserved queue for the points; false when none is left or
// more than 32 points would be needed (nothing is then exposed).
[[nodiscard]] bool write_lane(InputParameterChanges& changes, vst3::ParamID id,
                              std::span<const QueuePoint> points) noexcept;
// One controller event of a mapped parameter: its position in the block.
struct ControllerPoint {
  std::uint64_t position = 0;
  double value = 0.0;
};
// Writes events[first..] (all in the chunk starting at `chunk_start`) as
// steps: a change more than one sample after the previous one (events[first
// - 1] may be that one) is preceded by a hold point of the previous value.
// False as write_lane.
[[nodiscard]] bool write_controller_lane(InputParameterChanges& changes, vst3::ParamID id,
                                         std::span<const ControllerPoint> events, std::size_t first,
                                         std::uint64_t chunk_start) noexcept;
void write_point(InputParameterChanges& changes, vst3::ParamID id, double value, std::int32_t offset,
                 std::size_t limit) noexcept;
[[nodiscard]] vst3::IParameterChanges* changes_for_process(InputParameterChanges& changes) noexcept;

}  // namespace params

}  // namespace qz::vst3_host
