/*
 * Builds cache keys for clipped primitives and the layers stored under them. hash_primitive folds
 * the box, list index, texture, generation and indexed vertices into a 32-bit hash, then moves the
 * mesh into the key, where matches settles hash collisions by comparing the full contents. A layer
 * starts in make with a pixel buffer of exactly its own size. collect_tiles scans those pixels to
 * list the frame tiles they touch, so the list holds for the pixels as they were at that call.
 */
#include "raster-kit/renderer/layer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/check.hpp"

namespace qz::raster {
namespace {

constexpr std::uint32_t bits(float f) noexcept { return std::bit_cast<std::uint32_t>(f); }

struct Fnv {
  std::uint32_t h = 0x811c9dc5u;
  void word(std::uint32_t w) noexcept { h = (h ^ identity::mix(w)) * 0x01000193u; }
  void wide(std::uint64_t v) noexcept {
    word(static_cast<std::uint32_t>(v));
    word(static_cast<std::uint32_t>(v >> 32));
  }
};

// Vertex is five 4-byte words without padding, so comparing the bytes of two
// vertex arrays compares every word as bits.
static_assert(sizeof(Vertex) == 5 * sizeof(std::uint32_t));

bool same_vertices(const std::vector<Vertex>& a, const std::vector<Vertex>& b) noexcept {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Vertex)) == 0);
}

}  // namespace

// The scalar fields come first and the vertices last, so a different order, generation or box ends
// the comparison before an array is read.
bool LayerKey::matches(const LayerKey& a, const LayerKey& b) noexcept {
  return a.order == b.order && a.generation == b.generation && bits(a.rect.lo_x) == bits(b.rect.lo_x) &&
         bits(a.rect.lo_y) == bits(b.rect.lo_y) && bits(a.rect.hi_x) == bits(b.rect.hi_x) &&
         bits(a.rect.hi_y) == bits(b.rect.hi_y) && a.mesh.texture == b.mesh.texture &&
         a.mesh.indices == b.mesh.indices && same_vertices(a.mesh.vertices, b.mesh.vertices);
}

Layer Layer::make(std::uint64_t x0, std::uint64_t y0, std::uint64_t width, std::uint64_t height, std::uint64_t order) {
  return make(x0, y0, width, height, order, PixelBuffer(width * height));
}

Layer Layer::make(std::uint64_t x0, std::uint64_t y0, std::uint64_t width, std::uint64_t height, std::uint64_t order,
                  PixelBuffer pixels) {
  QZ_CHECK(pixels.size() == width * height, "layer pixels of the wrong size");
  Layer layer;
  layer.pixels = std::move(pixels);
  layer.tiles.reserve(kReservedTilesPerLayer);
  layer.x0 = x0;
  layer.y0 = y0;
  layer.width = width;
  layer.height = height;
  layer.order = order;
  layer.seen = true;
  layer.fresh = true;
  return layer;
}

void Layer::collect_tiles(std::uint64_t tiles_x, std::uint64_t tiles_y) {
  tiles.clear();
  const auto ceil_div = [](std::uint64_t a) { return a / kTileSize + (a % kTileSize != 0 ? 1 : 0); };
  const std::uint64_t tx_begin = std::min(tiles_x, x0 / kTileSize);
  // Rounding up keeps a partly covered last tile: x0 = 60 and width = 70 end at 130, which gives
  // 3, so tiles 0 to 2 are scanned.
  const std::uint64_t tx_end = std::min(tiles_x, ceil_div(x0 + width));
  const std::uint64_t ty_begin = y0 / kTileSize;
  const std::uint64_t ty_end = std::min(tiles_y, ceil_div(y0 + height));
  for (std::uint64_t ty = ty_begin; ty < ty_end; ++ty) {
    // Cutting the tile to the layer's box keeps fy - y0 from wrapping below zero and the scan
    // inside the layer's rows.
    const std::uint64_t fy0 = std::max(ty * kTileSize, y0), fy1 = std::min(ty * kTileSize + kTileSize, y0 + height);
    for (std::uint64_t tx = tx_begin; tx < tx_end; ++tx) {
      const std::uint64_t fx0 = std::max(tx * kTileSize, x0), fx1 = std::min(tx * kTileSize + kTileSize, x0 + width);
      bool found = false;
      // The break below leaves just the inner loop; testing found here ends the row scan as well.
      for (std::uint64_t fy = fy0; fy < fy1 && !found; ++fy) {
        const std::uint32_t* row = pixels.data() + (fy - y0) * width;
        for (std::uint64_t fx = fx0; fx < fx1; ++fx) {
          if (row[fx - x0] != 0) {
            found = true;
            break;
          }
        }
      }
      if (found) tiles.push_back(tile_entry(tx, ty));
    }
  }
}

namespace identity {

LayerKey hash_primitive(std::uint64_t index, const LayerRect& rect, PixelMesh mesh, const GenerationMap& generations) {
  const auto found = generations.find(mesh.texture);
  // A texture without an entry counts as generation 0, the same as one recorded with 0.
  const std::uint64_t generation = found == generations.end() ? 0 : found->second;
  Fnv f;
  f.word(bits(rect.lo_x));
  f.word(bits(rect.lo_y));
  f.word(bits(rect.hi_x));
  f.word(bits(rect.hi_y));
  f.wide(index);
  f.word(static_cast<std::uint32_t>(mesh.texture.kind));
  f.wide(mesh.texture.value);
  f.wide(generation);
  // Vertices are hashed in index order, not the index values, so a mesh with renumbered vertices
  // can give an equal hash; matches tells the two apart.
  for (const std::uint32_t i : mesh.indices) {
    // The frame pipeline skips meshes with such indices before hashing.
    if (i >= mesh.vertices.size()) continue;
    const Vertex& v = mesh.vertices[i];
    f.word(bits(v.x));
    f.word(bits(v.y));
    f.word(bits(v.u));
    f.word(bits(v.v));
    f.word(packed(v.color));
  }
  f.word(static_cast<std::uint32_t>(mesh.indices.size()));
  return LayerKey{std::move(mesh), rect, index, generation, f.h};
}

}  // namespace identity

}  // namespace qz::raster
