#pragma once

// The UI language (one byte in the context's UI memory) and the text
// catalogs: static (key, text) tables per language, looked up in the active
// language, then English, then the key itself. The tables come from
// data/text/<language>/<group>.txt, joined into C++ at build time.
// Look-ups allocate nothing and may run on any thread; the memory
// accessors run on the UI thread.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/context.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

struct Language {
  std::uint8_t value = 0;  // 0..9; kNone for no language (read as English)

  static constexpr std::uint8_t kCount = 10;
  static constexpr std::uint8_t kNone = 10;
  // The code strings of all ten, one after another in language order.
  static constexpr std::string_view kCodes = "enzh-CNzh-Hantjakodefresptru";

  friend constexpr bool operator==(Language, Language) = default;

  // "en", "zh-CN", ...; "en" for kNone.
  [[nodiscard]] std::string_view code() const;
  [[nodiscard]] std::string_view english_name() const;

  // A locale tag to a language, or kNone.
  [[nodiscard]] static Language parse_locale(std::string_view tag);
  // The first of the given locales (in order) that parses to a supported language.
  [[nodiscard]] static Language from_locales(std::span<const std::string> locales, std::span<const Language> supported);
  // The user's preferred UI locales: LANGUAGE (a colon list), LC_ALL, LC_MESSAGES, LANG.
  using Environment = std::function<const char*(const char*)>;
  [[nodiscard]] static std::vector<std::string> system_locales(const Environment& env);
  [[nodiscard]] static Language from_system(std::span<const Language> supported);
  // Persisted selection, else system locales, else English; stored as active.
  static void choose_at_startup(qw::Context& ctx);

  // "42%", with a no-break space before "%" in German, French, Spanish, Russian.
  [[nodiscard]] static std::string format_percent(Language language, std::int64_t value);

  [[nodiscard]] static std::optional<Language> active(const qw::Context& ctx);
  static void store_active(qw::Context& ctx, Language language);
  [[nodiscard]] static std::optional<std::string> load_selection(qw::Context& ctx);
};

inline constexpr Language kEnglish{0};
inline constexpr Language kChineseSimplified{1};
inline constexpr Language kChineseTraditional{2};
inline constexpr Language kJapanese{3};
inline constexpr Language kKorean{4};
inline constexpr Language kGerman{5};
inline constexpr Language kFrench{6};
inline constexpr Language kSpanish{7};
inline constexpr Language kPortuguese{8};
inline constexpr Language kRussian{9};
inline constexpr std::array<Language, Language::kCount> kAllLanguages{
    kEnglish, kChineseSimplified, kChineseTraditional, kJapanese, kKorean, kGerman,
    kFrench,  kSpanish,           kPortuguese,         kRussian};

inline constexpr std::string_view kLanguageActiveKey = "ivask.language.active";
inline constexpr std::string_view kLanguageSelectionKey = "ivask.language.selection";

struct TextEntry {
  std::string_view key;
  std::string_view text;
};

struct LanguageTable {
  std::span<const TextEntry> entries;
  Language language;
};

// Every language table holds the English keys in the English order.
struct TextTables {
  std::span<const TextEntry> english;
  std::span<const LanguageTable> languages;  // languages 1 to 9, in order
};

struct TextCatalog {
  std::span<const TextEntry> default_table;
  std::span<const LanguageTable> language_tables;
  Language active_language;

  [[nodiscard]] static TextCatalog make(const TextTables& tables, Language active) {
    return {tables.english, tables.languages, active};
  }
  [[nodiscard]] std::string_view text(std::string_view key) const;
  [[nodiscard]] static std::optional<std::string_view> find(std::span<const TextEntry> table, std::string_view key);
  [[nodiscard]] static std::string_view kit_text(Language language, std::string_view key);
};

// The kit's own tables (group "kit").
[[nodiscard]] const TextTables& kit_text_tables();

namespace window {
// The user's choice: the code, persisted, and the active byte, under one access.
void set_language(qw::Context& ctx, Language language);
}  // namespace window

}  // namespace qz::ivask
