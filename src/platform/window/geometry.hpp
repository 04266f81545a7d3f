/*
 * Small constexpr value types for positions, areas and colours, computed without shared state.
 * Rectangles are stored as two corners and are not normalised, so an inverted one can arise and be
 * passed on. Colours hold channels already multiplied by alpha, which from_unmultiplied does for
 * straight input.
 */
#pragma once

// Points, rectangles and premultiplied colours of the facade. Lengths are in
// points, y downward.

#include <algorithm>
#include <cstdint>

namespace qz::window {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
  friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr Vec2 operator*(Vec2 a, float k) { return {a.x * k, a.y * k}; }
  friend constexpr bool operator==(Vec2, Vec2) = default;
};

// Nothing enforces min <= max; from_min_size with a negative size gives an inverted rectangle.
struct Rect {
  Vec2 min;
  Vec2 max;
  [[nodiscard]] static constexpr Rect from_min_size(Vec2 min, Vec2 size) { return {min, min + size}; }
  [[nodiscard]] constexpr float width() const { return max.x - min.x; }
  [[nodiscard]] constexpr float height() const { return max.y - min.y; }
  [[nodiscard]] constexpr Vec2 size() const { return max - min; }
  [[nodiscard]] constexpr Vec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
  // Edges included.
  [[nodiscard]] constexpr bool contains(Vec2 p) const {
    // Two rectangles that share an edge both contain the points on it.
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
  }
  // Disjoint inputs give an inverted result, not an empty one at zero: x ranges 0..10 and 20..30
  // yield min 20, max 10, width -10. contains is then false for every point.
  [[nodiscard]] constexpr Rect intersect(Rect o) const {
    return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)}, {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
  }
  // Moves each side, so the width grows by twice `by`; a negative value shrinks.
  [[nodiscard]] constexpr Rect expand(float by) const { return {{min.x - by, min.y - by}, {max.x + by, max.y + by}}; }
  friend constexpr bool operator==(Rect, Rect) = default;
};

// 8-bit RGBA, premultiplied alpha, red in the lowest byte of `packed`.
struct Color32 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  [[nodiscard]] static constexpr Color32 opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {r, g, b, 255};
  }
  // A straight (unmultiplied) colour in premultiplied form, rounded.
  [[nodiscard]] static constexpr Color32 from_unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                                           std::uint8_t a) {
    // Adding 127 rounds to nearest: 200 at alpha 128 is (25600 + 127) / 255 = 100. The product is
    // computed as int, so it cannot overflow.
    auto m = [a](std::uint8_t c) { return static_cast<std::uint8_t>((c * a + 127) / 255); };
    return {m(r), m(g), m(b), a};
  }
  [[nodiscard]] constexpr std::uint32_t packed() const {
    // Each channel is widened before its shift; {0x11, 0x22, 0x33, 0xFF} packs to 0xFF332211.
    return std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{b} << 16 | std::uint32_t{a} << 24;
  }
  friend constexpr bool operator==(Color32, Color32) = default;
};

inline constexpr Color32 kTransparent{};
inline constexpr Color32 kWhite{255, 255, 255, 255};
inline constexpr Color32 kBlack{0, 0, 0, 255};

}  // namespace qz::window
