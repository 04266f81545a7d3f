/*
 * Turns a performance into lists of events with delta times and passes them to codec::write_smf.
 * encode runs validate first, then checks the tempo map and the meter changes itself, and only
 * then builds the lists with tempo_track and part_track. Both builders sort by absolute tick and
 * let push_gap turn ticks into distances. They report no errors, so the limits their casts depend
 * on must be checked beforehand.
 */
#include "midi-core/files/write/encode.hpp"

#include <bit>

#include "base/stable_sort.hpp"

namespace qz::midi {
namespace {

using codec::SmfEvent;

constexpr std::uint8_t kTextMeta = 0x01;
constexpr std::uint8_t kTrackNameMeta = 0x03;
constexpr std::uint8_t kEndOfTrackMeta = 0x2F;
constexpr std::uint8_t kTempoMeta = 0x51;
constexpr std::uint8_t kTimeSignatureMeta = 0x58;

SmfExportError invalid(std::string text) { return SmfExportError{SmfExportErrorKind::Invalid, std::move(text)}; }
SmfExportError size_bounds() { return SmfExportError{SmfExportErrorKind::SizeBounds, {}}; }

SmfEvent track_name(std::string_view name) {
  return SmfEvent::meta_event(0, kTrackNameMeta, std::vector<std::uint8_t>(name.begin(), name.end()));
}

// The tempo goes out as three bytes, highest first: 500000 is 0x07A120 and gives 07 A1 20. Higher
// bits would be dropped; kMaxTempo keeps them clear.
SmfEvent set_tempo(std::uint32_t tempo) {
  return SmfEvent::meta_event(0, kTempoMeta,
                              {static_cast<std::uint8_t>(tempo >> 16), static_cast<std::uint8_t>(tempo >> 8),
                               static_cast<std::uint8_t>(tempo)});
}

// A MIDI file stores the denominator as a power of two, so 3 or 6 cannot be written. Zero has no
// bit set and is refused too.
bool writable_meter(std::uint8_t numerator, std::uint8_t denominator) {
  return numerator != 0 && std::has_single_bit(denominator);
}

// Call only with a meter that passed writable_meter. The count of trailing zero bits is the
// exponent the file wants: 4 gives 2, 8 gives 3.
SmfEvent time_signature(std::uint8_t numerator, std::uint8_t denominator) {
  // 24 MIDI clocks per metronome click, 8 thirty-second notes per quarter.
  return SmfEvent::meta_event(0, kTimeSignatureMeta,
                              {numerator, static_cast<std::uint8_t>(std::countr_zero(denominator)), 24, 8});
}

SmfEvent end_of_track() { return SmfEvent::meta_event(0, kEndOfTrackMeta, {}); }

struct Timed {
  Tick tick;
  std::uint32_t order;  // 0 tempo, 1 meter
  SmfEvent event;
};

void append_sorted(std::vector<SmfEvent>& events, std::vector<Timed>& timed, Tick length) {
  // At one tick a tempo comes before a meter, and two meters on the same tick keep their list
  // order because the sort is stable.
  base::stable_sort(timed, [](const Timed& a, const Timed& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    return a.order < b.order;
  });
  Tick previous = 0;
  for (Timed& t : timed) {
    SmfExport::push_gap(events, previous, t.tick, std::move(t.event));
    previous = t.tick;
  }
  SmfExport::push_gap(events, previous, length, end_of_track());
}

}  // namespace

std::string message(const SmfExportError& error) {
  switch (error.kind) {
    case SmfExportErrorKind::Invalid: return "invalid SMF export: " + error.text;
    case SmfExportErrorKind::SizeBounds: return "SMF export exceeds its supported size bounds";
    case SmfExportErrorKind::Encoding: return "SMF encoding failed: " + error.text;
  }
  return {};
}

// Does not see the tempo map or the meter changes, which encode checks. The first broken rule
// decides the error, so a track with both a long name and a bad note reports size bounds.
Result<void, SmfExportError> SmfExport::validate(const SmfExport& header, std::span<const SmfTrack> tracks,
                                                 std::span<const SmfControl> controls) {
  // ticks_per_quarter is a signed 16-bit value, so from 1 up it leaves the top bit of the file's
  // division field clear; that bit would select SMPTE timing.
  if (header.ticks_per_quarter < 1 || header.tempo < 1 || header.tempo > kMaxTempo) {
    return std::unexpected(invalid("tempo or PPQ outside SMF bounds"));
  }
  if (tracks.empty() || tracks.size() > kMaxTracks || header.length >= kLengthLimit || controls.size() > kMaxControls) {
    return std::unexpected(size_bounds());
  }
  std::size_t notes = 0;
  for (const SmfTrack& track : tracks) {
    notes += track.notes.size();
    if (notes > kMaxNotes || track.name.size() > kMaxNameBytes) return std::unexpected(size_bounds());
    if (track.channel > 15 || (track.program && *track.program > 127)) {
      return std::unexpected(invalid("channel or program outside MIDI bounds"));
    }
    for (const SmfNote& note : track.notes) {
      // Velocity 0 is refused because a note on with velocity 0 is read as a note off. With start
      // below end, the note off also sorts after its own note on in part_track.
      if (note.start >= note.end || note.end > header.length || note.pitch > 127 || note.velocity < 1 ||
          note.velocity > 127) {
        return std::unexpected(invalid("invalid note pitch, velocity or tick interval"));
      }
    }
  }
  for (const SmfControl& control : controls) {
    // encode later uses control.track as an index without another check, so a bad one must be
    // caught here.
    if (control.track >= tracks.size() || control.tick > header.length || control.controller > 127 ||
        control.value > 127) {
      return std::unexpected(invalid("invalid control track, tick, controller or value"));
    }
  }
  return {};
}

void SmfExport::push_gap(std::vector<SmfEvent>& events, Tick previous, Tick tick, SmfEvent event) {
  Tick gap = base::ticks_sub_sat(tick, previous);
  // The comparison is strict: a gap of exactly kMaxSmfDelta still fits in the event itself. A gap
  // of 0x10000000 gives one filler of 0x0FFFFFFF and leaves 1 for the event.
  while (gap > codec::kMaxSmfDelta) {
    events.push_back(SmfEvent::meta_event(codec::kMaxSmfDelta, kTextMeta, {}));
    gap -= codec::kMaxSmfDelta;
  }
  event.delta = static_cast<std::uint32_t>(gap);
  events.push_back(std::move(event));
}

std::vector<SmfEvent> SmfExport::tempo_track(const SmfExport& header, const SmfTempoInfo& tempo,
                                             std::span<const SmfMeterChange> meters) {
  std::vector<SmfEvent> events;
  events.reserve(4 + tempo.tempo_map.size() + meters.size());
  events.push_back(track_name("Tempo"));
  // The first map point is written at delta 0 whatever its tick is, and the loop below starts at
  // the second. encode therefore insists that the map opens at tick 0.
  events.push_back(set_tempo(tempo.tempo_map.empty() ? header.tempo : tempo.tempo_map.front().tempo));
  if (const auto& initial = tempo.initial_time_signature;
      initial && writable_meter(initial->numerator, initial->denominator)) {
    events.push_back(time_signature(initial->numerator, initial->denominator));
  }
  std::vector<Timed> timed;
  timed.reserve(tempo.tempo_map.size() + meters.size());
  for (std::size_t i = 1; i < tempo.tempo_map.size(); ++i) {
    timed.push_back(Timed{tempo.tempo_map[i].tick, 0, set_tempo(tempo.tempo_map[i].tempo)});
  }
  for (const SmfMeterChange& meter : meters) {
    // A meter that cannot be written is left out without an error, so the previous one stays in
    // force.
    if (writable_meter(meter.numerator, meter.denominator)) {
      timed.push_back(Timed{meter.tick, 1, time_signature(meter.numerator, meter.denominator)});
    }
  }
  append_sorted(events, timed, header.length);
  return events;
}

std::vector<SmfEvent> SmfExport::part_track(const SmfExport& header, const SmfTrack& track,
                                            std::span<const SmfControl> controls) {
  // Sorting small keys and building each event once keeps the sort off the
  // events themselves; the order is the same stable (tick, order) order.
  struct Key {
    Tick tick;
    std::uint32_t order;   // 0 note off, 1 controller, 2 note on
    std::uint32_t source;  // 2 x note (+1 for its off), or 2 x notes + control
  };
  const std::size_t note_count = track.notes.size();
  const std::size_t timed_count = 2 * note_count + controls.size();
  std::vector<Key> keys;
  keys.reserve(timed_count);
  for (std::size_t i = 0; i < note_count; ++i) {
    // Note i takes the sources 2i and 2i + 1, and the controls follow: with 3 notes, source 3 is
    // the off of note 1 and source 6 is control 0. The limits on notes and controls keep every
    // source below 0xC0000, well inside 32 bits.
    keys.push_back(Key{track.notes[i].start, 2, static_cast<std::uint32_t>(2 * i)});
    keys.push_back(Key{track.notes[i].end, 0, static_cast<std::uint32_t>(2 * i + 1)});
  }
  for (std::size_t j = 0; j < controls.size(); ++j) {
    keys.push_back(Key{controls[j].tick, 1, static_cast<std::uint32_t>(2 * note_count + j)});
  }
  // Note offs come first at a tick, so a pitch that ends and starts again there is not silenced by
  // the earlier note's off. Controllers precede note ons, so a new note starts with the new
  // values.
  base::stable_sort(keys, [](const Key& a, const Key& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    return a.order < b.order;
  });

  std::vector<SmfEvent> events;
  events.reserve(timed_count + 3);
  events.push_back(track_name(track.name));
  const auto channel = static_cast<std::uint8_t>(track.channel & 0x0F);
  const auto note_on = static_cast<std::uint8_t>(0x90 | channel);
  const auto note_off = static_cast<std::uint8_t>(0x80 | channel);
  const auto controller = static_cast<std::uint8_t>(0xB0 | channel);
  // Sent at delta 0 before any key is handled, so notes at tick 0 already use the program.
  if (track.program) events.push_back(SmfEvent::channel(0, static_cast<std::uint8_t>(0xC0 | channel), *track.program));
  Tick previous = 0;
  for (const Key& key : keys) {
    SmfEvent event;
    if (key.source < 2 * note_count) {
      const SmfNote& note = track.notes[key.source / 2];
      event = (key.source % 2 == 0) ? SmfEvent::channel(0, note_on, note.pitch, note.velocity)
                                    : SmfEvent::channel(0, note_off, note.pitch, 0);
    } else {
      const SmfControl& control = controls[key.source - 2 * note_count];
      event = SmfEvent::channel(0, controller, control.controller, control.value);
    }
    push_gap(events, previous, key.tick, std::move(event));
    previous = key.tick;
  }
  push_gap(events, previous, header.length, end_of_track());
  return events;
}

Result<std::vector<std::uint8_t>, SmfExportError> SmfExport::encode(
    const SmfExport& header, std::span<const SmfTrack> tracks, std::span<const SmfControl> controls,
    const SmfTempoInfo& tempo, std::span<const SmfMeterChange> meters, codec::SmfWriteMode mode) {
  if (auto valid = validate(header, tracks, controls); !valid) return std::unexpected(valid.error());
  for (std::size_t i = 0; i < tempo.tempo_map.size(); ++i) {
    const SmfTempoPoint& point = tempo.tempo_map[i];
    if (point.tempo < 1 || point.tempo > kMaxTempo) return std::unexpected(invalid("tempo outside 1..=0xffffff"));
    if (point.tick > header.length) return std::unexpected(invalid("a tempo change lies past the end of the file"));
    if (i > 0 && point.tick <= tempo.tempo_map[i - 1].tick) {
      return std::unexpected(invalid("a tempo map is not in tick order"));
    }
  }
  // This test follows the loop, so a map that opens at 10 and goes back to 5 is reported as out of
  // order, not as opening late.
  if (!tempo.tempo_map.empty() && tempo.tempo_map.front().tick != 0) {
    return std::unexpected(invalid("a tempo map opens at the first tick"));
  }
  // A meter change past the end would put the end of the tempo track before
  // its last event.
  for (const SmfMeterChange& meter : meters) {
    if (meter.tick > header.length) return std::unexpected(size_bounds());
  }

  std::vector<std::vector<SmfControl>> per_track(tracks.size());
  // The split keeps list order within a track, which decides the order of two controls on the same
  // tick.
  for (const SmfControl& control : controls) per_track[control.track].push_back(control);

  std::vector<std::vector<SmfEvent>> lists;
  lists.reserve(tracks.size() + 1);
  lists.push_back(tempo_track(header, tempo, meters));
  for (std::size_t i = 0; i < tracks.size(); ++i) lists.push_back(part_track(header, tracks[i], per_track[i]));

  auto bytes = codec::write_smf(codec::SmfHeader{1, static_cast<std::uint16_t>(header.ticks_per_quarter)}, lists, mode);
  if (!bytes) return std::unexpected(SmfExportError{SmfExportErrorKind::Encoding, std::move(bytes.error())});
  return std::move(*bytes);
}

}  // namespace qz::midi
