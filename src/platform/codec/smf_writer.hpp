#pragma once
// Standard MIDI File chunks: the "MThd" header and one "MTrk" chunk per
// event list, delta times as variable-length quantities, channel messages
// with running status (a meta event clears it), meta events as
// 0xFF type length data. Track chunks may be encoded in parallel on the task
// pool; the bytes are the same as when they are encoded in order.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace qz::codec {

inline constexpr std::uint32_t kMaxSmfDelta = 0x0FFFFFFF;  // largest variable-length quantity

enum class SmfEventKind : std::uint8_t { Channel = 0, Meta = 1 };

struct SmfEvent {
  std::uint32_t delta = 0;  // ticks since the previous event of the track
  SmfEventKind kind = SmfEventKind::Channel;
  std::uint8_t status = 0;  // channel: status byte 0x80 to 0xEF; meta: type 0 to 0x7F
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;          // unused by program change and channel pressure
  std::vector<std::uint8_t> meta;  // data of a meta event

  static SmfEvent channel(std::uint32_t delta, std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0) {
    return SmfEvent{delta, SmfEventKind::Channel, status, data1, data2, {}};
  }
  static SmfEvent meta_event(std::uint32_t delta, std::uint8_t type, std::vector<std::uint8_t> data) {
    return SmfEvent{delta, SmfEventKind::Meta, type, 0, 0, std::move(data)};
  }

  friend bool operator==(const SmfEvent&, const SmfEvent&) = default;
};

struct SmfHeader {
  std::uint16_t format = 1;
  std::uint16_t division = 480;  // metrical: ticks per quarter note
};

enum class SmfWriteMode : std::uint8_t { Parallel = 0, Sequential = 1 };

// The bytes of the file, or a message text.
[[nodiscard]] Result<std::vector<std::uint8_t>, std::string> write_smf(const SmfHeader& header,
                                                                       std::span<const std::vector<SmfEvent>> tracks,
                                                                       SmfWriteMode mode = SmfWriteMode::Parallel);

// Appends the variable-length quantity of a value up to kMaxSmfDelta.
void append_vlq(std::vector<std::uint8_t>& out, std::uint32_t value);

}  // namespace qz::codec
