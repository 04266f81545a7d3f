/*
 * Exercises the renderer from whole frames down to tile composition and the pixel pool. Output
 * owns the caller's pixels and is kept between calls, so tests can observe both what a frame draws
 * and what it leaves alone. Expected colours are worked out by hand or by integer arithmetic,
 * while larger frames are compared between colour paths. Cache behaviour is read from the
 * renderer's own state after a frame: new_layers, tile_flags and the layer count. Textures go up
 * with a renderer's first frame, and later frames depend on the store keeping them.
 */
#include "raster-kit/renderer/cpu_renderer.hpp"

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

// Scalar stands first so that its result becomes the reference for the others. Tests pass over
// paths this processor cannot run.
constexpr ColorPath kPaths[] = {ColorPath::Scalar, ColorPath::Sse41, ColorPath::Avx2};

// The default clip reaches far past the test surfaces, so the rectangle itself and the surface
// edge decide what is drawn.
ClippedPrimitive rect(float x0, float y0, float x1, float y1, Rgba colour, ClipRect clip = {0, 0, 1e6f, 1e6f}) {
  Mesh m{kWhiteTexture, {}, {}};
  add_rect(m, x0, y0, x1, y1, colour);
  return {clip, std::move(m)};
}

// A new renderer holds no textures, so its first frame has to carry this delta for plain
// rectangles to show.
TextureDelta upload_white() { return TextureDelta{{{kWhiteTexture, testing::white_image()}}, {}}; }

struct Output {
  std::uint64_t width, height;
  std::vector<std::uint32_t> pixels;
  Output(std::uint64_t w, std::uint64_t h, std::uint32_t fill) : width(w), height(h), pixels(w * h, fill) {}
  std::uint32_t at(std::uint64_t x, std::uint64_t y) const { return pixels[y * width + x]; }
  void render(CpuRenderer& r, const std::vector<ClippedPrimitive>& frame, const TextureDelta& delta = {},
              float ppp = 1.0f) {
    // The surface refers to the vector's own memory, so what the renderer writes appears in pixels
    // without copying back.
    PixelSurface s = PixelSurface::make(pixels, width, height);
    const auto done = r.render(s, frame, delta, ppp);
    // ASSERT returns from this helper alone; after a failure the calling test still runs on.
    ASSERT_TRUE(done) << message(done.error());
  }
};

// Counts the tiles that have the given bit set, whatever their other bits.
std::size_t count_flags(const CpuRenderer& r, std::uint8_t bit) {
  return static_cast<std::size_t>(
      std::count_if(r.tile_flags.begin(), r.tile_flags.end(), [bit](std::uint8_t f) { return (f & bit) != 0; }));
}

TEST(CpuRenderer, ChoosesItsColourPathFromTheProcessor) {
  const CpuRenderer r = CpuRenderer::make(true);
  EXPECT_EQ(r.color_path, best_color_path());
  EXPECT_TRUE(r.bgra);
  EXPECT_TRUE(r.fast_paths);
  EXPECT_TRUE(r.rect_fast_path);
  EXPECT_TRUE(r.layers.empty());
  EXPECT_EQ(r.textures.generation_counter, 0u);
}

TEST(CpuRenderer, SmallFramesMatchHandComputedPixels) {
  for (ColorPath path : kPaths) {
    if (!usable(path)) continue;
    // bgra on: red (200, 0, 0) is stored as bytes 0, 0, 200.
    CpuRenderer r = CpuRenderer::make(true, path);
    // White and opaque, so pixels outside both squares show whether the renderer leaves uncovered
    // output alone.
    Output out(8, 8, 0xFFFFFFFF);
    // An opaque red square and a half-transparent blue one over it.
    out.render(r, {rect(0, 0, 4, 4, {200, 0, 0, 255}), rect(2, 2, 6, 6, {0, 0, 128, 128})}, upload_white());
    for (std::uint64_t y = 0; y < 8; ++y) {
      for (std::uint64_t x = 0; x < 8; ++x) {
        const bool red = x < 4 && y < 4, blue = x >= 2 && x < 6 && y >= 2 && y < 6;
        // Colours are premultiplied. Blue (0, 0, 128, 128) over white keeps 255 * 127 / 255 = 127
        // of each channel, so stored blue and alpha become 128 + 127 = 255 and the other two 127.
        std::uint32_t want = 0xFFFFFFFF;  // untouched output
        if (red && blue)
          want = pack(128, 0, 100, 255);  // 200 * 127 / 255 = 99.6
        else if (red)
          want = pack(0, 0, 200, 255);
        else if (blue)
          want = pack(255, 127, 127, 255);  // blue over the white output
        ASSERT_EQ(out.at(x, y), want) << x << "," << y << " path " << static_cast<int>(path);
      }
    }
  }
}

TEST(CpuRenderer, ScalesPointsToPixels) {
  CpuRenderer r = CpuRenderer::make(false);
  Output out(8, 8, 0);
  // At 2 pixels per point the corners (1, 1) and (2, 3) land on (2, 2) and (4, 6).
  out.render(r, {rect(1, 1, 2, 3, {1, 2, 3, 255})}, upload_white(), 2.0f);
  for (std::uint64_t y = 0; y < 8; ++y)
    for (std::uint64_t x = 0; x < 8; ++x)
      ASSERT_EQ(out.at(x, y), (x >= 2 && x < 4 && y >= 2 && y < 6) ? pack(1, 2, 3, 255) : 0u) << x << "," << y;
}

// A text-like atlas: glyph coverage as premultiplied white (a, a, a, a),
// uploaded once and drawn as quads mapped one texel to one pixel.
constexpr TextureId kFont{TextureKind::Managed, 1};

ImageDelta atlas_image() {
  Image img{8, 8, {}};
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 8; ++x) {
      // Neighbouring texels differ by 37 across and 91 down, modulo 256, so sampling one texel off
      // would change the result. Texel (5, 1) holds 185 + 91 - 256 = 20.
      const std::uint32_t a = (x * 37 + y * 91) % 256;
      img.pixels.push_back(pack(a, a, a, a));
    }
  // Without a patch position the delta carries a whole image, here 8 x 8.
  return {std::move(img), std::nullopt, {TextureFilter::Linear, TextureFilter::Linear, TextureWrap::ClampToEdge, 0}};
}

ClippedPrimitive glyphs(Rgba tint) {
  Mesh m{kFont, {}, {}};
  // Glyph cell (0, 0)..(4, 4) of the atlas at (10, 3), cell (4, 2)..(8, 8) at (15, 1).
  add_rect(m, 10, 3, 14, 7, tint, 0, 0, 0.5f, 0.5f);
  // On the 8-texel atlas, u from 0.5 to 1 spans 4 texels over 4 pixels and v from 0.25 to 1 spans
  // 6 over 6. Pixel centres then meet texel centres, so linear filtering returns single texels.
  add_rect(m, 15, 1, 19, 7, tint, 0.5f, 0.25f, 1, 1);
  return {{0, 0, 1e6f, 1e6f}, std::move(m)};
}

TEST(CpuRenderer, DrawsTextFromAnAtlas) {
  const Rgba tint{255, 200, 0, 255};
  const std::uint32_t background = pack(20, 40, 60, 255);
  CpuRenderer r = CpuRenderer::make(false);
  Output out(24, 8, 0);
  TextureDelta delta = upload_white();
  delta.set.emplace_back(kFont, atlas_image());
  out.render(r, {rect(0, 0, 24, 8, {20, 40, 60, 255}), glyphs(tint)}, delta);
  // Reference: each texel (a, a, a, a) tinted by rounding a * t / 255 by
  // integer division, then over the background.
  const auto over = [&](std::uint32_t a) {
    // Adds a half before dividing, all in integers: (2x + 255) / 510 is x / 255 rounded to
    // nearest. For 20 * 200 = 4000 it gives 8255 / 510 = 16, as 15.69 rounds to.
    const auto round = [](std::uint32_t x) { return (2 * x + 255) / 510; };
    std::uint32_t out_pixel = 0;
    const std::uint32_t s[4] = {round(a * 255), round(a * 200), round(a * 0), round(a * 255)};
    for (unsigned k = 0; k < 4; ++k)
      out_pixel |= std::min<std::uint32_t>(255, s[k] + round(channel(background, k) * (255 - s[3]))) << (8 * k);
    return out_pixel;
  };
  for (std::uint64_t y = 0; y < 8; ++y) {
    for (std::uint64_t x = 0; x < 24; ++x) {
      std::uint32_t want = background;
      if (x >= 10 && x < 14 && y >= 3 && y < 7) want = over(((x - 10) * 37 + (y - 3) * 91) % 256);
      // The offsets 4 and 2 are the cell's corner in the atlas. Pixel (15, 1) therefore expects
      // texel (4, 2), whose value is (148 + 182) % 256 = 74.
      if (x >= 15 && x < 19 && y >= 1 && y < 7) want = over(((x - 15 + 4) * 37 + (y - 1 + 2) * 91) % 256);
      ASSERT_EQ(out.at(x, y), want) << x << "," << y;
    }
  }
}

// A frame typical of an editor at 200 x 150: panels, buttons with clip
// rectangles, gradients, text and a textured image.
std::vector<ClippedPrimitive> editor_frame(int variant) {
  std::vector<ClippedPrimitive> frame;
  frame.push_back(rect(0, 0, 200, 150, {24, 26, 30, 255}));
  // The seed is fixed, so calls with different variants agree in everything but the text mesh.
  std::mt19937 rng(5);
  for (int k = 0; k < 12; ++k) {
    const float x = static_cast<float>(rng() % 180), y = static_cast<float>(rng() % 130);
    const auto a = static_cast<std::uint8_t>(rng() % 256);
    // The colour channels never exceed alpha, as premultiplied colours require. The clip cuts the
    // button at the left, right and bottom: x + 2 lies inside x + 0.5, x + 25 inside x + 30.5, and
    // y + 12 inside y + 14.
    frame.push_back(rect(x + 0.5f, y + 0.25f, x + 30.5f, y + 14, {static_cast<std::uint8_t>(a / 2), a, a, a},
                         {x + 2, y, x + 25, y + 12}));
  }
  Mesh gradient{kWhiteTexture, {}, {}};
  add_triangle(gradient, vertex(10, 140, {255, 0, 0, 255}), vertex(190, 100, {0, 255, 0, 255}),
               vertex(60, 20, {0, 0, 255, 200}));
  frame.push_back({{0, 0, 200, 150}, std::move(gradient)});
  ClippedPrimitive text = glyphs({230, 230, 230, 255});
  // Moving one vertex changes the text primitive's mesh and nothing else in the frame, so a
  // following frame mixes cached layers with a new one.
  std::get<Mesh>(text.primitive).vertices[0].x += static_cast<float>(variant);
  frame.push_back(std::move(text));
  Mesh image{kFont, {}, {}};
  add_rect(image, 120, 90, 170.5f, 131, {255, 255, 255, 255}, 0.1f, 0, 0.9f, 1);
  frame.push_back({{100, 80, 160, 140}, std::move(image)});
  // The renderer skips this entry, though it still takes up an index in the list.
  frame.push_back({{0, 0, 10, 10}, PaintCallback{}});
  return frame;
}

TEST(CpuRenderer, EveryColourPathWritesTheScalarBytes) {
  std::vector<std::vector<std::uint32_t>> results;
  for (ColorPath path : kPaths) {
    if (!usable(path)) continue;
    CpuRenderer r = CpuRenderer::make(false, path);
    Output out(200, 150, pack(1, 2, 3, 4));
    TextureDelta delta = upload_white();
    delta.set.emplace_back(kFont, atlas_image());
    out.render(r, editor_frame(0), delta);
    // Copied now, because the second frame is blended into the same output.
    std::vector<std::uint32_t> both = out.pixels;
    // Sends no delta: the textures come from the first upload, and the unchanged primitives from
    // the layer cache.
    out.render(r, editor_frame(3));
    both.insert(both.end(), out.pixels.begin(), out.pixels.end());
    results.push_back(std::move(both));
  }
  // Here k numbers the paths that were run, which may differ from their positions in kPaths.
  for (std::size_t k = 1; k < results.size(); ++k) EXPECT_EQ(results[k], results[0]) << "path " << k;
}

// Random primitives with coordinates, clip rectangles and texture
// coordinates far outside the surface, infinite or NaN, and broken meshes:
// every path must stay inside its arrays (the sanitizer builds watch) and
// all paths must still agree.
std::vector<ClippedPrimitive> hostile_frame(std::mt19937& rng) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Half of the cases are extreme: NaN, an infinity, plus or minus 1e30, or up to about 2e12. The
  // default stays near the surface, from -20.0 to 119.9.
  const auto coordinate = [&]() -> float {
    switch (rng() % 10) {
      case 0: return nan;
      case 1: return rng() % 2 == 0 ? inf : -inf;
      case 2: return (rng() % 2 == 0 ? 1.0f : -1.0f) * 1e30f;
      case 3: return static_cast<float>(rng() % 2000) * 1e9f;
      default: return static_cast<float>(static_cast<int>(rng() % 1400) - 200) / 10.0f;
    }
  };
  const auto byte = [&] { return static_cast<std::uint8_t>(rng() % 256); };
  std::vector<ClippedPrimitive> frame;
  const std::size_t count = 1 + rng() % 8;
  for (std::size_t p = 0; p < count; ++p) {
    if (rng() % 12 == 0) {
      frame.push_back({{0, 0, 50, 50}, PaintCallback{}});
      continue;
    }
    Mesh m{rng() % 3 == 0 ? kFont : kWhiteTexture, {}, {}};
    // May be 0, which gives a mesh without vertices unless a rectangle is added below.
    const std::size_t vertices = rng() % 12;
    for (std::size_t v = 0; v < vertices; ++v) {
      const bool sane = rng() % 3 != 0;
      const float x = sane ? static_cast<float>(rng() % 1000) / 10.0f : coordinate();
      const float y = sane ? static_cast<float>(rng() % 900) / 10.0f : coordinate();
      m.vertices.push_back(Vertex{x,
                                  y,
                                  sane ? static_cast<float>(rng() % 300) / 100.0f - 1.0f : coordinate(),
                                  sane ? static_cast<float>(rng() % 300) / 100.0f - 1.0f : coordinate(),
                                  {byte(), byte(), byte(), byte()}});
    }
    // No vertices means no indices, which also keeps the modulo below from dividing by zero. One
    // time in eight the count is one past a multiple of three, which well_formed refuses.
    const std::size_t indices = vertices == 0 ? 0 : 3 * (rng() % 10) + (rng() % 8 == 0 ? 1 : 0);
    // About one index in twenty is drawn from a range 3 wider than the vertex list, so it may
    // point past the end.
    for (std::size_t i = 0; i < indices; ++i)
      m.indices.push_back(static_cast<std::uint32_t>(rng() % (vertices + (rng() % 20 == 0 ? 3 : 0))));
    if (rng() % 2 == 0)
      add_rect(m, coordinate(), coordinate(), coordinate(), coordinate(), {byte(), byte(), byte(), 255});
    const ClipRect clip =
        rng() % 2 == 0 ? ClipRect{0, 0, 200, 200} : ClipRect{coordinate(), coordinate(), coordinate(), coordinate()};
    frame.push_back({clip, std::move(m)});
  }
  return frame;
}

TEST(CpuRenderer, HostileFramesStayInBoundsAndAgreeOnEveryPath) {
  std::mt19937 rng(424242);
  for (int round = 0; round < 150; ++round) {
    // Built once per round, outside the loop over paths, so that every path is given the same two
    // frames.
    const std::vector<ClippedPrimitive> frames[2] = {hostile_frame(rng), hostile_frame(rng)};
    const float ppp = round % 3 == 0 ? 1.5f : 1.0f;
    std::vector<std::uint32_t> reference;
    for (ColorPath path : kPaths) {
      if (!usable(path)) continue;
      CpuRenderer r = CpuRenderer::make(round % 2 == 0, path);
      Output out(96, 80, pack(3, 2, 1, 200));
      TextureDelta delta = upload_white();
      ImageDelta atlas = atlas_image();
      // Wrap repeats every three rounds and the filter every two, so six rounds pass through every
      // pairing of the two.
      atlas.options.wrap = static_cast<TextureWrap>(round % 3);
      atlas.options.magnification = static_cast<TextureFilter>(round % 2);
      delta.set.emplace_back(kFont, std::move(atlas));
      out.render(r, frames[0], delta, ppp);
      std::vector<std::uint32_t> both = out.pixels;
      // The second frame meets the first one's cache and pool, so dropped and recycled buffers are
      // covered too.
      out.render(r, frames[1], {}, ppp);
      both.insert(both.end(), out.pixels.begin(), out.pixels.end());
      // The first path to run supplies the reference; the rest are held to its bytes for both
      // frames.
      if (reference.empty())
        reference = std::move(both);
      else
        ASSERT_EQ(both, reference) << "round " << round << " path " << static_cast<int>(path);
    }
  }
}

TEST(CpuRenderer, AnUnchangedFrameComposesNothingButIsPresentedAgain) {
  CpuRenderer r = CpuRenderer::make(false);
  Output out(200, 150, 0);
  TextureDelta delta = upload_white();
  delta.set.emplace_back(kFont, atlas_image());
  out.render(r, editor_frame(0), delta);
  EXPECT_TRUE(r.resized);
  EXPECT_GT(r.new_layers, 0u);
  const std::vector<std::uint32_t> first = out.pixels;
  // The renderer's own buffer is kept apart from the output, to show below that the second frame
  // did not change it.
  const std::vector<std::uint32_t> composed(r.frame.pixels.begin(), r.frame.pixels.end());

  // A new, zeroed output holds nothing of the first frame, so equality at the end means that
  // everything was presented again.
  Output again(200, 150, 0);
  again.render(r, editor_frame(0));
  EXPECT_FALSE(r.resized);
  EXPECT_EQ(r.new_layers, 0u);
  EXPECT_EQ(count_flags(r, kTileDirty), 0u);
  // The background panel covers the whole 200 x 150 surface, so all 4 x 3 = 12 tiles are covered.
  EXPECT_EQ(count_flags(r, kTileCovered), r.tile_flags.size());
  EXPECT_EQ(std::vector<std::uint32_t>(r.frame.pixels.begin(), r.frame.pixels.end()), composed);
  EXPECT_EQ(again.pixels, first);  // a fresh output receives every covered tile
}

TEST(CpuRenderer, AOnePrimitiveChangeRecomposesOnlyTheTilesItTouches) {
  // 256 x 128: 4 x 2 tiles. A background and two small squares, one in tile
  // (0, 0) and one in tile (3, 1).
  const auto frame = [](Rgba second) {
    return std::vector<ClippedPrimitive>{rect(0, 0, 256, 128, {9, 9, 9, 255}), rect(10, 10, 20, 20, {200, 0, 0, 255}),
                                         rect(200, 70, 250, 120, second)};
  };
  CpuRenderer r = CpuRenderer::make(false);
  Output out(256, 128, 0);
  out.render(r, frame({0, 200, 0, 255}), upload_white());
  EXPECT_EQ(r.new_layers, 3u);
  // Only the colour of the last square differs, which is enough to miss the cache: the old layer
  // vanishes and a new one takes its place in the same tile.
  out.render(r, frame({0, 0, 200, 255}));
  EXPECT_EQ(r.new_layers, 1u);
  std::vector<std::uint8_t> want(8, kTileCovered);
  // Row 1, column 3 in a grid 4 wide is index 7. The square from (200, 70) to (250, 120) lies
  // wholly inside that tile, which spans 192 to 256 by 64 to 128.
  want[1 * 4 + 3] = kTileCovered | kTileDirty;
  EXPECT_EQ(r.tile_flags, want);
  EXPECT_EQ(out.at(225, 100), pack(0, 0, 200, 255));
  EXPECT_EQ(out.at(15, 15), pack(200, 0, 0, 255));
}

TEST(Canvas, ARunOfTilesComposesAsTileAfterTile) {
  // Layers over parts of a 200 x 70 frame: one listing all tiles of its box,
  // one with zero pixels in some of the tiles it spans.
  std::vector<Layer> layers;
  layers.push_back(Layer::make(0, 0, 200, 70, 0));
  // Mixes opaque and translucent pixels, so a blend done twice or left out would show in the
  // bytes.
  for (std::size_t i = 0; i < layers[0].pixels.size(); ++i) layers[0].pixels[i] = pack(9, 8, 7, i % 3 == 0 ? 255 : 100);
  layers.push_back(Layer::make(30, 10, 150, 50, 1));
  // Layer columns 100 to 149 are frame columns 130 to 179, inside tile column 2. The layer's box
  // also touches columns 0 and 1, where its pixels stay zero.
  for (std::uint64_t y = 0; y < 50; ++y)
    for (std::uint64_t x = 100; x < 150; ++x) layers[1].pixels[y * 150 + x] = pack(50, 0, 60, 128);
  for (Layer& l : layers) l.collect_tiles(4, 2);
  // Guards the premise of the test: the layer spans three tile columns but lists one, so the run
  // has to blend it over tiles it does not list.
  ASSERT_EQ(layers[1].tiles, (std::vector<std::uint32_t>{tile_entry(2, 0)}));
  const std::vector<const Layer*> sorted{&layers[0], &layers[1]};
  FrameBuffer one{PixelBuffer(200 * 70), 200, 70, 199, 69};
  FrameBuffer run{PixelBuffer(200 * 70), 200, 70, 199, 69};
  for (std::uint64_t tx = 0; tx < 4; ++tx) canvas::composite_tile(ColorPath::Scalar, sorted, one, tx, 0);
  canvas::composite_run(ColorPath::Scalar, sorted, run, 0, 4, 0);
  EXPECT_TRUE(std::equal(one.pixels.begin(), one.pixels.end(), run.pixels.begin()));
  // Frame (150, 15): the opaque (9, 8, 7) under (50, 0, 60, 128).
  EXPECT_EQ(one.pixels[15 * 200 + 150], pack(54, 4, 63, 255));
  EXPECT_EQ(one.pixels[64 * 200], 0u);  // tile row 1 was not composed
}

TEST(PixelPool, HandsBackZeroedBuffersWithinItsLimit) {
  PixelPool pool;
  pool.set_limit(100);
  PixelBuffer a(60);
  // Non-zero content makes it visible later whether take clears a recycled buffer.
  std::fill(a.begin(), a.end(), 7u);
  pool.give(std::move(a));
  pool.give(PixelBuffer(50));  // over the limit: dropped
  EXPECT_EQ(pool.kept_pixels(), 60u);
  const PixelBuffer small = pool.take(10);  // would waste too much: a new one
  EXPECT_EQ(small.capacity(), 10u);
  // Asking for 40 is close enough to 60 for the kept buffer to be used. Its size shrinks to the
  // request while its capacity shows where it came from.
  const PixelBuffer reused = pool.take(40);
  EXPECT_EQ(reused.capacity(), 60u);
  EXPECT_EQ(reused.size(), 40u);
  EXPECT_TRUE(std::all_of(reused.begin(), reused.end(), [](std::uint32_t p) { return p == 0; }));
  EXPECT_EQ(pool.kept_pixels(), 0u);
}

TEST(CpuRenderer, LayersOnReusedBuffersDrawAsOnFreshOnes) {
  // Frame 2 drops frame 1's full-size layer into the pool; frame 3's layers
  // are drawn on it.
  const std::vector<ClippedPrimitive> third{rect(0, 0, 90, 70, {0, 0, 0, 0}), rect(3, 3, 50, 40, {10, 20, 30, 40})};
  CpuRenderer reused = CpuRenderer::make(false);
  Output out(96, 80, pack(1, 2, 3, 255));
  out.render(reused, {rect(0, 0, 96, 80, {200, 0, 0, 255})}, upload_white());
  // One row shorter than before, so the key differs and the first layer's buffer goes to the pool.
  out.render(reused, {rect(0, 0, 96, 79, {0, 200, 0, 255})});
  EXPECT_GT(reused.spare_pixels.kept_pixels(), 0u);
  // Output is never cleared, so the fresh renderer has to start from the same pixels for the
  // comparison to mean anything.
  Output fresh_out = out;
  out.render(reused, third);
  CpuRenderer fresh = CpuRenderer::make(false);
  fresh_out.render(fresh, third, upload_white());
  EXPECT_EQ(out.pixels, fresh_out.pixels);
}

TEST(CpuRenderer, AVanishedPrimitiveLeavesItsTilesDirtyForOneFrame) {
  CpuRenderer r = CpuRenderer::make(false);
  Output out(128, 64, pack(7, 7, 7, 7));
  out.render(r, {rect(10, 10, 20, 20, {200, 0, 0, 255}), rect(70, 10, 80, 20, {0, 200, 0, 255})}, upload_white());
  // The second square is missing now. Its tile was covered only by that layer, which still marks
  // it as covered and dirty before being erased.
  out.render(r, {rect(10, 10, 20, 20, {200, 0, 0, 255})});
  EXPECT_EQ(r.tile_flags, (std::vector<std::uint8_t>{kTileCovered, kTileCovered | kTileDirty}));
  EXPECT_EQ(r.layers.size(), 1u);
  // Tile (1, 0) was composed to transparent black, which leaves the output
  // as it was.
  EXPECT_EQ(r.frame.pixels[15 * 128 + 75], 0u);
  EXPECT_EQ(out.at(75, 15), pack(0, 200, 0, 255));
  // Nothing lists tile (1, 0) any longer, so both of its bits are gone and draw_tiles passes over
  // it.
  out.render(r, {rect(10, 10, 20, 20, {200, 0, 0, 255})});
  EXPECT_EQ(r.tile_flags, (std::vector<std::uint8_t>{kTileCovered, 0}));
}

TEST(CpuRenderer, TileGridAndSizeChanges) {
  CpuRenderer r = CpuRenderer::make(false);
  // One pixel past a tile edge, so the second tile column is a single pixel wide.
  Output out(65, 64, 0);
  const std::vector<ClippedPrimitive> frame{rect(0, 0, 65, 64, {1, 1, 1, 255}), rect(64, 0, 65, 64, {200, 0, 0, 255})};
  out.render(r, frame, upload_white());
  EXPECT_EQ(r.tiles_x, 2u);
  EXPECT_EQ(r.tiles_y, 1u);
  EXPECT_EQ(out.at(64, 63), pack(200, 0, 0, 255));
  out.render(r, frame);
  EXPECT_EQ(r.new_layers, 0u);
  // One pixel wider: the cache is emptied and every primitive drawn again.
  Output wider(66, 64, 0);
  wider.render(r, frame);
  EXPECT_TRUE(r.resized);
  EXPECT_EQ(r.new_layers, 2u);
  // The rectangles end at x = 65, so the added column is covered by no layer and keeps the
  // output's fill.
  EXPECT_EQ(wider.at(65, 0), 0u);
}

TEST(CpuRenderer, InsertingAtTheFrontDrawsEveryLaterPrimitiveAgain) {
  CpuRenderer r = CpuRenderer::make(false);
  Output out(64, 64, 0);
  std::vector<ClippedPrimitive> frame{rect(1, 1, 5, 5, {1, 0, 0, 255}), rect(6, 6, 9, 9, {2, 0, 0, 255})};
  out.render(r, frame, upload_white());
  // A primitive's index goes into its key. The two old squares move from 0 and 1 to 1 and 2 and
  // miss the cache, which makes three new layers while the two old ones are dropped.
  frame.insert(frame.begin(), rect(30, 30, 40, 40, {3, 0, 0, 255}));
  out.render(r, frame);
  EXPECT_EQ(r.new_layers, 3u);
  EXPECT_EQ(r.layers.size(), 3u);
}

TEST(CpuRenderer, ATextureFreedInItsUploadDeltaServesOnlyThatFrame) {
  CpuRenderer r = CpuRenderer::make(false);
  Output out(16, 16, 0);
  TextureDelta delta = upload_white();
  // Freed and uploaded in one delta: the upload is applied before drawing and the release comes
  // after composing.
  delta.free.push_back(kWhiteTexture);
  out.render(r, {rect(0, 0, 4, 4, {5, 6, 7, 255})}, delta);
  EXPECT_EQ(out.at(1, 1), pack(5, 6, 7, 255));
  EXPECT_TRUE(r.textures.textures.empty());
  EXPECT_TRUE(r.textures.generations.empty());
  // Next frame the primitive hashes with generation 0 and draws nothing.
  Output next(16, 16, 0);
  next.render(r, {rect(0, 0, 4, 4, {5, 6, 7, 255})});
  EXPECT_EQ(r.new_layers, 1u);
  EXPECT_EQ(next.at(1, 1), 0u);
  EXPECT_EQ(r.frame.pixels[1 * 16 + 1], 0u);
}

TEST(CpuRenderer, LayersUpTo8192PixelsWide) {
  CpuRenderer r = CpuRenderer::make(false);
  // The surface may be up to 16384 wide, so 8200 is accepted and the limit met here is the one on
  // a layer's side.
  Output out(8200, 2, 0);
  // The second rectangle would need a layer 8193 wide. It is skipped without an error, and the
  // rest of the frame is drawn.
  out.render(r, {rect(0, 0, 8192, 1, {1, 2, 3, 255}), rect(0, 1, 8193, 2, {4, 5, 6, 255})}, upload_white());
  EXPECT_EQ(r.layers.size(), 1u);
  EXPECT_EQ(out.at(8191, 0), pack(1, 2, 3, 255));
  EXPECT_EQ(out.at(0, 1), 0u);
  EXPECT_EQ(out.at(8192, 0), 0u);
}

TEST(CpuRenderer, RefusesWhatWouldNotFitBeforeAllocating) {
  struct Case {
    std::uint64_t width, height, pixel_count;
    std::string message;
  };
  // The cases cover a side over the limit, a pixel count over it with both sides allowed (8193 *
  // 8192 = 67117056), and a product of 2^64, which wraps to 0 in 64 bits and must be caught by the
  // sides. In the last the size is fine but the output is one pixel short.
  const Case cases[] = {
      {16385, 1, 0,
       "surface of 16385 x 1 pixels is larger than the renderer allows (16384 pixels a side, 67108864 "
       "pixels in all)"},
      {8193, 8192, 0,
       "surface of 8193 x 8192 pixels is larger than the renderer allows (16384 pixels a side, "
       "67108864 pixels in all)"},
      {1ull << 32, 1ull << 32, 0,
       "surface of 4294967296 x 4294967296 pixels is larger than the renderer allows "
       "(16384 pixels a side, 67108864 pixels in all)"},
      {10, 10, 99, "output surface holds 99 pixels, but a 10 x 10 frame needs 100"},
  };
  for (const Case& c : cases) {
    CpuRenderer r = CpuRenderer::make(false);
    std::vector<std::uint32_t> pixels(c.pixel_count);
    const std::vector<ClippedPrimitive> frame{rect(0, 0, 4, 4, {1, 1, 1, 255})};
    const TextureDelta delta = upload_white();
    PixelSurface s = PixelSurface::make(pixels, c.width, c.height);
    // Opened after the inputs are built and read before the error text is made, so the count
    // belongs to render alone.
    base::testing::AllocationScope scope;
    const auto done = r.render(s, frame, delta, 1.0f);
    const std::size_t allocations = scope.allocations();
    ASSERT_FALSE(done);
    EXPECT_EQ(message(done.error()), c.message);
    EXPECT_EQ(allocations, 0u) << c.message;
    EXPECT_TRUE(r.frame.pixels.empty());
    EXPECT_TRUE(r.textures.textures.empty());
  }
}

TEST(CpuRenderer, RefusesATextureDeltaTheStoreCannotApplyAndChangesNothing) {
  CpuRenderer r = CpuRenderer::make(false);
  Output out(16, 16, 0);
  out.render(r, {rect(0, 0, 4, 4, {5, 6, 7, 255})}, upload_white());
  const std::vector<std::uint8_t> flags = r.tile_flags;
  // A 2 x 1 patch for a 1 x 1 texture. The delta also asks to free that texture, which must not
  // happen when its upload is refused.
  TextureDelta bad{{{kWhiteTexture, ImageDelta{Image{2, 1, {1, 2}}, PatchPosition{0, 0}, {}}}}, {kWhiteTexture}};
  PixelSurface s = PixelSurface::make(out.pixels, 16, 16);
  // The primitive list is empty on purpose: had the frame been processed, the cached layer would
  // have vanished and the tile flags changed.
  const auto done = r.render(s, {}, bad, 1.0f);
  ASSERT_FALSE(done);
  EXPECT_EQ(message(done.error()),
            "patch of 2 x 1 at (0, 0) reaches past the end of texture Managed(0), which is 1 x 1");
  EXPECT_EQ(r.textures.generation_counter, 1u);
  EXPECT_TRUE(r.textures.textures.contains(kWhiteTexture));
  EXPECT_EQ(r.layers.size(), 1u);
  EXPECT_EQ(r.tile_flags, flags);
}

TEST(CpuRendererDeathTest, StopsOnBrokenPreconditions) {
  // Builds everything anew inside the call, because a death test runs its statement in a separate
  // process.
  const auto render_with = [](float ppp) {
    CpuRenderer r = CpuRenderer::make(false);
    std::vector<std::uint32_t> pixels(4);
    PixelSurface s = PixelSurface::make(pixels, 2, 2);
    (void)r.render(s, {}, {}, ppp);
  };
  EXPECT_DEATH(render_with(0.0f), "assertion failed: pixels_per_point > 0.0");
  // NaN is not above 0, so the same check stops it.
  EXPECT_DEATH(render_with(std::numeric_limits<float>::quiet_NaN()), "assertion failed: pixels_per_point > 0.0");
  std::vector<std::uint32_t> pixels(4);
  // An empty surface is stopped where it is made, so it never gets as far as render.
  EXPECT_DEATH((void)PixelSurface::make(pixels, 0, 2), "assertion failed: width > 0");
  EXPECT_DEATH((void)PixelSurface::make(pixels, 2, 0), "assertion failed: height > 0");
}

}  // namespace
}  // namespace qz::raster
