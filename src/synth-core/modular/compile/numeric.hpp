#pragma once
// Small numeric pieces the compiler and the node runtime share: the read-back
// of a binary64 smoother's two-term compensated sum, the bitwise identity of
// asset descriptions, the bound searches over sorted route tables, and the
// fixed-size element-wise conversions of coefficient tables (points,
// enclosures, periodic cubic table values, re-expansions and projections). None fails (the midpoint-basis
// check stops on a broken built-in table); any thread; nothing allocates.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "dsp-core/interval/real_interval.hpp"
#include "synth-core/patch/assets.hpp"
#include "synth-core/phase_reconstruction/midpoint_basis.hpp"
#include "synth-core/phase_reconstruction/taylor_batch.hpp"
#include "synth-core/phase_reconstruction/taylor_series.hpp"

namespace qz::synth {

// A double-double: the exact sum of `sum` and `compensation`. Binary64
// smoothers hold their value scaled by 2^512 in one (total reads it back).
struct CompensatedSum {
  double sum = 0;
  double compensation = 0;

  // The scaled value (sum + compensation) x 2^-512, rounded once (subnormal
  // results included).
  static double total(CompensatedSum value) noexcept;

  // Adds one binary64 value with error-free two-sum steps; an all-zero sum
  // and value take the plain addition (so the sign of zero is kept).
  void add_value(double x) noexcept;
  // Adds the double-double a + b (b first folded into a when not zero).
  void add(double a, double b) noexcept;
  // Adds the exact product a x b (its fused multiply-add error included).
  void add_product(double a, double b) noexcept;
  // sum when compensation is zero, else their rounded sum.
  double value() const noexcept { return compensation == 0 ? sum : sum + compensation; }

  friend bool operator==(const CompensatedSum&, const CompensatedSum&) = default;
};

// Error-free addition: s + e == a + b exactly.
struct TwoSum {
  double sum = 0;
  double error = 0;
};
inline TwoSum two_sum(double a, double b) noexcept {
  const double t = a + b;
  const double v = t - a;
  return {t, (a - (t - v)) + (b - v)};
}

// Inline: the voices' input sums call it for every cable term and sample.
inline void CompensatedSum::add_value(double x) noexcept {
  if (sum == 0 && compensation == 0 && x == 0) {
    sum = x + sum;
    compensation = 0;
    return;
  }
  const TwoSum t = two_sum(x, sum);
  const TwoSum u = two_sum(compensation, t.error);
  const TwoSum v = two_sum(t.sum, u.sum);
  sum = v.sum;
  compensation = v.error + u.error;
}

// Inline too: the binary64 modulation sums add a product and an offset per
// term and sample.
inline void CompensatedSum::add(double a, double b) noexcept {
  const bool second = b != 0 || std::isnan(b);
  if (second) {
    const TwoSum t = two_sum(a, b);
    a = t.sum;
    b = t.error;
  }
  add_value(a);
  if (b != 0 || std::isnan(b)) add_value(b);
}

inline void CompensatedSum::add_product(double a, double b) noexcept {
  double p = a * b;
  double e = 0;
  if (a != 0 && b != 0) {
    e = std::fma(a, b, -p);
    const TwoSum t = two_sum(p, e);
    // Already normalised pairs stay as they are.
    if (t.sum != p || t.error != e) {
      p = t.sum;
      e = t.error;
    }
  }
  add(p, e);
}

// Equal only when every field and stored number is identical bit for bit
// (0.0 and -0.0 differ; a NaN equals an identical NaN).
bool identical(const SampleSpec& a, const SampleSpec& b) noexcept;
bool identical(const SpectrumSpec& a, const SpectrumSpec& b) noexcept;
bool identical(const WavetableSpec& a, const WavetableSpec& b) noexcept;

// Two unsigned keys, the first compared first.
struct RouteKeys {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  friend auto operator<=>(const RouteKeys&, const RouteKeys&) = default;
};

// Over a table sorted by its keys: the number of entries whose keys are
// below `probe` and the number whose keys are at most `probe`.
template <class Entry, class KeysOf>
std::pair<std::size_t, std::size_t> route_bounds(std::span<const Entry> table, RouteKeys probe, KeysOf&& keys_of) {
  const auto search = [&](auto counts) -> std::size_t {
    if (table.empty()) return 0;
    std::size_t base = 0;
    std::size_t size = table.size();
    while (size > 1) {
      const std::size_t half = size / 2;
      if (counts(keys_of(table[base + half]))) base += half;
      size -= half;
    }
    return counts(keys_of(table[base])) ? base + 1 : base;
  };
  return {search([&](RouteKeys k) { return k < probe; }), search([&](RouteKeys k) { return k <= probe; })};
}

namespace convert {

inline constexpr double kSignalBound = 1'000'000.0;
inline constexpr double kBinary32Max = 3.4028234663852886e38;
inline constexpr double kCoefficientDivisor = 5040.0;

// Finite values held to +/-1000000; NaN and infinities give 0.
template <std::size_t N>
std::array<float, N> bounded_signals(const std::array<float, N>& in) noexcept {
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    out[i] = std::isfinite(in[i])
                 ? static_cast<float>(std::clamp(static_cast<double>(in[i]), -kSignalBound, kSignalBound))
                 : 0.0f;
  }
  return out;
}

// binary64 to binary32: non-finite gives 0, the rest held to the binary32
// range and rounded.
template <std::size_t N>
std::array<float, N> to_binary32(const std::array<double, N>& in) noexcept {
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    out[i] = std::isfinite(in[i]) ? static_cast<float>(std::clamp(in[i], -kBinary32Max, kBinary32Max)) : 0.0f;
  }
  return out;
}

template <std::size_t N>
std::array<double, N> widened(const std::array<float, N>& in) noexcept {
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = in[i];
  return out;
}

// Integer coefficients over 5040, as binary64 quotients.
template <std::size_t R, std::size_t C>
std::array<std::array<double, C>, R> over_5040(const std::array<std::array<std::int64_t, C>, R>& in) noexcept {
  std::array<std::array<double, C>, R> out{};
  for (std::size_t r = 0; r < R; ++r) {
    for (std::size_t c = 0; c < C; ++c) out[r][c] = static_cast<double>(in[r][c]) / kCoefficientDivisor;
  }
  return out;
}

// Point intervals [v, v]; a NaN gives the whole line.
template <std::size_t N>
std::array<dsp::RealInterval, N> points(const std::array<double, N>& in) noexcept {
  std::array<dsp::RealInterval, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = dsp::RealInterval::point(in[i]);
  return out;
}

// Enclosures of integer coefficients over 5040 by the outward-rounded
// quotient; a zero coefficient is exactly [0, 0]. A coefficient beyond
// 2^53 is first enclosed by its neighbours, as its conversion may round.
template <std::size_t R, std::size_t C>
std::array<std::array<dsp::RealInterval, C>, R> enclosures_over_5040(
    const std::array<std::array<std::int64_t, C>, R>& in) noexcept {
  constexpr std::int64_t kExactIntegers = std::int64_t{1} << 53;
  std::array<std::array<dsp::RealInterval, C>, R> out{};
  for (std::size_t r = 0; r < R; ++r) {
    for (std::size_t c = 0; c < C; ++c) {
      const std::int64_t a = in[r][c];
      if (a == 0) continue;
      const double d = static_cast<double>(a);
      const bool exact = a >= -kExactIntegers && a <= kExactIntegers;
      const dsp::RealInterval numerator =
          exact ? dsp::RealInterval{d, d} : dsp::RealInterval{dsp::interval::step_down(d), dsp::interval::step_up(d)};
      out[r][c] = dsp::interval::div(numerator, dsp::RealInterval::point(kCoefficientDivisor));
    }
  }
  return out;
}

// Endpoint pairs checked into midpoint-basis intervals.
template <std::size_t N>
std::array<dsp::RealInterval, N> midpoint_bases(const std::array<std::pair<double, double>, N>& in) noexcept {
  std::array<dsp::RealInterval, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = midpoint_basis::make(in[i].first, in[i].second);
  return out;
}

inline constexpr std::size_t kPeriodicSegments = 1024;
inline constexpr std::size_t kTablePhases = 32;

// One segment of a periodic cubic table: c0 + c1 s + c2 s^2 + c3 s^3 over
// the segment's own fraction s in [0, 1).
using CubicSegment = std::array<double, 4>;

// The table's value at each position: the segment floor(frac(x) x 1024) at
// the remaining fraction, by Horner's rule; a NaN or infinite position
// gives 0.
inline std::array<double, kTablePhases> periodic_table_values(
    std::span<const CubicSegment, kPeriodicSegments> table,
    const std::array<double, kTablePhases>& positions) noexcept {
  std::array<double, kTablePhases> out{};
  for (std::size_t j = 0; j < kTablePhases; ++j) {
    const double x = positions[j];
    if (!std::isfinite(x)) continue;
    double t = (x - std::floor(x)) * static_cast<double>(kPeriodicSegments);
    // A tiny negative x leaves frac(x) rounded up to 1: that is segment 0.
    if (!(t >= 0 && t < static_cast<double>(kPeriodicSegments))) t = 0;
    const double whole = std::floor(t);
    const double s = t - whole;
    const CubicSegment& c = table[static_cast<std::size_t>(whole)];
    out[j] = c[0] + s * (c[1] + s * (c[2] + s * c[3]));
  }
  return out;
}

// Element i of the result is `routine` of element i alone, in index order.
template <std::size_t N, class In, class Routine>
auto each(const std::array<In, N>& in, Routine&& routine) noexcept {
  using Out = std::decay_t<decltype(routine(in[0]))>;
  std::array<Out, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = routine(in[i]);
  return out;
}

// Each cubic p(t) re-expanded as a cubic in u with t = origin + scale u.
template <std::size_t N>
std::array<cubic::Cubic, N> reexpanded(const std::array<cubic::Cubic, N>& in, double origin, double scale) noexcept {
  return each(in, [=](const cubic::Cubic& p) { return cubic::reexpand(p, origin, scale); });
}

// Each coefficient record's midpoint-basis moment term (and 2 h) for the
// half-width h and the weights u and w.
template <std::size_t N>
std::array<std::pair<double, double>, N> moment_terms(const std::array<std::array<double, 4>, N>& in, double h,
                                                      double u, double w) noexcept {
  return each(in, [=](const std::array<double, 4>& k) { return midpoint_basis::moment_term(k, h, u, w); });
}

// Each basis record projected by the seven fixed weights.
template <std::size_t N>
std::array<series_terms::Bilinear, N> bilinear_projections(const std::array<std::array<dsp::RealInterval, 4>, N>& in,
                                                           std::span<const double, 7> weights) noexcept {
  return each(in, [=](const std::array<dsp::RealInterval, 4>& p) { return series_terms::bilinear(p, weights); });
}

}  // namespace convert

}  // namespace qz::synth
