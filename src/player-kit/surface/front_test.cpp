// The instrument front driven headlessly: scripted pointer and key input,
// the returned actions, focus rules, the editor's limits and the
// accessibility tree. The surface is the program's opening request (82 BPM,
// keys) in English unless a test says otherwise.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ivask-kit/testing/recorded.hpp"
#include "platform/window/input_testing.hpp"
#include "player-core/session/worker/arrange.hpp"
#include "player-kit/menus/style_menu.hpp"
#include "player-kit/panel/chords.hpp"
#include "player-kit/panel/display.hpp"
#include "player-kit/panel/indicators.hpp"
#include "player-kit/panel/rhythm.hpp"
#include "player-kit/panel/tablature.hpp"
#include "player-kit/style/style_drawer.hpp"
#include "player-kit/surface/front.hpp"
#include "player-kit/surface/widget_state.hpp"

namespace qz::player_kit {
namespace {

using ::qz::window::testing::click_at;
using ::qz::window::testing::key;

using qw::Vec2;

// Drives the whole instrument surface without a window. The context, the surface and the player
// state live as long as one test, so focus and stored sizes carry over from frame to frame, while
// `last` and `action` describe the latest frame alone. Controls are found through that frame's
// accessibility tree, so a test must run a frame before it can ask for a control's place.
struct FrontFixture : ::testing::Test {
  FrontFixture() : ctx(ivask::testing::make_context()) {
    surface.catalog = ivask::TextCatalog::make(player_text_tables(), ivask::kEnglish);
  }

  // Runs one UI frame with the given events and returns the action it made. The default step of
  // 0.5 keeps clicks in neighbouring frames apart; a test that wants a double click passes 0.1 for
  // the second one.
  PanelAction frame(std::vector<qw::InputEvent> events = {}, double step = 0.5) {
    time += step;
    // Cleared first, so that the previous frame's action cannot be taken for this one's.
    action = PanelAction::none();
    last = ctx->run(ivask::testing::frame_at(time, std::move(events), screen), [&](qw::Context& c) {
      qw::central_panel(c, [&](qw::Ui& ui) { action = show_instrument(ui, surface, state); });
    });
    return action;
  }
  // Finds the first node with exactly this label. The reference points into `last`, so the next
  // frame() ends its life: read what is needed before running another. A missing label fails the
  // test but still returns an empty node, so the remaining checks can run.
  const qw::AccessNode& node(std::string_view label) const {
    for (const auto& n : last.access.nodes)
      if (n.label == label) return n;
    ADD_FAILURE() << "no node " << label;
    static const qw::AccessNode none;
    return none;
  }
  // Like node(), but takes the first node of the role in tree order, and the same limit on the
  // reference's life holds.
  const qw::AccessNode& node_with_role(qw::Role role) const {
    for (const auto& n : last.access.nodes)
      if (n.role == role) return n;
    ADD_FAILURE() << "no node of role " << qw::role_name(role);
    static const qw::AccessNode none;
    return none;
  }
  // The tree gives the control's id, and the context gives the rectangle its response had. Labels
  // that carry a value change with it: after a step from 82 to 83 the tempo is found as "Tempo
  // 83".
  qw::Rect rect_of(std::string_view label) const { return ctx->read_response(node(label).id).value().rect; }

  // Press at `from`, move by `by` in `steps` frames, release.
  PanelAction drag(Vec2 from, Vec2 by, int steps) {
    // The move comes before the press in the same frame, so the pointer is already on the control
    // when the button goes down.
    frame({qw::PointerMoved{from}, qw::PointerButtonEvent{from, qw::PointerButton::primary, true, {}}});
    PanelAction got;
    // Each frame goes to a fraction of the whole way counted from `from`, not from the last
    // position, so rounding does not add up. With `by` = {0, -300} and 10 steps the pointer rises
    // 30 points a frame and the last step lands on the end point.
    for (int i = 1; i <= steps; ++i) {
      const PanelAction a = frame({qw::PointerMoved{from + by * (static_cast<float>(i) / static_cast<float>(steps))}});
      if (!a.is_none()) got = a;  // the last action the drag made
    }
    // The release frame's action is dropped: what a drag returns was made by one of its moving
    // frames.
    frame({qw::PointerButtonEvent{from + by, qw::PointerButton::primary, false, {}}});
    return got;
  }
  // The second click follows after 0.1 instead of the default 0.5, which is what makes the pair a
  // double click.
  void double_click(Vec2 p) {
    frame(click_at(p));
    frame(click_at(p), 0.1);
  }
  // Focuses the chart editor with a click on it.
  void focus_editor() {
    frame(click_at(rect_of("Chords").center()));
    // One more frame with the editor focused before a test sends it keys or text.
    frame();
  }

  qw::ContextRef ctx;
  // Tests of the size rule replace this before they run a frame.
  qw::Rect screen{{0, 0}, {1000, 700}};
  PanelContext surface;
  // The front edits this in place (tempo, gain, chart text), so tests read results here as well as
  // from the returned action.
  PlayerState state = PlayerState::make(player::ChartRequest::program());
  PanelAction action;
  qw::FullOutput last;
  double time = 0.0;
};

// The second frame matters as much as the first: it runs with the layout and sizes that the first
// one stored, and must not report them as an edit.
TEST_F(FrontFixture, NothingTouchedReturnsNoAction) {
  EXPECT_EQ(frame().code, ActionCode::None);
  EXPECT_EQ(frame().code, ActionCode::None);
}

TEST_F(FrontFixture, StartStopButtonAndSpaceWithoutFocusStartAndStop) {
  frame();
  EXPECT_EQ(frame(click_at(rect_of("Play").center())).code, ActionCode::StartStop);
  // Takes away any focus the click gave the button, so that Space is tested as the surface's own
  // key and not as a press of the focused button.
  ctx->surrender_focus(node("Play").id);
  EXPECT_EQ(frame(key(qw::Key::space)).code, ActionCode::StartStop);
  // StartStop is just a request. The front shows "Stop" once its caller sets `playing`, which the
  // test does here in the caller's place.
  surface.playing = true;
  frame();
  EXPECT_EQ(node("Stop").role, qw::Role::button);
}

// A held Space repeats its press at the keyboard's rate: the hold is one
// press and toggles the transport once, however long it lasts.
TEST_F(FrontFixture, AHeldSpaceTogglesOnceAndItsRepeatsDoNothing) {
  frame();
  // The event's first flag is "pressed", the second "repeat". The text event comes along as from a
  // real keyboard, where a Space gives a key and a character.
  EXPECT_EQ(frame({qw::KeyEvent{qw::Key::space, true, false, {}}, qw::TextEvent{" "}}).code, ActionCode::StartStop);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(frame({qw::KeyEvent{qw::Key::space, true, true, {}}, qw::TextEvent{" "}}, 0.04).code, ActionCode::None)
        << "repeat " << i;
  // Letting go is no toggle either; otherwise a tap would start and stop at once.
  EXPECT_EQ(frame({qw::KeyEvent{qw::Key::space, false, false, {}}}).code, ActionCode::None);
  // The next press toggles again.
  EXPECT_EQ(frame({qw::KeyEvent{qw::Key::space, true, false, {}}}).code, ActionCode::StartStop);
}

TEST_F(FrontFixture, SpaceWhileTheChartEditorHasFocusDoesNotStart) {
  frame();
  focus_editor();
  // Copied, because the editor changes `chart_text` in place and the check below compares with the
  // text before the typing.
  const auto before = state.chart_text;
  EXPECT_EQ(frame(key(qw::Key::space)).code, ActionCode::None);
  // The typed space reaches the editor as text, not as a start.
  frame({qw::TextEvent{" "}});
  EXPECT_EQ(state.chart_text, before + " ");
}

// A tooltip of the chords panel (the chart editor, the beat grid, the
// apply-or-range button) hides neither its control nor the chart text and
// the chord names of the beat grid beside it; wherever the pointer rests
// on the control, the tooltip lies whole in the window.
TEST_F(FrontFixture, ChordsPanelTooltipsLeaveTheChartAndTheChordNamesVisible) {
  // The beat grid and the chord names need a score, so a real one is arranged from the opening
  // take.
  auto score = player::worker::arrange_take(state.take, surface.request, 0);
  ASSERT_TRUE(score) << score.error();
  // The surface keeps a pointer: `score` has to stay alive for every frame run below.
  surface.score = &*score;
  frame();
  const std::string_view hint = surface.text("hint");
  // This text serves twice, as the grid's accessibility label and as the tooltip of both the grid
  // and the button beside it.
  const std::string_view choose = surface.text("choose");
  const qw::Rect editor = rect_of("Chords");
  const qw::Rect grid = rect_of(choose);
  const qw::Rect button = rect_of("Whole phrase");
  struct Case {
    const char* where;
    qw::Vec2 at;
    std::string_view tip;
  };
  // The points near the edges and corners are there because a tooltip's place may depend on where
  // the pointer rests, so a check at the centre alone could miss an overlap.
  const std::array<Case, 7> cases{{
      {"notes toggle", rect_of("Show individual notes").center(), "Show individual notes"},
      {"editor, left", {editor.min.x + 10, editor.center().y}, hint},
      {"editor, right", {editor.max.x - 10, editor.max.y - 2}, hint},
      {"grid, under a chord name", {grid.min.x + 40, grid.min.y + 6}, choose},
      {"grid, bottom right", {grid.max.x - 5, grid.max.y - 3}, choose},
      {"grid, middle", grid.center(), choose},
      {"button", button.center(), choose},
  }};
  for (const Case& c : cases) {
    // The pointer rests for two frames, and the tooltip is looked for in the second one's shapes.
    frame({qw::PointerMoved{c.at}});
    frame({qw::PointerMoved{c.at}});
    std::optional<qw::Rect> tip;
    // A tooltip has no label of its own here, so it is recognised by its text among the painted
    // shapes. Its rectangle is that of the text grown by 4 points on each side; the last match
    // wins, which is the one painted on top.
    for (const qw::ClippedShape& shape : last.shapes)
      if (const auto* text = std::get_if<qw::TextShape>(&shape.shape); text && text->galley->text == c.tip)
        tip = qw::Rect::from_min_size(text->pos, text->galley->size).expand(4);
    ASSERT_TRUE(tip) << c.where;
    // The comparisons are strict: a tooltip that just touches a control's edge does not count as
    // covering it.
    auto overlaps = [&](qw::Rect r) {
      return tip->min.x < r.max.x && r.min.x < tip->max.x && tip->min.y < r.max.y && r.min.y < tip->max.y;
    };
    // The chord names lie inside the grid's rectangle, so keeping the grid clear keeps them clear
    // too.
    for (const qw::Rect kept : {editor, grid, button})
      EXPECT_FALSE(overlaps(kept)) << c.where << ": tooltip " << tip->min.x << "," << tip->min.y << " " << tip->max.x
                                   << "," << tip->max.y;
    EXPECT_TRUE(screen.contains(tip->min) && screen.contains(tip->max)) << c.where;
  }
}

// The transport's tooltips go below the strip: they cover neither their
// control and its caption nor the chord name in the window beside them.
TEST_F(FrontFixture, TransportTooltipsLeaveTheControlsAndTheChordNameVisible) {
  frame();
  // The tempo's label holds its value, so it is built from the take instead of being written out.
  const std::string tempo_label = "Tempo " + std::to_string(state.take.bpm);
  const qw::Rect tempo = rect_of(tempo_label);
  const qw::Rect gain = rect_of("Output");
  // The indicator window with the chord name, between the tempo and the output.
  const qw::Rect chord_window{{tempo.max.x, tempo.min.y}, {gain.min.x, tempo.max.y}};
  // The start-stop button spans the controls' band, captions included.
  const float band_bottom = rect_of("Play").max.y;
  // The first text is the control's label in the tree, the second its tooltip. They differ for the
  // take switch, and for the tempo, whose tooltip leaves out the number.
  const std::array<std::pair<std::string_view, std::string_view>, 5> controls{{{"Play", "Play"},
                                                                               {"New take", "New take"},
                                                                               {"Compare takes", "Switch takes"},
                                                                               {tempo_label, "Tempo"},
                                                                               {"Output", "Output"}}};
  for (const auto& [label, tip_text] : controls) {
    const qw::Rect control = rect_of(label);
    // The second point sits 2 points inside the top right corner. A tooltip placed by the pointer
    // would move up with it and cover the control, while one placed below the strip stays below.
    for (const qw::Vec2 at : {control.center(), qw::Vec2{control.max.x - 2, control.min.y + 2}}) {
      frame({qw::PointerMoved{at}});
      frame({qw::PointerMoved{at}});
      std::optional<qw::Rect> tip;
      for (const qw::ClippedShape& shape : last.shapes)
        if (const auto* text = std::get_if<qw::TextShape>(&shape.shape); text && text->galley->text == tip_text)
          tip = qw::Rect::from_min_size(text->pos, text->galley->size).expand(4);
      ASSERT_TRUE(tip) << label;
      // The limit is the bottom of the whole band and not of the control itself, because the
      // captions stand between the two.
      EXPECT_GE(tip->min.y, band_bottom) << label;
      EXPECT_GE(tip->min.y, chord_window.max.y) << label;
    }
  }
}

TEST_F(FrontFixture, NewTakeAndTakeSwitchReturnTheirCodes) {
  frame();
  EXPECT_EQ(frame(click_at(rect_of("New take").center())).code, ActionCode::NewTake);
  const PanelAction flip = frame(click_at(rect_of("Compare takes").center()));
  EXPECT_EQ(flip.code, ActionCode::SelectTake);
  // The byte is the take to switch to, not the one that is shown: with take 0 selected the switch
  // asks for 1.
  EXPECT_EQ(flip.byte(), 1);
  // The action alone does not change the selection that the next frame sees, so the test sets it
  // as the caller would. The switch then asks for take 0.
  state.selected_take = 1;
  EXPECT_EQ(frame(click_at(rect_of("Compare takes").center())).byte(), 0);
}

TEST_F(FrontFixture, TempoDragStopsAt220AndAt40) {
  frame();
  const Vec2 at = rect_of("Tempo 82").center();
  // One point upward is one BPM, so 300 points would lead from 82 to 382; the value stops at 220.
  EXPECT_EQ(drag(at, {0, -300}, 10).code, ActionCode::Edited);
  EXPECT_EQ(state.take.bpm, 220);
  state.take.bpm = 40;
  // Needed before the lookup: the label "Tempo 40" exists once a frame has drawn the new value.
  frame();
  // Downward, 40 - 200 would be far below zero; the value stays at 40.
  drag(rect_of("Tempo 40").center(), {0, 200}, 5);
  EXPECT_EQ(state.take.bpm, 40);
}

TEST_F(FrontFixture, TempoDragCountsHorizontalTravelAtPointFour) {
  frame();
  // Each of the five frames moves 10 points right and 2 up, which is 4 + 2 = 6 BPM, or 30 in all.
  drag(rect_of("Tempo 82").center(), {50, -10}, 5);  // 82 + 10 + 0.4 * 50
  EXPECT_EQ(state.take.bpm, 112);
}

TEST_F(FrontFixture, TempoDoubleClickResetsToTheOpeningTempo) {
  state.take.bpm = 120;
  frame();
  const Vec2 at = rect_of("Tempo 120").center();
  frame(click_at(at));
  // The reset goes to the opening request's 82, not to the 120 the test started from, and it
  // counts as an edit of the take.
  EXPECT_EQ(frame(click_at(at), 0.1).code, ActionCode::Edited);
  EXPECT_EQ(state.take.bpm, 82);
}

TEST_F(FrontFixture, UpAndDownStepTheFocusedTempoWithin40To220) {
  frame();
  // The click gives the tempo the focus that the arrow keys need. The focus lasts through the
  // following steps although the label changes from "Tempo 82" to "Tempo 83".
  frame(click_at(rect_of("Tempo 82").center()));
  EXPECT_EQ(frame(key(qw::Key::arrow_up)).code, ActionCode::Edited);
  EXPECT_EQ(state.take.bpm, 83);
  EXPECT_EQ(frame(key(qw::Key::arrow_down)).code, ActionCode::Edited);
  EXPECT_EQ(state.take.bpm, 82);
  state.take.bpm = 220;
  // At the limit nothing changes, so no Edited comes back and the caller has no edit to handle.
  EXPECT_EQ(frame(key(qw::Key::arrow_up)).code, ActionCode::None);
  EXPECT_EQ(state.take.bpm, 220);
}

TEST_F(FrontFixture, FollowingTheHostShowsItsTempoAndAClickStopsFollowing) {
  surface.follow = true;
  surface.host_tempo_known = true;
  surface.host_tempo = 97.6F;
  frame();
  // The host's tempo is shown with two decimals, so 97.6 reads "97.60", and it takes the place of
  // the take's own tempo in the label.
  const qw::Rect r = rect_of("Follow host 97.60 BPM");
  // A drag is ignored while following: the take keeps its 82 for the time when following ends.
  EXPECT_EQ(drag(r.center(), {0, -50}, 4).code, ActionCode::None);
  EXPECT_EQ(state.take.bpm, 82);
  EXPECT_EQ(frame(click_at(r.center())).code, ActionCode::ToggleFollow);
}

TEST_F(FrontFixture, GainDragAndDoubleClickCommitTheGain) {
  frame();
  const Vec2 at = rect_of("Output").center();
  // 27 of 135 points are 0.2 of the range, so the level falls from 0.85 to 0.65.
  EXPECT_EQ(drag(at, {0, 27}, 3).code, ActionCode::CommitGain);  // down 27 of 135 points
  EXPECT_NEAR(state.level, 0.65F, 1e-5F);
  frame(click_at(at));
  EXPECT_EQ(frame(click_at(at), 0.1).code, ActionCode::CommitGain);
  EXPECT_EQ(state.level, kInitialLevel);
  // Read from the frame of the double click itself: the tree already holds the restored value and
  // does not lag a frame behind.
  EXPECT_EQ(node("Output").value, static_cast<double>(kInitialLevel));
}

TEST_F(FrontFixture, FocusedGainStepsByAFortiethAndStopsAtOne) {
  frame();
  frame(click_at(rect_of("Output").center()));
  // One fortieth is 0.025, which takes the initial 0.85 to 0.875.
  EXPECT_EQ(frame(key(qw::Key::arrow_up)).code, ActionCode::CommitGain);
  EXPECT_NEAR(state.level, 0.875F, 1e-6F);
  state.level = 1.0F;
  // A full gain cannot rise, so there is nothing to commit and no action is made.
  EXPECT_EQ(frame(key(qw::Key::arrow_up)).code, ActionCode::None);
}

TEST_F(FrontFixture, EnterInTheEditorAppliesAndEndsTheEdit) {
  frame();
  focus_editor();
  frame({qw::TextEvent{" | F"}});
  EXPECT_EQ(frame(key(qw::Key::enter)).code, ActionCode::ApplyChart);
  // Enter also gives up the focus, which is why the second part has to focus the editor again.
  EXPECT_FALSE(ctx->focused().has_value());
  EXPECT_EQ(state.chart_text, "Cmaj7 | Am7 | Dm7 G7 | Cmaj7 | F");
  // Enter applies even when the chart is already applied.
  focus_editor();
  // Stands in for the caller, which would have applied the chart. Text and take are now equal, and
  // Enter must still return ApplyChart.
  state.take.chart = state.chart_text;
  EXPECT_EQ(frame(key(qw::Key::enter)).code, ActionCode::ApplyChart);
}

TEST_F(FrontFixture, CtrlZInTheEditorStaysWithTheEditor) {
  frame();
  focus_editor();
  // A list instead of one flag: comparing it with {false} also proves that the frame's body ran
  // exactly once.
  std::vector<bool> left_for_shell;
  time += 0.5;
  // frame() cannot be used here, because the question is what remains of the key after the surface
  // has drawn and before the frame ends. That is the moment when a shell would look for its own
  // undo key.
  last = ctx->run(ivask::testing::frame_at(time, key(qw::Key::z, {.alt = false, .ctrl = true}), screen),
                  [&](qw::Context& c) {
                    qw::central_panel(c, [&](qw::Ui& ui) { action = show_instrument(ui, surface, state); });
                    // consume_key returns true if the key press was still there to take. False
                    // means that the editor had already used it.
                    left_for_shell.push_back(c.consume_key({.alt = false, .ctrl = true}, qw::Key::z));
                  });
  EXPECT_EQ(left_for_shell, std::vector<bool>{false});
  EXPECT_EQ(action.code, ActionCode::None);
}

TEST_F(FrontFixture, TheEditorLimitCountsCharactersNotBytes) {
  // Starts from an empty text, so that the characters typed below are all that counts towards the
  // limit.
  state.chart_text.clear();
  frame();
  focus_editor();
  std::string wide;
  for (std::size_t i = 0; i < kChartEditorMaxChars - 1; ++i) wide += "\xC3\xA9";  // two bytes each
  // One character short of the limit, but already 2 * (limit - 1) bytes. A limit counted in bytes
  // would have cut this text in half.
  frame({qw::TextEvent{wide}});
  EXPECT_EQ(utf8_chars(state.chart_text), kChartEditorMaxChars - 1);
  frame({qw::TextEvent{"\xC3\xA9"}});
  EXPECT_EQ(utf8_chars(state.chart_text), kChartEditorMaxChars);
  EXPECT_EQ(state.chart_text.size(), 2 * kChartEditorMaxChars);
  // The editor is full, so even a one-byte character is dropped.
  frame({qw::TextEvent{"x"}});
  EXPECT_EQ(utf8_chars(state.chart_text), kChartEditorMaxChars);
}

TEST_F(FrontFixture, ApplyButtonFollowsTheChartAndTheSelection) {
  // Blanks at both ends do not make a chart different, so this one still counts as applied and the
  // button reads "Whole phrase" instead of "Play changes".
  state.chart_text = "  " + state.take.chart + " \t";
  frame();
  EXPECT_EQ(node_with_role(qw::Role::button).role, qw::Role::button);
  EXPECT_EQ(node("Whole phrase").role, qw::Role::button);
  // Beats are counted from 0 and the end is exclusive: 2 to 6 covers the third to the sixth beat,
  // shown as "3" to "6".
  state.range = {RangeSelection::kSelected, 2, 6};
  frame();
  // The literal is split because a hex escape takes in every hex digit that follows: written in
  // one piece, "\x93" and "6" would become a single escape.
  const std::string label =
      "Selected beats   3\xE2\x80\x93"
      "6    \xC3\x97";
  // With an applied chart and a selection the button is the way to clear it: the action is
  // SelectRange with no range present.
  const PanelAction clear = frame(click_at(rect_of(label).center()));
  EXPECT_EQ(clear.code, ActionCode::SelectRange);
  EXPECT_FALSE(clear.beat_range().present);
  // An edited chart changes the button's job to applying it.
  state.chart_text = "C | G";
  frame();
  EXPECT_EQ(frame(click_at(rect_of("Play changes").center())).code, ActionCode::ApplyChart);
}

TEST_F(FrontFixture, TheTreeAfterTypingAChartHoldsTheChartAndTheControls) {
  state.chart_text.clear();
  frame();
  focus_editor();
  frame({qw::TextEvent{"Am | F | C | G"}});
  frame();
  const qw::AccessNode& editor = node("Chords");
  EXPECT_EQ(editor.role, qw::Role::text_edit);
  EXPECT_EQ(editor.text, "Am | F | C | G");
  EXPECT_EQ(node("Tempo 82").role, qw::Role::drag_value);
  EXPECT_EQ(node("Output").role, qw::Role::slider);
  EXPECT_EQ(node("New take").role, qw::Role::button);
  EXPECT_EQ(node("Compare takes").role, qw::Role::checkbox);
  // The button carries this label because the typed chart differs from the take's.
  EXPECT_EQ(node("Play changes").role, qw::Role::button);
}

TEST_F(FrontFixture, ATempoStepIsReportedAsAValueChange) {
  frame();
  frame(click_at(rect_of("Tempo 82").center()));
  frame(key(qw::Key::arrow_up));
  // The label already holds 83 in the frame of the key press. No further frame may run before the
  // loop below, since the events it reads belong to that frame.
  const qw::Id id = node("Tempo 83").id;
  bool changed = false;
  for (const auto& e : last.access.events) changed |= e.kind == qw::AccessEventKind::value_changed && e.id == id;
  EXPECT_TRUE(changed);
}

TEST_F(FrontFixture, EveryRoleDrawsItsFrontAndNamesItsInstrument) {
  const std::array<player::InstrumentRole, 4> roles{player::InstrumentRole::keys, player::InstrumentRole::bass,
                                                    player::InstrumentRole::drums, player::InstrumentRole::guitar};
  const std::array<std::string_view, 4> names{"Piano", "Electric bass", "Acoustic drums", "Electric guitar"};
  for (std::size_t i = 0; i < roles.size(); ++i) {
    surface.request.role = roles[i];
    frame();
    // The name follows the request's role alone; the player state is the same in all four rounds.
    EXPECT_EQ(role_label(surface), names[i]);
    EXPECT_FALSE(last.shapes.empty());
    EXPECT_EQ(node("Play").role, qw::Role::button);
  }
}

// The surface's size rule and the performance split, in a 1000 x 700 window
// unless a test sets another: the performance area is 596 points tall.
TEST_F(FrontFixture, NarrowOrShortRegionsScrollASurfaceOfAtLeast790Points) {
  // The start-stop column is 0.153 of the control area, which follows the front's width w:
  // A = w - 41 - 0.335 (w - 28).
  auto column_for = [](float w) { return 0.153F * (w - 41 - 0.335F * (w - 28)); };
  // One point below the direct width, with height to spare, so the width alone causes the scroll
  // layout. The surface is then 790 wide: A = 749 - 0.335 * 762 = 493.73, and the column is 75.54
  // points.
  screen = {{0, 0}, {744, 1000}};
  frame();
  EXPECT_NEAR(rect_of("Play").width(), column_for(790), 1e-3F);
  // Exactly both minimums, which still count as large enough: the surface is drawn at 745 and the
  // column is 70.96 points.
  screen = {{0, 0}, {745, 480}};
  frame();
  EXPECT_NEAR(rect_of("Play").width(), column_for(745), 1e-3F);
  // The plug-in build needs 26 points more for its status strip, 506 in all. The same 480 are now
  // too short, and the layout goes back to the 790-point scroll surface.
  surface.mode = kPluginMode;
  frame();
  EXPECT_NEAR(rect_of("Play").width(), column_for(790), 1e-3F);
}

struct SplitFixture : FrontFixture {
  // Rebuilds the id under which the split stores its size, step by step as the UI nests it. If a
  // name on this path changes in the surface, stored() finds nothing and the split tests fail.
  qw::Id size_id() const {
    return qw::Id::make("central-panel").with("performance").with(qw::Id::make("phrase-depth").value()).with("size");
  }
  // Empty when there is no entry, which the tests tell apart from an entry holding the default.
  std::optional<float> stored() const {
    return ctx->memory_read([&](const qw::Memory& m) { return m.get_temp<float>(size_id()); });
  }
  // The divider's middle for a chords pane of `size` (the area ends at 699).
  static qw::Vec2 divider(float size) { return {500, 699 - size - 4}; }
};

TEST_F(SplitFixture, TheChordsPaneStartsAtItsDefaultAndADragUpMakesItTaller) {
  frame();
  // 153.768 points, inside the limits of chords_pane_default().
  const float d = 0.258F * 596;
  // The surface's own split keeps an entry even at the default size, unlike the pane in the next
  // test.
  ASSERT_TRUE(stored().has_value());
  EXPECT_NEAR(*stored(), d, 1e-3F);
  drag(divider(d), {0, -50}, 5);
  EXPECT_NEAR(*stored(), d + 50, 1e-3F);
  // It stops where the upper pane keeps 287 points.
  drag(divider(d + 50), {0, -400}, 4);
  // The drag asks for about 604 points. The area less the 8-point divider and the upper pane's 287
  // leaves 301.
  EXPECT_NEAR(*stored(), 596 - 8 - 287, 1e-3F);
  // A double click on the divider restores the default.
  double_click(divider(596 - 8 - 287));
  frame();
  EXPECT_NEAR(*stored(), d, 1e-3F);
}

TEST_F(SplitFixture, ARememberingPaneForgetsTheDefaultAndSharesTooSmallARoom) {
  // Default 150, at least 96 for the primary pane and 287 for the other. The id is the one the
  // surface uses, so size_id() finds this pane's entry too.
  const ivask::SplitPane pane{qw::Id::make("phrase-depth"), ivask::PaneSide::bottom, 150, kChordsPaneMin,
                              kLowerPaneMin};
  float primary_height = 0;
  // Draws the split alone in a region of its own, 400 points wide and as tall as asked. The region
  // is named "performance" under the central panel, to match the path in size_id().
  auto draw = [&](float height, std::vector<qw::InputEvent> events) {
    time += 0.5;
    last = ctx->run(ivask::testing::frame_at(time, std::move(events), screen), [&](qw::Context& c) {
      qw::central_panel(c, [&](qw::Ui& ui) {
        qw::Ui region = ui.child({{0, 0}, {400, height}}, "performance");
        show_stored_split(
            pane, true, region, [&](qw::Ui& p) { primary_height = p.max_rect().height(); }, [](qw::Ui&) {});
      });
    });
  };
  draw(600, {});
  // The pane has its size, yet nothing is stored: with `forget_default` an untouched pane leaves
  // no trace.
  EXPECT_FALSE(stored().has_value());
  EXPECT_FLOAT_EQ(primary_height, 150);
  // Dragged away and back to the default: no entry is left behind.
  const qw::Vec2 at{200, 600 - 150 - 4};
  draw(600, {qw::PointerMoved{at}, qw::PointerButtonEvent{at, qw::PointerButton::primary, true, {}}});
  draw(600, {qw::PointerMoved{at + qw::Vec2{0, -30}}});
  // 30 points up makes the bottom pane 30 taller: 150 + 30.
  EXPECT_NEAR(stored().value_or(0), 180, 1e-3F);
  draw(600, {qw::PointerMoved{at}});
  draw(600, {qw::PointerButtonEvent{at, qw::PointerButton::primary, false, {}}});
  EXPECT_FALSE(stored().has_value());
  // 200 points cannot hold both minimums: the room is shared in proportion.
  draw(200, {});
  // 200 - 8 leaves 192 points for minimums of 96 + 287 = 383. The primary pane gets 96 / 383 of
  // them, about 48.1, which is below its own minimum.
  EXPECT_NEAR(primary_height, (200 - 8) * 96 / 383.0F, 1e-3F);
}

// The 16-beat display below the editor, over a prepared score of `beats` beats.
struct DisplayFixture : FrontFixture {
  // Makes a loop of this many beats, hands it to the surface and runs one frame, so the grid can
  // be looked up right after. Calling it again with changed events redraws the same score.
  void prepare(std::uint32_t beats) {
    score.ticks_per_quarter = 480;
    score.loop_length = std::uint64_t{beats} * 480;
    // Fills in a note when the test has set none; events that a test puts in beforehand are kept.
    if (score.events.empty())
      score.events = {player::ScoreEvent{.start = 0, .end = 480, .key = 60, .velocity = 100, .lane = 1}};
    score.chords = {player::ScoreChord{"Cmaj7", 0, 4 * 480}};
    surface.score = &score;
    frame();
  }
  // Has to equal the English text of the key "choose", which labels the grid.
  static constexpr std::string_view kGrid = "Drag across the beat grid to change only those beats.";
  // The middle of visible beat i (0..15) of the grid.
  qw::Vec2 beat_x(std::uint32_t i, std::uint32_t visible = 16) const {
    const qw::Rect r = rect_of(kGrid);
    // With 16 beats shown, beat 4 lies at 4.5 / 16 of the width. On a page with a single beat
    // `visible` is 1 and the result is the grid's middle.
    return {r.min.x + (static_cast<float>(i) + 0.5F) * r.width() / static_cast<float>(visible), r.center().y};
  }
  player::Score score;
};

TEST_F(DisplayFixture, DraggingAcrossTheBeatsSelectsThemInEitherDirection) {
  prepare(16);
  const PanelAction a = drag(beat_x(9), beat_x(4) - beat_x(9), 3);
  EXPECT_EQ(a.code, ActionCode::SelectRange);
  // Dragged from beat 9 back to beat 4: both end beats belong to the range and its end is
  // exclusive, so it is 4 to 10.
  EXPECT_EQ(a.beat_range(), (BeatRange{true, 4, 10}));
  const PanelAction one = frame(click_at(beat_x(2)));
  EXPECT_EQ(one.beat_range(), (BeatRange{true, 2, 3}));
}

TEST_F(DisplayFixture, ReleasingAtTheRightEdgeSelectsTheLastVisibleBeat) {
  prepare(16);
  const qw::Rect r = rect_of(kGrid);
  // The right edge works out as beat 16, one past the last. It has to count as beat 15, so the
  // range ends at 16 and not at 17.
  const PanelAction a = drag(beat_x(14), qw::Vec2{r.max.x, r.center().y} - beat_x(14), 2);
  EXPECT_EQ(a.beat_range(), (BeatRange{true, 14, 16}));
}

TEST_F(DisplayFixture, ASecondaryClickOrADoubleClickClearsTheRange) {
  prepare(16);
  const qw::Vec2 p = beat_x(3);
  // Press and release come in one frame, which still counts as a click.
  const PanelAction a = frame({qw::PointerMoved{p}, qw::PointerButtonEvent{p, qw::PointerButton::secondary, true, {}},
                               qw::PointerButtonEvent{p, qw::PointerButton::secondary, false, {}}});
  EXPECT_EQ(a.code, ActionCode::SelectRange);
  EXPECT_FALSE(a.beat_range().present);
  frame(click_at(p));
  // The first click of the pair selects beat 3 like any click; the second must clear the range and
  // not select the beat again.
  const PanelAction d = frame(click_at(p), 0.1);
  EXPECT_EQ(d.code, ActionCode::SelectRange);
  EXPECT_FALSE(d.beat_range().present);
}

TEST_F(DisplayFixture, SeventeenBeatsPageWithArrowsThatStopAtTheEndsAndWhilePlaying) {
  prepare(17);
  // 17 beats make two pages: beats 0 to 15 on the first, beat 16 alone on the second.
  EXPECT_FALSE(node("Previous bars").enabled);
  EXPECT_TRUE(node("Next bars").enabled);
  frame(click_at(rect_of("Next bars").center()));
  // The tree is read one frame after the click, when the new page is laid out.
  frame();
  EXPECT_TRUE(node("Previous bars").enabled);
  EXPECT_FALSE(node("Next bars").enabled);
  // Page 1 shows one beat: a click anywhere selects beat 16.
  EXPECT_EQ(frame(click_at(beat_x(0, 1))).beat_range(), (BeatRange{true, 16, 17}));
  // A selection on page 0 brings page 0 back once no button is held.
  state.range = {RangeSelection::kSelected, 2, 4};
  frame();
  frame();
  EXPECT_FALSE(node("Previous bars").enabled);
  // Both arrows are off during playback, although a second page exists to go to.
  surface.playing = true;
  frame();
  EXPECT_FALSE(node("Previous bars").enabled);
  EXPECT_FALSE(node("Next bars").enabled);
}

TEST_F(DisplayFixture, TheNoteDetailToggleSwitchesToTheNoteViewAndBack) {
  prepare(16);
  // Refers into `last`, so it is read out before the click below runs another frame.
  const qw::AccessNode& off = node("Show individual notes");
  EXPECT_EQ(off.role, qw::Role::checkbox);
  EXPECT_EQ(off.selected, std::optional<bool>(false));
  const std::size_t rhythm_shapes = last.shapes.size();
  frame(click_at(rect_of("Show individual notes").center()));
  frame();
  // The label names the view a click leads to, not the one on show, so it changes together with
  // the `selected` state.
  EXPECT_EQ(node("Show chords and rhythm").selected, std::optional<bool>(true));
  EXPECT_NE(last.shapes.size(), rhythm_shapes);
  frame(click_at(rect_of("Show chords and rhythm").center()));
  frame();
  EXPECT_EQ(node("Show individual notes").selected, std::optional<bool>(false));
}

TEST_F(DisplayFixture, TheRhythmViewDrawsThePaperAndTheNotesOfEveryRole) {
  score.events = {player::ScoreEvent{.start = 0, .end = 240, .key = 42, .velocity = 110, .lane = 5},
                  player::ScoreEvent{.start = 0, .end = 240, .key = 36, .velocity = 90, .lane = 0},
                  player::ScoreEvent{.start = 960, .end = 2000, .key = 64, .velocity = 60, .lane = 1}};
  for (std::uint8_t role = 0; role < 4; ++role) {
    // Set on the score, not on the request. The loop's prepare() keeps the events above, so each
    // role draws the same three notes.
    score.role = role;
    prepare(16);
    const auto rects = ivask::testing::only<qw::RectShape>([&] {
      std::vector<qw::Shape> out;
      for (const auto& c : last.shapes) out.push_back(c.shape);
      return out;
    }());
    // The paper is recognised by its fill colour alone; a change of that colour has to be made
    // here too.
    const bool paper =
        std::ranges::any_of(rects, [](const qw::RectShape& r) { return r.fill == qw::Color32::opaque(238, 227, 199); });
    EXPECT_TRUE(paper) << int{role};
  }
  EXPECT_TRUE(rhythm::is_cymbal(42));
  EXPECT_FALSE(rhythm::is_cymbal(36));
}

TEST_F(DisplayFixture, KeysEighthsOnABeatAndItsHalfAreBeamedButThreeInABeatAreNot) {
  // Counts the beams by line width, the one thing that sets them apart here: widths from 1.79 to
  // 2.85, without the lines of exactly 2.0. A new line in the display with a width in that span
  // would be counted as a beam.
  auto beams = [&] {
    std::vector<qw::Shape> out;
    for (const auto& c : last.shapes) out.push_back(c.shape);
    std::size_t n = 0;
    for (const auto& l : ivask::testing::only<qw::LineSegmentShape>(out))
      n += l.stroke.width >= 1.79F && l.stroke.width <= 2.85F && l.stroke.width != 2.0F ? 1 : 0;
    return n;
  };
  auto eighth = [](std::uint64_t start, std::uint8_t key) {
    return player::ScoreEvent{.start = start, .end = start + 200, .key = key, .velocity = 80, .lane = 1};
  };
  score.role = 0;
  // With 480 ticks to a beat these start on beat 1 and on its half: one beam joins the two.
  score.events = {eighth(480, 60), eighth(720, 64)};
  prepare(16);
  EXPECT_EQ(beams(), 1U);
  // The third note starts at 880, still before the beat ends at 960, so the beat holds three notes
  // and loses its beam.
  score.events = {eighth(480, 60), eighth(720, 64), eighth(880, 67)};
  prepare(16);
  EXPECT_EQ(beams(), 0U);
}

TEST(DisplayCount, BeatsRoundUpAndSaturate) {
  player::Score s;
  s.ticks_per_quarter = 480;
  // A single tick past the 16th beat opens a 17th.
  s.loop_length = 480 * 16 + 1;
  EXPECT_EQ(display::beat_count(s), 17);
  s.loop_length = std::uint64_t{480} * 70000;
  // 70000 beats do not fit the 16-bit count, which stops at its largest value instead of wrapping
  // round to 4464.
  EXPECT_EQ(display::beat_count(s), 65535);
  s.ticks_per_quarter = 0;  // read as one tick per beat
  s.loop_length = 5;
  EXPECT_EQ(display::beat_count(s), 5);
}

// The style drawer alone in a region, with the take's style.
struct DrawerFixture : FrontFixture {
  // Draws the drawer without the rest of the surface, but through the fixture's `last` and
  // `action`, so node() and rect_of() work as usual.
  PanelAction draw(std::vector<qw::InputEvent> events = {}) {
    time += 0.5;
    action = PanelAction::none();
    last = ctx->run(ivask::testing::frame_at(time, std::move(events), screen), [&](qw::Context& c) {
      qw::central_panel(c, [&](qw::Ui& ui) { style_drawer(ui, {{40, 40}, {200, 64}}, surface, state.take, action); });
    });
    return action;
  }
};

TEST_F(DrawerFixture, TheDrawerNamesTheStyleAndItsPopupChoosesOne) {
  // Without a style the place of the name holds the plain word "Style" again.
  state.take.style = std::nullopt;
  draw();
  EXPECT_EQ(node("Style \xC2\xB7 Style").role, qw::Role::combo_box);
  // Searches by id, so the test does not depend on the order of the styles. The catalog shows the
  // style "jazz" under the name "Swing".
  state.take.style = arranger::Subgenre{};
  for (std::uint8_t i = 0; i < arranger::kSubgenreCount; ++i)
    if (arranger::id(static_cast<arranger::Subgenre>(i)) == "jazz")
      state.take.style = static_cast<arranger::Subgenre>(i);
  draw();
  EXPECT_EQ(node("Style \xC2\xB7 Swing").role, qw::Role::combo_box);
  // A click opens the style menu; "Follow mood" chooses style 54.
  draw(click_at({120, 52}));
  // The menu's rows have a place to click once a frame has drawn the open popup.
  draw();
  const qw::Vec2 row = rect_of("Follow mood").center();
  draw({qw::PointerMoved{row}});
  const PanelAction chosen = draw(click_at(row));
  EXPECT_EQ(chosen.code, ActionCode::SetStyle);
  EXPECT_EQ(chosen.byte(), kNoStyleIndex);
}

TEST(FrontLook, LogoTypefaceFollowsTheRole) {
  EXPECT_EQ(logo_typeface(0), "serif");
  EXPECT_EQ(logo_typeface(1), "script");
  EXPECT_EQ(logo_typeface(2), "digital");
  EXPECT_EQ(logo_typeface(3), "barlow");
}

// The indicator window's readings at the playhead (480 ticks per beat).
struct IndicatorScore {
  player::Score score;
  // 16 beats with two chords and gaps around them: C from 480 to 960, F from 1440 to 1920, nothing
  // before, between or after.
  IndicatorScore() {
    score.ticks_per_quarter = 480;
    score.loop_length = 480 * 16;
    score.chords = {{"C", 480, 960}, {"F", 1440, 1920}};
  }
  // Appends timeline entries of these kinds at ticks 10, 20, 30 and so on.
  void pedal(std::initializer_list<std::uint64_t> kinds) {
    std::uint64_t t = 0;
    for (const std::uint64_t k : kinds) score.timeline.push_back({k, 0, t += 10});
  }
};

TEST(Indicators, TheChordAtThePlayheadOrAnEmDashBeforeAndBetweenChords) {
  IndicatorScore s;
  EXPECT_EQ(indicators::chord_at(s.score, 0), indicators::kNoChord);
  EXPECT_EQ(indicators::chord_at(s.score, 500), "C");
  // Tick 1000 lies between the chords: C ended at 960, and the reading does not hold on to it.
  EXPECT_EQ(indicators::chord_at(s.score, 1000), indicators::kNoChord);
  EXPECT_EQ(indicators::chord_at(s.score, 1440), "F");
  EXPECT_EQ(indicators::position_tick(s.score, 17.5), 480U + 240U);  // wraps at 16 beats
  // One beat before the start is the loop's last beat, 15, and not a negative tick.
  EXPECT_EQ(indicators::position_tick(s.score, -1.0), 480U * 15);
}

TEST(Indicators, TheDamperFollowsTheLastPedalEventPastNoteEntries) {
  IndicatorScore held;
  held.pedal({player::kPedalDown, player::kNoteOff, player::kNoteOn});
  // The note entries at ticks 20 and 30 come later than the pedal at 10 but say nothing about it,
  // so they are passed over.
  EXPECT_TRUE(indicators::damper_held(held.score, 100));
  EXPECT_FALSE(indicators::damper_held(held.score, 5));
  IndicatorScore released;
  released.pedal({player::kPedalDown, player::kAllSoundOff});
  // "All sound off" at tick 20 ends the hold as a pedal release would.
  EXPECT_FALSE(indicators::damper_held(released.score, 100));
}

TEST(Indicators, AnEarlyDrumHitCountsInTheNewBarsFirstStep) {
  IndicatorScore s;
  s.score.events = {player::ScoreEvent{.start = 4 * 480 - 40, .end = 4 * 480, .velocity = 90},
                    player::ScoreEvent{.start = 4 * 480 + 600, .end = 4 * 480 + 700, .velocity = 70}};
  const auto steps = indicators::drum_steps(s.score, 4 * 480 + 10);
  // The hit is 40 ticks before the bar line. Rounded to the nearest step it gives (-40 * 4 + 240)
  // / 480 = 0, the new bar's first step, which shows its velocity.
  EXPECT_EQ(steps[0], 90);
  EXPECT_EQ(steps[5], 70);  // (600 * 4 + 240) / 480
  const auto previous = indicators::drum_steps(s.score, 10);
  // Seen from the bar before, the same hit rounds to step 16, past the last one, so step 15 stays
  // empty.
  EXPECT_EQ(previous[15], 0);
}

TEST(Indicators, AQuarterLevelLightsFiveSegments) {
  // The scale is not proportional: a quarter of the full level lights segments 0 to 4, more than
  // half of the nine.
  for (int j = 0; j < 9; ++j) EXPECT_EQ(indicators::level_segment_lit(0.25F, j), j <= 4) << j;
}

TEST_F(FrontFixture, TheIndicatorWindowDrawsForEveryRoleWithAScore) {
  IndicatorScore s;
  // A single empty grip over the whole loop, so that a role that shows grips has one to draw at
  // the playhead.
  s.score.grips = {player::ScoreGrip{0, 480 * 16, {}, {}}};
  surface.score = &s.score;
  // Beat 1.5 is tick 720, inside the chord C.
  surface.play_position = 1.5;
  surface.playing = true;
  for (std::uint8_t role = 0; role < 4; ++role) {
    surface.request.role = player::role_of(role);
    frame();
    EXPECT_FALSE(last.shapes.empty());
  }
}

TEST(Tablature, NumbersStartRightOfTheirNotesAndGiveWayOnOneString) {
  // One point per tick from x 0; digits 6 points wide, so a number is 9.65 wide.
  const qw::Rect rect{{0, 0}, {200, 40}};
  auto x_at = [](std::uint64_t t) { return static_cast<float>(t); };
  using tablature::TabNote;
  // The fields are the start tick, the string counted from 0 and the fret.
  const std::vector<TabNote> apart{{10, 0, 3}, {60, 1, 12}};
  const auto rows = tablature::show_rows(apart, rect, 6, x_at);
  ASSERT_TRUE(rows.has_value());
  // The number's left edge is 2 points right of the note at 10, and half its width further is the
  // centre.
  EXPECT_FLOAT_EQ((*rows)[0].centre_x, 12 + 9.65F / 2);
  // Two digits of 6 points plus the same 3.65 of padding: 15.65.
  EXPECT_FLOAT_EQ((*rows)[1].width, 12 + 3.65F);
  // Two notes 8 points apart on one string: the second moves right, by at most 4.25.
  const std::vector<TabNote> close{{10, 0, 3}, {18, 0, 5}};
  const auto pushed = tablature::show_rows(close, rect, 6, x_at);
  ASSERT_TRUE(pushed.has_value());
  // The second number would start at 20, but the first one ends at 21.65. A shift of 1.65 is
  // within the allowed 4.25.
  EXPECT_FLOAT_EQ((*pushed)[1].centre_x, 12 + 9.65F + 9.65F / 2);
  // Three numbers a point apart on one string cannot fit: the caller draws notation.
  const std::vector<TabNote> crowded{{10, 0, 3}, {11, 0, 5}, {12, 0, 7}};
  // The second number would have to move from 13 to 21.65, more than allowed, so the whole call
  // gives up and returns no partial rows.
  EXPECT_FALSE(tablature::show_rows(crowded, rect, 6, x_at).has_value());
  // A note without a fret, or on a fifth string, never fits.
  EXPECT_FALSE(tablature::show_rows(std::vector<TabNote>{{10, 0, std::nullopt}}, rect, 6, x_at).has_value());
  EXPECT_FALSE(tablature::show_rows(std::vector<TabNote>{{10, 4, 2}}, rect, 6, x_at).has_value());
}

// Arrow nudges of the continuous controls, over one scripted frame each.
struct NudgeFixture : ::testing::Test {
  NudgeFixture() : ctx(ivask::testing::make_context()) {}
  // The body runs inside the frame, because the key events can be read there and are gone once it
  // ends.
  void run(std::vector<qw::InputEvent> events, const std::function<void(qw::Context&)>& body) {
    time += 0.5;
    (void)ctx->run(ivask::testing::frame_at(time, std::move(events)), body);
  }
  static qw::InputEvent press(qw::Key k, bool shift = false) {
    return qw::KeyEvent{k, true, false, {.alt = false, .ctrl = false, .shift = shift}};
  }
  qw::ContextRef ctx;
  double time = 0;
};

TEST_F(NudgeFixture, ShiftNudgesFinelyAndTheValueStopsAtOne) {
  float v = 0.5F;
  // With Shift a step is 0.01, without it 0.05.
  run({press(qw::Key::arrow_right, true)}, [&](qw::Context& c) { EXPECT_TRUE(nudge(c, v)); });
  EXPECT_FLOAT_EQ(v, 0.51F);
  v = 0.98F;
  // 0.98 + 0.05 would be 1.03; the value is held at 1.
  run({press(qw::Key::arrow_right)}, [&](qw::Context& c) { (void)nudge(c, v); });
  EXPECT_FLOAT_EQ(v, 1.0F);
  // Two presses in one frame are one step.
  v = 0.5F;
  run({press(qw::Key::arrow_right), press(qw::Key::arrow_right)}, [&](qw::Context& c) { (void)nudge(c, v); });
  EXPECT_FLOAT_EQ(v, 0.55F);
}

TEST_F(NudgeFixture, UpRaisesAndDownLowersThePointWithinTheSquare) {
  float x = 0.5F, y = 0.98F;
  run({press(qw::Key::arrow_up)}, [&](qw::Context& c) { (void)nudge(c, x, y); });
  EXPECT_FLOAT_EQ(y, 1.0F);
  // Both axes move in the same frame, each by its own arrow.
  run({press(qw::Key::arrow_down), press(qw::Key::arrow_left)}, [&](qw::Context& c) { (void)nudge(c, x, y); });
  EXPECT_FLOAT_EQ(y, 0.95F);
  EXPECT_FLOAT_EQ(x, 0.45F);
  x = 0.0F;
  // At the edge the value cannot move and nudge() returns false, so a caller can tell that there
  // is no edit to report.
  run({press(qw::Key::arrow_left)}, [&](qw::Context& c) { EXPECT_FALSE(nudge(c, x, y)); });
  EXPECT_EQ(x, 0.0F);
}

TEST_F(NudgeFixture, AFocusedControlKeepsOnlyItsLockedArrows) {
  // Built by hand: the focus flag is all that this test sets.
  qw::Response focused;
  focused.has_focus = true;
  run({}, [&](qw::Context& c) {
    // Stands for the focus change an arrow key would cause. lock_focus() has to cancel it when the
    // arrow belongs to the control, or the control would lose the focus while its value is being
    // nudged.
    c.set_focus_move(qw::FocusDirection::left);
    lock_focus(c, focused, ArrowLock::horizontal);
    EXPECT_FALSE(c.focus_move().has_value());
    c.set_focus_move(qw::FocusDirection::up);
    lock_focus(c, focused, ArrowLock::horizontal);
    // A control that uses the horizontal arrows lets the vertical ones through, so the keyboard
    // can still leave it.
    EXPECT_EQ(c.focus_move(), qw::FocusDirection::up);
    lock_focus(c, focused, ArrowLock::all);
    EXPECT_FALSE(c.focus_move().has_value());
    c.set_focus_move(qw::FocusDirection::right);
    lock_focus(c, qw::Response{}, ArrowLock::all);  // without focus nothing is kept
    EXPECT_EQ(c.focus_move(), qw::FocusDirection::right);
    // Takes back the last move, so that the frame does not end with a focus change pending.
    c.cancel_focus_move();
  });
}

TEST_F(FrontFixture, AChartReplacedWhileTheEditorIsOpenIsNotOverwrittenByIt) {
  frame();
  focus_editor();
  // Leaves an edit open, so the editor holds a text of its own that could be written back.
  frame({qw::TextEvent{"x"}});
  state.chart_text = "Dm7 | G7";  // the shell resets the take between frames
  frame();
  frame();
  // The replacement wins over the open edit, which is given up together with the focus.
  EXPECT_EQ(state.chart_text, "Dm7 | G7");
  EXPECT_FALSE(ctx->focused().has_value());
  // Opened again, the editor edits the new text.
  focus_editor();
  frame({qw::TextEvent{"y"}});
  // The old text must not come back with the next key. Where the "y" lands depends on the click,
  // so the checks ask just whether it is there.
  EXPECT_EQ(state.chart_text.find("Cmaj7"), std::string::npos) << state.chart_text;
  EXPECT_NE(state.chart_text.find('y'), std::string::npos) << state.chart_text;
}

TEST(FrontLook, HardwareStyleFollowsTheRole) {
  PanelContext s;
  // A nearly transparent accent, to show below that the hardware look takes its colour but makes
  // it solid.
  s.accent.a = 10;
  const std::array<std::uint32_t, 4> faces{0x154E4AFF, 0x183F59FF, 0x713527FF, 0x572D3DFF};
  const std::array<std::uint8_t, 4> caps{14, 7, 3, 15};
  for (std::uint8_t r = 0; r < 4; ++r) {
    s.request.role = player::role_of(r);
    const ivask::HardwareStyle hw = hardware_style(s);
    EXPECT_EQ(hw.face, ivask::studio_kit::hex(faces[r]));
    EXPECT_EQ(hw.cap_style, caps[r]);
    EXPECT_EQ(hw.accent.a, 255);
    EXPECT_EQ(hw.label, qw::Color32::opaque(0xF4, 0xE6, 0xC7));
    EXPECT_EQ(hw.lamp, qw::Color32::opaque(0xFF, 0xB4, 0x4B));
    EXPECT_EQ(hw.last, 4);
  }
}

TEST(FrontLook, ChordsPaneDefaultIsAQuarterOfThePerformanceArea) {
  EXPECT_FLOAT_EQ(chords_pane_default(600), 154.8F);
  // 0.258 of 300 would be 77.4, so the lower limit of 109 takes over; for 1000 it would be 258,
  // and the upper limit is 175.
  EXPECT_EQ(chords_pane_default(300), 109.0F);
  EXPECT_EQ(chords_pane_default(1000), 175.0F);
  // An area without a finite height has a fixed default of its own, which lies above the usual
  // upper limit.
  EXPECT_EQ(chords_pane_default(std::numeric_limits<float>::infinity()), 240.0F);
}

TEST(FrontLook, StatusPositionCountsBarsOfTheScore) {
  PanelContext s;
  s.catalog = ivask::TextCatalog::make(player_text_tables(), ivask::kEnglish);
  // Without a score there are no bars to count, so the text says that the take is being prepared.
  EXPECT_EQ(status_position_text(s), "Preparing");
  player::Score score;
  score.ticks_per_quarter = 480;
  score.loop_length = 480 * 4 * 8 + 1;  // a little over eight bars
  s.score = &score;
  s.play_position = 13.5;
  // Beat 13.5 is in the fourth bar, since 13.5 / 4 = 3.375 and bars count from 1. The one tick
  // past eight bars makes the total 9.
  EXPECT_EQ(status_position_text(s), "Performance    \xC2\xB7    04  /  09");
}

TEST(FrontLook, ChartAppliedIgnoresUnicodeSpaceAtTheEnds) {
  // The text starts with an em space, which is three bytes in UTF-8, so trimming must go by
  // characters. The literal is split after it because the "C" would be read as one more hex digit.
  EXPECT_TRUE(
      chart_applied("\xE2\x80\x83"
                    "C | G \n",
                    "C | G"));
  // Blanks inside the chart are not trimmed: a doubled one makes it a different chart.
  EXPECT_FALSE(chart_applied("C |  G", "C | G"));
  // The en dash between the letters is three bytes but one character.
  EXPECT_EQ(utf8_chars("C\xE2\x80\x93G"), 3U);
}

TEST(FrontLook, EveryLanguageNamesTheTransportControls) {
  for (std::uint8_t l = 0; l < ivask::Language::kCount; ++l) {
    const auto catalog = ivask::TextCatalog::make(player_text_tables(), ivask::Language{l});
    // A text equal to its key is taken as missing here.
    for (const std::string_view k : {"play", "stop", "take", "tempo", "gain", "chords", "apply", "hint"})
      EXPECT_NE(catalog.text(k), k) << int{l} << " " << k;
  }
}

// The catalogs are complete: every language has a text for every key of
// the player's and the kit's English tables.
TEST(FrontLook, EveryLanguageHasEveryText) {
  for (const ivask::TextTables* tables : {&player_text_tables(), &ivask::kit_text_tables()}) {
    // English is the table the others are measured against and is not in the list, hence one
    // fewer.
    ASSERT_EQ(tables->languages.size(), std::size_t{ivask::Language::kCount} - 1);
    // Looks into each language's own entries and not through a whole catalog, so that a text
    // supplied from elsewhere cannot hide a gap.
    for (const ivask::LanguageTable& l : tables->languages)
      for (const ivask::TextEntry& e : tables->english)
        EXPECT_TRUE(ivask::TextCatalog::find(l.entries, e.key).has_value()) << l.language.code() << " " << e.key;
  }
}

}  // namespace
}  // namespace qz::player_kit
