/*
 * Checks style ids, locale tags and manifest validation, the last by breaking or stretching one
 * valid built-in manifest. Tables of cases each hold a function that edits a fresh copy from
 * base_manifest, which then goes through StyleManifest::validate; refusals are compared by their
 * full display text and acceptances by success alone. The remaining tests cover the legacy timbre,
 * the resolved menu group and the composition id. The cases lean on details of the built-in
 * manifest, so changing that entry in the registry can break them.
 */
#include "arranger-core/style/manifest.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "arranger-core/style/feel_codes.hpp"
#include "arranger-core/style/registry.hpp"
#include "arranger-core/style/style_id.hpp"

namespace qz::arranger {
namespace {

// A digit or a dot may not open an id, as 1pop and .pop show, though both are fine later, as in
// pop_rock.7. The length limit is tested on both sides, with 64 letters accepted and 65 refused.
TEST(StyleIdTest, Validity) {
  for (const char* good : {"a", "pop-rock", "pop_rock.7", "a-", "z9"}) {
    EXPECT_TRUE(StyleId::validate(good)) << good;
  }
  const std::string long_id(65, 'a');
  for (std::string bad : {std::string(), long_id, std::string("Pop"), std::string("1pop"), std::string("pop rock"),
                          std::string("pöp"), std::string(".pop")}) {
    auto refused = StyleId::validate(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), StyleRegistryError::invalid_style_id(bad));
  }
  EXPECT_TRUE(StyleId::validate(std::string(64, 'a')));
  EXPECT_EQ(StyleId::parse("jazz")->text(), "jazz");
}

TEST(LocaleTagTest, Validity) {
  for (const char* good : {"en", "zh-CN", "zh-Hant-TW", "EN-us", "abcdefgh-12345678"}) {
    EXPECT_TRUE(is_valid_locale_tag(good)) << good;
  }
  // Each text breaks one rule: the first subtag is too short, a subtag is empty at the end, start
  // or middle, a digit stands in the first subtag, an underscore replaces the dash, the text is
  // empty, or nine letters exceed the limit of eight.
  for (const char* bad : {"e", "en-", "-en", "en--us", "e1-US", "en_US", "", "abcdefghi"}) {
    EXPECT_FALSE(is_valid_locale_tag(bad)) << bad;
  }
  EXPECT_FALSE(is_valid_locale_tag("ab-" + std::string(32, 'c')));  // 36 bytes
}

// A valid schema-2 manifest to break one rule at a time.
StyleManifest base_manifest() { return registry::builtin_manifests().at(21); }

// One edit to a valid manifest. The name appears only in failure output, and tests that expect
// success leave the expected text empty and do not read it.
struct Case {
  const char* name;
  std::function<void(StyleManifest&)> change;
  std::string expected;  // the display text
};

// A case reaches its rule only if the base manifest passes the ones before it. The table also
// needs a base with a catalog recipe, no more than 16 tags after one is added, a default locale
// equal to en ignoring case, a zh-CN localization, a 4/4 meter before the last one, a preferred
// tempo below 140 and a timbre other than the legacy one.
TEST(StyleManifestTest, EveryRuleAndItsMessage) {
  const std::string fat(129, 'x');
  const Case cases[] = {
      {"revision 0 before schema",
       [](StyleManifest& m) {
         // Both fields are wrong on purpose: the expected text shows that the revision is judged
         // before the schema version.
         m.recipeRevision = 0;
         m.schemaVersion = 9;
       },
       "invalid style manifest: recipeRevision must be nonzero"},
      {"catalog at revision 3", [](StyleManifest& m) { m.recipeRevision = 3; },
       "invalid style manifest: catalogRecipe requires recipeRevision >= 4 and cannot coexist with "
       "phraseRecipe"},
      {"catalog with phrase", [](StyleManifest& m) { m.phraseRecipe = PhraseRecipe::Jazz; },
       "invalid style manifest: catalogRecipe requires recipeRevision >= 4 and cannot coexist with "
       "phraseRecipe"},
      {"schema 0", [](StyleManifest& m) { m.schemaVersion = 0; },
       "unsupported style manifest schema version 0; maximum supported is 2"},
      {"schema 3", [](StyleManifest& m) { m.schemaVersion = 3; },
       "unsupported style manifest schema version 3; maximum supported is 2"},
      {"bad id", [](StyleManifest& m) { m.id = "Jazz"; },
       "invalid style id `Jazz`; use 1..=64 UTF-8 bytes of lowercase ASCII letters, digits, '.', "
       "'_' or '-'"},
      {"blank name", [](StyleManifest& m) { m.metadata.displayName = " \t\u3000"; },
       "invalid style manifest: metadata.displayName cannot be blank"},
      {"long name", [fat](StyleManifest& m) { m.metadata.displayName = fat; },
       "invalid style manifest: metadata.displayName cannot exceed 128 UTF-8 bytes"},
      {"long description", [](StyleManifest& m) { m.metadata.description = std::string(2049, 'd'); },
       "invalid style manifest: metadata.description cannot exceed 2048 UTF-8 bytes"},
      {"blank genre", [](StyleManifest& m) { m.metadata.genre = ""; },
       "invalid style manifest: metadata.genre cannot be blank"},
      {"too many tags", [](StyleManifest& m) { m.metadata.tags.assign(17, "t"); },
       "invalid style manifest: metadata.tags cannot contain more than 16 values"},
      {"blank tag", [](StyleManifest& m) { m.metadata.tags.push_back(" "); },
       "invalid style manifest: metadata.tags[] cannot be blank"},
      {"long tag", [](StyleManifest& m) { m.metadata.tags.push_back(std::string(65, 't')); },
       "invalid style manifest: metadata.tags[] cannot exceed 64 UTF-8 bytes"},
      {"bad default locale", [](StyleManifest& m) { m.metadata.defaultLocale = "en_US"; },
       "invalid style manifest: metadata.defaultLocale must be a 2..=35-byte BCP-47-style locale tag"},
      {"bad localization locale",
       [](StyleManifest& m) {
         // The entry itself is valid, so only the one-letter locale, below the two letters a first
         // subtag needs, can cause the refusal.
         m.metadata.localizations["x"] = {std::string("X"), {}, {}, {}};
       },
       "invalid style manifest: metadata.localizations locale must be a 2..=35-byte BCP-47-style "
       "locale tag"},
      {"duplicates default",
       [](StyleManifest& m) {
         m.metadata.localizations["EN"] = {std::string("X"), {}, {}, {}};
       },
       "invalid style manifest: metadata.localizations.EN duplicates metadata.defaultLocale; put "
       "canonical copy in the base metadata fields"},
      {"duplicate locale",
       [](StyleManifest& m) {
         // Capital Z sorts before small z in the map, so ZH-cn is visited first and the base's own
         // zh-CN is the one reported as the duplicate.
         m.metadata.localizations["ZH-cn"] = {std::string("X"), {}, {}, {}};
       },
       "invalid style manifest: metadata.localizations contains duplicate locale `zh-CN`"},
      {"empty localization", [](StyleManifest& m) { m.metadata.localizations["fr"] = {}; },
       "invalid style manifest: metadata.localizations.fr must override at least one metadata field"},
      {"localized blank name",
       [](StyleManifest& m) {
         // A present but empty name counts as an override, so the case passes the rule of at least
         // one field and fails the blank check instead.
         m.metadata.localizations["fr"] = {std::string(""), {}, {}, {}};
       },
       "invalid style manifest: metadata.localizations.fr.displayName cannot be blank"},
      {"localized long description",
       [](StyleManifest& m) {
         m.metadata.localizations["fr"] = {{}, std::string(2049, 'd'), {}, {}};
       },
       "invalid style manifest: metadata.localizations.fr.description cannot exceed 2048 UTF-8 "
       "bytes"},
      {"localized long genre",
       [](StyleManifest& m) {
         m.metadata.localizations["fr"] = {{}, {}, std::string(97, 'g'), {}};
       },
       "invalid style manifest: metadata.localizations.fr.genre cannot exceed 96 UTF-8 bytes"},
      {"localized tags",
       [](StyleManifest& m) {
         m.metadata.localizations["fr"] = {{}, {}, {}, std::vector<std::string>(17, "t")};
       },
       "invalid style manifest: metadata.localizations.fr.tags cannot contain more than 16 values"},
      {"localized blank tag",
       [](StyleManifest& m) {
         m.metadata.localizations["fr"] = {{}, {}, {}, std::vector<std::string>{""}};
       },
       "invalid style manifest: metadata.localizations.fr.tags[] cannot be blank"},
      {"too many locales",
       [](StyleManifest& m) {
         // Adds xa to xp, 16 well-formed locales, on top of the base's zh-CN. That makes at least
         // 17, and the count is checked before any single locale.
         for (char c = 'a'; c < 'a' + 16; ++c) {
           m.metadata.localizations[std::string("x") + c] = {std::string("X"), {}, {}, {}};
         }
       },
       "invalid style manifest: metadata.localizations cannot contain more than 16 locales"},
      {"preferred below range", [](StyleManifest& m) { m.preferredBpm = 19.9f; },
       "invalid style manifest: tempo values must be finite and in 20..=320 BPM"},
      {"NaN tempo", [](StyleManifest& m) { m.maximumBpm = std::nanf(""); },
       "invalid style manifest: tempo values must be finite and in 20..=320 BPM"},
      {"tempo order", [](StyleManifest& m) { m.minimumBpm = 140; },
       "invalid style manifest: tempo must satisfy minimumBpm <= preferredBpm <= maximumBpm"},
      {"no meters", [](StyleManifest& m) { m.supportedTimeSignatures.clear(); },
       "invalid style manifest: supportedTimeSignatures must contain at least one meter"},
      {"17 meters",
       [](StyleManifest& m) {
         m.supportedTimeSignatures.clear();
         // The meters 1/4 to 17/4 are distinct and each is valid by itself, so only their number
         // can be at fault.
         for (std::uint8_t n = 1; n <= 17; ++n) m.supportedTimeSignatures.push_back({n, 4});
       },
       "invalid style manifest: supportedTimeSignatures cannot contain more than 16 meters"},
      {"meter 4/3",
       [](StyleManifest& m) {
         // The part of the expected text after the colon comes from TimeSignature::make and is
         // passed through unchanged.
         m.supportedTimeSignatures.push_back({4, 3});
       },
       "invalid style manifest: supportedTimeSignatures contains an invalid meter: time-signature "
       "denominator 3 must be a power of two in 1..=32"},
      {"meter 33/4",
       [](StyleManifest& m) {
         // Both parts are out of bounds, 33 over 3, and the message names the numerator, which
         // fixes the order in which a meter's parts are judged.
         m.supportedTimeSignatures.front() = {33, 3};
       },
       "invalid style manifest: supportedTimeSignatures contains an invalid meter: time-signature "
       "numerator 33 must be in 1..=32"},
      {"duplicate meter",
       [](StyleManifest& m) {
         m.supportedTimeSignatures.back() = {4, 4};
       },
       "invalid style manifest: supportedTimeSignatures contains a duplicate meter"},
      {"subdivisions", [](StyleManifest& m) { m.engine.drum_subdivisions = 9; },
       "invalid style manifest: engine subdivisions must be in 1..=8"},
      {"subdivisions 0", [](StyleManifest& m) { m.engine.bass_subdivisions = 0; },
       "invalid style manifest: engine subdivisions must be in 1..=8"},
      {"swing amount", [](StyleManifest& m) { m.engine.swing = 0.4501f; },
       "invalid style manifest: engine.swing must be finite and in 0..=0.45"},
      {"swing ratio", [](StyleManifest& m) { m.engine.grooveFeel = feel_codes::swing(0.5f); },
       "invalid style manifest: engine.grooveFeel: swing ratio must be finite and in 1..=3"},
      {"bass intensity", [](StyleManifest& m) { m.engine.bassIntensity = 1.26f; },
       "invalid style manifest: engine.bassIntensity must be finite and in 0..=1.25"},
      {"drum intensity", [](StyleManifest& m) { m.engine.drumIntensity = -0.1f; },
       "invalid style manifest: engine.drumIntensity must be finite and in 0..=1.25"},
      {"octave chance", [](StyleManifest& m) { m.engine.bassOctaveChance = 1.5f; },
       "invalid style manifest: engine.bassOctaveChance must be finite and in 0..=1"},
      {"fill probability", [](StyleManifest& m) { m.engine.fillProbability = INFINITY; },
       "invalid style manifest: engine.fillProbability must be finite and in 0..=1"},
      {"fill density", [](StyleManifest& m) { m.engine.fillDensity = 2; },
       "invalid style manifest: engine.fillDensity must be finite and in 0..=1"},
      {"humanize", [](StyleManifest& m) { m.engine.humanizeScale = 2.5f; },
       "invalid style manifest: engine.humanizeScale must be finite and in 0..=2"},
      {"velocity variation", [](StyleManifest& m) { m.engine.drum_velocity_variation = 65; },
       "invalid style manifest: engine velocity variation must be in 0..=64"},
      {"timbre schema", [](StyleManifest& m) { m.timbre.schema_version = 2; },
       "unsupported style timbre schema version 2; maximum supported is 1"},
      {"timbre range", [](StyleManifest& m) { m.timbre.drums.noise = 1.5f; },
       "invalid style manifest: timbre.drums.noise must be finite and in 0..=1"},
      {"schema 1 non-legacy", [](StyleManifest& m) { m.schemaVersion = 1; },
       "invalid style manifest: schema-v1 manifests cannot define a non-legacy timbre profile"},
      {"schema 1 timbre schema 2",
       [](StyleManifest& m) {
         m.schemaVersion = 1;
         // The profile differs from the legacy one only in its version. The legacy comparison runs
         // first and includes that version, so the expected text speaks of a non-legacy timbre and
         // not of an unsupported version.
         m.timbre = StyleManifest::legacy_timbre();
         m.timbre.schema_version = 2;
       },
       "invalid style manifest: schema-v1 manifests cannot define a non-legacy timbre profile"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one edit from leaking into the next.
    StyleManifest m = base_manifest();
    c.change(m);
    auto checked = StyleManifest::validate(m);
    // An assertion rather than an expectation, because reading the error of a successful result
    // below would not be valid.
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(message(checked.error()), c.expected) << c.name;
  }
}

// The counterpart of the table above: values exactly on a limit, optional parts left out and
// fields without a rule must all pass.
TEST(StyleManifestTest, AcceptedBoundaries) {
  const Case cases[] = {
      {"catalog none revision 1",
       [](StyleManifest& m) {
         // The catalog recipe has to go before the revision can drop to 1, since it requires at
         // least 4.
         m.catalogRecipe.reset();
         m.recipeRevision = 1;
       },
       ""},
      {"phrase with any revision",
       [](StyleManifest& m) {
         m.catalogRecipe.reset();
         // A phrase recipe is accepted only without a catalog recipe, hence the reset. Revision 9
         // shows that it sets no demand on the revision.
         m.phraseRecipe = PhraseRecipe::Rock;
         m.recipeRevision = 9;
       },
       ""},
      {"name of 128 bytes", [](StyleManifest& m) { m.metadata.displayName = std::string(128, 'n'); }, ""},
      {"blank description", [](StyleManifest& m) { m.metadata.description = "   "; }, ""},
      {"tempo bounds",
       [](StyleManifest& m) {
         // Uses both ends of the allowed range and lets the minimum equal the preferred tempo, so
         // the limits and the ordering are shown to be inclusive.
         m.minimumBpm = 20;
         m.preferredBpm = 20;
         m.maximumBpm = 320;
       },
       ""},
      {"swing 0.45 ratio 3",
       [](StyleManifest& m) {
         m.engine.swing = 0.45f;
         m.engine.grooveFeel = feel_codes::swing(3);
       },
       ""},
      {"triplet", [](StyleManifest& m) { m.engine.grooveFeel = feel_codes::triplet(); }, ""},
      {"no feel", [](StyleManifest& m) { m.engine.grooveFeel.reset(); }, ""},
      {"16 meters",
       [](StyleManifest& m) {
         m.supportedTimeSignatures.clear();
         for (std::uint8_t n = 1; n <= 16; ++n) m.supportedTimeSignatures.push_back({n, 4});
       },
       ""},
      {"schema 1 legacy",
       [](StyleManifest& m) {
         m.schemaVersion = 1;
         // Schema 1 accepts no other timbre, so the base's own profile has to be replaced along
         // with the version.
         m.timbre = StyleManifest::legacy_timbre();
       },
       ""},
      {"variant bytes unchecked",
       [](StyleManifest& m) {
         // Only the timbre levels have a range; the variant bytes may hold any value, here 200.
         m.timbre.drums.variant = 200;
         m.timbre.bass.variant = 200;
       },
       ""},
  };
  for (const Case& c : cases) {
    StyleManifest m = base_manifest();
    c.change(m);
    auto checked = StyleManifest::validate(m);
    EXPECT_TRUE(checked) << c.name << ": " << (checked ? "" : message(checked.error()));
  }
}

TEST(StyleManifestTest, LegacyTimbreIsExact) {
  TimbreProfile t = StyleManifest::legacy_timbre();
  EXPECT_TRUE(StyleManifest::is_legacy_timbre(t));
  EXPECT_TRUE(StyleManifest::validate_timbre(t));
  // Each function changes one field, two of them levels and two of them variants, to show that a
  // single difference ends the legacy status.
  for (auto change : std::initializer_list<std::function<void(TimbreProfile&)>>{
           [](TimbreProfile& p) { p.drums.body = 0.51f; }, [](TimbreProfile& p) { p.bass.sustain = 0.51f; },
           [](TimbreProfile& p) { p.drums.variant = 1; }, [](TimbreProfile& p) { p.bass.variant = 2; }}) {
    TimbreProfile changed = t;
    change(changed);
    EXPECT_FALSE(StyleManifest::is_legacy_timbre(changed));
    StyleManifest m = base_manifest();
    m.timbre = changed;
    m.schemaVersion = 1;
    // The same profile is refused under schema 1 and accepted under schema 2 below, so the schema
    // version alone decides the outcome.
    EXPECT_EQ(message(StyleManifest::validate(m).error()),
              "invalid style manifest: schema-v1 manifests cannot define a non-legacy timbre profile");
    m.schemaVersion = 2;
    EXPECT_TRUE(StyleManifest::validate(m));
  }
  // The range checks run bass first.
  t.drums.brightness = 2;
  t.bass.sustain = 2;
  EXPECT_EQ(message(StyleManifest::validate_timbre(t).error()),
            "invalid style manifest: timbre.bass.sustain must be finite and in 0..=1");
}

// The first rows give a group, which wins over the id; the old Funk, Blues and Country groups are
// mapped to their wider ones and HipHopAndRnb stays as it is. The last three give none, so the
// group comes from the id's family.
TEST(StyleManifestTest, ResolvedGenreCode) {
  StyleManifest m = base_manifest();
  const struct {
    std::optional<StyleMenuGroup> group;
    const char* id;
    StyleMenuGroup expected;
  } cases[] = {
      {StyleMenuGroup::Funk, "x", StyleMenuGroup::BluesAndSoul},
      {StyleMenuGroup::Blues, "x", StyleMenuGroup::BluesAndSoul},
      {StyleMenuGroup::Country, "x", StyleMenuGroup::FolkAndCountry},
      {StyleMenuGroup::HipHopAndRnb, "x", StyleMenuGroup::HipHopAndRnb},
      {std::nullopt, "jazz", StyleMenuGroup::Jazz},
      {std::nullopt, "punk", StyleMenuGroup::Rock},
      {std::nullopt, "britpop", StyleMenuGroup::OtherStyles},
  };
  // The manifest is reused and never validated, so an id such as x needs no style behind it. Each
  // pass sets both fields that the lookup reads.
  for (const auto& c : cases) {
    m.menuGroup = c.group;
    m.id = c.id;
    EXPECT_EQ(StyleManifest::resolved_genre_code(m), c.expected) << c.id;
  }
}

TEST(StyleManifestTest, CatalogCompositionId) {
  StyleManifest m = base_manifest();
  EXPECT_EQ(StyleManifest::catalog_composition_id(m), "catalog-v4-natural-band-fretboard-2");
  // A later revision loses the composition id although the catalog recipe is still there.
  m.recipeRevision = 5;
  EXPECT_FALSE(StyleManifest::catalog_composition_id(m));
  // Revision 4 is restored first, so that the missing recipe is the only reason for the empty
  // result.
  m.recipeRevision = 4;
  m.catalogRecipe.reset();
  EXPECT_FALSE(StyleManifest::catalog_composition_id(m));
}

}  // namespace
}  // namespace qz::arranger
