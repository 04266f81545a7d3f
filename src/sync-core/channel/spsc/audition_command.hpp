#pragma once
// The audition command carried by the audition ring: six bytes, length in
// milliseconds (little-endian), key, string, velocity and a spare byte. The
// ring moves bytes 0 to 3 as one 32-bit word and bytes 4 to 5 as a 16-bit word.

#include <cstdint>

#include "sync-core/channel/spsc/ring.hpp"

namespace qz::sync {

struct AuditionCommand {
  std::uint16_t length_ms = 0;
  std::uint8_t key = 0;
  std::uint8_t string = 0;
  std::uint8_t velocity = 0;
  std::uint8_t spare = 0;

  friend bool operator==(const AuditionCommand&, const AuditionCommand&) = default;
};

RingEntry to_entry(const AuditionCommand& command) noexcept;
AuditionCommand from_entry(const RingEntry& entry) noexcept;

}  // namespace qz::sync
