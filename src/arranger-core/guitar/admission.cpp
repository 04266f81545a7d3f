/*
 * Recomputes from a guitar score whether the hand and the pick have enough time at the planning
 * ceiling, and compares the outcome with the admission the score stores. The verify, check and
 * admit entry points lead into verify_on, which tests revisions and capacities first, then the
 * clock, the sources and the structure, and measures the physical gaps last. The first failing
 * step ends the run with its error, so the order of the steps decides which message a caller sees.
 * admit_on verifies, stores and verifies again through check_on, with one meter map for both
 * passes.
 */
#include "arranger-core/guitar/admission.hpp"

#include <cassert>
#include <cmath>
#include <string>

#include "arranger-core/guitar/material.hpp"
#include "arranger-core/guitar/validation.hpp"
#include "base/check.hpp"
#include "base/convert.hpp"

namespace qz::arranger {
namespace {

std::unexpected<GuitarError> performance(std::string text) {
  return std::unexpected(GuitarError{GuitarError::Performance{std::move(text)}});
}

std::unexpected<GuitarError> witness(Tick tick, std::string text) {
  return std::unexpected(GuitarError{GuitarError::PhysicalWitness{tick, std::move(text)}});
}

std::unexpected<GuitarError> bounded(std::string_view reason) {
  return std::unexpected(GuitarError{GuitarError::BoundedPreparation{reason}});
}

// Any policy other than kNativePulse counts, 0 included.
bool is_chart_pulse(const SourceSettings& s) { return s.pulse_policy != SourceSettings::kNativePulse; }

// Compares the tuning, the fret and string limits and the hand timings. The playing mode, revision
// and loop count are left out, so a difference in those alone is not a change of setup. A new hand
// limit has to be added here to be held equal across sources.
bool same_setup(const GuitarConfig& a, const GuitarConfig& b) {
  return a.allow_barre == b.allow_barre && a.open_pitches == b.open_pitches && a.capo == b.capo &&
         a.lowest_fret == b.lowest_fret && a.highest_fret == b.highest_fret && a.max_fret_span == b.max_fret_span &&
         a.min_sounding_strings == b.min_sounding_strings && a.min_gate_ms == b.min_gate_ms &&
         a.sweep_ms_per_string == b.sweep_ms_per_string && a.pick_recovery_ms == b.pick_recovery_ms &&
         a.return_ms_per_string == b.return_ms_per_string && a.shift_ms_per_fret == b.shift_ms_per_fret &&
         a.string_change_ms == b.string_change_ms && a.base_preparation_ms == b.base_preparation_ms;
}

// Subtracts the smaller from the larger, so the difference is not negative when it becomes
// unsigned; strings 5 and 0 are 5 apart either way round.
std::uint64_t string_distance(std::uint8_t a, std::uint8_t b) { return a > b ? a - b : b - a; }

// Indexes without a bounds check: the entry number and the entry's source number must be in range
// and the source pointer set.
const SourceSettings& entry_source(const GuitarScore& score, std::uint64_t entry) {
  return *score.sources[score.harmonic_entries[entry].source];
}

}  // namespace

namespace verify {

// Checks that each source still describes the way the score was planned: a valid config and
// manifest, the role that its manifest yields, a tempo within its ceiling and one common setup. No
// sources passes here; verify_on then refuses such a score if it holds notes, gestures or entries.
Result<void, GuitarError> check_capture_consistency(const GuitarScore& score) {
  if (score.sources.empty()) return {};
  const bool legacy = score.policy_revision == GuitarConfig::kOrdinaryRevision;
  for (const auto& pointer : score.sources) {
    const SourceSettings& source = *pointer;
    if (auto ok = GuitarConfig::validate(source.config); !ok) return std::unexpected(ok.error());
    if (legacy && source.config.playing_mode != GuitarConfig::kNoPlayingMode) {
      return performance("legacy guitar cannot acquire an explicit catalog playing mode");
    }
    // A chart pulse needs meter revision 1 and an unscaled clock, which means alt_mode 0 or none
    // at all.
    if (is_chart_pulse(source) &&
        (source.chart_meter_revision != 1 || (source.alt_mode != 0 && source.alt_mode != SourceSettings::kNoAltMode))) {
      return performance("unsupported chart-pulse revision or scaled chart clock");
    }
    if (source.canonical_source &&
        (source.canonical_source->empty() || source.canonical_source->size() > HarmonicEntry::kMaxTextBytes)) {
      return performance("source identity bounds");
    }
    if (auto ok = StyleManifest::validate(source.manifest); !ok) return performance(message(ok.error()));
    // Ordinary planning keeps the manifest's maximum as the ceiling. Catalog planning replaces it
    // below with source_ceiling_tempo, which also takes the source's settings and the policy
    // revision into account.
    float ceiling = source.manifest.maximumBpm;
    if (legacy) {
      const auto recipe = planner::select_catalog_guitar_recipe(source.manifest);
      if (!recipe) return std::unexpected(recipe.error());
      if (source.alt_mode != SourceSettings::kNoAltMode) {
        return performance("legacy score cannot acquire a catalog metric interpretation");
      }
      if (recipe->code != source.role) return performance("captured family/pattern mismatch");
    } else {
      // Catalog roles come from GuitarRole and ordinary ones from the recipe code, so a source
      // moved from one revision to the other needs its role derived again.
      const auto role = GuitarRole::for_style(source.manifest);
      if (!role) return std::unexpected(role.error());
      if (role->role != source.role) return performance("captured family/pattern mismatch");
      ceiling = admission::source_ceiling_tempo(source, score.policy_revision);
    }
    // Tested against the ceiling of each source in turn, so the slowest source limits the whole
    // score.
    if (score.tempo > ceiling) return performance("tempo exceeds captured physical planning ceiling");
    // Comparing with the first source is enough to hold them all equal; the first one merely meets
    // itself.
    if (!same_setup(source.config, score.sources.front()->config)) {
      return performance("one guitar cannot silently change captured setup/hand limits across sources");
    }
  }
  return {};
}

namespace {

// Measures the ticks from the last string of one gesture to the first string of the next and
// returns that gap, or a witness error when it is too short. The time needed is the fixed recovery
// plus the way back over the strings: 100 ms and 3 ms for each of 5 strings make 115 ms, or 230
// ticks at 125 BPM and 960 ticks per quarter. Both gestures must have notes, and their ids must be
// in the map.
Result<Tick, GuitarError> pick_recovery(const GuitarScore& score, const NotesById& notes, std::size_t from,
                                        std::size_t to, bool wrap, float tempo) {
  const GuitarGesture& g = score.gestures[from];
  const GuitarGesture& h = score.gestures[to];
  const GuitarNote& last = *notes.at(g.notes.back());
  const GuitarNote& first = *notes.at(h.notes.front());
  const GuitarConfig& cfg = entry_source(score, g.entry).config;
  const Tick required = admission::ms_to_ceiling_ticks(
      cfg.return_ms_per_string * string_distance(first.string, last.string) + cfg.pick_recovery_ms, tempo,
      score.ticks_per_quarter);
  Tick target = first.onset;
  // On a loop the next gesture is the one at the start of the score, heard one full length later.
  if (wrap) {
    const auto wrapped = base::ticks_add_checked(target, score.length);
    if (!wrapped) return performance("loop tick overflow");
    target = *wrapped;
  }
  // Subtracting only when the target is not earlier keeps the gap from dropping below zero.
  const Tick gap = target < last.onset ? 0 : target - last.onset;
  // The order test is needed beside the gap test: with a requirement of 0 ticks, a gap forced to 0
  // would otherwise pass.
  if (target < last.onset || gap < required) {
    return witness(first.onset, "one pick has " + std::to_string(gap) + " ticks after last string; " +
                                    std::to_string(required) + " required for recovery/return");
  }
  return gap;
}

// Compares the time the left hand needs between two entries with the time it has, from the last
// fretted release of the first to the first onset of the second. The limits come from the source
// of the entry being left. A change of 74 ms needs 148 ticks at 125 BPM and 960 ticks per quarter,
// so a release at 1920 before an onset at 3840 passes, while a release at 3840 fails with 0 ticks
// available.
Result<PreparationCheck, GuitarError> hand_preparation(const GuitarScore& score,
                                                       const std::vector<EntryRecord>& entries, std::size_t from,
                                                       std::size_t to, bool wrap, float tempo) {
  const EntryRecord& e = entries[from];
  const EntryRecord& f = entries[to];
  // Both entries must own at least one note. verify_on meets this by taking entry numbers from the
  // notes themselves.
  QZ_CHECK(e.first_onset && f.first_onset, "entry runs have notes");
  const HarmonicEntry& left = score.harmonic_entries[from];
  const HarmonicEntry& reached = score.harmonic_entries[to];
  const GuitarConfig& cfg = score.sources[left.source]->config;
  const HandTransitionCost cost =
      material::evaluate_stroke(left.fingering, left.string_tones, reached.fingering, reached.string_tones,
                                cfg.shift_ms_per_fret, cfg.string_change_ms, cfg.base_preparation_ms);
  // Open strings do not hold the hand, so an entry without fretted notes frees it from its first
  // onset on.
  const Tick release = e.has_fretted ? *e.last_fretted_release : *e.first_onset;
  Tick next = *f.first_onset;
  if (wrap) {
    const auto wrapped = base::ticks_add_checked(next, score.length);
    if (!wrapped) return performance("loop tick overflow");
    next = *wrapped;
  }
  const Tick required = admission::ms_to_ceiling_ticks(cost.cost_ms, tempo, score.ticks_per_quarter);
  // The sum saturates, so an extreme release time fails the comparison instead of wrapping round
  // to a small tick and passing.
  if (next < base::ticks_add_sat(release, required)) {
    return witness(*f.first_onset, "selected shared phrase needs " + std::to_string(cost.cost_ms) +
                                       "ms left-hand preparation after fretted release at " + std::to_string(release) +
                                       "; " + std::to_string(base::ticks_sub_sat(next, release)) +
                                       " ticks available, " + std::to_string(required) +
                                       " required; other routes were not exhaustively tempo-searched");
  }
  // A cost of 0 still fills the record but marks it as not needed, and verify_on then leaves it
  // out of the admission.
  return PreparationCheck{cost.cost_ms != 0,
                          HandPreparation{from, to, release, next, required, cost.fret_shift, cost.string_changes}};
}

}  // namespace

// Works out the planning ceiling on each call, whereas verify_on computes it once and hands it to
// the inner function. The same holds for the hand check below.
Result<Tick, GuitarError> verify_pick_recovery(const GuitarScore& score, const NotesById& notes, std::size_t from,
                                               std::size_t to, bool wrap) {
  return pick_recovery(score, notes, from, to, wrap, admission::planning_ceiling_tempo(score));
}

Result<PreparationCheck, GuitarError> verify_hand_preparation(const GuitarScore& score,
                                                              const std::vector<EntryRecord>& entries, std::size_t from,
                                                              std::size_t to, bool wrap) {
  return hand_preparation(score, entries, from, to, wrap, admission::planning_ceiling_tempo(score));
}

namespace {

// The map a caller hands in must be the score's own clock; its meter points
// are not compared, the caller builds both from one song.
[[maybe_unused]] bool holds_clock_of(const rhythm::MeterMap& map, const GuitarScore& score) {
  // Only assertions call this, so a build with NDEBUG leaves it unused; hence the attribute.
  return map.initial_meter() == rhythm::TimeSignature{score.numerator, score.denominator} &&
         map.ticks_per_quarter() == score.ticks_per_quarter && map.length_ticks() == score.length;
}

// The witness on `given` when the caller holds the score's meter map, else
// on `clock`, built there when it is empty.
Result<GuitarAdmission, GuitarError> verify_on(const GuitarScore& score, const rhythm::MeterMap* given,
                                               std::optional<rhythm::MeterMap>& clock) {
  // 1-2. Revisions and lane spans.
  if (score.schema_revision < 1 || score.schema_revision > 3 || score.policy_revision < 1 ||
      score.policy_revision > 2 || score.admission.policy_revision != score.policy_revision) {
    return performance("unsupported guitar schema/policy revision");
  }
  // Schema 2 needs catalog planning and at least one lane span, schema 1 forbids lane spans, and
  // schema 3 may come with or without them.
  const bool catalog = score.policy_revision == GuitarConfig::kCatalogRevision;
  if ((score.schema_revision == GuitarScore::kInstructionSchema && (!catalog || score.lane_spans.empty())) ||
      (score.schema_revision == GuitarScore::kPlainSchema && !score.lane_spans.empty())) {
    return performance("instruction-bearing guitar requires explicit schema 2 and catalog planning");
  }
  // 3. Capacities.
  constexpr std::size_t kMax = AdmissionLimits::kMaxItems;
  // The sizes are tested before the loops over notes, gestures and entries, which bounds the work
  // of the later steps.
  if (score.sources.size() > AdmissionLimits::kMaxSources || score.notes.size() > kMax ||
      score.gestures.size() > kMax || score.harmonic_entries.size() > kMax || score.ranges.size() > kMax ||
      score.lane_spans.size() > kMax || score.admission.omissions.size() > kMax ||
      score.meter_points.size() > AdmissionLimits::kMaxMeterPoints) {
    return bounded("performance vector capacity");
  }
  // 4. Chart pulse.
  bool chart_pulse = false;
  for (const auto& source : score.sources) chart_pulse = chart_pulse || is_chart_pulse(*source);
  // The comparison works both ways: schema 3 without a chart-pulse source is refused, and so is a
  // chart-pulse source under another schema.
  if ((score.schema_revision == GuitarScore::kChartPulseSchema) != chart_pulse || (chart_pulse && !catalog)) {
    return performance("chart-pulse guitar requires explicit schema 3 and catalog planning");
  }
  // 5-7. Clock and bars.
  if (!std::isfinite(score.tempo) || score.tempo < AdmissionLimits::kMinTempo ||
      score.tempo > AdmissionLimits::kMaxTempo || score.length < 1) {
    return performance("invalid physical clock");
  }
  // A clock that is already filled is used as it stands, so it must have been built from this
  // score's meter, length and meter points.
  if (given == nullptr && !clock) {
    auto made = rhythm::MeterMap::make(rhythm::TimeSignature{score.numerator, score.denominator},
                                       score.ticks_per_quarter, score.length, score.meter_points, 0);
    if (!made) return std::unexpected(GuitarError::from_meter_map_error(made.error()));
    clock.emplace(std::move(*made));
  }
  const rhythm::MeterMap* map = given != nullptr ? given : &*clock;
  rhythm::BarPositions bars(*map, 0, score.length);
  std::uint64_t bar_count = 0;
  while (const auto piece = bars.next()) {
    // Counted before the catalog shortcut, so the bound holds for both kinds of planning. 4096
    // bars pass; one tick more opens bar 4097 and is refused.
    if (++bar_count > AdmissionLimits::kMaxBars) return bounded("physical bar fragments");
    if (catalog) continue;
    const auto groups = piece->position.groups;
    // Ordinary planning takes no grouping or the single group of 4. A grouping of 2 and 2 is
    // refused although it also adds up to four beats.
    if (!groups.empty() && !(groups.size() == 1 && groups[0] == 4)) {
      return performance("unsupported nonuniform beat grouping");
    }
    const rhythm::TimeSignature meter = piece->position.meter;
    if (meter.numerator != 4 || meter.denominator != 4) {
      return std::unexpected(GuitarError{GuitarError::UnsupportedMeter{meter.numerator, meter.denominator}});
    }
  }
  // 8-13. Sources and structure.
  if (auto ok = check_capture_consistency(score); !ok) return std::unexpected(ok.error());
  // Past this point each entry is used to look up its source, so a score without sources may hold
  // silence only.
  if (score.sources.empty() && (!score.notes.empty() || !score.gestures.empty() || !score.harmonic_entries.empty())) {
    return performance("sounding performance needs captured generation context");
  }
  if (auto ok = validation::validate_guitar_voicings(score); !ok) return std::unexpected(ok.error());
  // The steps from the entry table on use entry numbers and note ids as indexes without testing
  // them, so the structure checks have to stay ahead of them.
  if (auto ok = validation::validate_guitar_score(score, *map); !ok) return std::unexpected(ok.error());
  // An omission needs a role, but its reason may be empty. Its tick must lie before the end of the
  // score.
  for (const RoleOmission& omission : score.admission.omissions) {
    if (omission.tick >= score.length || omission.role.empty() || omission.role.size() > RoleOmission::kMaxRoleBytes ||
        omission.reason.size() > RoleOmission::kMaxReasonBytes) {
      return performance("optional omission bounds");
    }
  }
  if (auto ok = validation::validate_guitar_controls(score); !ok) return std::unexpected(ok.error());

  // 14. The witness, with every bound in ticks at the planning ceiling.
  GuitarAdmission result;
  // Omissions, policy revision and loop count are inputs carried over from the stored admission,
  // so a builder sets them before the first verification. The counts, the ceiling, the recovery
  // gap and the preparations are computed.
  result.omissions = score.admission.omissions;
  result.note_count = score.notes.size();
  result.gesture_count = score.gestures.size();
  result.policy_revision = score.admission.policy_revision;
  result.loops = score.admission.loops;
  result.ceiling_tempo = admission::planning_ceiling_tempo(score);
  // The ceiling is used instead of the score's tempo because a fixed time takes the most ticks at
  // the fastest tempo: at 960 ticks per quarter, 60 ms is 96 ticks at 100 BPM but 120 at 125 BPM.
  const float tempo = result.ceiling_tempo;
  auto ticks = [&](std::uint64_t ms) { return admission::ms_to_ceiling_ticks(ms, tempo, score.ticks_per_quarter); };

  // 15. Entry table.
  NotesById by_id;
  std::vector<EntryRecord> entries(score.harmonic_entries.size());
  for (const GuitarNote& n : score.notes) {
    // The map points into score.notes, which must not change while the map is in use.
    by_id.emplace(n.id, &n);
    EntryRecord& record = entries[n.entry];
    // Keeps the onset of the first note met, which is the earliest only while the notes are stored
    // in onset order.
    if (!record.first_onset) record.first_onset = n.onset;
    if (n.fret != 0) {
      record.has_fretted = true;
      // Strings may be released in any order, so the latest release counts: the hand is bound
      // until then.
      record.last_fretted_release =
          record.last_fretted_release ? std::max(*record.last_fretted_release, n.gate_end) : n.gate_end;
    }
  }
  // 16. Gates and sweeps.
  for (const GuitarGesture& g : score.gestures) {
    const GuitarConfig& cfg = entry_source(score, g.entry).config;
    const Tick gate = ticks(cfg.min_gate_ms);
    for (const std::uint64_t id : g.notes) {
      const GuitarNote& n = *by_id.at(id);
      if (n.gate_end - n.onset < gate) return witness(n.onset, "held note is shorter than declared minimum gate");
    }
    for (std::size_t i = 1; i < g.notes.size(); ++i) {
      const GuitarNote& a = *by_id.at(g.notes[i - 1]);
      const GuitarNote& b = *by_id.at(g.notes[i]);
      // Neighbours in the gesture are compared by real string distance, so skipping a muted string
      // allows twice the time. With 6 ms per string at 125 BPM, adjacent strings need 12 ticks and
      // a skip of one needs 24.
      if (b.onset - a.onset < ticks(cfg.sweep_ms_per_string * string_distance(b.string, a.string))) {
        return witness(b.onset, "pick crossed strings faster than captured sweep bound");
      }
    }
  }
  auto recover = [&](std::size_t from, std::size_t to, bool wrap) -> Result<void, GuitarError> {
    auto gap = pick_recovery(score, by_id, from, to, wrap, tempo);
    if (!gap) return std::unexpected(gap.error());
    // Keeps the smallest gap of all pairs, the loop wrap included. It stays empty when no pair was
    // measured.
    result.min_pick_recovery = result.min_pick_recovery ? std::min(*result.min_pick_recovery, *gap) : *gap;
    return {};
  };
  // 17. Pick recovery.
  for (std::size_t g = 1; g < score.gestures.size(); ++g) {
    if (auto ok = recover(g - 1, g, false); !ok) return std::unexpected(ok.error());
  }
  // 18. Hand preparation between entry runs.
  std::vector<std::uint64_t> runs;
  // Neighbouring notes of one entry collapse into one run. Working from notes rather than from the
  // entry list means an entry without notes never reaches the hand check.
  for (const GuitarNote& n : score.notes) {
    if (runs.empty() || runs.back() != n.entry) runs.push_back(n.entry);
  }
  auto prepare = [&](std::size_t from, std::size_t to, bool wrap) -> Result<void, GuitarError> {
    auto check = hand_preparation(score, entries, from, to, wrap, tempo);
    if (!check) return std::unexpected(check.error());
    if (check->needs_preparation) result.preparations.push_back(check->preparation);
    return {};
  };
  for (std::size_t r = 1; r < runs.size(); ++r) {
    if (auto ok = prepare(runs[r - 1], runs[r], false); !ok) return std::unexpected(ok.error());
  }
  // 19. Loop wrap.
  if (result.loops == 1 && !score.gestures.empty()) {
    // A single gesture is measured against its own repeat one length later.
    if (auto ok = recover(score.gestures.size() - 1, 0, true); !ok) return std::unexpected(ok.error());
    if (!runs.empty()) {
      if (auto ok = prepare(runs.back(), runs.front(), true); !ok) return std::unexpected(ok.error());
    }
  }
  return result;
}

}  // namespace

Result<GuitarAdmission, GuitarError> verify_guitar_admission(const GuitarScore& score) {
  std::optional<rhythm::MeterMap> clock;
  return verify_on(score, nullptr, clock);
}

Result<GuitarAdmission, GuitarError> verify_guitar_admission(const GuitarScore& score,
                                                             std::optional<rhythm::MeterMap>& clock) {
  return verify_on(score, nullptr, clock);
}

Result<GuitarAdmission, GuitarError> verify_guitar_admission(const GuitarScore& score, const rhythm::MeterMap& map) {
  assert(holds_clock_of(map, score));
  // Only fills the parameter: with a map given, verify_on neither builds nor reads the clock.
  std::optional<rhythm::MeterMap> unused;
  return verify_on(score, &map, unused);
}

}  // namespace verify

namespace admission {

namespace {

Result<void, GuitarError> check_on(const GuitarScore& score, const rhythm::MeterMap* given,
                                   std::optional<rhythm::MeterMap>& clock) {
  const auto computed = verify::verify_on(score, given, clock);
  if (!computed) return std::unexpected(computed.error());
  const GuitarAdmission& a = *computed;
  const GuitarAdmission& s = score.admission;
  // Compared field by field, so a new field of the admission has to be added here to be checked. A
  // NaN ceiling is unequal even to itself and is therefore refused.
  const bool equal = a.policy_revision == s.policy_revision && a.loops == s.loops &&
                     a.ceiling_tempo == s.ceiling_tempo && a.note_count == s.note_count &&
                     a.gesture_count == s.gesture_count && a.min_pick_recovery == s.min_pick_recovery &&
                     a.preparations == s.preparations && a.omissions == s.omissions;
  if (!equal) return performance("stored admission differs from recomputed actual physical witness");
  return {};
}

// A failed verification leaves the old admission in place, because the new one is stored only once
// it is complete. The first pass fills the clock, and check_on reuses it.
Result<void, GuitarError> admit_on(GuitarScore& score, const rhythm::MeterMap* given) {
  std::optional<rhythm::MeterMap> clock;
  auto verified = verify::verify_on(score, given, clock);
  if (!verified) return std::unexpected(verified.error());
  score.admission = std::move(*verified);
  return check_on(score, given, clock);
}

}  // namespace

Result<void, GuitarError> check_stored_admission(const GuitarScore& score) {
  std::optional<rhythm::MeterMap> clock;
  return check_on(score, nullptr, clock);
}

Result<void, GuitarError> check_stored_admission(const GuitarScore& score, const rhythm::MeterMap& map) {
  assert(verify::holds_clock_of(map, score));
  std::optional<rhythm::MeterMap> unused;
  return check_on(score, &map, unused);
}

Result<void, GuitarError> admit_and_check(GuitarScore& score) { return admit_on(score, nullptr); }

Result<void, GuitarError> admit_and_check(GuitarScore& score, const rhythm::MeterMap& map) {
  assert(verify::holds_clock_of(map, score));
  return admit_on(score, &map);
}

}  // namespace admission

}  // namespace qz::arranger
