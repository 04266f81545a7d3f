#pragma once
// The text fields of VST3 structures and the Volume parameter's text:
// 8-bit fields and 128-unit UTF-16 fields are zeroed over their whole size
// and always keep their last unit zero; a UTF-16 field never receives half
// of a surrogate pair. The percent text has one digit after the point,
// rounded from the exact binary value.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qz::player_kit::vst::text {

// Zeroes the field, then copies at most size - 1 bytes.
void write_bytes(std::span<char> field, std::string_view text) noexcept;
// Zeroes the field, then writes whole characters while the units written
// stay below the field's size; UTF-8 that does not decode ends the text.
void write_utf16(std::span<char16_t> field, std::string_view utf8) noexcept;

// clamp(normalized, 0, 1) x 100 with one decimal and "%": 0.85 -> "85.0%".
std::string percent_text(double normalized);
// The normalized value of a percent text ("85", " 42.5 % ", "1e1"); none
// for text that does not read, is not finite, or has no terminator within
// its first 32 units.
std::optional<double> parse_percent(const char16_t* units) noexcept;

}  // namespace qz::player_kit::vst::text
