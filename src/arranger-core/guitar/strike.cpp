/*
 * Builds the notes of one played guitar control from a captured score. The resolver maps a
 * performed tick to a tick of the captured source, finds the single entry there with the same
 * fingering and settings, and passes its index to the strike builder. The builder copies that
 * entry into a one-entry score, runs it through physical admission, note building and final
 * admission in that order, and returns the last gesture with the notes. The resolver then gives
 * the notes new ids. A scan counter in the caller's context is carried from one call to the next.
 */
#include "arranger-core/guitar/strike.hpp"

#include <algorithm>
#include <memory>

#include "arranger-core/guitar/admission.hpp"
#include "arranger-core/guitar/builder.hpp"
#include "arranger-core/guitar/physical.hpp"
#include "base/convert.hpp"
#include "rhythm-core/timing/chart_meter.hpp"

namespace qz::arranger {
namespace {

std::unexpected<GuitarError> bounded(std::string_view reason) {
  return std::unexpected(GuitarError{GuitarError::BoundedPreparation{reason}});
}

std::unexpected<GuitarError> compose(std::string_view text) { return std::unexpected(GuitarError::from_message(text)); }

// Compares what sounds and how it is held. A fret counts just for fretted slots and a pitch just
// for present tones, so leftover values in unused fields do not make two equal fingerings differ.
bool same_fingering(const HarmonicEntry& a, const HarmonicEntry& b) {
  for (std::size_t s = 0; s < kGuitarStrings; ++s) {
    const FingeringSlot x = a.fingering[s];
    const FingeringSlot y = b.fingering[s];
    if (x.kind != y.kind || (x.kind == FingeringSlot::kFretted && x.fret != y.fret)) return false;
    const StringTone p = a.string_tones[s];
    const StringTone q = b.string_tones[s];
    if ((p.present != 0) != (q.present != 0) || (p.present != 0 && p.pitch != q.pitch)) return false;
  }
  return a.finger_placements == b.finger_placements && a.barre == b.barre;
}

}  // namespace

namespace strike {

// The attack selects the bar and the pulse length, but the strike itself is placed at the entry's
// own start. Two attacks in the same entry therefore differ only where their pulses differ.
Result<ControlStrike, GuitarError> build_control_strikes(const GuitarScore& score, std::size_t entry_index,
                                                         Tick attack) {
  if (entry_index >= score.harmonic_entries.size()) return bounded("captured control voicing index");
  // A copy, because its end and source index are rewritten below while the captured score stays
  // const.
  HarmonicEntry entry = score.harmonic_entries[entry_index];
  const SourceSettings& settings = *score.sources[entry.source];
  // The entry's range is half-open: an attack on its end tick belongs to whatever follows.
  if (attack < entry.start || attack >= entry.end) return bounded("captured control attack outside its fingering");

  auto map = rhythm::MeterMap::make(rhythm::TimeSignature{score.numerator, score.denominator}, score.ticks_per_quarter,
                                    score.length, score.meter_points, 0);
  if (!map) return compose(rhythm::message(map.error()));
  if (attack >= map->length_ticks()) {
    return compose(rhythm::message(rhythm::TimelineError{
        rhythm::timeline_error::InvalidRange{attack, base::ticks_add_sat(attack, 1), map->length_ticks()}}));
  }
  // The walk starts at the attack, so the first piece describes the bar that contains it, and its
  // offset is the attack's distance from the barline.
  rhythm::BarPositions bars(*map, attack, map->length_ticks());
  const auto bar = bars.next();
  if (!bar) return bounded("captured control beat");

  // Under the native policy the pulse is one quarter note, whatever the meter.
  Tick pulse = score.ticks_per_quarter;
  if (settings.pulse_policy != SourceSettings::kNativePulse) {
    const rhythm::BarPosition& position = bar->position;
    const auto meter = rhythm::ChartMeter::from_written(
        position.meter.numerator, position.meter.denominator, score.ticks_per_quarter, position.groups,
        static_cast<std::uint32_t>(settings.chart_meter_revision),
        settings.pulse_policy == 1 ? rhythm::ChartFeel::Triplet : rhythm::ChartFeel::EvenEighths);
    if (!meter) return compose(rhythm::message(meter.error()));
    const Tick offset = position.offset_ticks;
    const auto group = std::find_if(meter->pulses.begin(), meter->pulses.end(), [&](const rhythm::ChartPulse& p) {
      return p.start_tick <= offset && offset < p.end_tick;
    });
    if (group == meter->pulses.end()) return bounded("captured control player component");
    // A chart group can hold several pulses, so its length is divided by their number: 1440 ticks
    // with a numerator of 3 give 480. The maximum with 1 avoids dividing by zero.
    pulse = (group->end_tick - group->start_tick) / std::max<std::uint8_t>(group->numerator, 1);
  }

  const float ceiling = builder::catalog_planning_ceiling(settings.manifest, settings.alt_mode);
  const GuitarConfig& cfg = settings.config;
  const Tick gate = admission::ms_to_ceiling_ticks(cfg.min_gate_ms, ceiling, score.ticks_per_quarter);
  const Tick sweep = admission::ms_to_ceiling_ticks(cfg.sweep_ms_per_string, ceiling, score.ticks_per_quarter);
  // Time the strike needs: the minimum gate plus five string-to-string sweeps. A gate of 100 ticks
  // and a sweep of 10 give 150.
  const Tick reach = base::ticks_add_sat(gate, base::ticks_mul_sat(5, sweep));
  // The horizon leaves room for the longer of pulse and reach: with a pulse of 480 and a reach of
  // 150 the entry ends 480 ticks after its start. The separate test for the maximum tick is needed
  // because a saturated reach added to a start of 0 does not overflow.
  const auto horizon = base::ticks_add_checked(entry.start, std::max(pulse, reach));
  if (!horizon || reach == std::numeric_limits<Tick>::max()) return bounded("captured control horizon");

  // Takes the direction of the first captured gesture of this entry, and a downstroke when it has
  // none.
  std::uint8_t direction = 0;
  for (const GuitarGesture& g : score.gestures) {
    if (g.entry == entry_index) {
      direction = g.upstroke ? 1 : 0;
      break;
    }
  }

  GuitarScore strike;
  // The entry is stretched or cut to the horizon, and its source becomes 0 because the new score
  // holds a single source.
  entry.end = *horizon;
  entry.source = 0;
  const Tick entry_start = entry.start;
  strike.harmonic_entries.push_back(std::move(entry));
  strike.sources.push_back(std::make_shared<const SourceSettings>(settings));
  strike.lane_spans.push_back(LaneSpan{entry_start, *horizon, 4, sequencer::InstructionPart::Comping});
  strike.meter_points = score.meter_points;
  // The horizon may lie past the end of the captured score, so the length grows to contain it.
  strike.length = std::max(score.length, *horizon);
  strike.schema_revision = settings.pulse_policy == SourceSettings::kNativePulse ? GuitarScore::kInstructionSchema
                                                                                 : GuitarScore::kChartPulseSchema;
  strike.policy_revision = GuitarConfig::kCatalogRevision;
  strike.tempo = score.tempo;
  strike.numerator = score.numerator;
  strike.denominator = score.denominator;
  strike.ticks_per_quarter = score.ticks_per_quarter;
  strike.admission.policy_revision = GuitarConfig::kCatalogRevision;
  // The ceiling is computed from the strike itself, so this follows the filling of its tempo,
  // meter and sources.
  strike.admission.ceiling_tempo = admission::planning_ceiling_tempo(strike);
  strike.admission.loops = 0;

  // One stroke list per harmonic entry, here a single full, emphasised stroke at the entry's
  // start.
  const std::vector<StrokeList> attack_group{{ScoreStroke{entry_start, 0, 0, direction, 1, 1, 0}}};
  auto admitted = physical::admit_physical_entries(strike, attack_group);
  if (!admitted) return std::unexpected(admitted.error());
  strike.admission.omissions = std::move(admitted->omissions);
  // The closing stroke lies one pulse after the attack. It stays within the horizon, which is at
  // least one pulse away.
  const auto end_stroke = base::ticks_add_checked(entry_start, pulse);
  if (!end_stroke) return bounded("captured control pulse");
  const std::vector<StrokeList> end_group{{ScoreStroke{*end_stroke, 0, 0, direction, 1, 1, 0}}};
  if (auto ok = notes::build_score_notes(strike, admitted->entries, &end_group); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = admission::admit_and_check(strike); !ok) return std::unexpected(ok.error());
  if (strike.gestures.empty()) return std::unexpected(GuitarError{GuitarError::MissingChordEntryTemplate{}});
  return ControlStrike{strike.gestures.back(), std::move(strike.notes)};
}

}  // namespace strike

namespace entries {

// Requires a valid index into the assembled entries. The performed tick is turned into a source
// tick before candidates are compared, because captured entries are timed from their own source's
// start.
Result<ControlStrike, GuitarError> resolve_control_entries(ControlResolution& context, const GuitarScore& assembled,
                                                           std::size_t entry_index, Tick w) {
  const HarmonicEntry& entry = assembled.harmonic_entries[entry_index];
  const SourceSettings& settings = *assembled.sources[entry.source];
  // An id on the source settings takes precedence over one on the entry.
  const std::optional<std::string>& id = settings.canonical_source ? settings.canonical_source : entry.canonical_source;
  if (!id) return compose("control entry has no canonical source");
  const auto found = context.sources.find(*id);
  if (found == context.sources.end() || !found->second.score)
    return compose("control entry has no captured source score");
  const CapturedSource& source = found->second;
  const GuitarScore& score = *source.score;

  const auto fragment =
      std::upper_bound(context.fragments.begin(), context.fragments.end(), w,
                       [](Tick t, const sequencer::SectionOccurrence& o) { return t < o.performance_end; });
  if (fragment == context.fragments.end() || fragment->section_id != *id || w < fragment->performance_start) {
    return compose("control entry has no exact canonical occurrence");
  }
  // Moves the tick from performance to song time, then to time within the captured score. With w
  // 5000, performance start 3840, and both source starts 1920, the result is 1160.
  const Tick source_tick = w + fragment->source_start - fragment->performance_start - source.source_start;

  // The cost is charged before scanning and adds up over all calls that share the context, so many
  // cheap lookups can also exhaust the budget.
  context.scanned = base::ticks_add_sat(context.scanned, score.harmonic_entries.size());
  context.scanned = base::ticks_add_sat(context.scanned, score.notes.size());
  context.scanned = base::ticks_add_sat(context.scanned, score.meter_points.size());
  if (context.scanned > ControlEntryLimits::kScanBudget) return bounded("control entry source scan");

  std::optional<std::size_t> match;
  for (std::size_t i = 0; i < score.harmonic_entries.size(); ++i) {
    const HarmonicEntry& candidate = score.harmonic_entries[i];
    if (source_tick < candidate.start || source_tick >= candidate.end) continue;
    if (!same_fingering(candidate, entry) ||
        !same_guitar_config(score.sources[candidate.source]->config, settings.config)) {
      continue;
    }
    // The loop keeps going after a match, so that a second equal candidate at the same tick is
    // reported instead of the first being picked silently.
    if (match) return compose("ambiguous captured control fingering");
    match = i;
  }
  if (!match) return compose("control entry differs from its captured fingering");
  for (const GuitarNote& n : score.notes) {
    // Checked over the whole captured score, since one note at or above the reserved base could
    // share an id with a control note.
    if (n.origin_id >= ControlEntryLimits::kReservedOrigin) {
      return compose("captured note consumes the reserved control-entry identity namespace");
    }
  }
  auto strike = strike::build_control_strikes(score, *match, source_tick);
  if (!strike) return std::unexpected(strike.error());
  // Eight ids per entry keep the strings of neighbouring entries apart: entry 3, string 2 gets the
  // base plus 26. The same captured entry yields the same ids each time it is struck.
  for (GuitarNote& n : strike->notes) n.origin_id = ControlEntryLimits::kReservedOrigin + *match * 8 + n.string;
  return strike;
}

}  // namespace entries

}  // namespace qz::arranger
