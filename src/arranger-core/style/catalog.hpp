#pragma once
// The fixed vocabulary behind the built-in styles: the 54 sub-genres with
// their ids, stored style keys, genre families, menu groups and English and
// Chinese texts; the ten genre families; the fourteen style menu groups.
// Everything here is constant data; lookups return borrowed constants.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace qz::arranger {

enum class Subgenre : std::uint8_t {
  Pop,
  PopRock,
  SynthPop,
  IndiePop,
  PopBallad,
  Rock,
  Alternative,
  Indie,
  HardRock,
  Punk,
  GarageRock,
  Metal,
  ThrashMetal,
  GrooveMetal,
  AlternativeMetal,
  ProgressiveMetal,
  Blues,
  BluesRock,
  Soul,
  Funk,
  Motown,
  Jazz,
  Bebop,
  CoolJazz,
  JazzFusion,
  SmoothJazz,
  LatinJazz,
  BoomBap,
  Trap,
  ModernHipHop,
  ContemporaryRnb,
  NeoSoul,
  House,
  Techno,
  Trance,
  DrumAndBass,
  Downtempo,
  Synthwave,
  Folk,
  Country,
  Bluegrass,
  Americana,
  FolkRock,
  Reggae,
  Ska,
  BossaNova,
  Samba,
  Salsa,
  LatinPop,
  Classical,
  Orchestral,
  Cinematic,
  Ambient,
  World,
};

inline constexpr std::size_t kSubgenreCount = 54;
// Where a sub-genre is optional in a byte, this code stands for none.
inline constexpr std::uint8_t kNoSubgenreCode = 54;

enum class GenreFamily : std::uint8_t {
  Rock,
  Pop,
  Blues,
  Metal,
  Indie,
  Funk,
  Punk,
  Country,
  Alternative,
  Jazz,
};
inline constexpr std::size_t kGenreFamilyCount = 10;
inline constexpr std::uint8_t kNoGenreFamilyCode = 10;

enum class StyleMenuGroup : std::uint8_t {
  Rock,
  Pop,
  Jazz,
  Blues,
  Funk,
  Metal,
  Country,
  BluesAndSoul,
  HipHopAndRnb,
  Electronic,
  FolkAndCountry,
  LatinAndReggae,
  CinematicAndTraditional,
  OtherStyles,
};
inline constexpr std::size_t kStyleMenuGroupCount = 14;
inline constexpr std::uint8_t kNoStyleMenuGroupCode = 14;

// The sub-genre of a code 0..=53; none for any other byte.
std::optional<Subgenre> subgenre_from_code(std::uint8_t code);

std::string_view id(Subgenre subgenre);
std::string_view style_key(Subgenre subgenre);
GenreFamily family(Subgenre subgenre);
StyleMenuGroup menu_group(Subgenre subgenre);

// The family's lowercase keyword ("rock"), which is also the id of its
// family-level manifest.
std::string keyword(GenreFamily family);
std::string_view english_name(GenreFamily family);
// Byte-equal keyword match in code order; none when no keyword matches.
std::optional<GenreFamily> genre_family_from_text(std::string_view text);
StyleMenuGroup family_menu_group(std::optional<GenreFamily> family);

// The sub-genre whose stored style key equals the text byte for byte. Any
// other text is refused with the reader's unknown-variant text naming the key
// and the accepted keys.
[[nodiscard]] Result<Subgenre, std::string> subgenre_from_style_key(std::string_view key);

namespace catalog {

// Equal bytes once ASCII letters are lowered; other bytes compare as they are.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b);

// Chinese when the locale's first subtag is "zh" (ASCII case ignored).
bool is_chinese_locale(std::string_view locale);

std::string_view subgenre_display_names(Subgenre subgenre, std::string_view locale);
std::string_view subgenre_localized_text(Subgenre subgenre, std::string_view locale);
// A code above 13 gives the names of group 0 (Rock).
std::string_view menu_group_names(std::uint8_t group, std::string_view locale);

std::string_view english_display_name(Subgenre subgenre);
std::string_view chinese_display_name(Subgenre subgenre);
std::string_view english_description(Subgenre subgenre);
std::string_view chinese_description(Subgenre subgenre);
std::string_view english_group_name(StyleMenuGroup group);
std::string_view chinese_group_name(StyleMenuGroup group);

}  // namespace catalog

}  // namespace qz::arranger
