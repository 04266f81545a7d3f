#pragma once
// The error of reading, admitting and compiling a patch: one of the variants
// below (numbered as they are known to the sound library), each with its
// display text from message().

#include <cstdint>
#include <string>
#include <string_view>

#include "dsp-core/memory/storage_size.hpp"
#include "dsp-core/memory/synthesis_budget.hpp"
#include "platform/json/error.hpp"
#include "synth-core/patch/cables.hpp"
#include "synth-core/patch/spectral_frame_error.hpp"

namespace qz::synth {

// The error of aligning source transport: a variant and, for a fractional
// transport, its tick count.
struct SourceTransportError {
  enum class Kind : std::uint8_t {
    tick_overflow = 0,     // "source transport tick arithmetic overflow"
    epoch_precedes = 1,    // "source transport epoch precedes an aligned input"
    fractional = 2,        // "fractional source transport InternalPhaseTicks(n) is unsupported ..."
    exceeds_capacity = 3,  // "source transport exceeds the whole-frame runtime capacity"
  };
  Kind kind = Kind::tick_overflow;
  std::uint32_t ticks = 0;
  friend bool operator==(const SourceTransportError&, const SourceTransportError&) = default;
};

std::string message(const SourceTransportError& error);

struct AdmissionError {
  enum class Kind : std::uint8_t {
    storage_layout = 0,  // the planning error's text
    budget = 1,          // "synthesis memory budget exceeded"
    no_storage_layout = 2,
    no_source_payloads = 3,
    not_admitted = 4,
    message = 5,            // "invalid modular patch: " + text
    parameter_f32 = 6,      // "invalid parameter <key>: <binary32 value>"
    parameter_f64 = 7,      // the same with a binary64 value
    json = 8,               // "modular patch JSON: " + the reader's text
    tuning = 9,             // "invalid tuning: " + text
    spectral_frame = 10,    // the frame error's own text
    sampled_source = 11,    // "invalid sampled source: " + text
    source_transport = 12,  // the transport error's text
  };
  Kind kind = Kind::message;
  std::string text;
  json::Error json_error{};
  SpectralFrameError spectral_frame_error{};
  dsp::StorageLayoutError layout_error = dsp::StorageLayoutError::InvalidShape;
  dsp::SynthesisBudgetError budget_error{dsp::SynthesisBudgetError::LimitExceeded{}};
  ParameterKey parameter{};
  double value = 0;  // a binary32 value for parameter_f32, held widened
  SourceTransportError transport_error{};

  static AdmissionError invalid(std::string text) { return with(Kind::message, std::move(text)); }
  static AdmissionError from_json(json::Error error) {
    AdmissionError e = with(Kind::json);
    e.json_error = std::move(error);
    return e;
  }
  static AdmissionError tuning_error(std::string text) { return with(Kind::tuning, std::move(text)); }
  static AdmissionError spectral(SpectralFrameError error) {
    AdmissionError e = with(Kind::spectral_frame);
    e.spectral_frame_error = error;
    return e;
  }
  static AdmissionError sampled(std::string text) { return with(Kind::sampled_source, std::move(text)); }
  static AdmissionError layout(dsp::StorageLayoutError error) {
    AdmissionError e = with(Kind::storage_layout);
    e.layout_error = error;
    return e;
  }
  // A budget's layout refusal is the layout variant; a limit is the budget's.
  static AdmissionError from_budget(dsp::SynthesisBudgetError error);
  static AdmissionError invalid_parameter_f32(ParameterKey key, float v) {
    AdmissionError e = with(Kind::parameter_f32);
    e.parameter = key;
    e.value = v;
    return e;
  }
  static AdmissionError invalid_parameter_f64(ParameterKey key, double v) {
    AdmissionError e = with(Kind::parameter_f64);
    e.parameter = key;
    e.value = v;
    return e;
  }
  static AdmissionError transport(SourceTransportError error) {
    AdmissionError e = with(Kind::source_transport);
    e.transport_error = error;
    return e;
  }

 private:
  static AdmissionError with(Kind kind, std::string text = {}) {
    AdmissionError e;
    e.kind = kind;
    e.text = std::move(text);
    return e;
  }
};

std::string message(const AdmissionError& error);

// Debug forms of the identifier records: "ParameterKey { node: 3,
// parameter: PartialRatio(0) }", "Endpoint { node: 2, port: 0 }",
// "Cable { from: .., to: .., scale: Binary32(1.0), offset: Binary64(0.5) }".
std::string debug(const ParameterKey& key);
std::string debug(const Endpoint& endpoint);
std::string debug(const MappingScalar& value);
std::string debug(const Cable& cable);
// "NodeId(7)".
std::string debug_node_id(std::uint32_t id);

// The value names of two configuration enumerations ("OneShot", "Polar"),
// used in the names of factory patches.
std::string_view value_name(FunctionGeneratorMode mode) noexcept;
std::string_view value_name(SpectralInterpolation interpolation) noexcept;

}  // namespace qz::synth
