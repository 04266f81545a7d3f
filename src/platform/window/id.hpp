#pragma once

// Widget and memory ids: 64 bits, never 0, the same from run to run (they
// key the persisted UI memory). The toolkit underneath uses 32-bit ids per
// window; ours are folded only where one of its items needs one.

#include <cstdint>
#include <string_view>

#include "base/seeded.hpp"

namespace qz::window {

class Id {
 public:
  // The id of a key text alone (a global key).
  [[nodiscard]] static constexpr Id make(std::string_view text) noexcept { return Id{hash(kSeed, text)}; }
  // A raw value chosen by a caller; 0 becomes 1 so that no id is 0.
  [[nodiscard]] static constexpr Id from_value(std::uint64_t value) noexcept { return Id{value}; }

  // A child key: this id combined with a text. Chaining gives chained keys.
  [[nodiscard]] constexpr Id with(std::string_view text) const noexcept { return Id{hash(value_, text)}; }
  // This id combined with a number (list rows, mip levels, content numbers).
  [[nodiscard]] constexpr Id with(std::uint64_t number) const noexcept {
    return Id{base::mix64(value_ ^ base::mix64(number + base::kGolden))};
  }
  // A content key: the key text together with a content name.
  [[nodiscard]] static constexpr Id content(std::string_view key, std::string_view name) noexcept {
    return make(key).with(name);
  }

  [[nodiscard]] constexpr std::uint64_t value() const noexcept { return value_; }
  // The 32-bit form for the toolkit underneath.
  [[nodiscard]] constexpr std::uint32_t folded() const noexcept {
    const auto f = static_cast<std::uint32_t>(value_ ^ (value_ >> 32));
    return f == 0 ? 1u : f;
  }

  friend constexpr bool operator==(Id, Id) = default;

 private:
  static constexpr std::uint64_t kSeed = 0x51A7'0C0D'E1D5'0001ULL;
  constexpr explicit Id(std::uint64_t v) noexcept : value_(v == 0 ? 1 : v) {}

  // FNV-1a over the bytes, started from the parent, then the SplitMix64
  // finaliser so that near texts land far apart.
  static constexpr std::uint64_t hash(std::uint64_t parent, std::string_view text) noexcept {
    std::uint64_t h = 0xCBF29CE484222325ULL ^ base::mix64(parent);
    for (char c : text) {
      h ^= static_cast<unsigned char>(c);
      h *= 0x100000001B3ULL;
    }
    return base::mix64(h ^ text.size());
  }

  std::uint64_t value_;
};

struct IdHash {
  std::size_t operator()(Id id) const noexcept { return static_cast<std::size_t>(id.value()); }
};

}  // namespace qz::window
