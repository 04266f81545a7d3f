/*
 * Checks derivative anchors stage by stage against high-precision references: caching, shifting,
 * projecting to moments, building from harmonics, and last the completion that chains these steps.
 * Inputs are mostly point intervals, so a reference is a single exact number and the assertion is
 * that the returned interval contains it. Where an error bound is spread over a result, both ends
 * of the spread must be contained. The cache finds an item by its address and not by its contents,
 * so the items are named locals, array elements or fixture members that outlive the calls using
 * them.
 */
#include "synth-core/phase_reconstruction/derivative_anchor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp-core/testing/mpfr_reference.hpp"

// References in GNU MPFR at 192 bits: the shifted coefficient k at x is
// sum_(j >= k) C(j, k) a_j (x - c)^(j - k); the moments are the exact
// product of the component series and the anchor's matrix rows, projected.

namespace qz::synth {
namespace {

using dsp::RealInterval;
using dsp::testing::Big;
using dsp::testing::contains;
using dsp::testing::Inputs;
using dsp::testing::pow_int;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The two parameters are the bounds that shift treats specially: order 0, where zero means a
// silent item, and order 24, the remainder h. The other orders get 0.5 because insert refuses a
// negative bound.
MixtureItem item_with(double b0, double h) {
  MixtureItem item;
  item.harmonic_count = 2;
  for (double& b : item.bounds) b = 0.5;
  item.bounds[0] = b0;
  item.bounds[24] = h;
  return item;
}

// Lower and upper ends are equal, which lets the references read .lower as the exact coefficient.
// The remainder of 1e-3 differs on purpose from the h values used with it, so a shift that
// returned the stored remainder instead of the item's bound would be noticed.
AnchorSeries point_series(Inputs& in) {
  AnchorSeries a{};
  for (std::size_t k = 0; k < 24; ++k) {
    const double v = in.uniform(-1.0, 1.0) / static_cast<double>(k + 1);
    a[k] = {v, v};
  }
  a[24] = {-1e-3, 1e-3};
  return a;
}

// Multiplying before dividing keeps every partial result an integer, since after step m the value
// is C(j, m + 1). For C(4, 2) the steps give 4 / 1 = 4, then 4 * 3 / 2 = 6.
Big binomial(std::uint64_t j, std::uint64_t a) {
  Big r = 1.0;
  for (std::uint64_t m = 0; m < a; ++m) r = r * Big(static_cast<double>(j - m)) / Big(static_cast<double>(m + 1));
  return r;
}

TEST(AnchorCache, FillsRoundRobinAndRefusesBadAnchors) {
  Inputs in(1);
  // Five items with equal contents but different addresses, so a cache that compared contents
  // would put them into one slot.
  std::array<MixtureItem, 5> items{item_with(1, 0), item_with(1, 0), item_with(1, 0), item_with(1, 0), item_with(1, 0)};
  AnchorCache cache;
  const AnchorSeries a = point_series(in);
  for (std::size_t i = 0; i < 4; ++i) ASSERT_TRUE(cache.insert(items[i], 0.1 * double(i), 1.0, a));
  // The fourth insertion fills slot 3 and the round-robin position wraps from 3 to 0.
  EXPECT_EQ(cache.next, 0u);
  ASSERT_TRUE(cache.insert(items[4], 0.4, 1.0, a));  // a fifth item replaces slot 0
  EXPECT_EQ(cache.slots[0].key, &items[4]);
  EXPECT_EQ(cache.next, 1u);
  ASSERT_TRUE(cache.insert(items[2], 0.25, 1.0, a));  // its own slot, next unchanged
  EXPECT_EQ(cache.slots[2].point, 0.25);
  EXPECT_EQ(cache.next, 1u);
  // One NaN end in one coefficient is enough for a refusal.
  AnchorSeries nan = a;
  nan[7].upper = kNan;
  EXPECT_FALSE(cache.insert(items[0], 0.0, 1.0, nan));
  EXPECT_FALSE(cache.insert(items[0], kNan, 1.0, a));
  // This parameter is not stored in the slot, yet an infinite value must still make the insertion
  // fail.
  EXPECT_FALSE(cache.insert(items[0], 0.0, std::numeric_limits<double>::infinity(), a));
  MixtureItem negative = item_with(1, 0);
  negative.bounds[3] = -1.0;
  EXPECT_FALSE(cache.insert(negative, 0.0, 1.0, a));
  // Negative zero does not compare below zero, so it counts as a valid bound.
  negative.bounds[3] = -0.0;
  EXPECT_TRUE(cache.insert(negative, 0.0, 1.0, a));
  cache.clear();
  EXPECT_EQ(cache.next, 0u);
  for (const DerivativeAnchor& s : cache.slots) EXPECT_EQ(s.key, nullptr);
}

TEST(DerivativeAnchor, ShiftEnclosesTheReexpandedPolynomialAndItsRemainder) {
  Inputs in(8128);
  for (int round = 0; round < 20; ++round) {
    // Even rounds have no remainder and check the re-expansion alone; odd rounds add a spread of
    // 1e-6. Every third round also collapses the target to one point, lo = hi.
    const double h = round % 2 == 0 ? 0.0 : 1e-6;
    const MixtureItem item = item_with(1.0, h);
    AnchorCache cache;
    const AnchorSeries a = point_series(in);
    const double c = in.uniform(-0.5, 0.5);
    ASSERT_TRUE(cache.insert(item, c, 0.0, a));
    const double lo = in.uniform(-0.5, 0.5), hi = lo + (round % 3 == 0 ? 0.0 : 1e-3);
    const auto q = DerivativeAnchor::shift(cache, item, lo, hi);
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ((*q)[24], (RealInterval{-h, h}));
    // The distance from c to a point of [lo, hi] is largest at one of the two ends, so m bounds it
    // over the whole interval, also when c lies inside.
    const Big ml = dsp::testing::abs(Big(lo) - Big(c)), mh = dsp::testing::abs(Big(hi) - Big(c));
    const Big m = ml < mh ? mh : ml;
    // One enclosure serves the whole target interval, so the coefficients expanded about either
    // end must both lie in it.
    for (double x : {lo, hi}) {
      for (std::size_t k = 0; k < 24; ++k) {
        Big exact = 0.0;
        for (std::size_t j = k; j < 24; ++j) {
          exact = exact + binomial(j, k) * Big(a[j].lower) * pow_int(Big(x) - Big(c), long(j - k));
        }
        EXPECT_TRUE(contains((*q)[k], exact)) << round << " " << k;
        // The remainder h C(24, k) m^(24 - k) is spread on each side.
        const Big r = Big(h) * binomial(24, k) * pow_int(m, long(24 - k));
        // Containing both ends implies containing all values between them. With h = 1e-6 and m =
        // 0.5, coefficient 23 gets 24 * 0.5 * 1e-6 = 1.2e-5 on each side and coefficient 0 about
        // 6e-14.
        EXPECT_TRUE(contains((*q)[k], exact + r) && contains((*q)[k], exact - r)) << round << " " << k;
      }
    }
  }
}

TEST(DerivativeAnchor, ShiftEdgeCases) {
  Inputs in(2);
  const AnchorSeries a = point_series(in);
  // Shifting to the anchor's own point still widens every coefficient.
  const MixtureItem item = item_with(1.0, 0.0);
  AnchorCache cache;
  ASSERT_TRUE(cache.insert(item, 0.125, 0.0, a));
  const auto same = DerivativeAnchor::shift(cache, item, 0.125, 0.125);
  ASSERT_TRUE(same.has_value());
  for (std::size_t k = 0; k < 24; ++k) {
    EXPECT_TRUE((*same)[k].lower <= a[k].lower && a[k].upper <= (*same)[k].upper) << k;
  }
  // Negative and positive zero compare equal, so these two checks pin a remainder of h = 0 and say
  // nothing about its sign.
  EXPECT_EQ((*same)[24].lower, -0.0);
  EXPECT_EQ((*same)[24].upper, 0.0);
  // b_0 = 0 shifts to zeros whatever the anchor holds.
  MixtureItem silent = item_with(0.0, 1.0);
  // This item has h = 1, and still the remainder entry is expected to be zero along with the 24
  // coefficients.
  ASSERT_TRUE(cache.insert(silent, 0.0, 0.0, a));
  EXPECT_EQ(DerivativeAnchor::shift(cache, silent, 0.3, 0.4), AnchorSeries{});
  // No anchor, a non-finite point, a negative h.
  const MixtureItem absent = item_with(1.0, 0.0);
  // The absent item equals the cached one in content; the lookup fails because its address was
  // never inserted.
  EXPECT_FALSE(DerivativeAnchor::shift(cache, absent, 0.0, 0.0).has_value());
  EXPECT_FALSE(DerivativeAnchor::shift(cache, item, kNan, 0.0).has_value());
  MixtureItem negative_h = item_with(1.0, 0.0);
  // The bound turns negative after the insertion, because insert would have refused it. That way
  // the call reaches shift's own check, which reads the item's bounds as they are at the time of
  // the shift.
  ASSERT_TRUE(cache.insert(negative_h, 0.0, 0.0, a));
  negative_h.bounds[24] = -1.0;
  EXPECT_FALSE(DerivativeAnchor::shift(cache, negative_h, 0.0, 0.1).has_value());
}

TEST(DerivativeAnchor, MomentsEncloseTheProjectedProduct) {
  Inputs in(99);
  // A component and tables with point entries made up for the check.
  ChannelProducts products;
  ControlChannel channel;
  channel.coefficients[0] = {1.0, 1.0};
  BernsteinCache bernstein;
  AnchorContext context;
  for (auto& v : context.views) v = ChannelView::of(channel, products);
  context.bernstein = &bernstein;
  PanelTaylor panel;
  // The panel repeats the context's views and Bernstein cache, and the component and tables point
  // back to this panel and item, because moments declines data that belongs to another context,
  // panel or item.
  panel.views = context.views;
  panel.bernstein = &bernstein;
  const MixtureItem item = item_with(1.0, 0.0);
  TaylorComponent component;
  component.panel = &panel;
  component.item = &item;
  for (auto& s : component.series) s = RealInterval::point(in.uniform(-1, 1));
  for (double& e : component.moment_errors) e = 1e-9;
  component.remainder = 0.5;
  AnchorTables tables;
  tables.panel = &panel;
  for (auto& row : tables.powers) {
    for (auto& x : row) x = RealInterval::point(in.uniform(-1, 1));
  }
  for (auto& row : tables.bernstein) {
    for (auto& x : row) x = RealInterval::point(in.uniform(0, 0.1));
  }
  AnchorSeries shifted{};
  // Coefficients 0, 5, 10, 15 and 20 are exactly zero, so the product is also checked with
  // vanishing rows among the others.
  for (std::size_t k = 0; k < 24; ++k) shifted[k] = RealInterval::point(k % 5 == 0 ? 0.0 : in.uniform(-1, 1));
  const auto m = derivative_anchor::moments(context, component, item, tables, shifted);
  ASSERT_TRUE(m.has_value());
  // v is the anchor rewritten through the power rows, v_j = sum_k shifted_k * powers[k][j], and w
  // is its product with the component series.
  std::vector<Big> v(24, Big(0.0)), w(24, Big(0.0));
  for (std::size_t k = 0; k < 24; ++k) {
    for (std::size_t j = 0; j < 24; ++j) v[j] = v[j] + Big(shifted[k].lower) * Big(tables.powers[k][j].lower);
  }
  for (std::size_t i = 0; i < 24; ++i) {
    // The product stops at order 23: series[1] * v[22] still lands in w[23], while series[1] *
    // v[23] is dropped.
    for (std::size_t j = 0; i + j < 24; ++j) w[i + j] = w[i + j] + Big(component.series[i].lower) * v[j];
  }
  for (std::size_t k = 0; k < 8; ++k) {
    Big p = 0.0;
    for (std::size_t i = 0; i < 24; ++i) p = p + w[i] * Big(tables.bernstein[k][i].lower);
    // The component's moment error of 1e-9 must be added on both sides of the projected value,
    // which is also why the radius below cannot be smaller than that.
    EXPECT_TRUE(contains(m->enclosures[k], p + Big(1e-9)) && contains(m->enclosures[k], p - Big(1e-9))) << k;
    EXPECT_TRUE(m->widened[k].lower <= m->enclosures[k].lower && m->enclosures[k].upper <= m->widened[k].upper);
    EXPECT_GE(m->radii[k], 1e-9);
    EXPECT_EQ(m->zeros[k], 0.0);
  }
  EXPECT_EQ(m->remainder, 0.5);
  // Declines: another item, other tables, an absent or non-finite anchor.
  const MixtureItem other = item_with(1.0, 0.0);
  // Equal contents do not help here either: the component points to the first item, and identity
  // is by address.
  EXPECT_FALSE(derivative_anchor::moments(context, component, other, tables, shifted).has_value());
  AnchorTables foreign = tables;
  foreign.panel = nullptr;
  EXPECT_FALSE(derivative_anchor::moments(context, component, item, foreign, shifted).has_value());
  EXPECT_FALSE(derivative_anchor::moments(context, component, item, tables, std::nullopt).has_value());
  AnchorSeries bad = shifted;
  bad[3].lower = kNan;
  EXPECT_FALSE(derivative_anchor::moments(context, component, item, tables, bad).has_value());
}

}  // namespace
}  // namespace qz::synth

namespace qz::synth {
namespace {

// Coefficient j of the waveform sum_k 2 Re(c_k e^(i 2 pi k t)) about c:
// 2 (2 pi k)^j / j! Re(i^j c_k e^(i 2 pi k c)), summed over k.
Big waveform_coefficient(const std::vector<std::pair<double, double>>& h, double c, std::size_t j) {
  const Big two_pi = Big(2.0) * dsp::testing::pi();
  Big total = 0.0;
  for (std::size_t k = 1; k <= h.size(); ++k) {
    const Big turns = Big(static_cast<double>(k)) * Big(c);
    const Big er = dsp::testing::cos_turns(turns), ei = dsp::testing::sin_turns(turns);
    const Big zr = Big(h[k - 1].first) * er - Big(h[k - 1].second) * ei;
    const Big zi = Big(h[k - 1].first) * ei + Big(h[k - 1].second) * er;
    // Builds (2 pi k)^j / j! one factor at a time, so neither the power nor the factorial is
    // formed by itself.
    Big w = 1.0;
    for (std::size_t m = 1; m <= j; ++m) w = w * two_pi * Big(static_cast<double>(k)) / Big(static_cast<double>(m));
    // Multiplying by i^j turns the real part into Re, -Im, -Re, Im with period four. For c_1 =
    // -0.25i at c = 0 and j = 1, zi is -0.25, the part is 0.25 and the coefficient 2 * 2 pi * 0.25
    // = pi, the slope of 0.5 sin(2 pi t) at zero.
    const Big part = j % 4 == 0 ? zr : j % 4 == 1 ? Big(0.0) - zi : j % 4 == 2 ? Big(0.0) - zr : zi;
    total += Big(2.0) * w * part;
  }
  return total;
}

TEST(DerivativeAnchor, BuildEnclosesTheWaveformsTaylorCoefficients) {
  const std::vector<std::pair<double, double>> harmonics{{0.0, -0.25}, {0.0, 0.0}, {0.1, 0.02}, {-0.003, 0.05}};
  MixtureItem item = item_with(0.5, 2e-3);
  item.harmonic_count = harmonics.size();
  // The first two points are already multiples of 2^-24 and the rest must be rounded; they also
  // cover a negative phase and one many cycles from zero.
  for (const double near : {0.0, 0.3125, 0.7071067811865476, -3.14159, 17.4}) {
    SCOPED_TRACE(near);
    const auto a = DerivativeAnchor::build(harmonics, item, near);
    ASSERT_TRUE(a.has_value());
    // Rounding to the nearest multiple of 2^-24 moves the point by at most half a step, 2^-25.
    // Scaling by 2^24 is exact in binary, so the next check proves that the point is such a
    // multiple.
    EXPECT_LE(std::fabs(a->point - near), 0x1p-25);
    EXPECT_EQ(std::round(a->point * 0x1p24), a->point * 0x1p24);
    for (std::size_t j = 0; j < 24; ++j) {
      // The reference is taken at the point the build chose, not at the requested one, since the
      // coefficients belong to the former.
      EXPECT_TRUE(contains(a->coefficients[j], waveform_coefficient(harmonics, a->point, j))) << j;
    }
    // The remainder comes straight from the item's order-24 bound, so it is compared for equality
    // and not for containment.
    EXPECT_EQ(a->coefficients[24], (RealInterval{-2e-3, 2e-3}));
  }
}

TEST(DerivativeAnchor, BuildRefusesWhatItCannotEnclose) {
  const std::vector<std::pair<double, double>> harmonics{{0.0, -0.25}};
  const std::vector<std::pair<double, double>> broken{{kNan, 0.0}};
  const MixtureItem item = item_with(0.5, 1e-3);
  EXPECT_FALSE(DerivativeAnchor::build(harmonics, item, 256.0));
  EXPECT_FALSE(DerivativeAnchor::build(harmonics, item, kNan));
  EXPECT_FALSE(DerivativeAnchor::build(broken, item, 0.5));
  EXPECT_FALSE(DerivativeAnchor::build(harmonics, item_with(0.5, -1.0), 0.5));
  // No harmonic: a zero waveform, only the remainder term left.
  const auto zero = DerivativeAnchor::build({}, item, 0.5);
  // The item still states two harmonics, so it is the empty span that decides the result.
  ASSERT_TRUE(zero);
  for (std::size_t j = 0; j < 24; ++j) EXPECT_EQ(zero->coefficients[j], (RealInterval{0.0, 0.0}));
}

// A whole-cell panel with one made-up component, and the completion run
// over it: what it counts, when it builds, and how it falls back.
struct CompletionFixture {
  ChannelProducts products;
  ControlChannel channel;
  BernsteinCache bernstein;
  AnchorContext context;
  PanelTaylor panel;
  MixtureItem item = item_with(1.0, 1e-3);
  TaylorComponent component;
  // As a waveform these are 0.5 sin(2 pi t) + 0.1 cos(4 pi t).
  std::vector<std::pair<double, double>> harmonics{{0.0, -0.25}, {0.05, 0.0}};
  AnchorCache cache;
  PhaseMixtureWork work;

  // The panel, component and context hold pointers to sibling members, so a copied or moved
  // fixture would still point into its source. Construct it in place and pass it by reference.
  CompletionFixture() {
    channel.coefficients[0] = {1.0, 1.0};
    for (auto& v : context.views) v = ChannelView::of(channel, products);
    context.bernstein = &bernstein;
    panel.views = context.views;
    panel.bernstein = &bernstein;
    panel.lower = 0.0;
    panel.upper = 1.0;
    panel.midpoint = 0.5;
    panel.half_width = 0.5;
    panel.left = {-1.0, -1.0};
    panel.right = {1.0, 1.0};
    // The table phase is held at 0.3 cycles over the panel, which reduces the waveform to one
    // number the reference can compute directly.
    panel.slots[0][0] = {0.3, 0.3};
    for (auto& m : panel.mass_weights) m = {0.125, 0.125};
    item.harmonic_count = harmonics.size();
    // The waveform's true Taylor bounds, sum_k 2 (|re| + |im|) (2 pi k)^j / j!,
    // with a margin: the shift spreads b_24 as its remainder.
    for (std::size_t j = 0; j < 25; ++j) {
      // Order 0 gives 2 * 0.25 + 2 * 0.05 = 0.6, stored as 0.606 after the margin.
      double b = 0.0;
      for (std::size_t k = 1; k <= harmonics.size(); ++k) {
        double w = 2.0 * (std::fabs(harmonics[k - 1].first) + std::fabs(harmonics[k - 1].second));
        for (std::size_t m = 1; m <= j; ++m)
          w *= 2.0 * 3.14159265358979 * static_cast<double>(k) / static_cast<double>(m);
        b += w;
      }
      item.bounds[j] = b * 1.01;
    }
    component.panel = &panel;
    component.item = &item;
    // A constant series of 1 leaves the waveform as the whole product.
    component.series[0] = {1.0, 1.0};
    for (double& e : component.moment_errors) e = 1e-9;
  }

  // With the default rounding the widening is 0.125 * (1e-6 + 0.5 * 1e-4) = 6.375e-6 for each
  // moment.
  AnchorPanel reads(double rounding = 1e-6) const { return {&panel, panel.mass_weights, rounding, {0.5, 0.5}, 1e-4}; }

  Result<std::optional<std::array<RealInterval, 8>>, PhaseMixtureFailure> complete(std::span<const AnchorEntry> entries,
                                                                                   double rounding = 1e-6) {
    // Cache and work counters persist between calls on one fixture, so repeated completions
    // accumulate counts and can reuse anchors.
    return DerivativeAnchor::complete_panel(context, reads(rounding), entries, cache, work);
  }
};

TEST(DerivativeAnchor, CompletePanelBuildsOnceShiftsEachTimeAndWidensByTheRounding) {
  CompletionFixture f;
  const std::array<AnchorEntry, 1> entries{{{&f.component, f.harmonics}}};
  for (std::uint32_t round = 1; round <= 2; ++round) {
    const auto r = f.complete(entries);
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->has_value()) << round;
    EXPECT_EQ(f.work.derivative_anchor_builds, 1u) << round;  // the second finds its anchor cached
    EXPECT_EQ(f.work.derivative_anchor_shifts, round);
    EXPECT_EQ(f.work.derivative_anchor_completion_attempts, round);
    EXPECT_EQ(f.work.taylor_completion_attempts, round);
    EXPECT_EQ(f.work.derivative_anchor_fallbacks, 0u);
    // The product series is 1 and the phase constant: moment k is the
    // waveform at the panel's phase times Bernstein row k's first entry, widened by 0.125 x (1e-6 + 0.5 x 1e-4).
    const Big wave = Big(2.0) * Big(0.25) * dsp::testing::sin_turns(Big(0.3)) +
                     Big(2.0) * Big(0.05) * dsp::testing::cos_turns(Big(0.6));
    for (std::size_t k = 0; k < 8; ++k) {
      const Big centre = wave * Big(f.bernstein.rows[k][0].lower);
      const Big spread = Big(0.125) * (Big(1e-6) + Big(0.5) * Big(1e-4));
      EXPECT_TRUE(contains((**r)[k], centre + spread) && contains((**r)[k], centre - spread)) << k;
    }
  }
  // No component: the rounding alone.
  const auto none = f.complete({}, 2e-6);
  ASSERT_TRUE(none.has_value() && none->has_value());
  for (const RealInterval& m : **none) {
    // Here the half-width is 0.125 * (2e-6 + 5e-5) = 6.5e-6. Checking the upper end is enough, as
    // the next line requires symmetry about zero.
    EXPECT_TRUE(contains(m, Big(0.125) * (Big(2e-6) + Big(0.5) * Big(1e-4))));
    EXPECT_EQ(m.lower, -m.upper);
  }
  // The count stays at the two earlier rounds: a completion without components is not an attempt.
  EXPECT_EQ(f.work.taylor_completion_attempts, 2u);
}

TEST(DerivativeAnchor, CompletePanelFallsBackAndCountsIt) {
  struct Case {
    const char* what;
    void (*spoil)(CompletionFixture&);
    // Expected build count. A component of another panel is declined before anything is built,
    // whereas a build that yields no anchor is still counted as work.
    std::uint32_t builds;
  };
  const Case cases[] = {
      {"a component of another panel", [](CompletionFixture& f) { f.component.panel = nullptr; }, 0},
      {"an amplitude that is not finite", [](CompletionFixture& f) { f.harmonics[1].first = kNan; }, 1},
      {"a negative remainder bound", [](CompletionFixture& f) { f.item.bounds[24] = -1.0; }, 1},
  };
  for (const Case& c : cases) {
    // A fresh fixture for each case starts the counters at zero and the cache empty, so no anchor
    // from an earlier case can hide a failing build.
    CompletionFixture f;
    c.spoil(f);
    const std::array<AnchorEntry, 1> entries{{{&f.component, f.harmonics}}};
    const auto r = f.complete(entries);
    // A decline is a successful result holding an empty optional; the outer error is kept for
    // exhausted work counters.
    ASSERT_TRUE(r.has_value()) << c.what;
    EXPECT_FALSE(r->has_value()) << c.what;
    EXPECT_EQ(f.work.derivative_anchor_fallbacks, 1u) << c.what;
    EXPECT_EQ(f.work.derivative_anchor_builds, c.builds) << c.what;
    EXPECT_EQ(f.work.taylor_completion_attempts, 0u) << c.what;
  }
  // A fallback that would pass the counter's limit is a work overflow.
  CompletionFixture f;
  f.component.panel = nullptr;
  // The counter already stands at 2^32 - 1, so counting one more fallback is impossible and the
  // decline becomes an error.
  f.work.derivative_anchor_fallbacks = 4294967295u;
  const std::array<AnchorEntry, 1> entries{{{&f.component, f.harmonics}}};
  const auto r = f.complete(entries);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), PhaseMixtureFailure::WorkBudgetExceeded);
}

}  // namespace
}  // namespace qz::synth
