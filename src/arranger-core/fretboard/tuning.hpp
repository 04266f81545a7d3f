#pragma once
// The pitch model of fretted strings: tunings as lists of open strings
// (lowest first), the stored bass tunings, the pitch of a string at a fret
// and the places where a pitch class can be played.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz::arranger {

struct OpenString {
  std::uint8_t pitch_class = 0;  // 0..11, C = 0
  std::int8_t octave = 0;        // MIDI 60 is C4

  friend bool operator==(OpenString, OpenString) = default;
};

enum class TuningKind : std::uint8_t { StandardFour = 0, FiveString = 1, SixString = 2, DropD = 3 };

struct StringPitch {
  std::uint8_t pitch_class = 0;
  std::int8_t octave = 0;
  std::int16_t midi_note = 0;
  float frequency_hz = 0.0f;  // equal temperament, A4 = 440 Hz

  friend bool operator==(const StringPitch&, const StringPitch&) = default;
};

struct FretPosition {
  StringPitch pitch;
  std::uint8_t string_number = 0;  // 1 = the lowest string of the tuning
  std::uint8_t fret = 0;           // 0 = open

  friend bool operator==(const FretPosition&, const FretPosition&) = default;
};

struct Tuning {
  std::vector<OpenString> strings;  // lowest first; may be empty

  // A byte outside the table selects the standard four-string tuning.
  static Tuning preset(std::uint8_t kind);
  static Tuning preset(TuningKind kind) { return preset(static_cast<std::uint8_t>(kind)); }
  static Tuning standard_four_string();
  static Tuning five_string();
  static Tuning six_string();
  static Tuning drop_d();

  friend bool operator==(const Tuning&, const Tuning&) = default;
};

namespace tuning {

// The string at `string_index` (0 = lowest) stopped at `fret`; the caller
// keeps the index below the string count.
StringPitch string_pitch_at_fret(const Tuning& tuning, std::size_t string_index, std::uint8_t fret);

// The open pitch of the lowest string; E1 (MIDI 28) for an empty tuning.
StringPitch pitch_frequency_hz(const Tuning& tuning);

}  // namespace tuning

struct Fretboard {
  // Every string and fret 0..=highest_fret whose pitch class matches, by
  // string and then ascending fret.
  static std::vector<FretPosition> positions_of_pitch(const Tuning& tuning, std::uint8_t pitch_class,
                                                      std::uint8_t highest_fret);
};

}  // namespace qz::arranger
