#pragma once
// Chord spans in seconds, grouped under the section that holds each chord's
// start, and the section chord charts the drum and bass generators of the
// pattern road read. Song kinds (0..=10) map to chart codes here; code 10 is
// reserved for spans outside every section, so a song section of kind 10 is
// still a section (code 9).
//
// Pure functions on the composing thread; depends on the song model.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "arranger-core/bassline/jazz/bass_line.hpp"
#include "arranger-core/model/part_event.hpp"
#include "arranger-core/model/playback_filter.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

struct ChordSpanSeconds {
  std::string symbol;
  float start = 0.0f;
  float end = 0.0f;

  friend bool operator==(const ChordSpanSeconds&, const ChordSpanSeconds&) = default;
};

struct SectionChordSpans {
  std::uint64_t section = 0;  // position in the song's section list
  std::vector<ChordSpanSeconds> spans;

  friend bool operator==(const SectionChordSpans&, const SectionChordSpans&) = default;
};

struct GroupedChordSpans {
  std::vector<SectionChordSpans> sections;
  std::vector<ChordSpanSeconds> ungrouped;
};

namespace measures {

// Every index must be below the number of song chords.
ChordSpanSeconds chord_span_seconds(const sequencer::Song& song, std::uint64_t chord_index);
GroupedChordSpans chord_spans_by_section(const sequencer::Song& song, std::span<const std::uint64_t> chord_indices);
std::vector<ChordSpanSeconds> ungrouped_spans(std::span<const std::uint64_t> chord_indices,
                                              std::span<const std::uint8_t> used, const sequencer::Song& song);

}  // namespace measures

// The chart code of a song section kind (above 10 counts as 10).
std::uint8_t section_chart_code(std::uint8_t song_kind);

// A section of the song and its timed chords.
struct SectionReference {
  std::uint64_t section = 0;
  std::vector<TimedChord> chords;
};

namespace drums {

void collect_drum_hits(std::vector<SectionReference> references, const sequencer::Song& song,
                       std::vector<SectionChords>& out);

}  // namespace drums

namespace bass_input {

void collect_bass_input(std::vector<SectionReference> references, const sequencer::Song& song,
                        std::vector<SectionChords>& out);

// The chord spans grouped by section as the generators' chart.
BassChordChart bass_chord_chart(const sequencer::Song& song, std::span<const std::uint64_t> chord_indices);

}  // namespace bass_input

// A section's settings keyed by the section id.
struct SectionSettingsEntry {
  std::string section_id;
  SectionSettings settings;

  friend bool operator==(const SectionSettingsEntry&, const SectionSettingsEntry&) = default;
};

namespace section_settings {

// The style id is the manifest's own id.
std::vector<SectionSettingsEntry> entries_from_manifest(std::span<const sequencer::SongSection> sections,
                                                        const StyleManifest& manifest,
                                                        const GenerationOptions& options);
std::vector<SectionSettingsEntry> entries_with_style(std::span<const sequencer::SongSection> sections,
                                                     std::string_view style_id, const StyleManifest& manifest,
                                                     const GenerationOptions& options);

}  // namespace section_settings

// An event record keyed by a text and a number.
struct KeyedPartEvent {
  std::string key;
  std::uint64_t value = 0;
  PartEvent event;
};

namespace part_events {

std::vector<PartEvent> from_keyed(std::vector<KeyedPartEvent> records);

}  // namespace part_events

}  // namespace qz::arranger
