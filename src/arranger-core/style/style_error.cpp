/*
 * Builds the errors of style ids, manifests and the registry, and turns them into text in three
 * forms: a sentence for messages, a one-line diagnostic and an indented diagnostic. The factories
 * pair each kind with the fields it uses, and the formatters switch on the kind and read just
 * those fields. A new kind therefore needs a factory and a case in all three switches.
 */
#include "arranger-core/style/style_error.hpp"

#include <utility>

#include "arranger-core/style/style_id.hpp"
#include "base/text.hpp"

namespace qz::arranger {

// The braces fill kind, text, found and supported in that order. Every factory sets the fields its
// kind does not use to empty or zero, because the defaulted equality compares all four: two errors
// of one kind would otherwise differ in a field that is never printed.
StyleRegistryError StyleRegistryError::invalid_style_id(std::string id) {
  return {StyleRegistryErrorKind::InvalidStyleId, std::move(id), 0, 0};
}
// Carries two numbers and no text. Both are std::uint32_t, so swapping the arguments compiles and
// only shows up as a wrong message.
StyleRegistryError StyleRegistryError::unsupported_schema_version(std::uint32_t found, std::uint32_t supported) {
  return {StyleRegistryErrorKind::UnsupportedSchemaVersion, {}, found, supported};
}
StyleRegistryError StyleRegistryError::unsupported_timbre_schema_version(std::uint32_t found, std::uint32_t supported) {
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

// Reads the id limit from StyleId, so the text follows a change of kMaxBytes. With the present 64,
// an invalid id "Pop" gives "invalid style id `Pop`; use 1..=64 UTF-8 bytes of ...".
std::string message(const StyleRegistryError& error) {
  switch (error.kind) {
    case StyleRegistryErrorKind::InvalidStyleId:
      return "invalid style id `" + error.text + "`; use 1..=" + std::to_string(StyleId::kMaxBytes) +
             " UTF-8 bytes of lowercase ASCII letters, digits, '.', '_' or '-'";
    case StyleRegistryErrorKind::UnsupportedSchemaVersion:
      return "unsupported style manifest schema version " + std::to_string(error.found) + "; maximum supported is " +
             std::to_string(error.supported);
    case StyleRegistryErrorKind::UnsupportedTimbreSchemaVersion:
      return "unsupported style timbre schema version " + std::to_string(error.found) + "; maximum supported is " +
             std::to_string(error.supported);
    case StyleRegistryErrorKind::InvalidManifest: return "invalid style manifest: " + error.text;
    case StyleRegistryErrorKind::DuplicateStyleId: return "style id `" + error.text + "` is already registered";
    case StyleRegistryErrorKind::UnknownStyleId: return "unknown style id `" + error.text + "`";
    case StyleRegistryErrorKind::InvalidJson: return "style manifest JSON is invalid: " + error.text;
  }
  // Reached only when kind holds a value outside the enum. The switch has no default, which lets a
  // compiler warn when a new kind is not handled.
  return {};
}

// Picks one of three shapes by kind: a name around the text, a name around a nested StyleId, or a
// name with the two version fields.
std::string debug_value(const StyleRegistryError& error) {
  const auto text_variant = [&](std::string_view name) { return base::DebugTuple(name).field(error.text).finish(); };
  // Used for duplicate and unknown ids, which print the id wrapped in its own type name. An
  // invalid id prints as bare text, since it never became a StyleId.
  const auto id_variant = [&](std::string_view name) {
    return std::string(name) + "(" + base::DebugTuple("StyleId").field(error.text).finish() + ")";
  };
  const auto schema_variant = [&](std::string_view name) {
    return base::DebugStruct(name).field("found", error.found).field("supported", error.supported).finish();
  };
  switch (error.kind) {
    case StyleRegistryErrorKind::InvalidStyleId: return text_variant("InvalidStyleId");
    case StyleRegistryErrorKind::UnsupportedSchemaVersion: return schema_variant("UnsupportedSchemaVersion");
    case StyleRegistryErrorKind::UnsupportedTimbreSchemaVersion:
      return schema_variant("UnsupportedTimbreSchemaVersion");
    case StyleRegistryErrorKind::InvalidManifest: return text_variant("InvalidManifest");
    case StyleRegistryErrorKind::DuplicateStyleId: return id_variant("DuplicateStyleId");
    case StyleRegistryErrorKind::UnknownStyleId: return id_variant("UnknownStyleId");
    case StyleRegistryErrorKind::InvalidJson: return text_variant("InvalidJson");
  }
  return {};
}

// Writes the layout by hand and must keep the same shape for each kind as debug_value. Text still
// goes through base::debug_string, which supplies the quoting.
std::string pretty_debug_value(const StyleRegistryError& error) {
  const auto text_variant = [&](std::string_view name) {
    return std::string(name) + "(\n    " + base::debug_string(error.text) + ",\n)";
  };
  // The nested type adds a level, so the text sits eight spaces in and both the text and the inner
  // closing bracket end with a comma. For "pop" that makes five lines: the kind, "StyleId(", the
  // quoted id, the inner bracket and the outer one.
  const auto id_variant = [&](std::string_view name) {
    return std::string(name) + "(\n    StyleId(\n        " + base::debug_string(error.text) + ",\n    ),\n)";
  };
  const auto schema_variant = [&](std::string_view name) {
    return std::string(name) + " {\n    found: " + std::to_string(error.found) +
           ",\n    supported: " + std::to_string(error.supported) + ",\n}";
  };
  switch (error.kind) {
    case StyleRegistryErrorKind::InvalidStyleId: return text_variant("InvalidStyleId");
    case StyleRegistryErrorKind::UnsupportedSchemaVersion: return schema_variant("UnsupportedSchemaVersion");
    case StyleRegistryErrorKind::UnsupportedTimbreSchemaVersion:
      return schema_variant("UnsupportedTimbreSchemaVersion");
    case StyleRegistryErrorKind::InvalidManifest: return text_variant("InvalidManifest");
    case StyleRegistryErrorKind::DuplicateStyleId: return id_variant("DuplicateStyleId");
    case StyleRegistryErrorKind::UnknownStyleId: return id_variant("UnknownStyleId");
    case StyleRegistryErrorKind::InvalidJson: return text_variant("InvalidJson");
  }
  return {};
}

}  // namespace qz::arranger
