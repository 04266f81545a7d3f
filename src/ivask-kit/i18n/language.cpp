/*
 * Maps locale strings to one of ten languages, chooses the active language at start-up and finds
 * UI text for a given language. Start-up tries the persisted selection, then the environment's
 * locales in order, then English; the first two both go through parse_locale. The result is
 * written to the context's temporary memory, and window::set_language writes that same key
 * together with the persisted code, which the next start-up parses again. TextCatalog stands apart
 * from this: it takes the language as a value and does not read the context.
 */
#include "ivask-kit/i18n/language.hpp"

#include <cstdlib>

namespace qz::ivask {
namespace {

// Indexed by Language::value, so the order must follow the constants kEnglish to kRussian;
// kEnglishNames runs in the same order.
constexpr std::array<std::string_view, Language::kCount> kCodeList{"en", "zh-CN", "zh-Hant", "ja", "ko",
                                                                   "de", "fr",    "es",      "pt", "ru"};
constexpr std::array<std::string_view, Language::kCount> kEnglishNames{"English",
                                                                       "Chinese (Simplified)",
                                                                       "Chinese (Traditional)",
                                                                       "Japanese",
                                                                       "Korean",
                                                                       "German",
                                                                       "French",
                                                                       "Spanish",
                                                                       "Portuguese",
                                                                       "Russian"};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// ASCII only and independent of the C locale; bytes of multi-byte characters pass through
// unchanged and later fail the letter and digit checks.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool all_letters(std::string_view s) {
  for (char c : s)
    if (!is_letter(c)) return false;
  return true;
}

// Expects the subtags after "zh", already lower-cased, non-empty and checked by parse_locale. A
// script subtag is met before a region and so decides first: "hans", "hk" gives Simplified.
Language chinese_variant(std::span<const std::string> rest) {
  // Up to three three-letter subtags are stepped over, so "yue", "hk" is decided by "hk". A fourth
  // one stays as next and falls through to Simplified.
  std::size_t i = 0;
  while (i < rest.size() && i < 3 && rest[i].size() == 3 && all_letters(rest[i])) ++i;
  if (i == rest.size()) return kChineseSimplified;
  const std::string& next = rest[i];
  if (next.size() == 2) return next == "tw" || next == "hk" || next == "mo" ? kChineseTraditional : kChineseSimplified;
  if (next.size() == 4) {
    if (next == "hant") return kChineseTraditional;
    if (next == "hans") return kChineseSimplified;
    // An unknown four-letter script such as "latn" gives no language, while "a1b2" contains
    // digits, is not taken for a script and gives Simplified.
    return all_letters(next) ? Language{Language::kNone} : kChineseSimplified;
  }
  return kChineseSimplified;
}

}  // namespace

std::string_view Language::code() const { return value < kCount ? kCodeList[value] : kCodeList[0]; }
std::string_view Language::english_name() const { return value < kCount ? kEnglishNames[value] : kEnglishNames[0]; }

Language Language::parse_locale(std::string_view tag) {
  std::string_view s = trim(tag);
  // Drops the encoding and modifier: "de_DE.UTF-8" becomes "de_DE", and ".UTF-8" becomes empty,
  // which ends as kNone.
  if (const auto cut = s.find_first_of(".@"); cut != std::string_view::npos) s = trim(s.substr(0, cut));
  if (s.size() == 1 && lower(s[0]) == 'c') return kEnglish;
  if (s.size() == 5) {
    std::string l;
    for (char c : s) l.push_back(lower(c));
    if (l == "posix") return kEnglish;
  }
  // Starting with one empty part means a trailing or doubled separator leaves an empty part
  // behind: "de-" gives "de" and "", which the length check below rejects.
  std::vector<std::string> parts(1);
  for (char c : s) {
    if (c == '_' || c == '-')
      parts.emplace_back();
    else
      parts.back().push_back(lower(c));
  }
  if (s.empty()) return Language{kNone};
  for (const std::string& p : parts) {
    if (p.empty() || p.size() > 8) return Language{kNone};
    for (char c : p)
      if (!is_letter(c) && !is_digit(c)) return Language{kNone};
  }
  const std::string& first = parts.front();
  // Three-letter codes are not mapped, so "eng" gives kNone.
  if (first.size() != 2 || !all_letters(first)) return Language{kNone};
  if (first == "zh") return chinese_variant(std::span<const std::string>(parts).subspan(1));
  constexpr std::array<std::pair<std::string_view, Language>, 8> kPlain{{{"en", kEnglish},
                                                                         {"ja", kJapanese},
                                                                         {"ko", kKorean},
                                                                         {"de", kGerman},
                                                                         {"fr", kFrench},
                                                                         {"es", kSpanish},
                                                                         {"pt", kPortuguese},
                                                                         {"ru", kRussian}}};
  for (const auto& [code, language] : kPlain)
    if (first == code) return language;
  return Language{kNone};
}

Language Language::from_locales(std::span<const std::string> locales, std::span<const Language> supported) {
  for (const std::string& locale : locales) {
    const Language l = parse_locale(locale);
    if (l.value == kNone) continue;
    // The order of supported does not matter: "de-DE", "fr-FR" against English and French gives
    // French, as German is not in the list.
    for (Language s : supported)
      if (s == l) return l;
  }
  return Language{kNone};
}

std::vector<std::string> Language::system_locales(const Environment& env) {
  std::vector<std::string> out;
  if (const char* list = env("LANGUAGE")) {
    std::string_view rest(list);
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const std::string_view one = rest.substr(0, colon);
      if (!one.empty()) out.emplace_back(one);
      // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would drop nothing and the
      // last entry would repeat for ever.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = env(name); v && *v) out.emplace_back(v);
  return out;
}

Language Language::from_system(std::span<const Language> supported) {
  const auto locales = system_locales([](const char* name) -> const char* { return std::getenv(name); });
  return from_locales(locales, supported);
}

void Language::choose_at_startup(qw::Context& ctx) {
  Language chosen{kNone};
  if (auto selection = load_selection(ctx)) chosen = parse_locale(*selection);
  // A stored code that does not parse, such as "xx", is treated as if none were stored.
  if (chosen.value == kNone) chosen = from_system(kAllLanguages);
  store_active(ctx, chosen.value == kNone ? kEnglish : chosen);
}

std::string Language::format_percent(Language language, std::int64_t value) {
  std::string out = std::to_string(value);
  if (language == kGerman || language == kFrench || language == kSpanish || language == kRussian) out += "\u00A0";
  out += "%";
  return out;
}

std::optional<Language> Language::active(const qw::Context& ctx) {
  return ctx.memory_read([](const qw::Memory& m) { return m.get_temp<Language>(qw::Id::make(kLanguageActiveKey)); });
}

void Language::store_active(qw::Context& ctx, Language language) {
  ctx.memory_write([language](qw::Memory& m) { m.insert_temp(qw::Id::make(kLanguageActiveKey), language); });
}

std::optional<std::string> Language::load_selection(qw::Context& ctx) {
  return ctx.memory_write(
      [](qw::Memory& m) { return m.get_persisted<std::string>(qw::Id::make(kLanguageSelectionKey)); });
}

void window::set_language(qw::Context& ctx, Language language) {
  ctx.memory_write([language](qw::Memory& m) {
    // The code is stored rather than the number, and parse_locale turns it back into the same
    // language at start-up.
    m.insert_persisted(qw::Id::make(kLanguageSelectionKey), std::string(language.code()));
    m.insert_temp(qw::Id::make(kLanguageActiveKey), language);
  });
}

std::optional<std::string_view> TextCatalog::find(std::span<const TextEntry> table, std::string_view key) {
  for (const TextEntry& e : table)
    if (e.key.size() == key.size() && e.key == key) return e.text;
  return std::nullopt;
}

std::string_view TextCatalog::text(std::string_view key) const {
  // English skips the table search because default_table already is the English one; kNone, 10,
  // fails the upper bound and also reads English.
  if (active_language.value != 0 && active_language.value < Language::kCount) {
    for (const LanguageTable& t : language_tables) {
      if (t.language != active_language) continue;
      if (auto hit = find(t.entries, key)) return *hit;
      break;
    }
  }
  if (auto hit = find(default_table, key)) return *hit;
  // The returned view is then the caller's own key, so it lives only as long as that buffer.
  return key;
}

std::string_view TextCatalog::kit_text(Language language, std::string_view key) {
  return TextCatalog::make(kit_text_tables(), language).text(key);
}

}  // namespace qz::ivask
