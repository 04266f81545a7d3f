/*
 * Strokes go in as one list per harmonic entry and come out as timed notes in two stages.
 * Admission walks the entries in time order, keeping per string the latest onset, and each
 * admitted stroke carries a snapshot of that state so that it can be undone. Note building then
 * takes the admitted list, runs backwards over it to settle where each string is released, and
 * forwards to append notes and gestures to the score. Both stages place a string's onset by the
 * same rule, stroke tick plus sweep distance from the first string played, and take their tick
 * bounds from the same function. The two must stay in step.
 */
#include "arranger-core/guitar/physical.hpp"

#include <algorithm>
#include <cmath>

#include "arranger-core/guitar/material.hpp"
#include "base/check.hpp"
#include "base/convert.hpp"
#include "base/seeded.hpp"
#include "base/stable_sort.hpp"
#include "sequencer-core/timing/instructions.hpp"

namespace qz::arranger {
namespace {

// Fixed seed tags of the note velocities.
constexpr std::uint64_t kPickedVelocityTag = base::tag_rotated(base::tag("SNPV"));
constexpr std::uint64_t kStrummedVelocityTag = base::tag_rotated(base::tag("SNSV"));

using base::ticks_add_sat;
using base::ticks_mul_sat;
using base::ticks_sub_sat;

// The larger operand is chosen first, so the result is never negative before it becomes a Tick. It
// serves both string indices and pitches.
Tick distance(std::uint8_t a, std::uint8_t b) { return a > b ? a - b : b - a; }

std::unexpected<GuitarError> witness(Tick tick, std::string_view reason) {
  return std::unexpected(GuitarError{GuitarError::PhysicalWitness{tick, std::string(reason)}});
}

// Recorded for a stroke after the first of its entry that does not fit or leaves the lane spans.
constexpr std::string_view kAuthoredOmitted =
    "authored role omitted by actual pick recovery, string gate or chord-change preparation";
// Recorded for an already admitted optional stroke that the first stroke of an entry pushes out.
constexpr std::string_view kYieldsToNext =
    "non-harmonic role yields to the next complete harmonic entry and physical recovery";
// Recorded for strokes dropped from the end of the score so that its start can follow again in a
// loop.
constexpr std::string_view kYieldsToLoop = "optional final role yields to real cyclic pick recovery";

// Selects the sub-genres whose code 0 strokes in mode 6 are cut down to two strings. A source
// without a sub-genre does not qualify.
bool heavy(const SourceSettings& s) {
  const auto sub = s.manifest.catalogRecipe;
  if (!sub) return false;
  switch (*sub) {
    case Subgenre::HardRock:
    case Subgenre::Punk:
    case Subgenre::Metal:
    case Subgenre::ThrashMetal:
    case Subgenre::GrooveMetal:
    case Subgenre::AlternativeMetal:
    case Subgenre::ProgressiveMetal: return true;
    default: return false;
  }
}

// Percentage of the time to the next stroke that a note sounds. The table starts at role 3, so
// role 8 reads index 5 and gives 95; roles outside 3 to 25 get 85. Extending the table means
// moving the range check with it.
std::uint64_t gate_percent(std::uint8_t role) {
  constexpr std::uint8_t kByRole[] = {55, 55, 85, 55, 85, 95, 85, 55, 55, 85, 95, 40,
                                      40, 40, 40, 85, 55, 85, 85, 85, 85, 85, 95};
  if (role >= 3 && role <= 25) return kByRole[role - 3];
  return 85;
}

// Percent of a quarter note; none: no cap.
std::optional<std::uint64_t> picked_gate_cap(const SourceSettings& s, bool upstroke, bool emphasis) {
  // Without a sub-genre there is no cap. Pop, Country and Americana cap upstrokes alone, so their
  // downstrokes keep the full share.
  const auto sub = s.manifest.catalogRecipe;
  if (!sub) return std::nullopt;
  switch (*sub) {
    case Subgenre::Pop: return upstroke ? std::optional<std::uint64_t>(40) : std::nullopt;
    case Subgenre::Funk: return emphasis ? 24 : 14;
    case Subgenre::Motown: return 31;
    case Subgenre::Jazz:
    case Subgenre::Bebop: return emphasis ? 46 : 32;
    case Subgenre::LatinJazz:
    case Subgenre::Samba:
    case Subgenre::Salsa: return 38;
    case Subgenre::House: return 34;
    case Subgenre::Country:
    case Subgenre::Americana: return upstroke ? std::optional<std::uint64_t>(38) : std::nullopt;
    case Subgenre::Reggae: return 14;
    case Subgenre::Ska: return 21;
    default: return std::nullopt;
  }
}

bool picked_mode(std::uint8_t mode) { return mode == 6 || mode == 7; }

}  // namespace

namespace physical {

// The values are returned by position and must follow the field order of PhysicalBounds. A
// millisecond spans more ticks at a faster tempo, so bounds taken at the ceiling also hold at
// slower tempos. The score needs at least one source.
PhysicalBounds physical_bounds(const GuitarScore& score) {
  const float ceiling = admission::planning_ceiling_tempo(score);
  const GuitarConfig& c = score.sources.front()->config;
  auto ticks = [&](std::uint64_t ms) { return admission::ms_to_ceiling_ticks(ms, ceiling, score.ticks_per_quarter); };
  return {ticks(c.sweep_ms_per_string), ticks(c.min_gate_ms), ticks(PhysicalLimits::kStringRecoveryMs),
          ticks(c.pick_recovery_ms), ticks(c.return_ms_per_string)};
}

// Tests a candidate against the pick's path from the previous stroke and against each string's own
// recovery. It changes nothing, so callers can retry after undoing a stroke. Both role lists must
// be non-empty.
bool fits(const AdmittedEntry* previous, const StringState& state, const AdmittedEntry& candidate,
          const PhysicalBounds& b) {
  const std::uint8_t f = candidate.roles.front().string;
  if (previous != nullptr) {
    const std::uint8_t l = previous->roles.front().string;
    const std::uint8_t m = previous->roles.back().string;
    // The pick finishes its sweep, recovers, then travels to the candidate's first string. With
    // spread 5, pick 20 and travel 3, a stroke at 100 over strings 0 to 5 ends at 125, recovers by
    // 145 and is back at string 0 at 160; a candidate at 159 fails.
    Tick earliest = ticks_add_sat(previous->tick, ticks_mul_sat(b.spread, distance(m, l)));
    earliest = ticks_add_sat(earliest, b.pick);
    earliest = ticks_add_sat(earliest, ticks_mul_sat(b.travel, distance(f, m)));
    if (candidate.tick < earliest) return false;
  }
  for (const StringRole& role : candidate.roles) {
    // Strings later in the sweep start later, so each must reach its minimum gate before the bound
    // from its own onset. A string struck before must also have had its minimum gate and recovery;
    // one with no stored onset has no such limit.
    const Tick onset = ticks_add_sat(candidate.tick, ticks_mul_sat(b.spread, distance(role.string, f)));
    if (ticks_add_sat(onset, b.min_gate) > candidate.bound) return false;
    const auto& t = state[role.string];
    if (t && onset < ticks_add_sat(ticks_add_sat(*t, b.min_gate), b.recovery)) return false;
  }
  return true;
}

// The first stroke of an entry has priority: it may evict optional strokes before it, and if it
// still cannot be placed the build fails. Later strokes of the entry are optional and are recorded
// as omissions instead.
Result<PhysicalAdmission, GuitarError> admit_physical_entries(const GuitarScore& score,
                                                              const std::vector<StrokeList>& groups) {
  QZ_CHECK(groups.size() == score.harmonic_entries.size(), "one stroke group per harmonic entry");
  const PhysicalBounds b = physical_bounds(score);
  // The first source's configuration governs the whole walk, including mode, loops and hand costs,
  // even for entries that belong to another source.
  const SourceSettings& first_source = *score.sources.front();
  const GuitarConfig& config = first_source.config;
  const float ceiling = admission::planning_ceiling_tempo(score);
  auto ticks = [&](std::uint64_t ms) { return admission::ms_to_ceiling_ticks(ms, ceiling, score.ticks_per_quarter); };
  const std::uint8_t mode = config.playing_mode;

  std::vector<ScoreRange> ranges;
  for (const ScoreRange& r : score.ranges) {
    if (r.kind != ScoreRange::kPreparationRest && r.kind != ScoreRange::kDisabledSource) ranges.push_back(r);
  }
  // The upper_bound search below needs the ranges ordered by start.
  base::stable_sort(ranges, [](const ScoreRange& x, const ScoreRange& y) { return x.start < y.start; });

  PhysicalAdmission out;
  StringState state{};
  std::uint64_t note_total = 0;
  const auto& entries = score.harmonic_entries;

  // Records the new onsets before storing the stroke, so the next call to fits sees them. Going
  // over the note limit ends the whole build, so the state already written is not rolled back.
  auto admit = [&](AdmittedEntry candidate) -> Result<void, GuitarError> {
    const std::uint8_t f = candidate.roles.front().string;
    for (const StringRole& role : candidate.roles) {
      state[role.string] = ticks_add_sat(candidate.tick, ticks_mul_sat(b.spread, distance(role.string, f)));
    }
    note_total += candidate.roles.size();
    if (note_total > PhysicalLimits::kMaxNotes) {
      return std::unexpected(GuitarError{GuitarError::BoundedPreparation{"guitar note count"}});
    }
    out.entries.push_back(std::move(candidate));
    return {};
  };
  // Undoes the latest admission only: its snapshot is the state just before it was admitted, so
  // strokes must be removed in reverse order. The reference into the list is used up before
  // pop_back ends its life.
  auto remove_last = [&](std::string_view reason) {
    const AdmittedEntry& last = out.entries.back();
    state = last.saved_state;
    out.omissions.push_back(RoleOmission{entries[last.entry].source_identity, std::string(reason), last.tick});
    note_total -= last.roles.size();
    out.entries.pop_back();
  };

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const HarmonicEntry& entry = entries[i];
    const StrokeList& group = groups[i];
    Tick bound = entry.end;
    std::optional<std::size_t> successor;
    if (i + 1 < entries.size()) {
      successor = i + 1;
    } else if (config.loops != 0) {
      // When the score loops, the last entry prepares for the first one. A single looping entry is
      // therefore its own successor.
      successor = 0;
    }
    if (successor) {
      const std::size_t j = *successor;
      // The hand must be ready for the next entry's first stroke, or for its start when it has no
      // strokes. A successor that is not later in the list belongs to the next pass and is moved
      // on by one score length.
      Tick attack = groups[j].empty() ? entries[j].start : groups[j].front().tick;
      if (j <= i) attack = ticks_add_sat(attack, score.length);
      const HandTransitionCost cost =
          material::evaluate_stroke(entry.fingering, entry.string_tones, entries[j].fingering, entries[j].string_tones,
                                    config.shift_ms_per_fret, config.string_change_ms, config.base_preparation_ms);
      // Strings must be released early enough to leave time for the hand change. If the next
      // attack is at 1920 and the change costs 60 ticks, the bound is 1860, or the entry's end if
      // that is earlier.
      bound = std::min(bound, ticks_sub_sat(attack, ticks(cost.cost_ms)));
    }

    bool any_admitted = false;
    for (std::size_t k = 0; k < group.size(); ++k) {
      ScoreStroke stroke = group[k];
      const bool upstroke = stroke.direction != 0;
      std::vector<StringRole> roles;
      if ((mode & 6) != 6) {
        roles = authored::authored_roles(entry, stroke.stroke, stroke.string, upstroke);
      } else {
        // Unaccented strokes after the first are played slightly late, by at most a fifth of the
        // free time. A stroke at 480 with the next at 720, minimum gate 40 and recovery 10 has 190
        // ticks of slack, so it moves by no more than 38. It therefore stays before the next
        // stroke, and the group itself is not altered.
        if (k > 0 && stroke.emphasis == 0 && score.lane_spans.empty()) {
          Tick limit = bound;
          if (k + 1 < group.size()) limit = std::min(limit, group[k + 1].tick);
          const Tick slack = ticks_sub_sat(limit, ticks_add_sat(ticks_add_sat(stroke.tick, b.min_gate), b.recovery));
          stroke.tick = ticks_add_sat(stroke.tick, std::min(slack / 5, ticks(upstroke ? 7 : 4)));
        }
        roles = authored::authored_roles(entry, stroke.stroke, stroke.string, upstroke);
        if (mode == 7 && (stroke.stroke == 3 || stroke.stroke == 4)) {
          // Code 0 downward gives the sounding strings from low to high, the scale on which the
          // single pick is placed.
          const auto r0 = authored::authored_roles(entry, 0, 0, false);
          if (!r0.empty()) {
            std::size_t n = 0;
            if (stroke.stroke == 3) {
              // Spreads string numbers 0 to 5 over the strings that sound, rounded to the nearest.
              // With four sounding strings, string 3 gives (3 * 3 + 2) / 5 = 2 and string 5 gives
              // 3.
              n = (std::size_t{stroke.string} * (r0.size() - 1) + 2) / 5;
            } else if (!roles.empty()) {
              const auto at = std::find(r0.begin(), r0.end(), roles.front());
              n = at == r0.end() ? 0 : static_cast<std::size_t>(at - r0.begin());
            }
            n = std::min(n, r0.size() - 1);
            // A pick avoids the string of the last admitted stroke in the same entry by moving to
            // a neighbour; omitted strokes do not count. Requiring two strings guarantees that a
            // neighbour exists.
            if (!out.entries.empty() && out.entries.back().entry == i &&
                out.entries.back().roles.front().string == r0[n].string && r0.size() > 1) {
              // An accented pick on the lowest string may repeat. Otherwise upstrokes step down
              // and downstrokes step up, turning back at either end: with four strings, index 2
              // becomes 1 or 3, and index 3 becomes 2.
              if (stroke.emphasis != 0 && n == 0) {
                n = 0;
              } else if ((n > 0 && upstroke) || n == r0.size() - 1) {
                n -= 1;
              } else {
                n += 1;
              }
            }
            roles = {r0[n]};
          }
        } else if (mode == 6 && stroke.stroke == 0 && heavy(*score.sources[entry.source]) && roles.size() >= 2) {
          // Keeps the first pair of neighbouring strings a fourth or a fifth apart, such as
          // pitches 40 and 45. An upstroke lists its strings in reverse, so its search begins at
          // the high end. Without such a pair the full stroke stays.
          for (std::size_t r = 0; r + 1 < roles.size(); ++r) {
            const StringRole x = roles[r];
            const StringRole y = roles[r + 1];
            if (distance(x.string, y.string) != 1) continue;
            const Tick interval = distance(entry.string_tones[x.string].pitch, entry.string_tones[y.string].pitch);
            if (interval == 5 || interval == 7) {
              roles = {x, y};
              break;
            }
          }
        }
      }
      // Everything below reads the first and last role. A stroke with no strings is passed over
      // without an omission record.
      if (roles.empty()) continue;

      Tick stroke_bound = bound;
      // Finds the first range starting strictly after the stroke, so notes end before it begins. A
      // range starting exactly at the stroke's tick does not shorten it.
      const auto next_range = std::upper_bound(ranges.begin(), ranges.end(), stroke.tick,
                                               [](Tick t, const ScoreRange& r) { return t < r.start; });
      if (next_range != ranges.end()) stroke_bound = std::min(stroke_bound, next_range->start);

      AdmittedEntry candidate{
          state,       std::move(roles), stroke.tick, stroke.stroke, stroke.string, stroke.direction, stroke.emphasis,
          stroke.full, stroke.fill,      i,           stroke_bound};
      // Each pass either settles the candidate or removes one earlier stroke, so the loop ends.
      // The snapshot is taken again each time because a removal has changed the state.
      while (true) {
        candidate.saved_state = state;
        const AdmittedEntry* last = out.entries.empty() ? nullptr : &out.entries.back();
        const bool fit = fits(last, state, candidate, b);
        // Eviction goes on only for an entry's first stroke that does not fit while the stroke
        // before it is optional. A full stroke is never removed here.
        if (k > 0 || fit || last == nullptr || last->full != 0) {
          // With lane spans present, the whole sweep from first to last string has to be covered,
          // not just the stroke's tick.
          const Tick sweep_end = ticks_add_sat(
              candidate.tick,
              ticks_mul_sat(b.spread, distance(candidate.roles.back().string, candidate.roles.front().string)));
          const bool admissible =
              score.lane_spans.empty() || spans::span_covers(score.lane_spans, candidate.tick, sweep_end);
          if (fit && admissible) {
            if (auto ok = admit(std::move(candidate)); !ok) return std::unexpected(ok.error());
            any_admitted = true;
          } else if (k > 0) {
            out.omissions.push_back(RoleOmission{entry.source_identity, std::string(kAuthoredOmitted), candidate.tick});
          } else {
            return witness(candidate.tick,
                           "complete harmonic entry cannot fit the declared sweep, minimum hold, same-string "
                           "recovery or real hand-change boundary");
          }
          break;
        }
        remove_last(kYieldsToNext);
      }
    }
    // An entry may end up without any stroke only if a single silence range covers it from start
    // to end.
    if (!any_admitted) {
      const bool silenced = std::any_of(score.ranges.begin(), score.ranges.end(), [&](const ScoreRange& r) {
        return r.kind == ScoreRange::kSilence && r.start <= entry.start && entry.end <= r.end;
      });
      if (!silenced)
        return witness(entry.start, "no concrete harmonic attack remains after instruction and hand admission");
    }
  }

  // Replays the first admitted stroke one score length later against the final string state, and
  // drops optional strokes from the end until it fits. Its bound moves by the same length, so the
  // gate test is unchanged. A full stroke at the end cannot be dropped and fails the build.
  if (config.loops != 0) {
    while (out.entries.size() >= 2) {
      AdmittedEntry wrapped = out.entries.front();
      wrapped.tick = ticks_add_sat(wrapped.tick, score.length);
      wrapped.bound = ticks_add_sat(wrapped.bound, score.length);
      if (fits(&out.entries.back(), state, wrapped, b)) break;
      if (out.entries.back().full != 0) return witness(0, "captured cyclic harmonic entries exceed physical recovery");
      remove_last(kYieldsToLoop);
    }
  }
  return out;
}

}  // namespace physical

namespace notes {

// Decides whether a string rings until the stroke's bound instead of for its gate share. Modes
// with bit 0 clear never do, and modes 1 and 3 always do. Other modes go by figure family; in
// families 6 and 7 only code 4, or code 3 on string 0, rings on.
bool holds_to_bound(const SourceSettings& settings, std::uint8_t code, std::uint8_t string) {
  const std::uint8_t mode = settings.config.playing_mode;
  if ((mode & 1) == 0) return false;
  if (mode == 1 || mode == 3) return true;
  const std::uint8_t family = phrasing::figure_family(settings);
  if (family > 11) return true;
  switch (family) {
    case 3:
    case 4:
    case 5:
    case 9:
    case 10:
    case 11: return false;
    case 6:
    case 7: return code == 4 || (code == 3 && string == 0);
    default: return true;
  }
}

// All failures arise in the first pass, before anything is appended, so an error leaves the
// score's notes and gestures as they were.
Result<void, GuitarError> build_score_notes(GuitarScore& score, const std::vector<AdmittedEntry>& admitted,
                                            const std::vector<StrokeList>* groups) {
  const PhysicalBounds b = physical::physical_bounds(score);
  const Tick tpq = score.ticks_per_quarter;
  const std::size_t count = admitted.size();
  std::vector<std::array<Tick, kGuitarStrings>> gates(count);
  StringState next_onset{};

  // Runs from last to first because a release depends on when the same string is struck next.
  for (std::size_t u = count; u-- > 0;) {
    const AdmittedEntry& a = admitted[u];
    const HarmonicEntry& h = score.harmonic_entries[a.entry];
    const SourceSettings& source = *score.sources[h.source];
    const std::uint8_t mode = source.config.playing_mode;
    const Tick t = a.tick;
    const std::uint8_t r = a.roles.front().string;
    Tick next = u + 1 < count ? admitted[u + 1].tick : h.end;
    // With stroke lists given, the next stroke of the entry counts even if it was omitted, so the
    // gate share does not stretch across the gap.
    if (groups != nullptr) {
      for (const ScoreStroke& s : (*groups)[a.entry]) {
        if (s.tick > t) {
          next = std::min(next, s.tick);
          break;
        }
      }
    }
    const std::uint64_t percent = gate_percent(source.role);
    // Multiplying before dividing keeps the precision: 85 percent of 240 ticks is 204. For an
    // accented Funk pick at 480 ticks per quarter the cap is 24 percent, or 115, and replaces it.
    Tick share = ticks_mul_sat(percent, ticks_sub_sat(next, t)) / 100;
    if (picked_mode(mode)) {
      if (const auto cap = picked_gate_cap(source, a.direction != 0, a.emphasis != 0)) {
        share = std::min(share, tpq * *cap / 100);
      }
    }
    const spans::RunEnd hold = spans::contiguous_run_end(score.lane_spans, t);
    const auto at = spans::span_at_tick(score.lane_spans, t);
    const bool shot = at && at->kind == sequencer::instruction_kind::kShot;
    for (const StringRole& role : a.roles) {
      const std::uint8_t s = role.string;
      const Tick o = ticks_add_sat(t, ticks_mul_sat(b.spread, distance(s, r)));
      // A shot under the native pulse is measured against a quarter note, not the distance to the
      // next stroke: 55 percent of 480 gives 264 ticks.
      const Tick g = (shot && source.pulse_policy == SourceSettings::kNativePulse) ? percent * tpq / 100 : share;
      Tick end = 0;
      // Inside a contiguous run the string sounds to the end of the run, whatever the gate share
      // or figure family says.
      if (hold.found) {
        end = std::min(a.bound, hold.end);
      } else {
        end = (shot || !holds_to_bound(source, a.stroke, a.string))
                  ? std::min(a.bound, ticks_add_sat(o, std::max(b.min_gate, g)))
                  : a.bound;
        // Limits the note to a sixteenth, though not below the minimum gate. This applies even to
        // strings that would ring to the bound.
        if (source.config.dynamics_style == 3 && !shot) {
          end = std::min(end, ticks_add_sat(o, std::max(b.min_gate, tpq / 4)));
        }
      }
      // Releases the string one recovery before it is struck again: with the next onset at 960 and
      // a recovery of 10, the gate ends at 950 at the latest.
      if (next_onset[s]) end = std::min(end, ticks_sub_sat(*next_onset[s], b.recovery));
      // The end of a run can cut a gate that admission had only checked against the bound, so the
      // minimum is tested again on the final value.
      if (end < ticks_add_sat(o, b.min_gate)) {
        return witness(o, "per-string gate cannot retain the minimum after actual re-pluck/preparation");
      }
      gates[u][s] = end;
      next_onset[s] = o;
    }
  }

  for (std::size_t u = 0; u < count; ++u) {
    const AdmittedEntry& a = admitted[u];
    const HarmonicEntry& h = score.harmonic_entries[a.entry];
    const SourceSettings& source = *score.sources[h.source];
    const GuitarConfig& config = source.config;
    const std::uint8_t mode = config.playing_mode;
    const bool up = a.direction != 0;
    const bool emphasis = a.emphasis != 0;
    const Tick t = a.tick;
    const std::uint8_t r = a.roles.front().string;
    std::optional<std::uint8_t> highest_string;
    for (std::uint8_t s = 0; s < kGuitarStrings; ++s) {
      if (h.string_tones[s].present == 0) continue;
      // On equal pitches the higher string index wins.
      if (!highest_string || h.string_tones[s].pitch >= h.string_tones[*highest_string].pitch) highest_string = s;
    }
    GuitarGesture gesture;
    gesture.id = score.gestures.size();
    gesture.entry = a.entry;
    gesture.onset = t;
    gesture.upstroke = up;
    gesture.fill = a.fill != 0;
    for (std::size_t i = 0; i < a.roles.size(); ++i) {
      const std::uint8_t s = a.roles[i].string;
      const std::uint8_t pitch = h.string_tones[s].pitch;
      const double di = static_cast<double>(i);
      // The variation depends on string, tick and seed, so building the same score again gives the
      // same velocities.
      const std::uint64_t key_base = base::spread(std::uint64_t{s} ^ t);
      double v = 0.0;
      if (picked_mode(mode)) {
        // The start of the entry outranks emphasis, which in turn outranks stroke direction.
        double j = t == h.start ? 102.0 : emphasis ? 91.0 : up ? 69.0 : 78.0;
        if (mode == 6) {
          // Strings struck later in the sweep are softer: the third string of a plain downstroke
          // loses 4.4, from 78 to 73.6.
          j -= up ? di * 3.0 : di * 2.2;
          if (pitch < 49) j -= 4.0;
        } else if (pitch > 48) {
          if (highest_string && *highest_string == s) {
            j += 9.0;
          } else if (!emphasis) {
            j -= 4.0;
          }
        } else {
          j -= 9.0;
        }
        v = j + (base::unit(key_base ^ (config.seed ^ kPickedVelocityTag)) - 0.5) * (a.fill != 0 ? 8.0 : 5.0);
      } else {
        v = (emphasis ? 96.0 : 76.0) + (base::unit(key_base ^ (config.seed ^ kStrummedVelocityTag)) - 0.5) * 6.0 -
            1.5 * di;
      }
      // Reshapes the velocity by style before intensity is applied. In the default case a
      // downstroke's second string at 80 becomes 80 * 0.81 - 1.7 = 63.1.
      switch (config.dynamics_style) {
        case 0: break;
        case 2:
          if (up) {
            v *= 0.91;
          } else {
            v += (emphasis || i == 0) ? 15.0 : 7.0;
          }
          break;
        case 3: v += emphasis ? 7.0 : -6.0; break;
        default: v = v * (up ? 0.73 : 0.81) - 1.7 * di; break;
      }
      // Intensity 0 keeps 45 percent of the velocity and intensity 1 keeps all of it; 90 at 0.5
      // gives 65. The clamp comes before the narrowing cast and excludes 0, which MIDI treats as a
      // note-off.
      const double scaled = v * (0.55 * static_cast<double>(config.intensity) + 0.45);
      const auto velocity = std::clamp<std::int64_t>(base::round_saturate<std::int64_t>(scaled), 1, 127);
      GuitarNote note;
      note.source_identity = h.source_identity;
      note.canonical_source = h.canonical_source;
      // Ids are positions in the score's lists, so they must be read before the push.
      note.id = score.notes.size();
      note.origin_id = note.id;
      // Must match the onset formula of the first pass, since the stored gate end was checked
      // against it.
      note.onset = ticks_add_sat(t, ticks_mul_sat(b.spread, distance(s, r)));
      note.gate_end = gates[u][s];
      note.gesture = gesture.id;
      note.entry = a.entry;
      note.upstroke = up;
      note.string = s;
      note.fret = a.roles[i].fret;
      note.pitch = pitch;
      note.velocity = static_cast<std::uint8_t>(velocity);
      gesture.notes.push_back(note.id);
      gesture.last_onset = note.onset;
      score.notes.push_back(std::move(note));
    }
    score.gestures.push_back(std::move(gesture));
  }
  return {};
}

}  // namespace notes

}  // namespace qz::arranger
