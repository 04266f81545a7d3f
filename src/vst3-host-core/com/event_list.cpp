#include "vst3-host-core/com/event_list.hpp"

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

IEventList* InputEventList::for_process() noexcept {
  std::lock_guard guard(lock.mutex);
  if (lock.poisoned || size == 0) return nullptr;
  return list();
}

}  // namespace qz::vst3_host
