#include "player-kit/vst/editor/editor_app.hpp"

#include <cmath>
#include <utility>

#include "platform/window/memory.hpp"

namespace qz::player_kit::vst {

namespace qw = qz::window;

std::mutex& toolkit_frame_lock() {
  static std::mutex lock;
  return lock;
}

EditorApp::EditorApp(std::shared_ptr<EngineSlot> engine, EngineLinks links, std::shared_ptr<ControllerLink> link,
                     bool immediate)
    : engine_(std::move(engine)),
      links_(std::move(links)),
      link_(std::move(link)),
      immediate_(immediate),
      last_update_(std::chrono::steady_clock::now()) {}

void EditorApp::send(const HostEdit& edit) {
  if (immediate_)
    link_->send_now(edit);
  else
    link_->enqueue(edit);
}

void EditorApp::prepare(const window::ContextRef& ctx) {
  const qw::Id key = qw::Id::make(kHostFinishKey);
  const std::optional<bool> finish = ctx->memory_write([&](qw::Memory& m) {
    std::optional<bool> value = m.get_temp<bool>(key);
    m.remove<bool>(key);
    return value;
  });
  if (!finish && prepared_once_) return;
  const std::uint8_t mode = finish ? (*finish ? 1 : 0) : 2;
  {
    auto guard = engine_->lock.lock();
    if (guard.owns()) engine_->bridge.set_mode(ctx, !prepared_once_, mode);
  }
  prepared_once_ = true;
}

void EditorApp::update(window::Context& ctx) {
  last_update_ = std::chrono::steady_clock::now();
  EditorFrameReport report;
  {
    auto guard = engine_->lock.lock();
    if (!guard.owns()) return;
    report = engine_->bridge.editor_snapshot(ctx);
  }
  if (report.document_changed) send({HostEdit::restart, 0, 0.0});
  if (report.level_changed) {
    if (!gesture_open_) {
      send({HostEdit::begin, 0, 0.0});
      gesture_open_ = true;
    }
    send({HostEdit::perform, 0, static_cast<double>(report.level)});
  }
  if (gesture_open_ && !ctx.primary_down()) finish_gesture();
}

bool EditorApp::wants_repaint() {
  const float gain = links_.level->gain.load(std::memory_order_relaxed);
  const float peak_now = links_.level->peak.load(std::memory_order_relaxed);
  const float peak = peak_now > 0.0f ? peak_now : 0.0f;
  const bool changed = gain != last_gain_ || peak != last_peak_;
  last_gain_ = gain;
  last_peak_ = peak;
  const bool playing = links_.level->playing.load(std::memory_order_relaxed) != 0;
  const bool stale = std::chrono::steady_clock::now() - last_update_ >= std::chrono::milliseconds(300);
  return playing || changed || gesture_open_ || stale;
}

void EditorApp::finish_gesture() {
  if (!gesture_open_) return;
  gesture_open_ = false;
  send({HostEdit::end, 0, 0.0});
}

std::optional<EditorCanvas> EditorCanvas::make(bool bgra) {
  std::lock_guard lock(toolkit_frame_lock());
  auto ctx = qw::Context::make();
  if (!ctx) return std::nullopt;
  return EditorCanvas{std::move(*ctx), raster::CpuRenderer::make(bgra), {}, false};
}

namespace {

raster::TextureId raster_id(qw::TextureId id) {
  return id == qw::TextureId::font_atlas() ? raster::TextureId{raster::TextureKind::Managed, 0}
                                           : raster::TextureId{raster::TextureKind::User, id.value()};
}

raster::Image raster_image(const qw::ColorImage& image) {
  raster::Image out{image.width, image.height, {}};
  out.pixels.reserve(image.pixels.size());
  for (const qw::Color32 c : image.pixels) out.pixels.push_back(c.packed());
  return out;
}

raster::SamplerOptions linear() {
  raster::SamplerOptions options;
  options.magnification = raster::TextureFilter::Linear;
  options.minification = raster::TextureFilter::Linear;
  return options;
}

}  // namespace

std::optional<double> EditorCanvas::run_frame(window::InputFrame input, EditorApp& app, std::uint32_t width,
                                              std::uint32_t height, float scale) {
  std::vector<raster::ClippedPrimitive> primitives;
  raster::TextureDelta delta;
  std::optional<double> repaint_after;
  {
    std::lock_guard lock(toolkit_frame_lock());
    app.prepare(ctx);
    qw::FullOutput out = ctx->run(std::move(input), [&](qw::Context& c) { app.update(c); });
    repaint_after = out.repaint_after;
    if (out.repaint && !repaint_after) repaint_after = 0.0;
    if (!atlas_sent) {
      delta.set.emplace_back(raster_id(qw::TextureId::font_atlas()),
                             raster::ImageDelta{raster_image(ctx->font_atlas_image()), std::nullopt, linear()});
      atlas_sent = true;
    }
    for (const auto& set : out.textures.set)
      if (set.image)
        delta.set.emplace_back(raster_id(set.id), raster::ImageDelta{raster_image(*set.image), std::nullopt, linear()});
    for (const qw::TextureId id : out.textures.free) delta.free.push_back(raster_id(id));
    for (qw::TessellatedMesh& mesh : ctx->tessellate()) {
      raster::Mesh m;
      m.texture = raster_id(mesh.texture);
      m.indices = std::move(mesh.indices);
      m.vertices.reserve(mesh.vertices.size());
      for (const qw::Vertex& v : mesh.vertices)
        m.vertices.push_back({v.pos.x, v.pos.y, v.uv.x, v.uv.y, {v.color.r, v.color.g, v.color.b, v.color.a}});
      primitives.push_back({{mesh.clip.min.x, mesh.clip.min.y, mesh.clip.max.x, mesh.clip.max.y}, std::move(m)});
    }
  }
  pixels.resize(static_cast<std::size_t>(width) * height, 0);
  raster::PixelSurface surface = raster::PixelSurface::make(pixels, width, height);
  (void)renderer.render(surface, primitives, delta, scale);
  return repaint_after;
}

}  // namespace qz::player_kit::vst
