#pragma once
// The Lagrange basis of the periodic tables' degree-7 pieces: node i stands
// for the offset i - 3 (nodes -3 to 4). The interval rows are exact integer
// polynomials divided outward by their integer denominators; the plain rows
// are the same computation in binary64.

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp-core/interval/real_interval.hpp"

namespace qz::dsp::lagrange {

using IntervalRow = std::array<RealInterval, 8>;

// C(n, k) in 32-bit unsigned arithmetic (n at most 7 here).
std::uint32_t binomial(std::uint32_t n, std::uint32_t k) noexcept;

// Monomial coefficients (powers 0 to 7) of L_k, k in 0 to 7.
IntervalRow basis_row(std::size_t k);
std::array<IntervalRow, 8> basis_matrix();
std::array<double, 8> basis_row_plain(std::size_t k);

}  // namespace qz::dsp::lagrange
