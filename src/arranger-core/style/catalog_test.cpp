/*
 * Pins the style catalog's lookups: subgenre codes, ids, style keys, families, menu groups and the
 * English and Chinese texts. One test walks each code below kSubgenreCount and closes the round
 * trip from code to style key and back; the others compare chosen rows, texts and refusals with
 * literal values. The tests share no state, so they may run in any order, and a change to a quoted
 * catalog text needs the same change here.
 */
#include "arranger-core/style/catalog.hpp"

#include <gtest/gtest.h>

#include <set>

#include "base/utf8.hpp"

namespace qz::arranger {
namespace {

// The round trip shows that no two subgenres share a style key, since a shared key could map back
// to only one of them. Ids get no reverse lookup here, so their uniqueness is checked through the
// set, whose insert reports false on a repeat.
TEST(CatalogTest, EveryStyleKeyMapsBackToItsCode) {
  std::set<std::string_view> ids;
  for (std::uint8_t code = 0; code < kSubgenreCount; ++code) {
    const Subgenre s = *subgenre_from_code(code);
    auto back = subgenre_from_style_key(style_key(s));
    ASSERT_TRUE(back) << code;
    EXPECT_EQ(*back, s);
    EXPECT_TRUE(ids.insert(id(s)).second) << id(s);
    // Every text is present and valid UTF-8 in both languages.
    for (std::string_view locale : {"en", "zh-CN"}) {
      EXPECT_FALSE(catalog::subgenre_display_names(s, locale).empty());
      EXPECT_TRUE(base::utf8::is_valid(catalog::subgenre_localized_text(s, locale)));
    }
  }
  // Code 54 must name no subgenre, so adding one at that code means moving this bound as well.
  EXPECT_FALSE(subgenre_from_code(54));
  EXPECT_EQ(id(Subgenre::PopBallad), "pop-ballad");
  EXPECT_EQ(style_key(Subgenre::PopBallad), "ballad");
}

// Family and menu group are independent answers, and some rows show that one does not follow from
// the other: Ska is Punk by family but listed under LatinAndReggae, and JazzFusion is Funk by
// family but listed under Jazz.
TEST(CatalogTest, RowsOfTheTable) {
  const struct {
    Subgenre s;
    const char* id;
    const char* key;
    GenreFamily family;
    StyleMenuGroup group;
  } rows[] = {
      {Subgenre::Pop, "pop", "modern_pop", GenreFamily::Pop, StyleMenuGroup::Pop},
      {Subgenre::PopRock, "pop-rock", "pop_rock", GenreFamily::Rock, StyleMenuGroup::Pop},
      {Subgenre::Blues, "blues", "traditional_blues", GenreFamily::Blues, StyleMenuGroup::BluesAndSoul},
      {Subgenre::Jazz, "jazz", "swing", GenreFamily::Jazz, StyleMenuGroup::Jazz},
      {Subgenre::JazzFusion, "jazz-fusion", "jazz_fusion", GenreFamily::Funk, StyleMenuGroup::Jazz},
      {Subgenre::ContemporaryRnb, "contemporary-rnb", "contemporary_rn_b", GenreFamily::Pop,
       StyleMenuGroup::HipHopAndRnb},
      {Subgenre::Ska, "ska", "ska", GenreFamily::Punk, StyleMenuGroup::LatinAndReggae},
      {Subgenre::FolkRock, "folk-rock", "folk_rock", GenreFamily::Rock, StyleMenuGroup::FolkAndCountry},
      {Subgenre::World, "world", "world", GenreFamily::Jazz, StyleMenuGroup::CinematicAndTraditional},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(id(r.s), r.id);
    EXPECT_EQ(style_key(r.s), r.key);
    EXPECT_EQ(family(r.s), r.family) << r.id;
    EXPECT_EQ(menu_group(r.s), r.group) << r.id;
  }
}

TEST(CatalogTest, UnknownStyleKeysAreRefusedNamingTheKey) {
  for (std::string_view key : {"pop-ballad", "Modern_Pop", "", " ballad"}) {
    auto refused = subgenre_from_style_key(key);
    ASSERT_FALSE(refused) << key;
    // Only the start and end of the list of expected keys are compared, which fixes the first two
    // and last two keys but leaves those between free.
    EXPECT_TRUE(refused.error().starts_with("unknown variant `" + std::string(key) +
                                            "`, expected one of `modern_pop`, `pop_rock`, "));
    EXPECT_TRUE(refused.error().ends_with("`ambient`, `world`"));
  }
}

TEST(CatalogTest, LocaleChoosesTheLanguage) {
  const struct {
    const char* locale;
    bool chinese;
  } cases[] = {{"zh", true},  {"zh-CN", true},  {"ZH-tw", true}, {"zh-Hant", true}, {"zho", false},
               {"en", false}, {"en-US", false}, {"fr", false},   {"", false},       {"zh_CN", false}};
  // The language subtag has to be zh in either case, followed by a dash or nothing. So zho is not
  // Chinese despite its first two letters, and zh_CN fails on the underscore.
  for (const auto& c : cases) {
    EXPECT_EQ(catalog::is_chinese_locale(c.locale), c.chinese) << c.locale;
  }
  EXPECT_EQ(catalog::subgenre_display_names(Subgenre::PopBallad, "en"), "Ballad");
  EXPECT_EQ(catalog::subgenre_display_names(Subgenre::PopBallad, "zh-CN"), "抒情流行");
  EXPECT_EQ(catalog::subgenre_display_names(Subgenre::Motown, "en"), "Motown");
  EXPECT_EQ(catalog::subgenre_display_names(Subgenre::Motown, "zh"), "Motown");
  EXPECT_EQ(catalog::subgenre_localized_text(Subgenre::Pop, "en-GB"),
            "Syncopated root bass, eighth-note hats and firm backbeats.");
  const struct {
    Subgenre s;
    const char* text;
  } quoted[] = {
      {Subgenre::Pop, "切分根音贝斯、八分踩镲与扎实反拍。"},
      {Subgenre::Blues, "根音与五度八分 Shuffle 三连律动，踩镲与反拍同步。"},
      {Subgenre::Jazz, "四分行进贝斯、摇摆叮叮镲与第 2、4 拍踩镲脚踏。"},
      {Subgenre::DrumAndBass, "切分贝斯与底鼓碎拍，十六分踩镲及弱奏军鼓。"},
      {Subgenre::Classical, "连奏贝斯琶音与稀疏低通鼓；仅贝斯与打击乐。"},
  };
  for (const auto& q : quoted) EXPECT_EQ(catalog::subgenre_localized_text(q.s, "zh-CN"), q.text);
  EXPECT_EQ(catalog::subgenre_localized_text(Subgenre::World, "zh_CN"),
            "3+3+2 bass groups with interlocking toms; bass/percussion only.");
}

TEST(CatalogTest, MenuGroupNames) {
  EXPECT_EQ(catalog::menu_group_names(8, "en"), "Hip-Hop & R&B");
  EXPECT_EQ(catalog::menu_group_names(8, "zh-CN"), "Hip-Hop & R&B");
  EXPECT_EQ(catalog::menu_group_names(7, "zh"), "蓝调/灵魂");
  EXPECT_EQ(catalog::menu_group_names(13, "en"), "Other styles");
  EXPECT_EQ(catalog::menu_group_names(14, "en"), "Rock");
  EXPECT_EQ(catalog::menu_group_names(255, "zh"), "摇滚");
}

TEST(CatalogTest, GenreFamilies) {
  EXPECT_EQ(genre_family_from_text("rock"), GenreFamily::Rock);
  EXPECT_EQ(genre_family_from_text("alternative"), GenreFamily::Alternative);
  EXPECT_EQ(genre_family_from_text("jazz"), GenreFamily::Jazz);
  EXPECT_FALSE(genre_family_from_text("Rock"));
  EXPECT_FALSE(genre_family_from_text(" rock"));
  EXPECT_FALSE(genre_family_from_text("britpop"));
  EXPECT_EQ(keyword(GenreFamily::Country), "country");
  EXPECT_EQ(english_name(GenreFamily::Alternative), "Alternative");
  // Several families fold into a wider menu group, and a missing family lands in OtherStyles,
  // which StyleManifest::resolved_genre_code relies on for ids that name no family.
  EXPECT_EQ(family_menu_group(GenreFamily::Funk), StyleMenuGroup::BluesAndSoul);
  EXPECT_EQ(family_menu_group(GenreFamily::Punk), StyleMenuGroup::Rock);
  EXPECT_EQ(family_menu_group(GenreFamily::Country), StyleMenuGroup::FolkAndCountry);
  EXPECT_EQ(family_menu_group(std::nullopt), StyleMenuGroup::OtherStyles);
}

}  // namespace
}  // namespace qz::arranger
