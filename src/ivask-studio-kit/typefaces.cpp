/*
 * Chooses a typeface and size for a label from its style and characters, then draws the text
 * shrunk to fit a rect. `label_style` makes the choice from the character lists alone;
 * `label_typeface` checks it against the faces the context has and falls back to the UI font.
 * `install_typefaces` has to run on the definitions before a context is built from them, or the
 * script face is not found.
 */
#include "ivask-studio-kit/typefaces.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "ivask-kit/fonts/fonts.hpp"

namespace qz::ivask::studio_kit {
namespace {

std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    char32_t c = b;
    std::size_t n = 1;
    if (b >= 0xF0)
      c = b & 0x07, n = 4;
    else if (b >= 0xE0)
      c = b & 0x0F, n = 3;
    else if (b >= 0xC0)
      c = b & 0x1F, n = 2;
    // The bound on i + k keeps a sequence cut off at the end of the text from reading past it.
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(c);
    i += n;
  }
  return out;
}

bool latin(char32_t c) { return c < 0x250 || c == 0x2011 || c == 0x2013 || c == 0x2019; }

bool covers(std::u32string_view list, const std::u32string& text) {
  return std::all_of(text.begin(), text.end(), [&](char32_t c) { return list.find(c) != std::u32string_view::npos; });
}

}  // namespace

void install_typefaces(qw::FontDefinitions& definitions) {
  // The meter's scale labels use the minus sign.
  definitions.code_points.insert(U'\u2212');
  // Only the script face exists here; a family is added only with a face.
  if (std::filesystem::exists(kScriptFaceFile))
    definitions.families["script"] = {{std::string(kScriptFaceFile), {}, 400}};
}

LabelChoice label_style(std::string_view style, std::string_view text, float size, bool compact,
                        const HanCoverage& coverage) {
  const std::u32string chars = decode_utf8(text);
  // Empty text also passes, since `all_of` holds for an empty range; it keeps its style and size.
  if (std::all_of(chars.begin(), chars.end(), latin)) {
    if (style == kMonoStyle) return {kMonoStyle, size};
    return {style, size};
  }
  auto han = [&](std::string_view face) -> std::optional<LabelChoice> {
    if (face == "brush" && covers(coverage.brush, chars)) return LabelChoice{"brush", compact ? 17.5f : 27.0f};
    if (face == "stamp" && covers(coverage.stamp, chars)) return LabelChoice{"stamp", compact ? 17.0f : 26.0f};
    if (face == "engraved" && covers(coverage.engraved, chars)) return LabelChoice{"engraved", compact ? 15.0f : 21.0f};
    return std::nullopt;
  };
  std::optional<LabelChoice> pick;
  if (style == "serif") {
    pick = han("engraved");
  } else if (style == "script") {
    // Text with nothing at or above U+0530, such as Cyrillic, stays in the script face; anything
    // higher tries brush, then engraved.
    if (std::none_of(chars.begin(), chars.end(), [](char32_t c) { return c >= 0x530; })) return {"script", size};
    pick = han("brush");
    if (!pick) pick = han("engraved");
  } else if (style == "barlow") {
    pick = han("stamp");
  }
  if (pick) return *pick;
  if (covers(coverage.block, chars)) return {"block", compact ? 14.0f : 19.0f};
  return {kUiStyle, size};
}

qw::FontId label_typeface(const qw::Ui& ui, std::string_view style, std::string_view text, float size, bool compact) {
  const LabelChoice choice = label_style(style, text, size, compact);
  if (choice.style == kMonoStyle) return {choice.size, qw::FontFamily::monospace, {}, 400};
  if (choice.style != kUiStyle && ui.ctx().has_font_family(choice.style))
    return {choice.size, qw::FontFamily::named, std::string(choice.style), 400};
  // The cap matters for Han choices: a stamp label of 26 points falls back to at most 18.
  return fonts::text_font(ui, std::min(choice.size, compact ? 14.0f : 18.0f));
}

void paint_fitted_label(const qw::Painter& p, qw::Rect rect, std::string_view text, const qw::FontId& font,
                        qw::Color32 colour) {
  const float w = rect.width(), h = rect.height();
  if (w < 2 || h < 3 || text.empty()) return;
  qw::Context& ctx = p.ctx();
  auto layout = ctx.layout(std::string(text), font, colour);
  const float scale = std::min(w / layout->size.x, h / layout->size.y);
  if (scale < 1) {
    // Rounds down to half points with a floor of 6: size 13 at scale 0.6 gives 15.6, then 15, then
    // 7.5.
    const float z1 = std::max(std::floor(2 * scale * font.size), 12.0f) / 2;
    bool two_lines = false;
    if (h >= 21 && z1 < 9.5f && decode_utf8(text).size() >= 7) {
      qw::FontId f2 = font;
      f2.size = std::clamp(h / 2.42f, 8.0f, 10.5f);
      auto wrapped = ctx.layout(std::string(text), f2, colour, w);
      // Wrapping is kept only if the measured result fits, with half a point of slack in width;
      // otherwise the single line at z1 is used.
      if (wrapped->size.y <= h && wrapped->size.x <= w + 0.5f) {
        layout = std::move(wrapped);
        two_lines = true;
      }
    }
    if (!two_lines) {
      qw::FontId f1 = font;
      f1.size = z1;
      layout = ctx.layout(std::string(text), f1, colour);
    }
  }
  const qw::Vec2 c = rect.center();
  // The position is read from the layout before the next line moves it away.
  const qw::Vec2 at{c.x - layout->size.x / 2, c.y - layout->size.y / 2};
  p.with_clip_rect(rect.expand(0.75f)).galley(at, std::move(layout));
}

}  // namespace qz::ivask::studio_kit
