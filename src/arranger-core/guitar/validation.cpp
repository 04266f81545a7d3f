/*
 * Checks a guitar score against its own stored data and returns an error at the first
 * contradiction, changing nothing. Voicings are compared with the captured neck, the hand model
 * and the chord text. The score check ties notes to voicings, gestures to notes and gates to
 * silences, and the control check compares strikes and held releases with the captured
 * instructions. Later checks index data whose bounds the earlier ones test, so they depend on
 * being run in that order.
 */
#include "arranger-core/guitar/validation.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "arranger-core/guitar/chord_text.hpp"
#include "arranger-core/guitar/material.hpp"
#include "arranger-core/guitar/phrasing.hpp"
#include "base/check.hpp"
#include "base/convert.hpp"
#include "harmony-core/chord/chord_symbol.hpp"
#include "rhythm-core/timing/chart_meter.hpp"
#include "sequencer-core/timing/instructions.hpp"

namespace qz::arranger::validation {
namespace {

std::unexpected<GuitarError> fail(std::string text) {
  return std::unexpected(GuitarError{GuitarError::Performance{std::move(text)}});
}

bool text_bounds(const std::string& text) { return !text.empty() && text.size() <= HarmonicEntry::kMaxTextBytes; }

bool optional_text_bounds(const std::optional<std::string>& text) { return !text || text_bounds(*text); }

std::vector<std::uint8_t> chord_classes(std::uint8_t root, std::span<const std::uint8_t> intervals) {
  std::vector<std::uint8_t> classes;
  for (const auto interval : intervals) {
    // The sum is taken as int, so it cannot wrap at 255 before the modulo. With root 9 an interval
    // of 3 gives class 0; intervals 4 and 16 above root 0 both give 4, kept once.
    const auto pc = static_cast<std::uint8_t>((root + interval) % 12);
    if (std::find(classes.begin(), classes.end(), pc) == classes.end()) classes.push_back(pc);
  }
  return classes;
}

bool contains(const std::vector<std::uint8_t>& list, std::uint8_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// The result is sorted and free of duplicates, so it compares directly with voiced_strings
// whichever way the stroke ran. The ids must already be known to exist in `notes`.
std::vector<std::uint64_t> gesture_note_strings(const std::map<std::uint64_t, const GuitarNote*>& notes,
                                                std::span<const std::uint64_t> ids) {
  std::vector<std::uint64_t> strings;
  strings.reserve(ids.size());
  for (const std::uint64_t id : ids) {
    const auto found = notes.find(id);
    QZ_CHECK(found != notes.end(), "a validated gesture names only present notes");
    strings.push_back(found->second->string);
  }
  std::sort(strings.begin(), strings.end());
  strings.erase(std::unique(strings.begin(), strings.end()), strings.end());
  return strings;
}

namespace {

// The strings of an entry's fingering that sound, ascending.
std::vector<std::uint64_t> voiced_strings(const HarmonicEntry& e) {
  std::vector<std::uint64_t> voiced;
  for (std::uint8_t s = 0; s < kGuitarStrings; ++s) {
    if (e.fingering[s].kind != FingeringSlot::kMuted) voiced.push_back(s);
  }
  return voiced;
}

}  // namespace

Result<void, GuitarError> validate_guitar_voicings(const GuitarScore& score) {
  const std::uint64_t candidate_limit = score.policy_revision == GuitarConfig::kCatalogRevision ? 64 : 24;
  for (std::size_t i = 0; i < score.harmonic_entries.size(); ++i) {
    const HarmonicEntry& e = score.harmonic_entries[i];
    if (e.source >= score.sources.size()) return fail("voicing context index");
    if (!(e.start < e.end && e.end <= score.length) || !text_bounds(e.source_identity) ||
        e.chord_text.size() > HarmonicEntry::kMaxTextBytes || !optional_text_bounds(e.canonical_source) ||
        e.candidate_count < 1 || e.candidate_count > candidate_limit || e.candidate_index >= e.candidate_count) {
      return fail("voicing provenance/bounds");
    }
    if (i > 0 && e.start < score.harmonic_entries[i - 1].end) {
      return fail("overlapping or unordered harmonic realizations");
    }
    const GuitarConfig& cfg = score.sources[e.source]->config;
    std::vector<std::uint8_t> pitches;  // sounding, in string order
    unsigned sounding = 0;
    bool gap_after_sounding = false;
    std::optional<std::uint8_t> lo;
    std::optional<std::uint8_t> hi;
    for (std::size_t s = 0; s < kGuitarStrings; ++s) {
      const FingeringSlot slot = e.fingering[s];
      const bool sounds = slot.kind == FingeringSlot::kOpen || slot.kind == FingeringSlot::kFretted;
      // Fret 1 is the floor even when lowest_fret is 0, because an open string has a slot kind of
      // its own.
      if (slot.kind == FingeringSlot::kFretted &&
          (slot.fret < 1 || slot.fret < cfg.lowest_fret || slot.fret > cfg.highest_fret)) {
        return fail("fret outside captured neck");
      }
      if (slot.kind > FingeringSlot::kFretted) return fail("fret outside captured neck");
      // Open pitch, capo and fret add up: an open 40 with capo 2 at fret 3 must be stored as 45. A
      // silent string must have its tone flag at 0 and a sounding one at exactly 1.
      const unsigned pitch = cfg.open_pitches[s] + cfg.capo + (slot.kind == FingeringSlot::kFretted ? slot.fret : 0u);
      const StringTone tone = e.string_tones[s];
      if ((tone.present != 0) != sounds || (sounds && (tone.present != 1 || tone.pitch != pitch))) {
        return fail("absolute string pitch/open/capo disagrees with fret");
      }
      // Muted strings may lie outside the sounding block but not within it: muted, 3, 2, 0, 1, 0
      // passes, while 3, muted, 0, 0, 0, 3 fails at the third string. Other policy revisions skip
      // this test.
      if (score.policy_revision == GuitarConfig::kOrdinaryRevision) {
        if (sounds && gap_after_sounding) return fail("a sweep cannot invent missing internal strings");
        if (!sounds && sounding > 0) gap_after_sounding = true;
      }
      if (sounds) {
        ++sounding;
        pitches.push_back(static_cast<std::uint8_t>(pitch));
      }
      // Open strings do not stretch the hand, so the span counts fretted ones. Frets 3, 2, 0, 1, 0
      // give 3 - 1 = 2.
      if (slot.kind == FingeringSlot::kFretted) {
        lo = lo ? std::min(*lo, slot.fret) : slot.fret;
        hi = hi ? std::max(*hi, slot.fret) : slot.fret;
      }
    }
    if (sounding < cfg.min_sounding_strings || (lo && *hi - *lo > cfg.max_fret_span)) {
      return fail("voicing string count/span");
    }
    // The hand is worked out again from the fingering, and the stored placements and barre must
    // match it exactly. A playable but different assignment is refused too.
    const auto hand = fingering::assign_fingers(entry_voicing(e.fingering), cfg.allow_barre != 0);
    if (!hand) return fail("no shared four-finger/barre assignment");
    if (hand->placements != e.finger_placements || hand->barre != e.barre) {
      return fail("stored fingering is not the shared witness");
    }
    const auto chord = chord_text::canonical_chord(e.chord_text);
    if (!chord) return fail(harmony::message(chord.error()));
    // The characteristic tones are the quality's shell, the permitted ones
    // all of its tones.
    const auto characteristic = chord_classes(chord->root, chord->entry->shell);
    const auto permitted = chord_classes(chord->root, chord->entry->tones);
    std::vector<std::uint8_t> heard;
    for (const auto p : pitches) heard.push_back(static_cast<std::uint8_t>(p % 12));
    for (const auto pc : characteristic) {
      if (!contains(heard, pc)) return fail("authored characteristic chord tone missing");
    }
    const std::uint8_t lowest = pitches.empty() ? 0 : *std::min_element(pitches.begin(), pitches.end());
    const bool has_slash = chord->bass != harmony::kNoBass;
    if (has_slash && (pitches.empty() || lowest % 12 != chord->bass)) {
      return fail("authored slash bass is not the actual lowest pitch");
    }
    for (const auto p : pitches) {
      // A slash bass need not be a chord tone, but the exemption covers just the lowest pitch.
      // With C/D, D is allowed at the bottom and refused higher up unless the chord's own tones
      // include it.
      const bool slash_bass = has_slash && p == lowest && p % 12 == chord->bass;
      if (!contains(permitted, static_cast<std::uint8_t>(p % 12)) && !slash_bass) {
        return fail("unauthorized harmonic material in realized strings");
      }
    }
  }
  return {};
}

// Works upwards: notes fill the id and string indexes, gestures claim notes, and the harmony,
// ownership and range checks read what those two passes collected. Source indices are used here
// without a range test, so validate_guitar_voicings has to come first.
Result<void, GuitarError> validate_guitar_score(const GuitarScore& score, const rhythm::MeterMap& map) {
  // A. Notes.
  std::map<std::uint64_t, std::size_t> by_id;
  std::array<std::vector<std::size_t>, kGuitarStrings> per_string;
  for (std::size_t i = 0; i < score.notes.size(); ++i) {
    const GuitarNote& n = score.notes[i];
    // Notes may share an onset. The per-string lists inherit this order, and both the overlap test
    // and the binary search over ranges depend on it.
    if (i > 0 && n.onset < score.notes[i - 1].onset) return fail("notes must be in performed onset order");
    if (n.entry >= score.harmonic_entries.size()) return fail("note voicing index");
    const HarmonicEntry& e = score.harmonic_entries[n.entry];
    bool ok = n.string < kGuitarStrings && n.velocity >= 1 && n.velocity <= 127 && n.onset < n.gate_end &&
              e.start <= n.onset && n.gate_end <= e.end && n.gate_end <= score.length &&
              n.source_identity == e.source_identity && n.canonical_source == e.canonical_source &&
              !by_id.contains(n.id);
    if (ok) {
      const FingeringSlot slot = e.fingering[n.string];
      ok = ((slot.kind == FingeringSlot::kOpen && n.fret == 0) ||
            (slot.kind == FingeringSlot::kFretted && n.fret == slot.fret)) &&
           e.string_tones[n.string].present == 1 && e.string_tones[n.string].pitch == n.pitch;
    }
    if (!ok) return fail("note identity/span/string/voicing mismatch");
    by_id.emplace(n.id, i);
    auto& lane = per_string[n.string];
    // Comparing with the last note of the string is enough, as earlier ones ended by the time it
    // began. A note may start exactly where the previous gate ends.
    if (!lane.empty() && n.onset < score.notes[lane.back()].gate_end) {
      return fail("one physical string holds overlapping note gates");
    }
    lane.push_back(i);
  }

  std::map<std::uint64_t, const GuitarNote*> note_map;
  for (const auto& [id, position] : by_id) note_map.emplace(id, &score.notes[position]);

  // B. Gestures.
  std::set<std::uint64_t> gesture_ids;
  std::set<std::uint64_t> claimed;
  std::vector<std::optional<std::size_t>> first_gesture(score.harmonic_entries.size());
  for (std::size_t g = 0; g < score.gestures.size(); ++g) {
    const GuitarGesture& gesture = score.gestures[g];
    // Stricter than for notes: two gestures cannot start on the same tick, so an onset identifies
    // at most one strike. validate_guitar_controls relies on that when it looks a strike up.
    if (g > 0 && gesture.onset <= score.gestures[g - 1].onset) {
      return fail("gestures must be in strict performed onset order");
    }
    if (!gesture_ids.insert(gesture.id).second || gesture.notes.empty() ||
        gesture.notes.size() > GuitarGesture::kMaxNotes) {
      return fail("gesture identity/membership");
    }
    const GuitarNote* previous = nullptr;
    for (const std::uint64_t id : gesture.notes) {
      const auto found = by_id.find(id);
      if (found == by_id.end()) return fail("gesture references absent note");
      const GuitarNote& n = score.notes[found->second];
      if (claimed.contains(id) || n.gesture != gesture.id || n.entry != gesture.entry ||
          n.upstroke != gesture.upstroke) {
        return fail("note does not belong to its declared gesture");
      }
      claimed.insert(id);
      if (previous) {
        // A downstroke runs up the string indexes and an upstroke down them. Both comparisons are
        // strict, so no string is hit twice in a sweep and no two of its notes start together.
        const bool strings_ok = gesture.upstroke ? n.string < previous->string : n.string > previous->string;
        if (!strings_ok || n.onset <= previous->onset) return fail("sweep has nonphysical string/onset order");
      }
      previous = &n;
    }
    const GuitarNote& first = score.notes[by_id.at(gesture.notes.front())];
    const GuitarNote& last = score.notes[by_id.at(gesture.notes.back())];
    if (gesture.onset != first.onset || gesture.last_onset != last.onset) {
      return fail("gesture boundary does not match actual notes");
    }
    if (gesture.entry >= score.harmonic_entries.size()) return fail("gesture voicing index");
    const HarmonicEntry& entry = score.harmonic_entries[gesture.entry];
    const SourceSettings& source = *score.sources[entry.source];
    if (source.pulse_policy != SourceSettings::kNativePulse) {
      const auto position = map.position_at(gesture.onset);
      if (!position) return std::unexpected(GuitarError::from_position_error(position.error()));
      // The chart meter is built to prove that one exists for this onset and is then dropped.
      // Policy 1 asks for triplet feel, any other non-native policy for even eighths.
      const auto meter = rhythm::ChartMeter::from_written(
          position->meter.numerator, position->meter.denominator, score.ticks_per_quarter, position->groups,
          static_cast<std::uint32_t>(source.chart_meter_revision),
          source.pulse_policy == 1 ? rhythm::ChartFeel::Triplet : rhythm::ChartFeel::EvenEighths);
      if (!meter) return std::unexpected(GuitarError::from_chart_meter_error(meter.error()));
    }
    if (!first_gesture[gesture.entry]) first_gesture[gesture.entry] = g;
  }

  // C. Harmony completeness.
  if (score.policy_revision == GuitarConfig::kCatalogRevision) {
    for (std::size_t i = 0; i < score.harmonic_entries.size(); ++i) {
      const HarmonicEntry& e = score.harmonic_entries[i];
      // One silence range has to cover the whole entry; two ranges that cover it between them do
      // not excuse a missing strike.
      const bool silenced = std::any_of(score.ranges.begin(), score.ranges.end(), [&](const ScoreRange& r) {
        return r.kind == ScoreRange::kSilence && r.start <= e.start && e.end <= r.end;
      });
      if (silenced) continue;
      if (!first_gesture[i]) return fail("catalog harmony has no actual complete guitar entry");
      const GuitarGesture& gesture = score.gestures[*first_gesture[i]];
      const auto played = gesture_note_strings(note_map, gesture.notes);
      const auto voiced = voiced_strings(e);
      std::vector<std::uint8_t> played_bytes(played.begin(), played.end());
      const SourceSettings& source = *score.sources[e.source];
      // The entry's earliest gesture can be complete in three ways: it follows a figure, it is the
      // lowest-indexed voiced string alone when bit 0 of playing_mode is set, or it sounds all
      // voiced strings.
      const bool complete =
          phrasing::gesture_uses_figure(source, e, played_bytes) ||
          ((source.config.playing_mode & 1u) && played.size() == 1 && !voiced.empty() && played[0] == voiced.front()) ||
          played == voiced;
      if (!complete) return fail("catalog harmonic entry omits an authorized physical chord string");
    }
  }

  // D. Ownership.
  if (claimed.size() != score.notes.size()) return fail("unowned guitar note");

  // E. Ranges.
  for (const ScoreRange& r : score.ranges) {
    if (!(r.start < r.end && r.end <= score.length)) return fail("rest/control range");
    if (r.kind == ScoreRange::kPreparationRest) continue;
    for (const auto& lane : per_string) {
      // Gates on one string do not overlap, so the last note starting before the range ends also
      // has the latest release, and testing it covers the earlier ones. For a range of [960,
      // 1920), a gate ending at 960 passes and one ending at 961 fails.
      const auto after =
          std::partition_point(lane.begin(), lane.end(), [&](std::size_t n) { return score.notes[n].onset < r.end; });
      if (after == lane.begin()) continue;
      if (score.notes[*(after - 1)].gate_end > r.start) return fail("sounding note gate crosses explicit silence");
    }
  }
  return {};
}

// Assumes validate_guitar_score has accepted the score: ids are unique, notes and gestures are in
// order, and the entries they name exist. A score without captured instructions passes at once.
Result<void, GuitarError> validate_guitar_controls(const GuitarScore& score) {
  if (score.lane_spans.empty()) return {};
  for (const LaneSpan& span : score.lane_spans) {
    if (span.part != sequencer::InstructionPart::Comping)
      return fail("a guitar score may only capture comping controls");
  }
  const auto canonical = sequencer::PlaybackInstructions::make(score.lane_spans, score.length);
  if (!canonical) return fail(sequencer::message(canonical.error()));
  // Rebuilding the list and comparing shows that it is already in merged form, so the continuation
  // test below can look at lane[i - 1] alone.
  if (canonical->items != score.lane_spans) return fail("guitar controls must be canonical");
  const std::span<const LaneSpan> lane(score.lane_spans);
  std::map<std::uint64_t, const GuitarNote*> note_map;
  for (const GuitarNote& n : score.notes) note_map.emplace(n.id, &n);
  for (const GuitarGesture& g : score.gestures) {
    if (!spans::span_covers(lane, g.onset, g.last_onset)) {
      return fail("physical guitar sweep crosses a suppressed attack boundary");
    }
  }
  const float tempo = admission::planning_ceiling_tempo(score);
  for (std::size_t i = 0; i < lane.size(); ++i) {
    const LaneSpan& span = lane[i];
    switch (span.kind) {
      case 2:
      case 3: break;
      case 0:
        if (i == 0 || lane[i - 1].end_tick != span.start_tick ||
            (lane[i - 1].kind != sequencer::instruction_kind::kHoldContinuation &&
             lane[i - 1].kind != sequencer::instruction_kind::kHold)) {
          return fail("hold continuation lacks its contiguous captured strike");
        }
        break;
      // The remaining kinds must have a gesture on their exact first tick, sounding all voiced
      // strings. The figures and single strings that validate_guitar_score admits do not count
      // here.
      default: {
        const auto strike = std::find_if(score.gestures.begin(), score.gestures.end(),
                                         [&](const GuitarGesture& g) { return g.onset == span.start_tick; });
        if (strike == score.gestures.end()) return fail("guitar Hold/Shot is missing its exact physical strike");
        const HarmonicEntry& entry = score.harmonic_entries[strike->entry];
        if (gesture_note_strings(note_map, strike->notes) != voiced_strings(entry))
          return fail("guitar instruction strike omits a physical chord string");
        if (span.kind != sequencer::instruction_kind::kHold) break;
        // The hold rings to the end of its run, cut short for the next
        // chord change the hand has to prepare.
        const SourceSettings& source = *score.sources[entry.source];
        const GuitarConfig& cfg = source.config;
        // `u` is the release tick shared by the struck strings, before a string's reuse is taken
        // into account.
        Tick u = std::min(entry.end, spans::contiguous_run_end(lane, span.start_tick).end);
        std::optional<Tick> next_onset;
        std::optional<std::size_t> next_entry;
        // The first note in onset order with a higher entry marks the next chord change; repeated
        // strokes on the same entry need no hand move.
        for (const GuitarNote& n : score.notes) {
          if (n.entry > strike->entry) {
            next_onset = n.onset;
            next_entry = n.entry;
            break;
          }
        }
        // In a loop the chord after the last one is the score's first, heard one full length
        // later: onset 0 in a score of 7680 ticks counts as 7680.
        if (!next_onset && score.admission.loops == 1 && !score.notes.empty()) {
          next_onset = base::ticks_add_sat(score.notes.front().onset, score.length);
          next_entry = score.notes.front().entry;
        }
        if (next_onset) {
          const HarmonicEntry& next = score.harmonic_entries[*next_entry];
          const auto cost =
              material::evaluate_stroke(entry.fingering, entry.string_tones, next.fingering, next.string_tones,
                                        cfg.shift_ms_per_fret, cfg.string_change_ms, cfg.base_preparation_ms);
          const Tick ready = base::ticks_sub_sat(
              *next_onset, admission::ms_to_ceiling_ticks(cost.cost_ms, tempo, score.ticks_per_quarter));
          u = std::min(u, ready);
        }
        const Tick damp = admission::ms_to_ceiling_ticks(10, tempo, score.ticks_per_quarter);
        for (const std::uint64_t id : strike->notes) {
          const GuitarNote& n = *note_map.at(id);
          // `n` is the element inside score.notes and not a copy, so the pointer difference is its
          // index.
          const auto position = static_cast<std::size_t>(&n - score.notes.data());
          Tick expected = u;
          // The search stops at the next note on the same string. With `u` at 3840, a following
          // onset at 3600 and a damping gap of 16 ticks, the release must be 3584; an onset at
          // 3856 or later leaves it at 3840.
          for (std::size_t k = position + 1; k < score.notes.size(); ++k) {
            if (score.notes[k].string == n.string) {
              const Tick before = base::ticks_sub_sat(score.notes[k].onset, damp);
              if (before < u) expected = before;
              break;
            }
          }
          // Equality is required, so a string released early is refused as well as one that rings
          // too long.
          if (n.gate_end != expected) {
            return fail("held guitar string release differs from the actual hold and hand-change boundary");
          }
        }
        break;
      }
    }
  }
  return {};
}

}  // namespace qz::arranger::validation
