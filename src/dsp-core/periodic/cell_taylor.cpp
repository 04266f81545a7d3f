/*
 * Encloses degree-7 polynomials re-expanded about a shifted origin and bounds the terms of C(P(y))
 * times the factors Q_j(y) from degree 24 on. truncation_bound replaces interval coefficients by
 * their magnitudes, picks a few radii with plain binary64 growth estimates, and keeps the smallest
 * bound majorant_tail gives. Rounding in that search can cost sharpness but not validity, since
 * any radius majorant_tail accepts yields a bound. A TailPowerCache passed in carries powers
 * between calls. exp_upper and take_samples stand apart from this path.
 */
#include "dsp-core/periodic/cell_taylor.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "base/check.hpp"

namespace qz::dsp {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool all_finite(std::span<const RealInterval> s) noexcept {
  for (const auto& x : s) {
    if (!interval::is_finite(x)) return false;
  }
  return true;
}

bool all_zero(std::span<const RealInterval> s) noexcept {
  for (const auto& x : s) {
    if (!interval::is_zero(x)) return false;
  }
  return true;
}

// Index of the highest coefficient that is not the zero interval; 0 when none.
std::size_t degree(std::span<const RealInterval> s) noexcept {
  for (std::size_t k = s.size(); k-- > 0;) {
    if (!interval::is_zero(s[k])) return k;
  }
  return 0;
}

// Plain binary64 Horner, highest coefficient first.
double horner(std::span<const double> f, double y) noexcept {
  double acc = 0.0;
  for (std::size_t k = f.size(); k-- > 0;) acc = acc * y + f[k];
  return acc;
}

// y f'(y) = sum k f_k y^k, plain binary64 Horner.
double horner_derivative_moment(std::span<const double> f, double y) noexcept {
  double acc = 0.0;
  for (std::size_t k = f.size(); k-- > 0;) acc = acc * y + static_cast<double>(k) * f[k];
  return acc;
}

// The growth exponent of the majorant product at radius y (it only steers
// the radius search).
struct Growth {
  double inner = 0.0;  // P(y)
  double outer = 0.0;  // C(P(y))
  double exponent = 0.0;
};

Growth growth(const std::array<double, 8>& c, const cell_taylor::Majorant& p, std::span<const cell_taylor::Majorant> q,
              double y) noexcept {
  Growth g;
  g.inner = horner(p, y);
  const double w = g.inner;
  g.outer = horner(c, w);
  double exponent = 0.0;
  // y F'(y) / F(y) adds over the factors of a product and multiplies through a composition: P =
  // y^2 inside C = w^3 gives 2 * 3 = 6. Factors that are zero add nothing, which avoids 0 / 0.
  if (g.outer > 0.0 && w > 0.0) {
    exponent = (horner_derivative_moment(p, y) / w) * (horner_derivative_moment(c, w) / g.outer);
  }
  for (const auto& qj : q) {
    const double v = horner(qj, y);
    if (v > 0.0) exponent = exponent + horner_derivative_moment(qj, y) / v;
  }
  g.exponent = exponent;
  return g;
}

// Interval Horner of a majorant series at the point rho: the product is
// skipped while the running value is zero.
RealInterval majorant_at(const cell_taylor::Majorant& f, double rho) noexcept {
  RealInterval acc{0.0, 0.0};
  const RealInterval r = RealInterval::point(rho);
  for (std::size_t k = f.size(); k-- > 0;) {
    if (!interval::is_zero(acc)) acc = interval::mul(acc, r);
    acc = interval::add_skip_zero(acc, RealInterval::point(f[k]));
  }
  return acc;
}

// The exponent k when rho = 2^k with 0 <= k <= 30.
std::optional<std::size_t> radius_exponent(double rho) noexcept {
  // The negated test also turns NaN away. With rho positive the top bits are just the biased
  // exponent: 8.0 has 1026, giving 3.
  if (!(rho >= 1.0 && rho <= cell_taylor::kMaxRadius)) return std::nullopt;
  const auto bits = std::bit_cast<std::uint64_t>(rho);
  if ((bits & ((std::uint64_t{1} << 52) - 1)) != 0) return std::nullopt;
  return static_cast<std::size_t>((bits >> 52) - 1023);
}

// Each binary64 result stepped up (positive infinity stays).
double up(double x) noexcept { return x == kInf ? x : interval::step_up(x); }

}  // namespace

std::optional<CellTaylor> CellTaylor::bounds(const std::array<double, 8>& c, double a, double b) noexcept {
  for (const double v : c) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  if (!std::isfinite(a) || !std::isfinite(b) || !(a >= 0.0) || !(b <= 1.0)) return std::nullopt;
  const RealInterval s{a, b};
  CellTaylor out;
  auto& e = out.coefficients;
  if (interval::is_zero(s)) {
    for (std::size_t k = 0; k < 8; ++k) e[k] = RealInterval::point(c[k]);
    return out;
  }
  // Multiplies the polynomial built so far by (x + s) and adds the next
  // coefficient; at the end E_k = sum_(j>=k) C(j, k) s^(j-k) c_j.
  e[0] = RealInterval::point(c[7]);
  for (std::size_t i = 0, j = 7; j-- > 0; ++i) {
    // k runs downward so that e[k - 1] is still the value from the previous pass when e[k] reads
    // it; e[0] has no lower neighbour and takes c[j] instead.
    for (std::size_t k = i + 1; k >= 1; --k) e[k] = interval::add_skip_zero(interval::mul_skip_zero(s, e[k]), e[k - 1]);
    e[0] = interval::add_skip_zero(interval::mul_skip_zero(s, e[0]), RealInterval::point(c[j]));
  }
  if (!all_finite(e)) return std::nullopt;
  return out;
}

namespace interval {

RealInterval pow24(const RealInterval& x) noexcept {
  RealInterval p{1.0, 1.0};
  for (int i = 0; i < 24; ++i) p = mul_skip_zero(p, x);
  return p;
}

}  // namespace interval

namespace cell_taylor {

// For non-negative coefficients f_k rho^k <= F(rho), so the terms from degree 24 on at a sum to at
// most F(rho) r^24 / (1 - r) with r = a / rho. With a = 1 and rho = 2 the factor is 2^-24 / 0.5 =
// 2^-23. c, p and q must therefore hold magnitudes.
MajorantTail majorant_tail(const std::array<double, 8>& c, const Majorant& p, std::span<const Majorant> q, double a,
                           double rho, TailPowerCache* cache) noexcept {
  MajorantTail out;
  if (q.empty()) return out;
  const RealInterval r = interval::div(RealInterval::point(a), RealInterval::point(rho));
  if (!std::isfinite(r.lower) || !std::isfinite(r.upper) || !(r.upper < 1.0)) return out;
  const RealInterval g = interval::sub({1.0, 1.0}, r);
  if (!(g.lower > 0.0)) return out;

  RealInterval r24;
  const auto k = radius_exponent(rho);
  // The stored powers depend on a as well as rho, so the cache is tied to the first a it sees. A
  // call with another a computes its own power and stores nothing.
  if (cache != nullptr && !cache->bound) {
    cache->bound = true;
    cache->a = a;
  }
  if (cache != nullptr && k && cache->a == a && a < rho) {
    auto& slot = cache->powers[*k];
    if (!slot) slot = interval::pow24(r);
    r24 = *slot;
  } else {
    r24 = interval::pow24(r);
  }

  const RealInterval inner = majorant_at(p, rho);
  RealInterval outer;
  if (interval::is_zero(inner)) {
    outer = RealInterval::point(c[0]);
  } else {
    outer = RealInterval::point(c[7]);
    for (std::size_t j = 7; j-- > 0;) {
      outer = interval::add_skip_zero(interval::mul_skip_zero(outer, inner), RealInterval::point(c[j]));
    }
  }
  RealInterval product = majorant_at(q[0], rho);
  for (std::size_t j = 1; j < q.size(); ++j) product = interval::mul_skip_zero(product, majorant_at(q[j], rho));

  const RealInterval total = interval::mul_skip_zero(interval::mul_skip_zero(outer, interval::div(r24, g)), product);
  out.bound = total.upper;
  out.ok = interval::is_finite(inner) && interval::is_finite(outer) && interval::is_finite(product) &&
           std::isfinite(total.lower) && (out.bound == 0.0 || (out.bound > 0.0 && std::isfinite(out.bound)));
  return out;
}

TruncationBound truncation_bound(const CellTaylor& c, const Series& p, std::span<const Series> q, double a,
                                 TailPowerCache* cache) noexcept {
  TruncationBound out;
  if (q.empty() || q.size() > kMaxFactors) return out;
  if (!all_finite(c.coefficients) || !all_finite(p)) return out;
  for (const auto& qj : q) {
    if (!all_finite(qj)) return out;
  }
  if (!interval::is_zero(p[0])) return out;
  if (!(a > 0.0) || !std::isfinite(a)) return out;

  bool zero_factor = all_zero(c.coefficients);
  for (const auto& qj : q) zero_factor = zero_factor || all_zero(qj);
  // Degrees multiply through the composition and add over the factors: 7 * 3 + 2 = 23. Below the
  // truncation degree nothing is cut off, so there is no tail to bound.
  std::size_t total_degree = degree(c.coefficients) * degree(p);
  for (const auto& qj : q) total_degree += degree(qj);
  if (zero_factor || total_degree < kTruncationDegree) {
    out.ok = true;
    return out;
  }

  std::array<double, 8> cm;
  for (std::size_t k = 0; k < 8; ++k) cm[k] = interval::magnitude(c.coefficients[k]);
  Majorant pm;
  for (std::size_t k = 0; k < kSeriesLength; ++k) pm[k] = interval::magnitude(p[k]);
  std::array<Majorant, kMaxFactors> qm_storage;
  for (std::size_t j = 0; j < q.size(); ++j) {
    for (std::size_t k = 0; k < kSeriesLength; ++k) qm_storage[j][k] = interval::magnitude(q[j][k]);
  }
  const std::span<const Majorant> qm(qm_storage.data(), q.size());

  // Smallest power of two above a, but at least 1: a = 5 gives 8, a = 1 gives 2. majorant_tail
  // needs rho above a.
  double x0 = 1.0;
  if (a >= 1.0) {
    while (x0 <= a && x0 < kMaxRadius) x0 = x0 * 2.0;
    if (a >= x0) return out;  // a radius above 2^30 would be needed
  }

  double x = x0;
  double y = 2.0 * x0;
  // F(rho) / rho^24 falls while the growth exponent of F is below 24, so the radius doubles until
  // the exponent at the next radius passes 24, a value overflows or the largest radius is reached.
  for (;;) {
    if (x >= kMaxRadius) break;
    y = 2.0 * x;
    const Growth g = growth(cm, pm, qm, y);
    if (!std::isfinite(g.inner) || !std::isfinite(g.outer) || !std::isfinite(g.exponent) || g.exponent > 24.0) break;
    x = y;
  }
  const double x_last = x;
  const double y_last = y;

  // Tries the start, the radii around the stopping point and one beyond, skipping repeats. With x0
  // = 1 and x_last = 8 these are 1, 4, 8, 16 and 32; all are powers of two, which lets the cache
  // serve them.
  std::array<double, 5> candidates;
  std::size_t count = 0;
  candidates[count++] = x0;
  const double z = x0 > x_last / 2.0 ? x0 : x_last / 2.0;
  if (z != x0) candidates[count++] = z;
  if (x_last != x0 && x_last != z) candidates[count++] = x_last;
  const double d = y_last < kMaxRadius ? y_last : kMaxRadius;
  if (d != x_last && d != x0 && d != z) candidates[count++] = d;
  const double e4 = 4.0 * x_last < kMaxRadius ? 4.0 * x_last : kMaxRadius;
  if (e4 != x_last && e4 != x0 && e4 != z && e4 != d) candidates[count++] = e4;

  double best = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = 0; i < count; ++i) {
    const MajorantTail t = majorant_tail(cm, pm, qm, a, candidates[i], cache);
    if (!t.ok) continue;
    out.ok = true;
    if (best != best || t.bound < best) best = t.bound;
  }
  out.evaluations = static_cast<std::uint32_t>(count);
  if (out.ok) out.bound = best;
  return out;
}

}  // namespace cell_taylor

namespace bounds {

// Halves a to at most 1/16, bounds the Taylor series there, then squares back: a = 1 takes four
// halvings and four squarings. Rounding goes upward throughout, so sum does not drop below the
// exact value.
UpperBound exp_upper(double a) noexcept {
  if (!std::isfinite(a) || a < 0.0 || a > 1024.0) return {};
  if (a == 0.0) return {true, 1.0};
  int halvings = 0;
  while (a > 0.0625) {
    a = a * 0.5;
    ++halvings;
  }
  double term = 1.0;
  double sum = 1.0;
  for (int d = 1; d <= 12; ++d) {
    term = up(term * a);
    term = up(term / static_cast<double>(d));
    sum = up(sum + term);
  }
  // term becomes a bound of a^13 / 13!, the first one left out of the loop; the rest are summed as
  // a geometric series.
  term = up(up(term * a) / 13.0);
  // Every later term is smaller than the one before by at least a / 14.
  const double ratio = up(a / 14.0);
  // Rounded down because it divides: a smaller denominator can only raise the bound.
  const double denominator = interval::step_down(1.0 - ratio);
  sum = up(sum + up(term / denominator));
  for (int i = 0; i < halvings; ++i) {
    sum = up(sum * sum);
    if (sum == kInf) return {};
  }
  if (!std::isfinite(sum) || !(sum >= 1.0)) return {};
  return {true, sum};
}

}  // namespace bounds

namespace taylor {

// Copies the first count samples. The check comes first because forming an iterator beyond the
// list's end would be undefined; a count of 0 gives an empty vector.
std::vector<ComplexSample> take_samples(std::span<const ComplexSample> list, std::size_t count) {
  QZ_CHECK(count <= list.size(), "taking %zu samples from a list of %zu", count, list.size());
  return std::vector<ComplexSample>(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace taylor
}  // namespace qz::dsp
