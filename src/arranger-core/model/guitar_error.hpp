#pragma once
// The guitar planner's error.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "rhythm-core/timing/chart_meter.hpp"
#include "rhythm-core/timing/entry/time_signature.hpp"
#include "rhythm-core/timing/entry/timeline_error.hpp"

namespace qz::arranger {

// The guitar planner's error. Variants whose reason is a fixed text of the
// program hold it as a string_view into static storage.
#define QZ_EQ(T) friend bool operator==(const T&, const T&) = default
struct GuitarError {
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

  std::variant<Options, Song, Style, UnsupportedMeter, Control, MissingChordEntryTemplate, Chord, BoundedPreparation,
               PhysicalWitness, Performance, Composition>
      value;

  // Clock errors become the performance variant with their display text.
  static GuitarError from_meter_map_error(const rhythm::TimelineError& error);
  static GuitarError from_bar_range_error(const rhythm::TimelineError& error);
  static GuitarError from_position_error(const rhythm::TimelineError& error);
  static GuitarError from_chart_meter_error(const rhythm::ChartMeterError& error);
  // The song variant with the song error's display text ("invalid song
  // model: ..."), for the steps that show it whole.
  static GuitarError from_song_error(const rhythm::SongError& error);
  // The source-composition variant with its own copy of the text.
  static GuitarError from_message(std::string_view text);

  QZ_EQ(GuitarError);
};

std::string message(const GuitarError& error);
#undef QZ_EQ

}  // namespace qz::arranger
