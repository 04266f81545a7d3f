/*
 * Turns font definitions into one baked ImGui atlas, and later finds the baked font that best fits
 * a requested id. build_fonts empties the old atlas, adds a font per chain, weight and size
 * through add_face, builds the texture and records the fonts in the toolkit's map, which font_for
 * then searches. File bytes and glyph ranges stay in the toolkit because the atlas holds raw
 * pointers to them while it is built. Failures come back as FontError, and the ImGui context that
 * was current before is restored on both outcomes.
 */
#include "platform/window/fonts.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/window/context_toolkit.hpp"

namespace qz::window {
namespace {

// Ties the FreeType library to a scope, so every return in find_face_index releases it. The
// constructor reports nothing itself; a null lib is the sign of failure.
struct FtLibrary {
  FT_Library lib = nullptr;
  FtLibrary() { FT_Init_FreeType(&lib); }
  ~FtLibrary() {
    if (lib) FT_Done_FreeType(lib);
  }
};

// The strict comparison keeps the earlier face on a tie: with faces 400 and 500, weight 450 gives
// 400. An empty list gives null, which the chain loop in build_fonts skips.
const FontFace* nearest_weight(const std::vector<FontFace>& faces, std::uint16_t weight) {
  const FontFace* best = nullptr;
  for (const FontFace& f : faces)
    if (!best || std::abs(f.weight - weight) < std::abs(best->weight - weight)) best = &f;
  return best;
}

// The ranges live in the toolkit until the atlas is built.
std::vector<ImWchar> glyph_ranges(const std::set<char32_t>& extra) {
  std::vector<ImWchar> r{0x0020, 0x00FF};
  // ImWchar is 16 bits in Debian's build: code points above the BMP are left out.
  std::optional<char32_t> start, prev;
  // The set iterates in ascending order, so looking at the previous code point is enough to join
  // neighbours: 0x4E00, 0x4E01, 0x4E03 become the inclusive pairs 4E00-4E01 and 4E03-4E03.
  for (char32_t c : extra) {
    if (c <= 0xFF || c > 0xFFFF) continue;
    if (start && c == *prev + 1) {
      prev = c;
      continue;
    }
    if (start) r.insert(r.end(), {static_cast<ImWchar>(*start), static_cast<ImWchar>(*prev)});
    start = prev = c;
  }
  // The last run has no successor to close it, so it is written here.
  if (start) r.insert(r.end(), {static_cast<ImWchar>(*start), static_cast<ImWchar>(*prev)});
  // ImGui finds the end of the list by this zero.
  r.push_back(0);
  return r;
}

// With `merge` set, ImGui adds the glyphs to the font added last, so the calls for one chain,
// weight and size must follow each other directly.
Result<void, FontError> add_face(Context::Toolkit& tk, const FontFace& face, float size, bool merge,
                                 const ImWchar* ranges) {
  ImFontAtlas& atlas = *tk.atlas;
  auto cached = tk.font_files.find(face.file);
  if (cached == tk.font_files.end()) {
    std::ifstream in(face.file, std::ios::binary);
    if (!in) return std::unexpected(FontError{"cannot read font " + face.file.string()});
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Adding further files does not move the nodes of a std::map, so pointers already given to the
    // atlas stay valid until font_files is cleared.
    cached = tk.font_files.emplace(face.file, std::move(bytes)).first;
  }
  std::string& bytes = cached->second;
  int index = 0;
  if (!face.collection_family.empty()) {
    auto found = find_face_index(face.file, face.collection_family);
    if (!found) return std::unexpected(found.error());
    index = *found;
  }
  // Each face file is read once and shared by every size and weight that uses it.
  void* data = bytes.data();
  ImFontConfig cfg;
  cfg.MergeMode = merge;
  cfg.FontNo = index;
  cfg.OversampleH = 1;
  cfg.OversampleV = 1;
  // Several configs may point at the same bytes, which font_files owns; the atlas must not free
  // them.
  cfg.FontDataOwnedByAtlas = false;
  std::snprintf(cfg.Name, sizeof cfg.Name, "%s %u %.0f", face.file.filename().c_str(), face.weight,
                static_cast<double>(size));
  if (!atlas.AddFontFromMemoryTTF(data, static_cast<int>(bytes.size()), size, &cfg, ranges))
    return std::unexpected(FontError{"cannot load font " + face.file.string()});
  return {};
}

}  // namespace

std::string message(const FontError& error) { return error.text; }

Result<int, FontError> find_face_index(const std::filesystem::path& file, std::string_view family) {
  FtLibrary ft;
  if (!ft.lib) return std::unexpected(FontError{"cannot start FreeType"});
  FT_Face face = nullptr;
  // Index -1 asks FreeType only for the number of faces in the file.
  if (FT_New_Face(ft.lib, file.c_str(), -1, &face) != 0)
    return std::unexpected(FontError{"cannot read font " + file.string()});
  const long faces = face->num_faces;
  FT_Done_Face(face);
  // A face that does not open is skipped, and the first match wins. The name belongs to the face,
  // so it is compared before FT_Done_Face.
  for (long i = 0; i < faces; ++i) {
    if (FT_New_Face(ft.lib, file.c_str(), i, &face) != 0) continue;
    const bool match = face->family_name && family == face->family_name;
    FT_Done_Face(face);
    if (match) return static_cast<int>(i);
  }
  return std::unexpected(FontError{"no face of family " + std::string(family) + " in " + file.string()});
}

// Only describes the fonts; no file is opened here, so a missing one shows up as an error from
// build_fonts.
FontDefinitions system_fonts(std::set<char32_t> code_points, std::vector<float> sizes) {
  FontDefinitions d;
  const std::filesystem::path inter = "/usr/share/fonts/opentype/inter";
  d.families["Inter"] = {{inter / "Inter-Regular.otf", "", 400},
                         {inter / "Inter-Medium.otf", "", 500},
                         {inter / "Inter-SemiBold.otf", "", 600}};
  d.families["Noto Sans CJK SC"] = {
      {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "Noto Sans CJK SC", 400}};
  d.families["DejaVu Sans Mono"] = {{"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "", 400}};
  d.proportional = {"Inter", "Noto Sans CJK SC"};
  d.monospace = {"DejaVu Sans Mono", "Noto Sans CJK SC"};
  d.sizes = std::move(sizes);
  d.code_points = std::move(code_points);
  return d;
}

// True only for families baked from definitions: the built-in face is recorded without a named
// key.
bool Context::has_font_family(std::string_view name) const {
  for (const auto& entry : toolkit_->fonts)
    if (entry.first.family == FontFamily::named && entry.first.name == name) return true;
  return false;
}

// Returns the exact bake with scale 1, or else the lowest-ranked one with the factor that brings
// it to the requested size. A request for 21 served by a 14 bake gets scale 1.5.
ImFont* Context::Toolkit::font_for(const FontId& id, float* scale) const {
  if (const auto exact = fonts.find(FontKey{id.family, id.name, id.weight, id.size}); exact != fonts.end()) {
    *scale = 1.0f;
    return exact->second;
  }
  ImFont* best = nullptr;
  float best_size = 0;
  int best_rank = 1 << 30;
  for (const auto& [key, font] : fonts) {
    // A wrong family costs 1000, a weight step of 100 costs 100 and a point of size costs 4, so
    // weight usually outweighs size. Weight 400 at 20 against a bake of 500 at 14 ranks 100 + 24 =
    // 124.
    int rank = (key.family == id.family && key.name == id.name ? 0 : 1000) + std::abs(key.weight - id.weight) +
               static_cast<int>(std::abs(key.size - id.size) * 4);
    if (rank < best_rank) {
      best_rank = rank;
      best = font;
      best_size = key.size;
    }
  }
  // With no recorded fonts, the atlas's first font serves; if that is missing too, the result is
  // null with scale 1.
  if (!best) {
    best = atlas->Fonts.empty() ? nullptr : atlas->Fonts[0];
    best_size = best ? best->FontSize : id.size;
  }
  *scale = best_size > 0 ? id.size / best_size : 1.0f;
  return best;
}

Result<void, FontError> build_fonts(Context::Toolkit& tk, const std::optional<FontDefinitions>& defs,
                                    const Style& style) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(tk.imgui);
  ImFontAtlas& atlas = *tk.atlas;
  // The order matters: the atlas drops its pointers first, then the map of now dead ImFont
  // pointers goes, then the file bytes.
  atlas.Clear();
  tk.fonts.clear();
  tk.font_files.clear();  // after the atlas let go of them
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = 0;
  std::vector<ImWchar>& ranges = tk.ranges;
  auto fail = [&](FontError e) -> Result<void, FontError> {
    ImGui::SetCurrentContext(previous ? previous : tk.imgui);
    return std::unexpected(std::move(e));
  };
  // Without definitions, the built-in face is baked once per distinct text style size, and both
  // generic families share that font.
  if (!defs) {
    std::set<float> sizes;
    for (const auto& [s, id] : style.text_styles) sizes.insert(id.size);
    for (float size : sizes) {
      ImFontConfig cfg;
      cfg.SizePixels = size;
      ImFont* f = atlas.AddFontDefault(&cfg);
      tk.fonts[{FontFamily::proportional, "", 400, size}] = f;
      tk.fonts[{FontFamily::monospace, "", 400, size}] = f;
    }
  } else {
    ranges = glyph_ranges(defs->code_points);
    auto add_chain = [&](FontFamily family, const std::string& name,
                         const std::vector<std::string>& chain) -> Result<void, FontError> {
      if (chain.empty()) return {};
      const auto first = defs->families.find(chain.front());
      if (first == defs->families.end() || first->second.empty())
        return std::unexpected(FontError{"unknown font family " + chain.front()});
      std::set<std::uint16_t> weights;
      // The first family decides which weights exist; later families lend their nearest face.
      // Inter's 400, 500 and 600 at two sizes make six fonts, each merged with the single CJK
      // face.
      for (const FontFace& f : first->second) weights.insert(f.weight);
      for (std::uint16_t weight : weights) {
        for (float size : defs->sizes) {
          bool merge = false;
          for (const std::string& fam : chain) {
            const auto it = defs->families.find(fam);
            if (it == defs->families.end()) return std::unexpected(FontError{"unknown font family " + fam});
            const FontFace* face = nearest_weight(it->second, weight);
            if (!face) continue;
            if (auto added = add_face(tk, *face, size, merge, ranges.data()); !added) return added;
            merge = true;
          }
          // Merging adds no new ImFont, so the last one is the font this chain started.
          tk.fonts[{family, name, weight, size}] = atlas.Fonts.back();
        }
      }
      return {};
    };
    if (auto r = add_chain(FontFamily::proportional, "", defs->proportional); !r) return fail(r.error());
    if (auto r = add_chain(FontFamily::monospace, "", defs->monospace); !r) return fail(r.error());
    for (const auto& [name, faces] : defs->families) {
      // A named family falls back to the proportional list without itself: "DejaVu Sans Mono" is
      // followed by Inter, then Noto Sans CJK SC.
      std::vector<std::string> chain{name};
      for (const std::string& p : defs->proportional)
        if (p != name) chain.push_back(p);
      if (auto r = add_chain(FontFamily::named, name, chain); !r) return fail(r.error());
    }
  }
  if (!atlas.Build()) return fail(FontError{"cannot build the font atlas"});
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
  // Four bytes per pixel, widened before multiplying: 1024 by 512 gives 2097152.
  tk.atlas_bytes = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 4u;
  atlas.SetTexID(to_im_texture(TextureId::font_atlas()));
  ImGui::SetCurrentContext(previous ? previous : tk.imgui);
  return {};
}

}  // namespace qz::window
