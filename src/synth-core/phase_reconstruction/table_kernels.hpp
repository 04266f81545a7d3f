#pragma once
// The block kernels of a reconstructed source: a periodic cubic table read
// at 32 phases, and the vector members of the 20-node interpolation
// weights. Every member of a family performs the same separate multiplies
// and adds in the same order, so the member a plan chose for its processor
// never changes a bit. Pure; allocation-free; any thread. The vector members
// run only where the processor has their feature.

#include <array>
#include <cstdint>
#include <span>

#include "dsp-core/reconstruction/interpolation.hpp"

namespace qz::synth {

inline constexpr std::size_t kTableSegments = 1024;
inline constexpr std::size_t kSubSamples = 32;

// Segment i covers phases [i, i + 1) / 1024: c0 + s (c1 + s (c2 + s c3)) at
// the segment's own fraction s.
using PeriodicTable = std::array<std::array<double, 4>, kTableSegments>;

namespace interpolation {

// Out of every phase x (a non-finite x reads as 0): the segment of
// frac(x) x 1024 at its fraction.
void table_kernel_scalar(std::span<double, kSubSamples> out, const PeriodicTable& table,
                         std::span<const double, kSubSamples> phases) noexcept;
void table_kernel_avx2(std::span<double, kSubSamples> out, const PeriodicTable& table,
                       std::span<const double, kSubSamples> phases) noexcept;
void table_kernel_avx512(std::span<double, kSubSamples> out, const PeriodicTable& table,
                         std::span<const double, kSubSamples> phases) noexcept;

// Kind 0 the scalar member, 1 the AVX2 one, any other the AVX-512F one.
void select_kernel(std::span<double, kSubSamples> out, std::uint8_t kind, const PeriodicTable& table,
                   std::span<const double, kSubSamples> phases) noexcept;

// The vector members of `component_weights`: AVX2 (4 outputs a step) and
// AVX-512F (8 outputs a step). A component above 2 stops the program.
void component_weights_simd1(const dsp::CardinalWeightTable& table,
                             std::span<const double, dsp::kCardinalNodes * 3> values, std::size_t component,
                             std::span<double, dsp::kCardinalPositions> out) noexcept;
void component_weights_simd2(const dsp::CardinalWeightTable& table,
                             std::span<const double, dsp::kCardinalNodes * 3> values, std::size_t component,
                             std::span<double, dsp::kCardinalPositions> out) noexcept;

}  // namespace interpolation

// The sine of one period as a periodic table (the FM operator's waveform).
PeriodicTable sine_table();

}  // namespace qz::synth
