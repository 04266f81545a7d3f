/*
 * Turns chord ticks into seconds and sorts the chords into the sections that hold their starts.
 * Grouping runs first and marks the chords it has placed; what stays unmarked becomes the
 * ungrouped list. The bass chart then converts those groups to timed chords and passes them
 * through the same collecting step as the drum chart, which adds each section's label, bounds and
 * chart code. Groups carry a section's position in the song, so the section list must not change
 * between grouping and collecting.
 */
#include "arranger-core/accompaniment/generate/engine/measures.hpp"

#include <algorithm>
#include <array>

#include "base/convert.hpp"

namespace qz::arranger {

namespace {

// Works in double and narrows once at the end. At 480 ticks per quarter and 120 BPM, tick 960 is 2
// quarters, so 2 * 60 / 120 = 1.0 second. Tempo and ticks per quarter must be nonzero.
float seconds_at(double tick, const sequencer::Song& song) {
  return static_cast<float>(tick / static_cast<double>(song.ticks_per_quarter) * 60.0 /
                            static_cast<double>(song.tempo_bpm));
}

TimedChord timed(ChordSpanSeconds span) { return {std::move(span.symbol), span.start, span.end}; }

std::vector<TimedChord> timed_all(std::vector<ChordSpanSeconds> spans) {
  std::vector<TimedChord> out;
  out.reserve(spans.size());
  for (auto& span : spans) out.push_back(timed(std::move(span)));
  return out;
}

// Appends to out without clearing it, and moves the chords out of the references. A section
// position past the end of the list throws from at().
void collect(std::vector<SectionReference> references, const sequencer::Song& song, std::vector<SectionChords>& out) {
  for (SectionReference& reference : references) {
    const sequencer::SongSection& section = song.sections.at(reference.section);
    out.push_back({std::move(reference.chords), section.label,
                   seconds_at(static_cast<double>(section.start_tick), song),
                   seconds_at(static_cast<double>(section.end_tick), song), section_chart_code(section.kind)});
  }
}

}  // namespace

namespace measures {

ChordSpanSeconds chord_span_seconds(const sequencer::Song& song, std::uint64_t chord_index) {
  const sequencer::SongChord& chord = song.chords.at(chord_index);
  // The sum stops at the largest tick instead of wrapping, so a huge length cannot put the end
  // before the start.
  const std::uint64_t end = base::ticks_add_sat(chord.start_tick, chord.length_ticks);
  return {chord.symbol, seconds_at(static_cast<double>(chord.start_tick), song),
          seconds_at(static_cast<double>(end), song)};
}

std::vector<ChordSpanSeconds> ungrouped_spans(std::span<const std::uint64_t> chord_indices,
                                              std::span<const std::uint8_t> used, const sequencer::Song& song) {
  std::vector<ChordSpanSeconds> out;
  for (std::uint64_t index : chord_indices) {
    // The used flags are read without a bounds check, so they need one entry per song chord.
    if (used[index] == 0) out.push_back(chord_span_seconds(song, index));
  }
  return out;
}

GroupedChordSpans chord_spans_by_section(const sequencer::Song& song, std::span<const std::uint64_t> chord_indices) {
  std::vector<std::uint8_t> used(song.chords.size(), 0);
  GroupedChordSpans out;
  // Sections are tried in list order and a placed chord is not offered again, so where sections
  // overlap the earlier one takes it.
  for (std::size_t s = 0; s < song.sections.size(); ++s) {
    const sequencer::SongSection& section = song.sections[s];
    SectionChordSpans group{s, {}};
    for (std::uint64_t index : chord_indices) {
      const std::uint64_t start = song.chords.at(index).start_tick;
      // The start is inclusive and the end exclusive; marking the chord below also drops a
      // repeated index within a section.
      if (used[index] != 0 || start < section.start_tick || start >= section.end_tick) continue;
      used[index] = 1;
      group.spans.push_back(chord_span_seconds(song, index));
    }
    if (!group.spans.empty()) out.sections.push_back(std::move(group));
  }
  // Must follow the loop above, since it relies on the finished flags. Nothing marks a chord here,
  // so repeated indices give repeated spans.
  out.ungrouped = ungrouped_spans(chord_indices, used, song);
  return out;
}

}  // namespace measures

std::uint8_t section_chart_code(std::uint8_t song_kind) {
  // Song kinds 2 and 3 share code 2, so later kinds sit one lower: kind 4 gives 3. A kind of 200
  // is clamped to entry 10 and gives 9.
  static constexpr std::array<std::uint8_t, 11> kCodes{0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9};
  return kCodes[std::min<std::size_t>(song_kind, 10)];
}

namespace drums {

void collect_drum_hits(std::vector<SectionReference> references, const sequencer::Song& song,
                       std::vector<SectionChords>& out) {
  collect(std::move(references), song, out);
}

}  // namespace drums

namespace bass_input {

void collect_bass_input(std::vector<SectionReference> references, const sequencer::Song& song,
                        std::vector<SectionChords>& out) {
  collect(std::move(references), song, out);
}

BassChordChart bass_chord_chart(const sequencer::Song& song, std::span<const std::uint64_t> chord_indices) {
  GroupedChordSpans grouped = measures::chord_spans_by_section(song, chord_indices);
  std::vector<SectionReference> references;
  references.reserve(grouped.sections.size());
  // Sections without chords were left out of the groups, so the position travels with each group;
  // the index in this list would name the wrong section.
  for (auto& group : grouped.sections) references.push_back({group.section, timed_all(std::move(group.spans))});
  BassChordChart chart;
  collect_bass_input(std::move(references), song, chart.sections);
  chart.loose_chords = timed_all(std::move(grouped.ungrouped));
  return chart;
}

}  // namespace bass_input

namespace section_settings {

std::vector<SectionSettingsEntry> entries_with_style(std::span<const sequencer::SongSection> sections,
                                                     std::string_view style_id, const StyleManifest& manifest,
                                                     const GenerationOptions& options) {
  std::vector<SectionSettingsEntry> out;
  out.reserve(sections.size());
  for (const sequencer::SongSection& section : sections) {
    out.push_back({section.id, {std::string(style_id), manifest, options}});
  }
  return out;
}

std::vector<SectionSettingsEntry> entries_from_manifest(std::span<const sequencer::SongSection> sections,
                                                        const StyleManifest& manifest,
                                                        const GenerationOptions& options) {
  return entries_with_style(sections, manifest.id, manifest, options);
}

}  // namespace section_settings

namespace part_events {

std::vector<PartEvent> from_keyed(std::vector<KeyedPartEvent> records) {
  std::vector<PartEvent> out;
  out.reserve(records.size());
  // Order is kept and nothing is sorted or merged; the key and number are dropped.
  for (KeyedPartEvent& record : records) out.push_back(std::move(record.event));
  return out;
}

}  // namespace part_events

}  // namespace qz::arranger
