#pragma once
// The CPU renderer: turns the UI toolkit's tessellated frames (clipped
// meshes, texture deltas, pixels per point) into a pixel surface,
// incrementally. Each primitive is rasterised once into a cached layer; only
// the 64 x 64 tiles that a new or vanished layer touches are composed again
// into the renderer's frame buffer, and the covered tiles are blended onto
// the caller's surface every frame.
//
// Single-threaded: a renderer belongs to one editor and is created and
// called only on the thread that runs that editor's frames.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "raster-kit/color/color_path.hpp"
#include "raster-kit/mesh/mesh.hpp"
#include "raster-kit/renderer/layer.hpp"
#include "raster-kit/surface/pixel_surface.hpp"
#include "raster-kit/texture/texture.hpp"

namespace qz::raster {

// The frame buffer is allocated before anything is drawn: sizes beyond these
// are refused first. Tile entries hold 16-bit tile coordinates, far above.
constexpr std::uint64_t kMaxSurfaceSide = 16384;
constexpr std::uint64_t kMaxSurfacePixels = kMaxLayerSide * kMaxLayerSide;

// A primitive drawn by the toolkit's own callback; the renderer skips it.
struct PaintCallback {};

struct ClippedPrimitive {
  ClipRect clip_rect;  // in points
  std::variant<Mesh, PaintCallback> primitive;
};

struct SurfaceTooLarge {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};
struct OutputSizeMismatch {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t pixel_count = 0;
};
using RenderError = std::variant<SurfaceTooLarge, OutputSizeMismatch, TextureError>;

std::string message(const RenderError& error);

struct FrameBuffer {
  PixelBuffer pixels;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t max_x = 0;
  std::uint64_t max_y = 0;
};

// Tile flag bits.
constexpr std::uint8_t kTileDirty = 1;    // compose again this frame
constexpr std::uint8_t kTileCovered = 2;  // some cached layer touches it

struct CpuRenderer {
  std::vector<std::uint8_t> tile_flags;  // row-major, ty * tiles_x + tx
  FrameBuffer frame;
  TextureStore textures;  // textures, generations and the generation counter
  LayerCache layers;
  std::uint64_t tiles_x = 0;
  std::uint64_t tiles_y = 0;
  std::array<float, 2> surface_size{};
  std::uint64_t new_layers = 0;
  bool bgra = false;
  bool resized = false;
  bool rect_fast_path = true;
  bool fast_paths = true;
  ColorPath color_path = ColorPath::Scalar;
  // Pixel buffers of dropped layers, reused by the layers of later frames.
  PixelPool spare_pixels;

  // `bgra` on: B, G, R, A in memory (for a 32-bit Windows bitmap); off:
  // R, G, B, A. The colour path is read from the processor here, once.
  static CpuRenderer make(bool bgra);
  // With a given colour path, which this machine must be able to run.
  static CpuRenderer make(bool bgra, ColorPath path);

  // One frame into `surface`, which must hold exactly width * height pixels
  // and is never cleared: pixels no layer covers keep what they held. Stops
  // when pixels_per_point is not above 0. A surface beyond the limits, an
  // output of the wrong length or a texture delta the store refuses is
  // refused before anything changes.
  [[nodiscard]] std::expected<void, RenderError> render(PixelSurface& surface,
                                                        std::span<const ClippedPrimitive> primitives,
                                                        const TextureDelta& delta, float pixels_per_point);
};

// What preparing one primitive decided.
struct Reuse {
  LayerKey key;
  std::uint64_t order = 0;
  std::uint64_t x0 = 0;
  std::uint64_t y0 = 0;
};
struct New {
  LayerKey key;
  Layer layer;
};
struct Skip {};
using PrepareOutcome = std::variant<Reuse, New, Skip>;

struct FrameContext {
  std::uint64_t tiles_x = 0;
  std::uint64_t tiles_y = 0;
  std::array<float, 2> surface_size{};
  const TextureMap& textures;
  const GenerationMap& generations;
  const LayerCache& layers;
  ColorPath color_path = ColorPath::Scalar;
  bool bgra = false;
  bool rect_fast_path = true;
  bool fast_paths = true;
  // Where new layers take their pixels; none: freshly allocated. Not part of
  // what a primitive's preparation may look at.
  PixelPool* spare_pixels = nullptr;
};

struct ConvertedMesh {
  PixelMesh mesh;
  std::array<float, 4> bounds{};  // min x, min y, max x, max y of all vertices
};

namespace pipeline {

[[nodiscard]] std::expected<void, RenderError> render_frame(CpuRenderer& renderer, std::uint64_t width,
                                                            std::uint64_t height,
                                                            std::span<const ClippedPrimitive> primitives,
                                                            const TextureDelta& delta, float pixels_per_point);

void draw_tiles(const CpuRenderer& renderer, PixelSurface& surface);

PrepareOutcome prepare_primitive(const FrameContext& context, std::uint64_t index, const ClippedPrimitive& primitive,
                                 float pixels_per_point);

// The mesh in pixels, colours in the renderer's channel order, every
// triangle wound the one way the set-up accepts.
ConvertedMesh convert_mesh(const Mesh& mesh, bool bgra, float pixels_per_point);

}  // namespace pipeline

namespace canvas {

// Composes tile (tx, ty) of the frame buffer again: transparent black with
// the layers that list the tile blended over it in the given order.
void composite_tile(ColorPath path, std::span<const Layer* const> sorted_layers, FrameBuffer& frame, std::uint64_t tx,
                    std::uint64_t ty);

// Composes the tiles tx_begin .. tx_end - 1 of tile row ty again, with the
// same bytes as composing each of them alone.
void composite_run(ColorPath path, std::span<const Layer* const> sorted_layers, FrameBuffer& frame,
                   std::uint64_t tx_begin, std::uint64_t tx_end, std::uint64_t ty);

}  // namespace canvas

}  // namespace qz::raster
