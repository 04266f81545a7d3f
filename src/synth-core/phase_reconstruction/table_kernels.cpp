/*
 * Evaluates a periodic piecewise cubic at 32 phases in scalar code, and routes a call to that loop
 * or to a vector member by kind. sine_table fills the same table layout, so its result can be
 * passed straight to select_kernel.
 */
#include "synth-core/phase_reconstruction/table_kernels.hpp"

#include <cmath>

#include "dsp-core/reconstruction/interpolation.hpp"

namespace qz::synth {

namespace interpolation {

void table_kernel_scalar(std::span<double, kSubSamples> out, const PeriodicTable& table,
                         std::span<const double, kSubSamples> phases) noexcept {
  for (std::size_t j = 0; j < kSubSamples; ++j) {
    const double x = std::isfinite(phases[j]) ? phases[j] : 0.0;
    const double u = x - std::floor(x);
    // Phase -0.25 has floor -1, so u is 0.75 and t is 768: row 768 at fraction 0.
    double t = u * 1024.0;
    // A tiny negative x rounds frac(x) up to 1: that is segment 0.
    if (!(t >= 0.0 && t < 1024.0)) t = 0.0;
    // t lies in [0, 1024) by now, so truncation gives a row from 0 to 1023.
    const auto i = static_cast<std::size_t>(t);
    const double s = t - static_cast<double>(i);
    const auto& c = table[i];
    out[j] = c[0] + s * (c[1] + s * (c[2] + s * c[3]));
  }
}

void select_kernel(std::span<double, kSubSamples> out, std::uint8_t kind, const PeriodicTable& table,
                   std::span<const double, kSubSamples> phases) noexcept {
  switch (kind) {
    case 0: table_kernel_scalar(out, table, phases); break;
    case 1: table_kernel_avx2(out, table, phases); break;
    default: table_kernel_avx512(out, table, phases); break;
  }
}

}  // namespace interpolation

PeriodicTable sine_table() {
  // The packed sine of the reconstruction's tables: the same cubic rows.
  const dsp::SineCubicTable sine = dsp::SineCubicTable::make();
  PeriodicTable t{};
  for (std::size_t i = 0; i < kTableSegments; ++i) t[i] = sine.coefficients[i];
  return t;
}

}  // namespace qz::synth
