/*
 * Builds errors of the invalid kind and turns any effect graph error into its display text, using
 * only the stored field that belongs to its kind.
 */
#include "fx-core/graph/error.hpp"

namespace qz::fx {

EffectGraphError EffectGraphError::invalid(std::string message) {
  EffectGraphError e;
  e.kind = Kind::Invalid;
  e.text = std::move(message);
  return e;
}

std::string message(const EffectGraphError& error) {
  using Kind = EffectGraphError::Kind;
  switch (error.kind) {
    case Kind::Storage:
      // Wrapped as a budget layout error, a storage error reads the same whether it arrives as
      // Storage or inside a Memory error.
      return dsp::message(dsp::SynthesisBudgetError{dsp::SynthesisBudgetError::Layout{error.storage_error}});
    case Kind::Memory: return dsp::message(error.memory_error);
    case Kind::Invalid: return "invalid effect graph: " + error.text;
    case Kind::Limit: return "effect graph exceeds its document/node/connection/history limit";
    case Kind::Schema: return "unsupported effect graph schema";
    case Kind::SampleRate: return "effect graph sample rate must be finite8..=384kHz";
    case Kind::UnequalStereoLengths: return "effect block has unequal stereo lengths";
  }
  return {};
}

}  // namespace qz::fx
