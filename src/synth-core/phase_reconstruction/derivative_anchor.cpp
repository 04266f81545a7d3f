/*
 * Encloses eight moments per panel from series of the mixture items that are built about a common
 * phase and then moved to each panel. complete_panel drives the work: it rebuilds the cache if an
 * entry's item is missing, calls shift and moments for each entry, adds the results and widens the
 * sums. AnchorCache finds a series by its item's address, so an item altered or replaced in place
 * needs the cache cleared first. A bound that cannot be established gives an empty optional and
 * counts as a fallback; an error result comes from a work counter.
 */
#include "synth-core/phase_reconstruction/derivative_anchor.hpp"

#include <cmath>

#include "dsp-core/enclosure/packed.hpp"
#include "dsp-core/spectral_proof/trig.hpp"
#include "synth-core/phase_reconstruction/mixture_controls.hpp"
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
  // Multiplying before dividing keeps each step whole: for k = 2, 1 * 24 / 1 = 24, then 24 * 23 /
  // 2 = 276. The products stay below 2^25, far inside 53 bits.
  double c = 1.0;
  for (std::size_t i = 0; i < k; ++i) c = c * static_cast<double>(24 - i) / static_cast<double>(i + 1);
  return c;
}

}  // namespace

void AnchorCache::clear() noexcept {
  // A null key alone empties a slot; the old point and coefficients stay, but a lookup by item
  // address no longer reaches them.
  for (DerivativeAnchor& s : slots) s.key = nullptr;
  next = 0;
}

bool AnchorCache::insert(const MixtureItem& item, double point, double second,
                         const AnchorSeries& coefficients) noexcept {
  // second takes part in this test alone and is not stored with the anchor.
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
  // A known item is replaced where it stands; a new one takes the next slot in turn, 0 to 3, over
  // whatever is there.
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
  // A zero bounds[0] gives the zero series without reading the coefficients, though the item must
  // still have an anchor in the cache.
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
    // k runs downward so that q[k - 1] still has its old value. One step from q = [a1] gives q[1]
    // = a1 and q[0] = a1 * d + a0; after 23 steps top is 23 and q is full.
    for (std::size_t k = top + 1; k >= 1; --k) q[k] = iv::add_skip_zero(q[k - 1], iv::mul_skip_zero(q[k], d));
    q[0] = iv::add_skip_zero(iv::mul_skip_zero(q[0], d), a[j]);
    ++top;
  }
  // The remainder h * |u + D|^24 expands binomially, and |D| is at most m, so coefficient k is
  // widened by h * C(24, k) * m^(24 - k): 24 * h * m for k = 23 and h * m^24 for k = 0. The k = 24
  // term is h itself and becomes out[24].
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

std::optional<BuiltAnchor> DerivativeAnchor::build(std::span<const std::pair<double, double>> harmonics,
                                                   const MixtureItem& item, double near) noexcept {
  constexpr double kGrid = 16777216.0;  // 2^24
  // These limits keep the harmonic number below 2^20 and n within 2^32, so k n is at most 2^52 and
  // k c = k n / 2^24 fits a 53-bit significand.
  if (!std::isfinite(near) || !(std::fabs(near) < 256.0) || harmonics.size() >= (std::size_t{1} << 20)) {
    return std::nullopt;
  }
  const double h = item.bounds[24];
  if (!std::isfinite(h) || h < 0.0) return std::nullopt;
  // c = n / 2^24 with |n| < 2^32, so k c is exact for every harmonic k.
  const double c = std::round(near * kGrid) / kGrid;
  const RealInterval two_pi = dsp::trig::two_pi();
  const RealInterval two{2.0, 2.0};
  BuiltAnchor out;
  out.point = c;
  for (std::size_t k = 1; k <= harmonics.size(); ++k) {
    const auto [re, im] = harmonics[k - 1];
    if (!std::isfinite(re) || !std::isfinite(im)) return std::nullopt;
    if (re == 0.0 && im == 0.0) continue;
    const double turns = static_cast<double>(k) * c;
    const auto sc = dsp::trig::enclose_sincos_turns(turns, turns);
    if (!sc) return std::nullopt;
    const RealInterval a = RealInterval::point(re), b = RealInterval::point(im);
    // z = c_k e^(i 2 pi k c); the j-th derivative of 2 Re(z e^(i X u)) at
    // u = 0 over j! is 2 X^j / j! times Re(i^j z).
    const RealInterval zr = iv::sub(iv::mul_skip_zero(a, sc->cosine), iv::mul_skip_zero(b, sc->sine));
    const RealInterval zi = iv::add(iv::mul_skip_zero(a, sc->sine), iv::mul_skip_zero(b, sc->cosine));
    // Negating an interval swaps its ends. Since i^j repeats after four, j % 4 picks Re z, -Im z,
    // -Re z or Im z, doubled.
    const std::array<RealInterval, 4> parts{iv::mul(two, zr), iv::mul(two, {-zi.upper, -zi.lower}),
                                            iv::mul(two, {-zr.upper, -zr.lower}), iv::mul(two, zi)};
    const RealInterval x = iv::mul(RealInterval::point(static_cast<double>(k)), two_pi);
    // w encloses x^j / j! at the moment order j is added: 1, x, x^2 / 2, x^3 / 6. The division by
    // j + 1 therefore comes after the use.
    RealInterval w{1.0, 1.0};
    for (std::size_t j = 0; j < 24; ++j) {
      out.coefficients[j] = iv::add_skip_zero(out.coefficients[j], iv::mul_skip_zero(parts[j % 4], w));
      w = iv::div(iv::mul(w, x), RealInterval::point(static_cast<double>(j + 1)));
    }
  }
  out.coefficients[24] = {-h, h};
  if (!finite_all(out.coefficients)) return std::nullopt;
  return out;
}

Result<std::optional<std::array<RealInterval, 8>>, PhaseMixtureFailure> DerivativeAnchor::complete_panel(
    const AnchorContext& context, const AnchorPanel& panel, std::span<const AnchorEntry> entries, AnchorCache& cache,
    PhaseMixtureWork& work) noexcept {
  using Out = std::optional<std::array<RealInterval, 8>>;
  const auto fallback = [&work]() -> Result<Out, PhaseMixtureFailure> {
    if (const auto f = mixture_work::saturating_add(work.derivative_anchor_fallbacks, 1)) return std::unexpected(*f);
    return Out{};
  };
  // The entries' anchors have to fit in the cache's four slots at the same time.
  if (entries.size() > 4) return fallback();
  const auto count = static_cast<std::uint32_t>(entries.size());
  const auto cached = [&cache](const MixtureItem* item) noexcept {
    for (const DerivativeAnchor& s : cache.slots) {
      if (s.key == item) return true;
    }
    return false;
  };
  std::array<RealInterval, 8> sums{};
  if (count > 0) {
    if (panel.panel == nullptr) return fallback();
    const PanelTaylor& p = *panel.panel;
    const RealInterval phase = p.slots[0][0];
    bool missing = false;
    for (const AnchorEntry& e : entries) {
      if (e.component == nullptr || e.component->item == nullptr || e.component->panel != &p) return fallback();
      missing = missing || !cached(e.component->item);
    }
    if (missing) {
      // One missing item rebuilds the whole set, so the count is that of the entries, not of the
      // misses.
      if (const auto f = mixture_work::saturating_add(work.derivative_anchor_builds, count)) {
        return std::unexpected(*f);
      }
      // The anchors serve every panel of the step: expanded about the
      // table phase at the step's middle (the start of interval 16), the
      // shift's remainder, which grows with the 24th power of the
      // distance, stays smallest over the whole step. Without that read,
      // about this panel's phase.
      double near = phase.lower * 0.5 + phase.upper * 0.5;
      double second = phase.upper - phase.lower;
      if (const auto middle = ChannelWindow::values01(context, 16, 0.0, 0.0, 1.0)) {
        near = middle->first.lower * 0.5 + middle->first.upper * 0.5;
        second = middle->second.lower * 0.5 + middle->second.upper * 0.5;
      }
      // The new anchors are complete before the cache is cleared, and clearing makes room so that
      // up to four inserts do not evict each other. A failed build or insert leaves its item
      // uncached, which the loop after the inserts turns into a fallback.
      std::array<std::optional<BuiltAnchor>, 4> built{};
      for (std::size_t k = 0; k < entries.size(); ++k) {
        built[k] = DerivativeAnchor::build(entries[k].harmonics, *entries[k].component->item, near);
      }
      cache.clear();
      for (std::size_t k = 0; k < entries.size(); ++k) {
        if (built[k]) cache.insert(*entries[k].component->item, built[k]->point, second, built[k]->coefficients);
      }
      for (const AnchorEntry& e : entries) {
        if (!cached(e.component->item)) return fallback();
      }
    }
    const auto tables = ReaderComponent::prepare_wide_context(p);
    if (!tables) return fallback();
    for (const AnchorEntry& e : entries) {
      if (const auto f = mixture_work::saturating_add(work.derivative_anchor_shifts, 1)) return std::unexpected(*f);
      const auto shifted = DerivativeAnchor::shift(cache, *e.component->item, phase.lower, phase.upper);
      // An empty shift is not tested here: moments rejects it, so it counts as one attempt and one
      // failure.
      if (const auto f = mixture_work::saturating_add(work.derivative_anchor_completion_attempts, 1)) {
        return std::unexpected(*f);
      }
      const auto m = derivative_anchor::moments(context, *e.component, *e.component->item, *tables, shifted);
      if (!m) {
        if (const auto f = mixture_work::saturating_add(work.taylor_completion_failures, 1)) {
          return std::unexpected(*f);
        }
        return fallback();
      }
      for (std::size_t k = 0; k < 8; ++k) sums[k] = iv::add(sums[k], m->enclosures[k]);
    }
  }
  // The binary64 evaluation's rounding and the mixture's error over the
  // panel, as the reader-polynomial completion widens its sums.
  const double a = panel.rounding, h = panel.error_coefficient;
  if (!std::isfinite(a) || a < 0.0 || !std::isfinite(h) || h < 0.0 || !iv::is_finite(panel.rate)) return fallback();
  // The shared bound is a + |rate| * h, rounded up; a zero on either side leaves the other as it
  // is. With a = 0.25 and r = [0.5, 0.5] it is 0.75 or slightly above. Each moment then grows by
  // mass[k] times that bound in both directions.
  const RealInterval r = iv::mul_skip_zero(iv::abs(panel.rate), RealInterval::point(h));
  const double bound = a == 0.0 ? r.upper : (iv::is_zero(r) ? a : iv::add(RealInterval::point(a), r).upper);
  if (!std::isfinite(bound) || bound < 0.0) return fallback();
  for (std::size_t k = 0; k < 8; ++k) {
    const double rho = iv::mul_skip_zero(panel.mass[k], RealInterval::point(bound)).upper;
    if (!std::isfinite(rho) || rho < 0.0) return fallback();
    sums[k] = iv::add(sums[k], {-rho, rho});
  }
  if (count > 0) {
    if (const auto f = mixture_work::saturating_add(work.taylor_completion_attempts, count)) {
      return std::unexpected(*f);
    }
  }
  return Out(sums);
}

namespace derivative_anchor {

std::optional<AnchorMoments> moments(const AnchorContext& c, const TaylorComponent& component, const MixtureItem& item,
                                     const AnchorTables& tables, const std::optional<AnchorSeries>& shifted) noexcept {
  const PanelTaylor* panel = component.panel;
  if (panel == nullptr) return std::nullopt;
  // The panel, component and tables must belong to the same control views and item as the context,
  // or the series multiplied below would describe different functions. The walk stops at the first
  // view without coefficients.
  for (std::size_t k = 0; k < kControlSlots && c.views[k].coefficients != nullptr; ++k) {
    if (panel->views[k].coefficients != c.views[k].coefficients || panel->views[k].products != c.views[k].products) {
      return std::nullopt;
    }
  }
  if (panel->bernstein != c.bernstein || component.item != &item || tables.panel != panel) return std::nullopt;
  if (!shifted || !finite_all(*shifted)) return std::nullopt;
  const bool vector = panel->kernel == 1;
  // v collects shifted[k] times powers[k] for k up to 23, which turns a series in phase into one
  // over the panel; shifted[24] is checked for finiteness above but not added here.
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
    // The added interval has no width, so any difference between widened and enclosures is the
    // outward rounding of iv::add.
    out.widened[k] = iv::add(out.enclosures[k], {-0.0, 0.0});
    const auto e = iv::midpoint_radius(out.enclosures[k].lower, out.enclosures[k].upper);
    const auto g = iv::midpoint_radius(out.widened[k].lower, out.widened[k].upper);
    out.midpoints[k] = e.midpoint;
    out.radii[k] = e.radius;
    out.widened_midpoints[k] = g.midpoint;
    out.widened_radii[k] = g.radius;
    // One row that overflows discards the whole result, because callers get either eight finite
    // rows or nothing.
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
