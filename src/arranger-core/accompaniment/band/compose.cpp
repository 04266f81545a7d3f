/*
 * Turns a song, a playing sequence and a style into a finished band accompaniment. Generation
 * comes first: one of several roads builds a plan from songs stripped of their played instructions
 * and from options stripped of guitar and keyboard requests. Finishing then runs on the full songs
 * and options in a fixed order: played bass and drum controls, guitar, keyboard, with the plan
 * moved from stage to stage. Each song's check is held in an object passed by reference or
 * pointer, so that stages can share one result. Failures come back as error values, and the first
 * one ends the work.
 */
#include "arranger-core/accompaniment/band/compose.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <utility>

#include "arranger-core/accompaniment/band/guitar_capture.hpp"
#include "arranger-core/accompaniment/band/sampled.hpp"
#include "arranger-core/accompaniment/generate/engine/compatibility.hpp"
#include "arranger-core/accompaniment/rhythm_controls.hpp"
#include "arranger-core/accompaniment/section_arrangement/part_segments.hpp"
#include "arranger-core/accompaniment/section_arrangement/section_plan.hpp"
#include "arranger-core/model/keyboard_part.hpp"
#include "arranger-core/style/registry.hpp"
#include "arranger-core/style/style_error.hpp"
#include "base/check.hpp"
#include "sequencer-core/timing/instructions.hpp"

namespace qz::arranger::compose {
namespace {

constexpr std::string_view kFingerPickChange =
    "Played bass instructions across finger/pick source changes need an admitted technique transition; the "
    "existing arrangement is retained.";
// finish_band returns this when the performance has no section occurrences but the band settings
// ask for a guitar.
constexpr std::string_view kGuitarWithoutSection =
    "Guitar requires an explicit reusable source section; add a section before enabling it.";
// check_guitar_lock returns this when some section locks the guitar while no section of the
// performance asks for one.
constexpr std::string_view kGuitarLockWithoutGuitar =
    "A guitar lock requires an enabled compatible captured guitar source; it cannot silently disable the locked "
    "part.";

// Preparation before a played attack, also the bass phrase release.
constexpr std::uint16_t kPlayedPreparationMs = 32;

// The timbre drum byte of a kit that needs no limb planning.
constexpr std::uint8_t kKitFreeDrumTimbre = 4;

// Turns the structured error of the inner calls into the plain text that the string-valued results
// here carry.
std::unexpected<std::string> fail(const AccompanimentError& error) { return std::unexpected(message(error)); }

bool has_part(const sequencer::Song& song, sequencer::InstructionPart part) {
  return std::any_of(song.playback_instructions.begin(), song.playback_instructions.end(),
                     [&](const sequencer::PlaybackInstruction& i) { return i.part == part; });
}

// A plan without a timbre counts as fingered bass. The range test comes before the cast, so a
// stored code above Synth also becomes Finger instead of an enum value with no name.
BassKind bass_kind_of(const Accompaniment& plan) {
  if (!plan.timbre) return BassKind::Finger;
  const std::uint8_t code = plan.timbre->bass.variant;
  // The timbre check admits only the four kinds.
  return code <= static_cast<std::uint8_t>(BassKind::Synth) ? static_cast<BassKind>(code) : BassKind::Finger;
}

// Returns a reference into the map or to the band settings, so both must outlive its use. A
// section without its own entry falls back to the band: with entries for A only, section B reads
// the band settings.
const SectionSettings& settings_of(const std::map<std::string, SectionSettings>& sections, const SectionSettings& band,
                                   const std::string& section_id) {
  const auto found = sections.find(section_id);
  return found == sections.end() ? band : found->second;
}

// Whether some section of the performance asks for a guitar.
bool guitar_requested(const sequencer::CompiledPerformance& performance, const SectionSettings& band,
                      const std::map<std::string, SectionSettings>& sections) {
  // Only sections that occur in the performance are looked at. With no occurrences the answer is
  // false even if the band settings hold a guitar, which is why finish_band tests that case by
  // itself.
  const auto& occurrences = performance.occurrences;
  return std::any_of(occurrences.begin(), occurrences.end(), [&](const SectionOccurrence& o) {
    return settings_of(sections, band, o.section_id).generation_options.guitar.has_value();
  });
}

// The song without its played controls: the generation roads never see them.
const sequencer::Song& without_instructions(const sequencer::Song& song, std::optional<sequencer::Song>& copy) {
  // With nothing to strip, the caller's own object is returned. compose_on compares addresses to
  // learn which case happened, so returning an equal copy here would make it miss the shared
  // checks.
  if (song.playback_instructions.empty()) return song;
  copy = song;
  copy->playback_instructions.clear();
  // The returned reference points into the caller's optional, which has to stay alive and
  // unchanged for as long as the view is read.
  return *copy;
}

}  // namespace

// The limit table for sections with played bass. finish_band does not use it whole:
// played_bass_hand_limits runs it against each section's bass and picks one resulting hand.
PlayabilityLimits played_bass_limits() {
  PlayabilityLimits limits;
  // The same value as kPlayedPreparationMs but written as its own literal, so a change to one has
  // to be repeated in the other.
  limits.phrase_release_ms = 32;
  limits.electric = FretboardLimits{30, 60, 8, 18, 4, 12, BassPluckMode::Fingerstyle, 1};
  limits.acoustic = FretboardLimits{35, 70, 10, 28, 3, 12, BassPluckMode::Fingerstyle, 1};
  limits.retained_gate_percent = 50;
  return limits;
}

// Works on a copy and leaves the caller's options alone. compose_on generates with the reduced
// copy and finishes with the original, which is how guitar and keyboard requests still reach the
// later stages.
GenerationOptions band_options(const GenerationOptions& options) {
  GenerationOptions band = options;
  band.guitar.reset();
  // The lock goes together with the guitar request; a lock left behind would ask generation to
  // keep a part that these options no longer contain.
  band.track_locks[kGuitarPlayer] = 0;
  // The value bytes of the keys controls stay; only their presence goes.
  PlayerControls& keys = band.player_controls[kKeysPlayer];
  keys = {};
  band.seed_offsets[kKeysPlayer] = 0;
  band.track_locks[kKeysPlayer] = 0;
  band.touch_modes[kKeysPlayer] = 1;
  band.keyboard.reset();
  return band;
}

namespace {

// The band of `song` performed as `performance`, each song checked (and its
// bars mapped) once, by `song_once` and `performed_once`.
Result<Accompaniment, std::string> compose_on(const sequencer::Song& song,
                                              const sequencer::PerformanceSequence& sequence,
                                              const sequencer::CompiledPerformance& performance, StyleManifest manifest,
                                              const GenerationOptions& options,
                                              const std::optional<Accompaniment>& previous, SongCheckOnce& song_once,
                                              SongCheckOnce& performed_once) {
  // Compared by address, not by content: the check objects answer for the very songs passed in,
  // and a check of another song would vouch for the wrong bars.
  assert(&song_once.song() == &song && &performed_once.song() == &performance.song);
  // 1. The meter, unless a chart meter policy adapts it.
  const rhythm::TimeSignature meter = performance.song.time_signature;
  // The match is exact on both numbers, so a style listing only 3/4 refuses a 6/8 song although
  // the bars are equally long. With a chart meter policy set, the list is not consulted.
  if (!options.chart_meter) {
    const auto& meters = manifest.supportedTimeSignatures;
    const bool listed = std::any_of(meters.begin(), meters.end(), [&](const rhythm::TimeSignature& m) {
      return m.numerator == meter.numerator && m.denominator == meter.denominator;
    });
    if (!listed) {
      return std::unexpected("Style '" + manifest.metadata.displayName + "' does not support " +
                             std::to_string(meter.numerator) + "/" + std::to_string(meter.denominator) +
                             ". Your source and chart are retained. Choose a compatible style or edit the chart "
                             "meter before generating.");
    }
  }
  // 2. A registry of this call only.
  const std::string style_id = manifest.id;
  StyleRegistry registry;
  // The manifest is moved away here, so style_id had to be copied before this line. From now on
  // the style is read back through the registry.
  if (auto registered = registry.register_manifest(std::move(manifest)); !registered) {
    return std::unexpected(message(registered.error()));
  }
  // Looks the style up again at each call. Registration has succeeded by now, so a miss would be a
  // broken invariant, not bad input, and is handled by a check instead of an error result. The
  // reference depends on the local registry.
  const auto registered_style = [&]() -> const StyleManifest& {
    auto found = registry.lookup(style_id);
    QZ_CHECK(found.has_value(), "registered generation style");
    return **found;
  };
  // 3. The previous plan.
  std::optional<Accompaniment> previous_plan;
  // Two forms of the earlier accompaniment are in use from here: the prepared one feeds the
  // generation roads, while the caller's untouched one goes to finish_band at the end.
  if (previous) {
    auto prepared = prepare_previous_plan(*previous);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    previous_plan = std::move(*prepared);
  }
  // 4. and 5. Band options and the views without played controls.
  const GenerationOptions band = band_options(options);
  // The optional is declared outside the view because the view may refer into it; both have to
  // last until the roads have run.
  std::optional<sequencer::Song> song_copy;
  const sequencer::Song& song_view = without_instructions(song, song_copy);
  std::optional<sequencer::Song> performed_copy;
  const sequencer::Song& performed_view = without_instructions(performance.song, performed_copy);
  // The performed song, checked once for the road that reads it as it is
  // and for the guitar assembly.
  SongCheckOnce* road_check = &performed_view == &performance.song ? &performed_once : nullptr;
  // Without its played controls the performed song is a copy of the checked
  // one made without them, so checked with it (the copy is the same song
  // the view reads, written again).
  std::optional<SongCheckOnce> copy_check;
  // A null road_check means the view is the stripped copy, so performed_copy is filled and can be
  // dereferenced below.
  if (road_check == nullptr) {
    // A failed check is not reported at this point. road_check then stays null and the road is
    // called without a shared check.
    if (auto metered = performed_once.metered()) {
      copy_check.emplace(MeteredSong::without_controls(**metered, *performed_copy));
      road_check = &*copy_check;
    }
  }

  // 6. Dispatch; the first matching road wins.
  const auto compatibility_road = [&]() -> Result<Accompaniment, AccompanimentError> {
    // Whether an earlier plan exists picks the generator; both get the stripped song and the
    // reduced options.
    if (!previous_plan) return generate_without_previous_plan(performed_view, style_id, band, registry, road_check);
    return generate_with_previous_plan(performed_view, style_id, band, *previous_plan, registry, road_check);
  };
  // The chart song, checked once for the slow-practice road and the band
  // finish.
  const auto slow_practice_road = [&]() -> Result<Accompaniment, AccompanimentError> {
    // Without played controls the road reads the songs as they are, so it
    // takes the caller's performance and shares both songs' checks.
    if (&song_view == &song && road_check == &performed_once) {
      // The settings map needs the section ids that are really played, so the sequence is first
      // resolved against the song.
      const sequencer::PerformanceSequence effective = sequencer::Song::effective_sequence(sequence, song);
      return plan::build_section_plan(
          song_once, performance, *road_check,
          section_settings_for_sequence(effective.steps, registered_style().id, registered_style(), band),
          previous_plan, SectionPlanMode::SlowPractice);
    }
    // At least one song was replaced by its stripped copy, so the caller's performance and checks
    // no longer both describe what the road reads. It gets the song view and the sequence instead.
    return arrange_sections_with_previous(song_view, sequence, registered_style(), band, previous_plan);
  };
  Result<Accompaniment, AccompanimentError> plan = [&]() -> Result<Accompaniment, AccompanimentError> {
    // The order of these tests is the priority. If both a chart meter and slow practice are set,
    // the chart road runs and slow practice is not examined here.
    if (band.chart_meter) {
      const sequencer::PerformanceSequence effective = sequencer::Song::effective_sequence(sequence, song_view);
      return plan::build_section_plan(
          song_view, sequence, section_settings_for_sequence(effective.steps, style_id, registered_style(), band),
          previous_plan, SectionPlanMode::Chart);
    }
    if (band.slow_practice.on()) return slow_practice_road();
    // Covers options with slow practice switched off. If bass or drums are locked and the earlier
    // plan was made for slow practice, that road is kept; without an earlier plan, or with one of
    // another sort, the compatibility road runs.
    if (band.locked(kBassPlayer) || band.locked(kDrumsPlayer)) {
      if (previous_plan && Accompaniment::uses_slow_practice(*previous_plan)) return slow_practice_road();
    }
    return compatibility_road();
  }();
  // 7.
  if (!plan) return fail(plan.error());

  // 8. Finish with the caller's options and the caller's previous accompaniment.
  auto finishing_style = registry.lookup(style_id);
  if (!finishing_style) return std::unexpected(message(finishing_style.error()));
  SectionSettings band_settings;
  band_settings.style_id = style_id;
  band_settings.style_manifest = **finishing_style;
  // These are the full options, not the reduced copy, so guitar and keyboard requests come back
  // into play from here on.
  band_settings.generation_options = options;
  // With an empty map, settings_of falls back to the band settings for each section, giving the
  // whole performance one style and one set of options.
  const std::map<std::string, SectionSettings> no_sections;
  // The original songs are passed, not the stripped views, because finish_band searches the
  // performed song for played bass, drum and comping instructions.
  return finish_band(song, performance, band_settings, no_sections, previous ? &*previous : nullptr, std::move(*plan),
                     &performed_once, &song_once);
}

}  // namespace

Result<Accompaniment, std::string> compose_band(const sequencer::Song& song,
                                                const sequencer::PerformanceSequence& sequence,
                                                const sequencer::CompiledPerformance& performance,
                                                StyleManifest manifest, const GenerationOptions& options,
                                                const std::optional<Accompaniment>& previous) {
  // The performance may be of another song: each is checked at its first use.
  SongCheckOnce song_once(song);
  SongCheckOnce performed_once(performance.song);
  return compose_on(song, sequence, performance, std::move(manifest), options, previous, song_once, performed_once);
}

// Reuses the bar maps already held by the checked performance. A failure to obtain the performed
// song's map is returned before generation starts, whereas the other overload meets such errors at
// first use.
Result<Accompaniment, std::string> compose_band(const CheckedPerformance& performance,
                                                const sequencer::PerformanceSequence& sequence, StyleManifest manifest,
                                                const GenerationOptions& options,
                                                const std::optional<Accompaniment>& previous) {
  // Both songs were checked by the compile, the song keeping its map.
  SongCheckOnce song_once(performance.metered_song());
  auto performed = performance.metered_performed();
  if (!performed) return fail(performed.error());
  SongCheckOnce performed_once(std::move(*performed));
  return compose_on(performance.song().song(), sequence, performance.performance(), std::move(manifest), options,
                    previous, song_once, performed_once);
}

// Chooses by the rhythm capture: without one the earlier plan only has its guitar stripped, with
// one its bass and drum events also have to be taken back from the capture.
Result<Accompaniment, std::string> prepare_previous_plan(const Accompaniment& previous) {
  if (!previous.rhythm_capture) return strip_guitar_from_previous_plan(previous);
  auto prepared = prepare_previous_plan_with_rhythm(previous);
  if (!prepared) return fail(prepared.error());
  return std::move(*prepared);
}

// After played controls were applied, the plan's own bass and drum events are the controlled ones.
// Replacing them with the capture's source events keeps a new generation from building on events
// already altered by the controls.
Result<Accompaniment, AccompanimentError> prepare_previous_plan_with_rhythm(const Accompaniment& previous) {
  if (auto valid = Accompaniment::validate(previous); !valid) return std::unexpected(valid.error());
  Accompaniment copy = Accompaniment::ordinary_copy(previous);
  if (previous.rhythm_capture) {
    copy.bass_events = previous.rhythm_capture->source.bass_events;
    copy.drum_events = previous.rhythm_capture->source.drum_events;
  }
  // The second check is needed because the copy now joins events from the capture with the rest of
  // the plan, a combination the first check did not see.
  if (auto valid = Accompaniment::validate(copy); !valid) return std::unexpected(valid.error());
  return copy;
}

// Gives each distinct section id the same style and options. Steps A, B, A yield two entries, and
// an empty sequence yields an empty map.
std::map<std::string, SectionSettings> section_settings_for_sequence(std::span<const sequencer::SequenceStep> steps,
                                                                     std::string_view style_id,
                                                                     const StyleManifest& manifest,
                                                                     const GenerationOptions& band_options) {
  std::map<std::string, SectionSettings> map;
  for (const sequencer::SequenceStep& step : steps) {
    // Of repeated ids the last step's entry stands (all entries are equal).
    map.insert_or_assign(step.section_id, SectionSettings{std::string(style_id), manifest, band_options});
  }
  return map;
}

Result<Accompaniment, AccompanimentError> arrange_sections_with_previous(const sequencer::Song& song,
                                                                         const sequencer::PerformanceSequence& sequence,
                                                                         const StyleManifest& manifest,
                                                                         const GenerationOptions& band_options,
                                                                         const std::optional<Accompaniment>& previous) {
  // The resolved sequence serves only to collect section ids for the settings; the plan builder
  // receives the sequence as the caller gave it.
  const sequencer::PerformanceSequence effective = sequencer::Song::effective_sequence(sequence, song);
  return plan::build_section_plan(song, sequence,
                                  section_settings_for_sequence(effective.steps, manifest.id, manifest, band_options),
                                  previous, SectionPlanMode::SlowPractice);
}

// For callers that hold a sequence but no compiled performance. No checks are handed on, so the
// other overload makes its own for the song.
Result<Accompaniment, std::string> finish_band(const sequencer::Song& song,
                                               const sequencer::PerformanceSequence& sequence,
                                               const SectionSettings& band,
                                               const std::map<std::string, SectionSettings>& sections,
                                               const Accompaniment* previous, Accompaniment plan) {
  // 1.
  auto compiled = sequencer::Song::compile_performance(song, sequence);
  if (!compiled) return std::unexpected(sequencer::message(compiled.error()));
  return finish_band(song, *compiled, band, sections, previous, std::move(plan));
}

Result<Accompaniment, std::string> finish_band(const sequencer::Song& song,
                                               const sequencer::CompiledPerformance& performance,
                                               const SectionSettings& band,
                                               const std::map<std::string, SectionSettings>& sections,
                                               const Accompaniment* previous, Accompaniment plan,
                                               SongCheckOnce* performed_check, SongCheckOnce* song_check) {
  const sequencer::Song& performed = performance.song;

  // 2. Played bass and drum controls.
  const bool played_bass = has_part(performed, sequencer::InstructionPart::Bass);
  // Comping is not part of this test: it alone does not start the rhythm controls and matters only
  // later, for the guitar.
  const bool played_drums = has_part(performed, sequencer::InstructionPart::Drums);
  if (played_bass || played_drums) {
    std::vector<Accompaniment> plans;
    // The pieces serve only to work out the hand limits and the need for a drum kit; the controls
    // are later applied to the whole plan. A plan without occurrences is treated as one piece.
    if (!plan.occurrences.empty()) {
      auto split = per_section_plans(plan);
      if (!split) return std::unexpected(std::move(split.error()));
      plans = std::move(*split);
    } else {
      // Copied, not moved, since the whole plan is still needed for the controls below.
      plans.push_back(plan);
    }
    std::optional<BassHandLimits> limits;
    if (played_bass) {
      auto walked = played_bass_hand_limits(plans);
      if (!walked) return std::unexpected(std::move(walked.error()));
      // May still be empty after a successful walk, for instance when each piece has synth bass.
      // The fretboard limits in controls then keep their default.
      limits = *walked;
    }
    RhythmControls controls;
    if (played_drums && needs_drum_kit(plans)) {
      controls.drum_kit = DrumKitProfile::default_profile();
    }
    controls.tempo_ceiling = performed.tempo_bpm;
    controls.preparation_ms = kPlayedPreparationMs;
    if (limits) controls.fretboard_limits = limits->limits;
    auto controlled = apply_played_rhythm_controls(plan, performance, controls);
    if (!controlled) return std::unexpected(message(controlled.error()));
    plan = std::move(*controlled);
  }
  // 3.
  const bool comping = has_part(performed, sequencer::InstructionPart::Comping);
  // 4.
  if (performance.occurrences.empty() && band.generation_options.guitar) {
    // guitar_requested looks at occurrences and would answer no here, so without this return the
    // requested guitar would vanish without a message.
    return std::unexpected(std::string(kGuitarWithoutSection));
  }
  // The song as the keyboard and the guitar read it, checked once for both.
  std::optional<SongCheckOnce> own_check;
  // Without a caller's check, one is made in the local optional, which keeps it alive through the
  // guitar and keyboard stages.
  if (song_check == nullptr) song_check = &own_check.emplace(song);
  assert(&song_check->song() == &song);
  SongCheckOnce& once = *song_check;
  // 5.
  // The plan is handed over, not copied, when no guitar is asked for: only
  // the guitar's road reads it after the answer.
  auto answer = guitar_requested(performance, band, sections)
                    ? Result<GuitarLockAnswer, std::string>{GuitarNeeded{}}
                    : check_guitar_lock(performance, band, sections, previous, std::move(plan));
  if (!answer) return std::unexpected(std::move(answer.error()));
  // Past this branch the plan has not been moved from. check_guitar_lock runs only when no guitar
  // is asked for and repeats that same test, so GuitarNeeded can come only from the other arm,
  // which leaves the plan alone.
  if (auto* ready = std::get_if<Accompaniment>(&*answer)) {
    return finalize_keyboard(once, performance, band, sections, previous, std::move(*ready));
  }
  // 6. and 7.
  SourceClocks clocks;
  // Both clock objects are passed on by pointer: the first to capture and then finish, the second
  // to finish and then the keyboard. They must outlive those calls, and the calls must keep their
  // order.
  GuitarCaptureClocks guitar_clocks;
  auto captured = guitar_capture::capture_band_guitar(once, performance, band, sections, comping, previous, &clocks);
  if (!captured) return std::unexpected(std::move(captured.error()));
  auto finished = guitar_finish::finish_guitar(GuitarFinishInput{performance, band, sections, comping,
                                                                 std::move(*captured), previous, std::move(plan),
                                                                 &clocks, performed_check, &guitar_clocks});
  if (!finished) return std::unexpected(std::move(finished.error()));
  // 8.
  return finalize_keyboard(once, performance, band, sections, previous, std::move(*finished), &guitar_clocks);
}

// Controls the plan's bass and drums together. If preparation yields no capture, the plan is
// returned as it came, with its schema version unchanged.
Result<Accompaniment, RhythmControlError> apply_played_rhythm_controls(
    const Accompaniment& plan, const sequencer::CompiledPerformance& performance, const RhythmControls& controls) {
  auto prepared = rhythm_controls::prepare_from_capture(performance.song, plan, controls);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  if (!prepared->capture) return plan;
  Accompaniment controlled = plan;
  controlled.bass_events = std::move(prepared->admission.bass_events);
  controlled.drum_events = std::move(prepared->admission.drum_events);
  controlled.rhythm_capture = std::move(*prepared->capture);
  // A chart meter capture raises the version from 5 to 6, so this must be read from the plan being
  // returned.
  const std::uint32_t version = controlled.chart_meter_capture ? 6 : 5;
  // With a keyboard capture the number goes into that capture's field for the plan version, and
  // the top-level schema_version is left as it is. Writing both would overwrite the version set
  // for the keyboard plan.
  if (controlled.keyboard_capture) {
    controlled.keyboard_capture->plan_schema_version = version;
  } else {
    controlled.schema_version = version;
  }
  // Checked last, after events, capture and version are all in place, since they have to agree
  // with each other.
  if (auto valid = Accompaniment::validate(controlled); !valid) {
    return std::unexpected(RhythmControlError::source(message(valid.error())));
  }
  return controlled;
}

Result<std::vector<Accompaniment>, std::string> per_section_plans(const Accompaniment& plan) {
  // One plan per section, at its first occurrence.
  return section_plan::collect_part_segments(plan);
}

// Finds one hand for all pieces. With finger bass first, then acoustic with other limits, then
// finger again, the acoustic hand is stored second and stays. The result is empty if there are no
// pieces or all are synth.
Result<std::optional<BassHandLimits>, std::string> played_bass_hand_limits(const std::vector<Accompaniment>& plans) {
  const PlayabilityLimits table = played_bass_limits();
  std::optional<BassHandLimits> stored;
  for (const Accompaniment& p : plans) {
    const BassKind kind = bass_kind_of(p);
    // Runs before synth is skipped, so an error found in a synth section's events still ends the
    // walk.
    auto hand = playability::bass_hand_limits(kind, p.bass_events, table);
    if (!hand) return std::unexpected(message(hand.error()));
    if (kind == BassKind::Synth) continue;
    if (!stored) {
      stored = *hand;
      continue;
    }
    // Compared against the stored hand before any replacement, so a mix of picked and fingered
    // sections is refused whichever comes first.
    if (stored->pick != hand->pick) return std::unexpected(std::string(kFingerPickChange));
    const bool same = stored->limits == hand->limits && stored->mode == hand->mode;
    // An acoustic section's tighter hand wins; other kinds keep the first.
    if (!same && kind == BassKind::Acoustic) stored = *hand;
  }
  return stored;
}

// One piece is enough to require the kit, and a piece without a timbre counts as needing it.
// Variants 4 and 4 give false, 4 and a missing timbre give true, and an empty list gives false.
bool needs_drum_kit(const std::vector<Accompaniment>& plans) {
  return std::any_of(plans.begin(), plans.end(),
                     [](const Accompaniment& p) { return !p.timbre || p.timbre->drums.variant != kKitFreeDrumTimbre; });
}

Result<GuitarLockAnswer, std::string> check_guitar_lock(const sequencer::CompiledPerformance& performance,
                                                        const SectionSettings& band,
                                                        const std::map<std::string, SectionSettings>& sections,
                                                        const Accompaniment* previous, Accompaniment plan) {
  const auto& occurrences = performance.occurrences;
  const bool requested = guitar_requested(performance, band, sections);
  const bool locked = std::any_of(occurrences.begin(), occurrences.end(), [&](const SectionOccurrence& o) {
    // The lock is read per occurring section through the same fallback as the guitar request, so a
    // lock in the band settings counts for sections without their own entry.
    return settings_of(sections, band, o.section_id).generation_options.track_locks[kGuitarPlayer] == 1;
  });
  // Tested before the lock: a locked guitar in one section is accepted here as long as some
  // occurring section asks for a guitar.
  if (requested) return GuitarLockAnswer{GuitarNeeded{}};
  if (locked) return std::unexpected(std::string(kGuitarLockWithoutGuitar));
  // Only an earlier accompaniment with sampled seeds has sources to compare the new plan against;
  // otherwise the plan passes straight through.
  if (previous != nullptr && previous->sampled_seeds) {
    if (auto checked = sampled::check_locked_sampled_sources(plan, previous); !checked) return fail(checked.error());
  }
  // Ownership of the plan goes back to the caller inside the answer, so on this path the caller
  // continues with the returned plan, not the one it passed in.
  return GuitarLockAnswer{std::move(plan)};
}

Result<Accompaniment, std::string> finalize_keyboard(const sequencer::Song& song,
                                                     const sequencer::CompiledPerformance& performance,
                                                     const SectionSettings& band,
                                                     const std::map<std::string, SectionSettings>& sections,
                                                     const Accompaniment* previous, Accompaniment plan) {
  // Wraps the song in a check of its own that lasts for this call, for callers with none to share.
  SongCheckOnce once(song);
  return finalize_keyboard(once, performance, band, sections, previous, std::move(plan));
}

// Both ways out of finish_band, with and without guitar, end here. Clocks are passed only after
// the guitar stage has run.
Result<Accompaniment, std::string> finalize_keyboard(SongCheckOnce& song,
                                                     const sequencer::CompiledPerformance& performance,
                                                     const SectionSettings& band,
                                                     const std::map<std::string, SectionSettings>& sections,
                                                     const Accompaniment* previous, Accompaniment plan,
                                                     const GuitarCaptureClocks* clocks) {
  auto built = KeyboardPart::build_for_section(song, performance, band, sections, previous, std::move(plan), clocks);
  if (!built) return fail(built.error());
  return std::move(*built);
}

}  // namespace qz::arranger::compose
