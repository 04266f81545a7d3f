#pragma once
// The finiteness guards a reconstruction step applies before it hands its
// values on: each visits its sequences in order as one and answers whether
// an offending element exists, stopping at the first. They change and
// report nothing; the step decides what a yes costs. Any thread; no
// allocation.

#include <array>
#include <cmath>
#include <span>

#include "dsp-core/interval/real_interval.hpp"

namespace qz::synth {

inline constexpr std::size_t kIntervalBlockTerms = 24;
using IntervalBlock = std::array<dsp::RealInterval, kIntervalBlockTerms>;

struct IntervalPairs {
  // A lower or upper bound that is not finite (an inverted interval passes).
  static bool first_non_finite(std::span<const dsp::RealInterval> first,
                               std::span<const dsp::RealInterval> second) noexcept;
};

struct IntervalBlocks {
  static bool first_non_finite(std::span<const IntervalBlock> first, std::span<const IntervalBlock> second) noexcept;
};

struct Radii {
  // Not finite, or below zero (-0.0 is not below zero).
  static bool first_invalid(std::span<const double> first, std::span<const double> second,
                            std::span<const double> third) noexcept;
};

}  // namespace qz::synth
