/*
 * Runs a vector kernel over whole groups of sections, then lets the scalar retuner finish from the
 * index the kernel returns.
 */
#include "synth-core/kernels/noise/noise_coefficients.hpp"

#include "base/check.hpp"

namespace qz::synth::NoiseCoefficients {

namespace {

template <std::size_t (*Kernel)(const NoiseRetuneContext&, NoisePoles&, NoiseSections&)>
void retune_from_groups(const NoiseRetuneContext& ctx, NoisePoles& poles, NoiseSections& sections,
                        std::uint64_t width) noexcept {
  QZ_CHECK(ctx.count <= kNoiseSections, "noise retuning of %llu sections", static_cast<unsigned long long>(ctx.count));
  // With 13 sections at width 8 the kernel returns 8 and the scalar loop takes 8 to 12; with 32
  // nothing is left and the scalar call is skipped.
  const std::size_t first = ctx.count >= width ? Kernel(ctx, poles, sections) : 0;
  if (first < ctx.count) NoiseRetuner::retune(ctx, poles, sections, first);
}

}  // namespace

void retune_avx2(const NoiseRetuneContext& ctx, NoisePoles& poles, NoiseSections& sections) noexcept {
  retune_from_groups<noise_retune_avx4>(ctx, poles, sections, 4);
}

void retune_avx512(const NoiseRetuneContext& ctx, NoisePoles& poles, NoiseSections& sections) noexcept {
  retune_from_groups<noise_retune_avx512x8>(ctx, poles, sections, 8);
}

}  // namespace qz::synth::NoiseCoefficients
