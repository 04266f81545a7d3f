#pragma once
// The x86-64 feature probe. A feature counts only when the processor has it
// and the operating system saves its register state (read with xgetbv), so a
// kernel chosen by these flags can always run. Probed once per process.

namespace qz::cpu {

struct Features {
  bool sse41 = false;
  bool avx = false;
  bool avx2 = false;
  bool fma = false;
  bool avx512f = false;
};

// The features of this machine; the first call probes, later calls only read.
const Features& features() noexcept;

// The probe itself, without caching (for tests and tools).
Features probe() noexcept;

}  // namespace qz::cpu
