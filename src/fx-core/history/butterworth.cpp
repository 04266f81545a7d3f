/*
 * Builds a set by making one coefficient object per Q, then giving each the shared cutoff and its
 * own Q, so the sections come out in the order of the Q table.
 */
#include "fx-core/history/butterworth.hpp"

#include <cstddef>

namespace qz::fx::butterworth {

namespace {

template <std::size_t N>
std::array<filter::SvfCoefficients, N> sections(float sample_rate, double cutoff, const std::array<double, N>& qs) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    // The index only repeats the constructor once per section.
    std::array<filter::SvfCoefficients, N> out{((void)I, filter::SvfCoefficients(sample_rate))...};
    (out[I].set_cutoff_q(cutoff, qs[I]), ...);
    return out;
  }
  (std::make_index_sequence<N>{});
}

}  // namespace

std::array<filter::SvfCoefficients, 4> sections8(float sample_rate, double cutoff) {
  return sections(sample_rate, cutoff, kQ8);
}

std::array<filter::SvfCoefficients, 6> sections12(float sample_rate, double cutoff) {
  return sections(sample_rate, cutoff, kQ12);
}

}  // namespace qz::fx::butterworth
