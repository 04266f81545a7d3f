// The prepared score as a Standard MIDI File: a mapping onto the export
// record of the MIDI writer, which checks the bounds and encodes.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "midi-core/files/write/encode.hpp"
#include "player-core/parts/score.hpp"

namespace qz::player {
namespace {

struct RoleTrack {
  std::uint8_t channel;
  std::optional<std::uint8_t> program;
};

// Channels count from 0. Drums use channel 9, the percussion channel of General MIDI, and carry no
// program change; the guitar's 1 is the first of six, one per string, clear of the other roles' 0,
// 7 and 9.
RoleTrack role_track(std::uint8_t role) {
  switch (role) {
    case kBassRole: return {0, 33};
    case kDrumsRole: return {9, std::nullopt};
    case kGuitarRole: return {1, 27};
    default: return {7, 0};
  }
}

midi::SmfNote smf_note(const ScoreEvent& event) { return {event.start, event.end, event.key, event.velocity}; }

// 82 BPM gives 60,000,000 / 82 = 731,707. Tempo 0 divides to infinity and is held at the largest
// 32-bit value; a negative tempo gives 0, as NaN does. Without these limits the cast would be
// undefined.
std::uint32_t microseconds_per_quarter(float tempo) {
  const double us = std::round(60'000'000.0 / static_cast<double>(tempo));
  if (!(us >= 0.0)) return 0;  // NaN
  return us >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())
             ? std::numeric_limits<std::uint32_t>::max()
             : static_cast<std::uint32_t>(us);
}

}  // namespace

// Expects a finished score: pedals come from the timeline, notes from events.
Result<std::vector<std::uint8_t>, std::string> Score::write_midi(const std::string& name) const {
  const midi::SmfExport header{loop_length, microseconds_per_quarter(tempo),
                               static_cast<std::int16_t>(ticks_per_quarter)};
  const RoleTrack row = role_track(role);
  std::vector<midi::SmfTrack> tracks;
  if (role == kGuitarRole) {
    // Strings without notes still get their track, so the track number tells the string.
    for (std::uint8_t string = 0; string < kGuitarStrings; ++string) {
      midi::SmfTrack track{
          name + " " + std::to_string(string + 1), {}, row.program, static_cast<std::uint8_t>(row.channel + string)};
      for (const ScoreEvent& event : events) {
        if (event.lane == string) track.notes.push_back(smf_note(event));
      }
      tracks.push_back(std::move(track));
    }
  } else {
    midi::SmfTrack track{name, {}, row.program, row.channel};
    track.notes.reserve(events.size());
    for (const ScoreEvent& event : events) track.notes.push_back(smf_note(event));
    tracks.push_back(std::move(track));
  }

  // Controller 64 is the sustain pedal and 120 is all sound off. Note entries fall to the default,
  // because the notes were already taken from events.
  std::vector<midi::SmfControl> controls;
  for (const TimelineEntry& entry : timeline) {
    switch (entry.kind) {
      case kPedalDown: controls.push_back({0, entry.tick, 64, 127}); break;
      case kPedalUp: controls.push_back({0, entry.tick, 64, 0}); break;
      case kAllSoundOff: controls.push_back({0, entry.tick, 120, 0}); break;
      default: break;
    }
  }

  auto bytes = midi::SmfExport::encode(header, tracks, controls, midi::SmfTempoInfo{}, {});
  if (!bytes) return std::unexpected(midi::message(bytes.error()));
  return std::move(*bytes);
}

}  // namespace qz::player
