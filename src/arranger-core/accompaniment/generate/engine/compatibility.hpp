#pragma once
// The plain generation path of the band composer: bass and drums for a
// chart without meter maps or playback instructions, optionally keeping
// the bass or the drums of a previous plan (track locks) and optionally in
// ALT TIME. Everything that needs a richer generator (slow practice, chart
// pulse, keyboard, guitar, meter maps) is refused with a message naming it.
// The result is a validated schema-1 `Accompaniment`; the entry points of
// `compose` finish it with the phase-aware meter adapter.
//
// Flows in: a song, a style (id and manifest, or a bound generation style),
// generation options and an optional previous plan. Flows out: the plan or
// an `AccompanimentError`; the caller's values are never changed. Pure, on
// the composing thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "arranger-core/model/checked_song.hpp"
#include "arranger-core/model/errors.hpp"
#include "arranger-core/model/generation_options.hpp"
#include "arranger-core/style/catalog.hpp"
#include "arranger-core/style/manifest.hpp"
#include "arranger-core/style/registry.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

// A style bound for one generation: the id text, a copy of its manifest
// (whose engine and tempo block and timbre the generators read) and the
// genre family.
struct GenerationStyle {
  std::string style_id;
  StyleManifest manifest;
  GenreFamily genre_family = GenreFamily::Rock;
};

namespace policy_parts {
struct ComposedParts;
}  // namespace policy_parts

namespace compose {

// Tempo within the style's range (checked first), meter among its meters.
[[nodiscard]] Result<void, AccompanimentError> check_song_against_style(const sequencer::Song& song,
                                                                        const StyleManifest& manifest);

GenerationStyle bind_generation_style(std::string_view style_id, const StyleManifest& manifest);

// `once`, when given, is the check of `song` itself, made at its first
// use and kept for the rest of the composition.
[[nodiscard]] Result<Accompaniment, AccompanimentError> generate_without_previous_plan(const sequencer::Song& song,
                                                                                       std::string_view style_id,
                                                                                       const GenerationOptions& options,
                                                                                       const StyleRegistry& registry,
                                                                                       SongCheckOnce* once = nullptr);

[[nodiscard]] Result<Accompaniment, AccompanimentError> generate_with_previous_plan(
    const sequencer::Song& song, std::string_view style_id, const GenerationOptions& options,
    const Accompaniment& previous, const StyleRegistry& registry, SongCheckOnce* once = nullptr);

}  // namespace compose

namespace compatibility {

struct SupportedHarmony {
  std::vector<std::uint64_t> chord_indices;  // into the song's chords
  std::vector<std::string> notices;
  bool silent = false;
};

[[nodiscard]] Result<Accompaniment, AccompanimentError> generate_with_checks(
    const sequencer::Song& song, const StyleManifest& manifest, const GenerationOptions& options,
    const std::optional<Accompaniment>& previous);
// The same on a song already checked, which it does not check again.
[[nodiscard]] Result<Accompaniment, AccompanimentError> generate_with_checks(
    const limits::CheckedSong& song, const StyleManifest& manifest, const GenerationOptions& options,
    const std::optional<Accompaniment>& previous);

// `silent_sections` lets a chart without supported harmony give a silent
// bass with a notice; `tempo_scale` is 1.0 from outside callers. `once`,
// when given, is the check of `song` itself, made where the song is checked.
[[nodiscard]] Result<Accompaniment, AccompanimentError> generate(
    const sequencer::Song& song, const GenerationStyle& style, const GenerationOptions& options,
    const std::optional<Accompaniment>& previous, std::uint8_t silent_sections, float tempo_scale,
    SongCheckOnce* once = nullptr, policy_parts::ComposedParts* composed = nullptr);

[[nodiscard]] Result<SupportedHarmony, AccompanimentError> check_supported_harmony(const sequencer::Song& song,
                                                                                   const StyleManifest& style,
                                                                                   std::uint8_t silent_sections);

// A plan composed on the ALT TIME song, back on the chart's own timeline.
[[nodiscard]] Result<Accompaniment, AccompanimentError> check_chart_alt(std::uint8_t mode,
                                                                        const sequencer::Song& unscaled,
                                                                        Accompaniment plan);

}  // namespace compatibility

}  // namespace qz::arranger
