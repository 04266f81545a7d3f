#pragma once

// The kit's raster image: a full-size premultiplied RGBA image held once and
// shared, with up to three half-size levels built lazily when it is drawn
// much smaller than its pixel size, so the linear filter never samples more
// than about 1.65 source pixels per screen pixel. Each level's texture is
// uploaded on first use and kept in UI memory (temporary) under the image's
// id and the level. Images come from PNG through libpng, within size limits.
// UI thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "ivask-kit/state/kit_memory.hpp"
#include "platform/window/context.hpp"
#include "platform/window/texture.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

// PNG print images: at most 4096 on a side and 4 megapixels.
inline constexpr std::uint32_t kPrintMaxSide = 4096;
inline constexpr std::uint64_t kPrintMaxPixels = 4'194'304;
inline constexpr std::size_t kPrintLevels = 3;
// A level is used once the image is this much denser than the screen.
inline constexpr float kPrintStepDensity = 1.65f;

// Where a print image's pixels come from.
struct ImageSource {
  std::uint8_t rows_mode = 0;  // 0 the whole image, 1 only the first `rows` rows
  std::uint32_t rows = 0;
  std::string_view name;
  std::span<const std::uint8_t> png;
};

class PrintImage {
 public:
  [[nodiscard]] static std::shared_ptr<PrintImage> make(std::string_view name, std::uint64_t key,
                                                        std::shared_ptr<const qw::ColorImage> image);
  [[nodiscard]] static std::shared_ptr<PrintImage> make(std::string_view name, std::uint64_t key,
                                                        qw::ColorImage image) {
    return make(name, key, std::make_shared<const qw::ColorImage>(std::move(image)));
  }
  // None for a malformed or oversized PNG, or one that is not 8-bit RGB or RGBA.
  [[nodiscard]] static std::shared_ptr<PrintImage> from_png(const ImageSource& source);

  // The 2 × 2 box reduction of an image of even width and height.
  [[nodiscard]] static qw::ColorImage downsample(const qw::ColorImage& image);

  // The level for `s` image pixels per point on this context, building levels on the way.
  [[nodiscard]] std::uint8_t level_for(const qw::Context& ctx, float s);
  [[nodiscard]] static qw::TextureId level_texture(PrintImage& print, qw::Context& ctx, float s);

  [[nodiscard]] std::string_view name() const { return name_; }
  [[nodiscard]] qw::Id id() const { return id_; }
  [[nodiscard]] const qw::ColorImage& image() const { return *image_; }
  // Level 0 is the image; none for a level not built yet.
  [[nodiscard]] std::shared_ptr<const qw::ColorImage> level(std::size_t k) const;

  // The UI-memory entries of the uploaded levels.
  [[nodiscard]] static qw::Id image_id(std::string_view name, std::uint64_t number);
  [[nodiscard]] static qw::Id cache_key(qw::Id image, std::uint64_t level) { return image.with(level); }
  [[nodiscard]] static std::optional<qw::TextureHandle> cached_level(const qw::Context& ctx, qw::Id key);
  static void cache_level(qw::Context& ctx, qw::Id key, qw::TextureHandle texture);

  PrintImage(std::string_view name, qw::Id id, std::shared_ptr<const qw::ColorImage> image)
      : name_(name), id_(id), image_(std::move(image)) {}

 private:
  std::string_view name_;
  qw::Id id_;
  std::shared_ptr<const qw::ColorImage> image_;
  std::array<std::once_flag, kPrintLevels> built_;
  std::array<std::shared_ptr<const qw::ColorImage>, kPrintLevels> levels_;
};

// A sprite atlas: cells cut from one print image decoded on first use.
struct Atlas {
  ImageSource source;
  std::uint64_t columns = 1;
  std::uint64_t rows = 1;
  std::once_flag decoded;
  std::shared_ptr<PrintImage> image;  // none after a failed decode
};

struct AtlasCell {
  qw::TextureId texture;
  qw::Rect uv;
};

namespace atlas {
// The cell's texture and texture rectangle, shrunk by `inset` image pixels
// on every side; none for an invalid cell or inset, or an image that failed.
[[nodiscard]] std::optional<AtlasCell> paint_cell(Atlas& atlas, qw::Context& ctx, std::uint64_t index, float inset,
                                                  float s);
}  // namespace atlas

}  // namespace qz::ivask
