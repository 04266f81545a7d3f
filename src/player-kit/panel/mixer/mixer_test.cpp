// The lower panel drawn headlessly with recorders in place of the panels it
// hosts: the areas, the voice-panel switch, the stage's audition, and the
// kit mixer's pads, faders, pan dials and toggles with their accessibility
// descriptions. English texts; the region is 800 × 400 points unless a
// test says otherwise.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ivask-kit/testing/recorded.hpp"
#include "platform/window/input_testing.hpp"
#include "player-kit/menus/presets_toggle.hpp"
#include "player-kit/menus/style_menu.hpp"
#include "player-kit/panel/mixer/hosted.hpp"
#include "player-kit/panel/mixer/mixer.hpp"
#include "player-kit/surface/front.hpp"

namespace qz::player_kit::mixer {
namespace {

using ::qz::window::testing::click_at;
using ::qz::window::testing::key;

using qw::Rect;
using qw::Vec2;

// The English text the stage receives as its hint; a hit pad's accessibility label also ends with
// it, after the channel name and a middle dot.
constexpr std::string_view kPressText = "Tap or glide across the instrument to audition without recording.";

// Compares edge by edge with a small tolerance, because shares such as 0.473 have no exact float
// value and the computed edges miss the decimal ones by a rounding error.
void expect_rect(const Rect& got, const Rect& want) {
  EXPECT_NEAR(got.min.x, want.min.x, 1e-3F);
  EXPECT_NEAR(got.min.y, want.min.y, 1e-3F);
  EXPECT_NEAR(got.max.x, want.max.x, 1e-3F);
  EXPECT_NEAR(got.max.y, want.max.y, 1e-3F);
}

TEST(LowerPanelAreas, StripTakesItsShareOfTheHeightWithinBounds) {
  struct Case {
    float height;
    float strip;
  };
  // Heights of 300 and 400 keep their share. 200 would give 94.6 and 100 would give 47.3, so both
  // rise to 140; 600 would give 283.8 and falls to 235.
  for (const Case c : {Case{300, 141.9F}, Case{200, 140}, Case{600, 235}, Case{400, 189.2F}, Case{100, 140}}) {
    SCOPED_TRACE(c.height);
    EXPECT_NEAR(strip_height(c.height), c.strip, 1e-3F);
  }
}

TEST(LowerPanelAreas, StageSitsAboveTheStripInsideItsMargins) {
  // The region starts away from the origin, so a layout that forgot to add region.min would fail.
  // The strip is 0.473 × 400 = 189.2 high and starts at 420 − 189.2 = 230.8; the stage ends 8
  // points above that, at 222.8.
  const Areas a = areas({{10, 20}, {810, 420}});
  expect_rect(a.strip, {{10, 230.8F}, {810, 420}});
  expect_rect(a.stage, {{22, 28}, {798, 222.8F}});
}

TEST(LowerPanelAreas, LevelReadout) {
  struct Case {
    int db;
    std::string_view text;
  };
  // The literals are split after the minus sign because a hex escape takes in every hex digit that
  // follows it: unsplit, the 5 and 9 of "59" would become part of \x92. The levels −60 and −59 lie
  // on either side of the switch to the infinity sign.
  for (const Case c : {Case{-60, "\xE2\x88\x92\xE2\x88\x9E"},
                       Case{-59,
                            "\xE2\x88\x92"
                            "59 dB"},
                       Case{-12,
                            "\xE2\x88\x92"
                            "12 dB"},
                       Case{0, "+0 dB"}, Case{6, "+6 dB"}, Case{12, "+12 dB"}}) {
    SCOPED_TRACE(c.db);
    EXPECT_EQ(level_text(c.db), c.text);
  }
  EXPECT_EQ(signed_text(25), "+25");
  EXPECT_EQ(signed_text(-100),
            "\xE2\x88\x92"
            "100");
}

// Runs show_hosting without a window and keeps what came of it. A test sets the inputs (take,
// stage_contact, written_by and written), calls frame, then reads calls, action, take and the
// accessibility tree in last. The hosted lambdas capture this, so they are valid only as long as
// the fixture object.
struct LowerPanelFixture : ::testing::Test {
  LowerPanelFixture() : ctx(ivask::testing::make_context()) {
    surface.catalog = ivask::TextCatalog::make(player_text_tables(), ivask::kEnglish);
    hosted.stage = [this](qw::Ui& ui, Rect rect, const StageInput& in, const PanelContext&, const player::Settings&) {
      calls.push_back({"stage", rect});
      stage_in = in;
      stage_parent = ui.id();
      return stage_contact;
    };
    auto recorder = [this](std::string name) {
      return [this, name](qw::Ui&, Rect rect, const PanelContext&, player::Settings&, PanelAction& a) {
        calls.push_back({name, rect});
        if (name == written_by) a = written;
      };
    };
    hosted.mood = recorder("mood");
    hosted.gesture = recorder("gesture");
    hosted.phrasing = recorder("phrasing");
    hosted.technique = recorder("technique");
    hosted.sound = recorder("sound");
  }

  // Starts a fresh take for the role, dropping earlier edits. It has to come before
  // open_voice_panel, which files the flag under the surface's current role.
  void use_role(player::InstrumentRole role) {
    request.role = role;
    surface.request = request;
    take = player::Settings::from_request(request);
  }
  void open_voice_panel() { sound::set_voice_panel(*ctx, surface.role(), true); }

  // Runs one frame and returns the action it left. The calls and the action are cleared first, so
  // nothing from the frame before can pass for a result of this one; the take and the context's
  // memory carry over. The clock moves on by step before the run: a short step lets two clicks
  // pair up as a double click, a longer one keeps them apart.
  PanelAction frame(std::vector<qw::InputEvent> events = {}, double step = 0.5) {
    time += step;
    calls.clear();
    action = PanelAction::none();
    last = ctx->run(ivask::testing::frame_at(time, std::move(events), {{0, 0}, {900, 500}}), [&](qw::Context& c) {
      qw::central_panel(c, [&](qw::Ui& ui) {
        qw::Ui lower = ui.child(region, "lower");
        // Kept so that tests can work out the ids the panel derives from its own.
        panel_id = lower.id();
        show_hosting(hosted, lower, region, surface, take, action);
      });
    });
    return action;
  }
  // The result refers into last, so it must not be held across another frame. A missing label
  // fails the test but still returns an empty node, which lets the remaining checks run.
  const qw::AccessNode& node(std::string_view label) const {
    for (const auto& n : last.access.nodes)
      if (n.label == label) return n;
    ADD_FAILURE() << "no node " << label;
    static const qw::AccessNode none;
    return none;
  }
  // Unlike node, reports absence without failing, for tests that expect a control not to be there.
  bool has_node(std::string_view label) const {
    for (const auto& n : last.access.nodes)
      if (n.label == label) return true;
    return false;
  }
  int events(qw::AccessEventKind kind, qw::Id id) const {
    int n = 0;
    for (const auto& e : last.access.events) n += e.kind == kind && e.id == id ? 1 : 0;
    return n;
  }
  Rect strip() const { return areas(region).strip; }
  // Pointer positions come from the panel's own layout function, so the tests keep hitting the
  // controls when the column's proportions change.
  KitColumn column(std::size_t i) const { return kit_column(strip(), i); }

  // Press at `from`, move by `by` in `steps` frames, release; the last action.
  PanelAction drag(Vec2 from, Vec2 by, int steps) {
    // The press alone can already edit, as on a fader, so its action is the first candidate. Later
    // frames replace it only when they write something, and a quiet release therefore doesn't hide
    // an edit made during the drag.
    PanelAction got =
        frame({qw::PointerMoved{from}, qw::PointerButtonEvent{from, qw::PointerButton::primary, true, {}}});
    for (int i = 1; i <= steps; ++i) {
      // Positions are measured from the start, not added up: a move of 20 points in 4 steps visits
      // 5, 10, 15 and 20.
      const PanelAction a = frame({qw::PointerMoved{from + by * (static_cast<float>(i) / static_cast<float>(steps))}});
      if (!a.is_none()) got = a;
    }
    const PanelAction a = frame({qw::PointerButtonEvent{from + by, qw::PointerButton::primary, false, {}}});
    return a.is_none() ? got : a;
  }
  // Returns the second click's action; what the first click did stays visible in the take alone.
  PanelAction double_click(Vec2 p) {
    frame(click_at(p));
    return frame(click_at(p), 0.1);
  }
  // The kit mixer of a drum take, drawn once.
  void show_kit() {
    // Role first, then the flag for that role, then a frame, so that node can already find the
    // mixer's controls.
    use_role(player::InstrumentRole::drums);
    open_voice_panel();
    frame();
  }
  void focus(std::string_view label) {
    // The id comes from the last frame drawn, so the control must be on screen already. The extra
    // frame puts the focus in place before a test sends keys.
    ctx->request_focus(node(label).id);
    frame();
  }

  struct Call {
    std::string name;
    Rect rect;
  };

  qw::ContextRef ctx;
  Rect region{{0, 0}, {800, 400}};
  player::ChartRequest request = player::ChartRequest::program();
  PanelContext surface;
  player::Settings take = player::Settings::from_request(player::ChartRequest::program());
  HostedPanels hosted;
  std::vector<Call> calls;
  std::optional<sync::AuditionCommand> stage_contact;
  StageInput stage_in{qw::Id::make(""), {}, {}, {}, {}, {}, {}, {}};
  qw::Id stage_parent = qw::Id::make("");
  std::string written_by;
  PanelAction written;
  qw::Id panel_id = qw::Id::make("");
  PanelAction action;
  qw::FullOutput last;
  double time = 0.0;
};

TEST_F(LowerPanelFixture, FlagClearShowsTheStageAndTheFourPanelsInTheirColumns) {
  EXPECT_TRUE(frame().is_none());
  const Rect s = strip();
  // One stage and four panels, in drawing order: the stage first, then the columns from left to
  // right.
  ASSERT_EQ(calls.size(), 5U);
  EXPECT_EQ(calls[0].name, "stage");
  expect_rect(calls[0].rect, areas(region).stage);
  const std::vector<std::pair<std::string, std::pair<float, float>>> columns{
      {"mood", {0, 180}}, {"gesture", {180, 411.2F}}, {"phrasing", {411.2F, 612}}, {"technique", {612, 800}}};
  for (std::size_t i = 0; i < columns.size(); ++i) {
    SCOPED_TRACE(columns[i].first);
    EXPECT_EQ(calls[i + 1].name, columns[i].first);
    expect_rect(calls[i + 1].rect, {{columns[i].second.first, s.min.y}, {columns[i].second.second, s.max.y}});
  }
  // The stage's id is derived from the lower panel's id and the stage is drawn in that panel's own
  // UI, not in a child of it.
  EXPECT_EQ(stage_in.id, panel_id.with("player-contact"));
  EXPECT_EQ(stage_parent, panel_id);
  EXPECT_EQ(stage_in.role_label, "Piano");
  EXPECT_EQ(stage_in.press, kPressText);
  EXPECT_EQ(stage_in.snare, "Snare");
  EXPECT_EQ(stage_in.bass_drum, "Kick");
  EXPECT_EQ(stage_in.hats, "Hi-hat");
}

TEST_F(LowerPanelFixture, WhatAHostedPanelWritesIsTheFramesAction) {
  // Technique runs after phrasing, so this also shows that a panel with nothing to report leaves
  // an earlier write alone.
  written_by = "phrasing";
  written = PanelAction::plain(ActionCode::Edited);
  EXPECT_EQ(frame().code, ActionCode::Edited);
  written_by = "technique";
  written = PanelAction::with_byte(ActionCode::SetStyle, 4);
  EXPECT_EQ(frame(), written);
}

TEST_F(LowerPanelFixture, StageContactBecomesAnAuditionOfItsCommand) {
  stage_contact = sync::AuditionCommand{200, 60, 1, 80, 0};
  const PanelAction a = frame();
  EXPECT_EQ(a.code, ActionCode::Audition);
  EXPECT_EQ(a.audition_command(), *stage_contact);
}

TEST_F(LowerPanelFixture, VoicePanelFlagShowsTheSoundPanelOrTheKitMixerByRole) {
  struct Case {
    player::InstrumentRole role;
    bool sound_panel;
  };
  for (const Case c : {Case{player::InstrumentRole::keys, true}, Case{player::InstrumentRole::bass, true},
                       Case{player::InstrumentRole::guitar, true}, Case{player::InstrumentRole::drums, false}}) {
    SCOPED_TRACE(static_cast<int>(c.role));
    use_role(c.role);
    frame();
    EXPECT_FALSE(has_node("Kick \xC2\xB7 Output"));
    open_voice_panel();
    frame();
    // The kit mixer isn't a hosted panel and leaves no call, so for drums the stage is the only
    // one recorded; the mixer is recognised by its accessibility nodes instead.
    ASSERT_EQ(calls.size(), c.sound_panel ? 2U : 1U);
    EXPECT_EQ(calls[0].name, "stage");
    if (c.sound_panel) {
      EXPECT_EQ(calls[1].name, "sound");
      expect_rect(calls[1].rect, strip());
    }
    EXPECT_EQ(has_node("Kick \xC2\xB7 Output"), !c.sound_panel);
    sound::set_voice_panel(*ctx, surface.role(), false);
  }
}

TEST_F(LowerPanelFixture, AnotherRolesFlagLeavesThePerformancePanels) {
  use_role(player::InstrumentRole::drums);
  // The flag is kept per role: one set for bass must not open the kit mixer while drums are shown.
  sound::set_voice_panel(*ctx, static_cast<std::uint8_t>(player::InstrumentRole::bass), true);
  frame();
  EXPECT_EQ(calls.size(), 5U);
  EXPECT_FALSE(has_node("Kick \xC2\xB7 Output"));
}

TEST_F(LowerPanelFixture, EachHitPadAuditionsItsKeyAndChangesNoSetting) {
  show_kit();
  // Bypass is switched on so that a pad that cleared it, as an edit does, would be noticed.
  take.sound.bypass = true;
  const player::Settings before = take;
  for (std::size_t i = 0; i < kKitChannels.size(); ++i) {
    SCOPED_TRACE(i);
    const PanelAction a = frame(click_at(column(i).pad.center()));
    EXPECT_EQ(a.code, ActionCode::Audition);
    EXPECT_EQ(a.audition_command(), (sync::AuditionCommand{350, kKitChannels[i].key, 0, 95, 0}));
  }
  EXPECT_TRUE(player::Settings::equals(take, before));
  EXPECT_TRUE(take.sound.bypass);
  // Keyboard activation of the focused snare pad.
  focus(std::string("Snare \xC2\xB7 ") + std::string(kPressText));
  EXPECT_EQ(frame(key(qw::Key::enter)).audition_command().key, 38);
}

TEST_F(LowerPanelFixture, FaderSetsTheLevelFromThePointerAndClearsBypass) {
  show_kit();
  take.sound.bypass = true;
  const KitColumn snare = column(1);
  // The usable travel is the slot less 24 points, and it spans 72 dB from −60 to 12. Its middle is
  // therefore −24 dB, and 0 dB lies 24/72, one third of the travel, higher.
  const float travel = snare.slot.height() - 24;
  const Vec2 middle = snare.slot.center();
  // 300 points is more than the slot is high, so the drag runs past the end and the level has to
  // stop at its limit.
  EXPECT_EQ(drag(middle, {0, -300}, 6).code, ActionCode::Edited);
  EXPECT_EQ(take.sound.kit.channels[1].db, 12);
  EXPECT_FALSE(take.sound.bypass);
  drag(middle, {0, 300}, 6);
  EXPECT_EQ(take.sound.kit.channels[1].db, -60);
  EXPECT_EQ(node("Snare \xC2\xB7 Output").value, -60.0);
  // A click at the middle and at the 0 dB mark, one third of the travel above it.
  frame(click_at(middle), 1.0);
  EXPECT_EQ(take.sound.kit.channels[1].db, -24);
  frame(click_at({middle.x, middle.y - travel / 3}), 1.0);
  EXPECT_EQ(take.sound.kit.channels[1].db, 0);
  // A quarter of the travel below the middle stands for −24 − 18 = −42 dB. The 0 that follows can
  // thus come neither from the pointer's position nor from the old level, only from the double
  // click.
  take.sound.kit.channels[1].db = -30;
  EXPECT_EQ(double_click({middle.x, middle.y + travel / 4}).code, ActionCode::Edited);
  EXPECT_EQ(take.sound.kit.channels[1].db, 0);
  for (std::size_t i : {0U, 2U, 3U, 4U, 5U}) EXPECT_TRUE(take.sound.kit.channels[i].is_neutral()) << i;
}

TEST_F(LowerPanelFixture, FocusedFaderStepsByTheKeyboard) {
  show_kit();
  focus("Toms \xC2\xB7 Output");
  struct Case {
    qw::Key key;
    bool shift;
    int from;
    int to;
  };
  // Arrows step by 2 dB and page keys by 10, within −60 to 12: −59 − 2 stops at −60 and 8 + 10
  // stops at 12. With Shift the arrow does nothing, and a key that changes nothing must leave the
  // action empty.
  for (const Case c : {Case{qw::Key::home, false, 0, -60}, Case{qw::Key::end, false, -60, 12},
                       Case{qw::Key::page_up, false, 0, 10}, Case{qw::Key::arrow_up, false, 0, 2},
                       Case{qw::Key::arrow_down, false, 0, -2}, Case{qw::Key::arrow_down, false, -59, -60},
                       Case{qw::Key::page_up, false, 8, 12}, Case{qw::Key::arrow_up, true, 0, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.key));
    // Written straight into the take between frames; the fader starts from the take's level.
    take.sound.kit.channels[3].db = static_cast<std::int8_t>(c.from);
    qw::Modifiers m;
    m.shift = c.shift;
    const PanelAction a = frame(key(c.key, m));
    EXPECT_EQ(take.sound.kit.channels[3].db, c.to);
    EXPECT_EQ(a.code, c.from == c.to ? ActionCode::None : ActionCode::Edited);
  }
  // A step is a value change of the fader.
  frame(key(qw::Key::arrow_up));
  EXPECT_EQ(events(qw::AccessEventKind::value_changed, node("Toms \xC2\xB7 Output").id), 1);
}

TEST_F(LowerPanelFixture, PanDialDragsKeysAndCentres) {
  show_kit();
  const Vec2 at = column(4).dial.center();
  // Four frames of 5 points right: round(1.35 × 5) = 7 each.
  EXPECT_EQ(drag(at, {20, 0}, 4).code, ActionCode::Edited);
  EXPECT_EQ(take.sound.kit.channels[4].pan, 28);
  drag(at, {0, 20}, 4);  // down turns it left
  EXPECT_EQ(take.sound.kit.channels[4].pan, 0);
  // 100 points left per frame would turn the dial by 135, so the first move already reaches the
  // limit of −100.
  drag(at, {-400, 0}, 4);
  EXPECT_EQ(take.sound.kit.channels[4].pan, -100);
  EXPECT_EQ(node("Ride \xC2\xB7 Pan").value, -100.0);
  EXPECT_EQ(double_click(at).code, ActionCode::Edited);
  EXPECT_EQ(take.sound.kit.channels[4].pan, 0);
  focus("Ride \xC2\xB7 Pan");
  frame(key(qw::Key::end));
  EXPECT_EQ(take.sound.kit.channels[4].pan, 100);
  // A page key moves the pan by 10.
  frame(key(qw::Key::page_down));
  EXPECT_EQ(take.sound.kit.channels[4].pan, 90);
}

TEST_F(LowerPanelFixture, SoloAndMuteFlipTheirOwnChannel) {
  show_kit();
  take.sound.bypass = true;
  EXPECT_EQ(frame(click_at(column(3).mute.center())).code, ActionCode::Edited);
  EXPECT_TRUE(take.sound.kit.channels[3].mute);
  EXPECT_FALSE(take.sound.kit.channels[3].solo);
  EXPECT_FALSE(take.sound.bypass);
  // The longer step keeps this click from pairing with the one before.
  frame(click_at(column(5).solo.center()), 1.0);
  EXPECT_TRUE(take.sound.kit.channels[5].solo);
  EXPECT_EQ(node("Crashes \xC2\xB7 Solo").selected, std::optional<bool>(true));
  frame(click_at(column(3).mute.center()), 1.0);
  EXPECT_FALSE(take.sound.kit.channels[3].mute);
  for (std::size_t i : {0U, 1U, 2U, 4U}) EXPECT_TRUE(take.sound.kit.channels[i].is_neutral()) << i;
}

TEST_F(LowerPanelFixture, TouchingAControlWithoutChangingItLeavesBypassAndAction) {
  show_kit();
  take.sound.bypass = true;
  // The pan is already 0, so centring it changes nothing and must count as no edit.
  EXPECT_TRUE(double_click(column(2).dial.center()).is_none());
  const KitColumn hats = column(2);
  const float travel = hats.slot.height() - 24;
  // A click at the height of the level the channel already has.
  EXPECT_TRUE(frame(click_at(hats.slot.center() - Vec2{0, travel / 3}), 1.0).is_none());
  // An audition isn't an edit either: bypass is still on afterwards.
  EXPECT_TRUE(frame(click_at(column(0).pad.center()), 1.0).code == ActionCode::Audition);
  EXPECT_TRUE(take.sound.bypass);
}

TEST_F(LowerPanelFixture, KitMixerControlsDescribeThemselves) {
  show_kit();
  // The values stand for level, pan, mute and solo, in that order; mute and solo differ so that a
  // mix-up of the two would show.
  take.sound.kit.channels[0] = {-12, 25, true, false};
  frame();
  struct Case {
    std::string label;
    qw::Role role;
    std::optional<bool> selected;
    std::optional<double> value;
  };
  const std::string kick = "Kick \xC2\xB7 ";
  for (const Case& c :
       {Case{kick + std::string(kPressText), qw::Role::button, {}, {}},
        Case{kick + "Output", qw::Role::slider, {}, -12.0}, Case{kick + "Pan", qw::Role::slider, {}, 25.0},
        Case{kick + "Solo", qw::Role::checkbox, false, {}}, Case{kick + "Mute", qw::Role::checkbox, true, {}}}) {
    SCOPED_TRACE(c.label);
    const qw::AccessNode& n = node(c.label);
    // Sliders carry a value and no selected state, the two toggles the reverse, and the pad
    // neither.
    EXPECT_EQ(n.role, c.role);
    EXPECT_EQ(n.selected, c.selected);
    EXPECT_EQ(n.value, c.value);
  }
  const std::string snare_pad = "Snare \xC2\xB7 " + std::string(kPressText);
  frame(click_at(column(1).pad.center()));
  EXPECT_EQ(events(qw::AccessEventKind::clicked, node(snare_pad).id), 1);
}

}  // namespace
}  // namespace qz::player_kit::mixer
