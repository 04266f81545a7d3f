#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/cpu/cpu.hpp"

namespace qz::cpu {
namespace {

// The kernel reports a feature in /proc/cpuinfo only when it supports and
// has enabled it, which is the independent check of the probe here.
bool cpuinfo_has(const std::string& flag) {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("flags", 0) != 0) continue;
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
}

TEST(Cpu, CachedFeaturesEqualAFreshProbe) {
  const Features fresh = probe();
  const Features& cached = features();
  EXPECT_EQ(&cached, &features());
  EXPECT_EQ(fresh.sse41, cached.sse41);
  EXPECT_EQ(fresh.avx2, cached.avx2);
  EXPECT_EQ(fresh.avx512f, cached.avx512f);
  // Wider features imply the narrower state they build on.
  if (cached.avx2 || cached.fma) {
    EXPECT_TRUE(cached.avx);
  }
}

}  // namespace
}  // namespace qz::cpu
