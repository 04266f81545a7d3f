/*
 * Builds a per-voice table of parameter values, one row per program node, so row r belongs to node
 * r. Each row's plan fixes its length and whether it is stored as float or double. The matrix kind
 * decides whether a stored value is copied, clamped to its descriptor's domain, or resolved
 * through the macro selection.
 */
#include "synth-core/voice/parameter_matrix.hpp"

#include "base/check.hpp"
#include "synth-core/modular/laws/control/macros.hpp"
#include "synth-core/voice/voice_storage.hpp"

namespace qz::synth {

ParameterMatrix ParameterMatrix::build(MatrixKind kind, std::size_t row_count,
                                       std::span<const std::optional<MatrixRowPlan>> planned, const Program& program,
                                       float sample_rate, const MacroValues& selection) {
  const auto& nodes = program.record().nodes.nodes;
  ParameterMatrix m;
  m.rows.reserve(row_count);
  for (std::size_t r = 0; r < row_count; ++r) {
    QZ_CHECK(r < kMaxVoiceNodes, "index out of range: row %zu of 128", r);
    // Entries of planned past row_count are ignored, but a gap before it fails here.
    QZ_CHECK(r < planned.size() && planned[r].has_value(), "compiled matrix row");
    const MatrixRowPlan plan = *planned[r];
    QZ_CHECK(r < nodes.size(), "compiled matrix node %zu", r);
    const ExecutableNode& node = nodes[r];
    const auto descriptors = node.kind.parameters();
    // Only authored rows must match the stored count. With 5 stored parameters, a clamped plan of
    // length 3 yields the first 3; a length of 6 fails in the lambda at i = 5.
    if (kind == MatrixKind::authored) {
      QZ_CHECK(plan.length == node.parameters.size(), "planned row length %zu != stored parameter count %zu",
               plan.length, node.parameters.size());
    }
    const auto value = [&](std::size_t i) -> ParameterValue {
      QZ_CHECK(i < node.parameters.size(), "index out of range: parameter %zu of %zu", i, node.parameters.size());
      const ParameterValue stored = modular::parameters::ParameterValues::value_at(node.parameters, i);
      switch (kind) {
        case MatrixKind::authored: return stored;
        case MatrixKind::clamped:
          QZ_CHECK(i < descriptors.size(), "index out of range: descriptor %zu of %zu", i, descriptors.size());
          return parameter_law::clamp_to_domain(descriptors[i], stored, sample_rate);
        case MatrixKind::effective:
          return modular::laws::control::macros::resolve_parameter(program, stored, selection, sample_rate, r, i);
      }
      QZ_UNREACHABLE("matrix kind");
    };
    if (plan.domain == Precision::binary64) {
      std::vector<double> row;
      row.reserve(plan.length);
      // No precision check is needed here, since a double holds any binary32 value exactly.
      for (std::size_t i = 0; i < plan.length; ++i) row.push_back(value(i).value);
      m.rows.emplace_back(std::move(row));
    } else {
      std::vector<float> row;
      row.reserve(plan.length);
      for (std::size_t i = 0; i < plan.length; ++i) {
        const ParameterValue v = value(i);
        // Refuses a binary64 value instead of silently rounding it to float.
        QZ_CHECK(v.precision == Precision::legacy_f32, "binary32 matrix row given a binary64 value");
        row.push_back(v.as_binary32());
      }
      m.rows.emplace_back(std::move(row));
    }
  }
  return m;
}

}  // namespace qz::synth
