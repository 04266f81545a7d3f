/*
 * Turns a guitar score's harmonic entries into timed strum gestures and notes. A song first passes
 * the metric check, which requires 4/4 bars and bounded work. For each entry with a sounding
 * string, the planner reserves time for the hand to reach the next shape and collects attacks from
 * the seeded cell table. It then fits each attack with a gate and spreads it over the strings.
 * Results accumulate in the score passed in, and nothing is rolled back on error, so a failed
 * build leaves it partly filled.
 */
#include "arranger-core/guitar/strum_plan.hpp"

#include <algorithm>
#include <optional>
#include <cmath>

#include "arranger-core/guitar/material.hpp"
#include "arranger-core/guitar/strum_pattern.hpp"
#include "arranger-core/style/no_chord.hpp"
#include "base/convert.hpp"
#include "base/seeded.hpp"
#include "base/stable_sort.hpp"
#include "base/try.hpp"
#include "sequencer-core/timing/instructions.hpp"

namespace qz::arranger {
namespace {

// Mixed into the seed so that the turnaround choice and the velocity variation draw different
// values from the same config seed.
constexpr std::uint64_t kTurnaroundTag = base::tag_rotated(base::tag("STTA"));
constexpr std::uint64_t kVelocityTag = base::tag_rotated(base::tag("STVE"));
constexpr std::uint8_t kCompingPart = static_cast<std::uint8_t>(sequencer::InstructionPart::Comping);

std::unexpected<GuitarError> song_error(std::string text) {
  return std::unexpected(GuitarError{GuitarError::Song{std::move(text)}});
}

bool comping(const sequencer::PlaybackInstruction& i) { return static_cast<std::uint8_t>(i.part) == kCompingPart; }

// The interval is half open: an attack exactly on an instruction's end_tick is not inside it.
bool inside_comping(const sequencer::Song& song, Tick tick) {
  return std::any_of(song.playback_instructions.begin(), song.playback_instructions.end(),
                     [&](const auto& i) { return comping(i) && i.start_tick <= tick && tick < i.end_tick; });
}

// Relies on the numeric order of the ScoreRange kinds: a kind numbered above kDisabledSource
// counts as silence, so the value given to a new kind decides whether it cuts strums.
bool silencing(std::uint8_t kind) { return kind == ScoreRange::kNoChord || kind > ScoreRange::kDisabledSource; }

struct Bar {
  Tick start = 0;
  Tick end = 0;
  Tick ordinal = 0;
};

// Admits only songs the planner can place: the map covers the whole song, bars are 4/4 and
// ungrouped or one group of four, and comping instructions are silences. The attack code below
// hardcodes 4/4 and treats any comping instruction as a rest, so it depends on these checks having
// run.
Result<void, GuitarError> check_metric_fragments(const rhythm::MeterMap& map, const sequencer::Song& song) {
  if (map.length_ticks() < song.length_ticks) {
    return song_error(rhythm::message(
        rhythm::TimelineError{rhythm::timeline_error::InvalidRange{0, song.length_ticks, map.length_ticks()}}));
  }
  rhythm::BarPositions walk(map, 0, song.length_ticks);
  std::uint64_t bars = 0;
  std::optional<Tick> last_bar;
  while (const auto piece = walk.next()) {
    // The walk can yield several pieces of one bar; only the first is counted and has its meter
    // checked.
    if (last_bar && *last_bar == piece->position.bar) continue;
    last_bar = piece->position.bar;
    if (++bars > StrumPlan::kMaxBars) {
      return std::unexpected(GuitarError{GuitarError::BoundedPreparation{"at most4096 physical bar fragments"}});
    }
    const auto meter = piece->position.meter;
    if (meter.numerator != 4 || meter.denominator != 4) {
      return std::unexpected(GuitarError{GuitarError::UnsupportedMeter{meter.numerator, meter.denominator}});
    }
    const auto groups = piece->position.groups;
    if (!groups.empty() && !(groups.size() == 1 && groups[0] == 4)) {
      return std::unexpected(GuitarError{GuitarError::Control{"authored nonuniform beat grouping not yet supported"}});
    }
  }
  std::uint64_t no_chords = 0;
  for (const auto& c : song.chords) no_chords += chord::is_no_chord(c) ? 1 : 0;
  // Estimated work is (bars + chords) * 16 * (no-chords + instructions + 64). For example, 100
  // bars and 100 chords with neither of the others give 200 * 16 * 64 = 204800. The arithmetic
  // saturates, so a huge song cannot wrap round to a small product and slip under the budget.
  const std::uint64_t scan =
      base::ticks_mul_sat(base::ticks_mul_sat(base::ticks_add_sat(bars, song.chords.size()), 16),
                          base::ticks_add_sat(base::ticks_add_sat(no_chords, song.playback_instructions.size()), 64));
  if (scan > StrumPlan::kScanBudget) {
    return std::unexpected(GuitarError{GuitarError::BoundedPreparation{"metric/control preparation scan budget"}});
  }
  for (const auto& i : song.playback_instructions) {
    if (comping(i) && i.kind != sequencer::instruction_kind::kSilence) {
      return std::unexpected(GuitarError{GuitarError::Control{
          "comping Hold/Shot/SuppressAttacks need their explicit guitar gesture adapter; not discarded"}});
    }
  }
  return {};
}

}  // namespace

// Builds the meter map, checks it and hands it to the caller, who can pass it on so that the scan
// runs once per song rather than once per entry.
Result<rhythm::MeterMap, GuitarError> StrumPlan::prepare_metric_fragments(const sequencer::Song& song) {
  auto map = sequencer::Song::meter_map(song);
  if (!map) return song_error(map.error().text);
  QZ_TRY(check_metric_fragments(*map, song));
  return std::move(*map);
}

// For a song that already carries its meter map: same checks, nothing built.
Result<void, GuitarError> StrumPlan::prepare_metric_fragments(const MeteredSong& song) {
  return check_metric_fragments(song.meter_map(), song.song());
}

namespace planning {

// Convenience form that prepares the map on every call; loops over entries should prepare once and
// use the overload taking a map.
Result<std::vector<MetricAttack>, GuitarError> admit_metric_attacks(const sequencer::Song& song,
                                                                    const HarmonicEntry& entry,
                                                                    const SourceSettings& source,
                                                                    Tick preparation_start, Tick full_sweep,
                                                                    std::vector<RoleOmission>& omissions) {
  auto map = StrumPlan::prepare_metric_fragments(song);
  if (!map) return std::unexpected(map.error());
  return admit_metric_attacks(*map, song, entry, source, preparation_start, full_sweep, omissions);
}

// Collects the attacks inside one entry, sorted by tick with no two on the same tick. The map must
// already have passed the metric check, which is not repeated here. preparation_start is where the
// hand has to leave the shape. An optional turnaround that does not fit is recorded in omissions
// instead of failing the call.
Result<std::vector<MetricAttack>, GuitarError> admit_metric_attacks(
    const rhythm::MeterMap& metric, const sequencer::Song& song, const HarmonicEntry& entry,
    const SourceSettings& source, Tick preparation_start, Tick full_sweep, std::vector<RoleOmission>& omissions) {
  const rhythm::MeterMap* map = &metric;
  const GuitarConfig& cfg = source.config;
  // A feel in the config wins over the style's groove feel; with neither, a default Feel applies.
  const rhythm::Feel feel = cfg.feel ? *cfg.feel : source.manifest.engine.grooveFeel.value_or(rhythm::Feel{});
  const float tempo = source.manifest.maximumBpm;
  const std::uint16_t tpq = song.ticks_per_quarter;
  const Tick min_gate = admission::ms_to_ceiling_ticks(cfg.min_gate_ms, tempo, tpq);
  // Last tick at which a full sweep plus the minimum gate still ends before the hand moves. With
  // preparation at 1820, a sweep of 50 and a minimum gate of 60, it is 1710.
  const Tick latest = base::ticks_sub_sat(preparation_start, base::ticks_add_sat(full_sweep, min_gate));
  const Tick s = entry.start;
  const Tick x = entry.end;
  if (x > map->length_ticks() || x < s) {
    return song_error(
        rhythm::message(rhythm::TimelineError{rhythm::timeline_error::InvalidRange{s, x, map->length_ticks()}}));
  }
  // Takes an offset from the bar start, not an absolute song tick; callers add bar.start
  // afterwards.
  auto swung = [&](Tick tick) -> Result<Tick, GuitarError> {
    auto t = rhythm::Feel::swing_ticks_in_meter(feel, tick, tpq, rhythm::Meter{4, 4});
    if (!t) return song_error(std::string(rhythm::message(t.error())));
    return *t;
  };

  std::vector<MetricAttack> attacks;
  rhythm::BarPositions walk(*map, s, x);
  std::optional<Tick> last_bar;
  while (const auto piece = walk.next()) {
    if (last_bar && *last_bar == piece->position.bar) continue;
    last_bar = piece->position.bar;
    // Rebuilds the whole bar even when the entry starts in the middle of it, so cells keep their
    // place in the bar and those before the entry are filtered out below.
    const Bar bar{piece->start_tick - piece->position.offset_ticks,
                  piece->start_tick - piece->position.offset_ticks + piece->position.bar_ticks, piece->position.bar};
    for (const LegacyStrumCell cell : cells::legacy_strum_cells(source.role, cfg.seed, bar.ordinal)) {
      // With 480 ticks per quarter, eighth 3 lies at 3 * 480 / 2 = 720 before swing.
      auto offset = swung(Tick{cell.eighth} * tpq / 2);
      if (!offset) return std::unexpected(offset.error());
      const Tick tick = bar.start + *offset;
      if (tick < s || tick >= x || tick >= bar.end || inside_comping(song, tick)) continue;
      // Anchored cells are admitted even after the latest tick. They still have to win a minimum
      // gate in build_strum_plan, where failing to do so is an error.
      if (cell.anchored || tick <= latest) attacks.push_back({tick, cell.upstroke, cell.partial, cell.accent, 0});
    }
    // A turnaround is considered in the last bar of each group of four and in the bar that ends
    // the song. The draw depends only on bar and seed, so entries sharing a bar agree on it.
    if (cfg.fill > 0.0f && (bar.ordinal % 4 == 3 || bar.end == song.length_ticks)) {
      const double u = base::unit(base::spread(bar.ordinal) ^ cfg.seed ^ kTurnaroundTag);
      // A higher fill passes more draws: u = 0.4 needs a fill of at least 0.51, and a fill below
      // 0.25 cannot pass a non-negative draw.
      if (static_cast<double>(cfg.fill) >= u * 0.65 + 0.25) {
        // Three and a half quarters into the bar, the place of eighth 7, so a cell may already
        // hold the tick; the turnaround then gives way without an omission.
        auto offset = swung(Tick{tpq} * 7 / 2);
        if (!offset) return std::unexpected(offset.error());
        const Tick tick = bar.start + *offset;
        const bool taken =
            std::any_of(attacks.begin(), attacks.end(), [&](const MetricAttack& a) { return a.tick == tick; });
        if (!(tick >= bar.end || tick < s || tick >= x || taken)) {
          if (tick <= latest && !inside_comping(song, tick)) {
            attacks.push_back({tick, 1, 1, 0, 1});
          } else {
            omissions.push_back({entry.source_identity,
                                 "optional turnaround does not fit the authored preparation/control rest", tick});
          }
        }
      }
    }
  }
  // The sort must come before unique, which only drops neighbours. Being stable, it keeps the
  // attack pushed first when two share a tick.
  base::stable_sort(attacks, [](const MetricAttack& a, const MetricAttack& b) { return a.tick < b.tick; });
  attacks.erase(std::unique(attacks.begin(), attacks.end(),
                            [](const MetricAttack& a, const MetricAttack& b) { return a.tick == b.tick; }),
                attacks.end());
  // An entry without attacks is accepted only if a single comping instruction spans it from start
  // to end; otherwise the harmony would go unheard and the call fails.
  if (attacks.empty()) {
    const bool covered = std::any_of(song.playback_instructions.begin(), song.playback_instructions.end(),
                                     [&](const auto& i) { return comping(i) && i.start_tick <= s && i.end_tick >= x; });
    if (!covered) {
      return std::unexpected(GuitarError{GuitarError::Chord{
          entry.source_identity, entry.chord_text,
          "harmonic span contains no admitted metric guitar attack; unsupported short/phase placement"}});
    }
  }
  return attacks;
}

}  // namespace planning

namespace build {

// Walks the entries in order, appending preparation ranges, gestures and notes. Only optional
// attacks may be dropped, with an omission recorded; a required attack that does not fit ends the
// build with an error. The loop holds references into harmonic_entries, so that vector must not
// grow here.
Result<void, GuitarError> build_strum_plan(GuitarScore& score, const StrumPlanParams& params) {
  const GuitarConfig& cfg = params.config;
  const std::uint16_t tpq = params.song.ticks_per_quarter;
  auto ticks = [&](std::uint64_t ms) { return admission::ms_to_ceiling_ticks(ms, params.tempo, tpq); };
  const Tick q = ticks(cfg.sweep_ms_per_string);
  // Percentage of the distance to the next attack for which a strum is held.
  const std::uint64_t gate_share = (params.recipe == 3 || params.recipe == 4 || params.recipe == 6) ? 55 : 85;
  const std::size_t count = score.harmonic_entries.size();
  // The song's metric fragments, prepared once at the first attack unless
  // the caller prepared them already.
  const rhythm::MeterMap* metric = params.metric;
  // Declared outside the loop because metric points into it for all later entries.
  std::optional<rhythm::MeterMap> prepared;
  for (std::size_t e = 0; e < count; ++e) {
    const HarmonicEntry& entry = score.harmonic_entries[e];
    const Tick x = entry.end;
    Tick w = x;
    std::optional<Tick> next_start;
    std::size_t next_index = e + 1;
    if (e + 1 < count) {
      next_start = score.harmonic_entries[e + 1].start;
    } else if (cfg.loops) {
      // When looping, the last entry prepares for the first one, placed one song length later: a
      // first start of 0 in a song of 7680 ticks becomes 7680.
      const auto wrapped = base::ticks_add_checked(score.harmonic_entries[0].start, params.song.length_ticks);
      if (!wrapped) return std::unexpected(GuitarError{GuitarError::BoundedPreparation{"loop tick overflow"}});
      next_start = *wrapped;
      next_index = 0;
    }
    if (next_start) {
      const HarmonicEntry& next = score.harmonic_entries[next_index];
      const auto cost =
          material::evaluate_stroke(entry.fingering, entry.string_tones, next.fingering, next.string_tones,
                                    cfg.shift_ms_per_fret, cfg.string_change_ms, cfg.base_preparation_ms);
      const Tick p = ticks(cost.cost_ms);
      // The hand may also move in a gap between entries, so the rest eats into this entry only
      // when the move takes longer than the gap. With x and the next start both at 1920 and p =
      // 100, w is 1820 and the rest covers 1820 to 1920.
      w = std::min(x, base::ticks_sub_sat(*next_start, p));
      if (w < x) score.ranges.push_back({w, x, ScoreRange::kPreparationRest});
    }
    std::vector<std::uint8_t> order;
    for (std::uint8_t s = 0; s < kGuitarStrings; ++s) {
      if (entry.fingering[s].kind != FingeringSlot::kMuted) order.push_back(s);
    }
    // A fully muted entry gets no strums, but its preparation rest has already been recorded
    // above.
    if (order.empty()) continue;
    // Distance is counted in string positions, so muted strings between the outer two still cost
    // sweep time: strings 1 to 5 take 4 * q.
    const Tick full_sweep = base::ticks_mul_sat(q, Tick{order.back()} - order.front());
    if (metric == nullptr) {
      auto made = StrumPlan::prepare_metric_fragments(params.song);
      if (!made) return std::unexpected(made.error());
      prepared = std::move(*made);
      metric = &*prepared;
    }
    auto attacks = planning::admit_metric_attacks(*metric, params.song, entry, *score.sources[entry.source], w,
                                                  full_sweep, score.admission.omissions);
    if (!attacks) return std::unexpected(attacks.error());
    for (std::size_t a = 0; a < attacks->size(); ++a) {
      const MetricAttack attack = (*attacks)[a];
      const Tick n = attack.tick;
      // The strum has to end before the next attack, or before the entry's end when it is the
      // last.
      const Tick h = a + 1 < attacks->size() ? (*attacks)[a + 1].tick : x;
      std::vector<std::uint8_t> strings = order;
      if (attack.partial) {
        const std::size_t take = std::min<std::size_t>(order.size(), 3) - 1;
        strings.assign(order.end() - static_cast<std::ptrdiff_t>(take), order.end());
      }
      if (attack.upstroke) std::reverse(strings.begin(), strings.end());
      const Tick span =
          strings.front() > strings.back() ? strings.front() - strings.back() : strings.back() - strings.front();
      const Tick v = base::ticks_mul_sat(q, span);
      // Dividing by 4 and then 25 applies the percentage: 85 over a distance of 240 ticks gives
      // 20400 / 4 / 25 = 204.
      const Tick held = base::ticks_mul_sat(gate_share, h - n) / 4 / 25;
      // The wanted length is at least the sweep plus the minimum gate, then capped by the hand's
      // departure and by ten milliseconds before the next attack. Only these caps or a silence can
      // push it below the minimum tested further down.
      Tick gate_end = std::min({base::ticks_add_sat(n, std::max(held, base::ticks_add_sat(v, params.min_gate_ticks))),
                                w, base::ticks_sub_sat(h, params.ten_ms_ticks)});
      // Shrinking gate_end while scanning leaves it at the earliest silence that starts after the
      // attack, whatever the order of the ranges.
      for (const ScoreRange& r : score.ranges) {
        if (silencing(r.kind) && r.start > n && r.start < gate_end) gate_end = r.start;
      }
      if (gate_end < base::ticks_add_sat(n, base::ticks_add_sat(v, params.min_gate_ticks))) {
        if (attack.optional) {
          score.admission.omissions.push_back(
              {entry.source_identity, "optional turnaround has no minimum gate before next gesture/preparation", n});
          continue;
        }
        return std::unexpected(GuitarError{
            GuitarError::PhysicalWitness{n, "required/style gesture has no" + std::to_string(cfg.min_gate_ms) +
                                                "ms gate plus sweep before hand/control boundary"}});
      }
      // One draw per gesture, keyed by its tick, so the strings of a strum shift together and the
      // same seed repeats the same dynamics.
      const double u = base::unit(cfg.seed ^ (base::spread(n) ^ kVelocityTag));
      const double base_velocity = attack.accent ? 96.0 : 76.0;
      const double level = static_cast<double>(cfg.intensity) * 0.55 + 0.45;
      GuitarGesture gesture;
      gesture.id = score.gestures.size();
      gesture.entry = e;
      gesture.upstroke = attack.upstroke != 0;
      gesture.fill = attack.optional != 0;
      for (std::size_t k = 0; k < strings.size(); ++k) {
        const std::uint8_t s = strings[k];
        // Counted from the first string struck, in either direction, so skipped strings delay the
        // onset just as they lengthen the sweep.
        const Tick crossed = s > strings.front() ? s - strings.front() : strings.front() - s;
        const Tick onset = base::ticks_add_sat(n, base::ticks_mul_sat(crossed, q));
        // Silences starting after the attack have already shortened the gate, so this chiefly
        // catches one already open when the strum begins. The whole plan fails rather than keeping
        // some of the strings.
        for (const ScoreRange& r : score.ranges) {
          if (silencing(r.kind) && r.start <= onset && onset < r.end) {
            return std::unexpected(GuitarError{GuitarError::Control{
                "a silence boundary cuts through an in-flight strum; no partial substitute emitted"}});
          }
        }
        if (score.notes.size() >= StrumPlan::kMaxNotes) {
          return std::unexpected(GuitarError{GuitarError::BoundedPreparation{"guitar note count"}});
        }
        // Each later string is 1.5 softer before scaling. At full intensity with u = 0.5, an
        // accented strum gives 96, 94.5, 93; at intensity 0.5 the level is 0.725 and the first
        // string rounds to 70.
        const double raw = level * ((u - 0.5) * 6.0 + base_velocity - 1.5 * static_cast<double>(k));
        GuitarNote note;
        note.source_identity = entry.source_identity;
        note.canonical_source = entry.canonical_source;
        // The id is the note's index in score.notes, which the onset lookups after this loop rely
        // on; it must be taken before the push.
        note.id = note.origin_id = score.notes.size();
        note.onset = onset;
        note.gate_end = gate_end;
        note.gesture = gesture.id;
        note.entry = e;
        note.upstroke = gesture.upstroke;
        note.string = s;
        // Muted strings never reach this point, so a string that is not fretted gets fret 0.
        note.fret = entry.fingering[s].kind == FingeringSlot::kFretted ? entry.fingering[s].fret : 0;
        note.pitch = entry.string_tones[s].pitch;
        note.velocity = static_cast<std::uint8_t>(std::clamp(base::round_saturate<int>(raw), 1, 127));
        gesture.notes.push_back(note.id);
        score.notes.push_back(std::move(note));
      }
      gesture.onset = score.notes[gesture.notes.front()].onset;
      gesture.last_onset = score.notes[gesture.notes.back()].onset;
      // Pushed only once complete, so a dropped turnaround uses up no gesture id and ids stay
      // equal to indices for gestures added here.
      score.gestures.push_back(std::move(gesture));
    }
  }
  return {};
}

}  // namespace build

}  // namespace qz::arranger
