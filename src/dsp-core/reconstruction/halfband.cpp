/*
 * Turns a kernel level and a lane count into one call of a decimator kernel. The four public
 * functions differ in the block kernel they choose, and a shared template checks the window
 * length, runs the kernel and returns the lanes by value.
 */
#include "dsp-core/reconstruction/halfband.hpp"

#include "base/check.hpp"

namespace qz::dsp::halfband {

namespace {

using Kernel = void (*)(const DecimatorCoefficients&, const double*, const double*, double*) noexcept;

// N must equal the number of outputs the chosen kernel writes, since the kernel gets bare pointers
// and no length. A null kernel selects the portable sum, which takes its count from out.
template <std::size_t N>
std::array<double, N> run(Kernel wide, const DecimatorCoefficients& c, const HalfbandWindow<N>& w) noexcept {
  // A longer window passes, but the kernels start at its first value and ignore the surplus at the
  // end.
  QZ_CHECK(w.window.size() >= 31 + N, "half-band window of %zu values for %zu lanes", w.window.size(), N);
  std::array<double, N> out{};
  if (wide != nullptr) {
    wide(c, w.window.data(), w.centre.data(), out.data());
  } else {
    Decimator::halfband_sum_scalar(c, w.window.data(), w.centre.data(), out);
  }
  return out;
}

}  // namespace

std::array<double, 16> sum16(std::uint8_t level, const DecimatorCoefficients& c, const HalfbandWindow<16>& w) noexcept {
  const Kernel k =
      level == 0 ? nullptr : (level == 1 ? Decimator::fir_sum_wide_long : Decimator::halfband_sum_wide_long);
  return run<16>(k, c, w);
}

std::array<double, 8> sum8(std::uint8_t level, const DecimatorCoefficients& c, const HalfbandWindow<8>& w) noexcept {
  const Kernel k = level == 0 ? nullptr : (level == 1 ? Decimator::fir_sum_wide_seven : Decimator::halfband_sum_wide);
  return run<8>(k, c, w);
}

std::array<double, 4> sum4(std::uint8_t level, const DecimatorCoefficients& c, const HalfbandWindow<4>& w) noexcept {
  return run<4>(level == 0 ? nullptr : Decimator::fir_sum_wide, c, w);
}

std::array<double, 2> sum2(std::uint8_t, const DecimatorCoefficients& c, const HalfbandWindow<2>& w) noexcept {
  return run<2>(nullptr, c, w);
}

}  // namespace qz::dsp::halfband
