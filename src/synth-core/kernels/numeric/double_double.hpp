#pragma once
// Double-double arithmetic for the long accumulations of the node kernels
// (phases, segment curves): a value is the exact sum of two binary64 parts,
// |low| at most half an ulp of high. Sums use the two-sum, products the fused
// multiply-add error, and every result is renormalised, so that a phase or a
// curve stepped for hours carries about 106 bits and never drifts.

#include <cmath>
#include <cstdint>

namespace qz::synth::dd {

struct Dd {
  double hi = 0.0;
  double lo = 0.0;
  friend bool operator==(const Dd&, const Dd&) = default;
};

// Error-free sum: a + b = s + e exactly.
[[gnu::always_inline]] inline Dd two_sum(double a, double b) noexcept {
  const double s = a + b;
  const double bb = s - a;
  const double e = (a - (s - bb)) + (b - bb);
  return {s, e};
}

// Error-free sum for |a| >= |b| (or a == 0).
[[gnu::always_inline]] inline Dd fast_two_sum(double a, double b) noexcept {
  const double s = a + b;
  return {s, b - (s - a)};
}

// Error-free product: a x b = p + e exactly (barring underflow).
[[gnu::always_inline]] inline Dd two_prod(double a, double b) noexcept {
  const double p = a * b;
  return {p, std::fma(a, b, -p)};
}

inline Dd from(double x) noexcept { return {x, 0.0}; }

inline Dd neg(Dd a) noexcept { return {-a.hi, -a.lo}; }

// a + b, both double-double.
inline Dd add(Dd a, Dd b) noexcept {
  const Dd s = two_sum(a.hi, b.hi);
  const Dd t = two_sum(a.lo, b.lo);
  Dd r = fast_two_sum(s.hi, s.lo + t.hi);
  return fast_two_sum(r.hi, r.lo + t.lo);
}

// a + b for a binary64 b.
inline Dd add_f64(Dd a, double b) noexcept {
  const Dd s = two_sum(a.hi, b);
  return fast_two_sum(s.hi, s.lo + a.lo);
}

inline Dd sub(Dd a, Dd b) noexcept { return add(a, neg(b)); }

// a x b.
inline Dd mul(Dd a, Dd b) noexcept {
  const Dd p = two_prod(a.hi, b.hi);
  const double cross = std::fma(a.hi, b.lo, a.lo * b.hi);
  return fast_two_sum(p.hi, p.lo + cross);
}

inline Dd mul_f64(Dd a, double b) noexcept {
  const Dd p = two_prod(a.hi, b);
  return fast_two_sum(p.hi, std::fma(a.lo, b, p.lo));
}

// a / b: a first quotient refined by two correction steps, each from the
// exact remainder a - q b.
inline Dd div(Dd a, Dd b) noexcept {
  const double q1 = a.hi / b.hi;
  Dd r = sub(a, mul_f64(b, q1));
  const double q2 = r.hi / b.hi;
  r = sub(r, mul_f64(b, q2));
  const double q3 = r.hi / b.hi;
  return add_f64(fast_two_sum(q1, q2), q3);
}

// The binary64 nearest to a double-double (ties as hi + lo rounds them, that
// is to even): hi + lo is already the correctly rounded sum of a normalised
// pair.
inline double to_f64(Dd a) noexcept { return a.hi + a.lo; }

}  // namespace qz::synth::dd
