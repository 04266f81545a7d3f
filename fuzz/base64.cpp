// Base64: only canonical text is accepted, so an accepted text is exactly
// what encoding its bytes gives, and any bytes encode to text that decodes
// back to them.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support.hpp"
#include "platform/digest/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz;
  const std::string_view text = fuzz::as_text(data, size);
  {
    // Decoded bytes are three quarters of the text; the text itself is the
    // reader's whole input.
    fuzz::AllocationCap cap(size + 16);
    if (auto bytes = digest::decode_base64(text)) {
      fuzz::accepted();
      const std::string again = digest::encode_base64(*bytes);
      QZ_FUZZ_SAME_TEXT(std::string(text), again, "accepted Base64 is not the canonical text of its bytes");
    }
  }
  const std::string encoded = digest::encode_base64(fuzz::as_bytes(data, size));
  auto decoded = digest::decode_base64(encoded);
  QZ_CHECK(decoded.has_value(), "encoded bytes are refused");
  QZ_CHECK(*decoded == std::vector<std::uint8_t>(data, data + size), "encoded bytes decode to others");
  return 0;
}
