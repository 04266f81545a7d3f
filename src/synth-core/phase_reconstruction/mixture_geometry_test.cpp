#include "synth-core/phase_reconstruction/mixture_geometry.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "dsp-core/testing/mpfr_reference.hpp"

// Reference in GNU MPFR at 192 bits: with the phase linear in the step and
// a table cell linear in its coordinate, the blended signal times B_k is a
// polynomial of degree 8, which the 16-point rule integrates exactly; the
// exact integral over the panel must lie in each moment.

namespace qz::synth {
namespace {

using dsp::RealInterval;
using dsp::testing::Big;
using dsp::testing::contains;
using dsp::testing::pow_int;

struct GeometryFixture {
  std::array<ControlChannel, kControlSlots> channels{};
  std::array<ChannelProducts, kControlSlots> tables{};
  BernsteinCache cache{};
  AnchorContext context{};
  std::vector<dsp::PeriodicRow> table = std::vector<dsp::PeriodicRow>(16);
  MixtureIntegrationControls controls{};
  std::array<RealInterval, 8> mass{};
  std::array<double, 8> allowances{};

  GeometryFixture() {
    channels[0].coefficients[0] = {0.34, 0.34};
    channels[0].coefficients[1] = {0.02, 0.02};
    channels[1].coefficients[0] = {1.5, 1.5};
    channels[2].coefficients[0] = {0.25, 0.25};
    channels[3].coefficients[0] = {0.75, 0.75};
    for (std::size_t k = 0; k < kControlSlots; ++k) {
      channels[k].degree = ControlChannel::degree_of(channels[k].coefficients);
      context.views[k] = ChannelView::of(channels[k], tables[k]);
    }
    context.bernstein = &cache;
    table[5].c[0] = 0.3;
    table[5].c[1] = -0.7;
    controls.component_budget = 1000;
    mass.fill({0.001, 0.001});
    allowances.fill(1e-6);
  }
};

Big binomial(std::uint64_t j, std::uint64_t a) {
  Big r = 1.0;
  for (std::uint64_t m = 0; m < a; ++m) r = r * Big(static_cast<double>(j - m)) / Big(static_cast<double>(m + 1));
  return r;
}

TEST(MixtureGeometry, QuadratureEnclosesTheExactMoments) {
  GeometryFixture f;
  const std::array<ReaderCellEntry, 2> cell{{{f.table, {{{{0, 0}, {0.5, 0.5}, 0}, {{0, 0}, {1, 1}, 1}}}},
                                             {f.table, {{{{0.5, 0.5}, {0, 0}, 1}, {{1, 1}, {0, 0}, 0}}}}}};
  // Weights: 0.5 x 1, and (0.5 x 0.25) x 0.75.
  const double b = 0.25, e = 0.75;
  const std::uint64_t i = 9;
  PhaseMixtureWork work;
  GeometryWork geometry;
  const RealInterval c1{1.5, 1.5};
  const auto r = MixtureGeometry::complete_panel(f.context, f.controls, 1e-12, i, b, e, cell, f.mass, f.allowances, 0.0,
                                                 1e-12, c1, work, geometry);
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ(geometry.attempts, 1u);
  EXPECT_EQ(geometry.successes, 1u);
  EXPECT_EQ(geometry.quadrature_nodes, 16u);
  EXPECT_GE(geometry.quadrature_cells, 32u);
  const Big weight = Big(0.5) + Big(0.5) * Big(0.25) * Big(0.75);
  for (std::size_t k = 0; k < 8; ++k) {
    // f(s) = 1.5 weight (0.3 - 0.7 (16 phase(s) - 5)), phase = 0.34 + 0.02 ((i + s) / 32 - 1/2).
    // Integrate f(s) B_k(s) over [b, e] by its exact antiderivative.
    std::vector<Big> poly(9, Big(0.0));  // in powers of s
    const Big p0 = Big(0.34) + Big(0.02) * (Big(static_cast<double>(i)) / Big(32.0) - Big(0.5));
    const Big p1 = Big(0.02) / Big(32.0);
    const Big f0 = Big(1.5) * weight * (Big(0.3) - Big(0.7) * (Big(16.0) * p0 - Big(5.0)));
    const Big f1 = Big(1.5) * weight * (Big(0.0) - Big(0.7) * Big(16.0) * p1);
    // B_k(s) = C(7, k) s^k (1 - s)^(7 - k) = sum_j C(7, k) C(7 - k, j) (-1)^j s^(k + j).
    for (std::size_t j = 0; j + k <= 7; ++j) {
      Big c = binomial(7, k) * binomial(7 - k, j);
      if (j % 2 == 1) c = Big(0.0) - c;
      poly[k + j] = poly[k + j] + c * f0;
      poly[k + j + 1] = poly[k + j + 1] + c * f1;
    }
    Big exact = 0.0;
    for (std::size_t d = 0; d < poly.size(); ++d) {
      const long pw = static_cast<long>(d + 1);
      exact = exact + poly[d] * (pow_int(Big(e), pw) - pow_int(Big(b), pw)) / Big(static_cast<double>(pw));
    }
    EXPECT_TRUE(contains((**r)[k], exact)) << k << " [" << (**r)[k].lower << ", " << (**r)[k].upper << "]";
  }
}

TEST(MixtureGeometry, DeclinesAndBudgets) {
  GeometryFixture f;
  const std::array<ReaderCellEntry, 1> cell{{{f.table, {{{{0, 0}, {1, 1}, 0}, {{0, 0}, {1, 1}, 1}}}}}};
  const RealInterval c1{1.5, 1.5};
  PhaseMixtureWork work;
  GeometryWork geometry;
  const auto run = [&](std::span<const ReaderCellEntry> entries, double w, const std::array<double, 8>& allowances) {
    return MixtureGeometry::complete_panel(f.context, f.controls, 1e-12, 9, 0.25, 0.75, entries, f.mass, allowances, w,
                                           0.0, c1, work, geometry);
  };
  auto r = run({}, 0.0, f.allowances);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->has_value());
  r = run(cell, -1.0, f.allowances);
  EXPECT_FALSE(r->has_value());
  // Widened moments past one allowance decline without a success.
  std::array<double, 8> tight = f.allowances;
  tight[2] = 0.0;
  const std::uint32_t successes = geometry.successes;
  r = run(cell, 0.0, tight);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->has_value());
  EXPECT_EQ(geometry.successes, successes);
  // The component budget, counted over nodes and cell reads.
  f.controls.component_budget = 5;
  r = run(cell, 0.0, f.allowances);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), PhaseMixtureFailure::ComponentBudgetExceeded);
}

}  // namespace
}  // namespace qz::synth
