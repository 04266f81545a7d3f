/*
 * Bounds what a panel's order 24 Taylor expansion leaves out, and integrates a table cell read
 * along the panel's phase against the 8 Bernstein polynomials. For the reader moments,
 * prepare_context forms what depends on the panel alone, evaluate places the panel on one table
 * cell, and moments combines the two. Contexts and components keep a pointer to their panel, so it
 * must stay in place until moments has run. Panels covering [0, 1] share their Bernstein rows
 * through the cache that the panel points to.
 */
#include "synth-core/phase_reconstruction/amplitude.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/check.hpp"
#include "dsp-core/enclosure/packed.hpp"
#include "dsp-core/periodic/gauss16.hpp"
#include "synth-core/phase_reconstruction/taylor_batch.hpp"

namespace qz::synth {

namespace iv = dsp::interval;
using dsp::RealInterval;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The magnitude with NaN read as +inf.
double magnitude_or_inf(const RealInterval& x) noexcept {
  const double m = iv::magnitude(x);
  // Only NaN differs from itself. std::max(1.0, NaN) returns 1.0, so a NaN left alone could vanish
  // from a bound, while +inf survives to the finiteness tests.
  return m == m ? m : kInf;
}

// [lo, hi] when lo >= 0, [-hi, -lo] when hi <= 0, else [0, max(-lo, hi)].
RealInterval magnitude_enclosure(const RealInterval& x) noexcept { return iv::abs(x); }

// The phase series of a panel: slot 0 without its constant term.
Series20 phase_series(const PanelTaylor& p) noexcept {
  // The constant term travels separately as the local coordinate in the cell. Without it, power i
  // of the series has no term below degree i, which is what lets 24 coefficients hold the low
  // orders of a composition.
  Series20 s = p.slots[0];
  s[0] = {0.0, 0.0};
  return s;
}

// Row i becomes the i-th power of the phase series cut to 24 coefficients, each formed from the
// row before it. Row 0 is the constant 1.
template <std::size_t Rows>
void power_rows(const PanelTaylor& p, std::array<std::array<RealInterval, 24>, Rows>& rows) noexcept {
  const Series20 s = phase_series(p);
  rows[0] = {};
  rows[0][0] = {1.0, 1.0};
  for (std::size_t i = 0; i + 1 < Rows; ++i) rows[i + 1] = taylor::multiply24(p.kernel == 1, rows[i], s);
}

// -0.0 compares equal to 0.0, hence the sign test: only an exact +0.0 to 1.0 range may use the
// cache, and other panels compute their own rows.
bool whole_cell(const PanelTaylor& p) noexcept { return !std::signbit(p.lower) && p.lower == 0.0 && p.upper == 1.0; }

// Returns the Bernstein rows, computed at most once per cache for whole-cell panels. A failure is
// stored too, so later calls return the same code without another try. p.bernstein must be
// non-null for such a panel, and the cache is written without a lock.
Result<BernsteinRows, std::uint8_t> rows_for(const PanelTaylor& p) noexcept {
  if (!whole_cell(p)) return ReaderComponent::bernstein_rows(p);
  BernsteinCache& cache = *p.bernstein;
  if (cache.state == BernsteinCache::State::NotBuilt) {
    auto built = ReaderComponent::bernstein_rows(p);
    if (built) {
      cache.rows = *built;
      cache.state = BernsteinCache::State::Built;
    } else {
      cache.failure = built.error();
      cache.state = BernsteinCache::State::Failed;
    }
  }
  if (cache.state == BernsteinCache::State::Failed) return std::unexpected(cache.failure);
  return cache.rows;
}

}  // namespace

namespace amplitude {

// Multiplies one to three factor series, dropping terms above degree 24. The first factor seeds
// the accumulator, so a count of zero is refused by the check. Returns none if any coefficient of
// the product is not finite.
std::optional<std::array<RealInterval, 25>> channel_product(const TaylorFactors& f) noexcept {
  QZ_CHECK(f.count >= 1 && f.count <= 3, "channel product of %llu factors", static_cast<unsigned long long>(f.count));
  std::array<RealInterval, 25> acc{};
  std::copy(f.series[0].begin(), f.series[0].end(), acc.begin());
  std::uint64_t n = std::min<std::uint64_t>(f.degrees[0], 24);
  for (std::size_t j = 1; j < f.count; ++j) {
    const std::uint64_t e = f.degrees[j];
    // The degree grows by the factor's degree up to the cap: 10 and 8 give 18, 19 and 19 give 24.
    const std::uint64_t m = std::min<std::uint64_t>(n + e, 24);
    std::array<RealInterval, 25> r{};
    for (std::uint64_t i = 0; i <= n; ++i) {
      if (iv::is_zero(acc[i])) continue;
      // m - i cannot wrap, since i <= n <= m. The limit also keeps i + l at or below 24, inside
      // the result array.
      const std::uint64_t top = std::min(e, m - i);
      for (std::uint64_t l = 0; l <= top; ++l) {
        const RealInterval& c = f.series[j][l];
        if (iv::is_zero(c)) continue;
        QZ_CHECK(i + l <= 24, "channel product index %llu", static_cast<unsigned long long>(i + l));
        const RealInterval p = iv::mul(acc[i], c);
        RealInterval& t = r[i + l];
        // A first term is stored as it is and a zero product leaves the sum alone, which avoids
        // additions that could only widen the interval.
        t = iv::is_zero(t) ? p : (iv::is_zero(p) ? t : iv::add(t, p));
      }
    }
    acc = r;
    n = m;
  }
  for (const RealInterval& x : acc) {
    if (!iv::is_finite(x)) return std::nullopt;
  }
  return acc;
}

// Returns an upper bound for the order 24 remainder over the panel, or none. The Cauchy bound is
// tried first; the explicit one is computed only when that gives no value. A slice, when given,
// replaces the panel's own phase coefficients and supplies the plan.
std::optional<double> solve(const PanelTaylor& p, const MixtureItem& item, const TaylorFactors& f,
                            std::span<const TaylorFactorDescriptor> descriptors, dsp::CauchyPowerCache* pass_through,
                            const SeriesSlice* slice) noexcept {
  // The larger distance of the two panel ends from the expansion point; the remainder grows with
  // its 24th power.
  const double d = std::max(magnitude_or_inf(p.left), magnitude_or_inf(p.right));
  QZ_CHECK(f.count <= 3, "amplitude solve of %llu factors", static_cast<unsigned long long>(f.count));
  std::array<std::span<const RealInterval>, 3> channels{};
  for (std::size_t j = 0; j < f.count; ++j) channels[j] = f.series[j];
  const std::span<const RealInterval> phase =
      slice != nullptr ? slice->coefficients : std::span<const RealInterval>(p.slots[0]);
  const dsp::CauchyRequest request{slice != nullptr ? slice->plan : nullptr, item.harmonic_count, 24, pass_through};
  const auto certified =
      dsp::cauchy::bounds(phase, std::span<const std::span<const RealInterval>>(channels.data(), f.count),
                          item.bounds[0], item.harmonic_count, d, request);
  if (certified) {
    // A certified value that is not finite or is negative ends the search with none; it does not
    // fall through to the explicit bound.
    if (std::isfinite(*certified) && !(*certified < 0.0)) return *certified;
    return std::nullopt;
  }
  // The explicit bound: the item's majorant composed with the magnitudes of
  // the phase series, against the magnitudes of the amplitude product.
  const AnchorContext c{p.views, p.margins, nullptr, p.bernstein, p.kernel};
  const auto t = ChannelWindow::scaled_taylor(c, p.cell, p.lower, p.upper, p.half_width, p.kernel == 1);
  if (!t) return std::nullopt;
  const auto factors = taylor::factor_product((*t)[1], (*t)[3], (*t)[2], descriptors);
  if (!factors) return std::nullopt;
  const auto product = channel_product(*factors);
  if (!product) return std::nullopt;
  std::array<RealInterval, 20> magnitudes{};
  // Starts at 1 so that the constant term stays zero: only the phase's variation about the
  // expansion point is composed with the majorant.
  for (std::size_t k = 1; k < 20; ++k) magnitudes[k] = RealInterval::point(magnitude_or_inf((*t)[0][k]));
  std::array<RealInterval, 25> g{};
  for (std::size_t i = 0; i < 25; ++i) g[i] = RealInterval::point(item.bounds[i]);
  const Series25 q = taylor::compose25(g, magnitudes);
  RealInterval s{0.0, 0.0};
  // This is the degree 24 coefficient of a product of two series: amplitude term j pairs with
  // composed phase term 24 - j. Taking magnitudes rules out cancellation, so the sum bounds the
  // true coefficient.
  for (std::size_t j = 0; j < 25; ++j) {
    s = iv::add_skip_zero(s, iv::mul_skip_zero(magnitude_enclosure((*product)[j]), q[24 - j]));
  }
  RealInterval power{1.0, 1.0};
  const RealInterval dd = RealInterval::point(d);
  // Forms d^24 by repeated interval multiplication, so the upper end stays a bound. For d = 0.5 it
  // is about 6e-8.
  for (int k = 0; k < 24; ++k) power = iv::mul_skip_zero(power, dd);
  const double bound = iv::mul_skip_zero(s, power).upper;
  if (!std::isfinite(bound) || bound < 0.0) return std::nullopt;
  return bound;
}

}  // namespace amplitude

namespace ReaderComponent {

// Entry [k][i] is the integral over the panel of B_k times the i-th power of the local variable.
// B_k is expanded about the midpoint and its coefficients are combined with the panel's power
// moments. Code 2 reports a basis that could not be enclosed.
Result<BernsteinRows, std::uint8_t> bernstein_rows(const PanelTaylor& p) noexcept {
  const RealInterval w = RealInterval::point(p.half_width);
  const auto moments = taylor::power_moments(p.left, p.right, w);
  std::array<std::array<RealInterval, 8>, 8> basis{};
  for (std::size_t k = 0; k < 8; ++k) {
    const auto b = dsp::bernstein::basis_enclosure(k, p.midpoint, p.midpoint);
    if (!b) return std::unexpected(std::uint8_t{2});
    // The running power restarts at 1 for every k and is shared by the eight calls, so j has to go
    // upwards from 0.
    RealInterval power{1.0, 1.0};
    for (std::size_t j = 0; j < 8; ++j) basis[k][j] = series_terms::power9(*b, j, power, w);
  }
  std::array<std::array<RealInterval, 24>, 8> columns{};
  // Term j of the basis times power i of the variable needs moment i + j, so the moments must
  // reach index 23 + 7 = 30.
  for (std::size_t j = 0; j < 8; ++j) {
    for (std::size_t i = 0; i < 24; ++i) columns[j][i] = moments[i + j];
  }
  BernsteinRows rows{};
  for (std::size_t k = 0; k < 8; ++k) rows[k] = series_terms::basis_rows({0.0, 0.0}, basis, columns, k);
  return rows;
}

// Gathers the phase powers and Bernstein rows, which serve any number of components on the same
// panel. Non-finite entries are rejected here, with code 2.
Result<ComponentContext, std::uint8_t> prepare_context(const PanelTaylor& p) noexcept {
  ComponentContext c;
  c.panel = &p;
  power_rows(p, c.powers);
  auto rows = rows_for(p);
  if (!rows) return std::unexpected(rows.error());
  c.bernstein = *rows;
  for (std::size_t k = 0; k < 8; ++k) {
    for (std::size_t i = 0; i < 24; ++i) {
      if (!iv::is_finite(c.powers[k][i]) || !iv::is_finite(c.bernstein[k][i])) return std::unexpected(std::uint8_t{2});
    }
  }
  return c;
}

// Same ingredients as prepare_context, but without its finiteness test: success here does not mean
// that the entries are finite.
Result<AnchorTables, std::uint8_t> prepare_wide_context(const PanelTaylor& p) noexcept {
  AnchorTables t;
  t.panel = &p;
  power_rows(p, t.powers);
  auto rows = rows_for(p);
  if (!rows) return std::unexpected(rows.error());
  t.bernstein = *rows;
  return t;
}

// Places the panel on cell h of a table with n cells per cycle, scaling the phase from cycles to
// cells and multiplying out the amplitude factors. Returns none for an unusable n or h or a
// non-finite value.
std::optional<ComponentOnCell> evaluate(const PanelTaylor& p, std::span<const dsp::PeriodicRow> table, std::uint64_t n,
                                        std::int64_t h, std::span<const TaylorFactorDescriptor> descriptors) noexcept {
  // A power of two shares no bit with its predecessor: 64 & 63 = 0, while 24 & 23 = 16. Zero needs
  // its own test, since it would pass this one.
  if (n == 0 || (n & (n - 1)) != 0) return std::nullopt;
  // The sign is tested before the cast, which would turn a negative h into a huge index. h is used
  // directly, without wrapping around the table.
  if (h < 0 || static_cast<std::uint64_t>(h) >= table.size()) return std::nullopt;
  const RealInterval scale = RealInterval::point(static_cast<double>(n));
  Series20 scaled{};
  for (std::size_t i = 0; i < 20; ++i) scaled[i] = iv::mul_skip_zero(p.slots[0][i], scale);
  // The position inside the cell: with n = 64, a phase of 0.3 and h = 19, it is 19.2 - 19 = 0.2.
  const RealInterval local = iv::sub(scaled[0], RealInterval::point(static_cast<double>(h)));
  for (std::size_t i = 1; i < 20; ++i) {
    if (!iv::is_finite(scaled[i])) return std::nullopt;
  }
  if (!iv::is_finite(local)) return std::nullopt;
  const auto factors = taylor::factor_product(p.slots[1], p.slots[3], p.slots[2], descriptors);
  if (!factors) return std::nullopt;
  const auto product = amplitude::channel_product(*factors);
  if (!product) return std::nullopt;
  ComponentOnCell c;
  c.panel = &p;
  c.cell = table[static_cast<std::size_t>(h)].c;
  // Holds the coordinate to [0, 1], the range on which the cell's polynomial is read.
  c.local = iv::clamp_unit(local);
  c.scale = scale;
  c.phase = scaled;
  // The constant now lives in local; leaving it here as well would count it twice in the
  // composition.
  c.phase[0] = {0.0, 0.0};
  c.factors = *factors;
  c.product = *product;
  return c;
}

// Composes the cell polynomial with the phase series, multiplies by the amplitude product,
// projects on the Bernstein rows and widens by the truncation bound. Returns none when the cell,
// the tail or a radius has no usable bound.
std::optional<ComponentMoments> moments(const PanelTaylor& p, const ComponentContext& context,
                                        const ComponentOnCell& component,
                                        dsp::cell_taylor::TailPowerCache* pass_through) noexcept {
  // Compares addresses, not contents: a context or component prepared from a copy of the panel is
  // refused, so data of different panels cannot mix.
  if (context.panel != &p || component.panel != &p) return std::nullopt;
  const auto cell = dsp::CellTaylor::bounds(component.cell, component.local.lower, component.local.upper);
  if (!cell) return std::nullopt;
  QZ_CHECK(component.factors.count <= 3, "reader moments of %llu factors",
           static_cast<unsigned long long>(component.factors.count));
  const double d = std::max(magnitude_or_inf(p.left), magnitude_or_inf(p.right));
  const std::span<const dsp::cell_taylor::Series> factors(component.factors.series.data(), component.factors.count);
  const dsp::cell_taylor::TruncationBound tail =
      dsp::cell_taylor::truncation_bound(*cell, component.phase, factors, d, pass_through);
  if (!tail.ok) return std::nullopt;
  const bool vector = p.kernel == 1;
  Series24 composition{};
  RealInterval power{1.0, 1.0};
  // Sums a_i * scale^i * s^i. The context's powers are of the phase in cycles, so the factor
  // scale^i converts them to cells: with 64 cells, the i = 2 term takes 64^2 = 4096.
  for (std::size_t i = 0; i < 8; ++i) {
    dsp::packed::evaluate(vector, iv::mul(cell->coefficients[i], power), context.powers[i], composition);
    power = iv::mul(power, component.scale);
  }
  const Series24 full = taylor::multiply24(vector, composition, component.product);
  ComponentMoments out;
  out.moments = taylor::project_rows(vector, full, context.bernstein);
  for (std::size_t k = 0; k < 8; ++k) {
    // The tail is a pointwise bound, so its share of moment k is the bound times that polynomial's
    // mass weight. The upper end is taken to keep it a bound.
    const double r = iv::mul(p.mass_weights[k], RealInterval::point(tail.bound)).upper;
    if (!std::isfinite(r) || r < 0.0) return std::nullopt;
    out.moments[k] = iv::add(out.moments[k], {-r, r});
  }
  // Overflowed moments are reported through this flag with the result still returned, unlike the
  // failures above, which return none.
  out.finite = true;
  for (const RealInterval& m : out.moments) out.finite = out.finite && iv::is_finite(m);
  out.evaluations = tail.evaluations;
  return out;
}

}  // namespace ReaderComponent

}  // namespace qz::synth
