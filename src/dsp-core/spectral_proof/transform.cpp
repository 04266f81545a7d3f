/*
 * Runs an in-place radix-2 Fourier transform on complex intervals, without scaling the result. fft
 * checks the size and input, builds the twiddle table, reorders the array by reversed index bits,
 * then merges blocks of doubling length. A false return before the reordering leaves the data as
 * it was; one from the merging stages leaves it partly transformed.
 */
#include "dsp-core/spectral_proof/transform.hpp"

#include <bit>
#include <utility>
#include <vector>

#include "base/check.hpp"
#include "dsp-core/spectral_proof/trig.hpp"

namespace qz::dsp::spectral_proof {

namespace {

std::uint32_t reverse32(std::uint32_t x) noexcept {
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  x = ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
  return __builtin_bswap32(x);
}

bool finite(const ComplexInterval& z) noexcept { return interval::is_finite(z.re) && interval::is_finite(z.im); }

}  // namespace

std::optional<ComplexInterval> twiddle(std::uint64_t k, std::uint64_t n) noexcept {
  const auto sc = trig::enclose_sincos_rational_unsigned(k, n);
  if (!sc) return std::nullopt;
  return ComplexInterval{sc->cosine, sc->sine};
}

bool fft(std::span<ComplexInterval> data, std::uint64_t n) {
  if (n == 0 || !std::has_single_bit(n) || n > kMaxSize) return false;
  QZ_CHECK(data.size() == n, "spectral-proof transform: the array length differs from the transform size");
  for (const auto& z : data) {
    if (!finite(z)) return false;
  }
  // Size 1 has to leave here: bits would be 0, and the 32-bit shift by 32 below is undefined.
  if (n == 1) return true;

  std::vector<ComplexInterval> twiddles;
  twiddles.reserve(n / 2);
  for (std::uint64_t k = 0; k < n / 2; ++k) {
    const auto w = twiddle(k, n);
    if (!w) return false;
    twiddles.push_back(*w);
  }

  const auto bits = static_cast<std::uint32_t>(std::countr_zero(n));
  for (std::uint64_t i = 0; i < n; ++i) {
    // For n = 8, index 1 reverses to 0x80000000 and shifts down by 29 to 4. Swapping only when i <
    // r exchanges each pair once.
    const std::uint64_t r = reverse32(static_cast<std::uint32_t>(i)) >> (32 - bits);
    if (i < r) std::swap(data[i], data[r]);
  }

  using namespace interval;
  for (std::uint64_t c = 2; c <= n; c *= 2) {
    const std::uint64_t half = c / 2;
    // One table serves every stage: for n = 8 and c = 4 the stride is 2, so j = 1 takes
    // twiddles[2].
    const std::uint64_t stride = n / c;
    for (std::uint64_t block = 0; block < n; block += c) {
      for (std::uint64_t j = 0; j < half; ++j) {
        const ComplexInterval& w = twiddles[j * stride];
        ComplexInterval& e = data[block + j];
        ComplexInterval& o = data[block + j + half];
        const ComplexInterval t{sub(mul(w.re, o.re), mul(w.im, o.im)), add(mul(w.re, o.im), mul(w.im, o.re))};
        // e and o refer into data, so both results are formed before either is overwritten.
        const ComplexInterval top{add(e.re, t.re), add(e.im, t.im)};
        const ComplexInterval bottom{sub(e.re, t.re), sub(e.im, t.im)};
        e = top;
        o = bottom;
        if (!finite(top) || !finite(bottom)) return false;
      }
    }
  }
  return true;
}

}  // namespace qz::dsp::spectral_proof
