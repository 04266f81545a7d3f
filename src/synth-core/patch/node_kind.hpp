#pragma once
// What one node of a modular patch is: one of 38 kinds with the small
// configuration some kinds carry (a count that sizes the node, a selector,
// a lowest frequency, or a patch asset it plays). Everything else about a
// node (parameters, ports, admitted shape, first schema, runtime code) is
// looked up from its kind.
//
// In JSON a kind is an object tagged by "type" (the tag may stand anywhere)
// or an array [word, fields...]; it is written {"type": word, fields...}
// with the fields in declaration order. No configuration field has a
// default.

#include <compare>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "synth-core/patch/admission_error.hpp"
#include "synth-core/patch/enums.hpp"

namespace qz::synth {

struct ParameterDescriptor;
struct PortDescriptor;

enum class NodeKindCode : std::uint8_t {
  performance,
  oscillator,
  sync_oscillator,
  multi_wave_oscillator,
  wavefolder,
  comb_resonator,
  unison,
  fm_operator,
  additive,
  wavetable,
  lfo,
  envelope,
  filter,
  state_variable_filter,
  ladder_filter,
  filter_bank,
  mixer,
  vca,
  math,
  noise,
  colored_noise,
  physical_noise,
  sample_hold,
  sample_hold_bank,
  trigger_delay,
  slew,
  step_sequencer,
  musical_clock,
  sequential_switch,
  control_sequencer,
  unit_delay,
  constant,
  output,
  contour_envelope,
  function_generator,
  spectral_morph,
  sample_player,
  granular,
};

inline constexpr std::size_t kNodeKinds = 38;

// Patch assets a node plays, by identity.
struct WavetableId {
  std::uint32_t value = 0;
  friend auto operator<=>(WavetableId, WavetableId) = default;
};
struct SpectrumId {
  std::uint32_t value = 0;
  friend auto operator<=>(SpectrumId, SpectrumId) = default;
};
struct SampleId {
  std::uint32_t value = 0;
  friend auto operator<=>(SampleId, SampleId) = default;
};

// The code and the configuration; members a kind does not use stay 0, so
// kinds built through the constructors below compare equal exactly when
// same_configuration says so.
struct NodeKind {
  NodeKindCode code = NodeKindCode::performance;
  std::uint8_t count = 0;     // partials, oscillators, sections, channels, steps, segments or grains
  std::uint8_t selector = 0;  // code of the kind's configuration enumeration
  std::uint16_t minimum_frequency_hz = 0;
  std::uint32_t asset = 0;  // WavetableId, SpectrumId or SampleId

  // Kinds without configuration (and the two with an empty one).
  static constexpr NodeKind plain(NodeKindCode code) noexcept { return NodeKind{code}; }
  static constexpr NodeKind oscillator(Waveform w) noexcept { return with(NodeKindCode::oscillator, 0, w); }
  static constexpr NodeKind sync_oscillator(Waveform w) noexcept { return with(NodeKindCode::sync_oscillator, 0, w); }
  static constexpr NodeKind comb_resonator(std::uint16_t minimum_frequency_hz, CombMode mode) noexcept {
    NodeKind k = with(NodeKindCode::comb_resonator, 0, mode);
    k.minimum_frequency_hz = minimum_frequency_hz;
    return k;
  }
  static constexpr NodeKind unison(Waveform w, std::uint8_t oscillators) noexcept {
    return with(NodeKindCode::unison, oscillators, w);
  }
  static constexpr NodeKind additive(std::uint8_t partials) noexcept {
    return counted(NodeKindCode::additive, partials);
  }
  static constexpr NodeKind wavetable(WavetableId bank) noexcept {
    NodeKind k{NodeKindCode::wavetable};
    k.asset = bank.value;
    return k;
  }
  static constexpr NodeKind lfo(LfoShape shape) noexcept { return with(NodeKindCode::lfo, 0, shape); }
  static constexpr NodeKind filter(FilterMode mode) noexcept { return with(NodeKindCode::filter, 0, mode); }
  static constexpr NodeKind ladder_filter(FilterSlope mode) noexcept {
    return with(NodeKindCode::ladder_filter, 0, mode);
  }
  static constexpr NodeKind math(MathOperation operation) noexcept { return with(NodeKindCode::math, 0, operation); }
  static constexpr NodeKind colored_noise(std::uint8_t sections) noexcept {
    return counted(NodeKindCode::colored_noise, sections);
  }
  static constexpr NodeKind physical_noise(std::uint8_t sections) noexcept {
    return counted(NodeKindCode::physical_noise, sections);
  }
  static constexpr NodeKind sample_hold_bank(std::uint8_t channels) noexcept {
    return counted(NodeKindCode::sample_hold_bank, channels);
  }
  static constexpr NodeKind trigger_delay(std::uint8_t channels) noexcept {
    return counted(NodeKindCode::trigger_delay, channels);
  }
  static constexpr NodeKind slew(CurveLaw mode) noexcept { return with(NodeKindCode::slew, 0, mode); }
  static constexpr NodeKind sequential_switch(std::uint8_t channels) noexcept {
    return counted(NodeKindCode::sequential_switch, channels);
  }
  static constexpr NodeKind control_sequencer(std::uint8_t steps) noexcept {
    return counted(NodeKindCode::control_sequencer, steps);
  }
  static constexpr NodeKind function_generator(std::uint8_t segments, FunctionGeneratorMode mode) noexcept {
    return with(NodeKindCode::function_generator, segments, mode);
  }
  static constexpr NodeKind spectral_morph(std::uint8_t partials, SpectrumId bank,
                                           SpectralInterpolation interpolation) noexcept {
    NodeKind k = with(NodeKindCode::spectral_morph, partials, interpolation);
    k.asset = bank.value;
    return k;
  }
  static constexpr NodeKind sample_player(SampleId sample) noexcept {
    NodeKind k{NodeKindCode::sample_player};
    k.asset = sample.value;
    return k;
  }
  static constexpr NodeKind granular(SampleId sample, std::uint8_t grains) noexcept {
    NodeKind k = counted(NodeKindCode::granular, grains);
    k.asset = sample.value;
    return k;
  }

  // Typed views of the configuration (meaningful for the kinds that have it).
  Waveform waveform() const noexcept { return static_cast<Waveform>(selector); }
  LfoShape lfo_shape() const noexcept { return static_cast<LfoShape>(selector); }
  FilterMode filter_mode() const noexcept { return static_cast<FilterMode>(selector); }
  FilterSlope filter_slope() const noexcept { return static_cast<FilterSlope>(selector); }
  CombMode comb_mode() const noexcept { return static_cast<CombMode>(selector); }
  CurveLaw curve_law() const noexcept { return static_cast<CurveLaw>(selector); }
  MathOperation math_operation() const noexcept { return static_cast<MathOperation>(selector); }
  FunctionGeneratorMode function_generator_mode() const noexcept {
    return static_cast<FunctionGeneratorMode>(selector);
  }
  SpectralInterpolation spectral_interpolation() const noexcept { return static_cast<SpectralInterpolation>(selector); }
  WavetableId wavetable_bank() const noexcept { return WavetableId{asset}; }
  SpectrumId spectrum_bank() const noexcept { return SpectrumId{asset}; }
  SampleId sample() const noexcept { return SampleId{asset}; }

  // The JSON word of the kind ("sync_oscillator") and its variant name
  // ("SyncOscillator").
  std::string_view word() const noexcept;
  std::string_view variant_name() const noexcept;

  // The code of a word, or the unknown-variant text listing all 38 words.
  [[nodiscard]] static Result<NodeKindCode, std::string> variant_from_name(std::string_view word);
  // Same code and equal configuration fields of that code.
  static bool same_configuration(const NodeKind& a, const NodeKind& b) noexcept;

  [[nodiscard]] static Result<NodeKind, json::Error> read_json(json::Reader& r);
  void write_json(json::Writer& w) const;

  // Parameter catalogue (in catalogue order) and ports of the kind; a count
  // outside its admitted range gives empty tables.
  std::span<const ParameterDescriptor> parameters() const;
  std::span<const PortDescriptor> inputs() const;
  std::span<const PortDescriptor> outputs() const;

  // The kind's configured size within its limits (shape.hpp) and its port
  // lists addressable: "unison source requires 1..=16 oscillators", ...
  [[nodiscard]] static Result<void, AdmissionError> validate_shape(const NodeKind& kind);

  friend bool operator==(const NodeKind&, const NodeKind&) = default;

 private:
  template <class E>
  static constexpr NodeKind with(NodeKindCode code, std::uint8_t count, E selector) noexcept {
    NodeKind k{code};
    k.count = count;
    k.selector = static_cast<std::uint8_t>(selector);
    return k;
  }
  static constexpr NodeKind counted(NodeKindCode code, std::uint8_t count) noexcept {
    NodeKind k{code};
    k.count = count;
    return k;
  }
};

[[nodiscard]] json::Status read_json(json::Reader& r, NodeKind& kind);
inline void write_json(json::Writer& w, const NodeKind& kind) { kind.write_json(w); }

}  // namespace qz::synth
