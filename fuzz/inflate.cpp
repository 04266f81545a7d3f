// Raw inflate: never more than the limit comes out, whatever the stream
// claims; what comes out deflates again (the same bytes every time) and
// inflates back to itself.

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
  std::vector<std::uint8_t> out;
  {
    fuzz::AllocationCap cap(kCap);
    auto inflated = codec::inflate_raw(fuzz::as_bytes(data, size), kLimit, out);
    QZ_CHECK(out.size() <= kLimit, "inflate passed its limit");
    if (!inflated) {
      QZ_CHECK(!inflated.error().empty(), "a refusal has no text");
      return 0;
    }
  }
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
