/*
 * Turns the library's nested error variants into the one text shown to the user. Each visiting
 * overload of message hands a wrapped error to the overload for its own type and adds a prefix
 * only where its layer has one. LibraryError::from acts earlier and decides under which
 * alternative an authoring error is stored. The visitors have no catch-all, so an alternative that
 * no handler accepts stops the build until it gets a text here.
 */
#include "sound-design-core/library/errors.hpp"

#include "base/check.hpp"

namespace qz::sound_design {

// The lift changes only which alternative callers find, not the text, because an admission error
// reads the same inside an AuthoringError as outside.
LibraryError LibraryError::from(AuthoringError error) {
  if (auto* admission = std::get_if<synth::AdmissionError>(&error.value)) {
    return LibraryError{std::move(*admission)};
  }
  return LibraryError{std::move(error)};
}

std::string message(const AuthoringError& error) {
  return std::visit(base::Overloaded{
                        [](const AuthoringError::Design& e) { return "sound design: " + e.text; },
                        [](const AuthoringError::Stale&) {
                          // The handlers of one visit must share a return type. A bare literal
                          // would make this one return a character pointer and the visit would not
                          // compile.
                          return std::string(
                              "authoring result belongs to a different document or an older revision or allocation "
                              "history");
                        },
                        [](const synth::AdmissionError& e) { return synth::message(e); },
                        [](const fx::EffectGraphError& e) { return fx::message(e); },
                    },
                    error.value);
}

// There is no default case: a value outside the enumerators, as a cast could produce, falls out of
// the switch and reaches the check below.
std::string message(CandidateError error) {
  switch (error) {
    case CandidateError::missing: return "candidate does not exist";
    case CandidateError::count: return "candidate count must be within 1..8";
    case CandidateError::cold_budget: return "candidate batch exceeds the 128 MiB cold ownership budget";
  }
  QZ_UNREACHABLE("candidate error %u", static_cast<unsigned>(error));
}

std::string message(const VariationError& error) {
  return std::visit(
      base::Overloaded{
          [](const VariationError::Message& e) { return "variation: " + e.text; },
          [](CandidateError e) { return message(e); },
          [](const AuthoringError& e) { return message(e); },
          [](const VariationError::Target& e) { return "variation target " + synth::debug(e.key) + ": " + e.text; },
          [](const VariationError::CandidateFailure& e) {
            // The index is a std::uint8_t, which to_string widens to an integer, so 0 prints as a
            // digit and not as a character. Index 0 with the design error "x" gives "variation
            // candidate 0: sound design: x".
            return "variation candidate " + std::to_string(e.index) + ": " + message(e.error);
          },
      },
      error.value);
}

std::string message(const CandidatesError& error) {
  return std::visit(base::Overloaded{
                        [](const CandidatesError::Message& e) { return e.text; },
                        [](CandidateError e) { return message(e); },
                        [](const CandidatesError::CandidateFailure& e) {
                          // This prefix starts with a capital and names no variation, unlike the
                          // one for VariationError's candidate failure.
                          return "Candidate " + std::to_string(e.index) + ": " + message(e.error);
                        },
                    },
                    error.value);
}

std::string message(const LibraryError& error) {
  return std::visit(base::Overloaded{
                        [](const LibraryError::Preset& e) { return "preset: " + e.text; },
                        [](const synth::AdmissionError& e) { return synth::message(e); },
                        [](const json::Error& e) { return json::message(e); },
                        [](const AuthoringError& e) { return message(e); },
                        [](const VariationError& e) { return message(e); },
                        [](CandidateError e) { return message(e); },
                        [](const CandidatesError& e) { return message(e); },
                        [](const fx::EffectGraphError& e) { return fx::message(e); },
                    },
                    error.value);
}

}  // namespace qz::sound_design
