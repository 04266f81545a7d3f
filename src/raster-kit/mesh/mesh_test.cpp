/*
 * Draws small meshes into canvases held in memory and examines the resulting pixels. The first
 * tests cover which pixels are touched, which triangles are skipped and when drawing stops;
 * is_rect_pair is tested directly with hand-built corners. The later ones share a table of meshes
 * that reaches the different fills, and use it to compare vector paths with the scalar one, to
 * compare the two precisions, and to count allocations. Coverage is found by comparing with the
 * background, so a pixel drawn in exactly that colour would go unnoticed.
 */
#include "raster-kit/mesh/mesh.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "raster-kit/color/pixel.hpp"
#include "raster-kit/mesh/test_meshes.hpp"

namespace qz::raster {
namespace {

using testing::add_rect;
using testing::add_triangle;
using testing::kWhiteTexture;
using testing::Rgba;
using testing::vertex;

constexpr ColorPath kPaths[] = {ColorPath::Scalar, ColorPath::Sse41, ColorPath::Avx2};
constexpr std::uint32_t kBackground = 0xFF102030;  // opaque

// Owns the pixels that the surface from surface() draws into, so it must outlive that surface and
// keep its pixel vector at the same size and place.
struct Canvas {
  std::uint64_t width, height;
  std::vector<std::uint32_t> pixels;
  Canvas(std::uint64_t w, std::uint64_t h, std::uint32_t fill = kBackground)
      : width(w), height(h), pixels(w * h, fill) {}
  PixelSurface surface() { return PixelSurface::make(pixels, width, height); }
  std::uint32_t at(std::uint64_t x, std::uint64_t y) const { return pixels[y * width + x]; }
};

struct Options {
  bool fast_paths = true;
  bool rect_fast_path = true;
  bool wide = false;
};

// The default clip is far larger than any canvas here, so the surface size alone limits the
// drawing. The translation is zero, and positions are therefore canvas pixels.
Canvas draw(const Mesh& mesh, const TextureMap& textures, std::uint64_t w, std::uint64_t h,
            ColorPath path = ColorPath::Scalar, Options o = {}, ClipRect clip = {0, 0, 1e9f, 1e9f}) {
  Canvas c(w, h);
  PixelSurface s = c.surface();
  if (o.wide)
    mesh::render_mesh_wide(path, textures, s, clip, mesh, 0.0f, 0.0f, o.fast_paths, o.rect_fast_path);
  else
    mesh::render_mesh(path, textures, s, clip, mesh, 0.0f, 0.0f, o.fast_paths, o.rect_fast_path);
  return c;
}

// The pixels that differ from the background.
std::vector<std::pair<std::uint64_t, std::uint64_t>> touched(const Canvas& c) {
  // Collected row by row with x rising, the same order block() uses, so the two lists can be
  // compared directly.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (std::uint64_t y = 0; y < c.height; ++y)
    for (std::uint64_t x = 0; x < c.width; ++x)
      if (c.at(x, y) != kBackground) out.emplace_back(x, y);
  return out;
}

// The expected list for a filled rectangle; x1 and y1 are exclusive.
std::vector<std::pair<std::uint64_t, std::uint64_t>> block(std::uint64_t x0, std::uint64_t y0, std::uint64_t x1,
                                                           std::uint64_t y1) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (std::uint64_t y = y0; y < y1; ++y)
    for (std::uint64_t x = x0; x < x1; ++x) out.emplace_back(x, y);
  return out;
}

constexpr Rgba kRed{200, 0, 0, 255};

TEST(RenderMesh, DrawsNothingWithoutItsTexture) {
  Mesh m{TextureId{TextureKind::User, 5}, {}, {}};
  add_rect(m, 0, 0, 4, 4, kRed);
  // The map has a texture but not this one; the next line has no texture at all.
  EXPECT_TRUE(touched(draw(m, testing::white_textures(), 8, 8)).empty());
  EXPECT_TRUE(touched(draw(m, {}, 8, 8)).empty());
}

TEST(RenderMesh, IntegerClipBox) {
  Mesh m{kWhiteTexture, {}, {}};
  add_rect(m, -10, -10, 20, 20, kRed);
  // The clip opens outwards to 0..11 by 0..5 and is then cut to the 8-pixel width, so the partly
  // clipped first column and row are drawn in full.
  const Canvas c = draw(m, testing::white_textures(), 8, 8, ColorPath::Scalar, {}, {0.2f, 0.2f, 10.7f, 5.0f});
  EXPECT_EQ(touched(c), block(0, 0, 8, 5));
}

TEST(RenderMesh, RectangleCoverage) {
  struct Case {
    float x0, y0, x1, y1;
    std::uint64_t px0, py0, px1, py1;  // covered pixels, ends exclusive
  };
  const Case cases[] = {
      {2.5f, 1.0f, 6.5f, 3.0f, 3, 1, 7, 3},  // the centre on the left edge is out, on the right in
      {10.4f, 0.0f, 20.6f, 1.0f, 10, 0, 21, 1},
      {10.5f, 0.0f, 20.5f, 1.0f, 11, 0, 21, 1},
  };
  for (const Case& c : cases) {
    Mesh m{kWhiteTexture, {}, {}};
    add_rect(m, c.x0, c.y0, c.x1, c.y1, kRed);
    // The same edges go once through the rectangle fill and once through two triangle fills. Both
    // must cover the same pixels, or joining a pair would be visible.
    for (bool rect_fast_path : {true, false}) {
      const Canvas canvas = draw(m, testing::white_textures(), 24, 4, ColorPath::Scalar, {true, rect_fast_path});
      EXPECT_EQ(touched(canvas), block(c.px0, c.py0, c.px1, c.py1)) << c.x0 << " " << rect_fast_path;
      EXPECT_EQ(canvas.at(c.px0, c.py0), packed(kRed));
    }
  }
}

TEST(RenderMesh, SkipsTrianglesThatCannotBeDrawnAndGoesOn) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Mesh m{kWhiteTexture, {}, {}};
  add_triangle(m, vertex(0, 0, kRed), vertex(nan, 0, kRed), vertex(0, 4, kRed));
  add_triangle(m, vertex(0, 0, kRed), vertex(4, 0, kRed), vertex(0, inf, kRed));
  // All three points have y = 1, so the box has no height and the triangle is dropped for that,
  // not for a bad number.
  add_triangle(m, vertex(0, 1, kRed), vertex(4, 1, kRed), vertex(8, 1, kRed));  // on one line
  add_triangle(m, vertex(0, 0, kRed), vertex(4, 0, kRed), vertex(0, 4, kRed));
  const Canvas c = draw(m, testing::white_textures(), 8, 8);
  // Only the last triangle draws. Its slanted edge is x + y = 4, and the centres on or inside it
  // give 4 + 3 + 2 + 1 = 10 pixels.
  EXPECT_EQ(touched(c).size(), 10u);
}

TEST(RenderMesh, StopsAtAnIndexThatNamesNoVertex) {
  Mesh m{kWhiteTexture, {}, {}};
  add_triangle(m, vertex(0, 0, kRed), vertex(4, 0, kRed), vertex(0, 4, kRed));
  // Adds a full triple with the index 99, though there are three vertices, and then an incomplete
  // one. The first triangle must stay drawn.
  m.indices.insert(m.indices.end(), {0, 1, 99, 0, 1});
  EXPECT_EQ(touched(draw(m, testing::white_textures(), 8, 8)).size(), 10u);
}

TEST(RenderMesh, UniformColourReplacesWhenOpaqueAndBlendsOtherwise) {
  // Over white, alpha 254 lets 1/255 of the white through: one more per byte.
  for (const auto& [colour, want] : {std::pair{Rgba{10, 20, 30, 255}, pack(10, 20, 30, 255)},
                                     std::pair{Rgba{10, 20, 30, 254}, pack(11, 21, 31, 255)}}) {
    for (bool rect_fast_path : {true, false}) {
      Mesh m{kWhiteTexture, {}, {}};
      add_rect(m, 0, 0, 2, 2, colour);
      // A white canvas, because the part of the destination that shows through is what separates
      // alpha 254 from 255.
      Canvas c(2, 2, 0xFFFFFFFF);
      PixelSurface s = c.surface();
      mesh::render_mesh(ColorPath::Scalar, testing::white_textures(), s, {0, 0, 2, 2}, m, 0, 0, true, rect_fast_path);
      EXPECT_EQ(c.pixels, std::vector<std::uint32_t>(4, want)) << int{colour[3]};
    }
  }
}

TEST(RectPair, DetectsRectanglesOverEitherDiagonal) {
  using rect::RectVertex;
  // All vertices share colour 7 unless a case says otherwise; only equality matters here.
  const auto v = [](float x, float y, float u, float vv, std::uint32_t c = 7) {
    return RectVertex{{x, y}, {u, vv}, c};
  };
  // The box of the first triangle, as the renderer would pass it: min x, min y, max x, max y.
  const std::array<float, 4> bounds{0, 0, 4, 2};
  const RectVertex tl = v(0, 0, 0, 0), tr = v(4, 0, 1, 0), br = v(4, 2, 1, 1), bl = v(0, 2, 0, 1);
  struct Case {
    const char* name;
    std::array<RectVertex, 3> first, second;
    bool want;
  };
  const Case cases[] = {
      {"diagonal 0-3", {tl, tr, br}, {tl, br, bl}, true},
      {"diagonal 1-2", {tl, tr, bl}, {tr, br, bl}, true},
      {"constant uv",
       {v(0, 0, .5f, .5f), v(4, 0, .5f, .5f), v(4, 2, .5f, .5f)},
       {v(0, 0, .5f, .5f), v(4, 2, .5f, .5f), v(0, 2, .5f, .5f)},
       true},
      {"u falling with x",
       {v(0, 0, 1, 0), v(4, 0, 0, 0), v(4, 2, 0, 1)},
       {v(0, 0, 1, 0), v(4, 2, 0, 1), v(0, 2, 1, 1)},
       false},
      {"one colour different", {tl, tr, br}, {tl, br, v(0, 2, 0, 1, 8)}, false},
      {"same triangle twice", {tl, tr, br}, {tl, tr, br}, false},
      {"not on the corners", {tl, tr, br}, {tl, br, v(1, 2, 0, 1)}, false},
      {"sharing an edge, not a diagonal", {tl, tr, br}, {tl, tr, bl}, false},
  };
  // The refused cases fail at different points. The same triangle twice never reaches the bottom
  // left corner, while the two sharing an edge do cover all four corners and fail only on the
  // diagonal.
  for (const Case& c : cases) EXPECT_EQ(rect::is_rect_pair(bounds, c.first, c.second), c.want) << c.name;
}

// A 32 x 16 texture whose red byte is 8 times the column.
ImageDelta ramp_image() {
  // The last column holds 8 * 31 = 248, so red still fits in its byte. Green holds the row, which
  // shows up a vertical offset too.
  Image img{32, 16, {}};
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 32; ++x) img.pixels.push_back(pack(8 * x, y, 0, 255));
  return {std::move(img), std::nullopt, {TextureFilter::Linear, TextureFilter::Linear, TextureWrap::ClampToEdge, 0}};
}

TEST(TexturedRect, CopiesTexelsOneToOneAndSamplesOtherwise) {
  const TextureId ramp{TextureKind::User, 1};
  TextureStore store;
  ASSERT_TRUE(store.apply_delta({{ramp, ramp_image()}}, false));
  const Rgba white{255, 255, 255, 255};
  // With a shift of 0.3 the edges still round to pixels 10 and 42, and the negative start distance
  // is raised to 0. The samples then begin on a texel centre, so both shifts must give the texels
  // unchanged.
  for (float shift : {0.0f, 0.3f}) {
    Mesh m{ramp, {}, {}};
    add_rect(m, 10 + shift, 10, 42 + shift, 26, white, 0, 0, 1, 1);
    for (ColorPath path : kPaths) {
      if (!usable(path)) continue;
      const Canvas c = draw(m, store.textures, 48, 32, path);
      EXPECT_EQ(touched(c), block(10, 10, 42, 26));
      for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) ASSERT_EQ(c.at(10 + x, 10 + y), pack(8 * x, y, 0, 255)) << shift;
    }
  }
  // 0.7 pixel to the right the first centre lies 0.3 texel past a texel
  // centre: the linear filter mixes 0.7 of texel k with 0.3 of texel k + 1,
  // red 8k + 2.4, which becomes 8k + 2.
  Mesh m{ramp, {}, {}};
  // The left edge 10.7 rounds to pixel 11, whose left side is 0.3 pixel inside the rectangle.
  add_rect(m, 10.7f, 10, 42.7f, 26, white, 0, 0, 1, 1);
  const Canvas c = draw(m, store.textures, 48, 32);
  EXPECT_EQ(touched(c), block(11, 10, 43, 26));
  // Stops before column 31: with clamping it has no right neighbour to mix with and stays 248, not
  // 250.
  for (std::uint32_t k = 0; k < 31; ++k) EXPECT_EQ(channel(c.at(11 + k, 12), 0), 8 * k + 2) << k;
}

// The table every path and both precisions are checked over.
std::vector<Mesh> mesh_table(const TextureId& ramp) {
  std::vector<Mesh> table;
  // Builds one mesh with the given function and appends it; the white texture is used unless
  // another is named.
  const auto add = [&](auto build, TextureId id = kWhiteTexture) {
    Mesh m{id, {}, {}};
    build(m);
    table.push_back(std::move(m));
  };
  // Edges off the pixel grid, but on quarters. Opaque white texels and one opaque colour lead to
  // the opaque fill.
  add([](Mesh& m) { add_rect(m, 1.25f, 2.5f, 37.75f, 11.0f, {30, 60, 90, 255}); });
  add([](Mesh& m) { add_rect(m, 0, 0, 47, 31, {30, 60, 90, 128}); });
  add([](Mesh& m) { add_rect(m, 3, 3, 40, 20, {100, 120, 140, 0}); });  // additive: alpha 0
  add([](Mesh& m) {
    // Three different opaque colours over one texel, for the opaque gradient fill. The next entry
    // has lower alphas and takes the blending one.
    add_triangle(m, vertex(2, 1, {255, 0, 0, 255}), vertex(45, 7, {0, 255, 0, 255}), vertex(9, 30, {0, 0, 255, 255}));
  });
  add([](Mesh& m) {
    add_triangle(m, vertex(2, 1, {200, 0, 0, 200}), vertex(45, 7, {0, 99, 0, 99}), vertex(9, 30, {0, 0, 0, 0}));
  });
  add([](Mesh& m) {
    // One translucent colour on a single triangle: the solid blend without a partner to form a
    // rectangle.
    add_triangle(m, vertex(0.5f, 0.5f, {40, 40, 40, 77}), vertex(30.25f, 2, {40, 40, 40, 77}),
                 vertex(4, 29.75f, {40, 40, 40, 77}));
  });
  // 32 by 16 texels on 32 by 16 pixels at whole positions, so the rectangle fill can take texel
  // rows directly.
  add([](Mesh& m) { add_rect(m, 4, 2, 36, 18, {255, 255, 255, 255}, 0, 0, 1, 1); }, ramp);
  // A scaled and tinted texture range that goes past v = 1, so each pixel has to be sampled and
  // the edge clamping is reached.
  add([](Mesh& m) { add_rect(m, 4.5f, 2.25f, 44.5f, 30.5f, {200, 150, 100, 220}, 0.1f, 0.2f, 0.9f, 1.3f); }, ramp);
  add(
      [](Mesh& m) {
        // Colour and texture coordinates both vary, which leaves only the general fill even with
        // fast paths on.
        add_triangle(m, vertex(1, 1, {255, 255, 255, 255}, -0.2f, 0), vertex(46, 3, {9, 200, 30, 180}, 1.4f, 0.1f),
                     vertex(20, 31, {50, 50, 250, 250}, 0.5f, 1.2f));
      },
      ramp);
  // This entry must stay last: the test of the two precisions leaves out the final entry of the
  // table.
  add([](Mesh& m) {
    // A fan of random triangles in both windings with random colours.
    std::mt19937 rng(99);
    // The ranges reach 4 pixels beyond each side of the 48 by 32 canvas, so some triangles need
    // clipping.
    std::uniform_real_distribution<float> x(-4.0f, 52.0f), y(-4.0f, 36.0f);
    const auto colour = [&] {
      const auto a = static_cast<std::uint8_t>(rng() % 256);
      // A channel is drawn from 0 to a, which keeps the colour premultiplied. With a = 0 the
      // modulus is 1 and the channel is 0.
      return Rgba{static_cast<std::uint8_t>(rng() % (a + 1u)), static_cast<std::uint8_t>(rng() % (a + 1u)),
                  static_cast<std::uint8_t>(rng() % (a + 1u)), a};
    };
    for (int k = 0; k < 40; ++k)
      add_triangle(m, vertex(x(rng), y(rng), colour()), vertex(x(rng), y(rng), colour()),
                   vertex(x(rng), y(rng), colour()));
  });
  return table;
}

// Re-winds like the frame pipeline's conversion, so that every triangle
// draws.
Mesh rewound(Mesh m) {
  // Works on a copy of the mesh and changes the indices only; the vertices stay as they were.
  for (std::size_t i = 0; i + 3 <= m.indices.size(); i += 3) {
    const Vertex& a = m.vertices[m.indices[i]];
    const Vertex& b = m.vertices[m.indices[i + 1]];
    const Vertex& c = m.vertices[m.indices[i + 2]];
    // Swaps the last two indices of a triangle wound the other way. For (0,0), (0,4), (4,0) the
    // test is 16 > 0, and the order becomes (0,0), (4,0), (0,4). A triangle without area gives
    // equality and is left alone.
    if ((c.x - a.x) * (b.y - a.y) > (c.y - a.y) * (b.x - a.x)) std::swap(m.indices[i + 1], m.indices[i + 2]);
  }
  return m;
}

TEST(RenderMesh, EveryPathAndOptionWritesTheScalarBytes) {
  const TextureId ramp{TextureKind::User, 1};
  TextureStore store;
  ASSERT_TRUE(store.apply_delta({{ramp, ramp_image()}, {kWhiteTexture, testing::white_image()}}, false));
  const std::vector<Mesh> table = mesh_table(ramp);
  for (std::size_t n = 0; n < table.size(); ++n) {
    const Mesh m = rewound(table[n]);
    // The sets are all shortcuts, no rectangles, the general fill alone, and all shortcuts with
    // the wide set-up.
    for (const Options o :
         {Options{}, Options{true, false, false}, Options{false, false, false}, Options{true, true, true}}) {
      // The expected pixels are drawn with the same options as the vector path. The test therefore
      // does not claim that different options give equal bytes.
      const Canvas want = draw(m, store.textures, 48, 32, ColorPath::Scalar, o);
      // Without this, two untouched canvases would match and the comparison would prove nothing.
      EXPECT_FALSE(touched(want).empty()) << n;
      for (ColorPath path : {ColorPath::Sse41, ColorPath::Avx2}) {
        if (!usable(path)) continue;
        EXPECT_EQ(draw(m, store.textures, 48, 32, path, o).pixels, want.pixels)
            << "mesh " << n << " path " << static_cast<int>(path) << " options " << o.fast_paths << o.rect_fast_path
            << o.wide;
      }
    }
  }
}

TEST(RenderMesh, BothPrecisionsAgreeOnQuarterPixelPositions) {
  const TextureId ramp{TextureKind::User, 1};
  TextureStore store;
  ASSERT_TRUE(store.apply_delta({{ramp, ramp_image()}, {kWhiteTexture, testing::white_image()}}, false));
  const std::vector<Mesh> table = mesh_table(ramp);
  // The random fan lies off the quarter-pixel grid; the others on it.
  for (std::size_t n = 0; n + 1 < table.size(); ++n) {
    const Mesh m = rewound(table[n]);
    // Rectangle joining is off, because that fill does not use the sub-pixel bits and would make
    // the comparison pass without testing them. Quarter positions are exact with two fraction bits
    // as well as with eight.
    EXPECT_EQ(draw(m, store.textures, 48, 32, ColorPath::Scalar, {true, false, true}).pixels,
              draw(m, store.textures, 48, 32, ColorPath::Scalar, {true, false, false}).pixels)
        << n;
  }
}

TEST(RenderMesh, AllocatesNothing) {
  const TextureId ramp{TextureKind::User, 1};
  TextureStore store;
  ASSERT_TRUE(store.apply_delta({{ramp, ramp_image()}, {kWhiteTexture, testing::white_image()}}, false));
  std::vector<Mesh> table = mesh_table(ramp);
  Canvas c(48, 32);
  PixelSurface s = c.surface();
  // Counting starts after the store, the table and the canvas have been built, so only the drawing
  // itself is measured.
  base::testing::AllocationScope scope;
  // The translation by 0.5 and -0.25 shifts the whole table, and the meshes are drawn without
  // re-winding.
  for (const Mesh& m : table)
    mesh::render_mesh(best_color_path(), store.textures, s, {0, 0, 48, 32}, m, 0.5f, -0.25f, true, true);
  EXPECT_EQ(scope.allocations(), 0u);
}

}  // namespace
}  // namespace qz::raster
