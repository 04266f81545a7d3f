#pragma once
// Test-only builders of synthetic meshes in the toolkit's form: rectangles as
// the tessellator emits them (two triangles over a shared diagonal),
// triangles, and a white 1 x 1 texture that plain colours sample.

#include <array>
#include <cstdint>

#include "raster-kit/mesh/mesh.hpp"
#include "raster-kit/texture/texture.hpp"

namespace qz::raster::testing {

using Rgba = std::array<std::uint8_t, 4>;

inline constexpr TextureId kWhiteTexture{TextureKind::Managed, 0};

inline Vertex vertex(float x, float y, Rgba color, float u = 0.0f, float v = 0.0f) { return Vertex{x, y, u, v, color}; }

inline void add_triangle(Mesh& mesh, const Vertex& a, const Vertex& b, const Vertex& c) {
  const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
  mesh.vertices.insert(mesh.vertices.end(), {a, b, c});
  mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2});
}

// Corners 0 (x0, y0), 1 (x1, y0), 2 (x1, y1), 3 (x0, y1); triangles 0 1 2 and
// 0 2 3; texture coordinates from (u0, v0) at the first corner to (u1, v1).
inline void add_rect(Mesh& mesh, float x0, float y0, float x1, float y1, Rgba color, float u0 = 0.0f, float v0 = 0.0f,
                     float u1 = 0.0f, float v1 = 0.0f) {
  const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
  mesh.vertices.insert(mesh.vertices.end(), {vertex(x0, y0, color, u0, v0), vertex(x1, y0, color, u1, v0),
                                             vertex(x1, y1, color, u1, v1), vertex(x0, y1, color, u0, v1)});
  mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

inline ImageDelta white_image() { return ImageDelta{Image{1, 1, {0xFFFFFFFFu}}, std::nullopt, {}}; }

inline TextureMap white_textures() {
  TextureStore store;
  (void)store.apply_delta({{kWhiteTexture, white_image()}}, false);
  return store.textures;
}

}  // namespace qz::raster::testing
