#pragma once
// A view of a pixel array owned by someone else, and the fills that draw one
// triangle or one pixel-aligned rectangle of a mesh into it. Each fill kind
// exists for every colour path and, for triangles, both set-up precisions;
// all of them write identical bytes. Fills keep no state and allocate
// nothing; they trust the request's clip box to lie inside the surface.

#include <array>
#include <cstdint>
#include <span>

#include "raster-kit/color/color_path.hpp"
#include "raster-kit/color/span_kernels.hpp"
#include "raster-kit/raster/setup.hpp"
#include "raster-kit/texture/texture.hpp"

namespace qz::raster {

// What the mesh renderer hands to a fill for one triangle or rectangle.
struct FillRequest {
  std::int64_t clip_x0 = 0;
  std::int64_t clip_y0 = 0;
  std::int64_t clip_x1 = 0;        // exclusive
  std::int64_t clip_y1 = 0;        // exclusive
  std::array<Float4, 3> colors{};  // vertex colours, bytes / 255
  Float4 texel_f{1.0f, 1.0f, 1.0f, 1.0f};
  Float4 tint_f{1.0f, 1.0f, 1.0f, 1.0f};
  std::array<Point, 3> positions{};
  std::array<Point, 3> uvs{};
  std::array<float, 4> bounds{};  // min x, min y, max x, max y
  std::uint32_t texel = 0xFFFFFFFF;
  std::uint32_t tint = 0xFFFFFFFF;
  std::uint32_t color = 0xFFFFFFFF;
};

struct PixelSurface {
  std::span<std::uint32_t> pixels;
  std::uint64_t width = 0;  // also the stride
  std::uint64_t height = 0;
  std::uint64_t max_x = 0;
  std::uint64_t max_y = 0;

  // Stops when a size is 0; the array's length is not checked here.
  static PixelSurface make(std::span<std::uint32_t> pixels, std::uint64_t width, std::uint64_t height) noexcept;

  // Triangle kinds; `subpixel_bits` is kFineSubpixelBits or kWideSubpixelBits.
  void fill_solid_opaque(ColorPath path, unsigned subpixel_bits, const FillRequest& request) noexcept;
  void fill_solid_blend(ColorPath path, unsigned subpixel_bits, const FillRequest& request) noexcept;
  void fill_gradient_opaque(ColorPath path, unsigned subpixel_bits, const FillRequest& request) noexcept;
  void fill_gradient_blend(ColorPath path, unsigned subpixel_bits, const FillRequest& request) noexcept;
  void fill_textured_blend(ColorPath path, unsigned subpixel_bits, const Texture& texture,
                           const FillRequest& request) noexcept;
  void fill_textured_gradient(ColorPath path, unsigned subpixel_bits, const Texture& texture,
                              const FillRequest& request) noexcept;

  // Rectangle kinds: a pixel is covered when min < centre <= max on both axes.
  void fill_rect_opaque(ColorPath path, const FillRequest& request) noexcept;
  void fill_rect_blend(ColorPath path, const FillRequest& request) noexcept;

  std::uint32_t* row(std::uint64_t y) noexcept { return pixels.data() + y * width; }
};

}  // namespace qz::raster
