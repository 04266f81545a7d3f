/*
 * Checks lists of image uploads and patches, copies their pixels into the store, and reads texels
 * back by normalised coordinate. check_delta and apply_delta judge entries by the same rule: the
 * first works on sizes alone and changes nothing, the second writes the texels and gives each
 * applied entry the next generation number. Sampling relies on what an upload leaves behind: at
 * least one texel, a cached first texel, the sizes as floats and the highest index per axis.
 */
#include "raster-kit/texture/texture.hpp"

#include <cmath>
#include <limits>

#include "base/check.hpp"

namespace qz::raster {
namespace {

// Bytes 1 and 3 stay and bytes 0 and 2 change places: 0x04030201 becomes 0x04010203. Applying it
// twice gives the input back.
constexpr std::uint32_t swap_red_blue(std::uint32_t p) noexcept {
  return (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
}

// Sizes are 64-bit but the sampler clamps in 32 bits, so a larger index stops at 2147483647
// instead of turning negative.
std::int32_t clamp_to_i32(std::uint64_t v) noexcept {
  return v > std::uint64_t{std::numeric_limits<std::int32_t>::max()} ? std::numeric_limits<std::int32_t>::max()
                                                                     : static_cast<std::int32_t>(v);
}

// Truncation toward zero, saturating at the 32-bit limits; NaN gives 0.
std::int32_t trunc_i32(float x) noexcept {
  // Casting NaN or an out-of-range float to an integer is undefined, so these cases are settled
  // before the cast.
  if (std::isnan(x)) return 0;
  // 2147483647 has no exact float; the next one up is 2147483648, hence >= here. The lower limit
  // is exact and may reach the cast, hence the strict < below.
  if (x >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (x < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(x);
}

// Brings a coordinate into 0 to 1, both ends included. Clamping turns NaN into 0, because fmax and
// fmin return the operand that is a number; the other two modes pass NaN on.
float wrap_coordinate(float u, TextureWrap wrap) noexcept {
  switch (wrap) {
    case TextureWrap::ClampToEdge: return std::fmin(1.0f, std::fmax(0.0f, u));
    case TextureWrap::Repeat: {
      float t = std::fmod(u, 1.0f);
      // fmod keeps the sign of u, so -0.25 needs the added 1 to become 0.75. A tiny negative u
      // rounds to exactly 1.0 here, which the caller's index clamp absorbs.
      if (t < 0.0f) t = t + 1.0f;
      return t;
    }
    case TextureWrap::MirroredRepeat: {
      // The pattern repeats every 2 units and its second half runs backwards: 1.25 becomes 0.75,
      // and -0.3 becomes 1.7, then 0.3.
      float t = std::fmod(u, 2.0f);
      if (t < 0.0f) t = t + 2.0f;
      if (t > 1.0f) t = 2.0f - t;
      return t;
    }
  }
  return u;
}

// The % operator takes the sign of a, so -1 % 4 is -1 and becomes 3. b must be positive.
std::int64_t rem_euclid(std::int64_t a, std::int64_t b) noexcept {
  const std::int64_t r = a % b;
  return r < 0 ? r + b : r;
}

std::int64_t wrap_index(std::int64_t i, std::int64_t w, TextureWrap wrap) noexcept {
  switch (wrap) {
    case TextureWrap::ClampToEdge: return i < 0 ? 0 : (i > w - 1 ? w - 1 : i);
    case TextureWrap::Repeat: return rem_euclid(i, w);
    case TextureWrap::MirroredRepeat: {
      // The period is two widths, with each edge texel doubled. For w = 4, index 4 gives min(4, 3)
      // = 3, and index -1 gives m = 7 and min(7, 0) = 0.
      const std::int64_t m = rem_euclid(i, 2 * w);
      const std::int64_t mirrored = 2 * w - 1 - m;
      return m < mirrored ? m : mirrored;
    }
  }
  return 0;
}

struct Size {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// Whether one entry can be applied to a texture of `existing` size (none:
// the id has no texture).
std::optional<TextureError> check_entry(const TextureId& id, const ImageDelta& delta, std::optional<Size> existing) {
  const Image& image = delta.image;
  std::uint64_t count = 0;
  // An overflowing product is refused too, since 2^32 x 2^32 would wrap to 0 and match an empty
  // array. This comes before the patch tests, so a wrong count is an error even for an id without
  // a texture.
  if (__builtin_mul_overflow(image.width, image.height, &count) || count != image.pixels.size())
    return PixelCountMismatch{id, image.width, image.height, image.pixels.size()};
  if (!delta.position) {
    // Only whole images must have pixels: the upload reads texel 0 and subtracts 1 from both
    // sizes. An empty patch inside the texture passes and writes nothing.
    if (count == 0) return EmptyImage{id};
    return std::nullopt;
  }
  if (!existing) return std::nullopt;  // a patch of nothing is ignored
  const PatchPosition& at = *delta.position;
  std::uint64_t x_end = 0, y_end = 0;
  // The sums are tested for overflow so that a huge position cannot wrap round to a small end. An
  // end equal to the texture's size is allowed.
  if (__builtin_add_overflow(at.x, image.width, &x_end) || __builtin_add_overflow(at.y, image.height, &y_end) ||
      x_end > existing->width || y_end > existing->height)
    return PatchOutOfBounds{id, at, image.width, image.height, existing->width, existing->height};
  return std::nullopt;
}

}  // namespace

std::string display(const TextureId& id) {
  switch (id.kind) {
    case TextureKind::Managed: return "Managed(" + std::to_string(id.value) + ")";
    case TextureKind::User: return "User(" + std::to_string(id.value) + ")";
  }
  return {};
}

std::string message(const TextureError& error) {
  // There is one lambda per alternative and no catch-all, so a new kind of error does not compile
  // until it has a text.
  return std::visit(base::Overloaded{
                        [](const PixelCountMismatch& e) {
                          return "image for texture " + display(e.id) + " has " + std::to_string(e.pixel_count) +
                                 " pixels, but its size " + std::to_string(e.width) + " x " + std::to_string(e.height) +
                                 " does not match";
                        },
                        [](const EmptyImage& e) { return "image for texture " + display(e.id) + " has no pixels"; },
                        [](const PatchOutOfBounds& e) {
                          return "patch of " + std::to_string(e.width) + " x " + std::to_string(e.height) + " at (" +
                                 std::to_string(e.position.x) + ", " + std::to_string(e.position.y) +
                                 ") reaches past the end of texture " + display(e.id) + ", which is " +
                                 std::to_string(e.texture_width) + " x " + std::to_string(e.texture_height);
                        },
                    },
                    error);
}

std::expected<void, TextureError> TextureStore::check_delta(
    const std::vector<std::pair<TextureId, ImageDelta>>& set) const {
  // Earlier entries of the same list may upload the image a later patch
  // writes into, so sizes are tracked as the list would leave them.
  std::vector<std::pair<TextureId, Size>> uploaded;
  for (const auto& [id, delta] : set) {
    std::optional<Size> existing;
    // Searched from the back, so the latest upload of an id decides its size.
    for (auto it = uploaded.rbegin(); it != uploaded.rend(); ++it) {
      if (it->first == id) {
        existing = it->second;
        break;
      }
    }
    if (!existing) {
      if (const auto found = textures.find(id); found != textures.end())
        existing = Size{found->second.width, found->second.height};
    }
    if (auto error = check_entry(id, delta, existing)) return std::unexpected(*error);
    // Patches are left out because they never change a texture's size.
    if (!delta.position) uploaded.emplace_back(id, Size{delta.image.width, delta.image.height});
  }
  return {};
}

std::expected<void, TextureError> TextureStore::apply_delta(const std::vector<std::pair<TextureId, ImageDelta>>& set,
                                                            bool bgra) {
  std::optional<TextureError> first_error;
  for (const auto& [id, delta] : set) {
    // Looked up afresh for each entry, so a patch sees an upload made earlier in the same list.
    const auto found = textures.find(id);
    std::optional<Size> existing;
    if (found != textures.end()) existing = Size{found->second.width, found->second.height};
    if (auto error = check_entry(id, delta, existing)) {
      if (!first_error) first_error = std::move(error);
      continue;
    }
    const Image& image = delta.image;
    if (delta.position) {
      // Skipped before the counter is touched, so an ignored patch uses up no generation.
      if (found == textures.end()) continue;
      Texture& t = found->second;
      const PatchPosition& at = *delta.position;
      for (std::uint64_t r = 0; r < image.height; ++r) {
        const std::uint32_t* src = image.pixels.data() + r * image.width;
        // For a texture 4 wide and a patch at (1, 1), the rows start at texels 5 and 9.
        // check_entry has already shown that they fit.
        std::uint32_t* dst = t.texels.data() + (at.y + r) * t.width + at.x;
        for (std::uint64_t c = 0; c < image.width; ++c) dst[c] = bgra ? swap_red_blue(src[c]) : src[c];
      }
      // The patch may have covered texel 0, and sample returns this cached copy at (0, 0).
      t.first_texel = t.texels[0];
      t.options = delta.options;
    } else {
      Texture t;
      t.texels = image.pixels;
      if (bgra)
        for (std::uint32_t& p : t.texels) p = swap_red_blue(p);
      t.width = image.width;
      t.height = image.height;
      t.width_f = static_cast<float>(image.width);
      t.height_f = static_cast<float>(image.height);
      t.options = delta.options;
      t.first_texel = t.texels[0];
      // Neither size can be 0 here, so the subtraction cannot wrap.
      t.max_x = clamp_to_i32(image.width - 1);
      t.max_y = clamp_to_i32(image.height - 1);
      textures.insert_or_assign(id, std::move(t));
    }
    // Wrapping would reach 0, the value generation() returns for an id without a texture.
    QZ_CHECK(generation_counter != std::numeric_limits<std::uint64_t>::max(), "texture generations exhausted");
    // One counter serves all ids and free leaves it alone, so an id uploaded again after being
    // freed gets a new number.
    ++generation_counter;
    generations.insert_or_assign(id, generation_counter);
  }
  if (first_error) return std::unexpected(*first_error);
  return {};
}

void TextureStore::free(const std::vector<TextureId>& ids) {
  for (const TextureId& id : ids) {
    textures.erase(id);
    generations.erase(id);
  }
}

std::uint64_t TextureStore::generation(const TextureId& id) const noexcept {
  const auto found = generations.find(id);
  return found == generations.end() ? 0 : found->second;
}

namespace texture {

std::uint32_t sample(const Texture& t, float u, float v) noexcept {
  const bool linear = t.options.magnification == TextureFilter::Linear;
  // At (0, 0) the other modes end at texel 0 anyway. Repeat with the linear filter does not: index
  // -1 wraps to the far edge, which has to be blended in.
  if (u == 0.0f && v == 0.0f && !(t.options.wrap == TextureWrap::Repeat && linear)) return t.first_texel;
  const float tu = wrap_coordinate(u, t.options.wrap);
  const float tv = wrap_coordinate(v, t.options.wrap);
  if (!linear) {
    std::int32_t x = trunc_i32(tu * t.width_f);
    std::int32_t y = trunc_i32(tv * t.height_f);
    // A coordinate of exactly 1.0 gives x = width, one past the end, and is pulled back to the
    // last texel.
    x = x < 0 ? 0 : (x > t.max_x ? t.max_x : x);
    y = y < 0 ? 0 : (y > t.max_y ? t.max_y : y);
    return t.texels[static_cast<std::uint64_t>(y) * t.width + static_cast<std::uint64_t>(x)];
  }
  // Texel k has its centre at k + 0.5, so the shift puts centres on whole numbers and makes the
  // fraction the distance to the next centre.
  const float px = tu * t.width_f - 0.5f;
  const float py = tv * t.height_f - 0.5f;
  // Floor comes first because truncation alone would turn -0.5 into 0 and make the weight fx
  // negative.
  const std::int32_t ix = trunc_i32(std::floor(px));
  const std::int32_t iy = trunc_i32(std::floor(py));
  const float fx = px - static_cast<float>(ix);
  const float fy = py - static_cast<float>(iy);
  const auto w = static_cast<std::int64_t>(t.width);
  const auto h = static_cast<std::int64_t>(t.height);
  const std::int64_t x0 = wrap_index(ix, w, t.options.wrap);
  // Widened before adding 1, since ix may sit at the 32-bit maximum.
  const std::int64_t x1 = wrap_index(std::int64_t{ix} + 1, w, t.options.wrap);
  const std::int64_t y0 = wrap_index(iy, h, t.options.wrap);
  const std::int64_t y1 = wrap_index(std::int64_t{iy} + 1, h, t.options.wrap);
  const auto at = [&](std::int64_t x, std::int64_t y) {
    return t.texels[static_cast<std::uint64_t>(y) * t.width + static_cast<std::uint64_t>(x)];
  };
  const std::uint32_t t00 = at(x0, y0);
  // On a texel centre the other three weights are 0, so their reads are skipped.
  if (fx == 0.0f && fy == 0.0f) return t00;
  const std::uint32_t t10 = at(x1, y0);
  const std::uint32_t t01 = at(x0, y1);
  const std::uint32_t t11 = at(x1, y1);
  const float w00 = (1.0f - fx) * (1.0f - fy);
  const float w01 = (1.0f - fx) * fy;
  const float w10 = fx * (1.0f - fy);
  const float w11 = fy * fx;
  std::uint32_t out = 0;
  for (unsigned k = 0; k < 4; ++k) {
    const auto f = [k](std::uint32_t p) { return static_cast<float>((p >> (8 * k)) & 0xFF) / 255.0f; };
    // Float addition depends on order, so regrouping this sum can change the resulting byte.
    const float value = ((f(t00) * w00 + f(t01) * w01) + f(t10) * w10) + f(t11) * w11;
    // fmax also turns a NaN value into 0, which keeps the cast below defined.
    const float m = std::fmin(1.0f, std::fmax(0.0f, value));
    const float b = std::fmin(255.0f, std::fmax(0.0f, m * 255.0f + 0.5f));
    out |= static_cast<std::uint32_t>(b) << (8 * k);
  }
  return out;
}

}  // namespace texture

}  // namespace qz::raster
