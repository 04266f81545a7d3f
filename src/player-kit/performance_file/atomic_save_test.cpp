/*
 * Exercises the save against real files in a scratch folder, one per case. Most tests compare the
 * folder's full listing as well as the contents, so a leftover temporary file fails them just as a
 * damaged target does. Some tests go through a helper that does the whole save, while others stop
 * between creation and persist to change the target in the gap.
 */
#include "player-kit/performance_file/atomic_save.hpp"

#include <gtest/gtest.h>

#include "player-kit/performance_file/file_test_support.hpp"

namespace qz::player_kit::atomic_save {
namespace {

using testing::read_text;
using testing::ScratchFolder;
using testing::write_text;

// Borrows the string's storage, so the span is valid only while the string lives; a temporary
// argument lasts to the end of the full expression.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The three steps as a file job would chain them. When writing fails, leaving the function
// destroys the temporary file object, which deletes its file.
Result<void, std::error_code> save(const std::filesystem::path& target, bool replace, const std::string& text) {
  auto temp = create_temp(target, replace);
  if (!temp) return std::unexpected(temp.error());
  if (auto w = temp->write_all(bytes_of(text)); !w) return w;
  return persist(std::move(*temp));
}

TEST(AtomicSave, TheTemporaryFileSitsBesideTheTargetUntilPersisted) {
  ScratchFolder dir;
  auto temp = create_temp(dir / "take.wav", false);
  ASSERT_TRUE(temp.has_value()) << temp.error().message();
  EXPECT_EQ(temp->path().parent_path(), dir.path());
  const std::string name = temp->path().filename();
  // Prefix, random part and suffix add up to 19 characters, so the suffix begins at 8 + 6 = 14.
  ASSERT_EQ(name.size(), 8 + 6 + 5);
  EXPECT_EQ(name.substr(0, 8), ".output-");
  EXPECT_EQ(name.substr(14), ".part");
  for (char c : name.substr(8, 6)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
  ASSERT_TRUE(temp->write_all(bytes_of("RIFF")).has_value());
  // The temporary file is the sole entry here: the target's name must not show up before persist.
  EXPECT_EQ(dir.names(), std::vector<std::string>{name});
  ASSERT_TRUE(persist(std::move(*temp)).has_value());
  EXPECT_EQ(dir.names(), std::vector<std::string>{"take.wav"});
  EXPECT_EQ(read_text(dir / "take.wav"), "RIFF");
}

TEST(AtomicSave, ADroppedTemporaryFileIsDeletedAndTheTargetUntouched) {
  ScratchFolder dir;
  // An existing target with known content shows that writing to the temporary file does not reach
  // it.
  write_text(dir / "take.zarvo", "old");
  {
    // The inner scope ends without a persist, so the destructor has run before the folder is
    // listed.
    auto temp = create_temp(dir / "take.zarvo", true);
    ASSERT_TRUE(temp.has_value());
    ASSERT_TRUE(temp->write_all(bytes_of("new and half written")).has_value());
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"take.zarvo"});
  EXPECT_EQ(read_text(dir / "take.zarvo"), "old");
}

// Runs each kind of target through the complete save. A folder gives two different errors, because
// the ban on replacing is tested before the type. The link to a folder shows that the type check
// follows links.
TEST(AtomicSave, TargetChecks) {
  struct Case {
    std::string what;
    bool replace;
    std::errc expected;  // std::errc{} for success
  };
  const Case cases[] = {
      {"absent", false, std::errc{}},
      {"absent", true, std::errc{}},
      {"file", true, std::errc{}},
      {"file", false, std::errc::file_exists},
      {"folder", true, std::errc::is_a_directory},
      {"folder", false, std::errc::file_exists},
      {"link-to-folder", true, std::errc::is_a_directory},
      {"read-only", true, std::errc::permission_denied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + (c.replace ? " with replace" : " without replace"));
    ScratchFolder dir;
    const auto target = dir / "target.zarvo";
    if (c.what == "file" || c.what == "read-only") write_text(target, "kept");
    // Leaves mode 0400, without any write bit. The check reads the mode itself, so the result does
    // not depend on which user runs the test.
    if (c.what == "read-only") std::filesystem::permissions(target, std::filesystem::perms::owner_read);
    if (c.what == "folder") std::filesystem::create_directory(target);
    if (c.what == "link-to-folder") {
      std::filesystem::create_directory(dir / "real");
      std::filesystem::create_directory_symlink(dir / "real", target);
    }
    // Taken after the setup, so for the link case the list also holds "real".
    const auto before = dir.names();
    auto saved = save(target, c.replace, "new");
    if (c.expected == std::errc{}) {
      ASSERT_TRUE(saved.has_value()) << saved.error().message();
      EXPECT_EQ(read_text(target), "new");
    } else {
      ASSERT_FALSE(saved.has_value());
      EXPECT_EQ(saved.error(), std::make_error_code(c.expected));
      EXPECT_EQ(dir.names(), before);  // nothing created, nothing removed
      if (c.what == "file" || c.what == "read-only") {
        EXPECT_EQ(read_text(target), "kept");
      }
    }
  }
}

// The path is relative with no folder part: the target check passes for an absent file, then the
// empty parent is rejected.
TEST(AtomicSave, APathWithoutAFolderIsInvalid) {
  auto temp = create_temp("take.zarvo", false);
  ASSERT_FALSE(temp.has_value());
  EXPECT_EQ(temp.error(), std::make_error_code(std::errc::invalid_argument));
}

// The target check takes the missing path for an absent target and lets it pass; the error comes
// from opening the temporary file in the missing folder.
TEST(AtomicSave, AMissingFolderFailsWithTheSystemError) {
  ScratchFolder dir;
  auto temp = create_temp(dir / "gone" / "take.zarvo", false);
  ASSERT_FALSE(temp.has_value());
  EXPECT_EQ(temp.error(), std::make_error_code(std::errc::no_such_file_or_directory));
}

// A file that appears at the target while the content is written is not
// replaced without permission; the temporary file goes.
TEST(AtomicSave, PersistChecksTheTargetAgain) {
  ScratchFolder dir;
  const auto target = dir / "take.mid";
  auto temp = create_temp(target, false);
  ASSERT_TRUE(temp.has_value());
  ASSERT_TRUE(temp->write_all(bytes_of("new")).has_value());
  // Lands between the two target checks: the first saw no file, the second must find this one.
  write_text(target, "someone else's");
  auto persisted = persist(std::move(*temp));
  ASSERT_FALSE(persisted.has_value());
  EXPECT_EQ(persisted.error(), std::make_error_code(std::errc::file_exists));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"take.mid"});
  EXPECT_EQ(read_text(target), "someone else's");
}

TEST(AtomicSave, AFolderAppearingAtTheTargetIsNeverReplaced) {
  ScratchFolder dir;
  const auto target = dir / "take.wav";
  // Created with replace allowed, so the refusal below can come only from the folder check and not
  // from the ban on replacing.
  auto temp = create_temp(target, true);
  ASSERT_TRUE(temp.has_value());
  std::filesystem::create_directory(target);
  // Content inside the folder shows that it was left whole, not emptied or recreated.
  write_text(target / "inside", "kept");
  auto persisted = persist(std::move(*temp));
  ASSERT_FALSE(persisted.has_value());
  EXPECT_EQ(persisted.error(), std::make_error_code(std::errc::is_a_directory));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"take.wav"});
  EXPECT_EQ(read_text(target / "inside"), "kept");
}

}  // namespace
}  // namespace qz::player_kit::atomic_save
