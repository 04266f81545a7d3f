/*
 * Checks that panel actions survive packing and unpacking, that the numeric value of the empty
 * action stays fixed, and that a fresh player state matches the request it was made from.
 */
#include "player-kit/panel_action.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "player-kit/edit_state/player_state.hpp"

namespace qz::player_kit {
namespace {

TEST(PanelAction, StartsAsNoActionAndCarriesItsPayloadsBackUnchanged) {
  EXPECT_EQ(PanelAction{}.code, ActionCode::None);
  EXPECT_EQ(static_cast<int>(ActionCode::None), 28);
  EXPECT_TRUE(PanelAction::none().is_none());

  // Distinct nonzero values for length, key and velocity make a swapped offset among them show up.
  const sync::AuditionCommand stage{620, 64, 0, 100, 0};
  const PanelAction audition = PanelAction::audition(stage);
  EXPECT_EQ(audition.code, ActionCode::Audition);
  EXPECT_EQ(audition.audition_command(), stage);
  // Length 620 = 0x026c, little-endian first.
  EXPECT_EQ(audition.payload[0], 0x6c);
  EXPECT_EQ(audition.payload[1], 0x02);

  // The absent range must come back as absent, and 65535 fills both bytes of the end field, so a
  // lost high byte would fail here.
  for (const BeatRange range : {BeatRange{}, BeatRange{true, 14, 16}, BeatRange{true, 0, 65535}}) {
    const PanelAction select = PanelAction::select_range(range);
    EXPECT_EQ(select.code, ActionCode::SelectRange);
    EXPECT_EQ(select.beat_range(), range);
  }

  const PanelAction take = PanelAction::with_byte(ActionCode::SelectTake, 1);
  EXPECT_EQ(take.byte(), 1);
  // Same code, different payload: equality has to look at the bytes too.
  EXPECT_NE(take, PanelAction::with_byte(ActionCode::SelectTake, 0));
}

TEST(PlayerState, NewStateEditsTheOpeningTake) {
  const player::ChartRequest& request = player::ChartRequest::program();
  const PlayerState state = PlayerState::make(request);
  EXPECT_EQ(state.level, 0.85F);
  EXPECT_FALSE(state.range.selected());
  EXPECT_EQ(state.range, RangeSelection{});
  EXPECT_EQ(state.selected_take, 0);
  EXPECT_EQ(state.chart_text, "Cmaj7 | Am7 | Dm7 G7 | Cmaj7");
  // The take's settings must equal those derived directly from the same request.
  EXPECT_TRUE(player::Settings::equals(state.take, player::Settings::from_request(request)));
}

}  // namespace
}  // namespace qz::player_kit
