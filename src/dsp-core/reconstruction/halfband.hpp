#pragma once
// The half-band kernels of the decimator's four point stages, by lane
// count: each lane j sums c_k (x[j + k] + x[j + 31 - k]) over the 16
// coefficients in four partial sums (k mod 4), combines them
// ((S0 + S1) + S2) + S3 and adds half its centre. The kernel level picks
// the instruction set (0 portable, 1 AVX, else AVX-512F for 16 and 8
// lanes; AVX for 4 lanes at any non-zero level; 2 lanes always portable);
// every variant gives the same bits, so the level never changes a result.
// The caller passes a level the processor supports (the coefficient
// record's probed kernel kind). Allocation-free.

#include <array>
#include <cstdint>
#include <span>

#include "dsp-core/reconstruction/decimator.hpp"

namespace qz::dsp {

// The 31 + N newest even-position entries in time order and the N centres.
template <std::size_t N>
struct HalfbandWindow {
  std::span<const double> window;
  std::span<const double, N> centre;
};

namespace halfband {

std::array<double, 16> sum16(std::uint8_t level, const DecimatorCoefficients& c, const HalfbandWindow<16>& w) noexcept;
std::array<double, 8> sum8(std::uint8_t level, const DecimatorCoefficients& c, const HalfbandWindow<8>& w) noexcept;
std::array<double, 4> sum4(std::uint8_t level, const DecimatorCoefficients& c, const HalfbandWindow<4>& w) noexcept;
std::array<double, 2> sum2(std::uint8_t level, const DecimatorCoefficients& c, const HalfbandWindow<2>& w) noexcept;

}  // namespace halfband
}  // namespace qz::dsp
