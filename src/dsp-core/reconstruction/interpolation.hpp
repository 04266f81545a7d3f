#pragma once
// The fixed tables behind the phase reconstruction's 20-point cardinal
// (Lagrange) reads: the weights of the nodes x = -9..10 at the 32
// sub-positions t = j/32 of the central interval, the cubic sine table built
// beside them, the fast read of three components at the 32 sub-positions and
// the certified enclosure of five components and their derivatives over a
// sub-span. Tables are built once per voice resource plan and read-only
// afterwards; the reads allocate nothing.

#include <array>
#include <cstdint>
#include <span>

#include "dsp-core/interval/real_interval.hpp"

namespace qz::dsp {

inline constexpr std::size_t kCardinalNodes = 20;
inline constexpr std::size_t kCardinalPositions = 32;

struct CardinalWeightTable {
  // weights[i][j - 1]: node i (x = i - 9) at t = j / 32.
  std::array<std::array<double, kCardinalPositions>, kCardinalNodes> weights{};
  // 2 with AVX-512F, 1 with AVX, else 0.
  std::uint8_t kernel_kind = 0;
};

struct SineCubicTable {
  static constexpr std::size_t kEntries = 1024;
  // (c0, c1, c2, c3) in powers of the fraction between entries i and i + 1.
  std::array<std::array<double, 4>, kEntries> coefficients{};
  std::uint8_t simd_level = 0;

  static SineCubicTable make();
};

// Samples of one enclosure read: 20 nodes x 5 components, node-major.
struct CardinalSpan {
  bool ramp = false;  // component 0 is a linear ramp
  double slope = 0.0;
  std::array<double, kCardinalNodes * 5> samples{};
  std::uint64_t offset = 0;  // integer sub-position of the span
};

// Derivatives of the phase and of components 4, 2, 3, then their values;
// the phase is component 0 plus component 1 / (2 pi).
struct CardinalEnclosure {
  std::array<RealInterval, 8> values{};
};

struct SpanResult {
  bool valid = false;
  CardinalEnclosure enclosure{};
};

namespace interpolation {

CardinalWeightTable weight_table();

// samples: 20 nodes x 3 components, node-major; out: the three components at
// the 32 sub-positions, component after component.
void all_component_weights(const CardinalWeightTable& table, std::span<const double, kCardinalNodes * 3> samples,
                           bool ramp, double slope, std::span<double, 3 * kCardinalPositions> out) noexcept;

// Valid for finite 0 <= a <= b <= 1 (a negative zero counts as 0).
SpanResult weights_for_span(const CardinalSpan& span, double a, double b) noexcept;

// Positions t in the interval (in units of the node spacing).
void span_enclosure(const CardinalSpan& span, const RealInterval& t, CardinalEnclosure& out) noexcept;

}  // namespace interpolation
}  // namespace qz::dsp
