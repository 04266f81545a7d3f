#pragma once
// SHA-256 over OpenSSL's libcrypto, streamed: start, add bytes in pieces,
// finish. Used for document fingerprints and the integrity of sound packs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace qz::digest {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(std::span<const std::uint8_t> bytes);
  void add(std::string_view bytes);
  // Returns the digest of everything added; the hasher starts over afterwards.
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

// Lowercase hexadecimal form of any byte string (64 characters for a digest).
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace qz::digest
