#pragma once

// Private to the window layer: the Dear ImGui side of a context. Only the
// layer's own .cpp files include this.

#include <imgui.h>

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <memory>

#include "platform/window/context.hpp"

namespace qz::window {

struct Context::Toolkit {
  ImGuiContext* imgui = nullptr;
  ImFontAtlas* atlas = nullptr;  // owned by the ImGui context
  struct FontKey {
    FontFamily family;
    std::string name;
    std::uint16_t weight;
    float size;
    auto operator<=>(const FontKey&) const = default;
  };
  std::map<FontKey, ImFont*> fonts;
  std::uint64_t atlas_bytes = 0;
  bool carry_release = false;
  std::array<ImDrawList*, kLayers> lists{};
  std::vector<ImWchar> ranges;
  std::map<std::filesystem::path, std::string> font_files;
  std::shared_ptr<Context>
      font_owner;  // set when the atlas is another context's  // face bytes the atlas reads from  // glyph ranges; must outlive the atlas build  // a press and release in one frame: release in the next

  [[nodiscard]] ImFont* font_for(const FontId& id, float* scale) const;
};

// The toolkit's texture id for ours: the font atlas is 1, user textures n + 1.
inline ImTextureID to_im_texture(TextureId id) {
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id.value() + 1));
}
inline TextureId from_im_texture(ImTextureID t) {
  return TextureId::user(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(t)) - 1);
}
// ImGui's vertex colours are straight; the renderer premultiplies them.
inline ImU32 to_im_color(Color32 c) {
  if (c.a == 0) return 0;
  auto un = [&](std::uint8_t v) { return static_cast<ImU32>(std::min(255, (v * 255 + c.a / 2) / c.a)); };
  return un(c.r) | un(c.g) << 8 | un(c.b) << 16 | ImU32{c.a} << 24;
}
inline ImVec2 im(Vec2 v) { return {v.x, v.y}; }

// Builds the atlas of `defs` (or the built-in face) into `tk`.
[[nodiscard]] Result<void, FontError> build_fonts(Context::Toolkit& tk, const std::optional<FontDefinitions>& defs,
                                                  const Style& style);

}  // namespace qz::window
