/*
 * Tests the texture store's uploads, patches, generations and refusals, then the sampler's wrap
 * modes and filters, on textures of at most sixteen texels. Small helpers build images whose
 * pixels are running numbers, so a texel's value tells where it came from. Sampler tests get their
 * textures through a real upload, so the cached fields that sampling reads are set as in the
 * store.
 */
#include "raster-kit/texture/texture.hpp"

#include <gtest/gtest.h>

#include "raster-kit/color/pixel.hpp"

namespace qz::raster {
namespace {

constexpr TextureId kAtlas{TextureKind::Managed, 0};
constexpr TextureId kUser{TextureKind::User, 7};

// Pixels count up from `first` in row order: image(2, 2, 50) holds 50, 51 and then 52, 53. A zero
// size gives no pixels at all.
Image image(std::uint64_t w, std::uint64_t h, std::uint32_t first = 1) {
  Image out{w, h, {}};
  for (std::uint64_t i = 0; i < w * h; ++i) out.pixels.push_back(first + static_cast<std::uint32_t>(i));
  return out;
}

ImageDelta whole(Image img, SamplerOptions options = {}) { return {std::move(img), std::nullopt, options}; }
// The default sampler options sent here replace the texture's own when the patch is applied.
ImageDelta patch(Image img, std::uint64_t x, std::uint64_t y) { return {std::move(img), PatchPosition{x, y}, {}}; }

// All steps share one store, so each expected generation counts every entry applied up to that
// point.
TEST(TextureStore, UploadsPatchesAndNumbersGenerations) {
  TextureStore store;
  ASSERT_TRUE(store.apply_delta({{kAtlas, whole(image(4, 3))}, {kUser, whole(image(2, 2, 100))}}, false));
  EXPECT_EQ(store.generation(kAtlas), 1u);
  EXPECT_EQ(store.generation(kUser), 2u);
  // This reference stays good through the later calls: patches write in place, and an
  // unordered_map does not move its elements when others are inserted.
  const Texture& atlas = store.textures.at(kAtlas);
  EXPECT_EQ(atlas.width, 4u);
  EXPECT_EQ(atlas.max_x, 3);
  EXPECT_EQ(atlas.max_y, 2);
  EXPECT_EQ(atlas.width_f, 4.0f);
  EXPECT_EQ(atlas.first_texel, 1u);

  // A patch at (1, 1) writes rows 1 and 2, columns 1 and 2, and a patch over
  // texel 0 refreshes the cached first texel.
  ASSERT_TRUE(
      store.apply_delta({{kAtlas, patch(image(2, 2, 50), 1, 1)}, {kAtlas, patch(image(1, 1, 99), 0, 0)}}, false));
  // The 2 x 2 patch lands on indices 5, 6, 9 and 10 of the 4-wide array; its neighbours keep their
  // numbers.
  EXPECT_EQ(atlas.texels, (std::vector<std::uint32_t>{99, 2, 3, 4, 5, 50, 51, 8, 9, 52, 53, 12}));
  EXPECT_EQ(atlas.first_texel, 99u);
  // Each of the two patches takes a number, 3 and then 4, and the id keeps the last.
  EXPECT_EQ(store.generation(kAtlas), 4u);
  EXPECT_EQ(store.generation_counter, 4u);

  // A patch for an id without a texture changes nothing.
  ASSERT_TRUE(store.apply_delta({{TextureId{TextureKind::User, 9}, patch(image(1, 1), 0, 0)}}, false));
  EXPECT_EQ(store.generations.size(), 2u);
  EXPECT_EQ(store.generation_counter, 4u);

  // The second upload of an id in one delta wins.
  ASSERT_TRUE(store.apply_delta({{kUser, whole(image(1, 1, 7))}, {kUser, whole(image(3, 1, 8))}}, false));
  EXPECT_EQ(store.textures.at(kUser).width, 3u);
  // The upload that was replaced still used up number 5.
  EXPECT_EQ(store.generation(kUser), 6u);

  // User 42 was never uploaded; freeing it does nothing and must not disturb the rest.
  store.free({kUser, TextureId{TextureKind::User, 42}});
  EXPECT_FALSE(store.textures.contains(kUser));
  EXPECT_EQ(store.generation(kUser), 0u);
  ASSERT_TRUE(store.apply_delta({{kUser, whole(image(1, 1))}}, false));
  // The count goes on from 6 rather than starting again, so the new image cannot be mistaken for
  // the freed one.
  EXPECT_EQ(store.generation(kUser), 7u);
}

TEST(TextureStore, BgraSwapsTheFirstAndThirdBytes) {
  TextureStore store;
  ASSERT_TRUE(store.apply_delta({{kAtlas, whole(Image{1, 1, {pack(1, 2, 3, 4)}})}}, true));
  EXPECT_EQ(store.textures.at(kAtlas).texels[0], pack(3, 2, 1, 4));
  // Patches swap bytes in their own copy loop, separate from the one for whole images, so both
  // paths are tested.
  ASSERT_TRUE(store.apply_delta({{kAtlas, patch(Image{1, 1, {pack(5, 6, 7, 8)}}, 0, 0)}}, true));
  EXPECT_EQ(store.textures.at(kAtlas).texels[0], pack(7, 6, 5, 8));
}

TEST(TextureStore, RefusesEntriesThatWouldReadOrWriteOutsideTheirArrays) {
  struct Case {
    const char* name;
    std::vector<std::pair<TextureId, ImageDelta>> set;
    std::string message;
  };
  // Every case meets a store holding a 4 x 4 atlas. The wrapping position is the largest 64-bit
  // number: adding the width of 1 gives 0, which would look in bounds without the overflow test.
  const Case cases[] = {
      {"patch past the right edge",
       {{kAtlas, patch(image(2, 2), 3, 0)}},
       "patch of 2 x 2 at (3, 0) reaches past the end of texture Managed(0), which is 4 x 4"},
      {"patch past the last row",
       {{kAtlas, patch(image(1, 2), 0, 3)}},
       "patch of 1 x 2 at (0, 3) reaches past the end of texture Managed(0), which is 4 x 4"},
      {"patch position that wraps",
       {{kAtlas, patch(image(1, 1), ~0ull, 0)}},
       "patch of 1 x 1 at (18446744073709551615, 0) reaches past the end of texture Managed(0), which is 4 x 4"},
      {"patch of an image uploaded in the same delta",
       {{kUser, whole(image(2, 2))}, {kUser, patch(image(2, 2), 1, 1)}},
       "patch of 2 x 2 at (1, 1) reaches past the end of texture User(7), which is 2 x 2"},
      {"whole image without pixels", {{kUser, whole(image(0, 5))}}, "image for texture User(7) has no pixels"},
      {"pixel count that differs from the size",
       {{kUser, whole(Image{2, 2, {1, 2, 3}})}},
       "image for texture User(7) has 3 pixels, but its size 2 x 2 does not match"},
  };
  for (const Case& c : cases) {
    TextureStore store;
    ASSERT_TRUE(store.apply_delta({{kAtlas, whole(image(4, 4))}}, false));
    // A copy, not a reference, so that the last comparison can notice a stray write.
    const std::vector<std::uint32_t> before = store.textures.at(kAtlas).texels;
    const auto checked = store.check_delta(c.set);
    ASSERT_FALSE(checked) << c.name;
    // Comparing the whole text covers the kind of error as well as the numbers it carries.
    EXPECT_EQ(message(checked.error()), c.message) << c.name;
    // Applied anyway, the bad entry is refused with the same error and
    // nothing is written outside the texture (AddressSanitizer watches).
    const auto applied = store.apply_delta(c.set, false);
    // In the case with two entries the upload goes in and only the patch after it is refused, yet
    // the call as a whole reports the error.
    ASSERT_FALSE(applied) << c.name;
    EXPECT_EQ(message(applied.error()), c.message) << c.name;
    EXPECT_EQ(store.textures.at(kAtlas).texels, before) << c.name;
  }
}

TEST(TextureStore, ChecksAPatchAgainstAnImageUploadedEarlierInTheSameDelta) {
  const TextureStore store;
  // The patch ends at 2 + 2 = 4 on both axes, exactly the uploaded size, which is the furthest it
  // may reach.
  EXPECT_TRUE(store.check_delta({{kUser, whole(image(4, 4))}, {kUser, patch(image(2, 2), 2, 2)}}));
}

// Returns a copy because the store ends with this function. EXPECT is used since ASSERT can only
// stand in functions that return void.
Texture texture_of(Image img, SamplerOptions options) {
  TextureStore store;
  EXPECT_TRUE(store.apply_delta({{kAtlas, whole(std::move(img), options)}}, false));
  return store.textures.at(kAtlas);
}

TEST(TextureSample, WrapModesWithTheNearestFilter) {
  // A 4 x 1 strip with texels 1, 2, 3, 4: u in [k/4, (k+1)/4) names texel k.
  struct Case {
    TextureWrap wrap;
    float u;
    std::uint32_t want;
  };
  // For Repeat, -0.25 becomes 0.75, and 0.75 * 4 = 3 names the texel with value 4. Mirrored, -0.3
  // becomes 0.3, and 0.3 * 4 = 1.2 names texel 1, with value 2. Clamped, 1.0 gives index 4, which
  // is held at 3.
  const Case cases[] = {
      {TextureWrap::ClampToEdge, -0.5f, 1},    {TextureWrap::ClampToEdge, 0.3f, 2},
      {TextureWrap::ClampToEdge, 1.0f, 4},     {TextureWrap::ClampToEdge, 7.0f, 4},
      {TextureWrap::Repeat, 1.25f, 2},         {TextureWrap::Repeat, 0.25f, 2},
      {TextureWrap::Repeat, -0.25f, 4},        {TextureWrap::Repeat, 0.75f, 4},
      {TextureWrap::MirroredRepeat, 1.25f, 4}, {TextureWrap::MirroredRepeat, 0.75f, 4},
      {TextureWrap::MirroredRepeat, -0.3f, 2},
  };
  for (const Case& c : cases) {
    const Texture t = texture_of(image(4, 1), {TextureFilter::Nearest, TextureFilter::Nearest, c.wrap, 0});
    // With one row, v = 0.5 always names row 0, and being non-zero it keeps the lookup off the
    // shortcut for (0, 0).
    EXPECT_EQ(texture::sample(t, c.u, 0.5f), c.want) << static_cast<int>(c.wrap) << " u=" << c.u;
  }
  const Texture t = texture_of(image(4, 1), {});
  // Clamping turns NaN into 0, so the first texel comes back.
  EXPECT_EQ(texture::sample(t, std::numeric_limits<float>::quiet_NaN(), 0.5f), 1u);
}

// On the 2 x 2 image the position is u * 2 - 0.5: 0.25 gives 0, the centre of texel 0; 0.375 gives
// 0.25, a quarter of the way to texel 1; and 0 gives -0.5, halfway between index -1 and index 0.
TEST(TextureSample, LinearFilter) {
  const SamplerOptions clamp{TextureFilter::Linear, TextureFilter::Linear, TextureWrap::ClampToEdge, 0};
  const SamplerOptions repeat{TextureFilter::Linear, TextureFilter::Linear, TextureWrap::Repeat, 0};
  // A 1 x 1 texture gives its texel everywhere.
  const Texture one = texture_of(Image{1, 1, {pack(10, 20, 30, 40)}}, clamp);
  // Both neighbours clamp to index 0 on each axis, so four copies of one texel are blended, and
  // rounding must give back the same bytes.
  for (float u : {-1.0f, 0.0f, 0.3f, 0.5f, 2.0f}) EXPECT_EQ(texture::sample(one, u, 0.7f), pack(10, 20, 30, 40));

  // 2 x 2 with one bright corner texel.
  const Image corners{2, 2, {pack(255, 0, 0, 255), pack(0, 0, 0, 255), pack(0, 0, 0, 255), pack(0, 0, 0, 255)}};
  // Clamp at (0, 0) takes the cached first texel.
  EXPECT_EQ(texture::sample(texture_of(corners, clamp), 0.0f, 0.0f), pack(255, 0, 0, 255));
  // Repeat at (0, 0) blends the four corners equally: 255 / 4 + 0.5.
  EXPECT_EQ(texture::sample(texture_of(corners, repeat), 0.0f, 0.0f), pack(64, 0, 0, 255));
  // On a texel centre a single texel is read.
  EXPECT_EQ(texture::sample(texture_of(corners, repeat), 0.25f, 0.25f), pack(255, 0, 0, 255));
  // A quarter of the way from texel 0 to texel 1: 0.75 * 255 + 0.5.
  EXPECT_EQ(texture::sample(texture_of(corners, clamp), 0.375f, 0.25f), pack(191, 0, 0, 255));
}

}  // namespace
}  // namespace qz::raster
