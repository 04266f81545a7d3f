/*
 * Checks the raw deflate pair by compressing generated bytes and inflating them again at sizes
 * around the 64 KiB piece. Further cases stop the inflater at a limit or feed it truncated,
 * malformed and empty input. The generated bytes are the same on each run.
 */
#include "platform/codec/deflate.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qz::codec {
namespace {

// A fixed seed keeps the bytes reproducible, each in 0 to 6: the first x is 3554416254, its upper
// half 54236 is a multiple of 7, so the first byte is 0.
std::vector<std::uint8_t> sample_bytes(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  std::uint32_t x = 12345;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>((x >> 16) % 7);  // compressible, not trivial
  }
  return bytes;
}

TEST(Deflate, RoundTripsAcrossPieceBoundaries) {
  // 65536 fills one piece exactly; 200001 takes three full pieces and one of 3393.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{200001}}) {
    const auto input = sample_bytes(n);
    const auto packed = deflate_raw(input);
    ASSERT_TRUE(packed.has_value());
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(inflate_raw(*packed, n + 1, out).has_value()) << n;
    EXPECT_EQ(out, input) << n;
  }
}

TEST(Deflate, IsRawWithoutZlibHeader) {
  const auto packed = deflate_raw(sample_bytes(100));
  ASSERT_TRUE(packed.has_value());
  // A zlib wrapper would start with 0x78.
  EXPECT_NE((*packed)[0], 0x78);
}

TEST(Inflate, StopsAtTheLimit) {
  const auto input = sample_bytes(100000);
  const auto packed = deflate_raw(input);
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(inflate_raw(*packed, 5000, out).has_value());
  EXPECT_EQ(out.size(), 5000u);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), input.begin()));
}

TEST(Inflate, TruncatedAndDamagedStreamsAreErrors) {
  const auto packed = deflate_raw(sample_bytes(100000));
  std::vector<std::uint8_t> out;
  const std::vector<std::uint8_t> truncated(packed->begin(), packed->begin() + packed->size() / 2);
  const auto cut = inflate_raw(truncated, 200000, out);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error(), "unexpected end of deflate stream");

  out.clear();
  // The low three bits of 0xff announce a final block of type 3, which deflate reserves.
  const std::vector<std::uint8_t> bad{0xff, 0xff, 0xff, 0xff};
  const auto damaged = inflate_raw(bad, 100, out);
  ASSERT_FALSE(damaged.has_value());
  EXPECT_EQ(damaged.error(), "invalid block type");

  out.clear();
  // Even an empty deflate stream has some bytes, so no input at all counts as cut off.
  EXPECT_FALSE(inflate_raw({}, 100, out).has_value());
}

}  // namespace
}  // namespace qz::codec
