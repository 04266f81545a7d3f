/*
 * Translates parameter codes to and from their JSON key names and diagnostic names, and gives
 * targets their equality and order. Two tables drive it, one of scalar names and one of indexed
 * families, both addressed by position: a code's byte value picks its entry, so table order has to
 * follow enum order. Writing goes from code and index to a name, and reading searches the same
 * tables the other way. Keys count from 01 while the stored index counts from 0. JSON writing adds
 * the bound check that write_name leaves out, and JSON reading adds the error position.
 */
#include "synth-core/patch/parameter.hpp"

#include "base/utf8.hpp"

namespace qz::synth {
namespace {

// Entry i names the code with value i: 0 is "ratio", 15 is "cutoff". Swapping or inserting a name
// without the same change to the enum renames stored keys, and a name left out would leave an
// empty last entry with no compile error.
constexpr std::string_view kScalarNames[kScalarCodes] = {
    "ratio",
    "coarse",
    "fine",
    "level",
    "pulse_width",
    "position",
    "phase_mod_depth",
    "phase",
    "retrigger",
    "rate",
    "offset",
    "attack",
    "decay",
    "sustain",
    "release",
    "cutoff",
    "resonance",
    "feedback",
    "damping",
    "resonance_decay",
    "key_tracking",
    "drive",
    "saturation",
    "passband_compensation",
    "slope",
    "output_gain",
    "input_gain",
    "lowpass_gain",
    "bandpass_gain",
    "highpass_gain",
    "quality",
    "spacing",
    "mix",
    "low_cutoff",
    "high_cutoff",
    "band01",
    "band02",
    "band03",
    "band04",
    "band05",
    "band06",
    "band07",
    "band08",
    "band09",
    "band10",
    "band11",
    "band12",
    "band13",
    "band14",
    "center01",
    "center02",
    "center03",
    "center04",
    "center05",
    "center06",
    "center07",
    "center08",
    "center09",
    "center10",
    "center11",
    "center12",
    "gain1",
    "gain2",
    "gain3",
    "gain4",
    "gain",
    "bias",
    "curve",
    "scale",
    "value",
    "pan",
    "length",
    "duty",
    "step01",
    "step02",
    "step03",
    "step04",
    "step05",
    "step06",
    "step07",
    "step08",
    "step09",
    "step10",
    "step11",
    "step12",
    "step13",
    "step14",
    "step15",
    "step16",
    "step17",
    "step18",
    "step19",
    "step20",
    "step21",
    "step22",
    "step23",
    "step24",
    "step25",
    "step26",
    "step27",
    "step28",
    "step29",
    "step30",
    "step31",
    "step32",
    "delay",
    "hold",
    "attack_curve",
    "decay_curve",
    "release_curve",
    "morph_position",
    "morph_cv_amount",
    "morph_start",
    "morph_end",
    "speed",
    "sample_start",
    "sample_end",
    "sample_offset",
    "loop_mode",
    "crossfade",
    "crossfade_curve",
    "freeze",
    "position_cv_amount",
    "grain_size",
    "grain_position_spread",
    "grain_pitch_spread",
    "grain_pan_spread",
    "grain_gain_spread",
    "grain_size_spread",
    "grain_timing_spread",
    "grain_reverse_chance",
    "grain_window_shape",
    "grain_window_width",
    "grain_window_skew",
    "grain_boundary_mode",
    "random_seed",
    "scan_rate",
    "unison_detune",
    "unison_spread",
    "unison_phase_spread",
    "unison_normalization",
    "rise_time",
    "fall_time",
    "rise_rate",
    "fall_rate",
    "initial_value",
    "reference_frequency",
    "time_scale",
    "loop_start",
    "loop_end",
    "sustain_point",
    "release_start",
    "initial_step",
    "direction",
    "threshold",
    "hysteresis",
    "offset1",
    "offset2",
    "offset3",
    "coupling",
    "follower_ratio",
    "follower_coarse",
    "follower_fine",
    "follower_phase",
    "sync_clock_ratio",
    "sync_clock_coarse",
    "sync_clock_fine",
    "sync_clock_phase",
    "sync_mode",
    "sync_phase",
    "sync_strength",
};

struct IndexedFamily {
  std::string_view prefix;
  // Stored rather than derived from the prefix, since the two can differ: "trigger_delay_" goes
  // with "TriggerDelayMs".
  std::string_view debug_name;
  // Number of members, so valid indices run from 0 to bound - 1. from_name reads exactly two
  // digits, which limits a usable bound to 99.
  std::uint8_t bound;
};

constexpr IndexedFamily kIndexed[kIndexedCodes] = {
    {"partial_ratio_", "PartialRatio", 64},
    {"partial_level_", "PartialLevel", 64},
    {"partial_phase_", "PartialPhase", 64},
    {"partial_envelope_amount_", "PartialEnvelopeAmount", 64},
    {"partial_delay_", "PartialDelay", 64},
    {"partial_attack_", "PartialAttack", 64},
    {"partial_hold_", "PartialHold", 64},
    {"partial_decay_", "PartialDecay", 64},
    {"partial_sustain_", "PartialSustain", 64},
    {"partial_release_", "PartialRelease", 64},
    {"partial_attack_curve_", "PartialAttackCurve", 64},
    {"partial_decay_curve_", "PartialDecayCurve", 64},
    {"partial_release_curve_", "PartialReleaseCurve", 64},
    {"partial_envelope_retrigger_", "PartialEnvelopeRetrigger", 64},
    {"unison_ratio_", "UnisonRatio", 16},
    {"unison_fine_", "UnisonFine", 16},
    {"unison_level_", "UnisonLevel", 16},
    {"unison_pan_", "UnisonPan", 16},
    {"unison_phase_", "UnisonPhase", 16},
    {"unison_pulse_width_", "UnisonPulseWidth", 16},
    {"segment_time_", "SegmentTime", 64},
    {"segment_value_", "SegmentValue", 64},
    {"segment_curve_", "SegmentCurve", 64},
    {"channel_gain_", "ChannelGain", 16},
    {"stage_value1_", "StageValue1", 32},
    {"stage_value2_", "StageValue2", 32},
    {"stage_value3_", "StageValue3", 32},
    {"stage_time_scale_", "StageTimeScale", 32},
    {"stage_duty_", "StageDuty", 32},
    {"stage_mode_", "StageMode", 32},
    {"trigger_delay_", "TriggerDelayMs", 32},
    {"trigger_width_", "TriggerWidthMs", 32},
    {"trigger_threshold_", "TriggerThreshold", 32},
    {"trigger_hysteresis_", "TriggerHysteresis", 32},
    {"trigger_policy_", "TriggerPolicy", 32},
    {"trigger_level_", "TriggerLevel", 32},
    {"capture_mode_", "CaptureMode", 32},
    {"capture_threshold_", "CaptureThreshold", 32},
    {"capture_hysteresis_", "CaptureHysteresis", 32},
    {"capture_gain_", "CaptureGain", 32},
    {"capture_offset_", "CaptureOffset", 32},
    {"capture_reset_value_", "CaptureResetValue", 32},
};

constexpr std::uint8_t code_byte(ParameterCode code) noexcept { return static_cast<std::uint8_t>(code); }

// Only for indexed codes: a scalar code gives a negative offset and reads outside the table.
// unison_ratio is code 185, so it takes entry 185 - 171 = 14.
const IndexedFamily& family(ParameterCode code) noexcept { return kIndexed[code_byte(code) - kFirstIndexedCode]; }

// Upper camel case of an underscore-separated name: "pulse_width" gives
// "PulseWidth".
std::string camel(std::string_view name) {
  std::string out;
  bool start = true;
  for (char c : name) {
    if (c == '_') {
      start = true;
      continue;
    }
    // Only a lower-case letter is changed, so digits stay as they are: "band01" gives "Band01".
    out += start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    start = false;
  }
  return out;
}

// Cuts by characters, not bytes, so a valid UTF-8 sequence is not split in the error text: 70
// two-byte characters are cut to 64, which is 128 bytes.
std::string quoted_prefix(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t n = 0; n < kQuotedNameCharacters && end < text.size(); ++n) {
    const auto decoded = base::utf8::decode(text.substr(end));
    // A byte that does not decode counts as one character, which keeps the loop moving through
    // malformed input.
    end += decoded ? decoded->length : 1;
  }
  return std::string(text.substr(0, end));
}

}  // namespace

// Ignoring the index of scalar codes makes {cutoff, 0} and {cutoff, 3} name the same parameter.
bool ParameterTarget::same_target(ParameterTarget a, ParameterTarget b) noexcept {
  return a.code == b.code && (!is_indexed(a.code) || a.index == b.index);
}

std::strong_ordering ParameterTarget::cmp(ParameterTarget a, ParameterTarget b) noexcept {
  if (a.code != b.code) return code_byte(a.code) <=> code_byte(b.code);
  // Has to agree with same_target, or a sorted map could hold one scalar parameter twice.
  if (!is_indexed(a.code)) return std::strong_ordering::equal;
  return a.index <=> b.index;
}

std::optional<std::uint8_t> ParameterTarget::bound(ParameterCode code) noexcept {
  if (!is_indexed(code)) return std::nullopt;
  return family(code).bound;
}

std::string ParameterTarget::write_name() const {
  if (!is_indexed(code)) return std::string(kScalarNames[code_byte(code)]);
  std::string name(family(code).prefix);
  // Computed as unsigned int, so index 255 gives 256 instead of wrapping to 0.
  const unsigned number = static_cast<unsigned>(index) + 1;
  if (number < 10) name += '0';
  name += std::to_string(number);
  return name;
}

// Names are matched whole and case-sensitively, scalars first. A family name needs exactly two
// digits after its prefix, so "partial_ratio_1" is refused and "partial_ratio_01" gives index 0.
Result<ParameterTarget, std::string> ParameterTarget::from_name(std::string_view name) {
  for (std::size_t i = 0; i < kScalarCodes; ++i) {
    if (kScalarNames[i] == name) return ParameterTarget{static_cast<ParameterCode>(i), 0};
  }
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t i = 0; i < kIndexedCodes; ++i) {
    const IndexedFamily& f = kIndexed[i];
    // The length test keeps the two digit reads below in range and tells families apart:
    // "partial_attack_curve_01" also starts with "partial_attack_".
    if (name.size() != f.prefix.size() + 2 || !name.starts_with(f.prefix)) continue;
    const char tens = name[f.prefix.size()];
    const char ones = name[f.prefix.size() + 1];
    if (!is_digit(tens) || !is_digit(ones)) continue;
    const int number = (tens - '0') * 10 + (ones - '0');
    // A matching prefix with a number outside its family ends the search.
    if (number == 0 || number > f.bound) break;
    // For "unison_ratio_16" i is 14 and number is 16, giving code 185 and index 15.
    // "unison_ratio_17" is over the bound of 16 and ends in the error below.
    return ParameterTarget{static_cast<ParameterCode>(kFirstIndexedCode + i), static_cast<std::uint8_t>(number - 1)};
  }
  return std::unexpected("unknown parameter identity " + quoted_prefix(name));
}

std::string debug_name(ParameterCode code) {
  if (!is_indexed(code)) return camel(kScalarNames[code_byte(code)]);
  return std::string(family(code).debug_name);
}

std::string ParameterTarget::debug_name() const {
  // The qualifier is needed because the member function hides the free one of the same name.
  std::string name = synth::debug_name(code);
  if (is_indexed(code)) {
    name += '(';
    // Prints the stored index, so "PartialRatio(0)" is the parameter whose key is
    // "partial_ratio_01".
    name += std::to_string(index);
    name += ')';
  }
  return name;
}

Result<void, std::string> ParameterTarget::write_json(json::Writer& w) const {
  // Checked before anything reaches the writer, as write_name would turn index 64 of partial_ratio
  // into "partial_ratio_65", which from_name refuses.
  if (is_indexed(code) && index >= family(code).bound) return std::unexpected("indexed parameter exceeds its bound");
  w.string(write_name());
  return {};
}

Result<ParameterTarget, json::Error> ParameterTarget::read_json(json::Reader& r) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != json::Kind::string)
    return std::unexpected(r.invalid_type("a known scalar or bounded indexed parameter"));
  // Taken before the string is consumed, so an unknown name is reported where it starts and not
  // after it.
  const std::size_t at = r.offset();
  auto text = r.read_str();
  if (!text) return std::unexpected(std::move(text.error()));
  auto target = from_name(*text);
  if (!target) return std::unexpected(r.error_at(at, std::move(target.error())));
  return *target;
}

}  // namespace qz::synth
