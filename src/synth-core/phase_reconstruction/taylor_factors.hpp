#pragma once
// The factors of a channel product, built and gathered but not multiplied:
// a factor is a base series scaled by s with o added to its constant term.
// Fixed arrays; no allocation.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "dsp-core/interval/real_interval.hpp"

namespace qz::synth {

struct TaylorFactorDescriptor {
  dsp::RealInterval scale;
  dsp::RealInterval offset;
  std::uint8_t base = 0;  // 0, 1 or 2: the base series the factor is built on
};

struct TaylorFactor {
  // None unless s, o and every bound of the base and of the result are finite.
  static std::optional<std::array<dsp::RealInterval, 20>> build(const TaylorFactorDescriptor& descriptor,
                                                                const std::array<dsp::RealInterval, 20>& base) noexcept;
};

struct TaylorFactors {
  std::array<std::array<dsp::RealInterval, 20>, 3> series{};
  // The highest power whose coefficient is not [0, 0] (0 beyond the count).
  std::array<std::uint64_t, 3> degrees{};
  std::uint64_t count = 0;

  // None unless 1 to 3 series are given and all their bounds are finite.
  static std::optional<TaylorFactors> collect(std::span<const std::array<dsp::RealInterval, 20>> series) noexcept;

  friend bool operator==(const TaylorFactors&, const TaylorFactors&) = default;
};

}  // namespace qz::synth
