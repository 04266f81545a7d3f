/*
 * Writes a file under a temporary name and moves it into place at the end. The target is checked
 * before the temporary file is created and again just before the move, since it may change while
 * content is written. The TempFile carries the descriptor, the path and the replace choice between
 * these steps, and a nonempty path means that there is still a file to delete.
 */
#include "player-kit/performance_file/atomic_save.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

namespace qz::player_kit::atomic_save {
namespace {

// Reads errno, so it must run before another system call can overwrite it.
std::error_code last_error() { return {errno, std::generic_category()}; }
std::error_code error_of(std::errc e) { return std::make_error_code(e); }

// The target may be written: absent, or (with `replace`) an existing file
// that is neither a directory (followed through links) nor read-only.
Result<void, std::error_code> check_target(const std::filesystem::path& target, bool replace) {
  // Looks at the link itself, so that even a dangling link counts as an existing target when
  // replacing is not allowed.
  struct stat link_info {};
  if (::lstat(target.c_str(), &link_info) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(last_error());
  }
  // Comes before the type checks, so a folder without replace reports file_exists, not
  // is_a_directory.
  if (!replace) return std::unexpected(error_of(std::errc::file_exists));
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};  // a dangling link: the rename replaces the link
    return std::unexpected(last_error());
  }
  if (S_ISDIR(info.st_mode)) return std::unexpected(error_of(std::errc::is_a_directory));
  // Tests the mode bits, not the caller's own access: 0400 is refused, while a single write bit
  // for owner, group or others is enough to pass.
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return std::unexpected(error_of(std::errc::permission_denied));
  }
  return {};
}

std::string random_part() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread, so concurrent jobs need no lock.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string out;
  for (std::size_t i = 0; i < kTempRandomChars; ++i) out.push_back(kAlphabet[pick(generator)]);
  return out;
}

// Moves `from` over `to` in one step, never replacing an existing `to`.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only these two errors lead to the fallback; others, such as EEXIST for a taken name, go to the
  // caller through errno.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: a hard link fails on an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  (void)::unlink(from.c_str());
  return 0;
}

}  // namespace

// Leaves the source with descriptor -1 and an empty path, so its destructor neither closes nor
// deletes what has moved here.
TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::exchange(other.path_, {})),
      target_(std::move(other.target_)),
      replace_(other.replace_) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // Gives up the file held so far before taking over the other; without this its descriptor
    // would leak and the file would stay behind.
    discard();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::exchange(other.path_, {});
    target_ = std::move(other.target_);
    replace_ = other.replace_;
  }
  return *this;
}

TempFile::~TempFile() { discard(); }

// Can be called repeatedly, as both fields are reset to their empty values.
void TempFile::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) (void)::unlink(path_.c_str());
  path_.clear();
}

Result<void, std::error_code> TempFile::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    // A write may take only part of the data: if 4 of 10 bytes went out, the loop goes on with the
    // remaining 6.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Result<TempFile, std::error_code> create_temp(const std::filesystem::path& target, bool replace) {
  if (auto checked = check_target(target, replace); !checked) return std::unexpected(checked.error());
  const std::filesystem::path folder = target.parent_path();
  // A bare name such as "take.wav" has an empty parent path, which leaves no folder to build the
  // temporary path from.
  if (folder.empty()) return std::unexpected(error_of(std::errc::invalid_argument));
  for (int attempt = 0; attempt < kMaxTempNameAttempts; ++attempt) {
    std::string name(kTempPrefix);
    name += random_part();
    name += kTempSuffix;
    std::filesystem::path path = folder / name;
    // O_EXCL makes creation fail on a taken name, which leads to a new random one; any other error
    // ends the attempts. The process umask narrows the 0666.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return TempFile(fd, std::move(path), target, replace);
    if (errno != EEXIST) return std::unexpected(last_error());
  }
  return std::unexpected(error_of(std::errc::file_exists));
}

Result<void, std::error_code> persist(TempFile file) {
  // `file` deletes the temporary file on every early return.
  if (::fsync(file.fd_) != 0) return std::unexpected(last_error());
  // Takes the descriptor out first, so that the destructor does not close the same number a second
  // time if close reports an error.
  const int fd = std::exchange(file.fd_, -1);
  if (::close(fd) != 0) return std::unexpected(last_error());
  if (auto checked = check_target(file.target_, file.replace_); !checked) return std::unexpected(checked.error());
  // Without replace, a target that appears after the check above is still kept, because the move
  // itself refuses an existing name.
  const int moved =
      file.replace_ ? ::rename(file.path_.c_str(), file.target_.c_str()) : rename_no_replace(file.path_, file.target_);
  if (moved != 0) return std::unexpected(last_error());
  // With the path still set, the destructor would try to unlink the old temporary name, which no
  // longer belongs to this object.
  file.path_.clear();  // it is the target now
  return {};
}

std::string message(const std::error_code& error) { return error.message(); }

}  // namespace qz::player_kit::atomic_save
