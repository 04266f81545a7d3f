/*
 * Copies the host's transport into a plain snapshot and turns one chunk's notes and pedal changes
 * into VST 3 events. push_all passes the stored events to push in order. push shifts each offset
 * by start to a frame of the block and takes the musical position from the block's snapshot before
 * adding the event to the host's list.
 */
#include "player-kit/vst/events/sink.hpp"

#include <cmath>

namespace qz::player_kit::vst {

TransportSnapshot TransportSnapshot::from_context(const vst3::ProcessContext* context) noexcept {
  TransportSnapshot t;
  if (context == nullptr) return t;
  // The state bit says whether the host filled the field in; a NaN or infinite position counts as
  // none.
  t.has_position = (context->state & vst3::kProjectTimeMusicValid) != 0 && std::isfinite(context->projectTimeMusic);
  t.position = context->projectTimeMusic;
  t.has_tempo = (context->state & vst3::kTempoValid) != 0 && context->tempo >= 10.0 && context->tempo <= 500.0;
  t.tempo = context->tempo;
  t.playing = (context->state & vst3::kPlaying) != 0;
  return t;
}

void PluginEventSink::push(const player::InsertEvent& e) const noexcept {
  if (events == nullptr) return;
  vst3::Event out{};
  const std::int64_t frame = start + static_cast<std::int64_t>(e.offset);
  out.busIndex = 0;
  out.sampleOffset = static_cast<vst3::int32>(frame);
  out.flags = 0;
  // With start 512 and offset 10, frame is 522, so 522 frames' worth of quarters is added.
  out.ppqPosition = block.has_position ? block.position + static_cast<double>(frame) * quarters_per_frame : 0.0;
  const auto channel = static_cast<vst3::int16>(e.channel & 0x0F);
  switch (e.kind) {
    case player::kInsertNoteOn:
      out.type = vst3::kNoteOnEvent;
      out.noteOn = {channel, static_cast<vst3::int16>(e.key), 0.0F, static_cast<float>(e.velocity) / 127.0F, 0, -1};
      break;
    case player::kInsertNoteOff:
      out.type = vst3::kNoteOffEvent;
      out.noteOff = {channel, static_cast<vst3::int16>(e.key), 0.0F, -1, 0.0F};
      break;
    case player::kInsertPedal:
      out.type = vst3::kLegacyMIDICCOutEvent;
      // Controller 64 is the sustain pedal in MIDI.
      out.midiCCOut = {64, static_cast<std::int8_t>(channel), static_cast<std::int8_t>(e.key != 0 ? 127 : 0), 0};
      break;
    default: return;
  }
  (void)events->table->addEvent(events, &out);
}

void PluginEventSink::push_all(const player::InsertEvents& list) const noexcept {
  // A count above the array's capacity is cut to it.
  const std::uint64_t n = list.count < list.events.size() ? list.count : list.events.size();
  for (std::uint64_t i = 0; i < n; ++i) push(list.events[i]);
}

}  // namespace qz::player_kit::vst
