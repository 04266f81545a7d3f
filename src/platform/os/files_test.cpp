#include "platform/os/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/os/known_folders.hpp"

namespace qz::os {
namespace {

namespace fs = std::filesystem;

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qz_os_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "folder");
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

  fs::path root_;
};

TEST_F(FolderTest, EntriesAreListedWithTheirOwnTypesAndLinksAreNeverFollowed) {
  const fs::path folder = root_ / "folder";
  write(folder / "a.txt", "abc");
  fs::create_directory(folder / "sub");
  write(root_ / "outside", "secret");
  fs::create_symlink(root_ / "outside", folder / "link");
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);

  auto dir = Directory::open_no_follow(folder);
  ASSERT_TRUE(dir.has_value());
  auto entries = dir->entries(100);
  std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.name < y.name; });
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "a.txt");
  EXPECT_EQ(entries[0].type, EntryType::file);
  EXPECT_EQ(entries[1].type, EntryType::link);
  EXPECT_EQ(entries[2].type, EntryType::other);
  EXPECT_EQ(entries[3].type, EntryType::directory);

  EXPECT_EQ(dir->attributes("link")->type, EntryType::link);
  EXPECT_EQ(dir->attributes("a.txt")->size, 3u);
  EXPECT_EQ(dir->read_file("a.txt", 3).value(), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(dir->read_file("link", 6).error(), Directory::ReadFailure::unopened);
  EXPECT_FALSE(dir->read_file("link", 6).has_value());
  EXPECT_FALSE(dir->read_file("pipe", 1).has_value());  // refused at once, not waited on
  EXPECT_FALSE(dir->read_file("sub", 1).has_value());
  EXPECT_FALSE(dir->read_file("missing", 1).has_value());
  // A size that differs from the caller's is refused either way.
  EXPECT_FALSE(dir->read_file("a.txt", 2).has_value());
  EXPECT_FALSE(dir->read_file("a.txt", 4).has_value());
  EXPECT_FALSE(dir->read_file("a.txt", 0).has_value());

  EXPECT_EQ(dir->entries(100).size(), 4u);  // listing again starts over
  EXPECT_EQ(Directory::open_no_follow(folder)->entries(2).size(), 2u);
}

TEST_F(FolderTest, AFolderThatIsALinkOrAFileIsNotOpened) {
  fs::create_directory_symlink(root_ / "folder", root_ / "linked");
  write(root_ / "file", "x");
  EXPECT_FALSE(Directory::open_no_follow(root_ / "linked").has_value());
  EXPECT_FALSE(Directory::open_no_follow(root_ / "file").has_value());
  EXPECT_FALSE(Directory::open_no_follow(root_ / "missing").has_value());
}

TEST(KnownFolders, TheDataHomeFollowsTheXdgRules) {
  const char* saved_xdg = std::getenv("XDG_DATA_HOME");
  const char* saved_home = std::getenv("HOME");
  const std::string xdg = saved_xdg ? saved_xdg : "";
  const std::string home = saved_home ? saved_home : "";

  ::setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(data_home(), fs::path("/data/home"));
  ::setenv("XDG_DATA_HOME", "relative/path", 1);
  ::setenv("HOME", "/home/user", 1);
  EXPECT_EQ(data_home(), fs::path("/home/user/.local/share"));
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(data_home(), fs::path("/home/user/.local/share"));
  ::setenv("HOME", "", 1);
  EXPECT_EQ(data_home(), std::nullopt);

  if (saved_xdg)
    ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  if (saved_home)
    ::setenv("HOME", home.c_str(), 1);
  else
    ::unsetenv("HOME");
}

}  // namespace
}  // namespace qz::os
