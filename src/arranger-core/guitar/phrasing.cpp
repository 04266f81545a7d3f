#include "arranger-core/guitar/phrasing.hpp"

#include <algorithm>
#include <array>

namespace qz::arranger {

namespace phrasing {

std::uint8_t figure_family(const SourceSettings& settings) {
  static constexpr std::array<std::uint8_t, 27> kByRole{0, 0,  2, 3, 4,  1,  5,  6,  14, 8,  5, 8,  11, 14,
                                                        9, 9, 10, 11, 11, 4, 14, 13, 6,  7, 12, 14, 6};
  if (settings.manifest.catalogRecipe) {
    switch (*settings.manifest.catalogRecipe) {
      case Subgenre::PopBallad:
        return 12;
      case Subgenre::GarageRock:
        return 9;
      case Subgenre::BluesRock:
        return 2;
      case Subgenre::Soul:
      case Subgenre::Motown:
      case Subgenre::ContemporaryRnb:
      case Subgenre::NeoSoul:
        return 15;
      case Subgenre::Americana:
      case Subgenre::FolkRock:
        return 1;
      case Subgenre::DrumAndBass:
        return 8;
      default:
        break;
    }
  }
  return settings.role < kByRole.size() ? kByRole[settings.role] : 0;
}

bool gesture_uses_figure(const SourceSettings& settings, const HarmonicEntry& entry,
                         std::span<const std::uint8_t> strings) {
  const std::uint8_t mode = settings.config.playing_mode;
  if ((mode & 12u) != 4u || strings.empty()) return false;
  std::vector<std::uint8_t> sounding;
  for (std::uint8_t s = 0; s < kGuitarStrings; ++s) {
    if (entry.fingering[s].kind != 0) sounding.push_back(s);
  }
  for (const auto s : strings) {
    if (std::find(sounding.begin(), sounding.end(), s) == sounding.end()) return false;
  }
  if (mode & 1u) return strings.size() == 1;
  std::vector<std::uint8_t> set(strings.begin(), strings.end());
  std::sort(set.begin(), set.end());
  set.erase(std::unique(set.begin(), set.end()), set.end());
  if (set.size() == 1) {
    static constexpr std::array<std::uint8_t, 8> kSingleStringFamilies{1, 2, 6, 9, 10, 11, 12, 13};
    const std::uint8_t family = figure_family(settings);
    if (std::find(kSingleStringFamilies.begin(), kSingleStringFamilies.end(), family) == kSingleStringFamilies.end()) {
      return false;
    }
    if (set[0] == sounding.front()) return true;
    const auto roles = authored::authored_roles(entry, 4, 0, false);
    return roles.size() == 1 && roles[0].string == set[0];
  }
  const auto first = std::find(sounding.begin(), sounding.end(), set[0]);
  return static_cast<std::size_t>(sounding.end() - first) >= set.size() && std::equal(set.begin(), set.end(), first);
}

}  // namespace phrasing

namespace authored {

std::vector<StringRole> authored_roles(const HarmonicEntry& entry, std::uint8_t code, std::uint8_t string,
                                       bool upstroke) {
  std::vector<StringRole> pairs;
  for (std::uint8_t s = 0; s < kGuitarStrings; ++s) {
    if (entry.fingering[s].kind != 0) pairs.push_back({s, entry.fingering[s].fret});
  }
  const std::size_t count = pairs.size();
  std::vector<StringRole> roles;
  switch (code) {
    case 1: {
      const std::size_t take = count == 0 ? 0 : std::min<std::size_t>(count - 1, 2);
      roles.assign(pairs.end() - static_cast<std::ptrdiff_t>(take), pairs.end());
      break;
    }
    case 2: {
      if (count >= 2) {
        const std::size_t at = (count - 2) / 2;
        roles.assign(pairs.begin() + static_cast<std::ptrdiff_t>(at), pairs.begin() + static_cast<std::ptrdiff_t>(at + 2));
      } else {
        roles = pairs;
      }
      break;
    }
    case 3:
      if (count > 0) roles.push_back(pairs[std::min<std::size_t>(string, 5) * (count - 1) / 5]);
      break;
    case 4:
      if (count > 0) {
        const std::uint8_t bass = entry.string_tones[pairs[0].string].pitch;
        const auto found = root_or_fifth(std::span(pairs).subspan(1), entry, bass);
        roles.push_back(found ? *found : pairs[0]);
      }
      break;
    default:
      roles = pairs;
      break;
  }
  if (upstroke) std::reverse(roles.begin(), roles.end());
  return roles;
}

std::optional<StringRole> root_or_fifth(std::span<const StringRole> pairs, const HarmonicEntry& entry,
                                        std::uint8_t bass_pitch) {
  for (const StringRole pair : pairs) {
    const std::uint8_t p = entry.string_tones[pair.string].pitch;
    if (p > bass_pitch && ((p - bass_pitch) % 12 == 0 || (p - bass_pitch) % 12 == 7)) return pair;
  }
  return std::nullopt;
}

}  // namespace authored

}  // namespace qz::arranger
