#pragma once
// The errors a reconstructed source reports when its certified arithmetic
// cannot proceed. They are returned as values by the reconstruction steps
// (never a stop), carried inside the source preparation error and render
// faults, and shown only in their diagnostic form. Plain values; any
// thread. Depends on the reconstruction's integration and return records.

#include <cstdint>
#include <string>
#include <variant>

#include "synth-core/phase_reconstruction/integration_errors.hpp"
#include "synth-core/phase_reconstruction/return_failure.hpp"

namespace qz::synth {

// Where an error bound failed to hold.
struct PhaseBoundsFailure {
  struct Prefilter {
    std::uint64_t interval_index = 0;
    friend bool operator==(const Prefilter&, const Prefilter&) = default;
  };
  struct Output {
    friend bool operator==(const Output&, const Output&) = default;
  };
  std::variant<Prefilter, PhaseReturnFailure, Output> value;
  friend bool operator==(const PhaseBoundsFailure&, const PhaseBoundsFailure&) = default;
};

struct PhaseReconstructionError {
  struct UnsupportedArithmetic {
    friend bool operator==(const UnsupportedArithmetic&, const UnsupportedArithmetic&) = default;
  };
  struct LookupRateMismatch {
    double expected = 0;  // 32 x the source's sample rate
    double actual = 0;    // the rate stored in the compiled moment bank
    friend bool operator==(const LookupRateMismatch&, const LookupRateMismatch&) = default;
  };
  struct Prefilter {
    std::uint64_t interval_index = 0;
    PhaseMixtureWork work;
    friend bool operator==(const Prefilter&, const Prefilter&) = default;
  };
  struct Return {
    PhaseReturnFailure failure;
    PhaseMixtureWork work;
    friend bool operator==(const Return&, const Return&) = default;
  };
  struct Bounds {
    PhaseBoundsFailure failure;
    PhaseMixtureWork work;
    friend bool operator==(const Bounds&, const Bounds&) = default;
  };
  // In variant order: the integration's own error is the third.
  std::variant<UnsupportedArithmetic, LookupRateMismatch, PhaseMixtureIntegrationError, Prefilter, Return, Bounds>
      value;
  friend bool operator==(const PhaseReconstructionError&, const PhaseReconstructionError&) = default;
};

// "Prefilter { interval_index: 4 }", "Return(PhaseReturnFailure { .. })",
// "Output".
std::string debug_value(const PhaseBoundsFailure& failure);
// "UnsupportedArithmetic", "LookupRateMismatch { expected: 1536000.0,
// actual: 1411200.0 }", "Integration(PhaseMixtureIntegrationError { .. })",
// "Bounds { failure: Output, work: PhaseMixtureWork { .. } }".
std::string debug_value(const PhaseReconstructionError& error);

}  // namespace qz::synth
