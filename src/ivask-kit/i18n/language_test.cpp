// Locale parsing, start-up choice and the text tables of every language.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "ivask-kit/i18n/language.hpp"

namespace qz::ivask {
namespace {

// The numbers in want are Language::value, with 10 for kNone.
TEST(Language, ParseLocale) {
  struct Case {
    std::string_view tag;
    std::uint8_t want;
  };
  // Several rows sit on either side of one rule: three three-letter subtags still reach "HK", a
  // fourth does not; "zh-Latn" is refused as a script while "zh-a1b2" is not one; "de-", "de--DE"
  // and "de-DE!" fail on an empty or invalid subtag.
  constexpr Case kCases[] = {
      {"en-US", 0},
      {"de_DE.UTF-8", 5},
      {"zh-Hant-TW", 2},
      {"zh-HK", 2},
      {"zh-CN", 1},
      {"zh-Latn", 10},
      {"C.UTF-8", 0},
      {"eng", 10},
      {"pt-BR", 8},
      {"sr-Latn-RS", 10},
      {"zh", 1},
      {"zh-yue-HK", 2},
      {"zh-Hans-HK", 1},
      {"zh-TW", 2},
      {"zh_MO", 2},
      {"zh-SG", 1},
      {"zh-a1b2", 1},
      {"zh-419", 1},
      {"POSIX", 0},
      {"c", 0},
      {" fr_CA ", 6},
      {"ja_JP@euro", 3},
      {"ko-KR", 4},
      {"es-419", 7},
      {"ru_RU.KOI8-R", 9},
      {"", 10},
      {"de-", 10},
      {"de--DE", 10},
      {"de-DE!", 10},
      {"en-abcdefghi", 10},
      {"zh-yue-wuu-gan-HK", 2},
      {"zh-yue-wuu-gan-hak-HK", 1},
      {"1a", 10},
      {".UTF-8", 10},
  };
  for (const Case& c : kCases) EXPECT_EQ(Language::parse_locale(c.tag).value, c.want) << "tag " << c.tag;
}

TEST(Language, SystemLocalesComeInTheirOrder) {
  // The doubled colon and the empty LC_ALL must both leave no entry in the list.
  std::map<std::string, std::string> env{
      {"LANGUAGE", "sr_RS::pt_BR"}, {"LC_ALL", ""}, {"LC_MESSAGES", "de_DE.UTF-8"}, {"LANG", "fr_FR"}};
  auto get = [&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  const auto locales = Language::system_locales(get);
  EXPECT_EQ(locales, (std::vector<std::string>{"sr_RS", "pt_BR", "de_DE.UTF-8", "fr_FR"}));
  // sr_RS parses to kNone and is passed over, so pt_BR wins ahead of the later de_DE.
  EXPECT_EQ(Language::from_locales(locales, kAllLanguages), kPortuguese);
}

TEST(Language, FirstSupportedLocaleWins) {
  struct Case {
    std::vector<std::string> locales;
    std::vector<Language> supported;
    std::uint8_t want;
  };
  // The third case separates the two lists: de-DE parses to German but is not supported, so the
  // search moves on to French.
  const Case cases[] = {
      {{"sr-RS", "pt-BR"}, {kAllLanguages.begin(), kAllLanguages.end()}, 8},
      {{"sr-RS", "xx"}, {kAllLanguages.begin(), kAllLanguages.end()}, 10},
      {{"de-DE", "fr-FR"}, {kEnglish, kFrench}, 6},
      {{}, {kAllLanguages.begin(), kAllLanguages.end()}, 10},
  };
  for (const Case& c : cases) EXPECT_EQ(Language::from_locales(c.locales, c.supported).value, c.want);
}

TEST(Language, StartUpPrefersTheStoredSelectionAndNeverStoresNone) {
  auto ctx = *qw::Context::make();
  ctx->memory_write([](qw::Memory& m) { m.insert_persisted(qw::Id::make(kLanguageSelectionKey), std::string("fr")); });
  Language::choose_at_startup(*ctx);
  EXPECT_EQ(Language::active(*ctx), kFrench);

  // An unsupported selection falls through to the system, and then English.
  auto other = *qw::Context::make();
  other->memory_write(
      [](qw::Memory& m) { m.insert_persisted(qw::Id::make(kLanguageSelectionKey), std::string("xx")); });
  Language::choose_at_startup(*other);
  // The outcome depends on the locale variables of the machine running the test, so the check asks
  // for a real language, not for a particular one.
  ASSERT_TRUE(Language::active(*other));
  EXPECT_LT(Language::active(*other)->value, Language::kCount);
}

TEST(Language, CodesAndPercent) {
  EXPECT_EQ(Language::kCodes, "enzh-CNzh-Hantjakodefresptru");
  std::string joined;
  for (Language l : kAllLanguages) {
    joined += l.code();
    // Each code must parse back to its own language, because the persisted selection is stored as
    // this code and read through parse_locale.
    EXPECT_EQ(Language::parse_locale(l.code()), l) << l.code();
  }
  EXPECT_EQ(joined, Language::kCodes);
  EXPECT_EQ(Language::format_percent(kFrench, 42), "42\u00A0%");
  EXPECT_EQ(Language::format_percent(kRussian, -5), "-5\u00A0%");
  EXPECT_EQ(Language::format_percent(kEnglish, 100), "100%");
  EXPECT_EQ(Language::format_percent(kJapanese, 7), "7%");
}

TEST(TextCatalog, LooksUpTheActiveLanguageThenEnglishThenTheKey) {
  // The arrays are static so that the constexpr tables can hold spans to them: a constant span
  // needs storage with a fixed address.
  static constexpr TextEntry kEn[] = {{"a", "Apple"}, {"b", "Banana"}};
  static constexpr TextEntry kDe[] = {{"a", "Apfel"}};
  static constexpr LanguageTable kTables[] = {{kDe, kGerman}};
  const TextTables tables{kEn, kTables};
  EXPECT_EQ(TextCatalog::make(tables, kGerman).text("a"), "Apfel");
  // The German table has no "b", so the search goes on to English; French has no table at all and
  // takes the same path.
  EXPECT_EQ(TextCatalog::make(tables, kGerman).text("b"), "Banana");
  EXPECT_EQ(TextCatalog::make(tables, kFrench).text("a"), "Apple");
  EXPECT_EQ(TextCatalog::make(tables, Language{Language::kNone}).text("a"), "Apple");
  EXPECT_EQ(TextCatalog::make(tables, kGerman).text("missing"), "missing");
  EXPECT_EQ(TextCatalog::find({}, "a"), std::nullopt);
  EXPECT_EQ(TextCatalog::find(kEn, "ab"), std::nullopt);  // lengths compared, not prefixes
  EXPECT_EQ(TextCatalog::kit_text(kGerman, "window.close"), "Schließen");
  EXPECT_EQ(TextCatalog::kit_text(kEnglish, "page.summary"), "{start}–{end} of {total}");
}

// Accepts well-formed UTF-8 only: it takes the length from the lead byte, checks the continuation
// bytes, then checks that the decoded value is allowed for that length.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length: 0xE2 >> 4 is 14, so three bytes. A
    // continuation byte in lead position matches none and gives 0.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    // Keeps the payload bits of the lead byte. For 0xC3 0x9F: 0xC3 & 0x1F is 3, then 3 << 6 | 0x1F
    // is 0xDF.
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    // Indexed by n, the least value that needs n bytes. 0xC0 0x80 decodes to 0, below 0x80, so
    // this overlong form is refused, as are surrogates and values past 0x10FFFF.
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// A multiset compares names and how often they occur but not their order, so a translation may
// move "{total}" to the front.
std::multiset<std::string> placeholders(std::string_view s) {
  std::multiset<std::string> out;
  for (std::size_t open = s.find('{'); open != std::string_view::npos; open = s.find('{', open + 1)) {
    const auto close = s.find('}', open);
    if (close == std::string_view::npos) break;
    out.emplace(s.substr(open, close - open + 1));
  }
  return out;
}

TEST(KitTexts, EveryKeyInEveryLanguageIsPresentValidAndKeepsThePlaceholders) {
  const TextTables& t = kit_text_tables();
  // Adding or removing a kit text means changing this count as well.
  ASSERT_EQ(t.english.size(), 123u);
  ASSERT_EQ(t.languages.size(), 9u);
  EXPECT_EQ(TextCatalog::find(t.english, "window.close"), "Close");
  EXPECT_EQ(t.english.back().key, "roll.strip");
  for (std::size_t l = 0; l < t.languages.size(); ++l) {
    const LanguageTable& table = t.languages[l];
    // English is held apart, so table 0 is language 1.
    EXPECT_EQ(table.language.value, l + 1);
    // Must stop the test on a mismatch, because the loop below reads both tables with the same
    // index.
    ASSERT_EQ(table.entries.size(), t.english.size()) << table.language.code();
    for (std::size_t i = 0; i < t.english.size(); ++i) {
      const TextEntry& en = t.english[i];
      const TextEntry& e = table.entries[i];
      EXPECT_EQ(e.key, en.key) << table.language.code() << " entry " << i;
      EXPECT_FALSE(e.text.empty()) << table.language.code() << " " << e.key;
      EXPECT_TRUE(valid_utf8(e.text)) << table.language.code() << " " << e.key;
      EXPECT_EQ(placeholders(e.text), placeholders(en.text)) << table.language.code() << " " << e.key;
    }
  }
}

// Compares whole strings, so wording, punctuation and spacing count, such as the two blanks in
// "sparkline.summary"; a missing key fails too, as nullopt equals no text.
TEST(KitTexts, TheGivenEnglishTextsStandAsGiven) {
  const std::pair<std::string_view, std::string_view> kGiven[] = {
      {"window.close", "Close"},
      {"window.minimize", "Minimize"},
      {"window.maximize", "Maximize"},
      {"window.restore", "Restore"},
      {"menu.file", "File"},
      {"menu.edit", "Edit"},
      {"menu.help", "Help"},
      {"action.undo", "Undo"},
      {"action.redo", "Redo"},
      {"page.summary", "{start}–{end} of {total}"},
      {"bar.pass", "Pass {pass} of {count}"},
      {"search.result.one", "{count} result"},
      {"search.result.other", "{count} results"},
      {"command.count.one", "{count} command"},
      {"command.count.few", "{count} commands"},
      {"command.count.many", "{count} commands"},
      {"command.count.other", "{count} commands"},
      {"table.row", "Row {number}"},
      {"sparkline.summary", "Latest: {latest}  (min {min} · max {max})"},
      {"settings.remembered", "{product} opens this way next time."},
      {"settings.save_failed", "This machine would not keep the choice, so {product} opens the way it did before."},
      {"about.title", "About {product}"},
      {"about.version", "Version {version}"},
  };
  for (const auto& [key, text] : kGiven) EXPECT_EQ(TextCatalog::find(kit_text_tables().english, key), text) << key;
}

}  // namespace
}  // namespace qz::ivask
