/*
 * Runs panel actions against a real application state that uses the hand-built composer and a UI
 * context without a window, both held by Rig. An accepted edit is prepared after the action
 * returns, so the tests call settle before they read the document, or leave it out to look at the
 * busy state. Start and stop go through a table of states and events, and undo is checked by
 * counting steps. File actions get a fake starter that records its arguments and keeps its job
 * running until the fake goes away. Several ignored actions are proved by a session generation
 * that did not move.
 */
#include "app/state/actions.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "app/state/testing/settle.hpp"
#include "ivask-kit/i18n/language.hpp"
#include "ivask-kit/theme.hpp"
#include "player-core/session/worker/arrange_test_support.hpp"
#include "platform/window/context.hpp"

namespace qz::app {
namespace {

namespace pf = player_kit::performance_file;
using player_kit::ActionCode;
using player_kit::PanelAction;

using test::settle;

// An application state on the hand-built composer with its first take
// prepared, and a headless UI context (the toolkit's own face, no window).
struct Rig {
  // Settles before the test body starts, so every test begins with a prepared take and an idle
  // session.
  explicit Rig(AppMode mode = AppMode::standalone)
      : state(*AppState::make(AppIdentity::program(), mode, player::RepaintNotifier::create(), hand.composer())),
        ctx(*window::Context::make()) {
    settle(state);
  }
  // Has to stay the first member: members are built in the order they are declared, and state is
  // made from hand.composer().
  player::test::HandComposer hand;
  AppState state;
  window::ContextRef ctx;

  void apply(const PanelAction& action) { state.apply_action(*ctx, action); }
  void apply(ActionCode code) { apply(PanelAction::plain(code)); }
  // Applies the action inside a frame in which the pointer button goes
  // down (an edit still being dragged) or up.
  void apply_in_frame(ActionCode code, bool button_held) {
    // The merge query reads the pointer from the UI context, so the action has to run inside the
    // frame that carries the button event. Outside such a frame the held button would not be seen.
    window::InputFrame frame;
    frame.events.emplace_back(window::PointerMoved{{40, 40}});
    frame.events.emplace_back(window::PointerButtonEvent{{40, 40}, window::PointerButton::primary, button_held, {}});
    (void)ctx->run(std::move(frame), [&](window::Context& c) { state.apply_action(c, PanelAction::plain(code)); });
  }
  bool playing() const { return state.output_level->playing.load() != 0; }
  bool preparing() const { return state.session.status().preparing; }
};

enum class Play : std::uint8_t { stopped, waiting, playing };

const char* name(Play p) {
  switch (p) {
    case Play::stopped: return "stopped";
    case Play::waiting: return "waiting";
    case Play::playing: return "playing";
  }
  return "?";
}

// A pending start counts as waiting whatever the playing flag says, so the two flags give three
// states.
Play play_state(const Rig& rig) {
  if (rig.playing()) return rig.state.start_pending ? Play::waiting : Play::playing;
  return rig.state.start_pending ? Play::waiting : Play::stopped;
}

enum class Event : std::uint8_t { start_stop, stop, prepared, refused, identical };

// Puts one event of the table into the rig. Only start_stop and stop are panel actions; the other
// three are ways a preparation can turn out.
void fire(Rig& rig, Event event) {
  AppState& s = rig.state;
  switch (event) {
    case Event::start_stop: rig.apply(ActionCode::StartStop); break;
    case Event::stop: rig.apply(ActionCode::Stop); break;
    case Event::prepared:
      s.player.take.bpm = 101;
      s.submit_edit();
      // Makes sure the edit really started a preparation. A failed ASSERT leaves only this helper,
      // so the calling test still goes on to its own check.
      ASSERT_TRUE(rig.preparing());
      settle(s);
      break;
    case Event::refused:
      // The session refuses a tempo of 7, so no preparation begins and there is nothing to settle.
      s.player.take.bpm = 7;
      s.submit_edit();
      break;
    case Event::identical:
      // The hand-built composer plays the same notes for every take number.
      ASSERT_TRUE(s.session.apply_edit(player::edit::NewTake{}).has_value());
      settle(s);
      EXPECT_EQ(s.status_key, status::kIdentical);
      break;
  }
}

TEST(PanelActions, StartAndStopFollowTheirStateTable) {
  struct Case {
    Play from;
    Event event;
    Play to;
  };
  // Three states times five events, fifteen rows. The rows with waiting matter most: only a
  // finished preparation turns it into playing, every other event ends it as stopped.
  const Case cases[] = {
      {Play::stopped, Event::start_stop, Play::playing},  // the chart is unchanged
      {Play::stopped, Event::stop, Play::stopped},       {Play::stopped, Event::prepared, Play::stopped},
      {Play::stopped, Event::refused, Play::stopped},    {Play::stopped, Event::identical, Play::stopped},
      {Play::waiting, Event::start_stop, Play::stopped}, {Play::waiting, Event::stop, Play::stopped},
      {Play::waiting, Event::prepared, Play::playing},   {Play::waiting, Event::refused, Play::stopped},
      {Play::waiting, Event::identical, Play::stopped},  {Play::playing, Event::start_stop, Play::stopped},
      {Play::playing, Event::stop, Play::stopped},       {Play::playing, Event::prepared, Play::playing},
      {Play::playing, Event::refused, Play::playing},    {Play::playing, Event::identical, Play::playing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << name(c.from) << " + event " << static_cast<int>(c.event));
    // A fresh rig for each row, so no status, chart or undo history carries over from the one
    // before.
    Rig rig;
    // The starting state is set directly instead of being reached by actions, so a waiting row has
    // no preparation running until the event starts one.
    rig.state.start_pending = c.from == Play::waiting;
    rig.state.output_level->playing.store(c.from == Play::playing ? 1 : 0);
    fire(rig, c.event);
    // One side is a std::string, so the texts are compared and not the pointers, and a failure
    // prints the state's name.
    EXPECT_EQ(name(play_state(rig)), std::string(name(c.to)));
  }
}

TEST(PanelActions, StartWithAChangedChartWaitsForItsPreparation) {
  Rig rig;
  AppState& s = rig.state;
  s.player.chart_text = "  Dm7 | G7 | Cmaj7\n";
  // Both the selected bit and the byte beside it are set, to show that a start clears only the
  // first.
  s.player.range = {0x0101, 1, 3};
  rig.apply(ActionCode::StartStop);
  EXPECT_TRUE(s.start_pending);
  // The flag stays down until the chart is ready; otherwise the old take would be heard first.
  EXPECT_FALSE(rig.playing());
  EXPECT_TRUE(rig.preparing());
  EXPECT_EQ(s.player.take.chart, "Dm7 | G7 | Cmaj7");
  EXPECT_FALSE(s.player.range.selected());
  EXPECT_EQ(s.player.range.flags, 0x0100);  // the byte beside the flag stays
  // The end of the preparation turns the waiting start into playing, with no further action from
  // the user.
  settle(s);
  EXPECT_TRUE(rig.playing());
  EXPECT_FALSE(s.start_pending);
  EXPECT_EQ(s.document.takes[0]->chart, "Dm7 | G7 | Cmaj7");

  // Pressing start twice before the preparation ends leaves it stopped.
  Rig twice;
  twice.state.player.chart_text = "Am7 | D7";
  twice.apply(ActionCode::StartStop);
  ASSERT_TRUE(twice.preparing());
  // The second press finds start_pending set and clears it. The edit is not taken back: the new
  // chart still gets prepared and reaches the document, but nothing plays.
  twice.apply(ActionCode::StartStop);
  EXPECT_FALSE(twice.state.start_pending);
  EXPECT_FALSE(twice.playing());
  settle(twice.state);
  EXPECT_FALSE(twice.playing());
  EXPECT_FALSE(twice.state.start_pending);
  EXPECT_EQ(twice.state.document.takes[0]->chart, "Am7 | D7");
}

TEST(PanelActions, StartWithOnlySurroundingWhiteSpaceChangedStartsAtOnce) {
  Rig rig;
  AppState& s = rig.state;
  const std::string chart = s.player.take.chart;
  const std::uint64_t generation = s.session.generation();
  // Trimmed, this equals the take's chart, so the start takes the short way. U+3000 is three bytes
  // in UTF-8, which a trim of ASCII blanks would leave behind.
  s.player.chart_text = " \t" + chart + "  \n\xE3\x80\x80";  // U+3000 is white space too
  rig.apply(ActionCode::StartStop);
  EXPECT_TRUE(rig.playing());
  EXPECT_FALSE(s.start_pending);
  // An unchanged generation shows that no edit was submitted for the white space.
  EXPECT_EQ(s.session.generation(), generation);
  EXPECT_EQ(s.player.take.chart, chart);
}

TEST(PanelActions, StartAndStopClearTheFollowLeverInThePluginDocumentToo) {
  // Four rigs: each mode with a start and with a stop. Both actions turn the lever off, a start
  // included.
  for (const AppMode mode : {AppMode::standalone, AppMode::plugin}) {
    for (const ActionCode code : {ActionCode::StartStop, ActionCode::Stop}) {
      Rig rig(mode);
      AppState& s = rig.state;
      s.follow->store(1);
      s.document.follow = true;
      rig.apply(code);
      EXPECT_EQ(s.follow->load(), 0);
      // The standalone's document keeps its true; only the plug-in's document is changed along
      // with the lever.
      EXPECT_EQ(s.document.follow, mode == AppMode::standalone);
    }
  }
}

TEST(PanelActions, WithTheDeviceFailedStartAndAuditionOnlyShowDevice) {
  Rig rig;
  AppState& s = rig.state;
  s.device_failed = true;
  s.follow->store(1);
  // With a working device this chart would be submitted as an edit. The unchanged generation and
  // take below show that the device is checked before the chart is touched.
  s.player.chart_text = "Am7 | D7";
  const std::uint64_t generation = s.session.generation();
  const player::Settings take = s.player.take;
  rig.apply(ActionCode::StartStop);
  EXPECT_EQ(s.status_key, status::kDevice);
  EXPECT_FALSE(rig.playing());
  EXPECT_FALSE(s.start_pending);
  EXPECT_EQ(s.follow->load(), 1);
  EXPECT_EQ(s.session.generation(), generation);
  EXPECT_TRUE(player::Settings::equals(s.player.take, take));

  s.status_key.reset();
  rig.apply(PanelAction::audition({200, 60, 0, 100, 0}));  // no output is linked
  EXPECT_EQ(s.status_key, status::kDevice);
  EXPECT_EQ(s.session.generation(), generation);

  // Playing while the device fails: start/stop still stops.
  s.output_level->playing.store(1);
  // The playing flag is looked at before the failed device, so this press stops instead of showing
  // the message again.
  rig.apply(ActionCode::StartStop);
  EXPECT_FALSE(rig.playing());
}

TEST(PanelActions, AuditionGoesToTheLinkedOutputOrIsDropped) {
  Rig rig;
  AppState& s = rig.state;
  rig.apply(PanelAction::audition({200, 60, 0, 100, 0}));  // no output, device fine
  EXPECT_FALSE(s.status_key.has_value());

  // Asking for an offline renderer gives the session an output, which it did not have a moment
  // ago; once settled, its audition ring can be read.
  auto renderer = s.session.offline_renderer(48000);
  ASSERT_TRUE(renderer.has_value());
  settle(s);
  const auto& ring = s.session.output()->audition_ring;
  const auto written = ring->write_count();
  s.device_failed = true;  // a queued command needs no device message
  rig.apply(PanelAction::audition({200, 60, 0, 100, 0}));
  // The ring's write count is the proof of queueing: it goes up by exactly one for each accepted
  // command.
  EXPECT_EQ(ring->write_count(), written + 1);
  EXPECT_FALSE(s.status_key.has_value());
  // A key the piano does not have is not queued.
  rig.apply(PanelAction::audition({200, 120, 0, 100, 0}));
  EXPECT_EQ(ring->write_count(), written + 1);
  // A refused key and a missing output both count as not queued, so with the device marked as
  // failed the same message appears.
  EXPECT_EQ(s.status_key, status::kDevice);
}

TEST(PanelActions, FollowLeverFlipsAndStopsPlayback) {
  for (const AppMode mode : {AppMode::standalone, AppMode::plugin}) {
    Rig rig(mode);
    AppState& s = rig.state;
    // Read instead of assumed, so the test holds whichever way the lever stands at the start.
    const std::uint8_t start = s.follow->load();
    s.output_level->playing.store(1);
    rig.apply(ActionCode::ToggleFollow);
    EXPECT_EQ(s.follow->load(), start == 0 ? 1 : 0);
    EXPECT_FALSE(rig.playing());
    // The plug-in's document follows the lever; the standalone's keeps its flag.
    EXPECT_EQ(s.document.follow, mode == AppMode::plugin ? s.follow->load() != 0 : true);
    // A second flip has to bring back both the lever and, in the plug-in, the document's flag.
    rig.apply(ActionCode::ToggleFollow);
    EXPECT_EQ(s.follow->load(), start);
    EXPECT_EQ(s.document.follow, mode == AppMode::plugin ? start != 0 : true);
  }
}

TEST(PanelActions, SelectingATake) {
  Rig rig;
  AppState& s = rig.state;
  const std::uint64_t generation = s.session.generation();
  // Neither request may start a preparation, so the generation is compared after both.
  rig.apply(PanelAction::with_byte(ActionCode::SelectTake, 0));  // already selected
  rig.apply(PanelAction::with_byte(ActionCode::SelectTake, 2));  // no such take
  EXPECT_EQ(s.session.generation(), generation);
  EXPECT_EQ(s.player.selected_take, 0);

  // While the session prepares nothing happens.
  s.player.take.bpm = 100;
  s.submit_edit();
  ASSERT_TRUE(rig.preparing());
  // Read after the edit, which moved the generation itself; only a change from here on would come
  // from SelectTake.
  const std::uint64_t busy = s.session.generation();
  rig.apply(PanelAction::with_byte(ActionCode::SelectTake, 1));
  EXPECT_EQ(s.player.selected_take, 0);
  EXPECT_EQ(s.session.generation(), busy);
  settle(s);

  // A selection belongs to the take it was made in, so changing takes has to drop it.
  s.player.range = {player_kit::RangeSelection::kSelected, 1, 2};
  rig.apply(PanelAction::with_byte(ActionCode::SelectTake, 1));
  EXPECT_EQ(s.player.selected_take, 1);
  EXPECT_FALSE(s.player.range.selected());
  EXPECT_TRUE(player::Settings::equals(s.player.take, s.document.takes[1]));
  settle(s);
  // Only after the preparation does the document name B as its active take. A still has the tempo
  // of 100 edited above, so the change of takes lost nothing.
  EXPECT_TRUE(s.document.alternate);
  EXPECT_EQ(s.document.takes[0]->bpm, 100);
}

TEST(PanelActions, CopyingATakeRecordsOneUndoStepAndShowsSaved) {
  Rig rig;
  AppState& s = rig.state;
  // Gives A a tempo that B does not have. With equal takes a copy would change nothing and the
  // checks below would prove nothing.
  s.player.take.bpm = 100;
  s.submit_edit();
  rig.apply(ActionCode::CopyTake);  // ignored while preparing
  EXPECT_FALSE(s.status_key.has_value());
  settle(s);
  // Counted after the edit has settled, so the difference below is the copy's alone.
  const std::size_t steps = s.undo.undo_size();
  const player::Document before = s.document;
  ASSERT_NE(before.takes[1]->bpm, 100);

  rig.apply(ActionCode::CopyTake);
  EXPECT_EQ(s.status_key, status::kSaved);
  EXPECT_EQ(s.undo.undo_size(), steps + 1);
  EXPECT_EQ(s.document.takes[1]->bpm, 100);
  EXPECT_TRUE(player::Settings::equals(s.document.takes[0], before.takes[0]));

  // Undo brings B back and keeps the history; redo copies again.
  rig.apply(ActionCode::Undo);
  // Undo restores the document as a whole, not just the take that was overwritten.
  EXPECT_TRUE(player_kit::documents_equal(s.document, before));
  EXPECT_EQ(s.undo.redo_size(), 1u);
  rig.apply(ActionCode::Redo);
  EXPECT_EQ(s.document.takes[1]->bpm, 100);
  EXPECT_EQ(s.undo.undo_size(), steps + 1);
  // Undo and redo open their document with NotApplicable, which leaves no insert waiting to be
  // loaded.
  EXPECT_FALSE(s.pending_insert.has_value());
  // Nothing left to redo: nothing happens.
  rig.apply(ActionCode::Redo);
  EXPECT_EQ(s.document.takes[1]->bpm, 100);
  // The Saved message of the copy went away with the undo, and a redo with nothing to do sets no
  // new one.
  EXPECT_FALSE(s.status_key.has_value());
}

TEST(PanelActions, GainChangesWithinTheMergeWindowAreOneUndoStep) {
  Rig rig;
  AppState& s = rig.state;
  s.player.take.bpm = 100;  // takes A and B differ, so that a copy is a change
  s.submit_edit();
  settle(s);
  const std::size_t base = s.undo.undo_size();
  const float before = s.document.level;
  for (const float level : {0.5F, 0.6F, 0.7F}) {
    s.player.level = level;
    rig.apply(ActionCode::CommitGain);
  }
  // Three commits, one step: the first records the old level and the next two merge into it. The
  // document and the output have the last value.
  EXPECT_EQ(s.undo.undo_size(), base + 1);
  EXPECT_EQ(s.document.level, 0.7F);
  EXPECT_EQ(s.output_level->gain.load(), 0.7F);

  // A copy in between starts a new step.
  rig.apply(ActionCode::CopyTake);
  s.player.level = 0.3F;
  rig.apply(ActionCode::CommitGain);
  // One step for the merged gains, one for the copy and one for the gain after it, which cannot
  // merge across the copy.
  EXPECT_EQ(s.undo.undo_size(), base + 3);
  // The first undo takes 0.3 back to 0.7. The second undoes the copy, so the level stays at 0.7.
  // The third undoes the three merged commits and reaches the level from before them.
  for (const float level : {0.7F, 0.7F, before}) {
    rig.apply(ActionCode::Undo);
    EXPECT_EQ(s.document.level, level);
    EXPECT_FALSE(s.status_key.has_value());
  }
  // B has its own tempo of 82 again, not the 100 that was copied over it.
  EXPECT_EQ(s.document.takes[1]->bpm, 82);

  // The output gets the level limited to 0..1; a level that is not a number
  // leaves the output as it was.
  s.player.level = 1.7F;
  rig.apply(ActionCode::CommitGain);
  // The document keeps the 1.7 as entered; the limit applies to the output alone.
  EXPECT_EQ(s.document.level, 1.7F);
  EXPECT_EQ(s.output_level->gain.load(), 1.0F);
  s.player.level = std::numeric_limits<float>::quiet_NaN();
  rig.apply(ActionCode::CommitGain);
  EXPECT_TRUE(std::isnan(s.document.level));
  // Still the 1.0 of the commit before: the NaN went into the document but was not sent on.
  EXPECT_EQ(s.output_level->gain.load(), 1.0F);
}

TEST(PanelActions, InPlaceEditsWhileThePointerButtonIsHeldMergeIntoOneStep) {
  Rig rig;
  AppState& s = rig.state;
  // Two edits of one knob turn (button held) make one step.
  for (const std::uint16_t bpm : {std::uint16_t{100}, std::uint16_t{101}}) {
    s.player.take.bpm = bpm;
    // Each edit is settled before the next, so merging has to work across two separate
    // preparations, not only for edits that overtake each other.
    rig.apply_in_frame(ActionCode::Edited, true);
    EXPECT_TRUE(s.undo_merge);
    settle(s);
  }
  EXPECT_EQ(s.undo.undo_size(), 1u);
  // An edit after the button was let go is a step of its own.
  s.player.take.bpm = 102;
  rig.apply_in_frame(ActionCode::Edited, false);
  // With the button up the query says no, and the edit starts a second step.
  EXPECT_FALSE(s.undo_merge);
  settle(s);
  EXPECT_EQ(s.undo.undo_size(), 2u);
  EXPECT_EQ(s.document.takes[0]->bpm, 102);

  // Any other action clears the flag.
  rig.apply_in_frame(ActionCode::Edited, true);
  EXPECT_TRUE(s.undo_merge);
  rig.apply(ActionCode::ShowGuide);
  EXPECT_FALSE(s.undo_merge);
  EXPECT_TRUE(s.guide_open);
}

TEST(PanelActions, ChartRangeAndNewTake) {
  Rig rig;
  AppState& s = rig.state;
  // The selection is stored as it came, the byte beside the flag included.
  PanelAction range = PanelAction::select_range({true, 2, 4});
  // Puts 0x5A into the high byte of the flags, so they read 0x5A01 and still count as selected.
  range.payload[1] = 0x5A;
  rig.apply(range);
  EXPECT_EQ(s.player.range, (player_kit::RangeSelection{0x5A01, 2, 4}));

  // An older message is set first, to see that NewTake clears it.
  s.status_key = status::kSaved;
  rig.apply(ActionCode::NewTake);
  EXPECT_FALSE(s.status_key.has_value());
  EXPECT_TRUE(rig.preparing());
  // The selected beats 2 to 4 become one variation of the current take, while the rest of it is
  // kept.
  ASSERT_EQ(s.player.take.variations.size(), 1u);
  EXPECT_EQ(s.player.take.variations[0].beats, (player::Beats{2, 4}));
  // Compared before settle: the panel gets the accepted settings at once, not when the preparation
  // ends.
  EXPECT_TRUE(player::Settings::equals(s.player.take, s.session.settings()));
  settle(s);

  // A range that holds no complete beat is refused.
  const player::Settings before = s.player.take;
  const std::uint64_t generation = s.session.generation();
  // First and end are equal, so the range is empty although its flag is set.
  rig.apply(PanelAction::select_range({true, 3, 3}));
  rig.apply(ActionCode::NewTake);
  // A refused region shows the same message as a take that came out identical. The settings and
  // the generation stay put, so the user can pick another range.
  EXPECT_EQ(s.status_key, status::kIdentical);
  EXPECT_TRUE(player::Settings::equals(s.player.take, before));
  EXPECT_EQ(s.session.generation(), generation);

  // Without a selection the new take is one of the whole chart.
  rig.apply(PanelAction::select_range({false, 0, 0}));
  rig.apply(ActionCode::NewTake);
  // A new take of the whole chart raises the take number by one and drops the variations, since
  // they belong to the take before it.
  EXPECT_EQ(s.player.take.take, before.take + 1);
  EXPECT_TRUE(s.player.take.variations.empty());
  settle(s);
  // Set by hand together with the range below, so that the changed chart has a region and a
  // selection to throw away.
  s.player.take.variations.push_back({{1, 2}, 7});  // a region of the old chart
  s.player.range = {0x5A01, 1, 2};

  // Committing a changed chart trims it, drops the regions and the selection.
  s.player.chart_text = "\tDm7 | G7  ";
  rig.apply(ActionCode::ApplyChart);
  EXPECT_EQ(s.player.take.chart, "Dm7 | G7");
  EXPECT_TRUE(s.player.take.variations.empty());
  // ApplyChart zeroes the whole field, the 0x5A included, where a start would have kept that byte.
  EXPECT_EQ(s.player.range.flags, 0);
  settle(s);
  EXPECT_EQ(s.document.takes[0]->chart, "Dm7 | G7");
}

TEST(PanelActions, StyleResetAndNewPerformance) {
  Rig rig;
  AppState& s = rig.state;
  rig.apply(PanelAction::with_byte(ActionCode::SetStyle, static_cast<std::uint8_t>(arranger::Subgenre::Funk)));
  settle(s);
  EXPECT_EQ(s.document.takes[0]->style, arranger::Subgenre::Funk);
  // This index stands for no style: the take's style becomes empty and does not stay at Funk.
  rig.apply(PanelAction::with_byte(ActionCode::SetStyle, player_kit::kNoStyleIndex));
  settle(s);
  EXPECT_FALSE(s.document.takes[0]->style.has_value());

  // The chart, its text field and the tempo all leave the opening values, so the reset has
  // something to undo in each.
  s.player.chart_text = "Am7";
  s.player.take.chart = "Am7";
  s.player.take.bpm = 140;
  s.submit_edit();
  settle(s);
  rig.apply(ActionCode::ResetTake);
  settle(s);
  const player::Settings opening = player::Settings::from_request(s.request);
  EXPECT_TRUE(player::Settings::equals(s.document.takes[0], opening));
  // The text field goes back too; otherwise the next start would take the old text for a changed
  // chart.
  EXPECT_EQ(s.player.chart_text, opening.chart);

  s.player.level = 0.4F;
  rig.apply(ActionCode::CommitGain);
  // The history must hold something first, or the zero below would show nothing.
  ASSERT_GT(s.undo.undo_size(), 0u);
  rig.apply(ActionCode::NewPerformance);
  settle(s);
  EXPECT_TRUE(player_kit::documents_equal(s.document, player::Document::create(s.request)));
  EXPECT_EQ(s.undo.undo_size(), 0u);
  ASSERT_TRUE(s.pending_insert.has_value());
  // A new performance leaves NoInsert waiting, where undo and redo leave nothing.
  EXPECT_TRUE(std::holds_alternative<insert_arg::NoInsert>(*s.pending_insert));
}

TEST(PanelActions, LanguageAndThemeGoToTheUiContext) {
  Rig rig;
  AppState& s = rig.state;
  (void)rig.ctx->repaint_signal()->take();
  // The repaint signal was emptied just above, so the true read after this action comes from the
  // action itself.
  rig.apply(PanelAction::with_byte(ActionCode::SetLanguage, ivask::kGerman.value));
  EXPECT_EQ(ivask::Language::active(*rig.ctx), ivask::kGerman);
  EXPECT_EQ(ivask::Language::load_selection(*rig.ctx), "de");
  EXPECT_TRUE(rig.ctx->repaint_signal()->take());

  // The context starts out dark, so the first press has to lead to light and the second back.
  ASSERT_TRUE(rig.ctx->style()->visuals.dark_mode);
  rig.apply(ActionCode::ToggleFinish);
  EXPECT_FALSE(s.dark_theme);
  EXPECT_FALSE(rig.ctx->style()->visuals.dark_mode);
  // Changing the dark flag alone would not be enough: the context's theme has to be the matching
  // built-in one as well.
  EXPECT_EQ(ivask::Theme::for_context(*rig.ctx).background, ivask::Theme::default_light().background);
  rig.apply(ActionCode::ToggleFinish);
  EXPECT_TRUE(s.dark_theme);
  EXPECT_TRUE(rig.ctx->style()->visuals.dark_mode);
  EXPECT_EQ(ivask::Theme::for_context(*rig.ctx).background, ivask::Theme::default_dark().background);
}

// A file job that runs until the test lets it finish.
struct HeldJob {
  std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);

  std::optional<pf::JobHandle> start() {
    // The thread holds its own share of the flag, so it can go on polling after this object is
    // gone.
    auto job = pf::start_job_thread(
        [release = release]() -> Result<pf::JobResult, std::string> {
          while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return pf::JobResult::of(pf::ResultKind::cancelled);
        },
        player::RepaintNotifier::create());
    if (!job) return std::nullopt;
    return std::move(*job);
  }
  // Lets the thread end even when the test stops early at a failed ASSERT.
  ~HeldJob() { release->store(true); }
};

// A job starter that records what it was given and starts a held job, or
// fails as a thread that cannot start.
struct FakeStarter {
  // The record is kept whole so that tests can compare it; of the score and the factory only their
  // presence is noted.
  struct Call {
    PanelAction action;
    std::string display_name;
    pf::PerformanceRecord record;
    bool prepared = false;
    bool factory = false;
  };
  std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();
  std::shared_ptr<HeldJob> held = std::make_shared<HeldJob>();
  bool fail = false;

  FileJobStarter starter() const {
    // The shared pointers are copied, so every starter made from one fake writes to the same list
    // and waits for the same release. fail is copied as a value and has to be set before starter()
    // is called.
    return [calls = calls, held = held, fail = fail](
               const PanelAction& action, std::string display_name, const player::ChartRequest&,
               pf::PerformanceRecord record, player::SharedScore prepared,
               std::optional<pf::OfflineInsertFactory> factory,
               std::shared_ptr<player::RepaintNotifier>) -> Result<pf::JobHandle, std::string> {
      // Noted before the failure below, so a start that fails is counted too.
      calls->push_back({action, std::move(display_name), std::move(record), prepared != nullptr, factory.has_value()});
      if (fail) return std::unexpected(std::string("Resource temporarily unavailable"));
      std::optional<pf::JobHandle> job = held->start();
      if (!job) return std::unexpected(std::string("no thread"));
      return std::move(*job);
    };
  }
};

player::InsertState some_insert() { return {"0123456789abcdef0123456789abcdef", "Reverb", "Maker", false, "", ""}; }

TEST(PanelActions, FileActionsStartOneJobWithTheDocument) {
  Rig rig;
  AppState& s = rig.state;
  // Declared after the rig and therefore destroyed before it: the held job is released before the
  // state that keeps its handle goes.
  FakeStarter fake;
  // Any message will do; starting a job has to clear it.
  s.status_key = status::kIdentical;
  s.pending_insert = PendingInsert(some_insert());
  apply_file_action(s, PanelAction::plain(ActionCode::SaveFile), fake.starter());
  ASSERT_EQ(fake.calls->size(), 1u);
  EXPECT_TRUE(s.file_job.has_value());
  EXPECT_FALSE(s.status_key.has_value());
  const FakeStarter::Call& save = fake.calls->front();
  EXPECT_EQ(save.action.code, ActionCode::SaveFile);
  EXPECT_EQ(save.display_name, "Quen Zarvo");
  EXPECT_TRUE(player_kit::documents_equal(save.record.document, s.document));
  EXPECT_EQ(save.record.insert, some_insert());
  EXPECT_TRUE(save.prepared);
  EXPECT_FALSE(save.factory);

  // While the job runs every file action is ignored without a status.
  for (const ActionCode code : {ActionCode::OpenFile, ActionCode::SaveFile, ActionCode::ExportWav}) {
    apply_file_action(s, PanelAction::plain(code), fake.starter());
    rig.apply(code);  // the program's own starter is not reached either
  }
  // Still one call: file_job is set, so start_file_job returns before it reaches a starter.
  EXPECT_EQ(fake.calls->size(), 1u);
  EXPECT_FALSE(s.status_key.has_value());

  // Only Save hands on the waiting insert.
  s.file_job.reset();
  // The insert is still waiting here, since Save copies it and leaves the original pending. An
  // export must not pick it up.
  apply_file_action(s, PanelAction::plain(ActionCode::ExportMidi), fake.starter());
  ASSERT_EQ(fake.calls->size(), 2u);
  EXPECT_FALSE((*fake.calls)[1].record.insert.has_value());
  // Dropping the handle frees the place for the next job; the held thread itself is still polling.
  s.file_job.reset();
  // pending_insert has a value here, but not an InsertState, so Save writes no insert.
  s.pending_insert = PendingInsert(insert_arg::NoInsert{});
  apply_file_action(s, PanelAction::plain(ActionCode::SaveFile), fake.starter());
  ASSERT_EQ(fake.calls->size(), 3u);
  EXPECT_FALSE((*fake.calls)[2].record.insert.has_value());
}

TEST(PanelActions, WhileTheSessionPreparesOnlyOpenStarts) {
  Rig rig;
  AppState& s = rig.state;
  FakeStarter fake;
  s.player.take.bpm = 100;
  s.submit_edit();
  ASSERT_TRUE(rig.preparing());
  // Each code goes in twice, through the fake and through the program's own starter; neither may
  // be reached.
  for (const ActionCode code : {ActionCode::SaveFile, ActionCode::ExportWav, ActionCode::ExportMidi}) {
    apply_file_action(s, PanelAction::plain(code), fake.starter());
    rig.apply(code);
  }
  EXPECT_TRUE(fake.calls->empty());
  EXPECT_FALSE(s.status_key.has_value());
  EXPECT_FALSE(s.file_job.has_value());
  // Open is the one file action let through while the session prepares.
  apply_file_action(s, PanelAction::plain(ActionCode::OpenFile), fake.starter());
  EXPECT_EQ(fake.calls->size(), 1u);
  EXPECT_TRUE(s.file_job.has_value());
  settle(s);
}

TEST(PanelActions, AJobThatCannotStartShowsFailed) {
  Rig rig;
  AppState& s = rig.state;
  FakeStarter fake;
  fake.fail = true;
  // Called directly, start_file_job hands the given insert on for any code; the rule that only
  // Save passes one lies in apply_file_action.
  start_file_job(s, PanelAction::plain(ActionCode::ExportWav), some_insert(), std::nullopt, fake.starter());
  // The starter's own error text is dropped; the state shows only the general key.
  EXPECT_EQ(s.status_key, status::kFailed);
  EXPECT_FALSE(s.file_job.has_value());
  ASSERT_EQ(fake.calls->size(), 1u);
  EXPECT_EQ(fake.calls->front().record.insert, some_insert());
}

TEST(PanelActions, WavExportThroughAHostedInsertResetsTheTakesSound) {
  // Both takes get a patch, the bypass and two changed kit channels, so each part that is set back
  // to neutral starts out different from it.
  player::Document doc = player::Document::create(player::ChartRequest::program());
  for (player::SharedSettings& shared : doc.takes)
    shared.change([](player::Settings& take) {
      take.sound.patch = sound_design::ProgramKey::local("factory-rhodes");
      take.sound.bypass = true;
      take.sound.kit.channels[0] = {-6, 20, true, false};
      take.sound.kit.channels[5] = {3, -40, false, true};
    });
  struct Case {
    ActionCode code;
    bool insert_status;
    bool reset;
  };
  // Only a WAV export with an insert status resets the sound. The other rows change one condition
  // at a time and must leave it alone.
  for (const Case c : {Case{ActionCode::ExportWav, true, true}, Case{ActionCode::ExportWav, false, false},
                       Case{ActionCode::SaveFile, true, false}, Case{ActionCode::ExportMidi, true, false}}) {
    SCOPED_TRACE(static_cast<int>(c.code));
    const pf::PerformanceRecord record = file_job_record(doc, c.code, c.insert_status, some_insert());
    // The insert goes into the record in every case, whether the sound is reset or not.
    EXPECT_EQ(record.insert, some_insert());
    for (std::size_t t = 0; t < 2; ++t) {
      const player::Sound& sound = record.document.takes[t]->sound;
      if (c.reset) {
        EXPECT_TRUE(player::Sound::is_default(sound));
        EXPECT_EQ(sound.patch, sound_design::ProgramKey::none());
        EXPECT_FALSE(sound.bypass);
        for (const player::Channel& ch : sound.kit.channels) EXPECT_TRUE(ch.is_neutral());
      } else {
        // Outside that one case the record keeps the take's own sound, so a saved file or a MIDI
        // export loses none of it.
        EXPECT_TRUE(player::Sound::equals(sound, doc.takes[t]->sound));
      }
      // Everything else of the take is the document's.
      player::Settings other = record.document.takes[t];
      // The original sound is put back before the comparison, so any other field that had changed
      // would show.
      other.sound = doc.takes[t]->sound;
      EXPECT_TRUE(player::Settings::equals(other, doc.takes[t]));
    }
  }
}

}  // namespace
}  // namespace qz::app
