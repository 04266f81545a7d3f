#pragma once

// The kit's line icons: 230 glyphs drawn each frame as vector shapes on a
// 20 × 20 grid, fitted into the largest square centred in the caller's
// rectangle, in the caller's colour. No texture and no state: an icon stays
// sharp at any size. UI thread only (the painter is the frame's).

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "platform/window/geometry.hpp"
#include "platform/window/painter.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

// One glyph, 0 to 229; callers with an optional icon keep kNoIcon in the byte.
using Icon = std::uint8_t;
inline constexpr std::size_t kIconCount = 230;
inline constexpr Icon kNoIcon = 230;
// Side of the design grid and the set's stroke width, in grid units.
inline constexpr float kIconGrid = 20.0f;
inline constexpr float kIconStroke = 1.42f;

// A fitted drawing frame: grid point (x, y) lies at origin + (x, y) × scale.
struct IconCanvas {
  qw::Painter painter;
  float origin_x = 0;
  float origin_y = 0;
  float stroke_width = 0;
  qw::Color32 stroke_color;
  float scale = 0;
  qw::Color32 fill_color;

  // None when the rectangle's smaller side is not a finite number above 0.
  [[nodiscard]] static std::optional<IconCanvas> fit(const qw::Painter& painter, qw::Rect rect, qw::Color32 color);

  [[nodiscard]] qw::Vec2 map(qw::Vec2 grid) const { return {origin_x + grid.x * scale, origin_y + grid.y * scale}; }

  // Grid units unless said otherwise.
  void stroke_polyline(std::span<const qw::Vec2> points, float radius) const;
  void stroke_path(std::vector<qw::Vec2> screen_points) const;  // already mapped
  void stroke_polygon(std::span<const qw::Vec2> points, float radius) const;
  void fill_polygon(std::span<const qw::Vec2> points, float radius) const;
  void line(qw::Vec2 a, qw::Vec2 b, float width) const;
  void dot(qw::Vec2 center, float radius) const;
  void ring(qw::Vec2 center, float radius) const;
  void stroke_arc(qw::Vec2 center, float radius, float start, float end, int segments) const;
  void stroke_ellipse_arc(qw::Vec2 center, float rx, float ry, float start, float end, int segments) const;
  void stroke_ellipse(qw::Vec2 center, float rx, float ry, int segments) const;
  void stroke_bezier(qw::Vec2 p0, qw::Vec2 p1, qw::Vec2 p2, qw::Vec2 p3, int segments) const;
  void fill_round_rect(qw::Vec2 min, qw::Vec2 max, float radius) const;
  void stroke_round_rect_inside(qw::Vec2 min, qw::Vec2 max, float radius) const;
  void stroke_round_rect(qw::Vec2 min, qw::Vec2 max, float radius) const;

  void stroke_polyline(std::initializer_list<qw::Vec2> points, float radius) const {
    stroke_polyline(std::span(points.begin(), points.size()), radius);
  }
  void stroke_polygon(std::initializer_list<qw::Vec2> points, float radius) const {
    stroke_polygon(std::span(points.begin(), points.size()), radius);
  }
  void fill_polygon(std::initializer_list<qw::Vec2> points, float radius) const {
    fill_polygon(std::span(points.begin(), points.size()), radius);
  }
};

// Corners rounded by arcs of six points (grid units); see the icon tests.
[[nodiscard]] std::vector<qw::Vec2> round_corners(std::span<const qw::Vec2> points, float radius, bool closed);
// The outline shared by the cloud glyphs; `open` leaves its bottom open for an arrow.
[[nodiscard]] std::vector<qw::Vec2> cloud_outline(float base, bool open);

namespace icons {

// Draws nothing for a rectangle without usable size or a number of 230 or more.
void paint(Icon icon, const qw::Painter& painter, qw::Rect rect, qw::Color32 color);

// Each handles its family's range and reports whether it drew the glyph.
[[nodiscard]] bool paint_navigation(Icon icon, const IconCanvas& c);   // 0 to 29
[[nodiscard]] bool paint_layout(Icon icon, const IconCanvas& c);       // 30 to 49
[[nodiscard]] bool paint_files(Icon icon, const IconCanvas& c);        // 50 to 73
[[nodiscard]] bool paint_editing(Icon icon, const IconCanvas& c);      // 74 to 99
[[nodiscard]] bool paint_media(Icon icon, const IconCanvas& c);        // 100 to 130
[[nodiscard]] bool paint_status(Icon icon, const IconCanvas& c);       // 131 to 152
[[nodiscard]] bool paint_development(Icon icon, const IconCanvas& c);  // 153 to 176
[[nodiscard]] bool paint_business(Icon icon, const IconCanvas& c);     // 177 to 194
[[nodiscard]] bool paint_system(Icon icon, const IconCanvas& c);       // 195 to 212
[[nodiscard]] bool paint_social(Icon icon, const IconCanvas& c);       // 213 to 229

}  // namespace icons
}  // namespace qz::ivask
