#pragma once
// The atomic save through which every file job writes its target: the
// content goes into a new temporary file beside the target, which is moved
// over the target in one rename once it is complete and on the disk. A
// failure at any point deletes the temporary file and leaves the target as
// it was; only a successful persist creates or replaces it.
//
// Errors are the system's error codes, with the checks' own kinds: is a
// directory, permission denied (a read-only target), file exists (a target
// that may not be replaced) and invalid argument (no parent folder).
//
// A temporary file belongs to one thread at a time (the file job's).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.hpp"

namespace qz::player_kit::atomic_save {

inline constexpr std::string_view kTempPrefix = ".output-";
inline constexpr std::string_view kTempSuffix = ".part";
inline constexpr std::size_t kTempRandomChars = 6;
// Names already taken are retried this often before creation gives up.
inline constexpr int kMaxTempNameAttempts = 64;

// An open temporary file beside its target. Dropped without a persist, it
// is closed and deleted.
class TempFile {
 public:
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  ~TempFile();

  int fd() const noexcept { return fd_; }
  const std::filesystem::path& path() const noexcept { return path_; }
  const std::filesystem::path& target() const noexcept { return target_; }
  bool replace() const noexcept { return replace_; }

  // Writes the bytes whole (interrupted writes are retried).
  [[nodiscard]] Result<void, std::error_code> write_all(std::span<const std::uint8_t> bytes);

 private:
  friend Result<TempFile, std::error_code> create_temp(const std::filesystem::path& target, bool replace);
  friend Result<void, std::error_code> persist(TempFile file);
  TempFile(int fd, std::filesystem::path path, std::filesystem::path target, bool replace)
      : fd_(fd), path_(std::move(path)), target_(std::move(target)), replace_(replace) {}
  void discard() noexcept;

  int fd_ = -1;
  std::filesystem::path path_;
  std::filesystem::path target_;
  bool replace_ = false;
};

// Checks the target (with `replace` an existing file may be replaced unless
// it is a directory or read-only; without it any existing target fails),
// then creates ".output-XXXXXX.part" in the target's folder, never opening
// an existing file.
[[nodiscard]] Result<TempFile, std::error_code> create_temp(const std::filesystem::path& target, bool replace);

// Flushes the file to the disk, closes it, checks the target again and
// renames the file over it (replacing an existing target only when the
// file was created with `replace`). On any error the file is deleted.
[[nodiscard]] Result<void, std::error_code> persist(TempFile file);

std::string message(const std::error_code& error);

}  // namespace qz::player_kit::atomic_save
