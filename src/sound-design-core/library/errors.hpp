#pragma once
// The sound library's errors. Every failure of reading, admitting and
// fingerprinting a preset is a LibraryError whose message() is the text the
// user finally sees; wrapped errors keep their own texts unchanged, and no
// display adds punctuation. Pure values; any thread.

#include <cstdint>
#include <string>
#include <variant>

#include "fx-core/graph/error.hpp"
#include "platform/json/error.hpp"
#include "synth-core/patch/admission_error.hpp"
#include "synth-core/patch/cables.hpp"

namespace qz::sound_design {

// The error of building and fingerprinting sound-design documents.
struct AuthoringError {
  struct Design {
    std::string text;  // "sound design: " + text
  };
  struct Stale {};
  std::variant<Design, Stale, synth::AdmissionError, fx::EffectGraphError> value;
};

enum class CandidateError : std::uint8_t {
  missing = 0,      // "candidate does not exist"
  count = 1,        // "candidate count must be within 1..8"
  cold_budget = 2,  // "candidate batch exceeds the 128 MiB cold ownership budget"
};

struct VariationError {
  struct Message {
    std::string text;  // "variation: " + text
  };
  struct Target {
    synth::ParameterKey key;
    std::string text;
  };
  struct CandidateFailure {
    std::uint8_t index = 0;
    AuthoringError error;
  };
  std::variant<Message, CandidateError, AuthoringError, Target, CandidateFailure> value;
};

struct CandidatesError {
  struct Message {
    std::string text;  // shown alone
  };
  struct CandidateFailure {
    std::uint8_t index = 0;
    AuthoringError error;
  };
  std::variant<Message, CandidateError, CandidateFailure> value;
};

struct LibraryError {
  struct Preset {
    std::string text;  // "preset: " + text
  };
  std::variant<Preset, synth::AdmissionError, json::Error, AuthoringError, VariationError, CandidateError,
               CandidatesError, fx::EffectGraphError>
      value;

  static LibraryError preset(std::string text) { return LibraryError{Preset{std::move(text)}}; }
  // An authoring error that carries an admission error moves up as that
  // admission error; every other one stays an authoring error.
  static LibraryError from(AuthoringError error);
};

std::string message(const AuthoringError& error);
std::string message(CandidateError error);
std::string message(const VariationError& error);
std::string message(const CandidatesError& error);
std::string message(const LibraryError& error);

}  // namespace qz::sound_design
