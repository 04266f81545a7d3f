#pragma once
// Integrals of amplitude polynomials against a sine of linearly advancing
// phase over short intervals, for the mixture integration of reconstructed
// sources: phi(t) = 2 pi (c + d (t - mu)) with mu the midpoint of [a, b],
// c the phase at the midpoint in cycles and d the frequency in cycles per
// unit of t. With h the half-width and D = 2 pi d h, the trigonometric
// moments M0..M3 are halves of integrals over s = (t - mu) / h in [-1, 1]:
//   M0 = 1/2 int cos(D s), M1 = 1/2 int s sin(D s),
//   M2 = 1/2 int s^2 cos(D s), M3 = 1/2 int s^3 sin(D s),
// and int_a^b p(t) sin(phi(t)) dt =
//   2 h (sin(2 pi c) (q0 M0 + q2 M2) + cos(2 pi c) (q1 M1 + q3 M3))
// for p(mu + h s) = q0 + q1 s + q2 s^2 + q3 s^3. Binary64, no allocation;
// the enclosed form rounds outward throughout.

#include <array>
#include <optional>

#include "dsp-core/interval/real_interval.hpp"

namespace qz::synth::oscillatory_integral {

struct Moments {
  double m0 = 1.0, m1 = 0.0, m2 = 0.0, m3 = 0.0;
};

// Series below |D| 0.125 (M0, M1) and 0.5 (M2, M3), closed forms above.
Moments moments(double swing) noexcept;

// int_a^b (e + f t) sin(phi(t)) dt.
double linear(double a, double b, double c, double d, double e, double f) noexcept;

// The four contributions 2 h sin(2 pi c) q0 M0, 2 h cos(2 pi c) q1 M1,
// 2 h sin(2 pi c) q2 M2 and 2 h cos(2 pi c) q3 M3 of the amplitude
// p(t) = p0 + p1 t + p2 t^2 + p3 t^3; their sum is the integral.
std::array<double, 4> cubic(double a, double b, double c, double d, const std::array<double, 4>& p) noexcept;

// An enclosure of int_a^b p(t) sin(phi(t)) dt; none for non-finite input,
// a > b, or a bound that is not finite.
[[nodiscard]] std::optional<dsp::RealInterval> enclosed(double a, double b, double c, double d,
                                                        const std::array<double, 4>& p) noexcept;

}  // namespace qz::synth::oscillatory_integral
