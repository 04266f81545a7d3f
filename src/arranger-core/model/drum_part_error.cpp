/*
 * Turns a drum part error into its English text, appending the carried text for InvalidInput alone
 * and returning an empty string for a value outside the enum.
 */
#include "arranger-core/model/drum_part_error.hpp"

#include "base/check.hpp"
#include "base/text.hpp"

namespace qz::arranger {

std::string message(const DrumPartError& error) {
  switch (error.kind) {
    case DrumPartErrorKind::InvalidTiming: return "invalid drum timing";
    case DrumPartErrorKind::NoEvents: return "no drum events generated";
    case DrumPartErrorKind::InvalidInput: return "invalid drum input: " + error.text;
  }
  return {};
}

}  // namespace qz::arranger
