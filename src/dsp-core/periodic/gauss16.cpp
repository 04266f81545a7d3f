/*
 * Supplies interval enclosures for a Gauss-Legendre quadrature weighted by the degree-7 Bernstein
 * basis. A node and weight from node_weight are mapped to a sub-interval, the node's ends can go
 * to basis_at_node, and the resulting rows can be fed to accumulate, which adds products into
 * eight lanes. basis_enclosure separately expands one basis polynomial around an interval of t.
 * The functions keep no state between calls apart from the processor probe, which is remembered
 * after its first use.
 */
#include "dsp-core/periodic/gauss16.hpp"

#include <cmath>

#include "platform/cpu/cpu.hpp"

namespace qz::dsp {

namespace gauss16 {

// Nodes (1 + xi_i) / 2 and weights w_i / 2 of the 16-point Gauss-Legendre
// rule, each as its tightest binary64 bracket. Computed once with mpmath at
// 80 digits (Newton on P_16 from cos(pi (i - 1/4) / 16.5), w = 2 / ((1 - x^2)
// P_16'(x)^2), lower = the largest binary64 below the exact value):
//   /usr/bin/python3 -c 'import mpmath as mp, math; mp.mp.dps = 80
//   P = lambda x: mp.legendre(16, x); dP = lambda x: mp.diff(P, x)
//   xs = sorted(mp.findroot(P, mp.cos(mp.pi*(i-0.25)/16.5), solver="newton", df=dP) for i in range(1, 17))
//   def br(v):
//     d = float(v); d = math.nextafter(d, -math.inf) if mp.mpf(d) > v else d; return d, math.nextafter(d, math.inf)
//   [print(br((1+x)/2), br(1/((1-x*x)*dP(x)**2))) for x in xs]'
const std::array<StoredEntry, 16> kRule = {{
    {{0.005299532504175033, 0.005299532504175034}, {0.013576229705877046, 0.013576229705877048}},  // 0
    {{0.02771248846338371, 0.027712488463383714}, {0.031126761969323943, 0.031126761969323947}},   // 1
    {{0.06718439880608412, 0.06718439880608414}, {0.047579255841246386, 0.04757925584124639}},     // 2
    {{0.12229779582249847, 0.12229779582249849}, {0.06231448562776693, 0.06231448562776694}},      // 3
    {{0.19106187779867811, 0.19106187779867814}, {0.07479799440828835, 0.07479799440828837}},      // 4
    {{0.27099161117138626, 0.2709916111713863}, {0.08457825969750127, 0.08457825969750128}},       // 5
    {{0.35919822461037054, 0.3591982246103706}, {0.09130170752246179, 0.0913017075224618}},        // 6
    {{0.45249374508118123, 0.4524937450811813}, {0.09472530522753424, 0.09472530522753425}},       // 7
    {{0.5475062549188187, 0.5475062549188188}, {0.09472530522753424, 0.09472530522753425}},        // 8
    {{0.6408017753896293, 0.6408017753896295}, {0.09130170752246179, 0.0913017075224618}},         // 9
    {{0.7290083888286136, 0.7290083888286137}, {0.08457825969750127, 0.08457825969750128}},        // 10
    {{0.8089381222013218, 0.8089381222013219}, {0.07479799440828835, 0.07479799440828837}},        // 11
    {{0.8777022041775014, 0.8777022041775016}, {0.06231448562776693, 0.06231448562776694}},        // 12
    {{0.9328156011939158, 0.9328156011939159}, {0.047579255841246386, 0.04757925584124639}},       // 13
    {{0.9722875115366162, 0.9722875115366163}, {0.031126761969323943, 0.031126761969323947}},      // 14
    {{0.9947004674958249, 0.994700467495825}, {0.013576229705877046, 0.013576229705877048}},       // 15
}};

// Maps the stored rule from [0, 1] by node = a + x h and weight = w h, with h enclosing b - a. For
// index 0 on [0.5, 1] the node is near 0.50265 and the weight near 0.006788.
std::optional<GaussNode> node_weight(std::size_t index, double a, double b) noexcept {
  if (!std::isfinite(a) || !std::isfinite(b) || index > 15 || !(a < b) || !(a >= 0.0) || !(b <= 1.0)) {
    return std::nullopt;
  }
  const StoredEntry& e = kRule[index];
  const RealInterval stored_node{e.node.lower, e.node.upper};
  const RealInterval stored_weight{e.weight.lower, e.weight.upper};
  const double width = b - a;
  // The subtraction rounds to nearest, so the true width lies within one step of the computed one.
  // It cannot exceed 1, so clamping loses nothing.
  const RealInterval h = interval::clamp_unit({interval::step_down(width), interval::step_up(width)});
  RealInterval node = interval::add(interval::mul(stored_node, h), RealInterval::point(a));
  // The exact node lies strictly between a and b, so trimming rounding overshoot keeps it
  // enclosed. It also keeps both ends inside the [0, 1] domain of basis_at_node.
  if (node.lower < a) node.lower = a;
  if (node.lower > b) node.lower = b;
  if (node.upper < a) node.upper = a;
  if (node.upper > b) node.upper = b;
  const RealInterval weight = interval::clamp_unit(interval::mul(stored_weight, h));
  if (!interval::is_finite(node) || !interval::is_finite(weight)) return std::nullopt;
  return GaussNode{node, weight};
}

RealInterval bernstein_term(const std::array<double, 8>& binomial, const std::array<RealInterval, 8>& p,
                            const std::array<RealInterval, 8>& q, std::size_t i) noexcept {
  // The clamp is valid because a Bernstein basis value on [0, 1] never leaves [0, 1]; it removes
  // only excess from rounding and interval widening.
  return interval::clamp_unit(
      interval::product_nonnegative(RealInterval::point(binomial[i]), interval::product_nonnegative(p[i], q[7 - i])));
}

std::optional<BasisValues> basis_at_node(double a, double b) noexcept {
  if (!std::isfinite(a) || !std::isfinite(b) || !(a >= 0.0) || !(b <= 1.0)) return std::nullopt;
  // 1 - t falls as t grows, so its lower end comes from b and its upper end from a. For [0.25,
  // 0.5] this gives [0.5, 0.75], then one step outward at each end.
  const double lo = 1.0 - b, hi = 1.0 - a;
  RealInterval s = hi < lo ? RealInterval::whole() : RealInterval{interval::step_down(lo), interval::step_up(hi)};
  s = interval::clamp_unit(s);
  std::array<RealInterval, 8> p, q;
  p[0] = q[0] = {1.0, 1.0};
  // p[k] encloses t^k and q[k] encloses (1 - t)^k. Both start at exactly 1 so that the end terms,
  // i = 0 and i = 7, need no special case.
  for (std::size_t k = 1; k < 8; ++k) {
    p[k] = interval::product_nonnegative(p[k - 1], {a, b});
    q[k] = interval::product_nonnegative(q[k - 1], s);
  }
  BasisValues out;
  for (std::size_t i = 0; i < 8; ++i) {
    out[i] = bernstein_term(kBinomial7, p, q, i);
    if (!interval::is_finite(out[i])) return std::nullopt;
  }
  return out;
}

}  // namespace gauss16

namespace bernstein {

// Writes to a separate result, so a caller may assign the product back to one of its own operands.
BasisTaylor polynomial_product(const BasisTaylor& x, const BasisTaylor& y) noexcept {
  BasisTaylor out{};
  for (std::size_t i = 0; i < 9; ++i) {
    RealInterval acc{0.0, 0.0};
    // Skipping zeros keeps absent coefficients at exactly [0, 0] instead of widening them at each
    // step.
    for (std::size_t j = 0; j <= i; ++j) acc = interval::add_skip_zero(acc, interval::mul_skip_zero(x[j], y[i - j]));
    out[i] = acc;
  }
  return out;
}

// Expands C(7, index) (t + u)^index (1 - t - u)^(7 - index) in powers of u by multiplying seven
// linear factors. Index 2 starts from 21, then takes two factors t + u and five factors 1 - t - u.
std::optional<BasisTaylor> basis_enclosure(std::size_t index, double a, double b) noexcept {
  if (index > 7 || !std::isfinite(a) || !std::isfinite(b) || !(a >= 0.0) || !(b <= 1.0)) return std::nullopt;
  BasisTaylor poly{};
  poly[0] = RealInterval::point(gauss16::kBinomial7[index]);
  const RealInterval complement = interval::sub({1.0, 1.0}, {a, b});
  for (std::size_t j = 0; j < 7; ++j) {
    BasisTaylor factor{};
    if (j < index) {
      factor[0] = {a, b};
      factor[1] = {1.0, 1.0};
    } else {
      factor[0] = complement;
      factor[1] = {-1.0, -1.0};
    }
    poly = polynomial_product(poly, factor);
  }
  return poly;
}

}  // namespace bernstein

namespace gauss_rows {

// The products must stay in this order, x y, then c, then w. Interval products round outward at
// each step, so regrouping them could change the last bits and break the match with the AVX2 form.
void accumulate_scalar(const RealInterval& w, const Row& x, const Row& y, const std::array<double, 8>& c, Row& acc,
                       std::size_t first) noexcept {
  for (std::size_t k = first; k < first + 4 && k < 8; ++k) {
    const RealInterval p = interval::mul_skip_zero(x[k], y[7 - k]);
    const RealInterval r = interval::mul_skip_zero(RealInterval::point(c[k]), p);
    const RealInterval m = interval::mul_skip_zero(w, r);
    acc[k] = interval::add_skip_zero(acc[k], m);
  }
}

void accumulate(const RealInterval& w, const Row& x, const Row& y, const std::array<double, 8>& c, Row& acc) noexcept {
  // Initialised on the first call only, and safely when several threads arrive at once. The AVX2
  // form must not run unless this is true.
  static const bool avx2 = cpu::features().avx2;
  if (avx2) {
    accumulate_avx2(w, x, y, c, acc);
  } else {
    // The scalar form handles four lanes per call, so starts 0 and 4 together cover all eight
    // exactly once.
    accumulate_scalar(w, x, y, c, acc, 0);
    accumulate_scalar(w, x, y, c, acc, 4);
  }
}

}  // namespace gauss_rows
}  // namespace qz::dsp
