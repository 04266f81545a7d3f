#pragma once
// The inner sums of the windowed-sinc reader: per lane, interpolate a 64-tap
// filter from the coefficient table (two rows of two bands, bilinear in the
// row and band fractions) and apply it to 64 samples of two channels.
//
// Two reduction orders exist. "Ordered" adds the 64 products strictly in tap
// order; "balanced" adds them as an 8 x 8 tree. Within one order every
// instruction-set variant and every width (1, 4, 8 lanes) returns the same
// bits: weights and products are separate binary64 multiplications and
// additions in one fixed order, never fused. The scalar variant is the
// reference the vector variants are tested against.
//
// The kernels check nothing; the addressing step guarantees that the window,
// its neighbouring row and band and both 64-sample spans are in range.
//
// The widened forms take samples already widened to binary64 (a run's
// windows widened once, not every window's samples in every read); a
// widened binary32 value is exact, so they give the bits of the binary32
// forms over the same samples.

#include <cstddef>

namespace qz::dsp::sample_sinc {

// One lane's table position: `window` is the first tap of row g of band h
// (0 <= g <= 511, 0 <= h <= 31); rows g + 1 and band h + 1 are read too.
struct SincLane {
  const float* window = nullptr;
  double phase_fraction = 0.0;  // in [0, 1], between rows g and g + 1
  double band_fraction = 0.0;   // in [0, 1], between bands h and h + 1
};

// One lane's samples: 64 consecutive values per channel.
struct SincChannels {
  const float* first = nullptr;
  const float* second = nullptr;
};

// One lane's samples widened: 64 consecutive values per channel.
struct SincWidenedChannels {
  const double* first = nullptr;
  const double* second = nullptr;
};

struct SincPair {
  float first = 0.0f;
  float second = 0.0f;
  friend bool operator==(const SincPair&, const SincPair&) = default;
};

using SumOneLane = SincPair (*)(const SincLane& lane, const float* first, const float* second);
using SumFourLanes = void (*)(SincPair* out, const SincLane* lanes, const SincChannels* channels);
using SumEightLanes = void (*)(SincPair* out, const SincLane* lanes, const SincChannels* channels);
using SumFourWidened = void (*)(SincPair* out, const SincLane* lanes, const SincWidenedChannels* channels);
using SumEightWidened = void (*)(SincPair* out, const SincLane* lanes, const SincWidenedChannels* channels);
// to[0 .. count) = from[0 .. count), widened.
using WidenSamples = void (*)(const float* from, std::size_t count, double* to);

#define QZ_SINC_KERNEL_FAMILY                                                                              \
  SincPair sum_one_lane(const SincLane& lane, const float* first, const float* second);                    \
  void sum_four_lanes(SincPair* out, const SincLane* lanes, const SincChannels* channels);                 \
  void sum_eight_lanes(SincPair* out, const SincLane* lanes, const SincChannels* channels);                \
  void sum_four_lanes_widened(SincPair* out, const SincLane* lanes, const SincWidenedChannels* channels);  \
  void sum_eight_lanes_widened(SincPair* out, const SincLane* lanes, const SincWidenedChannels* channels); \
  void widen_samples(const float* from, std::size_t count, double* to);

namespace ordered {
namespace scalar {
QZ_SINC_KERNEL_FAMILY
}
namespace sse2 {
QZ_SINC_KERNEL_FAMILY
}
namespace avx {
QZ_SINC_KERNEL_FAMILY
}  // namespace avx
}  // namespace ordered

namespace balanced {
namespace scalar {
QZ_SINC_KERNEL_FAMILY
}
namespace sse2 {
QZ_SINC_KERNEL_FAMILY
}
namespace avx {
QZ_SINC_KERNEL_FAMILY
}  // namespace avx
}  // namespace balanced

#undef QZ_SINC_KERNEL_FAMILY

}  // namespace qz::dsp::sample_sinc
