#pragma once
// The built-in sound packs of bass, drums and guitar. Each pack is a
// SoundFont bank in the packed form (packed.hpp), read from the program's
// data folder, loaded once per process, checked for the programs the
// instruments play, and shared by every voice that uses it.
//
// The packs and the table of their expected lengths and digests are made
// together at build time by tools/packer from Debian's General MIDI bank.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "synth-core/soundfont/instrument.hpp"

namespace qz::player {

enum class SoundPack : std::uint8_t { Bass = 0, Drums = 1, Guitar = 2 };
inline constexpr std::size_t kSoundPackCount = 3;

// "Bass", "Drums", "Guitar": the name the messages show.
std::string_view pack_name(SoundPack pack);

namespace library {

// The values that prove a pack is the program's own.
struct PackExpectation {
  std::uint64_t rebuilt_length = 0;
  std::uint64_t packed_length = 0;  // checked for packs that say so
  std::string_view packed_sha256;
  std::string_view rebuilt_sha256;
};

struct PackRow {
  SoundPack pack;
  int bank;                                // SoundFont bank number of every required preset
  std::span<const std::uint8_t> programs;  // required, increasing
  bool check_packed_length;
  PackExpectation expected;
};

const PackRow& pack_row(SoundPack pack);

using SharedBank = synth::SoundFontBank;
using PackOutcome = Result<SharedBank, std::string>;

// Checks and decodes packed bytes against the pack's table row.
PackOutcome load_sound_pack(SoundPack pack, std::span<const std::uint8_t> bytes);
PackOutcome load_sound_pack(const PackRow& row, std::span<const std::uint8_t> bytes);

// Gives a pack's packed bytes, or nothing when the pack is not there.
using PackSource = std::function<std::optional<std::vector<std::uint8_t>>(SoundPack)>;

// Folders searched for "packs/<name>.vsf2", in order: $QZ_DATA_DIR, the
// "data" folder beside the program, the build tree's data folder.
std::vector<std::filesystem::path> data_folders();
// The pack source over data_folders(); files longer than a pack can be are
// read only up to one byte past the limit.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_pack_file(SoundPack pack);

// One once-cell per pack: the first call loads the pack and stores the
// outcome, concurrent first callers wait for it, and every call returns the
// stored bank or a copy of the stored error. A failed load is not retried.
class SoundPackCells {
 public:
  SoundPackCells(PackSource source, std::array<PackRow, kSoundPackCount> rows);

  PackOutcome bank(SoundPack pack);

 private:
  struct Cell {
    std::once_flag once;
    std::optional<PackOutcome> outcome;
  };
  PackSource source_;
  std::array<PackRow, kSoundPackCount> rows_;
  std::array<Cell, kSoundPackCount> cells_;
};

// The process-wide cells over the data folder.
PackOutcome sound_pack_bank(SoundPack pack);

}  // namespace library
}  // namespace qz::player
