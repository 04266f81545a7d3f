/*
 * Checks the style registry from four sides: the shared process-wide instance, the list of
 * built-in manifests, the list of compatibility manifests, and a private registry filled by hand.
 * Expected values are written out as literals, so a changed catalog entry fails here. The shared
 * registry is only read. Registration and its errors are tried on a local instance, which leaves
 * the tests independent of the order they run in.
 */
#include "arranger-core/style/registry.hpp"

#include <gtest/gtest.h>

#include <set>

#include "arranger-core/style/feel_codes.hpp"

namespace qz::arranger {
namespace {

// Fetches a manifest that must be registered. The lookup result wraps a pointer, so the first star
// unwraps the result and the second follows the pointer. The returned reference points at the
// registry's own manifest, not at a copy.
const StyleManifest& shared(std::string_view id) {
  auto found = registry::shared_registry().lookup(id);
  EXPECT_TRUE(found) << id;
  return **found;
}

TEST(StyleRegistryTest, SharedRegistryHoldsBuiltInsInCodeOrderAndFiveCompatibilityStyles) {
  const StyleRegistry& reg = registry::shared_registry();
  ASSERT_EQ(reg.order().size(), 54u);
  EXPECT_EQ(reg.order().front(), "pop");
  EXPECT_EQ(reg.order().back(), "world");
  // A built-in's position in the order is its subgenre code, so code 0 must be "pop" and code 53
  // "world". Reordering the codes moves styles in the registry too.
  for (std::uint8_t code = 0; code < kSubgenreCount; ++code) {
    EXPECT_EQ(reg.order()[code], id(*subgenre_from_code(code)));
  }
  // The expected keys are alphabetical, so this also fixes the iteration order of the
  // compatibility map. These five ids are not part of the 54 in order().
  std::vector<std::string> compat;
  for (const auto& [key, manifest] : reg.compatibility()) compat.push_back(key);
  EXPECT_EQ(compat, (std::vector<std::string>{"britpop", "disco-pop", "jazz-ballad", "jazz-two-feel", "slow-blues"}));
  // Same address on a second call: the registry is one object, not rebuilt for each caller.
  EXPECT_EQ(&registry::shared_registry(), &reg);
}

TEST(StyleRegistryTest, EveryBuiltInManifestHasItsCatalogShape) {
  const auto& manifests = registry::builtin_manifests();
  ASSERT_EQ(manifests.size(), 54u);
  for (std::uint8_t code = 0; code < kSubgenreCount; ++code) {
    const StyleManifest& m = manifests[code];
    const Subgenre s = *subgenre_from_code(code);
    SCOPED_TRACE(m.id);
    EXPECT_EQ(m.id, id(s));
    EXPECT_EQ(m.schemaVersion, 2u);
    // Revision 4 goes with a catalog recipe and no phrase recipe. The compatibility styles are the
    // reverse: revision 3 with a phrase recipe.
    EXPECT_EQ(m.recipeRevision, 4u);
    EXPECT_EQ(m.catalogRecipe, s);
    EXPECT_FALSE(m.phraseRecipe);
    EXPECT_EQ(m.menuGroup, menu_group(s));
    EXPECT_EQ(m.metadata.tags, (std::vector<std::string>{m.id, "bass", "drums"}));
    EXPECT_EQ(m.metadata.genre, catalog::english_group_name(menu_group(s)));
    EXPECT_EQ(m.metadata.description, catalog::english_description(s));
    ASSERT_EQ(m.metadata.localizations.size(), 1u);
    const StyleLocalization& zh = m.metadata.localizations.at("zh-CN");
    EXPECT_EQ(zh.displayName, std::string(catalog::chinese_display_name(s)));
    EXPECT_EQ(zh.description, std::string(catalog::chinese_description(s)));
    // Tags in a localization are optional. The built-ins leave them out, while "britpop" below
    // carries translated ones.
    EXPECT_FALSE(zh.tags);
    EXPECT_EQ(m.supportedTimeSignatures.size(), 14u);
    // The size check alone would accept a list that repeats a meter. Collecting the pairs in a set
    // proves that all 14 differ.
    std::set<std::pair<int, int>> distinct;
    for (auto meter : m.supportedTimeSignatures) distinct.insert({meter.numerator, meter.denominator});
    EXPECT_EQ(distinct.size(), 14u);
    EXPECT_EQ(m.engine.swing, 0.0f);
    EXPECT_TRUE(StyleManifest::validate(m));
    // Ties the two sources together: the registry must return a manifest equal in every compared
    // field to the one in the built-in list.
    EXPECT_EQ(shared(m.id), m);
  }
}

// Pins one built-in value by value. The floats are compared exactly, which works because both
// sides are expected to come from the same float literals with no arithmetic in between.
TEST(StyleRegistryTest, JazzManifestInFull) {
  const StyleManifest& m = shared("jazz");
  EXPECT_EQ(m.metadata.displayName, "Swing");
  EXPECT_EQ(m.metadata.description, "Quarter-note walking bass, skip ride and pedal hat on 2 and 4.");
  EXPECT_EQ(m.metadata.genre, "Jazz");
  EXPECT_EQ(m.metadata.defaultLocale, "en");
  const StyleLocalization& zh = m.metadata.localizations.at("zh-CN");
  EXPECT_EQ(zh.displayName, "摇摆");
  EXPECT_EQ(zh.genre, "爵士");
  ASSERT_TRUE(m.engine.grooveFeel);
  // Compares the whole feel code, including its 2.0 argument. The table test below looks only at
  // the kind of feel.
  EXPECT_EQ(*m.engine.grooveFeel, feel_codes::swing(2.0f));
  const StyleEngine& e = m.engine;
  EXPECT_EQ(e.bassIntensity, 0.88f);
  EXPECT_EQ(e.drumIntensity, 1.08f);
  EXPECT_EQ(e.bassOctaveChance, 0.0f);
  EXPECT_EQ(e.fillProbability, 0.5f);
  EXPECT_EQ(e.fillDensity, 0.58f);
  EXPECT_EQ(e.humanizeScale, 0.7f);
  EXPECT_EQ(e.bass_pattern, 7);
  EXPECT_EQ(e.drum_pattern, 9);
  EXPECT_EQ(e.bass_subdivisions, 1);
  EXPECT_EQ(e.drum_subdivisions, 2);
  EXPECT_EQ(e.bass_velocity_variation, 6);
  EXPECT_EQ(e.drum_velocity_variation, 9);
  EXPECT_EQ(m.timbre, (TimbreProfile{1, {0.52f, 0.58f, 0.62f, 0.5f, 5}, {0.42f, 0.58f, 0}}));
  EXPECT_EQ(m.minimumBpm, 45.0f);
  EXPECT_EQ(m.preferredBpm, 132.0f);
  EXPECT_EQ(m.maximumBpm, 280.0f);
}

TEST(StyleRegistryTest, LookupsByIdAsATable) {
  // Rows down to "funk" are built-ins at revision 4, and the last five are the compatibility
  // styles at revision 3. Their genres need not match a menu group's name: "slow-blues" says
  // "Blues" where "funk" says "Blues & Soul".
  const struct {
    const char* id;
    const char* display_name;
    std::uint32_t recipe_revision;
    std::optional<PhraseRecipe> phrase;
    std::uint32_t feel;
    const char* genre;
    float minimum, maximum;
    std::uint8_t drum_subdivisions;
  } cases[] = {
      {"pop", "Modern Pop", 4, std::nullopt, feel_codes::kStraight, "Pop", 65, 175, 4},
      {"pop-rock", "Pop Rock", 4, std::nullopt, feel_codes::kStraight, "Pop", 70, 200, 4},
      {"pop-ballad", "Ballad", 4, std::nullopt, feel_codes::kStraight, "Pop", 65, 175, 4},
      {"blues-rock", "Blues Rock", 4, std::nullopt, feel_codes::kTriplet, "Blues & Soul", 70, 200, 4},
      {"bebop", "Bebop", 4, std::nullopt, feel_codes::kSwing, "Jazz", 45, 280, 2},
      {"funk", "Funk", 4, std::nullopt, feel_codes::kStraight, "Blues & Soul", 65, 155, 4},
      {"britpop", "Britpop", 3, PhraseRecipe::Britpop, feel_codes::kStraight, "Rock", 70, 200, 2},
      {"disco-pop", "Disco Pop", 3, PhraseRecipe::DiscoPop, feel_codes::kStraight, "Pop", 65, 175, 4},
      {"slow-blues", "Slow Blues", 3, PhraseRecipe::SlowBlues, feel_codes::kTriplet, "Blues", 45, 190, 2},
      {"jazz-two-feel", "Jazz Two-Feel", 3, PhraseRecipe::JazzTwoFeel, feel_codes::kSwing, "Jazz", 45, 280, 2},
      {"jazz-ballad", "Jazz Ballad", 3, PhraseRecipe::JazzBallad, feel_codes::kSwing, "Jazz", 45, 280, 1},
  };
  for (const auto& c : cases) {
    const StyleManifest& m = shared(c.id);
    SCOPED_TRACE(c.id);
    EXPECT_EQ(m.metadata.displayName, c.display_name);
    EXPECT_EQ(m.recipeRevision, c.recipe_revision);
    EXPECT_EQ(m.phraseRecipe, c.phrase);
    // A catalog recipe is present exactly when the revision is 4, so the expected value is derived
    // from that column instead of having its own.
    EXPECT_EQ(m.catalogRecipe.has_value(), c.recipe_revision == 4);
    EXPECT_EQ(feel_codes::kind_code(m.engine.grooveFeel), c.feel);
    EXPECT_EQ(m.metadata.genre, c.genre);
    EXPECT_EQ(m.minimumBpm, c.minimum);
    EXPECT_EQ(m.maximumBpm, c.maximum);
    EXPECT_EQ(m.engine.drum_subdivisions, c.drum_subdivisions);
  }
  const StyleManifest& britpop = shared("britpop");
  EXPECT_EQ(britpop.menuGroup, StyleMenuGroup::Rock);
  EXPECT_EQ(britpop.metadata.tags, (std::vector<std::string>{"driving", "backbeat", "guitar"}));
  EXPECT_EQ(britpop.metadata.localizations.at("zh-CN").tags, (std::vector<std::string>{"推进", "反拍", "吉他"}));
  // Half of the 14 meters that each built-in supports.
  EXPECT_EQ(britpop.supportedTimeSignatures.size(), 7u);
  // A failed lookup reports the id it was asked for. The comparison covers the whole error, so the
  // unused version numbers must be zero as well.
  auto unknown = registry::shared_registry().lookup("rock-x");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), StyleRegistryError::unknown_style_id("rock-x"));
}

TEST(StyleRegistryTest, CompatibilityListAndItsOverrides) {
  const auto& list = registry::compatibility_manifest_list();
  // Family manifests come first, each at the index of its enum value, and seven catalog rows
  // follow from index 10. The fixed indexes below depend on this layout.
  ASSERT_EQ(list.size(), 17u);
  for (std::size_t f = 0; f < kGenreFamilyCount; ++f) {
    EXPECT_EQ(list[f].id, keyword(static_cast<GenreFamily>(f)));
    EXPECT_EQ(list[f].recipeRevision, 3u);
    EXPECT_TRUE(StyleManifest::validate(list[f])) << list[f].id;
  }
  EXPECT_EQ(list[9].metadata.localizations.at("zh-CN").description, "连贯的原声行进贝斯, 摇摆叮叮镲与疏落军鼓应答。");
  // Blues-rock takes the blues family's timbre over the rock profile.
  const StyleManifest& blues_rock = list[14];
  // Confirms that index 14 is still the intended row before its fields are compared with other
  // rows: timbre from row 2, bass pattern from row 0.
  EXPECT_EQ(blues_rock.id, "blues-rock");
  EXPECT_EQ(blues_rock.timbre, list[2].timbre);
  EXPECT_EQ(blues_rock.engine.bass_pattern, list[0].engine.bass_pattern);
  EXPECT_EQ(blues_rock.metadata.localizations.at("zh-CN").genre, "布鲁斯");
  // The catalog rows are the last seven.
  EXPECT_EQ(catalog::builtin_style_entries(), std::vector<StyleManifest>(list.begin() + 10, list.end()));
}

TEST(StyleRegistryTest, PrivateRegistryRegistersOnceAndKeepsItsContentsOnError) {
  StyleRegistry reg;
  EXPECT_TRUE(reg.order().empty());
  StyleManifest m = registry::builtin_manifests()[3];
  ASSERT_TRUE(reg.register_manifest(m));
  auto again = reg.register_manifest(m);
  ASSERT_FALSE(again);
  EXPECT_EQ(message(again.error()), "style id `indie-pop` is already registered");
  // Uses a manifest with a different id, so the refusal can come only from the zeroed revision and
  // not from the duplicate check.
  StyleManifest broken = registry::builtin_manifests()[4];
  broken.recipeRevision = 0;
  auto refused = reg.register_manifest(broken);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "invalid style manifest: recipeRevision must be nonzero");
  // Neither failed call left a trace: the order still has one entry and the first manifest is
  // unchanged. "pop" is missing because a private registry does not fall back to the shared one.
  EXPECT_EQ(reg.order(), (std::vector<std::string>{"indie-pop"}));
  EXPECT_EQ(**reg.lookup("indie-pop"), m);
  EXPECT_FALSE(reg.lookup("pop"));
}

}  // namespace
}  // namespace qz::arranger
