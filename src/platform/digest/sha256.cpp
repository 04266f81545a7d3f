/*
 * Wraps an OpenSSL digest context so that bytes can be hashed in pieces. The constructor allocates
 * and starts the context, add feeds it, and finish takes the digest and starts it again. The
 * one-shot functions run that sequence on a local hasher. A failed libcrypto call goes to QZ_CHECK
 * rather than into a return value.
 */
#include "platform/digest/sha256.hpp"

#include <openssl/evp.h>

#include "base/check.hpp"

namespace qz::digest {

// Owns the context. EVP_MD_CTX_free accepts null, so destruction also works before a context is
// assigned.
struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  ~State() { EVP_MD_CTX_free(context); }
};

namespace {

// libcrypto only fails here when it cannot allocate or SHA-256 is missing
// from the build; neither is something a caller could recover from.
void require(int ok, const char* what) { QZ_CHECK(ok == 1, "sha256: %s failed", what); }

void start(EVP_MD_CTX* context) { require(EVP_DigestInit_ex(context, EVP_sha256(), nullptr), "init"); }

}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  require(state_->context != nullptr ? 1 : 0, "context allocation");
  start(state_->context);
}

// Defaulted here because destroying the unique_ptr needs State to be complete, and the header only
// declares it.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::add(std::span<const std::uint8_t> bytes) {
  // An empty span may carry a null pointer; adding nothing leaves the digest unchanged anyway.
  if (bytes.empty()) return;
  require(EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()), "update");
}

void Sha256::add(std::string_view bytes) {
  add(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  unsigned int length = 0;
  require(EVP_DigestFinal_ex(state_->context, out.data(), &length), "final");
  // A finalised context takes no more updates until it is initialised again.
  start(state_->context);
  return out;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256 hasher;
  hasher.add(bytes);
  return hasher.finish();
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256 hasher;
  hasher.add(bytes);
  return hasher.finish();
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

}  // namespace qz::digest
