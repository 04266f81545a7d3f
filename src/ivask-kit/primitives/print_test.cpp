// Print images, their levels, the PNG limits, the atlas and the product
// mark. PNG fixtures are encoded here with libpng from pixel patterns.

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <csetjmp>

#include "ivask-kit/primitives/artwork.hpp"
#include "ivask-kit/primitives/print.hpp"
#include "ivask-kit/shell/heading.hpp"
#include "ivask-kit/testing/recorded.hpp"

namespace qz::ivask {
namespace {

struct Encoded {
  std::vector<std::uint8_t> bytes;
};
// libpng hands over the file in pieces, so they are appended in order to the Encoded passed to
// png_set_write_fn.
void append(png_structp p, png_bytep data, png_size_t n) {
  auto* e = static_cast<Encoded*>(png_get_io_ptr(p));
  e->bytes.insert(e->bytes.end(), data, data + n);
}
// The bytes go straight into a vector, so there is nothing to flush.
void flush(png_structp) {}

// The tests fill this by position, as in {2, 2, PNG_COLOR_TYPE_RGB}, so the order of the fields
// matters.
struct PngSpec {
  std::uint32_t width;
  std::uint32_t height;
  int color_type = PNG_COLOR_TYPE_RGBA;
  int bit_depth = 8;
  bool interlaced = false;
};

// Pixel (x, y) has channel c = (x + 3y + 50c) mod 256 (16-bit: the same in the high byte).
bool encode_into(const PngSpec& s, Encoded& out, std::vector<std::uint8_t>& row) {
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  // libpng reports an error by jumping back here. The output and row vectors belong to the caller,
  // so the jump skips no vector destructor in this function.
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, &info);
    return false;
  }
  png_set_write_fn(p, &out, append, flush);
  png_set_compression_level(p, 1);
  png_set_IHDR(p, info, s.width, s.height, s.bit_depth, s.color_type,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The palette has to be set before png_write_info, because PNG puts it ahead of the image data.
  if (s.color_type == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[2] = {{10, 20, 30}, {200, 100, 50}};
    png_set_PLTE(p, info, palette, 2);
  }
  png_write_info(p, info);
  // Adam7 takes seven passes. libpng wants all rows again in each one and picks the pixels that
  // belong to that pass.
  const int passes = s.interlaced ? png_set_interlace_handling(p) : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (std::uint32_t y = 0; y < s.height; ++y) {
      const std::size_t channels = png_get_channels(p, info);
      const std::size_t bytes_per = static_cast<std::size_t>(s.bit_depth) / 8;
      // Palette rows stay zero, so all their pixels use entry 0, which is (10, 20, 30).
      row.assign(png_get_rowbytes(p, info), 0);
      if (s.color_type != PNG_COLOR_TYPE_PALETTE)
        for (std::uint32_t x = 0; x < s.width; ++x)
          for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t b = 0; b < bytes_per; ++b)
              row[(x * channels + c) * bytes_per + b] = static_cast<std::uint8_t>(x + 3 * y + 50 * c);
      png_write_row(p, row.data());
    }
  }
  png_write_end(p, info);
  png_destroy_write_struct(&p, &info);
  return true;
}
std::vector<std::uint8_t> encode(const PngSpec& s) {
  Encoded out;
  std::vector<std::uint8_t> row;
  EXPECT_TRUE(encode_into(s, out, row));
  return out.bytes;
}

// The colour is the same throughout, since the level tests look at sizes and not at pixels.
qw::ColorImage solid(std::uint32_t w, std::uint32_t h) {
  return {w, h, std::vector<qw::Color32>(std::size_t{w} * h, qw::kWhite)};
}

TEST(PrintImage, LevelsStepWhileTheImageIsDenserThanTheScreen) {
  auto ctx = testing::make_context();
  (void)ctx->run(testing::frame_at(0), [&](qw::Context& c) {
    auto print = PrintImage::make("print", 1, solid(136, 136));
    EXPECT_EQ(print->level_for(c, 136.0f / 85.0f), 0);  // 1.6: the full image
    EXPECT_EQ(print->level_for(c, 136.0f / 80.0f), 1);  // 1.7: 68
    // Density goes 6.8, 3.4, 1.7 and then 0.85, which is three halvings.
    EXPECT_EQ(print->level_for(c, 6.8f), 3);            // 68, 34, 17
    ASSERT_TRUE(print->level(3));
    EXPECT_EQ(print->level(3)->width, 17u);
    auto wide = PrintImage::make("wide", 2, solid(256, 96));
    // Far denser than three halvings can cure, so the level stops at the maximum: 96 goes to 48,
    // 24 and 12.
    EXPECT_EQ(wide->level_for(c, 1000.0f), 3);
    EXPECT_EQ(wide->level(3)->height, 12u);
    auto odd = PrintImage::make("odd", 3, solid(30, 15));
    // 15 rows cannot be halved evenly, so the full image is used whatever the density.
    EXPECT_EQ(odd->level_for(c, 1000.0f), 0);
    EXPECT_EQ(odd->level_for(c, std::nanf("")), 0);
  });
}

TEST(PrintImage, LevelTexturesAreUploadedOncePerLevel) {
  auto ctx = testing::make_context();
  auto print = PrintImage::make("print", 9, solid(64, 64));
  qw::TextureId first = qw::TextureId::font_atlas(), again = first, full = first;
  auto out = ctx->run(testing::frame_at(0), [&](qw::Context& c) {
    // 2.0 and 2.5 both pass the 1.65 threshold once and halve to 1.0 and 1.25, so they share level
    // 1. 1.0 stays at level 0, which makes two uploads, the 32-wide one first.
    first = PrintImage::level_texture(*print, c, 2.0f);
    again = PrintImage::level_texture(*print, c, 2.5f);
    full = PrintImage::level_texture(*print, c, 1.0f);
  });
  EXPECT_EQ(first, again);
  EXPECT_NE(first, full);
  EXPECT_EQ(out.textures.set.size(), 2u);
  EXPECT_EQ(out.textures.set[0].image->width, 32u);
}

TEST(PrintImage, DownsampleAveragesTwoByTwoWithHalvesGoingUp) {
  qw::ColorImage in{2, 2, {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 1, 0, 0}}};
  const auto out = PrintImage::downsample(in);
  ASSERT_EQ(out.pixels.size(), 1u);
  // Red sums to 10, a mean of 2.5, and (10 + 2) >> 2 gives 3. Green sums to 1, and (1 + 2) >> 2
  // gives 0.
  EXPECT_EQ(out.pixels[0].r, 3);
  EXPECT_EQ(out.pixels[0].g, 0);
}

TEST(PrintImage, PngOfEightBitColourLoadsOthersDoNot) {
  const auto rgba = encode({3, 2});
  auto print = PrintImage::from_png({0, 0, "print", rgba});
  ASSERT_TRUE(print);
  EXPECT_EQ(print->image().width, 3u);
  // Pixel (1, 1): straight (4, 54, 104, 154), premultiplied.
  EXPECT_EQ(print->image().pixels[4], qw::Color32::from_unmultiplied(4, 54, 104, 154));
  const auto rgb = encode({2, 2, PNG_COLOR_TYPE_RGB});
  auto opaque = PrintImage::from_png({0, 0, "rgb", rgb});
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->image().pixels[0], qw::Color32::opaque(0, 50, 100));
  const auto palette = encode({4, 4, PNG_COLOR_TYPE_PALETTE});
  auto expanded = PrintImage::from_png({0, 0, "palette", palette});
  ASSERT_TRUE(expanded);
  EXPECT_EQ(expanded->image().pixels[0], qw::Color32::opaque(10, 20, 30));
  // 16-bit and grey images are readable PNGs, but they are refused rather than converted.
  EXPECT_FALSE(PrintImage::from_png({0, 0, "deep", encode({2, 2, PNG_COLOR_TYPE_RGBA, 16})}));
  EXPECT_FALSE(PrintImage::from_png({0, 0, "grey", encode({2, 2, PNG_COLOR_TYPE_GRAY})}));
  // Half of the file lacks its last chunk, so the image cannot be read to the end.
  std::vector<std::uint8_t> broken(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(rgba.size() / 2));
  EXPECT_FALSE(PrintImage::from_png({0, 0, "broken", broken}));
  EXPECT_FALSE(PrintImage::from_png({0, 0, "empty", {}}));
}

TEST(PrintImage, PngSizeLimits) {
  // 4096 × 1024 is exactly 4,194,304 pixels, so both limits are inclusive.
  EXPECT_TRUE(PrintImage::from_png({0, 0, "wide", encode({4096, 1024, PNG_COLOR_TYPE_RGB})}));
  EXPECT_FALSE(PrintImage::from_png({0, 0, "too wide", encode({4097, 1, PNG_COLOR_TYPE_RGB})}));
  // Both sides are allowed here, but 2049 × 2048 is 4,196,352 pixels, 2048 too many.
  EXPECT_FALSE(PrintImage::from_png({0, 0, "too many", encode({2049, 2048, PNG_COLOR_TYPE_RGB})}));
}

TEST(PrintImage, RowsModeKeepsTheFirstRowsOfAPlainImage) {
  const auto png = encode({4, 6});
  auto top = PrintImage::from_png({1, 2, "top", png});
  ASSERT_TRUE(top);
  EXPECT_EQ(top->image().height, 2u);
  // Index 4 is the start of the second row in an image 4 wide, so x = 0 and y = 1 give 3, 53, 103
  // and 153.
  EXPECT_EQ(top->image().pixels[4], qw::Color32::from_unmultiplied(3, 53, 103, 153));
  // The row count must lie between 1 and the image height; 0 and 7 fall just outside for a height
  // of 6.
  EXPECT_FALSE(PrintImage::from_png({1, 0, "none", png}));
  EXPECT_FALSE(PrintImage::from_png({1, 7, "more", png}));
  EXPECT_FALSE(PrintImage::from_png({1, 2, "interlaced", encode({4, 6, PNG_COLOR_TYPE_RGBA, 8, true})}));
}

TEST(Atlas, CellsAreCutWithTheirInsetAndBadCellsGiveNone) {
  auto ctx = testing::make_context();
  // An atlas holds a span and decodes at its first paint_cell, so these bytes must live until
  // then.
  const auto png = encode({8, 4, PNG_COLOR_TYPE_RGB});
  Atlas grid{{0, 0, "grid", png}, 2, 1, {}, {}};
  Atlas single{{0, 0, "single", png}, 1, 1, {}, {}};
  const auto broken_png = std::vector<std::uint8_t>{1, 2, 3};
  Atlas broken{{0, 0, "broken", broken_png}, 1, 1, {}, {}};
  // 2^33 × 2^33 is 2^66, too large for 64 bits, so the grid is refused before the source is
  // decoded.
  Atlas huge{{0, 0, "huge", png}, std::uint64_t{1} << 33, std::uint64_t{1} << 33, {}, {}};
  (void)ctx->run(testing::frame_at(0), [&](qw::Context& c) {
    const auto whole = atlas::paint_cell(single, c, 0, 0, 1);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->uv, (qw::Rect{{0, 0}, {1, 1}}));
    const auto second = atlas::paint_cell(grid, c, 1, 1, 1);
    ASSERT_TRUE(second);
    // Cell 1 covers x 4 to 8 and y 0 to 4. An inset of 1 leaves 5 to 7 and 1 to 3, divided by the
    // image size of 8 × 4.
    EXPECT_EQ(second->uv, (qw::Rect{{5.0f / 8, 1.0f / 4}, {7.0f / 8, 3.0f / 4}}));
    // Two cells have the indices 0 and 1, so 2 is the first one outside.
    EXPECT_FALSE(atlas::paint_cell(grid, c, 2, 0, 1));
    EXPECT_FALSE(atlas::paint_cell(grid, c, 0, 2, 1));  // 2 × 2 reaches the cell's smaller side
    EXPECT_FALSE(atlas::paint_cell(grid, c, 0, -1, 1));
    EXPECT_FALSE(atlas::paint_cell(grid, c, 0, std::nanf(""), 1));
    EXPECT_FALSE(atlas::paint_cell(broken, c, 0, 0, 1));
    EXPECT_FALSE(atlas::paint_cell(huge, c, 0, 0, 1));
  });
}

// A result is remembered by name, so a case that has to decode afresh needs a new name. The second
// "wide" call repeats its name on purpose: its bytes would be accepted on their own.
TEST(ProductMark, RgbaUpToFiveHundredTwelveLoadsAndFailuresAreRemembered) {
  auto ctx = testing::make_context();
  const auto mark = encode({512, 512});
  const auto first = heading::load_product_mark(*ctx, "mark", mark);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), (qw::Vec2{512, 512}));
  EXPECT_EQ(heading::load_product_mark(*ctx, "mark", {})->id(), first->id());  // cached, not decoded again
  EXPECT_FALSE(heading::load_product_mark(*ctx, "wide", encode({513, 1})));
  EXPECT_FALSE(heading::load_product_mark(*ctx, "wide", encode({4, 4})));  // the failure stays
  EXPECT_FALSE(heading::load_product_mark(*ctx, "rgb", encode({4, 4, PNG_COLOR_TYPE_RGB})));
  EXPECT_TRUE(heading::load_product_mark(*ctx, "small", encode({4, 4})));
}

TEST(Artwork, BuiltInImagesDecodeWithinTheirLimits) {
  auto print = PrintImage::from_png({0, 0, kPlayerPrintName, artwork::player_print_png()});
  ASSERT_TRUE(print);
  EXPECT_EQ(print->image().width, 768u);
  EXPECT_EQ(print->image().height, 512u);
  for (auto px : print->image().pixels) ASSERT_EQ(px.a, 255);  // an RGB print
  auto ctx = testing::make_context();
  (void)ctx->run(testing::frame_at(0), [&](qw::Context& c) {
    // 768 pixels over 200 points is a density of 3.84. At one pixel per point it halves to 1.92
    // and 0.96, so a quarter-size level is drawn, yet the uv rectangle still spans the whole
    // image.
    const auto cell = atlas::paint_cell(atlas::player_print(), c, 0, 0, 768.0f / 200.0f);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->uv, (qw::Rect{{0, 0}, {1, 1}}));
    EXPECT_FALSE(atlas::paint_cell(atlas::player_print(), c, 1, 0, 1));
  });
  const auto mark = heading::load_product_mark(*ctx, "product mark", artwork::product_mark_png());
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->size(), (qw::Vec2{256, 256}));
  const auto icon = heading::load_product_mark(*ctx, "window icon", artwork::window_icon_png());
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->size(), (qw::Vec2{128, 128}));
  const auto image = artwork::window_icon();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixels.front().a, 0);  // transparent outside the badge's rounded corner
  // The middle pixel of the 128 × 128 icon: row 64, column 64.
  EXPECT_EQ(image->pixels[64 * 128 + 64].a, 255);
}

}  // namespace
}  // namespace qz::ivask
