/*
 * Turns the phase reconstruction errors into their diagnostic text by visiting the variant and
 * building a struct, tuple or bare name for the case held. Nested records are passed on as fields,
 * so a bounds failure inside an error prints in the form the first function gives it. The strings
 * are compared literally by the tests, so names and field order are part of the contract.
 */
#include "synth-core/modular/compile/phase_diagnostics.hpp"

#include "base/check.hpp"
#include "base/text.hpp"

namespace qz::synth {

std::string debug_value(const PhaseBoundsFailure& failure) {
  using F = PhaseBoundsFailure;
  // There is no catch-all lambda, so an alternative added to the variant without a case here fails
  // to compile.
  return std::visit(base::Overloaded{
                        [](const F::Prefilter& f) {
                          return base::DebugStruct("Prefilter").field("interval_index", f.interval_index).finish();
                        },
                        [](const PhaseReturnFailure& f) { return base::DebugTuple("Return").field(f).finish(); },
                        [](const F::Output&) { return std::string("Output"); },
                    },
                    failure.value);
}

std::string debug_value(const PhaseReconstructionError& error) {
  using E = PhaseReconstructionError;
  return std::visit(
      base::Overloaded{
          [](const E::UnsupportedArithmetic&) { return std::string("UnsupportedArithmetic"); },
          [](const E::LookupRateMismatch& e) {
            return base::DebugStruct("LookupRateMismatch")
                .field("expected", e.expected)
                .field("actual", e.actual)
                .finish();
          },
          [](const PhaseMixtureIntegrationError& e) { return base::DebugTuple("Integration").field(e).finish(); },
          [](const E::Prefilter& e) {
            return base::DebugStruct("Prefilter")
                .field("interval_index", e.interval_index)
                .field("work", e.work)
                .finish();
          },
          [](const E::Return& e) {
            return base::DebugStruct("Return").field("failure", e.failure).field("work", e.work).finish();
          },
          [](const E::Bounds& e) {
            // Gives for example "Bounds { failure: Output, work: PhaseMixtureWork { .. } }".
            return base::DebugStruct("Bounds").field("failure", e.failure).field("work", e.work).finish();
          },
      },
      error.value);
}

}  // namespace qz::synth
