#pragma once
// The step of the piano's binary64 sine rotators on four phasors at a time,
// shared by the vector variants of the render and by the benchmark that
// measures them against this arithmetic alone. The scalar reference in
// modal_render.cpp spells the same operations out one partial at a time.
//
// Fused is for targets with FMA only: the magnitude correction
// (3 - x) * 0.5 then becomes one fused 1.5 - x * 0.5. Both give the same
// bits: halving is exact for every binary64 x (3 - x rounded is 0 or at
// least 2^-51 in magnitude, far above the subnormal range where halving
// would round), so (3 - x) rounded and then halved equals (3 - x) / 2
// rounded once. One operation and its latency leave each rotator's chain.

namespace qz::synth::rotator {

using D4 = double __attribute__((vector_size(32)));

// One frame's advance of the phasors (s, c) by the rotation (rs, rc), held
// at unit magnitude by the first-order correction (3 - x) * 0.5 of their
// squared magnitude x.
template <bool Fused>
[[gnu::always_inline]] inline void advance(D4& s, D4& c, const D4& rs, const D4& rc) noexcept {
  const D4 ns = s * rc + c * rs;
  const D4 nc = c * rc - s * rs;
  D4 m = ns * ns + nc * nc;
  if constexpr (Fused) {
    // One vector instruction, whatever the target these templates are
    // compiled for; they are instantiated Fused only inside FMA variants.
    // GCC has no target-neutral vector FMA and names no FMA intrinsic
    // outside an FMA target (lane-by-lane fma changed its unrolling of the
    // loops around), hence the instruction itself.
#if defined(__clang__)
    m = __builtin_elementwise_fma(m, D4{} - 0.5, D4{} + 1.5);
#else
    asm("vfnmadd213pd %[three_halves], %[half], %[m]"
        : [m] "+v"(m)
        : [half] "v"(D4{} + 0.5), [three_halves] "v"(D4{} + 1.5));
#endif
  } else {
    m = (3.0 - m) * 0.5;
  }
  s = ns * m;
  c = nc * m;
}

}  // namespace qz::synth::rotator
