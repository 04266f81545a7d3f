#pragma once
// Reads the packs that tools/packer makes for tests and their manifest of
// expected lengths and digests.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "player-core/library/sound_packs.hpp"

namespace qz::player::library::test {

struct FixtureEntry {
  std::uint64_t rebuilt_length = 0;
  std::uint64_t packed_length = 0;
  std::string packed_sha;
  std::string rebuilt_sha;
};

inline std::filesystem::path fixture_dir() { return QZ_PACK_FIXTURE_DIR; }

inline std::vector<std::uint8_t> fixture_bytes(const std::string& name) {
  std::ifstream in(fixture_dir() / name, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline const std::map<std::string, FixtureEntry>& manifest() {
  static const std::map<std::string, FixtureEntry> entries = [] {
    std::map<std::string, FixtureEntry> out;
    std::ifstream in(fixture_dir() / "manifest.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string name;
      FixtureEntry e;
      fields >> name >> e.rebuilt_length >> e.packed_length >> e.packed_sha >> e.rebuilt_sha;
      out[name] = e;
    }
    return out;
  }();
  return entries;
}

// The table row of `pack` with a fixture's expected values in place of the
// built-in pack's.
inline PackRow fixture_row(SoundPack pack, const std::string& name) {
  const FixtureEntry& e = manifest().at(name);
  PackRow row = pack_row(pack);
  row.expected = {e.rebuilt_length, e.packed_length, e.packed_sha, e.rebuilt_sha};
  return row;
}

}  // namespace qz::player::library::test
