#pragma once
// The error of reading, admitting and compiling a patch. This holds the
// variants the patch model raises; the compiler's own variants (storage
// layout, budget, invalid parameter values, spectral frames, transport) join
// them with the code that raises them.

#include <cstdint>
#include <string>

#include "platform/json/error.hpp"

namespace qz::synth {

struct AdmissionError {
  enum class Kind : std::uint8_t {
    no_storage_layout = 2,
    no_source_payloads = 3,
    not_admitted = 4,
    message = 5,         // "invalid modular patch: " + text
    json = 8,            // "modular patch JSON: " + the reader's text
    tuning = 9,          // "invalid tuning: " + text
    sampled_source = 11, // "invalid sampled source: " + text
  };
  Kind kind = Kind::message;
  std::string text;
  json::Error json_error{};

  static AdmissionError invalid(std::string text) { return {Kind::message, std::move(text), {}}; }
  static AdmissionError from_json(json::Error error) { return {Kind::json, {}, std::move(error)}; }
};

std::string message(const AdmissionError& error);

}  // namespace qz::synth
