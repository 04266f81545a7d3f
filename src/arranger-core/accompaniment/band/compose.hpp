#pragma once
// The band composer's front door. `compose::compose_band` checks the meter
// against the style, registers the style in a registry of its own, turns an
// optional previous accompaniment into a reusable previous plan, lets one of
// the generation roads (chart meter, slow practice, locked or plain) compose
// the bass and drums, and finishes the band: played bass and drum controls,
// the guitar capture and finish, and the keyboard last.
//
// Flows in: the written song, its performance sequence and compiled
// performance, a style manifest, the generation options and an optional
// previous accompaniment. Flows out: a validated `Accompaniment`, or one
// line of display text; error values never leave `compose_band`.
//
// Pure and deterministic (the options carry every seed); nothing mutable is
// shared, so several preparation workers may call it at once.

#include <map>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "arranger-core/catalog_reachability/admission.hpp"
#include "arranger-core/model/checked_song.hpp"
#include "arranger-core/model/errors.hpp"
#include "arranger-core/model/generation_options.hpp"
#include "arranger-core/model/rhythm_control_error.hpp"
#include "arranger-core/style/manifest.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/performance.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

namespace compose {

// The limits a played bass part is held to: the catalog admission's own.
PlayabilityLimits played_bass_limits();

// The single entry: a finished, validated band or the text the player shows.
[[nodiscard]] Result<Accompaniment, std::string> compose_band(const sequencer::Song& song,
                                                              const sequencer::PerformanceSequence& sequence,
                                                              const sequencer::CompiledPerformance& performance,
                                                              StyleManifest manifest, const GenerationOptions& options,
                                                              const std::optional<Accompaniment>& previous);
// The same for a performance compiled from its song as checked, whose two
// songs are not checked again.
[[nodiscard]] Result<Accompaniment, std::string> compose_band(const CheckedPerformance& performance,
                                                              const sequencer::PerformanceSequence& sequence,
                                                              StyleManifest manifest, const GenerationOptions& options,
                                                              const std::optional<Accompaniment>& previous);

// The previous plan the generation roads reuse: the previous accompaniment
// without its guitar, or, when it carries a captured rhythm, validated and
// with the events as they were captured.
[[nodiscard]] Result<Accompaniment, std::string> prepare_previous_plan(const Accompaniment& previous);
[[nodiscard]] Result<Accompaniment, AccompanimentError> prepare_previous_plan_with_rhythm(
    const Accompaniment& previous);

// One entry per section id of the steps (the last of equal ids is kept),
// each with the style and the band options.
std::map<std::string, SectionSettings> section_settings_for_sequence(std::span<const sequencer::SequenceStep> steps,
                                                                     std::string_view style_id,
                                                                     const StyleManifest& manifest,
                                                                     const GenerationOptions& band_options);

// The slow-practice section plan.
[[nodiscard]] Result<Accompaniment, AccompanimentError> arrange_sections_with_previous(
    const sequencer::Song& song, const sequencer::PerformanceSequence& sequence, const StyleManifest& manifest,
    const GenerationOptions& band_options, const std::optional<Accompaniment>& previous);

// The options the generation roads receive: guitar and keyboard requests
// reset (those parts are added when the band is finished).
GenerationOptions band_options(const GenerationOptions& options);

// Turns the plan of a generation road into the player's accompaniment.
// `previous` is the caller's accompaniment, not the previous plan.
[[nodiscard]] Result<Accompaniment, std::string> finish_band(const sequencer::Song& song,
                                                             const sequencer::PerformanceSequence& sequence,
                                                             const SectionSettings& band,
                                                             const std::map<std::string, SectionSettings>& sections,
                                                             const Accompaniment* previous, Accompaniment plan);
// The same with the performance already compiled from the song and its
// sequence, as `compose_band` receives it, so that it is not compiled (and
// the song checked) a second time. `performed_check` and `song_check`, when
// given, are the performed song's and the song's checks, kept from their
// first use.
[[nodiscard]] Result<Accompaniment, std::string> finish_band(
    const sequencer::Song& song, const sequencer::CompiledPerformance& performance, const SectionSettings& band,
    const std::map<std::string, SectionSettings>& sections, const Accompaniment* previous, Accompaniment plan,
    SongCheckOnce* performed_check = nullptr, SongCheckOnce* song_check = nullptr);

// The song's played bass and drum controls admitted against the plan; the
// plan comes back unchanged when the song plays neither part.
[[nodiscard]] Result<Accompaniment, RhythmControlError> apply_played_rhythm_controls(
    const Accompaniment& plan, const sequencer::CompiledPerformance& performance, const RhythmControls& controls);

// The plan restricted to each distinct section, in performance order.
[[nodiscard]] Result<std::vector<Accompaniment>, std::string> per_section_plans(const Accompaniment& plan);

// The bass hand limits handed to the played controls: walks the sections'
// bass kinds; none when every section is a synth bass.
[[nodiscard]] Result<std::optional<BassHandLimits>, std::string> played_bass_hand_limits(
    const std::vector<Accompaniment>& plans);

// Whether the played drum controls need the default drum-kit profile: some
// section's timbre is not the kit-free drum timbre.
bool needs_drum_kit(const std::vector<Accompaniment>& plans);

struct GuitarNeeded {};
// Ready: the plan goes to the keyboard without a guitar.
using GuitarLockAnswer = std::variant<Accompaniment, GuitarNeeded>;

[[nodiscard]] Result<GuitarLockAnswer, std::string> check_guitar_lock(
    const sequencer::CompiledPerformance& performance, const SectionSettings& band,
    const std::map<std::string, SectionSettings>& sections, const Accompaniment* previous, Accompaniment plan);

[[nodiscard]] Result<Accompaniment, std::string> finalize_keyboard(
    const sequencer::Song& song, const sequencer::CompiledPerformance& performance, const SectionSettings& band,
    const std::map<std::string, SectionSettings>& sections, const Accompaniment* previous, Accompaniment plan);
// The same with the band finish's song, checked at its first use;
// `clocks`, when given, are the maps of the composition that made the
// plan's guitar capture.
[[nodiscard]] Result<Accompaniment, std::string> finalize_keyboard(
    SongCheckOnce& song, const sequencer::CompiledPerformance& performance, const SectionSettings& band,
    const std::map<std::string, SectionSettings>& sections, const Accompaniment* previous, Accompaniment plan,
    const GuitarCaptureClocks* clocks = nullptr);

}  // namespace compose

}  // namespace qz::arranger
