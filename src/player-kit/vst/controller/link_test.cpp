/*
 * Drives a ControllerLink against a hand-made host handler that counts its references and records
 * the performed values. Edits go in through enqueue and flush_edits or through send_now, and the
 * tests read the handler afterwards to see what arrived. The handlers live on the test's stack, so
 * a count back at 1 at the end proves that the link gave up its reference.
 */
#include "player-kit/vst/controller/link.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qz::player_kit::vst {
namespace {

struct Handler {
  // Must stay the first member: as_handler casts the struct's address to the interface, whose
  // first word is the table pointer.
  const vst3::IComponentHandlerTable* table;
  // The 1 is the test's own reference. The table's release only counts down and destroys nothing,
  // so the count stays readable.
  int refs = 1;
  std::vector<double> performed;
  ControllerLink* close_after_first = nullptr;
};

const vst3::IComponentHandlerTable kTable{
    {[](void*, vst3::TUID, void** obj) {
       *obj = nullptr;
       return vst3::kNoInterface;
     },
     [](void* p) -> vst3::uint32 { return static_cast<vst3::uint32>(++static_cast<Handler*>(p)->refs); },
     [](void* p) -> vst3::uint32 { return static_cast<vst3::uint32>(--static_cast<Handler*>(p)->refs); }},
    [](void*, vst3::ParamID) { return vst3::kResultOk; },
    [](void* p, vst3::ParamID, vst3::ParamValue v) {
      auto& h = *static_cast<Handler*>(p);
      h.performed.push_back(v);
      // Closes the link from inside its own flush, after the value is recorded, so the interrupted
      // edit still counts.
      if (h.close_after_first != nullptr) h.close_after_first->close();
      return vst3::kResultOk;
    },
    [](void*, vst3::ParamID) { return vst3::kResultOk; },
    [](void*, vst3::int32) { return vst3::kResultOk; },
};

vst3::IComponentHandler* as_handler(Handler& h) { return reinterpret_cast<vst3::IComponentHandler*>(&h); }

TEST(ControllerLink, QueuedEditsWithoutAHandlerAreDroppedOnFlush) {
  ControllerLink link;
  link.enqueue({HostEdit::perform, 0, 0.5});
  link.flush_edits();
  EXPECT_EQ(link.queued(), 0U);
  Handler h{&kTable, 1, {}, nullptr};
  ASSERT_EQ(link.set_component_handler(as_handler(h)), vst3::kResultOk);
  // A second flush, now with a handler present, shows that the first one discarded the edit and
  // did not keep it for later.
  link.flush_edits();
  EXPECT_TRUE(h.performed.empty());
  ASSERT_EQ(link.set_component_handler(nullptr), vst3::kResultOk);
  EXPECT_EQ(h.refs, 1);
}

TEST(ControllerLink, OnlyTheNewest4096QueuedEditsArriveInOrder) {
  ControllerLink link;
  Handler h{&kTable, 1, {}, nullptr};
  ASSERT_EQ(link.set_component_handler(as_handler(h)), vst3::kResultOk);
  // The values 0 to 4999 go in and 4096 fit, so the oldest 904 fall out and the first to arrive is
  // 904.
  for (int i = 0; i < 5000; ++i) link.enqueue({HostEdit::perform, 0, static_cast<double>(i)});
  link.flush_edits();
  ASSERT_EQ(h.performed.size(), 4096U);
  EXPECT_EQ(h.performed.front(), 5000.0 - 4096.0);
  EXPECT_EQ(h.performed.back(), 4999.0);
  link.close();
  EXPECT_EQ(h.refs, 1);
}

TEST(ControllerLink, AFlushStopsWhenTheLinkClosesMeanwhile) {
  ControllerLink link;
  Handler h{&kTable, 1, {}, &link};
  ASSERT_EQ(link.set_component_handler(as_handler(h)), vst3::kResultOk);
  for (int i = 0; i < 3; ++i) link.enqueue({HostEdit::perform, 0, 1.0});
  link.flush_edits();
  EXPECT_EQ(h.performed.size(), 1U);
  EXPECT_EQ(h.refs, 1);
  // Closed: handlers are not kept and edits are dropped, until reopened.
  ASSERT_EQ(link.set_component_handler(as_handler(h)), vst3::kResultOk);
  EXPECT_EQ(h.refs, 1);
  link.send_now({HostEdit::perform, 0, 2.0});
  EXPECT_EQ(h.performed.size(), 1U);
  link.reopen();
  // Without this reset the next performed edit would close the link again.
  h.close_after_first = nullptr;
  ASSERT_EQ(link.set_component_handler(as_handler(h)), vst3::kResultOk);
  link.send_now({HostEdit::perform, 0, 2.0});
  EXPECT_EQ(h.performed.back(), 2.0);
  link.close();
  EXPECT_EQ(h.refs, 1);
}

}  // namespace
}  // namespace qz::player_kit::vst
