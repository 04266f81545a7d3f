#pragma once
// The phrasing controls: the third performance panel of the lower strip.
// Two horizontal hardware sliders edit the take's shaping (balance, then
// ring, both 0..1); the title and the words at the slider ends depend on
// the role. In: the column, the frame's panel context, the take; out: the
// take edited in place and the action slot set to an in-place edit. UI
// thread only; the values live in the take.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/window/ui.hpp"
#include "player-kit/panel_action.hpp"
#include "player-kit/surface/panel_context.hpp"

namespace qz::player_kit {

namespace qw = ::qz::window;

inline constexpr std::size_t kPhrasingRows = 2;
// What a double-click restores: balance, ring.
inline constexpr std::array<float, kPhrasingRows> kPhrasingDefaults{0.5F, 1.0F};
// The label line under each slot, which holds the end words.
inline constexpr float kPhrasingLabelLine = 20.0F;

// The text keys of a role's title and of each slider's two ends (0 then 1).
struct PhrasingWords {
  std::string_view title;
  std::array<std::array<std::string_view, 2>, kPhrasingRows> ends;
};
[[nodiscard]] const PhrasingWords& phrasing_words(std::uint8_t role);

struct PhrasingRow {
  qw::Rect row;            // the slider's area
  qw::Rect label_line;     // its lowest 20 points
  float track_left = 0;    // g
  float track_length = 0;  // L
  float centre_y = 0;      // yc
};
[[nodiscard]] PhrasingRow phrasing_row(qw::Rect column, std::size_t k);

// The slider value under a pointer x: (x - g) / L within 0..1.
[[nodiscard]] float phrasing_value_at(const PhrasingRow& row, float x);

void phrasing_controls(qw::Ui& ui, qw::Rect column, const PanelContext& surface, player::Settings& take,
                       PanelAction& action);

}  // namespace qz::player_kit
