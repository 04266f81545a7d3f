/*
 * Sums the moments of a panel's table-read components, widens the sums by an error margin per row
 * and hands them back only if they fit the allowances. A first loop pins every entry to a single
 * table cell, then the margin is bounded, and only after that does a second loop evaluate the
 * components. A coordinate that cannot be pinned or a bound that is not finite gives the empty
 * result, while a counter that cannot grow gives an error. Counters are raised along the way, so a
 * declined call still leaves its counts behind.
 */
#include "synth-core/phase_reconstruction/reader_polynomial.hpp"

#include <bit>
#include <cmath>

#include "base/check.hpp"

namespace qz::synth {

namespace iv = dsp::interval;
using dsp::RealInterval;

namespace ReaderPolynomial {

Result<std::optional<std::array<RealInterval, 8>>, PhaseMixtureFailure> complete(
    const PanelTaylor& panel, std::span<const ReaderCellEntry> entries, const std::array<RealInterval, 8>& mass,
    const std::array<double, 8>& allowances, double a, const RealInterval& rate, double h, PhaseMixtureWork& work,
    dsp::cell_taylor::TailPowerCache* pass_through) noexcept {
  const std::optional<std::array<RealInterval, 8>> declined;
  // Counted ahead of the tests below, so declined calls are attempts too.
  if (auto f = mixture_work::saturating_add(work.reader_polynomial_attempts, 1)) return std::unexpected(*f);
  const auto phase = panel.table_phase();
  if (!phase) return declined;
  QZ_CHECK(entries.size() <= 4, "reader polynomial of %zu cell entries", entries.size());
  if (!std::isfinite(rate.lower) || !std::isfinite(rate.upper) || !std::isfinite(a) || a < 0.0) return declined;
  // Without entries no table is read, so the phase has to exist but need not be finite.
  if (!entries.empty() && !iv::is_finite(*phase)) return declined;
  constexpr double kLimit = 4503599627370495.0;  // 2^52 - 1
  std::array<std::int64_t, 4> cells{};
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const std::uint64_t n = entries[e].reader.size();
    if (n == 0 || !std::has_single_bit(n)) return declined;
    const RealInterval o = iv::mul(*phase, RealInterval::point(static_cast<double>(n)));
    if (!iv::is_finite(o)) return declined;
    // The cell is found on the unwrapped coordinate: a phase of [0.32, 0.36] on 16 cells gives
    // about [5.12, 5.76], so t is 5. The limit keeps both t and t + 1.0 exact as doubles.
    const double t = std::floor(o.lower);
    // The table coordinate must lie strictly inside one cell.
    if (std::abs(t) > kLimit || std::floor(o.upper) != t || o.lower <= t || o.upper >= t + 1.0) return declined;
    cells[e] = static_cast<std::int64_t>(t);
  }
  if (!std::isfinite(h) || h < 0.0) return declined;
  const RealInterval r = iv::mul_skip_zero(iv::abs(rate), RealInterval::point(h));
  double m = 0.0;
  if (a == 0.0) {
    // A zero term is left out of the sum, so outward rounding cannot widen the other one.
    m = r.upper;
  } else {
    m = iv::is_zero(r) ? a : iv::add(RealInterval::point(a), r).upper;
  }
  if (!std::isfinite(m) || m < 0.0) return declined;
  const auto context = ReaderComponent::prepare_context(panel);
  if (!context) return declined;
  std::array<RealInterval, 8> sums{};
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const ReaderCellEntry& entry = entries[e];
    const auto f = static_cast<std::int64_t>(entry.reader.size());
    QZ_CHECK(f != 0, "reader polynomial of an empty table");
    // The remainder takes the sign of the dividend, hence the second step: cell -3 of 16 gives -3,
    // then 13.
    const std::int64_t cell = ((cells[e] % f) + f) % f;
    std::array<TaylorFactorDescriptor, 2> descriptors{};
    for (std::size_t w = 0; w < 2; ++w) {
      descriptors[w] = {entry.weights[w].slope, entry.weights[w].offset,
                        static_cast<std::uint8_t>(entry.weights[w].selector + 1)};
    }
    const auto component = ReaderComponent::evaluate(panel, entry.reader, entry.reader.size(), cell, descriptors);
    if (!component) return declined;
    if (auto fail = mixture_work::saturating_add(work.reader_polynomial_component_evaluations, 1)) {
      return std::unexpected(*fail);
    }
    const auto moments = ReaderComponent::moments(panel, *context, *component, pass_through);
    if (!moments) return declined;
    // Charged before the finite test, so a component that is then declined still pays for its
    // work.
    if (auto fail = mixture_work::saturating_add(work.reader_polynomial_radius_evaluations, moments->evaluations)) {
      return std::unexpected(*fail);
    }
    if (!moments->finite) return declined;
    for (std::size_t k = 0; k < 8; ++k) sums[k] = iv::add(sums[k], moments->moments[k]);
  }
  for (std::size_t k = 0; k < 8; ++k) {
    const double rho = iv::mul_skip_zero(mass[k], RealInterval::point(m)).upper;
    if (!std::isfinite(rho) || rho < 0.0) return declined;
    sums[k] = iv::add(sums[k], {-rho, rho});
  }
  // Tested after the widening, so the margin uses up part of each allowance.
  if (!moment_radii_within(sums, allowances)) return declined;
  if (auto fail = mixture_work::saturating_add(work.reader_polynomial_admitted_panels, 1))
    return std::unexpected(*fail);
  return std::optional<std::array<RealInterval, 8>>(sums);
}

}  // namespace ReaderPolynomial

}  // namespace qz::synth
