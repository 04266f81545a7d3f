#pragma once
// Input reads of the binary64 graph and the compensated affine sums that
// gather a node's inputs and a parameter's modulation offsets. A delayed
// cable (feedback through a unit delay) reads its source's value from the
// voice's wide transport ring: each delayed source owns a region of
// mask + 1 values from its base, sample s at base + (s AND mask). Render
// thread; nothing allocates; broken indices stop.

#include <cmath>
#include <cstdint>
#include <span>

#include "synth-core/modular/compile/node_laws.hpp"
#include "synth-core/modular/compile/numeric.hpp"

namespace qz::synth {

struct InputBinding {
  std::uint64_t base = 0;   // first ring position of the source's region
  std::uint16_t delay = 0;  // samples back; 0 reads the current sample
};

struct WideTransportRing {
  std::span<const double> values;
  std::uint64_t written = 0;  // samples written so far
  std::uint64_t mask = 0;     // region size - 1 (a power of two less one)
};

struct WideReadContext {
  const WideTransportRing* transport = nullptr;             // absent without a wide transport
  std::span<const std::span<const InputBinding>> bindings;  // per node
  std::uint64_t node = 0;
  std::span<const double> current;  // the node's lanes' current values
};

struct WideInput {
  // The product pair of one term: v x scale and, when neither factor is
  // zero, its exact error.
  static CompensatedSum product(double v, double scale) noexcept {
    CompensatedSum pair{v * scale, 0.0};
    if (v != 0 && scale != 0) {
      pair.compensation = std::fma(v, scale, -pair.sum);
      const TwoSum t = two_sum(pair.sum, pair.compensation);
      if (t.sum != pair.sum || t.error != pair.compensation) pair = {t.sum, t.error};
    }
    return pair;
  }
  static double read(const WideReadContext& context, std::uint64_t input, std::uint64_t lane) noexcept;
  // Sum over the terms of value[source] x scale + offset, as (high, low).
  static CompensatedSum affine_sum(std::span<const ModulationTerm> terms, std::span<const double> inputs) noexcept;
  // The same with each term's value read through `read` (the term's list
  // position as the input, its source as the lane).
  static CompensatedSum affine_sum_delayed(std::span<const ModulationTerm> terms,
                                           const WideReadContext& context) noexcept;
};

}  // namespace qz::synth
