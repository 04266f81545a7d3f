/*
 * Exercises the host's COM-style objects the way a plug-in reaches them: through the function
 * pointers of their interface tables, with the object passed as the first argument. Where the
 * tables cannot show a result, the tests read the object's fields or call host-side helpers
 * directly. Besides normal use they pin down the limits, the result codes for bad arguments and
 * how long returned pointers stay valid. Objects without a wrapper are released at the end of
 * their test, where a count of 0 shows that no reference was leaked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "vst3-host-core/com/event_list.hpp"
#include "vst3-host-core/com/host_application.hpp"
#include "vst3-host-core/com/host_message.hpp"
#include "vst3-host-core/com/memory_stream.hpp"
#include "vst3-host-core/com/parameter_changes.hpp"

namespace qz::vst3_host {
namespace {

using namespace vst3;

// Shortens the table calls; the stream must still be passed as the first argument of each call.
const IBStreamTable& t(MemoryStream* s) { return *s->table; }

TEST(MemoryStream, SeeksPastTheEndAndZeroFillsTheGap) {
  StreamRef ref(MemoryStream::create());
  auto* s = ref.stream;
  int64 at = 0;
  // Seeking beyond the end is allowed on an empty stream. The write that follows makes it grow:
  // 100 zero bytes and then 4 written ones, 104 in all.
  ASSERT_EQ(t(s).seek(s, 100, kIBSeekSet, &at), kResultOk);
  char four[4] = {1, 2, 3, 4};
  int32 put = 0;
  ASSERT_EQ(t(s).write(s, four, 4, &put), kResultOk);
  EXPECT_EQ(put, 4);
  ASSERT_EQ(t(s).tell(s, &at), kResultOk);
  EXPECT_EQ(at, 104);
  const auto bytes = MemoryStream::bytes(*s);
  ASSERT_EQ(bytes.size(), 104U);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + 100, [](std::uint8_t b) { return b == 0; }));
  // Reading 10 bytes 4 before the end reads 4; again reads 0 and succeeds.
  ASSERT_EQ(t(s).seek(s, -4, kIBSeekEnd, &at), kResultOk);
  // The cursor is now at 100 of 104, so a request for 10 is cut to the 4 bytes left. A short read
  // counts as success, and the caller must look at n.
  char got[10] = {};
  int32 n = -1;
  EXPECT_EQ(t(s).read(s, got, 10, &n), kResultOk);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(t(s).read(s, got, 10, &n), kResultOk);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(MemoryStream::bytes(*s).size(), 104U);
}

// The limit is 134217728 bytes, or 128 MiB. Seeking one byte past it gives kOutOfMemory, while an
// unknown origin or a negative position gives kInvalidArgument.
TEST(MemoryStream, RefusesBadSeeksAndWritesBeyondTheLimit) {
  StreamRef ref(MemoryStream::create());
  auto* s = ref.stream;
  int64 at = 0;
  EXPECT_EQ(t(s).seek(s, 0, 3, &at), kInvalidArgument);
  EXPECT_EQ(t(s).seek(s, -1, kIBSeekSet, &at), kInvalidArgument);
  EXPECT_EQ(t(s).seek(s, 134217729, kIBSeekSet, &at), kOutOfMemory);
  ASSERT_EQ(t(s).seek(s, 134217728 - 3, kIBSeekSet, &at), kResultOk);
  char four[4] = {};
  // From 134217725, 4 bytes would end one past the limit. The write is refused whole: the stream
  // stays empty and the cursor does not move.
  EXPECT_EQ(t(s).write(s, four, 4, nullptr), kOutOfMemory);
  EXPECT_EQ(MemoryStream::bytes(*s).size(), 0U);
  ASSERT_EQ(t(s).tell(s, &at), kResultOk);
  EXPECT_EQ(at, 134217725);
  // Three bytes end exactly on the limit and are accepted. The null count pointer is allowed too.
  EXPECT_EQ(t(s).write(s, four, 3, nullptr), kResultOk);
  EXPECT_EQ(MemoryStream::bytes(*s).size(), 134217728U);
  EXPECT_EQ(t(s).read(s, nullptr, 1, nullptr), kInvalidArgument);
  EXPECT_EQ(t(s).write(s, four, -1, nullptr), kInvalidArgument);
  EXPECT_EQ(t(s).tell(s, nullptr), kInvalidArgument);
}

TEST(HostObjects, QueryInterfaceAndCountsFollowOneRule) {
  auto* app = HostApplication::allocate("quen-zarvo");
  // A plug-in holds the address of a table field, not of the object as such. Calls through the
  // second table must therefore pass the address of table2, from which the object is found again.
  void* primary = &app->table;
  void* second = &app->table2;
  const auto& pt = *app->table;
  const auto& st = *app->table2;
  // Starts as a non-null dummy so that the null check below proves a refused query clears the
  // output.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(pt.unknown.queryInterface(primary, uid_bytes(iid::FUnknown), nullptr), kInvalidArgument);
  EXPECT_EQ(pt.unknown.queryInterface(primary, nullptr, &out), kInvalidArgument);
  EXPECT_EQ(out, nullptr);
  // Asking for FUnknown through the second interface must give the primary pointer, because COM
  // clients compare FUnknown pointers to tell whether two interfaces belong to one object.
  EXPECT_EQ(st.unknown.queryInterface(second, uid_bytes(iid::FUnknown), &out), kResultOk);
  EXPECT_EQ(out, primary);
  EXPECT_EQ(st.unknown.queryInterface(second, uid_bytes(iid::IPlugInterfaceSupport), &out), kResultOk);
  EXPECT_EQ(out, second);
  EXPECT_EQ(pt.unknown.queryInterface(primary, uid_bytes(iid::IBStream), &out), kNoInterface);
  EXPECT_EQ(out, nullptr);
  // Two references were added by the successful queries.
  EXPECT_EQ(pt.unknown.release(primary), 2U);
  EXPECT_EQ(st.unknown.release(second), 1U);
  EXPECT_EQ(pt.unknown.addRef(primary), 2U);
  EXPECT_EQ(pt.unknown.release(primary), 1U);

  EXPECT_EQ(st.isPlugInterfaceSupported(second, nullptr), kInvalidArgument);
  EXPECT_EQ(st.isPlugInterfaceSupported(second, uid_bytes(iid::IMidiMapping2)), kResultTrue);
  EXPECT_EQ(st.isPlugInterfaceSupported(second, uid_bytes(iid::IComponentHandler)), kResultFalse);

  std::string long_name(200, 'a');
  app->name = long_name;
  TChar name[128];
  // Filled with non-zero bytes so that a missing terminator would show. The 200-letter name has to
  // be cut to 127 characters plus the terminator to fit the 128 units.
  std::memset(name, 0xFF, sizeof name);
  EXPECT_EQ(pt.getName(primary, nullptr), kInvalidArgument);
  ASSERT_EQ(pt.getName(primary, name), kResultOk);
  EXPECT_EQ(std::u16string(name), std::u16string(127, u'a'));

  EXPECT_EQ(pt.createInstance(primary, uid_bytes(iid::IMessage), uid_bytes(iid::FUnknown), nullptr), kInvalidArgument);
  EXPECT_EQ(pt.createInstance(primary, nullptr, uid_bytes(iid::IMessage), &out), kInvalidArgument);
  // The first id names the class and the second the interface. A class the host cannot create
  // gives kNotImplemented; a known class without the requested interface gives kNoInterface.
  EXPECT_EQ(pt.createInstance(primary, uid_bytes(iid::IBStream), uid_bytes(iid::IMessage), &out), kNotImplemented);
  EXPECT_EQ(pt.createInstance(primary, uid_bytes(iid::IMessage), uid_bytes(iid::IBStream), &out), kNoInterface);
  ASSERT_EQ(pt.createInstance(primary, uid_bytes(iid::IMessage), uid_bytes(iid::FUnknown), &out), kResultOk);
  ASSERT_NE(out, nullptr);
  // The cast works because the primary table pointer is the object's first word, so both have the
  // same address.
  auto* message = static_cast<HostMessage*>(out);
  const auto& mt = *message->table;
  mt.setMessageID(out, "a");
  // This pointer is read again after the id has changed: text already handed out must stay valid
  // and unchanged when a new id is set.
  const char* first = mt.getMessageID(out);
  mt.setMessageID(out, "b");
  EXPECT_STREQ(first, "a");
  EXPECT_STREQ(mt.getMessageID(out), "b");
  mt.setMessageID(out, nullptr);
  EXPECT_STREQ(mt.getMessageID(out), "");
  IAttributeList* list = mt.getAttributes(out);
  const auto& lt = *list->table;
  EXPECT_EQ(lt.setInt(list, "x", 5), kResultOk);
  double f = 0;
  // A value is read back by the type it was stored with; an integer is not converted to a float.
  EXPECT_EQ(lt.getFloat(list, "x", &f), kResultFalse);
  EXPECT_EQ(lt.setInt(list, "", 5), kInvalidArgument);
  // An attribute id must be valid UTF-8, which a lone 0xFF byte is not.
  EXPECT_EQ(lt.setInt(list, "\xff", 5), kInvalidArgument);
  const std::u16string five = u"abcde";
  ASSERT_EQ(lt.setString(list, "s", five.c_str()), kResultOk);
  // The size given to getString is in bytes, not characters. Six bytes hold "ab" and a terminator,
  // two hold the terminator alone, and one cannot hold even that and is refused.
  TChar buffer[3] = {9, 9, 9};
  ASSERT_EQ(lt.getString(list, "s", buffer, 6), kResultOk);
  EXPECT_EQ(std::u16string(buffer), u"ab");
  ASSERT_EQ(lt.getString(list, "s", buffer, 2), kResultOk);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(lt.getString(list, "s", buffer, 1), kInvalidArgument);
  std::u16string long_text(70000, u'z');
  ASSERT_EQ(lt.setString(list, "l", long_text.c_str()), kResultOk);
  // Over-long text is cut, not refused: 70000 units become 65535.
  EXPECT_EQ(static_cast<HostAttributeList*>(static_cast<void*>(list))->strings["l"].size(), 65535U);
  // One byte over the 16 MiB limit of 16777216. Unlike text, an oversized blob is refused rather
  // than cut.
  std::vector<std::uint8_t> blob(16777217, 7);
  EXPECT_EQ(lt.setBinary(list, "b", blob.data(), 16777217), kInvalidArgument);
  ASSERT_EQ(lt.setBinary(list, "b", blob.data(), 16777216), kResultOk);
  const void* data = nullptr;
  uint32 size = 0;
  ASSERT_EQ(lt.getBinary(list, "b", &data, &size), kResultOk);
  // Replacing the blob must not disturb the data handed out before it. The old pointer is still
  // read at its last byte, 16777215.
  ASSERT_EQ(lt.setBinary(list, "b", blob.data(), 3), kResultOk);
  EXPECT_EQ(size, 16777216U);
  EXPECT_EQ(static_cast<const std::uint8_t*>(data)[16777215], 7);
  EXPECT_EQ(mt.unknown.release(out), 0U);
  EXPECT_EQ(pt.unknown.release(primary), 0U);
}

TEST(ComponentHandler, QueuesEditsAndCountsRestarts) {
  auto* h = ComponentHandler::create();
  const auto& ht = *h->table;
  // Values are clamped to the range 0 to 1, so 1.5 is queued as 1.0 and, further down, -0.2 as
  // 0.0. NaN cannot be clamped; it is refused and leaves the queue alone.
  EXPECT_EQ(ht.performEdit(h, 3, 1.5), kResultOk);
  EXPECT_EQ(ht.performEdit(h, 3, std::nan("")), kInvalidArgument);
  ASSERT_EQ(h->edits.size(), 1U);
  EXPECT_EQ(h->edits[0].value, 1.0);
  EXPECT_EQ(ht.restartComponent(h, 0), kResultOk);
  EXPECT_EQ(h->reload_counter.load(), 0U);
  // One call may carry several flags, and each of these two raises its own counter once. The call
  // before it, with no flags, left the reload counter at 0.
  EXPECT_EQ(ht.restartComponent(h, kIoChanged | kMidiCCAssignmentChanged), kResultOk);
  EXPECT_EQ(h->reload_counter.load(), 1U);
  EXPECT_EQ(h->mapping_counter.load(), 1U);
  EXPECT_EQ(ht.performEdit(h, 4, -0.2), kResultOk);
  EXPECT_EQ(h->edits[1].value, 0.0);
  // With the two edits accepted above this makes 5000. values_counter must reach that number,
  // without the refused NaN, while the queue holds kMaxPendingEdits.
  for (int i = 0; i < 4998; ++i) (void)ht.performEdit(h, 5, 0.5);
  EXPECT_EQ(h->edits.size(), kMaxPendingEdits);
  EXPECT_EQ(h->values_counter.load(), 5000U);
  EXPECT_EQ(ht.unknown.release(h), 0U);
}

TEST(ParameterChanges, QueuesHoldThirtyTwoPointsAndAreReusedAfterClearing) {
  auto* c = params::reserve_queues(kInstanceQueues);
  const auto& ct = *c->table;
  params::clear_changes(*c);
  // With no changes, a null pointer is given for processing instead of an empty list.
  EXPECT_EQ(params::changes_for_process(*c), nullptr);
  std::vector<QueuePoint> points(33);
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = {static_cast<std::int32_t>(i), 0.5};
  // A lane holds 32 points. One of 33 is refused as a whole and must not leave an empty queue
  // behind, hence the parameter count of 0.
  EXPECT_FALSE(params::write_lane(*c, 1, points));
  EXPECT_EQ(ct.getParameterCount(c), 0);
  EXPECT_TRUE(params::write_lane(*c, 1, std::span(points).first(32)));
  EXPECT_EQ(ct.getParameterCount(c), 1);
  auto* q = ct.getParameterData(c, 0);
  const auto& qt = *q->table;
  EXPECT_EQ(qt.getPointCount(q), 32);
  EXPECT_EQ(qt.addPoint(q, 40, 0.1, nullptr), kOutOfMemory);
  int32 offset = 0;
  double value = 0;
  EXPECT_EQ(qt.getPoint(q, 32, &offset, &value), kInvalidArgument);
  const ParamID id = 1;
  int32 index = -1;
  // Adding a parameter that already has a queue returns that same queue and its index.
  EXPECT_EQ(ct.addParameterData(c, &id, &index), q);
  EXPECT_EQ(index, 0);
  const ParamID other = 9;
  auto* fresh = ct.addParameterData(c, &other, &index);
  ASSERT_NE(fresh, nullptr);
  // A negative sample offset is accepted but stored as 0, the start of the block.
  EXPECT_EQ(fresh->table->addPoint(fresh, -5, 0.2, nullptr), kResultOk);
  EXPECT_EQ(fresh->table->getPoint(fresh, 0, &offset, &value), kResultOk);
  EXPECT_EQ(offset, 0);
  // Single edits: one point per offset, the newest value last.
  params::clear_changes(*c);
  // Both points are for parameter 4 at offset 0, so the second replaces the first and 0.2 alone
  // remains.
  params::write_point(*c, 4, 0.1, 0, 128);
  params::write_point(*c, 4, 0.2, 0, 128);
  EXPECT_EQ(ct.getParameterCount(c), 1);
  auto* e = ct.getParameterData(c, 0);
  EXPECT_EQ(e->table->getPointCount(e), 1);
  EXPECT_EQ(e->table->getPoint(e, 0, &offset, &value), kResultOk);
  EXPECT_EQ(value, 0.2);
  // Parameter 4 already holds a queue, so this loop asks for one more than fits. The count must
  // stop at kInstanceQueues, and a further new id then gets a null queue.
  for (ParamID p = 100; p < 100 + kInstanceQueues; ++p) params::write_point(*c, p, 0.5, 0, kInstanceQueues);
  EXPECT_EQ(ct.getParameterCount(c), static_cast<int32>(kInstanceQueues));
  const ParamID extra = 7777;
  EXPECT_EQ(ct.addParameterData(c, &extra, &index), nullptr);
  EXPECT_EQ(ct.unknown.release(c), 0U);
}

TEST(InputEventList, KeepsOffsetOrderWithArrivalOrderForTies) {
  auto* l = InputEventList::create(kInstanceEvents);
  const auto& lt = *l->table;
  // The pitch serves as a label for the order of arrival, so ties in the offset can be told apart
  // afterwards.
  const auto add = [&](int32 offset, int16 pitch) {
    Event e{};
    e.sampleOffset = offset;
    e.noteOn.pitch = pitch;
    return lt.addEvent(l, &e);
  };
  ASSERT_EQ(add(7, 1), kResultOk);
  ASSERT_EQ(add(10, 2), kResultOk);
  ASSERT_EQ(add(10, 3), kResultOk);
  ASSERT_EQ(add(5, 4), kResultOk);
  ASSERT_EQ(lt.getEventCount(l), 4);
  // Events arrive at offsets 7, 10, 10 and 5 and must come out as 5, 7, 10, 10. The two at 10 keep
  // their order of arrival, pitch 2 before pitch 3.
  const int16 pitches[] = {4, 1, 2, 3};
  for (int32 i = 0; i < 4; ++i) {
    Event e{};
    ASSERT_EQ(lt.getEvent(l, i, &e), kResultOk);
    EXPECT_EQ(e.noteOn.pitch, pitches[i]);
  }
  Event e{};
  EXPECT_EQ(lt.getEvent(l, -1, &e), kInvalidArgument);
  EXPECT_EQ(lt.getEvent(l, 4, &e), kInvalidArgument);
  // Four events are already stored, so the loop starts at 4 to fill the list exactly; the next one
  // must be refused.
  for (std::size_t i = 4; i < kInstanceEvents; ++i) ASSERT_EQ(add(0, 0), kResultOk);
  EXPECT_EQ(add(0, 0), kOutOfMemory);
  l->clear();
  // A cleared list, like a list without parameter changes, is given for processing as a null
  // pointer.
  EXPECT_EQ(l->for_process(), nullptr);
  EXPECT_EQ(lt.unknown.release(l), 0U);
}

}  // namespace
}  // namespace qz::vst3_host
