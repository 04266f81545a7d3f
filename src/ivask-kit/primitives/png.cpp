/*
 * Decodes PNG bytes from memory: read_header and decode each fill a fresh Job and pass it to run,
 * which makes the libpng calls. A libpng error jumps back into run, which returns false, and the
 * caller turns that into an empty result.
 */
#include "ivask-kit/primitives/png.hpp"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace qz::ivask::png {
namespace {

struct Reader {
  std::span<const std::uint8_t> data;
  std::size_t at = 0;
};

void read_bytes(png_structp p, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(p));
  // Comparing with the bytes left avoids a sum that could overflow: at position 8 of 10, a request
  // for 4 exceeds 2 and fails. png_error does not return, so nothing is copied.
  if (n > r->data.size() - r->at) png_error(p, "truncated");
  std::memcpy(out, r->data.data() + r->at, n);
  r->at += n;
}

void quiet_warning(png_structp, png_const_charp) {}

// Everything the decode touches lives here, outside the frame that calls
// setjmp, so a decoder error unwinds nothing of ours.
struct Job {
  Reader reader;
  Expand expand = Expand::none;
  std::optional<std::uint32_t> rows;
  bool (*accept)(const Header&) = nullptr;
  bool header_only = false;
  Decoded out;
  std::vector<png_bytep> row_pointers;
  bool refused = false;
};

bool run(Job& job) {
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet_warning);
  if (!p) return false;
  png_infop info = png_create_info_struct(p);
  if (!info) {
    png_destroy_read_struct(&p, nullptr, nullptr);
    return false;
  }
  // Errors raised by the calls below land here. `p` and `info` keep their values across the jump
  // because neither is changed between setjmp and the last decoding call.
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_read_struct(&p, &info, nullptr);
    return false;
  }
  png_set_chunk_malloc_max(p, kMemoryLimit);
  png_set_read_fn(p, &job.reader, read_bytes);
  png_read_info(p, info);
  if (job.expand == Expand::to_8_bit) {
    png_set_expand(p);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  }
  // Must follow the expansion request, so that the header and row size read below describe the
  // expanded pixels.
  png_read_update_info(p, info);
  Header& h = job.out.header;
  h.width = png_get_image_width(p, info);
  h.height = png_get_image_height(p, info);
  h.bit_depth = png_get_bit_depth(p, info);
  h.channels = png_get_channels(p, info);
  h.colour = (png_get_color_type(p, info) & PNG_COLOR_MASK_COLOR) != 0;
  h.interlaced = png_get_interlace_type(p, info) != PNG_INTERLACE_NONE;
  // Leaves before the pixel buffer is allocated. A refusal still returns true, so decode has to
  // check `refused` as well.
  if (job.header_only || (job.accept && !job.accept(h))) {
    job.refused = !job.header_only;
    png_destroy_read_struct(&p, &info, nullptr);
    return true;
  }
  const std::size_t row_bytes = png_get_rowbytes(p, info);
  const std::uint32_t n = job.rows.value_or(h.height);
  // An 8-bit RGB image of 768 by 512 takes 2304 bytes a row and 1179648 in all.
  job.out.bytes.resize(row_bytes * n);
  if (job.rows) {
    for (std::uint32_t y = 0; y < n; ++y) png_read_row(p, job.out.bytes.data() + row_bytes * y, nullptr);
  } else {
    job.row_pointers.resize(n);
    // The pointers lead into `bytes`, which must not be resized from here on.
    for (std::uint32_t y = 0; y < n; ++y) job.row_pointers[y] = job.out.bytes.data() + row_bytes * y;
    png_read_image(p, job.row_pointers.data());
  }
  png_destroy_read_struct(&p, &info, nullptr);
  return true;
}

}  // namespace

std::optional<Header> read_header(std::span<const std::uint8_t> png, Expand expand) {
  Job job;
  job.reader.data = png;
  job.expand = expand;
  job.header_only = true;
  if (!run(job)) return std::nullopt;
  return job.out.header;
}

std::optional<Decoded> decode(std::span<const std::uint8_t> png, Expand expand, std::optional<std::uint32_t> rows,
                              bool (*accept)(const Header&)) {
  Job job;
  job.reader.data = png;
  job.expand = expand;
  job.rows = rows;
  job.accept = accept;
  if (!run(job) || job.refused) return std::nullopt;
  return std::move(job.out);
}

}  // namespace qz::ivask::png
