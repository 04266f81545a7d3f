#pragma once
// The error of audio assets and sound sources: sample preparation, SoundFont
// banks and synthesizers, audio back ends.

#include <cstdint>
#include <string>

namespace qz::synth {

struct AudioError {
  enum class Kind : std::uint8_t {
    IoError,
    DecodeError,
    EncodeError,
    UnsupportedSampleRate,
    InvalidInput,
    AllocationFailed,
    BackendUnavailable,
  };

  Kind kind = Kind::InvalidInput;
  // The payload text: the I/O error, the decoder's or encoder's text, the
  // input's fault, the allocation's context or the back end's text.
  std::string text;
  std::uint32_t sample_rate = 0;      // UnsupportedSampleRate
  std::uint64_t requested_bytes = 0;  // AllocationFailed

  static AudioError io(std::string text) { return {Kind::IoError, std::move(text)}; }
  static AudioError decode(std::string text) { return {Kind::DecodeError, std::move(text)}; }
  static AudioError encode(std::string text) { return {Kind::EncodeError, std::move(text)}; }
  static AudioError unsupported_sample_rate(std::uint32_t hz) { return {Kind::UnsupportedSampleRate, {}, hz}; }
  static AudioError invalid_input(std::string text) { return {Kind::InvalidInput, std::move(text)}; }
  static AudioError allocation_failed(std::string context, std::uint64_t bytes) {
    return {Kind::AllocationFailed, std::move(context), 0, bytes};
  }
  static AudioError backend_unavailable(std::string text) { return {Kind::BackendUnavailable, std::move(text)}; }

  friend bool operator==(const AudioError&, const AudioError&) = default;
};

// Display text: "invalid input: ...", "audio allocation failed for x (1024 bytes requested)".
std::string message(const AudioError& error);
// Diagnostic text: `InvalidInput("...")`, `AllocationFailed { context: "x", requested_bytes: 1024 }`.
std::string debug_value(const AudioError& error);

}  // namespace qz::synth
