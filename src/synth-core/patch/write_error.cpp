/*
 * Turns a write error into text, passing a JSON writer failure on to the json library's own
 * message.
 */
#include "synth-core/patch/write_error.hpp"

namespace qz::synth {

std::string message(const PatchWriteError& error) {
  switch (error.kind) {
    case PatchWriteError::Kind::output: return json::message(error.output);
    case PatchWriteError::Kind::too_large: return "document exceeds 64 MiB";
    case PatchWriteError::Kind::parameter_bound: return "indexed parameter exceeds its bound";
    case PatchWriteError::Kind::non_finite: return "non-finite value in " + error.field;
  }
  // Reached only if kind holds none of the four values.
  return "patch write failed";
}

}  // namespace qz::synth
