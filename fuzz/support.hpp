#pragma once
// Shared pieces of the fuzz targets (one libFuzzer target per reader of
// outside input, fuzz/<reader>.cpp). Each target checks, beyond not
// crashing under AddressSanitizer and UndefinedBehaviorSanitizer:
//
//   - an input the reader accepts goes through its writer and reads back
//     equal, and writing that again gives the same bytes;
//   - a refusal carries the reader's own message form;
//   - no single heap request while reading passes the reader's stated cap.
//
// A broken property stops the target through QZ_CHECK, which libFuzzer
// records as a crash with the input that caused it. Targets run on one
// thread; the allocation cap counts that thread only.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "base/check.hpp"
#include "base/testing/allocation_counter.hpp"

namespace qz::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline std::span<const std::uint8_t> as_bytes(const std::uint8_t* data, std::size_t size) { return {data, size}; }

// Prints what differs before the check stops the target, so that a finding
// is readable without a debugger.
inline void show(std::string_view label, std::string_view text) {
  constexpr std::size_t kShown = 2000;
  std::fprintf(stderr, "%.*s (%zu bytes): %.*s\n", static_cast<int>(label.size()), label.data(), text.size(),
               static_cast<int>(text.size() < kShown ? text.size() : kShown), text.data());
}

#define QZ_FUZZ_SAME_TEXT(first, second, what) \
  do {                                         \
    if ((first) != (second)) {                 \
      ::qz::fuzz::show("first", (first));      \
      ::qz::fuzz::show("second", (second));    \
    }                                          \
    QZ_CHECK((first) == (second), "%s", what); \
  } while (false)

// Counts the heap requests of the calling thread while alive and stops the
// target when one of them passed `cap` bytes.
class AllocationCap {
 public:
  explicit AllocationCap(std::size_t cap) noexcept : cap_(cap), scope_(base::testing::Counted::ThisThread) {}
  ~AllocationCap() {
    const std::size_t largest = scope_.largest();
    QZ_CHECK(largest <= cap_, "one heap request of %zu bytes passed the reader's cap of %zu", largest, cap_);
  }
  AllocationCap(const AllocationCap&) = delete;
  AllocationCap& operator=(const AllocationCap&) = delete;

  // Requests not yet returned since the cap was set.
  std::size_t outstanding() const noexcept { return scope_.allocations() - scope_.frees(); }

 private:
  std::size_t cap_;
  base::testing::AllocationScope scope_;
};

// The inputs this process's reader accepted. With QZ_FUZZ_REPORT_ACCEPTED
// in the environment the count is printed at exit ("qz-fuzz accepted: N"),
// so that the fuzz pass can refuse a seed corpus its reader refuses whole:
// none of its mutations would reach the checks behind acceptance.
struct AcceptedInputs {
  std::size_t count = 0;
  ~AcceptedInputs() {
    if (std::getenv("QZ_FUZZ_REPORT_ACCEPTED") != nullptr) std::fprintf(stderr, "qz-fuzz accepted: %zu\n", count);
  }
};
inline AcceptedInputs g_accepted_inputs;
inline void accepted() noexcept { ++g_accepted_inputs.count; }

// The JSON layer's positioned messages: "<text> at line L column C" with
// both from 1, or the bare text for an input over the size limit.
inline bool is_positioned_message(std::string_view text) {
  const std::size_t at = text.rfind(" at line ");
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view rest = text.substr(at + 9);
  const std::size_t column = rest.find(" column ");
  if (column == std::string_view::npos || column == 0) return false;
  auto positive = [](std::string_view digits) {
    if (digits.empty() || digits.front() == '0') return false;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  };
  return positive(rest.substr(0, column)) && positive(rest.substr(column + 8));
}

}  // namespace qz::fuzz
