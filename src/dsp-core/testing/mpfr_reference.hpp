#pragma once
// Test-only: high-precision reference values through GNU MPFR, so that every
// enclosure is checked against a computation that shares no code with it.
// Big is a 192-bit MPFR number with value semantics, its limbs held inline so
// that temporaries cost no allocation; results round to nearest at that
// precision, far below the binary64 widths under test.

#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "dsp-core/interval/real_interval.hpp"

namespace qz::dsp::testing {

inline constexpr mpfr_prec_t kReferenceBits = 192;

class Big {
 public:
  Big() { init(); }
  Big(double x) {  // NOLINT: implicit on purpose
    init();
    mpfr_set_d(v_, x, MPFR_RNDN);
  }
  Big(const Big& o) {
    init();
    mpfr_set(v_, o.v_, MPFR_RNDN);
  }
  Big& operator=(const Big& o) {
    mpfr_set(v_, o.v_, MPFR_RNDN);
    return *this;
  }
  ~Big() = default;

  mpfr_ptr get() { return v_; }
  mpfr_srcptr get() const { return v_; }
  double to_double() const { return mpfr_get_d(v_, MPFR_RNDN); }

  friend Big operator+(const Big& a, const Big& b) { return op(mpfr_add, a, b); }
  friend Big operator-(const Big& a, const Big& b) { return op(mpfr_sub, a, b); }
  friend Big operator*(const Big& a, const Big& b) { return op(mpfr_mul, a, b); }
  friend Big operator/(const Big& a, const Big& b) { return op(mpfr_div, a, b); }
  Big operator-() const {
    Big r;
    mpfr_neg(r.v_, v_, MPFR_RNDN);
    return r;
  }
  Big& operator+=(const Big& b) { return *this = *this + b; }
  Big& operator*=(const Big& b) { return *this = *this * b; }
  friend bool operator<(const Big& a, const Big& b) { return mpfr_less_p(a.v_, b.v_) != 0; }
  friend bool operator<=(const Big& a, const Big& b) { return mpfr_lessequal_p(a.v_, b.v_) != 0; }

 private:
  using Op = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);
  static Big op(Op f, const Big& a, const Big& b) {
    Big r;
    f(r.v_, a.v_, b.v_, MPFR_RNDN);
    return r;
  }
  void init() {
    mpfr_custom_init(limbs_, kReferenceBits);
    mpfr_custom_init_set(v_, MPFR_ZERO_KIND, 0, kReferenceBits, limbs_);
  }
  static constexpr std::size_t kLimbs = (kReferenceBits + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS;
  mp_limb_t limbs_[kLimbs];
  mpfr_t v_;
};

inline Big abs(const Big& x) {
  Big r;
  mpfr_abs(r.get(), x.get(), MPFR_RNDN);
  return r;
}
inline Big exp(const Big& x) {
  Big r;
  mpfr_exp(r.get(), x.get(), MPFR_RNDN);
  return r;
}
inline Big sin(const Big& x) {
  Big r;
  mpfr_sin(r.get(), x.get(), MPFR_RNDN);
  return r;
}
inline Big cos(const Big& x) {
  Big r;
  mpfr_cos(r.get(), x.get(), MPFR_RNDN);
  return r;
}
// sin(2 pi x) and cos(2 pi x) for x in turns, exact at quarter turns.
inline Big sin_turns(const Big& x) {
  Big r;
  mpfr_sinu(r.get(), x.get(), 1, MPFR_RNDN);
  return r;
}
inline Big cos_turns(const Big& x) {
  Big r;
  mpfr_cosu(r.get(), x.get(), 1, MPFR_RNDN);
  return r;
}
inline Big pi() {
  Big r;
  mpfr_const_pi(r.get(), MPFR_RNDN);
  return r;
}
inline Big sqrt(const Big& x) {
  Big r;
  mpfr_sqrt(r.get(), x.get(), MPFR_RNDN);
  return r;
}
inline Big pow_int(const Big& x, long n) {
  Big r;
  mpfr_pow_si(r.get(), x.get(), n, MPFR_RNDN);
  return r;
}

// The exact value lies in [lower, upper].
inline bool contains(const RealInterval& x, const Big& v) {
  return mpfr_cmp_d(v.get(), x.lower) >= 0 && mpfr_cmp_d(v.get(), x.upper) <= 0;
}

// A reproducible mix of plain and awkward doubles in [lo, hi]: uniform
// values, values near the ends, and values of widely varied size.
class Inputs {
 public:
  explicit Inputs(std::uint64_t seed) : rng_(seed) {}
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  // Magnitude 2^-e for e in [0, max_exponent], random sign when asked.
  double scaled(int max_exponent, bool sign) {
    const int e = std::uniform_int_distribution<int>(0, max_exponent)(rng_);
    double v = std::ldexp(uniform(0.5, 1.0), -e);
    if (sign && (rng_() & 1) != 0) v = -v;
    return v;
  }
  std::uint64_t bits() { return rng_(); }
  std::size_t index(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }

 private:
  std::mt19937_64 rng_;
};

}  // namespace qz::dsp::testing
