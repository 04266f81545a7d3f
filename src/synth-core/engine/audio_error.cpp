/*
 * Turns an audio error into text in two forms, a sentence for display and a constructor-like form
 * for diagnostics. Both switch on the kind and read just the payload fields which that kind fills,
 * so a new kind needs a case in each.
 */
#include "synth-core/engine/audio_error.hpp"

#include "base/text.hpp"

namespace qz::synth {

std::string message(const AudioError& error) {
  using Kind = AudioError::Kind;
  switch (error.kind) {
    case Kind::IoError: return "io error: " + error.text;
    case Kind::DecodeError: return "decode failed: " + error.text;
    case Kind::EncodeError: return "encode failed: " + error.text;
    case Kind::UnsupportedSampleRate: return "unsupported sample rate: " + std::to_string(error.sample_rate);
    case Kind::InvalidInput: return "invalid input: " + error.text;
    // The only kind that prints two payload fields; the text names what the memory was for, not a
    // cause.
    case Kind::AllocationFailed:
      return "audio allocation failed for " + error.text + " (" + std::to_string(error.requested_bytes) +
             " bytes requested)";
    case Kind::BackendUnavailable: return "backend unavailable: " + error.text;
  }
  // Reached just when kind holds a value outside the enumeration; without a default label the
  // compiler can warn about an unhandled kind.
  return {};
}

std::string debug_value(const AudioError& error) {
  using Kind = AudioError::Kind;
  using base::DebugStruct;
  using base::DebugTuple;
  switch (error.kind) {
    case Kind::IoError: return DebugTuple("IoError").field(error.text).finish();
    case Kind::DecodeError: return DebugTuple("DecodeError").field(error.text).finish();
    case Kind::EncodeError: return DebugTuple("EncodeError").field(error.text).finish();
    case Kind::UnsupportedSampleRate: return DebugTuple("UnsupportedSampleRate").field(error.sample_rate).finish();
    case Kind::InvalidInput: return DebugTuple("InvalidInput").field(error.text).finish();
    case Kind::AllocationFailed:
      return DebugStruct("AllocationFailed")
          .field("context", error.text)
          .field("requested_bytes", error.requested_bytes)
          .finish();
    case Kind::BackendUnavailable: return DebugTuple("BackendUnavailable").field(error.text).finish();
  }
  return {};
}

}  // namespace qz::synth
