/*
 * Checks how a node record is read from and written to JSON by comparing exact text in both
 * directions. read_node turns input text into a node plus an outcome string, and written turns a
 * node back into compact JSON, so a test can pass one to the other and compare whole strings. The
 * refusal cases pin the full message with its line and column, so a change of wording, key order
 * or reported position shows up here.
 */
#include "synth-core/patch/node_spec.hpp"

#include <gtest/gtest.h>

#include <string>

#include "synth-core/patch/test_support.hpp"

namespace qz::synth {
namespace {

using testing::outcome;

// Reads into a fresh node on each call, so nothing carries over between calls that share one out
// variable. The node is copied out even when reading failed, which is why the callers that use it
// assert "ok" first.
std::string read_node(std::string_view text, NodeSpec* out = nullptr) {
  NodeSpec node;
  const std::string result = outcome(text, [&](json::Reader& r) { return read_json(r, node); });
  if (out) *out = node;
  return result;
}

// A refused node gives the error message in place of JSON, so a comparison with the expected text
// fails and shows the reason.
std::string written(const NodeSpec& node) {
  json::Writer w(json::Layout::compact);
  if (auto s = node.write_json(w); !s) return message(s.error());
  return std::move(w).finish().value();
}

// The key list as the unknown-field message prints it, in the declaration order of NodeSpec; a new
// field has to be added here at its place.
constexpr std::string_view kAllKeys =
    "`id`, `kind`, `stochastic_identity`, `sync_filter`, `phase_source_law`, `lfo_phase_law`, "
    "`oscillator_phase_law`, `oscillator_tuning_law`, `oscillator_precision`, `envelope_law`, `filter_numerics`, "
    "`function_numerics`, `fm_numerics`, `parameters`";

TEST(NodeSpec, DefaultsAreLeftOutWhenWritten) {
  NodeSpec node;
  ASSERT_EQ(read_node("{\"id\": 4, \"kind\": {\"type\": \"mixer\"}}", &node), "ok");
  EXPECT_EQ(node.id, 4u);
  EXPECT_FALSE(node.stochastic_identity);
  EXPECT_FALSE(node.sync_filter);
  EXPECT_EQ(node.phase_source_law, PhaseSourceLaw::legacy_point);
  EXPECT_TRUE(node.parameters.empty());
  EXPECT_EQ(written(node), "{\"id\":4,\"kind\":{\"type\":\"mixer\"},\"parameters\":{}}");

  // A key given with its default value reads the same as an absent one, so the written form drops
  // it.
  ASSERT_EQ(read_node("{\"id\":1,\"kind\":{\"type\":\"envelope\"},\"phase_source_law\":\"legacy_point\"}", &node),
            "ok");
  EXPECT_EQ(written(node), "{\"id\":1,\"kind\":{\"type\":\"envelope\"},\"parameters\":{}}");

  // Gives a non-default value to each key that can be left out and follows the written key order,
  // because the result is compared with this same text. 4294967295 is the largest u32.
  const std::string every =
      "{\"id\":2,\"kind\":{\"type\":\"oscillator\",\"waveform\":\"saw\"},\"stochastic_identity\":4294967295,"
      "\"sync_filter\":\"cubic\",\"phase_source_law\":\"moment20\",\"lfo_phase_law\":\"accurate\","
      "\"oscillator_phase_law\":\"accurate\",\"oscillator_tuning_law\":\"binary64\",\"oscillator_precision\":"
      "\"binary64\","
      "\"envelope_law\":\"accurate\",\"filter_numerics\":\"binary64\",\"function_numerics\":\"binary64\","
      "\"fm_numerics\":\"binary64\",\"parameters\":{\"level\":0.5}}";
  ASSERT_EQ(read_node(every, &node), "ok");
  EXPECT_EQ(node.phase_source_law, PhaseSourceLaw::moment20);
  EXPECT_EQ(node.stochastic_identity, 4294967295u);
  EXPECT_EQ(written(node), every);
}

TEST(NodeSpec, NullOnlyWhereAllowed) {
  NodeSpec node;
  ASSERT_EQ(
      read_node("{\"id\":1,\"kind\":{\"type\":\"vca\"},\"sync_filter\":null,\"stochastic_identity\":null}", &node),
      "ok");
  EXPECT_FALSE(node.sync_filter);
  EXPECT_FALSE(node.stochastic_identity);
  // The laws are plain enums with a default, not optionals, so null is refused; column 47 is the
  // first character of null.
  EXPECT_EQ(read_node("{\"id\":1,\"kind\":{\"type\":\"vca\"},\"lfo_phase_law\":null}"),
            "invalid type: unit value, expected enum PhaseLaw at line 1 column 47");
  EXPECT_EQ(read_node("{\"id\":1,\"kind\":{\"type\":\"vca\"},\"phase_source_law\":null}"),
            "invalid type: unit value, expected enum PhaseSourceLaw at line 1 column 50");
}

TEST(NodeSpec, RefusedRecords) {
  const struct {
    std::string_view input;
    std::string expected;
  } cases[] = {
      {"{\"id\":1,\"kind\":{\"type\":\"vca\"},\"sync_filter\":\"Cubic\"}",
       "unknown variant `Cubic`, expected `triangle` or `cubic` at line 1 column 45"},
      {"{\"id\":1,\"kind\":{\"type\":\"vca\"},\"stochastic_identity\":4294967296}",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 53"},
      {"{\"id\":1,\"kind\":{\"type\":\"vca\"},\"stochastic_identity\":-1}",
       "invalid value: integer `-1`, expected u32 at line 1 column 53"},
      {"{\"id\":1,\"kind\":{\"type\":\"vca\"},\"stochastic_identity\":1.5}",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 53"},
      {"{\"id\":1,\"Kind\":{\"type\":\"vca\"}}",
       "unknown field `Kind`, expected one of " + std::string(kAllKeys) + " at line 1 column 9"},
      {"{\"id\":1}", "missing field `kind` at line 1 column 8"},
      {"{\"parameters\":{}}", "missing field `id` at line 1 column 17"},
      {"{\"id\":1,\"id\":2}", "duplicate field `id` at line 1 column 9"},
      {"[]", "invalid length 0, expected struct NodeSpec with 14 elements at line 1 column 2"},
      {"[7]", "invalid length 1, expected struct NodeSpec with 14 elements at line 1 column 3"},
      {"[7,{\"type\":\"vca\"},null,null,\"legacy_point\",\"legacy_f32\",\"legacy_f32\",\"legacy_f32\",\"original\","
       "\"legacy_f32\",\"original\",\"original\",\"original\",{},1]",
       "trailing characters at line 1 column 143"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_node(c.input), c.expected) << c.input;

  // Two elements are enough for the positional form, the rest taking their defaults, whereas [7]
  // above fails for want of a kind.
  NodeSpec node;
  ASSERT_EQ(read_node("[7, {\"type\": \"noise\"}]", &node), "ok");
  EXPECT_EQ(node.id, 7u);
  EXPECT_EQ(node.kind, NodeKind::plain(NodeKindCode::noise));
}

TEST(NodeSpec, BuilderSetsParametersInOrder) {
  NodeSpec base;
  base.id = 3;
  base.kind = NodeKind::filter(FilterMode::lowpass);
  // Resonance is set before cutoff, yet cutoff is written first because its code, 15, sorts before
  // 16.
  NodeSpec node =
      std::move(base).with_parameter(ParameterCode::resonance, 0, 0.3f).with_parameter(ParameterCode::cutoff, 0, 900);
  EXPECT_EQ(written(node),
            "{\"id\":3,\"kind\":{\"type\":\"filter\",\"mode\":\"lowpass\"},\"parameters\":{\"cutoff\":900.0,"
            "\"resonance\":0.3}}");
}

}  // namespace
}  // namespace qz::synth
