// Headless tests of the facade: an ImGui context with a CPU-built font atlas
// and scripted input frames; nothing here opens a window or touches GL.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/window/ui.hpp"

namespace qz::window {
namespace {

// A helper that returns a value can't use the ASSERT macros, which return void, so a failed build
// is recorded with EXPECT. Tests that want to inspect the error call Context::make themselves.
ContextRef make_context(ContextOptions options = {}) {
  auto ctx = Context::make(std::move(options));
  EXPECT_TRUE(ctx.has_value());
  return *ctx;
}

// Time is scripted by the caller, so double clicks and other timed behaviour don't depend on how
// fast the test runs. The 400 by 300 screen is fixed; the clip and tooltip tests compare against
// these same numbers.
InputFrame frame(double time, std::vector<InputEvent> events) {
  InputFrame f;
  f.time = time;
  f.screen = {{0, 0}, {400, 300}};
  f.events = std::move(events);
  return f;
}

// The position travels in the button event itself, so a test may press somewhere without sending a
// PointerMoved first.
PointerButtonEvent press(Vec2 p, PointerButton b = PointerButton::primary) { return {p, b, true, {}}; }
PointerButtonEvent release(Vec2 p, PointerButton b = PointerButton::primary) { return {p, b, false, {}}; }
// A fresh key press: down, and not a repeat. A held key sets the third field as well, and a key
// release clears the second.
KeyEvent key(Key k, Modifiers m = {}) { return {k, true, false, m}; }

// A spans y 10 to 30 and B y 40 to 60 over the same x range, so (20, 20) hits only A, (20, 50)
// hits only B, and B lies straight below A for the arrow keys.
constexpr Rect kA{{10, 10}, {60, 30}};
constexpr Rect kB{{10, 40}, {60, 60}};

// Two click areas, A above B, returned by the frame.
struct TwoAreas {
  Response a, b;
};
// after_a runs between the two interact calls, so it sees the input as A has left it: a key it can
// still consume there is one A didn't take. The responses are overwritten on each call of the
// frame function, so the last pass is the one returned.
TwoAreas two_areas(Context& ctx, InputFrame input, const std::function<void(Context&)>& after_a = {}) {
  TwoAreas out;
  (void)ctx.run(std::move(input), [&](Context& c) {
    out.a = c.interact(kA, c.screen_rect(), Id::make("a"), Sense::click_and_drag(), Layer::background);
    if (after_a) after_a(c);
    out.b = c.interact(kB, c.screen_rect(), Id::make("b"), Sense::click_only(), Layer::background);
  });
  return out;
}

TEST(Id, PersistedKeysKeepTheirValueFromRunToRun) {
  // The saved UI memory names entries by these numbers: they must never change.
  EXPECT_EQ(Id::make("ivask.language.selection").value(), 0x4d9d5eba6fc65fb6ULL);
}

// Each pair is one way in which a weak hash could collide: joining parent and child texts,
// ignoring the order of derivation, swapping parent and child, or mixing up neighbouring numbers.
TEST(Id, DerivationsKeepTextsParentsAndOrderApart) {
  const Id a = Id::make("a");
  const std::vector<std::pair<Id, Id>> different{
      {Id::make("a"), Id::make("b")},
      {a.with("b"), Id::make("ab")},
      {a.with("b").with("c"), a.with("c").with("b")},
      {a.with("b"), Id::make("b").with("a")},
      {a.with(std::uint64_t{1}), a.with(std::uint64_t{2})},
      {Id::make(""), Id::make(" ")},
  };
  for (const auto& [x, y] : different) EXPECT_NE(x.value(), y.value());
  // The two-text form is a shorthand for deriving from the first text, so ids built either way
  // address the same entry.
  EXPECT_EQ(Id::content("ivask.print", "logo"), Id::make("ivask.print").with("logo"));
  // Zero isn't kept as an id value: even an id made from 0 reads back as something else.
  EXPECT_NE(Id::from_value(0).value(), 0u);
  // Both 32-bit halves of this number are 1, so a plain xor of the halves would give 0. The folded
  // form has to stay nonzero even then.
  EXPECT_NE(Id::from_value(0x100000001ULL).folded(), 0u);
}

// An entry is found by id and type together. Reading or removing one type leaves a value of
// another type under the same id untouched.
TEST(Memory, ValueTypesUnderOneIdLiveSideBySide) {
  Memory m;
  const Id id = Id::make("ivask.language.active");
  m.insert_temp(id, true);
  // The stored bool isn't converted to a number: asking for another type reads as absent.
  EXPECT_FALSE(m.get_temp<std::uint8_t>(id).has_value());
  m.insert_temp(id, std::uint8_t{5});
  EXPECT_EQ(m.get_temp<std::uint8_t>(id), std::uint8_t{5});
  EXPECT_EQ(m.get_temp<bool>(id), true);
  m.remove<bool>(id);
  EXPECT_FALSE(m.get_temp<bool>(id).has_value());
  EXPECT_EQ(m.get_temp<std::uint8_t>(id), std::uint8_t{5});
}

// Gives each test a folder path of its own, built from the run's seed and the test's name. The
// folder itself isn't created here.
class MemoryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("qz-window-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The seed and test name can be the same in a later run, so what an aborted run left behind is
    // removed first. Removing a path that doesn't exist is no error.
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(MemoryFile, PersistedEntrySurvivesARestartTemporaryOnesDoNot) {
  const Id selection = Id::make("ivask.language.selection");
  const Id active = Id::make("ivask.language.active");
  // Neither the fixture's folder nor "app" exists at this point, so saving has to create the
  // missing parent folders.
  const auto path = dir_ / "app" / "ui-memory.json";
  {
    // The inner block ends this context before the file is loaded, so the second context can know
    // the values only through the file.
    auto ctx = make_context();
    ctx->memory_write([&](Memory& m) {
      m.insert_persisted(selection, std::string("de"));
      m.insert_temp(active, std::uint8_t{5});
    });
    // The lambda's result is passed back through memory_read, which lets the save be checked here.
    ASSERT_TRUE(ctx->memory_read([&](const Memory& m) { return save_memory_file(m, path); }).has_value());
  }
  auto loaded = load_memory_file(path);
  ASSERT_TRUE(loaded.has_value());
  auto ctx = make_context();
  ctx->set_memory(std::move(*loaded));
  // Stored text is invisible to temporary reads until a persisted read converts it.
  EXPECT_FALSE(ctx->memory_read([&](const Memory& m) { return m.get_temp<std::string>(selection); }).has_value());
  EXPECT_FALSE(ctx->memory_read([&](const Memory& m) { return m.get_temp<std::uint8_t>(active); }).has_value());
  // A persisted read turns the stored text into a typed value in place, which is why it needs
  // write access. After it the temporary read on the next line finds the same value.
  EXPECT_EQ(ctx->memory_write([&](Memory& m) { return m.get_persisted<std::string>(selection); }), "de");
  EXPECT_EQ(ctx->memory_read([&](const Memory& m) { return m.get_temp<std::string>(selection); }), "de");
}

// An entry whose JSON value doesn't fit the asked type reads as absent, but saving must write it
// back unchanged, so data this reader can't use isn't lost.
TEST(Memory, StoredTextOfAnotherShapeReadsAsNoneAndIsKept) {
  // The id is the hexadecimal value of the "ivask.language.selection" id used below. The type tag
  // says text while the value is a number, so the mismatch shows only on reading.
  const std::string text = "{\"entries\":[{\"id\":\"4d9d5eba6fc65fb6\",\"type\":\"text\",\"value\":42}]}";
  auto m = Memory::from_json(text);
  ASSERT_TRUE(m.has_value());
  const Id selection = Id::make("ivask.language.selection");
  EXPECT_FALSE(m->get_persisted<std::string>(selection).has_value());
  // Reading twice shows that the failed first read neither drops the entry nor leaves a half
  // converted value.
  EXPECT_FALSE(m->get_persisted<std::string>(selection).has_value());
  EXPECT_EQ(m->to_json(),
            "{\n  \"entries\": [\n    {\n      \"id\": \"4d9d5eba6fc65fb6\",\n      \"type\": \"text\",\n"
            "      \"value\": 42\n    }\n  ]\n}");
}

// Entries are ordered by id and then by type name, whatever the order of insertion: id 2 goes in
// first but is written last, and under id 1 "bool" comes before "f64". A stable order makes equal
// memories give equal files.
TEST(Memory, SavedFormIsSortedAndReadsBack) {
  Memory m;
  m.insert_persisted(Id::from_value(2), std::int64_t{-7});
  m.insert_persisted(Id::from_value(1), true);
  m.insert_persisted(Id::from_value(1), 0.25);
  // Temporary entries share the store with persisted ones but are left out of the JSON.
  m.insert_temp(Id::from_value(3), std::string("not saved"));
  const std::string json = m.to_json();
  EXPECT_EQ(json,
            "{\n  \"entries\": [\n"
            "    {\n      \"id\": \"0000000000000001\",\n      \"type\": \"bool\",\n      \"value\": true\n    },\n"
            "    {\n      \"id\": \"0000000000000001\",\n      \"type\": \"f64\",\n      \"value\": 0.25\n    },\n"
            "    {\n      \"id\": \"0000000000000002\",\n      \"type\": \"i64\",\n      \"value\": -7\n    }\n  ]\n}");
  auto back = Memory::from_json(json);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->get_persisted<bool>(Id::from_value(1)), true);
  EXPECT_EQ(back->get_persisted<double>(Id::from_value(1)), 0.25);
  EXPECT_EQ(back->get_persisted<std::int64_t>(Id::from_value(2)), -7);
  // Writing again after reading must give the same bytes; a loss in types, numbers or order would
  // show here.
  EXPECT_EQ(back->to_json(), json);
}

// Columns count from 1. In the object cases they point just past the refused piece: the bad id
// closes its quote at column 36 and is reported at 37, the incomplete entry closes its brace at 47
// and is reported at 48, and the unknown key's colon is at 9 and reported at 10.
TEST(Memory, MalformedFilesAreRefusedWithTheirPosition) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"[]", "invalid type: sequence, expected UI memory at line 1 column 1"},
      {"{\"entries\":[{\"id\":\"0000000000000000\",\"type\":\"text\",\"value\":1}]}",
       "invalid id in UI memory at line 1 column 37"},
      {"{\"entries\":[{\"id\":\"0000000000000001\",\"value\":1}]}", "incomplete UI memory entry at line 1 column 48"},
      {"{\"other\":1}", "unexpected key in UI memory at line 1 column 10"},
  };
  // The input is added to each failure message, as one loop runs all the cases and the line number
  // alone wouldn't tell them apart.
  for (const auto& [text, expected] : cases) {
    auto m = Memory::from_json(text);
    ASSERT_FALSE(m.has_value()) << text;
    EXPECT_EQ(message(m.error()), expected) << text;
  }
}

// The environment belongs to the whole process, so both variables are put back at the end. The
// checks use EXPECT because a failed ASSERT would return before the restore.
TEST(Memory, DataFolderFollowsXdgThenHome) {
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  const char* old_home = std::getenv("HOME");
  // The texts are copied now because setenv may invalidate what getenv returned. After this the
  // old pointers are only tested for null.
  const std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";
  setenv("HOME", "/home/u", 1);
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(default_memory_path("quen-zarvo"), std::filesystem::path("/data/quen-zarvo/ui-memory.json"));
  setenv("XDG_DATA_HOME", "relative", 1);  // relative values are ignored as the XDG rules say
  EXPECT_EQ(default_memory_path("quen-zarvo"), std::filesystem::path("/home/u/.local/share/quen-zarvo/ui-memory.json"));
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(default_memory_path("quen-zarvo"), std::filesystem::path("/home/u/.local/share/quen-zarvo/ui-memory.json"));
  // The null test keeps an unset variable apart from one set to an empty text: the first is unset
  // again, the second set back to empty.
  old_xdg ? (void)setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1) : (void)unsetenv("XDG_DATA_HOME");
  old_home ? (void)setenv("HOME", saved_home.c_str(), 1) : (void)unsetenv("HOME");
}

// The context is new, so A has not been laid out in an earlier frame; a click must still be
// recognised when move, press and release all arrive in the very first one.
TEST(Input, PressAndReleaseInOneFrameIsAClickAndTakesTheFocus) {
  auto ctx = make_context();
  auto r = two_areas(*ctx, frame(0, {PointerMoved{{20, 20}}, press({20, 20}), release({20, 20})}));
  EXPECT_TRUE(r.a.clicked);
  EXPECT_TRUE(r.a.pointer_clicked);
  EXPECT_FALSE(r.a.keyboard_clicked);
  EXPECT_TRUE(r.a.hovered);
  EXPECT_TRUE(r.a.gained_focus);
  EXPECT_FALSE(r.b.clicked);
  EXPECT_EQ(ctx->focused(), Id::make("a"));
}

// A click needs the press and the release on the same area. Here the press lands on A and the
// release on B a frame later, so neither reports one.
TEST(Input, ReleaseOutsideOrAfterAnotherPressIsNoClick) {
  auto ctx = make_context();
  auto r = two_areas(*ctx, frame(0, {press({20, 20})}));
  EXPECT_FALSE(r.a.clicked);
  r = two_areas(*ctx, frame(0.1, {PointerMoved{{20, 50}}, release({20, 50})}));
  EXPECT_FALSE(r.a.clicked);
  EXPECT_FALSE(r.b.clicked);  // the press began on A
}

// Tab with nothing focused picks the first widget, A. Focus gained this way makes both Enter and
// Space act as a click.
TEST(Focus, EnterAndSpaceOnTheFocusedWidgetAreKeyboardClicks) {
  for (Key k : {Key::enter, Key::space}) {
    auto ctx = make_context();
    (void)two_areas(*ctx, frame(0, {key(Key::tab)}));
    (void)two_areas(*ctx, frame(0.5, {}));
    ASSERT_EQ(ctx->focused(), Id::make("a"));
    // Starts as true, so the false expected below proves both that the callback ran and that A had
    // already taken the key.
    bool second_saw_key = true;
    auto r = two_areas(*ctx, frame(1, {key(k)}), [&](Context& c) { second_saw_key = c.consume_key({}, k); });
    EXPECT_TRUE(r.a.clicked);
    EXPECT_TRUE(r.a.keyboard_clicked);
    EXPECT_FALSE(r.a.pointer_clicked);
    // The focus came with the Tab in an earlier frame; the activating key doesn't count as gaining
    // it again.
    EXPECT_FALSE(r.a.gained_focus);
    EXPECT_FALSE(second_saw_key) << "the press is consumed by the focused widget";
    EXPECT_FALSE(r.b.clicked);
  }
}

// A control the pointer clicked keeps the focus for its own arrows and
// Enter, but Space stays with the program (its transport key).
TEST(Focus, AClickedControlLeavesSpaceToTheProgram) {
  {
    auto ctx = make_context();
    (void)two_areas(*ctx, frame(0, {press({20, 20}), release({20, 20})}));
    // Enter still activates a control that got its focus from the pointer; Space, tested below,
    // does not.
    EXPECT_TRUE(two_areas(*ctx, frame(1, {key(Key::enter)})).a.keyboard_clicked);
  }
  for (Key k : {Key::space}) {
    auto ctx = make_context();
    (void)two_areas(*ctx, frame(0, {press({20, 20}), release({20, 20})}));
    ASSERT_EQ(ctx->focused(), Id::make("a"));
    // The context remembers how the focus was gained, which is what sets this case apart from the
    // Tab case above.
    EXPECT_TRUE(ctx->focus_from_pointer());
    EXPECT_FALSE(ctx->text_field_focused());
    // Starts as false, the reverse of the test above: here the key must still be there after A has
    // had its turn.
    bool later_saw_key = false;
    auto r = two_areas(*ctx, frame(1, {key(k)}), [&](Context& c) { later_saw_key = c.consume_key({}, k); });
    EXPECT_FALSE(r.a.clicked);
    EXPECT_TRUE(r.a.has_focus);
    EXPECT_TRUE(later_saw_key);
  }
}

TEST(Focus, ArrowMovesFocusUnlessAControlCancelsIt) {
  auto ctx = make_context();
  (void)two_areas(*ctx, frame(0, {press({20, 20}), release({20, 20})}));
  // A control on the focused widget keeps the arrow for itself.
  (void)two_areas(*ctx, frame(1, {key(Key::arrow_down)}), [](Context& c) { c.cancel_focus_move(); });
  // The cancel is called while the frame runs, after the arrow has arrived, and still stops the
  // move, so the focus must be where the click put it.
  EXPECT_EQ(ctx->focused(), Id::make("a"));
  (void)two_areas(*ctx, frame(2, {key(Key::arrow_down)}));
  EXPECT_EQ(ctx->focused(), Id::make("b"));
  // The focus has already moved when run returns, and the responses of the following frame tell
  // both widgets about it.
  auto r = two_areas(*ctx, frame(3, {}));
  EXPECT_TRUE(r.b.gained_focus);
  EXPECT_TRUE(r.a.lost_focus);
  (void)two_areas(*ctx, frame(4, {key(Key::arrow_right)}));  // nothing to the right
  // With no widget in the arrow's direction the focus stays where it is. Arrows don't wrap, while
  // Tab on the last widget does.
  EXPECT_EQ(ctx->focused(), Id::make("b"));
  (void)two_areas(*ctx, frame(5, {key(Key::tab)}));  // wraps to the first
  EXPECT_EQ(ctx->focused(), Id::make("a"));
}

// The queue holds three command presses, one of them a repeat, and one plain press. Four command
// requests give true, true, true, false, and two plain requests give true, false: each success
// removes one press, repeats count, and neither set of modifiers matches the other.
TEST(Input, ConsumingTakesOnePressWithExactModifiers) {
  auto ctx = make_context();
  const Modifiers command{false, true, false, true};
  std::vector<bool> got;
  (void)ctx->run(
      frame(0, {key(Key::z, command), key(Key::z, command), KeyEvent{Key::z, true, true, command}, key(Key::z)}),
      [&](Context& c) {
        for (int i = 0; i < 4; ++i) got.push_back(c.consume_key(command, Key::z));
        got.push_back(c.consume_key({}, Key::z));
        got.push_back(c.consume_key({}, Key::z));
      });
  EXPECT_EQ(got, (std::vector<bool>{true, true, true, false, true, false}));
}

// Shortcuts are looser than consume_key: a request with ctrl, command or both matches a press with
// either. Shift must agree exactly, and a request without modifiers matches only a plain press.
TEST(Input, ShortcutsTakeCtrlOrCommandAsOneAndShiftExactly) {
  auto ctx = make_context();
  const Modifiers ctrl{.ctrl = true};
  const Modifiers command{.command = true};
  const Modifiers both{.ctrl = true, .command = true};
  const Modifiers shifted{.ctrl = true, .shift = true, .command = true};
  std::vector<bool> got;
  (void)ctx->run(frame(0, {key(Key::z, shifted), key(Key::z, ctrl), key(Key::s, command), key(Key::o)}),
                 [&](Context& c) {
                   got.push_back(c.consume_shortcut(both, Key::o));     // a plain O is no shortcut
                   got.push_back(c.consume_shortcut(command, Key::z));  // the Ctrl+Z, not the Ctrl+Shift+Z
                   got.push_back(c.consume_shortcut(both, Key::z));     // only the shifted press is left
                   // The shifted press was first in the queue, yet both Z requests above passed
                   // over it, so it is still here to be taken.
                   got.push_back(c.consume_shortcut(shifted, Key::z));
                   // Asked for with ctrl, delivered with command: the two count as one.
                   got.push_back(c.consume_shortcut(ctrl, Key::s));
                   // The O refused by the first request wasn't used up by it, so the plain request
                   // finds it.
                   got.push_back(c.consume_shortcut({}, Key::o));
                 });
  EXPECT_EQ(got, (std::vector<bool>{false, true, false, true, true, true}));
}

// A lookup goes from a region outwards through its parents and stops at the first entry for the
// id. The reads give -1 before anything is set, 1 inherited by the inner region, 2 in the row
// below the override, and 1 again at the root.
TEST(Widgets, RegionDataReachesInnerRegionsAndTheNearestWins) {
  auto ctx = make_context();
  const Id key = Id::make("shared");
  const Id other = Id::make("other");
  std::vector<int> seen;
  bool wrong_type_absent = false;
  (void)ctx->run(frame(0, {}), [&](Context& c) {
    Ui root(c, Layer::background, Id::make("root"), c.screen_rect());
    auto read = [&](const Ui& ui) {
      const auto v = ui.data<int>(key);
      // -1 stands for no data, so that an absent value can be listed beside the real ones.
      seen.push_back(v ? *v : -1);
    };
    read(root);
    root.set_data(key, std::make_shared<const int>(1));
    root.set_data(other, std::make_shared<const int>(7));
    root.scope("outer", [&](Ui& outer) {
      read(outer);
      outer.set_data(key, std::make_shared<const int>(2));
      read(outer.child(outer.max_rect(), "row"));
      // This float hides the root's int 7 under the same id. The search stops at the nearest entry
      // even when its type is wrong, so the int read below gets null and not 7.
      outer.set_data(other, std::make_shared<const float>(3.0f));
      wrong_type_absent = outer.data<int>(other) == nullptr;
      (void)outer.allocate_rect({50, 20});
    });
    read(root);  // the inner value stays inside
    // The row child allocated nothing, so the scope is as high as its one allocation, 20. The
    // root's cursor then moves on by that height plus one item spacing.
    EXPECT_FLOAT_EQ(root.min_rect().height(), 20.0f);
    EXPECT_FLOAT_EQ(root.cursor().y, c.screen_rect().min.y + 20.0f + root.item_spacing().y);
  });
  EXPECT_EQ(seen, (std::vector<int>{-1, 1, 2, 1}));
  EXPECT_TRUE(wrong_type_absent);
}

// All steps share one context, so the times matter: the second click comes 0.2 after the first and
// counts as a double click, while the third comes 0.8 after the second and starts afresh.
TEST(Response, DoubleSecondaryAndDrag) {
  auto ctx = make_context();
  auto r = two_areas(*ctx, frame(0, {press({20, 20}), release({20, 20})}));
  r = two_areas(*ctx, frame(0.2, {press({20, 20}), release({20, 20})}));
  EXPECT_TRUE(r.a.double_clicked);
  r = two_areas(*ctx, frame(1.0, {press({20, 20}), release({20, 20})}));
  EXPECT_FALSE(r.a.double_clicked) << "too late for a double click";
  r = two_areas(*ctx,
                frame(2, {press({20, 50}, PointerButton::secondary), release({20, 50}, PointerButton::secondary)}));
  EXPECT_TRUE(r.b.secondary_clicked);
  // The secondary button has its own flag and doesn't set the plain click.
  EXPECT_FALSE(r.b.clicked);

  // The pointer moves only 2 points from the press, which may still become a click, so no drag is
  // reported yet.
  r = two_areas(*ctx, frame(3, {PointerMoved{{20, 20}}, press({20, 20}), PointerMoved{{22, 20}}}));
  EXPECT_FALSE(r.a.drag_started) << "within the drag threshold";
  r = two_areas(*ctx, frame(3.1, {PointerMoved{{30, 25}}}));
  EXPECT_TRUE(r.a.drag_started);
  EXPECT_TRUE(r.a.dragged);
  // The delta counts from the previous frame's position, not from the press: (30, 25) less (22,
  // 20) is (8, 5), where the press point would give (10, 5).
  EXPECT_EQ(r.a.drag_delta, (Vec2{8, 5}));
  r = two_areas(*ctx, frame(3.2, {PointerMoved{{31, 25}}, release({31, 25})}));
  EXPECT_TRUE(r.a.drag_stopped);
  EXPECT_FALSE(r.a.clicked) << "a drag is not a click";
  // The last response of a widget can be read by id after the frame has ended. An id that never
  // interacted gives nothing.
  EXPECT_EQ(ctx->read_response(Id::make("a"))->rect, kA);
  EXPECT_FALSE(ctx->read_response(Id::make("missing")).has_value());
}

TEST(Popup, OneOpenAtATimeAndAPressOutsideClosesIt) {
  auto ctx = make_context();
  const Id first = Id::make("first"), second = Id::make("second");
  bool clicked_inside = false;
  // Both popups are submitted in every frame under the same anchor; the context's open popup
  // decides which one is in use.
  auto show = [&](InputFrame input) {
    (void)ctx->run(std::move(input), [&](Context& c) {
      Ui ui(c, Layer::background, Id::make("root"), c.screen_rect());
      const Response anchor = ui.interact(kA, Id::make("anchor"), Sense::click_only());
      (void)ui.popup_below(anchor, first, [&](Ui& p) {
        // interact only tests the area and takes no space. The allocate_rect after it is what
        // gives the popup its size.
        if (p.interact(Rect::from_min_size(p.cursor(), {40, 20}), Id::make("inside"), Sense::click_only()).clicked)
          clicked_inside = true;
        (void)p.allocate_rect({40, 20});
      });
      (void)ui.popup_below(anchor, second, [](Ui& p) { (void)p.allocate_rect({40, 20}); });
    });
  };
  // The context keeps a single open popup, so each open_popup call replaces the one before; the
  // last call leaves "first" open.
  ctx->open_popup(first);
  ctx->open_popup(second);
  EXPECT_FALSE(ctx->is_popup_open(first));
  EXPECT_TRUE(ctx->is_popup_open(second));
  ctx->open_popup(first);
  // A frame without input draws the popup before anything is pressed, so the click in the next
  // frame meets a popup that is already on the screen.
  show(frame(0, {}));
  // Popup content starts at the anchor's bottom left plus the margin (16, 38).
  show(frame(1, {press({20, 45}), release({20, 45})}));
  EXPECT_TRUE(clicked_inside);
  EXPECT_TRUE(ctx->is_popup_open(first));
  // This point lies outside both the anchor and the popup, which is enough to close it; the press
  // above, inside the content, left it open.
  show(frame(2, {press({300, 250}), release({300, 250})}));
  EXPECT_FALSE(ctx->is_popup_open(first));
}

// The pointer at (20, 45) is inside B and also inside the popup that hangs below A. The popup's
// layer is higher, so the area beneath must not count as hovered.
TEST(Popup, LowerWidgetsUnderAnOpenPopupAreNotHovered) {
  auto ctx = make_context();
  ctx->open_popup(Id::make("menu"));
  Response under;
  // Each frame overwrites the response, so only the second is checked. The lower area asks before
  // the popup of its own frame has been submitted, so its answer can't come from that frame's
  // drawing order alone.
  for (int i = 0; i < 2; ++i)
    (void)ctx->run(frame(i, {PointerMoved{{20, 45}}}), [&](Context& c) {
      Ui ui(c, Layer::background, Id::make("root"), c.screen_rect());
      const Response anchor = ui.interact(kA, Id::make("anchor"), Sense::click_only());
      under = ui.interact(kB, Id::make("under"), Sense::click_only());
      (void)ui.popup_below(anchor, Id::make("menu"), [](Ui& p) { (void)p.allocate_rect({60, 40}); });
    });
  EXPECT_FALSE(under.hovered);
}

TEST(Painter, RecordsShapesWithEachCopysClip) {
  auto ctx = make_context();
  FullOutput out = ctx->run(frame(0, {}), [](Context& c) {
    const Painter p = c.layer_painter(Layer::middle);
    // Clips narrow each other: x 10 to 50 with 0 to 30 gives 10 to 30, and y 10 to 50 with 20 to
    // 100 gives 20 to 50. Each call returns a new painter, so p keeps the full screen as its clip.
    const Painter clipped = p.with_clip_rect({{10, 10}, {50, 50}}).with_clip_rect({{0, 20}, {30, 100}});
    p.circle_filled({5, 5}, 3, kWhite);
    clipped.rect({{12, 22}, {28, 40}}, {1, 2, 3, 4}, kBlack, {2, kWhite}, StrokeKind::outside);
    p.line({{0, 0}, {10, 0}, {10, 10}}, {1, kWhite});
    (void)clipped.text({12, 22}, "Ab", c.style()->font(TextStyle::body), kWhite);
  });
  // Shapes on one layer come out in the order of the calls, even when two painters take turns, so
  // the indices below follow the lines above.
  ASSERT_EQ(out.shapes.size(), 4u);
  EXPECT_EQ(out.shapes[0].clip, (Rect{{0, 0}, {400, 300}}));
  EXPECT_EQ(out.shapes[1].clip, (Rect{{10, 20}, {30, 50}}));
  const auto& rect = std::get<RectShape>(out.shapes[1].shape);
  EXPECT_EQ(rect.radius, (CornerRadius{1, 2, 3, 4}));
  EXPECT_EQ(rect.stroke_kind, StrokeKind::outside);
  EXPECT_EQ(std::get<PathShape>(out.shapes[2].shape).points.size(), 3u);
  const auto& text = std::get<TextShape>(out.shapes[3].shape);
  EXPECT_EQ(text.galley->text, "Ab");
  EXPECT_EQ(text.galley->font, ctx->style()->font(TextStyle::body));
  EXPECT_GT(text.galley->size.x, 0.0f);
}

TEST(Widgets, ButtonsAndRowsAnnounceThemselvesAndClickByKeyboard) {
  auto ctx = make_context();
  Response ok;
  auto draw = [&](InputFrame input) {
    return ctx->run(std::move(input), [&](Context& c) {
      central_panel(c, [&](Ui& ui) {
        (void)ui.label("Tempo");
        ok = ui.button("OK");
        (void)ui.selectable(true, "Pop");
        // Affects only the widgets added after it: "OK" and "Pop" stay enabled and "Off" is
        // announced as disabled.
        ui.set_enabled(false);
        (void)ui.button("Off");
      });
    });
  };
  FullOutput first = draw(frame(0, {}));
  (void)draw(frame(1, {key(Key::tab)}));  // the keyboard moves to the first button
  (void)draw(frame(1.5, {}));
  FullOutput out = draw(frame(2, {key(Key::enter)}));
  EXPECT_TRUE(ok.keyboard_clicked);
  // A widget's id is the panel's id extended by its text; a label has an extra "label" step
  // between. Changing a button's text therefore changes its id.
  const Id panel = Id::make("central-panel");
  // The access tree lists the nodes in the order they were added, the panel first and as parent of
  // the rest. Disabled widgets stay in it, only list items carry a selected state here, and the
  // keyboard click of this frame is the single event.
  EXPECT_EQ(out.access.to_json(),
            "{\"nodes\":[{\"id\":" + std::to_string(panel.value()) +
                ",\"role\":\"panel\",\"enabled\":true,\"label\":\"central-panel\"},"
                "{\"id\":" +
                std::to_string(panel.with("label").with("Tempo").value()) +
                ",\"parent\":" + std::to_string(panel.value()) +
                ",\"role\":\"label\",\"enabled\":true,\"label\":\"Tempo\"},"
                "{\"id\":" +
                std::to_string(panel.with("OK").value()) + ",\"parent\":" + std::to_string(panel.value()) +
                ",\"role\":\"button\",\"enabled\":true,\"label\":\"OK\"},"
                "{\"id\":" +
                std::to_string(panel.with("Pop").value()) + ",\"parent\":" + std::to_string(panel.value()) +
                ",\"role\":\"list-item\",\"enabled\":true,\"label\":\"Pop\",\"selected\":true},"
                "{\"id\":" +
                std::to_string(panel.with("Off").value()) + ",\"parent\":" + std::to_string(panel.value()) +
                ",\"role\":\"button\",\"enabled\":false,\"label\":\"Off\"}],"
                "\"events\":[{\"kind\":\"clicked\",\"id\":" +
                std::to_string(panel.with("OK").value()) + "}]}");
  // The labels reach the painter as text runs.
  std::vector<std::string> texts;
  // Taken from the first frame's output, which stays valid after the later frames. The disabled
  // button's text is drawn too.
  for (const auto& s : first.shapes)
    if (const auto* t = std::get_if<TextShape>(&s.shape)) texts.push_back(t->galley->text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Tempo", "OK", "Pop", "Off"}));
}

TEST(Widgets, DisabledButtonNeverClicks) {
  auto ctx = make_context();
  Response off;
  auto draw = [&](InputFrame input) {
    (void)ctx->run(std::move(input), [&](Context& c) {
      central_panel(c, [&](Ui& ui) {
        ui.set_enabled(false);
        off = ui.button("Off");
      });
    });
  };
  // The first frame only finds out where the button is laid out; the click is then aimed at its
  // centre.
  draw(frame(0, {}));
  const Vec2 at = off.rect.center();
  draw(frame(1, {press(at), release(at)}));
  EXPECT_FALSE(off.clicked);
  // A press on a disabled widget doesn't give it the focus either.
  EXPECT_FALSE(ctx->focused().has_value());
}

TEST(Widgets, TextEditTakesTypedTextWhileFocused) {
  auto ctx = make_context();
  std::string text = "ab";
  Response edit;
  auto draw = [&](InputFrame input) {
    (void)ctx->run(std::move(input),
                   [&](Context& c) { central_panel(c, [&](Ui& ui) { edit = ui.text_edit("name", text); }); });
  };
  draw(frame(0, {}));
  // Text that arrives while no field has the focus is dropped, not kept for later.
  draw(frame(0.5, {TextEvent{"x"}}));
  EXPECT_EQ(text, "ab") << "not focused";
  const Vec2 at = edit.rect.center();
  draw(frame(1, {press(at), release(at)}));
  draw(frame(2, {}));
  // The click in the middle of the field decides where the caret lands, so End comes first to make
  // the typed "c" go to the end.
  draw(frame(3, {key(Key::end), TextEvent{"c"}}));
  draw(frame(4, {}));
  EXPECT_EQ(text, "abc");
}

// A field that takes every event of a frame in order: a fast typist or a
// held Backspace sends several keys per frame.
struct OneField {
  ContextRef ctx = make_context();
  std::string text;
  Response edit;
  // Advanced by 0.1 on each draw, so every frame of a test has a later time than the one before.
  double time = 0;
  // before runs in the same frame but ahead of the field, for calls the field must already notice
  // when it is drawn.
  void draw(std::vector<InputEvent> events, const std::function<void(Context&)>& before = {}) {
    time += 0.1;
    (void)ctx->run(frame(time, std::move(events)), [&](Context& c) {
      if (before) before(c);
      central_panel(c, [&](Ui& ui) { edit = ui.text_edit("name", text); });
    });
  }
  // Needs at least one earlier draw, because the position comes from the rectangle of the last
  // response.
  void click() {
    const Vec2 at = edit.rect.center();
    draw({press(at), release(at)});
  }
  // The release that goes with key(): a realistic frame carries both, and releases must neither
  // edit the text nor end the input early.
  static KeyEvent up(Key k, Modifiers m = {}) { return {k, false, false, m}; }
};

TEST(Widgets, TextEditTakesEveryKeyOfAFrameInOrder) {
  OneField f;
  f.text = "old";
  f.draw({});
  f.click();
  // Select all and type in the frame right after the click.
  const Modifiers ctrl{.ctrl = true, .command = true};
  // Events apply strictly in order: Ctrl+A selects "old", "ab" replaces it, Backspace leaves "a",
  // "c" gives "ac", the left arrow puts the caret between the two, and "x" makes "axc". Handling
  // all text before all keys would give another result.
  f.draw({key(Key::a, ctrl), OneField::up(Key::a, ctrl), TextEvent{"ab"}, key(Key::backspace),
          OneField::up(Key::backspace), TextEvent{"c"}, key(Key::arrow_left), TextEvent{"x"}});
  EXPECT_EQ(f.text, "axc");
  EXPECT_TRUE(f.edit.changed);
  // A held Backspace repeats within one frame; each repeat deletes one character.
  f.draw({key(Key::end), key(Key::backspace), KeyEvent{Key::backspace, true, true, {}},
          KeyEvent{Key::backspace, true, true, {}}, OneField::up(Key::backspace)});
  // The press and its two repeats delete three characters, exactly the three of "axc".
  EXPECT_EQ(f.text, "");
  // Multi-byte characters are deleted whole; the field's own undo brings text back.
  f.draw({TextEvent{"C\xE2\x99\xAF"}, key(Key::backspace)});
  // The typed character after C takes three bytes. One Backspace must remove all of them, or the
  // text would be left as broken UTF-8.
  EXPECT_EQ(f.text, "C");
  f.draw({key(Key::z, ctrl)});
  EXPECT_EQ(f.text, "C\xE2\x99\xAF");
  // The arrows stay in the field.
  f.draw({key(Key::arrow_left), key(Key::arrow_down)});
  EXPECT_TRUE(f.ctx->text_field_focused());
  // Outside a text field the down arrow could move the focus to another widget; here the field
  // keeps it.
  EXPECT_EQ(f.ctx->focused(), f.edit.id);
}

TEST(Widgets, TextEditTypesRightAfterAFocusRequest) {
  OneField f;
  f.text = "C";
  // The first draw is needed to learn the field's id, which the focus request below uses.
  f.draw({});
  EXPECT_FALSE(f.ctx->text_field_focused());
  // The request comes before the field is drawn, with text in the same frame.
  f.draw({TextEvent{" G"}}, [&](Context& c) { c.request_focus(f.edit.id); });
  // The caret of a field focused by request starts at the end, so " G" follows the "C", and text
  // of the very frame of the request isn't lost.
  EXPECT_EQ(f.text, "C G");
  f.draw({TextEvent{" Am"}});
  EXPECT_EQ(f.text, "C G Am");
  EXPECT_TRUE(f.ctx->text_field_focused());
  // A focus set by the program doesn't count as coming from the pointer.
  EXPECT_FALSE(f.ctx->focus_from_pointer());
}

// A tooltip near the window's right or bottom edge moves to the side of
// the pointer that keeps it whole.
TEST(Widgets, TooltipsStayInsideTheWindow) {
  auto ctx = make_context();
  const std::string text = "A tooltip long enough to need some room";
  // The four points are one with room on all sides, one 10 from the right edge, one 5 from the
  // bottom, and one 5 from both at once.
  for (const Vec2 at : {Vec2{20, 20}, Vec2{390, 20}, Vec2{20, 295}, Vec2{395, 295}}) {
    const FullOutput out = ctx->run(frame(0, {PointerMoved{at}}), [&](Context& c) {
      central_panel(c, [&](Ui& ui) {
        // The hover area fills the whole panel, so the tooltip belongs to the pointer position and
        // not to some small widget near it.
        const Response r = ui.interact(ui.max_rect(), ui.make_id("area"), Sense::hover());
        ui.tooltip(r, text);
      });
    });
    // The tooltip layer is drawn last: its frame is the last rectangle.
    const RectShape* frame_shape = nullptr;
    for (const ClippedShape& s : out.shapes)
      if (const auto* rect = std::get_if<RectShape>(&s.shape)) frame_shape = rect;
    const bool drawn = frame_shape != nullptr && frame_shape->rect.width() > 100;
    if (drawn) {
      const Rect r = frame_shape->rect;
      EXPECT_GE(r.min.x, 0.0f) << at.x << "," << at.y;
      EXPECT_GE(r.min.y, 0.0f) << at.x << "," << at.y;
      EXPECT_LE(r.max.x, 400.0f) << at.x << "," << at.y;
      EXPECT_LE(r.max.y, 300.0f) << at.x << "," << at.y;
    }
    EXPECT_TRUE(drawn) << at.x << "," << at.y;
  }
}

TEST(Widgets, ScrollAreaClipsAndScrollsByTheWheel) {
  auto ctx = make_context();
  Rect first_row;
  auto draw = [&](InputFrame input) {
    return ctx->run(std::move(input), [&](Context& c) {
      central_panel(c, [&](Ui& ui) {
        ui.scroll_area("list", 50, [&](Ui& inner) {
          for (int i = 0; i < 10; ++i) {
            const Rect r = inner.allocate_rect({100, 20});
            // The first row's rectangle moves with the content, so its top edge tells how far the
            // list has scrolled.
            if (i == 0) first_row = r;
          }
        });
      });
    });
  };
  (void)draw(frame(0, {}));
  const float top = first_row.min.y;
  (void)draw(frame(1, {PointerMoved{{20, 20}}, WheelEvent{{0, -30}, {}}}));
  (void)draw(frame(2, {}));
  // The position is read one frame after the wheel event. The next step adds 1000 more, but
  // scrolling stops at the content's height less the visible height, 227 - 50 = 177, and doesn't
  // reach 1030.
  EXPECT_EQ(first_row.min.y, top - 30);
  (void)draw(frame(3, {PointerMoved{{20, 20}}, WheelEvent{{0, -1000}, {}}}));
  (void)draw(frame(4, {}));
  // Ten rows of 20 with 3 between: 227 high, 50 shown.
  EXPECT_EQ(first_row.min.y, top - 177);
}

TEST(Passes, ATwoPassContextDiscardsTheFirstAndCountsEachClickOnce) {
  ContextOptions options;
  // The frame function now runs twice for each call of run, so whatever it does beyond drawing
  // happens twice unless it asks will_discard.
  options.passes_per_frame = 2;
  auto ctx = make_context(std::move(options));
  std::vector<std::pair<bool, bool>> seen;  // (will discard, clicked)
  std::vector<bool> doubles;
  auto draw = [&](InputFrame input) {
    (void)ctx->run(std::move(input), [&](Context& c) {
      const Response r = c.interact(kA, c.screen_rect(), Id::make("a"), Sense::click_only(), Layer::background);
      seen.emplace_back(c.will_discard(), r.clicked);
      doubles.push_back(r.double_clicked);
    });
  };
  draw(frame(0, {press({20, 20}), release({20, 20})}));
  // Both passes see the same click. Code that must act once per click has to skip the pass that
  // will be discarded, which is the first.
  EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, true}, {false, true}}));
  EXPECT_EQ(doubles, (std::vector<bool>{false, false})) << "the discarded pass is no first click";
  // Counts passes, not frames: one call of run has already made two.
  EXPECT_EQ(ctx->pass_count(), 2u);
}

TEST(Style, ChangesInstallANewRecordComparedByIdentity) {
  auto ctx = make_context();
  // Holding this reference keeps the old record readable after a new one is installed, which the
  // last check relies on.
  const StyleRef before = ctx->style();
  EXPECT_EQ(before, ctx->style());
  // Styles are changed by copying the record, editing the copy and installing it. Comparing two
  // references is then enough to notice a change.
  Style changed = *before;
  changed.visuals.panel_fill = Color32::opaque(1, 2, 3);
  ctx->set_style(changed);
  EXPECT_NE(before, ctx->style());
  EXPECT_EQ(ctx->style()->visuals.panel_fill, Color32::opaque(1, 2, 3));
  EXPECT_EQ(before->visuals.panel_fill, Style::default_visuals().panel_fill);
}

TEST(Textures, ReplacedInPlaceAndFreedWithTheLastHandle) {
  auto ctx = make_context();
  ColorImage image{2, 1, {kWhite, kBlack}};
  // Kept in an optional so that the test can drop the handle at a chosen moment.
  std::optional<TextureHandle> handle = ctx->load_texture("cap", image);
  const TextureId id = handle->id();
  FullOutput out = ctx->run(frame(0, {}), [](Context&) {});
  // The output lists just the textures set since the last frame, here only the one loaded above.
  ASSERT_EQ(out.textures.set.size(), 1u);
  EXPECT_EQ(out.textures.set[0].id, id);
  // The new image may have another size, 1 by 1 in place of 2 by 1, and the texture still keeps
  // its id.
  handle->set({1, 1, {kBlack}});
  std::optional<TextureHandle> copy = handle;
  handle.reset();
  out = ctx->run(frame(1, {}), [](Context&) {});
  ASSERT_EQ(out.textures.set.size(), 1u);
  EXPECT_EQ(out.textures.set[0].id, id);
  EXPECT_EQ(out.textures.set[0].image->pixels, std::vector<Color32>{kBlack});
  EXPECT_TRUE(out.textures.free.empty()) << "a copy still holds it";
  copy.reset();
  out = ctx->run(frame(2, {}), [](Context&) {});
  // The id is reported as freed by the next frame run after the last handle is gone, so a renderer
  // learns of it through the output.
  EXPECT_EQ(out.textures.free, std::vector<TextureId>{id});
}

TEST(Colors, UnmultipliedColoursArePremultipliedWithRounding) {
  // 12 * 180 / 255 is about 8.47, which becomes 8.
  EXPECT_EQ(Color32::from_unmultiplied(12, 12, 12, 180), (Color32{8, 8, 8, 180}));
  // With alpha 0 the colour channels are lost as well; the original colour can't be recovered from
  // the premultiplied form.
  EXPECT_EQ(Color32::from_unmultiplied(255, 0, 128, 0), (Color32{0, 0, 0, 0}));
  EXPECT_EQ(Color32::from_unmultiplied(255, 255, 255, 255), kWhite);
  // Red sits in the lowest byte and alpha in the highest.
  EXPECT_EQ((Color32{1, 2, 3, 4}).packed(), 0x04030201u);
}

TEST(Fonts, SystemFacesBakeOnlyTheAskedCodePoints) {
  // The test needs this font installed at this path.
  const auto ttc = std::filesystem::path("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
  auto index = find_face_index(ttc, "Noto Sans CJK SC");
  ASSERT_TRUE(index.has_value()) << message(index.error());
  EXPECT_GT(*index, 0) << "SC is not the collection's first face";
  EXPECT_EQ(message(find_face_index(ttc, "No Such Family").error()),
            "no face of family No Such Family in /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");

  ContextOptions options;
  // These four characters are the only ones asked for. 音, laid out below, is deliberately not
  // among them.
  options.fonts = system_fonts({U'中', U'文', U'和', U'弦'}, {14.0f});
  auto ctx = make_context(std::move(options));
  FontId medium{14.0f, FontFamily::proportional, {}, 500};
  auto latin = ctx->layout("Chord", medium, kWhite);
  auto one = ctx->layout("和", medium, kWhite);
  auto two = ctx->layout("和弦", medium, kWhite);
  auto missing = ctx->layout("音", medium, kWhite);  // not baked: drawn as Inter's fallback glyph
  EXPECT_GT(latin->size.x, 20.0f);
  // The CJK face's glyphs are square and wider than Inter's fallback.
  EXPECT_EQ(two->size.x, 2 * one->size.x);
  EXPECT_GT(one->size.x, missing->size.x);

  // The options were moved from above, so they are reset to a known state before being used again.
  options = {};
  options.fonts = system_fonts({}, {14.0f});
  options.fonts->families["Inter"][0].file = "/nonexistent/Inter.otf";
  // Calls Context::make directly because the failure is wanted here; make_context would record it
  // as a test failure.
  auto failed = Context::make(std::move(options));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(message(failed.error()), "cannot read font /nonexistent/Inter.otf");
}

TEST(Fonts, ASecondContextSharesTheAtlasAndOutlivesItsOwner) {
  ContextOptions options;
  options.fonts = system_fonts({U'和'}, {14.0f});
  ContextRef owner = make_context(std::move(options));
  const FontId body{14.0f, FontFamily::proportional, {}, 400};
  // The size is copied out while the owner still exists, to compare with after it is gone.
  const Vec2 size = owner->layout("Ab 和", body, kWhite)->size;
  ContextOptions second;
  // The second context is given no fonts of its own, so the equal size below can come only from
  // the shared atlas.
  second.share_fonts_with = owner;
  ContextRef companion = make_context(std::move(second));
  // Drops the test's own reference to the first context; from here on the companion must be able
  // to lay out and draw with the atlas by itself.
  owner.reset();
  EXPECT_EQ(companion->layout("Ab 和", body, kWhite)->size, size);
  FullOutput out = companion->run(frame(0, {}), [&](Context& c) {
    (void)c.layer_painter(Layer::middle).text({0, 0}, "和", body, kWhite);
  });
  EXPECT_EQ(out.shapes.size(), 1u);
}

// What a renderer of its own draws: the last frame's triangles with
// premultiplied colours, clipped, and the font atlas as a white image.
TEST(Tessellate, TheLastFrameAsPremultipliedMeshes) {
  auto ctx = make_context();
  // Premultiplied this is (100, 50, 0, 128): 200 * 128 / 255 is about 100.4 and 100 * 128 / 255
  // about 50.2. The vertices must carry that colour.
  const Color32 half = Color32::from_unmultiplied(200, 100, 0, 128);
  (void)ctx->run(frame(0.0, {}), [&](Context& c) {
    c.layer_painter(Layer::background).rect_filled({{20, 30}, {120, 80}}, 0.0f, half);
  });
  // Works on the frame last run, so it has to come after run.
  const std::vector<TessellatedMesh> meshes = ctx->tessellate();
  bool found = false;
  for (const TessellatedMesh& m : meshes) {
    // The indices form whole triangles, and each must name a vertex of its own mesh.
    EXPECT_EQ(m.indices.size() % 3, 0u);
    for (const std::uint32_t i : m.indices) ASSERT_LT(i, m.vertices.size());
    for (const Vertex& v : m.vertices)
      // The toolkit's anti-aliased fill: the solid part half a point inside.
      if (std::fabs(v.pos.x - 20.5f) < 0.01f && std::fabs(v.pos.y - 30.5f) < 0.01f && v.color == half) found = true;
  }
  EXPECT_TRUE(found) << "the rectangle's corner with its premultiplied colour";
  const ColorImage atlas = ctx->font_atlas_image();
  ASSERT_GT(atlas.width, 0u);
  // The width is widened first, so the product is computed in size_t.
  ASSERT_EQ(atlas.pixels.size(), std::size_t{atlas.width} * atlas.height);
  // In a premultiplied white image each channel equals alpha, so a glyph's coverage can be tinted
  // by multiplying with the vertex colour.
  for (const Color32 c : atlas.pixels) ASSERT_TRUE(c.r == c.a && c.g == c.a && c.b == c.a);
}

}  // namespace
}  // namespace qz::window
