// Concurrent first calls for one pack: run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "player-core/library/fixtures_test_support.hpp"
#include "player-core/library/sound_packs.hpp"

namespace qz::player::library {
namespace {

TEST(SoundPackCells, TwoThreadsAskingAtOnceLoadThePackOnce) {
  std::atomic<int> asked{0};
  std::atomic<int> waiting{0};
  SoundPackCells cells(
      [&](SoundPack) -> std::optional<std::vector<std::uint8_t>> {
        asked.fetch_add(1);
        // Hold the first load open until the second caller is on its way.
        while (waiting.load() < 2) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return test::fixture_bytes("drums_ok.vsf2");
      },
      {pack_row(SoundPack::Bass), test::fixture_row(SoundPack::Drums, "drums_ok.vsf2"), pack_row(SoundPack::Guitar)});

  PackOutcome results[2];
  std::thread threads[2];
  for (int i = 0; i < 2; ++i) {
    threads[i] = std::thread([&, i] {
      waiting.fetch_add(1);
      results[i] = cells.bank(SoundPack::Drums);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(asked.load(), 1);
  ASSERT_TRUE(results[0].has_value()) << results[0].error();
  ASSERT_TRUE(results[1].has_value());
  EXPECT_EQ(results[0]->get(), results[1]->get());
}

}  // namespace
}  // namespace qz::player::library
