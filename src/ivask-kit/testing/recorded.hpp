#pragma once

// Test helpers: run one headless frame and keep the shapes it recorded.
// Contexts use the toolkit's built-in face; nothing opens a window.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/window/context.hpp"
#include "platform/window/ui.hpp"

namespace qz::ivask::testing {

namespace qw = ::qz::window;

inline qw::ContextRef make_context() {
  auto ctx = qw::Context::make();
  EXPECT_TRUE(ctx.has_value());
  return *ctx;
}

inline qw::InputFrame frame_at(double time, std::vector<qw::InputEvent> events = {},
                               qw::Rect screen = {{0, 0}, {400, 300}}) {
  qw::InputFrame f;
  f.time = time;
  f.screen = screen;
  f.events = std::move(events);
  return f;
}

// The shapes one frame of `draw` records on the background layer.
inline std::vector<qw::Shape> record(qw::Context& ctx, const std::function<void(const qw::Painter&)>& draw,
                                     double time = 0.0) {
  auto out = ctx.run(frame_at(time), [&](qw::Context& c) { draw(c.layer_painter(qw::Layer::background)); });
  std::vector<qw::Shape> shapes;
  for (auto& s : out.shapes) shapes.push_back(std::move(s.shape));
  return shapes;
}
inline std::vector<qw::Shape> record(const std::function<void(const qw::Painter&)>& draw) {
  auto ctx = make_context();
  return record(*ctx, draw);
}

template <class T>
std::vector<T> only(const std::vector<qw::Shape>& shapes) {
  std::vector<T> out;
  for (const auto& s : shapes)
    if (const T* t = std::get_if<T>(&s)) out.push_back(*t);
  return out;
}

// Every point a shape touches (centres grown by radii, stroke half widths ignored).
inline qw::Rect bounds(const std::vector<qw::Shape>& shapes) {
  qw::Rect b{{1e9f, 1e9f}, {-1e9f, -1e9f}};
  auto grow = [&](qw::Vec2 p) {
    b.min.x = std::min(b.min.x, p.x);
    b.min.y = std::min(b.min.y, p.y);
    b.max.x = std::max(b.max.x, p.x);
    b.max.y = std::max(b.max.y, p.y);
  };
  for (const auto& s : shapes) {
    if (auto* c = std::get_if<qw::CircleShape>(&s)) {
      grow(c->center - qw::Vec2{c->radius, c->radius});
      grow(c->center + qw::Vec2{c->radius, c->radius});
    } else if (auto* l = std::get_if<qw::LineSegmentShape>(&s)) {
      grow(l->a);
      grow(l->b);
    } else if (auto* p = std::get_if<qw::PathShape>(&s)) {
      for (auto v : p->points) grow(v);
    } else if (auto* r = std::get_if<qw::RectShape>(&s)) {
      grow(r->rect.min);
      grow(r->rect.max);
    } else if (auto* m = std::get_if<qw::MeshShape>(&s)) {
      for (auto& v : m->vertices) grow(v.pos);
    }
  }
  return b;
}

}  // namespace qz::ivask::testing
