// Parsing allocates only its result: the canonical text and the tone list.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "harmony-core/chord/chord_symbol.hpp"

namespace {
std::atomic<std::size_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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
    const std::size_t before = g_allocations.load();
    const auto chord = ChordSymbol::parse(c.text);
    const std::size_t used = g_allocations.load() - before;
    ASSERT_TRUE(chord.has_value()) << c.text;
    EXPECT_LE(used, c.most) << c.text;
  }
}

}  // namespace
}  // namespace qz::harmony
