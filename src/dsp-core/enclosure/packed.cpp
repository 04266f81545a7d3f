/*
 * Updates interval accumulators with sums and Horner steps, rounding outward, and picks the scalar
 * or AVX2 kernel by the caller's flag. The scalar kernels branch on exact zeros, because a product
 * or sum is stepped outward and would widen a result that a zero should leave alone. The evaluate
 * and dispatch functions settle a zero argument first and then route. The scalar branches define
 * the bits that the AVX2 forms must reproduce, so a change to one here needs its twin there.
 */
#include "dsp-core/enclosure/packed.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"
#include "platform/cpu/cpu.hpp"

namespace qz::dsp {

SimdLevel SimdLevel::detect() noexcept {
  const auto& f = cpu::features();
  // AVX2 without AVX-512F reports 1, so this level cannot stand in for vector_available, which
  // asks for AVX2 alone.
  if (f.avx2 && f.avx512f) return {2};
  if (f.avx) return {1};
  return {0};
}

namespace packed {

bool vector_available() noexcept { return cpu::features().avx2; }

void accumulate_scalar(const RealInterval& x, std::span<const RealInterval> c, std::span<RealInterval> acc) noexcept {
  if (interval::is_zero(x)) return;
  const std::size_t n = std::min(c.size(), acc.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (interval::is_zero(c[i])) continue;
    const RealInterval p = interval::mul(x, c[i]);
    acc[i] = interval::is_zero(acc[i]) ? p : interval::add(acc[i], p);
  }
}

void horner_step(const RealInterval& x, std::span<const RealInterval> c, std::span<RealInterval> acc) noexcept {
  const std::size_t n = std::min(c.size(), acc.size());
  if (interval::is_zero(x)) {
    for (std::size_t i = 0; i < n; ++i) acc[i] = c[i];
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const RealInterval m = interval::is_zero(acc[i]) ? RealInterval{0.0, 0.0} : interval::mul(acc[i], x);
    if (interval::is_zero(m)) {
      acc[i] = c[i];
    } else {
      acc[i] = interval::is_zero(c[i]) ? m : interval::add(m, c[i]);
    }
  }
}

void horner_lanes(std::span<const RealInterval> x, std::span<const RealInterval> c,
                  std::span<RealInterval> acc) noexcept {
  const std::size_t n = std::min({x.size(), c.size(), acc.size()});
  for (std::size_t i = 0; i < n; ++i) horner_step(x[i], c.subspan(i, 1), acc.subspan(i, 1));
}

void symmetric_accumulate(double x, std::span<const RealInterval> first, std::span<const RealInterval> second,
                          std::span<RealInterval> acc) noexcept {
  const std::size_t n = std::min({first.size(), second.size(), acc.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const bool fz = interval::is_zero(first[i]), sz = interval::is_zero(second[i]);
    RealInterval s;
    if (!fz && !sz) {
      s = interval::add(first[i], second[i]);
    } else {
      s = fz ? second[i] : first[i];
    }
    RealInterval t;
    // An infinite or NaN x skips this shortcut: its product with zero is NaN and ends as the whole
    // line.
    if (std::isfinite(x) && interval::is_zero(s)) {
      t = {0.0, 0.0};
    } else {
      const double a = x * s.lower, b = x * s.upper;
      if (a != a || b != b) {
        t = RealInterval::whole();
      } else {
        // A negative x swaps the ends: x = -2 and s = [1, 3] give a = -2 and b = -6, so the result
        // runs from just below -6 to just above -2.
        t = {interval::step_down(a < b ? a : b), interval::step_up(a < b ? b : a)};
      }
    }
    if (interval::is_zero(t)) continue;
    acc[i] = interval::is_zero(acc[i]) ? t : interval::add(acc[i], t);
  }
}

void evaluate(bool vector, const RealInterval& x, std::span<const RealInterval> c, std::span<RealInterval> acc) {
  QZ_CHECK(c.size() == acc.size(), "packed coefficients (%zu) and accumulators (%zu) differ in length", c.size(),
           acc.size());
  // accumulate_avx2 has no zero test for x and would widen the accumulators by stepped zero
  // products, so this return has to stay ahead of the routing.
  if (interval::is_zero(x)) return;
  if (vector) {
    accumulate_avx2(x, c, acc);
  } else {
    accumulate_scalar(x, c, acc);
  }
}

void horner_dispatch(bool vector, const RealInterval& x, std::span<const RealInterval> c, std::span<RealInterval> acc) {
  if (interval::is_zero(x)) {
    // std::copy writes c.size() elements, so shorter accumulators would be overrun; the kernels
    // below stop at the shorter length instead.
    QZ_CHECK(c.size() == acc.size(), "copying %zu coefficients into %zu accumulators", c.size(), acc.size());
    std::copy(c.begin(), c.end(), acc.begin());
    return;
  }
  if (vector) {
    horner_step_avx2(x, c, acc);
  } else {
    horner_step(x, c, acc);
  }
}

void evaluate_symmetric(bool vector, const RealInterval& x, std::span<const RealInterval> c,
                        std::span<RealInterval> acc) {
  QZ_CHECK(c.size() == acc.size(), "packed coefficients (%zu) and accumulators (%zu) differ in length", c.size(),
           acc.size());
  horner_dispatch(vector, x, c, acc);
}

void evaluate_symmetric_at(bool vector, double x, std::span<const RealInterval> first,
                           std::span<const RealInterval> second, std::span<RealInterval> acc) noexcept {
  // Also taken for -0.0 but not for NaN. Without it, infinite coefficients would turn 0 times
  // infinity into the whole line.
  if (x == 0.0) return;
  if (vector) {
    symmetric_accumulate_avx2(x, first, second, acc);
  } else {
    symmetric_accumulate(x, first, second, acc);
  }
}

}  // namespace packed
}  // namespace qz::dsp
