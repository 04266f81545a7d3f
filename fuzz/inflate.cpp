// Raw inflate. The first two bytes pick the output limit (little-endian,
// 0 to 65535 bytes), the rest is the stream. Never more than the limit comes
// out, and what does is the start of what a larger limit gives; a whole
// stream's output deflates again (the same bytes every time) and inflates
// back to itself.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/support.hpp"
#include "platform/codec/deflate.hpp"

namespace {
constexpr std::size_t kLimit = 1u << 20;
// The output vector doubles as it grows, past the limit by at most one piece.
constexpr std::size_t kCap = 2 * kLimit + (1u << 17);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz;
  if (size < 2) return -1;
  const std::size_t small = data[0] | (std::size_t{data[1]} << 8);
  const auto stream = fuzz::as_bytes(data + 2, size - 2);
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> start;
  Result<void, std::string> inflated;
  Result<void, std::string> started;
  {
    fuzz::AllocationCap cap(kCap);
    inflated = codec::inflate_raw(stream, kLimit, out);
    started = codec::inflate_raw(stream, small, start);
  }
  QZ_CHECK(out.size() <= kLimit && start.size() <= small, "inflate passed its limit");
  const std::size_t common = std::min(out.size(), start.size());
  QZ_CHECK(std::equal(start.begin(), start.begin() + static_cast<std::ptrdiff_t>(common), out.begin()),
           "a smaller limit gave other bytes");
  QZ_CHECK(started.has_value() || !inflated.has_value(), "damage refused under a smaller limit only");
  if (started && inflated) {
    QZ_CHECK(start.size() == std::min(small, out.size()), "a smaller limit stopped early");
  }
  if (!inflated) {
    QZ_CHECK(!inflated.error().empty(), "a refusal has no text");
    return 0;
  }
  fuzz::accepted();
  auto packed = codec::deflate_raw(out);
  QZ_CHECK(packed.has_value(), "inflated bytes do not deflate");
  auto packed_again = codec::deflate_raw(out);
  QZ_CHECK(packed_again.has_value() && *packed_again == *packed, "deflate gave other bytes a second time");
  std::vector<std::uint8_t> back;
  auto reinflated = codec::inflate_raw(*packed, kLimit + 1, back);
  QZ_CHECK(reinflated.has_value(), "deflated bytes do not inflate");
  QZ_CHECK(back == out, "deflated bytes inflate to others");
  return 0;
}
