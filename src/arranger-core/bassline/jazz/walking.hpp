#pragma once
// The jazz walking bass of the pattern road: one note on every beat
// (four-feel) or every second beat (two-feel) of each chord, the first on
// the chord's bass note, the others stepping through chord tones, and the
// last before a chord change approaching the next bass note by a semitone or
// a whole tone. Pure: the seed only chooses the direction, the degree
// sequence and between two approach candidates.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arranger-core/bassline/jazz/bass_line.hpp"
#include "arranger-core/model/bass_line_error.hpp"
#include "base/result.hpp"
#include "harmony-core/chord/chord_symbol.hpp"
#include "rhythm-core/clock/beats.hpp"

namespace qz::arranger {

struct BassChordSpan {
  std::string text;
  float start = 0.0f;
  float end = 0.0f;
  harmony::ChordSymbol chord;
  std::optional<std::string> label;
  std::uint8_t kind = kLooseChordKind;
};

namespace walking {

inline constexpr std::size_t kMaxWalkingNotes = 65536;
inline constexpr double kBeatLimit = 1e12;
inline constexpr float kTouching = 1e-5f;  // seconds

[[nodiscard]] Result<BassLine, BassLineError> generate_walking_bass(BassChordChart chart, BassLineConfig config,
                                                                    std::uint64_t seed);

[[nodiscard]] Result<std::vector<BassChordSpan>, BassLineError> collect_chord_spans(const BassChordChart& chart);

struct BeatGrid {
  std::vector<double> beats;
  double end_beat = 0.0;
};
[[nodiscard]] Result<BeatGrid, BassLineError> span_beat_grid(const rhythm::BeatClock& clock, float start, float end,
                                                             double step, std::size_t notes_so_far);

// The register of a walking line on a tuning: low, high and the first
// previous pitch.
struct WalkingRegister {
  std::uint8_t low;
  std::uint8_t high;
  std::uint8_t first_previous;
};
WalkingRegister walking_register(const Tuning& tuning);

std::optional<FretPosition> choose_bass_position(const BassLineConfig& config, std::uint8_t pitch);
[[nodiscard]] Result<std::uint8_t, BassLineError> nearest_target_pitch(const BassLineConfig& config,
                                                                       const WalkingRegister& range,
                                                                       std::uint8_t pitch_class, std::uint8_t previous);
[[nodiscard]] Result<std::uint8_t, BassLineError> choose_scale_step(const BassLineConfig& config,
                                                                    const WalkingRegister& range,
                                                                    const BassChordSpan& span, std::uint8_t previous,
                                                                    int direction, std::uint64_t counter);

}  // namespace walking

}  // namespace qz::arranger
