/*
 * Repairs the register of a bass line by choosing one pitch offset for each class of linked notes,
 * and saves or restores the outcome as a compact signature. map_source_bass lays the projected
 * notes out on the song's timeline; project_canonical_bass takes such notes with their windows,
 * builds the allowed offsets, has the register graph solved and writes pitches and lengths back.
 * The projected side of the source bass map is the state they share, while the written side is
 * only read and anchors every offset. snapshot_projection, push_projection_state and
 * restore_projection let a search queue a state and return to it.
 */
#include "arranger-core/accompaniment/section_arrangement/bass_repair/bass_projection.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>

#include "arranger-core/accompaniment/section_arrangement/bass_repair/admission_model.hpp"
#include "arranger-core/accompaniment/section_arrangement/part_segments.hpp"
#include "base/check.hpp"
#include "base/convert.hpp"
#include "base/stable_sort.hpp"

namespace qz::arranger {

// Orders signatures entry by entry on presence, pitch and length, with a shorter one before any it
// begins.
bool SignatureLess::operator()(const ProjectionSignature& a, const ProjectionSignature& b) const {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(), [](const SignatureEntry& x, const SignatureEntry& y) {
        return std::tie(x.presence, x.pitch, x.length) < std::tie(y.presence, y.pitch, y.length);
      });
}

namespace bass_projection {
namespace {

constexpr std::int16_t kOctaveShifts[] = {-24, -12, 0, 12, 24};
constexpr double kGateBudgetMs = 32.0;

// The role is a raw byte, so a value outside the enum can arrive; it falls past the switch and
// counts as a required note.
bool ornament_role(std::uint8_t role) {
  switch (static_cast<BassNoteRole>(role)) {
    case BassNoteRole::PassingTone:
    case BassNoteRole::Approach:
    case BassNoteRole::GhostNote: return true;
    case BassNoteRole::Root:
    case BassNoteRole::Fifth:
    case BassNoteRole::Octave:
    case BassNoteRole::Third:
    case BassNoteRole::Sustain: return false;
  }
  return false;
}

// Checks the index against both lists, so callers may index written and projected without testing
// again.
SourceBass& source_of(SourceBassMap& map, const BassNoteKey& key) {
  auto found = map.find(key.source);
  QZ_CHECK(found != map.end(), "every node's source is in the source bass map");
  QZ_CHECK(key.note_index < found->second.written.size() && key.note_index < found->second.projected.size(),
           "a node lies inside its source bass");
  return found->second;
}

// Offsets are measured from this pitch and not from the projected one, so repeated repairs do not
// add up.
int written_pitch(const SourceBass& bass, std::uint64_t index) {
  QZ_CHECK(bass.written[index].pitch.has_value(), "the written event of a node is pitched");
  return *bass.written[index].pitch;
}

// Going through uint16_t makes the conversion wrap modulo 65536: -12 becomes 65524 and comes back
// as -12.
std::int16_t wrap(int value) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(value)); }

// Lower priority wins, then the smaller move, then the downward one. The octave shifts therefore
// rank 0, -12, 12, -24, 24.
bool candidate_less(const RegisterCandidate& a, const RegisterCandidate& b) {
  const int size_a = std::abs(int{a.offset});
  const int size_b = std::abs(int{b.offset});
  return std::tie(a.priority, size_a, a.offset) < std::tie(b.priority, size_b, b.offset);
}

}  // namespace

Result<rhythm::MeterMap, AccompanimentError> song_meter_map(const sequencer::Song& song) {
  auto meter = sequencer::Song::meter_map(song);
  if (!meter) return std::unexpected(AccompanimentError::invalid_generation_options(rhythm::message(meter.error())));
  return std::move(*meter);
}

// Works in two passes: the first proves that every occurrence has a source and totals the present
// notes, which lets the second reserve once and dereference find unchecked. A section that occurs
// twice yields its notes twice under the same key, with different starts.
Result<std::vector<MappedBassNote>, AccompanimentError> map_source_bass(const SourceBassMap& map,
                                                                        std::span<const SectionOccurrence> occurrences,
                                                                        bool as_written) {
  std::uint64_t total = 0;
  for (const SectionOccurrence& occurrence : occurrences) {
    auto found = map.find(occurrence.section_id);
    if (found == map.end()) {
      return std::unexpected(AccompanimentError::invalid_generation_options("occurrence has no source bass"));
    }
    const auto present =
        static_cast<std::uint64_t>(std::count_if(found->second.projected.begin(), found->second.projected.end(),
                                                 [](const std::optional<PartEvent>& e) { return e.has_value(); }));
    auto totals = SectionArrangement::add_counts(total, 0, present, 0);
    if (!totals) return std::unexpected(totals.error());
    total = totals->bass;
  }
  std::vector<MappedBassNote> notes;
  notes.reserve(total);
  for (const SectionOccurrence& occurrence : occurrences) {
    const SourceBass& bass = map.find(occurrence.section_id)->second;
    for (std::uint64_t i = 0; i < bass.projected.size(); ++i) {
      if (!bass.projected[i]) continue;
      MappedBassNote note{{occurrence.section_id, i}, *bass.projected[i]};
      // A start that no longer fits is reported as an error, since a wrapped one would sort to the
      // front of the song.
      if (__builtin_add_overflow(note.event.start, occurrence.performance_start, &note.event.start)) {
        return std::unexpected(AccompanimentError::invalid_generation_options("source bass mapping overflows"));
      }
      // Written mode keeps the chord reference as it is; the other mode ties section and chord
      // references to the occurrence.
      if (as_written) {
        note.event.section_id = occurrence.section_id;
      } else {
        note.event.section_id = section_plan::section_reference_text(occurrence);
        note.event.chord_id = section_plan::prefix_chord_reference(occurrence, note.event.chord_id);
      }
      notes.push_back(std::move(note));
    }
  }
  // Stability keeps notes with equal starts in occurrence order, then note order.
  base::stable_sort(std::span<MappedBassNote>(notes),
                    [](const MappedBassNote& a, const MappedBassNote& b) { return a.event.start < b.event.start; });
  return notes;
}

// The result is keyed by source note, so one occurrence on a beat marks the note as metrical for
// all its occurrences.
Result<MetricalAttacks, AccompanimentError> collect_metrical_notes(const rhythm::MeterMap& meter,
                                                                   const std::vector<MappedBassNote>& notes) {
  MetricalAttacks out;
  for (const MappedBassNote& note : notes) {
    auto position = meter.position_at(note.event.start);
    if (!position) {
      return std::unexpected(AccompanimentError::invalid_generation_options(rhythm::message(position.error())));
    }
    // A beat length of 0 would make the modulo undefined; then only offset 0 counts as on the
    // beat.
    const bool on_beat =
        position->beat_ticks == 0 ? position->offset_ticks == 0 : position->offset_ticks % position->beat_ticks == 0;
    if (on_beat) out.insert(note.key);
  }
  return out;
}

// Only a note that passes every test may be dropped: its source is repairable, its index is in
// range, no occurrence is metrical, and the written event is unaccented with an ornament role.
bool is_weak_ornament(const SourceBassMap& map, const MetricalAttacks& metrical, const BassNoteKey& key) {
  auto found = map.find(key.source);
  if (found == map.end() || !found->second.repairable || key.note_index >= found->second.written.size()) return false;
  if (metrical.contains(key)) return false;
  const PartEvent& written = found->second.written[key.note_index];
  return written.accent == 0 && ornament_role(written.role);
}

// Entries follow map order, then note index, with no keys stored. Presence tells three states
// apart: omitted, 0 for an event without pitch, 1 for a pitched one.
ProjectionSignature snapshot_projection(const SourceBassMap& map) {
  ProjectionSignature out;
  for (const auto& [key, bass] : map) {
    for (const std::optional<PartEvent>& e : bass.projected) {
      if (!e) {
        out.push_back({kSignatureOmitted, 0, 0});
      } else {
        out.push_back({static_cast<std::uint8_t>(e->pitch ? 1 : 0), e->pitch.value_or(0), e->length});
      }
    }
  }
  return out;
}

// Must walk the same map in the same order as the snapshot. Each event is rebuilt from the written
// one with just pitch and length taken from the signature, so other edits to a projected event do
// not survive.
void restore_projection(SourceBassMap& map, const ProjectionSignature& signature) {
  std::size_t at = 0;
  for (auto& [key, bass] : map) {
    bass.projected.resize(bass.written.size());
    for (std::size_t i = 0; i < bass.written.size(); ++i) {
      QZ_CHECK(at < signature.size(), "a signature holds every written note");
      const SignatureEntry& entry = signature[at++];
      if (entry.presence == kSignatureOmitted) {
        bass.projected[i].reset();
        continue;
      }
      PartEvent e = bass.written[i];
      e.pitch = entry.presence != 0 ? std::optional<std::uint8_t>(entry.pitch) : std::nullopt;
      e.length = entry.length;
      bass.projected[i] = std::move(e);
    }
  }
}

std::uint64_t omitted_count(const ProjectionSignature& signature) {
  return static_cast<std::uint64_t>(std::count_if(
      signature.begin(), signature.end(), [](const SignatureEntry& e) { return e.presence == kSignatureOmitted; }));
}

// Queues the current projection unless it was already visited or is waiting in the frontier, so a
// search does not expand the same state twice.
void push_projection_state(const SourceBassMap& map, std::uint64_t focus, const VisitedSignatures& visited,
                           std::vector<RepairState>& frontier) {
  ProjectionSignature signature = snapshot_projection(map);
  if (visited.contains(signature)) return;
  for (const RepairState& state : frontier) {
    if (state.signature == signature) return;
  }
  // Counted before the push, which moves the signature away.
  const std::uint64_t omitted = omitted_count(signature);
  frontier.push_back({std::move(signature), omitted, focus, repair_records::projection_cost(map)});
}

// Returns one candidate per call and keeps its place in walk, moving to the next node when a
// note's entries run out. Priority is the distance from the focus: with focus 5, an entry of index
// 3 and pitch 28 for a written 40 gives priority 2 and offset -12.
std::optional<RegisterCandidate> next_projected_bass_event(CandidateWalk& walk) {
  while (walk.node < walk.nodes.size()) {
    const BassNoteKey& key = walk.node_keys[walk.nodes[walk.node]];
    auto found = walk.projections->find(key);
    if (found == walk.projections->end() || walk.entry >= found->second.size()) {
      ++walk.node;
      walk.entry = 0;
      continue;
    }
    const PitchedEntry& entry = found->second[walk.entry++];
    const SourceBass& bass = walk.map->find(key.source)->second;
    const std::uint64_t distance = entry.index > walk.focus ? entry.index - walk.focus : walk.focus - entry.index;
    return RegisterCandidate{distance, wrap(int{entry.pitch} - written_pitch(bass, key.note_index))};
  }
  return std::nullopt;
}

void sort_register_candidates(std::vector<RegisterCandidate>& candidates) {
  base::stable_sort(candidates, candidate_less);
}

// Returns true when the projection changed and still keeps the written contour. False covers a
// class with no allowed offset, an unsolvable graph, no change, or a broken contour; errors report
// invalid omissions, meter or gate lengths. Writing starts only after the graph is solved, but
// nothing is rolled back afterwards, so a failed contour check or a late error leaves the new
// values in the map. Callers that want the old state need a snapshot taken beforehand.
Result<bool, AccompanimentError> project_canonical_bass(const sequencer::Song& song, SourceBassMap& map,
                                                        const std::vector<MappedBassNote>& notes,
                                                        std::span<const RepairWindow> windows,
                                                        const PitchedProjections& pitched,
                                                        const std::set<BassNoteKey>& omitted, std::uint64_t focus,
                                                        bool free_register, const std::optional<RegisterPin>& pin) {
  if (!omitted.empty()) {
    auto meter = song_meter_map(song);
    if (!meter) return std::unexpected(meter.error());
    auto metrical = collect_metrical_notes(*meter, notes);
    if (!metrical) return std::unexpected(metrical.error());
    for (const BassNoteKey& key : omitted) {
      if (!is_weak_ornament(map, *metrical, key)) {
        return std::unexpected(AccompanimentError::invalid_generation_options(
            "canonical repair attempted to omit a required or metrical bass attack"));
      }
    }
  }

  // Nodes: the distinct sounding window notes, numbered in key order.
  register_graph::NoteNodes nodes;
  // Repeated occurrences and overlapping windows meet in one node, because emplace ignores a key
  // it already holds.
  for (const RepairWindow& window : windows) {
    for (std::uint64_t index : window.notes) {
      const MappedBassNote& note = notes[index];
      if (!note.event.pitch || note.event.velocity == 0 || omitted.contains(note.key)) continue;
      nodes.emplace(note.key, 0);
    }
  }
  std::vector<BassNoteKey> node_keys;
  node_keys.reserve(nodes.size());
  for (auto& [key, number] : nodes) {
    number = node_keys.size();
    node_keys.push_back(key);
  }
  // All members of a class move by the same offset, so a candidate has to suit each of them.
  const register_graph::RegisterClasses classes =
      register_graph::project_register_nodes(nodes.size(), windows, notes, map, nodes, omitted);

  std::vector<register_graph::Domain> domains(classes.classes.size());
  register_graph::VisitingOrder order;
  order.reserve(classes.classes.size());
  std::vector<RegisterCandidate> candidates;
  candidates.reserve(4);
  for (std::size_t c = 0; c < classes.classes.size(); ++c) {
    const std::vector<std::uint64_t>& members = classes.classes[c];
    candidates.clear();
    CandidateWalk walk{members, node_keys, &pitched, &map, focus, 0, 0};
    while (auto candidate = next_projected_bass_event(walk)) candidates.push_back(*candidate);
    for (std::uint64_t node : members) {
      const BassNoteKey& key = node_keys[node];
      const SourceBass& bass = source_of(map, key);
      const std::optional<PartEvent>& projected = bass.projected[key.note_index];
      if (projected && projected->pitch) {
        candidates.push_back(
            {kCurrentOffsetPriority, wrap(int{*projected->pitch} - written_pitch(bass, key.note_index))});
      }
    }
    // Adding these for every class also guarantees that candidates is not empty when front() is
    // read.
    for (std::int16_t shift : kOctaveShifts) candidates.push_back({kOctaveShiftPriority, shift});
    sort_register_candidates(candidates);
    // Taken before a pin replaces the list, so pinning a class does not alter its place in the
    // visiting order.
    order.emplace_back(candidates.front().priority, c);
    if (pin &&
        std::any_of(members.begin(), members.end(), [&](std::uint64_t node) { return node_keys[node] == pin->key; })) {
      // The pin leaves a single offset, which must still pass the checks below.
      candidates.assign(1, RegisterCandidate{0, pin->offset});
    }
    register_graph::Domain& domain = domains[c];
    for (const RegisterCandidate& candidate : candidates) {
      // Candidates are sorted, so the first copy of an offset holds the best rank, and the domain
      // ends up in order of preference.
      if (std::find(domain.begin(), domain.end(), candidate.offset) != domain.end()) continue;
      const bool admissible = std::all_of(members.begin(), members.end(), [&](std::uint64_t node) {
        const BassNoteKey& key = node_keys[node];
        const SourceBass& bass = source_of(map, key);
        const int target = written_pitch(bass, key.note_index) + candidate.offset;
        if (target < kLowestRepairPitch || target > kHighestRepairPitch) return false;
        // One member from a source that is not repairable restricts the whole class to offset 0.
        if (candidate.offset != 0 && !bass.repairable) return false;
        // With the register fixed, an offset is allowed only if it reproduces the current
        // projected pitch of every member; an omitted member empties the domain.
        if (!free_register) {
          const std::optional<PartEvent>& projected = bass.projected[key.note_index];
          if (!projected || !projected->pitch || int{*projected->pitch} != target) return false;
        }
        return true;
      });
      if (admissible) domain.push_back(candidate.offset);
    }
    if (domain.empty()) return false;
  }

  const std::vector<RegisterEdge> edges = register_graph::build_register_edges(windows, notes, map, nodes, classes);
  // Classes nearest the focus come first, and equal priorities fall back to class number, which
  // keeps the order deterministic.
  std::sort(order.begin(), order.end());
  auto solved = register_graph::build_register_graph(domains, edges, order);
  if (!solved) return std::unexpected(solved.error());
  if (!*solved) return false;

  // Rounded down, so the allowed shortening never exceeds 32 ms: at 120 BPM and 480 ticks per
  // quarter, 30.72 becomes 30 ticks.
  const std::uint64_t budget = base::trunc_saturate<std::uint64_t>(std::floor(
      static_cast<double>(song.tempo_bpm) * kGateBudgetMs * static_cast<double>(song.ticks_per_quarter) / 60000.0));
  bool changed = false;
  for (std::size_t c = 0; c < classes.classes.size(); ++c) {
    const std::int16_t offset = domains[c].front();
    for (std::uint64_t node : classes.classes[c]) {
      const BassNoteKey& key = node_keys[node];
      SourceBass& bass = source_of(map, key);
      if (!bass.repairable) continue;
      const PartEvent& written = bass.written[key.note_index];
      std::optional<PartEvent>& projected = bass.projected[key.note_index];
      // A note omitted earlier but kept this time starts again from its written event.
      if (!projected) projected = written;
      std::uint64_t length = projected->length;
      // The shortest length among the entries is used, so one stored value suits every occurrence
      // of the note; without entries the current length stays.
      if (auto found = pitched.find(key); found != pitched.end() && !found->second.empty()) {
        length = std::min_element(found->second.begin(), found->second.end(),
                                  [](const PitchedEntry& a, const PitchedEntry& b) { return a.length < b.length; })
                     ->length;
      }
      const std::uint64_t w = written.length;
      // Both limits apply, and half is rounded up. A written 480 may shrink to 450 with a budget
      // of 30; a written 40 stops at 20, though the budget alone would allow 10.
      if ((length < w && w - length > budget) || length < w / 2 + w % 2) {
        return std::unexpected(AccompanimentError::invalid_generation_options(
            "source " + key.source + " note " + std::to_string(key.note_index) +
            " would exceed its original active-clock gate budget"));
      }
      const auto pitch = static_cast<std::uint8_t>(written_pitch(bass, key.note_index) + offset);
      if (!projected->pitch || *projected->pitch != pitch || projected->length != length) changed = true;
      projected->pitch = pitch;
      projected->length = length;
    }
  }
  for (const BassNoteKey& key : omitted) {
    SourceBass& bass = source_of(map, key);
    std::optional<PartEvent>& projected = bass.projected[key.note_index];
    // Looks at the projected event, where the test at the top judged the written one. A note
    // already omitted passes.
    if (projected && (projected->accent != 0 || !ornament_role(projected->role))) {
      return std::unexpected(
          AccompanimentError::invalid_generation_options("canonical repair attempted to omit a required note"));
    }
    projected.reset();
    changed = true;
  }
  if (!changed) return false;
  // Runs last because it reads the pitches and omissions just written to the map.
  return admission_model::keeps_source_contour(map, notes, windows);
}

}  // namespace bass_projection

}  // namespace qz::arranger
