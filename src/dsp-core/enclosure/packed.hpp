#pragma once
// Packed interval kernels: arrays of RealInterval coefficients combined with
// one interval or point argument, element by element, rounding outward. Each
// kernel has a scalar reference and a four-lane AVX2 form that leaves exactly
// the same bits in the accumulators for every input (blocks whose inputs or
// results are not finite and ordered are recomputed by the scalar form), so
// that certified results never depend on the machine. The level is probed
// once through the platform CPU probe; callers keep it with their prepared
// data and pass a vector flag, which must be false without AVX2.
//
// Element i runs over the shortest of the arrays given. Pure; any thread.

#include <cstdint>
#include <span>

#include "dsp-core/interval/real_interval.hpp"

namespace qz::dsp {

struct SimdLevel {
  // 0 baseline, 1 AVX usable, 2 AVX2 and AVX-512F usable.
  std::uint8_t level = 0;

  static SimdLevel detect() noexcept;
  friend bool operator==(const SimdLevel&, const SimdLevel&) = default;
};

namespace packed {

// True where the AVX2 kernels may run.
bool vector_available() noexcept;

// acc[i] := acc[i] + X c[i]
void accumulate_scalar(const RealInterval& x, std::span<const RealInterval> c, std::span<RealInterval> acc) noexcept;
void accumulate_avx2(const RealInterval& x, std::span<const RealInterval> c, std::span<RealInterval> acc) noexcept;

// acc[i] := acc[i] X + c[i]
void horner_step(const RealInterval& x, std::span<const RealInterval> c, std::span<RealInterval> acc) noexcept;
void horner_step_avx2(const RealInterval& x, std::span<const RealInterval> c, std::span<RealInterval> acc) noexcept;

// acc[i] := acc[i] X[i] + c[i]
void horner_lanes(std::span<const RealInterval> x, std::span<const RealInterval> c,
                  std::span<RealInterval> acc) noexcept;
void horner_lanes_avx2(std::span<const RealInterval> x, std::span<const RealInterval> c,
                       std::span<RealInterval> acc) noexcept;

// acc[i] := acc[i] + x (first[i] + second[i])
void symmetric_accumulate(double x, std::span<const RealInterval> first, std::span<const RealInterval> second,
                          std::span<RealInterval> acc) noexcept;
void symmetric_accumulate_avx2(double x, std::span<const RealInterval> first, std::span<const RealInterval> second,
                               std::span<RealInterval> acc) noexcept;

// Entry points. A length mismatch stops the program.
void evaluate(bool vector, const RealInterval& x, std::span<const RealInterval> c, std::span<RealInterval> acc);
void horner_dispatch(bool vector, const RealInterval& x, std::span<const RealInterval> c, std::span<RealInterval> acc);
void evaluate_symmetric(bool vector, const RealInterval& x, std::span<const RealInterval> c,
                        std::span<RealInterval> acc);
void evaluate_symmetric_at(bool vector, double x, std::span<const RealInterval> first,
                           std::span<const RealInterval> second, std::span<RealInterval> acc) noexcept;

}  // namespace packed
}  // namespace qz::dsp
