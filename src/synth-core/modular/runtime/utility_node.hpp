#pragma once
// The utility kernels (node kinds Performance, Mixer, Vca, Math, Constant
// and Output) in binary32 and binary64. Only the Vca keeps a state (its
// response record, refreshed when its amount changes bit for bit) and the
// Math node its operation.

#include <cstdint>
#include <span>

#include "synth-core/modular/runtime/control_sanitisers.hpp"
#include "synth-core/modular/runtime/performance_context.hpp"
#include "synth-core/patch/enums.hpp"
#include "synth-core/patch/node_kind.hpp"

namespace qz::synth {

enum class UtilityKind : std::uint8_t { performance = 0, mixer = 1, vca = 2, math = 3, constant = 4, output = 5 };

struct UtilityNode {
  UtilityKind kind = UtilityKind::constant;
  MathOperation operation = MathOperation::add;
  UtilityAmount response{};  // the Vca's

  // `kind` must be one of the six utility kinds ("construction bound an
  // ordinary utility node"); a Math node keeps its operation, a Vca takes
  // its response from c[2].
  static UtilityNode make(const NodeKind& kind, std::span<const float> c) noexcept;

  static void process(UtilityNode& state, std::span<const float> in, std::span<const float> c,
                      const PerformanceContext32& context, std::span<float> out) noexcept;
  static void process_wide(UtilityNode& state, std::span<const double> in, std::span<const float> c,
                           const PerformanceContext64& context, std::span<double> out) noexcept;
  static void process_wide_controls(UtilityNode& state, std::span<const double> in, std::span<const double> c,
                                    const PerformanceContext64& context, std::span<double> out) noexcept;
  // The twin must be of the same kind ("checkpoint utility kind").
  static void copy_checkpoint(UtilityNode& twin, const UtilityNode& source) noexcept;

  friend bool operator==(const UtilityNode&, const UtilityNode&) = default;
};

}  // namespace qz::synth
