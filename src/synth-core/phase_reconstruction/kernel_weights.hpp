#pragma once
// The interpolation weights of the reconstruction's 20-node stencil: one
// component's values at the 32 sub-positions of the central interval, from
// the cardinal weight table built with the program's resources. Pure;
// allocation-free; any thread.

#include <cstdint>
#include <span>

#include "dsp-core/reconstruction/interpolation.hpp"

namespace qz::synth::interpolation {

// 2 with AVX-512F, else 1 with AVX, else 0.
std::uint8_t detect_kernel() noexcept;

// out[j] = sum over node i of table[i][j] * values[c + 3 i], nodes in order.
// A component above 2 stops the program.
void component_weights(std::uint8_t kind, const dsp::CardinalWeightTable& table,
                       std::span<const double, dsp::kCardinalNodes * 3> values, std::size_t component,
                       std::span<double, dsp::kCardinalPositions> out) noexcept;

}  // namespace qz::synth::interpolation
