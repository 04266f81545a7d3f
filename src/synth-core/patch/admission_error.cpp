/*
 * Turns a dsp budget error into an AdmissionError and renders admission, transport and spectral
 * errors, identifiers and cables as text. The message overload for AdmissionError dispatches on
 * kind and reads only the payload that kind's factory fills, handing nested errors to their own
 * message functions. The debug overloads build on each other: a cable is composed from its
 * endpoints and scalars, and parameter errors quote the key's debug form. No function here keeps
 * state, so they can be called in any order.
 */
#include "synth-core/patch/admission_error.hpp"

#include <variant>

#include "base/check.hpp"
#include "base/text.hpp"

namespace qz::synth {

AdmissionError AdmissionError::from_budget(dsp::SynthesisBudgetError error) {
  // The Layout case is tested first and unwrapped, so a refused layout leaves this function as
  // storage_layout and never as budget; any other alternative is kept whole under budget.
  if (const auto* layout_refusal = std::get_if<dsp::SynthesisBudgetError::Layout>(&error.value)) {
    return layout(layout_refusal->error);
  }
  AdmissionError e = with(Kind::budget);
  e.budget_error = std::move(error);
  return e;
}

std::string debug(const ParameterKey& key) {
  return "ParameterKey { node: " + std::to_string(key.node) + ", parameter: " + key.parameter.debug_name() + " }";
}

std::string debug(const Endpoint& endpoint) {
  return "Endpoint { node: " + std::to_string(endpoint.node) + ", port: " + std::to_string(endpoint.port) + " }";
}

std::string debug(const MappingScalar& value) {
  if (value.precision == Precision::binary64) return "Binary64(" + base::debug_float(value.value) + ")";
  // The value is held as a double, so it is narrowed before formatting; otherwise the digits of
  // the widened number could show, 0.10000000149011612 for a binary32 0.1.
  return "Binary32(" + base::debug_float(static_cast<float>(value.value)) + ")";
}

std::string debug(const Cable& cable) {
  return "Cable { from: " + debug(cable.from) + ", to: " + debug(cable.to) + ", scale: " + debug(cable.scale) +
         ", offset: " + debug(cable.offset) + " }";
}

std::string debug_node_id(std::uint32_t id) { return "NodeId(" + std::to_string(id) + ")"; }

std::string_view value_name(FunctionGeneratorMode mode) noexcept {
  switch (mode) {
    case FunctionGeneratorMode::one_shot: return "OneShot";
    case FunctionGeneratorMode::gated: return "Gated";
  }
  // Reached only by a mode outside the two enumerators; the switch has no default, which lets a
  // compiler warn when a new enumerator lacks a name.
  return "OneShot";
}

std::string_view value_name(SpectralInterpolation interpolation) noexcept {
  switch (interpolation) {
    case SpectralInterpolation::polar: return "Polar";
    case SpectralInterpolation::cartesian: return "Cartesian";
  }
  return "Polar";
}

std::string message(const SourceTransportError& error) {
  switch (error.kind) {
    case SourceTransportError::Kind::tick_overflow: return "source transport tick arithmetic overflow";
    case SourceTransportError::Kind::epoch_precedes: return "source transport epoch precedes an aligned input";
    case SourceTransportError::Kind::fractional:
      return "fractional source transport InternalPhaseTicks(" + std::to_string(error.ticks) +
             ") is unsupported by the whole-frame runtime";
    case SourceTransportError::Kind::exceeds_capacity:
      return "source transport exceeds the whole-frame runtime capacity";
  }
  QZ_UNREACHABLE("source transport error kind");
}

std::string message(const AdmissionError& error) {
  switch (error.kind) {
    case AdmissionError::Kind::storage_layout:
      // Wraps the layout error back into a budget error, the reverse of from_budget, so that
      // dsp::message supplies the text for both kinds.
      return dsp::message(dsp::SynthesisBudgetError{dsp::SynthesisBudgetError::Layout{error.layout_error}});
    case AdmissionError::Kind::budget: return dsp::message(error.budget_error);
    case AdmissionError::Kind::no_storage_layout: return "this instrument has no admitted synthesis storage layout";
    case AdmissionError::Kind::no_source_payloads:
      return "prepared source payloads have not been admitted to this resource pool";
    case AdmissionError::Kind::not_admitted:
      return "compiled patch and document have not been admitted to this resource pool";
    case AdmissionError::Kind::message: return "invalid modular patch: " + error.text;
    case AdmissionError::Kind::parameter_f32:
      // invalid_parameter_f32 widened the float into value, an exact conversion, so this cast
      // restores the same number.
      return "invalid parameter " + debug(error.parameter) + ": " +
             base::display_float(static_cast<float>(error.value));
    case AdmissionError::Kind::parameter_f64:
      return "invalid parameter " + debug(error.parameter) + ": " + base::display_float(error.value);
    case AdmissionError::Kind::json: return "modular patch JSON: " + json::message(error.json_error);
    case AdmissionError::Kind::tuning: return "invalid tuning: " + error.text;
    case AdmissionError::Kind::spectral_frame: return message(error.spectral_frame_error);
    case AdmissionError::Kind::sampled_source: return "invalid sampled source: " + error.text;
    case AdmissionError::Kind::source_transport: return message(error.transport_error);
  }
  QZ_UNREACHABLE("admission error kind");
}

std::string message(const SpectralFrameError& error) {
  switch (error.kind) {
    case SpectralFrameError::Kind::shape: return "invalid spectral frame shape: " + std::string(error.detail);
    // The position is zero-based: detail "level", frame 2 and partial 5 give "invalid spectral
    // level at frame 2, partial 5". The shape text leaves the position out.
    case SpectralFrameError::Kind::value:
      return "invalid spectral " + std::string(error.detail) + " at frame " + std::to_string(error.frame) +
             ", partial " + std::to_string(error.partial);
  }
  QZ_UNREACHABLE("spectral frame error kind");
}

}  // namespace qz::synth
