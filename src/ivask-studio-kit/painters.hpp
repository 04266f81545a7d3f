#pragma once

// The studio painters: free functions over the frame's painter that add
// fixed shapes for the controls of the instrument front. Geometry and
// colours are the painters'; callers give positions, sizes and values.
// UI thread only.

#include <cstdint>

#include "ivask-studio-kit/studio_kit.hpp"
#include "platform/window/ui.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

namespace studio_kit {

// The seven-segment mask of a character (bit 0 the top segment, then
// clockwise, bit 6 the middle); 0 outside "+" to "9".
[[nodiscard]] std::uint8_t seven_segment_mask(char32_t c);
// The scale position 0..1 of the meter's needle for a linear peak level.
[[nodiscard]] float meter_position(float level, bool active);

void paint_toggle_switch(const qw::Painter& p, qw::Vec2 centre, bool up, bool pressed);
void paint_slot(const qw::Painter& p, qw::Rect rect, qw::Color32 colour, bool active);
void paint_indicator_lamp(const qw::Painter& p, qw::Vec2 centre, float r, qw::Color32 colour, bool lit);
void paint_focus_outline(const qw::Painter& p, qw::Rect rect, const qw::Response& response, qw::Color32 colour);
void paint_plate(const qw::Painter& p, qw::Rect rect);
void paint_screw(const qw::Painter& p, qw::Vec2 centre, float angle);
void paint_screen_bezel(const qw::Painter& p, qw::Rect rect, qw::Color32 face);
void paint_level_meter(const qw::Painter& p, qw::Rect rect, float level, bool active);
void paint_seven_segment(const qw::Painter& p, qw::Vec2 centre, float d, char32_t c, qw::Color32 colour);
void paint_tick_dial(const qw::Painter& p, qw::Rect rect, float diameter, float value, std::uint8_t dial_style,
                     const HardwareStyle& style, bool fill);
void paint_fader(const qw::Painter& p, qw::Rect rect, float travel, float value, bool pad, const HardwareStyle& style);

// The step of the first adjustment key pressed this frame (consumed), or 0.
[[nodiscard]] float key_step(qw::Context& ctx);
// The step for a focused control; a step cancels this frame's focus move.
[[nodiscard]] float keyboard_adjust(qw::Ui& ui, const qw::Response& response);

}  // namespace studio_kit
}  // namespace qz::ivask
