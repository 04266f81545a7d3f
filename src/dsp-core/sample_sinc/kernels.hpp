#pragma once
// The selected kernel sets of the windowed-sinc reader. Two process-wide
// records exist, one per reduction order, each chosen once from the CPU
// probe on first use and read-only afterwards. Callers hold the record they
// read with; SincKernels::for_variant builds a record for one named variant
// (tests force every variant the machine offers through it).
//
// This build has scalar, SSE2 and AVX variants. On a machine with AVX-512F
// the AVX variants serve (they give the same bits within each order).

#include <cstdint>
#include <optional>
#include <string_view>

#include "dsp-core/sample_sinc/coefficients.hpp"
#include "dsp-core/sample_sinc/sum.hpp"

namespace qz::dsp::sample_sinc {

enum class SincVariant : std::uint8_t { Scalar, Sse2, Avx };
enum class SincReduction : std::uint8_t { Ordered, Balanced };

struct SincKernels {
  const SincTable* table = nullptr;
  SumOneLane one_lane = nullptr;
  SumFourLanes four_lanes = nullptr;
  SumEightLanes eight_lanes = nullptr;
  std::string_view kernel_name;
  std::string_view wide_kernel_name;
  SumFourWidened four_lanes_widened = nullptr;
  SumEightWidened eight_lanes_widened = nullptr;
  WidenSamples widen_samples = nullptr;

  static const SincKernels& ordered();
  static const SincKernels& balanced();

  // Whether this machine can run a variant (AVX needs the AVX feature itself).
  static bool usable(SincVariant variant) noexcept;
  // The kernel set of one variant, or none when the machine cannot run it.
  [[nodiscard]] static std::optional<SincKernels> for_variant(SincReduction reduction, SincVariant variant);
};

}  // namespace qz::dsp::sample_sinc
