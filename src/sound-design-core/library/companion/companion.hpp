#pragma once
// Companion preset folders and the walk over them. Each program source has a
// companion preset folder under the user's data home (the XDG data home):
//
//   keys    <data home>/Velmor Keys/data/presets, files "*.keyspreset"
//   guitar  <guitar home>/Velmor Software/Velmor Guitar/presets, "*.guitarpreset"
//   bass    <bass home>/Velmor Software/Velmor Bass/presets, "*.basspreset"
//
// where the guitar and bass homes are $VELMOR_GUITAR_DATA and
// $VELMOR_BASS_DATA when they hold absolute paths, else the data home.
//
// One walk serves two modes: the listing scan appends a ProgramEntry per
// usable preset (titles from the preset reader), and the lookup scan finds
// the file whose SHA-256 digest a take's preset key holds. The folder is
// read without following links: a folder that is a link is not walked, an
// entry that is a link is skipped, and only the folder itself is read (no
// sub-folders). Every size is checked against the walk's limits before the
// file's memory is taken. No walk reports an error: what cannot be read is
// skipped. A walk keeps nothing after it returns. Runs on the thread that
// asks (the listing worker or the thread building an instrument).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "platform/digest/sha256.hpp"
#include "platform/os/files.hpp"
#include "sound-design-core/program/catalog.hpp"

namespace qz::sound_design {

// Limits of one walk.
inline constexpr std::size_t kMaxFolderEntries = 8'192;
inline constexpr std::size_t kMaxVisitedFiles = 4'096;
inline constexpr std::uint64_t kMaxKeysPresetBytes = 33'554'432;  // 32 MiB
inline constexpr std::uint64_t kMaxOtherPresetBytes = 524'288;    // 512 KiB
inline constexpr std::uint64_t kWalkBudgetBytes = 134'217'728;    // 128 MiB
inline constexpr std::size_t kMaxListedNameBytes = 256;

// The digests already met in one walk.
using DigestSet = std::set<digest::Sha256Digest>;

namespace companion {

inline constexpr std::string_view kMakerFolder = "Velmor Software";
inline constexpr std::string_view kKeysFolder = "Velmor Keys";
inline constexpr std::string_view kGuitarFolder = "Velmor Guitar";
inline constexpr std::string_view kBassFolder = "Velmor Bass";
inline constexpr std::string_view kGuitarHomeVariable = "VELMOR_GUITAR_DATA";
inline constexpr std::string_view kBassHomeVariable = "VELMOR_BASS_DATA";
inline constexpr std::string_view kKeysExtension = ".keyspreset";
inline constexpr std::string_view kGuitarExtension = ".guitarpreset";
inline constexpr std::string_view kBassExtension = ".basspreset";

struct PresetFolder {
  std::filesystem::path path;
  std::string_view extension;  // lowercase, beginning with "."
};

// None when no data home is known.
std::optional<PresetFolder> preset_folder(ProgramSourceKind kind);

// Not a directory or a link, and the name (invalid UTF-8 replaced by
// U+FFFD, ASCII letters lowercased) ends with the extension.
bool is_preset_entry(const os::DirectoryEntry& entry, std::string_view extension);

// The title of a keys preset document that reads; none for anything else
// and for every guitar or bass file.
std::optional<std::string> preset_title(ProgramSourceKind kind, std::span<const std::uint8_t> bytes);

// The per-file limit of a source.
std::uint64_t file_limit(ProgramSourceKind kind) noexcept;

}  // namespace companion

// Listing mode: appends the usable presets of the folder, in file-name
// order, each digest once. `stop` is read once per new file.
void scan_companion_presets(ProgramSourceKind kind, DigestSet& seen, ProgramList& list, const std::atomic<bool>& stop);

// Lookup mode: `result` starts as no instrument; the first file whose digest
// is `wanted` gets InstrumentProgram::try_build's result and ends the walk.
void find_companion_preset(ProgramSourceKind kind, DigestSet& seen, const digest::Sha256Digest& wanted,
                           std::uint32_t sample_rate, Result<OptionalProgram, std::string>& result);

}  // namespace qz::sound_design
