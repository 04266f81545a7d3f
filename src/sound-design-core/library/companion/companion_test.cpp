/*
 * Runs the preset walk on real files in a temporary data home, found through XDG_DATA_HOME. Some
 * tests call the folder and name helpers directly; the others go through the program catalog's
 * listing and lookup, so the walk is seen as its callers see it. The environment belongs to the
 * whole process, so the fixture sets or clears all three variables before each test.
 */
#include "sound-design-core/library/companion/companion.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace qz::sound_design {
namespace {

namespace fs = std::filesystem;

// Pads with trailing spaces, which JSON ignores, so a preset can have an exact byte size and still
// be read. The title is pasted in unescaped and must not hold quotes or backslashes.
std::string preset_text(const std::string& title, std::size_t padded_to = 0) {
  std::string text =
      R"({"version":1,"metadata":{"title":")" + title + R"(","description":"","tags":[],"favorite":false},"patch":{}})";
  if (text.size() < padded_to) text.resize(padded_to, ' ');
  return text;
}

digest::Sha256Digest digest_of(const std::string& text) { return digest::sha256(text); }

// A data home of its own for each test, and no guitar or bass override.
class CompanionFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test processes that run at the same time out of each
    // other's folders.
    home_ = fs::temp_directory_path() / ("qz_companion_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run that ended before TearDown may have left under the same name.
    fs::remove_all(home_);
    keys_ = home_ / "Velmor Keys" / "data" / "presets";
    fs::create_directories(keys_);
    ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
    ::unsetenv("VELMOR_GUITAR_DATA");
    ::unsetenv("VELMOR_BASS_DATA");
  }
  void TearDown() override { fs::remove_all(home_); }

  // The stream is a temporary, so the file is flushed and closed when the statement ends, before a
  // walk can read it.
  void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

  // Gives only the presets. The collected list begins with the local catalog, so that many entries
  // are dropped from the front.
  std::vector<ProgramEntry> presets(ProgramSourceKind kind = ProgramSourceKind::keys) {
    const std::atomic<bool> stop{false};
    ProgramList list = InstrumentPrograms::collect(kind, stop);
    const std::size_t catalog = InstrumentPrograms::local_catalog(kind).entries.size();
    EXPECT_GE(list.entries.size(), catalog);
    return {list.entries.begin() + static_cast<std::ptrdiff_t>(catalog), list.entries.end()};
  }

  fs::path home_;
  fs::path keys_;
};

TEST_F(CompanionFolder, TheFoldersLieUnderTheDataHome) {
  EXPECT_EQ(companion::preset_folder(ProgramSourceKind::keys)->path, keys_);
  EXPECT_EQ(companion::preset_folder(ProgramSourceKind::keys)->extension, ".keyspreset");
  EXPECT_EQ(companion::preset_folder(ProgramSourceKind::guitar)->path,
            home_ / "Velmor Software" / "Velmor Guitar" / "presets");
  ::setenv("VELMOR_BASS_DATA", "/opt/bass", 1);
  // This folder need not exist: the call only puts the path together.
  EXPECT_EQ(companion::preset_folder(ProgramSourceKind::bass)->path, "/opt/bass/Velmor Software/Velmor Bass/presets");
  ::setenv("VELMOR_GUITAR_DATA", "relative", 1);  // not absolute: the data home instead
  EXPECT_EQ(companion::preset_folder(ProgramSourceKind::guitar)->path,
            home_ / "Velmor Software" / "Velmor Guitar" / "presets");
  EXPECT_EQ(companion::preset_folder(ProgramSourceKind::guitar)->extension, ".guitarpreset");
  EXPECT_EQ(companion::preset_folder(ProgramSourceKind::bass)->extension, ".basspreset");
}

TEST_F(CompanionFolder, EntriesMatchTheirExtensionIgnoringAsciiCase) {
  using os::DirectoryEntry;
  using os::EntryType;
  EXPECT_TRUE(companion::is_preset_entry(DirectoryEntry{"a.KeysPreset", EntryType::file}, ".keyspreset"));
  // The byte 0xFF is not valid UTF-8; it is replaced, and the ending still matches.
  EXPECT_TRUE(companion::is_preset_entry(DirectoryEntry{"\xff.keyspreset", EntryType::file}, ".keyspreset"));
  EXPECT_FALSE(companion::is_preset_entry(DirectoryEntry{"a.keyspreset", EntryType::directory}, ".keyspreset"));
  EXPECT_FALSE(companion::is_preset_entry(DirectoryEntry{"a.keyspreset", EntryType::link}, ".keyspreset"));
  EXPECT_FALSE(companion::is_preset_entry(DirectoryEntry{"a.keyspreset.txt", EntryType::file}, ".keyspreset"));
  // Only A to Z are lowercased: a dotted capital I is not an i.
  EXPECT_FALSE(companion::is_preset_entry(DirectoryEntry{"a.KEYSPRESET\xC4\xB0", EntryType::file}, ".keyspreset"));
}

// Names sort by byte, so "A.KEYSPRESET" comes before "b.keyspreset". Of ten entries three are
// listed; the others fail on repeated content, bad JSON, zero size, title length, extension, or
// being a folder or a link.
TEST_F(CompanionFolder, TheListingTakesUsablePresetsInNameOrderEachDigestOnce) {
  const std::string b = preset_text("Bright");
  write(keys_ / "b.keyspreset", b);
  write(keys_ / "c.keyspreset", b);  // same bytes: listed once, under b
  write(keys_ / "A.KEYSPRESET", preset_text("Airy"));
  write(keys_ / "broken.keyspreset", "{");
  write(keys_ / "empty.keyspreset", "");
  // One byte over the 256-byte title limit; the next file is exactly at it.
  write(keys_ / "long.keyspreset", preset_text(std::string(257, 'x')));
  write(keys_ / "fits.keyspreset", preset_text(std::string(256, 'y')));
  write(keys_ / "other.txt", preset_text("Text"));
  fs::create_directory(keys_ / "sub.keyspreset");
  write(home_ / "outside", preset_text("Outside"));
  // The target is a readable preset, so "Outside" would appear in the listing if links were
  // followed.
  fs::create_symlink(home_ / "outside", keys_ / "link.keyspreset");

  const std::vector<ProgramEntry> expected = {
      {"Airy", ProgramKey::preset(digest_of(preset_text("Airy")))},
      {"Bright", ProgramKey::preset(digest_of(b))},
      {std::string(256, 'y'), ProgramKey::preset(digest_of(preset_text(std::string(256, 'y'))))},
  };
  EXPECT_EQ(presets(), expected);
  // No guitar folder was created, which gives an empty list and not an error.
  EXPECT_TRUE(presets(ProgramSourceKind::guitar).empty());

  // A stop already set ends the walk at the first new file.
  const std::atomic<bool> stop{true};
  // The catalog does not come from the walk, so it is complete even when the walk is stopped.
  EXPECT_EQ(InstrumentPrograms::collect(ProgramSourceKind::keys, stop).entries.size(), kLocalCatalogSize);
}

TEST_F(CompanionFolder, TheLookupFindsAPresetByItsDigestAlone) {
  // A title of 300 bytes is too long to be listed, but the lookup goes by digest and never reads
  // titles.
  const std::string unlisted = preset_text(std::string(300, 'z'));
  write(keys_ / "long.keyspreset", unlisted);
  write(home_ / "outside", preset_text("Outside"));
  fs::create_symlink(home_ / "outside", keys_ / "link.keyspreset");

  // Found, and admitted: its empty patch is the error shown.
  auto found = InstrumentProgram::check(ProgramSourceKind::keys, ProgramKey::preset(digest_of(unlisted)), 48000);
  ASSERT_FALSE(found.has_value());
  // The error is about the patch inside the file, which shows that the file was found and its
  // bytes reached the builder.
  EXPECT_EQ(found.error(), "modular patch JSON: missing field `schema_version` at line 1 column 2");

  // The first text exists only behind a link, the second nowhere. Both give a successful result
  // holding null, so "not found" stays distinct from a preset that fails to build.
  for (const std::string& text : {preset_text("Outside"), preset_text("Nowhere")}) {
    auto missing = InstrumentProgram::check(ProgramSourceKind::keys, ProgramKey::preset(digest_of(text)), 48000);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(*missing, nullptr);
  }
}

TEST_F(CompanionFolder, AFolderThatIsALinkIsNotWalked) {
  // The real folder has to go first, since the link takes over its path.
  fs::remove_all(keys_);
  fs::create_directories(home_ / "elsewhere");
  write(home_ / "elsewhere" / "a.keyspreset", preset_text("Elsewhere"));
  fs::create_directory_symlink(home_ / "elsewhere", keys_);
  EXPECT_TRUE(presets().empty());
}

// The first half tests the size limit at 33554432 bytes and one byte above it, the second half the
// budget shared by all files of a walk.
TEST_F(CompanionFolder, PerFileLimitAndWalkBudget) {
  write(keys_ / "a.keyspreset", preset_text("Exactly", kMaxKeysPresetBytes));
  write(keys_ / "b.keyspreset", preset_text("Over", kMaxKeysPresetBytes + 1));
  auto listed = presets();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].display_name, "Exactly");
  // Left in place, this file would sort first and use 32 MiB of the next walk's budget, leaving
  // room for 24 of the 4 MiB files instead of 32.
  fs::remove(keys_ / "a.keyspreset");
  fs::remove(keys_ / "b.keyspreset");

  // Forty files of 4 MiB: the budget of 128 MiB reads the first 32.
  for (int i = 0; i < 40; ++i) {
    char name[32];
    // The two-digit number makes byte order equal to numeric order; without the zero, p10 would
    // sort before p2 and the last title would not be P31.
    std::snprintf(name, sizeof name, "p%02d.keyspreset", i);
    // Each title differs, so each digest does too, and no file is dropped as a repeat. 32 files of
    // 4194304 bytes use up the 134217728-byte budget exactly.
    write(keys_ / name, preset_text("P" + std::to_string(i), 4 << 20));
  }
  listed = presets();
  ASSERT_EQ(listed.size(), 32u);
  EXPECT_EQ(listed.front().display_name, "P0");
  EXPECT_EQ(listed.back().display_name, "P31");
}

TEST_F(CompanionFolder, AListingShowsTheCatalogAtOnceAndCompletesInTheBackground) {
  write(keys_ / "a.keyspreset", preset_text("Airy"));
  ProgramListing listing = InstrumentPrograms::sources(ProgramSourceKind::keys);
  EXPECT_EQ(listing.immediate->entries.size(), kLocalCatalogSize);
  ASSERT_TRUE(listing.worker.has_value());
  // The result is null until the worker has finished. The loop polls about once a millisecond and
  // gives up after 10000 tries, so a stuck worker fails the check below instead of hanging the
  // test.
  for (int i = 0; i < 10000 && !listing.result->get(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto complete = listing.result->get();
  ASSERT_NE(complete, nullptr);
  ASSERT_EQ(complete->entries.size(), kLocalCatalogSize + 1);
  EXPECT_EQ(complete->entries.back().display_name, "Airy");

  ProgramListing bass = InstrumentPrograms::sources(ProgramSourceKind::bass);
  // Bass has no local catalog, so there is nothing to show at once.
  EXPECT_TRUE(bass.immediate->entries.empty());
  bass = ProgramListing{};  // releasing joins the worker
  EXPECT_FALSE(bass.worker.has_value());
}

}  // namespace
}  // namespace qz::sound_design
