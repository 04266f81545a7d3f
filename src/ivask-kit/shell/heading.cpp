/*
 * Loads a product mark through a cache in UI memory. load_product_mark looks the name up first; on
 * a miss it decodes the bytes under the limits of is_mark, uploads a texture and stores the
 * outcome. An entry holds a texture or a failure, and as_handle turns a failure into none.
 */
#include "ivask-kit/shell/heading.hpp"

#include "ivask-kit/primitives/png.hpp"

namespace qz::ivask {
namespace {

bool is_mark(const png::Header& h) {
  return h.bit_depth == 8 && h.colour && h.channels == 4 && h.width <= kProductMarkMaxSide &&
         h.height <= kProductMarkMaxSide;
}

std::optional<qw::TextureHandle> as_handle(const ProductMarkEntry& e) {
  if (const auto* t = std::get_if<qw::TextureHandle>(&e)) return *t;
  return std::nullopt;
}

}  // namespace

std::optional<qw::TextureHandle> heading::load_product_mark(qw::Context& ctx, std::string_view name,
                                                            std::span<const std::uint8_t> bytes) {
  const qw::Id key = product_mark_key(name);
  if (auto cached = cached_product_mark(ctx, key)) return as_handle(*cached);
  // Starting from failure means a refused PNG is stored as well, and later calls with this name
  // ignore their bytes.
  ProductMarkEntry entry = ProductMarkFailed{};
  // No transformations: a palette or grey mark is refused, not expanded.
  if (auto decoded = png::decode(bytes, png::Expand::none, std::nullopt, is_mark)) {
    qw::ColorImage image;
    image.width = decoded->header.width;
    image.height = decoded->header.height;
    image.pixels.resize(std::size_t{image.width} * image.height);
    const std::uint8_t* p = decoded->bytes.data();
    for (auto& px : image.pixels) {
      px = qw::Color32::from_unmultiplied(p[0], p[1], p[2], p[3]);
      // The fixed step holds because is_mark admits four channels and nothing else.
      p += 4;
    }
    entry = ctx.load_texture(std::string(name), std::move(image));
  }
  cache_product_mark(ctx, key, entry);
  return as_handle(entry);
}

}  // namespace qz::ivask
