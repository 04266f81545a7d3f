#pragma once
// The spectral-proof transform: an in-place radix-2 DFT on complex
// intervals, every operation rounded outward, so that each output encloses
// the exact transform of any inputs inside the input intervals. It uses the
// positive exponent and no scaling (it rebuilds samples from enclosed
// harmonic coefficients). Not on the audio path; at most 65,536 points.

#include <cstdint>
#include <optional>
#include <span>

#include "dsp-core/interval/real_interval.hpp"

namespace qz::dsp {

struct ComplexInterval {
  RealInterval re;
  RealInterval im;
};

namespace spectral_proof {

inline constexpr std::uint64_t kMaxSize = 65536;

// Encloses cos(2 pi k / n) + i sin(2 pi k / n); exact where 4k/n is an
// integer. None for n = 0 or when the enclosure fails.
[[nodiscard]] std::optional<ComplexInterval> twiddle(std::uint64_t k, std::uint64_t n) noexcept;

// X[m] = sum_j x[j] exp(+2 pi i j m / n), enclosed. False when n is not a
// power of two in 1 to 65536, an input bound is not finite or a twiddle fails
// (the data then is unchanged), or when a butterfly bound becomes infinite
// (the data then holds partial results and must not be used). `data` must
// hold exactly n values (a range failure otherwise).
bool fft(std::span<ComplexInterval> data, std::uint64_t n);

}  // namespace spectral_proof
}  // namespace qz::dsp
