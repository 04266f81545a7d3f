#pragma once
// Small routines the bass-line generators share: the fretboard position of
// a pitch class with its ranking cost, the note builder that turns a planned
// note into a `BassLineNote`, the line clock and the swing of a time, the
// note order and the empty-line text. Pure functions.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arranger-core/bassline/jazz/bass_line.hpp"
#include "arranger-core/model/bass_line_error.hpp"
#include "base/result.hpp"
#include "harmony-core/chord/chord_symbol.hpp"
#include "rhythm-core/clock/beats.hpp"

namespace qz::arranger {

// The fretboard a line is placed on.
struct FretboardSettings {
  Tuning tuning;
  std::uint8_t highest_fret = 12;
  float level_scale = 1.0f;
  bool string_weighting = false;
  bool open_strings = false;
};

// The caller's description of one note.
struct NotePlan {
  BassNoteRole role = BassNoteRole::Root;
  BassArticulation articulation = BassArticulation::Finger;
  bool accent = false;
  float level = 1.0f;
};

// Where a line's clock comes from.
struct LineClockSource {
  std::optional<float> tempo;  // an explicit constant tempo
  std::span<const float> beat_times;
  std::uint8_t unit_count = 1;
  float offset = 0.0f;  // seconds
  rhythm::Meter meter;
};

namespace fretboard {

inline constexpr std::uint16_t kExactCost = 1;

float candidate_cost(const FretPosition& position, std::uint16_t cost_mode, std::uint16_t target,
                     const FretboardSettings& board);

[[nodiscard]] Result<FretPosition, BassLineError> best_position(std::uint8_t pitch_class,
                                                                const FretboardSettings& board, std::uint16_t cost_mode,
                                                                std::uint16_t target);

}  // namespace fretboard

namespace walking {

inline constexpr float kGhostSeconds = 0.02f;

[[nodiscard]] Result<BassLineNote, BassLineError> build_walking_note(
    std::string_view chord_id, const harmony::ChordSymbol& chord, const FretPosition& anchor, const NotePlan& plan,
    float start, float end, const FretboardSettings& board, std::optional<std::string_view> name,
    std::uint8_t trailing);

std::optional<rhythm::BeatClock> line_clock(const LineClockSource& source, float duration);

std::optional<float> swing_time(float time, const rhythm::BeatClock& clock, const LineClockSource& source,
                                rhythm::FeelKind kind, float ratio);

}  // namespace walking

namespace line_section {

void sort_line_notes(std::vector<BassLineNote>& notes);
std::string empty_bass_line_error();

}  // namespace line_section

}  // namespace qz::arranger
