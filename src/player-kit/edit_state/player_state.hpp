#pragma once
// The player's edit state: the take the panels change in place while the
// user works, before the application shell submits it to the session, with
// the chart text being typed, the level slider, the chart range chosen on
// the display and the take (A or B) on screen. Interface thread only; it
// owns its texts.

#include <cstdint>
#include <string>

#include "player-core/session/document/document.hpp"

namespace qz::player_kit {

inline constexpr float kInitialLevel = player::kDefaultLevel;

struct RangeSelection {
  static constexpr std::uint16_t kSelected = 1;  // flag bit 0

  std::uint16_t flags = 0;
  std::uint16_t first = 0;
  std::uint16_t end = 0;

  bool selected() const noexcept { return (flags & kSelected) != 0; }
  friend bool operator==(const RangeSelection&, const RangeSelection&) = default;
};

struct PlayerState {
  player::Settings take;
  std::string chart_text;  // replaces the take's chart only when the chart is applied
  float level = kInitialLevel;
  RangeSelection range;
  std::uint8_t selected_take = 0;  // 0 take A, 1 take B

  static PlayerState make(const player::ChartRequest& request);
};

}  // namespace qz::player_kit
