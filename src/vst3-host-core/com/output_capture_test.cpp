// Output capture: its settings, the plug-in's writes during open chunks
// (events with their arena, points per queue) and the sorted block.
#include "vst3-host-core/com/output_capture.hpp"

#include <gtest/gtest.h>

namespace qz::vst3_host {
namespace {

using namespace vst3;

// The settings must select at least one event bus or queue: build succeeds with an empty optional
// for settings that capture nothing, and the expectation here fails on that.
OutputCapture built(OutputCaptureSettings s) {
  auto capture = output_capture::build(std::move(s));
  EXPECT_TRUE(capture && capture->has_value());
  return std::move(**capture);
}

// A component with event output buses 0 and 2 (two channels each).
IComponentTable bus_table() {
  // Three event outputs are reported, so the selected index 2 is in range. Other media types or
  // directions report none.
  IComponentTable t{};
  t.getBusCount = [](void*, int32 type, int32 dir) { return type == kEvent && dir == kOutput ? int32{3} : int32{0}; };
  t.getBusInfo = [](void*, int32, int32 dir, int32, BusInfo* info) {
    info->mediaType = kEvent;
    info->direction = dir;
    info->channelCount = 2;
    return kResultOk;
  };
  t.activateBus = [](void*, int32, int32, int32, TBool) { return kResultOk; };
  return t;
}

// The pitch parameter lets a test tell apart events that share one position. Channel 0 fits the
// two-channel buses of bus_table.
Event note_on(std::int32_t bus, std::int32_t offset, std::int16_t pitch = 60) {
  Event e{};
  e.busIndex = bus;
  e.sampleOffset = offset;
  e.type = kNoteOnEvent;
  e.noteOn = NoteOnEvent{0, pitch, 0.0F, 0.5F, 0, -1};
  return e;
}

TEST(OutputCaptureSettingsCheck, InconsistentSettingsAreRefused) {
  // The message is compared too, so a refusal for some other reason does not count.
  const auto refused = [](OutputCaptureSettings s) {
    auto r = output_capture::build(std::move(s));
    return !r && r.error().message() == "invalid VST3 output capture configuration";
  };
  // The fields run buses, event, data and text capacity, queues, points. Here bus 2 is selected
  // twice.
  EXPECT_TRUE(refused({{2, 2}, 64, 0, 0, 0, 0}));
  // A selected bus needs room for events.
  EXPECT_TRUE(refused({{0}, 0, 0, 0, 0, 0}));
  // Payload bytes make no sense without an event bus to receive them.
  EXPECT_TRUE(refused({{}, 0, 16, 0, 0, 0}));
  // Two queues with no point capacity could never hold anything.
  EXPECT_TRUE(refused({{}, 0, 0, 0, 2, 0}));
  // One above the largest capacity, which is the largest value of a 32-bit signed count.
  EXPECT_TRUE(refused({{}, 0, 0, 0, 1, kMaxCaptureCount + 1}));
  // Default settings are valid but ask for nothing, so the result is a success without a capture.
  auto none = output_capture::build({});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

TEST(OutputCaptureEvents, WritesOfOpenChunksAreCheckedCountedAndSorted) {
  // Room for three events, 8 payload bytes and 4 text units, with no queues. The buses are given
  // out of order to show that build sorts them.
  OutputCapture capture = built({{2, 0}, 3, 8, 4, 0, 0});
  EXPECT_EQ(capture.settings.event_buses, (std::vector<std::uint32_t>{0, 2}));
  const IComponentTable table = bus_table();
  // An interface pointer leads to an object whose first member is its table pointer, so this
  // one-member struct is enough. The table's functions ignore the object itself.
  struct {
    const IComponentTable* t;
  } component{&table};
  ASSERT_TRUE(output_capture::activate_event_outputs(capture, &component));
  ASSERT_TRUE(output_capture::load_event_output_buses(capture, &component));
  IEventList* list = capture.events->list();
  const auto& t = *list->table;
  Event e = note_on(0, 0);
  EXPECT_EQ(t.addEvent(list, &e), kInvalidArgument);  // no chunk open

  auto outputs = output_capture::begin_block(capture, 256, 128);
  ASSERT_TRUE(outputs);
  ASSERT_EQ(outputs->events, list);
  // No queues were configured, so the plug-in is offered no parameter changes.
  EXPECT_EQ(outputs->parameters, nullptr);
  e = note_on(0, 128);
  EXPECT_EQ(t.addEvent(list, &e), kInvalidArgument);  // offset at the chunk length
  e = note_on(1, 0);
  EXPECT_EQ(t.addEvent(list, &e), kInvalidArgument);  // bus not selected
  e = note_on(0, 44);
  EXPECT_EQ(t.addEvent(list, &e), kResultOk);  // position 300
  e.type = 9;
  EXPECT_EQ(t.addEvent(list, &e), kNotImplemented);
  // 10 bytes of data with 8 of room; the text needs one unit more than it has.
  const std::uint8_t bytes[10] = {};
  Event data{};
  data.type = 2;
  data.data = DataEvent{10, 0, bytes};
  EXPECT_EQ(t.addEvent(list, &data), kOutOfMemory);
  const TChar text[4] = {u'a', u'b', u'c', u'd'};
  Event expression{};
  expression.type = 5;
  // Four units plus the terminating zero need 5, and the arena has 4.
  expression.other = EventPayload24{1, 2, 4, text};  // type id, note id, length, text
  EXPECT_EQ(t.addEvent(list, &expression), kOutOfMemory);
  EXPECT_EQ(t.getEventCount(list), 1);
  // The write before the chunk opened counts as well, next to the bad offset and the unselected
  // bus.
  EXPECT_EQ(capture.events->store.rejected.invalid, 3u);
  EXPECT_EQ(capture.events->store.rejected.second, 1u);
  EXPECT_EQ(capture.events->store.rejected.out_of_memory, 2u);

  // This chunk lies before the previous one (256 to 384), so events arrive out of position order
  // and finish_block has to sort them.
  ASSERT_TRUE(output_capture::begin_block(capture, 0, 256));
  EXPECT_EQ(t.getEventCount(list), 0);  // only the current chunk's events
  for (const std::int16_t pitch : {std::int16_t{61}, std::int16_t{62}, std::int16_t{63}}) {
    // The event at position 300 still takes one of the three places, so pitches 61 and 62 fit and
    // 63 is refused.
    e = note_on(2, 100, pitch);
    EXPECT_EQ(t.addEvent(list, &e), pitch < 63 ? kResultOk : kOutOfMemory) << pitch;  // capacity 3 per call
  }
  Event got{};
  // The index counts within the current chunk: 1 is pitch 62, although the store also holds the
  // first chunk's event.
  ASSERT_EQ(t.getEvent(list, 1, &got), kResultOk);
  EXPECT_EQ(got.noteOn.pitch, 62);
  EXPECT_EQ(t.getEvent(list, 3, &got), kInvalidArgument);
  // The two chunks of 256 and 128 frames together cover the block's 384 frames.
  ASSERT_TRUE(output_capture::finish_block(capture, 384));
  ASSERT_TRUE(capture.completed.has_value());
  EXPECT_EQ(capture.completed->frames, 384u);
  const auto& stored = capture.events->store.events;
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].position, 100u);
  EXPECT_EQ(stored[0].event.noteOn.pitch, 61);  // arrival order at one position
  EXPECT_EQ(stored[1].event.noteOn.pitch, 62);
  EXPECT_EQ(stored[2].position, 300u);
  output_capture::reset(capture);
  EXPECT_TRUE(capture.events->store.events.empty());
  EXPECT_FALSE(capture.completed.has_value());
}

TEST(OutputCapturePoints, QueuesKeepPointsInOrderWithinTheirLimits) {
  // Two queues share a total of three points; the limit is not per queue.
  OutputCapture capture = built({{}, 0, 0, 0, 2, 3});
  auto outputs = output_capture::begin_block(capture, 64, 64);
  ASSERT_TRUE(outputs && outputs->parameters != nullptr);
  IParameterChanges* changes = outputs->parameters;
  const ParamID a = 7, b = 8, c = 9;
  int32 index = -1;
  IParamValueQueue* qa = changes->table->addParameterData(changes, &a, &index);
  ASSERT_NE(qa, nullptr);
  EXPECT_EQ(index, 0);
  IParamValueQueue* qb = changes->table->addParameterData(changes, &b, &index);
  EXPECT_EQ(qb, changes->table->getParameterData(changes, 1));
  EXPECT_EQ(changes->table->addParameterData(changes, &c, &index), nullptr);  // two queues
  // A known id returns its existing queue even when no queue is free.
  EXPECT_EQ(changes->table->addParameterData(changes, &a, &index), qa);
  EXPECT_EQ(index, 0);
  const auto& q = *qa->table;
  EXPECT_EQ(q.addPoint(qa, 5, 0.25, &index), kResultOk);
  // Offset 2 is inserted ahead of offset 5, so the reported index is 0 rather than the end of the
  // queue.
  EXPECT_EQ(q.addPoint(qa, 2, 0.5, &index), kResultOk);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(q.addPoint(qa, 5, 0.75, &index), kResultOk);  // same offset: one point, the second value
  EXPECT_EQ(index, 1);
  // The chunk has 64 frames, so the last valid offset is 63.
  EXPECT_EQ(q.addPoint(qa, 64, 0.5, &index), kInvalidArgument);
  // Parameter values are normalized, so 1.5 is refused.
  EXPECT_EQ(q.addPoint(qa, 1, 1.5, &index), kInvalidArgument);
  int32 offset = 0;
  double value = 0.0;
  ASSERT_EQ(q.getPoint(qa, 0, &offset, &value), kResultOk);
  EXPECT_EQ(offset, 2);
  ASSERT_EQ(q.getPoint(qa, 1, &offset, &value), kResultOk);
  EXPECT_EQ(offset, 5);
  EXPECT_EQ(value, 0.75);
  EXPECT_EQ(q.getPointCount(qa), 2);
  EXPECT_EQ(q.getParameterId(qa), a);
  // The replaced point took no extra room: two points in the first queue and this one make three.
  EXPECT_EQ(qb->table->addPoint(qb, 0, 0.1, &index), kResultOk);
  EXPECT_EQ(qb->table->addPoint(qb, 1, 0.1, &index), kOutOfMemory);  // three points per call
  ASSERT_TRUE(output_capture::finish_block(capture, 128));
  const auto& points = capture.parameters->store->points;
  ASSERT_EQ(points.size(), 3u);
  // Points of all queues end up in one list sorted by block position: 64 + 0 from the second queue
  // comes before 64 + 2 and 64 + 5 from the first.
  EXPECT_EQ(points[0].position, 64u);
  EXPECT_EQ(points[0].id, b);
  EXPECT_EQ(points[1].position, 66u);
  EXPECT_EQ(points[2].position, 69u);
  // With the block finished no chunk is open, and the list reads as empty.
  EXPECT_EQ(changes->table->getParameterCount(changes), 0);
}

}  // namespace
}  // namespace qz::vst3_host
