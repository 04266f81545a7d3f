#include "platform/os/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qz::os {
namespace {

EntryType type_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::file;
  if (S_ISDIR(mode)) return EntryType::directory;
  if (S_ISLNK(mode)) return EntryType::link;
  return EntryType::other;
}

std::optional<EntryType> type_of_dirent(unsigned char type) {
  switch (type) {
    case DT_REG: return EntryType::file;
    case DT_DIR: return EntryType::directory;
    case DT_LNK: return EntryType::link;
    case DT_UNKNOWN: return std::nullopt;
    default: return EntryType::other;
  }
}

bool same_content_state(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec && a.st_ino == b.st_ino &&
         a.st_dev == b.st_dev;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<Directory> Directory::open_no_follow(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  // O_NOFOLLOW as well: the folder may have been replaced by a link since.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return Directory(fd);
}

Directory::Directory(Directory&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Directory::~Directory() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<DirectoryEntry> Directory::entries(std::size_t max_entries) {
  std::vector<DirectoryEntry> out;
  // The listing gets a descriptor of its own, so that this one stays usable.
  const int listing_fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return out;
  DIR* dir = ::fdopendir(listing_fd);
  if (dir == nullptr) {
    ::close(listing_fd);
    return out;
  }
  std::size_t read = 0;
  while (read < max_entries) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;  // the end, or an error that ends the listing
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    ++read;
    std::optional<EntryType> type = type_of_dirent(entry->d_type);
    if (!type) {
      auto attributes = this->attributes(name);
      if (!attributes) continue;
      type = attributes->type;
    }
    out.push_back(DirectoryEntry{std::string(name), *type});
  }
  ::closedir(dir);
  return out;
}

std::optional<EntryAttributes> Directory::attributes(std::string_view name) const {
  struct stat st {};
  if (::fstatat(fd_, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return EntryAttributes{type_of(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
}

std::expected<std::vector<std::uint8_t>, Directory::ReadFailure> Directory::read_file(
    std::string_view name, std::uint64_t expected_size) const {
  const auto unopened = std::unexpected(ReadFailure::unopened);
  const auto failed = std::unexpected(ReadFailure::failed);
  if (expected_size == 0) return unopened;
  // O_NONBLOCK: an entry swapped for a pipe must not stall the walk.
  const FileDescriptor file(
      ::openat(fd_, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return unopened;
  struct stat before {};
  if (::fstat(file.get(), &before) != 0 || !S_ISREG(before.st_mode)) return unopened;
  if (static_cast<std::uint64_t>(before.st_size) != expected_size) return unopened;

  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(expected_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failed;  // an error, or the file shrank
    done += static_cast<std::size_t>(n);
  }
  std::uint8_t extra = 0;
  for (;;) {
    const ssize_t n = ::read(file.get(), &extra, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 0) return failed;  // the file grew, or the read failed
    break;
  }
  struct stat after {};
  if (::fstat(file.get(), &after) != 0 || !same_content_state(before, after)) return failed;
  return bytes;
}

}  // namespace qz::os
