#pragma once
// Binary64 sine and cosine for the oscillators' partials, at most 1 ulp from
// the exact value, in members that give the same bits: a scalar one, an
// AVX2+FMA one taking four arguments per vector and an AVX-512F one taking
// eight. All run the same operations (every multiply-add fused explicitly), so a render's bits do
// not depend on the processor; the runs below use the best member this
// machine has, chosen once per process.
//
// Arguments up to kSineReductionBound in magnitude are reduced by pi/2 in
// three parts (Cody-Waite, the remainder carried as a head and a tail);
// larger, infinite or NaN arguments take the library's `std::sin` and
// `std::cos` in both members. sin(+-0) is +-0, cos(0) is 1, infinities and
// NaN give NaN. Nothing here allocates, locks or waits.

#include <cstdint>
#include <span>

namespace qz::filter::elementary {

// 2^20 radians: far past what 2 pi times a phase plus a phase modulation
// reaches, and well inside the range where the three-part reduction keeps
// the remainder's relative error under 2^-80.
inline constexpr double kSineReductionBound = 0x1p20;

struct SineCosine {
  double sine = 0.0;
  double cosine = 1.0;
};

// One argument at a time: the scalar member, compiled for the baseline and
// once more with FMA as an instruction (the same bits), the best one taken.
[[nodiscard]] double sine(double x) noexcept;
[[nodiscard]] double cosine(double x) noexcept;
[[nodiscard]] SineCosine sine_cosine(double x) noexcept;

enum class SineKernel : std::uint8_t {
  scalar,  // the baseline build, any x86-64
  avx2,    // four lanes, AVX2 with FMA
  avx512,  // eight lanes, AVX-512F with AVX2 and FMA
};

// The best member this machine runs (AVX2 when the probe reports AVX2 and
// FMA, AVX-512F when it reports that too).
[[nodiscard]] SineKernel best_sine_kernel() noexcept;

// out[i] = sine(x[i]) (and cosine), bit for bit, for every i; the spans have
// one length (checked). `x` may be `out` itself. The forms without a kernel
// take the best one.
void sine_run(std::span<const double> x, std::span<double> out) noexcept;
void sine_cosine_run(std::span<const double> x, std::span<double> sines, std::span<double> cosines) noexcept;
void sine_run(SineKernel kernel, std::span<const double> x, std::span<double> out) noexcept;
void sine_cosine_run(SineKernel kernel, std::span<const double> x, std::span<double> sines,
                     std::span<double> cosines) noexcept;

// sine_run for arguments the caller knows to lie within
// kSineReductionBound in magnitude (none infinite or NaN): the same bits,
// without the test of each vector for an argument the scalar member must
// take. An argument past the bound gives an unspecified value there (no
// fault). The AVX2 member takes whole runs (eight or more, a multiple of
// four) so; the others, and the AVX2 member's other runs, run as sine_run.
void sine_run_within(std::span<const double> x, std::span<double> out) noexcept;
void sine_run_within(SineKernel kernel, std::span<const double> x, std::span<double> out) noexcept;

}  // namespace qz::filter::elementary
