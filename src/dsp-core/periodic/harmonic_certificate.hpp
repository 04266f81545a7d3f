#pragma once
// The harmonic certificate of a periodic table: the first K complex Fourier
// coefficients of its samples and a rigorous bound `total_error` such that,
// at every phase, the binary64 evaluation of the table differs from the
// trigonometric polynomial T(x) = sum_(k=1..K) 2 Re(c_k e^(2 pi i k x / n))
// by at most that bound. Five terms make it up: the sample residual, the
// rounding of the stored coefficients, the degree-7 interpolation error, the
// rounding of the evaluation and the rounding of the phase. Built on the
// preparation side (it allocates); absent when any term cannot be bounded.

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "dsp-core/periodic/periodic_table.hpp"
#include "dsp-core/spectral_proof/transform.hpp"

namespace qz::dsp {

struct HarmonicCertificate {
  std::vector<std::pair<double, double>> coefficients;  // c_k for k = 1..K, (re, im)
  double sample_residual = 0.0;                         // C: max_j |T(j) - s_j|
  double coefficient_error = 0.0;                       // v: stored pieces against the exact interpolants
  double interpolation_error = 0.0;                     // w: degree-7 interpolation error of T
  double evaluation_error = 0.0;                        // Y: rounding of one binary64 piece evaluation
  double phase_error = 0.0;                             // D: change of T over 2^-53 periods
  double total_error = 0.0;                             // (493/315) C + v + w + Y + D, rounded up
  double amplitude_bound = 0.0;                         // sum_k 2 (|re_k| + |im_k|), rounded up
};

namespace harmonic {

// Held as binary64 brackets; how they were checked is written with the tests.
inline constexpr RealInterval kBernsteinLebesgue{1.5650793650793648, 1.5650793650793653};        // 493/315
inline constexpr RealInterval kNodePolynomialMax{0.0010681152343749998, 0.0010681152343750002};  // 35/32768
inline constexpr double kTwoPiLower = 6.283185307179585;
inline constexpr double kTwoPiUpper = 6.283185307179588;
inline constexpr RealInterval kGammaDenominator{0.9999999999999983, 0.9999999999999986};  // 1 - 14 2^-53
inline constexpr double kGammaNumerator = 1.5543122344752192e-15;                         // 7 2^-52
inline constexpr RealInterval kUnderflowAllowance{6.4e-323, 7.4e-323};                    // 14 2^-1074
inline constexpr double kPhaseUnit = 1.1102230246251565e-16;                              // 2^-53

// Harmonics first..=last (first >= 1) from the binary64 spectrum X of the n
// samples (negative exponent, unscaled): c_k = X_k / n taken symmetrically.
std::vector<std::pair<double, double>> coefficients(std::span<const double> spectrum_re,
                                                    std::span<const double> spectrum_im, std::size_t n,
                                                    std::size_t first, std::size_t last);

// None for K = 0, K >= n / 2, non-finite coefficients, a failed interval
// transform or a term that is not finite and non-negative.
[[nodiscard]] std::optional<HarmonicCertificate> certify(const PeriodicTable& table, std::size_t k);

}  // namespace harmonic
}  // namespace qz::dsp
