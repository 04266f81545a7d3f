/*
 * Builds the cardinal weight and sine tables and evaluates 20-node interpolants in two ways. The
 * fast read takes its weights from the table and returns plain doubles at 32 fixed positions. The
 * enclosure read ignores the table and recomputes weights and their derivatives in interval
 * arithmetic for a range of positions. Both treat ramps and constant components separately,
 * without any weights.
 */
#include "dsp-core/reconstruction/interpolation.hpp"

#include <cmath>

#include "dsp-core/enclosure/packed.hpp"
#include "platform/cpu/cpu.hpp"

namespace qz::dsp {

namespace {

constexpr double kTwoPiPoint = 6.283185307179586;

// Both bounds times v, ordered and stepped outward; a NaN product gives the
// whole line.
RealInterval scale_point(const RealInterval& x, double v) noexcept {
  // A negative v swaps the ends, so the products are ordered first: [1, 2] times -3 gives -3 and
  // -6 and becomes [-6, -3] before stepping. Zero times infinity is one way to get a NaN.
  const double p = x.lower * v, q = x.upper * v;
  if (p != p || q != q) return RealInterval::whole();
  return {interval::step_down(p < q ? p : q), interval::step_up(p < q ? q : p)};
}

// 20 equal values, none NaN.
bool constant(std::span<const double> samples, std::size_t stride, std::size_t c, double& value) noexcept {
  // value is written even when the answer is false, so callers may use it only after true. Since
  // 0.0 == -0.0, mixed zeros count as constant and the first one is returned.
  value = samples[c];
  if (value != value) return false;
  for (std::size_t i = 1; i < kCardinalNodes; ++i) {
    if (!(samples[i * stride + c] == value)) return false;
  }
  return true;
}

}  // namespace

SineCubicTable SineCubicTable::make() {
  SineCubicTable t;
  const auto y = [](std::int64_t m) {
    // The second remainder is needed because % keeps the sign in C++: m = -1 gives 1023, and m =
    // 1024 gives 0.
    const auto index = static_cast<double>(((m % 1024) + 1024) % 1024);
    return std::sin(index * 0.0009765625 * 6.283185307179586);
  };
  for (std::size_t i = 0; i < kEntries; ++i) {
    const auto m = static_cast<std::int64_t>(i);
    const double ym1 = y(m - 1), y0 = y(m), y1 = y(m + 1), y2 = y(m + 2);
    // These are the coefficients of the cubic through the samples at -1, 0, 1 and 2. At fraction 0
    // it yields y0, and at fraction 1 the four coefficients add up to y1.
    t.coefficients[i] = {y0, ((ym1 / -3.0 + y1) - y0 * 0.5) - y2 / 6.0, (ym1 + y1) * 0.5 - y0,
                         (y0 - y1) * 0.5 + (y2 - ym1) / 6.0};
  }
  t.simd_level = SimdLevel::detect().level;
  return t;
}

namespace interpolation {

CardinalWeightTable weight_table() {
  CardinalWeightTable table;
  for (std::size_t i = 0; i < kCardinalNodes; ++i) {
    const double xi = static_cast<double>(i) - 9.0;
    for (std::size_t j = 1; j <= kCardinalPositions; ++j) {
      const double t = static_cast<double>(j) / 32.0;
      double w = 1.0;
      for (int k = -9; k <= 10; ++k) {
        const auto kd = static_cast<double>(k);
        if (kd == xi) continue;
        // At j = 32, t is 1 and lies on node i = 10: there each factor is 1, while every other
        // node meets a zero factor, so the last column is exactly 1 or 0.
        w = ((t - kd) / (xi - kd)) * w;
      }
      table.weights[i][j - 1] = w;
    }
  }
  const auto& f = cpu::features();
  table.kernel_kind = f.avx512f ? 2 : (f.avx ? 1 : 0);
  return table;
}

void all_component_weights(const CardinalWeightTable& table, std::span<const double, kCardinalNodes * 3> samples,
                           bool ramp, double slope, std::span<double, 3 * kCardinalPositions> out) noexcept {
  for (std::size_t c = 0; c < 3; ++c) {
    double* o = out.data() + c * kCardinalPositions;
    double v = 0.0;
    if (c == 0 && ramp) {
      // A ramp reads just the sample at node x = 0, which is row 9, and ignores the other rows of
      // component 0.
      const double base = samples[9 * 3];
      for (std::size_t k = 0; k < kCardinalPositions; ++k) {
        const double multiple = k == 0 ? slope : (k == 1 ? slope + slope : static_cast<double>(k + 1) * slope);
        // Position k is t = (k + 1) / 32. With slope 32 and base 0, k = 3 gives 4 * 32 * 0.03125 =
        // 4.
        o[k] = multiple * 0.03125 + base;
      }
    } else if (constant(samples, 3, c, v)) {
      // Copying the value keeps a constant exact, whereas the weighted sum would add rounding
      // error.
      for (std::size_t k = 0; k < kCardinalPositions; ++k) o[k] = v;
    } else {
      // The component kernel: every kernel kind keeps these sums and this
      // order, so the scalar form stands for all of them.
      for (std::size_t k = 0; k < kCardinalPositions; ++k) o[k] = 0.0;
      for (std::size_t n = 0; n < kCardinalNodes; ++n) {
        const double s = samples[n * 3 + c];
        for (std::size_t k = 0; k < kCardinalPositions; ++k) o[k] += table.weights[n][k] * s;
      }
    }
  }
}

SpanResult weights_for_span(const CardinalSpan& span, double a, double b) noexcept {
  SpanResult r;
  // Refused input returns the default result with valid false. A negative zero passes because -0.0
  // >= 0.0 holds.
  if (!std::isfinite(a) || !std::isfinite(b) || !(a >= 0.0) || !(a <= b) || !(b <= 1.0)) return r;
  // The span covers (offset + a) / 32 to (offset + b) / 32; offset 31 with a = 0 and b = 1 is the
  // range 0.96875 to 1.
  const RealInterval t = interval::clamp_unit(interval::div(
      interval::add(RealInterval::point(static_cast<double>(span.offset)), {a, b}), RealInterval::point(32.0)));
  span_enclosure(span, t, r.enclosure);
  r.valid = true;
  return r;
}

void span_enclosure(const CardinalSpan& span, const RealInterval& t, CardinalEnclosure& out) noexcept {
  const std::span<const double> s(span.samples);
  std::array<double, 5> constant_value{};
  std::array<bool, 5> is_constant{};
  bool needed = false;
  for (std::size_t c = 0; c < 5; ++c) {
    is_constant[c] = constant(s, 5, c, constant_value[c]);
    const bool uses = c > 0 || !span.ramp;
    // The 20 by 19 interval products are skipped when every component that would use them is
    // constant; a ramp makes component 0 irrelevant here.
    if (uses && !is_constant[c]) needed = true;
  }
  std::array<RealInterval, kCardinalNodes> w{}, d{};
  if (needed) {
    for (std::size_t i = 0; i < kCardinalNodes; ++i) {
      const double xi = static_cast<double>(i) - 9.0;
      RealInterval wi{1.0, 1.0}, di{0.0, 0.0};
      for (int k = -9; k <= 10; ++k) {
        const auto kd = static_cast<double>(k);
        if (kd == xi) continue;
        const RealInterval denominator = RealInterval::point(xi - kd);
        const RealInterval f = interval::div(interval::sub(t, RealInterval::point(kd)), denominator);
        // This is the product rule for w * f, where f has derivative 1 / denominator. It needs the
        // old wi, so di must be updated before wi.
        di = interval::add(interval::mul(di, f), interval::div(wi, denominator));
        wi = interval::mul(wi, f);
      }
      w[i] = wi, d[i] = di;
    }
  }
  std::array<RealInterval, 5> value{}, slope{};
  for (std::size_t c = 0; c < 5; ++c) {
    if (c == 0 && span.ramp) {
      const double v = s[9 * 5];
      // A NaN base or slope has no useful bound, so value and derivative both become the whole
      // line.
      if (v != v || span.slope != span.slope) {
        value[c] = slope[c] = RealInterval::whole();
      } else {
        value[c] = interval::add(RealInterval::point(v), scale_point(t, span.slope));
        slope[c] = RealInterval::point(span.slope);
      }
    } else if (is_constant[c]) {
      value[c] = RealInterval::point(constant_value[c]);
      slope[c] = {0.0, 0.0};
    } else {
      RealInterval v{0.0, 0.0}, dv{0.0, 0.0};
      for (std::size_t i = 0; i < kCardinalNodes; ++i) {
        const double sample = s[i * 5 + c];
        v = interval::add(v, scale_point(w[i], sample));
        dv = interval::add(dv, scale_point(d[i], sample));
      }
      value[c] = v, slope[c] = dv;
    }
  }
  const RealInterval two_pi = RealInterval::point(kTwoPiPoint);
  // Derivatives fill slots 0 to 3 and values slots 4 to 7 in the same component order, so a value
  // sits four after its derivative. Derivatives are per node spacing, not per sub-position.
  out.values = {interval::add(slope[0], interval::div(slope[1], two_pi)), slope[4], slope[2], slope[3],
                interval::add(value[0], interval::div(value[1], two_pi)), value[4], value[2], value[3]};
}

}  // namespace interpolation
}  // namespace qz::dsp
