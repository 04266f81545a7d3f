// The menu bar driven headlessly through `AppState::show_menu_bar`: menus
// opened and rows clicked with scripted pointer input, their state read
// back from the accessibility tree, shortcuts typed as key events.

#include "app/menus/menu_bar.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/state/testing/settle.hpp"
#include "ivask-kit/testing/recorded.hpp"
#include "platform/window/input_testing.hpp"
#include "player-core/session/worker/arrange_test_support.hpp"
#include "player-kit/menus/style_menu.hpp"

namespace qz::app {
namespace {

using ::qz::window::testing::click_at;

using player_kit::ActionCode;
using player_kit::PanelAction;
namespace pf = player_kit::performance_file;

// Holds a composer or a file job until released; open unless closed.
struct Gate {
  // Guards open; the worker and the test thread both touch the flag.
  std::mutex m;
  std::condition_variable cv;
  bool open = true;

  // Affects later calls of wait only; a caller that has already passed is not called back.
  void close() {
    std::lock_guard l(m);
    open = false;
  }
  void release() {
    {
      // The flag changes under the lock, so a waiter cannot test it and fall asleep between the
      // change and the wake-up. The inner block ends the lock before notifying, so woken threads
      // do not run straight into a held mutex.
      std::lock_guard l(m);
      open = true;
    }
    cv.notify_all();
  }
  void wait() {
    std::unique_lock l(m);
    // The predicate makes an open gate pass at once and sends a spurious wake-up back to sleep.
    cv.wait(l, [&] { return open; });
  }
};

// Wraps a composer so that it blocks before doing its work, which lets a test keep a preparation
// going as long as it likes. The lambda owns a share of the gate, so the gate lives as long as any
// copy of the composer that might still wait on it.
player::BandComposer gated(std::shared_ptr<Gate> gate, player::BandComposer inner) {
  return [gate, inner = std::move(inner)](const auto&... args) {
    gate->wait();
    return inner(args...);
  };
}

using test::settle;

player_kit::InsertStatus insert_status(bool discovery, std::uint8_t relink, bool loaded, bool bypassed) {
  player_kit::InsertStatus s;
  s.discovery_running = discovery;
  s.relink = relink;
  s.loaded = loaded;
  s.bypassed = bypassed;
  return s;
}

// The bar's shortcuts name command alone, while these typed events set ctrl too, so the tests also
// cover that the pair is accepted as one command key.
constexpr qw::Modifiers kCommand{.ctrl = true, .command = true};
constexpr qw::Modifiers kCommandShift{.ctrl = true, .shift = true, .command = true};

// Runs a real AppState and the bar in a headless context. A test changes state, runs frames with
// scripted events, and reads the result from the last output or from menu_action. Time comes from
// a counter, not from a clock.
struct MenuBarRig : ::testing::Test {
  // The state is built with the gated composer, so gate and hand must be initialised before it;
  // members are initialised in the order of their declaration, not in the order written here.
  explicit MenuBarRig(AppMode mode = AppMode::standalone)
      : state(*AppState::make(AppIdentity::program(), mode, player::RepaintNotifier::create(),
                              gated(gate, hand.composer()))),
        ctx(ivask::testing::make_context()) {
    // Lets the first preparation finish, since the file commands are disabled as long as one is
    // running.
    settle(state);
  }
  ~MenuBarRig() override {
    // Runs before the members are destroyed, so a composer still waiting at a closed gate is let
    // through and does not hold up the teardown of state.
    gate->release();
    finish_file_job();
  }

  // The bar as the title bar draws it; with `editor`, a text field below.
  void draw(qw::Context& c) {
    qw::top_panel(c, "title-bar", 40, [&](qw::Ui& ui) {
      // Stands for a caller that places the bar in a region with colours of its own; left empty,
      // the bar uses the context's theme.
      if (caller_theme) ivask::Theme::attach_scoped(ui, {c.style(), *caller_theme});
      state.show_menu_bar(ui);
    });
    // Drawn after the bar, so when the bar checks for a focused text field it sees the field as
    // the previous frame left it.
    if (editor) qw::central_panel(c, [&](qw::Ui& ui) { (void)ui.text_edit("notes", text); });
  }
  qw::FullOutput frame(std::vector<qw::InputEvent> events = {}) {
    // Each frame moves time on by a fixed half second, so results do not depend on the speed of
    // the machine.
    time += 0.5;
    // Replaces last as a whole; pointers into the earlier accessibility tree are dead afterwards.
    last = ctx->run(ivask::testing::frame_at(time, std::move(events), {{0, 0}, {900, 700}}),
                    [&](qw::Context& c) { draw(c); });
    return last;
  }
  static std::vector<qw::InputEvent> keys(qw::Key k, qw::Modifiers m) { return {qw::KeyEvent{k, true, false, m}}; }

  // Returns the first match or null. The pointer is good only until the next frame. The default
  // role finds plain rows; headings and submenu rows have to be asked for with Role::menu.
  const qw::AccessNode* node(std::string_view label, qw::Role role = qw::Role::menu_item) const {
    for (const auto& n : last.access.nodes)
      if (n.label == label && n.role == role) return &n;
    return nullptr;
  }
  // Lists the labels directly inside a heading's popup in tree order, and gives an empty list if
  // the heading is missing.
  std::vector<std::string> items_under(std::string_view heading) const {
    const qw::AccessNode* h = node(heading, qw::Role::menu);
    std::vector<std::string> out;
    if (!h) return out;
    // The popup's id is derived from its heading's id in the same way as the kit does it, so the
    // level is found without searching.
    const qw::Id level = h->id.with(ivask::kPopupIdText);
    for (const auto& n : last.access.nodes)
      if (n.parent && (*n.parent == level || *n.parent == level.with("popup-theme"))) out.push_back(n.label);
    return out;
  }
  // The node must not be null and must have a response from the latest pass; value() throws if
  // there is none.
  qw::Vec2 centre(const qw::AccessNode* n) const { return ctx->read_response(n->id).value().rect.center(); }
  // Opens a menu of the bar (closing any other first) and lets its rows settle.
  void open(std::string_view heading) {
    // Clicks close to the bottom right corner of the 900 by 700 screen, away from the bar and its
    // popups, so that an open menu is closed. Without it, clicking the heading of an open menu
    // would close the very menu the test wants.
    frame({qw::PointerButtonEvent{{890, 690}, qw::PointerButton::primary, true, {}},
           qw::PointerButtonEvent{{890, 690}, qw::PointerButton::primary, false, {}}});
    frame();
    // Looked up only after the frames above, because they replace the tree. A failed assertion
    // here leaves this helper but not the calling test.
    const qw::AccessNode* h = node(heading, qw::Role::menu);
    ASSERT_NE(h, nullptr) << heading;
    frame(click_at(centre(h)));
    frame();
  }
  // Hovers a submenu row of the open menu until its level shows.
  void hover_open(std::string_view row) {
    const qw::AccessNode* n = node(row, qw::Role::menu);
    ASSERT_NE(n, nullptr) << row;
    // Taken before the frames below, as n points into a tree that the first of them replaces.
    const qw::Vec2 p = centre(n);
    frame({qw::PointerMoved{p}});
    // Moves by one point so that the pointer is seen moving within the row as well as arriving on
    // it.
    frame({qw::PointerMoved{p + qw::Vec2{1, 0}}});
    frame();
  }
  // Clicks a row of an open menu and returns the frame's menu action.
  PanelAction choose(std::string_view row) {
    const qw::AccessNode* n = node(row);
    EXPECT_NE(n, nullptr) << row;
    // A missing row has already been reported, so the early return only avoids using the null
    // pointer.
    if (!n) return PanelAction::none();
    // Cleared first so that the returned action can only come from this frame's click; the
    // exchange clears it again for the next caller.
    state.menu_action = PanelAction::none();
    frame(click_at(centre(n)));
    return std::exchange(state.menu_action, PanelAction::none());
  }
  bool enabled(std::string_view row) const {
    const qw::AccessNode* n = node(row);
    EXPECT_NE(n, nullptr) << row;
    // A missing row yields false as well as a test failure, so a check that expects a disabled row
    // cannot pass by a mistyped label.
    return n && n->enabled;
  }
  bool checked(std::string_view row) const {
    const qw::AccessNode* n = node(row);
    EXPECT_NE(n, nullptr) << row;
    // A row without any selected state counts as unchecked.
    return n && n->selected.value_or(false);
  }
  // The colour the frame painted a text in.
  std::optional<qw::Color32> text_colour(std::string_view label) const {
    // Compares the complete text and returns the first match, so a label should appear once on
    // screen when its colour is asked for.
    for (const auto& c : last.shapes)
      if (const auto* t = std::get_if<qw::TextShape>(&c.shape); t && t->galley && t->galley->text == label)
        return t->galley->color;
    return std::nullopt;
  }
  PanelAction typed(qw::Key k, qw::Modifiers m) {
    // Same clearing as in choose: an action left over from an earlier frame cannot be taken for
    // the result of this key.
    state.menu_action = PanelAction::none();
    frame(keys(k, m));
    return std::exchange(state.menu_action, PanelAction::none());
  }

  // Both undo lists hold one document.
  void fill_history() {
    // Starts from an empty history so the counts asserted at the end do not depend on what a test
    // did before.
    state.undo.clear();
    player::Document a = state.document;
    player::Document b = a;
    // Gives the second document a different tempo, so the two records are not equal.
    b.takes[0].change([&](auto& take) { take.bpm = 99; });
    state.undo.record(a, false);
    state.undo.record(b, false);
    // Two records followed by one step back leave one entry on each side. The document returned by
    // the step is not stored, so state.document stays as it was.
    ASSERT_TRUE(state.undo.step(false, state.document).has_value());
    ASSERT_EQ(state.undo.undo_size(), 1u);
    ASSERT_EQ(state.undo.redo_size(), 1u);
  }
  // Lets the file job end and joins its thread.
  void finish_file_job() {
    job_gate->release();
    // The bar counts a job as running for as long as state.file_job is set, so the commands come
    // back only after the result has been received and the object reset. The loop gives up after
    // 20000 tries with sleeps of 1 ms instead of hanging the test run.
    for (int i = 0; state.file_job && i < 20000; ++i) {
      if (state.file_job->try_receive())
        state.file_job.reset();
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // A file job that runs until the rig releases it.
  void start_file_job() {
    auto started = pf::start_job_thread(
        [g = job_gate]() -> Result<pf::JobResult, std::string> {
          g->wait();
          return std::unexpected(std::string("cancelled"));
        },
        state.repaint);
    ASSERT_TRUE(started.has_value());
    state.file_job.emplace(std::move(*started));
  }

  // The gates and hand stay above state: they are created before it, because its composer uses
  // them, and destroyed after it.
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::shared_ptr<Gate> job_gate = std::make_shared<Gate>();
  player::test::HandComposer hand;
  AppState state;
  qw::ContextRef ctx;
  bool editor = false;
  std::string text;
  std::optional<ivask::Theme> caller_theme;
  double time = 0;
  qw::FullOutput last;
};

// Gives tests the same rig in plug-in mode; the mode is fixed when the state is constructed, so it
// cannot be switched inside a test.
struct PluginMenuBarRig : MenuBarRig {
  PluginMenuBarRig() : MenuBarRig(AppMode::plugin) {}
};

TEST_F(MenuBarRig, TheBarHoldsFiveMenusAndEachMenuItsRowsInOrder) {
  // Needed for the VST3 entry expected under Settings, which is left out without an insert status.
  state.insert_status = player_kit::InsertStatus{};
  frame();
  std::vector<std::string> headings;
  for (const auto& n : last.access.nodes)
    if (n.role == qw::Role::menu) headings.push_back(n.label);
  EXPECT_EQ(headings, (std::vector<std::string>{"File", "Edit", "Performance", "Settings", "Help"}));
  ASSERT_NE(node("Zarvo Keys", qw::Role::button), nullptr);  // the presets toggle at the end

  open("File");
  EXPECT_EQ(items_under("File"),
            (std::vector<std::string>{"New performance", "Open", "Save", "Export WAV", "Export MIDI"}));
  open("Edit");
  EXPECT_EQ(items_under("Edit"),
            (std::vector<std::string>{"Undo", "Redo", "Copy to other take", "Compare takes", "Reset"}));
  open("Performance");
  EXPECT_EQ(items_under("Performance"),
            (std::vector<std::string>{"Style", "Play", "Whole phrase", "Last two beats", "New take"}));
  open("Settings");
  EXPECT_EQ(items_under("Settings"), (std::vector<std::string>{"Reconnect", "VST3", "Panel finish", "Language"}));
  open("Help");
  EXPECT_EQ(items_under("Help"), (std::vector<std::string>{"Playing guide"}));
}

TEST_F(MenuBarRig, EveryRowCarriesItsIconShortcutAndAction) {
  // Makes settings_entries include its plug-in submenu as it would be in standalone use.
  state.insert_status = player_kit::InsertStatus{};
  // Calls the entry builders directly, without drawing, so rows inside closed submenus can be
  // checked as well.
  const MenuBarFlags flags =
      MenuBarFlags::make(state, ivask::TextCatalog::make(player_kit::player_text_tables(), ivask::kEnglish));
  struct Expected {
    std::string_view label;
    ivask::Icon icon;
    PanelAction action;
    std::string shortcut;
  };
  const auto with = [](ActionCode c, std::uint8_t b) { return PanelAction::with_byte(c, b); };
  const auto plain = [](ActionCode c) { return PanelAction::plain(c); };
  // The ending 14..16 follows from the rig's score of 16 beats, as 16 - 2 = 14. Compare names take
  // 1 because take 0 is selected. The last language row sends 9, the highest index of the ten
  // names.
  const std::vector<Expected> expected{
      {"New performance", 55, plain(ActionCode::NewPerformance), ""},
      {"Open", 51, plain(ActionCode::OpenFile), "Ctrl+O"},
      {"Save", 65, plain(ActionCode::SaveFile), "Ctrl+S"},
      {"Export WAV", 57, plain(ActionCode::ExportWav), ""},
      {"Export MIDI", 115, plain(ActionCode::ExportMidi), ""},
      {"Undo", 77, plain(ActionCode::Undo), "Ctrl+Z"},
      {"Redo", 78, plain(ActionCode::Redo), "Ctrl+Shift+Z"},
      {"Copy to other take", 79, plain(ActionCode::CopyTake), ""},
      {"Compare takes", 93, with(ActionCode::SelectTake, 1), ""},
      {"Reset", 77, plain(ActionCode::ResetTake), ""},
      {"Play", 104, plain(ActionCode::StartStop), ""},
      {"Whole phrase", 115, PanelAction::select_range({}), ""},
      {"Last two beats", 113, PanelAction::select_range({true, 14, 16}), ""},
      {"New take", 114, plain(ActionCode::NewTake), ""},
      {"Reconnect", 121, plain(ActionCode::Reconnect), ""},
      {"Panel finish", 98, plain(ActionCode::ToggleFinish), ""},
      {"Playing guide", 141, plain(ActionCode::ShowGuide), ""},
      {"Open plug-in", 121, with(ActionCode::PluginCommand, 0), ""},
      {"Choose VST3\u2026", 51, with(ActionCode::PluginCommand, 1), ""},
      {"Select VST3 bundle\u2026", 51, with(ActionCode::PluginCommand, 2), ""},
      {"Return to bundled plug-in", 93, with(ActionCode::PluginCommand, 5), ""},
      {"Bypass", 116, with(ActionCode::PluginCommand, 3), ""},
      {"Unload plug-in", 106, with(ActionCode::PluginCommand, 4), ""},
      {"English", 196, with(ActionCode::SetLanguage, 0), ""},
      {"Русский", 196, with(ActionCode::SetLanguage, 9), ""},
  };
  std::vector<MenuEntry> all;
  for (auto&& part :
       {MenuBar::file_entries(flags), MenuBar::edit_entries(flags, state), MenuBar::performance_entries(flags, state),
        MenuBar::settings_entries(flags, state), MenuBar::help_entries(flags), MenuBar::plugin_entries(flags, state),
        MenuBar::language_entries(flags)})
    all.insert(all.end(), part.begin(), part.end());
  for (const Expected& e : expected) {
    // Separators and submenu entries are skipped by kind, so a heading cannot be mistaken for a
    // row. The first match wins, so the labels in the table must be unique over all menus.
    const auto it = std::find_if(all.begin(), all.end(), [&](const MenuEntry& m) {
      return m.kind == MenuEntry::Kind::row && m.row.label == e.label;
    });
    ASSERT_NE(it, all.end()) << e.label;
    EXPECT_EQ(it->row.icon, e.icon) << e.label;
    EXPECT_EQ(it->action, e.action) << e.label;
    // A row without a shortcut is compared as an empty text, so a shortcut added by accident fails
    // too.
    EXPECT_EQ(it->row.shortcut ? ivask::MenuRow::shortcut_text(*ctx, *it->row.shortcut) : "", e.shortcut) << e.label;
  }
}

TEST_F(MenuBarRig, WhileAnythingRunsInTheBackgroundOnlyNewOpenAndResetStayEnabled) {
  // Undo and Redo would be disabled even when idle if their lists were empty, and the busy cases
  // would then prove nothing.
  fill_history();
  const std::vector<std::string_view> blocked{"Save", "Export WAV", "Export MIDI"};
  const std::vector<std::string_view> blocked_edit{"Undo", "Redo", "Copy to other take", "Compare takes"};
  // Checks both menus for one situation; what names the situation in failure messages.
  auto expect_rows = [&](bool busy, const char* what) {
    open("File");
    EXPECT_TRUE(enabled("New performance")) << what;
    EXPECT_TRUE(enabled("Open")) << what;
    for (const auto r : blocked) EXPECT_EQ(enabled(r), !busy) << what << ": " << r;
    open("Edit");
    EXPECT_TRUE(enabled("Reset")) << what;
    for (const auto r : blocked_edit) EXPECT_EQ(enabled(r), !busy) << what << ": " << r;
  };
  expect_rows(false, "idle");

  // Closed before the edit is submitted, so the composer blocks and the preparation is still going
  // when the rows are read.
  gate->close();
  state.player.take.bpm = 100;
  state.submit_edit();
  ASSERT_TRUE(state.session.status().preparing);
  expect_rows(true, "preparing");
  gate->release();
  // Waits for the released preparation before the next case, so that only one reason for blocking
  // is active at a time.
  settle(state);
  // Refilled because the submitted edit went through the state and the later idle check needs both
  // lists to hold an entry.
  fill_history();

  start_file_job();
  expect_rows(true, "file job");
  finish_file_job();

  // Only the discovery flag is set, so a blocked row can have no other cause here.
  state.insert_status = insert_status(true, 0, false, false);
  expect_rows(true, "plug-in discovery");
  state.insert_status = player_kit::InsertStatus{};
  expect_rows(false, "idle again");
}

TEST_F(MenuBarRig, UndoAndRedoFollowTheirOwnListsAndCompareNamesTheOtherTake) {
  ASSERT_EQ(state.undo.undo_size(), 0u);
  open("Edit");
  EXPECT_FALSE(enabled("Undo"));
  EXPECT_FALSE(enabled("Redo"));
  EXPECT_TRUE(enabled("Copy to other take"));
  // A click on a disabled row must not reach the slot.
  EXPECT_TRUE(choose("Undo").is_none());

  player::Document d = state.document;
  state.undo.record(d, false);  // one step to undo, none to redo
  open("Edit");
  EXPECT_TRUE(enabled("Undo"));
  EXPECT_FALSE(enabled("Redo"));
  // The click only asks for the undo; nothing in the rig carries it out, so the history is
  // unchanged afterwards.
  EXPECT_EQ(choose("Undo"), PanelAction::plain(ActionCode::Undo));

  // Each pair is the selected take and the take the row should ask for.
  for (const auto& [take, other] : {std::pair<std::uint8_t, std::uint8_t>{0, 1}, {1, 0}}) {
    state.player.selected_take = take;
    open("Edit");
    EXPECT_EQ(choose("Compare takes"), PanelAction::with_byte(ActionCode::SelectTake, other)) << int(take);
  }
}

TEST_F(MenuBarRig, PhraseRowsFollowThePhraseLengthAndTheSelection) {
  // The bar drawn straight from flags, as the title bar would for a phrase of `beats`.
  MenuBarFlags flags =
      MenuBarFlags::make(state, ivask::TextCatalog::make(player_kit::player_text_tables(), ivask::kEnglish));
  // A local slot: place is called without show_menu_bar, so state.menu_action plays no part and no
  // shortcuts are tried.
  PanelAction slot;
  auto draw_from_flags = [&](std::vector<qw::InputEvent> events = {}) {
    time += 0.5;
    // Reset for each frame, so a value found afterwards comes from the latest events.
    slot = PanelAction::none();
    last = ctx->run(ivask::testing::frame_at(time, std::move(events), {{0, 0}, {900, 700}}), [&](qw::Context& c) {
      qw::top_panel(c, "title-bar", 40, [&](qw::Ui& ui) { MenuBar::place(ui, flags, state, slot); });
    });
  };
  auto open_performance = [&] {
    draw_from_flags();
    // Clicks the heading only when its popup is closed, since a click on the heading of an open
    // menu would close it. The extra frames let the popup appear and its rows pick up the changed
    // flags.
    if (!ctx->is_popup_open(node("Performance", qw::Role::menu)->id.with(ivask::kPopupIdText)))
      draw_from_flags(click_at(centre(node("Performance", qw::Role::menu))));
    draw_from_flags();
  };
  // Lengths below two have no two-beat ending, so its row is disabled. The whole phrase stays
  // checked because nothing is selected.
  for (const std::uint16_t beats : {std::uint16_t{0}, std::uint16_t{1}}) {
    flags.phrase_length = beats;
    // Kept in step by hand, since only MenuBarFlags::make derives the ending from the length.
    flags.ending = ending_range(beats);
    open_performance();
    EXPECT_FALSE(enabled("Last two beats")) << beats;
    EXPECT_TRUE(checked("Whole phrase"));
  }
  flags.phrase_length = 8;
  flags.ending = ending_range(8);
  EXPECT_EQ(flags.ending, (EndingRange{6, 8}));
  open_performance();
  ASSERT_TRUE(enabled("Last two beats"));
  EXPECT_FALSE(checked("Last two beats"));
  draw_from_flags(click_at(centre(node("Last two beats"))));
  EXPECT_EQ(slot, PanelAction::select_range({true, 6, 8}));

  struct Case {
    player_kit::RangeSelection range;
    bool whole, ending;
  };
  // The first number of a range says whether it is selected. 6..8 is the ending of 8 beats, 2..4
  // matches neither row, and an unselected 6..8 counts as the whole phrase although its ends
  // match.
  for (const Case& c : {Case{{1, 6, 8}, false, true}, Case{{1, 2, 4}, false, false}, Case{{0, 6, 8}, true, false}}) {
    flags.range = c.range;
    open_performance();
    EXPECT_EQ(checked("Whole phrase"), c.whole) << c.range.first << ".." << c.range.end;
    EXPECT_EQ(checked("Last two beats"), c.ending) << c.range.first << ".." << c.range.end;
  }
  draw_from_flags(click_at(centre(node("Whole phrase"))));
  EXPECT_EQ(slot, PanelAction::select_range({}));
}

TEST(MenuBarPhrase, LengthIsWholeBeatsOfTheLoopClampedAndTheEndingItsLastTwo) {
  EXPECT_EQ(phrase_length(nullptr), 0);
  player::Score s;
  s.ticks_per_quarter = 480;
  struct Case {
    std::uint64_t ticks;
    std::uint16_t beats;
    EndingRange ending;
  };
  // At 480 ticks per beat, 8 * 480 + 479 = 4319 ticks are still 8 beats and 479 ticks are none.
  // 70000 beats are clamped to 65535, so the ending starts at 65533.
  for (const Case& c : {Case{480 * 8, 8, {6, 8}}, Case{480 * 8 + 479, 8, {6, 8}}, Case{480, 1, {0, 1}},
                        Case{479, 0, {0, 0}}, Case{480ull * 70000, 65535, {65533, 65535}}}) {
    s.loop_length = c.ticks;
    EXPECT_EQ(phrase_length(&s), c.beats) << c.ticks;
    EXPECT_EQ(ending_range(phrase_length(&s)), c.ending) << c.ticks;
  }
  // The loop length left from the last case is not zero, so the result 0 comes from the guard
  // before the division.
  s.ticks_per_quarter = 0;
  EXPECT_EQ(phrase_length(&s), 0);
}

TEST_F(MenuBarRig, PlayOrStopFollowsThePlayingFlag) {
  for (const bool on : {false, true}) {
    state.output_level->playing.store(on ? 1 : 0);
    open("Performance");
    const std::string_view label = on ? "Stop" : "Play";
    EXPECT_EQ(choose(label), PanelAction::plain(ActionCode::StartStop));
    const MenuBarFlags flags =
        MenuBarFlags::make(state, ivask::TextCatalog::make(player_kit::player_text_tables(), ivask::kEnglish));
    const auto entries = MenuBar::performance_entries(flags, state);
    // Index 2 is the play row: the style submenu and a separator come before it in every mode.
    EXPECT_EQ(entries[2].row.label, label);
    EXPECT_EQ(entries[2].row.icon, on ? 106 : 104);
  }
  // Puts the flag back so the state is taken down as not playing.
  state.output_level->playing.store(0);
}

TEST_F(PluginMenuBarRig, PluginModeFollowsTheHostAndHasNoDeviceRows) {
  // Without an insert status there is nothing that could bring in the plug-in submenu; the missing
  // Reconnect row follows from the mode.
  state.insert_status.reset();
  state.document.follow = true;
  open("Performance");
  EXPECT_EQ(items_under("Performance"),
            (std::vector<std::string>{"Style", "Play", "Follow host", "Whole phrase", "Last two beats", "New take"}));
  EXPECT_TRUE(checked("Follow host"));
  // The click only returns the toggle action; the test changes document.follow itself to see the
  // row unchecked.
  EXPECT_EQ(choose("Follow host"), PanelAction::plain(ActionCode::ToggleFollow));
  state.document.follow = false;
  open("Performance");
  EXPECT_FALSE(checked("Follow host"));
  open("Settings");
  EXPECT_EQ(items_under("Settings"), (std::vector<std::string>{"Panel finish", "Language"}));
}

TEST_F(MenuBarRig, StandaloneSettingsStartWithReconnectAndShowVst3OnlyWithAnInsertStatus) {
  state.insert_status.reset();
  open("Settings");
  EXPECT_EQ(items_under("Settings"), (std::vector<std::string>{"Reconnect", "Panel finish", "Language"}));
  EXPECT_EQ(choose("Reconnect"), PanelAction::plain(ActionCode::Reconnect));
  open("Performance");
  // The row belongs to plug-in mode, so it must be absent here and not just disabled.
  EXPECT_EQ(node("Follow host"), nullptr);

  struct Case {
    player_kit::InsertStatus status;
    bool first_four, bypass, bypass_checked, unload;
  };
  // The arguments are discovery, relink, loaded and bypassed. In the second case relink alone
  // enables Unload while Bypass stays disabled; in the third, discovery disables the first four
  // rows and nothing is loaded for the other two.
  const std::vector<Case> cases{
      {insert_status(false, 0, false, false), true, false, false, false},
      {insert_status(false, 1, false, false), true, false, false, true},
      {insert_status(true, 0, false, false), false, false, false, false},
      {insert_status(false, 0, true, false), true, true, false, true},
      {insert_status(false, 0, true, true), true, true, true, true},
  };
  for (const Case& c : cases) {
    state.insert_status = c.status;
    open("Settings");
    hover_open("VST3");
    for (const auto r : {"Open plug-in", "Choose VST3\u2026", "Select VST3 bundle\u2026", "Return to bundled plug-in"})
      EXPECT_EQ(enabled(r), c.first_four) << r;
    EXPECT_EQ(enabled("Bypass"), c.bypass);
    EXPECT_EQ(checked("Bypass"), c.bypass_checked);
    EXPECT_EQ(enabled("Unload plug-in"), c.unload);
  }
  // The last case leaves a bypassed plug-in behind, so the status is reset before a row is chosen.
  state.insert_status = player_kit::InsertStatus{};
  open("Settings");
  hover_open("VST3");
  EXPECT_EQ(choose("Choose VST3\u2026"), PanelAction::with_byte(ActionCode::PluginCommand, 1));
}

TEST_F(MenuBarRig, TheActiveLanguageIsCheckedAndChoosingItAgainStillAsks) {
  // Stored in the context, from which show_menu_bar reads the language in the next pass; no
  // restart of the rig is needed.
  ivask::Language::store_active(*ctx, ivask::kGerman);
  frame();
  EXPECT_NE(node(ivask::TextCatalog::kit_text(ivask::kGerman, "menu.file"), qw::Role::menu), nullptr);
  // Helpers find menus by their visible label, so the German texts have to be used from here on.
  const std::string settings = "Einstellungen";
  open(settings);
  hover_open("Sprache");
  // The index is the language code, and German is 5, so exactly that row has to be checked.
  for (std::size_t code = 0; code < kLanguageNames.size(); ++code)
    EXPECT_EQ(checked(kLanguageNames[code]), code == 5) << kLanguageNames[code];
  EXPECT_EQ(choose("Deutsch"), PanelAction::with_byte(ActionCode::SetLanguage, 5));
  open(settings);
  hover_open("Sprache");
  EXPECT_EQ(choose("日本語"), PanelAction::with_byte(ActionCode::SetLanguage, 3));
}

TEST_F(MenuBarRig, ChoosingAStyleGivesItsIndex) {
  open("Performance");
  hover_open("Style");
  // The rig's take has no style set, so the row for no style is the checked one and sends the
  // marker index.
  EXPECT_TRUE(checked("Follow mood"));
  EXPECT_EQ(choose("Follow mood"), PanelAction::with_byte(ActionCode::SetStyle, player_kit::kNoStyleIndex));
}

TEST_F(MenuBarRig, PopupsAreAtLeast232WideAndKeepTheirWidthWithinHalfAPoint) {
  open("Help");
  const qw::AccessNode* guide_node = node("Playing guide");
  ASSERT_NE(guide_node, nullptr);
  // The id, not the node: every frame replaces the tree the node lives in.
  const qw::Id guide = guide_node->id;
  EXPECT_FLOAT_EQ(ctx->read_response(guide)->rect.width(), 232.0f);
  const qw::Id menu = node("Help", qw::Role::menu)->id.with(ivask::kPopupIdText);
  // The remembered width is stored under a key made from the popup's id, not from the heading's
  // id.
  const qw::Id key = ivask::MenuNavigation::key(menu);
  // A width within half a point of the widest row is kept...
  ivask::MenuNavigation::set_row_width(*ctx, key, 232.4f);
  frame();
  frame();
  EXPECT_FLOAT_EQ(ctx->read_response(guide)->rect.width(), 232.4f);
  // ...one further off is laid out again, never below 232.
  ivask::MenuNavigation::set_row_width(*ctx, key, 232.6f);
  frame();
  frame();
  EXPECT_FLOAT_EQ(ctx->read_response(guide)->rect.width(), 232.0f);
  EXPECT_FLOAT_EQ(ivask::MenuNavigation::row_width_of(*ctx, menu), 232.0f);
}

TEST_F(MenuBarRig, EveryPopupDrawsInTheThemeOfTheRegionTheBarIsPlacedIn) {
  state.insert_status = player_kit::InsertStatus{};
  open("Settings");
  // Read before a theme of its own is attached, to have the context's colour for comparison.
  const auto global = text_colour("Panel finish");
  ASSERT_TRUE(global.has_value());
  // Copies the context's theme and changes only the text colour, so the text colour alone shows
  // which theme was used.
  ivask::Theme own = ivask::Theme::for_context(*ctx);
  own.text = qw::Color32::opaque(1, 2, 3);
  // If both colours were equal, the checks below would pass with the wrong theme.
  ASSERT_NE(*global, own.text);
  caller_theme = own;
  open("Settings");
  EXPECT_EQ(text_colour("Panel finish"), own.text);
  hover_open("VST3");  // a submenu takes the theme of the popup it opens from
  EXPECT_EQ(text_colour("Open plug-in"), own.text);
}

TEST_F(MenuBarRig, KeysWalkTheEnabledRowsAndEnterChooses) {
  // Used here to disable Save and both exports, which leaves New performance and Open as the only
  // rows that keys can reach.
  start_file_job();
  open("File");
  // Returns the label of the focused node, or an empty text when the focused widget is not in the
  // tree.
  auto focused = [&] {
    for (const auto& n : last.access.nodes)
      if (ctx->focused() == n.id) return n.label;
    return std::string();
  };
  frame(keys(qw::Key::arrow_down, {}));
  // A frame without events follows each key so that the tree is read after the focus has moved.
  frame();
  EXPECT_EQ(focused(), "New performance");
  frame(keys(qw::Key::arrow_down, {}));
  frame();
  EXPECT_EQ(focused(), "Open");
  frame(keys(qw::Key::arrow_down, {}));  // Save and both exports are disabled: round to the first
  frame();
  EXPECT_EQ(focused(), "New performance");
  // Up from the first row wraps past the disabled rows to Open, which Enter then chooses.
  frame(keys(qw::Key::arrow_up, {}));
  frame();
  EXPECT_EQ(typed(qw::Key::enter, {}), PanelAction::plain(ActionCode::OpenFile));
  // Choosing a row by key has to close the menu, as a click would.
  EXPECT_FALSE(ctx->is_popup_open(node("File", qw::Role::menu)->id.with(ivask::kPopupIdText)));
}

TEST_F(MenuBarRig, AChosenRowBecomesTheFramesMenuAction) {
  open("Help");
  state.menu_action = PanelAction::none();
  frame(click_at(centre(node("Playing guide"))));
  EXPECT_EQ(state.menu_action, PanelAction::plain(ActionCode::ShowGuide));
  // A frame without a choice leaves the menu action to the main area.
  frame();
  EXPECT_EQ(state.menu_action, PanelAction::plain(ActionCode::ShowGuide));
}

TEST_F(MenuBarRig, ShortcutsGiveTheirActionsWhenEnabled) {
  frame();
  EXPECT_EQ(typed(qw::Key::o, kCommand), PanelAction::plain(ActionCode::OpenFile));
  EXPECT_EQ(typed(qw::Key::s, kCommand), PanelAction::plain(ActionCode::SaveFile));
  // Nothing to undo or redo: nothing happens, and Ctrl+Shift+Z never undoes.
  EXPECT_TRUE(typed(qw::Key::z, kCommand).is_none());
  // One entry to undo and none to redo, so Ctrl+Shift+Z can only give an action here if it is
  // mistaken for Ctrl+Z.
  player::Document d = state.document;
  state.undo.record(d, false);
  EXPECT_TRUE(typed(qw::Key::z, kCommandShift).is_none());
  EXPECT_EQ(typed(qw::Key::z, kCommand), PanelAction::plain(ActionCode::Undo));
  fill_history();
  EXPECT_EQ(typed(qw::Key::z, kCommandShift), PanelAction::plain(ActionCode::Redo));
  // The letter without the command key is not a shortcut.
  EXPECT_TRUE(typed(qw::Key::o, {}).is_none());
}

TEST_F(MenuBarRig, WhileAFileJobRunsOnlyOpenIsTyped) {
  // With both lists filled, a missing Undo or Redo action can only come from the file commands
  // being blocked.
  fill_history();
  start_file_job();
  frame();
  EXPECT_TRUE(typed(qw::Key::s, kCommand).is_none());
  EXPECT_TRUE(typed(qw::Key::z, kCommand).is_none());
  EXPECT_TRUE(typed(qw::Key::z, kCommandShift).is_none());
  EXPECT_EQ(typed(qw::Key::o, kCommand), PanelAction::plain(ActionCode::OpenFile));
}

TEST_F(MenuBarRig, TheGuideWindowAndAFocusedTextFieldTakeNoShortcuts) {
  fill_history();
  // Filled lists and an idle state mean these shortcuts would work if the guide were closed.
  state.guide_open = true;
  frame();
  EXPECT_TRUE(typed(qw::Key::o, kCommand).is_none());
  EXPECT_TRUE(typed(qw::Key::z, kCommand).is_none());
  state.guide_open = false;

  editor = true;
  frame();
  const auto field = std::find_if(last.access.nodes.begin(), last.access.nodes.end(),
                                  [](const qw::AccessNode& n) { return n.role == qw::Role::text_edit; });
  ASSERT_NE(field, last.access.nodes.end());
  // The id, not the node: every frame replaces the tree the node lives in.
  const qw::Id field_id = field->id;
  // The position is worked out before frame runs, while the node is still alive; the click gives
  // the field the focus that the next checks rely on.
  frame(click_at(centre(&*field)));
  ASSERT_EQ(ctx->focused(), field_id);
  EXPECT_TRUE(typed(qw::Key::z, kCommand).is_none());
  EXPECT_TRUE(typed(qw::Key::s, kCommand).is_none());
  // Once the field is gone its focus no longer counts.
  editor = false;
  frame();
  // Works again because widget_has_focus needs a text field that was really drawn, not just a
  // remembered focus id.
  EXPECT_EQ(typed(qw::Key::z, kCommand), PanelAction::plain(ActionCode::Undo));
}

}  // namespace
}  // namespace qz::app
