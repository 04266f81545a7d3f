#pragma once
// Meshes as the UI toolkit tessellates them, and the mesh renderer that draws
// one mesh into a pixel surface, handing each triangle (or each pair that
// forms an axis-aligned rectangle) to the cheapest fill that gives its bytes.

#include <array>
#include <cstdint>
#include <vector>

#include "raster-kit/color/color_path.hpp"
#include "raster-kit/surface/pixel_surface.hpp"
#include "raster-kit/texture/texture.hpp"

namespace qz::raster {

// 20 bytes: position, normalised texture coordinate, premultiplied colour
// (R, G, B, A as the toolkit sends it; in the renderer's channel order once
// converted).
struct Vertex {
  float x = 0.0f;
  float y = 0.0f;
  float u = 0.0f;
  float v = 0.0f;
  std::array<std::uint8_t, 4> color{};
};
static_assert(sizeof(Vertex) == 20);

// The packed little-endian word of a vertex colour.
constexpr std::uint32_t packed(const std::array<std::uint8_t, 4>& c) noexcept {
  return std::uint32_t{c[0]} | (std::uint32_t{c[1]} << 8) | (std::uint32_t{c[2]} << 16) | (std::uint32_t{c[3]} << 24);
}

// Three 32-bit indices per triangle. The toolkit's mesh has positions in
// points; a PixelMesh is the renderer's copy with positions in pixels.
struct Mesh {
  TextureId texture;
  std::vector<std::uint32_t> indices;
  std::vector<Vertex> vertices;
};

using PixelMesh = Mesh;

struct ClipRect {
  float min_x = 0.0f;
  float min_y = 0.0f;
  float max_x = 0.0f;
  float max_y = 0.0f;
};

namespace mesh {

// Draws the mesh into the surface with the 8-bit set-up; (dx, dy) is added
// to every position, `clip` is in target pixels. Draws nothing when the
// mesh's texture is not in `textures`.
void render_mesh(ColorPath path, const TextureMap& textures, PixelSurface& surface, const ClipRect& clip,
                 const PixelMesh& mesh, float dx, float dy, bool fast_paths, bool rect_fast_path) noexcept;

// The same with the 2-bit set-up, for primitives over 4096 pixels.
void render_mesh_wide(ColorPath path, const TextureMap& textures, PixelSurface& surface, const ClipRect& clip,
                      const PixelMesh& mesh, float dx, float dy, bool fast_paths, bool rect_fast_path) noexcept;

}  // namespace mesh

namespace rect {

struct RectVertex {
  Point position;  // translated
  Point uv;
  std::uint32_t color = 0;
};

// Whether two consecutive triangles form one axis-aligned rectangle of one
// colour whose texture mapping grows (or stays) with both axes.
bool is_rect_pair(const std::array<float, 4>& bounds, const std::array<RectVertex, 3>& first,
                  const std::array<RectVertex, 3>& second) noexcept;

// The textured rectangle: rows of texels blended directly when texels map one
// to one onto pixel centres, else sampled per pixel.
void fill_rect(ColorPath path, PixelSurface& surface, const Texture& texture, const FillRequest& request) noexcept;

}  // namespace rect

}  // namespace qz::raster
