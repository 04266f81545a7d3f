#include "synth-core/patch/admission_error.hpp"

namespace qz::synth {

std::string message(const AdmissionError& error) {
  switch (error.kind) {
    case AdmissionError::Kind::no_storage_layout: return "this instrument has no admitted synthesis storage layout";
    case AdmissionError::Kind::no_source_payloads:
      return "prepared source payloads have not been admitted to this resource pool";
    case AdmissionError::Kind::not_admitted:
      return "compiled patch and document have not been admitted to this resource pool";
    case AdmissionError::Kind::message: return "invalid modular patch: " + error.text;
    case AdmissionError::Kind::json: return "modular patch JSON: " + json::message(error.json_error);
    case AdmissionError::Kind::tuning: return "invalid tuning: " + error.text;
    case AdmissionError::Kind::spectral_frame: return message(error.spectral_frame_error);
    case AdmissionError::Kind::sampled_source: return "invalid sampled source: " + error.text;
  }
  return error.text;
}

std::string message(const SpectralFrameError& error) {
  switch (error.kind) {
    case SpectralFrameError::Kind::shape: return "invalid spectral frame shape: " + std::string(error.detail);
    case SpectralFrameError::Kind::value:
      return "invalid spectral " + std::string(error.detail) + " at frame " + std::to_string(error.frame) +
             ", partial " + std::to_string(error.partial);
  }
  return std::string(error.detail);
}

}  // namespace qz::synth
