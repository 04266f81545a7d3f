/*
 * Turns PNG bytes into a shared image and hands out a texture of it at a resolution that suits the
 * screen. from_png checks the header, decodes, converts the pixels and derives an id.
 * level_texture asks level_for how many halvings fit, which also builds them, and then reuses the
 * handle stored in UI memory or uploads that level. atlas::paint_cell decodes its image on first
 * use, takes the same route to a texture and adds the cell's uv rectangle.
 */
#include "ivask-kit/primitives/print.hpp"

#include <cmath>
#include <limits>

#include "ivask-kit/primitives/png.hpp"

namespace qz::ivask {

// The image keeps a view of the name and no copy, so the characters must outlive it. The key tells
// apart images that share a name.
std::shared_ptr<PrintImage> PrintImage::make(std::string_view name, std::uint64_t key,
                                             std::shared_ptr<const qw::ColorImage> image) {
  return std::make_shared<PrintImage>(name, image_id(name, key), std::move(image));
}

qw::Id PrintImage::image_id(std::string_view name, std::uint64_t number) {
  return qw::Id::content(kPrintKey, name).with(number);
}

std::optional<qw::TextureHandle> PrintImage::cached_level(const qw::Context& ctx, qw::Id key) {
  return ctx.memory_read([key](const qw::Memory& m) { return m.get_temp<qw::TextureHandle>(key); });
}

void PrintImage::cache_level(qw::Context& ctx, qw::Id key, qw::TextureHandle texture) {
  ctx.memory_write([&](qw::Memory& m) { m.insert_temp(key, std::move(texture)); });
}

// Halving rounds down, so an odd last column or row would be left out; level_for stops before it
// gets that far.
qw::ColorImage PrintImage::downsample(const qw::ColorImage& in) {
  qw::ColorImage out;
  out.width = in.width / 2;
  out.height = in.height / 2;
  out.pixels.resize(std::size_t{out.width} * out.height);
  for (std::uint32_t j = 0; j < out.height; ++j) {
    const qw::Color32* top = in.pixels.data() + std::size_t{2 * j} * in.width;
    const qw::Color32* bottom = top + in.width;
    for (std::uint32_t i = 0; i < out.width; ++i) {
      const qw::Color32 a = top[2 * i], b = top[2 * i + 1], c = bottom[2 * i], d = bottom[2 * i + 1];
      // The sum is taken in int, and the 2 added before the shift rounds halves up: 1, 2, 3 and 5
      // sum to 11, and 13 >> 2 is 3.
      auto avg = [](int w, int x, int y, int z) { return static_cast<std::uint8_t>((w + x + y + z + 2) >> 2); };
      out.pixels[std::size_t{j} * out.width + i] = {avg(a.r, b.r, c.r, d.r), avg(a.g, b.g, c.g, d.g),
                                                    avg(a.b, b.b, c.b, d.b), avg(a.a, b.a, c.a, d.a)};
    }
  }
  return out;
}

// levels_ starts at level 1, hence k - 1. Past the last level the result is null.
std::shared_ptr<const qw::ColorImage> PrintImage::level(std::size_t k) const {
  if (k == 0) return image_;
  return k <= kPrintLevels ? levels_[k - 1] : nullptr;
}

std::uint8_t PrintImage::level_for(const qw::Context& ctx, float s) {
  // Density in image pixels per physical pixel. With s = 4 and 2 pixels per point, x starts at 2
  // and one halving brings it to 1, so the level is 1.
  float x = s / ctx.input().pixels_per_point;
  std::uint8_t k = 0;
  std::shared_ptr<const qw::ColorImage> current = image_;
  while (std::isfinite(x) && x >= kPrintStepDensity && k < kPrintLevels) {
    // An odd side cannot be split into whole 2 × 2 blocks, so the chain ends here even if the
    // image is still too dense.
    if (current->width < 2 || current->height < 2 || current->width % 2 || current->height % 2) break;
    // Slot k holds level k + 1. The flag makes later calls reuse the built level.
    std::call_once(built_[k], [&] { levels_[k] = std::make_shared<const qw::ColorImage>(downsample(*current)); });
    current = levels_[k];
    ++k;
    x /= 2;
  }
  return k;
}

qw::TextureId PrintImage::level_texture(PrintImage& print, qw::Context& ctx, float s) {
  const std::uint8_t k = print.level_for(ctx, s);
  const qw::Id key = cache_key(print.id_, k);
  if (auto cached = cached_level(ctx, key)) return cached->id();
  qw::TextureHandle handle = ctx.load_texture(std::string(print.name_), *print.level(k));
  // The id is read before the handle is moved into UI memory.
  const qw::TextureId id = handle.id();
  cache_level(ctx, key, std::move(handle));
  return id;
}

namespace {

bool within_print_limits(const png::Header& h) {
  return h.width <= kPrintMaxSide && h.height <= kPrintMaxSide &&
         std::uint64_t{h.width} * h.height <= kPrintMaxPixels && h.bit_depth == 8 && h.colour &&
         (h.channels == 3 || h.channels == 4);
}

}  // namespace

std::shared_ptr<PrintImage> PrintImage::from_png(const ImageSource& source) {
  const auto header = png::read_header(source.png, png::Expand::to_8_bit);
  if (!header || !within_print_limits(*header)) return nullptr;
  std::optional<std::uint32_t> rows;
  if (source.rows_mode == 1) {
    // In an interlaced PNG the top rows are complete only after the last pass, so a partial read
    // is refused.
    if (source.rows < 1 || source.rows > header->height || header->interlaced) return nullptr;
    rows = source.rows;
  } else if (source.rows_mode != 0) {
    return nullptr;
  }
  auto decoded = png::decode(source.png, png::Expand::to_8_bit, rows, within_print_limits);
  if (!decoded) return nullptr;
  qw::ColorImage image;
  image.width = header->width;
  image.height = rows.value_or(header->height);
  image.pixels.resize(std::size_t{image.width} * image.height);
  const std::uint8_t* p = decoded->bytes.data();
  const std::size_t step = decoded->header.channels;
  for (auto& px : image.pixels) {
    // PNG stores straight alpha, which is premultiplied here; three-channel pixels become opaque.
    px = step == 4 ? qw::Color32::from_unmultiplied(p[0], p[1], p[2], p[3]) : qw::Color32::opaque(p[0], p[1], p[2]);
    p += step;
  }
  // The key: where the source bytes are, how many, and the image size.
  const auto place = reinterpret_cast<std::uintptr_t>(source.png.data());
  const std::uint64_t key = qw::Id::from_value(place)
                                .with(std::uint64_t{source.png.size()})
                                .with((std::uint64_t{image.width} << 32) | image.height)
                                .value();
  return make(source.name, key, std::move(image));
}

std::optional<AtlasCell> atlas::paint_cell(Atlas& a, qw::Context& ctx, std::uint64_t index, float inset, float s) {
  if (a.columns == 0 || a.rows == 0) return std::nullopt;
  // Dividing first keeps the product in the next line from overflowing; it needs the zero check
  // above.
  if (a.rows > std::numeric_limits<std::uint64_t>::max() / a.columns) return std::nullopt;
  if (index >= a.columns * a.rows || !std::isfinite(inset) || inset < 0) return std::nullopt;
  // A failed decode also uses up the flag, so a bad source is not decoded again.
  std::call_once(a.decoded, [&] { a.image = PrintImage::from_png(a.source); });
  if (!a.image) return std::nullopt;
  const float w = static_cast<float>(a.image->image().width);
  const float h = static_cast<float>(a.image->image().height);
  const float gw = w / static_cast<float>(a.columns);
  const float gh = h / static_cast<float>(a.rows);
  if (2 * inset >= std::min(gw, gh)) return std::nullopt;
  const float c = static_cast<float>(index % a.columns);
  const float r = static_cast<float>(index / a.columns);
  const qw::TextureId texture = PrintImage::level_texture(*a.image, ctx, s);
  // The corners are fractions of the full image, so they hold at any level.
  return AtlasCell{
      texture, {{(c * gw + inset) / w, (r * gh + inset) / h}, {(c * gw + gw - inset) / w, (r * gh + gh - inset) / h}}};
}

}  // namespace qz::ivask
