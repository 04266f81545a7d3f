/*
 * Checks a style manifest rule by rule and derives its menu group and composition id.
 * StyleManifest::validate drives the checks in a fixed order, handing each part to a smaller check
 * that returns either success or an error whose text carries the field's path. The first failure
 * is passed straight up, so the order of the calls decides which message a manifest with several
 * faults gets. The functions keep no state between calls.
 */
#include "arranger-core/style/manifest.hpp"

#include <cmath>

#include "arranger-core/style/feel_codes.hpp"
#include "arranger-core/style/style_id.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace qz::arranger {

namespace {

using Check = StyleManifest::Check;

std::unexpected<StyleRegistryError> invalid(std::string message) {
  return std::unexpected(StyleRegistryError::invalid_manifest(std::move(message)));
}

// Plain range tests do not depend on the C locale, and they answer false for the bytes of
// multi-byte UTF-8 characters.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The two names differ because a wrong count concerns the list, as in metadata.tags, while a wrong
// value concerns an item, as in metadata.tags[]. An empty list passes, and equal tags are not
// compared.
Check check_tags(std::string_view lead, std::string_view item_field, const std::vector<std::string>& tags) {
  if (tags.size() > StyleManifest::kMaxTags) {
    return invalid(std::string(lead) + " cannot contain more than " + std::to_string(StyleManifest::kMaxTags) +
                   " values");
  }
  for (const std::string& tag : tags) {
    if (auto c = StyleManifest::check_text_field(item_field, tag, StyleManifest::kMaxTagBytes); !c) {
      return c;
    }
  }
  return {};
}

}  // namespace

// Walks the text from dash to dash and succeeds only on reaching a good last subtag. For
// zh-Hant-TW it takes zh at 0, Hant at 3 and TW at 8, where no further dash is found.
bool is_valid_locale_tag(std::string_view locale) {
  if (locale.size() > StyleManifest::kMaxLocaleBytes) return false;
  std::size_t start = 0;
  bool first = true;
  while (true) {
    const std::size_t dash = locale.find('-', start);
    const std::string_view subtag =
        locale.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
    const std::size_t low = first ? 2 : 1;
    // The lower bound also refuses empty subtags. In "en-" the start moves to 3, the text's
    // length, where substr still gives an empty view, and its size 0 is below 1.
    if (subtag.size() < low || subtag.size() > 8) return false;
    for (char c : subtag) {
      if (!(is_ascii_letter(c) || (!first && is_ascii_digit(c)))) return false;
    }
    if (dash == std::string_view::npos) return true;
    start = dash + 1;
    first = false;
  }
}

// Takes only a length, so an empty or blank text passes. Descriptions call it directly for that
// reason, while names, genres and tags go through check_text_field.
Check StyleManifest::text_field_error(std::string_view field, std::size_t length, std::size_t max_bytes) {
  if (length > max_bytes) {
    return invalid(std::string(field) + " cannot exceed " + std::to_string(max_bytes) + " UTF-8 bytes");
  }
  return {};
}

Check StyleManifest::check_text_field(std::string_view field, std::string_view text, std::size_t max_bytes) {
  // Trimming serves the blank test alone; the limit below counts the bytes of the untrimmed text,
  // surrounding spaces included.
  if (base::utf8::trim(text).empty()) return invalid(std::string(field) + " cannot be blank");
  return text_field_error(field, text.size(), max_bytes);
}

Check StyleManifest::check_locale(std::string_view field, std::string_view locale) {
  if (!is_valid_locale_tag(locale)) {
    return invalid(std::string(field) + " must be a 2..=" + std::to_string(kMaxLocaleBytes) +
                   "-byte BCP-47-style locale tag");
  }
  return {};
}

Check StyleManifest::check_range(std::string_view field, float value, float low, float high) {
  // Written as the negation of what is allowed, so that NaN, for which each comparison is false,
  // is refused like any value outside the range. Both ends are inclusive.
  if (!(std::isfinite(value) && value >= low && value <= high)) {
    return invalid(std::string(field) + " must be finite and in " + base::display_float(low) +
                   "..=" + base::display_float(high));
  }
  return {};
}

Check StyleManifest::validate_localizations(std::string_view locale, const StyleLocalization& entry) {
  const std::string prefix = "metadata.localizations." + std::string(locale);
  // Presence counts here, not content: an empty display name gets past this rule and fails the
  // blank check, while a present but empty tag list is accepted as an override.
  if (!entry.displayName && !entry.description && !entry.genre && !entry.tags) {
    return invalid(prefix + " must override at least one metadata field");
  }
  if (entry.displayName) {
    if (auto c = check_text_field(prefix + ".displayName", *entry.displayName, kMaxDisplayNameBytes); !c) {
      return c;
    }
  }
  if (entry.description) {
    if (auto c = text_field_error(prefix + ".description", entry.description->size(), kMaxDescriptionBytes); !c) {
      return c;
    }
  }
  if (entry.genre) {
    if (auto c = check_text_field(prefix + ".genre", *entry.genre, kMaxGenreBytes); !c) return c;
  }
  if (entry.tags) {
    if (auto c = check_tags(prefix + ".tags", prefix + ".tags[]", *entry.tags); !c) return c;
  }
  return {};
}

bool StyleManifest::set_contains_ignoring_case(const std::vector<std::string_view>& set, std::string_view text) {
  for (std::string_view member : set) {
    if (catalog::ascii_equal_ignoring_case(member, text)) return true;
  }
  return false;
}

Check StyleManifest::validate_tempo_range(const StyleManifest& m) {
  for (float bpm : {m.minimumBpm, m.preferredBpm, m.maximumBpm}) {
    if (!(std::isfinite(bpm) && bpm >= kMinBpm && bpm <= kMaxBpm)) {
      return invalid("tempo values must be finite and in " + base::display_float(kMinBpm) +
                     "..=" + base::display_float(kMaxBpm) + " BPM");
    }
  }
  // Runs after each tempo is known to be finite and in range. Equal tempos are allowed, so a style
  // may have a single fixed tempo.
  if (!(m.minimumBpm <= m.preferredBpm && m.preferredBpm <= m.maximumBpm)) {
    return invalid("tempo must satisfy minimumBpm <= preferredBpm <= maximumBpm");
  }
  return {};
}

Check StyleManifest::validate_meters(const std::vector<rhythm::TimeSignature>& meters) {
  if (meters.empty()) return invalid("supportedTimeSignatures must contain at least one meter");
  if (meters.size() > kMaxMeters) {
    return invalid("supportedTimeSignatures cannot contain more than " + std::to_string(kMaxMeters) + " meters");
  }
  for (const rhythm::TimeSignature meter : meters) {
    // The meter is built again only to obtain the verdict and error text of TimeSignature::make;
    // the value made is not used.
    if (auto made = rhythm::TimeSignature::make(meter.numerator, meter.denominator); !made) {
      return invalid("supportedTimeSignatures contains an invalid meter: " + made.error().text);
    }
  }
  // Comparing each pair is cheap because the size check above caps the list at 16 meters, which
  // gives at most 120 comparisons.
  for (std::size_t i = 0; i < meters.size(); ++i) {
    for (std::size_t j = i + 1; j < meters.size(); ++j) {
      if (meters[i] == meters[j]) return invalid("supportedTimeSignatures contains a duplicate meter");
    }
  }
  return {};
}

Check StyleManifest::validate_engine(const StyleEngine& e) {
  if (e.bass_subdivisions < 1 || e.bass_subdivisions > 8 || e.drum_subdivisions < 1 || e.drum_subdivisions > 8) {
    return invalid("engine subdivisions must be in 1..=8");
  }
  if (auto c = check_range("engine.swing", e.swing, 0.0f, 0.45f); !c) return c;
  if (e.grooveFeel) {
    if (auto ratio = feel_codes::check_ratio(*e.grooveFeel); !ratio) {
      return invalid("engine.grooveFeel: " + std::string(rhythm::message(ratio.error())));
    }
  }
  // All of these share the lower bound 0 and differ only in the upper one. The order of the rows
  // is the order in which faults are reported.
  const struct {
    std::string_view field;
    float value;
    float high;
  } ranges[] = {
      {"engine.bassIntensity", e.bassIntensity, 1.25f},      {"engine.drumIntensity", e.drumIntensity, 1.25f},
      {"engine.bassOctaveChance", e.bassOctaveChance, 1.0f}, {"engine.fillProbability", e.fillProbability, 1.0f},
      {"engine.fillDensity", e.fillDensity, 1.0f},           {"engine.humanizeScale", e.humanizeScale, 2.0f},
  };
  for (const auto& r : ranges) {
    if (auto c = check_range(r.field, r.value, 0.0f, r.high); !c) return c;
  }
  if (e.bass_velocity_variation > 64 || e.drum_velocity_variation > 64) {
    return invalid("engine velocity variation must be in 0..=64");
  }
  return {};
}

TimbreProfile StyleManifest::legacy_timbre() {
  return TimbreProfile{1, DrumTimbre{0.5f, 0.5f, 0.5f, 0.5f, 0}, BassTimbre{0.5f, 0.5f, 3}};
}

// The comparison covers schema_version and both variants as well as the levels. Exact float
// equality works because 0.5 has an exact binary form.
bool StyleManifest::is_legacy_timbre(const TimbreProfile& timbre) { return timbre == legacy_timbre(); }

Check StyleManifest::validate_timbre(const TimbreProfile& t) {
  if (t.schema_version != kTimbreSchemaVersion) {
    return std::unexpected(
        StyleRegistryError::unsupported_timbre_schema_version(t.schema_version, kTimbreSchemaVersion));
  }
  const struct {
    std::string_view field;
    float value;
  } ranges[] = {
      {"timbre.bass.brightness", t.bass.brightness},   {"timbre.bass.sustain", t.bass.sustain},
      {"timbre.drums.brightness", t.drums.brightness}, {"timbre.drums.body", t.drums.body},
      {"timbre.drums.decay", t.drums.decay},           {"timbre.drums.noise", t.drums.noise},
  };
  for (const auto& r : ranges) {
    if (auto c = check_range(r.field, r.value, 0.0f, 1.0f); !c) return c;
  }
  return {};
}

Check StyleManifest::validate(const StyleManifest& m) {
  if (m.recipeRevision == 0) return invalid("recipeRevision must be nonzero");
  // The two recipe kinds exclude each other, and a catalog recipe also needs revision 4 or later:
  // revision 3 is refused even without a phrase recipe. With no catalog recipe, neither condition
  // applies.
  if (m.catalogRecipe && !(m.recipeRevision >= 4 && !m.phraseRecipe)) {
    return invalid("catalogRecipe requires recipeRevision >= 4 and cannot coexist with phraseRecipe");
  }
  if (m.schemaVersion < 1 || m.schemaVersion > kMaxSchemaVersion) {
    return std::unexpected(StyleRegistryError::unsupported_schema_version(m.schemaVersion, kMaxSchemaVersion));
  }
  if (auto c = StyleId::validate(m.id); !c) return c;

  const StyleMetadata& meta = m.metadata;
  if (auto c = check_text_field("metadata.displayName", meta.displayName, kMaxDisplayNameBytes); !c) {
    return c;
  }
  if (auto c = text_field_error("metadata.description", meta.description.size(), kMaxDescriptionBytes); !c) {
    return c;
  }
  if (auto c = check_text_field("metadata.genre", meta.genre, kMaxGenreBytes); !c) return c;
  if (auto c = check_tags("metadata.tags", "metadata.tags[]", meta.tags); !c) return c;
  if (auto c = check_locale("metadata.defaultLocale", meta.defaultLocale); !c) return c;

  if (meta.localizations.size() > kMaxLocalizations) {
    return invalid("metadata.localizations cannot contain more than " + std::to_string(kMaxLocalizations) + " locales");
  }
  // Map keys differ only byte by byte, so zh-CN and ZH-cn can both be present and must be compared
  // ignoring case. The views point into the map's keys, which stay valid because the manifest is
  // not changed here.
  std::vector<std::string_view> visited;
  for (const auto& [locale, entry] : meta.localizations) {
    if (auto c = check_locale("metadata.localizations locale", locale); !c) return c;
    if (catalog::ascii_equal_ignoring_case(locale, meta.defaultLocale)) {
      return invalid("metadata.localizations." + locale +
                     " duplicates metadata.defaultLocale; put canonical copy in the base metadata "
                     "fields");
    }
    if (set_contains_ignoring_case(visited, locale)) {
      return invalid("metadata.localizations contains duplicate locale `" + locale + "`");
    }
    visited.push_back(locale);
    if (auto c = validate_localizations(locale, entry); !c) return c;
  }

  if (auto c = validate_tempo_range(m); !c) return c;
  if (auto c = validate_meters(m.supportedTimeSignatures); !c) return c;
  if (auto c = validate_engine(m.engine); !c) return c;

  // Schema 1 may carry only the legacy timbre, whereas schema 2 may carry one with any levels in
  // range. A schema 1 profile that is legacy except for timbre schema version 2 is not equal to
  // the legacy one, so it gets the message below instead of the version error.
  if (m.schemaVersion >= 2 || is_legacy_timbre(m.timbre)) return validate_timbre(m.timbre);
  return invalid("schema-v1 manifests cannot define a non-legacy timbre profile");
}

StyleMenuGroup StyleManifest::resolved_genre_code(const StyleManifest& manifest) {
  // The id has to be a family's exact text. For example, punk gives the Punk family and then the
  // Rock group, while britpop names no family and gives OtherStyles.
  if (!manifest.menuGroup) return family_menu_group(genre_family_from_text(manifest.id));
  switch (*manifest.menuGroup) {
    case StyleMenuGroup::Blues:
    case StyleMenuGroup::Funk: return StyleMenuGroup::BluesAndSoul;
    case StyleMenuGroup::Country: return StyleMenuGroup::FolkAndCountry;
    default: return *manifest.menuGroup;
  }
}

std::optional<std::string_view> StyleManifest::catalog_composition_id(const StyleManifest& manifest) {
  // The revision must be exactly 4: validate accepts a catalog recipe at revision 5, but it gets
  // no composition id. The returned view points to a literal, so it outlives the manifest.
  if (manifest.recipeRevision == 4 && manifest.catalogRecipe) {
    return std::string_view("catalog-v4-natural-band-fretboard-2");
  }
  return std::nullopt;
}

}  // namespace qz::arranger
