/*
 * Holds the parameter changes a host passes to a plug-in, as a list of queues allocated up front
 * and reused. The host fills queues through write_lane, write_controller_lane or write_point,
 * hands the list over with changes_for_process and empties it with clear_changes; the plug-in
 * reads it through the two function tables. The first `used` queues are the visible ones, and the
 * rest are spare. Where both locks are needed, the list's is taken before a queue's, and new code
 * must keep that order to avoid deadlock.
 */
#include "vst3-host-core/com/parameter_changes.hpp"

#include <cstdio>
#include <cstdlib>

namespace qz::vst3_host {

using namespace vst3;

namespace {

// The plug-in's pointer is the address of the object's table member, as as_interface makes it;
// this goes back from there to the object.
InputParamValueQueue* queue_of(void* p) { return com::from_primary<InputParamValueQueue>(p); }
InputParameterChanges* changes_of(void* p) { return com::from_primary<InputParameterChanges>(p); }
IParamValueQueue* as_interface(InputParamValueQueue* q) { return reinterpret_cast<IParamValueQueue*>(&q->table); }

// The entries are matched to the table's fields by position, so their order is part of the binary
// interface. A poisoned queue reads as empty with id 0.
const IParamValueQueueTable kQueueTable{
    {[](void* p, TUID iid, void** obj) { return com::query(queue_of(p), iid, obj, iid::IParamValueQueue); },
     [](void* p) { return com::add_ref(queue_of(p)->count); }, [](void* p) { return com::release(queue_of(p)); }},
    [](void* p) -> ParamID {
      auto& q = *queue_of(p);
      std::lock_guard guard(q.lock.mutex);
      return q.lock.poisoned ? 0 : q.id;
    },
    [](void* p) -> int32 {
      auto& q = *queue_of(p);
      std::lock_guard guard(q.lock.mutex);
      return q.lock.poisoned ? 0 : static_cast<int32>(q.size);
    },
    [](void* p, int32 index, int32* offset, ParamValue* value) -> tresult {
      // Checked before the lock, since these need no queue state. The upper bound depends on size
      // and has to wait for the lock.
      if (offset == nullptr || value == nullptr || index < 0) return kInvalidArgument;
      auto& q = *queue_of(p);
      std::lock_guard guard(q.lock.mutex);
      if (q.lock.poisoned) return kResultFalse;
      if (static_cast<std::size_t>(index) >= q.size) return kInvalidArgument;
      *offset = q.points[static_cast<std::size_t>(index)].offset;
      *value = q.points[static_cast<std::size_t>(index)].value;
      return kResultOk;
    },
    [](void* p, int32 offset, ParamValue value, int32* index) -> tresult {
      auto& q = *queue_of(p);
      std::lock_guard guard(q.lock.mutex);
      if (q.lock.poisoned) return kResultFalse;
      if (q.size == kQueuePoints) return kOutOfMemory;
      // Points are appended in call order, a negative offset becoming 0. The index reported is the
      // slot just filled, so it is read before size grows.
      q.points[q.size] = {offset < 0 ? 0 : offset, value};
      if (index != nullptr) *index = static_cast<int32>(q.size);
      ++q.size;
      return kResultOk;
    },
};

// Queue pointers are returned without an added reference: they stay owned by the list, and a
// caller that keeps one must add its own.
const IParameterChangesTable kChangesTable{
    {[](void* p, TUID iid, void** obj) { return com::query(changes_of(p), iid, obj, iid::IParameterChanges); },
     [](void* p) { return com::add_ref(changes_of(p)->count); }, [](void* p) { return com::release(changes_of(p)); }},
    [](void* p) -> int32 {
      auto& c = *changes_of(p);
      std::lock_guard guard(c.lock.mutex);
      return c.lock.poisoned ? 0 : static_cast<int32>(c.used);
    },
    [](void* p, int32 index) -> IParamValueQueue* {
      auto& c = *changes_of(p);
      std::lock_guard guard(c.lock.mutex);
      if (c.lock.poisoned || index < 0 || static_cast<std::size_t>(index) >= c.used) return nullptr;
      return as_interface(c.queues[static_cast<std::size_t>(index)]);
    },
    [](void* p, const ParamID* id, int32* index) -> IParamValueQueue* {
      if (id == nullptr) return nullptr;
      auto& c = *changes_of(p);
      std::lock_guard guard(c.lock.mutex);
      if (c.lock.poisoned) return nullptr;
      // An id already in use gets its existing queue back, so repeated calls for one parameter do
      // not use up spares.
      for (std::size_t i = 0; i < c.used; ++i) {
        auto* q = c.queues[i];
        std::lock_guard queue_guard(q->lock.mutex);
        if (!q->lock.poisoned && q->id == *id) {
          if (index != nullptr) *index = static_cast<int32>(i);
          return as_interface(q);
        }
      }
      // The vector never grows after reservation, so its size is the limit on parameters per call.
      if (c.used == c.queues.size()) return nullptr;
      auto* q = c.queues[c.used];
      {
        std::lock_guard queue_guard(q->lock.mutex);
        q->id = *id;
        // A spare queue can still hold points, for example from a write_lane that ran out of room,
        // so its size is reset when it is taken.
        q->size = 0;
      }
      if (index != nullptr) *index = static_cast<int32>(c.used);
      ++c.used;
      return as_interface(q);
    },
};

}  // namespace

InputParameterChanges::~InputParameterChanges() {
  // Drops only the list's own reference; queues are counted separately from the list.
  for (auto* q : queues) com::release(q);
}

namespace params {

InputParameterChanges* reserve_queues(std::size_t count) {
  try {
    auto* changes = new InputParameterChanges;
    changes->table = &kChangesTable;
    // Reserving first means push_back cannot throw, so no queue is lost between its creation and
    // its being stored.
    changes->queues.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      auto* q = new InputParamValueQueue;
      q->table = &kQueueTable;
      changes->queues.push_back(q);
    }
    return changes;
  } catch (...) {
    // Running out of memory ends the process here; try_reserve_queues is the variant that reports
    // it as null.
    std::fputs("reserve host parameter queues\n", stderr);
    std::abort();
  }
}

InputParameterChanges* try_reserve_queues(std::size_t count) noexcept {
  InputParameterChanges* changes = nullptr;
  try {
    changes = new InputParameterChanges;
    changes->table = &kChangesTable;
    changes->queues.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      auto* q = new InputParamValueQueue;
      q->table = &kQueueTable;
      changes->queues.push_back(q);
    }
    return changes;
  } catch (...) {
    // Releasing the half-built list also releases the queues already stored in it, through the
    // destructor.
    if (changes != nullptr) com::release(changes);
    return nullptr;
  }
}

// Turns stepwise controller events into points that a plug-in may interpolate between. `events`
// must be in position order, and those from `first` on must not lie before chunk_start. Returns
// false, with nothing written, if the points exceed one queue.
bool write_controller_lane(InputParameterChanges& c, ParamID id, std::span<const ControllerPoint> events,
                           std::size_t first, std::uint64_t chunk_start) noexcept {
  std::array<QueuePoint, kQueuePoints + 1> points{};
  std::size_t n = 0;
  const auto add = [&](std::uint64_t position, double value) {
    // n keeps counting past the array, so an overflow is noticed afterwards without writing out of
    // bounds.
    if (n < points.size()) points[n] = {static_cast<std::int32_t>(position - chunk_start), value};
    ++n;
  };
  for (std::size_t i = first; i < events.size(); ++i) {
    const ControllerPoint& e = events[i];
    // Repeats the old value one frame before a change, so it holds until then instead of ramping.
    // With chunk_start 256 and events 0.2 at 250 and 0.8 at 260, `first` being 1, the points are
    // 0.2 at offset 3 and 0.8 at offset 4. Adjacent events need no such point, and an event at
    // chunk_start has no earlier frame in the chunk.
    if (i > 0 && e.position > chunk_start && events[i - 1].position + 1 < e.position) {
      add(e.position - 1, events[i - 1].value);
    }
    add(e.position, e.value);
  }
  if (n > kQueuePoints) return false;
  return write_lane(c, id, std::span(points.data(), n));
}

// Keeps the queues and their memory for the next call; only the sizes and the used count go back
// to zero.
void clear_changes(InputParameterChanges& c) noexcept {
  std::lock_guard guard(c.lock.mutex);
  if (c.lock.poisoned) return;
  for (std::size_t i = 0; i < c.used; ++i) {
    auto* q = c.queues[i];
    std::lock_guard queue_guard(q->lock.mutex);
    if (!q->lock.poisoned) q->size = 0;
  }
  c.used = 0;
}

// Takes a new queue without looking for the id, so writing one id twice gives two queues.
bool write_lane(InputParameterChanges& c, ParamID id, std::span<const QueuePoint> points) noexcept {
  std::lock_guard guard(c.lock.mutex);
  if (c.lock.poisoned || c.used == c.queues.size()) return false;
  auto* q = c.queues[c.used];
  std::lock_guard queue_guard(q->lock.mutex);
  if (q->lock.poisoned) return false;
  q->id = id;
  q->size = 0;
  for (const auto& point : points) {
    // `used` has not been raised yet, so a queue that overflows stays invisible to the plug-in.
    if (q->size == kQueuePoints) return false;
    q->points[q->size++] = point;
  }
  ++c.used;
  return true;
}

// Adds to the id's queue if it has one, otherwise takes a spare. `limit` caps the queues in use
// for new ids only; beyond it the point is dropped silently.
void write_point(InputParameterChanges& c, ParamID id, double value, std::int32_t offset, std::size_t limit) noexcept {
  std::lock_guard guard(c.lock.mutex);
  if (c.lock.poisoned) return;
  for (std::size_t i = 0; i < c.used; ++i) {
    auto* q = c.queues[i];
    std::lock_guard queue_guard(q->lock.mutex);
    if (q->lock.poisoned || q->id != id) continue;
    // Only the last point is compared, so callers should write offsets in ascending order.
    if (q->size > 0 && q->points[q->size - 1].offset == offset) {
      q->points[q->size - 1].value = value;
    } else if (q->size < kQueuePoints) {
      q->points[q->size++] = {offset, value};
    } else {
      // A full queue gives up its last point, so the newest value still reaches the plug-in.
      q->points[q->size - 1] = {offset, value};
    }
    return;
  }
  if (c.used < std::min(limit, c.queues.size())) {
    auto* q = c.queues[c.used];
    std::lock_guard queue_guard(q->lock.mutex);
    q->id = id;
    q->points[0] = {offset, value};
    q->size = 1;
    ++c.used;
  }
}

IParameterChanges* changes_for_process(InputParameterChanges& c) noexcept {
  std::lock_guard guard(c.lock.mutex);
  // With nothing to report the plug-in gets a null list. Otherwise the pointer is borrowed,
  // without an added reference, so the list must outlive the process call.
  if (c.lock.poisoned || c.used == 0) return nullptr;
  return reinterpret_cast<IParameterChanges*>(&c.table);
}

}  // namespace params

}  // namespace qz::vst3_host
