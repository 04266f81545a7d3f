#pragma once
// The rigorous pieces of the Bernstein-weighted quadrature: the 16-point
// Gauss-Legendre rule on [0, 1] as stored enclosures mapped onto any
// sub-interval, the degree-7 Bernstein basis B_i(t) = C(7, i) t^i (1 - t)^(7-i)
// enclosed over an interval of t, Taylor coefficients of one basis
// polynomial, and the kernel that adds one node's weighted basis values to
// eight moment accumulators (a scalar form and an AVX2 form that store the
// same bits). Every operation returns an empty result when an input is out of
// its domain or a bound it produces is not finite.

#include <array>
#include <cstddef>
#include <optional>

#include "dsp-core/interval/real_interval.hpp"

namespace qz::dsp {

struct GaussNode {
  RealInterval node;    // inside the target sub-interval
  RealInterval weight;  // inside [0, 1]
};

using BasisValues = std::array<RealInterval, 8>;
// q_0..q_8 of B_i(t + u) = sum q_k u^k; q_8 is always [0, 0].
using BasisTaylor = std::array<RealInterval, 9>;

namespace gauss16 {

struct StoredPair {
  double lower;
  double upper;
};
struct StoredEntry {
  StoredPair node;
  StoredPair weight;
};

// The rule on [0, 1] in ascending node order; each value bracketed by two
// adjacent binary64 values.
extern const std::array<StoredEntry, 16> kRule;

inline constexpr std::array<double, 8> kBinomial7 = {1, 7, 21, 35, 35, 21, 7, 1};

[[nodiscard]] std::optional<GaussNode> node_weight(std::size_t index, double a, double b) noexcept;
[[nodiscard]] std::optional<BasisValues> basis_at_node(double a, double b) noexcept;
// clamp_unit(C(7, i) x (P_i x Q_(7-i))), all products non-negative.
RealInterval bernstein_term(const std::array<double, 8>& binomial, const std::array<RealInterval, 8>& p,
                            const std::array<RealInterval, 8>& q, std::size_t i) noexcept;

}  // namespace gauss16

namespace bernstein {

[[nodiscard]] std::optional<BasisTaylor> basis_enclosure(std::size_t index, double a, double b) noexcept;
// The product of two nine-coefficient polynomials truncated after degree 8.
BasisTaylor polynomial_product(const BasisTaylor& x, const BasisTaylor& y) noexcept;

}  // namespace bernstein

namespace gauss_rows {

using Row = std::array<RealInterval, 8>;

// For lanes k = first..first+3: acc_k += w (c_k (x_k y_(7-k))), every product
// zero-skipping; no finiteness checks.
void accumulate_scalar(const RealInterval& w, const Row& x, const Row& y, const std::array<double, 8>& c, Row& acc,
                       std::size_t first) noexcept;

// Both blocks of four lanes in 256-bit vectors, each block falling back to
// the scalar form when an input or intermediate is not finite and ordered.
// Needs AVX2: call it only when the probe reports AVX2.
void accumulate_avx2(const RealInterval& w, const Row& x, const Row& y, const std::array<double, 8>& c,
                     Row& acc) noexcept;

// All eight lanes through the AVX2 form when this machine has AVX2, else the
// scalar form; the accumulators are the same either way.
void accumulate(const RealInterval& w, const Row& x, const Row& y, const std::array<double, 8>& c, Row& acc) noexcept;

}  // namespace gauss_rows
}  // namespace qz::dsp
