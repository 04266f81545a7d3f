/*
 * Repairs the bass of the sections in two passes and writes the result back to the sources. The
 * first pass, at the maximum clock, settles pitches and omissions; the second starts from those
 * choices with the song's own note lengths and yields the fretting. Hand shifts derived from that
 * fretting go into the optional touch step, and the notes are then mapped onto the occurrences
 * again to form the returned bass. Between steps the state lives in source maps whose projected
 * slots are empty where a note is omitted. Sources change last, so an error leaves them as they
 * were.
 */
#include "arranger-core/accompaniment/section_arrangement/bass_repair/reachability.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "arranger-core/accompaniment/generate/engine/touch.hpp"
#include "arranger-core/accompaniment/section_arrangement/bass_repair/bass_projection.hpp"
#include "arranger-core/accompaniment/section_arrangement/bass_repair/repair_search.hpp"
#include "arranger-core/model/generation_options.hpp"
#include "arranger-core/playability/limits/limits.hpp"

namespace qz::arranger::reachability {
namespace {

// Costs handed to limits::fret_shift_ticks by collect_hand_shifts: acoustic bass takes the higher
// one, the other fretted kinds the lower.
constexpr std::uint16_t kAcousticShiftMsPerFret = 28;
constexpr std::uint16_t kElectricShiftMsPerFret = 18;

// Copies one event, gives it the other's length and compares whole records, so whatever
// PartEvent's equality covers must match. Pitch 36 with length 480 matches pitch 36 with length
// 300, but not pitch 38.
bool same_but_length(const PartEvent& a, const PartEvent& b) {
  PartEvent c = b;
  c.length = a.length;
  return a == c;
}

// A locked bass player overrides a nonzero touch setting.
bool has_touch(const Accompaniment& source) {
  return !source.generation_options.locked(kBassPlayer) && source.generation_options.bass_touch != 0;
}

// An open string yields no value rather than the candidate's fret number, so the shift calculation
// can tell it from a pressed fret.
std::optional<std::uint8_t> pressed_fret(const FingeringCandidate& f) {
  return f.fretted != 0 ? std::optional<std::uint8_t>(f.fret) : std::nullopt;
}

std::string index_list(const std::vector<std::uint64_t>& indices) {
  std::string out = "[";
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (i != 0) out += ", ";
    out += std::to_string(indices[i]);
  }
  return out + "]";
}

// `meter`, when given, is the performed song's map, which both passes read;
// else each pass makes its own.
Result<SectionBassAdmission, AccompanimentError> admit(
    const sequencer::Song& performed, const rhythm::MeterMap* meter, std::span<const SectionOccurrence> occurrences,
    bool as_written, std::map<std::string, Accompaniment>& sources,
    const std::map<std::string, std::vector<PartEvent>>& reference_bass, float max_clock) {
  const auto repair = [&](const sequencer::Song& song, SourceBassMap& map, bool reference_pass) {
    if (meter != nullptr) {
      return repair_search::repair_canonical_bass(song, *meter, occurrences, as_written, map, reference_pass);
    }
    return repair_search::repair_canonical_bass(song, occurrences, as_written, map, reference_pass);
  };
  // The references at the maximum clock may only change note lengths.
  SourceBassMap fastest;
  for (const auto& [id, source] : sources) {
    auto reference = reference_bass.find(id);
    if (reference == reference_bass.end()) {
      return std::unexpected(AccompanimentError::invalid_generation_options("missing maximum-clock source reference"));
    }
    // Equal counts are needed before the loop below, which indexes both lists with the same i.
    if (reference->second.size() != source.bass_events.size()) {
      return std::unexpected(
          AccompanimentError::invalid_generation_options("source " + id + ": reference changes note count"));
    }
    for (std::size_t i = 0; i < source.bass_events.size(); ++i) {
      if (!same_but_length(reference->second[i], source.bass_events[i])) {
        return std::unexpected(AccompanimentError::invalid_generation_options(
            "source " + id + ": maximum clock changes written note " + std::to_string(i)));
      }
    }
    fastest.emplace(id, repair_records::describe_source(source, reference->second));
  }

  // The copy differs from the performed song in tempo alone, so the performed song's meter map,
  // when given, serves this pass as well.
  sequencer::Song at_max = performed;
  at_max.tempo_bpm = max_clock;
  // The search works on `fastest` in place. Its returned value is checked for an error and then
  // dropped; the choices reach the second pass through the map.
  if (auto searched = repair(at_max, fastest, true); !searched) {
    return std::unexpected(searched.error());
  }

  // Register choices and omissions carry over to the bass at the song's clock.
  SourceBassMap song_clock;
  for (const auto& [id, source] : sources) {
    const SourceBass& max_entry = fastest.find(id)->second;
    // The copy keeps the source's other fields from the first pass, while written and projected
    // notes are rebuilt from the source's own events.
    SourceBass entry = max_entry;
    entry.written = source.bass_events;
    entry.projected.assign(entry.written.size(), std::nullopt);
    for (std::size_t i = 0; i < entry.written.size(); ++i) {
      // An omitted note stays omitted. A kept one takes just its pitch from the first pass:
      // written as pitch 36 with length 480, shortened to 300 in the reference and moved to 48, it
      // enters the second pass as pitch 48 with length 480.
      if (!max_entry.projected[i]) continue;
      PartEvent e = entry.written[i];
      e.pitch = max_entry.projected[i]->pitch;
      entry.projected[i] = std::move(e);
    }
    song_clock.emplace(id, std::move(entry));
  }
  auto witness = repair(performed, song_clock, false);
  if (!witness) return std::unexpected(witness.error());

  if (std::any_of(sources.begin(), sources.end(), [](const auto& entry) { return has_touch(entry.second); })) {
    // The fretting is looked up by position in the mapped list, so this mapping has to be made
    // before touch alters the notes.
    auto mapped = bass_projection::map_source_bass(song_clock, occurrences, as_written);
    if (!mapped) return std::unexpected(mapped.error());
    const HandShiftMap shifts = collect_hand_shifts(performed, *mapped, song_clock, witness->fretting);
    apply_source_touch(performed, occurrences, sources, song_clock, shifts);
  }

  // Mapped afresh because touch may have rewritten the projected notes; the list made in the block
  // above would return them without it.
  auto mapped = bass_projection::map_source_bass(song_clock, occurrences, as_written);
  if (!mapped) return std::unexpected(mapped.error());
  SectionBassAdmission result;
  result.notices = std::move(witness->notices);
  for (const auto& [id, bass] : song_clock) {
    // The notice counts positions in the written list, which no longer apply to the source once
    // the gaps are closed below: with note 1 of three omitted, old note 2 becomes note 1.
    if (auto notice = omission_notice(id, bass)) result.notices.push_back(std::move(*notice));
    std::vector<PartEvent> kept;
    kept.reserve(bass.projected.size());
    for (const std::optional<PartEvent>& e : bass.projected) {
      if (e) kept.push_back(*e);
    }
    sources.find(id)->second.bass_events = std::move(kept);
  }
  result.bass.reserve(mapped->size());
  for (MappedBassNote& note : *mapped) result.bass.push_back(std::move(note.event));
  return result;
}

}  // namespace

Result<SectionBassAdmission, AccompanimentError> admit_section_sources(
    const sequencer::Song& performed, std::span<const SectionOccurrence> occurrences, bool as_written,
    std::map<std::string, Accompaniment>& sources, const std::map<std::string, std::vector<PartEvent>>& reference_bass,
    float max_clock) {
  return admit(performed, nullptr, occurrences, as_written, sources, reference_bass, max_clock);
}

Result<SectionBassAdmission, AccompanimentError> admit_section_sources(
    const MeteredSong& performed, std::span<const SectionOccurrence> occurrences, bool as_written,
    std::map<std::string, Accompaniment>& sources, const std::map<std::string, std::vector<PartEvent>>& reference_bass,
    float max_clock) {
  return admit(performed.song(), &performed.meter_map(), occurrences, as_written, sources, reference_bass, max_clock);
}

// Looks at neighbouring mapped notes of one source and stores the shift under the earlier note's
// key. When a source follows itself, its last note also gets the shift back to the first. A change
// of source records nothing, and synth bass is skipped.
HandShiftMap collect_hand_shifts(const sequencer::Song& song, const std::vector<MappedBassNote>& mapped,
                                 const SourceBassMap& song_clock, const BassFretting& fretting) {
  HandShiftMap shifts;
  for (std::size_t i = 0; i + 1 < mapped.size(); ++i) {
    const MappedBassNote& a = mapped[i];
    const MappedBassNote& b = mapped[i + 1];
    if (a.key.source != b.key.source) continue;
    auto source = song_clock.find(a.key.source);
    if (source == song_clock.end() || source->second.kind == BassKind::Synth) continue;
    // The largest value marks a shift that cannot be measured because one of the two notes has no
    // fretting. Through the max below it also outweighs measured shifts of the same note
    // elsewhere.
    std::uint64_t shift = std::numeric_limits<std::uint64_t>::max();
    auto fa = fretting.find(i);
    auto fb = fretting.find(i + 1);
    if (fa != fretting.end() && fb != fretting.end()) {
      const std::uint16_t cost =
          source->second.kind == BassKind::Acoustic ? kAcousticShiftMsPerFret : kElectricShiftMsPerFret;
      shift = limits::fret_shift_ticks(song, cost, pressed_fret(fa->second), pressed_fret(fb->second));
    }
    // A source note can occur several times with different fingerings. A new slot starts at 0 and
    // keeps the longest shift, so 35 ticks in one place and 70 in another give 70.
    std::uint64_t& slot = shifts[{a.key.source, a.key.note_index}];
    slot = std::max(slot, shift);
  }
  return shifts;
}

// Counts every empty slot but lists just the first kListedOmissions indices, so the total may
// exceed the list. With slots 2 and 5 empty, and room for both, the list reads [2, 5]; with none
// empty there is no notice.
std::optional<std::string> omission_notice(const std::string& source_key, const SourceBass& bass) {
  std::vector<std::uint64_t> listed;
  std::uint64_t count = 0;
  for (std::uint64_t i = 0; i < bass.projected.size(); ++i) {
    if (bass.projected[i]) continue;
    ++count;
    if (listed.size() < kListedOmissions) listed.push_back(i);
  }
  if (count == 0) return std::nullopt;
  return "Bass source " + source_key + ": omitted " + std::to_string(count) + " weak source ornaments (first indices " +
         index_list(listed) + ") for a common linked-copy fingering; required arrivals remain present.";
}

void apply_source_touch(const sequencer::Song& performed, std::span<const SectionOccurrence> occurrences,
                        const std::map<std::string, Accompaniment>& sources, SourceBassMap& song_clock,
                        const HandShiftMap& hand_shifts) {
  std::map<std::string, std::uint64_t, std::less<>> first_start;
  // emplace ignores a key already present, so a section that occurs several times keeps the start
  // of its first entry in the list.
  for (const SectionOccurrence& o : occurrences) first_start.emplace(o.section_id, o.performance_start);
  PreparedHandShifts prepared;
  // The shifts are shared by the sources; the source name and keys are set anew for each one in
  // the loop.
  prepared.shifts = hand_shifts;
  for (auto& [id, bass] : song_clock) {
    auto source = sources.find(id);
    if (source == sources.end() || !has_touch(source->second)) continue;
    std::vector<PartEvent> events;
    prepared.source = id;
    prepared.keys.clear();
    // Packs the kept notes together and remembers their written indices: with slots 0 and 2 filled
    // and 1 empty, keys becomes {0, 2}. Omitted slots are passed over and stay empty.
    for (std::uint64_t i = 0; i < bass.projected.size(); ++i) {
      if (!bass.projected[i]) continue;
      events.push_back(std::move(*bass.projected[i]));
      bass.projected[i].reset();
      prepared.keys.push_back(i);
    }
    // Sources are looked up by section id; one without an occurrence is treated as starting at
    // tick 0.
    auto start = first_start.find(id);
    touch::apply_touch_to_events(performed, start == first_start.end() ? 0 : start->second, events,
                                 source->second.drum_events, source->second.generation_options.bass_touch, prepared);
    // Puts each note back in its own slot. This relies on touch keeping the number and order of
    // the events, since keys has one entry per packed note.
    for (std::size_t k = 0; k < events.size(); ++k) bass.projected[prepared.keys[k]] = std::move(events[k]);
  }
}

}  // namespace qz::arranger::reachability
