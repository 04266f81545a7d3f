#pragma once
// The parameter catalogue: every node kind's fixed, ordered list of
// parameters with their labels, ranges, defaults, units, scales and
// smoothing times. The compiler refuses parameters a node does not have and
// values outside their range, lays out parameter slots in catalogue order
// and fills unset parameters with their defaults.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "synth-core/patch/node_kind.hpp"
#include "synth-core/patch/parameter.hpp"
#include "synth-core/patch/parameter_values.hpp"

namespace qz::synth {

enum class ParameterUnit : std::uint8_t {
  hz,
  ms,
  semitones,
  cents,
  plain,  // ratios, levels, mixes, curvatures and other dimensionless values
  cycles,
  index,  // phase-modulation index
  choice,
  db,
  db_per_octave,
  q,
  per_second,
};

enum class ParameterScale : std::uint8_t {
  linear,
  positive,  // strictly positive and spanning decades: cutoffs, Q, time constants
  stepped,   // whole numbers only
};

struct ParameterDescriptor {
  std::string_view label;
  float minimum = 0;
  float maximum = 0;
  float default_value = 0;
  float smoothing = 0;  // ms of the render-time smoother; 0 for none
  ParameterCode code = ParameterCode::ratio;
  std::uint8_t index = 0;  // item of an indexed code, from 0
  ParameterUnit unit = ParameterUnit::plain;
  ParameterScale scale = ParameterScale::linear;

  ParameterTarget target() const noexcept { return ParameterTarget{code, index}; }
  // The domain rule (parameter_law::clamp_to_domain) for a binary32 value.
  float clamp_f32(float value, double sample_rate) const;
};

namespace parameter_catalog {

// Position of the first row with this code (and, for indexed codes, this
// index; other codes ignore it).
[[nodiscard]] std::optional<std::size_t> position_of(const NodeKind& kind, ParameterCode code, std::uint8_t index);
const ParameterDescriptor* descriptor_for(const NodeKind& kind, ParameterCode code, std::uint8_t index);

// The compiler's value check of a stored parameter: a known parameter, a
// finite value within minimum ..= maximum (at the stored precision) and a
// whole number when stepped.
bool accepts(const ParameterDescriptor& descriptor, ParameterValue value) noexcept;

}  // namespace parameter_catalog

namespace parameter_law {
// Hertz parameters capped at 0.45 x the sample rate (held to 8000..=384000;
// 48000 when not finite); a non-finite value becomes the default; clamped
// in the value's own precision; stepped parameters rounded, halves away
// from zero.
ParameterValue clamp_to_domain(const ParameterDescriptor& descriptor, ParameterValue value, double sample_rate);
}  // namespace parameter_law

namespace spectral_morph {
// A SpectralMorph's parameter list: the 7 oscillator base parameters, the 4
// morph parameters, then 14 per partial; none outside 1..=64 partials.
[[nodiscard]] std::optional<std::size_t> position_of(std::uint8_t partials, ParameterTarget target);
}  // namespace spectral_morph

}  // namespace qz::synth
