#pragma once
// The prepared score: the finished, playable part of one role for one take.
// A part builder fills the events (and the pedal and release entries of the
// timeline), `Score::finish` clips the notes to one sounding note per voice
// and merges them into the timeline; afterwards the score is immutable and
// shared by reference count between the session, the worker's cache, the
// render state on the audio thread and the MIDI export. Every transformation
// (gesture shaping, region splicing) makes a new score.
//
// Built and transformed on the preparation worker; the lookups are read-only
// and allocation-free, so the audio thread may call them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace qz::player {

// One note or hit.
struct ScoreEvent {
  std::array<std::uint64_t, 2> position{};  // the bass fingering; first word 0 without one
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // above start
  std::uint8_t fretted = 0;
  std::uint8_t detail = 0;
  std::uint8_t lift = 0;
  std::uint8_t lift_variant = 0;
  std::uint8_t key = 0;
  std::uint8_t velocity = 0;
  std::uint8_t lane = 0;  // guitar string, keyboard hand, bass string, drum key
  std::uint8_t variant = 0;

  friend bool operator==(const ScoreEvent&, const ScoreEvent&) = default;
};

// Kinds in the order entries at one tick are applied.
inline constexpr std::uint64_t kPedalUp = 0;
inline constexpr std::uint64_t kNoteOff = 1;
inline constexpr std::uint64_t kAllSoundOff = 2;
inline constexpr std::uint64_t kNoteOn = 3;
inline constexpr std::uint64_t kPedalDown = 4;

struct TimelineEntry {
  std::uint64_t kind = 0;
  std::uint64_t index = 0;  // the event of a note entry
  std::uint64_t tick = 0;

  friend bool operator==(const TimelineEntry&, const TimelineEntry&) = default;
};

struct ScoreChord {
  std::string symbol;
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  friend bool operator==(const ScoreChord&, const ScoreChord&) = default;
};

inline constexpr std::size_t kGuitarStrings = 6;
inline constexpr std::uint8_t kNoFret = 255;

struct GripString {
  std::uint8_t flag = 0;
  std::uint8_t value = 0;

  friend bool operator==(const GripString&, const GripString&) = default;
};

// A guitar chord shape held over a span.
struct ScoreGrip {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::array<GripString, kGuitarStrings> strings{};
  std::array<std::uint8_t, kGuitarStrings> frets{};  // kNoFret when the sum overflows

  friend bool operator==(const ScoreGrip&, const ScoreGrip&) = default;
};

struct PedalStep {
  std::uint64_t tick = 0;
  bool down = false;

  friend bool operator==(const PedalStep&, const PedalStep&) = default;
};

// One byte everywhere in the player.
enum class InstrumentRole : std::uint8_t { keys = 0, bass = 1, drums = 2, guitar = 3 };

// A score, its file and the panels keep the role as its byte; these convert
// at that edge.
constexpr std::uint8_t role_code(InstrumentRole role) noexcept { return static_cast<std::uint8_t>(role); }
constexpr InstrumentRole role_of(std::uint8_t code) noexcept { return static_cast<InstrumentRole>(code); }

inline constexpr std::uint8_t kKeysRole = role_code(InstrumentRole::keys);
inline constexpr std::uint8_t kBassRole = role_code(InstrumentRole::bass);
inline constexpr std::uint8_t kDrumsRole = role_code(InstrumentRole::drums);
inline constexpr std::uint8_t kGuitarRole = role_code(InstrumentRole::guitar);

struct Score;
using SharedScore = std::shared_ptr<const Score>;

struct Score {
  std::vector<ScoreEvent> events;       // by start, lane, key
  std::vector<TimelineEntry> timeline;  // by tick, kind, event index
  std::vector<ScoreChord> chords;
  std::vector<ScoreGrip> grips;  // guitar only
  std::vector<PedalStep> pedal_steps;
  std::uint64_t loop_length = 0;
  std::uint64_t longest_note = 0;
  float tempo = 0.0F;
  std::uint16_t ticks_per_quarter = 0;
  std::uint8_t role = kKeysRole;

  friend bool operator==(const Score&, const Score&) = default;

  // The performance clock: sorts, clips every voice to one sounding note,
  // merges note entries into the timeline and derives the pedal steps. The
  // timeline must hold no note entries yet.
  [[nodiscard]] static Result<Score, std::string> finish(Score score);

  // Gesture shaping: accent level `balance`, length level `ring`, each 0..=1.
  [[nodiscard]] static Result<Score, std::string> shape(const SharedScore& score, float balance, float ring);

  // The take comparison: whether the new score plays other notes than the
  // previous one inside the region (or the whole loop).
  struct BeatWindow {
    std::uint16_t first = 0;
    std::uint16_t end = 0;
  };
  static bool region_differs(const Score& next, const Score& previous, std::optional<BeatWindow> region);

  // The pedal just before `position` ticks: false before the first step.
  bool step_at(double position) const noexcept;
  // Leading events that have surely ended at `position` ticks.
  std::size_t index_after_time(double position) const noexcept;
  // Leading timeline entries whose frame lies before `frame`.
  std::size_t index_after_frame(double frames_per_tick, std::uint64_t frame) const noexcept;

  // The score as a Standard MIDI File.
  [[nodiscard]] Result<std::vector<std::uint8_t>, std::string> write_midi(const std::string& name) const;
};

// The voice of an event on the performance clock: the key, or for the
// guitar (string + 1) x 128 + key.
inline constexpr std::size_t kClockVoices = (kGuitarStrings + 1) * 128;

// The frame of a tick position: rounded half away from zero, saturated, NaN
// and negative values 0.
std::uint64_t to_frames(double value) noexcept;

// The expression rule: accent level a and length level r shape every event's
// velocity and length by role.
void apply_expression(std::uint8_t role, std::uint16_t ticks_per_quarter, float accent, float length,
                      ScoreEvent& event) noexcept;

struct Timeline {
  // The grip covering a looped position in quarter notes, if any.
  [[nodiscard]] static std::optional<ScoreGrip> entry_at(const Score& score, double quarters) noexcept;
};

namespace region {

// The variant's notes spliced into beats [first, end) of the base.
[[nodiscard]] Result<Score, std::string> apply_variations(const Score& base, std::uint16_t first, std::uint16_t end,
                                                          const Score& variant);

}  // namespace region

}  // namespace qz::player
