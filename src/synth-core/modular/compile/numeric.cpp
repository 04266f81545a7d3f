#include "synth-core/modular/compile/numeric.hpp"

#include <algorithm>

namespace qz::synth {
namespace {

// Above this magnitude the sum scaled by 2^-512 is a normal number and the
// scaling is exact.
constexpr double kExactScalingFloor = 0x1p-510;

// (s + c) x 2^-512 rounded once to a multiple of 2^-1074, ties to even, for
// |s| <= 2^-510 and a renormalised pair (|c| at most half an ulp of s).
double subnormal_total(double s, double c) noexcept {
  // In units of 2^-1074 the value is (s + c) x 2^562; both scalings are
  // exact and |S| <= 2^52.
  const double big = std::ldexp(s, 562);
  const double small = std::ldexp(c, 562);
  double units = std::nearbyint(big);
  const double rest = big - units;  // exact: |rest| <= 0.5
  if (rest == 0.5 && small > 0) units += 1;
  if (rest == -0.5 && small < 0) units -= 1;
  return std::ldexp(units, -1074);
}

template <class T>
bool same_words(std::span<const T> a, std::span<const T> b) noexcept {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](T x, T y) { return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y); });
}

bool same_word(float a, float b) noexcept { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

}  // namespace

double CompensatedSum::total(CompensatedSum value) noexcept {
  double s = value.sum;
  double c = value.compensation;
  if (c != 0 || std::isnan(c)) {
    const double t = s + c;
    c = (c - (t - s)) + (s - (t - (t - s)));
    s = t;
  }
  if (std::fabs(s) > kExactScalingFloor) return s * 0x1p-512;
  if (!std::isfinite(s) || !std::isfinite(c)) return (s + c) * 0x1p-512;
  return subnormal_total(s, c);
}

bool identical(const SampleSpec& a, const SampleSpec& b) noexcept {
  return a.id == b.id && a.sample_rate == b.sample_rate && same_word(a.root_frequency, b.root_frequency) &&
         a.channels == b.channels && a.edge == b.edge && a.reduction == b.reduction && same_words<float>(a.pcm, b.pcm);
}

bool identical(const SpectrumSpec& a, const SpectrumSpec& b) noexcept {
  return a.id == b.id &&
         std::equal(
             a.frames.begin(), a.frames.end(), b.frames.begin(), b.frames.end(), [](const auto& fa, const auto& fb) {
               return std::equal(
                   fa.begin(), fa.end(), fb.begin(), fb.end(), [](const SpectralPartial& x, const SpectralPartial& y) {
                     return same_word(x.ratio, y.ratio) && same_word(x.level, y.level) && same_word(x.phase, y.phase);
                   });
             });
}

bool identical(const WavetableSpec& a, const WavetableSpec& b) noexcept {
  return a.id == b.id && std::equal(a.frames.begin(), a.frames.end(), b.frames.begin(), b.frames.end(),
                                    [](const auto& fa, const auto& fb) { return same_words<float>(fa, fb); });
}

}  // namespace qz::synth
