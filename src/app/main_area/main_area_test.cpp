// The window body driven headlessly: scripted pointer and key input into a
// 1000 x 700 context (one pass a frame, or two where the toolkit's
// discarded pass matters), the actions it returns to the window object, the
// status strip's texts and the guide window. The application state is the
// program's opening state, composed by the hand composer of the session
// tests so that it prepares at once.

#include "app/main_area/main_area.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "app/state/testing/settle.hpp"
#include "ivask-kit/shell/window_shell.hpp"
#include "ivask-kit/testing/recorded.hpp"
#include "platform/window/input_testing.hpp"
#include "player-core/session/worker/arrange_test_support.hpp"
#include "player-kit/menus/presets_toggle.hpp"
#include "player-kit/menus/style_menu.hpp"
#include "player-kit/view/look.hpp"

namespace qz::app {
namespace {

using ::qz::window::testing::click_at;
using ::qz::window::testing::key;

namespace qw = ::qz::window;
using player_kit::ActionCode;
using player_kit::PanelAction;
using player_kit::PanelContext;

// The tests take their numbers from this size: 700 is the bottom edge the strip sits on, and 500
// the middle on which the guide is centred. A change here must go along with those.
constexpr qw::Rect kScreen{{0, 0}, {1000, 700}};

// With two passes a frame the toolkit discards pass 0 and keeps pass 1, the order in which the
// expected results below are listed. With one pass, the single pass is the kept one.
qw::ContextRef make_context(std::size_t passes) {
  qw::ContextOptions options;
  options.passes_per_frame = passes;
  auto ctx = qw::Context::make(std::move(options));
  EXPECT_TRUE(ctx.has_value());
  return *ctx;
}

// The match is on the whole label, and the first node in tree order wins. The pointer borrows from
// `out`: in the fixtures the next frame replaces `last`, so a node has to be looked up again after
// each frame.
const qw::AccessNode* find_label(const qw::FullOutput& out, std::string_view label) {
  for (const auto& n : out.access.nodes)
    if (n.label == label) return &n;
  return nullptr;
}

// A score of `beats` beats at 480 ticks a beat.
player::Score score_of(std::uint64_t beats) {
  player::Score score;
  score.ticks_per_quarter = 480;
  // Four beats make a bar, so 32 beats give 15360 ticks and 8 bars, while 30 beats give 14400
  // ticks, or seven bars and a half.
  score.loop_length = beats * 480;
  return score;
}

// A nonzero `relink` also gets a name, so the status looks like a real request to locate a
// plug-in. The three arguments can be set together, which lets a test make them compete for the
// label.
InsertStatus insert_status(bool searching, std::uint8_t relink, std::string label) {
  InsertStatus status;
  status.discovery_running = searching;
  status.relink = relink;
  if (relink != 0) status.relink_name = "Reverb";
  status.label = std::move(label);
  return status;
}

// Only the catalog is set. The score stays null, so `position_text` gives nothing until a test
// points the context at a score that outlives it.
PanelContext english() {
  PanelContext s;
  s.catalog = ivask::TextCatalog::make(player_kit::player_text_tables(), ivask::kEnglish);
  return s;
}

// --- Settling the frame's action over the toolkit's passes ---------------

// Runs one frame and settles the action each pass makes; the results by pass.
std::vector<PanelAction> settle_frame(qw::Context& ctx, PanelAction& slot, const std::vector<PanelAction>& per_pass,
                                      double time) {
  // One entry per pass, in pass order. `per_pass` needs at least as many entries as the context
  // runs passes, since `at` throws beyond the end; with a single pass a second entry is simply not
  // used.
  std::vector<PanelAction> out;
  (void)ctx.run(ivask::testing::frame_at(time, {}, kScreen),
                [&](qw::Context& c) { out.push_back(AppStatus::settle_action(slot, c, per_pass.at(c.pass_index()))); });
  return out;
}

// Each call of `settle_frame` is a whole frame on the same slot, so the three calls also show that
// nothing carries over from one frame to the next.
TEST(SettleAction, ActionOfADiscardedPassIsHandedOutOnceInTheKeptPass) {
  const auto ctx = make_context(2);
  const PanelAction start = PanelAction::plain(ActionCode::StartStop);
  const PanelAction none = PanelAction::none();
  PanelAction slot;

  // Pass 0 makes `start`, but is discarded: it returns none and leaves `start` in the slot. Pass 1
  // makes nothing, so it hands out the held action and empties the slot.
  EXPECT_EQ(settle_frame(*ctx, slot, {start, none}, 1), (std::vector{none, start}));
  EXPECT_TRUE(slot.is_none());
  // The kept pass's own action replaces the held one.
  const PanelAction guide = PanelAction::plain(ActionCode::ShowGuide);
  // Here `start` is held by pass 0 and then loses to `guide`. The empty frame that follows proves
  // that the replaced `start` was not kept for later.
  EXPECT_EQ(settle_frame(*ctx, slot, {start, guide}, 2), (std::vector{none, guide}));
  // Nothing held, nothing made: nothing handed out.
  EXPECT_EQ(settle_frame(*ctx, slot, {none, none}, 3), (std::vector{none, none}));
}

TEST(SettleAction, FirstPassOfAFrameForgetsWhatAnEarlierFrameLeft) {
  // With one pass, the first pass is also the kept one, so the slot must be emptied before the
  // hand-out is decided; the other way round, the stale NewTake would come out. With two passes,
  // pass 0 has to forget it before pass 1 looks.
  for (const std::size_t passes : {std::size_t{1}, std::size_t{2}}) {
    const auto ctx = make_context(passes);
    // As if the last pass of the previous frame had been discarded with an action.
    PanelAction slot = PanelAction::plain(ActionCode::NewTake);
    const std::vector<PanelAction> got = settle_frame(*ctx, slot, {PanelAction::none(), PanelAction::none()}, 1);
    EXPECT_TRUE(got.back().is_none()) << passes << " passes";
    EXPECT_TRUE(slot.is_none());
  }
  // A single pass hands its own action straight out.
  const auto ctx = make_context(1);
  PanelAction slot;
  EXPECT_EQ(settle_frame(*ctx, slot, {PanelAction::plain(ActionCode::Stop)}, 1),
            (std::vector{PanelAction::plain(ActionCode::Stop)}));
  EXPECT_TRUE(slot.is_none());
}

// --- Texts of the status strip -------------------------------------------

TEST(StatusStrip, PositionCountsFourBeatBarsWithAtLeastTwoDigits) {
  struct Case {
    std::uint64_t beats;
    double position;
    const char* want;
  };
  // Bar is the beat position divided by four, rounded down, plus one: 12.5 / 4 is 3.125, so bar
  // 04, and 31.99 still falls in bar 08. The bar count rounds up, so 30 / 4 = 7.5 shows 08. Two
  // digits are a minimum width, not a limit, as the 100 and 1000 rows show.
  const Case cases[] = {
      {32, 0.0, "01  /  08"},      {32, 12.5, "04  /  08"},
      {32, 31.99, "08  /  08"},    {30, 0.0, "01  /  08"},  // the last bar is partial
      {400, 396.0, "100  /  100"}, {4000, 3999.0, "1000  /  1000"},
      {32, -3.0, "01  /  08"},  // before the start counts as bar 1
  };
  for (const Case& c : cases) {
    // Declared before the context, which holds only its address, so that the score is still alive
    // while the text is made.
    const player::Score score = score_of(c.beats);
    PanelContext s = english();
    s.score = &score;
    s.play_position = c.position;
    EXPECT_EQ(AppStatus::position_text(s), std::optional<std::string>(c.want)) << c.beats << " beats at " << c.position;
  }
  EXPECT_FALSE(AppStatus::position_text(english()).has_value());
  // A position that is not a number reads as the start, and a score without
  // a beat length has no bars: no undefined conversion reaches the text.
  const player::Score score = score_of(32);
  PanelContext s = english();
  s.score = &score;
  s.play_position = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(AppStatus::position_text(s), std::optional<std::string>("01  /  08"));
  player::Score no_beats = score_of(32);
  // With no ticks per beat the bar count falls to 00, yet the position is already in beats and
  // needs no tick length: beat 5 is still in bar 02.
  no_beats.ticks_per_quarter = 0;
  s.score = &no_beats;
  s.play_position = 5.0;
  EXPECT_EQ(AppStatus::position_text(s), std::optional<std::string>("02  /  00"));
}

TEST(StatusStrip, StatusLineJoinsTheRoleAndTheEngineStateOrTheReconnectRequest) {
  struct Case {
    std::string_view label;
    bool failed;
    const char* want;
  };
  // The labels are keys that the catalog turns into text. In the last row the failed output
  // replaces both halves of the line, role included, although the key still says "live".
  const Case cases[] = {
      {"idle", false, "Piano  \xC2\xB7  Ready"},
      {"live", false, "Piano  \xC2\xB7  Playing"},
      {"thinking", false, "Piano  \xC2\xB7  Preparing"},
      {"vstFind", false, "Piano  \xC2\xB7  Looking for plug-in\xE2\x80\xA6"},
      {"vstRelink", false, "Piano  \xC2\xB7  Locate plug-in"},
      {"live", true, "Audio unavailable  \xC2\xB7  Reconnect"},
  };
  for (const Case& c : cases) {
    PanelContext s = english();
    s.status_key = c.label;
    s.output_failed = c.failed;
    EXPECT_EQ(AppStatus::status_line(s), c.want);
  }
}

// Wherever a higher source should win, the lower ones are set as well, so a swapped order in the
// function changes the result instead of going unnoticed.
TEST(EngineState, InsertComesFirstThenTheStatusKeyThenWhatTheEngineDoes) {
  // This status has a running search, a relink request and a label all at once; the search must
  // win. The next two remove one source each, and `quiet` has none, so it must fall through just
  // as a null pointer does.
  const InsertStatus searching = insert_status(true, 1, "vstError");
  const InsertStatus relink = insert_status(false, 1, "vstError");
  const InsertStatus labelled = insert_status(false, 0, "vstError");
  const InsertStatus quiet;
  struct Case {
    EngineState state;
    std::string_view want;
  };
  const Case cases[] = {
      {{&searching, "saved", true, true, true}, "vstFind"},   {{&relink, "saved", true, true, true}, "vstRelink"},
      {{&labelled, "saved", true, true, true}, "vstError"},   {{&quiet, "saved", true, true, true}, "saved"},
      {{nullptr, "saved", true, true, true}, "saved"},        {{&quiet, std::nullopt, true, true, true}, "thinking"},
      {{nullptr, std::nullopt, false, true, true}, "device"}, {{nullptr, std::nullopt, false, false, true}, "live"},
      {{nullptr, std::nullopt, false, false, false}, "idle"},
  };
  for (const Case& c : cases) EXPECT_EQ(engine_state_label(c.state), c.want);
}

// --- The strip and the surface drawn -------------------------------------

struct StripFixture : ::testing::Test {
  // The context runs one pass, so each action is returned in the frame that made it. The "idle"
  // key is what reads as "Ready" on the strip.
  StripFixture() : ctx(make_context(1)), surface(english()) { surface.status_key = "idle"; }

  // Draws strip and surface once and returns the action of that pass. The clock moves on half a
  // second a frame, so no two frames share a time. `last` is overwritten, which ends the life of
  // nodes found in it.
  PanelAction frame(std::vector<qw::InputEvent> events = {}) {
    time += 0.5;
    PanelAction action;
    last = ctx->run(ivask::testing::frame_at(time, std::move(events), kScreen), [&](qw::Context& c) {
      qw::central_panel(c, [&](qw::Ui& ui) { action = AppStatus::show(slot, ui, surface, player); });
    });
    return action;
  }
  // The Play button stands for the whole instrument surface: if its label is missing, the surface
  // was skipped in that pass.
  bool surface_drawn() const { return find_label(last, "Play") != nullptr; }

  qw::ContextRef ctx;
  PanelContext surface;
  player_kit::PlayerState player = player_kit::PlayerState::make(player::ChartRequest::program());
  // Kept across frames, as the caller of `show` must do: the slot is where an action waits between
  // passes.
  PanelAction slot;
  qw::FullOutput last;
  double time = 0;
};

// 14 points above the bottom edge, about the middle of the strip's height, and clear of the
// surface above it.
constexpr qw::Vec2 kStripPoint{500, 700 - 14};

TEST_F(StripFixture, StripShowsTheStatusLineAndPositionAndTheSurfaceAboveIt) {
  const player::Score score = score_of(32);
  surface.score = &score;
  surface.play_position = 12.5;
  EXPECT_TRUE(frame().is_none());
  ASSERT_TRUE(surface_drawn());
  EXPECT_NE(find_label(last, "Piano  \xC2\xB7  Ready"), nullptr);
  bool position_shown = false;
  // The position is looked for among the painted texts, not the accessibility labels. Beat 12.5 of
  // 32 gives "04  /  08".
  for (const auto& s : last.shapes)
    if (const auto* t = std::get_if<qw::TextShape>(&s.shape)) position_shown |= t->galley->text == "04  /  08";
  EXPECT_TRUE(position_shown);
  // The surface ends where the strip begins.
  const qw::Rect play = ctx->read_response(find_label(last, "Play")->id)->rect;
  EXPECT_LT(play.max.y, 700.0F - ivask::kStatusStripHeight);
  // A click on a working strip does nothing.
  EXPECT_TRUE(frame(click_at(kStripPoint)).is_none());
  EXPECT_TRUE(surface_drawn());
}

// The order of the frames matters: hover, click, an idle frame, then Enter. The idle frame shows
// that the surface comes back after one pass and that a click is not reported twice.
TEST_F(StripFixture, FailedDeviceStripReconnectsByClickOrKeyAndHidesTheSurfaceForThatPass) {
  surface.output_failed = true;
  EXPECT_TRUE(frame().is_none());
  EXPECT_TRUE(surface_drawn());
  EXPECT_NE(find_label(last, "Audio unavailable  \xC2\xB7  Reconnect"), nullptr);

  // Hovered, it says what a click does.
  (void)frame({qw::PointerMoved{kStripPoint}});
  bool hover_text = false;
  // The comparison is with the exact word, so the strip's own longer line, which also contains it,
  // does not count as the hover text.
  for (const auto& s : last.shapes)
    if (const auto* t = std::get_if<qw::TextShape>(&s.shape)) hover_text |= t->galley->text == "Reconnect";
  EXPECT_TRUE(hover_text);

  // The pass that reports the reconnect leaves the surface out, so no panel can add an action of
  // its own to it.
  EXPECT_EQ(frame(click_at(kStripPoint)).code, ActionCode::Reconnect);
  EXPECT_FALSE(surface_drawn());
  EXPECT_TRUE(frame().is_none());
  EXPECT_TRUE(surface_drawn());
  // The click gave the strip the keyboard focus; Enter activates it.
  EXPECT_EQ(frame(key(qw::Key::enter)).code, ActionCode::Reconnect);
  EXPECT_FALSE(surface_drawn());
}

TEST_F(StripFixture, PluginModeDrawsNoStripAndSettlesTheSurfaceActionDirectly) {
  surface.mode = player_kit::kPluginMode;
  // Set on purpose: even a failed output must not bring the strip up in the plug-in, and Play must
  // still deliver its action.
  surface.output_failed = true;
  EXPECT_TRUE(frame().is_none());
  EXPECT_EQ(find_label(last, "Audio unavailable  \xC2\xB7  Reconnect"), nullptr);
  const qw::Rect play = ctx->read_response(find_label(last, "Play")->id)->rect;
  EXPECT_EQ(frame(click_at(play.center())).code, ActionCode::StartStop);
}

TEST_F(StripFixture, BothModesShowTheLowerPanelAndHandOnItsAudition) {
  surface.request.role = player::InstrumentRole::drums;
  // The panel's open state is stored in the context under the role, so the role has to be set
  // first. Both modes share this context, and the panel stays open for the second round.
  player_kit::sound::set_voice_panel(*ctx, surface.role(), true);
  const std::string kick = "Kick \xC2\xB7 Tap or glide across the instrument to audition without recording.";
  for (const std::uint8_t mode : {player_kit::kStandaloneMode, player_kit::kPluginMode}) {
    SCOPED_TRACE(static_cast<int>(mode));
    surface.mode = mode;
    EXPECT_TRUE(frame().is_none());
    const qw::AccessNode* pad = find_label(last, kick);
    ASSERT_NE(pad, nullptr);
    // The pad's place is read before the new frame runs, while `pad` still points into the current
    // output.
    const PanelAction a = frame(click_at(ctx->read_response(pad->id)->rect.center()));
    EXPECT_EQ(a.code, ActionCode::Audition);
    EXPECT_EQ(a.audition_command().key, 36);
  }
}

// --- The whole body with the application state ---------------------------

using test::settle;

// Drives the whole body with a settled standalone state. `hand` is declared before `state` because
// the state is built from its composer, and members are destroyed in reverse order, so the
// composer's owner outlives the state.
struct BodyFixture : ::testing::Test {
  explicit BodyFixture(std::size_t passes = 1)
      : ctx(make_context(passes)),
        state(*AppState::make(AppIdentity::program(), AppMode::standalone, player::RepaintNotifier::create(),
                              hand.composer())) {
    settle(state);
  }

  // One frame; the actions the body returned, by pass.
  std::vector<PanelAction> frame(std::vector<qw::InputEvent> events = {}) {
    time += 0.5;
    std::vector<PanelAction> out;
    last = ctx->run(ivask::testing::frame_at(time, std::move(events), kScreen), [&](qw::Context& c) {
      qw::central_panel(c, [&](qw::Ui& ui) { out.push_back(state.show_main_area(ui)); });
    });
    return out;
  }
  // The last entry belongs to the kept pass, the one whose action counts.
  PanelAction one_frame(std::vector<qw::InputEvent> events = {}) { return frame(std::move(events)).back(); }
  // Needs an earlier frame that drew the Play button, since it reads the place from `last`.
  qw::Vec2 play_button() const { return ctx->read_response(find_label(last, "Play")->id)->rect.center(); }

  qw::ContextRef ctx;
  player::test::HandComposer hand;
  AppState state;
  qw::FullOutput last;
  double time = 0;
};

TEST_F(BodyFixture, TheWindowObjectGetsReconnectPluginCommandsAndInsertFileActions) {
  struct Case {
    PanelAction action;
    bool insert_status;
    bool returned;
  };
  // `returned` says whether the window object must get the action. Save and Export WAV change
  // sides with the insert status, while MIDI export and Open stay with the body even when there is
  // one.
  const Case cases[] = {
      {PanelAction::plain(ActionCode::Reconnect), false, true},
      {PanelAction::with_byte(ActionCode::PluginCommand, 3), false, true},
      {PanelAction::plain(ActionCode::SaveFile), true, true},
      {PanelAction::plain(ActionCode::ExportWav), true, true},
      // Without an insert status they are the body's to apply.
      {PanelAction::plain(ActionCode::SaveFile), false, false},
      {PanelAction::plain(ActionCode::ExportWav), false, false},
      {PanelAction::plain(ActionCode::ExportMidi), true, false},
      {PanelAction::plain(ActionCode::OpenFile), true, false},
  };
  for (const Case& c : cases) {
    if (c.insert_status)
      state.insert_status = InsertStatus{};
    else
      state.insert_status.reset();
    // Setting the menu's action feeds the body without a click. One frame must empty it whether
    // the action is returned or applied, or it would run again in the next frame.
    state.menu_action = c.action;
    const PanelAction got = one_frame();
    EXPECT_EQ(got, c.returned ? c.action : PanelAction::none()) << static_cast<int>(c.action.code);
    EXPECT_TRUE(state.menu_action.is_none());
  }
}

TEST_F(BodyFixture, MenuChoiceWinsOverThePanelsActionOfTheSameFrame) {
  (void)one_frame();
  const qw::Vec2 play = play_button();
  state.menu_action = PanelAction::plain(ActionCode::Reconnect);
  EXPECT_EQ(one_frame(click_at(play)).code, ActionCode::Reconnect);
  // Without a menu choice the panels' action is applied here.
  EXPECT_TRUE(one_frame(click_at(play)).is_none());
  // Both would go to the window object: the menu's Save, not the strip's reconnect.
  state.device_failed = true;
  // Without an insert status the body would apply Save itself and return none, and the test could
  // not tell which of the two actions had won.
  state.insert_status = InsertStatus{};
  (void)one_frame();
  state.menu_action = PanelAction::plain(ActionCode::SaveFile);
  EXPECT_EQ(one_frame(click_at(kStripPoint)).code, ActionCode::SaveFile);
  // The same click without a menu choice does reconnect, which shows that the strip was live in
  // the frame before and really lost to the menu.
  EXPECT_EQ(one_frame(click_at(kStripPoint)).code, ActionCode::Reconnect);
}

TEST_F(BodyFixture, PendingOpenDrawsTheBodyDisabledAndDropsTheAction) {
  state.pending_open = PendingOpen{state.document, insert_arg::NoInsert{}};
  state.menu_action = PanelAction::plain(ActionCode::Reconnect);
  EXPECT_TRUE(one_frame().is_none());
  // The action is consumed although it was not returned: it is dropped for good and does not wait
  // for the pending open to end.
  EXPECT_TRUE(state.menu_action.is_none());
  const qw::AccessNode* play = find_label(last, "Play");
  ASSERT_NE(play, nullptr);
  EXPECT_FALSE(play->enabled);
  state.pending_open.reset();
  state.menu_action = PanelAction::plain(ActionCode::Reconnect);
  EXPECT_EQ(one_frame().code, ActionCode::Reconnect);
  EXPECT_TRUE(find_label(last, "Play")->enabled);
}

// The states pile up and are not reset between steps: playing stays on while the saved key covers
// it, then the relink request covers both, and the failed device replaces the whole line.
TEST_F(BodyFixture, StatusStripReadsTheEngineStateAndTheInsertFirst) {
  (void)one_frame();
  EXPECT_NE(find_label(last, "Piano  \xC2\xB7  Ready"), nullptr);
  state.output_level->playing.store(1);
  (void)one_frame();
  EXPECT_NE(find_label(last, "Piano  \xC2\xB7  Playing"), nullptr);
  state.status_key = status::kSaved;
  (void)one_frame();
  EXPECT_NE(find_label(last, "Piano  \xC2\xB7  Saved"), nullptr);
  state.insert_status = insert_status(false, 1, "");
  (void)one_frame();
  EXPECT_NE(find_label(last, "Piano  \xC2\xB7  Locate plug-in"), nullptr);
  state.device_failed = true;
  (void)one_frame();
  EXPECT_NE(find_label(last, "Audio unavailable  \xC2\xB7  Reconnect"), nullptr);
  EXPECT_EQ(one_frame(click_at(kStripPoint)).code, ActionCode::Reconnect);
}

TEST_F(BodyFixture, GuideShowsItsHintsWhileOpenAndItsCloseControlClosesIt) {
  (void)one_frame();
  EXPECT_EQ(find_label(last, "Playing guide"), nullptr);
  // The repaint signal is drained right after this, so the later check sees only a request made by
  // the guide's first frame.
  state.guide_open = true;
  (void)ctx->repaint_signal()->take();
  (void)one_frame();
  // Its frame takes the contents' height from the frame before: one more is asked for.
  EXPECT_TRUE(ctx->repaint_signal()->take());
  (void)one_frame();
  // The second frame already knows the height, so it asks for nothing more; a request here would
  // mean that the open guide keeps the window redrawing.
  EXPECT_FALSE(ctx->repaint_signal()->take());
  const qw::AccessNode* window = find_label(last, "Playing guide");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->role, qw::Role::window);
  for (const char* text :
       {"Quen Zarvo", "Chords", "One chord per bar, or split a bar with spaces between barlines.", "Play by hand",
        "Expression", "New take", "Compare takes", "Keep two takes and switch between them to compare."})
    EXPECT_NE(find_label(last, text), nullptr) << text;
  // The close control lies inside the guide's width, centred on the window.
  const qw::Rect guide = ctx->read_response(find_label(last, "Close")->id)->rect;
  EXPECT_GE(guide.min.x, 500.0F - kGuideWidth / 2);
  EXPECT_LE(guide.max.x, 500.0F + kGuideWidth / 2);
  // Closing is the body's own business: the state changes and the window object gets no action.
  EXPECT_TRUE(one_frame(click_at(guide.center())).is_none());
  EXPECT_FALSE(state.guide_open);
  (void)one_frame();
  EXPECT_EQ(find_label(last, "Playing guide"), nullptr);
}

TEST(PluginBody, MenuStripTakesTheTopAndFileActionsAreAppliedHere) {
  const auto ctx = make_context(1);
  player::test::HandComposer hand;
  AppState state =
      *AppState::make(AppIdentity::program(), AppMode::plugin, player::RepaintNotifier::create(), hand.composer());
  settle(state);
  auto frame = [&] {
    PanelAction action;
    const qw::FullOutput out = ctx->run(ivask::testing::frame_at(1, {}, kScreen), [&](qw::Context& c) {
      qw::central_panel(c, [&](qw::Ui& ui) { action = state.show_main_area(ui); });
    });
    return std::pair{action, out};
  };
  state.menu_action = PanelAction::plain(ActionCode::SaveFile);
  const auto [action, out] = frame();
  // Save comes from the menu without an insert status, so the body applies it and returns none, in
  // the plug-in as in the standalone program.
  EXPECT_TRUE(action.is_none());
  const qw::AccessNode* play = find_label(out, "Play");
  ASSERT_NE(play, nullptr);
  EXPECT_GE(ctx->read_response(play->id)->rect.min.y, kMenuStripHeight);
  EXPECT_EQ(find_label(out, "Piano  \xC2\xB7  Ready"), nullptr);  // no status strip in the plug-in
}

struct TwoPassBody : BodyFixture {
  TwoPassBody() : BodyFixture(2) {}
};

// An action handed out in both passes would make the window object act twice. Each part therefore
// checks three things: none from the discarded pass, the action from the kept one, and none in the
// next frame.
TEST_F(TwoPassBody, ActionsReachTheWindowObjectOnlyInTheKeptPass) {
  state.menu_action = PanelAction::plain(ActionCode::Reconnect);
  EXPECT_EQ(frame(), (std::vector{PanelAction::none(), PanelAction::plain(ActionCode::Reconnect)}));
  EXPECT_TRUE(frame().back().is_none());
  // The failed strip's click of the discarded pass is handed out once.
  state.device_failed = true;
  (void)frame();
  EXPECT_EQ(frame(click_at(kStripPoint)),
            (std::vector{PanelAction::none(), PanelAction::plain(ActionCode::Reconnect)}));
  EXPECT_TRUE(frame().back().is_none());
}

// Every text of the window body, in every language, laid out with the
// program's own fonts at the window's opening size: each one fits the room
// its widget gives it (nothing runs past its clip) and none is shrunk below
// a readable size to fit.
TEST(BodyLanguages, EveryTextFitsItsWidgetInEveryLanguage) {
  qw::ContextOptions options;
  options.fonts = player_kit::look_fonts({14.0F});
  auto made = qw::Context::make(std::move(options));
  ASSERT_TRUE(made.has_value());
  qw::ContextRef ctx = *made;
  player_kit::install_look(*ctx);
  player::test::HandComposer hand;
  AppState state =
      *AppState::make(AppIdentity::program(), AppMode::standalone, player::RepaintNotifier::create(), hand.composer());
  settle(state);
  double time = 0;
  for (const ivask::Language language : ivask::kAllLanguages) {
    ivask::Language::store_active(*ctx, language);
    for (const bool guide : {false, true}) {
      state.guide_open = guide;
      qw::FullOutput out;
      // The guide takes its height from the frame before, so a single frame could show a layout
      // that has not settled. Only the output of the third frame is measured.
      for (int i = 0; i < 3; ++i) {
        time += 0.5;
        out = ctx->run(ivask::testing::frame_at(time, {}, kScreen), [&](qw::Context& c) {
          qw::top_panel(c, "menu-bar-row", 32, [&](qw::Ui& ui) { state.show_menu_bar(ui); });
          qw::central_panel(c, [&](qw::Ui& ui) { (void)state.show_main_area(ui); });
        });
      }
      // The menu headings sit side by side inside the window.
      std::vector<qw::Rect> headings;
      for (const qw::AccessNode& n : out.access.nodes)
        if (n.role == qw::Role::menu)
          if (const auto r = ctx->read_response(n.id)) headings.push_back(r->rect);
      EXPECT_GE(headings.size(), 5U) << language.code();
      for (std::size_t i = 0; i < headings.size(); ++i) {
        EXPECT_LE(headings[i].max.x, kScreen.max.x) << language.code();
        // Each pair is compared once. Headings overlap only if their intersection exceeds half a
        // point in both width and height, so neighbours that merely touch pass.
        for (std::size_t j = i + 1; j < headings.size(); ++j)
          EXPECT_TRUE(headings[i].intersect(headings[j]).width() <= 0.5F ||
                      headings[i].intersect(headings[j]).height() <= 0.5F)
              << language.code() << ": headings " << i << " and " << j << " overlap";
      }
      std::size_t texts = 0;
      for (const qw::ClippedShape& s : out.shapes) {
        const auto* t = std::get_if<qw::TextShape>(&s.shape);
        if (t == nullptr || t->galley->text.empty()) continue;
        ++texts;
        const float left = t->pos.x, right = t->pos.x + t->galley->size.x;
        // Only the horizontal extent is checked, with one point of tolerance at each side of the
        // clip.
        EXPECT_TRUE(left >= s.clip.min.x - 1 && right <= s.clip.max.x + 1)
            << language.code() << ": \"" << t->galley->text << "\" from " << left << " to " << right << " in "
            << s.clip.min.x << " to " << s.clip.max.x;
        EXPECT_GE(t->galley->font.size, 7.5F) << language.code() << ": \"" << t->galley->text << "\"";
      }
      // Guards the checks above against passing on an almost empty frame, where the loop would
      // have nothing to measure.
      EXPECT_GT(texts, 20U) << language.code();
    }
  }
}

}  // namespace
}  // namespace qz::app
