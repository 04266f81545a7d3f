#pragma once
// The entry points of the vectorised noise retune: they take 4 (AVX) or 8
// (AVX-512F) sections a step while that many remain and hand the rest to
// the scalar retuner; a filter with too few sections goes to the scalar
// retuner whole. Every route gives the scalar bits, so a filter's
// coefficients do not depend on the processor. Callable only where the
// processor has the feature; allocation-free.

#include "synth-core/kernels/noise/noise_shaper.hpp"

namespace qz::synth::NoiseCoefficients {

void retune_avx2(const NoiseRetuneContext& context, NoisePoles& poles, NoiseSections& sections) noexcept;
void retune_avx512(const NoiseRetuneContext& context, NoisePoles& poles, NoiseSections& sections) noexcept;

}  // namespace qz::synth::NoiseCoefficients
