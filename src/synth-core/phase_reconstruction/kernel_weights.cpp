/*
 * Chooses a kernel by processor features and applies the weight table to one component of node
 * values stored in interleaved triples. The kind is an argument, so detection need not be repeated
 * for each call.
 */
#include "synth-core/phase_reconstruction/kernel_weights.hpp"

#include "base/check.hpp"
#include "platform/cpu/cpu.hpp"
#include "synth-core/phase_reconstruction/table_kernels.hpp"

namespace qz::synth::interpolation {

std::uint8_t detect_kernel() noexcept {
  const auto& f = cpu::features();
  // Tested first because processors with AVX-512F report AVX as well.
  if (f.avx512f) return 2;
  if (f.avx) return 1;
  return 0;
}

void component_weights(std::uint8_t kind, const dsp::CardinalWeightTable& table,
                       std::span<const double, dsp::kCardinalNodes * 3> values, std::size_t component,
                       std::span<double, dsp::kCardinalPositions> out) noexcept {
  // With 20 nodes the largest index read below is 2 + 3 * 19 = 59, the last of the 60 values.
  QZ_CHECK(component <= 2, "complete reconstruction component");
  // The wide members keep these separate products, sums and order lane by
  // lane, so every kind gives these bits.
  if (kind == 2) return component_weights_simd2(table, values, component, out);
  if (kind == 1) return component_weights_simd1(table, values, component, out);
  // Cleared first because the loop accumulates into out.
  for (double& w : out) w = 0.0;
  for (std::size_t i = 0; i < dsp::kCardinalNodes; ++i) {
    const double v = values[component + 3 * i];
    for (std::size_t j = 0; j < dsp::kCardinalPositions; ++j) out[j] = table.weights[i][j] * v + out[j];
  }
}

}  // namespace qz::synth::interpolation
