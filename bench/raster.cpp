// The plug-in editor's CPU renderer on a frame typical of the editor: 1080 x
// 670 pixels, a dozen clipped panels of buttons with feathered borders and
// text from a font atlas, about 5600 triangles. Per colour path: the first
// frame of a fresh renderer (buffers allocated, the atlas uploaded), a full
// redraw (every primitive rasterised and every tile composed again at the
// same size), an unchanged frame (hashing, the tile sweep and presentation
// only) and an incremental frame (one button changes colour, as on hover).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "raster-kit/mesh/test_meshes.hpp"
#include "raster-kit/renderer/cpu_renderer.hpp"

namespace {

using namespace qz::raster;
using qz::raster::testing::add_rect;
using qz::raster::testing::add_triangle;
using qz::raster::testing::Rgba;
using qz::raster::testing::vertex;

constexpr std::uint64_t kWidth = 1080;
constexpr std::uint64_t kHeight = 670;
constexpr TextureId kAtlas{TextureKind::Managed, 0};
constexpr std::uint32_t kAtlasWidth = 512, kAtlasHeight = 64;
// Glyph cells of 8 x 14 texels; texel (0, 0) is white, for plain shapes.
constexpr float kCellW = 8.0f, kCellH = 14.0f;

TextureDelta atlas_delta() {
  Image img{kAtlasWidth, kAtlasHeight, {}};
  for (std::uint32_t y = 0; y < kAtlasHeight; ++y)
    for (std::uint32_t x = 0; x < kAtlasWidth; ++x) {
      const std::uint32_t a = (x == 0 && y == 0) ? 255 : ((x * 7 + y * 13) % 5 == 0 ? 255 : (x * y) % 256);
      img.pixels.push_back(a | a << 8 | a << 16 | a << 24);
    }
  return {{{kAtlas, ImageDelta{std::move(img), std::nullopt, {}}}}, {}};
}

// A rectangle with a one-pixel feathered border: the fill plus a ring of
// quads fading from the colour to transparent, as the toolkit tessellates
// anti-aliased shapes.
void add_button(Mesh& m, float x0, float y0, float x1, float y1, Rgba fill) {
  add_rect(m, x0, y0, x1, y1, fill);
  constexpr int kSegments = 16;
  const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
  const Rgba clear{0, 0, 0, 0};
  for (int k = 0; k < kSegments; ++k) {
    const float a0 = 6.2831853f * static_cast<float>(k) / kSegments;
    const float a1 = 6.2831853f * static_cast<float>(k + 1) / kSegments;
    const auto on = [&](float a, float grow) {
      return std::pair{cx + (rx + grow) * std::cos(a), cy + (ry + grow) * std::sin(a)};
    };
    const auto [ix0, iy0] = on(a0, 0);
    const auto [ix1, iy1] = on(a1, 0);
    const auto [ox0, oy0] = on(a0, 1);
    const auto [ox1, oy1] = on(a1, 1);
    add_triangle(m, vertex(ix0, iy0, fill), vertex(ox0, oy0, clear), vertex(ox1, oy1, clear));
    add_triangle(m, vertex(ix0, iy0, fill), vertex(ox1, oy1, clear), vertex(ix1, iy1, fill));
  }
}

void add_text(Mesh& m, float x, float y, int glyphs, Rgba colour) {
  for (int g = 0; g < glyphs; ++g) {
    const float u = static_cast<float>(1 + (g * 5) % 60) * kCellW / kAtlasWidth;
    const float v = static_cast<float>(g % 4) * kCellH / kAtlasHeight;
    add_rect(m, x + static_cast<float>(g) * kCellW, y, x + static_cast<float>(g + 1) * kCellW, y + kCellH, colour, u, v,
             u + kCellW / kAtlasWidth, v + kCellH / kAtlasHeight);
  }
}

std::vector<ClippedPrimitive> editor_frame(int hovered) {
  std::vector<ClippedPrimitive> frame;
  Mesh background{kAtlas, {}, {}};
  add_rect(background, 0, 0, kWidth, kHeight, {27, 27, 30, 255});
  frame.push_back({{0, 0, kWidth, kHeight}, std::move(background)});
  // 4 x 3 panels of 8 buttons with a label each.
  for (int panel = 0; panel < 12; ++panel) {
    const float px = 10.0f + static_cast<float>(panel % 4) * 267.0f;
    const float py = 10.0f + static_cast<float>(panel / 4) * 220.0f;
    Mesh m{kAtlas, {}, {}};
    add_rect(m, px, py, px + 257, py + 210, {40, 42, 48, 255});
    for (int b = 0; b < 8; ++b) {
      const float bx = px + 8 + static_cast<float>(b % 2) * 124.0f;
      const float by = py + 8 + static_cast<float>(b / 2) * 50.0f;
      const bool hover = panel * 8 + b == hovered;
      add_button(m, bx + 0.5f, by + 0.5f, bx + 116.5f, by + 40.5f,
                 hover ? Rgba{90, 100, 140, 255} : Rgba{60, 64, 76, 255});
      add_text(m, bx + 10, by + 13, 12, {220, 220, 220, 255});
    }
    frame.push_back({{px, py, px + 257, py + 210}, std::move(m)});
  }
  return frame;
}

std::size_t triangle_count(const std::vector<ClippedPrimitive>& frame) {
  std::size_t n = 0;
  for (const auto& p : frame)
    if (const auto* m = std::get_if<Mesh>(&p.primitive)) n += m->indices.size() / 3;
  return n;
}

void render_or_fail(benchmark::State& state, CpuRenderer& r, PixelSurface& s, const std::vector<ClippedPrimitive>& f,
                    const TextureDelta& d) {
  if (!r.render(s, f, d, 1.0f)) state.SkipWithError("render refused the frame");
}

template <class Body>
void run(benchmark::State& state, Body body) {
  const auto path = static_cast<ColorPath>(state.range(0));
  if (!usable(path)) {
    state.SkipWithError("colour path not available on this machine");
    return;
  }
  std::vector<std::uint32_t> pixels(kWidth * kHeight, 0);
  PixelSurface surface = PixelSurface::make(pixels, kWidth, kHeight);
  const std::vector<ClippedPrimitive> frame = editor_frame(-1);
  state.counters["triangles"] = static_cast<double>(triangle_count(frame));
  body(state, path, surface, frame);
  benchmark::DoNotOptimize(pixels.data());
}

void BM_FirstFrame(benchmark::State& state) {
  run(state,
      [](benchmark::State& st, ColorPath path, PixelSurface& surface, const std::vector<ClippedPrimitive>& frame) {
        const TextureDelta delta = atlas_delta();
        for (auto _ : st) {
          CpuRenderer r = CpuRenderer::make(false, path);
          render_or_fail(st, r, surface, frame, delta);
        }
      });
}

void BM_FullRedraw(benchmark::State& state) {
  run(state,
      [](benchmark::State& st, ColorPath path, PixelSurface& surface, const std::vector<ClippedPrimitive>& frame) {
        // A paint callback in front moves every primitive to another index: each
        // is rasterised again and every tile composed again, at the same size.
        std::vector<ClippedPrimitive> shifted{{{0, 0, 1, 1}, PaintCallback{}}};
        shifted.insert(shifted.end(), frame.begin(), frame.end());
        const std::vector<ClippedPrimitive>* frames[2] = {&frame, &shifted};
        CpuRenderer r = CpuRenderer::make(false, path);
        render_or_fail(st, r, surface, frame, atlas_delta());
        const TextureDelta none;
        int k = 1;
        for (auto _ : st) {
          render_or_fail(st, r, surface, *frames[k], none);
          k ^= 1;
        }
      });
}

void BM_UnchangedFrame(benchmark::State& state) {
  run(state,
      [](benchmark::State& st, ColorPath path, PixelSurface& surface, const std::vector<ClippedPrimitive>& frame) {
        CpuRenderer r = CpuRenderer::make(false, path);
        render_or_fail(st, r, surface, frame, atlas_delta());
        const TextureDelta none;
        for (auto _ : st) render_or_fail(st, r, surface, frame, none);
      });
}

void BM_IncrementalFrame(benchmark::State& state) {
  run(state, [](benchmark::State& st, ColorPath path, PixelSurface& surface, const std::vector<ClippedPrimitive>&) {
    // Hovering a button changes its panel's mesh: that primitive is drawn
    // again and the tiles it covers are composed again.
    const std::vector<ClippedPrimitive> frames[2] = {editor_frame(-1), editor_frame(13)};
    CpuRenderer r = CpuRenderer::make(false, path);
    render_or_fail(st, r, surface, frames[0], atlas_delta());
    const TextureDelta none;
    int k = 1;
    for (auto _ : st) {
      render_or_fail(st, r, surface, frames[k], none);
      k ^= 1;
    }
  });
}

void paths(benchmark::internal::Benchmark* b) {
  b->ArgName("path")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_FirstFrame)->Apply(paths);
BENCHMARK(BM_FullRedraw)->Apply(paths);
BENCHMARK(BM_UnchangedFrame)->Apply(paths);
BENCHMARK(BM_IncrementalFrame)->Apply(paths);

}  // namespace
