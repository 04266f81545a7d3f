#include "synth-core/phase_reconstruction/derivative_anchor.hpp"

#include <cmath>

#include "dsp-core/enclosure/packed.hpp"
#include "synth-core/phase_reconstruction/taylor_series.hpp"

namespace qz::synth {

namespace iv = dsp::interval;
using dsp::RealInterval;

namespace {

bool finite_all(const AnchorSeries& s) noexcept {
  for (const RealInterval& x : s) {
    if (!iv::is_finite(x)) return false;
  }
  return true;
}

bool bounds_usable(const MixtureItem& item) noexcept {
  for (double b : item.bounds) {
    if (!std::isfinite(b) || b < 0.0) return false;
  }
  return true;
}

// C(24, k), exact in binary64.
double binomial24(std::size_t k) noexcept {
  double c = 1.0;
  for (std::size_t i = 0; i < k; ++i) c = c * static_cast<double>(24 - i) / static_cast<double>(i + 1);
  return c;
}

}  // namespace

void AnchorCache::clear() noexcept {
  for (DerivativeAnchor& s : slots) s.key = nullptr;
  next = 0;
}

bool AnchorCache::insert(const MixtureItem& item, double point, double second,
                         const AnchorSeries& coefficients) noexcept {
  if (!std::isfinite(point) || !std::isfinite(second) || !finite_all(coefficients) || !bounds_usable(item)) {
    return false;
  }
  std::size_t slot = slots.size();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].key == &item) {
      slot = i;
      break;
    }
  }
  if (slot == slots.size()) {
    slot = static_cast<std::size_t>(next);
    next = (next + 1) % 4;
  }
  slots[slot] = {&item, point, coefficients};
  return true;
}

std::optional<AnchorSeries> DerivativeAnchor::shift(const AnchorCache& cache, const MixtureItem& item, double lo,
                                                    double hi) noexcept {
  const DerivativeAnchor* anchor = nullptr;
  for (const DerivativeAnchor& s : cache.slots) {
    if (s.key == &item) {
      anchor = &s;
      break;
    }
  }
  if (anchor == nullptr || !std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
  if (item.bounds[0] == 0.0) return AnchorSeries{};
  const RealInterval d = iv::sub({lo, hi}, RealInterval::point(anchor->point));
  const double h = item.bounds[24];
  if (!finite_all(anchor->coefficients) || !iv::is_finite(d) || !std::isfinite(h) || h < 0.0) return std::nullopt;
  const AnchorSeries& a = anchor->coefficients;
  // Horner's rule in (u + D): the coefficients of powers of t - x.
  std::array<RealInterval, 24> q{};
  q[0] = a[23];
  std::size_t top = 0;
  for (std::size_t j = 23; j-- > 0;) {
    for (std::size_t k = top + 1; k >= 1; --k) q[k] = iv::add_skip_zero(q[k - 1], iv::mul_skip_zero(q[k], d));
    q[0] = iv::add_skip_zero(iv::mul_skip_zero(q[0], d), a[j]);
    ++top;
  }
  const double m = iv::magnitude(d);
  std::array<RealInterval, 25> powers{};
  powers[0] = {1.0, 1.0};
  for (std::size_t k = 1; k <= 24; ++k) powers[k] = iv::mul_skip_zero(powers[k - 1], RealInterval::point(m));
  for (std::size_t k = 0; k < 24; ++k) {
    if (h == 0.0 || iv::is_zero(powers[24 - k])) continue;
    const RealInterval t = iv::mul(iv::mul(RealInterval::point(h), powers[24 - k]), RealInterval::point(binomial24(k)));
    if (!std::isfinite(t.lower) || !std::isfinite(t.upper) || t.upper < 0.0) return std::nullopt;
    q[k] = iv::add_skip_zero(q[k], {-t.upper, t.upper});
  }
  AnchorSeries out{};
  for (std::size_t k = 0; k < 24; ++k) {
    if (!iv::is_finite(q[k])) return std::nullopt;
    out[k] = q[k];
  }
  out[24] = {-h, h};
  return out;
}

namespace derivative_anchor {

std::optional<AnchorMoments> moments(const AnchorContext& c, const TaylorComponent& component, const MixtureItem& item,
                                     const AnchorTables& tables, const std::optional<AnchorSeries>& shifted) noexcept {
  const PanelTaylor* panel = component.panel;
  if (panel == nullptr) return std::nullopt;
  for (std::size_t k = 0; k < kControlSlots && c.views[k].coefficients != nullptr; ++k) {
    if (panel->views[k].coefficients != c.views[k].coefficients || panel->views[k].products != c.views[k].products) {
      return std::nullopt;
    }
  }
  if (panel->bernstein != c.bernstein || component.item != &item || tables.panel != panel) return std::nullopt;
  if (!shifted || !finite_all(*shifted)) return std::nullopt;
  const bool vector = panel->kernel == 1;
  Series24 v{};
  for (std::size_t k = 0; k < 24; ++k) {
    if (iv::is_zero((*shifted)[k])) continue;
    dsp::packed::evaluate(vector, (*shifted)[k], tables.powers[k], v);
  }
  const Series24 w = taylor::multiply24(vector, component.series, v);
  const auto p = taylor::project_rows(vector, w, tables.bernstein);
  AnchorMoments out;
  for (std::size_t k = 0; k < 8; ++k) {
    const double d = component.moment_errors[k];
    if (!std::isfinite(d) || d < 0.0) return std::nullopt;
    out.enclosures[k] = iv::add(p[k], {-d, d});
    out.widened[k] = iv::add(out.enclosures[k], {-0.0, 0.0});
    const auto e = iv::midpoint_radius(out.enclosures[k].lower, out.enclosures[k].upper);
    const auto g = iv::midpoint_radius(out.widened[k].lower, out.widened[k].upper);
    out.midpoints[k] = e.midpoint;
    out.radii[k] = e.radius;
    out.widened_midpoints[k] = g.midpoint;
    out.widened_radii[k] = g.radius;
    if (!iv::is_finite(out.enclosures[k]) || !iv::is_finite(out.widened[k]) || !std::isfinite(e.midpoint) ||
        !std::isfinite(e.radius) || !std::isfinite(g.midpoint) || !std::isfinite(g.radius)) {
      return std::nullopt;
    }
  }
  out.remainder = component.remainder;
  return out;
}

}  // namespace derivative_anchor

}  // namespace qz::synth
