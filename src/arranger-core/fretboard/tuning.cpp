/*
 * Turns strings and frets into pitches. A tuning stores pitch class and octave for its open
 * strings; these become a MIDI note, the fret is added, and the note is split back into pitch
 * class and octave with its frequency. The fretboard search runs that conversion for each string
 * and fret and keeps the positions that match a pitch class.
 */
#include "arranger-core/fretboard/tuning.hpp"

#include <algorithm>
#include <cmath>

namespace qz::arranger {

namespace {

// Pitch class and octave of the notes the stored tunings use.
constexpr OpenString kB0{11, 0};
constexpr OpenString kD1{2, 1};
constexpr OpenString kE1{4, 1};
constexpr OpenString kA1{9, 1};
constexpr OpenString kD2{2, 2};
constexpr OpenString kG2{7, 2};
constexpr OpenString kC3{0, 3};

// Note 69 is A4, so note 33 gives (33 - 69) / 12 = -3 and 440 / 8 = 55 Hz.
float frequency_of(std::int16_t midi_note) {
  // Single precision throughout, as the stored frequencies are compared.
  const float exponent = static_cast<float>(static_cast<std::int16_t>(midi_note - 69)) / 12.0f;
  return std::pow(2.0f, exponent) * 440.0f;
}

// Division in C++ rounds toward zero, so notes below 0 need a correction to keep the pitch class
// in 0..11. For -11 the remainder is -11 and the quotient 0; they become 1 and -1, which gives
// octave -2.
StringPitch pitch_of_note(std::int16_t n) {
  std::int16_t remainder = static_cast<std::int16_t>(n % 12);
  std::int16_t quotient = static_cast<std::int16_t>(n / 12);
  if (remainder < 0) {
    remainder = static_cast<std::int16_t>(remainder + 12);
    quotient = static_cast<std::int16_t>(quotient - 1);
  }
  return StringPitch{static_cast<std::uint8_t>(remainder), static_cast<std::int8_t>(quotient - 1), n, frequency_of(n)};
}

}  // namespace

Tuning Tuning::standard_four_string() { return Tuning{{kE1, kA1, kD2, kG2}}; }
Tuning Tuning::five_string() { return Tuning{{kB0, kE1, kA1, kD2, kG2}}; }
Tuning Tuning::six_string() { return Tuning{{kB0, kE1, kA1, kD2, kG2, kC3}}; }
Tuning Tuning::drop_d() { return Tuning{{kD1, kA1, kD2, kG2}}; }

Tuning Tuning::preset(std::uint8_t kind) {
  switch (kind) {
    case 1: return five_string();
    case 2: return six_string();
    case 3: return drop_d();
    default: return standard_four_string();
  }
}

namespace tuning {

StringPitch string_pitch_at_fret(const Tuning& tuning, std::size_t string_index, std::uint8_t fret) {
  const OpenString open = tuning.strings[string_index];
  // The extra 12 is there because octave -1 starts at MIDI 0. E1 at fret 5 is 12 + 4 + 12 + 5 =
  // 33.
  const auto n = static_cast<std::int16_t>(12 * open.octave + open.pitch_class + 12 + fret);
  return pitch_of_note(n);
}

StringPitch pitch_frequency_hz(const Tuning& tuning) {
  const OpenString first = tuning.strings.empty() ? kE1 : tuning.strings.front();
  const auto n = static_cast<std::int16_t>(12 * first.octave + first.pitch_class + 12);
  return StringPitch{first.pitch_class, first.octave, n, frequency_of(n)};
}

}  // namespace tuning

std::vector<FretPosition> Fretboard::positions_of_pitch(const Tuning& tuning, std::uint8_t pitch_class,
                                                        std::uint8_t highest_fret) {
  std::vector<FretPosition> positions;
  for (std::size_t s = 0; s < tuning.strings.size(); ++s) {
    // The counter is wider than the byte it is compared with, so the loop still ends when
    // highest_fret is 255.
    for (unsigned f = 0; f <= highest_fret; ++f) {
      const StringPitch pitch = tuning::string_pitch_at_fret(tuning, s, static_cast<std::uint8_t>(f));
      if (pitch.pitch_class != pitch_class) continue;
      // Index 254 and above all get number 255, so the number fits its byte and does not wrap to
      // 0.
      positions.push_back(FretPosition{pitch, static_cast<std::uint8_t>(std::min<std::size_t>(s, 254) + 1),
                                       static_cast<std::uint8_t>(f)});
    }
  }
  return positions;
}

}  // namespace qz::arranger
