/*
 * Compiles small documents with compile_graph and compares the layouts, history bytes and error
 * texts with exact numbers. The helpers node and chain build the documents, while the estimate
 * test skips validation and hands node lists straight to storage::estimate_graph, so it can also
 * use configurations that a document may not have. Both ends of the sample rate range and the
 * upper end of the history budget are checked from either side.
 */
#include "fx-core/graph/compile/compile.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "fx-core/graph/compile/catalogue.hpp"

namespace qz::fx {
namespace {

// The inputs come before the parameters here, while EffectNodeSpec takes them the other way round;
// both are empty unless given.
EffectNodeSpec node(std::uint32_t id, EffectKind kind, std::vector<EffectConnection> inputs = {},
                    std::map<ParameterName, double> parameters = {}) {
  return EffectNodeSpec{id, kind, std::move(parameters), std::move(inputs)};
}

// input -> equalizer -> compressor -> echo -> reverb, the reverb the output.
EffectDocument chain() {
  // Each id equals its position in the list, so an expected order or layout index can be read as
  // an id too.
  return {
      18,
      {node(0, EffectKind::plain(EffectKindCode::input)),
       node(1, EffectKind::equalizer(EqMode::peak), {{0, 1.0}}, {{ParameterName::gain_db, 3.0}}),
       node(2, EffectKind::plain(EffectKindCode::compressor), {{1, 1.0}}),
       node(3, EffectKind::echo(500.0f), {{2, 1.0}}), node(4, EffectKind::plain(EffectKindCode::reverb), {{3, 1.0}})},
      4};
}

TEST(CompileGraph, ChainLayouts) {
  auto compiled = compile::compile_graph(chain(), 48000.0f);
  ASSERT_TRUE(compiled.has_value()) << message(compiled.error());
  EXPECT_EQ(compiled->graph.order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(compiled->node_count, 5u);
  EXPECT_EQ(compiled->sample_rate, 48000.0f);
  EXPECT_EQ(compiled->latency.total, 0u);
  ASSERT_EQ(compiled->layouts.size(), 5u);
  // The parameters follow the catalogue, not the document: the one authored value lands at index
  // 1, and entries the document leaves out still appear with their defaults.
  const auto& eq = compiled->layouts[1];
  EXPECT_EQ(eq.processor.tag, ProcessorTag::equalizer);
  ASSERT_EQ(eq.parameters.size(), 3u);
  EXPECT_EQ(eq.parameters[1].value, 3.0);     // authored
  EXPECT_EQ(eq.parameters[0].value, 1000.0);  // default
  // 500 ms at 48000 Hz is 24000 frames, and the ring holds 4 more, which gives 24004.
  const auto& echo = compiled->layouts[3];
  EXPECT_EQ(echo.processor.echo_history, 24004u);
  EXPECT_EQ(echo.parameters[0].value, 350.0);       // min(capacity, 350)
  EXPECT_EQ(echo.parameters[1].smoothing_ms, 0.0);  // the engine glides feedback and mix itself
  EXPECT_EQ(echo.parameters[2].smoothing_ms, 0.0);
  EXPECT_EQ(echo.parameters[3].smoothing_ms, 5.0);
  EXPECT_EQ(compiled->layouts[4].processor.reverb, *DattorroReverb::layout(48000.0f));
  // The echo accounts for 24004 * 8 = 192032 bytes and the reverb for the rest; equalizer,
  // compressor and compensation add nothing to this chain.
  EXPECT_EQ(compiled->history_bytes, 24004u * 8 + DattorroReverb::history_bytes(48000.0f));
  for (const NodeLayout& layout : compiled->layouts) {
    EXPECT_EQ(layout.parameters.size(), compile::catalogue_for(layout.kind).size());
  }
}

TEST(CompileGraph, EveryKindCompiles) {
  for (std::size_t code = 1; code < kEffectKinds; ++code) {
    const auto kind_code = static_cast<EffectKindCode>(code);
    EffectKind kind = EffectKind::plain(kind_code);
    // Validation checks the echo capacity and the phaser stage count against a range, so these two
    // kinds need a value inside it.
    if (kind_code == EffectKindCode::echo) kind = EffectKind::echo(100.0f);
    if (kind_code == EffectKindCode::phaser) kind = EffectKind::phaser(4);
    const EffectDocument d{18, {node(0, EffectKind::plain(EffectKindCode::input)), node(7, kind, {{0, 1.0}})}, 7};
    auto compiled = compile::compile_graph(d, 48000.0f);
    EXPECT_TRUE(compiled.has_value()) << EffectKind::name(kind_code) << ": "
                                      << (compiled ? "" : message(compiled.error()));
  }
}

TEST(CompileGraph, SampleRateBounds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The finite rates lie 1 Hz outside the range; NaN and infinity need the finiteness rule.
  for (float rate : {7999.0f, 384001.0f, nan, std::numeric_limits<float>::infinity()}) {
    auto compiled = compile::compile_graph(EffectDocument::default_document(), rate);
    ASSERT_FALSE(compiled.has_value()) << rate;
    EXPECT_EQ(message(compiled.error()), "effect graph sample rate must be finite8..=384kHz");
  }
  for (float rate : {8000.0f, 384000.0f}) {
    EXPECT_TRUE(compile::compile_graph(chain(), rate).has_value()) << rate;
  }
}

TEST(CompileGraph, HistoryBudget) {
  // 15,360,032 bytes per 5000 ms echo at 384 kHz: four fit, five do not.
  for (std::size_t echoes : {4u, 5u}) {
    EffectDocument d{18, {node(0, EffectKind::plain(EffectKindCode::input))}, 0};
    // The output is node 0, so no echo feeds it, yet each one counts: four make 61,440,128 bytes,
    // five 76,800,160, against a budget of 67,108,864.
    for (std::uint32_t i = 1; i <= echoes; ++i) d.nodes.push_back(node(i, EffectKind::echo(5000.0f), {{0, 1.0}}));
    auto compiled = compile::compile_graph(d, 384000.0f);
    if (echoes == 4) {
      ASSERT_TRUE(compiled.has_value());
      EXPECT_EQ(compiled->history_bytes, 4u * 15'360'032u);
    } else {
      ASSERT_FALSE(compiled.has_value());
      EXPECT_EQ(message(compiled.error()), "effect graph exceeds its document/node/connection/history limit");
    }
  }
}

TEST(EstimateGraph, NodeHistoryBytes) {
  struct Case {
    EffectKind kind;
    float rate;
    std::uint64_t bytes;
  };
  // At 48000 Hz a 1 ms echo needs 48 + 4 = 52 frames of 8 bytes, 416 in all, and 0.1 ms costs the
  // same. At 8000 Hz the expected 128 bytes are 16 frames, more than 8 + 4.
  const Case cases[] = {
      {EffectKind::echo(1.0f), 48000.0f, 416},
      {EffectKind::echo(0.1f), 48000.0f, 416},
      {EffectKind::echo(1.0f), 8000.0f, 128},
      {EffectKind::echo(5000.0f), 384000.0f, 15'360'032},
      {EffectKind::plain(EffectKindCode::chorus), 48000.0f, 23104},
      {EffectKind::phaser(12), 48000.0f, 384},
      {EffectKind::plain(EffectKindCode::compressor), 48000.0f, 0},
      {EffectKind::plain(EffectKindCode::reverb), 48000.0f, DattorroReverb::history_bytes(48000.0f)},
  };
  for (const Case& c : cases) {
    const std::vector<EffectNodeSpec> nodes{node(0, c.kind)};
    auto bytes = storage::estimate_graph(nodes, c.rate, 0);
    ASSERT_TRUE(bytes.has_value()) << c.kind.name();
    EXPECT_EQ(*bytes, c.bytes) << c.kind.name() << " at " << c.rate;
  }
  // Called without validation, 13 stages surface as a storage layout error, not as the
  // invalid-graph text that validate_document gives.
  const std::vector<EffectNodeSpec> phaser13{node(0, EffectKind::phaser(13))};
  EXPECT_EQ(storage::estimate_graph(phaser13, 48000.0f, 0).error(),
            EffectGraphError(dsp::StorageLayoutError::InvalidShape));
  // The starting total (compensation storage) counts towards the limit.
  const std::vector<EffectNodeSpec> echo{node(0, EffectKind::echo(1.0f))};
  // The echo takes 416 bytes, so this total lands exactly on the limit and passes; one byte more
  // is refused.
  EXPECT_TRUE(storage::estimate_graph(echo, 48000.0f, kMaxHistoryBytes - 416).has_value());
  EXPECT_EQ(storage::estimate_graph(echo, 48000.0f, kMaxHistoryBytes - 415).error(), EffectGraphError::limit());
  // The rate is checked before any node, even without history.
  const std::vector<EffectNodeSpec> input{node(0, EffectKind::plain(EffectKindCode::input))};
  EXPECT_EQ(storage::estimate_graph(input, 4000.0f, 0).error(), EffectGraphError::sample_rate());
}

}  // namespace
}  // namespace qz::fx
