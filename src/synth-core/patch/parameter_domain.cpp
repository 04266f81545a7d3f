/*
 * Holds a parameter value inside its descriptor's range and maps a parameter of a spectral morph
 * node to its position in that node's list. Both clamp entry points derive bounds from the
 * descriptor and the sample rate, then share one clamp that works in the value's own precision.
 * The position lookup borrows the additive node's layout and opens a gap in it for the morph
 * parameters.
 */
#include <algorithm>
#include <cmath>

#include "base/check.hpp"
#include "synth-core/patch/parameter_catalog.hpp"

namespace qz::synth {
namespace {

constexpr double kNyquistShare = 0.45;
constexpr double kDomainRateRange[2] = {8000.0, 384000.0};
constexpr double kFallbackRate = 48000.0;

struct Bounds {
  double lower;
  double upper;
};

Bounds bounds_of(const ParameterDescriptor& d, double sample_rate) {
  const double guard =
      kNyquistShare *
      (std::isfinite(sample_rate) ? std::clamp(sample_rate, kDomainRateRange[0], kDomainRateRange[1]) : kFallbackRate);
  double upper = d.maximum;
  // NaN needs its own test because it compares false with the guard. At 48000 the guard is 21600,
  // so a maximum of 20000 stands.
  if (d.unit == ParameterUnit::hz && (std::isnan(upper) || upper > guard)) upper = guard;
  QZ_CHECK(d.minimum <= upper, "parameter domain lower bound above its upper bound");
  return {d.minimum, upper};
}

template <class T>
T clamp_in(const ParameterDescriptor& d, T value, Bounds b) {
  // NaN and infinities become the default, which is then clamped too; a finite 1e9 goes to the
  // upper bound instead.
  if (!std::isfinite(value)) value = static_cast<T>(d.default_value);
  value = std::clamp(value, static_cast<T>(b.lower), static_cast<T>(b.upper));
  return d.scale == ParameterScale::stepped ? std::round(value) : value;
}

// The morph parameters sit between the oscillator base and the partials.
constexpr std::size_t kMorphBase = 7;
constexpr std::size_t kMorphParameters = 4;
constexpr std::uint8_t kMaxMorphPartials = 64;

}  // namespace

float ParameterDescriptor::clamp_f32(float value, double sample_rate) const {
  return clamp_in(*this, value, bounds_of(*this, sample_rate));
}

namespace parameter_law {
ParameterValue clamp_to_domain(const ParameterDescriptor& d, ParameterValue value, double sample_rate) {
  const Bounds b = bounds_of(d, sample_rate);
  if (value.precision == Precision::legacy_f32) return ParameterValue::binary32(clamp_in(d, value.as_binary32(), b));
  return ParameterValue::binary64(clamp_in(d, value.as_binary64(), b));
}
}  // namespace parameter_law

namespace spectral_morph {
std::optional<std::size_t> position_of(std::uint8_t partials, ParameterTarget target) {
  // Tested first, since the morph codes return without asking the catalogue.
  if (partials < 1 || partials > kMaxMorphPartials) return std::nullopt;
  switch (target.code) {
    case ParameterCode::morph_position: return kMorphBase + 0;
    case ParameterCode::morph_cv_amount: return kMorphBase + 1;
    case ParameterCode::morph_start: return kMorphBase + 2;
    case ParameterCode::morph_end: return kMorphBase + 3;
    default: break;
  }
  auto p = parameter_catalog::position_of(NodeKind::additive(partials), target.code, target.index);
  if (!p) return std::nullopt;
  // With four partials, partial_attack at index 3 is 54 in the additive list and 58 here.
  return *p < kMorphBase ? *p : *p + kMorphParameters;
}
}  // namespace spectral_morph

}  // namespace qz::synth
