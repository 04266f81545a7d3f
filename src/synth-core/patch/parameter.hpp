#pragma once
// The parameter vocabulary of the modular synthesizer: 213 codes in a fixed
// order, 171 scalar and 42 indexed (partials, unison voices, segments,
// channels, stages, trigger lanes, capture channels). The code order is the
// sort order of a node's parameter map and so the order in which maps are
// written; the names are the keys of those maps.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"

namespace qz::synth {

enum class ParameterCode : std::uint8_t {
  ratio,
  coarse,
  fine,
  level,
  pulse_width,
  position,
  phase_mod_depth,
  phase,
  retrigger,
  rate,
  offset,
  attack,
  decay,
  sustain,
  release,
  cutoff,
  resonance,
  feedback,
  damping,
  resonance_decay,
  key_tracking,
  drive,
  saturation,
  passband_compensation,
  slope,
  output_gain,
  input_gain,
  lowpass_gain,
  bandpass_gain,
  highpass_gain,
  quality,
  spacing,
  mix,
  low_cutoff,
  high_cutoff,
  band01,
  band02,
  band03,
  band04,
  band05,
  band06,
  band07,
  band08,
  band09,
  band10,
  band11,
  band12,
  band13,
  band14,
  center01,
  center02,
  center03,
  center04,
  center05,
  center06,
  center07,
  center08,
  center09,
  center10,
  center11,
  center12,
  gain1,
  gain2,
  gain3,
  gain4,
  gain,
  bias,
  curve,
  scale,
  value,
  pan,
  length,
  duty,
  step01,
  step02,
  step03,
  step04,
  step05,
  step06,
  step07,
  step08,
  step09,
  step10,
  step11,
  step12,
  step13,
  step14,
  step15,
  step16,
  step17,
  step18,
  step19,
  step20,
  step21,
  step22,
  step23,
  step24,
  step25,
  step26,
  step27,
  step28,
  step29,
  step30,
  step31,
  step32,
  delay,
  hold,
  attack_curve,
  decay_curve,
  release_curve,
  morph_position,
  morph_cv_amount,
  morph_start,
  morph_end,
  speed,
  sample_start,
  sample_end,
  sample_offset,
  loop_mode,
  crossfade,
  crossfade_curve,
  freeze,
  position_cv_amount,
  grain_size,
  grain_position_spread,
  grain_pitch_spread,
  grain_pan_spread,
  grain_gain_spread,
  grain_size_spread,
  grain_timing_spread,
  grain_reverse_chance,
  grain_window_shape,
  grain_window_width,
  grain_window_skew,
  grain_boundary_mode,
  random_seed,
  scan_rate,
  unison_detune,
  unison_spread,
  unison_phase_spread,
  unison_normalization,
  rise_time,
  fall_time,
  rise_rate,
  fall_rate,
  initial_value,
  reference_frequency,
  time_scale,
  loop_start,
  loop_end,
  sustain_point,
  release_start,
  initial_step,
  direction,
  threshold,
  hysteresis,
  offset1,
  offset2,
  offset3,
  coupling,
  follower_ratio,
  follower_coarse,
  follower_fine,
  follower_phase,
  sync_clock_ratio,
  sync_clock_coarse,
  sync_clock_fine,
  sync_clock_phase,
  sync_mode,
  sync_phase,
  sync_strength,
  partial_ratio,               // indexed, 01..64
  partial_level,               // indexed, 01..64
  partial_phase,               // indexed, 01..64
  partial_envelope_amount,     // indexed, 01..64
  partial_delay,               // indexed, 01..64
  partial_attack,              // indexed, 01..64
  partial_hold,                // indexed, 01..64
  partial_decay,               // indexed, 01..64
  partial_sustain,             // indexed, 01..64
  partial_release,             // indexed, 01..64
  partial_attack_curve,        // indexed, 01..64
  partial_decay_curve,         // indexed, 01..64
  partial_release_curve,       // indexed, 01..64
  partial_envelope_retrigger,  // indexed, 01..64
  unison_ratio,                // indexed, 01..16
  unison_fine,                 // indexed, 01..16
  unison_level,                // indexed, 01..16
  unison_pan,                  // indexed, 01..16
  unison_phase,                // indexed, 01..16
  unison_pulse_width,          // indexed, 01..16
  segment_time,                // indexed, 01..64
  segment_value,               // indexed, 01..64
  segment_curve,               // indexed, 01..64
  channel_gain,                // indexed, 01..16
  stage_value1,                // indexed, 01..32
  stage_value2,                // indexed, 01..32
  stage_value3,                // indexed, 01..32
  stage_time_scale,            // indexed, 01..32
  stage_duty,                  // indexed, 01..32
  stage_mode,                  // indexed, 01..32
  trigger_delay,               // indexed, 01..32
  trigger_width,               // indexed, 01..32
  trigger_threshold,           // indexed, 01..32
  trigger_hysteresis,          // indexed, 01..32
  trigger_policy,              // indexed, 01..32
  trigger_level,               // indexed, 01..32
  capture_mode,                // indexed, 01..32
  capture_threshold,           // indexed, 01..32
  capture_hysteresis,          // indexed, 01..32
  capture_gain,                // indexed, 01..32
  capture_offset,              // indexed, 01..32
  capture_reset_value,         // indexed, 01..32
};

inline constexpr std::size_t kScalarCodes = 171;
inline constexpr std::size_t kIndexedCodes = 42;
inline constexpr std::size_t kParameterCodes = kScalarCodes + kIndexedCodes;
inline constexpr std::uint8_t kFirstIndexedCode = static_cast<std::uint8_t>(ParameterCode::partial_ratio);
static_assert(kFirstIndexedCode == kScalarCodes);
// Unknown names are quoted with at most this many characters.
inline constexpr std::size_t kQuotedNameCharacters = 64;

constexpr bool is_indexed(ParameterCode code) noexcept { return static_cast<std::uint8_t>(code) >= kFirstIndexedCode; }

// Which parameter of a node. The index counts from 0 within an indexed
// family; scalar targets carry 0 and equality and order ignore it.
struct ParameterTarget {
  ParameterCode code = ParameterCode::ratio;
  std::uint8_t index = 0;

  // Same code and, for indexed codes, same index.
  static bool same_target(ParameterTarget a, ParameterTarget b) noexcept;
  // The same rule on a code and index pair each, as catalogue lookups hold them.
  static bool matches(ParameterCode code_x, std::uint8_t index_x, ParameterCode code_y, std::uint8_t index_y) noexcept {
    return same_target({code_x, index_x}, {code_y, index_y});
  }
  // Codes as unsigned bytes, then indices of indexed codes.
  static std::strong_ordering cmp(ParameterTarget a, ParameterTarget b) noexcept;

  // 64, 16 or 32 for indexed codes; none for scalar codes.
  [[nodiscard]] static std::optional<std::uint8_t> bound(ParameterCode code) noexcept;

  // The key name: scalar names as they are, indexed prefixes followed by
  // index + 1 in at least two digits. Does not check the bound.
  std::string write_name() const;
  // "unknown parameter identity <first 64 characters>" for unknown names.
  [[nodiscard]] static Result<ParameterTarget, std::string> from_name(std::string_view name);
  // "PulseWidth", "PartialRatio(0)".
  std::string debug_name() const;

  // A JSON string with the name; an index at or above its bound fails with
  // "indexed parameter exceeds its bound" and writes nothing.
  [[nodiscard]] Result<void, std::string> write_json(json::Writer& w) const;
  // A JSON string read through from_name; other values fail with the
  // expectation "a known scalar or bounded indexed parameter".
  [[nodiscard]] static Result<ParameterTarget, json::Error> read_json(json::Reader& r);

  static constexpr ParameterTarget partial_ratio(std::uint8_t index) noexcept {
    return {ParameterCode::partial_ratio, index};
  }
  static constexpr ParameterTarget partial_level(std::uint8_t index) noexcept {
    return {ParameterCode::partial_level, index};
  }
  static constexpr ParameterTarget partial_phase(std::uint8_t index) noexcept {
    return {ParameterCode::partial_phase, index};
  }
  static constexpr ParameterTarget partial_envelope_amount(std::uint8_t index) noexcept {
    return {ParameterCode::partial_envelope_amount, index};
  }
  static constexpr ParameterTarget partial_delay(std::uint8_t index) noexcept {
    return {ParameterCode::partial_delay, index};
  }
  static constexpr ParameterTarget partial_attack(std::uint8_t index) noexcept {
    return {ParameterCode::partial_attack, index};
  }
  static constexpr ParameterTarget partial_hold(std::uint8_t index) noexcept {
    return {ParameterCode::partial_hold, index};
  }
  static constexpr ParameterTarget partial_decay(std::uint8_t index) noexcept {
    return {ParameterCode::partial_decay, index};
  }
  static constexpr ParameterTarget partial_sustain(std::uint8_t index) noexcept {
    return {ParameterCode::partial_sustain, index};
  }
  static constexpr ParameterTarget partial_release(std::uint8_t index) noexcept {
    return {ParameterCode::partial_release, index};
  }
  static constexpr ParameterTarget partial_attack_curve(std::uint8_t index) noexcept {
    return {ParameterCode::partial_attack_curve, index};
  }
  static constexpr ParameterTarget partial_decay_curve(std::uint8_t index) noexcept {
    return {ParameterCode::partial_decay_curve, index};
  }
  static constexpr ParameterTarget partial_release_curve(std::uint8_t index) noexcept {
    return {ParameterCode::partial_release_curve, index};
  }
  static constexpr ParameterTarget partial_envelope_retrigger(std::uint8_t index) noexcept {
    return {ParameterCode::partial_envelope_retrigger, index};
  }
  static constexpr ParameterTarget unison_ratio(std::uint8_t index) noexcept {
    return {ParameterCode::unison_ratio, index};
  }
  static constexpr ParameterTarget unison_fine(std::uint8_t index) noexcept {
    return {ParameterCode::unison_fine, index};
  }
  static constexpr ParameterTarget unison_level(std::uint8_t index) noexcept {
    return {ParameterCode::unison_level, index};
  }
  static constexpr ParameterTarget unison_pan(std::uint8_t index) noexcept {
    return {ParameterCode::unison_pan, index};
  }
  static constexpr ParameterTarget unison_phase(std::uint8_t index) noexcept {
    return {ParameterCode::unison_phase, index};
  }
  static constexpr ParameterTarget unison_pulse_width(std::uint8_t index) noexcept {
    return {ParameterCode::unison_pulse_width, index};
  }
  static constexpr ParameterTarget segment_time(std::uint8_t index) noexcept {
    return {ParameterCode::segment_time, index};
  }
  static constexpr ParameterTarget segment_value(std::uint8_t index) noexcept {
    return {ParameterCode::segment_value, index};
  }
  static constexpr ParameterTarget segment_curve(std::uint8_t index) noexcept {
    return {ParameterCode::segment_curve, index};
  }
  static constexpr ParameterTarget channel_gain(std::uint8_t index) noexcept {
    return {ParameterCode::channel_gain, index};
  }
  static constexpr ParameterTarget stage_value1(std::uint8_t index) noexcept {
    return {ParameterCode::stage_value1, index};
  }
  static constexpr ParameterTarget stage_value2(std::uint8_t index) noexcept {
    return {ParameterCode::stage_value2, index};
  }
  static constexpr ParameterTarget stage_value3(std::uint8_t index) noexcept {
    return {ParameterCode::stage_value3, index};
  }
  static constexpr ParameterTarget stage_time_scale(std::uint8_t index) noexcept {
    return {ParameterCode::stage_time_scale, index};
  }
  static constexpr ParameterTarget stage_duty(std::uint8_t index) noexcept {
    return {ParameterCode::stage_duty, index};
  }
  static constexpr ParameterTarget stage_mode(std::uint8_t index) noexcept {
    return {ParameterCode::stage_mode, index};
  }
  static constexpr ParameterTarget trigger_delay(std::uint8_t index) noexcept {
    return {ParameterCode::trigger_delay, index};
  }
  static constexpr ParameterTarget trigger_width(std::uint8_t index) noexcept {
    return {ParameterCode::trigger_width, index};
  }
  static constexpr ParameterTarget trigger_threshold(std::uint8_t index) noexcept {
    return {ParameterCode::trigger_threshold, index};
  }
  static constexpr ParameterTarget trigger_hysteresis(std::uint8_t index) noexcept {
    return {ParameterCode::trigger_hysteresis, index};
  }
  static constexpr ParameterTarget trigger_policy(std::uint8_t index) noexcept {
    return {ParameterCode::trigger_policy, index};
  }
  static constexpr ParameterTarget trigger_level(std::uint8_t index) noexcept {
    return {ParameterCode::trigger_level, index};
  }
  static constexpr ParameterTarget capture_mode(std::uint8_t index) noexcept {
    return {ParameterCode::capture_mode, index};
  }
  static constexpr ParameterTarget capture_threshold(std::uint8_t index) noexcept {
    return {ParameterCode::capture_threshold, index};
  }
  static constexpr ParameterTarget capture_hysteresis(std::uint8_t index) noexcept {
    return {ParameterCode::capture_hysteresis, index};
  }
  static constexpr ParameterTarget capture_gain(std::uint8_t index) noexcept {
    return {ParameterCode::capture_gain, index};
  }
  static constexpr ParameterTarget capture_offset(std::uint8_t index) noexcept {
    return {ParameterCode::capture_offset, index};
  }
  static constexpr ParameterTarget capture_reset_value(std::uint8_t index) noexcept {
    return {ParameterCode::capture_reset_value, index};
  }
};

inline bool operator==(ParameterTarget a, ParameterTarget b) noexcept { return ParameterTarget::same_target(a, b); }
inline std::strong_ordering operator<=>(ParameterTarget a, ParameterTarget b) noexcept {
  return ParameterTarget::cmp(a, b);
}

// The diagnostic name of a code alone ("TriggerDelayMs").
std::string debug_name(ParameterCode code);

}  // namespace qz::synth
