#pragma once
// The error of reading, admitting and compiling a patch. This holds the
// variants the patch model raises; the compiler's own variants (storage
// layout, budget, invalid parameter values, spectral frames, transport) join
// them with the code that raises them.

#include <cstdint>
#include <string>

#include "platform/json/error.hpp"
#include "synth-core/patch/spectral_frame_error.hpp"

namespace qz::synth {

struct AdmissionError {
  enum class Kind : std::uint8_t {
    no_storage_layout = 2,
    no_source_payloads = 3,
    not_admitted = 4,
    message = 5,         // "invalid modular patch: " + text
    json = 8,            // "modular patch JSON: " + the reader's text
    tuning = 9,          // "invalid tuning: " + text
    spectral_frame = 10, // the frame error's own text
    sampled_source = 11, // "invalid sampled source: " + text
  };
  Kind kind = Kind::message;
  std::string text;
  json::Error json_error{};
  SpectralFrameError spectral_frame_error{};

  static AdmissionError invalid(std::string text) { return {Kind::message, std::move(text), {}, {}}; }
  static AdmissionError from_json(json::Error error) { return {Kind::json, {}, std::move(error), {}}; }
  static AdmissionError tuning_error(std::string text) { return {Kind::tuning, std::move(text), {}, {}}; }
  static AdmissionError spectral(SpectralFrameError error) { return {Kind::spectral_frame, {}, {}, error}; }
};

std::string message(const AdmissionError& error);

}  // namespace qz::synth
