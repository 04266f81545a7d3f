/*
 * Packs an audition command into the ring's two signed words and unpacks it again; the two
 * functions are exact inverses for every field value.
 */
#include "sync-core/channel/spsc/audition_command.hpp"

namespace qz::sync {

RingEntry to_entry(const AuditionCommand& command) noexcept {
  // Length 500, key 60 and string 2 give 0x023C01F4.
  const std::uint32_t word =
      std::uint32_t{command.length_ms} | (std::uint32_t{command.key} << 16) | (std::uint32_t{command.string} << 24);
  const std::uint16_t half =
      static_cast<std::uint16_t>(std::uint16_t{command.velocity} | (std::uint16_t{command.spare} << 8));
  return RingEntry{static_cast<std::int32_t>(word), static_cast<std::int16_t>(half)};
}

AuditionCommand from_entry(const RingEntry& entry) noexcept {
  // Unsigned first, so the right shifts bring in zeros when string or spare is 0x80 or more.
  const auto word = static_cast<std::uint32_t>(entry.word);
  const auto half = static_cast<std::uint16_t>(entry.half);
  return AuditionCommand{
      .length_ms = static_cast<std::uint16_t>(word & 0xFFFFU),
      .key = static_cast<std::uint8_t>((word >> 16) & 0xFFU),
      .string = static_cast<std::uint8_t>(word >> 24),
      .velocity = static_cast<std::uint8_t>(half & 0xFFU),
      .spare = static_cast<std::uint8_t>(half >> 8),
  };
}

}  // namespace qz::sync
