/*
 * Encloses the eight moments of one panel by 16-point Gauss quadrature in interval arithmetic.
 * Each node takes the channel values, reads every cell entry, weights and sums the reads, and adds
 * the result to all eight moments. The moments are then widened by a radius from mass and factor
 * and tested against the allowances. An empty optional means the method declines, while an error
 * means a budget or counter ran out. Counts already added remain after either.
 */
#include "synth-core/phase_reconstruction/mixture_geometry.hpp"

#include <cmath>

#include "base/check.hpp"
#include "dsp-core/periodic/gauss16.hpp"

namespace qz::synth {

namespace iv = dsp::interval;
using dsp::RealInterval;

Result<std::optional<std::array<RealInterval, 8>>, PhaseMixtureFailure> MixtureGeometry::complete_panel(
    const AnchorContext& context, const MixtureIntegrationControls& controls, double h, std::uint64_t interval,
    double b, double e, std::span<const ReaderCellEntry> cell, const std::array<RealInterval, 8>& mass,
    const std::array<double, 8>& allowances, double w, double r, const RealInterval& c1, PhaseMixtureWork& work,
    GeometryWork& geometry) noexcept {
  const std::optional<std::array<RealInterval, 8>> declined;
  // Counted before the input is examined, so attempts include the panels declined straight away.
  if (auto f = mixture_work::saturating_add(geometry.attempts, 1)) return std::unexpected(*f);
  QZ_CHECK(cell.size() <= 4, "geometry completion of %zu cell entries", cell.size());
  if (cell.empty() || !iv::is_finite(c1)) return declined;
  for (double v : {w, r, h}) {
    if (!std::isfinite(v) || v < 0.0) return declined;
  }
  // The factor is |c1| h + r + 2 w. For c1 = [-3, 2], h = 0.5, r = 0.25 and w = 0 its upper end is
  // 1.75, apart from rounding.
  RealInterval factor = iv::add(iv::mul(iv::abs(c1), RealInterval::point(h)), RealInterval::point(r));
  if (w != 0.0) factor = iv::add(factor, iv::mul({2.0, 2.0}, RealInterval::point(w)));
  if (!iv::is_finite(factor) || factor.upper < 0.0) return declined;
  // Tested ahead of the quadrature, so that an entry without a reader declines before any node is
  // counted.
  for (const ReaderCellEntry& entry : cell) {
    if (entry.reader.empty()) return declined;
  }
  std::array<RealInterval, 8> moments{};
  for (std::size_t k = 0; k < 16; ++k) {
    const auto node = dsp::gauss16::node_weight(k, b, e);
    if (!node) return declined;
    // The sum is taken again for each node because the table reads below receive the same counters
    // and can raise them.
    const std::uint64_t used = std::uint64_t{work.component_attempts} + work.reader_hull_calls +
                               geometry.quadrature_nodes + geometry.quadrature_cells;
    if (used >= controls.component_budget) return std::unexpected(PhaseMixtureFailure::ComponentBudgetExceeded);
    if (auto f = mixture_work::saturating_add(geometry.quadrature_nodes, 1)) return std::unexpected(*f);
    const auto values = ChannelWindow::node(context, interval, node->node.lower, node->node.upper, 1.0);
    if (!values) return declined;
    const auto kernels = dsp::gauss16::basis_at_node(node->node.lower, node->node.upper);
    if (!kernels) return declined;
    // The blend comes before the position here, while the weight function takes the position
    // first.
    const auto& [phase, scale, blend, position] = *values;
    RealInterval sum{0.0, 0.0};
    for (const ReaderCellEntry& entry : cell) {
      const auto read =
          TableReader::enclose_cells(entry.reader, phase.lower, phase.upper, work, geometry, controls.component_budget);
      // A failed read ends the integration with its error; a read without a value only declines
      // this panel.
      if (!read) return std::unexpected(read.error());
      if (!*read) return declined;
      const auto w0 = MixtureGeometry::clamped_weight_range(entry.weights[0], position, blend);
      const auto w1 = MixtureGeometry::clamped_weight_range(entry.weights[1], position, blend);
      if (!w0 || !w1) return declined;
      sum = iv::add_skip_zero(sum, iv::mul_skip_zero(iv::mul_skip_zero(**read, *w0), *w1));
    }
    if (!iv::is_finite(sum)) return declined;
    const RealInterval contribution = iv::mul(node->weight, iv::mul(scale, sum));
    if (!iv::is_finite(contribution)) return declined;
    for (std::size_t m = 0; m < 8; ++m) moments[m] = iv::add(moments[m], iv::mul(contribution, (*kernels)[m]));
  }
  for (std::size_t m = 0; m < 8; ++m) {
    // The upper end of the product is used, so the radius covers every value in the mass and
    // factor intervals.
    const double rho = iv::mul(mass[m], factor).upper;
    if (!std::isfinite(rho) || rho < 0.0) return declined;
    moments[m] = iv::add(moments[m], {-rho, rho});
  }
  // Tested after the widening, so the allowances apply to the quadrature's own interval width and
  // the added radius together.
  if (!moment_radii_within(moments, allowances)) return declined;
  if (auto f = mixture_work::saturating_add(geometry.successes, 1)) return std::unexpected(*f);
  return std::optional<std::array<RealInterval, 8>>(moments);
}

}  // namespace qz::synth
