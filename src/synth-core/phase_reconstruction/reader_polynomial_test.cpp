/*
 * Compares the completed sums with component moments computed directly on the same panel, then
 * drives the completion into its refusals. Both tests build their panel from one fixture, whose
 * slope decides whether the table phase stays in one cell. A refusal is a result that holds an
 * empty optional, which is kept apart from the error returned for a full counter.
 */
#include "synth-core/phase_reconstruction/reader_polynomial.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "dsp-core/testing/mpfr_reference.hpp"

namespace qz::synth {
namespace {

using dsp::RealInterval;
using dsp::testing::Inputs;

// A panel over cell 7 whose table phase stays inside cell 5 of 16 (slope
// 0.02 per step) or, with a steep phase, crosses cell edges.
struct Fixture {
  std::array<ControlChannel, kControlSlots> channels{};
  std::array<ChannelProducts, kControlSlots> tables{};
  BernsteinCache cache{};
  AnchorContext context{};
  std::vector<dsp::PeriodicRow> table = std::vector<dsp::PeriodicRow>(16);
  std::array<RealInterval, 8> mass{};
  std::array<double, 8> allowances{};

  // Channel 0 carries the table phase, starting at 0.34 with the given slope, and the other
  // channels get generated coefficients. The degrees are set before the views are taken from the
  // channels. The context points at this fixture's own cache, so the fixture must outlive its use,
  // and a copy would still point at the first one's cache.
  explicit Fixture(double slope) {
    Inputs in(8);
    for (std::size_t k = 1; k < kControlSlots; ++k) {
      for (std::size_t j = 0; j < 3; ++j) channels[k].coefficients[j] = RealInterval::point(in.uniform(-1, 1) * 0.5);
    }
    channels[0].coefficients[0] = {0.34, 0.34};
    channels[0].coefficients[1] = {slope, slope};
    for (std::size_t k = 0; k < kControlSlots; ++k) {
      channels[k].degree = ControlChannel::degree_of(channels[k].coefficients);
      context.views[k] = ChannelView::of(channels[k], tables[k]);
    }
    context.bernstein = &cache;
    for (auto& row : table) {
      for (double& c : row.c) c = in.uniform(-1, 1);
    }
    mass.fill({0.01, 0.01});
    allowances.fill(1e-3);
  }

  // The result is dereferenced directly, so the fixture's values must be ones that prepare
  // accepts.
  PanelTaylor panel() const { return *PanelTaylor::prepare(context, 7, 0.25, 0.75, mass); }
};

TEST(ReaderPolynomial, SumsTheComponentsAndWidensThem) {
  Fixture f(0.02);
  const PanelTaylor p = f.panel();
  const std::array<ReaderCellEntry, 2> entries{{{f.table, {{{{0.5, 0.5}, {0.25, 0.25}, 0}, {{0, 0}, {1, 1}, 1}}}},
                                                {f.table, {{{{0, 0}, {0.5, 0.5}, 1}, {{1, 1}, {0, 0}, 0}}}}}};
  PhaseMixtureWork work;
  const RealInterval rate{0.1, 0.2};
  const auto r = ReaderPolynomial::complete(p, entries, f.mass, f.allowances, 1e-12, rate, 1e-9, work, nullptr);
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ(work.reader_polynomial_attempts, 1u);
  // One evaluation for each of the two entries.
  EXPECT_EQ(work.reader_polynomial_component_evaluations, 2u);
  EXPECT_EQ(work.reader_polynomial_admitted_panels, 1u);
  // Each sum holds the two components' moments, read directly.
  const auto context = ReaderComponent::prepare_context(p);
  ASSERT_TRUE(context.has_value());
  std::array<RealInterval, 8> direct{};
  for (const ReaderCellEntry& e : entries) {
    std::array<TaylorFactorDescriptor, 2> d{};
    for (std::size_t w = 0; w < 2; ++w) {
      d[w] = {e.weights[w].slope, e.weights[w].offset, static_cast<std::uint8_t>(e.weights[w].selector + 1)};
    }
    // A phase of 0.34 on 16 cells is 5.44, so cell 5 is the one the completion has to find by
    // itself.
    const auto c = ReaderComponent::evaluate(p, e.reader, 16, 5, d);
    ASSERT_TRUE(c.has_value());
    const auto m = ReaderComponent::moments(p, *context, *c, nullptr);
    ASSERT_TRUE(m.has_value());
    for (std::size_t k = 0; k < 8; ++k) direct[k] = dsp::interval::add(direct[k], m->moments[k]);
  }
  // The margin: 0.01 x (1e-12 + 0.2 x 1e-9).
  for (std::size_t k = 0; k < 8; ++k) {
    // The exact margin is 0.01 x 2.01e-10 = 2.01e-12, so 2e-12 on each side must be covered. The
    // two sides add 4.02e-12 to the width, which leaves the 5e-12 below some room for rounding.
    EXPECT_LE((**r)[k].lower, direct[k].lower - 2e-12);
    EXPECT_GE((**r)[k].upper, direct[k].upper + 2e-12);
    EXPECT_LT((**r)[k].upper - (**r)[k].lower, direct[k].upper - direct[k].lower + 5e-12);
  }
  // No entries: only the widening, which fits the allowances.
  const auto none = ReaderPolynomial::complete(p, {}, f.mass, f.allowances, 1e-12, rate, 1e-9, work, nullptr);
  ASSERT_TRUE(none.has_value() && none->has_value());
  for (const RealInterval& x : **none) EXPECT_TRUE(x.lower < -2e-12 && x.upper > 2e-12 && x.upper < 2.1e-12);
}

TEST(ReaderPolynomial, Declines) {
  Fixture f(0.02);
  const PanelTaylor p = f.panel();
  const std::vector<dsp::PeriodicRow> twelve(12);
  const std::array<WeightRecord, 2> w{{{{0, 0}, {1, 1}, 0}, {{0, 0}, {1, 1}, 0}}};
  PhaseMixtureWork work;
  const RealInterval rate{0.1, 0.2};
  const auto declined = [&](const PanelTaylor& panel, std::span<const ReaderCellEntry> e, double a, double h,
                            const std::array<double, 8>& allowances) {
    const auto r = ReaderPolynomial::complete(panel, e, f.mass, allowances, a, rate, h, work, nullptr);
    // True only for the empty result; an error makes this false, so the two outcomes cannot be
    // confused.
    return r.has_value() && !r->has_value();
  };
  const std::array<ReaderCellEntry, 1> good{{{f.table, w}}};
  // Twelve cells are not a power of two, which the completion requires.
  const std::array<ReaderCellEntry, 1> bad_size{{{twelve, w}}};
  EXPECT_TRUE(declined(p, bad_size, 0.0, 0.0, f.allowances));
  EXPECT_TRUE(declined(p, good, -1.0, 0.0, f.allowances));
  EXPECT_TRUE(declined(p, good, 0.0, -1.0, f.allowances));
  // With a and h at zero there is no margin to blame: the radii of the sums alone exceed
  // allowances of zero.
  std::array<double, 8> tight{};
  EXPECT_TRUE(declined(p, good, 0.0, 0.0, tight));
  // A phase that crosses a cell edge of the table.
  Fixture steep(40.0);
  const std::array<ReaderCellEntry, 1> on_steep{{{steep.table, w}}};
  EXPECT_TRUE(declined(steep.panel(), on_steep, 0.0, 0.0, steep.allowances));
  // A full attempt counter is an error.
  work.reader_polynomial_attempts = 4294967295u;
  const auto full = ReaderPolynomial::complete(p, good, f.mass, f.allowances, 0.0, rate, 0.0, work, nullptr);
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error(), PhaseMixtureFailure::WorkBudgetExceeded);
}

}  // namespace
}  // namespace qz::synth
