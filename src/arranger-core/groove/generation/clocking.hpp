#pragma once
// The groove clock of the pattern road: one chord span of a section becomes
// the drum hits of one of ten grooves. A plain division of the chord when no
// beat clock is defined, a metered grid of bars and beats when one is, and a
// swing-combo mode for the jazz swing groove; a crash may open a section.
// No seed: the hits are a function of the chord, the settings and the
// section. Also the two step services the grooves share: the time-keeping
// hit of a subdivision step and the feel applied to a grid position.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arranger-core/bassline/jazz/bass_line.hpp"
#include "arranger-core/groove/generation/drum_patterns.hpp"
#include "arranger-core/model/drum_part_error.hpp"
#include "base/result.hpp"

namespace qz::arranger {

// One entry of a step table.
struct GrooveHitSpec {
  static constexpr std::uint8_t kEndMarker = 2;  // in `main`: the end of a list

  float level = 0.0f;
  std::uint8_t piece = 0;
  std::uint8_t mark = 0;
  std::uint8_t hit_class = 0;  // 1 ghost, 2 main hit, 0 other
  std::uint8_t main = 0;       // 1 on main hits

  friend bool operator==(const GrooveHitSpec&, const GrooveHitSpec&) = default;
};

struct GrooveHit {
  std::string chord_text;
  std::vector<std::uint8_t> marks;
  std::optional<std::string> section_label;
  float start = 0.0f;  // seconds
  float end = 0.0f;
  float level = 0.0f;  // 0..=1
  std::uint8_t main = 0;
  std::uint8_t hit_class = 0;
  std::uint8_t piece = 0;
  std::uint8_t section_kind = kLooseChordKind;

  friend bool operator==(const GrooveHit&, const GrooveHit&) = default;
};

struct GrooveLine {
  std::vector<std::uint8_t> pieces;
  std::vector<GrooveHit> hits;
  std::vector<std::string> warnings;
  float length = 0.0f;
  std::uint8_t pattern_number = 0;

  friend bool operator==(const GrooveLine&, const GrooveLine&) = default;
};

namespace clocking {

inline constexpr double kMaxGridSteps = 1000000.0;

// The time-keeping hit of a step, or none.
std::optional<GrooveHitSpec> subdivision_step_value(std::uint8_t pattern, std::uint64_t beat_index,
                                                    std::uint64_t step_index, std::uint64_t count, std::uint64_t total,
                                                    std::uint8_t style_byte);

// The groove's feel applied to a position in quarter notes (for a triplet
// subdivision, first mapped back from triplet time); none on failure.
std::optional<double> apply_feel_to_step(double position, const std::optional<rhythm::Feel>& feel, rhythm::Meter meter,
                                         std::uint8_t subdivision);

std::vector<GrooveHitSpec> groove_step_specs(std::uint8_t pattern, std::uint64_t position, std::uint64_t count,
                                             std::uint8_t section_kind);
std::vector<GrooveHitSpec> build_step_specs(std::uint64_t position, std::uint64_t section_index, std::uint64_t count,
                                            std::uint8_t section_kind);

[[nodiscard]] Result<GrooveLine, DrumPartError> generate_groove_hits(
    const TimedChord& chord, GrooveSpec spec, const std::optional<std::string>& section_label,
    std::uint8_t section_kind, bool first_chord, std::optional<std::pair<float, float>> section_range);

void sort_groove_hits(std::vector<GrooveHit>& hits);

}  // namespace clocking

}  // namespace qz::arranger
