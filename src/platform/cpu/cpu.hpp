#pragma once
// The x86-64 feature probe. A feature counts only when the processor has it
// and the operating system saves its register state (read with xgetbv), so a
// kernel chosen by these flags can always run. Probed once per process.

#include <cstdint>

namespace qz::cpu {

struct Features {
  bool sse41 = false;
  bool avx = false;
  bool avx2 = false;
  bool fma = false;
  bool avx512f = false;
  bool avx512vl = false;  // AVX-512 on 128- and 256-bit vectors, and their 32 registers
};

// The features of this machine; the first call probes, later calls only read.
const Features& features() noexcept;

// The probe itself, without caching (for tests and tools).
Features probe() noexcept;

// The words the probe reads: cpuid leaf 1 ECX, leaf 7 sub-leaf 0 EBX (0 when
// the processor has no leaf 7) and XCR0 (0 when OSXSAVE is clear).
struct CpuidWords {
  std::uint32_t leaf1_ecx = 0;
  std::uint32_t leaf7_ebx = 0;
  std::uint64_t xcr0 = 0;
};

// The features those words grant; `probe` is this over the machine's words.
Features decode(const CpuidWords& words) noexcept;

}  // namespace qz::cpu
