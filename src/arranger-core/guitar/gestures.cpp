/*
 * Rebuilds the guitar attacks of a score under a lane of instruction spans: captured gestures move
 * into the controlled entries, lane strikes are added, and what cannot be played in time is left
 * out. compose_controlled_gestures collects roles per entry, settles attack boundaries and pick
 * recovery, checks the loop, shortens gates until nothing more drops, and then writes notes and
 * gestures. The first role of each entry is its anchor, which is never omitted: if it does not
 * fit, the call fails. Optional roles yield instead and are recorded as omissions. Notes are
 * indexed by id throughout, so ids and positions in a note list have to agree.
 */
#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>

#include "arranger-core/guitar/controlled.hpp"
#include "arranger-core/guitar/material.hpp"
#include "arranger-core/guitar/strike.hpp"
#include "base/convert.hpp"
#include "base/stable_sort.hpp"
#include "sequencer-core/timing/instructions.hpp"

namespace qz::arranger {
namespace {

// The strike kind that rings to the end of its contiguous lane run instead of for a short gate.
constexpr std::uint8_t kHold = 1;

std::unexpected<GuitarError> compose(std::string_view text) { return std::unexpected(GuitarError::from_message(text)); }

std::unexpected<GuitarError> witness(Tick tick, std::string_view reason) {
  return std::unexpected(GuitarError{GuitarError::PhysicalWitness{tick, std::string(reason)}});
}

// Kinds that put an attack at the start of an entry. Any other kind adds none, and captured
// gestures under it are skipped as well.
bool is_strike(std::uint8_t kind) {
  return kind == sequencer::instruction_kind::kHold || kind == sequencer::instruction_kind::kShot ||
         kind == sequencer::instruction_kind::kRestrike;
}

// Gate share of a quarter for short strikes, by guitar role 3..=25.
constexpr std::array<std::uint8_t, 23> kStrikeGatePercent{55, 55, 85, 55, 85, 95, 85, 55, 55, 85, 95, 40,
                                                          40, 40, 40, 85, 55, 85, 85, 85, 85, 85, 95};

// The range test comes before the subtraction, so roles 0 to 2 cannot index below the table. Role
// 14 reads index 11 and gives 40; roles outside 3 to 25 get 85.
std::uint64_t strike_gate_percent(std::uint8_t role) {
  return role >= 3 && role <= 25 ? kStrikeGatePercent[role - 3] : 85;
}

std::set<std::uint8_t> voiced_strings(const HarmonicEntry& entry) {
  std::set<std::uint8_t> strings;
  for (std::uint8_t s = 0; s < kGuitarStrings; ++s) {
    if (entry.fingering[s].kind != FingeringSlot::kMuted) strings.insert(s);
  }
  return strings;
}

// The template at `w`: onsets and gates move with it.
CapturedRole place(const GuitarGesture& gesture, std::vector<GuitarNote> notes, Tick w, std::uint64_t entry) {
  // Offsets are measured from the original gesture's onset, not from the copy, which has already
  // moved. A gesture at 960 with a note at 970 and its gate end at 1440, placed at 1920, gives
  // 1930 and 2400. Note ids stay those of the captured notes until the output stage renumbers
  // them.
  CapturedRole role{gesture, std::move(notes), false};
  role.gesture.onset = w;
  role.gesture.last_onset = base::ticks_add_sat(w, gesture.last_onset - gesture.onset);
  role.gesture.entry = entry;
  for (GuitarNote& n : role.notes) {
    n.onset = base::ticks_add_sat(w, n.onset - gesture.onset);
    n.gate_end = base::ticks_add_sat(w, n.gate_end - gesture.onset);
    n.entry = entry;
  }
  return role;
}

// Copies the notes in the gesture's own order, so front and back of a role are its first and last
// listed notes. Each id must be an index into notes.
std::vector<GuitarNote> members(const GuitarGesture& gesture, std::span<const GuitarNote> notes) {
  std::vector<GuitarNote> out;
  for (const std::uint64_t id : gesture.notes) out.push_back(notes[id]);
  return out;
}

}  // namespace

// Tells whether one pick can get from the earlier role's last note to the later role's first. From
// string 5 to string 1 it crosses 4 strings; at 10 ms per string plus 30 ms recovery it needs 70
// ms, converted at the planning ceiling tempo. With wrap, the later onset counts one score length
// further on. Both roles must have notes, and the limits come from the earlier role's source.
bool CapturedRole::recovers_before(const CapturedRole& earlier, const CapturedRole& later, const GuitarScore& score,
                                   bool wrap) {
  const HarmonicEntry& entry = score.harmonic_entries[earlier.gesture.entry];
  const GuitarConfig& cfg = score.sources[entry.source]->config;
  const GuitarNote& last = earlier.notes.back();
  const GuitarNote& first = later.notes.front();
  const std::uint64_t crossing = last.string > first.string ? last.string - first.string : first.string - last.string;
  const std::uint64_t ms = crossing * cfg.return_ms_per_string + cfg.pick_recovery_ms;
  const Tick needed =
      admission::ms_to_ceiling_ticks(ms, admission::planning_ceiling_tempo(score), score.ticks_per_quarter);
  return base::ticks_add_sat(wrap ? score.length : 0, first.onset) >= base::ticks_add_sat(last.onset, needed);
}

// Compares sets of strings, so a string struck twice counts once, while a missing string or an
// extra one makes the entry incomplete.
bool CapturedRole::is_complete_entry(const GuitarGesture& gesture, std::span<const GuitarNote> notes,
                                     const HarmonicEntry& entry) {
  std::set<std::uint8_t> strings;
  for (const std::uint64_t id : gesture.notes) strings.insert(notes[id].string);
  return strings == voiced_strings(entry);
}

// The same test for a placed role, which carries its notes itself and needs no lookup by id.
bool CapturedRole::is_complete_entry(const CapturedRole& role, const HarmonicEntry& entry) {
  std::set<std::uint8_t> strings;
  for (const GuitarNote& n : role.notes) strings.insert(n.string);
  return strings == voiced_strings(entry);
}

namespace controls {

// Keeps the entries whose tick lies in no lane span, in their original order.
std::vector<RoleOmission> uncovered_entries(std::span<const RoleOmission> entries, std::span<const LaneSpan> spans) {
  std::vector<RoleOmission> out;
  for (const RoleOmission& e : entries) {
    if (!spans::span_at_tick(spans, e.tick)) out.push_back(e);
  }
  return out;
}

}  // namespace controls

namespace gestures {

// source_entries maps each controlled entry to the assembled entry it came from and needs one
// index per controlled entry. On failure no notes or gestures have been written, but omissions may
// already have been added to controlled.
Result<void, GuitarError> compose_controlled_gestures(const GuitarScore& assembled,
                                                      std::span<const std::uint64_t> source_entries,
                                                      GuitarScore& controlled, const CapturedSources& sources,
                                                      std::span<const sequencer::SectionOccurrence> fragments,
                                                      bool fallback) {
  const std::span<const LaneSpan> lane(controlled.lane_spans);
  const float tempo = admission::planning_ceiling_tempo(controlled);
  const std::uint16_t tpq = controlled.ticks_per_quarter;
  auto ticks = [&](std::uint64_t ms) { return admission::ms_to_ceiling_ticks(ms, tempo, tpq); };
  auto config_of = [&](std::uint64_t entry) -> const SourceSettings& {
    return *controlled.sources[controlled.harmonic_entries[entry].source];
  };
  // Reads the role's entry and onset, so it has to run before the role is popped or moved away.
  auto omit = [&](const CapturedRole& role, std::string_view reason) {
    controlled.admission.omissions.push_back(RoleOmission{
        controlled.harmonic_entries[role.gesture.entry].source_identity, std::string(reason), role.gesture.onset});
  };
  // Finds only a span that starts exactly at t. The binary search needs the lane sorted by
  // start_tick.
  auto lane_starting_at = [&](Tick t) -> const LaneSpan* {
    const auto it =
        std::lower_bound(lane.begin(), lane.end(), t, [](const LaneSpan& s, Tick x) { return s.start_tick < x; });
    return it != lane.end() && it->start_tick == t ? &*it : nullptr;
  };

  std::map<std::uint64_t, std::vector<std::size_t>> captured;  // assembled entry -> its gestures, in order
  for (std::size_t g = 0; g < assembled.gestures.size(); ++g) captured[assembled.gestures[g].entry].push_back(g);
  ControlResolution resolution{sources, fragments, 0};

  // 1. Roles per controlled span.
  std::vector<CapturedRole> roles;
  std::uint64_t role_notes = 0;
  for (std::size_t e = 0; e < controlled.harmonic_entries.size(); ++e) {
    const HarmonicEntry& entry = controlled.harmonic_entries[e];
    const std::uint64_t h = source_entries[e];
    static const std::vector<std::size_t> kNone;
    const auto found = captured.find(h);
    const std::vector<std::size_t>& own = found == captured.end() ? kNone : found->second;
    // The template is the entry's first captured gesture, and only if it strikes exactly the
    // voiced strings. Without one, fallback decides whether the call fails here or may resolve a
    // strike from the captured sources.
    const GuitarGesture* tmpl = nullptr;
    if (!own.empty() && CapturedRole::is_complete_entry(assembled.gestures[own.front()], assembled.notes,
                                                        assembled.harmonic_entries[h])) {
      tmpl = &assembled.gestures[own.front()];
    }
    if (tmpl == nullptr && !fallback) return std::unexpected(GuitarError{GuitarError::MissingChordEntryTemplate{}});
    // Dereferences tmpl, so it may be called only where tmpl is known to be set.
    auto placed_template = [&](Tick w) { return place(*tmpl, members(*tmpl, assembled.notes), w, e); };

    std::vector<CapturedRole> span_roles;
    // The gestures of the span are found by binary search on onset.
    const auto first = std::lower_bound(own.begin(), own.end(), entry.start,
                                        [&](std::size_t g, Tick t) { return assembled.gestures[g].onset < t; });
    // Takes the captured gestures from the controlled entry's start up to, but not including, its
    // end. Those starting under a lane span are skipped without an omission, since the lane
    // decides what sounds there.
    for (auto it = first; it != own.end() && assembled.gestures[*it].onset < entry.end; ++it) {
      const GuitarGesture& g = assembled.gestures[*it];
      if (spans::span_at_tick(lane, g.onset)) continue;
      span_roles.push_back(place(g, members(g, assembled.notes), g.onset, e));
    }
    const Tick w = entry.start;
    if (const LaneSpan* span = lane_starting_at(w); span != nullptr && is_strike(span->kind)) {
      CapturedRole strike;
      if (tmpl != nullptr) {
        strike = placed_template(w);
      } else {
        auto control = entries::resolve_control_entries(resolution, assembled, h, w);
        if (!control) return std::unexpected(control.error());
        strike = place(control->gesture, members(control->gesture, control->notes), w, e);
        // Resolved notes come from another place, so they are stamped with the identity of the
        // controlled entry they now belong to.
        for (GuitarNote& n : strike.notes) {
          n.source_identity = entry.source_identity;
          n.canonical_source = entry.canonical_source;
        }
      }
      if (span->kind == kHold) {
        const Tick end = spans::contiguous_run_end(lane, w).end;
        for (GuitarNote& n : strike.notes) n.gate_end = end;
      } else if (config_of(e).pulse_policy == SourceSettings::kNativePulse) {
        // At 480 ticks per quarter, role 14 gives 40 * 480 / 100 = 192 ticks, raised to the
        // minimum gate if that is longer. Each note counts from its own onset, so a sweep releases
        // in the order it was struck. Under other pulse policies the strike keeps its placed
        // gates.
        const Tick share = strike_gate_percent(config_of(e).role) * tpq / 100;
        const Tick gate = std::max(share, ticks(config_of(e).config.min_gate_ms));
        for (GuitarNote& n : strike.notes) n.gate_end = base::ticks_add_sat(n.onset, gate);
      }
      span_roles.push_back(std::move(strike));
    }
    base::stable_sort(span_roles,
                      [](const CapturedRole& a, const CapturedRole& b) { return a.gesture.onset < b.gesture.onset; });
    if (!span_roles.empty()) {
      // The entry must open with its full chord, so an incomplete first role is replaced by the
      // template at the same onset.
      if (tmpl != nullptr && !CapturedRole::is_complete_entry(span_roles.front(), assembled.harmonic_entries[h])) {
        span_roles.front() = placed_template(span_roles.front().gesture.onset);
      }
      span_roles.front().anchor = true;
    } else if (spans::span_at_tick(lane, w)) {
      return compose("a suppressed source has no captured preceding guitar strike");
    } else if (tmpl == nullptr) {
      return compose("uncontrolled picked span has no captured attack");
    } else {
      // Nothing was captured in this range and no lane span covers the start, so the template
      // sounds at the chord's start and becomes the anchor.
      span_roles.push_back(placed_template(w));
      span_roles.back().anchor = true;
    }
    for (CapturedRole& role : span_roles) {
      // Counts across all entries, so the limit applies to the whole score and not to one chord.
      role_notes += role.notes.size();
      if (role_notes > ControlledLimits::kMaxRoleNotes) {
        return std::unexpected(GuitarError{GuitarError::BoundedPreparation{"controlled guitar event capacity"}});
      }
      roles.push_back(std::move(role));
    }
  }

  // 2. Instruction boundaries and one-pick recovery.
  std::vector<CapturedRole> kept;
  for (CapturedRole& role : roles) {
    if (!spans::span_covers(lane, role.gesture.onset, role.gesture.last_onset)) {
      if (role.anchor)
        return witness(role.gesture.onset, "complete captured guitar sweep does not fit the instruction boundary");
      omit(role, "captured role yields to the explicit attack boundary");
      continue;
    }
    if (role.anchor) {
      // An anchor pushes out the optional roles just before it, latest first, until the pick has
      // time or an earlier anchor is reached. Two anchors too close together then fail below.
      while (!kept.empty() && !kept.back().anchor &&
             !CapturedRole::recovers_before(kept.back(), role, controlled, false)) {
        omit(kept.back(), "captured optional role yields to the exact instruction strike and pick recovery");
        kept.pop_back();
      }
    }
    if (!kept.empty() && !CapturedRole::recovers_before(kept.back(), role, controlled, false)) {
      if (role.anchor) {
        return witness(role.gesture.onset,
                       "captured harmonic entries cannot satisfy one-pick recovery at the instruction");
      }
      omit(role, "captured role cannot fit after the instruction strike");
      continue;
    }
    kept.push_back(std::move(role));
  }

  // 3. The loop boundary.
  if (controlled.admission.loops != 0) {
    // Compares the last role with the first one a score length later and removes optional roles
    // from the end. The first role is the first entry's anchor, so it is never the one to yield. A
    // single role is not compared with itself.
    while (kept.size() >= 2 && !CapturedRole::recovers_before(kept.back(), kept.front(), controlled, true)) {
      if (kept.back().anchor) return witness(0, "controlled cyclic harmonic entries cannot satisfy one-pick recovery");
      omit(kept.back(), "captured final role yields to the actual controlled loop boundary");
      kept.pop_back();
    }
  }

  // 4. Gates, until a pass drops nothing. Every pass starts from the placed
  // gates, so a note cut short for a neighbour that is then dropped is not
  // cut on the next pass.
  std::vector<std::vector<Tick>> placed_gates;
  for (const CapturedRole& role : kept) {
    std::vector<Tick> gates;
    for (const GuitarNote& n : role.notes) gates.push_back(n.gate_end);
    placed_gates.push_back(std::move(gates));
  }
  // Silence required between the end of a note and the next attack on the same string.
  const Tick gap = ticks(ControlledLimits::kStringRecoveryMs);
  std::uint64_t scanned = 0;
  while (true) {
    // Adds up over all passes, so the budget bounds the total work. Each repeated pass has at
    // least one role fewer, so the loop ends.
    for (const CapturedRole& role : kept) scanned += role.notes.size();
    if (scanned > ControlledLimits::kGateScanBudget) {
      return std::unexpected(GuitarError{GuitarError::BoundedPreparation{"controlled gate admission scan budget"}});
    }
    // The latest tick at which notes of each entry may still sound, indexed like harmonic_entries.
    std::vector<Tick> release;
    for (const HarmonicEntry& entry : controlled.harmonic_entries) release.push_back(entry.end);
    // Roles of one entry are adjacent in kept, so comparing with the last pair is enough to list
    // each entry once.
    std::vector<std::pair<std::uint64_t, Tick>> sounding;  // entries with kept roles, first onset
    for (const CapturedRole& role : kept) {
      if (sounding.empty() || sounding.back().first != role.gesture.entry) {
        sounding.emplace_back(role.gesture.entry, role.notes.front().onset);
      }
    }
    for (std::size_t i = 0; i < sounding.size(); ++i) {
      std::optional<std::pair<std::uint64_t, Tick>> next;
      if (i + 1 < sounding.size()) {
        // In a loop the last entry prepares for the first one, a score length later. Without a
        // loop it has no successor and may ring to its own end.
        next = sounding[i + 1];
      } else if (controlled.admission.loops != 0) {
        next = std::make_pair(sounding.front().first, base::ticks_add_sat(sounding.front().second, controlled.length));
      }
      if (!next) continue;
      const HarmonicEntry& from = controlled.harmonic_entries[sounding[i].first];
      const HarmonicEntry& to = controlled.harmonic_entries[next->first];
      const GuitarConfig& cfg = config_of(sounding[i].first).config;
      const auto cost = material::evaluate_stroke(from.fingering, from.string_tones, to.fingering, to.string_tones,
                                                  cfg.shift_ms_per_fret, cfg.string_change_ms, cfg.base_preparation_ms);
      Tick& limit = release[sounding[i].first];
      // The hand must let go early enough to form the next shape. If the next attack is at 1920
      // and the change takes 60 ticks, the limit is 1860, even when the entry ends at 1920.
      limit = std::min(limit, base::ticks_sub_sat(next->second, ticks(cost.cost_ms)));
    }
    std::vector<bool> drop(kept.size(), false);
    // For each string, the onset and role of the nearest later attack. Walking the roles from last
    // to first fills this in before an earlier role needs it.
    std::array<std::optional<std::pair<Tick, std::size_t>>, kGuitarStrings> later{};
    for (std::size_t r = kept.size(); r-- > 0;) {
      CapturedRole& role = kept[r];
      for (std::size_t k = 0; k < role.notes.size(); ++k) {
        GuitarNote& n = role.notes[k];
        // Starts from the placed gate and not from n.gate_end, which an earlier pass may have
        // shortened.
        const Tick m = std::min(release[n.entry], placed_gates[r][k]);
        const Tick need = base::ticks_add_sat(n.onset, ticks(config_of(n.entry).config.min_gate_ms));
        Tick gate = m;
        bool fine = m >= need;
        if (const auto& next = later[n.string]; next) {
          gate = std::min(m, base::ticks_sub_sat(next->first, gap));
          fine = gate >= need;
          // The note would last long enough without its neighbour on this string, so an optional
          // neighbour yields. With onset 0, minimum gate 60, next onset 70 and gap 20, only 50
          // ticks remain and the later role is dropped. An anchor there is never dropped, so the
          // current role has to give way or the call fails.
          if (!fine && m >= need && !kept[next->second].anchor) {
            drop[next->second] = true;
            fine = true;
          }
        }
        if (!fine) {
          if (role.anchor) {
            return witness(n.onset,
                           "captured complete instruction entry cannot keep its minimum gate and real hand-change "
                           "preparation");
          }
          drop[r] = true;
        }
        // Final only if this pass drops nothing. A role marked for dropping still occupies its
        // strings until the pass ends, and the next pass works the gates out again without it.
        n.gate_end = gate;
        later[n.string] = std::make_pair(n.onset, r);
      }
    }
    if (std::none_of(drop.begin(), drop.end(), [](bool d) { return d; })) break;
    // kept and placed_gates are filtered together, because the gates are looked up by role and
    // note position.
    std::vector<CapturedRole> remaining;
    std::vector<std::vector<Tick>> remaining_gates;
    for (std::size_t r = 0; r < kept.size(); ++r) {
      if (drop[r]) {
        omit(kept[r], "captured role yields to instruction gates, same-string recovery and actual hand preparation");
      } else {
        remaining.push_back(std::move(kept[r]));
        remaining_gates.push_back(std::move(placed_gates[r]));
      }
    }
    kept = std::move(remaining);
    placed_gates = std::move(remaining_gates);
  }

  // 5. Output.
  for (std::size_t r = 0; r < kept.size(); ++r) {
    CapturedRole& role = kept[r];
    GuitarGesture gesture = role.gesture;
    // Gesture ids count from 0 while note ids continue from the size of controlled.notes, so
    // gesture ids match their positions only if controlled.gestures was empty at the start. The
    // captured ids are cleared first, since they point into the assembled notes.
    gesture.id = r;
    gesture.notes.clear();
    for (GuitarNote& n : role.notes) {
      n.id = controlled.notes.size();
      n.gesture = r;
      gesture.notes.push_back(n.id);
      controlled.notes.push_back(std::move(n));
    }
    controlled.gestures.push_back(std::move(gesture));
  }
  return {};
}

}  // namespace gestures

}  // namespace qz::arranger
