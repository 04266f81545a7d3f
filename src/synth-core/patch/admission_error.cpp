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
    case AdmissionError::Kind::sampled_source: return "invalid sampled source: " + error.text;
  }
  return error.text;
}

}  // namespace qz::synth
