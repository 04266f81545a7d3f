// The player view over the idle insert slot, the embedded editor's view
// state and the start-up look on a headless UI context.

#include "player-kit/view/player_view.hpp"

#include <gtest/gtest.h>

#include "ivask-kit/fonts/fonts.hpp"
#include "ivask-kit/i18n/language.hpp"
#include "ivask-kit/testing/recorded.hpp"
#include "ivask-kit/theme.hpp"
#include "player-kit/view/editor_view_state.hpp"
#include "player-kit/view/look.hpp"

namespace qz::player_kit {
namespace {

namespace qw = ::qz::window;

// The insert an opened performance would carry; it is compared as a whole once it has been through
// the view.
player::InsertState reverb() {
  return {"0123456789abcdef0123456789abcdef", "Reverb", "Maker", false, "Y29tcA==", "Y3RybA=="};
}

TEST(PlayerView, PollOfTheIdleSlotKeepsAnEarlierLabel) {
  PlayerView view = PlayerView::make("Quen Zarvo", player::RepaintNotifier::create());
  EXPECT_EQ(view.insert_host().host_name(), "Quen Zarvo");
  InsertStatus status = view.poll_insert_status(nullptr, 0.0);
  EXPECT_FALSE(status.discovery_running || status.loaded || status.bypassed);
  EXPECT_EQ(status.relink, 0);
  EXPECT_TRUE(status.label.empty());
  view.set_status_label("vstError");
  // The idle slot's poll brings no key, so the label set from outside survives the frame.
  status = view.poll_insert_status(nullptr, 1.0);
  EXPECT_EQ(status.label, "vstError");
  // Without a running output the processing is not set up.
  audio_output::OutputHandle offline = audio_output::OutputHandle::failed("Device offline");
  // This handle exists but its stream does not run, so the view passes null to the slot, just as
  // in the polls above.
  EXPECT_EQ(view.poll_insert_status(&offline, 2.0).label, "vstError");
  // The flag must stay unset here, or the first output that does run would never get its setup.
  EXPECT_FALSE(view.processing_synced());
}

TEST(PlayerView, OpenedPerformancesInsertWaitsToBeLocatedUntilRemoved) {
  PlayerView view = PlayerView::make("Quen Zarvo", player::RepaintNotifier::create());
  // Submitting works without an output: the slot remembers the plug-in it could not load, and the
  // result becomes the label.
  view.submit_to_session(reverb(), nullptr);
  EXPECT_EQ(view.status_label(), "vstMissing");
  InsertStatus status = view.poll_insert_status(nullptr, 0.0);
  // Relinking is reported because an insert is saved while none is loaded; loading it or removing
  // it would end that.
  EXPECT_EQ(status.relink, 1);
  EXPECT_EQ(status.relink_name, "Reverb");
  EXPECT_EQ(status.label, "vstMissing");
  EXPECT_FALSE(status.loaded);
  // Saving the performance keeps the plug-in's state.
  EXPECT_EQ(**view.insert_host().insert_state(), reverb());

  // No insert takes the unload path. Although nothing was loaded, this also drops the remembered
  // plug-in, and its result has no key, which clears "vstMissing".
  view.submit_to_session(std::nullopt, nullptr);
  EXPECT_TRUE(view.status_label().empty());
  status = view.poll_insert_status(nullptr, 0.0);
  EXPECT_EQ(status.relink, 0);
  EXPECT_TRUE(status.relink_name.empty());
  // The arrow passes through the outer layer, so this asks whether the inner one holds an insert
  // to save.
  EXPECT_FALSE(view.insert_host().insert_state()->has_value());
}

TEST(EditorViewState, ResetReturnsEveryFieldToItsFirstValue) {
  EditorViewState state;
  EXPECT_EQ(state.theme_sent, 2);
  EXPECT_EQ(state.display_sent, 3);
  EXPECT_EQ(state.language_sent, 10);
  EXPECT_EQ(state.scale_sent, 0.0F);
  state.frame_number = 9;
  state.width_sent = 640;
  state.height_sent = 480;
  state.scale_sent = 2.0F;
  state.input = {true, true, true};
  state.theme_sent = 1;
  // Zero is a real display value here, since the marker for "not sent" is 3; the reset has to
  // bring back 3, not zero.
  state.display_sent = 0;
  state.language_sent = 4;
  EditorViewState::reset(state);
  EXPECT_FALSE(state.frame_texture.has_value());
  EXPECT_EQ(state.frame_number, 0u);
  EXPECT_EQ(state.width_sent, 0u);
  EXPECT_EQ(state.height_sent, 0u);
  EXPECT_EQ(state.scale_sent, 0.0F);
  EXPECT_FALSE(state.input.pointer_inside || state.input.button_held || state.input.focus_sent);
  EXPECT_EQ(state.theme_sent, 2);
  EXPECT_EQ(state.display_sent, 3);
  EXPECT_EQ(state.language_sent, 10);
}

TEST(Look, NewContextGetsTheLanguageTextStylesAndDarkThemeBeforeItsFirstFrame) {
  const qw::ContextRef ctx = ivask::testing::make_context();
  // The fresh context has no theme yet, so the one found further down must come from
  // `install_look`.
  ASSERT_FALSE(ivask::Theme::load_global(*ctx).has_value());
  install_look(*ctx);
  const auto language = ivask::Language::active(*ctx);
  ASSERT_TRUE(language.has_value());
  // Any language in range passes, so the test does not depend on which one the start-up picks.
  EXPECT_LT(language->value, ivask::Language::kCount);
  EXPECT_EQ(ctx->style()->font(qw::TextStyle::button).name, ivask::fonts::kButtonFamily);
  const auto theme = ivask::Theme::load_global(*ctx);
  ASSERT_TRUE(theme.has_value());
  EXPECT_EQ(theme->theme, ivask::Theme::default_dark());
  EXPECT_TRUE(ctx->style()->visuals.dark_mode);

  // The fonts bake every character the player's texts use.
  const window::FontDefinitions fonts = look_fonts({14.0F});
  EXPECT_TRUE(fonts.code_points.contains(U'\u2026'));  // "Looking for plug-in…"
  EXPECT_TRUE(fonts.families.contains(std::string(ivask::fonts::kButtonFamily)));
}

TEST(Look, RepaintCallbackWakesTheContextAndASecondInstallReplacesTheFirst) {
  const qw::ContextRef first = ivask::testing::make_context();
  const qw::ContextRef second = ivask::testing::make_context();
  (void)first->repaint_signal()->take();
  (void)second->repaint_signal()->take();
  const auto notifier = player::RepaintNotifier::create();
  install_repaint(*notifier, first);
  notifier->notify();
  // `take` also consumes the request, so the signal is down again before the second notification.
  EXPECT_TRUE(first->repaint_signal()->take());
  install_repaint(*notifier, second);
  // Only the local handle is left. A notifier that kept the replaced callback would still hold the
  // first context, and the count would be 2.
  EXPECT_EQ(first.use_count(), 1);  // the first callback and its handle are gone
  notifier->notify();
  // Nothing is pending on the first context, as its only request was taken above; the new
  // notification went to the second one alone.
  EXPECT_FALSE(first->repaint_signal()->take());
  EXPECT_TRUE(second->repaint_signal()->take());
}

}  // namespace
}  // namespace qz::player_kit
