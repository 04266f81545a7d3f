#pragma once
// The section bass line of the pattern road: a short pattern of steps on
// every chord of a section (root, fifth, octave, third, approach, ghost
// notes with their articulations), as many steps as the chord's duration,
// the tempo and the pattern's density give, bounded by the step limit; the
// country pattern places its steps on the beats of the meter and the walking
// pattern delegates to the walking bass with seed 0. No seed, no variation.

#include <optional>
#include <string>
#include <vector>

#include "arranger-core/bassline/jazz/bass_line.hpp"
#include "arranger-core/bassline/lines/bass_patterns.hpp"
#include "arranger-core/model/bass_line_error.hpp"
#include "base/result.hpp"

namespace qz::arranger {

// One placed step of a chord line.
struct PatternStep {
  float start = 0.0f;
  float end = 0.0f;
  float level_factor = 1.0f;
  float length_factor = 1.0f;
  BassNoteRole role = BassNoteRole::Root;
  BassArticulation articulation = BassArticulation::Finger;
  std::uint8_t accent = 0;
};

namespace line_section {

inline constexpr std::size_t kMaxMeterBeats = 1000000;

[[nodiscard]] Result<BassLine, BassLineError> generate_section_bass_line(BassChordChart chart, BassLineConfig config);

[[nodiscard]] Result<BassLine, BassLineError> chord_line(const TimedChord& chord, BassLineConfig config,
                                                         const std::optional<std::string>& label,
                                                         std::uint8_t section_kind);

// The meter-based steps of the country pattern over t..v seconds.
[[nodiscard]] Result<std::vector<PatternStep>, BassLineError> step_onset(const BassLineConfig& config, float t,
                                                                         float v);

// The walking-jazz finish: approach notes re-voiced a semitone from the root
// that follows.
void revoice_approaches(std::vector<BassLineNote>& notes, const BassLineConfig& config);

}  // namespace line_section

}  // namespace qz::arranger
