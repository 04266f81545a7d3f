/*
 * Fits a parameter's range to a sample rate and clamps requested values into it. for_sample_rate
 * changes a copy and leaves the original as it was; resolve calls it first, so a refused rate is
 * reported before a non-finite request.
 */
#include "fx-core/graph/document/parameter_domain.hpp"

#include <algorithm>
#include <cmath>
#include <span>

namespace qz::fx {
namespace {

// Cutoffs whose maximum is capped at a fraction of the sample rate.
constexpr ParameterName kCutoffs[] = {
    ParameterName::frequency,
    ParameterName::damping_hz,
    ParameterName::low_cut_hz,
    ParameterName::high_cut_hz,
    ParameterName::low_crossover_hz,
    ParameterName::high_crossover_hz,
    ParameterName::octave_wet_cutoff_hz,
    ParameterName::side_shelf_hz,
};
constexpr ParameterName kResonanceCutoffs[] = {ParameterName::resonance_low_hz, ParameterName::resonance_high_hz};

bool among(std::span<const ParameterName> names, ParameterName name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

Result<ParameterDomain, EffectGraphError> ParameterDomain::for_sample_rate(float sample_rate) const {
  if (!(std::isfinite(sample_rate) && sample_rate >= kMinSampleRate && sample_rate <= kMaxSampleRate)) {
    return std::unexpected(EffectGraphError::sample_rate());
  }
  const double rate = sample_rate;
  ParameterDomain adapted = *this;
  const auto cap = [&](double fraction) {
    const double limit = fraction * rate;
    // std::min(NaN, limit) would return the NaN, so a NaN maximum is replaced by the limit
    // explicitly.
    adapted.maximum = std::isnan(maximum) ? limit : std::min(maximum, limit);
  };
  if (among(kCutoffs, name)) cap(kCutoffCap);
  if (among(kResonanceCutoffs, name)) cap(kResonanceCap);
  // One sample in milliseconds: 1000 / 48000 is about 0.0208.
  if (name == ParameterName::delay_ms) adapted.minimum = 1000.0 / rate;
  // Must come before the clamp, whose behaviour is undefined when the minimum exceeds the maximum.
  // A cutoff starting at 5000 is refused at 8 kHz, where the cap is 3600.
  if (!std::isfinite(adapted.maximum) || adapted.maximum < adapted.minimum) {
    return std::unexpected(EffectGraphError::invalid("invalid physical parameter range"));
  }
  adapted.default_value = std::clamp(adapted.default_value, adapted.minimum, adapted.maximum);
  return adapted;
}

Result<ResolvedParameter, EffectGraphError> ParameterDomain::resolve(std::uint32_t node, ParameterName parameter,
                                                                     double requested, float sample_rate) const {
  auto adapted = for_sample_rate(sample_rate);
  if (!adapted) return std::unexpected(std::move(adapted.error()));
  if (!std::isfinite(requested)) {
    return std::unexpected(EffectGraphError::invalid("non-finite physical effect parameter"));
  }
  double value = std::clamp(requested, adapted->minimum, adapted->maximum);
  // Rounding follows the clamp, so integer entries need whole bounds for the result to stay inside
  // them.
  if (integer) value = std::round(value);
  return ResolvedParameter{adapted->minimum, adapted->maximum, requested, value, node, parameter, *this, sample_rate};
}

}  // namespace qz::fx
