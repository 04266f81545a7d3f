#pragma once
// The full Unicode lowercase mapping of a whole text (the default case
// conversion, with the final-sigma rule), used to compare preset tags
// ignoring case. Input must be well-formed UTF-8.

#include <string>
#include <string_view>

namespace qz::sound_design::preset {

std::string to_lowercase(std::string_view text);

}  // namespace qz::sound_design::preset
