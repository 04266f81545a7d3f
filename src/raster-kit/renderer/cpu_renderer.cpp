/*
 * Draws a frame in two stages: render_frame brings a cache of layers and a private frame buffer up
 * to date, then draw_tiles blends that buffer onto the caller's surface. prepare_primitive reads
 * the renderer through a FrameContext and answers Reuse, New or Skip; the cache is changed once
 * the whole list is prepared. Layers mark their tiles in tile_flags, from which composite_run and
 * draw_tiles take their work. The order matters: limits and texture delta are checked before state
 * changes, textures are applied before preparation, vanished layers are erased after marking their
 * tiles, and textures are freed last.
 */
#include "raster-kit/renderer/cpu_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/check.hpp"
#include "base/convert.hpp"

namespace qz::raster {

std::string message(const RenderError& error) {
  return std::visit(base::Overloaded{
                        [](const SurfaceTooLarge& e) {
                          return "surface of " + std::to_string(e.width) + " x " + std::to_string(e.height) +
                                 " pixels is larger than the renderer allows (" + std::to_string(kMaxSurfaceSide) +
                                 " pixels a side, " + std::to_string(kMaxSurfacePixels) + " pixels in all)";
                        },
                        [](const OutputSizeMismatch& e) {
                          // The product cannot wrap: render reports a size mismatch only for
                          // surfaces within the limits.
                          return "output surface holds " + std::to_string(e.pixel_count) + " pixels, but a " +
                                 std::to_string(e.width) + " x " + std::to_string(e.height) + " frame needs " +
                                 std::to_string(e.width * e.height);
                        },
                        [](const TextureError& e) { return message(e); },
                    },
                    error);
}

CpuRenderer CpuRenderer::make(bool bgra) { return make(bgra, best_color_path()); }

CpuRenderer CpuRenderer::make(bool bgra, ColorPath path) {
  // Stops here rather than at the first span, where a kernel the processor lacks would be run.
  QZ_CHECK(usable(path), "colour path not supported by this processor");
  CpuRenderer r;
  r.bgra = bgra;
  r.color_path = path;
  return r;
}

std::expected<void, RenderError> CpuRenderer::render(PixelSurface& surface,
                                                     std::span<const ClippedPrimitive> primitives,
                                                     const TextureDelta& delta, float pixels_per_point) {
  const std::uint64_t w = surface.width, h = surface.height;
  // The length is compared only for sizes within the limits. A larger surface passes on to
  // render_frame, which reports SurfaceTooLarge whatever its length, and w * h is formed only once
  // both sides are known to be small enough for the product to fit.
  if (w <= kMaxSurfaceSide && h <= kMaxSurfaceSide && w * h <= kMaxSurfacePixels && surface.pixels.size() != w * h)
    return std::unexpected(OutputSizeMismatch{w, h, surface.pixels.size()});
  auto framed = pipeline::render_frame(*this, w, h, primitives, delta, pixels_per_point);
  if (!framed) return framed;
  // Runs even when no tile was composed again, because the caller may hand in a different surface
  // each frame.
  pipeline::draw_tiles(*this, surface);
  return {};
}

namespace pipeline {
namespace {

constexpr float kLargest = std::numeric_limits<float>::max();

std::uint64_t to_u64(float v) noexcept { return base::trunc_saturate<std::uint64_t>(v); }

// Bounds that ignore a NaN position: the comparison fails and the bound,
// never NaN itself, stays.
void widen(std::array<float, 4>& b, float x, float y) noexcept {
  b[0] = x < b[0] ? x : b[0];
  b[1] = y < b[1] ? y : b[1];
  b[2] = x > b[2] ? x : b[2];
  b[3] = y > b[3] ? y : b[3];
}

// Every index must name a vertex and the indices must come in threes; a single bad index refuses
// the whole mesh.
bool well_formed(const Mesh& mesh) noexcept {
  if (mesh.indices.size() % 3 != 0) return false;
  const std::size_t n = mesh.vertices.size();
  return std::all_of(mesh.indices.begin(), mesh.indices.end(), [n](std::uint32_t i) { return i < n; });
}

}  // namespace

ConvertedMesh convert_mesh(const Mesh& mesh, bool bgra, float ppp) {
  // The bounds start inside out. If no vertex narrows them, as when all positions are NaN, the
  // minimum stays above the maximum and prepare_primitive skips the primitive.
  ConvertedMesh out{mesh, {kLargest, kLargest, -kLargest, -kLargest}};
  for (Vertex& v : out.mesh.vertices) {
    v.x = v.x * ppp;
    v.y = v.y * ppp;
    if (bgra) std::swap(v.color[0], v.color[2]);
    widen(out.bounds, v.x, v.y);
  }
  std::vector<std::uint32_t>& idx = out.mesh.indices;
  const std::size_t n = out.mesh.vertices.size();
  // Written as i + 3 <= size so that a short list cannot underflow and a trailing partial triangle
  // is left alone.
  for (std::size_t i = 0; i + 3 <= idx.size(); i += 3) {
    if (idx[i] >= n || idx[i + 1] >= n || idx[i + 2] >= n) continue;
    const Vertex& a = out.mesh.vertices[idx[i]];
    const Vertex& b = out.mesh.vertices[idx[i + 1]];
    const Vertex& c = out.mesh.vertices[idx[i + 2]];
    // Compares the two halves of a cross product and swaps b and c for one winding. With a (0,0),
    // b (0,4), c (4,0) it finds 16 > 0 and swaps; the result, b (4,0) and c (0,4), gives 0 > 16
    // and would stay. Triangles without area or with NaN corners compare false and keep their
    // order.
    if ((c.x - a.x) * (b.y - a.y) > (c.y - a.y) * (b.x - a.x)) std::swap(idx[i + 1], idx[i + 2]);
  }
  return out;
}

PrepareOutcome prepare_primitive(const FrameContext& ctx, std::uint64_t index, const ClippedPrimitive& primitive,
                                 float ppp) {
  const Mesh* source = std::get_if<Mesh>(&primitive.primitive);
  // The pointer is null for a PaintCallback. Empty meshes also leave here, before any copy is
  // made.
  if (source == nullptr || source->vertices.empty() || source->indices.empty()) return Skip{};
  const ClipRect& clip = primitive.clip_rect;
  const float cmin_x = clip.min_x * ppp, cmin_y = clip.min_y * ppp;
  const float cmax_x = clip.max_x * ppp, cmax_y = clip.max_y * ppp;
  // Negated as a whole so that a NaN edge, which fails every comparison, is skipped along with
  // empty and inverted clips.
  if (!(cmin_x < cmax_x && cmin_y < cmax_y)) return Skip{};
  // Outside the toolkit's contract; the rasteriser must not read past the
  // vertex list, so such a mesh is not drawn.
  if (!well_formed(*source)) return Skip{};

  ConvertedMesh converted = convert_mesh(*source, ctx.bgra, ppp);
  const std::array<float, 4>& b = converted.bounds;
  // fmax and fmin take the other operand when one is NaN.
  const float lo_x = std::fmax(std::fmax(std::floor(cmin_x), b[0]), 0.0f);
  // The clip edge is rounded outwards but the mesh bound is not, so the low corner can keep a
  // fraction. The zero holds it on the surface.
  const float lo_y = std::fmax(std::fmax(std::floor(cmin_y), b[1]), 0.0f);
  const float hi_x = std::fmin(std::fmin(std::ceil(cmax_x), b[2]), ctx.surface_size[0]);
  const float hi_y = std::fmin(std::fmin(std::ceil(cmax_y), b[3]), ctx.surface_size[1]);
  // Infinite edges and boxes that lie wholly off the surface end here, before the float corners
  // become integers.
  if (!(std::isfinite(lo_x) && std::isfinite(lo_y) && std::isfinite(hi_x) && std::isfinite(hi_y) && lo_y < hi_y &&
        lo_x < hi_x))
    return Skip{};
  const LayerRect rect{lo_x, lo_y, hi_x, hi_y};
  // The mesh moves into the key, so the drawing below reads key.mesh. The reference b stays good,
  // since it names converted.bounds, which the move does not touch.
  LayerKey key = identity::hash_primitive(index, rect, std::move(converted.mesh), ctx.generations);

  const std::uint64_t x0 = to_u64(lo_x), y0 = to_u64(lo_y);
  // A hit needs no pixels: the primitive's place in the list and its corner go back, and
  // render_frame writes them into the cached layer.
  if (ctx.layers.contains(key)) return Reuse{std::move(key), index, x0, y0};

  // The low corner was truncated and the high one is rounded up, so partly covered pixels belong
  // to the layer. A box from 2.5 to 4.25 gives x0 = 2, x1 = 5 and a width of 3.
  const std::uint64_t x1 = to_u64(std::ceil(hi_x)), y1 = to_u64(std::ceil(hi_y));
  const std::uint64_t height = y1 - y0, width = x1 - x0;
  if (height == 0 || x1 == x0 || width > kMaxLayerSide || height > kMaxLayerSide) return Skip{};

  // This is the extent of the whole mesh, before clipping. A small layer can be cut from a huge
  // mesh, so the mesh box decides about the wide set-up as well as the layer size.
  const float bw = b[2] - b[0], bh = b[3] - b[1];
  const auto limit = static_cast<float>(kFineSetupLimit);
  const bool wide = width > kFineSetupLimit || height > kFineSetupLimit || !std::isfinite(bw) || bw > limit ||
                    !std::isfinite(bh) || bh > limit;

  Layer layer = ctx.spare_pixels != nullptr
                    ? Layer::make(x0, y0, width, height, index, ctx.spare_pixels->take(width * height))
                    : Layer::make(x0, y0, width, height, index);
  // The rasteriser writes through this surface into layer.pixels, so the layer may be moved away
  // only after drawing.
  PixelSurface target = PixelSurface::make(layer.pixels, width, height);
  const float fx = std::floor(lo_x), fy = std::floor(lo_y);
  // The mesh is shifted by whole pixels and the clip keeps its fraction. For 2.5 to 4.25, fx is 2
  // and the local clip runs from 0.5 to 1.75 + 0.5 = 2.25.
  const ClipRect local{lo_x - fx, lo_y - fy, (hi_x - lo_x) + (lo_x - fx), (hi_y - lo_y) + (lo_y - fy)};
  if (wide)
    mesh::render_mesh_wide(ctx.color_path, ctx.textures, target, local, key.mesh, -fx, -fy, ctx.fast_paths,
                           ctx.rect_fast_path);
  else
    mesh::render_mesh(ctx.color_path, ctx.textures, target, local, key.mesh, -fx, -fy, ctx.fast_paths,
                      ctx.rect_fast_path);
  // Must follow the drawing, because tiles whose pixels are all zero are not listed.
  layer.collect_tiles(ctx.tiles_x, ctx.tiles_y);
  return New{std::move(key), std::move(layer)};
}

std::expected<void, RenderError> render_frame(CpuRenderer& r, std::uint64_t width, std::uint64_t height,
                                              std::span<const ClippedPrimitive> primitives, const TextureDelta& delta,
                                              float ppp) {
  QZ_CHECK(width > 0, "assertion failed: width > 0");
  QZ_CHECK(height > 0, "assertion failed: height > 0");
  // NaN fails this comparison too and stops here.
  QZ_CHECK(ppp > 0.0f, "assertion failed: pixels_per_point > 0.0");
  // Refused before the frame buffer is sized or a texture written.
  if (width > kMaxSurfaceSide || height > kMaxSurfaceSide || width * height > kMaxSurfacePixels)
    return std::unexpected(SurfaceTooLarge{width, height});
  // A dry run over the uploads, so a refused delta leaves the renderer as the last frame left it.
  // Changes to the renderer start below this line.
  if (auto checked = r.textures.check_delta(delta.set); !checked) return std::unexpected(checked.error());

  r.new_layers = 0;
  if (r.frame.width == width && r.frame.height == height) {
    r.resized = false;
  } else {
    r.frame.pixels = PixelBuffer();  // the old one goes first
    r.frame.pixels = PixelBuffer(width * height);
    r.frame.width = width;
    r.frame.height = height;
    r.frame.max_x = width - 1;
    r.frame.max_y = height - 1;
    r.resized = true;
    // Cached layers were clipped to the old surface size and list tiles of the old grid, so none
    // may be reused after a resize.
    r.layers.clear();
    r.spare_pixels.clear();
    // Enough for the layers of one more full frame.
    r.spare_pixels.set_limit(static_cast<std::size_t>(2 * width * height));
  }
  for (auto& [key, layer] : r.layers) layer.seen = false;
  r.surface_size = {static_cast<float>(width), static_cast<float>(height)};
  // Rounds up, so a partial last tile counts: 65 pixels give 65 / 64 = 1 plus 1 for the remainder,
  // 2 tiles.
  r.tiles_x = width / kTileSize + (width % kTileSize != 0 ? 1 : 0);
  r.tiles_y = height / kTileSize + (height % kTileSize != 0 ? 1 : 0);

  // Checked above, so every entry applies.
  if (auto applied = r.textures.apply_delta(delta.set, r.bgra); !applied) return std::unexpected(applied.error());

  // Outcomes are gathered first because the context refers to the live cache, which must not
  // change while primitives are being looked up in it.
  std::vector<PrepareOutcome> outcomes;
  outcomes.reserve(primitives.size());
  {
    const FrameContext ctx{r.tiles_x,      r.tiles_y,    r.surface_size, r.textures.textures, r.textures.generations,
                           r.layers,       r.color_path, r.bgra,         r.rect_fast_path,    r.fast_paths,
                           &r.spare_pixels};
    for (std::size_t i = 0; i < primitives.size(); ++i)
      outcomes.push_back(prepare_primitive(ctx, i, primitives[i], ppp));
  }
  for (PrepareOutcome& outcome : outcomes) {
    std::visit(base::Overloaded{
                   [&](Reuse& reuse) {
                     const auto found = r.layers.find(reuse.key);
                     QZ_CHECK(found != r.layers.end(), "reused layer missing from the cache");
                     Layer& layer = found->second;
                     layer.order = reuse.order;
                     layer.x0 = reuse.x0;
                     layer.y0 = reuse.y0;
                     layer.seen = true;
                     layer.fresh = false;
                   },
                   [&](New& created) {
                     ++r.new_layers;
                     // try_emplace leaves its arguments unmoved when the key is already present,
                     // so created.layer is still whole and can replace the old layer once that
                     // one's buffer is in the pool.
                     auto [it, inserted] = r.layers.try_emplace(std::move(created.key), std::move(created.layer));
                     if (!inserted) {
                       r.spare_pixels.give(std::move(it->second.pixels));
                       it->second = std::move(created.layer);
                     }
                   },
                   [](Skip&) {},
               },
               outcome);
  }
  outcomes.clear();

  r.tile_flags.assign(r.tiles_x * r.tiles_y, 0);
  bool any_dirty = false;
  for (const auto& [key, layer] : r.layers) {
    // A layer that vanished dirties its tiles just as a new one does; otherwise its old pixels
    // would stay in the frame buffer.
    const bool dirty = !layer.seen || layer.fresh;
    for (const std::uint32_t entry : layer.tiles) {
      // The low 16 bits hold the column and the bits above them the row: 0x00010003 is tile (3,
      // 1).
      const std::uint64_t tx = entry & 0xFFFF, ty = entry >> 16;
      QZ_CHECK(tx < r.tiles_x && ty < r.tiles_y, "layer tile outside the frame");
      std::uint8_t& flag = r.tile_flags[ty * r.tiles_x + tx];
      flag |= kTileCovered;
      if (dirty) {
        flag |= kTileDirty;
        any_dirty = true;
      }
    }
  }
  // Runs after the marking above, which still needed the tile lists of the layers erased here.
  for (auto it = r.layers.begin(); it != r.layers.end();) {
    if (it->second.seen) {
      ++it;
      continue;
    }
    r.spare_pixels.give(std::move(it->second.pixels));
    it = r.layers.erase(it);
  }

  if (r.resized || r.new_layers != 0 || any_dirty) {
    // These pointers lead into the cache, which must not gain or lose layers until composing is
    // done. Sorting restores the painting order, since later primitives cover earlier ones.
    std::vector<const Layer*> sorted;
    sorted.reserve(r.layers.size());
    for (const auto& [key, layer] : r.layers) sorted.push_back(&layer);
    std::sort(sorted.begin(), sorted.end(), [](const Layer* a, const Layer* b) { return a->order < b->order; });
    // Runs of dirty tiles along a tile row are composed together: the rows
    // of the frame buffer are then walked in long spans. A layer blended
    // over a tile it does not list (all its pixels there are zero) leaves
    // that tile as it was, so the bytes are those of tile after tile.
    for (std::uint64_t ty = 0; ty < r.tiles_y; ++ty) {
      const std::uint8_t* row = r.tile_flags.data() + ty * r.tiles_x;
      for (std::uint64_t tx = 0; tx < r.tiles_x;) {
        if ((row[tx] & kTileDirty) == 0) {
          ++tx;
          continue;
        }
        // The end is exclusive: with tiles 1 and 2 dirty and 3 not, the run is 1 to 3.
        std::uint64_t end = tx + 1;
        while (end < r.tiles_x && (row[end] & kTileDirty) != 0) ++end;
        canvas::composite_run(r.color_path, sorted, r.frame, tx, end, ty);
        tx = end;
      }
    }
  }

  // Last, because this frame's primitives may still draw with the textures being freed.
  r.textures.free(delta.free);
  return {};
}

void draw_tiles(const CpuRenderer& r, PixelSurface& surface) {
  // Before the first frame there is nothing to present.
  if (r.frame.pixels.empty() || r.tile_flags.empty()) return;
  QZ_CHECK(r.frame.pixels.size() == r.frame.width * r.frame.height, "frame buffer size does not match its frame");
  QZ_CHECK(surface.pixels.size() == r.frame.pixels.size() && surface.width == r.frame.width,
           "output surface does not match the frame");
  const SpanKernels& k = span_kernels(r.color_path);
  // Each covered tile once; consecutive covered tiles of a tile row are
  // blended as one span per pixel row, which gives the same bytes.
  for (std::uint64_t ty = 0; ty < r.tiles_y; ++ty) {
    const std::uint8_t* row = r.tile_flags.data() + ty * r.tiles_x;
    // The last tile row is cut at the frame's edge: at a height of 150, row 2 covers pixel rows
    // 128 to 149.
    const std::uint64_t y0 = ty * kTileSize, y1 = std::min(r.frame.height, y0 + kTileSize);
    for (std::uint64_t tx = 0; tx < r.tiles_x;) {
      if ((row[tx] & kTileCovered) == 0) {
        ++tx;
        continue;
      }
      std::uint64_t end = tx + 1;
      while (end < r.tiles_x && (row[end] & kTileCovered) != 0) ++end;
      const std::uint64_t x0 = tx * kTileSize, x1 = std::min(r.frame.width, end * kTileSize);
      for (std::uint64_t y = y0; y < y1; ++y)
        k.blend_span(r.frame.pixels.data() + y * r.frame.width + x0, surface.row(y) + x0, x1 - x0);
      tx = end;
    }
  }
}

}  // namespace pipeline

namespace canvas {

void composite_tile(ColorPath path, std::span<const Layer* const> sorted_layers, FrameBuffer& frame, std::uint64_t tx,
                    std::uint64_t ty) {
  composite_run(path, sorted_layers, frame, tx, tx + 1, ty);
}

// Clears the run's pixels, then blends the matching layers over them in the order given, so the
// caller must pass them sorted from back to front.
void composite_run(ColorPath path, std::span<const Layer* const> sorted_layers, FrameBuffer& frame,
                   std::uint64_t tx_begin, std::uint64_t tx_end, std::uint64_t ty) {
  const std::uint64_t x0 = tx_begin * kTileSize, x1 = std::min(frame.width, tx_end * kTileSize);
  const std::uint64_t y0 = ty * kTileSize, y1 = std::min(frame.height, y0 + kTileSize);
  if (x0 >= x1 || y0 >= y1) return;
  // Blending builds on what is already there, so pixels of the previous composition must go first.
  for (std::uint64_t y = y0; y < y1; ++y)
    std::fill(frame.pixels.data() + y * frame.width + x0, frame.pixels.data() + y * frame.width + x1, 0u);
  const SpanKernels& k = span_kernels(path);
  for (const Layer* layer : sorted_layers) {
    // One listed tile within the run is enough; the layer is then blended over the whole part of
    // the run that it overlaps.
    const bool listed = std::any_of(layer->tiles.begin(), layer->tiles.end(), [&](std::uint32_t entry) {
      const std::uint32_t tx = entry & 0xFFFF;
      return (entry >> 16) == ty && tx >= tx_begin && tx < tx_end;
    });
    if (!listed) continue;
    // Layer and run are intersected in frame coordinates. A layer at x 30, 150 wide, meets a run
    // over 128 to 200 in 128 to 180.
    const std::uint64_t lx0 = std::max(x0, layer->x0), lx1 = std::min(x1, layer->x0 + layer->width);
    const std::uint64_t ly0 = std::max(y0, layer->y0), ly1 = std::min(y1, layer->y0 + layer->height);
    if (lx0 >= lx1 || ly0 >= ly1) continue;
    for (std::uint64_t y = ly0; y < ly1; ++y) {
      // Frame coordinates become layer coordinates by subtracting the corner, so lx0 = 128 in a
      // layer at x0 = 30 reads from its column 98.
      const std::uint32_t* src = layer->pixels.data() + (y - layer->y0) * layer->width + (lx0 - layer->x0);
      k.blend_span(src, frame.pixels.data() + y * frame.width + lx0, lx1 - lx0);
    }
  }
}

}  // namespace canvas

}  // namespace qz::raster
