#pragma once
// Phrase arrangement: one voicing per step of a phrase (the harmonic spans
// of a guitar part), chosen so that the shapes' own costs plus the costs of
// every change between neighbouring steps (voice leading and fretting-hand
// work) are smallest; a repeating phrase also pays for the change from its
// last step back to its first. All work is counted up front against two
// budgets and refused, never reduced, when it would not fit. Pure; any
// thread may call it.

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "arranger-core/fretboard/phrase_error.hpp"
#include "arranger-core/fretboard/voicing.hpp"
#include "base/result.hpp"

namespace qz::arranger {

struct PhraseStep {
  static constexpr std::size_t kMaxCandidates = 256;

  std::optional<std::size_t> lock;  // the only candidate allowed here
  std::vector<RealizedVoicing> candidates;
};

struct ArrangementBudgets {
  static constexpr std::uint64_t kMaxEdgeBudget = 4'194'304;
  static constexpr std::uint64_t kMaxPathBudget = 64'000'000;

  std::uint64_t edge_budget = kMaxEdgeBudget;
  std::uint64_t path_budget = kMaxPathBudget;
  // Voice motion, unmatched note, bass motion, top motion, position shift,
  // fret movement, finger change, string change.
  std::array<std::uint16_t, 8> transition_weights{4, 48, 2, 3, 6, 2, 2, 2};
  // Fret span, fingers, barre.
  std::array<std::uint16_t, 3> shape_weights{1, 1, 1};
  bool wrap_around = false;
};

struct TransitionFeatures {
  bool bass_valid = false;
  std::int16_t bass_motion = 0;
  bool top_valid = false;
  std::int16_t top_motion = 0;
  bool position_valid = false;
  std::int16_t position_shift = 0;
  std::uint16_t fret_movement = 0;
  std::uint8_t kept = 0;
  std::uint8_t lifted = 0;
  std::uint8_t placed = 0;
  std::uint8_t changed = 0;

  friend bool operator==(const TransitionFeatures&, const TransitionFeatures&) = default;
};

struct PhraseNote {
  std::uint8_t string = 0;
  std::uint8_t pitch = 0;

  friend bool operator==(PhraseNote, PhraseNote) = default;
};

struct NotePair {
  std::optional<PhraseNote> from;
  std::optional<PhraseNote> to;
  std::optional<std::int16_t> motion;  // to minus from, both present only

  friend bool operator==(const NotePair&, const NotePair&) = default;
};

using TransitionCosts = std::array<std::uint64_t, 8>;

struct TransitionExplanation {
  std::size_t from_step = 0;
  std::size_t to_step = 0;
  std::vector<NotePair> pairs;
  std::vector<std::uint8_t> held_strings;
  std::vector<std::uint8_t> common_pitches;
  TransitionFeatures features;
  std::uint64_t voice_motion = 0;
  std::uint64_t started = 0;
  std::uint64_t released = 0;
  TransitionCosts costs{};

  friend bool operator==(const TransitionExplanation&, const TransitionExplanation&) = default;
};

struct StepShape {
  std::optional<std::uint64_t> fingers_used;  // playable only
  std::optional<std::uint8_t> lowest_fret;    // some string fretted only
  std::uint8_t barre_state = 0;               // 0 none, 1 barre, 2 no fingering
  std::uint8_t fretted_count = 0;
  std::uint8_t fret_span = 0;

  friend bool operator==(const StepShape&, const StepShape&) = default;
};

struct PhrasePlan {
  std::vector<std::size_t> choices;
  std::vector<StepShape> shapes;
  std::vector<std::uint64_t> step_costs;
  std::vector<TransitionExplanation> transitions;
  std::uint64_t total_cost = 0;
  std::uint64_t edges_evaluated = 0;
  std::uint64_t path_evaluations = 0;
  bool wrap_around = false;

  friend bool operator==(const PhrasePlan&, const PhrasePlan&) = default;
};

// (step left, step entered, voicing left, voicing entered): may the hand
// make this change?
using TransitionCheck = std::function<bool(std::size_t, std::size_t, const RealizedVoicing&, const RealizedVoicing&)>;

namespace driver {

inline constexpr std::size_t kUnconstrainedStepLimit = 64;

// Transition totals kept across the arrangements of one part's sources: a
// transition's total depends on its two voicings and the transition
// weights alone, so two steps of the same voicings take one table of totals
// wherever they meet. Cells are filled as they are first needed. An
// unconstrained arrangement depends on its steps and budgets alone, so a
// source that repeats another's steps takes its plan.
class TransitionTotals {
 public:
  static constexpr std::uint64_t kNotYet = std::numeric_limits<std::uint64_t>::max();

  // The table of `cells` totals under `key`, every cell kNotYet when new.
  [[nodiscard]] std::vector<std::uint64_t>& table_for(const std::vector<std::uint64_t>& key, std::size_t cells);

  [[nodiscard]] const PhrasePlan* plan_for(const std::vector<std::uint64_t>& key) const;
  void keep_plan(const std::vector<std::uint64_t>& key, const PhrasePlan& plan);

 private:
  std::map<std::vector<std::uint64_t>, std::vector<std::uint64_t>> tables_;  // ordered: no hashing
  std::map<std::vector<std::uint64_t>, PhrasePlan> plans_;
};

// `kept`, when given, holds the totals of earlier arrangements and takes
// this one's; the plan is the same either way.
[[nodiscard]] Result<PhrasePlan, PhraseArrangementError> run_phrase_optimizer(const std::vector<PhraseStep>& steps,
                                                                              const ArrangementBudgets& budgets,
                                                                              TransitionTotals* kept = nullptr);

[[nodiscard]] Result<PhrasePlan, PhraseArrangementError> optimize_phrase(const std::vector<PhraseStep>& steps,
                                                                         const ArrangementBudgets& budgets,
                                                                         const TransitionCheck& check,
                                                                         std::size_t step_limit,
                                                                         TransitionTotals* kept = nullptr);

}  // namespace driver

}  // namespace qz::arranger
