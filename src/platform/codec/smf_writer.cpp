/*
 * Serialises MIDI event lists into one Standard MIDI File held in memory. `write_smf` has each
 * track encoded into its own `TrackChunk`, in parallel or in order, then collects errors and joins
 * the finished chunks behind the header. Because a chunk depends on its own track alone, the mode
 * does not affect the bytes. Multi-byte numbers are written big-endian.
 */
#include "platform/codec/smf_writer.hpp"

#include <limits>
#include <optional>

#include "platform/tasks/tasks.hpp"

namespace qz::codec {
namespace {

void append_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void append_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Program change (0xC0) and channel pressure (0xD0) carry one data byte.
bool one_data_byte(std::uint8_t status) { return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0; }

struct TrackChunk {
  std::vector<std::uint8_t> bytes;  // the whole chunk, "MTrk" included
  std::optional<std::string> error;
};

// A failure is left in `chunk.error` with the bytes incomplete, so the caller must look at the
// error before using the bytes.
void encode_track(std::span<const SmfEvent> events, TrackChunk& chunk) {
  std::vector<std::uint8_t>& out = chunk.bytes;
  std::size_t estimate = 8;
  // This is only a reservation: up to 4 delta bytes, 3 message bytes and the meta data. The vector
  // still grows if an event needs more.
  for (const SmfEvent& e : events) estimate += 4 + 3 + (e.kind == SmfEventKind::Meta ? 2 + e.meta.size() : 0);
  out.reserve(estimate);
  // The four zeros hold the place of the length, which is known only after the events are written.
  out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
  std::uint8_t running = 0;  // 0: no running status
  for (const SmfEvent& e : events) {
    // Must come before `append_vlq`, which keeps no more than 28 bits of a value.
    if (e.delta > kMaxSmfDelta) {
      chunk.error = "delta time exceeds 0x0FFFFFFF";
      return;
    }
    append_vlq(out, e.delta);
    if (e.kind == SmfEventKind::Meta) {
      if (e.status > 0x7F) {
        chunk.error = "meta event type exceeds 7 bits";
        return;
      }
      if (e.meta.size() > kMaxSmfDelta) {
        chunk.error = "meta event length exceeds variable-length quantity range";
        return;
      }
      out.push_back(0xFF);
      out.push_back(e.status);
      append_vlq(out, static_cast<std::uint32_t>(e.meta.size()));
      out.insert(out.end(), e.meta.begin(), e.meta.end());
      running = 0;
      continue;
    }
    if (e.status < 0x80 || e.status > 0xEF) {
      chunk.error = "invalid channel status byte";
      return;
    }
    if (e.data1 > 0x7F || e.data2 > 0x7F) {
      chunk.error = "channel data byte exceeds 7 bits";
      return;
    }
    // Two events in a row with status 0x91 write that byte once. The initial 0 can't match, since
    // the check above admits only 0x80 to 0xEF.
    if (e.status != running) out.push_back(e.status);
    running = e.status;
    out.push_back(e.data1);
    if (!one_data_byte(e.status)) out.push_back(e.data2);
  }
  const std::size_t length = out.size() - 8;
  if (length > std::numeric_limits<std::uint32_t>::max()) {
    chunk.error = "midi chunk size exceeds 32 bit range";
    return;
  }
  // Fills in bytes 4 to 7, highest byte first; the length leaves out the 8 bytes of tag and length
  // field. A length of 32 becomes 0, 0, 0, 32.
  for (int i = 0; i < 4; ++i) out[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
}

}  // namespace

// Splits the value into 7 bit groups, lowest first, then writes them in reverse with the top bit
// set on all but the last. 0x2000 gives groups 0x00 and 0x40, written as 0xC0 0x00. The do loop
// makes zero one byte.
void append_vlq(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t groups[4];
  int count = 0;
  do {
    groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0 && count < 4);
  while (count > 1) out.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
  out.push_back(groups[0]);
}

Result<std::vector<std::uint8_t>, std::string> write_smf(const SmfHeader& header,
                                                         std::span<const std::vector<SmfEvent>> tracks,
                                                         SmfWriteMode mode) {
  // The header stores the track count in 16 bits, so this check is what keeps the cast below from
  // truncating.
  if (tracks.size() > std::numeric_limits<std::uint16_t>::max()) {
    return std::unexpected(std::string("track count exceeds 16 bit range"));
  }
  // Sized up front so that each task writes its own element and no reallocation moves a chunk
  // during encoding.
  std::vector<TrackChunk> chunks(tracks.size());
  const auto encode = [&](std::size_t i) { encode_track(tracks[i], chunks[i]); };
  if (mode == SmfWriteMode::Parallel) {
    tasks::parallel_for(tracks.size(), encode);
  } else {
    for (std::size_t i = 0; i < tracks.size(); ++i) encode(i);
  }
  std::size_t total = 14;
  for (const TrackChunk& chunk : chunks) {
    // Scanning in track order reports the first failing track, whichever task finished first.
    if (chunk.error) return std::unexpected(*chunk.error);
    total += chunk.bytes.size();
  }
  std::vector<std::uint8_t> out;
  out.reserve(total);
  out.insert(out.end(), {'M', 'T', 'h', 'd'});
  // The header body is three 16 bit fields, 6 bytes; with the tag and length that makes the 14
  // counted above.
  append_u32(out, 6);
  append_u16(out, header.format);
  append_u16(out, static_cast<std::uint16_t>(tracks.size()));
  append_u16(out, header.division);
  for (const TrackChunk& chunk : chunks) out.insert(out.end(), chunk.bytes.begin(), chunk.bytes.end());
  return out;
}

}  // namespace qz::codec
