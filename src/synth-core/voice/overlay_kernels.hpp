#pragma once
// The run kernels of the modulation overlay: one run of consecutive
// binary32 parameters moved by the table values of their expressions,
// clamped into their bounds, the authored value kept where the table value
// is zero. The AVX2 and AVX-512F variants give the scalar kernel's bits;
// the caller has checked the indices and chosen the variant the processor
// offers. Render thread; nothing allocates.

#include <cstddef>
#include <cstdint>

#include "synth-core/voice/overlay.hpp"

namespace qz::synth::overlay_kernels {

void run_scalar(const double* table, const std::uint64_t* expressions, float* parameters, const ParameterBound* bounds,
                std::size_t n) noexcept;
void run_avx2(const double* table, const std::uint64_t* expressions, float* parameters, const ParameterBound* bounds,
              std::size_t n) noexcept;
void run_avx512(const double* table, const std::uint64_t* expressions, float* parameters, const ParameterBound* bounds,
                std::size_t n) noexcept;

}  // namespace qz::synth::overlay_kernels

namespace qz::synth {

struct ModeKernels {
  // One run through the kernel of a kernel mode (ModulationPlans::
  // kernel_mode): 0 the scalar kernel, 1 the AVX2 one, 2 (and any other
  // value) the AVX-512F one, each with the same arguments and bits. The
  // mode comes from the selection, which asks the processor.
  static void dispatch(std::uint8_t mode, const double* table, const std::uint64_t* expressions, float* parameters,
                       const ParameterBound* bounds, std::size_t n) noexcept {
    switch (mode) {
      case 0: return overlay_kernels::run_scalar(table, expressions, parameters, bounds, n);
      case 1: return overlay_kernels::run_avx2(table, expressions, parameters, bounds, n);
      default: return overlay_kernels::run_avx512(table, expressions, parameters, bounds, n);
    }
  }
};

}  // namespace qz::synth
