/*
 * Checks and builds style ids; parse goes through validate, so an id that parse returns has passed
 * the character and length rules.
 */
#include "arranger-core/style/style_id.hpp"

#include "base/text.hpp"

namespace qz::arranger {

namespace {

constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Result<void, StyleRegistryError> StyleId::validate(std::string_view text) {
  // The emptiness test must come first, because front() on an empty view is undefined. "a-1"
  // passes, "1a" fails on its first byte, and 65 bytes are too many.
  bool valid = !text.empty() && text.size() <= kMaxBytes && is_lower(text.front());
  for (std::size_t i = 1; valid && i < text.size(); ++i) {
    const char c = text[i];
    valid = is_lower(c) || is_digit(c) || c == '.' || c == '_' || c == '-';
  }
  if (!valid) return std::unexpected(StyleRegistryError::invalid_style_id(std::string(text)));
  return {};
}

Result<StyleId, StyleRegistryError> StyleId::parse(std::string_view text) {
  if (auto checked = validate(text); !checked) return std::unexpected(checked.error());
  return StyleId(std::string(text));
}

std::string display(const StyleId& id) { return id.text(); }

std::string debug_value(const StyleId& id) { return base::DebugTuple("StyleId").field(id.text()).finish(); }

}  // namespace qz::arranger
