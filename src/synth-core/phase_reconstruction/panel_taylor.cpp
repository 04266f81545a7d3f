/*
 * Turns a part [x, b] of cell a into enclosures of the four control channels, and from them builds
 * prepared panels and completed components. The window reads share one pattern: map the part to a
 * step coordinate, evaluate the views there, and give no result if a bound is not finite. A panel
 * is prepared first, which fixes its series, end points and mass weights. Completing a component
 * then checks that context, panel and slice belong together, multiplies the factor series and
 * bounds what the truncation leaves out. Panels keep the context's views and components keep
 * pointers to their panel and item, so those must outlive them.
 */
#include "synth-core/phase_reconstruction/panel_taylor.hpp"

#include <cmath>

#include "synth-core/phase_reconstruction/amplitude.hpp"
#include "synth-core/phase_reconstruction/wavetable_reads.hpp"

namespace qz::synth {

namespace iv = dsp::interval;
using dsp::RealInterval;

namespace {

constexpr RealInterval kOne{1.0, 1.0};

// The cell units map to t = (a + s) / 32 - 1/2, so the 32 cells cover [-1/2, 1/2]; cell 16 with
// [0, 1] gives [0, 1/32].
std::optional<RealInterval> coordinate(std::uint64_t a, double x, double b) noexcept {
  return controls::cell_coordinate(a, {x, b});
}

// The value of slot k, passed through a product with 1 (which rounds it
// outward once more) unless it is exactly zero.
RealInterval slot_value(const ChannelView& v, const RealInterval& t) noexcept {
  const RealInterval r = v.taylor_coefficient(0, t);
  return iv::is_zero(r) ? r : iv::mul(r, kOne);
}

bool finite_series(std::span<const RealInterval> s) noexcept {
  for (const RealInterval& x : s) {
    if (!iv::is_finite(x)) return false;
  }
  return true;
}

}  // namespace

namespace ChannelWindow {

// Reads slot 1 by the same steps as values01, so both give the same enclosure for the same part.
std::optional<RealInterval> value1(const AnchorContext& c, std::uint64_t a, double x, double b) noexcept {
  const auto t = coordinate(a, x, b);
  if (!t) return std::nullopt;
  const RealInterval r = slot_value(c.views[1], *t);
  if (!iv::is_finite(r)) return std::nullopt;
  return r;
}

// Both slots or neither: one bound that is not finite drops the pair.
std::optional<std::pair<RealInterval, RealInterval>> values23(const AnchorContext& c, std::uint64_t a, double x,
                                                              double b) noexcept {
  const auto t = coordinate(a, x, b);
  if (!t) return std::nullopt;
  const RealInterval y2 = c.views[2].value(*t), y3 = c.views[3].value(*t);
  if (!iv::is_finite(y2) || !iv::is_finite(y3)) return std::nullopt;
  return std::pair{y2, y3};
}

std::optional<std::pair<RealInterval, RealInterval>> values01(const AnchorContext& c, std::uint64_t a, double x,
                                                              double b, double scale) noexcept {
  // The negated comparison turns away both zeros and negative scales; the finiteness test takes
  // care of NaN and infinity.
  if (!std::isfinite(scale) || !(scale > 0.0)) return std::nullopt;
  const auto t = coordinate(a, x, b);
  if (!t) return std::nullopt;
  const RealInterval y0 = slot_value(c.views[0], *t), y1 = slot_value(c.views[1], *t);
  if (!iv::is_finite(y0) || !iv::is_finite(y1)) return std::nullopt;
  return std::pair{y0, y1};
}

std::optional<std::array<RealInterval, 4>> node(const AnchorContext& c, std::uint64_t a, double x, double b,
                                                double scale) noexcept {
  // Also checks the scale and the finiteness of slots 0 and 1, so the test at the end covers just
  // the other two.
  const auto y01 = values01(c, a, x, b, scale);
  if (!y01) return std::nullopt;
  const auto t = coordinate(a, x, b);
  if (!t) return std::nullopt;
  const RealInterval h = iv::div(RealInterval::point(scale), {32.0, 32.0});
  std::array<RealInterval, 4> out{y01->first, y01->second, {}, {}};
  for (std::size_t k = 2; k < 4; ++k) {
    const ChannelView& v = c.views[k];
    RealInterval p = kOne;
    // A constant slot returns its stored interval untouched. Sending it through the product would
    // round it outward and lose the exact value.
    out[k] = v.degree == 0 ? (*v.coefficients)[0] : iv::mul_skip_zero(v.taylor_coefficient(0, *t), p);
    p = iv::mul_skip_zero(p, h);  // the power a longer read would go on with
  }
  if (!iv::is_finite(out[2]) || !iv::is_finite(out[3])) return std::nullopt;
  return out;
}

// Multiplies the i-th Taylor coefficient by h^i with h = scale / 32, which moves the series from
// the step coordinate to the panel's. With scale 0.5, h is 1/64 and entry 2 is scaled by 1/4096.
std::optional<std::array<Series20, 4>> scaled_taylor(const AnchorContext& c, std::uint64_t a, double x, double b,
                                                     double scale, bool vector) noexcept {
  if (!std::isfinite(scale) || !(scale > 0.0)) return std::nullopt;
  const auto t = coordinate(a, x, b);
  if (!t) return std::nullopt;
  const RealInterval h = iv::div(RealInterval::point(scale), {32.0, 32.0});
  std::array<Series20, 4> out{};
  for (std::size_t k = 0; k < 2; ++k) {
    const ChannelView& v = c.views[k];
    // Holds h^i on entry to round i. It is multiplied up after the entry is stored, so entry 0 is
    // scaled by 1.
    RealInterval q = kOne;
    if (vector) {
      // The vector path fetches the 20 coefficients in one call, the other path one at a time; the
      // scaling is the same in both.
      const auto coefficients = v.taylor_coefficients(*t, true);
      for (std::size_t i = 0; i < 20; ++i) {
        out[k][i] = iv::mul_skip_zero(coefficients[i], q);
        q = iv::mul_skip_zero(q, h);
      }
    } else {
      for (std::size_t i = 0; i < 20; ++i) {
        out[k][i] = iv::mul_skip_zero(v.taylor_coefficient(i, *t), q);
        q = iv::mul_skip_zero(q, h);
      }
    }
    if (!finite_series(out[k])) return std::nullopt;
  }
  const auto t2 = coordinate(a, x, b);
  for (std::size_t k = 2; k < 4; ++k) {
    out[k] = c.views[k].shift_scale(*t2, h, vector);
    if (!finite_series(out[k])) return std::nullopt;
  }
  return out;
}

}  // namespace ChannelWindow

// For x = 0.25 and b = 0.75 this expands about m = 0.5 with w = 0.25, so u = -1 and u = 1 fall on
// the two ends.
std::optional<PanelTaylor> PanelTaylor::prepare(const AnchorContext& c, std::uint64_t a, double x, double b,
                                                const std::array<RealInterval, 8>& mass_weights,
                                                Absent* absent) noexcept {
  const auto fail = [absent](std::uint8_t reason) -> std::optional<PanelTaylor> {
    if (absent != nullptr) absent->reason = reason;
    return std::nullopt;
  };
  if (a > 31) return fail(0);
  // Written as !(x < b), so equal ends are refused along with reversed ones.
  if (!std::isfinite(x) || !std::isfinite(b) || !(x < b) || b > 1.0 || x < 0.0) return fail(1);
  const double w = (b - x) * 0.5;
  const double m = b * 0.5 + x * 0.5;
  // Halving the smallest subnormal width rounds to 0. This has to be caught before the expansion,
  // which would refuse the zero scale too but report reason 2.
  if (!(w > 0.0) || !std::isfinite(w) || !(x <= m && m <= b)) return fail(3);
  // Both ends of the part are m, so the coefficients are taken at the midpoint alone and stay
  // narrow; w enters just as the scale.
  const auto series = ChannelWindow::scaled_taylor(c, a, m, m, w, c.kernel == 1);
  if (!series) return fail(2);
  const RealInterval M = RealInterval::point(m), W = RealInterval::point(w);
  // m and w are rounded, so the ends in u need not be exactly -1 and 1. These intervals enclose
  // where they really fall.
  const RealInterval left = iv::div(iv::sub(RealInterval::point(x), M), W);
  const RealInterval right = iv::div(iv::sub(RealInterval::point(b), M), W);
  if (!iv::is_finite(left) || !iv::is_finite(right)) return fail(3);
  PanelTaylor p;
  p.views = c.views;
  p.margins = c.margins;
  p.bernstein = c.bernstein;
  p.cell = a;
  p.lower = x;
  p.upper = b;
  p.midpoint = m;
  p.half_width = w;
  p.slots = *series;
  p.left = left;
  p.right = right;
  p.mass_weights = mass_weights;
  p.kernel = c.kernel;
  return p;
}

std::optional<TaylorComponent> PanelTaylor::complete_component(const AnchorContext& c, const PanelTaylor& p,
                                                               const MixtureItem& item,
                                                               std::span<const TaylorFactorDescriptor> descriptors,
                                                               dsp::CauchyPowerCache* pass_through,
                                                               const SeriesSlice& slice,
                                                               ComponentRefusal* refusal) noexcept {
  const auto refuse = [refusal](std::uint8_t reason) -> std::optional<TaylorComponent> {
    if (refusal != nullptr) refusal->reason = reason;
    return std::nullopt;
  };
  for (std::size_t k = 0; k < kControlSlots && c.views[k].coefficients != nullptr; ++k) {
    // Compares addresses, not values: a context over equal but separate channels is foreign. The
    // loop ends at the context's first slot without coefficients.
    if (p.views[k].coefficients != c.views[k].coefficients || p.views[k].products != c.views[k].products) {
      return refuse(1);
    }
  }
  if (descriptors.size() >= 3 || p.bernstein != c.bernstein) return refuse(1);
  for (const TaylorFactorDescriptor& d : descriptors) {
    if (!iv::is_finite(d.scale) || !iv::is_finite(d.offset)) return refuse(2);
  }
  // Slot 3 comes before slot 2 here. Slot 0 is not a factor; it reaches the bound through the
  // slice.
  const auto factors = taylor::factor_product(p.slots[1], p.slots[3], p.slots[2], descriptors);
  if (!factors) return refuse(2);
  const auto series = amplitude::channel_product(*factors);
  if (!series) return refuse(2);
  for (double v : item.bounds) {
    if (!std::isfinite(v) || v < 0.0) return refuse(2);
  }
  // The slice must be a view of this panel's own array, so a copy with equal entries is refused.
  if (slice.coefficients.data() != p.slots[0].data() || slice.coefficients.size() != 20) return refuse(1);
  const auto bound = amplitude::solve(p, item, *factors, descriptors, pass_through, &slice);
  if (!bound) return refuse(2);
  // Each moment's error is its mass weight times the remainder bound, rounded up.
  const auto errors = moments::upper_scaled(p.mass_weights, *bound);
  for (double e : errors) {
    if (!std::isfinite(e) || e < 0.0) return refuse(2);
  }
  TaylorComponent out;
  out.panel = &p;
  out.item = &item;
  out.series = *series;
  out.moment_errors = errors;
  out.remainder = *bound;
  return out;
}

std::optional<RealInterval> PanelTaylor::table_phase() const noexcept {
  // Rebuilt from what the panel kept, so the phase can be read after the original context is gone,
  // as long as the channels remain. The read does not use the item.
  const AnchorContext c{views, margins, nullptr, bernstein, kernel};
  // Evaluates the channel over the whole panel rather than at its midpoint. The half width just
  // has to pass the scale check, which preparation has ensured.
  const auto y = ChannelWindow::values01(c, cell, lower, upper, half_width);
  if (!y) return std::nullopt;
  return y->first;
}

}  // namespace qz::synth
