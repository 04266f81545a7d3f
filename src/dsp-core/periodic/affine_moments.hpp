#pragma once
// Affine Bernstein moments of a degree-7 cell polynomial along a straight
// path through the unit square: x(s) = x0 + Lx s, y(s) = y0 + Ly s for s in
// [0, 1],
//   m_k = Ly integral_0^1 p(x(s)) C(7, k) y(s)^k (1 - y(s))^(7-k) ds.
// The integrand has degree 14 in s, so the 8-point Gauss-Legendre rule on
// [0, 1] integrates it exactly; the certified form evaluates the rule with
// enclosed nodes and weights. The rule record is built once per process and
// shared read-only.
//
// The four-lane form (vector flag) evaluates the eight nodes through the
// packed per-element Horner kernel and accumulates in the same node and
// index order as the scalar form, so both give the same bits.

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp-core/interval/real_interval.hpp"
#include "dsp-core/periodic/moment_tree.hpp"

namespace qz::dsp {

struct AffineRule {
  PowerMomentTable moments{};  // M[k][j] = integral_0^1 t^j B_k(t) dt
  std::array<RealInterval, 8> nodes{};
  std::array<RealInterval, 8> weights{};
  std::array<RealInterval, 15> reciprocals{};  // 1/n for n = 1..15

  // The stored 8-point rule on [0, 1]: node and weight brackets.
  static const std::array<std::array<double, 4>, 8> kStoredRule;
  // The binary64 rule of the fast projection: nodes, then the four distinct
  // weights (mirrored).
  static const std::array<double, 8> kFastNodes;
  static const std::array<double, 4> kFastWeights;

  static const AffineRule& build();
  static std::array<RealInterval, 8> moment_row(std::size_t k);
  static std::array<RealInterval, 8> moment_row_for(std::size_t k);
};

struct MomentResult {
  bool certified = false;
  std::array<RealInterval, 8> moments{};
};

struct AffineRanges {
  double x0, x1;    // x start range
  double xe0, xe1;  // x end range
  double y0, y1;    // y start range
  double ye0, ye1;  // y end range
};

namespace AffineMoments {

[[nodiscard]] MomentResult cell(const AffineRule& rule, const std::array<double, 8>& c, const AffineRanges& r,
                                bool vector) noexcept;

// The moments in binary64 at the centres of the ranges with the binary64
// rule, widened by a rigorous bound of everything that differs from the
// exact moments of any path inside the ranges. `error` encloses the error
// of the cell polynomial itself (p_true - p) over [0, 1].
[[nodiscard]] MomentResult project_fast(const std::array<double, 8>& c, const RealInterval& error,
                                        const AffineRanges& r) noexcept;

// Rounded-up bounds of |p| and |p'| on [0, 1] (sum |c_j| and sum j |c_j|):
// what the fast projection reads of the cell beyond its coefficients.
struct ProjectionBounds {
  double magnitude = 0.0;
  double slope = 0.0;
};
[[nodiscard]] ProjectionBounds projection_bounds(const std::array<double, 8>& c) noexcept;
// The fast projection with the cell's bounds given (formed once per table
// rather than per piece); the bounds must be those of `c` or larger.
[[nodiscard]] MomentResult project_fast(const std::array<double, 8>& c, const RealInterval& error,
                                        const AffineRanges& r, const ProjectionBounds& bounds) noexcept;

// A bound of |fast - exact| for the projection: `magnitude` and `slope`
// bound |p| and |p'| on [0, 1]; rx, ry and rl bound the x, y and y-length
// uncertainty of the path; ly is the centre y length.
double projection_error(const RealInterval& error, double rx, double ry, double rl, double ly, double magnitude,
                        double slope) noexcept;

}  // namespace AffineMoments

namespace affine {

// sum_j a_j M[k][j], zero-skipping (k at most 7).
RealInterval row_product(const std::array<RealInterval, 8>& a, const PowerMomentTable& m, std::size_t k);
// 0.5 (a + b), or [0, 0] when the sum is the zero interval.
RealInterval midpoint_of(const RealInterval& a, const RealInterval& b) noexcept;
// clamp_unit(C_i (P_i Q_(7-i))) with non-negative products, C_i a point.
RealInterval reflected_node(double binomial, const RealInterval& p, const RealInterval& q) noexcept;
// clamp_unit(start + length node) and clamp_unit(1 - value).
RealInterval gauss_node_map(const RealInterval& start, const RealInterval& length, const RealInterval& node) noexcept;
RealInterval complement_map(const RealInterval& value) noexcept;
// acc[j] += s (w[j] (u[j] v[7 - j])) for j = first .. first + 3 (first at most 4), zero-skipping.
void cauchy_block(const RealInterval& s, const std::array<double, 8>& w, const std::array<RealInterval, 8>& u,
                  const std::array<RealInterval, 8>& v, std::array<RealInterval, 8>& acc, std::size_t first);

}  // namespace affine
}  // namespace qz::dsp
