#pragma once
// Why a patch or one of its records could not be written.

#include <cstdint>
#include <optional>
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

  static PatchWriteError non_finite_in(std::string field) { return {Kind::non_finite, {}, std::move(field)}; }
};

// "document exceeds 64 MiB", "indexed parameter exceeds its bound",
// "non-finite value in <field>", or the JSON writer's text.
std::string message(const PatchWriteError& error);

using WriteStatus = Result<void, PatchWriteError>;

// Where a record holds a number that would be written as null (and so
// would not read back), the field that holds it ("scale of cable 0");
// nothing when every number is finite. The writers refuse such a record
// with this name and the load-time rules refuse such a patch.
using NonFinite = std::optional<std::string>;

inline WriteStatus refuse_non_finite(const NonFinite& field) {
  if (field) return std::unexpected(PatchWriteError::non_finite_in(*field));
  return {};
}

}  // namespace qz::synth
