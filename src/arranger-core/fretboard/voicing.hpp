#pragma once
// Six-string chord shapes: what each string does, the check against the
// open-string pitches, the fretting hand (four fingers and an optional barre)
// and the bounded search for the easiest playable voicings of a chord inside
// a hand window. Pure functions of their arguments; any thread may call them.
// Strings are indexed 0..5 from the lowest-pitched string; the fretting hand
// numbers them 1..6 from the highest (number = 6 - index).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arranger-core/fretboard/phrase_error.hpp"
#include "base/result.hpp"

namespace qz::arranger {

inline constexpr std::size_t kGuitarStrings = 6;
inline constexpr std::uint8_t kMaxVoicingFret = 24;

struct StringFret {
  enum class Tag : std::uint8_t { Muted = 0, Open = 1, Fret = 2 };

  Tag tag = Tag::Muted;
  std::uint8_t fret = 0;  // Fret only

  static constexpr StringFret muted() noexcept { return {}; }
  static constexpr StringFret open() noexcept { return {Tag::Open, 0}; }
  static constexpr StringFret fretted(std::uint8_t n) noexcept { return {Tag::Fret, n}; }

  bool sounds() const noexcept { return tag != Tag::Muted; }
  bool is_fretted() const noexcept { return tag == Tag::Fret; }
  // The byte of the voicing order: Muted 0, Open 1, Fret n as n + 1.
  std::uint8_t key() const noexcept {
    return tag == Tag::Fret ? static_cast<std::uint8_t>(fret + 1) : static_cast<std::uint8_t>(tag);
  }

  friend bool operator==(StringFret, StringFret) = default;
};

using OpenPitches = std::array<std::uint8_t, kGuitarStrings>;
using SoundingPitches = std::array<std::optional<std::uint8_t>, kGuitarStrings>;

struct RealizedVoicing;

struct FrettedVoicing {
  std::array<StringFret, kGuitarStrings> strings{};

  // The first failing string in index order decides the message.
  [[nodiscard]] static Result<RealizedVoicing, PhraseArrangementError> validate(const OpenPitches& open_pitches,
                                                                                const FrettedVoicing& voicing);
  // Every record against the open pitches raised by the capo; the first
  // invalid one is the result.
  [[nodiscard]] static Result<std::vector<RealizedVoicing>, PhraseArrangementError> validate_all(
      const OpenPitches& open_pitches, std::uint8_t capo, std::span<const FrettedVoicing> records);

  friend bool operator==(const FrettedVoicing&, const FrettedVoicing&) = default;
};

struct RealizedVoicing {
  SoundingPitches sounding{};
  FrettedVoicing frets;

  [[nodiscard]] static Result<void, std::string> check_ranges(const RealizedVoicing& voicing);

  friend bool operator==(const RealizedVoicing&, const RealizedVoicing&) = default;
};

struct FingerPlacement {
  std::uint8_t string_number = 0;  // 1 = highest string
  std::uint8_t fret = 0;
  std::uint8_t finger = 0;  // 1..=4, 1 = index finger and barre

  friend bool operator==(FingerPlacement, FingerPlacement) = default;
};

struct Barre {
  std::uint8_t fret = 0;         // the lowest fretted fret
  std::uint8_t low_string = 0;   // number of the lowest-pitched covered string
  std::uint8_t high_string = 0;  // number of the highest-pitched covered string

  friend bool operator==(Barre, Barre) = default;
};

struct HandFingering {
  std::vector<FingerPlacement> placements;  // by string number descending
  std::uint64_t fingers_used = 0;
  std::optional<Barre> barre;

  friend bool operator==(const HandFingering&, const HandFingering&) = default;
};

namespace fingering {

// None when the voicing needs more than four fingers.
std::optional<HandFingering> assign_fingers(const FrettedVoicing& voicing, bool allow_barre);

}  // namespace fingering

inline constexpr std::uint8_t kNoPitchClass = 12;

struct VoicingSearchRequest {
  static constexpr std::size_t kMaxResults = 256;
  static constexpr std::uint8_t kMaxFretSpan = 8;

  std::vector<std::uint8_t> allowed_pitch_classes;
  std::vector<std::uint8_t> required_pitch_classes;
  std::size_t max_results = 24;
  std::array<std::optional<StringFret>, kGuitarStrings> pins{};  // none: free
  std::array<std::uint8_t, kGuitarStrings> open_string_weights{1, 1, 1, 1, 1, 1};
  std::optional<std::uint8_t> melody_pitch;
  OpenPitches open_pitches{40, 45, 50, 55, 59, 64};
  bool allow_barre = true;
  bool allow_inner_mutes = false;
  std::uint8_t root_pitch_class = kNoPitchClass;
  std::uint8_t bass_pitch_class = kNoPitchClass;
  std::uint8_t top_pitch_class = kNoPitchClass;
  std::uint8_t lowest_fret = 0;
  std::uint8_t highest_fret = 12;
  std::uint8_t max_fret_span = 4;
  std::uint8_t min_sounding_strings = 3;
};

enum class VoicingDifficulty : std::uint8_t {
  Easy = 0,
  Moderate = 1,
  Hard = 2,
};

struct VoicingCandidate {
  std::vector<std::uint8_t> pitch_classes;  // distinct, in string order
  HandFingering fingering;
  SoundingPitches sounding{};
  FrettedVoicing voicing;
  float score = 0.0f;  // lower is easier
  VoicingDifficulty difficulty = VoicingDifficulty::Easy;

  friend bool operator==(const VoicingCandidate&, const VoicingCandidate&) = default;
};

struct VoicingSearchOutcome {
  std::vector<VoicingCandidate> candidates;  // best first
  std::uint64_t complete_assignments = 0;
  std::uint64_t nodes_visited = 0;
  bool exhausted = false;  // a budget stopped the search

  friend bool operator==(const VoicingSearchOutcome&, const VoicingSearchOutcome&) = default;
};

namespace search {

inline constexpr std::uint64_t kMaxNodes = 2'000'000;
inline constexpr std::uint64_t kMaxCompleteAssignments = 250'000;
inline constexpr std::uint64_t kCancelPollInterval = 128;

// Asked every 128 nodes; true stops the search.
using CancelCheck = std::function<bool()>;

// Runs with a cancellation check that never asks to stop.
[[nodiscard]] Result<VoicingSearchOutcome, std::string> search_fretted_voicings(const VoicingSearchRequest& request);
[[nodiscard]] Result<VoicingSearchOutcome, std::string> search_fretted_voicings(const VoicingSearchRequest& request,
                                                                                const CancelCheck& cancel);

}  // namespace search

namespace voicing_difficulty {

VoicingDifficulty classify(float score, bool has_barre, std::uint8_t highest_fret, std::uint8_t fret_span);

}  // namespace voicing_difficulty

}  // namespace qz::arranger
