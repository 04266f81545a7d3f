/*
 * Records the events and parameter points a plug-in emits, over many blocks, in storage reserved
 * by build. begin_block opens the stores and sets the block's start and length; the plug-in then
 * adds through the function tables, which check each entry and turn its offset into an absolute
 * position. finish_block closes the stores and sorts what has gathered, and reset empties them but
 * keeps the reservations. load_event_output_buses must run before the first block, or events are
 * refused for want of a known bus. Event and parameter stores have separate locks.
 */
#include "vst3-host-core/com/output_capture.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "vst3-host-core/bundle/inspect.hpp"

namespace qz::vst3_host {

using namespace vst3;

namespace {

// The payloads of the event kinds the shared declarations do not spell out.
struct PolyPressurePayload {
  int16 channel;
  int16 pitch;
  float pressure;
  int32 noteId;
};
struct ExpressionValuePayload {
  uint32 typeId;
  int32 noteId;
  double value;
};
struct ExpressionTextPayload {
  uint32 typeId;
  int32 noteId;
  uint32 textLen;
  const TChar* text;
};
struct ChordPayload {
  int16 root;
  int16 bassNote;
  int16 mask;
  uint16 textLen;
  const TChar* text;
};
struct ScalePayload {
  int16 root;
  int16 mask;
  uint16 textLen;
  const TChar* text;
};
// The byte copies below depend on these layouts, padding included: ExpressionTextPayload has three
// 4-byte fields, 4 bytes of padding and an 8-byte pointer, 24 in all.
static_assert(sizeof(ExpressionTextPayload) == 24 && sizeof(ChordPayload) == 16 && sizeof(ScalePayload) == 16);

constexpr uint16 kData = 2, kPolyPressure = 3, kExpressionValue = 4, kExpressionText = 5, kChord = 6, kScale = 7,
                 kExpressionInt = 8;

// Copies bytes because the shared Event has no member of type P. The layout of P must match the
// event data that starts at noteOn.
template <class P>
P payload(const Event& e) noexcept {
  P p;
  std::memcpy(&p, &e.noteOn, sizeof p);
  return p;
}
// Overwrites the first sizeof(P) bytes of the event data and leaves the rest of the event as it
// was.
template <class P>
void set_payload(Event& e, const P& p) noexcept {
  std::memcpy(&e.noteOn, &p, sizeof p);
}

// Stops at the maximum instead of wrapping, so a large count cannot turn into a small one.
void bump(std::uint64_t& counter) noexcept {
  if (counter != UINT64_MAX) ++counter;
}

// NaN fails both comparisons and so counts as out of range, which spares callers a separate check.
bool unit_range(double v) noexcept { return v >= 0.0 && v <= 1.0; }

Vst3HostError unavailable() { return Vst3HostError::plain(Vst3HostErrorKind::SharedProcessorUnavailable); }

OutputEventList* event_list_of(void* p) { return com::from_primary<OutputEventList>(p); }
OutputParamValueQueue* queue_of(void* p) { return com::from_primary<OutputParamValueQueue>(p); }
OutputParameterChanges* changes_of(void* p) { return com::from_primary<OutputParameterChanges>(p); }

const IEventListTable kEventListTable{
    {[](void* p, TUID iid, void** obj) { return com::query(event_list_of(p), iid, obj, iid::IEventList); },
     [](void* p) { return com::add_ref(event_list_of(p)->count); },
     [](void* p) { return com::release(event_list_of(p)); }},
    [](void* p) -> int32 {
      auto& s = event_list_of(p)->store;
      std::lock_guard guard(s.lock.mutex);
      if (s.lock.poisoned || !s.open) return 0;
      // Counts the open block's events only; those of earlier blocks lie before chunk_first.
      return static_cast<int32>(s.events.size() - s.chunk_first);
    },
    [](void* p, int32 index, Event* e) -> tresult {
      if (e == nullptr || index < 0) return kInvalidArgument;
      auto& s = event_list_of(p)->store;
      std::lock_guard guard(s.lock.mutex);
      if (s.lock.poisoned) return kResultFalse;
      // The plug-in's index starts at 0 in each block: with chunk_first 40, index 2 reads entry
      // 42.
      const std::size_t at = s.chunk_first + static_cast<std::size_t>(index);
      if (!s.open || at >= s.events.size()) return kInvalidArgument;
      *e = s.events[at].event;
      return kResultOk;
    },
    [](void* p, Event* e) -> tresult {
      auto& s = event_list_of(p)->store;
      std::lock_guard guard(s.lock.mutex);
      if (s.lock.poisoned) return kResultFalse;
      // Raises exactly one counter, chosen by the result, for each refused event. A poisoned lock
      // returns earlier and is not counted.
      const auto refuse = [&](tresult r) {
        bump(r == kNotImplemented ? s.rejected.second
             : r == kOutOfMemory  ? s.rejected.out_of_memory
                                  : s.rejected.invalid);
        return r;
      };
      // The null test must come first, as the others read the event. Offsets must lie inside the
      // block: with length 512 the last valid one is 511.
      if (e == nullptr || !s.open || e->sampleOffset < 0 ||
          static_cast<std::uint64_t>(e->sampleOffset) >= s.chunk_length || e->busIndex < 0) {
        return refuse(kInvalidArgument);
      }
      // The binary search needs the buses in index order, which load_event_output_buses sets up.
      // It may land on a higher index when the wanted one is absent, hence the equality test after
      // it.
      const auto bus = std::lower_bound(s.buses.begin(), s.buses.end(), static_cast<std::uint32_t>(e->busIndex),
                                        [](const EventBusInfo& b, std::uint32_t i) { return b.index < i; });
      if (bus == s.buses.end() || bus->index != static_cast<std::uint32_t>(e->busIndex))
        return refuse(kInvalidArgument);
      // Tested before accept_event, which copies text and bytes into the arenas; an event without
      // a slot must not use up their space.
      if (s.events.size() >= s.capacity) return refuse(kOutOfMemory);
      auto accepted = outputevents::accept_event(s, *e, bus->channels);
      if (!accepted) return refuse(accepted.error());
      // The store only grows until it is reset, so this number is unique and can break ties in the
      // later sort. The event itself keeps its offset within the block.
      const std::uint64_t arrival = s.events.size();
      s.events.push_back({*accepted, s.chunk_start + static_cast<std::uint64_t>(e->sampleOffset), arrival});
      return kResultOk;
    },
};

const IParamValueQueueTable kQueueTable{
    {[](void* p, TUID iid, void** obj) { return com::query(queue_of(p), iid, obj, iid::IParamValueQueue); },
     [](void* p) { return com::add_ref(queue_of(p)->count); }, [](void* p) { return com::release(queue_of(p)); }},
    [](void* p) -> ParamID {
      auto& q = *queue_of(p);
      std::lock_guard guard(q.store->lock.mutex);
      // Queue objects exist for every slot from build on, so the plug-in can hold one whose slot
      // is not in use at the moment.
      if (q.store->lock.poisoned || q.index >= q.store->queues.size()) return 0;
      return q.store->queues[q.index].id;
    },
    [](void* p) -> int32 {
      auto& q = *queue_of(p);
      std::lock_guard guard(q.store->lock.mutex);
      if (q.store->lock.poisoned || q.index >= q.store->queues.size()) return 0;
      return q.store->queues[q.index].count;
    },
    [](void* p, int32 index, int32* offset, ParamValue* value) -> tresult {
      if (offset == nullptr || value == nullptr || index < 0) return kInvalidArgument;
      auto& q = *queue_of(p);
      auto& s = *q.store;
      std::lock_guard guard(s.lock.mutex);
      if (s.lock.poisoned) return kResultFalse;
      if (q.index >= s.queues.size() || !s.open || index >= s.queues[q.index].count) return kInvalidArgument;
      // Points are stored in order of arrival but linked in order of position, so the index is
      // reached by following the links from the first point.
      std::optional<std::uint32_t> at = s.queues[q.index].first;
      for (int32 i = 0; i < index && at; ++i) at = s.points[*at].next;
      if (!at) return kInvalidArgument;
      *offset = static_cast<int32>(s.points[*at].position - s.chunk_start);
      *value = s.points[*at].value;
      return kResultOk;
    },
    [](void* p, int32 offset, ParamValue value, int32* index) -> tresult {
      auto& q = *queue_of(p);
      auto& s = *q.store;
      std::lock_guard guard(s.lock.mutex);
      if (s.lock.poisoned) return kResultFalse;
      // Values outside 0 to 1 are refused here rather than clamped.
      if (q.index >= s.queues.size() || !s.open || offset < 0 || static_cast<std::uint64_t>(offset) >= s.chunk_length ||
          !unit_range(value)) {
        bump(s.rejected.invalid);
        return kInvalidArgument;
      }
      CaptureQueue& queue = s.queues[q.index];
      const std::uint64_t position = s.chunk_start + static_cast<std::uint64_t>(offset);
      const auto answer = [&](int32 rank) {
        if (index != nullptr) *index = rank;
        return kResultOk;
      };
      // A point at the last position only replaces the value, so it succeeds even when the store
      // is full.
      if (queue.last && s.points[*queue.last].position == position) {
        s.points[*queue.last].value = value;
        return answer(queue.count - 1);
      }
      // Where the new point goes: after `before` (none: at the front).
      std::optional<std::uint32_t> before;
      int32 rank = 0;
      // Points sent in ascending order are appended without walking the list, and the rank is the
      // old count.
      if (!queue.last || s.points[*queue.last].position < position) {
        before = queue.last;
        rank = queue.count;
      } else {
        // Looks for the first point at or beyond the position. With offsets 10 and 30, adding 20
        // stops at the 30 with before on the 10 and rank 1. An equal offset replaces the value and
        // adds nothing.
        for (std::optional<std::uint32_t> at = queue.first; at; at = s.points[*at].next, ++rank) {
          if (s.points[*at].position == position) {
            s.points[*at].value = value;
            return answer(rank);
          }
          if (s.points[*at].position > position) break;
          before = at;
        }
      }
      // The capacity is shared by all queues and by all blocks since the last reset, because
      // finish_block keeps the points.
      if (s.points.size() >= s.capacity) {
        bump(s.rejected.out_of_memory);
        return kOutOfMemory;
      }
      const auto added = static_cast<std::uint32_t>(s.points.size());
      // The new point takes over its predecessor's link, or the queue's old head when it goes to
      // the front.
      const std::optional<std::uint32_t> after = before ? s.points[*before].next : queue.first;
      s.points.push_back({after, position, value, queue.id, s.points.size()});
      if (before) {
        s.points[*before].next = added;
      } else {
        queue.first = added;
      }
      // Without a successor the new point is the tail. The two shortcuts above compare with the
      // tail, so it has to be the latest position.
      if (!after) queue.last = added;
      ++queue.count;
      return answer(rank);
    },
};

const IParameterChangesTable kChangesTable{
    {[](void* p, TUID iid, void** obj) { return com::query(changes_of(p), iid, obj, iid::IParameterChanges); },
     [](void* p) { return com::add_ref(changes_of(p)->count); }, [](void* p) { return com::release(changes_of(p)); }},
    [](void* p) -> int32 {
      auto& c = *changes_of(p);
      std::lock_guard guard(c.store->lock.mutex);
      return c.store->lock.poisoned ? 0 : static_cast<int32>(c.store->queues.size());
    },
    [](void* p, int32 index) -> IParamValueQueue* {
      auto& c = *changes_of(p);
      std::lock_guard guard(c.store->lock.mutex);
      if (c.store->lock.poisoned || index < 0 || static_cast<std::size_t>(index) >= c.store->queues.size())
        return nullptr;
      // The store never has more queues than there are prebuilt objects, so an index valid for one
      // is valid for the other.
      return reinterpret_cast<IParamValueQueue*>(&c.queues[static_cast<std::size_t>(index)]->table);
    },
    [](void* p, const ParamID* id, int32* index) -> IParamValueQueue* {
      auto& c = *changes_of(p);
      auto& s = *c.store;
      std::lock_guard guard(s.lock.mutex);
      if (s.lock.poisoned) return nullptr;
      if (id == nullptr || !s.open) {
        bump(s.rejected.invalid);
        return nullptr;
      }
      // A parameter has one queue per block; asking again for the same id returns the queue it
      // already has.
      std::size_t at = 0;
      while (at < s.queues.size() && s.queues[at].id != *id) ++at;
      if (at == s.queues.size()) {
        // Limits the number of different parameters in one block, as begin_block clears the
        // queues.
        if (s.queues.size() >= s.queue_count) {
          bump(s.rejected.second);
          return nullptr;
        }
        s.queues.push_back({std::nullopt, std::nullopt, *id, 0});
      }
      if (index != nullptr) *index = static_cast<int32>(at);
      return reinterpret_cast<IParamValueQueue*>(&c.queues[at]->table);
    },
};

void reset_events(OutputEventStore& s) noexcept {
  std::lock_guard guard(s.lock.mutex);
  if (s.lock.poisoned) return;
  // Clearing keeps the reserved capacity, which capture relies on. The events go together with the
  // bytes and texts they point into.
  s.events.clear();
  s.bytes.clear();
  s.texts.clear();
  s.open = false;
  s.chunk_first = 0;
  s.rejected = {};
}

void reset_points(OutputParamStore& s) noexcept {
  std::lock_guard guard(s.lock.mutex);
  if (s.lock.poisoned) return;
  s.points.clear();
  s.queues.clear();
  s.open = false;
  s.rejected = {};
}

}  // namespace

OutputParameterChanges::~OutputParameterChanges() {
  // A queue that the plug-in still holds survives on its own count and keeps the shared store
  // alive with it.
  for (auto* q : queues) com::release(q);
}

// Leaves the source's pointers null, so its destructor does not release the lists that now belong
// here.
OutputCapture::OutputCapture(OutputCapture&& other) noexcept
    : settings(std::move(other.settings)),
      completed(other.completed),
      events(std::exchange(other.events, nullptr)),
      parameters(std::exchange(other.parameters, nullptr)) {}

OutputCapture& OutputCapture::operator=(OutputCapture&& other) noexcept {
  // Without this test, assigning an object to itself would release the very lists it is about to
  // take over.
  if (this != &other) {
    if (events != nullptr) com::release(events);
    if (parameters != nullptr) com::release(parameters);
    settings = std::move(other.settings);
    completed = other.completed;
    events = std::exchange(other.events, nullptr);
    parameters = std::exchange(other.parameters, nullptr);
  }
  return *this;
}

OutputCapture::~OutputCapture() {
  if (events != nullptr) com::release(events);
  if (parameters != nullptr) com::release(parameters);
}

Result<std::optional<OutputCapture>, Vst3HostError> output_capture::build(OutputCaptureSettings s) {
  // Puts equal indices side by side, which the adjacent_find below needs to detect duplicates.
  std::sort(s.event_buses.begin(), s.event_buses.end());
  const bool no_buses = s.event_buses.empty();
  // Settings must come in matching pairs: buses with an event capacity, queues with a point
  // capacity, neither alone. Room for data or text may be zero beside buses, but makes no sense
  // without them.
  const bool invalid =
      no_buses != (s.event_capacity == 0) || (no_buses && (s.data_capacity != 0 || s.text_capacity != 0)) ||
      (s.queue_count == 0) != (s.point_capacity == 0) ||
      std::adjacent_find(s.event_buses.begin(), s.event_buses.end()) != s.event_buses.end() ||
      s.event_capacity > kMaxCaptureCount || s.queue_count > kMaxCaptureCount || s.point_capacity > kMaxCaptureCount;
  if (invalid) return std::unexpected(Vst3HostError::plain(Vst3HostErrorKind::InvalidOutputCapture));
  // Nothing to capture is a success with an empty optional, which callers must tell apart from an
  // error.
  if (no_buses && s.queue_count == 0) return std::optional<OutputCapture>{};
  OutputCapture capture;
  try {
    if (!no_buses) {
      auto* list = new OutputEventList;
      list->table = &kEventListTable;
      // Handed to capture before the reservations, so that its destructor releases the list if one
      // of them throws.
      capture.events = list;
      list->store.events.reserve(static_cast<std::size_t>(s.event_capacity));
      // Stored events point directly into bytes and texts. Both must get their full size now,
      // since growing later would move them and break those pointers.
      list->store.bytes.reserve(static_cast<std::size_t>(s.data_capacity));
      list->store.texts.reserve(static_cast<std::size_t>(s.text_capacity));
      list->store.capacity = s.event_capacity;
    }
    if (s.queue_count != 0) {
      auto store = std::make_shared<OutputParamStore>();
      store->points.reserve(static_cast<std::size_t>(s.point_capacity));
      store->queues.reserve(static_cast<std::size_t>(s.queue_count));
      store->capacity = s.point_capacity;
      store->queue_count = s.queue_count;
      auto* changes = new OutputParameterChanges;
      changes->table = &kChangesTable;
      changes->store = store;
      capture.parameters = changes;
      changes->queues.reserve(static_cast<std::size_t>(s.queue_count));
      // Each object is tied to slot j for good; the slot gets its parameter id when the plug-in
      // asks for one. The plug-in can thus be handed queues without any allocation.
      for (std::uint64_t j = 0; j < s.queue_count; ++j) {
        auto* q = new OutputParamValueQueue;
        q->table = &kQueueTable;
        q->store = store;
        q->index = static_cast<std::uint32_t>(j);
        changes->queues.push_back(q);
      }
    }
  } catch (...) {
    return std::unexpected(Vst3HostError::plain(Vst3HostErrorKind::OutputCaptureReservation));
  }
  // The settings are kept with the buses already sorted.
  capture.settings = std::move(s);
  return std::optional<OutputCapture>(std::move(capture));
}

Result<void, Vst3HostError> output_capture::activate_event_outputs(const OutputCapture& capture, void* component) {
  if (capture.events == nullptr) return {};
  return buses::activate_event_buses(component, kOutput, capture.settings.event_buses);
}

Result<void, Vst3HostError> output_capture::load_event_output_buses(OutputCapture& capture, void* component) {
  if (capture.events == nullptr) return {};
  // The plug-in is asked before the lock is taken, and a failure leaves the earlier bus list in
  // place.
  auto read = buses::read_event_buses(component, kOutput, capture.settings.event_buses);
  if (!read) return std::unexpected(read.error());
  auto& s = capture.events->store;
  std::lock_guard guard(s.lock.mutex);
  if (s.lock.poisoned) return std::unexpected(unavailable());
  s.buses = std::move(*read);
  std::sort(s.buses.begin(), s.buses.end(),
            [](const EventBusInfo& a, const EventBusInfo& b) { return a.index < b.index; });
  return {};
}

// A poisoned store keeps its content, but completed is cleared in either case.
void output_capture::reset(OutputCapture& capture) noexcept {
  capture.completed.reset();
  if (capture.events != nullptr) reset_events(capture.events->store);
  if (capture.parameters != nullptr) reset_points(*capture.parameters->store);
}

Result<ProcessOutputs, Vst3HostError> output_capture::begin_block(OutputCapture& capture, std::uint64_t start,
                                                                  std::uint64_t length) noexcept {
  ProcessOutputs outputs;
  if (capture.events != nullptr) {
    auto& s = capture.events->store;
    std::lock_guard guard(s.lock.mutex);
    if (s.lock.poisoned) return std::unexpected(unavailable());
    // Earlier events stay in the store; this marks where those of the new block begin.
    s.chunk_first = s.events.size();
    s.open = true;
    // Turns block offsets into absolute positions: with start 1024, an event at offset 100 is
    // stored at 1124.
    s.chunk_start = start;
    s.chunk_length = length;
    outputs.events = capture.events->list();
  }
  if (capture.parameters != nullptr) {
    auto& s = *capture.parameters->store;
    std::lock_guard guard(s.lock.mutex);
    if (s.lock.poisoned) return std::unexpected(unavailable());
    // Queues last for one block. Points captured earlier remain in points, but the plug-in can no
    // longer reach them.
    s.queues.clear();
    s.open = true;
    s.chunk_start = start;
    s.chunk_length = length;
    outputs.parameters = capture.parameters->changes();
  }
  return outputs;
}

Result<void, Vst3HostError> output_capture::finish_block(OutputCapture& capture, std::uint64_t frames) noexcept {
  if (capture.events != nullptr) {
    auto& s = capture.events->store;
    std::unique_lock guard(s.lock.mutex);
    if (s.lock.poisoned) {
      // reset takes the same mutex, so it has to be given up first.
      guard.unlock();
      reset(capture);
      return std::unexpected(unavailable());
    }
    // From here on, late calls from the plug-in are refused.
    s.open = false;
    // std::sort is not stable, so arrival decides between equal positions. Reordering does not
    // disturb text or byte pointers, which lead into the arenas.
    std::sort(s.events.begin(), s.events.end(), [](const StoredEvent& a, const StoredEvent& b) {
      return a.position != b.position ? a.position < b.position : a.arrival < b.arrival;
    });
  }
  if (capture.parameters != nullptr) {
    auto& s = *capture.parameters->store;
    std::unique_lock guard(s.lock.mutex);
    if (s.lock.poisoned) {
      guard.unlock();
      reset(capture);
      return std::unexpected(unavailable());
    }
    s.open = false;
    // Sorting moves the points and so invalidates the indices that link them; the queues that
    // start from those indices have to go.
    s.queues.clear();
    std::sort(s.points.begin(), s.points.end(), [](const CapturedPoint& a, const CapturedPoint& b) {
      return a.position != b.position ? a.position < b.position : a.arrival < b.arrival;
    });
  }
  // Set last, so its presence means that both stores were closed and sorted.
  capture.completed = CompletedBlock{frames};
  return {};
}

Result<const TChar*, tresult> outputevents::copy_text(OutputEventStore& arena, const TChar* text,
                                                      std::uint32_t length) noexcept {
  const std::size_t free = arena.texts.capacity() - arena.texts.size();
  // Null is allowed only with length 0, and an odd address cannot hold aligned 16-bit units.
  if (length > 0 && (text == nullptr || reinterpret_cast<std::uintptr_t>(text) % 2 != 0)) {
    return std::unexpected(kInvalidArgument);
  }
  // The terminator needs one unit more than length: with 6 units free, a text of 5 fits and one of
  // 6 is refused.
  if (free <= length) return std::unexpected(kOutOfMemory);
  const std::size_t at = arena.texts.size();
  // The room was checked above, so this does not reallocate and the pointers of earlier events
  // stay valid.
  arena.texts.insert(arena.texts.end(), text, text + length);
  arena.texts.push_back(0);
  return arena.texts.data() + at;
}

namespace {

// A text-carrying event with its text copied into the arena.
template <class Payload>
Result<Event, tresult> with_copied_text(OutputEventStore& arena, Event e) noexcept {
  auto p = payload<Payload>(e);
  auto copied = outputevents::copy_text(arena, p.text, p.textLen);
  if (!copied) return std::unexpected(copied.error());
  // Only the pointer changes; textLen still excludes the terminator that the copy has gained.
  p.text = *copied;
  set_payload(e, p);
  return e;
}

}  // namespace

// Checks one event and returns the copy to be stored. Leaving the switch by break means
// kInvalidArgument, while an unknown type gives kNotImplemented, and the caller counts the two
// apart. Arena space is taken only once an event's checks have passed.
Result<Event, tresult> outputevents::accept_event(OutputEventStore& arena, const Event& event,
                                                  std::int32_t channels) noexcept {
  Event e = event;
  if (!std::isfinite(e.ppqPosition)) return std::unexpected(kInvalidArgument);
  // The channel limit is that of the event's own bus: with 1 channel only channel 0 passes.
  const auto note_ok = [&](int16 channel, int16 pitch) {
    return channel >= 0 && channel < channels && pitch >= 0 && pitch <= 127;
  };
  switch (e.type) {
    case kNoteOnEvent: {
      const NoteOnEvent& n = e.noteOn;
      if (!note_ok(n.channel, n.pitch) || !std::isfinite(n.tuning) || !unit_range(n.velocity) || n.length < 0) break;
      return e;
    }
    case kNoteOffEvent: {
      const NoteOffEvent& n = e.noteOff;
      if (!note_ok(n.channel, n.pitch) || !unit_range(n.velocity) || !std::isfinite(n.tuning)) break;
      return e;
    }
    case kData: {
      DataEvent d = e.data;
      if (d.size > 0 && d.bytes == nullptr) break;
      // Compares with what is left of the reservation, since growing the arena would move the
      // bytes of earlier events.
      if (arena.bytes.capacity() - arena.bytes.size() < d.size) return std::unexpected(kOutOfMemory);
      const std::size_t at = arena.bytes.size();
      arena.bytes.insert(arena.bytes.end(), d.bytes, d.bytes + d.size);
      // The stored event must not refer to the plug-in's own buffer, which need not outlast the
      // call.
      d.bytes = arena.bytes.data() + at;
      e.data = d;
      return e;
    }
    case kPolyPressure: {
      const auto p = payload<PolyPressurePayload>(e);
      if (!note_ok(p.channel, p.pitch) || !unit_range(p.pressure)) break;
      return e;
    }
    case kExpressionValue:
      if (!unit_range(payload<ExpressionValuePayload>(e).value)) break;
      return e;
    case kExpressionText: return with_copied_text<ExpressionTextPayload>(arena, e);
    case kChord: return with_copied_text<ChordPayload>(arena, e);
    case kScale: return with_copied_text<ScalePayload>(arena, e);
    case kExpressionInt: return e;
    case kLegacyMIDICCOutEvent: {
      LegacyMIDICCOutEvent& cc = e.midiCCOut;
      // Two limits apply to the channel, 0 to 15 and the bus's own channel count.
      if (cc.channel < 0 || cc.channel > 15 || cc.channel >= channels || cc.value < 0) break;
      // value2 counts for these two control numbers only; for the others it is set to 0, so
      // whatever the plug-in left there is not captured.
      if (cc.controlNumber == 129 || cc.controlNumber == 131) {
        if (cc.value2 < 0) break;
      } else {
        cc.value2 = 0;
      }
      return e;
    }
    default: return std::unexpected(kNotImplemented);
  }
  return std::unexpected(kInvalidArgument);
}

// Reads the chosen event buses, or all of them without a selection, in the order given. The first
// failure discards what was read, so callers get a full list or an error. The direction also
// decides which error kinds are reported.
Result<std::vector<EventBusInfo>, Vst3HostError> buses::read_event_buses(
    void* component, std::int32_t direction, const std::optional<std::vector<std::uint32_t>>& selection) {
  const bool input = direction == kInput;
  const auto unavailable_bus = [&](std::uint64_t index) {
    return Vst3HostError::with_counts(
        input ? Vst3HostErrorKind::EventInputBusUnavailable : Vst3HostErrorKind::EventOutputBusUnavailable,
        {index, 0, 0, 0});
  };
  const auto& table = com::table_of<IComponentTable>(component);
  const int32 count = table.getBusCount(component, kEvent, direction);
  if (count < 0) {
    return std::unexpected(input ? unavailable_bus(0) : Vst3HostError::plain(Vst3HostErrorKind::InvalidOutputCapture));
  }
  std::vector<EventBusInfo> list;
  try {
    list.reserve(selection ? selection->size() : static_cast<std::size_t>(count));
  } catch (...) {
    return std::unexpected(Vst3HostError::plain(input ? Vst3HostErrorKind::EventInputStorageExceeded
                                                      : Vst3HostErrorKind::OutputCaptureReservation));
  }
  const auto read = [&](std::uint32_t i) -> Result<void, Vst3HostError> {
    // count is known not to be negative here, so the cast keeps its value; a selected index beyond
    // it is reported by number.
    if (i >= static_cast<std::uint32_t>(count)) return std::unexpected(unavailable_bus(i));
    BusInfo info{};
    const tresult r = table.getBusInfo(component, kEvent, direction, static_cast<int32>(i), &info);
    if (r != kResultOk) {
      return std::unexpected(
          Vst3HostError::abi_call(input ? "getBusInfo(event input)" : "getBusInfo(event output)", r));
    }
    // The reply is compared with the request, because a successful call may still describe another
    // kind of bus.
    if (info.mediaType != kEvent || info.direction != direction || info.channelCount < 0) {
      return std::unexpected(unavailable_bus(i));
    }
    list.push_back({i, info.channelCount, text_of_char16(info.name, 128), (info.flags & 1U) != 0});
    return {};
  };
  if (selection) {
    for (const std::uint32_t i : *selection) {
      if (auto done = read(i); !done) return std::unexpected(done.error());
    }
  } else {
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(count); ++i) {
      if (auto done = read(i); !done) return std::unexpected(done.error());
    }
  }
  return list;
}

Result<void, Vst3HostError> buses::activate_event_buses(void* component, std::int32_t direction,
                                                        const std::vector<std::uint32_t>& selection) {
  // Reads all the buses first, so an unknown index is found before any bus is activated.
  auto read = read_event_buses(component, direction, selection);
  if (!read) return std::unexpected(read.error());
  const auto& table = com::table_of<IComponentTable>(component);
  for (const EventBusInfo& bus : *read) {
    const tresult r = table.activateBus(component, kEvent, direction, static_cast<int32>(bus.index), 1);
    if (r != kResultOk) {
      return std::unexpected(
          Vst3HostError::abi_call(direction == kInput ? "activateBus(event input)" : "activateBus(event output)", r));
    }
  }
  return {};
}

}  // namespace qz::vst3_host
