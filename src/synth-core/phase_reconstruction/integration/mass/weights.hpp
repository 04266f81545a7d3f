#pragma once
// Bernstein mass weights: for a panel [a, b] of the unit step, rigorous
// enclosures of the integrals over [a, b] of the eight degree-7 Bernstein
// basis polynomials, by the blossom identity (the integral is (b - a) / 8
// times the sum of the blossoms at i copies of b and 7 - i copies of a).
// Every blossom value lies in [0, 1], every mass in [0, 1/8]. Pure, fixed
// work, no allocation; any thread, the audio thread included.

#include <array>

#include "dsp-core/interval/real_interval.hpp"

namespace qz::synth {

struct MassWeights {
  std::array<dsp::RealInterval, 8> weights{};  // k = 0..7, each within [0, 0.125]
};

namespace mass_weights {
// 0 <= a <= b <= 1 from the caller; a NaN end counts as the whole line and
// still gives weights clamped into [0, 0.125].
MassWeights of_interval(double a, double b) noexcept;
}  // namespace mass_weights

}  // namespace qz::synth
