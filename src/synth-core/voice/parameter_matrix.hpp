#pragma once
// The compiled parameter matrices of one instrument: one row per node
// (at most 128), each in its planned domain and of the node's parameter
// count, holding the authored values, the values held to each parameter's
// domain at the sample rate, or the effective values under the host's
// macro selection. Built once on the building thread, read-only afterwards.
// Every mismatch with the plan is a broken invariant and stops.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "synth-core/modular/compile/compile.hpp"
#include "synth-core/voice/overlay.hpp"

namespace qz::synth {

enum class MatrixKind : std::uint8_t { authored, clamped, effective };

struct MatrixRowPlan {
  Precision domain = Precision::legacy_f32;
  std::size_t length = 0;
};

using MatrixRow = std::variant<std::vector<float>, std::vector<double>>;

struct ParameterMatrix {
  std::vector<MatrixRow> rows;

  // `row_count` rows from the planned rows; a binary64 row widens binary32
  // values, a binary32 row takes only binary32 ones.
  [[nodiscard]] static ParameterMatrix build(MatrixKind kind, std::size_t row_count,
                                             std::span<const std::optional<MatrixRowPlan>> planned,
                                             const Program& program, float sample_rate, const MacroValues& selection);
};

}  // namespace qz::synth
