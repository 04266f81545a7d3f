#include "platform/cpu/cpu.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace qz::cpu {
namespace {

// Bit positions from the processor manuals, so that decoding does not depend
// on the compiler's <cpuid.h>.
constexpr std::uint32_t kLeaf1Fma = 1u << 12;
constexpr std::uint32_t kLeaf1Sse41 = 1u << 19;
constexpr std::uint32_t kLeaf1Osxsave = 1u << 27;
constexpr std::uint32_t kLeaf1Avx = 1u << 28;
constexpr std::uint32_t kLeaf7Avx2 = 1u << 5;
constexpr std::uint32_t kLeaf7Avx512f = 1u << 16;
constexpr std::uint32_t kLeaf7Avx512vl = 1u << 31;
// XMM (bit 1) and YMM (bit 2) state for AVX; opmask, ZMM_Hi256 and
// Hi16_ZMM (bits 5 to 7) in addition for AVX-512.
constexpr std::uint64_t kXcr0Avx = 0x6;
constexpr std::uint64_t kXcr0Avx512 = 0xE6;

#if defined(__x86_64__) || defined(__i386__)
std::uint64_t read_xcr0() noexcept {
  std::uint32_t eax = 0, edx = 0;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (std::uint64_t{edx} << 32) | eax;
}
#endif

}  // namespace

Features decode(const CpuidWords& words) noexcept {
  // Without OSXSAVE, XCR0 cannot be read and no extended state is enabled.
  const std::uint64_t xcr0 = (words.leaf1_ecx & kLeaf1Osxsave) != 0 ? words.xcr0 : 0;
  const bool os_avx = (xcr0 & kXcr0Avx) == kXcr0Avx;
  const bool os_avx512 = (xcr0 & kXcr0Avx512) == kXcr0Avx512;
  const bool cpu_avx = (words.leaf1_ecx & kLeaf1Avx) != 0;
  Features f;
  f.sse41 = (words.leaf1_ecx & kLeaf1Sse41) != 0;
  f.avx = cpu_avx && os_avx;
  f.fma = f.avx && (words.leaf1_ecx & kLeaf1Fma) != 0;
  f.avx2 = f.avx && (words.leaf7_ebx & kLeaf7Avx2) != 0;
  f.avx512f = f.avx && os_avx512 && (words.leaf7_ebx & kLeaf7Avx512f) != 0;
  f.avx512vl = f.avx512f && (words.leaf7_ebx & kLeaf7Avx512vl) != 0;
  return f;
}

Features probe() noexcept {
  CpuidWords words;
#if defined(__x86_64__) || defined(__i386__)
  const unsigned max_leaf = __get_cpuid_max(0, nullptr);
  if (max_leaf < 1) return {};
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid(1, eax, ebx, ecx, edx);
  words.leaf1_ecx = ecx;
  if ((ecx & kLeaf1Osxsave) != 0) words.xcr0 = read_xcr0();
  if (max_leaf >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    words.leaf7_ebx = ebx;
  }
#endif
  return decode(words);
}

const Features& features() noexcept {
  // A function-local static is initialised once, thread-safely; afterwards
  // reading it is a plain load.
  static const Features probed = probe();
  return probed;
}

}  // namespace qz::cpu
