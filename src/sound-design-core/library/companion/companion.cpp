/*
 * Finds a program source's preset files, reads them within fixed limits and passes each new
 * content to a visitor. The folder path and extension feed a walk that filters, sorts, reads and
 * hashes; the listing visitor turns bytes into titled entries, and the lookup visitor compares
 * digests and builds an instrument. The caller's digest set is shared state: a digest already in
 * it never reaches a visitor.
 */
#include "sound-design-core/library/companion/companion.hpp"

#include <algorithm>
#include <vector>

#include "base/utf8.hpp"
#include "platform/os/known_folders.hpp"
#include "sound-design-core/library/preset/preset.hpp"

namespace qz::sound_design {
namespace companion {

std::optional<PresetFolder> preset_folder(ProgramSourceKind kind) {
  switch (kind) {
    case ProgramSourceKind::keys: {
      auto home = os::data_home();
      if (!home) return std::nullopt;
      return PresetFolder{*home / kKeysFolder / "data" / "presets", kKeysExtension};
    }
    case ProgramSourceKind::guitar:
    case ProgramSourceKind::bass: {
      const bool guitar = kind == ProgramSourceKind::guitar;
      auto home = os::absolute_path_variable(guitar ? kGuitarHomeVariable : kBassHomeVariable);
      // The variable replaces only the home, and the maker and product folders are still appended:
      // /opt/bass leads to /opt/bass/Velmor Software/Velmor Bass/presets.
      if (!home) home = os::data_home();
      if (!home) return std::nullopt;
      return PresetFolder{*home / kMakerFolder / (guitar ? kGuitarFolder : kBassFolder) / "presets",
                          guitar ? kGuitarExtension : kBassExtension};
    }
  }
  return std::nullopt;
}

bool is_preset_entry(const os::DirectoryEntry& entry, std::string_view extension) {
  // Other types pass here, and the walk still demands a regular file from the attributes it reads
  // later.
  if (entry.type == os::EntryType::directory || entry.type == os::EntryType::link) return false;
  std::string name;
  name.reserve(entry.name.size());
  std::string_view rest = entry.name;
  while (!rest.empty()) {
    auto d = base::utf8::decode(rest);
    if (!d) {
      // One replacement per bad byte, then one byte forward, so the loop always ends and the rest
      // of the name is still compared.
      base::utf8::append(name, char32_t{0xFFFD});
      rest.remove_prefix(1);
      continue;
    }
    const char32_t c = d->scalar;
    base::utf8::append(name, c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c);
    rest.remove_prefix(d->length);
  }
  // Only the name was lowercased, so the extension must already be lowercase to match.
  return name.ends_with(extension);
}

std::optional<std::string> preset_title(ProgramSourceKind kind, std::span<const std::uint8_t> bytes) {
  switch (kind) {
    case ProgramSourceKind::keys: {
      auto listing =
          Preset::listing_from_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      if (!listing) return std::nullopt;
      return std::move(listing->metadata.title);
    }
    case ProgramSourceKind::guitar:
    // With no title these files are never listed, though a lookup by digest can still find them.
    case ProgramSourceKind::bass: return std::nullopt;
  }
  return std::nullopt;
}

std::uint64_t file_limit(ProgramSourceKind kind) noexcept {
  return kind == ProgramSourceKind::keys ? kMaxKeysPresetBytes : kMaxOtherPresetBytes;
}

}  // namespace companion

namespace {

// What a mode does with a new file: true to go on with the walk.
template <class Visit>
void walk(ProgramSourceKind kind, DigestSet& seen, Visit&& visit) {
  // Shared by both modes. A missing folder, or one that cannot be opened, means no visits and no
  // error. The visitor returns false to end the walk.
  auto folder = companion::preset_folder(kind);
  if (!folder) return;
  auto directory = os::Directory::open_no_follow(folder->path);
  if (!directory) return;

  std::vector<os::DirectoryEntry> entries = directory->entries(kMaxFolderEntries);
  std::erase_if(entries,
                [&](const os::DirectoryEntry& e) { return !companion::is_preset_entry(e, folder->extension); });
  // Ascending by the names' bytes (char_traits<char> compares as unsigned);
  // names in one folder are unique, so any sort is the stable one.
  std::sort(entries.begin(), entries.end(),
            [](const os::DirectoryEntry& a, const os::DirectoryEntry& b) { return a.name < b.name; });
  // Cut after sorting, so the files kept are the first by name: of 5000 matches, the last 904 are
  // seen by neither listing nor lookup.
  if (entries.size() > kMaxVisitedFiles) entries.resize(kMaxVisitedFiles);

  const std::uint64_t limit = companion::file_limit(kind);
  std::uint64_t budget = kWalkBudgetBytes;
  for (const os::DirectoryEntry& entry : entries) {
    auto attributes = directory->attributes(entry.name);
    // Only regular files are opened: links, folders, pipes and devices never.
    if (!attributes || attributes->type != os::EntryType::file) continue;
    const std::uint64_t size = attributes->size;
    // A file too large for the remaining budget is skipped without ending the walk, so a smaller
    // one later in the order may still be read.
    if (size == 0 || size > limit || size > budget) continue;
    auto bytes = directory->read_file(entry.name, size);
    // A read that ends in `failed` costs as much as a good one; other read errors cost nothing.
    // Files with repeated content are charged too, since their digest is known only after reading.
    if (bytes || bytes.error() == os::Directory::ReadFailure::failed) budget -= size;
    if (!bytes) continue;
    const digest::Sha256Digest digest = digest::sha256(std::span<const std::uint8_t>(*bytes));
    if (!seen.insert(digest).second) continue;
    // The visitor gets the buffer itself and may move it away, as nothing here uses it afterwards.
    if (!visit(digest, *bytes)) return;
  }
}

bool is_listable_name(std::string_view name) {
  if (name.size() > kMaxListedNameBytes || base::utf8::trim(name).empty()) return false;
  std::string_view rest = name;
  while (!rest.empty()) {
    auto d = base::utf8::decode(rest);
    if (!d) return false;
    // Rejects the control characters below the space, DEL and the range 0x80 to 0x9F, so a listed
    // title holds no line break or tab.
    if (d->scalar < 0x20 || (d->scalar >= 0x7F && d->scalar <= 0x9F)) return false;
    rest.remove_prefix(d->length);
  }
  return true;
}

}  // namespace

void scan_companion_presets(ProgramSourceKind kind, DigestSet& seen, ProgramList& list, const std::atomic<bool>& stop) {
  walk(kind, seen, [&](const digest::Sha256Digest& digest, const std::vector<std::uint8_t>& bytes) {
    // By this point the file has been read and its digest is in `seen`, even though it will not be
    // listed.
    if (stop.load(std::memory_order_relaxed)) return false;
    auto title = companion::preset_title(kind, bytes);
    // A file without a usable title is passed over, but its digest stays in `seen`, so a copy
    // under another name is not parsed again.
    if (title && is_listable_name(*title)) list.entries.push_back({std::move(*title), ProgramKey::preset(digest)});
    return true;
  });
}

void find_companion_preset(ProgramSourceKind kind, DigestSet& seen, const digest::Sha256Digest& wanted,
                           std::uint32_t sample_rate, Result<OptionalProgram, std::string>& result) {
  // Set before the walk, which returns silently when the folder is missing or nothing matches.
  // `seen` must not already hold `wanted`, or the file is skipped and this value remains.
  result = OptionalProgram{};
  walk(kind, seen, [&](const digest::Sha256Digest& digest, std::vector<std::uint8_t>& bytes) {
    if (digest != wanted) return true;
    // A build error is the final answer as well: the walk ends, because another file with this
    // digest would hold the same bytes.
    result = InstrumentProgram::try_build(kind, PresetBytes{std::move(bytes)}, sample_rate);
    return false;
  });
}

}  // namespace qz::sound_design
