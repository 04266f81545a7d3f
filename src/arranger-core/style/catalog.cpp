/*
 * Answers questions about the built-in styles from three constant tables, whose row numbers are
 * the numeric values of Subgenre, GenreFamily and StyleMenuGroup. An enum value reaches its row
 * through the row() overloads, while text is matched by a scan and a raw byte is range-checked
 * first. A sub-genre row names its family and its menu group separately, and the family's own
 * group is a different lookup. Locale-driven queries choose between the English and Chinese
 * columns with is_chinese_locale. Nothing here changes at run time, so the calls need no order.
 */
#include "arranger-core/style/catalog.hpp"

namespace qz::arranger {

namespace {

using F = GenreFamily;
using G = StyleMenuGroup;

// The rows are filled by position. Six of the eight members are string_views, so swapping two
// texts in a row still compiles; swapping family and group does not, since they are different enum
// types. The id is the hyphenated form and the key the underscored one, and the two can be
// different words: id "jazz" goes with key "swing", id "pop" with key "modern_pop".
struct SubgenreRow {
  std::string_view id;
  std::string_view key;
  GenreFamily family;
  StyleMenuGroup group;
  std::string_view english_name;
  std::string_view chinese_name;
  std::string_view english_description;
  std::string_view chinese_description;
};

// Row order must match the Subgenre enumerators, because the row number is the code: "jazz" is row
// 21 and Subgenre::Jazz is 21. A surplus row fails to compile, but a missing one leaves a last row
// of empty texts with family and group 0. Inserting a row in the middle renumbers the later codes,
// which also select the rows of StrumPattern::cells. Family and group are chosen independently:
// "smooth-jazz" has family Funk but sits in the Jazz menu, and "pop-rock" has family Rock but sits
// in the Pop menu.
constexpr std::array<SubgenreRow, kSubgenreCount> kSubgenres{{
    {"pop", "modern_pop", F::Pop, G::Pop, "Modern Pop", "现代流行",
     "Syncopated root bass, eighth-note hats and firm backbeats.", "切分根音贝斯、八分踩镲与扎实反拍。"},
    {"pop-rock", "pop_rock", F::Rock, G::Pop, "Pop Rock", "流行摇滚",
     "Eighth-note root/fifth drive with picked bass and backbeats.", "拨片贝斯以根音与五度八分推进，配以反拍。"},
    {"synth-pop", "synth_pop", F::Pop, G::Pop, "Synth Pop", "合成器流行",
     "Octave bass, four-on-the-floor kick and offbeat open hats.", "八度贝斯、四踩底鼓与弱拍开镲。"},
    {"indie-pop", "indie_pop", F::Indie, G::Pop, "Indie Pop", "独立流行",
     "Broken-chord bass, quarter hats and an open-hat answer.", "分解和弦贝斯、四分踩镲与开镲回应。"},
    {"pop-ballad", "ballad", F::Pop, G::Pop, "Ballad", "抒情流行",
     "Long two-beat bass notes and spacious side-stick backbeats.", "二拍长音贝斯与舒展的边击反拍。"},
    {"rock", "classic_rock", F::Rock, G::Rock, "Classic Rock", "经典摇滚",
     "Picked eighth-note bass, eighth hats and solid snare backbeats.", "拨片八分贝斯、八分踩镲与扎实的军鼓反拍。"},
    {"alternative", "alternative", F::Alternative, G::Rock, "Alternative", "另类摇滚",
     "Sustained broken-chord bass with displaced kick accents.", "持续的分解和弦贝斯，配以错位的底鼓重音。"},
    {"indie", "indie_rock", F::Indie, G::Rock, "Indie Rock", "独立摇滚",
     "Spacious root/fifth bass with a quarter-note ride pulse.", "舒展的根音与五度贝斯，配以四分叮叮镲律动。"},
    {"hard-rock", "hard_rock", F::Rock, G::Rock, "Hard Rock", "硬摇滚",
     "Short root/fifth bass, doubled kick attacks and open hats.", "短促的根音与五度贝斯、双击底鼓与开镲。"},
    {"punk", "punk", F::Punk, G::Rock, "Punk", "朋克", "Driving eighth-note bass and open-hat backbeat propulsion.",
     "推进感八分贝斯，开镲反拍强力驱动。"},
    {"garage-rock", "garage_rock", F::Rock, G::Rock, "Garage Rock", "车库",
     "Quarter-note bass and kick with eighth hats and crash accents.", "四分贝斯与底鼓，配以八分踩镲和强音镲重音。"},
    {"metal", "heavy_metal", F::Metal, G::Metal, "Heavy Metal", "重金属",
     "Picked root/fifth bass, busy kick figures and ride-led eighths.",
     "拨片根音与五度贝斯、繁密的底鼓音型与叮叮镲引领的八分律动。"},
    {"thrash-metal", "thrash_metal", F::Metal, G::Metal, "Thrash Metal", "激流",
     "Tight sixteenth-note bass and kick under eighth-note hats.", "紧凑的十六分贝斯与底鼓，上方为八分踩镲。"},
    {"groove-metal", "groove_metal", F::Metal, G::Metal, "Groove Metal", "律动金属",
     "Short syncopated bass/kick figures with a half-time snare.", "短促切分的贝斯与底鼓音型，配以半速军鼓。"},
    {"alternative-metal", "alternative_metal", F::Metal, G::Metal, "Alternative Metal", "另类金属",
     "Octave bass, displaced kicks and spacious half-time snare.", "八度贝斯、错位底鼓与舒展的半速军鼓。"},
    {"progressive-metal", "progressive_metal", F::Metal, G::Metal, "Progressive Metal", "前卫金属",
     "Two-bar broken-chord bass and shifting kick groups.", "两小节分解和弦贝斯与不断变换的底鼓组合。"},
    {"blues", "traditional_blues", F::Blues, G::BluesAndSoul, "Traditional Blues", "传统蓝调",
     "Shuffled root/fifth eighths with matching hats and backbeats.",
     "根音与五度八分 Shuffle 三连律动，踩镲与反拍同步。"},
    {"blues-rock", "blues_rock", F::Rock, G::BluesAndSoul, "Blues Rock", "蓝调摇滚",
     "Shuffled picked bass, ride eighths and a late-bar pickup.",
     "Shuffle 律动的拨片贝斯、八分叮叮镲与小节末的弱起音。"},
    {"soul", "soul", F::Blues, G::BluesAndSoul, "Soul", "灵魂",
     "Connected root/fifth bass with anticipated notes and side-stick.", "连贯的根音与五度贝斯，带提前音与边击。"},
    {"funk", "funk", F::Funk, G::BluesAndSoul, "Funk", "放克",
     "Short syncopated octave bass, sixteenth hats and ghost snare.", "短促切分的八度贝斯、十六分踩镲与军鼓幽灵音。"},
    {"motown", "motown", F::Blues, G::BluesAndSoul, "Motown", "Motown",
     "Moving broken-chord bass over quarter kicks and backbeats.", "流动的分解和弦贝斯，伴以四分底鼓与反拍。"},
    {"jazz", "swing", F::Jazz, G::Jazz, "Swing", "摇摆",
     "Quarter-note walking bass, skip ride and pedal hat on 2 and 4.",
     "四分行进贝斯、摇摆叮叮镲与第 2、4 拍踩镲脚踏。"},
    {"bebop", "bebop", F::Jazz, G::Jazz, "Bebop", "比波普",
     "Two-bar walking phrases, eighth pickups and light snare comping.",
     "两小节行进乐句、八分弱起音与轻巧的军鼓伴奏。"},
    {"cool-jazz", "cool_jazz", F::Jazz, G::Jazz, "Cool Jazz", "冷爵士",
     "Two-beat bass, quarter ride and sparse side-stick responses.", "二拍贝斯、四分叮叮镲与疏落的边击回应。"},
    {"jazz-fusion", "jazz_fusion", F::Funk, G::Jazz, "Jazz Fusion", "融合爵士",
     "Syncopated broken-chord bass with sixteenth-note ride.", "切分的分解和弦贝斯，配以十六分叮叮镲。"},
    {"smooth-jazz", "smooth_jazz", F::Funk, G::Jazz, "Smooth Jazz", "顺滑爵士",
     "Connected broken-chord bass and smooth side-stick backbeats.", "连贯的分解和弦贝斯与柔顺的边击反拍。"},
    {"latin-jazz", "latin_jazz", F::Jazz, G::Jazz, "Latin Jazz", "拉丁爵士",
     "Straight two-bar anticipated bass and clave-like side-stick.", "直拍两小节提前音贝斯与克拉维式边击。"},
    {"boom-bap", "boom_bap", F::Pop, G::HipHopAndRnb, "Boom Bap", "Boom Bap",
     "Short root/fifth bass, displaced kicks and firm backbeats.", "短促的根音与五度贝斯、错位底鼓与扎实反拍。"},
    {"trap", "trap", F::Pop, G::HipHopAndRnb, "Trap", "Trap",
     "Long bass tones, half-time snare and thirty-second-note hat rolls.", "长音贝斯、半速军鼓与三十二分踩镲滚奏。"},
    {"modern-hip-hop", "modern_hip_hop", F::Pop, G::HipHopAndRnb, "Modern Hip-Hop", "Modern Hip-Hop",
     "Sustained octave bass and aligned kicks around a half-time snare.",
     "持续的八度贝斯与对齐的底鼓，围绕半速军鼓展开。"},
    {"contemporary-rnb", "contemporary_rn_b", F::Pop, G::HipHopAndRnb, "Contemporary R&B", "Contemporary R&B",
     "Legato broken-chord bass, sixteenth hats and side-stick.", "连奏分解和弦贝斯、十六分踩镲与边击。"},
    {"neo-soul", "neo_soul", F::Pop, G::HipHopAndRnb, "Neo Soul", "Neo Soul",
     "Displaced bass, kick and side-stick phrases with uneven accents.", "错位的贝斯、底鼓与边击乐句，重音参差不齐。"},
    {"house", "house", F::Pop, G::Electronic, "House", "House",
     "Offbeat octave bass and open hats over four-on-the-floor kick.", "弱拍八度贝斯与开镲，铺在四踩底鼓之上。"},
    {"techno", "techno", F::Pop, G::Electronic, "Techno", "Techno",
     "Short root-bass pulses, four kicks and sixteenth hats.", "短促的根音贝斯脉冲、四踩底鼓与十六分踩镲。"},
    {"trance", "trance", F::Pop, G::Electronic, "Trance", "Trance",
     "Rolling offbeat octave bass, four kicks and open-hat lifts.", "滚动的弱拍八度贝斯、四踩底鼓与开镲推升。"},
    {"drum-and-bass", "drum_and_bass", F::Pop, G::Electronic, "Drum & Bass", "Drum & Bass",
     "Syncopated bass and kick breaks with sixteenth hats and ghost snare.",
     "切分贝斯与底鼓碎拍，十六分踩镲及弱奏军鼓。"},
    {"downtempo", "downtempo", F::Pop, G::Electronic, "Downtempo", "Downtempo",
     "Long root/fifth bass, sparse kicks and a half-time side-stick.", "长音根音与五度贝斯、稀疏底鼓与半速边击。"},
    {"synthwave", "synthwave", F::Pop, G::Electronic, "Synthwave", "Synthwave",
     "Pulsing octave eighths with sixteenth hats and steady backbeats.",
     "脉动的八度八分贝斯，配以十六分踩镲与稳定反拍。"},
    {"folk", "folk", F::Country, G::FolkAndCountry, "Folk", "民谣",
     "Two-beat root/fifth bass with restrained kick and side-stick.", "二拍根音与五度贝斯，配以克制的底鼓与边击。"},
    {"country", "country", F::Country, G::FolkAndCountry, "Country", "乡村",
     "Root/fifth bass with a pickup and alternating ghost snare touches.",
     "带弱起音的根音与五度贝斯，军鼓幽灵音交替点缀。"},
    {"bluegrass", "bluegrass", F::Country, G::FolkAndCountry, "Bluegrass", "蓝草",
     "Short two-beat root/fifth bass with pedal-hat foot taps only.",
     "短促的二拍根音与五度贝斯，鼓组只有踩镲脚踏轻点。"},
    {"americana", "americana", F::Country, G::FolkAndCountry, "Americana", "Americana",
     "Connected quarter-note broken chords with offbeat hats.", "连贯的四分分解和弦，配以弱拍踩镲。"},
    {"folk-rock", "folk_rock", F::Rock, G::FolkAndCountry, "Folk Rock", "民谣摇滚",
     "Picked root/fifth figures with eighth hats and an open-hat answer.",
     "拨片根音与五度音型，配以八分踩镲与开镲回应。"},
    {"reggae", "reggae", F::Funk, G::LatinAndReggae, "Reggae", "Reggae",
     "Offbeat bass with kick and side-stick together on beat 3.", "弱拍贝斯，底鼓与边击同落在第 3 拍。"},
    {"ska", "ska", F::Punk, G::LatinAndReggae, "Ska", "Ska",
     "Quarter-note root/fifth bass and kick with offbeat open hats.", "四分根音与五度贝斯和底鼓，配以弱拍开镲。"},
    {"bossa-nova", "bossa_nova", F::Jazz, G::LatinAndReggae, "Bossa Nova", "Bossa Nova",
     "Two-bar root/fifth anticipation with a side-stick rhythm.", "两小节根音与五度提前音，配以边击节奏。"},
    {"samba", "samba", F::Jazz, G::LatinAndReggae, "Samba", "Samba",
     "Quick root/fifth bass and kick figures with side-stick and low tom.",
     "轻快的根音与五度贝斯及底鼓音型，配以边击与低通鼓。"},
    {"salsa", "salsa", F::Funk, G::LatinAndReggae, "Salsa", "Salsa",
     "Anticipated two-bar bass, clave-like side-stick and ride-bell accents.",
     "两小节提前音贝斯、克拉维式边击与叮叮镲镲帽重音。"},
    {"latin-pop", "latin_pop", F::Funk, G::LatinAndReggae, "Latin Pop", "Latin Pop",
     "Syncopated octave bass with a three-hit side-stick pattern.", "切分八度贝斯，配以三击边击音型。"},
    {"classical", "classical", F::Jazz, G::CinematicAndTraditional, "Classical", "古典",
     "Legato bass arpeggios with sparse low tom; bass/percussion only.", "连奏贝斯琶音与稀疏低通鼓；仅贝斯与打击乐。"},
    {"orchestral", "orchestral", F::Jazz, G::CinematicAndTraditional, "Orchestral", "管弦",
     "Long bass roots with low tom and cymbal; no orchestral instruments.",
     "长音根音贝斯配以低通鼓与镲片；不含管弦乐器。"},
    {"cinematic", "cinematic", F::Jazz, G::CinematicAndTraditional, "Cinematic", "影视",
     "Short pedal-bass pulses and a tom ostinato; bass/percussion only.",
     "短促的持续低音脉冲与通鼓固定音型；仅贝斯与打击乐。"},
    {"ambient", "ambient", F::Jazz, G::CinematicAndTraditional, "Ambient", "氛围",
     "Sustained bass with sparse quiet cymbal; no pad instruments.", "持续贝斯配以稀疏轻柔的镲片；不含铺底音色。"},
    {"world", "world", F::Jazz, G::CinematicAndTraditional, "World", "世界音乐",
     "3+3+2 bass groups with interlocking toms; bass/percussion only.", "3+3+2 贝斯分组与交错的通鼓；仅贝斯与打击乐。"},
}};

// The keyword is what genre_family_from_text matches; the name is display text and differs from it
// by its capital letter.
struct FamilyRow {
  std::string_view keyword;
  std::string_view name;
  StyleMenuGroup group;  // used when a manifest has no menu group
};

// In GenreFamily order, since genre_family_from_text turns the index of a matching row straight
// into the enum value. Several families share a group: Rock, Indie, Punk and Alternative lead to
// the Rock group, Blues and Funk to Blues & Soul.
constexpr std::array<FamilyRow, kGenreFamilyCount> kFamilies{{
    {"rock", "Rock", G::Rock},
    {"pop", "Pop", G::Pop},
    {"blues", "Blues", G::BluesAndSoul},
    {"metal", "Metal", G::Metal},
    {"indie", "Indie", G::Rock},
    {"funk", "Funk", G::BluesAndSoul},
    {"punk", "Punk", G::Rock},
    {"country", "Country", G::FolkAndCountry},
    {"alternative", "Alternative", G::Rock},
    {"jazz", "Jazz", G::Jazz},
}};

// Group names have no locale-neutral key; a group is identified by its code, and these two texts
// are for display.
struct GroupRow {
  std::string_view english;
  std::string_view chinese;
};

// In StyleMenuGroup order, with OtherStyles last at code 13. "Blues" (3) and "Blues & Soul" (7)
// are separate groups, as are "Country" (6) and "Folk & Country" (10), so a lookup by name has to
// compare the whole text.
constexpr std::array<GroupRow, kStyleMenuGroupCount> kGroups{{
    {"Rock", "摇滚"},
    {"Pop", "流行"},
    {"Jazz", "爵士"},
    {"Blues", "布鲁斯"},
    {"Funk", "放克"},
    {"Metal", "金属"},
    {"Country", "乡村"},
    {"Blues & Soul", "蓝调/灵魂"},
    {"Hip-Hop & R&B", "Hip-Hop & R&B"},
    {"Electronic", "电子"},
    {"Folk & Country", "民谣/乡村"},
    {"Latin & Reggae", "拉丁/加勒比"},
    {"Cinematic & Traditional", "影视/传统"},
    {"Other styles", "其他风格"},
}};

// The overloads pick the table from the enum type. The index is not checked, so the argument must
// be a declared enumerator; a byte from outside has to pass subgenre_from_code or a similar range
// check before it is cast. The returned reference points into a constant with static storage and
// stays valid for the whole run.
const SubgenreRow& row(Subgenre s) { return kSubgenres[static_cast<std::size_t>(s)]; }
const FamilyRow& row(GenreFamily f) { return kFamilies[static_cast<std::size_t>(f)]; }
const GroupRow& row(StyleMenuGroup g) { return kGroups[static_cast<std::size_t>(g)]; }

}  // namespace

// The bound comes before the cast so that the result can index kSubgenres: 53 gives
// Subgenre::World, while 54, which is also kNoSubgenreCode, gives none.
std::optional<Subgenre> subgenre_from_code(std::uint8_t code) {
  if (code >= kSubgenreCount) return std::nullopt;
  return static_cast<Subgenre>(code);
}

// The returned views point at string literals in the table, so a caller may keep them without
// copying.
std::string_view id(Subgenre subgenre) { return row(subgenre).id; }
std::string_view style_key(Subgenre subgenre) { return row(subgenre).key; }
GenreFamily family(Subgenre subgenre) { return row(subgenre).family; }
StyleMenuGroup menu_group(Subgenre subgenre) { return row(subgenre).group; }

// Unlike the neighbouring lookups this one returns an owned string, so each call makes a copy.
std::string keyword(GenreFamily family) { return std::string(row(family).keyword); }
std::string_view english_name(GenreFamily family) { return row(family).name; }

// The keywords differ from one another, so at most one row can match. Case counts: "rock" gives
// GenreFamily::Rock, but the display name "Rock" gives none.
std::optional<GenreFamily> genre_family_from_text(std::string_view text) {
  for (std::size_t code = 0; code < kGenreFamilyCount; ++code) {
    if (kFamilies[code].keyword == text) return static_cast<GenreFamily>(code);
  }
  return std::nullopt;
}

// Having no family is a valid input and leads to OtherStyles, not to group 0. With a family the
// answer comes from kFamilies, so Funk gives BluesAndSoul even though some Funk sub-genres, such
// as "smooth-jazz", carry another group in their own row.
StyleMenuGroup family_menu_group(std::optional<GenreFamily> family) {
  return family ? row(*family).group : StyleMenuGroup::OtherStyles;
}

// Matches the key column, not the id: "swing" gives Subgenre::Jazz, while "jazz" is refused
// because no row has it as a key. The row index of the match is the code, which again depends on
// the table being in enum order.
Result<Subgenre, std::string> subgenre_from_style_key(std::string_view key) {
  for (std::size_t code = 0; code < kSubgenreCount; ++code) {
    if (kSubgenres[code].key == key) return static_cast<Subgenre>(code);
  }
  // The message is built only after the scan has failed, so a successful lookup allocates nothing.
  // The key is copied into a string first because a literal and a string_view cannot be joined
  // with +. For "jazz" the text starts: unknown variant `jazz`, expected one of `modern_pop`,
  // `pop_rock`.
  std::string text = "unknown variant `" + std::string(key) + "`, expected one of ";
  for (std::size_t code = 0; code < kSubgenreCount; ++code) {
    // The separator goes before every key but the first, so the list has no trailing comma. Keys
    // appear in code order, so reordering the table also changes this text.
    if (code != 0) text += ", ";
    text += "`";
    text += kSubgenres[code].key;
    text += "`";
  }
  return std::unexpected(std::move(text));
}

namespace catalog {

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  // Lowering maps one byte to one byte, so texts of different length can never be equal. This test
  // also keeps b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds by range instead of calling std::tolower, whose result depends on the C locale and
    // which is undefined for negative char values. 'Z' becomes 'z'; the bytes of a non-ASCII UTF-8
    // character fall outside A to Z, whether char is signed or not, and pass unchanged.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Cuts the text at the first dash and compares that part as a whole. "zh-CN" and "ZH" are Chinese;
// "en-zh" gives "en" and an empty locale stays empty, so both are not. Matching the whole subtag
// instead of a prefix keeps a longer one such as "zho" from counting as "zh".
bool is_chinese_locale(std::string_view locale) {
  const std::size_t dash = locale.find('-');
  const std::string_view first = dash == std::string_view::npos ? locale : locale.substr(0, dash);
  return ascii_equal_ignoring_case(first, "zh");
}

// There are two languages and English is the fallback: "fr" or an empty locale gets the English
// name, with no error.
std::string_view subgenre_display_names(Subgenre subgenre, std::string_view locale) {
  return is_chinese_locale(locale) ? row(subgenre).chinese_name : row(subgenre).english_name;
}

std::string_view subgenre_localized_text(Subgenre subgenre, std::string_view locale) {
  return is_chinese_locale(locale) ? row(subgenre).chinese_description : row(subgenre).english_description;
}

// Takes a raw byte instead of the enum, so it does its own range check and reads kGroups directly
// instead of going through row().
std::string_view menu_group_names(std::uint8_t group, std::string_view locale) {
  // 13 still selects "Other styles", but 14, the code for no group, falls back to the names of row
  // 0, "Rock". That differs from family_menu_group, where a missing family leads to OtherStyles; a
  // caller that wants that group must pass 13.
  const GroupRow& names = kGroups[group < kStyleMenuGroupCount ? group : 0];
  return is_chinese_locale(locale) ? names.chinese : names.english;
}

// These fixed-language lookups read the same columns as the locale-driven ones, so the texts
// cannot drift apart. They suit callers that need one language whatever the locale, as when a
// group is searched by its English name.
std::string_view english_display_name(Subgenre subgenre) { return row(subgenre).english_name; }
std::string_view chinese_display_name(Subgenre subgenre) { return row(subgenre).chinese_name; }
std::string_view english_description(Subgenre subgenre) { return row(subgenre).english_description; }
std::string_view chinese_description(Subgenre subgenre) { return row(subgenre).chinese_description; }
std::string_view english_group_name(StyleMenuGroup group) { return row(group).english; }
std::string_view chinese_group_name(StyleMenuGroup group) { return row(group).chinese; }

}  // namespace catalog

}  // namespace qz::arranger
