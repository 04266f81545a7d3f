#pragma once
// The identifier of an accompaniment style ("pop-rock", "jazz").

#include <cstddef>
#include <string>
#include <string_view>

#include "arranger-core/style/style_error.hpp"
#include "base/result.hpp"

namespace qz::arranger {

class StyleId {
 public:
  static constexpr std::size_t kMaxBytes = 64;

  // 1..=64 bytes; a lowercase ASCII letter first, then lowercase ASCII
  // letters, digits, '.', '_' or '-'.
  [[nodiscard]] static Result<void, StyleRegistryError> validate(std::string_view text);
  [[nodiscard]] static Result<StyleId, StyleRegistryError> parse(std::string_view text);

  const std::string& text() const noexcept { return text_; }

  friend bool operator==(const StyleId&, const StyleId&) = default;
  friend auto operator<=>(const StyleId&, const StyleId&) = default;

 private:
  explicit StyleId(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Display form: the text. Debug form: StyleId("pop").
std::string display(const StyleId& id);
std::string debug_value(const StyleId& id);

}  // namespace qz::arranger
