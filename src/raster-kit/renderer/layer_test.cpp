/*
 * Checks layers from key to cached bitmap. The first tests pin the hash value and show which
 * differences matches sees even where the hash does not. The next ones cover the tile list and the
 * mesh conversion to pixels. The last two run prepare_primitive through its three outcomes, Skip,
 * New and Reuse, with PrepareFixture holding the texture, generation and layer maps that a test
 * changes between calls.
 */
#include "raster-kit/renderer/layer.hpp"

#include <gtest/gtest.h>

#include "raster-kit/color/pixel.hpp"
#include "raster-kit/mesh/test_meshes.hpp"
#include "raster-kit/renderer/cpu_renderer.hpp"

namespace qz::raster {
namespace {

using testing::add_rect;
using testing::add_triangle;
using testing::kWhiteTexture;
using testing::vertex;

// The baseline mesh of the key tests: they change one thing in a copy, so a mismatch can come from
// that change alone.
PixelMesh small_triangle() {
  PixelMesh m{kWhiteTexture, {}, {}};
  add_triangle(m, vertex(1, 2, {1, 2, 3, 4}), vertex(5, 2, {1, 2, 3, 4}, 0.5f, 0), vertex(1, 6, {1, 2, 3, 4}, 0, 0.5f));
  return m;
}

TEST(IdentityHash, PinnedValue) {
  // From an independent script: FNV-1a over lowbias32-mixed words of rect
  // (1, 2, 5, 6), index 3, kind 0, value 0, generation 1, the three indexed
  // vertices and the index count:
  //   words = [bits(1.0), bits(2.0), bits(5.0), bits(6.0), 3, 0, 0, 0, 0, 1, 0,
  //            x, y, u, v, 0x04030201 per vertex ..., 3]
  const GenerationMap generations{{kWhiteTexture, 1}};
  // The 64-bit values enter as two words, low half first: index 3 gives 3, 0, then kind gives 0,
  // value 0, 0 and generation 1, 0. With 4 box words, 15 vertex words and the index count that
  // makes 27 words, and reordering them in hash_primitive changes the pinned value.
  const LayerKey key = identity::hash_primitive(3, {1, 2, 5, 6}, small_triangle(), generations);
  EXPECT_EQ(key.hash, 0x82729115u);
  EXPECT_EQ(key.generation, 1u);
  EXPECT_EQ(key.order, 3u);
}

TEST(LayerKey, MatchesComparesEveryFieldAsBits) {
  // Left empty, so the keys in this test all get generation 0 and differ just by what is passed to
  // the lambda.
  const GenerationMap generations;
  const auto key = [&](std::uint64_t index, LayerRect rect, PixelMesh m) {
    return identity::hash_primitive(index, rect, std::move(m), generations);
  };
  const LayerKey base = key(3, {1, 2, 5, 6}, small_triangle());
  EXPECT_TRUE(LayerKey::matches(base, key(3, {1, 2, 5, 6}, small_triangle())));
  EXPECT_FALSE(LayerKey::matches(base, key(4, {1, 2, 5, 6}, small_triangle())));  // same geometry, next index
  EXPECT_FALSE(LayerKey::matches(base, key(3, {1, 2, 5, 7}, small_triangle())));

  PixelMesh moved = small_triangle();
  moved.vertices[1].x = 6;
  EXPECT_FALSE(LayerKey::matches(base, key(3, {1, 2, 5, 6}, moved)));
  PixelMesh recoloured = small_triangle();
  recoloured.vertices[2].color[1] = 9;
  EXPECT_FALSE(LayerKey::matches(base, key(3, {1, 2, 5, 6}, recoloured)));
  PixelMesh extra = small_triangle();
  extra.vertices.push_back(vertex(0, 0, {}));  // not indexed: not hashed, but compared
  const LayerKey with_extra = key(3, {1, 2, 5, 6}, extra);
  EXPECT_EQ(with_extra.hash, base.hash);
  EXPECT_FALSE(LayerKey::matches(base, with_extra));

  // Comparing with == would give the opposite answer in both cases below: 0.0 equals -0.0, while a
  // NaN never equals itself, so a key with a NaN in its box could never be found again in the
  // cache.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(
      LayerKey::matches(key(0, {0.0f, 0, 1, 1}, small_triangle()), key(0, {-0.0f, 0, 1, 1}, small_triangle())));
  EXPECT_TRUE(LayerKey::matches(key(0, {nan, 0, 1, 1}, small_triangle()), key(0, {nan, 0, 1, 1}, small_triangle())));
}

TEST(Layer, CollectsTheTilesWithNonZeroPixels) {
  // A layer from frame (60, 0), 70 x 70: it spans tiles x 0..2, y 0..1.
  Layer layer = Layer::make(60, 0, 70, 70, 0);
  EXPECT_TRUE(layer.seen);
  EXPECT_TRUE(layer.fresh);
  layer.collect_tiles(4, 4);
  EXPECT_TRUE(layer.tiles.empty());  // all zero: never reaches the frame

  // The row is the frame y less y0 and the column the frame x less x0, here row 65 and column 4.
  // The test is on the whole word, so the value 1 counts as much as a visible colour.
  layer.pixels[(65 - 0) * 70 + (64 - 60)] = 1;                 // frame (64, 65): tile (1, 1)
  layer.pixels[(3 - 0) * 70 + (129 - 60)] = pack(0, 0, 0, 1);  // frame (129, 3): tile (2, 0)
  layer.pixels[(0 - 0) * 70 + (63 - 60)] = 0x100;              // frame (63, 0): tile (0, 0)
  layer.collect_tiles(4, 4);
  // The order is part of the expectation: tile rows from the top, and left to right within a row,
  // whatever order the pixels were set in.
  EXPECT_EQ(layer.tiles, (std::vector<std::uint32_t>{tile_entry(0, 0), tile_entry(2, 0), tile_entry(1, 1)}));
  // Tiles past the frame's tile counts are not listed.
  layer.collect_tiles(2, 1);
  // Two tile columns cut off (2, 0) and one tile row cuts off (1, 1). The three entries of the
  // previous call are gone because collect_tiles clears the list first.
  EXPECT_EQ(layer.tiles, (std::vector<std::uint32_t>{tile_entry(0, 0)}));
}

TEST(ConvertMesh, ScalesSwapsChannelsAndRewinds) {
  Mesh m{kWhiteTexture, {}, {}};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Listed against the accepted winding, then along it.
  add_triangle(m, vertex(0, 0, {1, 2, 3, 4}), vertex(0, 4, {1, 2, 3, 4}), vertex(4, 0, {1, 2, 3, 4}));
  add_triangle(m, vertex(0, 0, {1, 2, 3, 4}), vertex(4, 0, {1, 2, 3, 4}), vertex(0, 4, {1, 2, 3, 4}));
  m.vertices.push_back(vertex(nan, -3, {}));  // not indexed: still counts for the bounds, its NaN ignored
  const ConvertedMesh c = pipeline::convert_mesh(m, true, 2.0f);
  // The first triangle has its last two indices swapped, 0, 1, 2 to 0, 2, 1, while the second
  // keeps its order. The vertices themselves stay in place, so vertices[2] is still the corner at
  // x = 4, scaled to 8.
  EXPECT_EQ(c.mesh.indices, (std::vector<std::uint32_t>{0, 2, 1, 3, 4, 5}));
  EXPECT_EQ(c.mesh.vertices[2].x, 8.0f);
  EXPECT_EQ(c.mesh.vertices[0].color, (testing::Rgba{3, 2, 1, 4}));
  // The -6 is the unindexed vertex's y of -3 times 2; the indexed corners alone would give 0.
  EXPECT_EQ(c.bounds, (std::array<float, 4>{0, -6, 8, 8}));
  EXPECT_EQ(m.indices[1], 1u);  // the toolkit's mesh is unchanged
}

// context() builds a new FrameContext from the members on each call, so a change to generations or
// layers is seen by the next prepare_primitive.
struct PrepareFixture {
  TextureMap textures = testing::white_textures();
  GenerationMap generations{{kWhiteTexture, 1}};
  LayerCache layers;
  FrameContext context() const {
    return FrameContext{2, 2, {100, 100}, textures, generations, layers, ColorPath::Scalar, false, true, true};
  }
};

TEST(PreparePrimitive, SkipsWhatDrawsNothing) {
  PrepareFixture f;
  Mesh square{kWhiteTexture, {}, {}};
  add_rect(square, 10, 10, 20, 20, {9, 9, 9, 255});
  Mesh broken = square;
  broken.indices.push_back(0);
  Mesh out_of_range = square;
  out_of_range.indices[2] = 40;
  struct Case {
    const char* name;
    ClippedPrimitive primitive;
  };
  // Each case has one reason to be skipped. The mesh at 200 lies within its own clip of 500, so it
  // is the 100 x 100 surface that rules it out; the square spans x 10 to 20, left of a clip that
  // starts at 30.
  const Case cases[] = {
      {"paint callback", {{0, 0, 100, 100}, PaintCallback{}}},
      {"empty mesh", {{0, 0, 100, 100}, Mesh{kWhiteTexture, {}, {}}}},
      {"clip of zero width", {{5, 0, 5, 100}, square}},
      {"mesh left of the clip", {{30, 0, 60, 100}, square}},
      {"mesh outside the surface",
       {{0, 0, 500, 500},
        Mesh{kWhiteTexture, {0, 1, 2}, {vertex(200, 200, {}), vertex(210, 200, {}), vertex(200, 210, {})}}}},
      {"incomplete triple", {{0, 0, 100, 100}, broken}},
      {"index naming no vertex", {{0, 0, 100, 100}, out_of_range}},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(std::holds_alternative<Skip>(pipeline::prepare_primitive(f.context(), 0, c.primitive, 1.0f))) << c.name;
}

TEST(PreparePrimitive, RasterisesANewLayerOverItsPixelBoxAndReusesIt) {
  PrepareFixture f;
  Mesh m{kWhiteTexture, {}, {}};
  add_rect(m, 10.5f, 20.25f, 20, 30, {9, 9, 9, 255});
  // In pixels the rectangle is (21, 40.5)..(40, 60), the clip (0, 0)..(100, 54).
  const ClippedPrimitive primitive{{0, 0, 50, 27}, m};
  PrepareOutcome outcome = pipeline::prepare_primitive(f.context(), 5, primitive, 2.0f);
  ASSERT_TRUE(std::holds_alternative<New>(outcome));
  New& created = std::get<New>(outcome);
  // This refers into outcome, so the checks through it must come before the layer is moved into
  // the cache and outcome is assigned again.
  const Layer& layer = created.layer;
  EXPECT_EQ(layer.x0, 21u);
  EXPECT_EQ(layer.y0, 40u);
  EXPECT_EQ(layer.width, 19u);
  EXPECT_EQ(layer.height, 14u);
  EXPECT_EQ(layer.order, 5u);
  // Row 40's centre lies above 40.5; rows 41..53 are covered.
  for (std::uint64_t y = 0; y < 14; ++y)
    for (std::uint64_t x = 0; x < 19; ++x)
      ASSERT_EQ(layer.pixels[y * 19 + x], y == 0 ? 0u : pack(9, 9, 9, 255)) << x << "," << y;
  EXPECT_EQ(layer.tiles, (std::vector<std::uint32_t>{tile_entry(0, 0)}));

  // prepare_primitive hands back the key and layer without the test finding them cached by itself,
  // so they are inserted here to make the second call a hit.
  f.layers.emplace(std::move(created.key), std::move(created.layer));
  outcome = pipeline::prepare_primitive(f.context(), 5, primitive, 2.0f);
  ASSERT_TRUE(std::holds_alternative<Reuse>(outcome));
  EXPECT_EQ(std::get<Reuse>(outcome).x0, 21u);
  EXPECT_EQ(std::get<Reuse>(outcome).y0, 40u);
  // A new generation of the texture makes it another primitive.
  f.generations[kWhiteTexture] = 2;
  // The layer of generation 1 is still in the map, but its key no longer matches, so the outcome
  // is New although box, index and mesh are the same.
  EXPECT_TRUE(std::holds_alternative<New>(pipeline::prepare_primitive(f.context(), 5, primitive, 2.0f)));
}

}  // namespace
}  // namespace qz::raster
