#pragma once
// The song document: the chart the whole band plays from. `Song::validate`
// is the one check every consumer relies on before trusting a song; the
// song's meter map, the default four-chord song and chord-symbol replacement
// live here too. A performance order is a separate value
// (performance.hpp), compiled against a song into the performed timeline.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "harmony-core/chord/chord_symbol.hpp"
#include "rhythm-core/timing/entry/clock.hpp"
#include "sequencer-core/timing/instructions.hpp"

namespace qz::sequencer {

using rhythm::MeterMap;
using rhythm::MeterPoint;
using rhythm::SongError;
using rhythm::SongErrorKind;
using rhythm::TimeSignature;

// The song's own one-byte quality order; 21 marks a labelled chord ("N.C.").
using ChordQualityCode = std::uint8_t;
inline constexpr ChordQualityCode kLabelledChordCode = 21;

// The code of a primary chord quality index 0 to 20.
ChordQualityCode chord_quality_code(std::uint8_t quality_index) noexcept;

struct SongLimits {
  static constexpr Tick kMaxLengthTicks = 268435455;  // 2^28 - 1
  static constexpr std::uint32_t kMinSchema = 1;
  static constexpr std::uint32_t kMaxSchema = 3;
  static constexpr std::uint32_t kMeterSchema = 3;  // meter points and instructions
  static constexpr float kMinTempo = 20.0f;
  static constexpr float kMaxTempo = 320.0f;
  static constexpr std::uint16_t kMinTicksPerQuarter = 24;
  static constexpr std::uint16_t kMaxTicksPerQuarter = 9600;
};

struct SongSection {
  std::string id;
  std::string label;
  Tick start_tick = 0;
  Tick end_tick = 0;  // exclusive
  float weight = 1.0f;
  std::uint8_t kind = 10;

  friend bool operator==(const SongSection&, const SongSection&) = default;
};

struct SongChord {
  std::string id;
  std::string symbol;  // a chord symbol, or for code 21 a free label
  std::string source;  // "user" whenever the symbol was set from user text
  Tick start_tick = 0;
  Tick length_ticks = 0;
  float confidence = 1.0f;
  std::uint8_t root = 0;
  std::uint8_t bass = harmony::kNoBass;
  ChordQualityCode quality = 0;

  // Replaces the symbol by the parse of `text` (canonical spelling); on
  // failure the chord is unchanged.
  [[nodiscard]] Result<void, SongError> set_symbol(std::string_view text);
  // As set_symbol, but keeps the trimmed text as the user wrote it.
  [[nodiscard]] Result<void, SongError> set_symbol_text(std::string_view text);

  friend bool operator==(const SongChord&, const SongChord&) = default;
};

// Carried unchanged by every song operation; never read here.
struct SongAttachment {
  std::string text;
  std::uint32_t value = 0;
  std::uint8_t first = 0;
  std::uint8_t second = 0;

  friend bool operator==(const SongAttachment&, const SongAttachment&) = default;
};

struct PerformanceSequence;
struct CompiledPerformance;
struct PerformanceError;

struct Song {
  std::string title;
  std::vector<MeterPoint> meter_points;                    // schema 3 only
  std::vector<PlaybackInstruction> playback_instructions;  // schema 3 only
  std::vector<SongSection> sections;
  std::vector<SongChord> chords;
  std::optional<SongAttachment> attachment;
  Tick length_ticks = 0;
  std::uint32_t schema_version = 2;
  float tempo_bpm = 120.0f;
  TimeSignature time_signature;
  std::uint16_t ticks_per_quarter = 960;

  [[nodiscard]] static Result<void, SongError> validate(const Song& song);
  // `validate` that hands back the meter map the check builds, for callers
  // that read the song's bars next and need not build it again.
  [[nodiscard]] static Result<MeterMap, SongError> validate_with_meter_map(const Song& song);
  [[nodiscard]] static Result<MeterMap, SongError> meter_map(const Song& song);
  // The tempo limit of `validate`, alone. No other part of the check reads
  // the tempo, so a valid song given a tempo that passes stays valid.
  [[nodiscard]] static Result<void, SongError> validate_tempo(float tempo_bpm);
  // Four one-bar chords of 4/4 at 960 ticks per quarter in one section "A".
  [[nodiscard]] static Result<Song, SongError> four_chord_session(const std::array<std::string_view, 4>& chords,
                                                                  float tempo_bpm);

  // Performance order (performance.hpp).
  static PerformanceSequence default_sequence(const Song& song);
  static PerformanceSequence effective_sequence(const PerformanceSequence& sequence, const Song& song);
  [[nodiscard]] static Result<CompiledPerformance, PerformanceError> compile_performance(
      const Song& song, const PerformanceSequence& sequence);
  // The same, handing back in `song_map` (on success) the song's meter map
  // its check built, for callers that read the song's bars next.
  [[nodiscard]] static Result<CompiledPerformance, PerformanceError> compile_performance_with_meter_map(
      const Song& song, const PerformanceSequence& sequence, std::optional<MeterMap>& song_map);

  friend bool operator==(const Song&, const Song&) = default;
};

}  // namespace qz::sequencer
