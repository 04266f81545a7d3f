#pragma once
// The mood dial: the leftmost performance panel of the lower strip. A mood
// is one of the opening request's three style entries, written into the
// take at once (scene, density, effort); three buttons, a stepping knob
// that can also be dragged from detent to detent, and the style drawer
// below. In: the column, the frame's panel context, the take; out: the take
// edited in place and the action slot set to an in-place edit. UI thread
// only; the only state of its own is the knob's drag value in UI memory.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/window/ui.hpp"
#include "player-kit/panel_action.hpp"
#include "player-kit/surface/panel_context.hpp"

namespace qz::player_kit {

namespace qw = ::qz::window;

inline constexpr std::uint8_t kMoods = 3;
// Pointer travel (right or up) that moves the dragged knob by one mood.
inline constexpr float kMoodDetentTravel = 20.0F;
// The angle between neighbouring moods on the knob's scale (radians).
inline constexpr float kMoodStepAngle = 1.21F;

// The label key of a style entry by its index byte: "warm", "lilt", "lift".
[[nodiscard]] std::string_view mood_key(std::uint8_t index);

// Writes mood `k` (0..2) of the request into the take; a mood above 2 is ignored.
void apply_mood(player::Settings& take, const player::ChartRequest& request, std::uint8_t k);

// The dragged knob's next value from its stored value and this frame's
// pointer travel (screen points: y grows downward), within 0..2.
[[nodiscard]] float mood_drag_value(float stored, qw::Vec2 travel);

// The pointer angle of the knob (screen radians) for a mood.
[[nodiscard]] float mood_angle(std::uint8_t mood);

struct MoodDialLayout {
  float dial_height = 0;  // D
  float width = 0;        // W
  float unit = 0;         // r, the knob's radius
  qw::Vec2 centre;        // the knob's centre
  qw::Rect knob;
  std::array<qw::Rect, kMoods> buttons;
  qw::Rect style_area;
};
[[nodiscard]] MoodDialLayout mood_dial_layout(qw::Rect column);

void mood_dial(qw::Ui& ui, qw::Rect column, const PanelContext& surface, player::Settings& take, PanelAction& action);

}  // namespace qz::player_kit
