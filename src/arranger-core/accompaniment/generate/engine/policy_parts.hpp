#pragma once
// The drum part of one generation pass. A style without a catalog recipe
// takes the pattern road (the drum pattern's groove clocked over every
// chord span of the chart, then turned into tick events); a catalog style
// takes the catalog road (the template score on the catalog bar clock).
// Both are then finished alike: fills at the song's fill points, humanised
// timing and velocity, a stable sort and, on the catalog road, the clean-up
// and the drummer's recovery check at the tempo ceiling.
//
// Flows in: a song, the indices of the chords this pass plays, the style,
// the drummer's generation options and the playability tempo ceiling.
// Flows out: drum `PartEvent`s or an `AccompanimentError`; everything is
// checked before composing, so bad input is refused, never stopped on.
// Pure, on the preparation thread.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "arranger-core/accompaniment/generate/engine/clock.hpp"
#include "arranger-core/bassline/jazz/bass_line.hpp"
#include "arranger-core/groove/generation/clocking.hpp"
#include "arranger-core/model/drum_part_error.hpp"
#include "arranger-core/model/errors.hpp"
#include "arranger-core/model/generation_options.hpp"
#include "arranger-core/model/part_event.hpp"
#include "arranger-core/playability/limits/limits.hpp"
#include "arranger-core/style/manifest.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

namespace drums {

// The per-piece words mixed into the velocity humanisation of drum events.
std::uint64_t piece_velocity_tag(std::uint8_t piece);

// The groove of every span: the sections in order, then the spans outside
// every section (code 10) over their joint window; hits sorted by start and
// piece. No hit at all warns "drum part contains no hits".
[[nodiscard]] Result<GrooveLine, DrumPartError> check_drum_part(const std::vector<SectionChords>& sections,
                                                                const std::vector<TimedChord>& loose,
                                                                const GrooveSpec& spec);

// The pattern road's groove settings for the song and style.
GrooveSpec tuned_drum_spec(const sequencer::Song& song, const StyleEngine& engine, const GenerationOptions& options);

}  // namespace drums

namespace policy_parts {

// Checks the song, the options, the style, the ceiling and the chord
// indices; everything the composers later rely on.
[[nodiscard]] Result<void, AccompanimentError> check_section_inputs(const sequencer::Song& song,
                                                                    std::span<const std::uint64_t> chord_indices,
                                                                    const StyleManifest& style,
                                                                    const GenerationOptions& options,
                                                                    float tempo_ceiling);
// The same but the song's own check, which the caller has made.
[[nodiscard]] Result<void, AccompanimentError> check_section_inputs(const limits::CheckedSong& song,
                                                                    std::span<const std::uint64_t> chord_indices,
                                                                    const StyleManifest& style,
                                                                    const GenerationOptions& options,
                                                                    float tempo_ceiling);

// A catalog drum part as composed, before the recovery that mends it for the
// tempo: a composition of the same song and options at another tempo takes
// it from here (held empty, it is filled; held full, it is taken, which
// leaves it empty).
using ComposedPart = std::optional<std::vector<PartEvent>>;

[[nodiscard]] Result<std::vector<PartEvent>, AccompanimentError> compose_section_parts(
    const sequencer::Song& song, std::span<const std::uint64_t> chord_indices, const StyleManifest& style,
    const GenerationOptions& options, float tempo_ceiling, ComposedPart* composed = nullptr);
[[nodiscard]] Result<std::vector<PartEvent>, AccompanimentError> compose_section_parts(
    const limits::CheckedSong& song, std::span<const std::uint64_t> chord_indices, const StyleManifest& style,
    const GenerationOptions& options, float tempo_ceiling, ComposedPart* composed = nullptr);

// The parts a composition holds for the next at the ceiling tempo.
enum class HeldPart : std::uint8_t { Bass, Drums };

// A copy of `part` to hold, in this thread's spare storage for parts of the
// kind when it has some.
[[nodiscard]] std::vector<PartEvent> held_copy(HeldPart kind, const std::vector<PartEvent>& part);

// Gives a part of the kind that is done with back to this thread's spare
// storage, which the next held copy takes (the larger of the two is kept).
void give_back(HeldPart kind, std::vector<PartEvent>&& part);

// Humanised timing (on the meter clock) and velocity, then the stable sort.
void humanize_meter_events(const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options,
                           std::vector<PartEvent>& events, const CatalogClock& clock);

// What one generation pass plays: the chord indices and whether the bass
// sits out.
struct SectionRequest {
  std::vector<std::uint64_t> chord_indices;
  std::uint8_t no_bass = 0;
};

struct SectionParts {
  std::vector<PartEvent> bass;
  std::vector<PartEvent> drums;
};

// What one composition hands to the next of the same song, options and
// chords at another tempo: the catalog bass line as composed and the drum
// part before its recovery, neither of which reads the tempo (the steps that
// do, and every check, run again). Held empty, they are filled; held full,
// they are taken, which leaves them empty.
struct ComposedParts {
  ComposedPart bass;
  ComposedPart drums;
};

// A locked track is copied from the previous plan, a bass that sits out is
// empty (the drums too under the open sub-genre), everything else is
// composed with the player's derived options; the drums then get their
// touch. Callers refuse locks without a previous plan beforehand.
[[nodiscard]] Result<SectionParts, AccompanimentError> check_lock_with_previous_plan(
    const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options,
    const std::optional<Accompaniment>& previous, const SectionRequest& request, float tempo);
[[nodiscard]] Result<SectionParts, AccompanimentError> check_lock_with_previous_plan(
    const limits::CheckedSong& song, const StyleManifest& style, const GenerationOptions& options,
    const std::optional<Accompaniment>& previous, const SectionRequest& request, float tempo,
    ComposedParts* composed = nullptr);

// The sampled-performance revision a new plan carries, keeping that of a
// previous plan whose tracks are locked.
std::optional<std::uint32_t> sampled_performance_revision(const std::optional<StyleManifest>& manifest,
                                                          const std::optional<Accompaniment>& previous,
                                                          const GenerationOptions& options);

}  // namespace policy_parts

}  // namespace qz::arranger
