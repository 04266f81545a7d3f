#pragma once
// Certified pieces of the harmonic tables of the periodic enclosures: the
// ratio rows of the sine and cosine series of k omega t, and the rigorous
// error radius of the eight-point Gauss-Legendre Bernstein moments.

#include <array>
#include <cstdint>
#include <vector>

#include "dsp-core/interval/real_interval.hpp"

namespace qz::dsp {

// k omega, then (k omega)^2 / (n (n + 1)) for n = 1 to 23.
using HarmonicRatioRow = std::array<RealInterval, 24>;

namespace harmonic {

inline constexpr std::array<double, 23> kRatioDivisors = {2,   6,   12,  20,  30,  42,  56,  72,  90,  110, 132, 156,
                                                          182, 210, 240, 272, 306, 342, 380, 420, 462, 506, 552};

// Rows for k = 1 to count (row k - 1 for harmonic k), exactly `count` entries.
std::vector<HarmonicRatioRow> ratio_rows(std::uint64_t count, const RealInterval& omega);

}  // namespace harmonic

namespace bernstein {

// An upper bound, rounded up at every step, of the quadrature error of the
// degree-7 Bernstein moments of one cell; at least 2^-1067. Inputs are the
// non-negative values described with the moment quadrature.
double moment_error_radius(double a, double b, double c, double d, double e, double f) noexcept;

}  // namespace bernstein
}  // namespace qz::dsp
