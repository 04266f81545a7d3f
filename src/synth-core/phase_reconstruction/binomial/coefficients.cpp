/*
 * Scales an interval by a table entry taken as a point factor; the index check runs first, so
 * neither subscript can leave the table.
 */
#include "synth-core/phase_reconstruction/binomial/coefficients.hpp"

#include "base/check.hpp"

namespace qz::synth::binomial {

dsp::RealInterval scaled(const dsp::RealInterval& x, std::size_t n, std::size_t k) noexcept {
  QZ_CHECK(n < 20 && k < 20, "binomial index (%zu, %zu) beyond the 20-entry coefficient arrays", n, k);
  if (k > n) return {0.0, 0.0};
  const auto c = static_cast<double>(BINOMIAL_TABLE[n][k]);
  return dsp::interval::mul_skip_zero({c, c}, x);
}

}  // namespace qz::synth::binomial
