#pragma once

// Fonts: named families as fallback chains of faces (a face is a file, the
// face index inside a collection found by its family name, and a weight),
// baked into one atlas at a few sizes, with only the code points the text
// tables use beyond Basic Latin and Latin-1 (a full CJK atlas is tens of
// MiB). Text asked at another size scales the nearest baked size.

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace qz::window {

struct FontFace {
  std::filesystem::path file;
  std::string collection_family;  // inside a .ttc: the face whose family is this; empty takes face 0
  std::uint16_t weight = 400;
};

struct FontDefinitions {
  // Family name -> faces in fallback order. Each weight of a family is its
  // chain's faces of that weight (or of the nearest weight) then the rest.
  std::map<std::string, std::vector<FontFace>> families;
  std::vector<std::string> proportional;  // family names, fallback order
  std::vector<std::string> monospace;
  std::vector<float> sizes{14.0f};
  std::set<char32_t> code_points;  // beyond Basic Latin and Latin-1
};

struct FontError {
  std::string text;
};
[[nodiscard]] std::string message(const FontError& error);

// The face index of `family` inside a font file (a collection or a single font).
[[nodiscard]] Result<int, FontError> find_face_index(const std::filesystem::path& file, std::string_view family);

// Debian's Inter (400, 500, 600), Noto Sans CJK SC from the collection and
// DejaVu Sans Mono; the code points are the caller's.
[[nodiscard]] FontDefinitions system_fonts(std::set<char32_t> code_points, std::vector<float> sizes);

}  // namespace qz::window
