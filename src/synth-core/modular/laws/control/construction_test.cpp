#include "synth-core/modular/laws/control/construction.hpp"

#include <gtest/gtest.h>

#include "synth-core/modular/presets/presets.hpp"

namespace qz::synth {
namespace {

namespace presets = modular::presets;
using modular::laws::control::construction::initial_parameter_value;

Program compiled(const Patch& patch) {
  auto program = compile::compile_patch(patch, nullptr);
  if (!program) {
    ADD_FAILURE() << message(program.error());
    return std::move(*compile::compile_patch(presets::modular_warm_poly(), nullptr));
  }
  return std::move(*program);
}

std::uint64_t position_of(const NodeKind& kind, ParameterCode code) {
  return parameter_catalog::position_of(kind, code, 0).value();
}

// The colored noise's slope (domain -6 to 6 dB per octave) under the "Color"
// macro, depth 12.
struct ColoredNoise : ::testing::Test {
  static Program with_slope(float slope) {
    Patch p = presets::modular_colored_noise();
    writes::set_parameter(p.nodes[0].parameters, {ParameterCode::slope}, ParameterValue::binary32(slope));
    return compiled(p);
  }
  static MacroValues color(float value) {
    MacroValues host;
    MacroValues::set(host, 0, MappingScalar::binary32(value));
    return host;
  }
  const std::uint64_t slope = position_of(NodeKind::colored_noise(17), ParameterCode::slope);
};

TEST_F(ColoredNoise, AuthoredValueMovedByTheMacroSelection) {
  const Program program = with_slope(-6.0f);
  EXPECT_EQ(initial_parameter_value(program, 0, slope, 48000.0f, color(0.24914168f)), -3.0103f);
  EXPECT_EQ(initial_parameter_value(program, 0, slope, 48000.0f, MacroValues{}), -6.0f);
  // The sum is held to the domain as well.
  EXPECT_EQ(initial_parameter_value(program, 0, slope, 48000.0f, color(1.0f)), 6.0f);
  // A parameter no route targets keeps its authored value.
  EXPECT_EQ(initial_parameter_value(program, 0, position_of(NodeKind::colored_noise(17), ParameterCode::level),
                                    48000.0f, color(1.0f)),
            0.03f);
}

// The filter's cutoff (node 4, position 3) under the "Brightness" macro,
// depth 8000 Hz. At 8000 Hz the cutoff's domain ends at 3600 Hz.
TEST(InitialParameterValue, AuthoredValueIsHeldToTheDomainBeforeTheMacros) {
  Patch p = presets::modular_warm_poly();
  writes::set_parameter(p.nodes[3].parameters, {ParameterCode::cutoff}, ParameterValue::binary32(10000.0f));
  const Program program = compiled(p);
  const std::uint64_t cutoff = position_of(NodeKind::filter(FilterMode::lowpass), ParameterCode::cutoff);
  MacroValues host;
  MacroValues::set(host, 0, MappingScalar::binary32(-0.25f));
  // 10000 starts from 3600 and is moved down by 2000; moving first would
  // leave 8000, held back to 3600.
  EXPECT_EQ(initial_parameter_value(program, 3, cutoff, 8000.0f, host), 1600.0f);
  EXPECT_EQ(initial_parameter_value(program, 3, cutoff, 48000.0f, host), 8000.0f);
  EXPECT_EQ(initial_parameter_value(program, 3, cutoff, 8000.0f, MacroValues{}), 3600.0f);
}

TEST_F(ColoredNoise, NodeOrPositionBeyondItsTableStops) {
  const Program program = with_slope(-6.0f);
  const std::uint64_t count = NodeKind::colored_noise(17).parameters().size();
  EXPECT_DEATH(initial_parameter_value(program, 2, slope, 48000.0f, MacroValues{}), "index out of range: node 2 of 2");
  EXPECT_DEATH(initial_parameter_value(program, 0, count, 48000.0f, MacroValues{}),
               "index out of range: parameter " + std::to_string(count) + " of " + std::to_string(count));
}

TEST(InitialParameterValue, Binary64ValuesAreRoundedToBinary32) {
  Patch p = presets::modular_warm_poly();
  p.schema_version = 44;
  p.signal_precision = Precision::binary64;
  p.parameter_precision = Precision::binary64;
  p.target_precision = Precision::binary64;
  for (NodeSpec& n : p.nodes) n.parameters.set_precision(Precision::binary64);
  writes::set_parameter(p.nodes[3].parameters, {ParameterCode::cutoff}, ParameterValue::binary64(1000.1));
  const Program program = compiled(p);
  const std::uint64_t cutoff = position_of(NodeKind::filter(FilterMode::lowpass), ParameterCode::cutoff);
  // Node 4 is the fourth node: position 3. The macro stays at 0.
  EXPECT_EQ(initial_parameter_value(program, 3, cutoff, 48000.0f, MacroValues{Precision::binary64}),
            static_cast<float>(1000.1));
}

}  // namespace
}  // namespace qz::synth
