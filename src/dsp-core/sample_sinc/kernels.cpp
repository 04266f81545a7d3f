/*
 * Picks which compiled set of sinc sums the process runs, joining the CPU probe to a constant
 * table of function pointers. A request names a reduction order and a variant; the variant is
 * checked against the machine first, then the matching table row is copied into a record along
 * with the coefficient table's address. The two shared records take the best variant and are built
 * on first call, then reused.
 */
#include "dsp-core/sample_sinc/kernels.hpp"

#include "platform/cpu/cpu.hpp"

namespace qz::dsp::sample_sinc {

bool SincKernels::usable(SincVariant variant) noexcept {
  switch (variant) {
    case SincVariant::Scalar:
    case SincVariant::Sse2: return true;  // the x86-64 baseline
    case SincVariant::Avx: return cpu::features().avx;
  }
  // Reached only for a value outside the three enumerators.
  return false;
}

namespace {

struct Family {
  SumOneLane one_lane;
  SumFourLanes four_lanes;
  SumEightLanes eight_lanes;
  std::string_view name;
  SumFourWidened four_lanes_widened;
  SumEightWidened eight_lanes_widened;
  WidenSamples widen_samples;
};

#define QZ_SINC_FAMILY(ns, name)                                                                 \
  {                                                                                              \
    ns::sum_one_lane, ns::sum_four_lanes, ns::sum_eight_lanes, name, ns::sum_four_lanes_widened, \
        ns::sum_eight_lanes_widened, ns::widen_samples                                           \
  }

// Rows by SincReduction, columns by SincVariant.
constexpr Family kFamilies[2][3] = {
    {QZ_SINC_FAMILY(ordered::scalar, "scalar"), QZ_SINC_FAMILY(ordered::sse2, "sse2"),
     QZ_SINC_FAMILY(ordered::avx, "avx")},
    {QZ_SINC_FAMILY(balanced::scalar, "scalar-balanced"), QZ_SINC_FAMILY(balanced::sse2, "sse2-balanced"),
     QZ_SINC_FAMILY(balanced::avx, "avx-balanced")},
};

#undef QZ_SINC_FAMILY

}  // namespace

std::optional<SincKernels> SincKernels::for_variant(SincReduction reduction, SincVariant variant) {
  if (!usable(variant)) return std::nullopt;
  // The enumerators' numeric values are the indices, so reordering either enum means reordering
  // the table: Balanced with Avx reads kFamilies[1][2].
  const Family& f = kFamilies[static_cast<std::size_t>(reduction)][static_cast<std::size_t>(variant)];
  return SincKernels{
      &coefficients::table(), f.one_lane,     f.four_lanes, f.eight_lanes, f.name, f.name, f.four_lanes_widened,
      f.eight_lanes_widened,  f.widen_samples};
}

namespace {
// Never yields a variant that usable rejects, so both dereferences below find a value.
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
