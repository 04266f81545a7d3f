#pragma once

// Knob caps: a 136 × 136 image per cap style (knurled edge, skirt, bevel and
// face, lit from the upper left), drawn over layered shadow discs, with a
// pointer of the style's own shape. Pixels outside the edge stay
// transparent, so the filtered image blends cleanly on any face.
// UI thread only.

#include <array>
#include <cstdint>

#include "platform/window/painter.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

inline constexpr std::uint32_t kCapImageSize = 136;
inline constexpr std::uint8_t kCapStyles = 16;

struct CapParameters {
  float face_radius;
  int ridges;
  qw::Color32 face;
  qw::Color32 rim;
  bool machined;
  bool soft_sheen;
  float face_tone;
};

namespace caps {

[[nodiscard]] const CapParameters& parameters(std::uint8_t style);
[[nodiscard]] qw::ColorImage build_cap_texture(std::uint8_t style);
// `direction` is (cos, sin) of the pointer; (0, 0) draws none.
void paint_cap(const qw::Painter& painter, qw::Vec2 centre, float r, std::uint8_t style, qw::Vec2 direction,
               qw::Color32 accent);

}  // namespace caps
}  // namespace qz::ivask
