/*
 * Tests the panel series, the window reads, the truncated product and the reader component against
 * exact values in high precision. Inputs are drawn from fixed seeds, and coefficients are mostly
 * point intervals, so that one exact polynomial exists to compare with. The checks ask for
 * containment where results are rounded outward, and for equality where a value must pass through
 * unchanged or two paths must agree. The helpers build the exact side independently: binomials and
 * powers for series, polynomial products and antiderivatives for integrals.
 */
#include "synth-core/phase_reconstruction/panel_taylor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp-core/enclosure/packed.hpp"
#include "dsp-core/testing/mpfr_reference.hpp"
#include "synth-core/phase_reconstruction/amplitude.hpp"

// References in GNU MPFR at 192 bits: a panel's series entry i of slot k is
// p_k^(i)(t_m) / i! (w / 32)^i with t_m = (a + m) / 32 - 1/2; a Bernstein
// row entry is the integral of B_k(s) ((s - m) / w)^i over the panel,
// expanded exactly as a polynomial in u; products are exact convolutions.

namespace qz::synth {
namespace {

using dsp::RealInterval;
using dsp::testing::Big;
using dsp::testing::contains;
using dsp::testing::Inputs;
using dsp::testing::pow_int;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Four channels of point coefficients with their tables and the context
// that reads them.
struct Step {
  std::array<ControlChannel, kControlSlots> channels{};
  std::array<ChannelProducts, kControlSlots> tables{};
  BernsteinCache cache{};
  MixtureItem item{};
  AnchorContext context{};

  // The context points into this object's own tables, cache and item, so a Step must not be copied
  // or moved once built. The default degrees differ per slot, and slot 0 fills all 20 terms.
  Step(Inputs& in, std::uint8_t kernel, std::array<std::size_t, 4> degrees = {19, 5, 7, 9}) {
    for (std::size_t k = 0; k < kControlSlots; ++k) {
      const std::size_t degree = degrees[k];
      for (std::size_t j = 0; j <= degree; ++j) {
        // The coefficients shrink as 1 / (j + 1)^2, so the one for j = 19 is at most 1/400 in
        // size. Equal ends make the channel an exact polynomial.
        const double c = in.uniform(-1.0, 1.0) / static_cast<double>((j + 1) * (j + 1));
        channels[k].coefficients[j] = {c, c};
      }
      channels[k].degree = ControlChannel::degree_of(channels[k].coefficients);
      context.views[k] = ChannelView::of(channels[k], tables[k]);
    }
    item.harmonic_count = 3;
    for (std::size_t i = 0; i < 25; ++i) item.bounds[i] = 1.0 / static_cast<double>(i + 1);
    context.item = &item;
    context.bernstein = &cache;
    context.kernel = kernel;
  }
};

// After round m the value is the binomial of j over m + 1, a whole number, so the divisions stay
// exact: 7 over 3 goes 7, 21, 35. The callers keep a at or below j.
Big binomial(std::uint64_t j, std::uint64_t a) {
  Big r = 1.0;
  for (std::uint64_t m = 0; m < a; ++m) r = r * Big(static_cast<double>(j - m)) / Big(static_cast<double>(m + 1));
  return r;
}

// Expands each power of t about the midpoint: term j gives (j over i) c_j t^(j - i) to entry i.
// Cell 0 with m = 0.5 has t = -0.484375. The lower ends suffice because the coefficients are
// points.
Big exact_panel_term(const ControlChannel& ch, std::uint64_t i, std::uint64_t a, double m, double w) {
  const Big t = (Big(static_cast<double>(a)) + Big(m)) / Big(32.0) - Big(0.5);
  Big sum = 0.0;
  for (std::uint64_t j = i; j < kChannelTerms; ++j) {
    sum = sum + binomial(j, i) * Big(ch.coefficients[j].lower) * pow_int(t, static_cast<long>(j - i));
  }
  return sum * pow_int(Big(w) / Big(32.0), static_cast<long>(i));
}

// Kernel 0 is always tested; kernel 1 joins just where the vector code can run, so the tests also
// pass on machines without it.
std::vector<std::uint8_t> kernels() {
  std::vector<std::uint8_t> k{0};
  if (dsp::packed::vector_available()) k.push_back(1);
  return k;
}

TEST(PanelTaylor, SeriesEncloseTheChannelsAboutThePanelMidpoint) {
  Inputs in(6311);
  for (std::uint8_t kernel : kernels()) {
    for (int round = 0; round < 12; ++round) {
      Step step(in, kernel);
      const std::uint64_t a = in.index(32);
      double x = in.uniform(0.0, 1.0), b = in.uniform(0.0, 1.0);
      if (x > b) std::swap(x, b);
      // The first round takes the whole cell; the others take random parts.
      if (round == 0) x = 0.0, b = 1.0;
      const auto p = PanelTaylor::prepare(step.context, a, x, b, {});
      ASSERT_TRUE(p.has_value()) << round;
      // Compared bit for bit, so the expected value has to use the same halving before the
      // addition as the code does.
      EXPECT_EQ(p->midpoint, b * 0.5 + x * 0.5);
      EXPECT_EQ(p->half_width, (b - x) * 0.5);
      for (std::size_t k = 0; k < kControlSlots; ++k) {
        for (std::uint64_t i = 0; i < 20; ++i) {
          EXPECT_TRUE(contains(p->slots[k][i], exact_panel_term(step.channels[k], i, a, p->midpoint, p->half_width)))
              << int(kernel) << " round " << round << " slot " << k << " term " << i;
        }
      }
      const Big m(p->midpoint), w(p->half_width);
      EXPECT_TRUE(contains(p->left, (Big(x) - m) / w));
      EXPECT_TRUE(contains(p->right, (Big(b) - m) / w));
      // The table phase is slot 0 over the whole panel.
      const auto phase = p->table_phase();
      ASSERT_TRUE(phase.has_value());
      // The phase interval covers the whole panel, so it must contain the channel's value at both
      // ends, not just at the midpoint.
      for (double s : {x, b}) {
        const Big t = (Big(static_cast<double>(a)) + Big(s)) / Big(32.0) - Big(0.5);
        Big v = 0.0;
        for (std::size_t j = 0; j < 20; ++j) v = v + Big(step.channels[0].coefficients[j].lower) * pow_int(t, long(j));
        EXPECT_TRUE(contains(*phase, v));
      }
    }
  }
}

TEST(PanelTaylor, RefusesBadPanelsAndScales) {
  Inputs in(5);
  Step step(in, 0);
  struct Case {
    std::uint64_t a;
    double x, b;
    std::uint8_t reason;
  };
  // The last case has x < b, but half its width rounds to 0, so it passes the check of the ends
  // and fails as degenerate with reason 3.
  const Case cases[] = {
      {32, 0.0, 1.0, 0}, {0, 0.5, 0.5, 1},  {0, 0.6, 0.5, 1},  {0, -0.1, 0.5, 1},
      {0, 0.0, 1.5, 1},  {0, kNan, 0.5, 1}, {0, 0.0, kInf, 1}, {3, 0.0, std::numeric_limits<double>::denorm_min(), 3}};
  for (const Case& c : cases) {
    // 99 is none of the reasons, so a refusal that forgot to set one would show.
    PanelTaylor::Absent absent{99};
    EXPECT_FALSE(PanelTaylor::prepare(step.context, c.a, c.x, c.b, {}, &absent).has_value()) << c.x << " " << c.b;
    EXPECT_EQ(absent.reason, c.reason) << c.x << " " << c.b;
  }
  const auto whole = PanelTaylor::prepare(step.context, 0, 0.0, 1.0, {});
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->midpoint, 0.5);
  EXPECT_EQ(whole->half_width, 0.5);
  // The end is an outward-rounded quotient, so it is checked for containing -1 and not for being
  // equal to it.
  EXPECT_TRUE(whole->left.lower <= -1.0 && -1.0 <= whole->left.upper);
  EXPECT_TRUE(whole->right.lower <= 1.0 && 1.0 <= whole->right.upper);
  // Negative zero is in the list because it compares equal to 0 and must be refused like it.
  for (double scale : {0.0, -0.0, -1.0, kInf, kNan}) {
    EXPECT_FALSE(ChannelWindow::values01(step.context, 1, 0.0, 1.0, scale).has_value()) << scale;
    EXPECT_FALSE(ChannelWindow::node(step.context, 1, 0.0, 1.0, scale).has_value()) << scale;
    EXPECT_FALSE(ChannelWindow::scaled_taylor(step.context, 1, 0.0, 1.0, scale, false).has_value()) << scale;
  }
  // Cell 31 is the last one, so 32 has no step coordinate; the next line does the same for a
  // reversed part.
  EXPECT_FALSE(ChannelWindow::value1(step.context, 32, 0.0, 1.0).has_value());
  EXPECT_FALSE(ChannelWindow::values23(step.context, 0, 0.5, 0.25).has_value());
}

TEST(ChannelWindow, ReadsEncloseTheChannelValues) {
  Inputs in(77);
  Step step(in, 0);
  // Sums the powers of t directly, without any of the re-expansion that the reads may use.
  const auto value_at = [&](std::size_t k, std::uint64_t a, double s) {
    const Big t = (Big(static_cast<double>(a)) + Big(s)) / Big(32.0) - Big(0.5);
    Big v = 0.0;
    for (std::size_t j = 0; j < 20; ++j) v = v + Big(step.channels[k].coefficients[j].lower) * pow_int(t, long(j));
    return v;
  };
  // First, inner and last cell, which takes t from 0.25 / 32 - 0.5 = -0.4921875 up to 0.4921875.
  for (std::uint64_t a : {0u, 13u, 31u}) {
    const double x = 0.25, b = 0.75;
    const auto v1 = ChannelWindow::value1(step.context, a, x, b);
    const auto v23 = ChannelWindow::values23(step.context, a, x, b);
    // The scale is just checked by these reads, so 0.5 has no effect on the values expected below.
    const auto v01 = ChannelWindow::values01(step.context, a, x, b, 0.5);
    const auto n = ChannelWindow::node(step.context, a, x, b, 0.5);
    ASSERT_TRUE(v1 && v23 && v01 && n);
    for (double s : {x, 0.5, b}) {
      EXPECT_TRUE(contains(*v1, value_at(1, a, s)));
      EXPECT_TRUE(contains(v23->first, value_at(2, a, s)));
      EXPECT_TRUE(contains(v23->second, value_at(3, a, s)));
      EXPECT_TRUE(contains(v01->first, value_at(0, a, s)));
      EXPECT_TRUE(contains(v01->second, value_at(1, a, s)));
      for (std::size_t k = 0; k < 4; ++k) EXPECT_TRUE(contains((*n)[k], value_at(k, a, s))) << k;
    }
  }
  // A slot of degree 0 reads as its constant exactly.
  step.channels[3].coefficients = {};
  step.channels[3].coefficients[0] = {0.25, 0.375};
  step.channels[3].degree = 0;
  // Cleared together with the coefficients, so that nothing worked out from the old ones is left
  // behind.
  step.tables[3] = {};
  // node picks the constant path by the view's degree, so the view is taken again after the
  // channel has changed.
  step.context.views[3] = ChannelView::of(step.channels[3], step.tables[3]);
  const auto n = ChannelWindow::node(step.context, 2, 0.0, 1.0, 1.0);
  ASSERT_TRUE(n.has_value());
  // An interval with width, compared for equality: any product on the way would have rounded it
  // outward.
  EXPECT_EQ((*n)[3], (RealInterval{0.25, 0.375}));
}

// Dereferences the collected result directly, so it is meant for lists that can be collected.
TaylorFactors factors_of(std::initializer_list<Series20> series) {
  const std::vector<Series20> v(series);
  return *TaylorFactors::collect(v);
}

TEST(ChannelProduct, EnclosesTheTruncatedProduct) {
  Inputs in(4242);
  Series20 f0{}, f1{}, f2{};
  for (std::size_t i = 0; i < 20; ++i) {
    const double a = in.uniform(-1, 1), b = in.uniform(-1, 1), c = in.uniform(-1, 1);
    f0[i] = {a, a};
    // The one factor with width. The enclosure must hold for any choice inside it, and the two
    // ends are the choices tried below.
    f1[i] = {b, b + 1e-12};
    f2[i] = {c, c};
  }
  const TaylorFactors f = factors_of({f0, f1, f2});
  const auto p = amplitude::channel_product(f);
  ASSERT_TRUE(p.has_value());
  // Exact coefficients of the degree-24 truncation at both ends of f1.
  for (int which = 0; which < 2; ++which) {
    // Two series of degree 19 multiply to degree 38, hence 39 entries; the second product is cut
    // at degree 24.
    std::vector<Big> ab(39, Big(0.0)), abc(25, Big(0.0));
    for (std::size_t i = 0; i < 20; ++i) {
      for (std::size_t j = 0; j < 20; ++j)
        ab[i + j] = ab[i + j] + Big(f0[i].lower) * Big(which ? f1[j].upper : f1[j].lower);
    }
    for (std::size_t i = 0; i < 25; ++i) {
      // Terms of degree 25 and above are left out, as in the truncated product under test, so
      // entries of ab from 25 on are not needed.
      for (std::size_t j = 0; j < 20 && i + j < 25; ++j) abc[i + j] = abc[i + j] + ab[i] * Big(f2[j].lower);
    }
    for (std::size_t k = 0; k < 25; ++k) EXPECT_TRUE(contains((*p)[k], abc[k])) << k;
  }
  // A zero coefficient adds no term, even against an infinite one; a
  // non-finite product term refuses the product.
  Series20 g{}, h{};
  // The product is 2 * 3u = 6u, so entry 0 must be exactly zero and entry 1 must contain 6.
  g[0] = {2.0, 2.0};
  h[1] = {3.0, 3.0};
  h[0] = {0.0, 0.0};
  Series20 inf{};
  inf[0] = {1.0, 1.0};
  const auto ok = amplitude::channel_product(factors_of({g, h}));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)[0], (RealInterval{0.0, 0.0}));
  EXPECT_TRUE(contains((*ok)[1], Big(6.0)));
  TaylorFactors big = factors_of({g, inf});
  // 1e300 * 1e300 is beyond the range of a double, so the first entry overflows. The values are
  // written in after collection.
  big.series[0][0] = {1e300, 1e300};
  big.series[1][0] = {1e300, 1e300};
  EXPECT_FALSE(amplitude::channel_product(big).has_value());
  TaylorFactors none{};
  EXPECT_DEATH(static_cast<void>(amplitude::channel_product(none)), "channel product of 0 factors");
}

// The exact integral of B_k(s) ((s - m) / w)^i over [x, b].
Big exact_bernstein(std::size_t k, std::size_t i, double x, double b, double m, double w) {
  // B_k(m + w u) as a polynomial in u.
  std::vector<Big> poly(8, Big(0.0));
  // The leading binomial goes in first; the 7 linear factors then raise the degree by one each,
  // ending at 7.
  poly[0] = binomial(7, k);
  const Big M(m), W(w);
  for (std::size_t r = 0; r < 7; ++r) {
    // Multiply by (m + w u) for the first k factors, (1 - m - w u) after.
    const Big c0 = r < k ? M : Big(1.0) - M;
    const Big c1 = r < k ? W : Big(0.0) - W;
    std::vector<Big> next(8, Big(0.0));
    // Before round r the degree is at most r, so index d + 1 stays within the 8 entries.
    for (std::size_t d = 0; d < 7; ++d) {
      next[d] = next[d] + poly[d] * c0;
      next[d + 1] = next[d + 1] + poly[d] * c1;
    }
    poly = next;
  }
  // The ends in u are recomputed exactly from x, b and the rounded m and w, so they may differ
  // slightly from -1 and 1, just as in the code under test.
  const Big lo = (Big(x) - M) / W, hi = (Big(b) - M) / W;
  Big sum = 0.0;
  for (std::size_t d = 0; d < 8; ++d) {
    // Integrating u^(d + i) gives u^e / e with e = d + i + 1, which is at least 1.
    const long e = static_cast<long>(d + i + 1);
    sum = sum + poly[d] * (pow_int(hi, e) - pow_int(lo, e)) / Big(static_cast<double>(e));
  }
  // Since s = m + w u, ds is w du. For k = 0 and i = 0 over [0, 1] the sum is 1/4 and w is 1/2,
  // which gives the expected 1/8.
  return sum * W;
}

TEST(ReaderComponent, BernsteinRowsEncloseTheExactIntegralsAndWholeCellsShareThem) {
  Inputs in(919);
  Step step(in, 0);
  // A whole cell, an inner part and a narrow part that touches the upper end.
  for (const auto& [x, b] : {std::pair{0.0, 1.0}, std::pair{0.125, 0.6}, std::pair{0.9, 1.0}}) {
    const auto p = PanelTaylor::prepare(step.context, 4, x, b, {});
    ASSERT_TRUE(p.has_value());
    const auto rows = ReaderComponent::bernstein_rows(*p);
    ASSERT_TRUE(rows.has_value());
    for (std::size_t k = 0; k < 8; ++k) {
      for (std::size_t i = 0; i < 24; ++i) {
        EXPECT_TRUE(contains((*rows)[k][i], exact_bernstein(k, i, x, b, p->midpoint, p->half_width)))
            << x << " " << b << " row " << k << " column " << i;
      }
    }
  }
  // The first whole-cell panel builds the cache; every later one reads it.
  const auto first = PanelTaylor::prepare(step.context, 0, 0.0, 1.0, {});
  // A different cell on purpose: the rows depend on the position within the cell, not on which
  // cell it is, so both panels can share them.
  const auto second = PanelTaylor::prepare(step.context, 9, 0.0, 1.0, {});
  ASSERT_TRUE(first && second);
  const auto c1 = ReaderComponent::prepare_context(*first);
  ASSERT_TRUE(c1.has_value());
  EXPECT_EQ(step.cache.state, BernsteinCache::State::Built);
  step.cache.rows[0][0] = {-7.0, 7.0};  // a marker only the cache holds
  const auto c2 = ReaderComponent::prepare_context(*second);
  ASSERT_TRUE(c2.has_value());
  EXPECT_EQ(c2->bernstein[0][0], (RealInterval{-7.0, 7.0}));
  // Power rows: S^1 is slot 0 without its constant term.
  EXPECT_EQ(c1->powers[0][0], (RealInterval{1.0, 1.0}));
  // Exactly zero, because the constant term is removed rather than subtracted with rounding.
  EXPECT_EQ(c1->powers[1][0], (RealInterval{0.0, 0.0}));
  for (std::size_t i = 1; i < 20; ++i) {
    // Containment and not equality, as the power may have been rounded outward on the way.
    EXPECT_TRUE(c1->powers[1][i].lower <= first->slots[0][i].lower &&
                first->slots[0][i].upper <= c1->powers[1][i].upper);
  }
  const auto wide = ReaderComponent::prepare_wide_context(*first);
  ASSERT_TRUE(wide.has_value());
  // The wide context must repeat the first eight power rows exactly.
  for (std::size_t r = 0; r < 8; ++r) EXPECT_EQ(wide->powers[r], c1->powers[r]);
  // A failed build is remembered.
  step.cache.state = BernsteinCache::State::Failed;
  step.cache.failure = 2;
  const auto failed = ReaderComponent::prepare_context(*second);
  ASSERT_FALSE(failed.has_value());
  // The stored failure code comes back as the error, which shows that the panel read the cache and
  // did not try to build it again.
  EXPECT_EQ(failed.error(), 2);
  // A part panel builds its own rows.
  const auto part = PanelTaylor::prepare(step.context, 9, 0.25, 1.0, {});
  // The shared cache is still marked as failed here, so success shows that a part panel does not
  // depend on it.
  EXPECT_TRUE(ReaderComponent::prepare_context(*part).has_value());
}

TEST(PanelTaylor, CompletesAComponentAndRefusesForeignOrBadInputs) {
  Inputs in(31337);
  Step step(in, 0);
  std::array<RealInterval, 8> weights{};
  for (auto& w : weights) w = {0.01, 0.02};
  const auto p = PanelTaylor::prepare(step.context, 5, 0.0, 1.0, weights);
  ASSERT_TRUE(p.has_value());
  // Views the panel's own slot-0 array, which completion checks by address, so p must stay in
  // place while the slice is used.
  const SeriesSlice slice{p->slots[0], nullptr};
  const std::vector<TaylorFactorDescriptor> d{{{0.5, 0.5}, {0.25, 0.25}, 1}, {{1.0, 1.0}, {0.0, 0.0}, 2}};
  ComponentRefusal refusal;
  const auto c = PanelTaylor::complete_component(step.context, *p, step.item, d, nullptr, slice, &refusal);
  ASSERT_TRUE(c.has_value()) << int(refusal.reason);
  const auto f = taylor::factor_product(p->slots[1], p->slots[3], p->slots[2], d);
  // The same operations on the same inputs, so the series must match bit for bit and not merely
  // overlap.
  EXPECT_EQ(c->series, *amplitude::channel_product(*f));
  EXPECT_TRUE(std::isfinite(c->remainder) && c->remainder >= 0.0);
  const auto bound = amplitude::solve(*p, step.item, *f, d, nullptr, &slice);
  EXPECT_EQ(c->remainder, *bound);
  // 0.02 is the upper end of each weight. The error is rounded up, so it cannot fall below this
  // product rounded to nearest.
  for (std::size_t k = 0; k < 8; ++k) EXPECT_GE(c->moment_errors[k], 0.02 * c->remainder);
  // A larger majorant never gives a smaller bound.
  MixtureItem larger = step.item;
  for (double& v : larger.bounds) v *= 2.0;
  EXPECT_GE(*amplitude::solve(*p, larger, *f, d, nullptr, &slice), *bound);
  // A harmonic count the certificate refuses takes the explicit bound; with
  // both normalised ends at 0 it is exactly 0.
  MixtureItem wide = step.item;
  wide.harmonic_count = std::uint64_t{1} << 54;
  const auto explicit_bound = amplitude::solve(*p, wide, *f, d, nullptr, &slice);
  ASSERT_TRUE(explicit_bound.has_value());
  EXPECT_TRUE(std::isfinite(*explicit_bound) && *explicit_bound > 0.0);
  // The slice still views the first panel's series. That works because solve is called directly;
  // completion would refuse the pair, since the copied panel has its own array.
  PanelTaylor point = *p;
  point.left = point.right = {0.0, 0.0};
  EXPECT_EQ(amplitude::solve(point, wide, *f, d, nullptr, &slice), 0.0);

  const auto refused = [&](const AnchorContext& ctx, const MixtureItem& item,
                           std::span<const TaylorFactorDescriptor> ds, const SeriesSlice& s) {
    // Starts at 0, which no refusal uses, so the 1 or 2 expected below must have been written by
    // the call.
    ComponentRefusal r{0};
    EXPECT_FALSE(PanelTaylor::complete_component(ctx, *p, item, ds, nullptr, s, &r).has_value());
    return r.reason;
  };
  Series20 copy = p->slots[0];
  EXPECT_EQ(refused(step.context, step.item, d, SeriesSlice{copy, nullptr}), 1);  // not the panel's series
  const std::vector<TaylorFactorDescriptor> three{d[0], d[1], d[0]};
  EXPECT_EQ(refused(step.context, step.item, three, slice), 1);
  BernsteinCache other;
  // Same channels, different Bernstein cache: this alone makes the context foreign to the panel.
  AnchorContext foreign = step.context;
  foreign.bernstein = &other;
  EXPECT_EQ(refused(foreign, step.item, d, slice), 1);
  // Refused while the descriptors are checked, before a series is multiplied.
  const std::vector<TaylorFactorDescriptor> infinite{{{kInf, kInf}, {0.0, 0.0}, 1}};
  EXPECT_EQ(refused(step.context, step.item, infinite, slice), 2);
  MixtureItem negative = step.item;
  // One negative entry among the 25 is enough, because the entries serve as a majorant.
  negative.bounds[7] = -1.0;
  EXPECT_EQ(refused(step.context, negative, d, slice), 2);
}

// Polynomials in s with exact coefficients.
using Poly = std::vector<Big>;

// Entry i holds the coefficient of s^i. Both inputs need at least one entry, since the result has
// a.size() + b.size() - 1 of them.
Poly multiply(const Poly& a, const Poly& b) {
  Poly r(a.size() + b.size() - 1, Big(0.0));
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) r[i + j] = r[i + j] + a[i] * b[j];
  }
  return r;
}

// Takes the first operand by value and grows it with zeros when the second is longer, so the order
// of the operands does not matter.
Poly add(Poly a, const Poly& b) {
  if (a.size() < b.size()) a.resize(b.size(), Big(0.0));
  for (std::size_t i = 0; i < b.size(); ++i) a[i] = a[i] + b[i];
  return a;
}

// sum_j c_j x(s)^j.
Poly compose(const std::vector<Big>& c, const Poly& x) {
  // Horner's scheme from the highest coefficient down: {1, 2, 3} gives 3, then 3x + 2, then (3x +
  // 2)x + 1. A single coefficient skips the loop; an empty list is not allowed.
  Poly r{c.back()};
  for (std::size_t j = c.size() - 1; j-- > 0;) r = add(multiply(r, x), Poly{c[j]});
  return r;
}

// Takes the antiderivative term by term. For p = 2s over [0.25, 0.75] it gives 0.5625 - 0.0625 =
// 0.5.
Big integrate(const Poly& p, double x, double b) {
  Big sum = 0.0;
  for (std::size_t d = 0; d < p.size(); ++d) {
    const long e = static_cast<long>(d + 1);
    sum = sum + p[d] * (pow_int(Big(b), e) - pow_int(Big(x), e)) / Big(static_cast<double>(e));
  }
  return sum;
}

TEST(ReaderComponent, MomentsEncloseTheExactIntegrals) {
  Inputs in(2718);
  for (std::uint8_t kernel : kernels()) {
    Step step(in, kernel, {3, 2, 2, 2});
    // Slot 0 is the table phase: keep it inside cell 5 of 16 over cell 7.
    step.channels[0].coefficients = {};
    // Over the part [0.25, 0.75] of cell 7, t runs from -0.2734 to -0.2578, so 16 times the phase
    // stays near 5.35, well inside table cell 5.
    step.channels[0].coefficients[0] = {0.34, 0.34};
    step.channels[0].coefficients[1] = {0.02, 0.02};
    step.channels[0].coefficients[3] = {0.01, 0.01};
    step.channels[0].degree = 3;
    step.tables[0] = {};
    step.context.views[0] = ChannelView::of(step.channels[0], step.tables[0]);
    std::array<RealInterval, 8> weights{};
    for (auto& w : weights) w = {0.01, 0.01};
    const std::uint64_t a = 7;
    const double x = 0.25, b = 0.75;
    const auto p = PanelTaylor::prepare(step.context, a, x, b, weights);
    ASSERT_TRUE(p.has_value());
    std::vector<dsp::PeriodicRow> table(16);
    for (auto& cell : table) {
      for (double& c : cell.c) c = in.uniform(-1.0, 1.0);
    }
    const std::int64_t h = 5;
    // Each descriptor stands for scale * slot + offset: the first applies to slot 3 and the second
    // to slot 2, as the exact integrand below spells out.
    const std::vector<TaylorFactorDescriptor> d{{{0.5, 0.5}, {0.25, 0.25}, 1}, {{-2.0, -2.0}, {1.0, 1.0}, 2}};
    const auto component = ReaderComponent::evaluate(*p, table, 16, h, d);
    ASSERT_TRUE(component.has_value());
    // The moments need the panel, its context and the component together, and the context must
    // have been prepared from this same panel.
    const auto context = ReaderComponent::prepare_context(*p);
    ASSERT_TRUE(context.has_value());
    const auto m = ReaderComponent::moments(*p, *context, *component, nullptr);
    ASSERT_TRUE(m.has_value());
    EXPECT_TRUE(m->finite);

    // The exact integrand as a polynomial in the cell coordinate s.
    const auto channel = [&](std::size_t k) {
      std::vector<Big> c;
      for (std::size_t j = 0; j <= step.channels[k].degree; ++j)
        c.push_back(Big(step.channels[k].coefficients[j].lower));
      // The step coordinate as a polynomial in s: for cell 7 it is -0.28125 + s / 32.
      const Poly t{Big(static_cast<double>(a)) / Big(32.0) - Big(0.5), Big(1.0) / Big(32.0)};
      return compose(c, t);
    };
    const Poly phase = channel(0), slot1 = channel(1), slot2 = channel(2), slot3 = channel(3);
    // The position within table cell 5, 16 times the phase minus 5, about 0.35 here.
    const Poly local = add(multiply(phase, Poly{Big(16.0)}), Poly{Big(-5.0)});
    std::vector<Big> cell;
    for (double c : table[5].c) cell.push_back(Big(c));
    Poly f = multiply(compose(cell, local), slot1);
    f = multiply(f, add(multiply(slot3, Poly{Big(0.5)}), Poly{Big(0.25)}));
    f = multiply(f, add(multiply(slot2, Poly{Big(-2.0)}), Poly{Big(1.0)}));
    for (std::size_t k = 0; k < 8; ++k) {
      Poly basis{binomial(7, k)};
      // Multiplies k factors s and 7 - k factors 1 - s onto the binomial, which gives the degree-7
      // basis polynomial B_k.
      for (std::size_t r = 0; r < 7; ++r)
        basis = multiply(basis, r < k ? Poly{Big(0.0), Big(1.0)} : Poly{Big(1.0), Big(-1.0)});
      const Big exact = integrate(multiply(basis, f), x, b);
      EXPECT_TRUE(contains(m->moments[k], exact))
          << int(kernel) << " moment " << k << " [" << m->moments[k].lower << ", " << m->moments[k].upper << "]";
      // Containment alone would pass for a very wide interval; this keeps the enclosure useful as
      // well as correct.
      EXPECT_LT(m->moments[k].upper - m->moments[k].lower, 1e-9) << k;
    }
    // Foreign contexts and bad table sizes are refused.
    ComponentContext other = *context;
    other.panel = nullptr;
    EXPECT_FALSE(ReaderComponent::moments(*p, other, *component, nullptr).has_value());
    EXPECT_FALSE(ReaderComponent::evaluate(*p, table, 12, h, d).has_value());
    EXPECT_FALSE(ReaderComponent::evaluate(*p, table, 0, h, d).has_value());
    // Index 16 is one past the last of the 16 table cells.
    EXPECT_FALSE(ReaderComponent::evaluate(*p, table, 16, 16, d).has_value());
  }
}

}  // namespace
}  // namespace qz::synth
