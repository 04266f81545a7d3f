#pragma once

// The studio-hardware look of the kit: rack surfaces with a procedural
// grain, metal and plastic knob caps, and the painters of the instrument
// front (switches, slots and pads, lamps, plates, screws, display windows,
// seven-segment digits, a needle level meter, tick dials, faders and the
// labels printed on them), with the typefaces the labels use.
//
// In: a painter of the current frame, positions, sizes, values and a few
// colours (`HardwareStyle`, built by the panels). Out: shapes on the
// painter; textures computed once per variant and cached as print images
// in temporary UI memory. Threads: the window's UI thread only. Depends on
// `ivask-kit` (print images, colour blends, fonts) and `platform/window`.
//
// Colours are premultiplied 8-bit RGBA; the painters fix their own geometry
// and colours, so they keep no state between frames.

#include <cstdint>
#include <span>
#include <string_view>

#include "ivask-kit/components/blend.hpp"
#include "platform/window/painter.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

// A panel's hardware look, as the painters read it.
struct HardwareStyle {
  std::string_view label_typeface = "barlow";
  qw::Color32 face;
  qw::Color32 label;
  qw::Color32 lamp;
  qw::Color32 accent;
  std::uint8_t cap_style = 0;
  std::uint8_t last = 4;  // a trailing byte the panels set; no painter reads it
};

namespace studio_kit {

// #RRGGBBAA, already premultiplied.
[[nodiscard]] constexpr qw::Color32 hex(std::uint32_t rgba) {
  return {static_cast<std::uint8_t>(rgba >> 24), static_cast<std::uint8_t>(rgba >> 16),
          static_cast<std::uint8_t>(rgba >> 8), static_cast<std::uint8_t>(rgba)};
}

// Per stored channel round(c + (d − c)·t), clamped.
[[nodiscard]] qw::Color32 mixed(qw::Color32 c, float t, qw::Color32 d);
// The same colour at k of its opacity: each channel × k + 0.5, truncated.
[[nodiscard]] qw::Color32 faded(qw::Color32 c, float k);
// Converted to linear light, all four channels × k, converted back; the
// alpha is at least the largest channel (a valid premultiplied colour).
[[nodiscard]] qw::Color32 scaled(qw::Color32 c, float k);

// One untextured mesh of bands between the stops (used in the order given).
void paint_gradient_mesh(const qw::Painter& painter, qw::Rect rect, bool horizontal,
                         std::span<const GradientStop> stops);

}  // namespace studio_kit
}  // namespace qz::ivask
