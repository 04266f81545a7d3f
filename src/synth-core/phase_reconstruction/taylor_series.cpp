/*
 * Interval arithmetic on truncated power series, where rounding goes outward and exact zeros are
 * kept exact. Both fixed-length convolutions share one template, and composition calls it
 * repeatedly to raise the inner series to successive powers. Product factors pass through scaling,
 * offset and finiteness checks before they are gathered with their degrees. Functions keep no
 * state between calls and return their results by value, so a result may replace one of its own
 * inputs.
 */
#include "synth-core/phase_reconstruction/taylor_series.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/check.hpp"
#include "dsp-core/enclosure/packed.hpp"

namespace qz::synth {

using dsp::RealInterval;
namespace iv = dsp::interval;

namespace {

bool finite_all(std::span<const RealInterval> s) noexcept {
  return std::all_of(s.begin(), s.end(), [](const RealInterval& x) { return iv::is_finite(x); });
}

// The scan runs down from the top power and stops before index 0, so a constant series and an
// all-zero series both report degree 0.
std::uint64_t degree_of(const std::array<RealInterval, 20>& s) noexcept {
  for (std::size_t j = 19; j > 0; --j) {
    if (!iv::is_zero(s[j])) return j;
  }
  return 0;
}

// Schoolbook product that drops every power from N upward without a remainder term. For (1, 2) and
// (3, 4) the slots are 3, then 1 * 4 + 2 * 3 = 10, then 8, before outward rounding.
template <std::size_t N>
std::array<RealInterval, N> convolve(std::span<const RealInterval> a, std::span<const RealInterval> b) noexcept {
  std::array<RealInterval, N> c{};
  const std::size_t n = std::min(a.size(), N);
  for (std::size_t i = 0; i < n; ++i) {
    if (iv::is_zero(a[i])) continue;
    for (std::size_t k = 0; k < b.size() && i + k < N; ++k) {
      if (iv::is_zero(b[k])) continue;
      const RealInterval p = iv::mul(a[i], b[k]);
      RealInterval& slot = c[i + k];
      // The first contribution is stored, not added to zero, which would cost another outward
      // rounding. The packed path has to reproduce these same steps.
      if (iv::is_zero(slot)) {
        slot = p;
      } else if (!iv::is_zero(p)) {
        slot = iv::add(slot, p);
      }
    }
  }
  return c;
}

}  // namespace

std::optional<std::array<RealInterval, 20>> TaylorFactor::build(const TaylorFactorDescriptor& d,
                                                                const std::array<RealInterval, 20>& base) noexcept {
  if (!iv::is_finite(d.scale) || !iv::is_finite(d.offset) || !finite_all(base)) return std::nullopt;
  std::array<RealInterval, 20> v = taylor::scale20(base, d.scale);
  // The offset joins after scaling, so it is not scaled itself, and it touches only the constant
  // term.
  v[0] = iv::add_skip_zero(v[0], d.offset);
  // Finite inputs can still overflow, as 1e200 times 1e200 does, so the result is checked again.
  if (!finite_all(v)) return std::nullopt;
  return v;
}

std::optional<TaylorFactors> TaylorFactors::collect(std::span<const std::array<RealInterval, 20>> series) noexcept {
  // The upper limit also keeps the index into the three fixed slots in range.
  if (series.empty() || series.size() > 3) return std::nullopt;
  TaylorFactors f;
  for (std::size_t i = 0; i < series.size(); ++i) {
    if (!finite_all(series[i])) return std::nullopt;
    f.series[i] = series[i];
    f.degrees[i] = degree_of(series[i]);
  }
  f.count = series.size();
  return f;
}

namespace taylor {

Series24 convolve24(std::span<const RealInterval> a, std::span<const RealInterval> b) noexcept {
  return convolve<24>(a, b);
}

Series25 convolve25(std::span<const RealInterval> a, std::span<const RealInterval> b) noexcept {
  return convolve<25>(a, b);
}

Series24 multiply24(bool vector, std::span<const RealInterval> a, std::span<const RealInterval> b) noexcept {
  if (!vector) return convolve24(a, b);
  Series24 c{};
  const std::size_t n = std::min<std::size_t>(a.size(), 24);
  for (std::size_t i = 0; i < n; ++i) {
    if (iv::is_zero(a[i])) continue;
    // The row is cut so that i + len never passes 24: for i = 20 and ten terms in b, len is 4 and
    // slots 20 to 23 are filled. Since i stays below 24, len is zero only for an empty b.
    const std::size_t len = std::min(24 - i, b.size());
    dsp::packed::evaluate(true, a[i], b.first(len), std::span<RealInterval>(c).subspan(i, len));
  }
  return c;
}

// On entry to pass i, p holds q^i, starting from 1. The sum must therefore use p before it is
// multiplied by q again. Entries of g past index 24 are not read.
Series25 compose25(std::span<const RealInterval> g, std::span<const RealInterval> q) noexcept {
  Series25 acc{};
  Series25 p{};
  p[0] = {1.0, 1.0};
  const std::size_t n = std::min<std::size_t>(g.size(), 25);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t s = 0; s < 25; ++s) acc[s] = iv::add_skip_zero(acc[s], iv::mul_skip_zero(g[i], p[s]));
    p = convolve25(p, q);
  }
  return acc;
}

std::array<RealInterval, 8> project_rows(bool vector, const Series24& v, const ProjectionMatrix& m) noexcept {
  std::array<RealInterval, 8> acc{};
  if (vector) {
    // The matrix is stored by rows, so the eight entries for power i are gathered into a
    // contiguous column first. Each row still sums in rising i, as in the scalar loop, which keeps
    // the rounding identical.
    std::array<RealInterval, 8> column{};
    for (std::size_t i = 0; i < 24; ++i) {
      if (iv::is_zero(v[i])) continue;
      for (std::size_t k = 0; k < 8; ++k) column[k] = m[k][i];
      dsp::packed::evaluate(true, v[i], column, acc);
    }
    return acc;
  }
  for (std::size_t k = 0; k < 8; ++k) {
    RealInterval r{0.0, 0.0};
    for (std::size_t i = 0; i < 24; ++i) r = iv::add_skip_zero(r, iv::mul_skip_zero(v[i], m[k][i]));
    acc[k] = r;
  }
  return acc;
}

std::array<RealInterval, 31> power_moments(const RealInterval& x, const RealInterval& y,
                                           const RealInterval& s) noexcept {
  std::array<RealInterval, 31> out{};
  // On entry to pass a, p is y^(a+1) and q is x^(a+1), so both advance only after use. The divisor
  // starts at 1 and is never zero. For x = 0, y = 2, s = 3 and a = 1 the entry is (4 - 0) / 2 * 3
  // = 6.
  RealInterval p = y, q = x;
  for (std::size_t a = 0; a < 31; ++a) {
    const double n = static_cast<double>(a + 1);
    const RealInterval e = iv::div(iv::sub(p, q), {n, n});
    out[a] = iv::mul_skip_zero(e, s);
    q = iv::mul_skip_zero(q, x);
    p = iv::mul_skip_zero(p, y);
  }
  return out;
}

Series20 scale20(const Series20& v, const RealInterval& s) noexcept {
  Series20 out{};
  for (std::size_t k = 0; k < 20; ++k) out[k] = iv::mul_skip_zero(v[k], s);
  return out;
}

std::optional<TaylorFactors> factor_product(const Series20& b0, const Series20& b1, const Series20& b2,
                                            std::span<const TaylorFactorDescriptor> descriptors) noexcept {
  // Slot 0 is taken by b0, which leaves room for two built factors.
  if (descriptors.size() > 2) return std::nullopt;
  std::array<Series20, 3> factors{};
  factors[0] = b0;
  for (std::size_t j = 0; j < descriptors.size(); ++j) {
    const TaylorFactorDescriptor& d = descriptors[j];
    QZ_CHECK(d.base <= 2, "factor base %u must be 0, 1 or 2", static_cast<unsigned>(d.base));
    const Series20& base = d.base == 0 ? b0 : (d.base == 1 ? b1 : b2);
    auto f = TaylorFactor::build(d, base);
    if (!f) return std::nullopt;
    factors[j + 1] = *f;
  }
  // Only the filled slots are passed on. The gathering also checks b0 itself, which has not gone
  // through the build step.
  return TaylorFactors::collect(std::span<const Series20>(factors.data(), descriptors.size() + 1));
}

}  // namespace taylor

namespace interval {

double scaled_upper(const RealInterval& x, double s) noexcept {
  const double a = x.lower * s, b = x.upper * s;
  // NaN is the only value unequal to itself; it arises here from 0 times infinity, for example.
  if (a != a || b != b) return std::numeric_limits<double>::infinity();
  // A negative s swaps the ends, so the larger product is chosen: [-2, 1] times -3 gives 6 and -3,
  // hence 6 stepped up.
  return iv::step_up(a > b ? a : b);
}

}  // namespace interval

namespace midpoint_basis {

// This equals the integral over t from -h to h of (k0 + k1 r + k2 r^2 + k3 r^3)(w + u t) with r =
// t / h. Odd powers cancel, and the even ones leave the divisors 3 and 5.
std::pair<double, double> moment_term(const std::array<double, 4>& k, double h, double u, double w) noexcept {
  const double two_h = 2.0 * h;
  const double value = ((k[3] * u * h) / 5.0 + ((k[1] * u * h + w * k[2]) / 3.0 + k[0] * w)) * two_h;
  return {value, two_h};
}

}  // namespace midpoint_basis
}  // namespace qz::synth
