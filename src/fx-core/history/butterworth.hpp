#pragma once
// Butterworth section sets: the second-order state-variable sections of an
// 8th- and a 12th-order Butterworth response, one cutoff, the pole pairs' Q.
// How a section is run (low-, band- or high-pass) is the caller's choice.

#include <array>

#include "filter-core/num/svf.hpp"

namespace qz::fx::butterworth {

inline constexpr std::array<double, 4> kQ8 = {0.5097955791041592, 0.6013448869350453, 0.8999762231364156,
                                              2.5629154477415055};
inline constexpr std::array<double, 6> kQ12 = {0.5043144802900764, 0.541196100146197,  0.6302362070051323,
                                               0.8213398158522908, 1.3065629648763764, 3.830648787770191};

[[nodiscard]] std::array<filter::SvfCoefficients, 4> sections8(float sample_rate, double cutoff);
[[nodiscard]] std::array<filter::SvfCoefficients, 6> sections12(float sample_rate, double cutoff);

}  // namespace qz::fx::butterworth
