#pragma once

// The typefaces of the studio labels and the rule that picks one able to
// show a label's characters, and the label painter that fits a text into
// its box. The window layer bakes its fonts when a context is made, so the
// typefaces are added to the font definitions a context is made from.
// Faces this system lacks are not installed; their labels fall back to the
// UI text font. UI thread only (the definitions: any thread before use).

#include <optional>
#include <string_view>

#include "platform/window/fonts.hpp"
#include "platform/window/ui.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

// The styles, in installation order, and the two label code also names.
inline constexpr std::string_view kStudioTypefaces[] = {"barlow", "serif", "script",   "digital",
                                                        "brush",  "stamp", "engraved", "block"};
inline constexpr std::string_view kMonoStyle = "mono";
inline constexpr std::string_view kUiStyle = "ui";
// Debian's Lobster serves "script"; the others have no Debian face.
inline constexpr std::string_view kScriptFaceFile = "/usr/share/fonts/opentype/lobster/lobster.otf";

// What each Han face maps: a space, then its characters in code-point
// order. A list goes with its face; without the face it holds the space only.
struct HanCoverage {
  std::u32string_view brush = U" ";
  std::u32string_view stamp = U" ";
  std::u32string_view engraved = U" ";
  std::u32string_view block = U" ";
};

struct LabelChoice {
  std::string_view style;  // a typeface style, "mono" or "ui"
  float size = 0;
  friend bool operator==(const LabelChoice&, const LabelChoice&) = default;
};

namespace studio_kit {

// Adds the faces found on this system as named families of their styles.
void install_typefaces(qw::FontDefinitions& definitions);
// The style and size a label of `text` takes, before looking at the faces installed.
[[nodiscard]] LabelChoice label_style(std::string_view style, std::string_view text, float size, bool compact,
                                      const HanCoverage& coverage = {});
[[nodiscard]] qw::FontId label_typeface(const qw::Ui& ui, std::string_view style, std::string_view text, float size,
                                        bool compact);
void paint_fitted_label(const qw::Painter& p, qw::Rect rect, std::string_view text, const qw::FontId& font,
                        qw::Color32 colour);

}  // namespace studio_kit
}  // namespace qz::ivask
