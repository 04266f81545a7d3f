#pragma once
// The one error of the effects engine: reading, validating, compiling,
// planning and building an effect graph all fail with it, and callers show
// message() unchanged or wrap it in their own error.

#include <cstdint>
#include <string>

#include "dsp-core/memory/storage_size.hpp"
#include "dsp-core/memory/synthesis_budget.hpp"

namespace qz::fx {

struct EffectGraphError {
  enum class Kind : std::uint8_t {
    Storage,               // a storage sum overflows or a layout cannot be built
    Memory,                // a synthesis memory error passed on unchanged
    Invalid,               // a graph rule is broken or the JSON cannot be read
    Limit,                 // document, node, connection or history limit
    Schema,                // schema version not accepted
    SampleRate,            // sample rate not finite or outside 8000..=384000 Hz
    UnequalStereoLengths,  // left and right block lengths differ
  };

  Kind kind = Kind::Invalid;
  dsp::StorageLayoutError storage_error = dsp::StorageLayoutError::InvalidShape;  // Storage
  dsp::SynthesisBudgetError memory_error{
      dsp::SynthesisBudgetError::Layout{dsp::StorageLayoutError::InvalidShape}};  // Memory
  std::string text;                                                               // Invalid

  EffectGraphError() = default;
  // The storage and memory errors of the synthesis side convert as they are.
  EffectGraphError(dsp::StorageLayoutError error) : kind(Kind::Storage), storage_error(error) {}
  EffectGraphError(dsp::SynthesisBudgetError error) : kind(Kind::Memory), memory_error(std::move(error)) {}

  static EffectGraphError invalid(std::string message);
  static EffectGraphError limit() { return of(Kind::Limit); }
  static EffectGraphError schema() { return of(Kind::Schema); }
  static EffectGraphError sample_rate() { return of(Kind::SampleRate); }
  static EffectGraphError unequal_stereo_lengths() { return of(Kind::UnequalStereoLengths); }

  friend bool operator==(const EffectGraphError&, const EffectGraphError&) = default;

 private:
  static EffectGraphError of(Kind kind) {
    EffectGraphError e;
    e.kind = kind;
    return e;
  }
};

// The display text: fixed per kind; Invalid is "invalid effect graph: "
// followed by its message and nothing else.
std::string message(const EffectGraphError& error);

}  // namespace qz::fx
