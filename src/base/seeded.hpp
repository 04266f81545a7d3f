#pragma once
// Stateless seeded choices shared by every generator.
//
// A key is formed by each caller from a seed, an index times `kGolden` and a
// four-letter tag shifted (`tag << 23`) or rotated (`std::rotl(tag, 23)`)
// left; the key goes through the SplitMix64 finaliser and its top 53 bits
// give a uniform number in [0, 1). The same key always gives the same draw,
// so generation is deterministic and safe to run on any thread.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace qz::base {

// The SplitMix64 increment, used to spread indices across the key space.
inline constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;

// The SplitMix64 finaliser.
constexpr std::uint64_t mix64(std::uint64_t z) noexcept {
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ULL;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return z;
}

// A four-letter ASCII tag as a 32-bit word, first letter in the highest byte:
// tag("FILL") == 0x46494C4C.
constexpr std::uint64_t tag(const char (&letters)[5]) noexcept {
  return (std::uint64_t{static_cast<unsigned char>(letters[0])} << 24) |
         (std::uint64_t{static_cast<unsigned char>(letters[1])} << 16) |
         (std::uint64_t{static_cast<unsigned char>(letters[2])} << 8) |
         std::uint64_t{static_cast<unsigned char>(letters[3])};
}

// The two ways a tag enters a key.
constexpr std::uint64_t tag_shifted(std::uint64_t tag_word) noexcept { return tag_word << 23; }
constexpr std::uint64_t tag_rotated(std::uint64_t tag_word) noexcept { return std::rotl(tag_word, 23); }

// index × kGolden, wrapping.
constexpr std::uint64_t spread(std::uint64_t index) noexcept { return index * kGolden; }

// The uniform number in [0, 1) of a key: the top 53 bits of the finalised key.
constexpr double unit(std::uint64_t key) noexcept { return static_cast<double>(mix64(key) >> 11) * 0x1.0p-53; }

// A choice among n (n > 0): floor(n × u), capped at n − 1. n == 0 gives 0.
constexpr std::size_t choose(std::size_t n, std::uint64_t key) noexcept {
  if (n == 0) return 0;
  const double scaled = static_cast<double>(n) * unit(key);
  auto pick = static_cast<std::size_t>(scaled);
  return pick >= n ? n - 1 : pick;
}

}  // namespace qz::base
