/*
 * Tests the processor feature probe from two sides. On the running machine, the cached flags are
 * compared with the kernel's own list and with a fresh probe. Independently of the machine,
 * `decode` is given hand-made register words, so combinations that the test host may not have are
 * covered too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/cpu/cpu.hpp"

namespace qz::cpu {
namespace {

// The kernel reports a feature in /proc/cpuinfo only when it supports and
// has enabled it, which is the independent check of the probe here.
bool cpuinfo_has(const std::string& flag) {
  // Reads up to the first line that starts with "flags" and lets that line decide, so only the
  // first processor listed is consulted. A file without such a line counts as not having the flag.
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    // Splitting into words makes the match exact: a search for "avx" must not succeed on "avx2" or
    // "avx512f".
    std::istringstream words(line.substr(line.find(':') + 1));
    std::string word;
    while (words >> word) {
      if (word == flag) return true;
    }
    return false;
  }
  return false;
}

TEST(Cpu, ProbeAgreesWithKernelFlags) {
  if (!std::ifstream("/proc/cpuinfo")) GTEST_SKIP() << "no /proc/cpuinfo";
  const Features& f = features();
  EXPECT_EQ(f.sse41, cpuinfo_has("sse4_1"));
  EXPECT_EQ(f.avx, cpuinfo_has("avx"));
  EXPECT_EQ(f.avx2, cpuinfo_has("avx2"));
  EXPECT_EQ(f.fma, cpuinfo_has("fma"));
  EXPECT_EQ(f.avx512f, cpuinfo_has("avx512f"));
  EXPECT_EQ(f.avx512vl, cpuinfo_has("avx512vl"));
}

TEST(Cpu, CachedFeaturesEqualAFreshProbe) {
  const Features fresh = probe();
  const Features& cached = features();
  // Equal addresses show that both calls return the same stored object and not two equal copies.
  EXPECT_EQ(&cached, &features());
  EXPECT_EQ(fresh.sse41, cached.sse41);
  EXPECT_EQ(fresh.avx2, cached.avx2);
  EXPECT_EQ(fresh.avx512f, cached.avx512f);
  EXPECT_EQ(fresh.avx512vl, cached.avx512vl);
  // Wider features imply the narrower state they build on.
  if (cached.avx2 || cached.fma) {
    EXPECT_TRUE(cached.avx);
  }
  if (cached.avx512vl) {
    EXPECT_TRUE(cached.avx512f);
  }
}

// Each feature needs both the processor bit and the register state that the
// operating system enabled in XCR0 (readable only with OSXSAVE).
TEST(Cpu, DecodeGatesEachFeatureOnEnabledRegisterState) {
  // The bit positions are written out again here, so a wrong constant in the decoder can't also
  // hide in the test.
  constexpr std::uint32_t fma = 1u << 12, sse41 = 1u << 19, osxsave = 1u << 27, avx = 1u << 28;
  constexpr std::uint32_t avx2 = 1u << 5, avx512f = 1u << 16, avx512vl = 1u << 31;
  constexpr std::uint32_t all1 = fma | sse41 | osxsave | avx;
  constexpr std::uint32_t all7 = avx2 | avx512f | avx512vl;
  struct Case {
    const char* name;
    CpuidWords words;
    Features want;  // sse41, avx, avx2, fma, avx512f, avx512vl
  };
  // The third word is XCR0. 0xE7 has bits 0 to 2 and 5 to 7 set, and the "off" rows clear one or
  // more of them: 0xE3 drops bit 2 (YMM), 0xA7 drops bit 6 (ZMM_Hi256). Losing XMM or YMM state
  // must take away everything but SSE4.1, while losing one of the AVX-512 states must leave AVX,
  // AVX2 and FMA. Initialiser order follows the fields of `Features`, so reordering that struct
  // would silently change these rows.
  const Case cases[] = {
      {"nothing", {0, 0, 0}, {false, false, false, false, false, false}},
      {"everything enabled", {all1, all7, 0xE7}, {true, true, true, true, true, true}},
      {"no OSXSAVE: XCR0 ignored", {all1 & ~osxsave, all7, 0xE7}, {true, false, false, false, false, false}},
      {"YMM state off", {all1, all7, 0xE3}, {true, false, false, false, false, false}},
      {"XMM state off", {all1, all7, 0xE5}, {true, false, false, false, false, false}},
      {"AVX-512 state off", {all1, all7, 0x7}, {true, true, true, true, false, false}},
      {"ZMM_Hi256 off", {all1, all7, 0xA7}, {true, true, true, true, false, false}},
      {"Hi16_ZMM off", {all1, all7, 0x67}, {true, true, true, true, false, false}},
      {"opmask off", {all1, all7, 0xC7}, {true, true, true, true, false, false}},
      {"no AVX in processor", {all1 & ~avx, all7, 0xE7}, {true, false, false, false, false, false}},
      {"SSE4.1 alone", {sse41, 0, 0}, {true, false, false, false, false, false}},
      {"AVX-512F without VL", {all1, avx2 | avx512f, 0xE7}, {true, true, true, true, true, false}},
      {"VL without AVX-512F", {all1, avx2 | avx512vl, 0xE7}, {true, true, true, true, false, false}},
      {"AVX without FMA or leaf 7", {osxsave | avx, 0, 0x7}, {false, true, false, false, false, false}},
  };
  for (const Case& c : cases) {
    // Adds the case name to failure messages, as the line number is the same for every row.
    SCOPED_TRACE(c.name);
    const Features f = decode(c.words);
    EXPECT_EQ(f.sse41, c.want.sse41);
    EXPECT_EQ(f.avx, c.want.avx);
    EXPECT_EQ(f.avx2, c.want.avx2);
    EXPECT_EQ(f.fma, c.want.fma);
    EXPECT_EQ(f.avx512f, c.want.avx512f);
    EXPECT_EQ(f.avx512vl, c.want.avx512vl);
  }
}

}  // namespace
}  // namespace qz::cpu
