// Parsing allocates only its result: the canonical text and the tone list.
#include <gtest/gtest.h>

#include "base/testing/allocation_counter.hpp"
#include "harmony-core/chord/chord_symbol.hpp"

namespace qz::harmony {
namespace {

TEST(ChordSymbolParse, AllocatesOnlyItsResult) {
  // Long inputs push the cleaned text and the canonical text out of the
  // small-string buffer: at most three allocations then.
  const struct {
    const char* text;
    std::size_t most;
  } cases[] = {{"Bb7", 2}, {"F#m7b5/C", 2}, {"C7(b9, #11)", 2}, {"  Ebmaj13#11 / Bb  ", 3}, {"C69", 2}};
  for (const auto& c : cases) {
    base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
    const auto chord = ChordSymbol::parse(c.text);
    const std::size_t used = scope.allocations();
    ASSERT_TRUE(chord.has_value()) << c.text;
    EXPECT_LE(used, c.most) << c.text;
  }
}

}  // namespace
}  // namespace qz::harmony
