// The glyphs of the icon set, family by family. Each glyph is a fixed list
// of canvas operations on the 20-unit grid: stroke width 1.42, corner radius
// 0.38 on open lines and 0.45 on closed outlines, dots for points.

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "ivask-kit/icons/icons.hpp"

namespace qz::ivask::icons {
namespace {

using V = qw::Vec2;
using Pts = std::initializer_list<V>;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float W = kIconStroke;
constexpr float kLine = 0.38f;
constexpr float kOutline = 0.45f;

// The wrappers keep the glyph code down to coordinates. p refers to the braces at the call and is
// gone when that statement ends, so it must not be kept.
void pl(const IconCanvas& c, Pts p, float r = kLine) { c.stroke_polyline(p, r); }
void pg(const IconCanvas& c, Pts p, float r = kOutline) { c.stroke_polygon(p, r); }
void fp(const IconCanvas& c, Pts p, float r = kOutline) { c.fill_polygon(p, r); }
void ln(const IconCanvas& c, V a, V b, float w = W) { c.line(a, b, w); }
void box(const IconCanvas& c, V a, V b, float r = 1.6f) { c.stroke_round_rect_inside(a, b, r); }
void boxm(const IconCanvas& c, V a, V b, float r = 0.5f) { c.stroke_round_rect(a, b, r); }
void fbox(const IconCanvas& c, V a, V b, float r = 0.6f) { c.fill_round_rect(a, b, r); }

// Quarter turns clockwise about the grid's centre.
V turn(V p, int quarters) {
  // Brings any count into 0 to 3, so -1 turns three times and 5 once. One turn sends {16.2, 10} to
  // {10, 16.2}: y grows downwards, so right becomes down.
  for (int i = 0; i < (quarters % 4 + 4) % 4; ++i) p = {20 - p.y, p.x};
  return p;
}
void pl_turned(const IconCanvas& c, Pts p, int quarters, float r = kLine) {
  // An initializer list cannot be changed, so the turned points go into a vector of their own. The
  // radius needs no change under a turn.
  std::vector<V> q;
  for (V v : p) q.push_back(turn(v, quarters));
  c.stroke_polyline(q, r);
}
void ln_turned(const IconCanvas& c, V a, V b, int quarters, float w = W) {
  c.line(turn(a, quarters), turn(b, quarters), w);
}

// An open arrow head at `tip` pointing along `dir` (unit), `size` back and aside.
void head(const IconCanvas& c, V tip, V dir, float size) {
  // dir must have length 1, or the barbs grow with it. For tip {10, 10.8}, dir {0, -1} and size
  // 2.6 the line runs {12.6, 13.4}, tip, {7.4, 13.4}.
  const V back = dir * -size;
  const V side{-dir.y * size, dir.x * size};
  const std::array<V, 3> p{tip + back + side, tip, tip + back - side};
  c.stroke_polyline(p, kLine);
}
// A straight arrow from a to b with its head at b.
void arrow(const IconCanvas& c, V a, V b, float size = 4.2f) {
  const V d = b - a;
  // a and b must differ, because the direction is d divided by this length.
  const float l = std::hypot(d.x, d.y);
  ln(c, a, b);
  head(c, b, d * (1.0f / l), size);
}
// Drawn pointing right; one turn points it down, two left, three up, which is why cases 9 to 12
// pass 2, 0, 3 and 1.
void arrow_right(const IconCanvas& c, int quarters) {
  ln_turned(c, {3.5f, 10}, {16.2f, 10}, quarters);
  pl_turned(c, {{11.4f, 5.2f}, {16.2f, 10}, {11.4f, 14.8f}}, quarters);
}
// dx is added before the turn, so it moves the chevron along the direction in which it finally
// points.
void chevron_right(const IconCanvas& c, int quarters, float dx = 0) {
  pl_turned(c, {{7.8f + dx, 5}, {12.8f + dx, 10}, {7.8f + dx, 15}}, quarters);
}
void magnifier(const IconCanvas& c) {
  // The rim crosses the diagonal at 8.6 + 5.1 * 0.707, about 12.2, so the handle starts right
  // there.
  c.ring({8.6f, 8.6f}, 5.1f);
  ln(c, {12.3f, 12.3f}, {17, 17});
}
// Shared by many glyphs whose dividers end on its edges, x 2.6 and 17.4, y 3.6 and 16.4. Moving an
// edge here means moving those ends too.
void frame(const IconCanvas& c) { box(c, {2.6f, 3.6f}, {17.4f, 16.4f}, 1.6f); }
void document(const IconCanvas& c) {
  pg(c, {{4.5f, 2.8f}, {11.8f, 2.8f}, {15.5f, 6.5f}, {15.5f, 17.2f}, {4.5f, 17.2f}}, 1.3f);
  pl(c, {{11.6f, 3}, {11.6f, 6.7f}, {15.3f, 6.7f}}, 0.8f);
}
void folder(const IconCanvas& c) {
  pg(c, {{2.6f, 15.8f}, {2.6f, 4.4f}, {7.6f, 4.4f}, {9.4f, 6.2f}, {17.4f, 6.2f}, {17.4f, 15.8f}}, 1.3f);
}
void circle(const IconCanvas& c) { c.ring({10, 10}, 7.2f); }
// h is the distance from the centre to an end, so a bar is 2h long; in cross_at h counts along
// both axes, which makes its bars longer by a factor of about 1.41.
void plus_at(const IconCanvas& c, V m, float h) {
  ln(c, {m.x, m.y - h}, {m.x, m.y + h});
  ln(c, {m.x - h, m.y}, {m.x + h, m.y});
}
void cross_at(const IconCanvas& c, V m, float h) {
  ln(c, {m.x - h, m.y - h}, {m.x + h, m.y + h});
  ln(c, {m.x + h, m.y - h}, {m.x - h, m.y + h});
}
// s scales the offsets but not the stroke width or corner radius. With m {10, 10} and s 1 the
// points are {6.8, 10.2}, {9, 12.4}, {13.4, 7.8}, the same as those written out in case 139.
void check_at(const IconCanvas& c, V m, float s) {
  pl(c, {{m.x - 3.2f * s, m.y + 0.2f * s}, {m.x - 1 * s, m.y + 2.4f * s}, {m.x + 3.4f * s, m.y - 2.2f * s}});
}
void shield(const IconCanvas& c) {
  pg(c, {{10, 2.6f}, {16, 4.8f}, {16, 9.6f}, {13.6f, 14.6f}, {10, 17.4f}, {6.4f, 14.6f}, {4, 9.6f}, {4, 4.8f}}, 1.2f);
}
// Head and shoulders scale together about at. With at {10, 10} and s 1 the ring's lowest point is
// y 8.6 and the arc's top 10.4, which leaves the neck open.
void person(const IconCanvas& c, V at, float s) {
  c.ring({at.x, at.y - 4.2f * s}, 2.8f * s);
  c.stroke_arc({at.x, at.y + 5.4f * s}, 5 * s, kPi, 2 * kPi, 12);
}
void bell(const IconCanvas& c) {
  // An open line that returns to its first point, so the base is closed without using a polygon.
  pl(c,
     {{4, 14.2f},
      {5.6f, 12},
      {5.6f, 8.4f},
      {7.2f, 4.8f},
      {10, 3.6f},
      {12.8f, 4.8f},
      {14.4f, 8.4f},
      {14.4f, 12},
      {16, 14.2f},
      {4, 14.2f}},
     1.2f);
  c.stroke_arc({10, 15.4f}, 1.8f, 0, kPi, 6);
}
// The wide side ends at x 11; the waves of cases 116 and 117 and the cross of 118 all sit to the
// right of it.
void speaker(const IconCanvas& c) { pg(c, {{3.5f, 8}, {6.8f, 8}, {11, 4.5f}, {11, 15.5f}, {6.8f, 12}, {3.5f, 12}}); }
void microphone(const IconCanvas& c) {
  box(c, {7.6f, 2.6f}, {12.4f, 12}, 2.4f);
  // The lower half circle reaches y 9.6 + 5 = 14.6, where the stand begins.
  c.stroke_arc({10, 9.6f}, 5, 0, kPi, 10);
  ln(c, {10, 14.6f}, {10, 17.2f});
  ln(c, {7, 17.2f}, {13, 17.2f});
}
void cloud_with_arrow(const IconCanvas& c, bool up) {
  // Stroked as an open line, unlike case 207, which asks cloud_outline for its other form and
  // strokes a polygon.
  c.stroke_polyline(cloud_outline(11, true), 0.35f);
  if (up) {
    // Both directions use the same shaft, x 10 from 10.8 to 17.6; the head goes to the end named
    // by up.
    ln(c, {10, 17.6f}, {10, 10.8f});
    head(c, {10, 10.8f}, {0, -1}, 2.6f);
  } else {
    ln(c, {10, 10.8f}, {10, 17.6f});
    head(c, {10, 17.6f}, {0, 1}, 2.6f);
  }
}
void eye(const IconCanvas& c) {
  // -2.18 and -0.96 add up to -pi, so the arc is even about the vertical. The lids peak at y 6.6
  // and 13.4 and clear the ring, which spans 7.6 to 12.4, by one unit.
  c.stroke_ellipse_arc({10, 14.6f}, 8, 8, -2.18f, -0.96f, 12);
  c.stroke_ellipse_arc({10, 5.4f}, 8, 8, 0.96f, 2.18f, 12);
  c.ring({10, 10}, 2.4f);
}
// Draws no shackle; the callers add one that starts on the body's top edge, y 8.6.
void padlock_body(const IconCanvas& c) {
  box(c, {4, 8.6f}, {16, 17}, 1.6f);
  c.dot({10, 12.8f}, 1.1f);
}
void bars(const IconCanvas& c, std::initializer_list<float> heights, float bottom, float x0, float step, float w) {
  float x = x0;
  for (float h : heights) {
    ln(c, {x, bottom}, {x, bottom - h}, w);
    x += step;
  }
}
void monitor(const IconCanvas& c) {
  box(c, {2.4f, 3.4f}, {17.6f, 13.6f}, 1.4f);
  ln(c, {10, 13.6f}, {10, 16.6f});
  ln(c, {6.6f, 16.6f}, {13.4f, 16.6f});
}
void wifi(const IconCanvas& c) {
  // The three arcs share the dot's centre and their radii differ by 3.6, which puts the tops at y
  // 5, 8.6 and 12.2.
  c.stroke_arc({10, 16}, 11, -2.3f, -0.84f, 14);
  c.stroke_arc({10, 16}, 7.4f, -2.3f, -0.84f, 10);
  c.stroke_arc({10, 16}, 3.8f, -2.3f, -0.84f, 6);
  c.dot({10, 16}, 1.1f);
}

}  // namespace

// Returns false without drawing when the number belongs to another family, so a caller can try the
// families in turn. An added glyph needs both a case here and a wider range check; a number in
// range without a case would draw nothing and still return true.
bool paint_navigation(Icon i, const IconCanvas& c) {
  if (i > 29) return false;
  switch (i) {
    case 0:
      pl(c, {{3, 9.2f}, {10, 3}, {17, 9.2f}});
      // The walls start at y 8, just under the sloping line, which passes x 5 at about 7.4, so the
      // strokes run into each other.
      pl(c, {{5, 8}, {5, 16.8f}, {8.6f, 16.8f}, {8.6f, 12}, {11.4f, 12}, {11.4f, 16.8f}, {15, 16.8f}, {15, 8}});
      break;
    case 1: magnifier(c); break;
    // Cases 2 and 5 hold the points that two turns and one turn of chevron_right would give,
    // listed in the opposite order.
    case 2: pl(c, {{12.2f, 5}, {7.2f, 10}, {12.2f, 15}}); break;
    case 3: chevron_right(c, 0); break;
    case 4: chevron_right(c, 3); break;
    case 5: pl(c, {{5, 7.8f}, {10, 12.8f}, {15, 7.8f}}); break;
    case 6:
      pl(c, {{10, 5}, {5, 10}, {10, 15}});
      pl(c, {{15, 5}, {10, 10}, {15, 15}});
      break;
    case 7:
      pl(c, {{5, 5}, {10, 10}, {5, 15}});
      pl(c, {{10, 5}, {15, 10}, {10, 15}});
      break;
    case 8:
      pl(c, {{6, 7.6f}, {10, 3.6f}, {14, 7.6f}});
      pl(c, {{6, 12.4f}, {10, 16.4f}, {14, 12.4f}});
      break;
    case 9: arrow_right(c, 2); break;
    case 10: arrow_right(c, 0); break;
    case 11: arrow_right(c, 3); break;
    case 12: arrow_right(c, 1); break;
    case 13:
      ln(c, {5, 15}, {15, 5});
      pl(c, {{7.6f, 5}, {15, 5}, {15, 12.4f}});
      break;
    // Case 13 turned by half a circle about {10, 10}: the corner {15, 5} becomes {5, 15}.
    case 14:
      ln(c, {15, 5}, {5, 15});
      pl(c, {{5, 7.6f}, {5, 15}, {12.4f, 15}});
      break;
    case 15:
      pl(c, {{5, 3.6f}, {5, 13}, {16, 13}}, 1.6f);
      pl(c, {{12.4f, 9.4f}, {16, 13}, {12.4f, 16.6f}});
      break;
    case 16:
      pl(c, {{15, 3.6f}, {15, 10}, {4, 10}}, 1.6f);
      pl(c, {{7.6f, 6.4f}, {4, 10}, {7.6f, 13.6f}});
      break;
    case 17:
      // The outline stops at {9, 3.6} and {16.4, 11}, leaving the upper right corner free for the
      // arrow.
      pl(c, {{9, 3.6f}, {3.6f, 3.6f}, {3.6f, 16.4f}, {16.4f, 16.4f}, {16.4f, 11}}, 1.2f);
      ln(c, {9.4f, 10.6f}, {16.4f, 3.6f});
      pl(c, {{11.6f, 3.6f}, {16.4f, 3.6f}, {16.4f, 8.4f}});
      break;
    case 18:
      for (float x : {5.0f, 10.0f, 15.0f}) c.dot({x, 10}, 1.25f);
      break;
    case 19:
      for (float y : {5.0f, 10.0f, 15.0f}) c.dot({10, y}, 1.25f);
      break;
    case 20:
      ln(c, {10, 2.8f}, {10, 17.2f});
      ln(c, {2.8f, 10}, {17.2f, 10});
      head(c, {10, 2.8f}, {0, -1}, 2.4f);
      head(c, {10, 17.2f}, {0, 1}, 2.4f);
      head(c, {2.8f, 10}, {-1, 0}, 2.4f);
      head(c, {17.2f, 10}, {1, 0}, 2.4f);
      break;
    case 21:
      for (float y : {5.0f, 10.0f, 15.0f}) {
        c.dot({7.5f, y}, 1.25f);
        c.dot({12.5f, y}, 1.25f);
      }
      break;
    case 22:
      for (float x : {5.0f, 10.0f, 15.0f}) {
        c.dot({x, 7.5f}, 1.25f);
        c.dot({x, 12.5f}, 1.25f);
      }
      break;
    // Cases 23 and 24 use nearly the same diagonals and differ in where the bends sit: at the
    // outer ends {16.4, 3.6} and {3.6, 16.4} here, at the inner ends in 24.
    case 23:
      ln(c, {11.4f, 8.6f}, {16.4f, 3.6f});
      ln(c, {8.6f, 11.4f}, {3.6f, 16.4f});
      pl(c, {{11.6f, 3.6f}, {16.4f, 3.6f}, {16.4f, 8.4f}});
      pl(c, {{3.6f, 11.6f}, {3.6f, 16.4f}, {8.4f, 16.4f}});
      break;
    case 24:
      ln(c, {11.6f, 8.4f}, {16.4f, 3.6f});
      ln(c, {8.4f, 11.6f}, {3.6f, 16.4f});
      pl(c, {{11.6f, 3.6f}, {11.6f, 8.4f}, {16.4f, 8.4f}});
      pl(c, {{3.6f, 11.6f}, {8.4f, 11.6f}, {8.4f, 16.4f}});
      break;
    case 25:
      pl(c, {{3.2f, 7.6f}, {3.2f, 3.2f}, {7.6f, 3.2f}});
      pl(c, {{12.4f, 3.2f}, {16.8f, 3.2f}, {16.8f, 7.6f}});
      pl(c, {{16.8f, 12.4f}, {16.8f, 16.8f}, {12.4f, 16.8f}});
      pl(c, {{7.6f, 16.8f}, {3.2f, 16.8f}, {3.2f, 12.4f}});
      break;
    case 26:
      box(c, {3.4f, 7}, {13, 16.6f}, 2);
      // Starts and ends on the front box's edges, at {7, 7} and {13, 13}, so the hidden part of
      // the rear sheet is simply left out instead of being covered.
      pl(c, {{7, 7}, {7, 3.4f}, {16.6f, 3.4f}, {16.6f, 13}, {13, 13}});
      break;
    case 27:
      // The bracket is open towards the side from which the arrow comes; in case 28 it is open
      // towards the side where the arrow leaves.
      pl(c, {{11, 3.2f}, {16.4f, 3.2f}, {16.4f, 16.8f}, {11, 16.8f}}, 1.2f);
      arrow(c, {3.4f, 10}, {12.4f, 10}, 3.6f);
      break;
    case 28:
      pl(c, {{9, 3.2f}, {3.6f, 3.2f}, {3.6f, 16.8f}, {9, 16.8f}}, 1.2f);
      arrow(c, {7.6f, 10}, {16.6f, 10}, 3.6f);
      break;
    case 29:
      circle(c);
      // Opposite corners add up to {20, 20}, so the needle keeps its shape under a half turn about
      // the ring's centre.
      pg(c, {{13.4f, 6.6f}, {11.2f, 11.2f}, {6.6f, 13.4f}, {8.8f, 8.8f}});
      break;
    default: break;
  }
  return true;
}

bool paint_layout(Icon i, const IconCanvas& c) {
  // The families meet without gap or overlap: 29 and 30, 49 and 50, 73 and 74, and so on up to 212
  // and 213. Moving one bound means moving its neighbour's, or two functions claim a number or
  // none does.
  if (i < 30 || i > 49) return false;
  switch (i) {
    case 30:
      // Four boxes 6.2 wide with a gap of 1.6 and a margin of 3: 3 + 6.2 + 1.6 + 6.2 + 3 = 20.
      box(c, {3, 3}, {9.2f, 9.2f}, 1.2f);
      box(c, {10.8f, 3}, {17, 9.2f}, 1.2f);
      box(c, {3, 10.8f}, {9.2f, 17}, 1.2f);
      box(c, {10.8f, 10.8f}, {17, 17}, 1.2f);
      break;
    case 31:
      frame(c);
      ln(c, {7.4f, 3.6f}, {7.4f, 16.4f});
      break;
    case 32:
      frame(c);
      ln(c, {12.6f, 3.6f}, {12.6f, 16.4f});
      break;
    case 33:
      frame(c);
      ln(c, {2.6f, 7.4f}, {17.4f, 7.4f});
      break;
    case 34:
      frame(c);
      ln(c, {2.6f, 12.6f}, {17.4f, 12.6f});
      break;
    case 35:
      frame(c);
      ln(c, {10, 3.6f}, {10, 16.4f});
      pl(c, {{7.2f, 8}, {5.2f, 10}, {7.2f, 12}});
      pl(c, {{12.8f, 8}, {14.8f, 10}, {12.8f, 12}});
      break;
    case 36:
      frame(c);
      ln(c, {2.6f, 10}, {17.4f, 10});
      pl(c, {{8, 7.4f}, {10, 5.6f}, {12, 7.4f}});
      pl(c, {{8, 12.6f}, {10, 14.4f}, {12, 12.6f}});
      break;
    case 37:
      frame(c);
      ln(c, {7.6f, 3.6f}, {7.6f, 16.4f});
      ln(c, {12.4f, 3.6f}, {12.4f, 16.4f});
      break;
    case 38:
      frame(c);
      ln(c, {2.6f, 7.9f}, {17.4f, 7.9f});
      ln(c, {2.6f, 12.1f}, {17.4f, 12.1f});
      break;
    case 39:
      for (float y : {5.0f, 10.0f, 15.0f}) {
        c.dot({4.2f, y}, 1.1f);
        ln(c, {7.6f, y}, {16.6f, y});
      }
      break;
    case 40:
      box(c, {2.8f, 3}, {7.4f, 7}, 1);
      // The trunk leaves the box at the middle of its lower edge, x (2.8 + 7.4) / 2 = 5.1.
      pl(c, {{5.1f, 7}, {5.1f, 14.6f}, {9.6f, 14.6f}});
      ln(c, {5.1f, 10.4f}, {9.6f, 10.4f});
      ln(c, {11.8f, 10.4f}, {17, 10.4f});
      ln(c, {11.8f, 14.6f}, {17, 14.6f});
      break;
    case 41:
      frame(c);
      ln(c, {6.2f, 6.6f}, {6.2f, 13.4f}, 1.95f);
      ln(c, {10, 6.6f}, {10, 10.6f}, 1.95f);
      ln(c, {13.8f, 6.6f}, {13.8f, 12}, 1.95f);
      break;
    case 42:
      frame(c);
      ln(c, {2.6f, 7.6f}, {17.4f, 7.6f});
      ln(c, {2.6f, 12}, {17.4f, 12});
      ln(c, {8.4f, 3.6f}, {8.4f, 16.4f});
      break;
    case 43:
      pg(c, {{10, 3}, {17.2f, 6.8f}, {10, 10.6f}, {2.8f, 6.8f}});
      // Below the full rhombus, two open lines repeat its lower edges 3.4 and 6.8 further down.
      pl(c, {{2.8f, 10.2f}, {10, 14}, {17.2f, 10.2f}});
      pl(c, {{2.8f, 13.6f}, {10, 17.4f}, {17.2f, 13.6f}});
      break;
    case 44:
      magnifier(c);
      // Centred on the ring of magnifier, {8.6, 8.6}; the arms of 2.4 stay well inside its radius
      // of 5.1. The bar of case 45 has the same length, 6.2 to 11.
      plus_at(c, {8.6f, 8.6f}, 2.4f);
      break;
    case 45:
      magnifier(c);
      ln(c, {6.2f, 8.6f}, {11, 8.6f});
      break;
    case 46:
      c.ring({10, 10}, 5.6f);
      // The marks cross the rim: the ring's top is y 4.4 and the mark runs from 2.4 to 6.2.
      ln(c, {10, 2.4f}, {10, 6.2f});
      ln(c, {10, 13.8f}, {10, 17.6f});
      ln(c, {2.4f, 10}, {6.2f, 10});
      ln(c, {13.8f, 10}, {17.6f, 10});
      break;
    case 47:
      pg(c, {{7.4f, 3}, {12.6f, 3}, {12, 8}, {14.6f, 11.6f}, {5.4f, 11.6f}, {8, 8}});
      ln(c, {10, 11.6f}, {10, 17.4f});
      break;
    case 48:
      // Repeats the shape of case 47 and adds the slash, so a change to one has to be made in
      // both.
      pg(c, {{7.4f, 3}, {12.6f, 3}, {12, 8}, {14.6f, 11.6f}, {5.4f, 11.6f}, {8, 8}});
      ln(c, {10, 11.6f}, {10, 17.4f});
      ln(c, {3.2f, 3.2f}, {16.8f, 16.8f});
      break;
    case 49:
      frame(c);
      ln(c, {2.6f, 7.4f}, {17.4f, 7.4f});
      // y 5.5 is about halfway between the frame's top, 3.6, and the divider, 7.4.
      for (float x : {5.0f, 7.2f, 9.4f}) c.dot({x, 5.5f}, 0.75f);
      break;
    default: break;
  }
  return true;
}

bool paint_files(Icon i, const IconCanvas& c) {
  if (i < 50 || i > 73) return false;
  switch (i) {
    case 50: folder(c); break;
    case 51:
      // The rear line ends at {15.8, 8.6}, just above the front panel's top edge at 8.8, so
      // nothing of it crosses the panel.
      pl(c, {{2.6f, 15.8f}, {2.6f, 4.4f}, {7.6f, 4.4f}, {9.4f, 6.2f}, {15.8f, 6.2f}, {15.8f, 8.6f}}, 1.3f);
      pg(c, {{2.6f, 15.8f}, {5, 8.8f}, {17.6f, 8.8f}, {15.2f, 15.8f}}, 1.2f);
      break;
    case 52:
      folder(c);
      plus_at(c, {10, 11}, 2.6f);
      break;
    case 53: document(c); break;
    case 54:
      document(c);
      for (float y : {9.6f, 12.2f, 14.8f}) ln(c, {7.2f, y}, {12.8f, y});
      break;
    case 55:
      document(c);
      ln(c, {10, 9.2f}, {10, 14.4f}, W);
      ln(c, {7.4f, 11.8f}, {12.6f, 11.8f}, W);
      break;
    case 56:
      document(c);
      pl(c, {{8.4f, 9.6f}, {6.6f, 11.8f}, {8.4f, 14}});
      pl(c, {{11.6f, 9.6f}, {13.4f, 11.8f}, {11.6f, 14}});
      break;
    case 57:
      document(c);
      // The stem's x 9.6 lies just inside the dot's right edge, 8.4 + 1.4 = 9.8, so the two join.
      pl(c, {{9.6f, 14.2f}, {9.6f, 9}, {12.6f, 10.2f}});
      c.dot({8.4f, 14.2f}, 1.4f);
      break;
    case 58:
      document(c);
      pl(c, {{6.6f, 14.8f}, {9, 11.6f}, {10.8f, 13.4f}, {11.8f, 12.4f}, {13.4f, 14.8f}});
      c.dot({8, 9.2f}, 1);
      break;
    case 59:
      document(c);
      // The two loops interleave: y runs 4.6, 6.0, 7.4, 8.8, 10.2 while x alternates between 8.2
      // and 9.8.
      for (float y : {4.6f, 7.4f, 10.2f}) c.dot({8.2f, y}, 0.8f);
      for (float y : {6.0f, 8.8f}) c.dot({9.8f, y}, 0.8f);
      box(c, {7.2f, 11.6f}, {10.8f, 15.2f}, 0.8f);
      break;
    case 60:
      document(c);
      check_at(c, {10, 12}, 0.8f);
      break;
    case 61:
      pl(c, {{3, 12.6f}, {3, 16.6f}, {17, 16.6f}, {17, 12.6f}}, 1.2f);
      arrow(c, {10, 3}, {10, 12.4f}, 3.8f);
      break;
    case 62:
      pl(c, {{3, 12.6f}, {3, 16.6f}, {17, 16.6f}, {17, 12.6f}}, 1.2f);
      arrow(c, {10, 12.4f}, {10, 3}, 3.8f);
      break;
    case 63:
      pl(c, {{8, 2.8f}, {15.6f, 2.8f}, {15.6f, 17.2f}, {8, 17.2f}}, 1.2f);
      arrow(c, {2.8f, 10}, {11.6f, 10}, 3.4f);
      break;
    case 64:
      // The gap in the right side, y 6 to 14, lets the arrow at y 10 pass through it.
      pl(c, {{12, 6}, {12, 2.8f}, {4.4f, 2.8f}, {4.4f, 17.2f}, {12, 17.2f}, {12, 14}}, 1.2f);
      arrow(c, {8.4f, 10}, {17.2f, 10}, 3.4f);
      break;
    case 65:
      pg(c, {{3.2f, 3.2f}, {14, 3.2f}, {16.8f, 6}, {16.8f, 16.8f}, {3.2f, 16.8f}});
      boxm(c, {6.2f, 3.2f}, {12.8f, 7.8f}, 0.5f);
      boxm(c, {5.8f, 11.8f}, {14.2f, 16.8f}, 0.5f);
      break;
    case 66:
      box(c, {2.6f, 3.4f}, {17.4f, 7.4f}, 1);
      pl(c, {{3.8f, 7.4f}, {3.8f, 16.6f}, {16.2f, 16.6f}, {16.2f, 7.4f}}, 1.2f);
      ln(c, {8, 10.6f}, {12, 10.6f});
      break;
    case 67:
      pg(c, {{2.8f, 11}, {5.4f, 3.6f}, {14.6f, 3.6f}, {17.2f, 11}, {17.2f, 16.4f}, {2.8f, 16.4f}}, 1.2f);
      pl(c, {{2.8f, 11}, {7, 11}, {8, 13.2f}, {12, 13.2f}, {13, 11}, {17.2f, 11}});
      break;
    case 68:
      box(c, {4, 3.8f}, {16, 17.4f}, 1.6f);
      // Filled and drawn after the outline, so it covers the stretch of the board's top edge at y
      // 3.8 behind it.
      fbox(c, {7.2f, 2.4f}, {12.8f, 5.4f}, 1);
      break;
    case 69:
      box(c, {4, 3.8f}, {16, 17.4f}, 1.6f);
      fbox(c, {7.2f, 2.4f}, {12.8f, 5.4f}, 1);
      check_at(c, {10, 11.4f}, 0.8f);
      break;
    case 70:
      pl(c,
         {{12.6f, 6.4f},
          {12.6f, 14},
          {11.4f, 16.6f},
          {10, 17.4f},
          {8.6f, 16.6f},
          {7.4f, 14},
          {7.4f, 4.8f},
          {8.4f, 3},
          {10, 2.4f},
          {11.6f, 3},
          {12.6f, 4.8f}},
         1.4f);
      pl(c, {{10, 6.4f}, {10, 13.4f}});
      break;
    case 71:
      // The radius 3 is half the height of 6, which rounds the ends fully. The boxes overlap
      // between x 9 and 11.
      box(c, {2.4f, 7}, {11, 13}, 3);
      box(c, {9, 7}, {17.6f, 13}, 3);
      break;
    case 72:
      pl(c, {{8, 7}, {5.4f, 7}, {2.6f, 10}, {5.4f, 13}, {8, 13}}, 1.6f);
      pl(c, {{12, 7}, {14.6f, 7}, {17.4f, 10}, {14.6f, 13}, {12, 13}}, 1.6f);
      ln(c, {8.4f, 3}, {9.2f, 5.2f});
      ln(c, {11.6f, 17}, {10.8f, 14.8f});
      break;
    case 73: pg(c, {{5, 2.8f}, {15, 2.8f}, {15, 17.2f}, {10, 13.2f}, {5, 17.2f}}); break;
    default: break;
  }
  return true;
}

bool paint_editing(Icon i, const IconCanvas& c) {
  if (i < 74 || i > 99) return false;
  switch (i) {
    case 74:
      ln(c, {10, 4}, {10, 16});
      ln(c, {4, 10}, {16, 10});
      break;
    case 75: ln(c, {4, 10}, {16, 10}); break;
    case 76:
      ln(c, {5, 5}, {15, 15});
      ln(c, {15, 5}, {5, 15});
      break;
    case 77:
      pl(c, {{7, 4.2f}, {3.2f, 8}, {7, 11.8f}});
      ln(c, {3.2f, 8}, {12, 8});
      // Starts at {12, 8} and ends at {12, 16}, joining the upper and lower lines. Case 78 runs
      // from -pi/2 down to -3pi/2 instead, so its bend bulges to the left.
      c.stroke_arc({12, 12}, 4, -kPi / 2, kPi / 2, 10);
      ln(c, {8.5f, 16}, {12, 16});
      break;
    case 78:
      pl(c, {{13, 4.2f}, {16.8f, 8}, {13, 11.8f}});
      ln(c, {16.8f, 8}, {8, 8});
      c.stroke_arc({8, 12}, 4, -kPi / 2, -3 * kPi / 2, 10);
      ln(c, {8, 16}, {11.5f, 16});
      break;
    case 79:
      box(c, {7, 7}, {16.6f, 16.8f}, 2);
      pl(c, {{13, 7}, {13, 3.4f}, {3.4f, 3.4f}, {3.4f, 13}, {7, 13}});
      break;
    case 80:
      box(c, {7, 7}, {16.6f, 16.8f}, 2);
      pl(c, {{13, 7}, {13, 3.4f}, {3.4f, 3.4f}, {3.4f, 13}, {7, 13}});
      plus_at(c, {11.8f, 11.9f}, 2.2f);
      break;
    case 81:
      ln(c, {3, 5.4f}, {17, 5.4f});
      pl(c, {{7.4f, 5.4f}, {7.4f, 3}, {12.6f, 3}, {12.6f, 5.4f}}, 0.6f);
      pl(c, {{4.8f, 5.4f}, {5.8f, 17}, {14.2f, 17}, {15.2f, 5.4f}}, 0.8f);
      ln(c, {8.4f, 8.6f}, {8.6f, 14});
      ln(c, {11.6f, 8.6f}, {11.4f, 14});
      break;
    case 82:
      pg(c, {{3.2f, 16.8f}, {4, 13}, {13.4f, 3.6f}, {16.4f, 6.6f}, {7, 16}});
      ln(c, {11.4f, 5.6f}, {14.4f, 8.6f});
      break;
    case 83:
      c.ring({5.8f, 14.4f}, 2.6f);
      c.ring({14.2f, 14.4f}, 2.6f);
      ln(c, {7.6f, 12.6f}, {15, 3});
      ln(c, {12.4f, 12.6f}, {5, 3});
      break;
    case 84:
      pg(c, {{3, 12.2f}, {11, 4.2f}, {16.8f, 10}, {10.6f, 16.2f}, {7, 16.2f}});
      ln(c, {7.2f, 8}, {13, 13.8f});
      ln(c, {10.6f, 16.6f}, {17, 16.6f});
      break;
    case 85:
      ln(c, {3.4f, 16.6f}, {12.4f, 7.6f});
      // A heavier piece on the same diagonal as the line before it, since x + y is 20 for all four
      // points.
      ln(c, {11.2f, 8.8f}, {13.6f, 6.4f}, 2.4f);
      plus_at(c, {15.4f, 3.8f}, 1.4f);
      plus_at(c, {7, 4.2f}, 1.2f);
      plus_at(c, {16, 11.6f}, 1.2f);
      break;
    case 86:
      box(c, {3, 3}, {17, 17}, 2.6f);
      // The points name their type because a list of bare braces would give the loop nothing to
      // deduce from.
      for (V p : {V{6.6f, 6.6f}, V{13.4f, 6.6f}, V{10, 10}, V{6.6f, 13.4f}, V{13.4f, 13.4f}}) c.dot(p, 1.2f);
      break;
    case 87:
      frame(c);
      // Dashes of 1.4 start at y 4.4, 7.4, 10.4 and 13.4; the next start, 16.4, fails the test, so
      // the last dash ends at 14.8, within the frame.
      for (float y = 4.4f; y < 16; y += 3) ln(c, {10, y}, {10, y + 1.4f});
      break;
    case 88:
      ln(c, {10, 3}, {10, 17});
      pl(c, {{3, 6.4f}, {6.6f, 10}, {3, 13.6f}});
      pl(c, {{17, 6.4f}, {13.4f, 10}, {17, 13.6f}});
      break;
    case 89:
      box(c, {2.6f, 4}, {11.4f, 16}, 1.4f);
      ln(c, {14.4f, 3}, {14.4f, 17});
      plus_at(c, {7, 10}, 2.2f);
      break;
    case 90:
      box(c, {2.6f, 4}, {11.4f, 16}, 1.4f);
      ln(c, {14.4f, 3}, {14.4f, 17});
      ln(c, {4.8f, 10}, {9.2f, 10});
      break;
    case 91: pg(c, {{2.8f, 3.6f}, {17.2f, 3.6f}, {11.6f, 10.4f}, {11.6f, 16.6f}, {8.4f, 14.6f}, {8.4f, 10.4f}}); break;
    case 92:
      arrow(c, {6.4f, 16.4f}, {6.4f, 3.6f}, 3);
      arrow(c, {13.6f, 3.6f}, {13.6f, 16.4f}, 3);
      break;
    case 93:
      // The arc stops at about {15.2, 6.3}, next to the head's corner {15.3, 6.4}; the rest up to
      // a full turn stays open.
      c.stroke_arc({10, 10}, 6.4f, 0.52f, 5.66f, 20);
      pl(c, {{15.3f, 2.7f}, {15.3f, 6.4f}, {11.6f, 6.4f}});
      break;
    // The three alignments share rows at y 5, 10 and 15: case 94 keeps x 3 as the common left end,
    // 95 centres its lines on x 10, 96 keeps x 17 as the common right end.
    case 94:
      ln(c, {3, 5}, {17, 5});
      ln(c, {3, 10}, {12, 10});
      ln(c, {3, 15}, {14.4f, 15});
      break;
    case 95:
      ln(c, {3, 5}, {17, 5});
      ln(c, {5.6f, 10}, {14.4f, 10});
      ln(c, {4.4f, 15}, {15.6f, 15});
      break;
    case 96:
      ln(c, {3, 5}, {17, 5});
      ln(c, {8, 10}, {17, 10});
      ln(c, {5.6f, 15}, {17, 15});
      break;
    case 97:
      ln(c, {4, 4}, {16, 4});
      ln(c, {10, 4}, {10, 16.4f});
      ln(c, {7.6f, 16.4f}, {12.4f, 16.4f});
      break;
    case 98:
      pl(c,
         {{10, 17.2f},
          {5.6f, 16},
          {3, 12.4f},
          {3, 7.6f},
          {5.6f, 4},
          {10, 2.8f},
          {14.4f, 4},
          {17, 7.6f},
          {16.4f, 10.6f},
          {13, 11.4f},
          {11.4f, 13},
          {12, 15.6f},
          {10, 17.2f}},
         1.6f);
      for (V p : {V{6.6f, 8.8f}, V{8.8f, 6}, V{12.4f, 6.4f}}) c.dot(p, 1.1f);
      break;
    case 99:
      pg(c,
         {{10, 2.6f}, {14.6f, 9.4f}, {15.4f, 12.4f}, {13.6f, 16}, {10, 17.4f}, {6.4f, 16}, {4.6f, 12.4f}, {5.4f, 9.4f}},
         1.4f);
      break;
    default: break;
  }
  return true;
}

bool paint_media(Icon i, const IconCanvas& c) {
  if (i < 100 || i > 130) return false;
  switch (i) {
    case 100:
      for (float x : {5.0f, 10.0f, 15.0f}) ln(c, {x, 3}, {x, 17});
      // Every centre lies on one of the three lines, and p plus or minus the half size gives the
      // corners. Case 101 swaps x and y throughout.
      for (V p : {V{5, 12}, V{10, 6.6f}, V{15, 10.4f}}) fbox(c, p - V{2.2f, 1.2f}, p + V{2.2f, 1.2f}, 0.6f);
      break;
    case 101:
      for (float y : {5.0f, 10.0f, 15.0f}) ln(c, {3, y}, {17, y});
      for (V p : {V{12, 5}, V{6.6f, 10}, V{10.4f, 15}}) fbox(c, p - V{1.2f, 2.2f}, p + V{1.2f, 2.2f}, 0.6f);
      break;
    case 102:
      pl(c, {{2.4f, 10},
             {4.6f, 10},
             {6.4f, 5},
             {8.4f, 15.4f},
             {10.4f, 3.2f},
             {12.4f, 16.8f},
             {14.2f, 7},
             {15.8f, 10},
             {17.6f, 10}});
      break;
    case 103: bars(c, {3.6f, 6.8f, 10, 13.2f}, 16.6f, 4.2f, 3.86f, 1.75f); break;
    // The corners average to x 9.4 while the outline spans 6 to 16.2, so the triangle balances
    // near the middle although its box lies to the right.
    case 104: fp(c, {{6, 3.9f}, {16.2f, 10}, {6, 16.1f}}, 1.15f); break;
    case 105:
      fbox(c, {5.5f, 4.5f}, {8.5f, 15.5f}, 1.2f);
      fbox(c, {11.5f, 4.5f}, {14.5f, 15.5f}, 1.2f);
      break;
    case 106: fbox(c, {5, 5}, {15, 15}, 2.2f); break;
    case 107:
      c.dot({10, 10}, 4.6f);
      c.ring({10, 10}, 7.2f);
      break;
    case 108:
      ln(c, {5, 4.6f}, {5, 15.4f}, 1.6f);
      fp(c, {{15.4f, 4.6f}, {7.4f, 10}, {15.4f, 15.4f}}, 1);
      break;
    case 109:
      ln(c, {15, 4.6f}, {15, 15.4f}, 1.6f);
      fp(c, {{4.6f, 4.6f}, {12.6f, 10}, {4.6f, 15.4f}}, 1);
      break;
    case 110:
      fp(c, {{10, 5}, {2.8f, 10}, {10, 15}}, 0.9f);
      fp(c, {{17.2f, 5}, {10, 10}, {17.2f, 15}}, 0.9f);
      break;
    case 111:
      fp(c, {{2.8f, 5}, {10, 10}, {2.8f, 15}}, 0.9f);
      fp(c, {{10, 5}, {17.2f, 10}, {10, 15}}, 0.9f);
      break;
    case 112:
      pl(c, {{14.2f, 3.2f}, {16.6f, 5.6f}, {14.2f, 8}});
      pl(c, {{5.8f, 16.8f}, {3.4f, 14.4f}, {5.8f, 12}});
      pl(c, {{3.4f, 9.2f}, {3.4f, 5.6f}, {16.6f, 5.6f}}, 1.6f);
      pl(c, {{16.6f, 10.8f}, {16.6f, 14.4f}, {3.4f, 14.4f}}, 1.6f);
      break;
    // As case 112 but with the rails at y 5 and 15 rather than 5.6 and 14.4, which makes room for
    // the mark between 7.9 and 12.1.
    case 113:
      pl(c, {{14.4f, 2.8f}, {16.6f, 5}, {14.4f, 7.2f}});
      pl(c, {{5.6f, 17.2f}, {3.4f, 15}, {5.6f, 12.8f}});
      pl(c, {{3.4f, 8.6f}, {3.4f, 5}, {16.6f, 5}}, 1.6f);
      pl(c, {{16.6f, 11.4f}, {16.6f, 15}, {3.4f, 15}}, 1.6f);
      pl(c, {{9.1f, 8.8f}, {10.3f, 7.9f}, {10.3f, 12.1f}});
      break;
    case 114:
      pl(c, {{3.2f, 6.2f}, {6.8f, 6.2f}, {13.2f, 13.8f}, {16.6f, 13.8f}});
      pl(c, {{14.2f, 11.4f}, {16.6f, 13.8f}, {14.2f, 16.2f}});
      // The second strand breaks off at {8.4, 11.9} and resumes at {11.6, 8.1}, so the first
      // strand crosses {10, 10} alone and appears to lie on top.
      pl(c, {{3.2f, 13.8f}, {6.8f, 13.8f}, {8.4f, 11.9f}});
      pl(c, {{11.6f, 8.1f}, {13.2f, 6.2f}, {16.6f, 6.2f}});
      pl(c, {{14.2f, 3.8f}, {16.6f, 6.2f}, {14.2f, 8.6f}});
      break;
    case 115:
      pl(c, {{8, 14}, {8, 4.2f}, {16, 3}, {16, 13}});
      ln(c, {8, 7.2f}, {16, 6});
      c.dot({5.6f, 14.5f}, 2.3f);
      c.dot({13.6f, 13.5f}, 2.3f);
      break;
    case 116:
      speaker(c);
      c.stroke_arc({11.5f, 10}, 3, -0.8f, 0.8f, 8);
      c.stroke_arc({11.5f, 10}, 5.3f, -0.8f, 0.8f, 10);
      break;
    case 117:
      speaker(c);
      c.stroke_arc({11.5f, 10}, 3.4f, -0.8f, 0.8f, 8);
      break;
    case 118:
      speaker(c);
      cross_at(c, {15, 10}, 2.2f);
      break;
    case 119: microphone(c); break;
    case 120:
      microphone(c);
      ln(c, {3.4f, 3.4f}, {16.6f, 16.6f});
      break;
    case 121:
      // The half circle ends at x 3.4 and 16.6 on y 10.2, where the two side lines take over.
      c.stroke_arc({10, 10.2f}, 6.6f, kPi, 2 * kPi, 14);
      ln(c, {3.4f, 10.2f}, {3.4f, 14});
      ln(c, {16.6f, 10.2f}, {16.6f, 14});
      boxm(c, {3.4f, 10.8f}, {6.4f, 16}, 1.4f);
      boxm(c, {13.6f, 10.8f}, {16.6f, 16}, 1.4f);
      break;
    case 122:
      box(c, {4.4f, 2.6f}, {15.6f, 17.4f}, 1.6f);
      c.ring({10, 12.2f}, 2.8f);
      c.dot({10, 6}, 1.1f);
      break;
    case 123:
      box(c, {2.4f, 4.2f}, {17.6f, 15.8f}, 1.6f);
      // The lines start at y 10.4 under the filled keys, which end at 10.6 and are centred on the
      // same x, so line and key join.
      for (float x : {6.2f, 10.0f, 13.8f}) ln(c, {x, 10.4f}, {x, 15.8f});
      fbox(c, {5.1f, 4.2f}, {7.3f, 10.6f}, 0.6f);
      fbox(c, {8.9f, 4.2f}, {11.1f, 10.6f}, 0.6f);
      fbox(c, {12.7f, 4.2f}, {14.9f, 10.6f}, 0.6f);
      break;
    case 124:
      pg(c, {{3.6f, 16.6f}, {6.8f, 3.2f}, {13.2f, 3.2f}, {16.4f, 16.6f}});
      ln(c, {5.8f, 13.4f}, {14.2f, 13.4f});
      ln(c, {10, 13.4f}, {14.8f, 5.2f});
      // Lies on the arm: at x 13.2, two thirds of the way along, the line has reached y 7.9.
      c.dot({13.2f, 7.9f}, 1.35f);
      break;
    case 125:
      pl(c, {{3.4f, 12}, {3.4f, 5}, {14, 5}}, 1.6f);
      pl(c, {{11.8f, 2.8f}, {14, 5}, {11.8f, 7.2f}});
      pl(c, {{16.6f, 8}, {16.6f, 15}, {9, 15}}, 1.6f);
      plus_at(c, {7, 13.6f}, 1.8f);
      break;
    case 126:
      pl(c, {{6.6f, 2.8f}, {6.6f, 9}, {8.4f, 11.2f}, {11.6f, 11.2f}, {13.4f, 9}, {13.4f, 2.8f}}, 1.4f);
      ln(c, {10, 11.2f}, {10, 17.2f});
      break;
    case 127:
      c.ring({10, 10}, 7.2f);
      for (int k = 0; k < 5; ++k) {
        // k 0 to 4 runs from pi to 2 pi in steps of 45 degrees: {6, 10} on the left, {10, 6} at
        // the top, {14, 10} on the right.
        const float a = kPi + static_cast<float>(k) * kPi / 4;
        c.dot({10 + 4 * std::cos(a), 10 + 4 * std::sin(a)}, 0.9f);
      }
      ln(c, {8.6f, 15.6f}, {11.4f, 15.6f});
      break;
    case 128:
      ln(c, {3, 17}, {7.4f, 12.6f});
      ln(c, {7.4f, 12.6f}, {12.4f, 7.6f}, 1.8f);
      box(c, {11.6f, 3.6f}, {16.4f, 8.4f}, 1);
      ln(c, {14.4f, 5.6f}, {17, 3});
      break;
    case 129:
      box(c, {2.4f, 5.4f}, {13, 14.6f}, 1.6f);
      pg(c, {{13, 8.6f}, {17.6f, 6}, {17.6f, 14}, {13, 11.4f}});
      break;
    case 130:
      pg(c, {{2.6f, 6.4f}, {6.4f, 6.4f}, {8, 4}, {12, 4}, {13.6f, 6.4f}, {17.4f, 6.4f}, {17.4f, 16}, {2.6f, 16}}, 1.2f);
      c.ring({10, 11}, 3.2f);
      break;
    default: break;
  }
  return true;
}

bool paint_status(Icon i, const IconCanvas& c) {
  if (i < 131 || i > 152) return false;
  switch (i) {
    case 131: pl(c, {{4, 10.2f}, {8, 14.2f}, {16, 6}}); break;
    case 132:
      circle(c);
      c.dot({10, 6.6f}, 0.9f);
      ln(c, {10, 9.4f}, {10, 14});
      break;
    case 133:
      pg(c, {{10, 2.9f}, {17.5f, 16.3f}, {2.5f, 16.3f}}, 1.45f);
      ln(c, {10, 8.2f}, {10, 12.1f});
      c.dot({10, 14.3f}, 0.85f);
      break;
    case 134:
      circle(c);
      ln(c, {10, 6.2f}, {10, 11.2f});
      c.dot({10, 13.8f}, 0.9f);
      break;
    case 135: eye(c); break;
    case 136:
      eye(c);
      ln(c, {3.4f, 3.4f}, {16.6f, 16.6f});
      break;
    case 137:
      padlock_body(c);
      pl(c, {{6.6f, 8.6f}, {6.6f, 6}, {8, 3.6f}, {10, 3}, {12, 3.6f}, {13.4f, 6}, {13.4f, 8.6f}}, 1.4f);
      break;
    case 138:
      padlock_body(c);
      // Follows case 137 as far as {12, 3.6}, then ends at {13.4, 5.4} without coming down to the
      // body, which leaves it open.
      pl(c, {{6.6f, 8.6f}, {6.6f, 6}, {8, 3.6f}, {10, 3}, {12, 3.6f}, {13.4f, 5.4f}}, 1.4f);
      break;
    case 139:
      circle(c);
      pl(c, {{6.8f, 10.2f}, {9, 12.4f}, {13.4f, 7.8f}});
      break;
    case 140:
      circle(c);
      cross_at(c, {10, 10}, 2.8f);
      break;
    // The braces give pts and bez a scope of their own; without them the later case labels would
    // jump past their initialisation, which C++ does not allow.
    case 141: {
      circle(c);
      std::vector<V> pts;
      // Cubic Bezier point: t 0 gives p0, t 1 gives p3, and the four weights add up to 1.
      auto bez = [](V p0, V p1, V p2, V p3, float t) {
        const float s = 1 - t;
        return p0 * (s * s * s) + p1 * (3 * s * s * t) + p2 * (3 * s * t * t) + p3 * (t * t * t);
      };
      for (int k = 0; k <= 11; ++k)
        pts.push_back(bez({7.8f, 7.7f}, {7.9f, 5.2f}, {12.3f, 5.2f}, {12.2f, 7.8f}, static_cast<float>(k) / 11.0f));
      // Starts at 1 because t 0 would repeat {12.2, 7.8}, the end of the first curve. Together the
      // curves give 12 + 10 = 22 points.
      for (int k = 1; k <= 10; ++k)
        pts.push_back(bez({12.2f, 7.8f}, {12.1f, 9.5f}, {10, 9.6f}, {10, 11.4f}, static_cast<float>(k) / 10.0f));
      c.stroke_polyline(pts, 0.15f);
      c.dot({10, 14}, 0.92f);
      break;
    }
    case 142:
      circle(c);
      ln(c, {6.4f, 10}, {13.6f, 10});
      break;
    case 143:
      circle(c);
      plus_at(c, {10, 10}, 3.6f);
      break;
    case 144:
      circle(c);
      // Ends on the rim: 10 - 7.2 * 0.707 is about 4.9.
      ln(c, {4.9f, 4.9f}, {15.1f, 15.1f});
      break;
    case 145: shield(c); break;
    case 146:
      shield(c);
      check_at(c, {10, 9.8f}, 0.8f);
      break;
    case 147:
      shield(c);
      ln(c, {10, 6.4f}, {10, 10.4f});
      c.dot({10, 13}, 0.85f);
      break;
    case 148:
      c.ring({6.6f, 13.4f}, 3.6f);
      ln(c, {9.2f, 10.8f}, {16.6f, 3.4f});
      ln(c, {14.2f, 5.8f}, {16.4f, 8});
      ln(c, {12, 8}, {13.6f, 9.6f});
      break;
    case 149:
      c.stroke_arc({10, 10.6f}, 7, -2.7f, -0.44f, 14);
      c.stroke_arc({10, 10.6f}, 4.6f, -3.1f, 0.2f, 12);
      c.stroke_arc({10, 10.6f}, 2.2f, -3.14f, 0.9f, 10);
      ln(c, {5.4f, 10.8f}, {5.8f, 15.6f});
      ln(c, {14.6f, 11.2f}, {13.6f, 16});
      ln(c, {10, 10.6f}, {10, 17.2f});
      break;
    case 150: {
      std::vector<V> pts;
      for (int k = 0; k < 24; ++k) {
        const float a = static_cast<float>(k) * kPi / 12;
        // Odd points lie at 6.4 and even ones at 7.6, so 24 points at 15 degrees apart give twelve
        // bumps.
        const float r = k % 2 ? 6.4f : 7.6f;
        pts.push_back({10 + r * std::cos(a), 10 + r * std::sin(a)});
      }
      c.stroke_polygon(pts, 0.45f);
      check_at(c, {10, 10}, 0.75f);
      break;
    }
    case 151:
      for (int k = 0; k < 8; ++k) {
        const float a = static_cast<float>(k) * kPi / 4;
        ln(c, {10 + 4 * std::cos(a), 10 + 4 * std::sin(a)}, {10 + 7.2f * std::cos(a), 10 + 7.2f * std::sin(a)});
      }
      break;
    case 152:
      ln(c, {4.6f, 2.8f}, {15.4f, 2.8f});
      ln(c, {4.6f, 17.2f}, {15.4f, 17.2f});
      pl(c, {{6, 2.8f}, {6, 6}, {10, 10}, {6, 14}, {6, 17.2f}}, 1);
      pl(c, {{14, 2.8f}, {14, 6}, {10, 10}, {14, 14}, {14, 17.2f}}, 1);
      break;
    default: break;
  }
  return true;
}

bool paint_development(Icon i, const IconCanvas& c) {
  if (i < 153 || i > 176) return false;
  switch (i) {
    case 153:
      box(c, {7.4f, 7.4f}, {12.6f, 12.6f}, 0.4f);
      for (V p : {V{5.2f, 5.2f}, V{14.8f, 5.2f}, V{5.2f, 14.8f}, V{14.8f, 14.8f}}) c.ring(p, 2.2f);
      break;
    case 154:
      frame(c);
      pl(c, {{5.6f, 7.4f}, {8.2f, 10}, {5.6f, 12.6f}});
      ln(c, {10, 12.6f}, {14.4f, 12.6f});
      break;
    case 155:
      pl(c, {{6.4f, 5.6f}, {2.8f, 10}, {6.4f, 14.4f}});
      pl(c, {{13.6f, 5.6f}, {17.2f, 10}, {13.6f, 14.4f}});
      ln(c, {11.6f, 3.6f}, {8.4f, 16.4f});
      break;
    case 156:
      pl(c, {{7.6f, 3}, {6, 3.6f}, {6, 8.4f}, {3.6f, 10}, {6, 11.6f}, {6, 16.4f}, {7.6f, 17}}, 1);
      pl(c, {{12.4f, 3}, {14, 3.6f}, {14, 8.4f}, {16.4f, 10}, {14, 11.6f}, {14, 16.4f}, {12.4f, 17}}, 1);
      break;
    case 157:
      pl(c, {{8, 3}, {5, 3}, {5, 17}, {8, 17}});
      pl(c, {{12, 3}, {15, 3}, {15, 17}, {12, 17}});
      break;
    case 158:
      c.stroke_ellipse({10, 11.6f}, 4, 5.4f, 16);
      c.stroke_arc({10, 6.4f}, 2.6f, kPi, 2 * kPi, 8);
      ln(c, {10, 8.2f}, {10, 17});
      for (float y : {8.6f, 12.0f, 15.4f}) {
        // The legs end at x 6 and 14, the body ellipse's widest points, 10 - 4 and 10 + 4; the
        // outer ends sit one unit higher.
        ln(c, {2.8f, y - 1}, {6, y});
        ln(c, {17.2f, y - 1}, {14, y});
      }
      break;
    case 159:
      box(c, {5, 5}, {15, 15}, 1.4f);
      box(c, {8, 8}, {12, 12}, 0.6f);
      // k serves as x for the pins above and below and as y for those at the sides, so one loop
      // draws all eight.
      for (float k : {8.0f, 12.0f}) {
        ln(c, {k, 2.6f}, {k, 5});
        ln(c, {k, 15}, {k, 17.4f});
        ln(c, {2.6f, k}, {5, k});
        ln(c, {15, k}, {17.4f, k});
      }
      break;
    case 160:
      box(c, {2.4f, 5.6f}, {17.6f, 12.4f}, 1);
      for (float x : {6.0f, 10.0f, 14.0f}) fbox(c, {x - 1.2f, 7.6f}, {x + 1.2f, 10.4f}, 0.4f);
      for (float x : {4.6f, 7.8f, 11.0f, 14.2f}) ln(c, {x, 12.4f}, {x, 15});
      break;
    case 161:
      box(c, {2.6f, 5}, {17.4f, 15}, 2);
      ln(c, {2.6f, 10.6f}, {17.4f, 10.6f});
      c.dot({14.2f, 12.8f}, 0.9f);
      break;
    case 162:
      c.stroke_ellipse({10, 5}, 6.6f, 2.4f, 16);
      pl(c, {{3.4f, 5}, {3.4f, 15}});
      pl(c, {{16.6f, 5}, {16.6f, 15}});
      // Only the front half of the lower rims is drawn; the top rim is a full ellipse. The sides
      // stand at 10 - 6.6 and 10 + 6.6, where the arcs end.
      c.stroke_ellipse_arc({10, 10}, 6.6f, 2.4f, 0, kPi, 10);
      c.stroke_ellipse_arc({10, 15}, 6.6f, 2.4f, 0, kPi, 10);
      break;
    case 163:
      box(c, {2.8f, 3}, {17.2f, 9.2f}, 1.4f);
      box(c, {2.8f, 10.8f}, {17.2f, 17}, 1.4f);
      c.dot({6, 6.1f}, 0.9f);
      c.dot({6, 13.9f}, 0.9f);
      break;
    case 164:
      ln(c, {10, 17}, {10, 4.6f});
      head(c, {10, 2.8f}, {0, -1}, 2.2f);
      // The branches end at y 8 and 6.4, the lower edges of the ring and the small square drawn
      // next.
      pl(c, {{10, 13}, {5.6f, 10.4f}, {5.6f, 8}});
      pl(c, {{10, 11}, {14.4f, 8.4f}, {14.4f, 6.4f}});
      c.ring({5.6f, 6.8f}, 1.2f);
      fbox(c, {13.4f, 4.4f}, {15.4f, 6.4f}, 0.2f);
      break;
    case 165:
      pl(c, {{5, 7}, {15, 7}, {15, 10}, {12.4f, 13.4f}, {7.6f, 13.4f}, {5, 10}, {5, 7}}, 1.2f);
      ln(c, {7.6f, 2.8f}, {7.6f, 7});
      ln(c, {12.4f, 2.8f}, {12.4f, 7});
      ln(c, {10, 13.4f}, {10, 17.2f});
      break;
    case 166:
      box(c, {2.6f, 3}, {7, 8}, 1);
      box(c, {13, 12}, {17.4f, 17}, 1);
      // Goes from the middle of the upper box's lower edge, {4.8, 8}, to the middle of the other
      // box's upper edge, {15.2, 12}; the radius 2 softens the two bends.
      pl(c, {{4.8f, 8}, {4.8f, 12}, {15.2f, 8}, {15.2f, 12}}, 2);
      break;
    case 167: wifi(c); break;
    case 168:
      wifi(c);
      ln(c, {3.4f, 3.4f}, {16.6f, 16.6f});
      break;
    case 169:
      c.dot({10, 10}, 1.6f);
      c.stroke_arc({10, 10}, 4.4f, -0.8f, 0.8f, 6);
      c.stroke_arc({10, 10}, 4.4f, kPi - 0.8f, kPi + 0.8f, 6);
      c.stroke_arc({10, 10}, 7.6f, -0.8f, 0.8f, 8);
      c.stroke_arc({10, 10}, 7.6f, kPi - 0.8f, kPi + 0.8f, 8);
      break;
    case 170:
      box(c, {7.4f, 2.6f}, {12.6f, 7}, 1);
      box(c, {2.4f, 13}, {7.6f, 17.4f}, 1);
      box(c, {12.4f, 13}, {17.6f, 17.4f}, 1);
      pl(c, {{10, 7}, {10, 10}});
      // One line joins both lower boxes at their top middles, x 5 and 15; the short line before it
      // comes down from the upper box.
      pl(c, {{5, 13}, {5, 10}, {15, 10}, {15, 13}});
      break;
    case 171:
      ln(c, {6, 3}, {6, 17});
      // The first control point lies straight above the start, so the curve leaves the upright
      // line without a corner.
      c.stroke_bezier({6, 13}, {6, 9}, {14, 10}, {14, 5.6f}, 12);
      c.ring({14, 4.4f}, 1.6f);
      break;
    case 172:
      c.ring({10, 10}, 3.4f);
      ln(c, {2.6f, 10}, {6.6f, 10});
      ln(c, {13.4f, 10}, {17.4f, 10});
      break;
    case 173:
      c.ring({5.6f, 4.4f}, 1.8f);
      c.ring({5.6f, 15.6f}, 1.8f);
      c.ring({14.4f, 10}, 1.8f);
      // The links stop on the rims instead of the centres: 4.4 + 1.8 = 6.2, 15.6 - 1.8 = 13.8, and
      // 14.4 - 1.8 = 12.6 for the curve.
      ln(c, {5.6f, 6.2f}, {5.6f, 13.8f});
      c.stroke_bezier({5.6f, 6.2f}, {5.6f, 10}, {9, 10}, {12.6f, 10}, 10);
      break;
    case 174:
      box(c, {3, 3.2f}, {7, 8.8f}, 2);
      ln(c, {12, 3.2f}, {12, 8.8f});
      ln(c, {5, 11.2f}, {5, 16.8f});
      box(c, {10, 11.2f}, {14, 16.8f}, 2);
      ln(c, {16.4f, 3.2f}, {16.4f, 8.8f});
      break;
    case 175:
      box(c, {2.8f, 2.8f}, {8.4f, 8.4f}, 0.6f);
      box(c, {11.6f, 2.8f}, {17.2f, 8.4f}, 0.6f);
      box(c, {2.8f, 11.6f}, {8.4f, 17.2f}, 0.6f);
      // The first three dots fill the centres of the boxes; the other five form the fourth corner,
      // which has no box.
      for (V p : {V{5.6f, 5.6f}, V{14.4f, 5.6f}, V{5.6f, 14.4f}, V{12.4f, 12.4f}, V{16, 12.4f}, V{12.4f, 16}, V{16, 16},
                  V{14.2f, 14.2f}})
        c.dot(p, 0.9f);
      break;
    case 176:
      c.ring({10, 4.6f}, 2.2f);
      c.ring({4.4f, 14.4f}, 2.2f);
      c.ring({15.6f, 14.4f}, 2.2f);
      ln(c, {8.9f, 6.6f}, {5.6f, 12.4f});
      ln(c, {11.1f, 6.6f}, {14.4f, 12.4f});
      ln(c, {6.6f, 14.4f}, {13.4f, 14.4f});
      break;
    default: break;
  }
  return true;
}

bool paint_business(Icon i, const IconCanvas& c) {
  if (i < 177 || i > 194) return false;
  switch (i) {
    case 177: pl(c, {{2.4f, 10}, {6, 10}, {8, 4}, {12, 16}, {14, 10}, {17.6f, 10}}); break;
    case 178:
      pl(c, {{2.8f, 15}, {7.6f, 10.2f}, {10.6f, 13.2f}, {16.6f, 7.2f}});
      pl(c, {{12.4f, 7}, {16.8f, 7}, {16.8f, 11.4f}});
      break;
    // Case 178 upside down, with y replaced by 20 - y: 15 becomes 5 and 7.2 becomes 12.8.
    case 179:
      pl(c, {{2.8f, 5}, {7.6f, 9.8f}, {10.6f, 6.8f}, {16.6f, 12.8f}});
      pl(c, {{12.4f, 13}, {16.8f, 13}, {16.8f, 8.6f}});
      break;
    case 180:
      ln(c, {2.8f, 17}, {17.2f, 17});
      bars(c, {5, 11, 8}, 15, 5.4f, 4.6f, 1.95f);
      break;
    case 181:
      pl(c, {{3, 3}, {3, 17}, {17, 17}}, 0.8f);
      pl(c, {{5.6f, 13.4f}, {9, 9}, {11.6f, 11.6f}, {16, 5.4f}});
      break;
    case 182:
      c.ring({10, 10}, 7.2f);
      ln(c, {10, 10}, {10, 2.8f});
      // {16.2, 13.6} lies on the rim: the root of 6.2 squared plus 3.6 squared is about 7.2.
      ln(c, {10, 10}, {16.2f, 13.6f});
      break;
    case 183:
      // Sweeps 1.3 pi, or 234 degrees, over the top, with both ends 27 degrees below the level of
      // the centre.
      c.stroke_arc({10, 12.4f}, 7.2f, kPi * 0.85f, kPi * 2.15f, 20);
      ln(c, {10, 12.4f}, {13.6f, 7.4f});
      c.dot({10, 12.4f}, 1.3f);
      break;
    case 184:
      ln(c, {15.4f, 4.6f}, {4.6f, 15.4f});
      c.ring({6, 6}, 2.2f);
      c.ring({14, 14}, 2.2f);
      break;
    case 185:
      ln(c, {10, 2.6f}, {10, 17.4f});
      pl(c,
         {{14, 6},
          {12.6f, 4.8f},
          {8, 4.8f},
          {6, 6.6f},
          {6.6f, 8.8f},
          {13.4f, 11},
          {14, 13.4f},
          {12, 15.2f},
          {7.4f, 15.2f},
          {6, 14}},
         1.2f);
      break;
    case 186:
      c.stroke_ellipse({8, 5.4f}, 5, 2, 14);
      c.stroke_ellipse_arc({8, 9}, 5, 2, 0, kPi, 8);
      c.stroke_ellipse_arc({8, 12.6f}, 5, 2, 0, kPi, 8);
      ln(c, {3, 5.4f}, {3, 12.6f});
      // The right side stops at y 8 while the left goes on to 12.6, which leaves room for the
      // ring, whose top is at 10.4.
      ln(c, {13, 5.4f}, {13, 8});
      c.ring({14, 13.6f}, 3.2f);
      break;
    case 187:
      box(c, {2.4f, 4.4f}, {17.6f, 15.6f}, 1.6f);
      ln(c, {2.4f, 8.2f}, {17.6f, 8.2f});
      ln(c, {5, 12.4f}, {8.4f, 12.4f});
      break;
    case 188:
      pg(c,
         {{4.4f, 2.8f},
          {15.6f, 2.8f},
          {15.6f, 17.2f},
          {13.4f, 15.6f},
          {11.2f, 17.2f},
          {8.8f, 15.6f},
          {6.6f, 17.2f},
          {4.4f, 15.6f}},
         0.6f);
      for (float y : {6.6f, 9.4f, 12.2f}) ln(c, {7.4f, y}, {12.6f, y});
      break;
    case 189:
      box(c, {2.6f, 5}, {17.4f, 16.4f}, 1.8f);
      pl(c, {{4, 5}, {13.4f, 2.8f}, {14.4f, 5}});
      box(c, {12, 9}, {17.4f, 12.4f}, 1);
      c.dot({14.2f, 10.7f}, 0.75f);
      break;
    case 190:
      box(c, {4, 2.6f}, {16, 17.4f}, 1.8f);
      box(c, {6.6f, 5}, {13.4f, 8}, 0.5f);
      for (float y : {11.0f, 14.2f})
        for (float x : {7.4f, 10.0f, 12.6f}) c.dot({x, y}, 0.9f);
      break;
    case 191:
      ln(c, {10, 3}, {10, 17});
      ln(c, {6.6f, 17}, {13.4f, 17});
      ln(c, {4, 5.4f}, {16, 5.4f});
      pl(c, {{2.4f, 11}, {4.4f, 5.6f}, {6.4f, 11}});
      // The pan's ends, 4.4 - 2 and 4.4 + 2, meet the two cords at x 2.4 and 6.4; the other pan
      // repeats this around 15.6.
      c.stroke_arc({4.4f, 11}, 2, 0, kPi, 6);
      pl(c, {{13.6f, 11}, {15.6f, 5.6f}, {17.6f, 11}});
      c.stroke_arc({15.6f, 11}, 2, 0, kPi, 6);
      break;
    case 192:
      box(c, {2.6f, 6.2f}, {17.4f, 16.4f}, 1.8f);
      pl(c, {{7.4f, 6.2f}, {7.4f, 3.6f}, {12.6f, 3.6f}, {12.6f, 6.2f}}, 0.8f);
      ln(c, {2.6f, 10.8f}, {17.4f, 10.8f});
      break;
    case 193:
      pg(c, {{10, 2.6f}, {17, 6}, {17, 14}, {10, 17.4f}, {3, 14}, {3, 6}});
      pl(c, {{3, 6}, {10, 9.4f}, {17, 6}});
      ln(c, {10, 9.4f}, {10, 17.4f});
      break;
    case 194:
      pg(c, {{3.6f, 6.6f}, {16.4f, 6.6f}, {15.6f, 17.2f}, {4.4f, 17.2f}}, 0.8f);
      c.stroke_arc({10, 6.6f}, 3.2f, kPi, 2 * kPi, 10);
      break;
    default: break;
  }
  return true;
}

bool paint_system(Icon i, const IconCanvas& c) {
  if (i < 195 || i > 212) return false;
  switch (i) {
    case 195: {
      std::vector<V> pts;
      pts.reserve(32);
      for (int k = 0; k < 8; ++k) {
        const float a = static_cast<float>(k) * kPi / 4;
        // The offsets rise from -0.215 to 0.215, so the outline goes round in one direction
        // without crossing itself: up from radius 5.45 to 7.35, across the tooth and down again.
        // The first pair names the type for the rest.
        for (auto [da, r] : {std::pair{-0.215f, 5.45f}, {-0.145f, 7.35f}, {0.145f, 7.35f}, {0.215f, 5.45f}})
          pts.push_back({10 + r * std::cos(a + da), 10 + r * std::sin(a + da)});
      }
      c.stroke_polygon(pts, 0.42f);
      c.ring({10, 10}, 2.4f);
      break;
    }
    case 196:
      c.ring({10, 10}, 7.2f);
      c.stroke_ellipse({10, 10}, 3.2f, 7.2f, 16);
      ln(c, {2.8f, 10}, {17.2f, 10});
      break;
    case 197:
      c.ring({10, 10}, 7.2f);
      pl(c, {{10, 5.6f}, {10, 10}, {13, 12}});
      break;
    case 198:
      ln(c, {7.6f, 2.8f}, {12.4f, 2.8f});
      ln(c, {10, 2.8f}, {10, 4.6f});
      ln(c, {14.6f, 5.4f}, {16, 4});
      c.ring({10, 11}, 6.2f);
      ln(c, {10, 11}, {12.6f, 8.4f});
      break;
    case 199:
      box(c, {2.8f, 4.2f}, {17.2f, 17}, 1.8f);
      ln(c, {2.8f, 8.4f}, {17.2f, 8.4f});
      ln(c, {6.6f, 2.6f}, {6.6f, 5.6f});
      ln(c, {13.4f, 2.6f}, {13.4f, 5.6f});
      break;
    case 200:
      c.ring({10, 10}, 3.4f);
      for (int k = 0; k < 8; ++k) {
        const float a = static_cast<float>(k) * kPi / 4;
        ln(c, {10 + 5.6f * std::cos(a), 10 + 5.6f * std::sin(a)}, {10 + 7.6f * std::cos(a), 10 + 7.6f * std::sin(a)});
      }
      break;
    case 201:
      c.stroke_arc({10, 10}, 7, 0.55f, 5.2f, 20);
      c.stroke_arc({13.6f, 7.8f}, 5, 1.9f, 4.05f, 12);
      break;
    case 202: monitor(c); break;
    case 203:
      box(c, {4, 4}, {16, 13.4f}, 1.2f);
      pl(c, {{2, 13.4f}, {2, 15.6f}, {18, 15.6f}, {18, 13.4f}}, 0.8f);
      break;
    case 204:
      box(c, {5.4f, 2.4f}, {14.6f, 17.6f}, 2);
      ln(c, {8.6f, 15}, {11.4f, 15});
      break;
    case 205:
      box(c, {2, 5}, {18, 15}, 1.6f);
      // Dots three apart; the second row starts 1.5 later and so falls between the dots of the
      // first.
      for (float x : {5.0f, 8.0f, 11.0f, 14.0f}) c.dot({x, 8.2f}, 0.8f);
      for (float x : {6.5f, 9.5f, 12.5f}) c.dot({x, 10.6f}, 0.8f);
      ln(c, {6.6f, 12.8f}, {13.4f, 12.8f});
      break;
    case 206:
      pl(c, {{5.6f, 7}, {5.6f, 2.8f}, {14.4f, 2.8f}, {14.4f, 7}}, 0.6f);
      // Open between x 5.6 and 14.4 at the bottom, where the sheet drawn next comes out.
      pl(c, {{5.6f, 14}, {2.6f, 14}, {2.6f, 7}, {17.4f, 7}, {17.4f, 14}, {14.4f, 14}}, 1.2f);
      pg(c, {{5.6f, 11.4f}, {14.4f, 11.4f}, {14.4f, 17.2f}, {5.6f, 17.2f}}, 0.6f);
      break;
    case 207: c.stroke_polygon(cloud_outline(12, false), 0.35f); break;
    case 208: cloud_with_arrow(c, true); break;
    case 209: cloud_with_arrow(c, false); break;
    // Opposite corners add up to {20, 20}, as in case 29, so a half turn leaves the shape
    // unchanged.
    case 210: pg(c, {{11.4f, 2.6f}, {4.6f, 11.2f}, {9.6f, 11.2f}, {8.6f, 17.4f}, {15.4f, 8.8f}, {10.4f, 8.8f}}); break;
    case 211:
      // From -1.05 up to 4.19 the arc leaves out about 60 degrees, evenly on both sides of
      // straight up, where the line at x 10 stands.
      c.stroke_arc({10, 10.8f}, 6.4f, -1.05f, 4.19f, 20);
      ln(c, {10, 2.6f}, {10, 9.6f});
      break;
    case 212:
      box(c, {2.4f, 6}, {15.6f, 14}, 1.6f);
      ln(c, {17.2f, 8.6f}, {17.2f, 11.4f}, 1.6f);
      fbox(c, {4.6f, 8.2f}, {10, 11.8f}, 0.6f);
      break;
    default: break;
  }
  return true;
}

bool paint_social(Icon i, const IconCanvas& c) {
  if (i < 213 || i > 229) return false;
  switch (i) {
    case 213: bell(c); break;
    case 214:
      bell(c);
      ln(c, {3.2f, 3.2f}, {16.8f, 16.8f});
      break;
    case 215:
      pg(c, {{2.8f, 2.8f}, {9.6f, 2.8f}, {17.2f, 10.4f}, {10.4f, 17.2f}, {2.8f, 9.6f}}, 1);
      c.dot({6.4f, 6.4f}, 1.1f);
      break;
    case 216:
      ln(c, {8.2f, 3}, {6.6f, 17});
      ln(c, {13.4f, 3}, {11.8f, 17});
      ln(c, {3.4f, 7.4f}, {16.8f, 7.4f});
      ln(c, {3.2f, 12.6f}, {16.6f, 12.6f});
      break;
    case 217:
      pg(c, {{9, 2.6f}, {10.6f, 7.4f}, {15.4f, 9}, {10.6f, 10.6f}, {9, 15.4f}, {7.4f, 10.6f}, {2.6f, 9}, {7.4f, 7.4f}},
         0.6f);
      plus_at(c, {15.4f, 15.4f}, 2);
      break;
    case 218: {
      std::vector<V> pts;
      for (int k = 0; k < 10; ++k) {
        // Starting at -pi/2 puts the first, long point at the top; the step is 36 degrees.
        const float a = -kPi / 2 + static_cast<float>(k) * kPi / 5;
        const float r = k % 2 ? 3.3f : 7.6f;
        // The centre is y 10.6 because a five-pointed star reaches less far down than up: 3.0 at
        // the top, about 16.7 at the bottom.
        pts.push_back({10 + r * std::cos(a), 10.6f + r * std::sin(a)});
      }
      c.stroke_polygon(pts, 0.6f);
      break;
    }
    case 219:
      pl(c,
         {{10, 16.6f},
          {3.6f, 10.2f},
          {2.8f, 7.2f},
          {4, 4.6f},
          {6.8f, 3.6f},
          {9, 4.6f},
          {10, 6.2f},
          {11, 4.6f},
          {13.2f, 3.6f},
          {16, 4.6f},
          {17.2f, 7.2f},
          {16.4f, 10.2f},
          {10, 16.6f}},
         1.2f);
      break;
    case 220: person(c, {10, 10}, 1); break;
    case 221:
      person(c, {7.4f, 10}, 0.9f);
      c.ring({14, 6.2f}, 2.4f);
      // Begins a little left of the top, at -0.6 pi, and ends at the right, so the second figure
      // shows only its outer part.
      c.stroke_arc({14.6f, 15.2f}, 4.2f, -kPi * 0.6f, 0, 8);
      break;
    case 222:
      person(c, {8, 10}, 0.95f);
      plus_at(c, {15.6f, 8}, 2.2f);
      break;
    case 223:
      box(c, {2.4f, 4.4f}, {17.6f, 15.6f}, 1.6f);
      pl(c, {{3, 5.4f}, {10, 11}, {17, 5.4f}});
      break;
    case 224:
      pg(c, {{2.6f, 9.2f}, {17.4f, 2.6f}, {12.4f, 17.4f}, {9.4f, 10.6f}}, 0.6f);
      // Joins two corners of the polygon, the notch and the tip, to show the fold.
      ln(c, {9.4f, 10.6f}, {17.4f, 2.6f});
      break;
    case 225:
      pg(c, {{2.8f, 3.4f}, {17.2f, 3.4f}, {17.2f, 13.6f}, {9, 13.6f}, {5, 17}, {5, 13.6f}, {2.8f, 13.6f}}, 1.4f);
      break;
    case 226:
      ln(c, {4.4f, 2.6f}, {4.4f, 17.4f});
      pg(c, {{4.4f, 3.4f}, {15.8f, 3.4f}, {13, 7.2f}, {15.8f, 11}, {4.4f, 11}}, 0.6f);
      break;
    case 227:
      c.ring({10, 7.6f}, 4.8f);
      pl(c, {{7, 11.4f}, {5.6f, 17.2f}, {10, 15}, {14.4f, 17.2f}, {13, 11.4f}});
      break;
    case 228:
      pg(c,
         {
             {10, 2.4f},
             {13.6f, 6.8f},
             {15.4f, 10.6f},
             {14.4f, 14.8f},
             {10, 17.4f},
             {5.6f, 14.8f},
             {4.6f, 10.6f},
             {6.6f, 7.4f},
             {8, 10},
         },
         1.2f);
      break;
    case 229:
      pl(c,
         {{7.6f, 14},
          {7.6f, 12.6f},
          {5.2f, 10},
          {4.6f, 7.4f},
          {5.8f, 4.4f},
          {8, 2.8f},
          {10, 2.4f},
          {12, 2.8f},
          {14.2f, 4.4f},
          {15.4f, 7.4f},
          {14.8f, 10},
          {12.4f, 12.6f},
          {12.4f, 14}},
         1.4f);
      // Closes the open bottom of the line above, which ends at y 14; the shorter bar follows at
      // 17.2.
      ln(c, {7.6f, 14.6f}, {12.4f, 14.6f});
      ln(c, {8.6f, 17.2f}, {11.4f, 17.2f});
      break;
    default: break;
  }
  return true;
}

}  // namespace qz::ivask::icons
