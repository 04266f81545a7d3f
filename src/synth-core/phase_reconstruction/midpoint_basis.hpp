#pragma once
// The check every coefficient of the fixed midpoint basis passes: an
// interval with finite, ordered endpoints. The basis is built into the
// program, so a failure is a broken invariant, never an input error.

#include <cmath>

#include "base/check.hpp"
#include "dsp-core/interval/real_interval.hpp"

namespace qz::synth::midpoint_basis {

inline dsp::RealInterval make(double lower, double upper) noexcept {
  QZ_CHECK(std::isfinite(lower) && std::isfinite(upper) && lower <= upper,
           "fixed midpoint basis has finite ordered endpoints");
  return {lower, upper};
}

}  // namespace qz::synth::midpoint_basis
