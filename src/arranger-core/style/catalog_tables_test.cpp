// Every row of the style tables in testdata/ (see its README for how they
// were made) against the catalog queries and the manifests built from them.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "arranger-core/style/catalog.hpp"
#include "arranger-core/style/feel_codes.hpp"
#include "arranger-core/style/registry.hpp"

namespace qz::arranger {
namespace {

using Row = std::vector<std::string>;

// Reads tab-separated rows, skipping blank lines and lines that start with '#'. A file that cannot
// be opened records a failure and yields no rows, and the row-count assertion in each test then
// stops it before any row is indexed.
std::vector<Row> read_table(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    // The empty test has to come first, because front() on an empty string is undefined.
    if (line.empty() || line.front() == '#') continue;
    Row row;
    std::size_t start = 0;
    // Empty cells are kept, so a line has one cell more than it has tabs: two tabs in a row give
    // an empty cell between them, and later columns keep their numbers.
    while (true) {
      const std::size_t tab = line.find('\t', start);
      row.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Splits on a comma followed by a space, hence the step of 2. "a, b" gives "a" and "b"; "a,b"
// stays one item, and empty text gives a single empty item, not an empty list.
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(", ", start);
    items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 2;
  }
}

GenreFamily family_named(const std::string& name) {
  for (std::size_t f = 0; f < kGenreFamilyCount; ++f) {
    if (english_name(static_cast<GenreFamily>(f)) == name) return static_cast<GenreFamily>(f);
  }
  ADD_FAILURE() << "no family " << name;
  // The failure is already recorded. The value only lets the caller go on, since the fatal gtest
  // assertions cannot be used in a function that returns a value.
  return GenreFamily::Rock;
}

// Searches by the exact English name, so "Blues" and "Blues & Soul" resolve to their own codes. It
// relies on the English group names being distinct.
StyleMenuGroup group_named(const std::string& name) {
  for (std::size_t g = 0; g < kStyleMenuGroupCount; ++g) {
    if (catalog::english_group_name(static_cast<StyleMenuGroup>(g)) == name) {
      return static_cast<StyleMenuGroup>(g);
    }
  }
  ADD_FAILURE() << "no menu group " << name;
  return StyleMenuGroup::Rock;
}

std::optional<rhythm::Feel> feel_named(const std::string& name) {
  if (name == "none") return std::nullopt;
  if (name == "Straight") return feel_codes::straight();
  if (name == "Triplet") return feel_codes::triplet();
  // Whatever is left must be the swing text. Any other word records a failure here, and the
  // comparison then goes on with swing.
  EXPECT_EQ(name, "Swing, ratio 2");
  return feel_codes::swing(2.0f);
}

// The values are compared exactly, without a tolerance, so a cell must parse to the very float the
// manifest holds.
float number(const std::string& text) { return std::stof(text); }
// Cells must lie in 0 to 255, since the cast keeps just the low byte: 300 would become 44.
std::uint8_t byte(const std::string& text) { return static_cast<std::uint8_t>(std::stoi(text)); }

const StyleManifest& shared(const std::string& id) {
  auto found = registry::shared_registry().lookup(id);
  EXPECT_TRUE(found) << id;
  // The first dereference opens the result, the second follows what it holds to the manifest. The
  // reference outlives the local result, so it depends on the manifest being owned elsewhere.
  return **found;
}

TEST(CatalogTablesTest, EverySubgenreRow) {
  const std::vector<Row> rows = read_table("style/testdata/subgenres.tsv");
  ASSERT_EQ(rows.size(), kSubgenreCount);
  for (std::size_t code = 0; code < rows.size(); ++code) {
    const Row& r = rows[code];
    ASSERT_EQ(r.size(), 8u);
    // The first column repeats the code, so a row moved or lost in the file is caught here and not
    // as a string of text mismatches.
    ASSERT_EQ(std::stoul(r[0]), code);
    SCOPED_TRACE(r[1]);
    const Subgenre s = *subgenre_from_code(static_cast<std::uint8_t>(code));
    EXPECT_EQ(id(s), r[1]);
    EXPECT_EQ(style_key(s), r[2]);
    EXPECT_EQ(family(s), family_named(r[3]));
    EXPECT_EQ(menu_group(s), group_named(r[4]));
    EXPECT_EQ(catalog::subgenre_display_names(s, "en"), r[5]);
    EXPECT_EQ(catalog::subgenre_display_names(s, "zh-CN"), r[6]);
    EXPECT_EQ(catalog::subgenre_localized_text(s, "en-US"), r[7]);
    // The table has no column for the Chinese description, so it is only required to be present;
    // the localization check further down ties the manifest to the same catalog text.
    EXPECT_FALSE(catalog::subgenre_localized_text(s, "zh").empty());
    EXPECT_EQ(subgenre_from_style_key(r[2]), s);

    const StyleManifest& m = shared(r[1]);
    // Looking up by id and indexing by code must give equal manifests, which fixes the order of
    // the built-in list to the sub-genre codes.
    EXPECT_EQ(m, registry::builtin_manifests()[code]);
    EXPECT_EQ(m.catalogRecipe, s);
    EXPECT_EQ(m.menuGroup, group_named(r[4]));
    EXPECT_EQ(m.metadata.displayName, r[5]);
    EXPECT_EQ(m.metadata.description, r[7]);
    // For a sub-genre the genre text is the menu group's English name, not the family's:
    // "pop-rock" shows "Pop" although its family is Rock.
    EXPECT_EQ(m.metadata.genre, r[4]);
    const StyleLocalization& zh = m.metadata.localizations.at("zh-CN");
    EXPECT_EQ(zh.displayName, r[6]);
    EXPECT_EQ(zh.description, std::string(catalog::subgenre_localized_text(s, "zh-CN")));
    EXPECT_EQ(zh.genre, std::string(catalog::menu_group_names(static_cast<std::uint8_t>(menu_group(s)), "zh")));
  }
}

// The family manifest, and every built-in manifest of the family, carry the
// family row's tempo, engine and timbre values.
void expect_family_values(const StyleManifest& m, const Row& r, bool with_feel) {
  EXPECT_EQ(m.minimumBpm, number(r[7]));
  EXPECT_EQ(m.preferredBpm, number(r[8]));
  EXPECT_EQ(m.maximumBpm, number(r[9]));
  const StyleEngine& e = m.engine;
  // Feel and swing are compared for the family manifest alone; for the built-in styles of the
  // family the caller passes false, so these two may differ from the family row.
  if (with_feel) {
    EXPECT_EQ(e.grooveFeel, feel_named(r[12]));
    EXPECT_EQ(e.swing, number(r[13]));
  }
  EXPECT_EQ(e.bassIntensity, number(r[14]));
  EXPECT_EQ(e.drumIntensity, number(r[15]));
  EXPECT_EQ(e.bassOctaveChance, number(r[16]));
  EXPECT_EQ(e.fillProbability, number(r[17]));
  EXPECT_EQ(e.fillDensity, number(r[18]));
  EXPECT_EQ(e.humanizeScale, number(r[19]));
  EXPECT_EQ(e.bass_pattern, byte(r[20]));
  EXPECT_EQ(e.drum_pattern, byte(r[21]));
  EXPECT_EQ(e.bass_subdivisions, byte(r[22]));
  EXPECT_EQ(e.drum_subdivisions, byte(r[23]));
  EXPECT_EQ(e.bass_velocity_variation, byte(r[24]));
  EXPECT_EQ(e.drum_velocity_variation, byte(r[25]));
  // Filled by position: columns 26 to 30 go to the first nested group and 31 to 33 to the second,
  // so the column order must follow the member order.
  const TimbreProfile expected{1,
                               {number(r[26]), number(r[27]), number(r[28]), number(r[29]), byte(r[30])},
                               {number(r[31]), number(r[32]), byte(r[33])}};
  EXPECT_EQ(m.timbre, expected);
}

TEST(CatalogTablesTest, EveryFamilyProfileRow) {
  const std::vector<Row> rows = read_table("style/testdata/families.tsv");
  ASSERT_EQ(rows.size(), kGenreFamilyCount);
  const auto& family_manifests = registry::compatibility_manifest_list();
  for (std::size_t f = 0; f < rows.size(); ++f) {
    const Row& r = rows[f];
    ASSERT_EQ(r.size(), 34u);
    SCOPED_TRACE(r[0]);
    // The family manifests come first in the compatibility list, in GenreFamily order, so the row
    // number, list index and enum value are the same.
    const StyleManifest& m = family_manifests[f];
    EXPECT_EQ(m.id, r[0]);
    EXPECT_EQ(keyword(static_cast<GenreFamily>(f)), r[0]);
    EXPECT_EQ(m.metadata.displayName, r[1]);
    EXPECT_EQ(m.metadata.genre, r[1]);
    EXPECT_EQ(m.metadata.description, r[2]);
    EXPECT_EQ(m.metadata.tags, split_list(r[3]));
    const StyleLocalization& zh = m.metadata.localizations.at("zh-CN");
    EXPECT_EQ(zh.displayName, r[4]);
    EXPECT_EQ(zh.genre, r[4]);
    EXPECT_EQ(zh.description, r[5]);
    EXPECT_EQ(zh.tags, split_list(r[6]));
    EXPECT_EQ(m.menuGroup, group_named(r[10]));
    ASSERT_TRUE(m.phraseRecipe);
    EXPECT_EQ(static_cast<int>(*m.phraseRecipe), std::stoi(r[11]));
    EXPECT_EQ(m.recipeRevision, 3u);
    EXPECT_FALSE(m.catalogRecipe);
    EXPECT_EQ(m.supportedTimeSignatures.size(), 7u);
    expect_family_values(m, r, true);
    EXPECT_TRUE(StyleManifest::validate(m));

    // Visits the 54 codes for each family and skips those of other families. A sub-genre has one
    // family, so across the ten rows each built-in manifest is checked once.
    for (std::uint8_t code = 0; code < kSubgenreCount; ++code) {
      const Subgenre s = *subgenre_from_code(code);
      if (family(s) != static_cast<GenreFamily>(f)) continue;
      SCOPED_TRACE(id(s));
      expect_family_values(registry::builtin_manifests()[code], r, false);
    }
  }
}

TEST(CatalogTablesTest, EveryCompatibilityRow) {
  const std::vector<Row> rows = read_table("style/testdata/compatibility_styles.tsv");
  ASSERT_EQ(rows.size(), registry::kCompatibilityRowCount);
  const auto& list = registry::compatibility_manifest_list();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    ASSERT_EQ(r.size(), 9u);
    SCOPED_TRACE(r[1]);
    // The compatibility rows follow the ten family manifests, so row 0 of the file is list entry
    // 10.
    const StyleManifest& m = list[kGenreFamilyCount + i];
    std::size_t f = 0;
    while (f < kGenreFamilyCount && keyword(static_cast<GenreFamily>(f)) != r[2]) ++f;
    // An unknown keyword leaves f at 10. Stopping here matters, because entry 10 is a
    // compatibility style and would be taken for the family manifest below.
    ASSERT_LT(f, kGenreFamilyCount);
    const StyleManifest& family_manifest = list[f];
    EXPECT_EQ(m.id, r[1]);
    EXPECT_EQ(m.menuGroup, group_named(r[3]));
    ASSERT_TRUE(m.phraseRecipe);
    EXPECT_EQ(static_cast<int>(*m.phraseRecipe), std::stoi(r[4]));
    EXPECT_EQ(m.recipeRevision, 3u);
    EXPECT_FALSE(m.catalogRecipe);
    EXPECT_EQ(m.metadata.displayName, r[5]);
    EXPECT_EQ(m.metadata.description, r[7]);
    EXPECT_EQ(m.metadata.genre, r[3]);
    EXPECT_EQ(m.metadata.tags, family_manifest.metadata.tags);
    const StyleLocalization& zh = m.metadata.localizations.at("zh-CN");
    EXPECT_EQ(zh.displayName, r[6]);
    EXPECT_EQ(zh.description, r[8]);
    EXPECT_EQ(zh.genre, std::string(catalog::menu_group_names(static_cast<std::uint8_t>(group_named(r[3])), "zh")));
    EXPECT_EQ(zh.tags, family_manifest.metadata.localizations.at("zh-CN").tags);
    EXPECT_EQ(m.minimumBpm, family_manifest.minimumBpm);
    EXPECT_EQ(m.maximumBpm, family_manifest.maximumBpm);
    EXPECT_EQ(m.engine.bass_pattern, family_manifest.engine.bass_pattern);
    // Built-in styles keep their ids; the other rows are reached by id.
    std::optional<Subgenre> built_in;
    // Collects the sub-genre whose id equals this row's id, if there is one, to decide which
    // manifest the shared registry should return.
    for (std::uint8_t code = 0; code < kSubgenreCount; ++code) {
      if (id(*subgenre_from_code(code)) == r[1]) built_in = subgenre_from_code(code);
    }
    const StyleManifest& found = shared(r[1]);
    // When the id is shared, the built-in style wins: the lookup returns a manifest with a
    // catalogRecipe, which the list entry m was just shown not to have. Otherwise the lookup must
    // return a manifest equal to m.
    if (built_in) {
      EXPECT_EQ(found.catalogRecipe, built_in);
    } else {
      EXPECT_EQ(found, m);
    }
  }
}

}  // namespace
}  // namespace qz::arranger
