#pragma once
// Rigorous Taylor expansion of the cell polynomials of a periodic table and
// of the power series composed from them. The amplitude solve of the phase
// reconstruction expands F(x) = C(P(x)) Q_1(x) ... Q_m(x) and keeps its first
// 24 terms; this file shifts a cell polynomial to any point of a sub-interval
// of its cell and bounds everything beyond degree 23 with majorant series at
// the best of a few power-of-two radii. Also the rounded-up exponential the
// Cauchy-type bounds rely on. Pure functions on caller-owned values; the
// optional power cache belongs to its caller.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "dsp-core/interval/real_interval.hpp"

namespace qz::dsp {

// E_k encloses p^(k)(s) / k! for every s of the interval it was made for.
struct CellTaylor {
  std::array<RealInterval, 8> coefficients{};

  [[nodiscard]] static std::optional<CellTaylor> bounds(const std::array<double, 8>& c, double a, double b) noexcept;
};

namespace cell_taylor {

inline constexpr std::size_t kTruncationDegree = 24;  // terms 0..23 are kept
inline constexpr std::size_t kSeriesLength = 20;      // inner and factor series
inline constexpr std::size_t kMaxFactors = 3;
inline constexpr double kMaxRadius = 1073741824.0;   // 2^30
inline constexpr std::size_t kRadiusExponents = 31;  // radii 2^0 .. 2^30

using Series = std::array<RealInterval, kSeriesLength>;
using Majorant = std::array<double, kSeriesLength>;

struct TruncationBound {
  bool ok = false;
  double bound = 0.0;  // meaningful when ok
  std::uint32_t evaluations = 0;
};

// (a / 2^k)^24 for the first a it sees, filled one radius at a time. Only
// saves work: a call with or without it gives the same result.
struct TailPowerCache {
  bool bound = false;
  double a = 0.0;
  std::array<std::optional<RealInterval>, kRadiusExponents> powers{};
};

struct MajorantTail {
  bool ok = false;
  double bound = 0.0;
};

// A bound of |F(x) - sum_(k<24) F_k x^k| for |x| <= a, F = C(P(x)) Q_1...Q_m,
// 1 <= m <= 3, P_0 exactly zero.
[[nodiscard]] TruncationBound truncation_bound(const CellTaylor& c, const Series& p, std::span<const Series> q,
                                               double a, TailPowerCache* cache) noexcept;

// The majorant tail at one radius rho.
[[nodiscard]] MajorantTail majorant_tail(const std::array<double, 8>& c, const Majorant& p, std::span<const Majorant> q,
                                         double a, double rho, TailPowerCache* cache) noexcept;

}  // namespace cell_taylor

namespace interval {
// x^24 by 24 zero-skipping products from [1, 1].
RealInterval pow24(const RealInterval& x) noexcept;
}  // namespace interval

namespace bounds {

struct UpperBound {
  bool ok = false;
  double value = 0.0;
};

// value >= e^a for 0 <= a <= 1024; not ok otherwise or on overflow.
[[nodiscard]] UpperBound exp_upper(double a) noexcept;

}  // namespace bounds

namespace taylor {

using ComplexSample = std::pair<double, double>;

// The first `count` samples in order; `count` above the list length stops the
// program.
std::vector<ComplexSample> take_samples(std::span<const ComplexSample> list, std::size_t count);

}  // namespace taylor
}  // namespace qz::dsp
