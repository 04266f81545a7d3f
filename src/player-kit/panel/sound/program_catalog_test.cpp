// A program catalog's complete list handed over from a scanning thread to
// a reader that polls it without waiting, as the sound panel does.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "player-kit/panel/sound/program_catalog.hpp"

namespace qz::player_kit::sound {
namespace {

using sound_design::ProgramKey;
using sound_design::ProgramList;

TEST(ProgramCatalog, ThePublishedListIsWholeWhenTheReaderFirstSeesIt) {
  ProgramList initial;
  initial.entries.push_back({"Initial", ProgramKey::local("initial")});
  ProgramList complete;
  for (int i = 0; i < 200; ++i)
    complete.entries.push_back({"P" + std::to_string(i), ProgramKey::local(std::to_string(i))});

  ProgramCatalog catalog(initial, true);
  EXPECT_TRUE(catalog.loading());
  std::thread scan([&] { EXPECT_TRUE(catalog.publish(complete)); });
  // Whatever the reader sees is one whole list: the initial one, or the
  // complete one once published (never a list being written).
  for (bool loading = true; loading;) {
    loading = catalog.loading();
    const ProgramList& seen = catalog.in_use();
    if (seen.entries.size() != 1U) {
      EXPECT_EQ(seen.entries, complete.entries);
    }
  }
  EXPECT_EQ(catalog.in_use().entries, complete.entries);
  scan.join();
  // Set at most once.
  EXPECT_FALSE(catalog.publish(initial));
  EXPECT_EQ(catalog.in_use().entries, complete.entries);
}

TEST(ProgramCatalog, TheSourcesListTheirBuiltInProgramsAtOnceAndAgainWhenTheScanEnds) {
  // A data home with no preset folders: the complete lists are the catalogs.
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("qz_program_catalog_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  {
    const SharedCatalog keys = sources(sound_design::ProgramSourceKind::keys);
    EXPECT_EQ(keys->in_use().entries.size(), sound_design::kLocalCatalogSize);
    // The listing's worker publishes; nobody else may.
    EXPECT_FALSE(keys->publish(ProgramList{}));
    while (keys->loading()) std::this_thread::yield();
    EXPECT_EQ(keys->in_use().entries,
              sound_design::InstrumentPrograms::local_catalog(sound_design::ProgramSourceKind::keys).entries);
    const SharedCatalog bass = sources(sound_design::ProgramSourceKind::bass);
    EXPECT_TRUE(bass->in_use().entries.empty());
    while (bass->loading()) std::this_thread::yield();
    EXPECT_TRUE(bass->in_use().entries.empty());
  }
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace qz::player_kit::sound
