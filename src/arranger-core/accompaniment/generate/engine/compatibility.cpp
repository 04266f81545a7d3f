/*
 * Turns a song, a style and options into a validated plan of bass and drum events, or returns the
 * first error met. The `compose` entry points look the style up, check tempo and meter, bind the
 * style, call `compatibility::generate` and hand the plan to the meter adapter. `generate` refuses
 * what it cannot play, checks the song, sorts its chords and has both parts composed in one pass.
 * With ALT TIME set it goes through `generate_alt`, which calls `generate` again on the rescaled
 * song and maps the events back to the chart's ticks. Errors travel as `Result` values, so the
 * order of the checks decides which message a caller sees.
 */
#include "arranger-core/accompaniment/generate/engine/compatibility.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "arranger-core/accompaniment/generate/engine/alt_time.hpp"
#include "arranger-core/accompaniment/generate/engine/locked_clock.hpp"
#include "arranger-core/accompaniment/generate/engine/meter_adapter.hpp"
#include "arranger-core/accompaniment/generate/engine/policy_parts.hpp"
#include "arranger-core/playability/limits/limits.hpp"
#include "base/text.hpp"
#include "base/try.hpp"
#include "harmony-core/chord/chord_symbol.hpp"

namespace qz::arranger {
namespace {

// Divided by the mode's tempo factor before use, which puts it on the chart's own clock: a factor
// of 0.5 doubles the ceiling.
constexpr float kAltRecheckCeiling = sequencer::SongLimits::kMaxTempo;

// Looks at bass and drums alone. Locks on keys or guitar are refused separately in `generate`.
bool any_lock(const GenerationOptions& options) { return options.locked(kBassPlayer) || options.locked(kDrumsPlayer); }

// Tells catalog styles from open ones. The answer decides whether ALT TIME parts are checked
// again, whether an all-"N.C." chart is accepted, and which silence notice is written.
bool catalog_recipe(const StyleManifest& manifest) { return manifest.catalogRecipe.has_value(); }

// Trims ASCII whitespace at both ends, then wants exactly four characters with both dots. " n.C. "
// passes as "n.C."; "NC" fails on its length.
bool is_no_chord_label(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  // Empty or blank text ends here. Going on would call `substr` with `npos` as its start, which
  // throws.
  if (first == std::string_view::npos) return false;
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  const std::string_view t = text.substr(first, last - first + 1);
  if (t.size() != 4) return false;
  // Folds A to Z by hand, so the result does not depend on the locale.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(t[0]) == 'n' && t[1] == '.' && lower(t[2]) == 'c' && t[3] == '.';
}

// The ALT TIME path: compose on the rescaled song, map back, and re-check
// the catalog parts on the chart's own clock.
Result<Accompaniment, AccompanimentError> generate_alt(const sequencer::Song& song, const GenerationStyle& style,
                                                       const GenerationOptions& options, std::uint8_t silent_sections,
                                                       float tempo_scale) {
  // Validation works on a copy, which leaves the caller's options as they were. It runs before the
  // lock test, so invalid options are reported ahead of a lock.
  GenerationOptions checked = options;
  if (auto valid = GenerationOptions::validate(checked); !valid) return std::unexpected(valid.error());
  // Must stay ahead of `apply_alt_time`: a locked request then gets this message even when the
  // song could not be rescaled.
  if (any_lock(options)) {
    return std::unexpected(AccompanimentError::locked_accompaniment_incompatible(
        "ALT TIME recomposes the metrical clock; unlock tracks before changing its interpretation"));
  }
  const std::uint8_t mode = options.scaled_source;
  auto scaled = alt_time::apply_alt_time(mode, song);
  if (!scaled) return std::unexpected(scaled.error());
  // ALT TIME is switched off for the nested call. With the mode still set, `generate` would come
  // straight back here and recurse without end.
  GenerationOptions plain = options;
  plain.scaled_source = alt_time::kOff;
  const float factor = alt_time::tempo_factor(mode);
  // The factor goes into the tempo scale so the style's maximum follows the rescaled clock: a
  // maximum of 200 with a factor of 0.5 gives the composers a ceiling of at most 100. No previous
  // plan is passed, since locks were refused above.
  auto plan = compatibility::generate(*scaled, style, plain, std::nullopt, silent_sections, tempo_scale * factor);
  if (!plan) return std::unexpected(plan.error());
  auto mapped = compatibility::check_chart_alt(mode, song, std::move(*plan));
  if (!mapped) return std::unexpected(mapped.error());
  // The nested call composed against the scaled clock, so catalog parts are measured again here
  // with the mapped ticks, the unscaled song and a ceiling in chart tempo.
  if (catalog_recipe(style.manifest)) {
    const float by_factor = kAltRecheckCeiling / factor;
    // A NaN maximum needs its own branch. `std::min` with NaN as its first argument returns that
    // NaN, because the comparison is false.
    const float ceiling =
        std::isnan(style.manifest.maximumBpm) ? by_factor : std::min(style.manifest.maximumBpm, by_factor);
    if (auto bass = limits::check_bass_playability(limits::kBassRecoveryMs, limits::kBassMaxLeap, song,
                                                   mapped->bass_events, ceiling);
        !bass) {
      return std::unexpected(bass.error());
    }
    if (auto drums = limits::drummer_recovery(limits::kHandRecoveryMs, limits::kFootRecoveryMs, song,
                                              mapped->drum_events, ceiling);
        !drums) {
      return std::unexpected(drums.error());
    }
  }
  // The nested plan still records ALT TIME as off. The requested mode is written back here, and
  // the plan is validated once more because it changed after `check_chart_alt` validated it.
  mapped->generation_options.scaled_source = mode;
  if (auto valid = Accompaniment::validate(*mapped); !valid) return std::unexpected(valid.error());
  return std::move(*mapped);
}

}  // namespace

namespace compose {

Result<void, AccompanimentError> check_song_against_style(const sequencer::Song& song, const StyleManifest& manifest) {
  const float tempo = song.tempo_bpm;
  // Written as a negated "in range" test so that a NaN tempo, or a NaN bound, is refused:
  // comparisons with NaN are false. Both ends are inclusive, so a 60 to 140 style takes 60 and
  // 140.
  if (!(std::isfinite(tempo) && tempo >= manifest.minimumBpm && tempo <= manifest.maximumBpm)) {
    return AccompanimentError::refuse_options(
        "style `" + manifest.id + "` supports " + qz::base::fixed(manifest.minimumBpm, 1) +
        "..=" + qz::base::fixed(manifest.maximumBpm, 1) + " BPM, not " + qz::base::fixed(tempo, 1) + " BPM");
  }
  const auto& meters = manifest.supportedTimeSignatures;
  // Numerator and denominator must both match, so 6/8 does not count as 3/4 although the bars are
  // equally long. An empty list refuses every song.
  const bool listed = std::any_of(meters.begin(), meters.end(), [&](const rhythm::TimeSignature& m) {
    return m.numerator == song.time_signature.numerator && m.denominator == song.time_signature.denominator;
  });
  if (!listed) {
    return AccompanimentError::refuse_options("style `" + manifest.id + "` does not support " +
                                              std::to_string(song.time_signature.numerator) + "/" +
                                              std::to_string(song.time_signature.denominator));
  }
  return {};
}

// Copies the id and the manifest, so the bound style does not depend on the registry entry staying
// alive. The id comes separately from the manifest: the registry path passes the caller's text,
// `generate_with_checks` passes `manifest.id`.
GenerationStyle bind_generation_style(std::string_view style_id, const StyleManifest& manifest) {
  GenerationStyle style;
  style.style_id = std::string(style_id);
  style.manifest = manifest;
  // An open style takes the family its text names, else the first family.
  style.genre_family = manifest.catalogRecipe ? family(*manifest.catalogRecipe)
                                              : genre_family_from_text(style_id).value_or(GenreFamily::Rock);
  return style;
}

namespace {

// Common body of both `compose` entry points. Lookup comes before the tempo and meter check, so an
// unknown style is reported even for a song that would not fit it.
Result<Accompaniment, AccompanimentError> generate_from_registry(const sequencer::Song& song, std::string_view style_id,
                                                                 const GenerationOptions& options,
                                                                 const std::optional<Accompaniment>& previous,
                                                                 const StyleRegistry& registry, SongCheckOnce* once) {
  auto found = registry.lookup(style_id);
  if (!found) return std::unexpected(AccompanimentError(found.error()));
  const StyleManifest& manifest = **found;
  if (auto fits = check_song_against_style(song, manifest); !fits) return std::unexpected(fits.error());
  const GenerationStyle style = bind_generation_style(style_id, manifest);
  // The plan at the ceiling tempo composes with the plan's own options, locks
  // cleared: where those are these options, its parts are these parts.
  policy_parts::ComposedParts composed;
  GenerationOptions reference = options;
  auto validated = GenerationOptions::validate(reference);
  if (validated) validated->track_locks = {};
  // Reuse needs the validated, lock-free options to equal the caller's exactly. A bass lock, for
  // example, is cleared in the copy, the two differ, and `reuse` stays null.
  policy_parts::ComposedParts* reuse = validated && *validated == options ? &composed : nullptr;
  // Zero silent sections makes a chart without usable chords an error here, apart from the
  // all-"N.C." case; a scale of 1.0 leaves the style's maximum as it is.
  auto plan = compatibility::generate(song, style, options, previous, 0, 1.0f, once, reuse);
  if (!plan) return std::unexpected(plan.error());
  // Only success or failure is read from `finished`. The plan returned below is the same object
  // that was handed to the adapter.
  auto finished = meter_adapter::generate_phase_aware(song, *plan, manifest, reuse);
  // Held parts no composition at the ceiling took go back as spare storage
  // for the next.
  if (composed.bass) policy_parts::give_back(policy_parts::HeldPart::Bass, std::move(*composed.bass));
  if (composed.drums) policy_parts::give_back(policy_parts::HeldPart::Drums, std::move(*composed.drums));
  // Tested after the storage has been given back, so a failing adapter does not keep the held
  // parts.
  if (!finished) return std::unexpected(finished.error());
  return std::move(*plan);
}

}  // namespace

Result<Accompaniment, AccompanimentError> generate_without_previous_plan(const sequencer::Song& song,
                                                                         std::string_view style_id,
                                                                         const GenerationOptions& options,
                                                                         const StyleRegistry& registry,
                                                                         SongCheckOnce* once) {
  // Refused before the style lookup, with a message naming the call to use. Callers that go to
  // `compatibility::generate` directly meet its own lock check instead.
  if (any_lock(options)) {
    return AccompanimentError::refuse_options(
        "track locks require regenerate_accompaniment_for_style and a previous plan");
  }
  return generate_from_registry(song, style_id, options, std::nullopt, registry, once);
}

Result<Accompaniment, AccompanimentError> generate_with_previous_plan(
    const sequencer::Song& song, std::string_view style_id, const GenerationOptions& options,
    const Accompaniment& previous, const StyleRegistry& registry, SongCheckOnce* once) {
  // Passing the plan as an optional makes a copy of it for the length of the call.
  return generate_from_registry(song, style_id, options, previous, registry, once);
}

}  // namespace compose

namespace compatibility {

Result<Accompaniment, AccompanimentError> generate_with_checks(const sequencer::Song& song,
                                                               const StyleManifest& manifest,
                                                               const GenerationOptions& options,
                                                               const std::optional<Accompaniment>& previous) {
  if (auto fits = compose::check_song_against_style(song, manifest); !fits) return std::unexpected(fits.error());
  // Passing 1 for the silent sections turns a chart without supported harmony into a silent bass
  // with a notice instead of an error. The meter adapter is not run on this path.
  return generate(song, compose::bind_generation_style(manifest.id, manifest), options, previous, 1, 1.0f);
}

Result<Accompaniment, AccompanimentError> generate_with_checks(const limits::CheckedSong& checked,
                                                               const StyleManifest& manifest,
                                                               const GenerationOptions& options,
                                                               const std::optional<Accompaniment>& previous) {
  // The song must be taken from `checked` itself: `generate` asserts that `once` refers to the
  // very same object, not to an equal copy.
  const sequencer::Song& song = checked.song();
  if (auto fits = compose::check_song_against_style(song, manifest); !fits) return std::unexpected(fits.error());
  SongCheckOnce once(checked);
  return generate(song, compose::bind_generation_style(manifest.id, manifest), options, previous, 1, 1.0f, &once);
}

Result<Accompaniment, AccompanimentError> generate(const sequencer::Song& song, const GenerationStyle& style,
                                                   const GenerationOptions& options,
                                                   const std::optional<Accompaniment>& previous,
                                                   std::uint8_t silent_sections, float tempo_scale, SongCheckOnce* once,
                                                   policy_parts::ComposedParts* composed) {
  // A chart pulse captured in the previous plan is refused even when nothing is locked; keyboard
  // and guitar captures below follow the same rule.
  if (option_codes::chart_meter_policy(options) != option_codes::kNoChartPulse ||
      (previous && previous->chart_meter_capture)) {
    return AccompanimentError::refuse_options("chart pulse generation requires its explicit captured source adapter");
  }
  const char* slow = "slow-practice generation requires the explicit source-aware adapter";
  if (options.slow_practice.on()) return AccompanimentError::refuse_options(slow);
  // Slow practice in the previous plan matters only when a bass or drums lock would carry a part
  // over from it. Without a lock, that plan does not block a fresh one.
  if (any_lock(options) && previous && Accompaniment::uses_slow_practice(*previous)) {
    return AccompanimentError::refuse_options(slow);
  }
  // A lock on keys is enough to refuse, even with the keyboard mode disabled. Guitar is treated
  // alike below.
  if (option_codes::keyboard_mode(options) != option_codes::kKeyboardDisabled || options.locked(kKeysPlayer) ||
      (previous && previous->keyboard_capture)) {
    return AccompanimentError::refuse_options("keyboard requires explicit shared planner/source composition");
  }
  if (options.guitar || options.locked(kGuitarPlayer) || (previous && previous->guitar_capture)) {
    return AccompanimentError::refuse_options("guitar requires explicit shared planner/source composition");
  }
  // The one check of the song; the parts' composers take it as checked.
  const auto check = [&]() -> Result<limits::CheckedSong, AccompanimentError> {
    if (once == nullptr) return limits::CheckedSong::check(song);
    // Compares addresses. A check made for another song object would vouch for the wrong data,
    // even if the contents were equal.
    assert(&once->song() == &song);
    QZ_TRY_ASSIGN(const limits::CheckedSong* checked, once->checked());
    return *checked;
  };
  QZ_TRY_ASSIGN(const limits::CheckedSong checked_song, check());
  // Comes after the song check, so a malformed song is reported as such before its meter map is
  // refused.
  if (!song.meter_points.empty() || !song.playback_instructions.empty()) {
    return std::unexpected(AccompanimentError::invalid_song_model(
        "meter maps and playback instructions require a meter-aware generation adapter; this compatibility "
        "generator cannot discard musical timing"));
  }
  // Branches off before the previous plan is looked at, so that plan is neither validated nor
  // compared in ALT TIME.
  if (options.scaled_source != alt_time::kOff) return generate_alt(song, style, options, silent_sections, tempo_scale);

  GenerationOptions checked = options;
  auto validated = GenerationOptions::validate(checked);
  if (!validated) return std::unexpected(validated.error());

  // The feel: the style's own unless the options name one (then unswung).
  StyleManifest engine_style = style.manifest;
  // Changes the local copy alone. Harmony check and composers read `engine_style`, while the
  // finished plan stores `style.manifest` unchanged and shows the chosen feel in its options.
  if (options.feel) {
    engine_style.engine.grooveFeel = options.feel;
    engine_style.engine.swing = 0.0f;
  }
  auto harmony = check_supported_harmony(song, engine_style, silent_sections);
  if (!harmony) return std::unexpected(harmony.error());

  // A previous plan is validated even without locks, but its clock is compared only when a part is
  // to be kept: kept events hold ticks that fit just the song they were written for.
  if (previous) {
    if (auto valid = Accompaniment::validate(*previous); !valid) return std::unexpected(valid.error());
    if (any_lock(options) && !matches_locked_clock(song, *previous)) {
      return std::unexpected(AccompanimentError::locked_accompaniment_incompatible(
          "tempo, meter, resolution, and length must match the song"));
    }
  } else if (any_lock(options)) {
    // Reached by direct callers and `generate_with_checks`; the `compose` entry without a previous
    // plan has already refused.
    return AccompanimentError::refuse_options("track locks require a previous plan");
  }

  // The composers get this ceiling rather than the song's tempo. A style maximum of 160 at scale
  // 1.0 gives 160, at 0.5 gives 80, unless the hard cap is lower.
  const float ceiling = std::min(tempo_scale * style.manifest.maximumBpm, limits::kMaxTempoCeiling);
  // One pass over every supported chord: the composers play the whole song
  // whatever span they are given, so composing per section would repeat it.
  policy_parts::SectionRequest request;
  request.chord_indices = harmony->chord_indices;
  // With no usable chord the request still goes out, marked as having no bass, so that the drums
  // can be composed.
  request.no_bass = harmony->chord_indices.empty() ? 1 : 0;
  auto parts = policy_parts::check_lock_with_previous_plan(checked_song, engine_style, options, previous, request,
                                                           ceiling, composed);
  if (!parts) return std::unexpected(parts.error());

  Accompaniment plan;
  plan.schema_version = 1;
  // Tempo, meter, resolution and length are copied from the song as they stand. They form the
  // clock a later locked regeneration is held to.
  plan.tempo = song.tempo_bpm;
  plan.time_signature = song.time_signature;
  plan.ticks_per_quarter = song.ticks_per_quarter;
  plan.timeline_length = song.length_ticks;
  plan.style_id = style.style_id;
  plan.style_manifest = style.manifest;
  plan.timbre = style.manifest.timbre;
  plan.genre_family = style.genre_family;
  // Stores the options that validation returned, not the caller's raw ones.
  plan.generation_options = *validated;
  // Parts and notices are moved out, so `parts` and `harmony` must not be read for them after
  // this.
  plan.bass_events = std::move(parts->bass);
  plan.drum_events = std::move(parts->drums);
  plan.notices = std::move(harmony->notices);
  plan.sampled_performance_revision = policy_parts::sampled_performance_revision(style.manifest, previous, options);
  if (auto valid = Accompaniment::validate(plan); !valid) return std::unexpected(valid.error());
  return plan;
}

// Sorts chords into playable indices and notices by whether the symbol parses. It then decides if
// an empty result is a silent chart, an accepted "N.C." chart or an error.
Result<SupportedHarmony, AccompanimentError> check_supported_harmony(const sequencer::Song& song,
                                                                     const StyleManifest& style,
                                                                     std::uint8_t silent_sections) {
  SupportedHarmony result;
  // Both flags start false for a song without chords. Otherwise an empty chart would count as all
  // "N.C." and pass without an error for a catalog style.
  bool all_labelled = !song.chords.empty();
  bool all_no_chord = !song.chords.empty();
  for (std::size_t i = 0; i < song.chords.size(); ++i) {
    const sequencer::SongChord& chord = song.chords[i];
    const bool labelled = chord.quality == sequencer::kLabelledChordCode;
    all_labelled = all_labelled && labelled;
    // The text alone is not enough: the chord must also carry the labelled quality code.
    all_no_chord = all_no_chord && labelled && is_no_chord_label(chord.symbol);
    if (qz::harmony::ChordSymbol::parse(chord.symbol)) {
      result.chord_indices.push_back(i);
    } else {
      result.notices.push_back("chord " + chord.id + " (" + chord.symbol +
                               ") was retained in the song but omitted from generation");
    }
  }
  // When silence is allowed, a chart made up entirely of labelled chords is silent even if some
  // labels happen to parse as chord symbols.
  if (silent_sections != 0 && all_labelled) result.chord_indices.clear();
  all_no_chord = all_no_chord && catalog_recipe(style);
  // An all-"N.C." chart in a catalog style skips both the error and the section notice. Its chords
  // that did not parse keep their own notices.
  if (result.chord_indices.empty() && !all_no_chord) {
    if (silent_sections == 0) {
      return std::unexpected(
          AccompanimentError::invalid_song_model("at least one supported chord is required to generate accompaniment"));
    }
    result.notices.emplace_back(
        catalog_recipe(style)
            ? "This section has no supported harmony; bass stays silent while the written drum part continues."
            : "This section has no supported harmony; its legacy band part stays silent.");
  }
  // With zero silent sections this stays false even when the index list is empty, as for an
  // accepted "N.C." chart.
  result.silent = silent_sections != 0 && result.chord_indices.empty();
  return result;
}

Result<Accompaniment, AccompanimentError> check_chart_alt(std::uint8_t mode, const sequencer::Song& unscaled,
                                                          Accompaniment plan) {
  if (mode != alt_time::kOff && plan.chart_meter_capture) {
    return AccompanimentError::refuse_options("captured chart ALT requires an explicit scaled source clock");
  }
  // The rescaled song is thrown away; the call is made for its verdict, so a song the mode cannot
  // scale fails before an event is touched.
  if (auto scaled = alt_time::apply_alt_time(mode, unscaled); !scaled) return std::unexpected(scaled.error());
  for (std::vector<PartEvent>* events : {&plan.bass_events, &plan.drum_events}) {
    for (PartEvent& e : *events) {
      // Both new values are computed from the old pair before either is written. Assigning
      // `e.start` first would feed a mapped start into the length.
      const auto [start, length] = alt_time::map_event_span(mode, e.start, e.length, unscaled.length_ticks);
      e.start = start;
      e.length = length;
    }
  }
  // The plan still carries the rescaled song's clock. These fields must change together with the
  // events, or ticks and timeline would belong to different clocks; validation follows once both
  // agree.
  plan.tempo = unscaled.tempo_bpm;
  plan.ticks_per_quarter = unscaled.ticks_per_quarter;
  plan.time_signature = unscaled.time_signature;
  plan.timeline_length = unscaled.length_ticks;
  if (auto valid = Accompaniment::validate(plan); !valid) return std::unexpected(valid.error());
  return plan;
}

}  // namespace compatibility

}  // namespace qz::arranger
