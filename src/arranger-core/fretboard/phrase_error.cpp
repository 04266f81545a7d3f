/*
 * Turns a refusal record into one English sentence. message switches on the kind and reads the
 * fields that kind uses, so one field can hold an index in one sentence and a count in another.
 * The budget sentences take the budget's name from display_name, and two kinds pass on the text
 * stored in the record.
 */
#include "arranger-core/fretboard/phrase_error.hpp"

#include <string>

namespace qz::arranger {
namespace {

std::string n(std::uint64_t value) { return std::to_string(value); }

}  // namespace

std::string_view display_name(ArrangementBudgetKind kind) noexcept {
  switch (kind) {
    case ArrangementBudgetKind::CandidateEdges: return "CandidateEdges";
    case ArrangementBudgetKind::PathSearch: return "PathSearch";
  }
  // Reached by a value outside the enum. With no default case, compilers can warn when a new
  // enumerator is left out of the switch.
  return "";
}

std::string message(const PhraseArrangementError& e) {
  using K = PhraseArrangementErrorKind;
  switch (e.kind) {
    case K::EmptyProgression: return "Add a progression step before arranging";
    case K::NoRoute: return "No route satisfies the supplied physical transition constraints";
    case K::TooManyConstrainedSteps:
      return "A constrained phrase has " + n(e.step) + " steps; the limit is " + n(e.limit);
    // The 64 is part of the text and e.limit is not read, so a changed step limit must be changed
    // here too. The 256 for voicings works the same way.
    case K::TooManySteps: return "A phrase has " + n(e.step) + " steps; the limit is 64";
    case K::NoEligibleVoicings: return "Step " + n(e.step + 1) + " has no eligible voicings";
    case K::TooManyVoicings: return "Step " + n(e.step + 1) + " has " + n(e.voicing) + " voicings; the limit is 256";
    case K::InvalidVoicing:
    case K::InvalidBudgets: return e.text;
    case K::InconsistentVoicing: return "Step " + n(e.step + 1) + ", voicing " + n(e.voicing + 1) + ": " + e.text;
    case K::LockedVoicingMissing:
      return "The locked voicing " + n(e.voicing + 1) + " does not exist at step " + n(e.step + 1);
    case K::LockConflict:
      return "Voicing " + n(e.voicing + 1) + " is unavailable or conflicts with the locked choice at step " +
             n(e.step + 1);
    // Here step holds the needed count and voicing the received count, so neither gets the + 1
    // used for indices.
    case K::SelectionLength: return "A selection needs " + n(e.step) + " steps, received " + n(e.voicing);
    case K::Cancelled: return "Phrase arrangement was cancelled";
    case K::EvaluationsExceedBudget:
      // limit carries the required count and budget the configured one: 800 and 799 print as
      // "requires 800 ... limit is 799".
      return "This phrase requires " + n(e.limit) + " " + std::string(display_name(e.budget_kind)) +
             " evaluations; the configured limit is " + n(e.budget) + ". No candidate set was silently reduced";
    case K::BudgetReached:
      return "Phrase arrangement reached the " + std::string(display_name(e.budget_kind)) + " budget (" + n(e.limit) +
             "/" + n(e.budget) + "); no partial result was applied";
  }
  return {};
}

}  // namespace qz::arranger
