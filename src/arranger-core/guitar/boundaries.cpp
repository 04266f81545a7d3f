/*
 * Adjusts the endings of source scores so that the hand and pick can reach whatever sounds next in
 * the performance. It first checks the stored scores, then finds the first note each occurrence
 * plays, and links each source ending to the next sounding attack, wrapping to the front when
 * looped. For every unlocked source it then shortens the final entry's fretted notes, dropping
 * final gestures when shortening is not enough. The work is done on a copy that replaces the
 * caller's map at the end, so a refusal leaves the sources as they were.
 */
#include "arranger-core/guitar/boundaries.hpp"

#include <algorithm>
#include <optional>

#include "arranger-core/guitar/admission.hpp"
#include "arranger-core/guitar/material.hpp"
#include "base/convert.hpp"

namespace qz::arranger::boundaries {
namespace {

// Used for exceeded limits and for tick arithmetic that leaves its range; malformed compositions
// go through compose instead.
std::unexpected<GuitarError> bounded(std::string_view reason) {
  return std::unexpected(GuitarError{GuitarError::BoundedPreparation{reason}});
}

// The text is given without a prefix; the displayed message puts "guitar source composition: "
// before it.
std::unexpected<GuitarError> compose(std::string_view text) { return std::unexpected(GuitarError::from_message(text)); }

// The first note an occurrence actually plays. The note is an index into its source's score, and
// the occurrence points into the caller's span, so neither outlives the call.
struct BoundaryStart {
  const sequencer::SectionOccurrence* occurrence = nullptr;
  Tick performed_tick = 0;
  std::size_t note = 0;
};

// One ending of a source and the attack that follows it. The gap runs from the end of the
// performed slice to that attack, and a source performed several times can have several of these.
struct SourceBoundary {
  std::string source;
  std::string next_source;
  Tick gap = 0;
  std::size_t next_note = 0;
};

// Stored as the omission's reason and matched word for word by the boundary test, so both have to
// change together.
constexpr std::string_view kYieldsToBoundary =
    "authored final role yields to the actual outgoing source-order hand boundary";

}  // namespace

Result<void, GuitarError> admit_source_boundaries(CapturedSources& sources,
                                                  std::span<const sequencer::SectionOccurrence> occurrences,
                                                  Tick performed_length, bool looped,
                                                  const std::set<std::string>& retained, const SourceClocks* clocks) {
  if (sources.size() > AssemblyLimits::kMaxSources || occurrences.size() > AssemblyLimits::kMaxOccurrences) {
    return bounded("source boundary graph");
  }
  std::uint64_t notes = 0;
  for (const auto& [id, source] : sources) {
    if (!source.score) continue;
    const rhythm::MeterMap* clock = source_clock(clocks, id);
    // Scores are checked before their entries and gestures are used as indices below. A source
    // with a clock of its own is checked against that clock.
    if (auto ok = clock != nullptr ? admission::check_stored_admission(*source.score, *clock)
                                   : admission::check_stored_admission(*source.score);
        !ok) {
      return std::unexpected(ok.error());
    }
    // The limit applies to the notes of all sources together, not to each score.
    notes += source.score->notes.size();
    if (notes > AssemblyLimits::kMaxItems) return bounded("canonical boundary notes");
  }

  std::vector<BoundaryStart> starts;
  for (const sequencer::SectionOccurrence& o : occurrences) {
    const auto found = sources.find(o.section_id);
    if (found == sources.end()) return compose("missing boundary source");
    const CapturedSource& source = found->second;
    // Disabled sources and slices without an onset add no start. The ending before them is linked
    // across the silence to the next note that sounds, so one silent bar adds a full bar to the
    // gap.
    if (!source.score) continue;
    if (o.source_start < source.source_start || o.source_end < source.source_start) {
      return bounded("source boundary underflow");
    }
    // Scores count ticks from zero, while occurrences use the source song's ticks. A source
    // starting at 2 * kBar and cut from 2 * kBar to 4 * kBar gives the slice 0 to 2 * kBar.
    const Tick slice_start = o.source_start - source.source_start;
    const Tick slice_end = o.source_end - source.source_start;
    const GuitarScore& score = *source.score;
    if (slice_start >= slice_end || slice_end > score.length) {
      return compose("source boundary lies outside canonical score");
    }
    // The binary search relies on notes being sorted by onset.
    const auto first = std::lower_bound(score.notes.begin(), score.notes.end(), slice_start,
                                        [](const GuitarNote& n, Tick t) { return n.onset < t; });
    if (first == score.notes.end() || first->onset >= slice_end) continue;
    const auto performed = base::ticks_add_checked(first->onset - slice_start, o.performance_start);
    if (!performed) return bounded("source boundary overflow");
    starts.push_back({&o, *performed, static_cast<std::size_t>(first - score.notes.begin())});
  }

  std::vector<SourceBoundary> links;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const bool last = i + 1 == starts.size();
    if (last && !looped) break;
    const BoundaryStart& here = starts[i];
    // When looped, the last start leads to the first one a full performance later. A single
    // sounding occurrence is thus linked to itself.
    const BoundaryStart& next = last ? starts.front() : starts[i + 1];
    Tick attack = next.performed_tick;
    if (last) {
      const auto wrapped = base::ticks_add_checked(attack, performed_length);
      if (!wrapped) return bounded("loop boundary overflow");
      attack = *wrapped;
    }
    const sequencer::SectionOccurrence& o = *here.occurrence;
    // A slice that stops before its source ends does not reach the final entry, which is the part
    // adjusted below, so it sets no demand on the ending.
    if (o.source_end != sources.at(o.section_id).source_end) continue;
    // An attack inside the current slice is refused, which also keeps the gap below from going
    // negative.
    if (attack < o.performance_end) return compose("overlapping source boundary");
    links.push_back({o.section_id, next.occurrence->section_id, attack - o.performance_end, next.note});
  }

  CapturedSources adjusted = sources;
  for (auto& [id, source] : adjusted) {
    // Locked sources are not edited, but their first notes still count as targets for the sources
    // that lead into them.
    if (!source.score || retained.contains(id)) continue;
    std::vector<const SourceBoundary*> own;
    for (const SourceBoundary& b : links) {
      if (b.source == id) own.push_back(&b);
    }
    if (own.empty()) continue;
    GuitarScore& score = *source.score;
    bool changed = false;
    // Each pass tries to make the current last gesture work. It ends by shortening notes, by
    // refusing, or by removing that gesture and trying the one before, so the loop runs out with
    // the gestures.
    while (true) {
      if (score.gestures.empty()) break;
      const GuitarGesture& last_gesture = score.gestures.back();
      const HarmonicEntry& entry = score.harmonic_entries[last_gesture.entry];
      const GuitarConfig& config = score.sources[entry.source]->config;
      const GuitarNote& last_note = score.notes.back();
      // The release starts at the score's end and only moves earlier, so one ending satisfies the
      // tightest of all its boundaries. With length 1000, gap 200 and preparation 300, the attack
      // is at 1200 and the release at 900.
      Tick release = score.length;
      bool recovered = true;
      for (const SourceBoundary* b : own) {
        const GuitarScore& next_score = *adjusted.at(b->next_source).score;
        const GuitarNote& next_note = next_score.notes[b->next_note];
        const HarmonicEntry& next_entry = next_score.harmonic_entries[next_note.entry];
        // A time in milliseconds takes more ticks at a faster tempo. The lower of the two ceilings
        // is the fastest tempo both scores admit, so it sets the conversion.
        const float tempo = std::min(score.admission.ceiling_tempo, next_score.admission.ceiling_tempo);
        const auto attack = base::ticks_add_checked(score.length, b->gap);
        if (!attack) return bounded("boundary preparation overflow");
        const HandTransitionCost cost = material::evaluate_stroke(
            entry.fingering, entry.string_tones, next_entry.fingering, next_entry.string_tones,
            config.shift_ms_per_fret, config.string_change_ms, config.base_preparation_ms);
        const Tick preparation = admission::ms_to_ceiling_ticks(cost.cost_ms, tempo, score.ticks_per_quarter);
        release = std::min(release, base::ticks_sub_sat(*attack, preparation));
        // Subtracting the smaller string number from the larger gives the distance in either
        // direction. From string 5 to string 2 it is 3, and the return time is charged three
        // times.
        const std::uint64_t strings = last_note.string > next_note.string ? last_note.string - next_note.string
                                                                          : next_note.string - last_note.string;
        const Tick recovery = admission::ms_to_ceiling_ticks(
            strings * config.return_ms_per_string + config.pick_recovery_ms, tempo, score.ticks_per_quarter);
        if (*attack < base::ticks_add_sat(last_note.onset, recovery)) recovered = false;
      }
      // The minimum gate concerns this score alone, so its own ceiling is used, not the one shared
      // with the next source.
      const Tick min_gate =
          admission::ms_to_ceiling_ticks(config.min_gate_ms, score.admission.ceiling_tempo, score.ticks_per_quarter);
      const std::uint64_t entry_index = last_gesture.entry;
      // Each fretted note of the entry, in earlier gestures too, must still reach its minimum gate
      // before the release. Open strings are exempt because no finger has to leave them.
      const bool gates_keep = std::all_of(score.notes.begin(), score.notes.end(), [&](const GuitarNote& n) {
        return n.entry != entry_index || n.fret == 0 || base::ticks_add_sat(n.onset, min_gate) <= release;
      });
      if (gates_keep && recovered) {
        for (GuitarNote& n : score.notes) {
          // Notes that already end in time are left alone, so a source that needs no edit stays
          // equal to its input and skips the new admission.
          if (n.entry == entry_index && n.fret != 0 && n.gate_end > release) {
            n.gate_end = release;
            changed = true;
          }
        }
        break;
      }
      const auto entry_gestures = std::count_if(score.gestures.begin(), score.gestures.end(),
                                                [&](const GuitarGesture& g) { return g.entry == entry_index; });
      // An entry keeps at least one gesture. Removing its only one would leave a chord of the
      // chart without an attack, so the pass refuses instead.
      if (entry_gestures < 2) {
        return std::unexpected(GuitarError{GuitarError::PhysicalWitness{
            last_gesture.onset,
            "actual source-order boundary leaves no complete harmonic entry with the captured hand preparation; "
            "locked scores were retained"}});
      }
      const std::vector<std::uint64_t> members = last_gesture.notes;
      // The omission and the note removal both read the last gesture, so they must come before it
      // is popped.
      score.admission.omissions.push_back(
          RoleOmission{entry.source_identity, std::string(kYieldsToBoundary), last_gesture.onset});
      // Notes are matched by id, and erasing keeps the rest in order, so the last note and the
      // onset order still hold on the next pass.
      std::erase_if(score.notes, [&](const GuitarNote& n) {
        return std::find(members.begin(), members.end(), n.id) != members.end();
      });
      score.gestures.pop_back();
      changed = true;
    }
    if (changed) {
      // The adjustment leaves the score's clock alone.
      const rhythm::MeterMap* clock = source_clock(clocks, id);
      // Shortened or removed notes make the earlier admission out of date, so it is worked out
      // again and checked before the score can be handed back.
      if (auto ok = clock != nullptr ? admission::admit_and_check(score, *clock) : admission::admit_and_check(score);
          !ok) {
        return std::unexpected(ok.error());
      }
    }
  }
  // Reached only when every source has passed.
  sources = std::move(adjusted);
  return {};
}

}  // namespace qz::arranger::boundaries
