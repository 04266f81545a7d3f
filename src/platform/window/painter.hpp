#pragma once

// The painter records shapes in the kit's own terms (premultiplied colours,
// points) into one layer of the frame, clipped to its clip rectangle. Every
// copy of a painter may carry its own clip. The recorded shapes are what
// tests inspect and what the renderer turns into triangles.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/window/geometry.hpp"
#include "platform/window/style.hpp"
#include "platform/window/texture.hpp"

namespace qz::window {

class Context;

// Where a rectangle's stroke lies relative to its edge.
enum class StrokeKind : std::uint8_t { inside, middle, outside };

struct CornerRadius {
  float nw = 0, ne = 0, sw = 0, se = 0;
  [[nodiscard]] static constexpr CornerRadius same(float r) { return {r, r, r, r}; }
  friend constexpr bool operator==(CornerRadius, CornerRadius) = default;
};

struct CircleShape {
  Vec2 center;
  float radius = 0;
  Color32 fill;  // transparent for a ring
  Stroke stroke;
};
struct LineSegmentShape {
  Vec2 a, b;
  Stroke stroke;
};
// Open polyline or closed polygon (convex for filling).
struct PathShape {
  std::vector<Vec2> points;
  bool closed = false;
  Color32 fill;
  Stroke stroke;
};
struct RectShape {
  Rect rect;
  CornerRadius radius;
  Color32 fill;
  Stroke stroke;
  StrokeKind stroke_kind = StrokeKind::inside;
};
struct Vertex {
  Vec2 pos;
  Vec2 uv;  // (0,0) samples a white texel of the font atlas
  Color32 color;
};
struct MeshShape {
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;  // triangles
  TextureId texture = TextureId::font_atlas();
};
// A laid-out run of text (see Context::layout).
struct Galley {
  std::string text;
  FontId font;
  Color32 color;
  float wrap_width = 0;  // 0 means no wrapping
  Vec2 size;
};
struct TextShape {
  Vec2 pos;  // top left
  std::shared_ptr<const Galley> galley;
  Color32 override_color;  // transparent keeps the galley's colour
};

using Shape = std::variant<CircleShape, LineSegmentShape, PathShape, RectShape, MeshShape, TextShape>;

struct ClippedShape {
  Rect clip;
  Shape shape;
};

// Layers are drawn bottom to top: panels and windows, then popups and
// tooltips, then the debug/foreground layer.
enum class Layer : std::uint8_t { background, middle, foreground, tooltip };
inline constexpr std::size_t kLayers = 4;

class Painter {
 public:
  Painter(Context& ctx, Layer layer, Rect clip) : ctx_(&ctx), layer_(layer), clip_(clip) {}

  [[nodiscard]] Rect clip_rect() const { return clip_; }
  [[nodiscard]] Layer layer() const { return layer_; }
  // A copy whose clip is the intersection of this clip and `rect`.
  [[nodiscard]] Painter with_clip_rect(Rect rect) const {
    Painter p = *this;
    p.clip_ = clip_.intersect(rect);
    return p;
  }
  void set_clip_rect(Rect rect) { clip_ = rect; }
  [[nodiscard]] Context& ctx() const { return *ctx_; }

  void add(Shape shape) const;

  void circle_filled(Vec2 c, float r, Color32 fill) const { add(CircleShape{c, r, fill, {}}); }
  void circle_stroke(Vec2 c, float r, Stroke s) const { add(CircleShape{c, r, kTransparent, s}); }
  void line_segment(Vec2 a, Vec2 b, Stroke s) const { add(LineSegmentShape{a, b, s}); }
  void line(std::vector<Vec2> points, Stroke s) const { add(PathShape{std::move(points), false, kTransparent, s}); }
  void polygon(std::vector<Vec2> points, Color32 fill, Stroke s) const {
    add(PathShape{std::move(points), true, fill, s});
  }
  void rect(Rect r, CornerRadius radius, Color32 fill, Stroke s, StrokeKind kind = StrokeKind::inside) const {
    add(RectShape{r, radius, fill, s, kind});
  }
  void rect_filled(Rect r, float radius, Color32 fill) const { rect(r, CornerRadius::same(radius), fill, {}); }
  void image(TextureId texture, Rect r, Rect uv, Color32 tint) const;
  // Lays out and draws; returns the rectangle the text takes.
  Rect text(Vec2 pos, std::string text, const FontId& font, Color32 color) const;
  void galley(Vec2 pos, std::shared_ptr<const Galley> g, Color32 override_color = kTransparent) const {
    add(TextShape{pos, std::move(g), override_color});
  }

 private:
  Context* ctx_;
  Layer layer_;
  Rect clip_;
};

}  // namespace qz::window
