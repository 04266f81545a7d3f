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

#include <cstdint>
#include <span>
#include <vector>

#include "arranger-core/accompaniment/errors.hpp"
#include "arranger-core/fretboard/voicing.hpp"
#include "arranger-core/guitar/config.hpp"
#include "arranger-core/guitar/score.hpp"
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

[[nodiscard]] Result<std::vector<HarmonicEntry>, GuitarError> plan_harmonic_span_fingerings(const sequencer::Song& song,
                                                                              const GuitarConfig& config,
                                                                              bool catalog_mode, float tempo,
                                                                              std::size_t candidate_limit,
                                                                              std::span<const Tick> anchors);

// Catalog mode with 24 candidates per span and, when no route fits the
// physical bounds, once more with 64.
[[nodiscard]] Result<std::vector<HarmonicEntry>, GuitarError> plan_catalog_fingerings(const sequencer::Song& song,
                                                                        const GuitarConfig& config, float tempo,
                                                                        std::span<const Tick> anchors);

}  // namespace catalog

}  // namespace qz::arranger
