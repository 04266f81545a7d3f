#pragma once
// Errors of the accompaniment engine. Every refusal of the band composer is
// one of these values; the composer turns it into one line of English text
// at its boundary (message()). Wrapping adds only the prefixes below.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "arranger-core/playability/bass_codes.hpp"
#include "arranger-core/accompaniment/rhythm_control_error.hpp"
#include "arranger-core/playability/fretboard_error.hpp"
#include "arranger-core/style/style_error.hpp"
#include "base/result.hpp"
#include "harmony-core/chord/chord_error.hpp"
#include "rhythm-core/feel/rhythm_error.hpp"
#include "rhythm-core/timing/chart_meter.hpp"
#include "rhythm-core/timing/entry/timeline_error.hpp"
#include "sequencer-core/timing/instructions.hpp"

namespace qz::arranger {

enum class BassLineErrorKind : std::uint8_t {
  InvalidTiming = 0,
  InvalidRoot = 1,
  InvalidChordName = 2,
  UnsupportedChordQuality = 3,
  InvalidDegree = 4,
  NoBassPosition = 5,
  NoEvents = 6,
};

struct BassLineError {
  BassLineErrorKind kind = BassLineErrorKind::InvalidTiming;
  std::string text;  // the four chord variants only

  static BassLineError from_chord_error(const harmony::ChordError& error);

  friend bool operator==(const BassLineError&, const BassLineError&) = default;
};

std::string message(const BassLineError& error);

enum class DrumPartErrorKind : std::uint8_t { InvalidTiming = 0, NoEvents = 1, InvalidInput = 2 };

struct DrumPartError {
  DrumPartErrorKind kind = DrumPartErrorKind::InvalidTiming;
  std::string text;  // InvalidInput only

  friend bool operator==(const DrumPartError&, const DrumPartError&) = default;
};

std::string message(const DrumPartError& error);

// The guitar planner's error. Variants whose reason is a fixed text of the
// program hold it as a string_view into static storage.
struct GuitarError {
#define QZ_EQ(T) friend bool operator==(const T&, const T&) = default
  struct Options {
    std::string_view reason;
    QZ_EQ(Options);
  };
  struct Song {
    std::string text;
    QZ_EQ(Song);
  };
  struct Style {
    std::string style_id;
    std::string_view reason;
    QZ_EQ(Style);
  };
  struct UnsupportedMeter {
    std::uint8_t numerator;
    std::uint8_t denominator;
    QZ_EQ(UnsupportedMeter);
  };
  struct Control {
    std::string_view reason;
    QZ_EQ(Control);
  };
  struct MissingChordEntryTemplate {
    QZ_EQ(MissingChordEntryTemplate);
  };
  struct Chord {
    std::string name;
    std::string position;
    std::string reason;
    QZ_EQ(Chord);
  };
  struct BoundedPreparation {
    std::string_view reason;
    QZ_EQ(BoundedPreparation);
  };
  struct PhysicalWitness {
    std::uint64_t tick;
    std::string reason;
    QZ_EQ(PhysicalWitness);
  };
  struct Performance {
    std::string text;
    QZ_EQ(Performance);
  };
  struct Composition {
    std::string text;
    QZ_EQ(Composition);
  };

  std::variant<Options, Song, Style, UnsupportedMeter, Control, MissingChordEntryTemplate, Chord,
               BoundedPreparation, PhysicalWitness, Performance, Composition>
      value;

  // Clock errors become the performance variant with their display text.
  static GuitarError from_meter_map_error(const rhythm::TimelineError& error);
  static GuitarError from_bar_range_error(const rhythm::TimelineError& error);
  static GuitarError from_position_error(const rhythm::TimelineError& error);
  static GuitarError from_chart_meter_error(const rhythm::ChartMeterError& error);
  // The source-composition variant with its own copy of the text.
  static GuitarError from_message(std::string_view text);

  QZ_EQ(GuitarError);
};

std::string message(const GuitarError& error);

// The bass hand limits and catalog reachability error.
struct BassReachabilityError {
  struct MixedAttacks {
    QZ_EQ(MixedAttacks);
  };
  struct ReferenceChangesScore {
    std::uint64_t input_event;
    QZ_EQ(ReferenceChangesScore);
  };
  struct RealizationRemovesNote {
    QZ_EQ(RealizationRemovesNote);
  };
  struct CatalogContour {
    std::uint64_t from;
    std::uint64_t to;
    std::string_view retained;  // one of the contour rule texts
    std::uint8_t interval;
    std::optional<FretboardPlanError> retry;
    QZ_EQ(CatalogContour);
  };
  struct CatalogUnreachable {
    FretboardPlanError error;
    BassPluckMode mode;
    BassKind kind;
    QZ_EQ(CatalogUnreachable);
  };

  std::variant<MixedAttacks, ReferenceChangesScore, RealizationRemovesNote, CatalogContour,
               CatalogUnreachable>
      value;

  QZ_EQ(BassReachabilityError);
#undef QZ_EQ
};

std::string message(const BassReachabilityError& error);

enum class AccompanimentErrorKind : std::uint8_t {
  InvalidSongModel = 0,
  InvalidChord = 1,
  InvalidGenerationOptions = 2,
  LockedAccompanimentIncompatible = 3,
  Style = 4,
  Bass = 5,
  Drum = 6,
};

class AccompanimentError {
 public:
  static AccompanimentError invalid_song_model(std::string text);
  static AccompanimentError invalid_chord(std::string text);
  static AccompanimentError invalid_generation_options(std::string text);
  static AccompanimentError locked_accompaniment_incompatible(std::string text);

  // A playback-instruction error becomes InvalidSongModel with its text.
  [[nodiscard]] static Result<void, AccompanimentError> from_instruction_error(
      const Result<void, sequencer::InstructionError>& outcome);

  // A failed rhythm check becomes InvalidGenerationOptions with its text.
  [[nodiscard]] static Result<void, AccompanimentError> from_rhythm_error(
      const Result<void, rhythm::RhythmError>& outcome);

  // A refused played rhythm control becomes InvalidSongModel with its text.
  [[nodiscard]] static Result<void, AccompanimentError> from_rhythm_control_error(
      const Result<void, RhythmControlError>& outcome);

  // A failed guitar check becomes InvalidGenerationOptions with its text.
  [[nodiscard]] static Result<void, AccompanimentError> from_guitar_error(const Result<void, GuitarError>& outcome);

  // Wrapping keeps the inner error unchanged; its text shows without prefix.
  AccompanimentError(StyleRegistryError error);  // NOLINT(google-explicit-constructor)
  AccompanimentError(BassLineError error);       // NOLINT(google-explicit-constructor)
  AccompanimentError(DrumPartError error);       // NOLINT(google-explicit-constructor)

  AccompanimentErrorKind kind() const noexcept { return kind_; }
  // The carried text of variants 0 to 3 (empty for the wrapping variants).
  const std::string& text() const noexcept { return text_; }
  const StyleRegistryError* style() const noexcept { return std::get_if<StyleRegistryError>(&inner_); }
  const BassLineError* bass() const noexcept { return std::get_if<BassLineError>(&inner_); }
  const DrumPartError* drum() const noexcept { return std::get_if<DrumPartError>(&inner_); }

  friend bool operator==(const AccompanimentError&, const AccompanimentError&) = default;

 private:
  AccompanimentError(AccompanimentErrorKind kind, std::string text)
      : kind_(kind), text_(std::move(text)) {}

  AccompanimentErrorKind kind_;
  std::string text_;
  std::variant<std::monostate, StyleRegistryError, BassLineError, DrumPartError> inner_;
};

std::string message(const AccompanimentError& error);

}  // namespace qz::arranger
