// The host's editor frames, run loop and embedded editor: small fakes of a
// plug-in's timer handlers and view, and our own plug-in embedded through
// the frame surface with scripted input.

#include "vst3-host-core/editor/embedded.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vst3-host-core/bundle/registry.hpp"
#include "vst3-host-core/editor/frames.hpp"
#include "vst3-host-core/runtime/plugin_insert.hpp"
#include "vst3-host-core/runtime/plugin_instance.hpp"

namespace qz::vst3_host::editor {

// A friend of `EmbeddedEditor`, so it can put an editor into the open state with fakes instead of
// going through `attach_plugin_editor_embedded`. It stores the raw pointers and adds no reference
// to either, and a null frame or view is allowed. `open_` is set last, after both pointers are in
// place.
struct EmbeddedTesting {
  static void open(EmbeddedEditor& e, EmbeddedFrame* frame, vst3::IPlugView* view) {
    e.frame_ = frame;
    e.view_ = view;
    e.open_.store(true);
  }
};

namespace {

using namespace qz::vst3;

// A timer handler that counts its calls and may run something inside one.
extern const ITimerHandlerTable kFakeTimerTable;
// The table pointer must stay the first member: `handler()` reinterprets the object's address as
// the interface, and the caller finds the functions through that first pointer. `refs` starts at 1
// for the test's own hold, so a reading of 2 means the run loop keeps one reference and 1 means it
// keeps none.
struct FakeTimer {
  const ITimerHandlerTable* table = &kFakeTimerTable;
  int refs = 1;
  int fired = 0;
  std::function<void()> inside;
  ITimerHandler* handler() { return reinterpret_cast<ITimerHandler*>(this); }
};
// The entries are positional, with the three IUnknown functions first. Both counting functions
// return the new count, as COM callers expect.
const ITimerHandlerTable kFakeTimerTable{
    {[](void*, TUID, void**) -> tresult { return kNoInterface; },
     [](void* p) { return static_cast<uint32>(++static_cast<FakeTimer*>(p)->refs); },
     [](void* p) { return static_cast<uint32>(--static_cast<FakeTimer*>(p)->refs); }},
    [](void* p) {
      auto* t = static_cast<FakeTimer*>(p);
      ++t->fired;
      // Runs after the count goes up, so a handler that changes the run loop from inside still
      // shows that it fired.
      if (t->inside) t->inside();
    },
};

// Registers the same handler several times to show that an entry is identified by its pointer: a
// repeat changes the period and adds neither an entry nor a reference. The periods also show the
// clamp, where 5 ms becomes 16 and 1000 ms becomes 250.
TEST(RunLoop, PeriodsAreClampedAndHandlersUniqueByIdentity) {
  EmbeddedFrame* frame = EmbeddedFrame::create({});
  IRunLoop* loop = frame->run_loop();
  FakeTimer a, b;
  EXPECT_EQ(loop->table->registerTimer(loop, a.handler(), 5), kResultOk);
  EXPECT_EQ(run_loop::shortest_period(*frame), std::chrono::milliseconds(16));
  EXPECT_EQ(loop->table->registerTimer(loop, a.handler(), 1000), kResultOk);
  EXPECT_EQ(run_loop::shortest_period(*frame), std::chrono::milliseconds(250));
  EXPECT_EQ(a.refs, 2) << "one held reference for one entry";
  // With `a` at 40 ms and `b` at 20 ms the shortest is 20. The earlier 250 is gone because the
  // repeat replaced it.
  EXPECT_EQ(loop->table->registerTimer(loop, a.handler(), 40), kResultOk);
  EXPECT_EQ(loop->table->registerTimer(loop, b.handler(), 20), kResultOk);
  EXPECT_EQ(run_loop::shortest_period(*frame), std::chrono::milliseconds(20));
  EXPECT_EQ(loop->table->unregisterTimer(loop, b.handler()), kResultOk);
  EXPECT_EQ(loop->table->unregisterTimer(loop, b.handler()), kResultOk) << "unknown handlers are fine";
  EXPECT_EQ(b.refs, 1);
  EXPECT_EQ(loop->table->registerTimer(loop, nullptr, 16), kInvalidArgument);
  EXPECT_EQ(loop->table->registerEventHandler(loop, nullptr, 3), kNotImplemented);
  run_loop::close(*frame);
  // A refusal because the loop is closed is `kResultFalse`, which a plug-in can tell apart from
  // the `kInvalidArgument` of a null handler. The count of `b` must be back at 1, since
  // `register_timer` takes its reference before it looks at the list.
  EXPECT_EQ(loop->table->registerTimer(loop, b.handler(), 16), kResultFalse);
  EXPECT_EQ(b.refs, 1) << "no reference kept after close";
  // Both queries check the closed flag before the list, so they report no timers whatever the list
  // still holds.
  EXPECT_FALSE(run_loop::has_timers(*frame));
  EXPECT_EQ(run_loop::shortest_period(*frame), std::nullopt);
  // Works on a closed loop too, because it does not look at the closed flag. It has to, or the
  // reference to `a` would last until the frame itself goes.
  run_loop::release_handlers(*frame);
  EXPECT_EQ(a.refs, 1);
  release(frame);
}

// `fire_timers` walks a copy of the list, so `second` is still in the copy when `first` removes
// it. The check against the live list before each call is what keeps it from firing.
TEST(RunLoop, AHandlerUnregisteredInsideARoundDoesNotFireInIt) {
  EmbeddedFrame* frame = EmbeddedFrame::create({});
  IRunLoop* loop = frame->run_loop();
  FakeTimer first, second;
  first.inside = [&] { (void)loop->table->unregisterTimer(loop, second.handler()); };
  ASSERT_EQ(loop->table->registerTimer(loop, first.handler(), 16), kResultOk);
  ASSERT_EQ(loop->table->registerTimer(loop, second.handler(), 16), kResultOk);
  run_loop::fire_timers(*frame);
  EXPECT_EQ(first.fired, 1);
  EXPECT_EQ(second.fired, 0);
  // The count of `second` goes 1, 2 on registering, 3 for the copy, 2 when it is unregistered and
  // 1 when the round skips it. A leaked or doubled release would show here.
  EXPECT_EQ(second.refs, 1);
  run_loop::fire_timers(*frame);
  EXPECT_EQ(first.fired, 2);
  release(frame);
  EXPECT_EQ(first.refs, 1) << "the last release lets the handlers go";
}

// A view that records what the host tells it.
extern const IPlugViewTable kFakeViewTable;
// As with the timer, the table pointer comes first so that the object's address can serve as the
// interface pointer. The object lives on the test's stack, so its table counts no references and
// answers 1 to both calls.
struct FakeView {
  const IPlugViewTable* table = &kFakeViewTable;
  std::vector<ViewRect> sizes;
  int focus_calls = 0;
  IPlugView* view() { return reinterpret_cast<IPlugView*>(this); }
};
FakeView* fake(void* p) { return static_cast<FakeView*>(p); }
// The slots follow the order of the IPlugView interface, and moving one would make the host call
// the wrong function. Only the size and focus slots record anything. The size slot copies the
// rectangle, since the host passes one that lives only for the call.
const IPlugViewTable kFakeViewTable{
    {[](void*, TUID, void**) -> tresult { return kNoInterface; }, [](void*) -> uint32 { return 1; },
     [](void*) -> uint32 { return 1; }},
    [](void*, const char*) -> tresult { return kResultOk; },
    [](void*, void*, const char*) -> tresult { return kResultOk; },
    [](void*) -> tresult { return kResultOk; },
    [](void*, float) -> tresult { return kResultFalse; },
    [](void*, TChar, int16, int16) -> tresult { return kResultFalse; },
    [](void*, TChar, int16, int16) -> tresult { return kResultFalse; },
    [](void*, ViewRect*) -> tresult { return kResultFalse; },
    [](void* p, ViewRect* r) -> tresult {
      fake(p)->sizes.push_back(*r);
      return kResultOk;
    },
    [](void* p, TBool) -> tresult {
      ++fake(p)->focus_calls;
      return kResultOk;
    },
    [](void*, void*) -> tresult { return kResultOk; },
    [](void*) -> tresult { return kResultOk; },
    [](void*, ViewRect*) -> tresult { return kResultOk; },
};

TEST(EditorFrames, ResizeViewCallsTheCallbackAndTheView) {
  std::vector<std::pair<std::int32_t, std::int32_t>> asked;
  EmbeddedFrame* frame = EmbeddedFrame::create([&](std::int32_t w, std::int32_t h) { asked.emplace_back(w, h); });
  FakeView v;
  // The right edge lies left of the left edge: 50 - 100 is -50, which is raised to a width of 1.
  // The height stays 300 - 0 = 300.
  ViewRect backwards{100, 0, 50, 300};
  EXPECT_EQ(frame->frame()->table->resizeView(frame->frame(), v.view(), &backwards), kResultOk);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], std::make_pair(1, 300));
  ASSERT_EQ(v.sizes.size(), 1u);
  EXPECT_EQ(v.sizes[0].right, 1);
  ViewRect r{0, 0, 800, 500};
  // Without a view the callback still runs, so `asked` grows to 2 while the view's list stays at
  // one entry.
  EXPECT_EQ(frame->frame()->table->resizeView(frame->frame(), nullptr, &r), kResultOk);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(frame->frame()->table->resizeView(frame->frame(), nullptr, nullptr), kInvalidArgument);
  frame->state.close();
  EXPECT_EQ(frame->frame()->table->resizeView(frame->frame(), v.view(), &r), kResultOk);
  EXPECT_EQ(asked.size(), 2u) << "no callback after close";
  EXPECT_EQ(v.sizes.size(), 2u) << "but the view still hears its size";
  void* loop = nullptr;
  EditorFrame* window_frame = EditorFrame::create({});
  // A window's frame is its thread's run loop too: X11 editors need one.
  EXPECT_EQ(
      window_frame->frame()->table->unknown.queryInterface(window_frame->frame(), uid_bytes(iid::IRunLoop), &loop),
      kResultOk);
  // The query handed out a reference of its own, which has to be given back through the interface
  // it returned before the frame's own reference is released.
  static_cast<IRunLoop*>(loop)->table->unknown.release(loop);
  release(window_frame);
  release(frame);
}

// Follows the input queue through its three rules: records are accepted only while the editor is
// open, a move replaces a move at the end of the queue, and the oldest records go once 256 are
// held.
TEST(EmbeddedEditor, QueuedInputCollapsesMovesAndKeepsTheNewest256) {
  auto editor = EmbeddedEditor::make({}, 1.0f);
  editor->push_input(input_event::PointerMoved{1, 1, {}});
  EXPECT_TRUE(editor->queued().empty()) << "nothing before attach";
  EmbeddedTesting::open(*editor, nullptr, nullptr);
  // Ten moves in a row leave one record, the last, with x = 9.
  for (int i = 0; i < 10; ++i) editor->push_input(input_event::PointerMoved{float(i), 2, {}});
  editor->push_input(input_event::Button{0, true, 9, 2, {true, false, false, true}});
  auto q = editor->queued();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].x, 9.0f);
  EXPECT_EQ(q[1].kind, surface_record::kButtonPressed);
  EXPECT_EQ(q[1].modifiers, kModifierShift | kModifierCommand);
  editor->push_input(input_event::PointerMoved{1, 1, {}});
  editor->push_input(input_event::Key{SurfaceKey::z, true, {}});
  editor->push_input(input_event::PointerMoved{2, 2, {}});
  // A move is merged only with a move directly before it. The key between the two moves keeps
  // both, so the queue holds move, button, move, key, move.
  EXPECT_EQ(editor->queued().size(), 5u);
  for (int i = 0; i < 300; ++i) editor->push_input(input_event::Text{std::uint32_t('a') + std::uint32_t(i % 26), {}});
  q = editor->queued();
  // 5 + 300 = 305 records were pushed, so 49 had to go: the 5 older ones and the first 44
  // characters. That is why the front is now text.
  ASSERT_EQ(q.size(), 256u);
  EXPECT_EQ(q.front().kind, surface_record::kText);
  EXPECT_EQ(q.back().code, std::uint32_t('a') + 299 % 26);
  const auto dark = record_of(input_event::DarkMode{true});
  EXPECT_EQ(dark.arg, 1u);
  EXPECT_EQ(dark.x, 1.0f);
  const auto language = record_of(input_event::Language{7});
  EXPECT_EQ(language.arg, 7u);
  EXPECT_EQ(language.code, 7u);
  editor->close();
  editor->push_input(input_event::PointerLeft{});
  // Closing stops new records but does not empty the queue, so the count stays where it was.
  EXPECT_EQ(editor->queued().size(), 256u) << "nothing after close";
  EXPECT_EQ(frame_surface::wait_input(&editor->shared(), 100), 1) << "a closed surface answers at once";
}

// Checks both ends of the range. At scale 8 the requested 100 by 100 is first raised to 160 by
// 110, giving 1280 by 880. At scale 2 the 2000 by 2000 becomes 4000 by 4000 and is cut to 3840 by
// 2160.
TEST(EmbeddedEditor, SetSizeSendsThePhysicalRectangle) {
  auto editor = EmbeddedEditor::make({}, 1.0f);
  FakeView v;
  EmbeddedTesting::open(*editor, nullptr, v.view());
  editor->set_size(100, 100, 8.0f);
  editor->set_size(2000, 2000, 2.0f);
  ASSERT_EQ(v.sizes.size(), 2u);
  EXPECT_EQ(v.sizes[0].right, 1280);
  EXPECT_EQ(v.sizes[0].bottom, 880);
  EXPECT_EQ(v.sizes[1].right, 3840);
  EXPECT_EQ(v.sizes[1].bottom, 2160);
  EXPECT_EQ(editor->shared().content_scale.load(), 2.0f);
  // `set_size` tells the view and stores the scale, but `size()` reports what came in through the
  // resize callback, so the defaults are still there.
  EXPECT_EQ(editor->size(), std::make_pair(980u, 620u)) << "no size reported yet";
  editor->set_focus(true);
  EXPECT_EQ(v.focus_calls, 1);
  // Closing twice must be harmless, since the destructor may follow an explicit close.
  editor->close();
  editor->close();
}

TEST(EmbeddedEditor, AFrameIsTakenOncePerPresent) {
  auto editor = EmbeddedEditor::make({}, 1.0f);
  // Four bytes for each pixel of a 3 by 2 frame, 24 bytes in all.
  const std::vector<std::uint8_t> pixels(4 * 3 * 2, 7);
  // The caller keeps this counter, and `take_frame` moves it forward. Newness is judged by the
  // counter and not by comparing pixels.
  std::uint64_t last = 0;
  EXPECT_FALSE(editor->take_frame(last));
  frame_surface::present_frame(&editor->shared(), pixels.data(), 3, 2);
  auto frame = editor->take_frame(last);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 3u);
  EXPECT_EQ(frame->pixels, pixels);
  EXPECT_FALSE(editor->take_frame(last));
  frame_surface::present_frame(&editor->shared(), pixels.data(), 3, 2);
  EXPECT_TRUE(editor->take_frame(last)) << "identical pixels count as a new frame";
  // The buffer still has only 24 bytes while this size would need 8193 * 4 = 32772, so the refusal
  // must come before any pixel is read.
  frame_surface::present_frame(&editor->shared(), pixels.data(), 8193, 1);
  EXPECT_FALSE(editor->take_frame(last)) << "a frame above 8192 pixels a side is refused before any allocation";
  apply_embedded_resize(editor->shared(), 4000, 100);
  EXPECT_EQ(editor->size(), std::make_pair(1600u, 260u));
}

// Polling and waiting are separate: a poll empties the queue but leaves the wake-up flag, which
// only a wait clears. The 100 queued records therefore leave one wake-up, not 100.
TEST(FrameSurfaceCallbacks, PollTakesFromTheFrontAndAWakeUpIsConsumedOnce) {
  auto editor = EmbeddedEditor::make({}, 1.0f);
  editor->open_detached();
  for (std::uint32_t i = 0; i < 100; ++i) editor->push_input(input_event::Text{i + 1, {}});
  std::vector<SurfaceInputRecord> out(64);
  FrameSurfaceShared& shared = editor->shared();
  EXPECT_EQ(frame_surface::poll_input(&shared, out.data(), 64), 64u);
  EXPECT_EQ(out[63].code, 64u);
  // The first poll took codes 1 to 64, so 36 remain and the next one starts at 65.
  EXPECT_EQ(frame_surface::poll_input(&shared, out.data(), 64), 36u);
  EXPECT_EQ(out[0].code, 65u);
  EXPECT_EQ(frame_surface::poll_input(&shared, nullptr, 64), 0u);
  EXPECT_EQ(frame_surface::wait_input(nullptr, 10), 0);
  EXPECT_EQ(frame_surface::wait_input(&shared, 0), 1) << "the queuing left a wake-up";
  EXPECT_EQ(frame_surface::wait_input(&shared, 0), 0) << "consumed";
  // The wake-up comes before the wait and must be remembered. If it were lost, the next call would
  // sit through its five seconds and answer 0.
  shared.wake();
  EXPECT_EQ(frame_surface::wait_input(&shared, 5000), 1);
  frame_surface::set_cursor(&shared, 7);
  EXPECT_EQ(editor->cursor(), 7u);
}

// The repaint callback captures locals of this test by reference, so the thread has to be joined
// before they go out of scope.
TEST(EmbeddedTimerThread, StopsWithoutAFurtherRepaint) {
  EmbeddedFrame* frame = EmbeddedFrame::create({});
  FakeTimer t;
  ASSERT_EQ(frame->run_loop()->table->registerTimer(frame->run_loop(), t.handler(), 16), kResultOk);
  auto shared = std::make_shared<FrameSurfaceShared>();
  std::mutex lock;
  std::condition_variable cv;
  int repaints = 0;
  shared->repaint = [&] {
    std::lock_guard g(lock);
    ++repaints;
    cv.notify_all();
  };
  auto state = std::make_shared<embedded::TimerThreadState>();
  auto thread = embedded::spawn_timer_thread(*frame, shared, state);
  ASSERT_TRUE(thread);
  {
    std::unique_lock g(lock);
    // Waiting for two repaints shows that the thread repeats and does not merely send one request
    // at the start. The ten seconds are only a limit for a slow machine.
    ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(10), [&] { return repaints >= 2; }));
  }
  {
    // The flag is changed under the lock that the thread's condition uses, so the change cannot
    // fall between its check and its sleep.
    std::lock_guard g(state->lock);
    state->stopped = true;
    state->condition.notify_all();
  }
  thread->join();
  int after_stop = 0;
  {
    std::lock_guard g(lock);
    after_stop = repaints;
  }
  // 40 ms covers two further periods of 16 ms, long enough for a thread still running to be
  // noticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  std::lock_guard g(lock);
  EXPECT_EQ(repaints, after_stop);
  EXPECT_EQ(t.fired, 0) << "the timer thread never calls the plug-in";
  run_loop::release_handlers(*frame);
  release(frame);
}

// Our own plug-in, embedded the way the program embeds it.
TEST(EmbeddedEditor, OurPlugInPresentsFramesAndAnswersInput) {
  ModuleRegistry registry;
  auto module = registry::shared_module_for(registry, QZ_OWN_BUNDLE);
  ASSERT_TRUE(module) << module.error().message();
  auto classes = registry::class_records(**module, QZ_OWN_BUNDLE);
  ASSERT_TRUE(classes && classes->size() == 1u);
  auto instance = PluginInstance::open(*module, (*classes)[0], "quen-zarvo", 48000.0, 256);
  ASSERT_TRUE(instance) << instance.error().message();
  auto insert = PluginInsert::create(std::move(*instance));
  std::mutex lock;
  std::condition_variable cv;
  int repaints = 0;
  auto repaint = [&] {
    std::lock_guard g(lock);
    ++repaints;
    cv.notify_all();
  };
  // The same insert is attached and closed three times, so anything a closed editor leaves behind
  // in it shows up in the next round.
  for (int round = 0; round < 3; ++round) {
    auto editor = attach_plugin_editor_embedded(insert, 1.0, repaint);
    ASSERT_TRUE(editor) << editor.error().message();
    // Differs from the default of 980 by 620, so the size must have come from the plug-in during
    // attaching.
    EXPECT_EQ((*editor)->size(), std::make_pair(1080u, 670u));
    std::uint64_t last = 0;
    std::optional<PresentedFrame> frame;
    const auto take = [&] {
      // The UI's side: each repaint takes the newest frame (and fires the
      // plug-in's timers).
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (std::chrono::steady_clock::now() < end) {
        // Besides fetching a frame this fires the plug-in's timers, so the loop has to keep
        // calling it even when no repaint arrives.
        if ((frame = (*editor)->take_frame(last))) return true;
        std::unique_lock g(lock);
        // There is no predicate because the loop checks for itself: a notification that came too
        // early costs at most 20 ms.
        cv.wait_for(g, std::chrono::milliseconds(20));
      }
      return false;
    };
    ASSERT_TRUE(take());
    EXPECT_EQ(frame->width, 1080u);
    EXPECT_EQ(frame->height, 670u);
    EXPECT_EQ(frame->pixels.size(), 1080u * 670u * 4u);
    const std::uint64_t first = last;
    (*editor)->push_input(input_event::PointerMoved{300, 200, {}});
    (*editor)->push_input(input_event::Button{0, true, 300, 200, {}});
    (*editor)->push_input(input_event::Button{0, false, 300, 200, {}});
    (*editor)->push_input(input_event::Key{SurfaceKey::tab, true, {}});
    (*editor)->push_input(input_event::Key{SurfaceKey::tab, false, {}});
    // The plug-in reads its input, then answers with a frame.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // No frame is taken here, so the plug-in's timers stand still. The queue has to empty through
    // the plug-in's own polling.
    while (!(*editor)->queued().empty() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE((*editor)->queued().empty()) << "the plug-in read its input";
    const std::uint64_t read = last;
    ASSERT_TRUE(take());
    EXPECT_GT(last, read);
    EXPECT_GT(last, first);
    (*editor)->close();
    EXPECT_FALSE((*editor)->open());
  }
}

}  // namespace
}  // namespace qz::vst3_host::editor
