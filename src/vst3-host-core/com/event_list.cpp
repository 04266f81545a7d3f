/*
 * Keeps a plug-in's incoming events in a fixed array and offers them through a table of function
 * pointers. The table's entries turn the raw pointer back into the list, take its mutex and give
 * up when the lock is poisoned. Single events come in through push and sorted batches through
 * append_event; both end in insert_locked, which keeps the offset order. clear empties the list
 * for reuse, and for_process yields the pointer to pass on.
 */
#include "vst3-host-core/com/event_list.hpp"

#include <algorithm>

namespace qz::vst3_host {

using namespace vst3;

namespace {

InputEventList* list_of(void* p) { return com::from_primary<InputEventList>(p); }

const IEventListTable kTable{
    {[](void* p, TUID iid, void** obj) { return com::query(list_of(p), iid, obj, iid::IEventList); },
     [](void* p) { return com::add_ref(list_of(p)->count); }, [](void* p) { return com::release(list_of(p)); }},
    [](void* p) -> int32 {
      auto& l = *list_of(p);
      std::lock_guard guard(l.lock.mutex);
      return l.lock.poisoned ? 0 : static_cast<int32>(l.size);
    },
    [](void* p, int32 index, Event* e) -> tresult {
      if (e == nullptr || index < 0) return kInvalidArgument;
      auto& l = *list_of(p);
      std::lock_guard guard(l.lock.mutex);
      if (l.lock.poisoned) return kResultFalse;
      if (static_cast<std::size_t>(index) >= l.size) return kInvalidArgument;
      *e = l.events[static_cast<std::size_t>(index)];
      return kResultOk;
    },
    [](void* p, Event* e) -> tresult {
      if (e == nullptr) return kInvalidArgument;
      return list_of(p)->push(*e);
    },
};

}  // namespace

InputEventList* InputEventList::create(std::size_t capacity) {
  auto* l = new InputEventList;
  l->table = &kTable;
  // Resized rather than reserved, because insert_locked assigns to existing slots; size, not
  // events.size(), tells how many are in use.
  l->events.resize(capacity);
  return l;
}

void InputEventList::clear() noexcept {
  std::lock_guard guard(lock.mutex);
  if (!lock.poisoned) size = 0;
}

tresult InputEventList::push(const Event& event) noexcept {
  std::lock_guard guard(lock.mutex);
  if (lock.poisoned) return kResultFalse;
  return insert_locked(event);
}

// The caller must hold the lock. Later events move up one slot each until the place is found: with
// offsets 0, 10 and 20, a new 10 moves only the 20 and lands behind the old 10.
tresult InputEventList::insert_locked(const Event& event) noexcept {
  if (size == events.size()) return kOutOfMemory;
  std::size_t at = size;
  while (at > 0 && events[at - 1].sampleOffset > event.sampleOffset) {
    events[at] = events[at - 1];
    --at;
  }
  events[at] = event;
  ++size;
  return kResultOk;
}

Result<void, Vst3HostError> events::append_event(InputEventList& list, std::span<const RawEvent> events,
                                                 std::int64_t start, std::int64_t end) noexcept {
  const auto by_offset = [](const RawEvent& e, std::int64_t at) { return e.offset < at; };
  // With start 512 and end 1024, offsets 500, 512, 1000 and 1024 select the two middle events,
  // which are stored at 0 and 488.
  const auto first = std::lower_bound(events.begin(), events.end(), start, by_offset);
  const auto last = std::lower_bound(first, events.end(), end, by_offset);
  std::lock_guard guard(list.lock.mutex);
  if (list.lock.poisoned) return std::unexpected(Vst3HostError::plain(Vst3HostErrorKind::SharedProcessorUnavailable));
  // Checked for the whole batch beforehand, so the results ignored in the loop cannot be failures.
  if (list.events.size() - list.size < static_cast<std::size_t>(last - first)) {
    return std::unexpected(Vst3HostError::plain(Vst3HostErrorKind::EventInputStorageExceeded));
  }
  for (auto it = first; it != last; ++it) {
    Event e = it->event;
    e.sampleOffset = static_cast<int32>(it->offset - start);
    (void)list.insert_locked(e);
  }
  return {};
}

IEventList* InputEventList::for_process() noexcept {
  std::lock_guard guard(lock.mutex);
  if (lock.poisoned || size == 0) return nullptr;
  return list();
}

}  // namespace qz::vst3_host
