#pragma once
// Taylor series arithmetic of the phase-mixture integration: truncated
// products of 24 and 25 terms, composition into a power series, projection
// onto eight basis rows, the power moments of an interval, scaling, the
// gathering of product factors, and the element maps other stages run over
// small arrays. A series is an array of outward-rounded intervals indexed by
// power. Every kernel skips exact-zero operands: a zero factor contributes
// nothing, and a slot still zero takes a contribution as it is, so zero
// coefficients stay exactly zero. Fixed arrays; no allocation.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "dsp-core/interval/real_interval.hpp"
#include "synth-core/phase_reconstruction/taylor_factors.hpp"

namespace qz::synth {

using Series24 = std::array<dsp::RealInterval, 24>;
using Series25 = std::array<dsp::RealInterval, 25>;
using Series20 = std::array<dsp::RealInterval, 20>;
// Row k, column i.
using ProjectionMatrix = std::array<std::array<dsp::RealInterval, 24>, 8>;

namespace taylor {

Series24 convolve24(std::span<const dsp::RealInterval> a, std::span<const dsp::RealInterval> b) noexcept;
Series25 convolve25(std::span<const dsp::RealInterval> a, std::span<const dsp::RealInterval> b) noexcept;
// The product of convolve24; with the flag set by the packed accumulation
// kernel (the flag must be false without AVX2).
Series24 multiply24(bool vector, std::span<const dsp::RealInterval> a, std::span<const dsp::RealInterval> b) noexcept;
// sum_i g_i q^i, truncated after power 24.
Series25 compose25(std::span<const dsp::RealInterval> g, std::span<const dsp::RealInterval> q) noexcept;
// Row k: sum_i M[k][i] v_i.
std::array<dsp::RealInterval, 8> project_rows(bool vector, const Series24& v, const ProjectionMatrix& m) noexcept;
// Entry a: S (Y^(a+1) - X^(a+1)) / (a + 1), the integral of S t^a from X to Y.
std::array<dsp::RealInterval, 31> power_moments(const dsp::RealInterval& x, const dsp::RealInterval& y,
                                                const dsp::RealInterval& s) noexcept;
Series20 scale20(const Series20& v, const dsp::RealInterval& s) noexcept;
// B0 and the factors the descriptors build on their chosen bases, gathered
// unmultiplied; none for more than two descriptors or a factor that cannot
// be built.
std::optional<TaylorFactors> factor_product(const Series20& b0, const Series20& b1, const Series20& b2,
                                            std::span<const TaylorFactorDescriptor> descriptors) noexcept;

}  // namespace taylor

namespace interval {

// The larger of lo s and hi s, rounded to nearest and stepped one unit up;
// an unordered pair gives +inf.
double scaled_upper(const dsp::RealInterval& x, double s) noexcept;

}  // namespace interval

namespace midpoint_basis {

// ((k3 u h) / 5 + ((k1 u h + w k2) / 3 + k0 w)) (2 h), plain binary64, and 2 h.
std::pair<double, double> moment_term(const std::array<double, 4>& k, double h, double u, double w) noexcept;

}  // namespace midpoint_basis
}  // namespace qz::synth
