/*
 * Computes eight moments of a degree-7 polynomial p along a straight path, the integrals over y of
 * p(x) B_k(y) with B_k the degree-7 Bernstein polynomials, and returns them as intervals. cell
 * works in interval arithmetic: it takes a table of power moments when y covers the whole unit
 * side and an 8-point Gauss rule otherwise. project_fast runs the same rule in plain binary64 and
 * widens each moment by the bound from projection_error. Input that cannot be handled returns
 * early, before certified is set, so callers must test that flag before using the moments.
 */
#include "dsp-core/periodic/affine_moments.hpp"

#include <cmath>

#include "base/check.hpp"
#include "dsp-core/enclosure/packed.hpp"
#include "dsp-core/interval/helpers.hpp"

namespace qz::dsp {

namespace {

constexpr RealInterval kOne{1.0, 1.0};

// prod_(j=1..p) (k + j): the integer numerators of M[k][p].
constexpr std::uint32_t kNumerators[8][8] = {{1, 1, 2, 6, 24, 120, 720, 5040},
                                             {1, 2, 6, 24, 120, 720, 5040, 40320},
                                             {1, 3, 12, 60, 360, 2520, 20160, 181440},
                                             {1, 4, 20, 120, 840, 6720, 60480, 604800},
                                             {1, 5, 30, 210, 1680, 15120, 151200, 1663200},
                                             {1, 6, 42, 336, 3024, 30240, 332640, 3991680},
                                             {1, 7, 56, 504, 5040, 55440, 665280, 8648640},
                                             {1, 8, 72, 720, 7920, 95040, 1235520, 17297280}};
// prod_(j=8..8+p) j.
constexpr std::uint32_t kDenominators[8] = {8, 72, 720, 7920, 95040, 1235520, 17297280, 259459200};

// C(7, k), the factor that turns y^k (1 - y)^(7 - k) into B_k.
constexpr double kBinomial7[8] = {1, 7, 21, 35, 35, 21, 7, 1};

// Forces both ends into [lo, hi], so an interval wholly outside collapses onto the nearer bound:
// [1.1, 1.2] in 0 to 1 becomes [1, 1]. It suits values already known to lie in the range, where
// cutting off the excess loses nothing. A NaN end fails every comparison and passes through.
RealInterval clamp(const RealInterval& x, double lo, double hi) noexcept {
  RealInterval r = x;
  if (r.lower < lo) r.lower = lo;
  if (r.lower > hi) r.lower = hi;
  if (r.upper < lo) r.upper = lo;
  if (r.upper > hi) r.upper = hi;
  return r;
}

// Entry p is numerators[p] / kDenominators[p], the integral of y^p B_k(y) over [0, 1]. For k = 1
// and p = 1 that is 2 / 72. The integers are far below 2^53 and convert to double exactly, so only
// the division rounds.
std::array<RealInterval, 8> row_from(const std::uint32_t* numerators) {
  std::array<RealInterval, 8> row;
  // Each numerator row starts with 1, so this entry is 1/8 for every k.
  row[0] = {interval::step_down(0.125), interval::step_up(0.125)};
  for (std::size_t p = 1; p < 8; ++p) {
    row[p] = interval::div(RealInterval::point(static_cast<double>(numerators[p])),
                           RealInterval::point(static_cast<double>(kDenominators[p])));
  }
  return row;
}

bool all_finite(const std::array<RealInterval, 8>& m) noexcept {
  for (const auto& x : m) {
    if (!interval::is_finite(x)) return false;
  }
  return true;
}

}  // namespace

// Each row holds node lower, node upper, weight lower, weight upper for the 8-point Gauss-Legendre
// rule on [0, 1]. Rows i and 7 - i have the same weight, and their nodes add up to 1.
const std::array<std::array<double, 4>, 8> AffineRule::kStoredRule = {{
    {0.019855071751231856, 0.019855071751231912, 0.050614268145187685, 0.05061426814518857},
    {0.10166676129318658, 0.10166676129318664, 0.11119051722668596, 0.11119051722668846},
    {0.2372337950418355, 0.23723379504183556, 0.1568533229389428, 0.15685332293894452},
    {0.40828267875217505, 0.4082826787521751, 0.1813418916891809, 0.18134189168918108},
    {0.5917173212478248, 0.591717321247825, 0.1813418916891809, 0.18134189168918108},
    {0.7627662049581644, 0.7627662049581645, 0.1568533229389428, 0.15685332293894452},
    {0.8983332387068134, 0.8983332387068135, 0.11119051722668596, 0.11119051722668846},
    {0.9801449282487681, 0.9801449282487682, 0.050614268145187685, 0.05061426814518857},
}};

const std::array<double, 8> AffineRule::kFastNodes = {0.019855071751231884, 0.10166676129318661, 0.23723379504183553,
                                                      0.40828267875217505,  0.5917173212478248,  0.7627662049581644,
                                                      0.8983332387068134,   0.9801449282487681};
// Only the first four weights are kept; node i above 3 uses entry 7 - i.
const std::array<double, 4> AffineRule::kFastWeights = {0.05061426814518813, 0.11119051722668721, 0.15685332293894366,
                                                        0.181341891689181};

std::array<RealInterval, 8> AffineRule::moment_row(std::size_t k) {
  QZ_CHECK(k <= 7, "moment row %zu out of range", k);
  return row_from(kNumerators[k]);
}

// Gives the same row as moment_row but derives the numerators: each is the previous one times k +
// p, so k = 2 yields 1, 3, 12, 60. With k at most 7 the largest is 17297280, which fits in 32
// bits.
std::array<RealInterval, 8> AffineRule::moment_row_for(std::size_t k) {
  QZ_CHECK(k <= 7, "moment row %zu out of range", k);
  std::uint32_t numerators[8];
  numerators[0] = 1;
  for (std::uint32_t p = 1; p < 8; ++p) numerators[p] = numerators[p - 1] * (static_cast<std::uint32_t>(k) + p);
  return row_from(numerators);
}

// The rule is built on the first call; initialisation of a local static is thread-safe, and later
// calls return the same object.
const AffineRule& AffineRule::build() {
  static const AffineRule rule = [] {
    AffineRule r;
    for (std::size_t k = 0; k < 8; ++k) r.moments[k] = moment_row(k);
    for (std::size_t i = 0; i < 8; ++i) {
      const auto& e = kStoredRule[i];
      r.nodes[i] = {e[0], e[1]};
      r.weights[i] = {e[2], e[3]};
      QZ_CHECK(interval::is_proper(r.nodes[i]) && interval::is_proper(r.weights[i]), "stored rule entry %zu", i);
    }
    for (std::size_t n = 1; n <= 15; ++n) {
      const double v = 1.0 / static_cast<double>(n);
      // v is 1/n rounded to nearest, so a step to each side encloses the true value. Entry n - 1
      // belongs to n.
      r.reciprocals[n - 1] = {interval::step_down(v), interval::step_up(v)};
    }
    return r;
  }();
  return rule;
}

namespace AffineMoments {

namespace {

// The whole y side, [0, 0] to [1, 1]: compose p with the x path and take
// the power moments.
MomentResult whole_y(const AffineRule& rule, const std::array<double, 8>& c, const AffineRanges& r,
                     bool vector) noexcept {
  MomentResult out;
  const RealInterval x0{r.x0, r.x1};
  // Start and end both lie in [0, 1], so their difference cannot leave [-1, 1] and the clamp
  // removes only rounding excess.
  const RealInterval lx = clamp(interval::sub({r.xe0, r.xe1}, x0), -1.0, 1.0);
  // q(t) = p(x0 + lx t): multiply by (x0 + lx t) and add the next coefficient.
  std::array<RealInterval, 8> q{};
  q[0] = RealInterval::point(c[7]);
  for (std::size_t i = 0, j = 7; j-- > 0; ++i) {
    // Runs downwards because q[m] needs q[m - 1] from before this step; going up would read a
    // value already replaced. With c[7] = 2 and c[6] = 3 the first pass gives q[1] = 2 lx and q[0]
    // = 2 x0 + 3.
    for (std::size_t m = i + 1; m >= 1; --m) {
      q[m] = interval::add_skip_zero(interval::mul_skip_zero(x0, q[m]), interval::mul_skip_zero(lx, q[m - 1]));
    }
    // Comes after the inner loop, whose last step still reads the old q[0].
    q[0] = interval::add_skip_zero(interval::mul_skip_zero(x0, q[0]), RealInterval::point(c[j]));
  }
  std::array<RealInterval, 8> m{};
  if (vector) {
    std::array<RealInterval, 8> column;
    // The same sum as the scalar branch, taken by columns: power j adds q[j] times column j of the
    // table to all eight moments, and a zero coefficient is skipped whole.
    for (std::size_t j = 0; j < 8; ++j) {
      if (interval::is_zero(q[j])) continue;
      for (std::size_t k = 0; k < 8; ++k) column[k] = rule.moments[k][j];
      packed::accumulate_avx2(q[j], column, m);
    }
  } else {
    for (std::size_t k = 0; k < 8; ++k) m[k] = affine::row_product(q, rule.moments, k);
  }
  out.moments = m;
  out.certified = all_finite(m);
  return out;
}

}  // namespace

// r gives an interval for each end of the path: x0 to x1 and y0 to y1 for the start, xe0 to xe1
// and ye0 to ye1 for the end. vector only selects how the sums are evaluated, and the processor is
// not probed here.
MomentResult cell(const AffineRule& rule, const std::array<double, 8>& c, const AffineRanges& r, bool vector) noexcept {
  MomentResult out;
  for (const double v : c) {
    if (!std::isfinite(v)) return out;
  }
  for (const double v : {r.x0, r.x1, r.xe0, r.xe1, r.y0, r.y1, r.ye0, r.ye1}) {
    if (!std::isfinite(v)) return out;
  }
  // y0 <= ye1 asks only that some start lies at or below some end, so overlapping ranges pass. A
  // start of [0.4, 0.6] with an end of [0.5, 0.7] gives a length near [-0.1, 0.3], which is
  // clamped to begin at 0.
  if (!(r.x0 >= 0.0 && r.x1 <= 1.0 && r.xe0 >= 0.0 && r.xe1 <= 1.0 && r.y0 >= 0.0 && r.y1 <= 1.0 && r.ye0 >= 0.0 &&
        r.ye1 <= 1.0 && r.y0 <= r.ye1)) {
    return out;
  }
  // With y running exactly from 0 to 1 the path parameter is y itself, so the table replaces the
  // quadrature.
  if (r.y0 == 0.0 && r.y1 == 0.0 && r.ye0 == 1.0 && r.ye1 == 1.0) return whole_y(rule, c, r, vector);

  const RealInterval ly = clamp(interval::sub({r.ye0, r.ye1}, {r.y0, r.y1}), 0.0, 1.0);
  const RealInterval lx = clamp(interval::sub({r.xe0, r.xe1}, {r.x0, r.x1}), -1.0, 1.0);
  std::array<RealInterval, 8> xs, ys, p;
  for (std::size_t i = 0; i < 8; ++i) {
    // x and y use the same node, which keeps them at the same point of the path.
    xs[i] = clamp(interval::add({r.x0, r.x1}, interval::mul(lx, rule.nodes[i])), 0.0, 1.0);
    ys[i] = clamp(interval::add({r.y0, r.y1}, interval::mul(ly, rule.nodes[i])), 0.0, 1.0);
  }
  if (vector) {
    p.fill(RealInterval::point(c[7]));
    // Horner over all eight nodes at once, one coefficient per step; the scalar branch finishes
    // one node before the next.
    for (std::size_t j = 7; j-- > 0;) {
      std::array<RealInterval, 8> cj;
      cj.fill(RealInterval::point(c[j]));
      packed::horner_lanes_avx2(xs, cj, p);
    }
  } else {
    for (std::size_t i = 0; i < 8; ++i) {
      RealInterval acc = RealInterval::point(c[7]);
      for (std::size_t j = 7; j-- > 0;) {
        acc = interval::add_skip_zero(interval::mul_skip_zero(acc, xs[i]), RealInterval::point(c[j]));
      }
      p[i] = acc;
    }
  }
  std::array<RealInterval, 8> acc{};
  for (std::size_t i = 0; i < 8; ++i) {
    if (!interval::is_finite(p[i])) return out;
    const RealInterval y = ys[i];
    // For y = 0 the complement is exactly one, so no subtraction gets the chance to widen it.
    const RealInterval z = interval::is_zero(y) ? kOne : clamp(interval::sub(kOne, y), 0.0, 1.0);
    std::array<RealInterval, 8> yp, zp;
    yp[0] = zp[0] = kOne;
    // yp[k] holds y^k and zp[k] holds (1 - y)^k, each built from the power below it.
    for (std::size_t k = 1; k < 8; ++k) {
      yp[k] = interval::mul(yp[k - 1], y);
      zp[k] = interval::mul(zp[k - 1], z);
    }
    const RealInterval t = interval::mul(rule.weights[i], p[i]);
    for (std::size_t k = 0; k < 8; ++k) {
      const RealInterval basis = interval::mul_skip_zero(yp[k], zp[7 - k]);
      // A zero basis adds nothing, and skipping it avoids needless widening of the sum.
      if (interval::is_zero(basis)) continue;
      const RealInterval term = interval::mul(t, interval::mul(RealInterval::point(kBinomial7[k]), basis));
      acc[k] = interval::add_skip_zero(acc[k], term);
    }
  }
  // dy is ly times the step of the path parameter, so the length is a common factor and is applied
  // once after the sum.
  for (std::size_t k = 0; k < 8; ++k) out.moments[k] = interval::mul(ly, acc[k]);
  out.certified = all_finite(out.moments);
  return out;
}

namespace {

// Rounded-up sums and products of non-negative values.
double up_add(double a, double b) noexcept { return interval::step_up(a + b); }
// A zero factor gives exactly zero instead of a value stepped above it, even when the other factor
// is infinite.
double up_mul(double a, double b) noexcept { return (a == 0.0 || b == 0.0) ? 0.0 : interval::step_up(a * b); }

// Adds a fixed allowance to a radius, rounding up, so the result is positive even for a radius of
// zero.
double budget(double v) noexcept {
  constexpr double k53 = 0x1p-53, k51 = 0x1p-51;
  if (v == 0.0) return interval::step_up(k53 + k51);
  return interval::step_up(interval::step_up(v + k53) + k51);
}

}  // namespace

// Returns one bound that serves all eight moments. rx, ry, rl, magnitude and slope must be
// non-negative, because up_add and up_mul round towards larger values.
double projection_error(const RealInterval& error, double rx, double ry, double rl, double ly, double magnitude,
                        double slope) noexcept {
  // For any path inside the ranges the exact moment is the 8-point rule with
  // exact nodes and weights (the integrand has degree 14):
  //   moving x by rx changes p by at most slope rx; moving y by ry changes
  //   each B_k by at most 7 ry (|B_k'| <= 7); the rule's weights sum to 1
  //   and sum_k B_k = 1, so each moment moves by at most ly (slope rx +
  //   7 magnitude ry), and a length error rl adds rl magnitude;
  //   the binary64 nodes (within 2^-52) and weights (within 2^-55 each) add
  //   (slope + 7 magnitude) 2^-52 + 8 magnitude 2^-55;
  //   the polynomial's own error adds (ly + rl) |error|;
  //   binary64 rounding of the evaluation (about twenty operations per term,
  //   Horner on [0, 1]) stays well below 256 2^-53 (magnitude + slope), and
  //   underflow below 2^-1060.
  const double e = interval::magnitude(error);
  const double l = std::fabs(ly);
  const double path = up_add(up_mul(slope, rx), up_mul(up_mul(7.0, magnitude), ry));
  // The last term is the weight error from the note above: 8 x 2^-55 = 2^-52.
  const double rule = up_add(up_mul(up_add(slope, up_mul(7.0, magnitude)), 0x1p-52), up_mul(magnitude, 0x1p-52));
  // 256 x 2^-53 = 2^-45.
  const double rounding = up_mul(up_add(magnitude, slope), 0x1p-45);
  double total = up_mul(l, up_add(path, rule));
  total = up_add(total, up_mul(rl, magnitude));
  total = up_add(total, up_mul(up_add(l, rl), e));
  total = up_add(total, rounding);
  return up_add(total, 0x1p-1060);
}

// On [0, 1] each power of x is at most 1, so the sum of |c_j| bounds |p| and the sum of j |c_j|
// bounds |p'|. For 1 - 2x + 3x^2 these are 6 and 8, apart from the upward steps.
ProjectionBounds projection_bounds(const std::array<double, 8>& c) noexcept {
  ProjectionBounds b;
  for (std::size_t j = 0; j < 8; ++j) {
    b.magnitude = up_add(b.magnitude, std::fabs(c[j]));
    b.slope = up_add(b.slope, up_mul(static_cast<double>(j), std::fabs(c[j])));
  }
  return b;
}

MomentResult project_fast(const std::array<double, 8>& c, const RealInterval& error, const AffineRanges& r) noexcept {
  return project_fast(c, error, r, projection_bounds(c));
}

// bounds must come from the same c, as nothing here compares them. Passing them in lets a caller
// compute them once for many ranges of one polynomial.
MomentResult project_fast(const std::array<double, 8>& c, const RealInterval& error, const AffineRanges& r,
                          const ProjectionBounds& bounds) noexcept {
  MomentResult out;
  for (const double v : c) {
    if (!std::isfinite(v)) return out;
  }
  if (!std::isfinite(error.lower) || !std::isfinite(error.upper)) return out;
  for (const double v : {r.x0, r.x1, r.xe0, r.xe1, r.y0, r.y1, r.ye0, r.ye1}) {
    if (!std::isfinite(v)) return out;
  }
  if (!(r.x0 >= 0.0 && r.x1 <= 1.0 && r.xe0 >= 0.0 && r.xe1 <= 1.0 && r.y0 >= 0.0 && r.y1 <= 1.0 && r.ye0 >= 0.0 &&
        r.ye1 <= 1.0 && r.y0 <= r.ye1)) {
    return out;
  }
  // Reversed ranges are refused here rather than stopping the program.
  if (!(r.x0 <= r.x1 && r.xe0 <= r.xe1 && r.y0 <= r.y1 && r.ye0 <= r.ye1)) return out;
  const auto xs = interval::center_radius_clamped(r.x0, r.x1);
  const auto xe = interval::center_radius_clamped(r.xe0, r.xe1);
  const auto ys = interval::center_radius_clamped(r.y0, r.y1);
  const auto ye = interval::center_radius_clamped(r.ye0, r.ye1);
  // From here on ly is not negative.
  if (ys.center > ye.center) return out;
  bool all_zero = true;
  for (const double v : c) all_zero = all_zero && v == 0.0;
  if (all_zero) {
    out.certified = true;
    return out;
  }
  // A point on the path is a mix of start and end, so its error is at most the larger of the two
  // radii.
  const double rx = budget(xs.radius > xe.radius ? xs.radius : xe.radius);
  const double ry = budget(ys.radius > ye.radius ? ys.radius : ye.radius);
  constexpr double kLengthSlop = 0x1p-53 + 0x1p-105;
  double rl;
  if (ys.radius == 0.0 && ye.radius == 0.0) {
    rl = kLengthSlop;
  } else {
    // The length is end minus start, so here the radii add: 0.01 and 0.02 give 0.03 before
    // rounding up. A zero radius is left out to save a step.
    const double sum = ys.radius == 0.0 ? ye.radius : (ye.radius == 0.0 ? ys.radius : up_add(ys.radius, ye.radius));
    rl = up_add(sum, kLengthSlop);
  }
  const double ly = ye.center - ys.center;
  // Written as negated comparisons so that a NaN bound is refused along with a negative one.
  if (!(bounds.magnitude >= 0.0) || !(bounds.slope >= 0.0)) return out;
  const double e = projection_error(error, rx, ry, rl, ly, bounds.magnitude, bounds.slope);
  if (!std::isfinite(e)) return out;

  std::array<double, 8> sums{};
  const auto clamp01 = [](double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); };
  for (std::size_t i = 0; i < 8; ++i) {
    const double node = AffineRule::kFastNodes[i];
    const double weight = AffineRule::kFastWeights[i < 4 ? i : 7 - i];
    // Rounding could push x slightly outside [0, 1], where the magnitude and slope bounds no
    // longer hold.
    const double x = clamp01(xs.center + (xe.center - xs.center) * node);
    double v = c[7];
    for (std::size_t j = 7; j-- > 0;) v = v * x + c[j];
    if (!std::isfinite(v)) return out;
    const double y = clamp01(node * ly + ys.center);
    const double z = clamp01(1.0 - y);
    std::array<double, 8> yp, zp;
    yp[0] = zp[0] = 1.0;
    for (std::size_t k = 1; k < 8; ++k) yp[k] = yp[k - 1] * y, zp[k] = zp[k - 1] * z;
    for (std::size_t k = 0; k < 8; ++k) sums[k] = sums[k] + weight * v * kBinomial7[k] * yp[k] * zp[7 - k];
  }
  for (std::size_t k = 0; k < 8; ++k) {
    const double m = sums[k] * ly;
    out.moments[k] = {interval::step_down(m - e), interval::step_up(m + e)};
    // Moments already stored remain in out, but certified is not set, so they must not be used.
    if (!interval::is_proper(out.moments[k])) return out;
  }
  out.certified = true;
  return out;
}

}  // namespace AffineMoments

namespace affine {

// Row k of the table times the coefficients a: the sum over j of a[j] m[k][j].
RealInterval row_product(const std::array<RealInterval, 8>& a, const PowerMomentTable& m, std::size_t k) {
  QZ_CHECK(k <= 7, "moment row %zu out of range", k);
  RealInterval acc{0.0, 0.0};
  for (std::size_t j = 0; j < 8; ++j) acc = interval::add_skip_zero(acc, interval::mul_skip_zero(a[j], m[k][j]));
  return acc;
}

// An exactly zero sum returns exact zero, without passing through a multiplication that could
// widen it.
RealInterval midpoint_of(const RealInterval& a, const RealInterval& b) noexcept {
  const RealInterval s = interval::add_skip_zero(a, b);
  if (interval::is_zero(s)) return {0.0, 0.0};
  return interval::mul({0.5, 0.5}, s);
}

// Computes binomial x p x q, limited to the unit interval. The product form used needs all three
// factors to be non-negative.
RealInterval reflected_node(double binomial, const RealInterval& p, const RealInterval& q) noexcept {
  return interval::clamp_unit(
      interval::product_nonnegative(RealInterval::point(binomial), interval::product_nonnegative(p, q)));
}

// Maps a node on [0, 1] to start + length x node, the same step cell makes for x and y.
RealInterval gauss_node_map(const RealInterval& start, const RealInterval& length, const RealInterval& node) noexcept {
  return interval::clamp_unit(interval::add(start, interval::mul(length, node)));
}

RealInterval complement_map(const RealInterval& value) noexcept {
  return interval::clamp_unit(interval::sub(kOne, value));
}

// Adds s w[j] u[j] v[7 - j] to acc[j] for four consecutive j. Calls with first = 0 and first = 4
// cover all eight entries once; other starts overlap them and would add terms twice.
void cauchy_block(const RealInterval& s, const std::array<double, 8>& w, const std::array<RealInterval, 8>& u,
                  const std::array<RealInterval, 8>& v, std::array<RealInterval, 8>& acc, std::size_t first) {
  // Keeps j at 7 or below, and with it the index 7 - j from wrapping.
  QZ_CHECK(first <= 4, "Cauchy block start %zu out of range", first);
  for (std::size_t j = first; j < first + 4; ++j) {
    const RealInterval term = interval::mul_skip_zero(
        s, interval::mul_skip_zero(RealInterval::point(w[j]), interval::mul_skip_zero(u[j], v[7 - j])));
    acc[j] = interval::add_skip_zero(acc[j], term);
  }
}

}  // namespace affine
}  // namespace qz::dsp
