/*
 * Runs zlib over whole byte spans, compressing or inflating raw deflate data through a 64 KiB
 * chunk that is appended to a growing vector after each call. Both directions walk the input with
 * an offset and hand zlib at most one piece at a time. Once zlib's init has succeeded, its state
 * is released on the error returns as well as at the end, and failures come back as text.
 */
#include "platform/codec/deflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

namespace qz::codec {
namespace {

// zlib counts in uInt; feed and drain it in pieces that always fit.
constexpr std::size_t kPiece = 1u << 16;
// A negative value asks zlib for a raw stream, without header or checksum; the magnitude 15 means
// a 32 KiB window.
constexpr int kRawWindowBits = -15;

std::string zlib_text(const z_stream& stream, int code) {
  if (stream.msg != nullptr) return stream.msg;
  switch (code) {
    case Z_BUF_ERROR: return "unexpected end of deflate stream";
    case Z_MEM_ERROR: return "out of memory";
    case Z_DATA_ERROR: return "invalid deflate data";
    case Z_STREAM_ERROR: return "invalid deflate stream state";
    default: return "zlib error " + std::to_string(code);
  }
}

}  // namespace

Result<std::vector<std::uint8_t>, std::string> deflate_raw(std::span<const std::uint8_t> input) {
  z_stream stream{};
  int code = deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, kRawWindowBits, 9, Z_DEFAULT_STRATEGY);
  if (code != Z_OK) return std::unexpected(zlib_text(stream, code));
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, kPiece> chunk{};
  std::size_t offset = 0;
  for (;;) {
    const std::size_t take = std::min(kPiece, input.size() - offset);
    stream.next_in = const_cast<Bytef*>(input.data() + offset);
    stream.avail_in = static_cast<uInt>(take);
    offset += take;
    // The piece that reaches the end of the input carries Z_FINISH, so empty input finishes in the
    // first pass and 65536 bytes need just one.
    const int flush = offset == input.size() ? Z_FINISH : Z_NO_FLUSH;
    // A full chunk may mean that more output waits inside zlib, so drain until a call leaves space
    // over.
    do {
      stream.next_out = chunk.data();
      stream.avail_out = static_cast<uInt>(chunk.size());
      code = deflate(&stream, flush);
      if (code == Z_STREAM_ERROR) {
        std::string text = zlib_text(stream, code);
        deflateEnd(&stream);
        return std::unexpected(std::move(text));
      }
      out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - stream.avail_out));
    } while (stream.avail_out == 0);
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&stream);
  return out;
}

Result<void, std::string> inflate_raw(std::span<const std::uint8_t> input, std::size_t limit,
                                      std::vector<std::uint8_t>& out) {
  z_stream stream{};
  int code = inflateInit2(&stream, kRawWindowBits);
  if (code != Z_OK) return std::unexpected(zlib_text(stream, code));
  std::array<std::uint8_t, kPiece> chunk{};
  std::size_t offset = 0;
  std::size_t appended = 0;
  for (;;) {
    if (stream.avail_in == 0 && offset < input.size()) {
      const std::size_t take = std::min(kPiece, input.size() - offset);
      stream.next_in = const_cast<Bytef*>(input.data() + offset);
      stream.avail_in = static_cast<uInt>(take);
      offset += take;
    }
    // Offers zlib no more than the limit still allows: with a limit of 70000, once 65536 bytes are
    // appended the room is 4464. A limit of 0 ends here at once, without error.
    const std::size_t room = std::min(kPiece, limit - appended);
    if (room == 0) break;
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<uInt>(room);
    code = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = room - stream.avail_out;
    out.insert(out.end(), chunk.data(), chunk.data() + produced);
    appended += produced;
    if (code == Z_STREAM_END) break;
    // Z_BUF_ERROR only means "no progress": an error once the input is spent.
    const bool starved = code == Z_BUF_ERROR && stream.avail_in == 0 && offset == input.size();
    // Bytes appended before the failure stay in `out`.
    if ((code != Z_OK && code != Z_BUF_ERROR) || starved) {
      std::string text = zlib_text(stream, code);
      inflateEnd(&stream);
      return std::unexpected(std::move(text));
    }
  }
  inflateEnd(&stream);
  return {};
}

}  // namespace qz::codec
