#include "platform/cpu/cpu.hpp"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace qz::cpu {
namespace {

#if defined(__x86_64__) || defined(__i386__)
std::uint64_t read_xcr0() noexcept {
  std::uint32_t eax = 0, edx = 0;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (std::uint64_t{edx} << 32) | eax;
}
#endif

}  // namespace

Features probe() noexcept {
  Features f;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_max(0, nullptr) < 1) return f;
  __cpuid(1, eax, ebx, ecx, edx);
  f.sse41 = (ecx & bit_SSE4_1) != 0;
  const bool osxsave = (ecx & bit_OSXSAVE) != 0;
  const bool cpu_avx = (ecx & bit_AVX) != 0;
  const bool cpu_fma = (ecx & bit_FMA) != 0;

  std::uint64_t xcr0 = 0;
  if (osxsave) xcr0 = read_xcr0();
  // XMM (bit 1) and YMM (bit 2) state for AVX; opmask, ZMM_Hi256 and
  // Hi16_ZMM (bits 5 to 7) in addition for AVX-512.
  const bool os_avx = (xcr0 & 0x6) == 0x6;
  const bool os_avx512 = (xcr0 & 0xE6) == 0xE6;

  f.avx = cpu_avx && os_avx;
  f.fma = cpu_fma && os_avx;
  if (__get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    f.avx2 = os_avx && (ebx & bit_AVX2) != 0;
    f.avx512f = os_avx512 && (ebx & bit_AVX512F) != 0;
  }
#endif
  return f;
}

const Features& features() noexcept {
  // A function-local static is initialised once, thread-safely; afterwards
  // reading it is a plain load.
  static const Features probed = probe();
  return probed;
}

}  // namespace qz::cpu
