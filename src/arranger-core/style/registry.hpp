#pragma once
// The style registry: the styles the system can compose with, by id.
//
// One process-wide registry is built on first use from constant tables (54
// built-in sub-genre styles at catalog recipe revision 4 and, under ids no
// built-in style uses, compatibility styles at phrase recipe revision 3) and
// only read afterwards, so lookups take no lock. The band composer and the
// chart-source composition instead create a private, empty registry per
// composition and register the one manifest they were handed.

#include <array>
#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arranger-core/style/catalog.hpp"
#include "arranger-core/style/manifest.hpp"
#include "arranger-core/style/style_error.hpp"
#include "base/result.hpp"

namespace qz::arranger {

// The constant record a family-level manifest is built from: the whole
// engine group; texts, tempo range, menu group, phrase recipe and timbre
// come from per-family tables.
struct FamilyProfile {
  GenreFamily family;
  StyleEngine engine;
};

// One row of the compatibility catalog.
struct StyleCatalogEntry {
  std::string_view id;
  std::string_view english_name;
  std::string_view chinese_name;
  std::string_view english_description;
  GenreFamily family;
  StyleMenuGroup menu_group;
  PhraseRecipe phrase_recipe;
  std::string_view chinese_description;
};

class StyleRegistry {
 public:
  StyleRegistry() = default;  // empty: no order, no manifests

  // Validates the manifest and refuses an id already present; on any error
  // the registry is unchanged. (`register` in the model; that word is
  // reserved in C++.)
  [[nodiscard]] Result<void, StyleRegistryError> register_manifest(StyleManifest manifest);

  // The built-in map first, then the compatibility map, by exact bytes. The
  // pointer stays valid as long as the registry.
  [[nodiscard]] Result<const StyleManifest*, StyleRegistryError> lookup(std::string_view id) const;

  const std::vector<std::string>& order() const noexcept { return order_; }
  const std::map<std::string, StyleManifest, std::less<>>& built_in() const noexcept { return built_in_; }
  const std::map<std::string, StyleManifest, std::less<>>& compatibility() const noexcept { return compatibility_; }

 private:
  friend StyleRegistry build_style_registry_from(std::span<const StyleManifest>, std::span<const StyleManifest>);

  std::vector<std::string> order_;
  std::map<std::string, StyleManifest, std::less<>> built_in_;
  std::map<std::string, StyleManifest, std::less<>> compatibility_;
};

// Registers the built-ins in order and adds the compatibility manifests whose
// ids are free; a broken table ends the process with its message.
StyleRegistry build_style_registry_from(std::span<const StyleManifest> built_in,
                                        std::span<const StyleManifest> compatibility);

namespace registry {

inline constexpr std::size_t kCompatibilityRowCount = 7;

// The seven compatibility catalog rows, in order.
std::span<const StyleCatalogEntry, kCompatibilityRowCount> compatibility_rows();
// The ten family profiles, in family code order.
std::span<const FamilyProfile, kGenreFamilyCount> family_profiles();

std::string default_locale();
// 3/4, 4/4, 6/8, 5/4, 7/8, 9/8 and 11/8.
std::vector<rhythm::TimeSignature> default_meters();
// The family's zh-CN localization: Chinese name as displayName and genre,
// Chinese description and tags.
StyleLocalization family_localization(GenreFamily family);

// The 54 built-in manifests, in sub-genre code order.
std::vector<StyleManifest> builtin_manifests_from_subgenres();
// One manifest per catalog row, in row order.
std::vector<StyleManifest> compatibility_manifests(std::span<const StyleCatalogEntry> rows);

StyleRegistry build_style_registry();

// The shared values, each built once on first access (concurrent first
// callers wait for that build) and kept for the life of the process.
const std::vector<StyleManifest>& builtin_manifests();
// The ten family manifests followed by the seven catalog manifests.
const std::vector<StyleManifest>& compatibility_manifest_list();
const StyleRegistry& shared_registry();

}  // namespace registry

namespace catalog {

// The seven compatibility rows turned into manifests.
std::vector<StyleManifest> builtin_style_entries();

}  // namespace catalog

}  // namespace qz::arranger
