/*
 * Checks the digest code against published SHA-256 and Base64 vectors, then against the properties
 * callers lean on: hashing in pieces equals hashing at once, a finished hasher can be used again,
 * and Base64 text has a single accepted form.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/digest/base64.hpp"
#include "platform/digest/sha256.hpp"

namespace qz::digest {
namespace {

// The span borrows the text's memory, so the text must outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Sha256, PublishedVectors) {
  struct Case {
    std::string message;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_hex(sha256(c.message)), c.hex);
  }
}

// The message is 56 bytes long, so a piece of 55 leaves one byte for a second add, while 64 takes
// the whole message in one call.
TEST(Sha256, StreamedPiecesMatchOneShot) {
  const std::string message = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  for (std::size_t piece : {1u, 3u, 7u, 55u, 64u}) {
    SCOPED_TRACE(piece);
    Sha256 hasher;
    for (std::size_t i = 0; i < message.size(); i += piece) hasher.add(std::string_view(message).substr(i, piece));
    EXPECT_EQ(to_hex(hasher.finish()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // finish starts the hasher over.
    EXPECT_EQ(to_hex(hasher.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  }
}

TEST(Base64, PublishedVectorsRoundTrip) {
  // RFC 4648 section 10.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(encode_base64(bytes_of(plain)), encoded);
    const auto decoded = decode_base64(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
  }
  // Covers every byte value, and 256 = 85 * 3 + 1 also ends the text in a group with two '='.
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(decode_base64(encode_base64(all)), all);
}

// "Zg" and "Zg=" fail on length, "Zh==" and "Zm9=" on nonzero spare bits, and "Zg==Zg==" on
// padding before the last group. The last three texts have lengths divisible by four, so the
// length check lets them through and the symbol table has to refuse the white space.
TEST(Base64, RefusesNonCanonicalText) {
  for (const char* text : {"Zg", "Zg=", "Zh==", "Zm9=", "Zm 9v", "Zm9v\n", "Z===", "=Zm9", "Zg==Zg==", "Zm-v",
                           // White space that a lenient decoder would skip, leaving valid text.
                           "Zm9v    ", "Zm9v\r\nZg==\r\n", " Zm9vZm8= \t\n"}) {
    EXPECT_FALSE(decode_base64(text)) << text;
  }
}

}  // namespace
}  // namespace qz::digest
