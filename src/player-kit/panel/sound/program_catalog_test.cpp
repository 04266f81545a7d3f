// A program catalog's complete list handed over from a scanning thread to
// a reader that polls it without waiting, as the sound panel does.

#include <gtest/gtest.h>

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
  for (int i = 0; i < 200; ++i) complete.entries.push_back({"P" + std::to_string(i), ProgramKey::local(std::to_string(i))});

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

TEST(ProgramCatalog, TheBuiltInSourcesListAtOnceAndStartNoScan) {
  const SharedCatalog keys = sources(sound_design::ProgramSourceKind::keys);
  EXPECT_FALSE(keys->loading());
  EXPECT_EQ(keys->in_use().entries.size(), sound_design::kLocalCatalogSize);
  EXPECT_TRUE(sources(sound_design::ProgramSourceKind::bass)->in_use().entries.empty());
}

}  // namespace
}  // namespace qz::player_kit::sound
