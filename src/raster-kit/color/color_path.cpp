/*
 * Maps the probed CPU features to a colour path, testing the widest first; AVX2 without SSE4.1
 * counts as scalar.
 */
#include "raster-kit/color/color_path.hpp"

#include "platform/cpu/cpu.hpp"

namespace qz::raster {

ColorPath best_color_path() noexcept {
  const cpu::Features& f = cpu::features();
  if (f.sse41 && f.avx2) return ColorPath::Avx2;
  if (f.sse41) return ColorPath::Sse41;
  return ColorPath::Scalar;
}

bool usable(ColorPath path) noexcept {
  const cpu::Features& f = cpu::features();
  switch (path) {
    case ColorPath::Scalar: return true;
    case ColorPath::Sse41: return f.sse41;
    case ColorPath::Avx2: return f.sse41 && f.avx2;
  }
  // Reached only by a value outside the three enumerators.
  return false;
}

}  // namespace qz::raster
