#pragma once
// The input event list of one instance: room for its events reserved when
// the instance is created; a full list refuses further events.

#include <atomic>
#include <cstdint>
#include <vector>

#include <span>

#include "base/result.hpp"
#include "platform/vst3/vst3.hpp"
#include "vst3-host-core/com/com_object.hpp"
#include "vst3-host-core/model/host_error.hpp"

namespace qz::vst3_host {

inline constexpr std::size_t kInstanceEvents = 256;

// A ready-made event for an event input bus, at its offset in the block.
struct RawEvent {
  std::int64_t offset = 0;
  vst3::Event event{};
};

struct InputEventList {
  const vst3::IEventListTable* table;
  std::atomic<std::int64_t> count{1};
  com::PoisonLock lock;
  std::vector<vst3::Event> events;  // capacity reserved at creation, never grown
  std::size_t size = 0;

  static InputEventList* create(std::size_t capacity);
  void clear() noexcept;
  // Inserted after every event at or before its offset, so the list stays
  // in offset order with equal offsets in arrival order. kOutOfMemory when
  // full, kResultFalse on a poisoned lock.
  vst3::tresult push(const vst3::Event& event) noexcept;
  // The list for ProcessData.inputEvents: null while it is empty.
  vst3::IEventList* for_process() noexcept;
  vst3::IEventList* list() noexcept { return reinterpret_cast<vst3::IEventList*>(&table); }
  vst3::tresult insert_locked(const vst3::Event& event) noexcept;
};

namespace events {
// Appends the events (sorted by block offset) whose offset lies in
// start..end - 1, each at its offset from the chunk start, all or none:
// 22 when the list lacks room for them, 47 on a poisoned list.
[[nodiscard]] Result<void, Vst3HostError> append_event(InputEventList& list, std::span<const RawEvent> events,
                                                       std::int64_t start, std::int64_t end) noexcept;
}  // namespace events

}  // namespace qz::vst3_host
