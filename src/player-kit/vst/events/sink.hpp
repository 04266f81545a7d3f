#pragma once
// Played notes on their way to the host: the key state writes the notes,
// pedal changes and their frame offsets of one chunk into the processing
// state's event list, and the sink turns each into one IEventList::addEvent
// on the "MIDI" output bus, sample-accurate within the block. Audio thread;
// nothing here allocates.

#include <cstdint>

#include "platform/vst3/vst3.hpp"
#include "player-core/stream/insert.hpp"

namespace qz::player_kit::vst {

struct TransportSnapshot {
  bool has_position = false;
  double position = 0.0;  // quarter notes
  bool has_tempo = false;
  double tempo = 0.0;  // BPM
  bool playing = false;

  static TransportSnapshot from_context(const vst3::ProcessContext* context) noexcept;
};

struct PluginEventSink {
  vst3::IEventList* events = nullptr;  // none: the notes go nowhere
  std::int64_t start = 0;              // the chunk's first frame in the block
  TransportSnapshot block;
  double quarters_per_frame = 0.0;

  // One host event for an event of the chunk.
  void push(const player::InsertEvent& event) const noexcept;
  // Every event of the list, in order.
  void push_all(const player::InsertEvents& list) const noexcept;
};

}  // namespace qz::player_kit::vst
