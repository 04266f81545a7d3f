#pragma once
// Binary64 exp, expm1 and tanh of our own, within 1 ulp, with a scalar member
// and a four-lane AVX2+FMA member that give the same bits for every argument
// (the same operations in the same order, every multiply-add an explicit
// fused one in both). The library's functions differ between libraries and
// cannot be computed four at a time; a filter whose output bits are pinned
// needs both properties.
//
// All three share one reduction: x = k ln 2 + r with |r| <= ln 2 / 2, and
// expm1 r in double-double from a degree-14 Taylor polynomial (evaluated by
// Estrin's scheme, for a short chain of dependent operations). The ladder's
// saturator needs tanh v and exp(-2|v|) of the same node, so `tanh_decay`
// gives both from one reduction (each with the bits of its own function).
//
// Special values follow the C library: exp(-inf) = 0, exp(+inf) = +inf,
// expm1(-inf) = -1, tanh(+-inf) = +-1, signed zeros kept by expm1 and tanh,
// a NaN argument returned quieted. Nothing allocates; any thread may call.

#include <array>

namespace qz::filter::elementary {

double exp(double x) noexcept;
double expm1(double x) noexcept;
double tanh(double x) noexcept;

struct TanhDecay {
  double tanh;   // tanh v
  double decay;  // exp(-2|v|)
};
TanhDecay tanh_decay(double v) noexcept;

// Four lanes, each lane the scalar function's bits.
using Lanes = std::array<double, 4>;

// Scalar member.
Lanes exp_lanes(const Lanes& x) noexcept;
Lanes expm1_lanes(const Lanes& x) noexcept;
Lanes tanh_lanes(const Lanes& x) noexcept;
void tanh_decay_lanes(const Lanes& v, Lanes& tanh, Lanes& decay) noexcept;

// AVX2+FMA member: call only when the processor has both
// (`cpu::features().avx2 && cpu::features().fma`), as the ladder's solve
// chooses its entry once when the filter is made.
Lanes exp_lanes_avx2(const Lanes& x) noexcept;
Lanes expm1_lanes_avx2(const Lanes& x) noexcept;
Lanes tanh_lanes_avx2(const Lanes& x) noexcept;
void tanh_decay_lanes_avx2(const Lanes& v, Lanes& tanh, Lanes& decay) noexcept;

}  // namespace qz::filter::elementary
