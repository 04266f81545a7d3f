#include "dsp-core/sample_sinc/kernels.hpp"

#include "platform/cpu/cpu.hpp"

namespace qz::dsp::sample_sinc {

bool SincKernels::usable(SincVariant variant) noexcept {
  switch (variant) {
    case SincVariant::Scalar:
    case SincVariant::Sse2: return true;  // the x86-64 baseline
    case SincVariant::Avx: return cpu::features().avx;
  }
  return false;
}

std::optional<SincKernels> SincKernels::for_variant(SincReduction reduction, SincVariant variant) {
  if (!usable(variant)) return std::nullopt;
  SincKernels k;
  k.table = &coefficients::table();
  switch (reduction) {
    case SincReduction::Ordered:
      switch (variant) {
        case SincVariant::Scalar:
          k.one_lane = ordered::scalar::sum_one_lane;
          k.four_lanes = ordered::scalar::sum_four_lanes;
          k.eight_lanes = ordered::scalar::sum_eight_lanes;
          k.kernel_name = k.wide_kernel_name = "scalar";
          break;
        case SincVariant::Sse2:
          k.one_lane = ordered::sse2::sum_one_lane;
          k.four_lanes = ordered::sse2::sum_four_lanes;
          k.eight_lanes = ordered::sse2::sum_eight_lanes;
          k.kernel_name = k.wide_kernel_name = "sse2";
          break;
        case SincVariant::Avx:
          k.one_lane = ordered::avx::sum_one_lane;
          k.four_lanes = ordered::avx::sum_four_lanes;
          k.eight_lanes = ordered::avx::sum_eight_lanes;
          k.kernel_name = k.wide_kernel_name = "avx";
          break;
      }
      break;
    case SincReduction::Balanced:
      switch (variant) {
        case SincVariant::Scalar:
          k.one_lane = balanced::scalar::sum_one_lane;
          k.four_lanes = balanced::scalar::sum_four_lanes;
          k.eight_lanes = balanced::scalar::sum_eight_lanes;
          k.kernel_name = k.wide_kernel_name = "scalar-balanced";
          break;
        case SincVariant::Sse2:
          k.one_lane = balanced::sse2::sum_one_lane;
          k.four_lanes = balanced::sse2::sum_four_lanes;
          k.eight_lanes = balanced::sse2::sum_eight_lanes;
          k.kernel_name = k.wide_kernel_name = "sse2-balanced";
          break;
        case SincVariant::Avx:
          k.one_lane = balanced::avx::sum_one_lane;
          k.four_lanes = balanced::avx::sum_four_lanes;
          k.eight_lanes = balanced::avx::sum_eight_lanes;
          k.kernel_name = k.wide_kernel_name = "avx-balanced";
          break;
      }
      break;
  }
  return k;
}

namespace {
SincVariant best_variant() { return SincKernels::usable(SincVariant::Avx) ? SincVariant::Avx : SincVariant::Sse2; }
}  // namespace

const SincKernels& SincKernels::ordered() {
  static const SincKernels instance = *for_variant(SincReduction::Ordered, best_variant());
  return instance;
}

const SincKernels& SincKernels::balanced() {
  static const SincKernels instance = *for_variant(SincReduction::Balanced, best_variant());
  return instance;
}

}  // namespace qz::dsp::sample_sinc
