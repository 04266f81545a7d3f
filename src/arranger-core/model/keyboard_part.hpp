#pragma once
// The comping keyboard of the band. Each section source gets one
// `KeyboardPart`: its chords voiced for two hands (comp/keys/voicing.hpp), played in a
// rhythm from the style (comp/keys/phrasing.hpp), with damper spans and rest spans for
// no-chord bars. `KeyboardPart::build_for_section` composes the parts of an
// accompaniment and attaches them as its keyboard capture;
// `KeyboardPart::project_events` lays a capture out on the performed
// timeline with the song's comping instructions (hold, shot, suppress,
// rest), for the player and for accompaniment validation.
//
// Everything runs on the calling thread (the preparation worker) and keeps
// no state between calls. Failures are message texts (capitalised sentences)
// that the capture turns into `AccompanimentError`s.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arranger-core/model/checked_song.hpp"
#include "base/result.hpp"
#include "rhythm-core/timing/entry/clock.hpp"
#include "sequencer-core/model/performance.hpp"
#include "sequencer-core/timing/instructions.hpp"

namespace qz::arranger {

struct Accompaniment;
struct SectionSettings;
struct KeyboardCapture;
struct GuitarCaptureClocks;
class AccompanimentError;
class SongCheckOnce;

struct TickSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // exclusive

  friend bool operator==(TickSpan, TickSpan) = default;
};

struct KeyboardChord {
  std::string symbol;               // as written, at most 256 bytes
  std::vector<std::uint8_t> notes;  // ascending MIDI keys; empty for a rest chord
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // exclusive

  friend bool operator==(const KeyboardChord&, const KeyboardChord&) = default;
};

struct KeyboardNote {
  static constexpr std::uint8_t kLowestKey = 21;
  static constexpr std::uint8_t kHighestKey = 108;
  static constexpr std::uint8_t kLeftHand = 0;
  static constexpr std::uint8_t kRightHand = 1;

  std::uint64_t start = 0;
  std::uint64_t end = 0;  // exclusive, above start
  std::uint8_t key = 60;  // 21..=108
  std::int8_t velocity = 64;
  std::uint8_t hand = 0;  // 0 left, 1 right

  friend bool operator==(KeyboardNote, KeyboardNote) = default;
};

struct KeyboardPerformance {
  static constexpr std::size_t kMaxNotes = 262144;
  static constexpr std::size_t kMaxSpans = 262144;  // dampers, and rests

  std::vector<KeyboardNote> notes;
  std::vector<TickSpan> dampers;
  std::vector<TickSpan> rests;

  friend bool operator==(const KeyboardPerformance&, const KeyboardPerformance&) = default;
};

struct KeyboardPart {
  static constexpr std::size_t kMaxChords = 65536;
  static constexpr std::size_t kMaxSymbolBytes = 256;
  static constexpr std::size_t kMaxPlacedEvents = 262144;  // part notes plus rests, per projection
  static constexpr std::uint8_t kHandsPerPlayer = 2;
  static constexpr std::uint8_t kMaxHandSpan = 12;  // semitones between sounding notes of a hand
  static constexpr std::size_t kMaxNotesPerHand = 5;

  std::vector<rhythm::MeterPoint> meter_points;
  std::vector<KeyboardChord> chords;
  KeyboardPerformance performance;
  std::uint64_t length = 0;
  std::uint16_t ticks_per_quarter = 0;
  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;

  friend bool operator==(const KeyboardPart&, const KeyboardPart&) = default;

  // True when the stored part still fits the section source: clock, meter
  // points, chord spans and symbols, rests exactly at the no-chord marks.
  static bool matches_song(const KeyboardPart& part, const sequencer::Song& song);

  // Composes the keyboard of every section source of the performed song
  // (or reuses a locked one), attaches the capture and validates the whole
  // accompaniment. Without any keyboard section the accompaniment comes
  // back unchanged.
  [[nodiscard]] static Result<Accompaniment, AccompanimentError> build_for_section(
      const sequencer::Song& song, const sequencer::CompiledPerformance& performed,
      const SectionSettings& default_settings, const std::map<std::string, SectionSettings>& requested,
      const Accompaniment* previous, Accompaniment plan);
  // The same with the band finish's song, checked at its first use;
  // `clocks`, when given, are the maps of the composition that made the
  // plan's guitar capture.
  [[nodiscard]] static Result<Accompaniment, AccompanimentError> build_for_section(
      SongCheckOnce& song, const sequencer::CompiledPerformance& performed, const SectionSettings& default_settings,
      const std::map<std::string, SectionSettings>& requested, const Accompaniment* previous, Accompaniment plan,
      const GuitarCaptureClocks* clocks = nullptr);

  // The capture's parts on the performed timeline with its comping
  // instructions applied.
  [[nodiscard]] static Result<KeyboardPerformance, std::string> project_events(const KeyboardCapture& capture);

  // The comping spans of an instruction list, ordered, with every hold
  // continuation merged into the hold it continues.
  [[nodiscard]] static Result<std::vector<sequencer::PlaybackInstruction>, std::string> check_hold_continuations(
      std::span<const sequencer::PlaybackInstruction> spans, std::uint64_t source_length);
};

// What steers the composition of one section source.
struct KeyboardControls {
  std::uint32_t feel = 0;  // 1 swing
  float swing_ratio = 1.0f;
  std::uint64_t seed = 0;
  float intensity = 0.82f;
  float touch_bias = 0.0f;
  float fill = 0.35f;
  float humanize = 0.22f;
  float time_scale = 1.0f;  // 2.0, 0.5 or 1.0
  std::uint8_t tight = 0;
  std::uint8_t articulation = 0;
  std::uint8_t pattern = 1;  // 1..=4
  std::uint8_t mode = 1;     // 0 sparse ..= 2 busy

  friend bool operator==(const KeyboardControls&, const KeyboardControls&) = default;
};

// Keyboard instruction actions (the kind byte of a comping instruction).
namespace keyboard_action {
inline constexpr std::uint8_t kContinuation = 0;
inline constexpr std::uint8_t kHold = 1;
inline constexpr std::uint8_t kSuppressAttacks = 2;
inline constexpr std::uint8_t kRest = 3;
inline constexpr std::uint8_t kShot = 4;
}  // namespace keyboard_action

namespace keys {

// One section source's part, or the message text.
[[nodiscard]] Result<KeyboardPart, std::string> compose_keyboard_pattern(const sequencer::Song& song,
                                                                         const KeyboardControls& controls);
// The same for a song already checked.
[[nodiscard]] Result<KeyboardPart, std::string> compose_keyboard_pattern(const limits::CheckedSong& song,
                                                                         const KeyboardControls& controls);
// The same for a song checked with its meter map kept, which the phrasing
// reads.
[[nodiscard]] Result<KeyboardPart, std::string> compose_keyboard_pattern(const MeteredSong& song,
                                                                         const KeyboardControls& controls);

// Limits, order, silences and the hand rules of a performance.
[[nodiscard]] Result<void, std::string> check_keyboard_notes(const KeyboardPerformance& performance,
                                                             std::uint64_t length);

}  // namespace keys

namespace validation {

// Every rule a stored or composed part must pass, including that each
// chord's notes are one of its symbol's voicings.
[[nodiscard]] Result<void, std::string> validate_keyboard_part(const KeyboardPart& part);

}  // namespace validation

namespace projection {

[[nodiscard]] Result<KeyboardPerformance, std::string> project_keyboard_events(
    std::span<const sequencer::SectionOccurrence> sources, const std::map<std::string, KeyboardPart>& parts,
    std::span<const sequencer::PlaybackInstruction> controls, std::uint64_t timeline_length,
    std::uint16_t ticks_per_quarter);

}  // namespace projection

}  // namespace qz::arranger
