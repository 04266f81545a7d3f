#pragma once
// The physical domain of one parameter in one node kind (one entry of a
// kind's catalogue), and its adaptation and resolution for a sample rate:
// cutoffs are capped below the rate's Nyquist region, a delay cannot be
// shorter than one sample, and a requested value is clamped into what is
// left (never refused; validation has refused values outside the catalogue
// domain before).

#include <cstdint>
#include <string_view>

#include "base/result.hpp"
#include "fx-core/graph/document/parameter_name.hpp"
#include "fx-core/graph/error.hpp"

namespace qz::fx {

// Sample rates an effect graph is built for, inclusive.
inline constexpr float kMinSampleRate = 8000.0f;
inline constexpr float kMaxSampleRate = 384000.0f;
// Caps of cutoff maxima as fractions of the sample rate.
inline constexpr double kCutoffCap = 0.45;
inline constexpr double kResonanceCap = 0.42;

struct ResolvedParameter;

struct ParameterDomain {
  std::string_view label;  // static display texts, never copied
  std::string_view unit;   // may be empty
  double minimum = 0.0;
  double maximum = 0.0;
  double default_value = 0.0;  // taken when the node's map has no entry
  double smoothing_ms = 0.0;   // runtime smoother time constant; 0 = at once
  ParameterName name{};
  bool integer = false;  // the value must be whole

  // The domain at a sample rate: the rate must be finite and within
  // kMinSampleRate..=kMaxSampleRate (SampleRate); cutoff maxima are capped,
  // the delay minimum becomes one sample, the default is clamped.
  [[nodiscard]] Result<ParameterDomain, EffectGraphError> for_sample_rate(float sample_rate) const;

  // The value a processor uses for `requested` (authored or default):
  // clamped into the adapted domain and, for integer entries, rounded half
  // away from zero. A non-finite request is Invalid.
  [[nodiscard]] Result<ResolvedParameter, EffectGraphError> resolve(std::uint32_t node, ParameterName parameter,
                                                                    double requested, float sample_rate) const;

  friend bool operator==(const ParameterDomain&, const ParameterDomain&) = default;
};

struct ResolvedParameter {
  double minimum = 0.0;  // the adapted domain
  double maximum = 0.0;
  double requested = 0.0;
  double value = 0.0;
  std::uint32_t node = 0;
  ParameterName name{};
  ParameterDomain domain;  // as given, not adapted
  float sample_rate = 0.0f;

  friend bool operator==(const ResolvedParameter&, const ResolvedParameter&) = default;
};

}  // namespace qz::fx
