/*
 * Turns the kit's shapes into ImGui draw-list calls and measures text for them. Painter's helpers
 * build a Shape and hand it through Painter::add to Context::paint, which draws it at once if the
 * layer has an ImGui list and records it with its clip in either case. emit_shape chooses the
 * ImGui calls by the shape's type. Text goes through Context::layout first, and the resulting
 * Galley carries the font, size and wrap width on to the drawing, so both steps work from the same
 * values.
 */
#include "platform/window/painter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/check.hpp"
#include "base/utf8.hpp"
#include "platform/window/context.hpp"
#include "platform/window/context_toolkit.hpp"

namespace qz::window {
namespace {

// A rounded rectangle's outline as a path in ImGui's path buffer.
void rounded_path(ImDrawList& dl, Rect r, CornerRadius radius) {
  // Half the shorter side is the largest radius at which neighbouring arcs do not overlap: a 40 x
  // 10 rectangle asked for 8 gets 5. The outer max keeps the upper bound at zero or more for an
  // inverted rectangle, as std::clamp needs.
  const float max_r = std::max(0.0f, std::min(r.width(), r.height()) * 0.5f);
  auto clamp = [&](float v) { return std::clamp(v, 0.0f, max_r); };
  constexpr float pi = std::numbers::pi_v<float>;
  // With y pointing down, angles grow clockwise: pi is the left side and 1.5 pi the top. Each arc
  // is a quarter turn, and the corners below follow clockwise so that the outline does not cross
  // itself.
  auto corner = [&](float cx, float cy, float rad, float a0) { dl.PathArcTo({cx, cy}, rad, a0, a0 + pi * 0.5f); };
  const float nw = clamp(radius.nw), ne = clamp(radius.ne), se = clamp(radius.se), sw = clamp(radius.sw);
  nw > 0 ? corner(r.min.x + nw, r.min.y + nw, nw, pi) : dl.PathLineTo(im(r.min));
  ne > 0 ? corner(r.max.x - ne, r.min.y + ne, ne, pi * 1.5f) : dl.PathLineTo({r.max.x, r.min.y});
  se > 0 ? corner(r.max.x - se, r.max.y - se, se, 0.0f) : dl.PathLineTo(im(r.max));
  sw > 0 ? corner(r.min.x + sw, r.max.y - sw, sw, pi * 0.5f) : dl.PathLineTo({r.min.x, r.max.y});
}

// A square corner stays square however far the outline moves. A rounded one follows it and stops
// at zero: 4 moved by -1 gives 3, 1 moved by -2 gives 0.
CornerRadius grow(CornerRadius c, float by) {
  auto g = [by](float v) { return v > 0 ? std::max(0.0f, v + by) : 0.0f; };
  // The order is that of CornerRadius's fields, sw before se, unlike the clockwise order of the
  // path.
  return {g(c.nw), g(c.ne), g(c.sw), g(c.se)};
}

}  // namespace

void emit_shape(Context::Toolkit& tk, ImDrawList& dl, const Shape& shape) {
  std::visit(base::Overloaded{
                 [&](const CircleShape& c) {
                   // A segment count of 0 lets ImGui choose one from the radius.
                   if (c.fill.a) dl.AddCircleFilled(im(c.center), c.radius, to_im_color(c.fill), 0);
                   if (c.stroke.width > 0 && c.stroke.color.a)
                     dl.AddCircle(im(c.center), c.radius, to_im_color(c.stroke.color), 0, c.stroke.width);
                 },
                 [&](const LineSegmentShape& l) {
                   if (l.stroke.width > 0 && l.stroke.color.a)
                     dl.AddLine(im(l.a), im(l.b), to_im_color(l.stroke.color), l.stroke.width);
                 },
                 [&](const PathShape& p) {
                   if (p.points.size() < 2) return;
                   std::vector<ImVec2> pts;
                   pts.reserve(p.points.size());
                   for (Vec2 v : p.points) pts.push_back(im(v));
                   const int n = static_cast<int>(pts.size());
                   // The fill goes first so that the outline lies on top. ImGui's fill expects a
                   // convex polygon, which the caller must supply.
                   if (p.closed && p.fill.a && n >= 3) dl.AddConvexPolyFilled(pts.data(), n, to_im_color(p.fill));
                   if (p.stroke.width > 0 && p.stroke.color.a)
                     dl.AddPolyline(pts.data(), n, to_im_color(p.stroke.color),
                                    p.closed ? ImDrawFlags_Closed : ImDrawFlags_None, p.stroke.width);
                 },
                 [&](const RectShape& r) {
                   if (r.fill.a) {
                     // Build the path only when it will be used: points left in ImGui's path
                     // buffer would join the next shape.
                     rounded_path(dl, r.rect, r.radius);
                     dl.PathFillConvex(to_im_color(r.fill));
                   }
                   if (r.stroke.width > 0 && r.stroke.color.a) {
                     // ImGui strokes centred on the path: move the path by half a width.
                     float shift = 0;
                     // An inside stroke of width 2 on an edge at x = 10 runs along x = 11 and
                     // covers 10 to 12.
                     switch (r.stroke_kind) {
                       case StrokeKind::inside: shift = -r.stroke.width * 0.5f; break;
                       case StrokeKind::middle: shift = 0; break;
                       case StrokeKind::outside: shift = r.stroke.width * 0.5f; break;
                     }
                     // PathFillConvex has cleared the buffer, so the stroke needs a path of its
                     // own.
                     rounded_path(dl, r.rect.expand(shift), grow(r.radius, shift));
                     dl.PathStroke(to_im_color(r.stroke.color), ImDrawFlags_Closed, r.stroke.width);
                   }
                 },
                 [&](const MeshShape& m) {
                   if (m.vertices.empty() || m.indices.empty()) return;
                   // Set before space is reserved, because a texture change can start a new draw
                   // command.
                   dl.PushTextureID(to_im_texture(m.texture));
                   const ImVec2 white = tk.atlas->TexUvWhitePixel;
                   dl.PrimReserve(static_cast<int>(m.indices.size()), static_cast<int>(m.vertices.size()));
                   // Read after PrimReserve, which may restart the numbering for 16-bit indices,
                   // and before PrimWriteVtx, which advances it. With a base of 100, mesh index 2
                   // becomes 102.
                   const auto base_index = static_cast<ImDrawIdx>(dl._VtxCurrentIdx);
                   for (const Vertex& v : m.vertices) {
                     // Meshes on the font atlas are plain colour: their own uv is ignored and the
                     // atlas's white pixel is used.
                     const bool font = m.texture == TextureId::font_atlas();
                     dl.PrimWriteVtx(im(v.pos), font ? white : im(v.uv), to_im_color(v.color));
                   }
                   for (std::uint32_t i : m.indices) dl.PrimWriteIdx(static_cast<ImDrawIdx>(base_index + i));
                   dl.PopTextureID();
                 },
                 [&](const TextShape& t) {
                   if (!t.galley) return;
                   float scale = 1;
                   ImFont* font = tk.font_for(t.galley->font, &scale);
                   const Color32 c = t.override_color.a ? t.override_color : t.galley->color;
                   // The wrap width is the one used for measuring, so lines break where the layout
                   // expected.
                   dl.AddText(font, t.galley->font.size, im(t.pos), to_im_color(c), t.galley->text.data(),
                              t.galley->text.data() + t.galley->text.size(), t.galley->wrap_width);
                 },
             },
             shape);
}

void Context::paint(Layer layer, Rect clip, Shape shape) {
  ImDrawList* dl = toolkit_->lists[static_cast<std::size_t>(layer)];
  if (dl) {
    dl->PushClipRect(im(clip.min), im(clip.max), true);
    emit_shape(*toolkit_, *dl, shape);
    dl->PopClipRect();
  }
  // Recorded even without a draw list. The shape is moved from here, so this must follow the
  // drawing.
  shapes_[static_cast<std::size_t>(layer)].push_back({clip, std::move(shape)});
}

void Painter::add(Shape shape) const { ctx_->paint(layer_, clip_, std::move(shape)); }

void Painter::image(TextureId texture, Rect r, Rect uv, Color32 tint) const {
  MeshShape m;
  m.texture = texture;
  m.vertices = {{r.min, uv.min, tint},
                {{r.max.x, r.min.y}, {uv.max.x, uv.min.y}, tint},
                {r.max, uv.max, tint},
                {{r.min.x, r.max.y}, {uv.min.x, uv.max.y}, tint}};
  // Two triangles that share the diagonal from top left to bottom right.
  m.indices = {0, 1, 2, 0, 2, 3};
  add(std::move(m));
}

Rect Painter::text(Vec2 pos, std::string text, const FontId& font, Color32 color) const {
  auto g = ctx_->layout(std::move(text), font, color);
  // Takes the size before the galley is moved away below.
  const Rect r = Rect::from_min_size(pos, g->size);
  galley(pos, std::move(g));
  return r;
}

std::shared_ptr<const Galley> Context::layout(std::string text, const FontId& font, Color32 color, float wrap_width) {
  float scale = 1;
  ImFont* f = toolkit_->font_for(font, &scale);
  const char* b = text.data();
  // Measures through a pointer into text, so this must come before the string is moved into the
  // galley.
  const ImVec2 size = f->CalcTextSizeA(font.size, std::numeric_limits<float>::max(), wrap_width, b, b + text.size());
  auto g = std::make_shared<Galley>();
  g->size = {size.x, size.y};
  g->text = std::move(text);
  g->font = font;
  g->color = color;
  g->wrap_width = wrap_width;
  return g;
}

bool Context::has_glyphs(std::string_view text, const FontId& font) const {
  float scale = 1;
  const ImFont* f = toolkit_->font_for(font, &scale);
  while (const auto d = base::utf8::decode(text)) {
    // The range check comes before the cast, since a 16-bit ImWchar would cut U+1F600 down to
    // U+F600 and look up another character.
    if (d->scalar > 0xFFFF || f->FindGlyphNoFallback(static_cast<ImWchar>(d->scalar)) == nullptr) return false;
    text.remove_prefix(d->length);
  }
  // Anything left is text that did not decode, which counts as not drawable.
  return text.empty();
}

}  // namespace qz::window
