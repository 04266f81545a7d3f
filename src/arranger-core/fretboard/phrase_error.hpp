#pragma once
// The refusal of the phrase arrangement and of fretted-voicing validation.

#include <cstdint>
#include <string>
#include <string_view>

namespace qz::arranger {

enum class ArrangementBudgetKind : std::uint8_t { CandidateEdges = 0, PathSearch = 1 };

// "CandidateEdges", "PathSearch".
std::string_view display_name(ArrangementBudgetKind kind) noexcept;

enum class PhraseArrangementErrorKind : std::uint8_t {
  EmptyProgression = 0,
  NoRoute = 1,
  TooManyConstrainedSteps = 2,
  TooManySteps = 3,
  NoEligibleVoicings = 4,
  TooManyVoicings = 5,
  InvalidVoicing = 6,
  InconsistentVoicing = 7,
  LockedVoicingMissing = 8,
  LockConflict = 9,
  SelectionLength = 10,
  InvalidBudgets = 11,
  Cancelled = 12,
  EvaluationsExceedBudget = 13,
  BudgetReached = 14,
};

// One record for every variant; each variant reads only its own fields.
// Step and voicing indices are stored 0-based and shown 1-based.
struct PhraseArrangementError {
  PhraseArrangementErrorKind kind = PhraseArrangementErrorKind::EmptyProgression;
  std::uint64_t step = 0;     // steps, step, needed
  std::uint64_t voicing = 0;  // voicing, count, received
  std::uint64_t limit = 0;    // limit, required / used
  std::uint64_t budget = 0;   // the configured limit of the budget variants
  ArrangementBudgetKind budget_kind = ArrangementBudgetKind::CandidateEdges;
  std::string text = {};  // InvalidVoicing, InconsistentVoicing, InvalidBudgets

  friend bool operator==(const PhraseArrangementError&, const PhraseArrangementError&) = default;
};

std::string message(const PhraseArrangementError& error);

}  // namespace qz::arranger
