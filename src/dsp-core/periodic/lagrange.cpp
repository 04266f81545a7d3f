/*
 * Expands the degree-7 Lagrange polynomials on the nodes -3 to 4 into monomial coefficients, as
 * intervals and as plain doubles. Both versions multiply out the numerator one linear factor at a
 * time and divide by the denominator only at the end, which leaves rounding to that last step.
 */
#include "dsp-core/periodic/lagrange.hpp"

#include "base/check.hpp"

namespace qz::dsp::lagrange {

std::uint32_t binomial(std::uint32_t n, std::uint32_t k) noexcept {
  if (k == 0) return 1;
  std::uint32_t r = 1;
  // Each division is exact because r passes through whole binomials: C(7, 3) goes 7, 21, 35.
  for (std::uint32_t i = 0; i < k; ++i) r = r * (n - i) / (i + 1);
  return r;
}

IntervalRow basis_row(std::size_t k) {
  QZ_CHECK(k <= 7, "Lagrange basis row %zu out of range", k);
  // Exact: the coefficients of the numerator stay below 2^16 and the
  // denominator divides 7!.
  std::array<std::int64_t, 8> num{};
  num[0] = 1;
  std::int64_t den = 1;
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == k) continue;
    const auto node = static_cast<std::int64_t>(i) - 3;
    // Multiplies the polynomial by (x - node) in place. Running m downwards keeps num[m - 1] at
    // its old value until it has been used.
    for (std::size_t m = 7; m >= 1; --m) num[m] = num[m - 1] - node * num[m];
    num[0] = -node * num[0];
    // The shift of 3 cancels in the node difference. For k = 0 the product is -5040, so the sign
    // travels in den.
    den *= static_cast<std::int64_t>(k) - static_cast<std::int64_t>(i);
  }
  IntervalRow row;
  for (std::size_t m = 0; m < 8; ++m) {
    row[m] =
        interval::div(RealInterval::point(static_cast<double>(num[m])), RealInterval::point(static_cast<double>(den)));
  }
  return row;
}

std::array<IntervalRow, 8> basis_matrix() {
  std::array<IntervalRow, 8> m;
  for (std::size_t k = 0; k < 8; ++k) m[k] = basis_row(k);
  return m;
}

std::array<double, 8> basis_row_plain(std::size_t k) {
  QZ_CHECK(k <= 7, "Lagrange basis row %zu out of range", k);
  std::array<double, 8> num{};
  num[0] = 1.0;
  double den = 1.0;
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == k) continue;
    const double node = static_cast<double>(i) - 3.0;
    for (std::size_t m = 7; m >= 1; --m) num[m] = num[m - 1] - node * num[m];
    num[0] = -node * num[0];
    den = den * (static_cast<double>(k) - static_cast<double>(i));
  }
  for (auto& v : num) v = v / den;
  return num;
}

}  // namespace qz::dsp::lagrange
