#pragma once

// PNG decoding for the kit's images through libpng, from bytes in memory,
// with the decoder's memory limit. Private to the primitives.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qz::ivask::png {

// The decoder may allocate at most this much for one image.
inline constexpr std::size_t kMemoryLimit = 64u << 20;

enum class Expand : std::uint8_t {
  none,      // the stream's own layout
  to_8_bit,  // palette, low bit depths and transparency chunks to 8-bit channels
};

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bit_depth = 0;  // after the expansion
  std::uint8_t channels = 0;   // after the expansion
  bool colour = false;         // red, green and blue (not grey)
  bool interlaced = false;
};

struct Decoded {
  Header header;
  std::vector<std::uint8_t> bytes;  // rows top first, header.channels bytes a pixel
};

// The header alone; none for a malformed stream.
[[nodiscard]] std::optional<Header> read_header(std::span<const std::uint8_t> png, Expand expand);
// The first `rows` rows (all of them when none); none on any decoder error.
// `accept` sees the header first and may refuse the image before decoding.
[[nodiscard]] std::optional<Decoded> decode(std::span<const std::uint8_t> png, Expand expand,
                                            std::optional<std::uint32_t> rows, bool (*accept)(const Header&));

}  // namespace qz::ivask::png
