/*
 * Finds the pack files, checks them and keeps one outcome per pack for the whole process. A
 * request enters at sound_pack_bank, whose cell calls read_pack_file for the bytes and
 * load_sound_pack to decode, parse and check them against the pack's row. The rows, the expected
 * values and the cells are all indexed by the numeric value of SoundPack, so their order must stay
 * in step with that enum.
 */
#include "player-core/library/sound_packs.hpp"

#include <cstdlib>
#include <fstream>
#include <new>

#include "player-core/library/packed.hpp"

namespace qz::player {

std::string_view pack_name(SoundPack pack) {
  switch (pack) {
    case SoundPack::Bass: return "Bass";
    case SoundPack::Drums: return "Drums";
    case SoundPack::Guitar: return "Guitar";
  }
  return {};
}

namespace library {
namespace {

// The included table must list its entries in the order Bass, Drums, Guitar, because the rows
// below pick them by position.
constexpr std::array<PackExpectation, kSoundPackCount> kExpected{{
#include "sound_pack_table.inc"
}};

constexpr std::uint8_t kBassPrograms[] = {0, 1, 2};
constexpr std::uint8_t kDrumPrograms[] = {0, 1, 2, 3};
constexpr std::uint8_t kGuitarPrograms[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// Copies of a row stay valid for the whole run, since their spans point at the static program
// arrays above. Only the guitar row asks for the packed length check.
constexpr std::array<PackRow, kSoundPackCount> kRows{{
    {SoundPack::Bass, 0, kBassPrograms, false, kExpected[0]},
    {SoundPack::Drums, 128, kDrumPrograms, false, kExpected[1]},
    {SoundPack::Guitar, 0, kGuitarPrograms, true, kExpected[2]},
}};

std::string file_name(SoundPack pack) {
  switch (pack) {
    case SoundPack::Bass: return "bass.vsf2";
    case SoundPack::Drums: return "drums.vsf2";
    case SoundPack::Guitar: return "guitar.vsf2";
  }
  return {};
}

// Resolving the link gives the executable's real folder, whatever the working directory is. The
// error_code form makes a failed lookup an empty result, not an exception.
std::optional<std::filesystem::path> program_folder() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return exe.parent_path();
}

}  // namespace

const PackRow& pack_row(SoundPack pack) { return kRows[static_cast<std::size_t>(pack)]; }

PackOutcome load_sound_pack(SoundPack pack, std::span<const std::uint8_t> bytes) {
  return load_sound_pack(pack_row(pack), bytes);
}

PackOutcome load_sound_pack(const PackRow& row, std::span<const std::uint8_t> bytes) {
  // Runs before any hashing, so a file of the wrong size gets this message and not the decoder's
  // signature one.
  if (row.check_packed_length && bytes.size() != row.expected.packed_length) {
    return std::unexpected(std::string("The offline guitar bank failed its packed size/integrity check."));
  }
  auto rebuilt = PackedSoundFont::decode(bytes, row.expected.packed_sha256, row.expected.rebuilt_length,
                                         row.expected.rebuilt_sha256);
  if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
  // The rebuilt bytes are handed over: they live only until the bank is parsed.
  auto bank = synth::soundfont::check_bank(std::move(*rebuilt));
  if (!bank) return std::unexpected(synth::message(bank.error()));
  // Stops at the first missing preset. For bass, bank 0 must hold programs 0, 1 and 2.
  for (std::uint8_t program : row.programs) {
    if (!(*bank)->has_preset(row.bank, program)) {
      return std::unexpected("A required recording is missing from the " + std::string(pack_name(row.pack)) + " bank");
    }
  }
  return std::move(*bank);
}

std::vector<std::filesystem::path> data_folders() {
  std::vector<std::filesystem::path> folders;
  // An empty variable counts as unset; an empty path would make the search relative to the working
  // directory.
  if (const char* env = std::getenv("QZ_DATA_DIR"); env != nullptr && *env != '\0') folders.emplace_back(env);
  if (const auto exe = program_folder()) folders.push_back(*exe / "data");
#ifdef QZ_BUILD_DATA_DIR
  folders.emplace_back(QZ_BUILD_DATA_DIR);
#endif
  return folders;
}

// The first folder whose file opens decides the result: if that file later fails its checks, the
// remaining folders are not tried.
std::optional<std::vector<std::uint8_t>> read_pack_file(SoundPack pack) {
  for (const auto& folder : data_folders()) {
    std::ifstream in(folder / "packs" / file_name(pack), std::ios::binary);
    if (!in) continue;
    try {
      std::vector<std::uint8_t> bytes;
      // The extra byte lets the decoder see that a file is too long and refuse it; stopping at the
      // limit itself would hide the excess.
      constexpr std::size_t kLimit = PackedSoundFont::kMaxBytes + 1;
      constexpr std::size_t kPiece = 1 << 20;
      // Each pass adds up to 1 MiB and trims to what was really read. A 2.5 MiB file takes three
      // passes, and the short third read puts the stream in a failed state, which ends the loop.
      while (in && bytes.size() < kLimit) {
        const std::size_t at = bytes.size();
        bytes.resize(std::min(kLimit, at + kPiece));
        in.read(reinterpret_cast<char*>(bytes.data() + at), static_cast<std::streamsize>(bytes.size() - at));
        bytes.resize(at + static_cast<std::size_t>(in.gcount()));
      }
      return bytes;
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

SoundPackCells::SoundPackCells(PackSource source, std::array<PackRow, kSoundPackCount> rows)
    : source_(std::move(source)), rows_(rows) {}

PackOutcome SoundPackCells::bank(SoundPack pack) {
  const auto index = static_cast<std::size_t>(pack);
  Cell& cell = cells_[index];
  // Once call_once returns, the outcome is set and no longer changes, so it can be read below
  // without a lock. Exceptions other than bad_alloc pass through to the caller and leave the cell
  // unset.
  std::call_once(cell.once, [&] {
    // A pack too large for memory fails with a message; an exception leaving
    // call_once would leave the cell empty and the next caller would load again.
    try {
      auto bytes = source_(pack);
      if (!bytes) {
        cell.outcome = std::unexpected("Recordings unavailable for " + std::string(pack_name(pack)));
      } else {
        cell.outcome = load_sound_pack(rows_[index], *bytes);
      }
    } catch (const std::bad_alloc&) {
      cell.outcome = std::unexpected(std::string(packed_text::kMemory));
    }
  });
  return *cell.outcome;
}

PackOutcome sound_pack_bank(SoundPack pack) {
  // Built on the first call; the language makes this initialisation thread-safe, so concurrent
  // first callers share the same cells.
  static SoundPackCells cells(read_pack_file, kRows);
  return cells.bank(pack);
}

}  // namespace library
}  // namespace qz::player
