/*
 * Supplies the tolerance, admission, rounding and table-read steps of the mixture integration as
 * small functions that keep no hidden state. A budget or limit is taken from the rounded-down end
 * of an interval and an error from the rounded-up end, so rounding can make a check stricter but
 * not looser. Checks are mostly written as negated comparisons, because a NaN makes the inner
 * comparison false and so lands on the refusing side. What changes between calls sits in the
 * caller's objects: the running sums of a BoundaryAdmission and the counters of a GeometryWork.
 */
#include "synth-core/phase_reconstruction/mixture_pieces.hpp"

#include <bit>
#include <cmath>

namespace qz::synth {

namespace iv = dsp::interval;
using dsp::RealInterval;

// Taking the lower ends keeps the stable and boundary parts together within the tolerance, and a
// full budget of panels within the boundary total. A tolerance of 1e-6 with fraction 0.25 and
// budget 4 gives just under 7.5e-7, 2.5e-7 and 6.25e-8 per panel.
std::optional<ToleranceSplit> ToleranceSplit::from_controls(const MixtureIntegrationControls& c) noexcept {
  const RealInterval tau = RealInterval::point(c.tolerance), phi = RealInterval::point(c.boundary_fraction);
  ToleranceSplit s;
  s.stable_share = iv::mul(tau, iv::sub({1.0, 1.0}, phi)).lower;
  s.boundary_total = iv::mul(tau, phi).lower;
  s.boundary_share =
      iv::div(RealInterval::point(s.boundary_total), RealInterval::point(static_cast<double>(c.boundary_budget))).lower;
  if (!(s.stable_share > 0.0) || !(s.boundary_total > 0.0) || !(s.boundary_share > 0.0)) return std::nullopt;
  return s;
}

// All or nothing: the new sums gather in a local array and are stored only once all eight moments
// pass, so a refused panel changes neither sums nor count.
bool BoundaryAdmission::admit(const std::array<RealInterval, 8>& m) noexcept {
  if (admitted >= budget) return false;
  for (const RealInterval& x : m) {
    if (!iv::is_finite(x)) return false;
  }
  std::array<double, 8> next{};
  for (std::size_t k = 0; k < 8; ++k) {
    const double e = iv::midpoint_radius(m[k].lower, m[k].upper).radius;
    // The upper end is kept, so a stored sum is never below the exact sum of the admitted radii.
    const double s = iv::add(RealInterval::point(sums[k]), RealInterval::point(e)).upper;
    if (!(e <= boundary_share) || !std::isfinite(s) || !(s <= boundary_total)) return false;
    next[k] = s;
  }
  sums = next;
  ++admitted;
  return true;
}

namespace panel {

// Adds (|X| + Y)(g + h) 2^-53, Y (g + h) and |X| (h + l A) in interval arithmetic and returns the
// upper end. A result that is not finite comes back with ok false, so callers must test ok before
// using the bound.
RoundingBound rounding_bound(const RealInterval& a, const RealInterval& y, const RealInterval& x, double g, double h,
                             double l) noexcept {
  const RealInterval G = RealInterval::point(g), H = RealInterval::point(h), L = RealInterval::point(l);
  const RealInterval t = iv::add(G, H);
  const RealInterval ax = iv::abs(x);
  const RealInterval e0 = iv::mul(iv::add(ax, y), t);
  constexpr double kHalfUlp = 1.1102230246251565e-16;  // 2^-53
  const double lo = kHalfUlp * e0.lower, hi = kHalfUlp * e0.upper;
  // The scaling by 2^-53 is done in plain doubles and can lose bits only near underflow; one step
  // outward on each side covers that. A NaN end becomes the whole line, so it cannot pass as a
  // small error.
  const RealInterval e =
      (lo != lo || hi != hi) ? RealInterval::whole() : RealInterval{iv::step_down(lo), iv::step_up(hi)};
  const RealInterval b = iv::mul(y, t);
  const RealInterval d = iv::add(H, iv::mul(L, a));
  const RealInterval f = iv::add(b, iv::mul(ax, d));
  const double bound = iv::add(f, iv::add(e, RealInterval::point(iv::kSmallestSubnormal))).upper;
  return {std::isfinite(bound) && !(bound < 0.0), bound};
}

}  // namespace panel

namespace TableReader {

// Has three outcomes: a hull, an empty optional for a decline, and an error when the budget or a
// counter runs out. For 16 cells, [0.95, 1.05] scales to about [15.2, 16.8], so row 15 is read
// over [0.2, 1] and row 0 over [0, 0.8].
Result<std::optional<RealInterval>, PhaseMixtureFailure> enclose_cells(std::span<const dsp::PeriodicRow> cells,
                                                                       double a, double b, const PhaseMixtureWork& work,
                                                                       GeometryWork& geometry,
                                                                       std::uint32_t budget) noexcept {
  const std::optional<RealInterval> declined;
  const std::uint64_t c = cells.size();
  constexpr double kLimit = 4503599627370495.0;  // 2^52 - 1
  if (c == 0 || !std::has_single_bit(c) || c > (std::uint64_t{1} << 52) || !std::isfinite(a) || !std::isfinite(b)) {
    return declined;
  }
  const RealInterval d = iv::mul({a, b}, RealInterval::point(static_cast<double>(c)));
  if (!iv::is_finite(d)) return declined;
  const double f0 = std::floor(d.lower), f1 = std::floor(d.upper);
  // Below 2^52 a floored double converts to int64 and back exactly, so the cell indices carry no
  // rounding of their own.
  if (std::abs(f0) > kLimit || std::abs(f1) > kLimit) return declined;
  const auto i0 = static_cast<std::int64_t>(f0), i1 = static_cast<std::int64_t>(f1);
  if (!(i1 - i0 >= 0 && i1 - i0 < 4)) return declined;
  // The budget is shared by four counters, not only the cells read here.
  std::uint64_t k = std::uint64_t{geometry.quadrature_cells} + work.component_attempts + geometry.quadrature_nodes +
                    work.reader_hull_calls;
  std::optional<RealInterval> hull;
  const auto n = static_cast<std::int64_t>(c);
  for (std::int64_t i = i0; i <= i1; ++i) {
    if (k >= budget) return std::unexpected(PhaseMixtureFailure::ComponentBudgetExceeded);
    // The read is charged before its coefficients are looked at, so a decline further down in the
    // loop still leaves its charge.
    if (auto failure = mixture_work::saturating_add(geometry.quadrature_cells, 1)) return std::unexpected(*failure);
    ++k;
    // The remainder takes the sign of i in C++, hence the second step: with n = 16, i = -4 gives
    // -4, then 12.
    const auto& q = cells[static_cast<std::size_t>(((i % n) + n) % n)].c;
    for (double v : q) {
      if (!std::isfinite(v)) return declined;
    }
    // Clamping keeps only the part of the interval inside cell i; the rest belongs to its
    // neighbours' turns.
    const RealInterval u = iv::clamp_unit(iv::sub(d, RealInterval::point(static_cast<double>(i))));
    RealInterval v = RealInterval::point(q[7]);
    // Horner's rule from the highest coefficient down; j runs from 6 to 0.
    for (std::size_t j = 7; j-- > 0;) v = iv::add_skip_zero(iv::mul_skip_zero(v, u), RealInterval::point(q[j]));
    if (!iv::is_finite(v)) return declined;
    hull = hull ? iv::unite(*hull, v) : v;
  }
  return hull;
}

}  // namespace TableReader

bool moment_radii_within(const std::array<RealInterval, 8>& m, const std::array<double, 8>& bounds) noexcept {
  for (std::size_t k = 0; k < 8; ++k) {
    if (!iv::is_finite(m[k])) return false;
    // The radius is itself rounded up, so a bound equal to the exact radius can fail.
    if (!(iv::midpoint_radius(m[k].lower, m[k].upper).radius <= bounds[k])) return false;
  }
  return true;
}

// Clamps after the sum, not before: offset 1.25 and slope -0.5 over a blend of [2, 3] give [-0.25,
// 0.25], hence [0, 0.25]. Values that are not finite give none, since clamping could otherwise
// hide them in [0, 1].
std::optional<RealInterval> MixtureGeometry::clamped_weight_range(const WeightRecord& w, const RealInterval& position,
                                                                  const RealInterval& blend) noexcept {
  if (!iv::is_finite(w.slope) || !iv::is_finite(w.offset)) return std::nullopt;
  const RealInterval& coordinate = w.selector != 0 ? blend : position;
  const RealInterval v = iv::add_skip_zero(w.offset, iv::mul_skip_zero(w.slope, coordinate));
  if (!iv::is_finite(v)) return std::nullopt;
  return iv::clamp_unit(v);
}

}  // namespace qz::synth
