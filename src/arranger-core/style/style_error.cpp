#include "arranger-core/style/style_error.hpp"

#include <utility>

#include "arranger-core/style/style_id.hpp"

namespace qz::arranger {

StyleRegistryError StyleRegistryError::invalid_style_id(std::string id) {
  return {StyleRegistryErrorKind::InvalidStyleId, std::move(id), 0, 0};
}
StyleRegistryError StyleRegistryError::unsupported_schema_version(std::uint32_t found,
                                                                  std::uint32_t supported) {
  return {StyleRegistryErrorKind::UnsupportedSchemaVersion, {}, found, supported};
}
StyleRegistryError StyleRegistryError::unsupported_timbre_schema_version(std::uint32_t found,
                                                                         std::uint32_t supported) {
  return {StyleRegistryErrorKind::UnsupportedTimbreSchemaVersion, {}, found, supported};
}
StyleRegistryError StyleRegistryError::invalid_manifest(std::string message) {
  return {StyleRegistryErrorKind::InvalidManifest, std::move(message), 0, 0};
}
StyleRegistryError StyleRegistryError::duplicate_style_id(std::string id) {
  return {StyleRegistryErrorKind::DuplicateStyleId, std::move(id), 0, 0};
}
StyleRegistryError StyleRegistryError::unknown_style_id(std::string id) {
  return {StyleRegistryErrorKind::UnknownStyleId, std::move(id), 0, 0};
}
StyleRegistryError StyleRegistryError::invalid_json(std::string message) {
  return {StyleRegistryErrorKind::InvalidJson, std::move(message), 0, 0};
}

std::string message(const StyleRegistryError& error) {
  switch (error.kind) {
    case StyleRegistryErrorKind::InvalidStyleId:
      return "invalid style id `" + error.text + "`; use 1..=" +
             std::to_string(StyleId::kMaxBytes) +
             " UTF-8 bytes of lowercase ASCII letters, digits, '.', '_' or '-'";
    case StyleRegistryErrorKind::UnsupportedSchemaVersion:
      return "unsupported style manifest schema version " + std::to_string(error.found) +
             "; maximum supported is " + std::to_string(error.supported);
    case StyleRegistryErrorKind::UnsupportedTimbreSchemaVersion:
      return "unsupported style timbre schema version " + std::to_string(error.found) +
             "; maximum supported is " + std::to_string(error.supported);
    case StyleRegistryErrorKind::InvalidManifest:
      return "invalid style manifest: " + error.text;
    case StyleRegistryErrorKind::DuplicateStyleId:
      return "style id `" + error.text + "` is already registered";
    case StyleRegistryErrorKind::UnknownStyleId:
      return "unknown style id `" + error.text + "`";
    case StyleRegistryErrorKind::InvalidJson:
      return "style manifest JSON is invalid: " + error.text;
  }
  return {};
}

}  // namespace qz::arranger
