/*
 * Starts threads with short and overlong names and checks that each reads back its first 15 bytes.
 */
#include "platform/thread/thread.hpp"

#include <gtest/gtest.h>

namespace qz::platform {
namespace {

TEST(SpawnNamed, NamesLongerThanLinuxAllowsAreCut) {
  struct Case {
    std::string_view name;
    std::string_view seen;
  };
  for (const Case& c : {Case{"short", "short"}, Case{"instrument-prepare", "instrument-prep"},
                        Case{"audio-core output worker", "audio-core outp"}}) {
    std::string seen;
    auto thread = spawn_named(c.name, [&] { seen = current_thread_name(); });
    ASSERT_TRUE(thread.has_value()) << thread.error();
    // The join must come before `seen` is read or goes out of scope, since the thread writes to it
    // by reference.
    thread->join();
    EXPECT_EQ(seen, c.seen);
  }
}

}  // namespace
}  // namespace qz::platform
