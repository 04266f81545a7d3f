#pragma once
// Why a patch or one of its records could not be written.

#include <cstdint>
#include <string>

#include "platform/json/error.hpp"

namespace qz::synth {

struct PatchWriteError {
  enum class Kind : std::uint8_t {
    output,           // the JSON writer failed (its error in `output`)
    too_large,        // the patch text passes 64 MiB
    parameter_bound,  // an indexed parameter at or above its family bound
    non_finite,       // a number that could not be read back; `field` names it
  };
  Kind kind = Kind::output;
  json::WriteError output{};
  std::string field;
};

// "document exceeds 64 MiB", "indexed parameter exceeds its bound",
// "non-finite value in <field>", or the JSON writer's text.
std::string message(const PatchWriteError& error);

using WriteStatus = Result<void, PatchWriteError>;

}  // namespace qz::synth
