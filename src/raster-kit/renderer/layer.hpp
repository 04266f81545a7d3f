#pragma once
// Layers: each clipped primitive rasterised once into a bitmap of exactly its
// pixel box, cached under an identity key built from everything that decides
// its pixels (box, place in the list, texture and its generation, indices and
// vertices), with the list of 64 x 64 frame tiles where it has pixels.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "raster-kit/mesh/mesh.hpp"
#include "raster-kit/surface/pixel_buffer.hpp"
#include "raster-kit/texture/texture.hpp"

namespace qz::raster {

constexpr std::uint64_t kTileSize = 64;
// A layer is at most this many pixels a side (256 MiB at the limit).
constexpr std::uint64_t kMaxLayerSide = 8192;
// Beyond this many pixels (layer or vertex bounds) the coarse set-up keeps
// the fixed-point arithmetic in range.
constexpr std::uint64_t kFineSetupLimit = 4096;
// Room reserved in each layer's tile list at creation.
constexpr std::size_t kReservedTilesPerLayer = 64;

struct LayerRect {
  float lo_x = 0.0f;
  float lo_y = 0.0f;
  float hi_x = 0.0f;
  float hi_y = 0.0f;
};

struct LayerKey {
  PixelMesh mesh;
  LayerRect rect;
  std::uint64_t order = 0;
  std::uint64_t generation = 0;
  std::uint32_t hash = 0;

  // All fields but the hash equal, floats compared as bits (0.0 and -0.0
  // differ, equal NaNs match).
  static bool matches(const LayerKey& a, const LayerKey& b) noexcept;
};

// A tile list entry: tx in the low 16 bits, ty in the high 16 bits.
constexpr std::uint32_t tile_entry(std::uint64_t tx, std::uint64_t ty) noexcept {
  return static_cast<std::uint32_t>(tx | (ty << 16));
}

struct Layer {
  PixelBuffer pixels;                // width * height, premultiplied
  std::vector<std::uint32_t> tiles;  // tiles holding a non-zero pixel
  std::uint64_t x0 = 0;
  std::uint64_t y0 = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t order = 0;
  bool seen = false;
  bool fresh = false;

  // A zeroed layer with `seen` and `fresh` on and an empty tile list.
  static Layer make(std::uint64_t x0, std::uint64_t y0, std::uint64_t width, std::uint64_t height, std::uint64_t order);
  // The same over zeroed pixels of exactly width * height taken elsewhere.
  static Layer make(std::uint64_t x0, std::uint64_t y0, std::uint64_t width, std::uint64_t height, std::uint64_t order,
                    PixelBuffer pixels);

  void collect_tiles(std::uint64_t tiles_x, std::uint64_t tiles_y);
};

struct LayerKeyHash {
  std::size_t operator()(const LayerKey& key) const noexcept { return key.hash; }
};
struct LayerKeyMatch {
  bool operator()(const LayerKey& a, const LayerKey& b) const noexcept { return LayerKey::matches(a, b); }
};
using LayerCache = std::unordered_map<LayerKey, Layer, LayerKeyHash, LayerKeyMatch>;

namespace identity {

// The lowbias32 integer mix used on every hashed word.
constexpr std::uint32_t mix(std::uint32_t m) noexcept {
  m ^= m >> 16;
  m *= 0x7feb352du;
  m ^= m >> 15;
  m *= 0x846ca68bu;
  m ^= m >> 16;
  return m;
}

// FNV-1a over mixed 32-bit words of the primitive; takes the mesh.
LayerKey hash_primitive(std::uint64_t index, const LayerRect& rect, PixelMesh mesh, const GenerationMap& generations);

}  // namespace identity

}  // namespace qz::raster
