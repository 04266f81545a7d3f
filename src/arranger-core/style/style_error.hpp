#pragma once
// The error of style ids, style manifests and the style registry.

#include <cstdint>
#include <string>

namespace qz::arranger {

enum class StyleRegistryErrorKind : std::uint8_t {
  InvalidStyleId = 0,
  UnsupportedSchemaVersion = 1,
  UnsupportedTimbreSchemaVersion = 2,
  InvalidManifest = 3,
  DuplicateStyleId = 4,
  UnknownStyleId = 5,
  InvalidJson = 6,
};

struct StyleRegistryError {
  StyleRegistryErrorKind kind = StyleRegistryErrorKind::InvalidManifest;
  std::string text;             // id or message, for the variants that carry one
  std::uint32_t found = 0;      // schema-version variants only
  std::uint32_t supported = 0;  // schema-version variants only

  static StyleRegistryError invalid_style_id(std::string id);
  static StyleRegistryError unsupported_schema_version(std::uint32_t found, std::uint32_t supported);
  static StyleRegistryError unsupported_timbre_schema_version(std::uint32_t found, std::uint32_t supported);
  static StyleRegistryError invalid_manifest(std::string message);
  static StyleRegistryError duplicate_style_id(std::string id);
  static StyleRegistryError unknown_style_id(std::string id);
  static StyleRegistryError invalid_json(std::string message);

  friend bool operator==(const StyleRegistryError&, const StyleRegistryError&) = default;
};

std::string message(const StyleRegistryError& error);
// The diagnostic form: "InvalidStyleId(\"x\")", "UnknownStyleId(StyleId(\"pop\"))",
// "UnsupportedSchemaVersion { found: 3, supported: 2 }".
std::string debug_value(const StyleRegistryError& error);
// The multi-line form of the same: each field on its own line, indented by
// four spaces a level and closed by a comma:
//   UnsupportedSchemaVersion {
//       found: 3,
//       supported: 2,
//   }
std::string pretty_debug_value(const StyleRegistryError& error);

}  // namespace qz::arranger
