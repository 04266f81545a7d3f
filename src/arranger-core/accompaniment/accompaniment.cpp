/*
 * Decides whether an accompaniment plan agrees with the captures it carries, and makes copies of
 * plans with captures removed or a chart clock attached. Accompaniment::validate runs the checks
 * in a fixed order and returns the first error; later checks rely on what earlier ones settled.
 * The plan's schema version ties the parts together: which captures are present limits which
 * version is allowed, and code that adds or removes a capture must set the version to match. A
 * keyboard capture takes over the plan's own version field and keeps the underlying one inside
 * itself, so most checks read the version through plan_version.
 */
#include "arranger-core/accompaniment/accompaniment.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "arranger-core/accompaniment/chart/meter_capture/meter_capture.hpp"
#include "arranger-core/accompaniment/section_arrangement/part_segments.hpp"
#include "arranger-core/guitar/capture.hpp"
#include "arranger-core/style/registry.hpp"
#include "arranger-core/style/style_id.hpp"
#include "base/check.hpp"
#include "base/convert.hpp"
#include "base/utf8.hpp"

namespace qz::arranger {

namespace {

using Check = Result<void, AccompanimentError>;

// Returns the bare unexpected value, so functions with different success types can return it
// directly.
std::unexpected<AccompanimentError> song_model(std::string text) {
  return std::unexpected(AccompanimentError::invalid_song_model(std::move(text)));
}
std::unexpected<AccompanimentError> style_error(StyleRegistryError error) {
  return std::unexpected(AccompanimentError(std::move(error)));
}

constexpr std::string_view kKeyboardDisagree = "Keyboard source map, controls or clock disagree with the band.";
// Counted in Unicode scalars, not bytes, so an id in a non-Latin script may take more than 256
// bytes.
constexpr std::size_t kMaxOccurrenceIdScalars = 256;
constexpr std::uint16_t kMaxRepeatIndex = 31;

// The options that apply to a section: its own, else the plan-wide ones.
const GenerationOptions& options_of(const Accompaniment& plan, const std::string& section_id) {
  // A section's entry replaces the plan-wide options as a whole; nothing is merged field by field.
  // An id without an entry gets the plan-wide options. The reference points into `plan`.
  auto found = plan.section_settings.find(section_id);
  return found != plan.section_settings.end() ? found->second.generation_options : plan.generation_options;
}

template <class F>
bool any_options(const Accompaniment& plan, F&& predicate) {
  // The plan-wide options count even when each section has its own, so a feature must be switched
  // off in both places to be gone.
  if (predicate(plan.generation_options)) return true;
  for (const auto& [id, settings] : plan.section_settings) {
    if (predicate(settings.generation_options)) return true;
  }
  return false;
}

Check check_keyboard_configuration(const Accompaniment& plan) {
  const bool enabled = any_options(plan, [](const GenerationOptions& o) { return o.keyboard.has_value(); });
  // Option, capture and version must all be present or all absent. This compares the raw
  // schema_version, since plan_version would return the one kept inside the capture.
  const bool agrees = enabled ? plan.keyboard_capture && plan.schema_version == kKeyboardCaptureSchemaVersion
                              : !plan.keyboard_capture && plan.schema_version != kKeyboardCaptureSchemaVersion;
  if (!agrees) return song_model("Keyboard configuration, capture and plan revision disagree.");
  return {};
}

bool occurrence_id_ok(const std::string& id) {
  const std::size_t scalars = base::utf8::count_scalars(id);
  return scalars >= 1 && scalars <= kMaxOccurrenceIdScalars;
}

Check check_keyboard_capture(const Accompaniment& plan, const KeyboardCapture& kc) {
  // There may be fewer parts than sources because repeats of a section share one part: A, B, A
  // gives three sources and two parts.
  bool clock = kc.timeline_length == plan.timeline_length && kc.ticks_per_quarter == plan.ticks_per_quarter &&
               !kc.sources.empty() && kc.sources.size() <= KeyboardCapture::kMaxSources && !kc.parts.empty() &&
               kc.parts.size() <= kc.sources.size();
  // An empty occurrence list is accepted; otherwise the plan, the keyboard and any guitar must
  // hold the same list in the same order.
  clock = clock && (plan.occurrences.empty() || plan.occurrences == kc.sources);
  clock = clock && (!plan.guitar_capture || plan.guitar_capture->occurrences == kc.sources);
  for (const sequencer::PlaybackInstruction& control : kc.controls) {
    clock = clock && control.part == sequencer::InstructionPart::Comping;
  }
  if (!clock) return song_model(std::string(kKeyboardDisagree));

  auto normalised = sequencer::PlaybackInstructions::make(kc.controls, kc.timeline_length);
  if (!normalised) return song_model(sequencer::message(normalised.error()));
  // Building the instructions brings them into their normal form. The capture must already be in
  // that form, so any difference is refused rather than corrected.
  if (normalised->items != kc.controls) return song_model(std::string(kKeyboardDisagree));

  // The source range of each section as its first occurrence gives it; later occurrences must
  // repeat it exactly.
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> spans;
  // Keeps the occurrences in performance order without overlap. Gaps are allowed: after one ending
  // at 1920, the next may start at 1920 or later.
  std::uint64_t previous_end = 0;
  for (const SectionOccurrence& source : kc.sources) {
    // Both ranges are found to be non-empty before their lengths are subtracted, as these tick
    // counts are unsigned and a reversed range would wrap. The lengths must match: source 0 to
    // 1920 may play at 3840 to 5760, but not at 3840 to 5000.
    bool valid = occurrence_id_ok(source.step_id) && occurrence_id_ok(source.section_id) &&
                 source.source_start < source.source_end && source.repeat_index <= kMaxRepeatIndex &&
                 source.performance_start >= previous_end && source.performance_start < source.performance_end &&
                 source.performance_end <= kc.timeline_length &&
                 source.performance_end - source.performance_start == source.source_end - source.source_start;
    if (valid) {
      auto [entry, inserted] = spans.try_emplace(source.section_id, source.source_start, source.source_end);
      valid = inserted || entry->second == std::pair{source.source_start, source.source_end};
    }
    if (!valid) return song_model("Invalid keyboard section occurrence.");
    previous_end = source.performance_end;

    const bool disabled = !options_of(plan, source.section_id).keyboard;
    auto part = kc.parts.find(source.section_id);
    // A section with the keyboard off must have no part, and one with it on must have a part
    // exactly as long as the occurrence.
    const bool member =
        disabled == (part == kc.parts.end()) &&
        (part == kc.parts.end() || part->second.length == source.performance_end - source.performance_start);
    if (!member) return song_model("Keyboard section membership or length differs from its source.");
  }
  // The loop above looks up parts from the sources; this goes the other way and finds parts that
  // no source plays.
  for (const auto& [section, part] : kc.parts) {
    if (!spans.contains(section)) return song_model("Unreferenced keyboard source.");
  }
  // The projection is run only to see whether it succeeds; its events are dropped.
  if (auto projected = KeyboardPart::project_events(kc); !projected) return song_model(std::move(projected.error()));
  return {};
}

Check check_schema_version(const Accompaniment& plan) {
  const std::uint32_t v = Accompaniment::plan_version(plan);
  const bool chart = plan.chart_meter_capture.has_value();
  const bool rhythm = plan.rhythm_capture.has_value();
  const bool sampled = Accompaniment::uses_slow_practice(plan) || plan.sampled_seeds.has_value();
  const bool guitar = plan.guitar_capture.has_value();
  // The highest version the captures allow. The first match wins, so a plan with both a rhythm
  // capture and sampled seeds is held to 5, not 4.
  std::uint32_t ceiling = 2;
  if (chart) {
    ceiling = 6;
  } else if (rhythm) {
    ceiling = 5;
  } else if (sampled) {
    ceiling = 4;
  } else if (guitar) {
    ceiling = 3;
  }
  // Chart, rhythm and sampled plans must have exactly their version. A plan with only a guitar may
  // pass here with 1 to 3, and validate_guitar_capture then insists on 3. A plain plan may have 1
  // or 2.
  const bool exact = !(chart || rhythm || sampled) || v == ceiling;
  if (v < 1 || v > ceiling || !exact) {
    return song_model("unsupported accompaniment schema version " + std::to_string(v));
  }
  return {};
}

// A score that plays nothing: no notes, and plain rests covering it from
// its start to its end.
bool only_plain_rests(const GuitarScore& score) {
  if (!score.notes.empty() || !score.gestures.empty()) return false;
  // The end of the rests seen so far. Each range must start exactly there: 0 to 480 then 480 to
  // 1920 covers a score of length 1920, while a second range starting at 500 leaves a hole and
  // fails.
  Tick at = 0;
  for (const ScoreRange& r : score.ranges) {
    if (r.kind != ScoreRange::kNoChord || r.start != at) return false;
    at = r.end;
  }
  return at == score.length;
}

bool silent_guitar(const GuitarCapture& capture, const GuitarCaptureClocks* clocks) {
  // An invalid capture does not count as silent, so it cannot excuse a plan from the tempo
  // ceiling.
  if (!GuitarCapture::validate(capture, clocks)) return false;
  if (!only_plain_rests(capture.score)) return false;
  // The whole score being silent is not enough: each source must have a score of its own, and that
  // must be silent too.
  return std::all_of(capture.sources.begin(), capture.sources.end(),
                     [](const auto& entry) { return entry.second.score && only_plain_rests(*entry.second.score); });
}

Check check_slow_practice(const Accompaniment& plan, const GuitarCaptureClocks* clocks) {
  if (!Accompaniment::uses_slow_practice(plan)) return {};
  if (!plan.style_manifest) {
    return AccompanimentError::refuse_options("slow-practice plans require a captured style manifest");
  }
  // A plan that plays nothing but a silent guitar is not held to the
  // ceiling.
  const bool silent = plan.bass_events.empty() && plan.drum_events.empty() &&
                      (!plan.guitar_capture || silent_guitar(*plan.guitar_capture, clocks));
  if (silent) return {};
  // The lowest ceiling decides, and a tempo equal to it passes. With 120 in the plan's manifest
  // and 90 in a section's, a tempo of 100 is refused.
  bool within = !(plan.tempo > plan.style_manifest->maximumBpm);
  for (const auto& [id, settings] : plan.section_settings) {
    if (!within) break;
    auto style = section_plan::resolve_section_style(settings);
    if (style) within = !(plan.tempo > style->maximumBpm);
  }
  if (!within) return AccompanimentError::refuse_options("practice tempo exceeds a captured physical planning ceiling");
  return {};
}

Check check_guitar(const Accompaniment& plan, const GuitarCaptureClocks* clocks) {
  // With a capture, its own check also compares it with the options. Without one, no options may
  // ask for a guitar, as there would be nothing to play for it.
  if (plan.guitar_capture) return Accompaniment::validate_guitar_capture(*plan.guitar_capture, plan, clocks);
  if (any_options(plan, [](const GenerationOptions& o) { return o.guitar.has_value(); })) {
    return AccompanimentError::refuse_options("requested guitar has no captured performance");
  }
  return {};
}

// The fields that fix what guitar the player holds; the performance
// controls and the revision are left out.
bool same_guitar_setup(const GuitarConfig& a, const GuitarConfig& b) {
  // A new field that describes the instrument or the player's reach has to be added here, or a
  // capture made for a different setup would be accepted.
  return a.open_pitches == b.open_pitches && a.capo == b.capo && a.lowest_fret == b.lowest_fret &&
         a.highest_fret == b.highest_fret && a.max_fret_span == b.max_fret_span &&
         a.min_sounding_strings == b.min_sounding_strings && a.min_gate_ms == b.min_gate_ms &&
         a.sweep_ms_per_string == b.sweep_ms_per_string && a.pick_recovery_ms == b.pick_recovery_ms &&
         a.return_ms_per_string == b.return_ms_per_string && a.shift_ms_per_fret == b.shift_ms_per_fret &&
         a.string_change_ms == b.string_change_ms && a.base_preparation_ms == b.base_preparation_ms &&
         a.setting == b.setting;
}

Check check_events(const std::vector<PartEvent>& events, std::uint64_t timeline_length, std::string_view message) {
  for (const PartEvent& e : events) {
    // The sum saturates, so a start near the top of the range cannot wrap to a small end and pass.
    // An event may end exactly at the timeline's end, but one of length 0 is refused.
    const std::uint64_t end = base::ticks_add_sat(e.start, e.length);
    if (e.length == 0 || end > timeline_length) return song_model(std::string(message));
  }
  return {};
}

Check check_style(const Accompaniment& plan) {
  if (plan.style_id) {
    if (auto id = StyleId::validate(*plan.style_id); !id) return style_error(id.error());
  }
  if (plan.timbre) {
    if (auto t = StyleManifest::validate_timbre(*plan.timbre); !t) return style_error(t.error());
  }
  // A style id or timbre may stand without a manifest. Once there is a manifest, both must match
  // it, and a missing id is refused.
  if (plan.style_manifest) {
    const StyleManifest& manifest = *plan.style_manifest;
    if (auto m = StyleManifest::validate(manifest); !m) return style_error(m.error());
    if (!plan.style_id || *plan.style_id != manifest.id) {
      return style_error(
          StyleRegistryError::invalid_manifest("accompaniment styleId must match the captured style manifest id"));
    }
    if (plan.timbre != manifest.timbre) {
      return style_error(
          StyleRegistryError::invalid_manifest("accompaniment timbre must match the captured style manifest timbre"));
    }
  }
  return {};
}

void reset_guitar(GenerationOptions& options) {
  options.guitar.reset();
  // Clears the lock with the part, so no lock stays behind for a player that is gone.
  options.track_locks[kGuitarPlayer] = 0;
}

// The changing counterpart of any_options: it visits the same options, so what is cleared here is
// no longer found there.
template <class F>
void for_each_options(Accompaniment& plan, F&& change) {
  change(plan.generation_options);
  for (auto& [id, settings] : plan.section_settings) change(settings.generation_options);
}

}  // namespace

Result<void, AccompanimentError> Accompaniment::validate_guitar_capture(const GuitarCapture& capture,
                                                                        const Accompaniment& plan,
                                                                        const GuitarCaptureClocks* clocks) {
  // Comes first, so the comparisons below work on a capture that is consistent in itself.
  if (auto ok = GuitarCapture::validate(capture, clocks); !ok) return ok;
  constexpr std::string_view kDisagree = "captured guitar and accompaniment clocks/revisions disagree";
  const std::uint32_t v = plan_version(plan);
  const GuitarScore& score = capture.score;
  // True for revision 3 and for any score, whole or per source, that plays the chart's pulse. Such
  // a guitar fits only a version 6 plan.
  const bool chart_driven = capture.revision == 3 || guitar_capture::plays_chart_pulse(score) ||
                            std::any_of(capture.sources.begin(), capture.sources.end(), [](const auto& entry) {
                              return entry.second.score && guitar_capture::plays_chart_pulse(*entry.second.score);
                            });
  bool agrees = false;
  if (v == 6) {
    agrees = plan.chart_meter_capture.has_value() && (capture.revision == 3 || capture.revision == 4);
  } else {
    // Without a chart, version 4 needs sampled seeds or slow practice and version 5 needs a rhythm
    // capture. Versions 1 and 2 cannot carry a guitar at all.
    agrees = !plan.chart_meter_capture && !chart_driven &&
             (v == 3 || (v == 4 && (plan.sampled_seeds.has_value() || uses_slow_practice(plan))) ||
              (v == 5 && plan.rhythm_capture.has_value()));
  }
  // The tempo is compared bit for bit, with no tolerance: the score's timing was made for exactly
  // this tempo.
  agrees = agrees && plan.timeline_length == score.length && plan.ticks_per_quarter == score.ticks_per_quarter &&
           plan.time_signature.numerator == score.numerator && plan.time_signature.denominator == score.denominator &&
           std::bit_cast<std::uint32_t>(plan.tempo) == std::bit_cast<std::uint32_t>(score.tempo);
  if (!agrees) return AccompanimentError::refuse_options(std::string(kDisagree));

  const auto configured = [](const CapturedSource& source) { return source.config.has_value(); };
  // Also refuses a capture with no sources, since none_of is true for an empty map.
  if (std::none_of(capture.sources.begin(), capture.sources.end(),
                   [&](const auto& entry) { return configured(entry.second); })) {
    return AccompanimentError::refuse_options("an all-disabled guitar has no captured part");
  }
  for (const auto& [id, source] : capture.sources) {
    const GenerationOptions& options = options_of(plan, id);
    const bool has_config = configured(source);
    // A source has a setup exactly when its section's options ask for a guitar. The setups must
    // then describe the same instrument, while performance controls may differ.
    bool member = has_config == options.guitar.has_value();
    if (member && has_config) member = same_guitar_setup(*source.config, *options.guitar);
    if (!member) {
      return AccompanimentError::refuse_options(
          "captured guitar source disagrees with its requested membership/renderer/setup");
    }
    if (plan.chart_meter_capture) {
      const auto clock = plan.chart_meter_capture->sources.find(id);
      if (clock == plan.chart_meter_capture->sources.end()) {
        return AccompanimentError::refuse_options("chart guitar has no captured canonical clock");
      }
      // The guitar must cover the same source ticks as the chart's clock for that section, or its
      // pulses would fall in other places than the band's.
      if (clock->second.source_start != source.source_start || clock->second.source_end != source.source_end) {
        return AccompanimentError::refuse_options("chart guitar disagrees with its band source pulse or clock");
      }
    }
  }
  return {};
}

std::uint32_t Accompaniment::plan_version(const Accompaniment& plan) {
  // A version 3 guitar plan that gains a keyboard carries the keyboard's version outside and 3
  // inside the capture; this returns 3 either way.
  return plan.keyboard_capture ? plan.keyboard_capture->plan_schema_version : plan.schema_version;
}

bool Accompaniment::uses_slow_practice(const Accompaniment& plan) {
  return any_options(plan, [](const GenerationOptions& o) { return o.slow_practice.on(); });
}

SeedPair Accompaniment::section_seeds(const Accompaniment& plan, std::string_view section_id) {
  const std::string id(section_id);
  // Captured seeds win over computed ones. A section they do not list falls through to its base
  // seed plus each player's offset: base 100 with offsets 1 and 2 gives 101 and 102.
  if (plan.sampled_seeds) {
    if (auto found = plan.sampled_seeds->seeds_by_section.find(id);
        found != plan.sampled_seeds->seeds_by_section.end()) {
      return found->second;
    }
  }
  const GenerationOptions& o = options_of(plan, id);
  return {o.base_seed + o.seed_offsets[kBassPlayer], o.base_seed + o.seed_offsets[kDrumsPlayer]};
}

void Accompaniment::strip_keyboard_capture(Accompaniment& plan) {
  if (plan.keyboard_capture) {
    // The version is read out before the reset destroys the capture that holds it.
    plan.schema_version = plan.keyboard_capture->plan_schema_version;
    plan.keyboard_capture.reset();
  }
  // Done even without a capture, because a keyboard option left anywhere would make the plan fail
  // its configuration check.
  for_each_options(plan, [](GenerationOptions& o) { o.reset_keyboard(); });
}

Accompaniment Accompaniment::ordinary_copy(const Accompaniment& plan) {
  Accompaniment copy = plan;
  copy.rhythm_capture.reset();
  // Runs before the version is chosen below, as it writes the restored version into the same
  // field.
  strip_keyboard_capture(copy);
  copy.guitar_capture.reset();
  for_each_options(copy, reset_guitar);
  // Chart clock and sampled seeds survive the copy, so the version follows them. With neither, and
  // no slow practice, it is 2 when there are occurrences and 1 when there are none.
  if (copy.chart_meter_capture) {
    copy.schema_version = 6;
  } else if (copy.sampled_seeds || uses_slow_practice(copy)) {
    copy.schema_version = 4;
  } else {
    copy.schema_version = copy.occurrences.empty() ? 1 : 2;
  }
  return copy;
}

Result<rhythm::MeterMap, AccompanimentError> Accompaniment::meter_map(const Accompaniment& plan,
                                                                      std::span<const rhythm::MeterPoint> points) {
  auto map = rhythm::MeterMap::make(plan.time_signature, plan.ticks_per_quarter, plan.timeline_length, points, 0);
  if (!map) return AccompanimentError::refuse_options(rhythm::message(map.error()));
  return std::move(*map);
}

Result<void, AccompanimentError> Accompaniment::check_sampled_seeds(const Accompaniment& plan) {
  if (!plan.sampled_seeds) return {};
  const SampledSeedCapture& seeds = *plan.sampled_seeds;
  const std::uint32_t v = plan_version(plan);
  // The seeds do not force version 4: a rhythm or chart capture beside them raises it to 5 or 6.
  bool valid = (v == 4 || (v == 5 && plan.rhythm_capture) || (v == 6 && plan.chart_meter_capture)) &&
               seeds.revision == SampledSeedCapture::kRevision &&
               seeds.seeds_by_section.size() <= SampledSeedCapture::kMaxSections;
  for (const auto& [id, pair] : seeds.seeds_by_section) {
    valid = valid && plan.section_settings.contains(id);
  }
  // Together with the loop this makes the two sets of ids equal: each seed has its section, and
  // the counts match. Settings A and B with seeds for A alone fail on 2 against 1. With no
  // sections, the loop has already refused any seed.
  valid = valid && (plan.section_settings.empty() || plan.section_settings.size() == seeds.seeds_by_section.size());
  if (!valid) {
    return AccompanimentError::refuse_options(
        "captured sampled seeds require schema 4, revision 1, and exactly the captured canonical "
        "sources");
  }
  return {};
}

Result<void, AccompanimentError> Accompaniment::validate(const Accompaniment& plan, const GuitarCaptureClocks* clocks) {
  // First, because plan_version in the later checks relies on the keyboard capture and the version
  // field agreeing.
  if (auto c = check_keyboard_configuration(plan); !c) return c;
  if (plan.keyboard_capture) {
    if (auto c = check_keyboard_capture(plan, *plan.keyboard_capture); !c) return c;
  }
  if (auto c = check_schema_version(plan); !c) return c;
  // Comes before the slow-practice check, whose comparison a NaN tempo would pass.
  if (!(std::isfinite(plan.tempo) && plan.tempo >= kMinTempo && plan.tempo <= kMaxTempo)) {
    return song_model("accompaniment tempo must be finite and in 20..=320 BPM");
  }
  if (auto c = check_slow_practice(plan, clocks); !c) return c;
  if (auto c = check_guitar(plan, clocks); !c) return c;
  if (auto meter = rhythm::TimeSignature::make(plan.time_signature.numerator, plan.time_signature.denominator);
      !meter) {
    return song_model(meter.error().text);
  }
  if (plan.ticks_per_quarter < kMinTicksPerQuarter || plan.ticks_per_quarter > kMaxTicksPerQuarter ||
      plan.timeline_length == 0) {
    return song_model("accompaniment timeline has invalid resolution or length");
  }
  {
    // Options validation rewrites its argument; the plan is never changed.
    GenerationOptions copy = plan.generation_options;
    if (auto c = GenerationOptions::validate(copy); !c) return std::unexpected(c.error());
  }
  if (auto c = section_plan::check_chart_pulse_capture(plan); !c) return c;
  if (plan.rhythm_capture) {
    if (auto c = AccompanimentError::from_rhythm_control_error(check_rhythm_capture(*plan.rhythm_capture, plan)); !c) {
      return c;
    }
  }
  if (auto c = check_sampled_seeds(plan); !c) return c;
  // No revision is fine, but a revision of 0 is refused; the per-section laws below do accept 0.
  if (plan.sampled_performance_revision &&
      (*plan.sampled_performance_revision < 1 || *plan.sampled_performance_revision > kMaxSampledRevision)) {
    return AccompanimentError::refuse_options("unsupported sampled performance revision");
  }
  for (const auto& [id, law] : plan.sampled_performance_laws) {
    if (law > kMaxSampledLaw || !plan.section_settings.contains(id)) {
      return AccompanimentError::refuse_options(
          "section sampled performance laws require a captured source and revision 0, 1, 2 or 3");
    }
  }
  if (auto c = check_style(plan); !c) return c;
  if (auto c =
          check_events(plan.bass_events, plan.timeline_length, "bass event falls outside the accompaniment timeline");
      !c) {
    return c;
  }
  if (auto c =
          check_events(plan.drum_events, plan.timeline_length, "drum event falls outside the accompaniment timeline");
      !c) {
    return c;
  }
  // Last, so the mapping is checked on events already known to lie within the timeline.
  return SectionArrangement::validate_event_mapping(plan);
}

std::map<std::string, std::uint32_t> sampled_laws_from_pairs(
    std::span<const std::pair<std::string, std::uint32_t>> pairs) {
  std::map<std::string, std::uint32_t> laws;
  // A repeated id keeps its last value: (A, 1) then (A, 3) gives 3.
  for (const auto& [id, law] : pairs) laws.insert_or_assign(id, law);
  return laws;
}

const Accompaniment& section_plan_at(const std::map<std::string, Accompaniment>& plans, std::string_view section_id) {
  auto found = plans.find(std::string(section_id));
  // A missing id is a broken precondition of the caller, not an error to report, and it must be
  // caught before the iterator is used. The returned reference lives as long as `plans`.
  QZ_CHECK(found != plans.end(), "no entry found for key");
  return found->second;
}

namespace compose {

Accompaniment strip_guitar_from_previous_plan(const Accompaniment& plan) {
  Accompaniment copy = plan;
  // First, since it may put back the version that the choice below looks at: a keyboard over a
  // version 3 guitar plan becomes 3 here, then 2 or 1.
  Accompaniment::strip_keyboard_capture(copy);
  copy.guitar_capture.reset();
  // Unlike ordinary_copy this keeps the rhythm capture, so version 5 is possible. Only a leftover
  // 3 is lowered, as it stood for the guitar; a plain 1 or 2 stays as it was.
  if (copy.chart_meter_capture) {
    copy.schema_version = 6;
  } else if (copy.rhythm_capture) {
    copy.schema_version = 5;
  } else if (copy.sampled_seeds || Accompaniment::uses_slow_practice(copy)) {
    copy.schema_version = 4;
  } else if (copy.schema_version == 3) {
    copy.schema_version = copy.occurrences.empty() ? 1 : 2;
  }
  for_each_options(copy, [](GenerationOptions& o) {
    reset_guitar(o);
    o.reset_keyboard();
  });
  return copy;
}

}  // namespace compose

namespace meter_capture {

Result<Accompaniment, AccompanimentError> attach_chart_capture(
    const Accompaniment& plan, const sequencer::Song& song, const std::map<std::string, ChartSourceClock>& chart_map) {
  Accompaniment copy = plan;
  constexpr std::uint32_t kChartPlanVersion = 6;
  // Writes the version where plan_version reads it. With a keyboard, the outer field must keep the
  // keyboard's own version or the configuration check fails.
  if (copy.keyboard_capture) {
    copy.keyboard_capture->plan_schema_version = kChartPlanVersion;
  } else {
    copy.schema_version = kChartPlanVersion;
  }
  // Set before validation, because a version 6 plan without a chart capture is refused.
  copy.chart_meter_capture = ChartMeterCapture{song.meter_points, chart_map, ChartMeterCapture::kRevision};
  if (auto valid = Accompaniment::validate(copy); !valid) return std::unexpected(valid.error());
  // validate sees only the plan; this compares the captured clocks with the song. The caller's
  // plan is unchanged on failure, as the work is done on a copy.
  if (auto same = meter_capture::check_chart_clock_capture(*copy.chart_meter_capture, copy, song); !same) {
    return std::unexpected(same.error());
  }
  return copy;
}

}  // namespace meter_capture

namespace section_plan {

Result<void, AccompanimentError> check_chart_pulse_capture(const Accompaniment& plan) {
  if (plan.chart_meter_capture) return meter_capture::capture_chart_meter(*plan.chart_meter_capture, plan);
  const bool policy = any_options(plan, [](const GenerationOptions& o) { return o.chart_meter.has_value(); });
  // Without a capture, neither version 6 nor a chart meter option in any section may be present,
  // since both depend on its clocks.
  if (Accompaniment::plan_version(plan) == 6 || policy) {
    return AccompanimentError::refuse_options("chart pulse settings require an explicit schema 6 clock capture");
  }
  return {};
}

Result<StyleManifest, AccompanimentError> resolve_section_style(const SectionSettings& settings) {
  if (auto id = StyleId::validate(settings.style_id); !id) return style_error(id.error());
  StyleManifest manifest;
  // The captured manifest goes before the registry, so a plan keeps the style it was made with
  // even if the registry's entry differs.
  if (settings.style_manifest) {
    manifest = *settings.style_manifest;
  } else {
    auto found = registry::shared_registry().lookup(settings.style_id);
    if (!found) return style_error(found.error());
    manifest = **found;
  }
  if (auto valid = StyleManifest::validate(manifest); !valid) return style_error(valid.error());
  // Both sources pass through the same checks; a captured manifest with another style's id is
  // valid in itself and is caught only here.
  if (manifest.id != settings.style_id) {
    return AccompanimentError::refuse_options("section style identity must match its captured manifest");
  }
  return manifest;
}

}  // namespace section_plan

}  // namespace qz::arranger
