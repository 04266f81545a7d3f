/*
 * Turns an icon number into vector shapes: paint fits a square canvas into the caller's rectangle
 * and offers the number to the family painters until one reports that it drew. The canvas methods
 * take grid coordinates, round corners or sample curves there, map the points to the screen and
 * hand them to the painter. Rounding comes before mapping, so the radii and thresholds in
 * round_corners are grid units. Open strokes end in stroke_path, which expects screen points,
 * while closed outlines go to the painter as polygons.
 */
#include "ivask-kit/icons/icons.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qz::ivask {
namespace {

using qw::Vec2;
constexpr float kPi = std::numbers::pi_v<float>;

float length(Vec2 v) { return std::hypot(v.x, v.y); }

// The negated comparison also catches a width that is not a number, which `stroke_width <= 0`
// would let through.
bool no_stroke(const IconCanvas& c) { return !(c.stroke_width > 0) || c.stroke_color == qw::kTransparent; }

}  // namespace

std::optional<IconCanvas> IconCanvas::fit(const qw::Painter& painter, qw::Rect rect, qw::Color32 color) {
  const float w = rect.max.x - rect.min.x;
  const float h = rect.max.y - rect.min.y;
  // std::fmin ignores a side that is not a number.
  const float side = std::fmin(w, h);
  // Swapped corners give a negative side and are refused here together with empty rectangles.
  if (!std::isfinite(side) || !(side > 0)) return std::nullopt;
  const float scale = side / kIconGrid;
  // The values follow the member order of IconCanvas. The stroke width is stored already scaled,
  // so the stroke methods pass it on unchanged, while radii and line widths are scaled at each
  // call.
  return IconCanvas{painter,
                    (rect.min.x + rect.max.x) / 2 - side / 2,
                    (rect.min.y + rect.max.y) / 2 - side / 2,
                    kIconStroke * scale,
                    color,
                    scale,
                    color};
}

// Replaces each usable corner by six points on a circle that touches both edges. The ends of an
// open path and corners that cannot be rounded are copied, so no point is ever dropped.
std::vector<Vec2> round_corners(std::span<const Vec2> points, float radius, bool closed) {
  const std::size_t n = points.size();
  if (n <= 2 || radius <= 0.02f) return {points.begin(), points.end()};
  std::vector<Vec2> out;
  out.reserve(n * 5);
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2 p = points[i];
    if (!closed && (i == 0 || i + 1 == n)) {
      out.push_back(p);
      continue;
    }
    // Adding n before subtracting 1 keeps the unsigned index from wrapping at i = 0, where a
    // closed path takes its last point as the neighbour.
    const Vec2 a = points[(i + n - 1) % n];
    const Vec2 b = points[(i + 1) % n];
    const float la = length(a - p);
    const float lb = length(b - p);
    // A repeated point leaves an edge without direction, and its length is a divisor below.
    if (la < 0.0001f || lb < 0.0001f) {
      out.push_back(p);
      continue;
    }
    const Vec2 u = (a - p) * (1.0f / la);
    const Vec2 v = (b - p) * (1.0f / lb);
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives no
    // number.
    const float c = std::clamp(u.x * v.x + u.y * v.y, -1.0f, 1.0f);
    // Near -1 the path runs almost straight on, near 1 it folds back on itself; 0.996 is about 5
    // degrees from either.
    if (std::abs(c) > 0.996f) {
      out.push_back(p);
      continue;
    }
    const float alpha = std::acos(c) / 2;
    const float ta = std::tan(alpha);
    const float sa = std::sin(alpha);
    if (std::abs(ta) < 0.0001f || std::abs(sa) < 0.0001f) {
      out.push_back(p);
      continue;
    }
    // d is the distance from the corner to where the arc meets each edge. The 45 % cap keeps the
    // arcs at both ends of an edge from overlapping, and rho is the radius that still touches both
    // edges. At a right angle with radius 2 and a shortest edge of 1, d and rho are both 0.45.
    const float d = std::min({radius / ta, 0.45f * la, 0.45f * lb});
    const float rho = ta * d;
    const Vec2 bis = u + v;
    const float lbis = length(bis);
    if (rho < 0.03f || lbis < 0.0001f) {
      out.push_back(p);
      continue;
    }
    // The centre lies on the bisector, rho / sin(alpha) away from the corner; dividing by lbis
    // gives the bisector unit length.
    const Vec2 center = p + bis * (rho / sa / lbis);
    const Vec2 t0 = p + u * d;
    const Vec2 t1 = p + v * d;
    const float th0 = std::atan2(t0.y - center.y, t0.x - center.x);
    // The difference of two atan2 results can approach a full turn. The loops bring it within half
    // a turn, or the arc would run round the far side of the circle.
    float delta = std::atan2(t1.y - center.y, t1.x - center.x) - th0;
    while (delta > kPi) delta -= 2 * kPi;
    while (delta < -kPi) delta += 2 * kPi;
    for (int k = 0; k <= 5; ++k) {
      const float th = th0 + delta * static_cast<float>(k) / 5.0f;
      out.push_back({center.x + rho * std::cos(th), center.y + rho * std::sin(th)});
    }
  }
  return out;
}

std::vector<Vec2> cloud_outline(float base, bool open) {
  std::vector<Vec2> pts;
  pts.reserve(40);
  if (open) pts.push_back({6.6f, base + 3.2f});
  auto arc = [&](Vec2 c, float r, float a0, float span, int steps, int from, int to) {
    for (int k = from; k <= to; ++k) {
      const float a = a0 + span * static_cast<float>(k) / static_cast<float>(steps);
      pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
  };
  arc({5.8f, base}, 3.2f, kPi / 2, 3.2170033f, 11, 0, 11);
  // Starts at step 1 because step 0 would repeat the end of the arc before: both lie near (6.04,
  // base - 3.19). The third arc joins this one in the same way near (14.6, base - 2.6).
  arc({10.3f, base - 2.6f}, 4.3f, 3.2795f, 3.0036855f, 14, 1, 14);
  arc({14.5f, base + 0.3f}, 2.9f, -1.5363f, 3.1070962f, 11, 1, 11);
  if (open) pts.push_back({13.4f, base + 3.2f});
  return pts;
}

void IconCanvas::stroke_path(std::vector<Vec2> pts) const {
  if (pts.size() < 2 || no_stroke(*this)) return;
  // Both ends are copied before the points are moved away.
  const Vec2 first = pts.front();
  const Vec2 last = pts.back();
  painter.line(std::move(pts), {stroke_width, stroke_color});
  // The caps overlap the line, and with a translucent colour the overlap would show as a stronger
  // patch.
  if (stroke_color.a == 255) {
    painter.circle_filled(first, stroke_width / 2, stroke_color);
    painter.circle_filled(last, stroke_width / 2, stroke_color);
  }
}

void IconCanvas::stroke_polyline(std::span<const Vec2> points, float radius) const {
  auto pts = round_corners(points, radius, false);
  for (Vec2& p : pts) p = map(p);
  stroke_path(std::move(pts));
}

void IconCanvas::stroke_polygon(std::span<const Vec2> points, float radius) const {
  auto pts = round_corners(points, radius, true);
  if (pts.size() < 3 || no_stroke(*this)) return;
  for (Vec2& p : pts) p = map(p);
  painter.polygon(std::move(pts), qw::kTransparent, {stroke_width, stroke_color});
}

void IconCanvas::fill_polygon(std::span<const Vec2> points, float radius) const {
  auto pts = round_corners(points, radius, true);
  if (pts.size() < 3) return;
  for (Vec2& p : pts) p = map(p);
  painter.polygon(std::move(pts), fill_color, {});
}

// Draws a filled capsule: seven points half way round b, then seven half way round a, with the
// polygon's straight edges joining them as the sides.
void IconCanvas::line(Vec2 a, Vec2 b, float width) const {
  const Vec2 p = map(a);
  const Vec2 q = map(b);
  // The floor keeps small icons legible: at scale 0.2 a width of 1.42 would give a half width of
  // 0.142, so 0.45 is used.
  const float h = std::max(width * 0.5f * scale, 0.45f);
  if (length(q - p) < 0.001f) {
    painter.circle_filled(p, h, fill_color);
    return;
  }
  const float phi = std::atan2(q.y - p.y, q.x - p.x);
  std::vector<Vec2> pts;
  pts.reserve(14);
  for (int k = 0; k <= 6; ++k) {
    const float a0 = phi - kPi / 2 + static_cast<float>(k) * kPi / 6;
    pts.push_back({q.x + h * std::cos(a0), q.y + h * std::sin(a0)});
  }
  for (int k = 0; k <= 6; ++k) {
    const float a0 = phi + kPi / 2 + static_cast<float>(k) * kPi / 6;
    pts.push_back({p.x + h * std::cos(a0), p.y + h * std::sin(a0)});
  }
  painter.polygon(std::move(pts), fill_color, {});
}

void IconCanvas::dot(Vec2 center, float radius) const {
  painter.circle_filled(map(center), std::max(radius * scale, 0.75f), fill_color);
}

void IconCanvas::ring(Vec2 center, float radius) const {
  if (no_stroke(*this)) return;
  painter.circle_stroke(map(center), radius * scale, {stroke_width, stroke_color});
}

void IconCanvas::stroke_ellipse_arc(Vec2 center, float rx, float ry, float start, float end, int segments) const {
  const int n = std::max(segments, 6);
  std::vector<Vec2> pts;
  pts.reserve(static_cast<std::size_t>(n) + 1);
  for (int k = 0; k <= n; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(n);
    // Blending gives exactly start at t = 0 and exactly end at t = 1. The sweep runs backwards
    // when end is below start.
    const float a = t * end + (1 - t) * start;
    pts.push_back(map({center.x + rx * std::cos(a), center.y + ry * std::sin(a)}));
  }
  stroke_path(std::move(pts));
}

void IconCanvas::stroke_arc(Vec2 center, float radius, float start, float end, int segments) const {
  const int n = std::max(segments, 4);
  std::vector<Vec2> pts;
  pts.reserve(static_cast<std::size_t>(n) + 1);
  for (int k = 0; k <= n; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(n);
    const float a = t * end + (1 - t) * start;
    pts.push_back(map({center.x + radius * std::cos(a), center.y + radius * std::sin(a)}));
  }
  stroke_path(std::move(pts));
}

void IconCanvas::stroke_ellipse(Vec2 center, float rx, float ry, int segments) const {
  if (no_stroke(*this)) return;
  const int n = std::max(segments, 12);
  std::vector<Vec2> pts;
  pts.reserve(static_cast<std::size_t>(n));
  // Stops before n because the polygon closes itself; k = n would repeat the first point.
  for (int k = 0; k < n; ++k) {
    const float a = 2 * kPi * static_cast<float>(k) / static_cast<float>(n);
    pts.push_back(map({center.x + rx * std::cos(a), center.y + ry * std::sin(a)}));
  }
  painter.polygon(std::move(pts), qw::kTransparent, {stroke_width, stroke_color});
}

void IconCanvas::stroke_bezier(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int segments) const {
  const int n = std::max(segments, 8);
  std::vector<Vec2> pts;
  pts.reserve(static_cast<std::size_t>(n) + 1);
  for (int k = 0; k <= n; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(n);
    const float s = 1 - t;
    const Vec2 q = p0 * (s * s * s) + p1 * (3 * s * s * t) + p2 * (3 * s * t * t) + p3 * (t * t * t);
    pts.push_back(map(q));
  }
  stroke_path(std::move(pts));
}

namespace {
qw::CornerRadius whole_points(float radius, float scale) {
  // Rounds after scaling, so a radius may change its share of the shape from one size to the next.
  return qw::CornerRadius::same(std::clamp(std::round(radius * scale), 0.0f, 127.0f));
}
}  // namespace

void IconCanvas::fill_round_rect(Vec2 min, Vec2 max, float radius) const {
  painter.rect({map(min), map(max)}, whole_points(radius, scale), fill_color, {});
}

void IconCanvas::stroke_round_rect_inside(Vec2 min, Vec2 max, float radius) const {
  if (no_stroke(*this)) return;
  painter.rect({map(min), map(max)}, whole_points(radius, scale), qw::kTransparent, {stroke_width, stroke_color},
               qw::StrokeKind::inside);
}

void IconCanvas::stroke_round_rect(Vec2 min, Vec2 max, float radius) const {
  if (no_stroke(*this)) return;
  painter.rect({map(min), map(max)}, whole_points(radius, scale), qw::kTransparent, {stroke_width, stroke_color},
               qw::StrokeKind::middle);
}

namespace icons {

void paint(Icon icon, const qw::Painter& painter, qw::Rect rect, qw::Color32 color) {
  // kNoIcon equals the count, so it is turned away here as well.
  if (icon >= kIconCount) return;
  const auto canvas = IconCanvas::fit(painter, rect, color);
  if (!canvas) return;
  for (auto family : {paint_navigation, paint_layout, paint_files, paint_editing, paint_media, paint_status,
                      paint_development, paint_business, paint_system, paint_social}) {
    if (family(icon, *canvas)) return;
  }
}

}  // namespace icons
}  // namespace qz::ivask
