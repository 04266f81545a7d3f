#include "synth-core/voice/parameter_matrix.hpp"

#include <gtest/gtest.h>

#include "synth-core/modular/laws/control/macros.hpp"
#include "synth-core/modular/presets/presets.hpp"

namespace qz::synth {
namespace {

namespace presets = modular::presets;
namespace macros = modular::laws::control::macros;

Program compiled(const Patch& patch) {
  auto program = compile::compile_patch(patch, nullptr);
  if (!program) {
    ADD_FAILURE() << message(program.error());
    return std::move(*compile::compile_patch(presets::modular_warm_poly(), nullptr));
  }
  return std::move(*program);
}

std::vector<std::optional<MatrixRowPlan>> rows_of(const Program& program, Precision domain) {
  std::vector<std::optional<MatrixRowPlan>> out;
  for (const ExecutableNode& n : program.record().nodes.nodes)
    out.push_back(MatrixRowPlan{domain, n.parameters.size()});
  return out;
}

TEST(MacroResolution, ColoredNoiseColorInLegacyPrecision) {
  const Program program = compiled(presets::modular_colored_noise());
  MacroValues host;
  MacroValues::set(host, 0, MappingScalar::binary32(0.24914168f));
  const std::uint64_t slope =
      parameter_catalog::position_of(NodeKind::colored_noise(17), ParameterCode::slope, 0).value();
  const ParameterValue v =
      macros::resolve_parameter(program, ParameterValue::binary32(-6.0f), host, 48000.0f, 0, slope);
  EXPECT_EQ(v, ParameterValue::binary32(-3.0103f));
  // A macro at 0 leaves the authored value.
  EXPECT_EQ(macros::resolve_parameter(program, ParameterValue::binary32(-6.0f), MacroValues{}, 48000.0f, 0, slope),
            ParameterValue::binary32(-6.0f));
}

TEST(MacroResolution, Binary64PrecisionAddsExactProducts) {
  Patch p = presets::modular_warm_poly();
  p.schema_version = 44;
  p.signal_precision = Precision::binary64;
  p.parameter_precision = Precision::binary64;
  p.target_precision = Precision::binary64;
  for (NodeSpec& n : p.nodes) n.parameters.set_precision(Precision::binary64);
  p.macros.push_back(presets::macro(1, "Second", 0.0f, {{4, "cutoff", 2.0f}}));
  p.set_mapping_precision(true);
  p.macros[0].routes[0].depth = MappingScalar::binary64(0.1);
  const Program program = compiled(p);
  MacroValues host{Precision::binary64};
  MacroValues::set(host, 0, MappingScalar::binary64(3.0));
  MacroValues::set(host, 1, MappingScalar::binary64(0.5));
  const std::uint64_t cutoff =
      parameter_catalog::position_of(NodeKind::filter(FilterMode::lowpass), ParameterCode::cutoff, 0).value();
  // Node 4 is the fourth node: position 3.
  const ParameterValue v =
      macros::resolve_parameter(program, ParameterValue::binary64(1000.0), host, 48000.0f, 3, cutoff);
  CompensatedSum exact{1000.0, 0.0};
  macros::accumulate_exact(exact, 0.1, 3.0);
  macros::accumulate_exact(exact, 2.0, 0.5);
  EXPECT_EQ(v, ParameterValue::binary64(exact.value()));
  EXPECT_NE(v.value, 1000.0 + static_cast<double>(0.1f) * 3.0 + 1.0);
}

TEST(ParameterMatrices, AuthoredClampedAndEffectiveRows) {
  const Program program = compiled(presets::modular_colored_noise());
  const auto plans = rows_of(program, Precision::legacy_f32);
  MacroValues host;
  MacroValues::set(host, 0, MappingScalar::binary32(0.24914168f));
  const ParameterMatrix authored =
      ParameterMatrix::build(MatrixKind::authored, plans.size(), plans, program, 48000.0f, host);
  const ParameterMatrix effective =
      ParameterMatrix::build(MatrixKind::effective, plans.size(), plans, program, 48000.0f, host);
  const std::uint64_t slope =
      parameter_catalog::position_of(NodeKind::colored_noise(17), ParameterCode::slope, 0).value();
  EXPECT_EQ(std::get<std::vector<float>>(authored.rows[0])[slope], -6.0f);
  EXPECT_EQ(std::get<std::vector<float>>(effective.rows[0])[slope], -3.0103f);

  // A binary64 matrix widens every binary32 value.
  const auto wide = rows_of(program, Precision::binary64);
  const ParameterMatrix widened =
      ParameterMatrix::build(MatrixKind::clamped, wide.size(), wide, program, 48000.0f, host);
  EXPECT_EQ(std::get<std::vector<double>>(widened.rows[0])[slope], -6.0);
  for (std::size_t r = 0; r < wide.size(); ++r) {
    EXPECT_EQ(std::get<std::vector<double>>(widened.rows[r]).size(), wide[r]->length);
  }

  std::vector<std::optional<MatrixRowPlan>> missing = plans;
  missing[1].reset();
  EXPECT_DEATH(ParameterMatrix::build(MatrixKind::authored, 2, missing, program, 48000.0f, host),
               "compiled matrix row");
  EXPECT_DEATH(ParameterMatrix::build(MatrixKind::authored, 129, plans, program, 48000.0f, host), "");
}

}  // namespace
}  // namespace qz::synth
