#pragma once
// Harmonic span fingerings: every concrete chord of a song gets one playable
// fingering, chosen for the whole part at once so that the fretting hand
// moves as little as possible. Each chord span offers a bounded list of
// voicing candidates from the fretted-voicing search; the phrase arrangement
// picks one per span. Catalog mode also proves every chord change physically
// reachable at the planning tempo and retries once with more candidates.
// In: a song, a validated guitar configuration, the planning tempo and (in
// catalog mode) one anchor tick per span. Out: the harmonic entries of a
// guitar score. Pure; runs on the preparation worker.

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "arranger-core/fretboard/phrase.hpp"
#include "arranger-core/fretboard/voicing.hpp"
#include "arranger-core/model/guitar_config.hpp"
#include "arranger-core/model/guitar_error.hpp"
#include "arranger-core/model/guitar_score.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

struct HarmonicSpanLimits {
  static constexpr std::size_t kOrdinarySpans = 64;
  static constexpr std::size_t kCatalogSpans = 4096;
  static constexpr std::size_t kCandidates = 24;
  static constexpr std::size_t kRetryCandidates = 64;
  static constexpr std::uint64_t kOrdinaryEdgeBudget = 2'000'000;
  static constexpr std::uint64_t kOrdinaryPathBudget = 16'000'000;
  static constexpr std::uint64_t kCatalogEdgeBudget = 4'194'304;
  static constexpr std::uint64_t kCatalogPathBudget = 64'000'000;
};

namespace material {

// The physical chord-change test of catalog mode: can the hand leave span
// `from` (voicing a) and be ready for span `to` (voicing b) in time?
struct TransitionContext {
  const GuitarConfig& config;
  float tempo = 0.0f;
  const sequencer::Song& song;
  std::span<const Tick> anchors;  // one per span
  std::span<const sequencer::SongChord* const> spans;
};

struct Feasibility {
  bool feasible = false;
  Tick ready_tick = 0;

  friend bool operator==(Feasibility, Feasibility) = default;
};

Feasibility transition_feasibility(const TransitionContext& context, std::size_t from, std::size_t to,
                                   const RealizedVoicing& a, const RealizedVoicing& b);

}  // namespace material

namespace catalog {

// One span's voicing candidates.
struct SpanSearch {
  std::vector<VoicingCandidate> candidates;
  bool exhausted = false;
};

// The voicing searches of concrete chords already run, kept while the
// sources of one part are planned: a concrete chord's search depends on its
// text, the mode, the candidate limit and the configuration's tuning and
// hand limits alone, so a chord met again in any source takes the first
// result.
class SpanSearches {
 public:
  struct Key {
    std::string symbol;
    bool catalog_mode = false;
    std::size_t candidate_limit = 0;
    std::array<std::uint8_t, 6> open_pitches{};
    std::uint8_t capo = 0;
    std::uint8_t allow_barre = 0;
    std::uint8_t lowest_fret = 0;
    std::uint8_t highest_fret = 0;
    std::uint8_t max_fret_span = 0;
    std::uint8_t min_sounding_strings = 0;
    std::uint8_t playing_mode = 0;

    auto operator<=>(const Key&) const = default;
  };

  [[nodiscard]] static Key key_of(const std::string& symbol, const GuitarConfig& config, bool catalog_mode,
                                  std::size_t candidate_limit);
  [[nodiscard]] const SpanSearch* find(const Key& key) const;
  void keep(Key key, const SpanSearch& search);
  // The phrase arrangement's transition totals, kept alike.
  driver::TransitionTotals& transitions() { return transitions_; }

 private:
  std::map<Key, SpanSearch> found_;  // ordered: results never depend on hashing
  driver::TransitionTotals transitions_;
};

// `searches`, when given, holds the searches of earlier calls and takes this
// call's.
[[nodiscard]] Result<std::vector<HarmonicEntry>, GuitarError> plan_harmonic_span_fingerings(
    const sequencer::Song& song, const GuitarConfig& config, bool catalog_mode, float tempo,
    std::size_t candidate_limit, std::span<const Tick> anchors, SpanSearches* searches = nullptr);

// Catalog mode with 24 candidates per span and, when no route fits the
// physical bounds, once more with 64.
[[nodiscard]] Result<std::vector<HarmonicEntry>, GuitarError> plan_catalog_fingerings(const sequencer::Song& song,
                                                                                      const GuitarConfig& config,
                                                                                      float tempo,
                                                                                      std::span<const Tick> anchors,
                                                                                      SpanSearches* searches = nullptr);

}  // namespace catalog

}  // namespace qz::arranger
