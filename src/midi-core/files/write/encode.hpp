#pragma once
// Standard MIDI File export of a prepared performance: tracks of notes and
// controller changes on a tick grid, a tempo map and meter changes, written
// as a format-1 file (a tempo track first, then one track per part). The
// export is a pure function of its input; only the chunk writer uses the
// task pool.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/convert.hpp"
#include "base/result.hpp"
#include "platform/codec/smf_writer.hpp"

namespace qz::midi {

using base::Tick;

struct SmfNote {
  Tick start = 0;
  Tick end = 0;  // start < end <= length
  std::uint8_t pitch = 60;
  std::uint8_t velocity = 100;
};

struct SmfTrack {
  std::string name;  // at most 1024 bytes
  std::vector<SmfNote> notes;
  std::optional<std::uint8_t> program;
  std::uint8_t channel = 0;
};

struct SmfControl {
  std::uint64_t track = 0;  // index into the export's tracks
  Tick tick = 0;
  std::uint8_t controller = 0;
  std::uint8_t value = 0;
};

struct SmfTempoPoint {
  Tick tick = 0;
  std::uint32_t tempo = 500000;  // microseconds per quarter note
};

struct SmfTimeSignature {
  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;  // as written: 4, 8 ...
};

struct SmfTempoInfo {
  std::vector<SmfTempoPoint> tempo_map = {};
  std::optional<SmfTimeSignature> initial_time_signature = std::nullopt;
};

struct SmfMeterChange {
  Tick tick = 0;
  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;
};

enum class SmfExportErrorKind : std::uint8_t { Invalid = 0, SizeBounds = 1, Encoding = 2 };

struct SmfExportError {
  SmfExportErrorKind kind;
  std::string text;  // Invalid: the fixed message; Encoding: the writer's message

  friend bool operator==(const SmfExportError&, const SmfExportError&) = default;
};

std::string message(const SmfExportError& error);

// The export's header and its operations.
struct SmfExport {
  static constexpr std::size_t kMaxTracks = 128;
  static constexpr std::size_t kMaxNotes = 0x40000;  // over all tracks together
  static constexpr std::size_t kMaxControls = 0x40000;
  static constexpr std::size_t kMaxNameBytes = 1024;
  static constexpr Tick kLengthLimit = Tick{1} << 32;  // length stays below
  static constexpr std::uint32_t kMaxTempo = 0xFFFFFF;

  Tick length = 0;               // the end of every track
  std::uint32_t tempo = 500000;  // used when the tempo map is empty
  std::int16_t ticks_per_quarter = 480;

  [[nodiscard]] static Result<void, SmfExportError> validate(const SmfExport& header, std::span<const SmfTrack> tracks,
                                                             std::span<const SmfControl> controls);
  [[nodiscard]] static Result<std::vector<std::uint8_t>, SmfExportError> encode(
      const SmfExport& header, std::span<const SmfTrack> tracks, std::span<const SmfControl> controls,
      const SmfTempoInfo& tempo, std::span<const SmfMeterChange> meters,
      codec::SmfWriteMode mode = codec::SmfWriteMode::Parallel);

  static std::vector<codec::SmfEvent> tempo_track(const SmfExport& header, const SmfTempoInfo& tempo,
                                                  std::span<const SmfMeterChange> meters);
  static std::vector<codec::SmfEvent> part_track(const SmfExport& header, const SmfTrack& track,
                                                 std::span<const SmfControl> controls);
  // Appends `event` `tick - previous` ticks after the previous event, with
  // empty text events filling gaps above the largest delta time. A tick
  // before `previous` counts as no gap.
  static void push_gap(std::vector<codec::SmfEvent>& events, Tick previous, Tick tick, codec::SmfEvent event);
};

}  // namespace qz::midi
