#pragma once
// The texture store: the UI toolkit's images by texture id, kept in the
// renderer's channel order, each change numbered by a generation so that
// layers drawn with an older image are recognised as stale, and the texel
// fetch of the textured fills.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace qz::raster {

// The toolkit's texture id: a kind (compared as a 32-bit value) and a number.
enum class TextureKind : std::uint32_t { Managed = 0, User = 1 };

struct TextureId {
  TextureKind kind = TextureKind::Managed;
  std::uint64_t value = 0;
  friend bool operator==(const TextureId&, const TextureId&) = default;
};

// "Managed(3)", "User(7)".
std::string display(const TextureId& id);

struct TextureIdHash {
  std::size_t operator()(const TextureId& id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value * 2 + static_cast<std::uint64_t>(id.kind));
  }
};

enum class TextureFilter : std::uint8_t { Nearest = 0, Linear = 1 };
enum class TextureWrap : std::uint8_t { ClampToEdge = 0, Repeat = 1, MirroredRepeat = 2 };

// As the toolkit sends them; only the magnification filter and the wrap mode
// are read (one filter serves all scales).
struct SamplerOptions {
  TextureFilter magnification = TextureFilter::Nearest;
  TextureFilter minification = TextureFilter::Nearest;
  TextureWrap wrap = TextureWrap::ClampToEdge;
  std::uint8_t mipmap = 0;
};

struct Texture {
  std::vector<std::uint32_t> texels;  // row-major, premultiplied, renderer's channel order
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  float width_f = 0.0f;
  float height_f = 0.0f;
  SamplerOptions options;
  std::uint32_t first_texel = 0;
  std::int32_t max_x = 0;
  std::int32_t max_y = 0;
};

// An image as the toolkit sends it: 4 bytes R, G, B, A per pixel (packed as
// one little-endian word), premultiplied, row-major.
struct Image {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<std::uint32_t> pixels;
};

struct PatchPosition {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
};

struct ImageDelta {
  Image image;
  std::optional<PatchPosition> position;  // present: a patch of an existing texture
  SamplerOptions options;
};

struct TextureDelta {
  std::vector<std::pair<TextureId, ImageDelta>> set;
  std::vector<TextureId> free;
};

// Entries of a delta that the store refuses. The toolkit never sends them;
// writing them as given would read or write outside the arrays.
struct PixelCountMismatch {
  TextureId id;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t pixel_count = 0;
};
struct EmptyImage {
  TextureId id;
};
struct PatchOutOfBounds {
  TextureId id;
  PatchPosition position;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t texture_width = 0;
  std::uint64_t texture_height = 0;
};
using TextureError = std::variant<PixelCountMismatch, EmptyImage, PatchOutOfBounds>;

std::string message(const TextureError& error);

using TextureMap = std::unordered_map<TextureId, Texture, TextureIdHash>;
using GenerationMap = std::unordered_map<TextureId, std::uint64_t, TextureIdHash>;

struct TextureStore {
  TextureMap textures;
  GenerationMap generations;
  std::uint64_t generation_counter = 0;

  // Whether every entry of the set-list can be applied; changes nothing.
  [[nodiscard]] std::expected<void, TextureError> check_delta(
      const std::vector<std::pair<TextureId, ImageDelta>>& set) const;

  // Applies the set-list in order, swapping the first and third bytes of
  // every pixel when `bgra` is on. An entry that check_delta refuses is not
  // applied, and the first such error is returned after the others applied.
  [[nodiscard]] std::expected<void, TextureError> apply_delta(const std::vector<std::pair<TextureId, ImageDelta>>& set,
                                                              bool bgra);

  // Removes the textures and generations of the listed ids.
  void free(const std::vector<TextureId>& ids);

  // The generation of an id, 0 when it has no texture.
  std::uint64_t generation(const TextureId& id) const noexcept;
};

namespace texture {

// One texel at the normalised coordinate (u, v), with the texture's wrap mode
// and magnification filter; packed in the texture's channel order.
std::uint32_t sample(const Texture& texture, float u, float v) noexcept;

}  // namespace texture

}  // namespace qz::raster
