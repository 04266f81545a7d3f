#pragma once
// Reading one folder without ever following a link out of it. The folder is
// opened only when it is itself a directory and not a link; its entries are
// then looked at and opened relative to that open folder, never by path, so
// a link or a renamed parent cannot lead the reads elsewhere. Files are read
// whole into one allocation of the size the caller has checked, and a file
// whose size or modification changes while it is read is refused rather
// than half read. Blocking file-system calls: never on a render path.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::os {

enum class EntryType : std::uint8_t {
  file,  // a regular file
  directory,
  link,   // a symbolic link, never followed
  other,  // devices, pipes, sockets: never opened
};

struct EntryAttributes {
  EntryType type = EntryType::other;
  std::uint64_t size = 0;
};

struct DirectoryEntry {
  std::string name;  // the file name's bytes as the system holds them
  EntryType type = EntryType::other;
};

class Directory {
 public:
  // None when the path cannot be read without following a link, is not a
  // directory, or cannot be opened.
  [[nodiscard]] static std::optional<Directory> open_no_follow(const std::filesystem::path& path);

  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory();

  // Reads entries ("." and ".." are not entries) until the listing ends or
  // `max_entries` have been read; an entry whose type cannot be read counts
  // and is dropped. A failed listing gives what was read before it.
  std::vector<DirectoryEntry> entries(std::size_t max_entries);

  // The attributes of an entry, the link itself for a link.
  [[nodiscard]] std::optional<EntryAttributes> attributes(std::string_view name) const;

  // Why a file was not read: `unopened` before any byte was read (not a
  // regular file, links included; not opened; another size when opened),
  // `failed` once reading had started (a read error, or the file changed
  // while it was read).
  enum class ReadFailure : std::uint8_t { unopened, failed };

  // The whole of a regular file that holds exactly `expected_size` bytes
  // (1 or more; the caller has checked it against its limits), in one
  // allocation of that size.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, ReadFailure> read_file(std::string_view name,
                                                                                std::uint64_t expected_size) const;

 private:
  explicit Directory(int fd) noexcept : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace qz::os
