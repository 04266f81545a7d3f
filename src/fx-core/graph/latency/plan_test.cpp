/*
 * Checks the latency figures, the delays and the storage sizes of small effect graphs worked out
 * by hand. Most tests write a document, validate it and build its plan through one helper, then
 * compare whole plans. The overflow and ready-node tests skip documents and feed hand-made plans
 * and counts straight to the functions.
 */
#include "fx-core/graph/latency/plan.hpp"

#include <gtest/gtest.h>

namespace qz::fx {
namespace {

// Inputs default to none, which suits the input node; each connection is written as a source id
// and a gain.
EffectNodeSpec node(std::uint32_t id, EffectKind kind, std::vector<EffectConnection> inputs = {}) {
  return EffectNodeSpec{id, kind, {}, std::move(inputs)};
}
EffectKind plain(EffectKindCode code) { return EffectKind::plain(code); }
const EffectKind kInput = plain(EffectKindCode::input);
const EffectKind kGain = plain(EffectKindCode::gain);
const EffectKind kMixer = plain(EffectKindCode::mixer);

// The plan needs the order and the resolved connections that validation produces. A gtest ASSERT
// cannot be used in a function that returns a value, so a refused document is reported and an
// empty plan goes back to the test.
LatencyPlan plan_of(const EffectDocument& d) {
  auto graph = compile::validate_document(d);
  EXPECT_TRUE(graph.has_value()) << (graph ? "" : message(graph.error()));
  return graph ? LatencyPlan::build(d, *graph) : LatencyPlan{};
}

TEST(LatencyPlan, OwnLatencyOfEveryKind) {
  EXPECT_EQ(own_latency(plain(EffectKindCode::saturation)), 42u);
  EXPECT_EQ(own_latency(plain(EffectKindCode::harmonic_drive)), 42u);
  EXPECT_EQ(own_latency(plain(EffectKindCode::true_peak_limiter)), 384u);
  EXPECT_EQ(own_latency(EffectKind::expander(LookaheadMode::off)), 0u);
  EXPECT_EQ(own_latency(EffectKind::expander(LookaheadMode::short_)), 96u);
  EXPECT_EQ(own_latency(EffectKind::expander(LookaheadMode::medium)), 240u);
  EXPECT_EQ(own_latency(EffectKind::expander(LookaheadMode::long_)), 480u);
  std::size_t latent = 0;
  // Walks all kind codes, so a kind that gains or loses a latency changes the count even if no
  // line above names it.
  for (std::size_t code = 0; code < kEffectKinds; ++code) {
    if (own_latency(plain(static_cast<EffectKindCode>(code))) != 0) ++latent;
  }
  EXPECT_EQ(latent, 3u);  // saturation, harmonic drive, limiter; the expander only with lookahead
}

TEST(LatencyPlan, ZeroLatencyGraphsNeedNoCompensation) {
  // Parallel paths of different kinds, an expander without lookahead among them.
  const EffectDocument d{18,
                         {node(0, kInput), node(1, EffectKind::expander(LookaheadMode::off), {{0, 1.0}}),
                          node(2, kGain, {{0, 1.0}}), node(3, kMixer, {{1, 1.0}, {2, 1.0}})},
                         3};
  const LatencyPlan plan = plan_of(d);
  EXPECT_EQ(plan.total, 0u);
  // Four empty lists, one per node, and not an empty outer list.
  EXPECT_EQ(plan.compensation, (std::vector<std::vector<std::uint64_t>>(4)));
  EXPECT_EQ(LatencyPlan::compensation_storage(plan), dsp::StorageSize{});
}

TEST(LatencyPlan, DelaysTheEarlyInputsOfAMix) {
  // Input feeds a saturation and, in parallel, a gain; a mixer takes both.
  const EffectDocument d{5,
                         {node(0, kInput), node(1, plain(EffectKindCode::saturation), {{0, 1.0}}),
                          node(2, kGain, {{0, 1.0}}), node(3, kMixer, {{1, 1.0}, {2, 0.5}})},
                         3};
  const LatencyPlan plan = plan_of(d);
  // The saturation path arrives at 42 frames and the gain path at 0, so the mixer's second input
  // waits 42. The connection gains play no part.
  EXPECT_EQ(plan.compensation, (std::vector<std::vector<std::uint64_t>>{{}, {}, {}, {0, 42}}));
  EXPECT_EQ(plan.total, 42u);
  // The zero entry needs no ring: one allocation of 42 * 8 = 336 bytes is left.
  EXPECT_EQ(LatencyPlan::compensation_storage(plan), (dsp::StorageSize{42 * 8, 1}));
  // Two 24-byte records in one allocation and one ring of 336 bytes make 384 bytes in two
  // allocations.
  EXPECT_EQ(plan.node_storage(3, 24), (dsp::StorageSize{2 * 24 + 42 * 8, 2}));
  // The saturation causes the delay but has a single input, so it needs no compensation storage
  // itself.
  EXPECT_EQ(plan.node_storage(1, 24), dsp::StorageSize{});
}

TEST(LatencyPlan, FiguresOfSeriesAndParallelGraphs) {
  const EffectKind drive = plain(EffectKindCode::harmonic_drive);
  const EffectKind limiter = plain(EffectKindCode::true_peak_limiter);
  const EffectKind saturation = plain(EffectKindCode::saturation);
  // In series latencies add: 42 + 384 = 426. In parallel the difference counts: 384 - 42 = 342 for
  // the drive. In the two-stage case the first mixer holds back the short expander by 240 - 96 =
  // 144 and itself comes out at 240, so the direct input of the second mixer waits the full 240.
  const struct {
    const char* what;
    EffectDocument d;
    std::vector<std::vector<std::uint64_t>> compensation;
    std::uint64_t total;
  } cases[] = {
      {"long lookahead expander as output",
       {18, {node(0, kInput), node(1, EffectKind::expander(LookaheadMode::long_), {{0, 1.0}})}, 1},
       {{}, {}},
       480},
      {"limiter after saturation",
       {18, {node(0, kInput), node(1, saturation, {{0, 1.0}}), node(2, limiter, {{1, 1.0}})}, 2},
       {{}, {}, {}},
       426},
      {"drive and limiter into one mixer",
       {18,
        {node(0, kInput), node(1, drive, {{0, 1.0}}), node(2, limiter, {{0, 1.0}}),
         node(3, kMixer, {{1, 1.0}, {2, 1.0}})},
        3},
       {{}, {}, {}, {342, 0}},
       384},
      {"output on the zero-latency branch",
       {18, {node(0, kInput), node(1, limiter, {{0, 1.0}}), node(2, kGain, {{0, 1.0}})}, 2},
       {{}, {}, {}},
       0},
      {"two connections from one source each get an entry",
       {18, {node(0, kInput), node(1, saturation, {{0, 1.0}}), node(2, kMixer, {{0, 1.0}, {1, 1.0}, {0, -1.0}})}, 2},
       {{}, {}, {42, 0, 42}},
       42},
      {"compensated inputs of a later stage",
       {18,
        {node(0, kInput), node(1, EffectKind::expander(LookaheadMode::short_), {{0, 1.0}}),
         node(2, EffectKind::expander(LookaheadMode::medium), {{0, 1.0}}), node(3, kMixer, {{1, 1.0}, {2, 1.0}}),
         node(4, kMixer, {{3, 1.0}, {0, 1.0}})},
        4},
       {{}, {}, {}, {144, 0}, {0, 240}},
       240},
  };
  // The name of the case is printed with a failure, since the line number is the same for all of
  // them.
  for (const auto& c : cases) {
    const LatencyPlan plan = plan_of(c.d);
    EXPECT_EQ(plan.compensation, c.compensation) << c.what;
    EXPECT_EQ(plan.total, c.total) << c.what;
  }
}

TEST(LatencyPlan, StorageOverflowIsAStorageError) {
  LatencyPlan plan;
  // One frame below the limit is the largest total accepted.
  plan.compensation = {{}, {(std::uint64_t{1} << 60) - 1}};
  EXPECT_EQ(LatencyPlan::compensation_storage(plan), (dsp::StorageSize{((std::uint64_t{1} << 60) - 1) * 8, 1}));
  // A single further frame in another node reaches 2^60, which shows that the limit applies to the
  // plan as a whole and not to each node.
  plan.compensation.push_back({1});
  EXPECT_EQ(LatencyPlan::compensation_storage(plan),
            std::unexpected(EffectGraphError(dsp::StorageLayoutError::CapacityOverflow)));
  EXPECT_EQ(message(LatencyPlan::compensation_storage(plan).error()),
            "synthesis storage exceeds an addressable allocation layout");
  // The node's delay alone is within the limit, with rings of 2^63 - 8 bytes. One record of 2^63 +
  // 8 bytes brings the sum to exactly 2^64, one more than 64 bits can hold.
  EXPECT_EQ(plan.node_storage(1, (std::uint64_t{1} << 63) + 8),
            std::unexpected(EffectGraphError(dsp::StorageLayoutError::CapacityOverflow)));
}

TEST(LatencyPlan, ReadyNodesComeInIdOrder) {
  // Id 2 sits at position 1, whose count is 1, so it is left out. Reading the counts by rank in
  // the map would wrongly take it, as the first count is 0.
  const std::map<std::uint32_t, std::size_t> positions = {{2, 1}, {5, 0}, {9, 2}, {11, 3}};
  const std::size_t remaining[] = {0, 1, 0, 0};
  EXPECT_EQ(collect_ready_nodes(positions, remaining), (std::vector<ReadyNode>{{5, 0}, {9, 2}, {11, 3}}));
  // With no node ready the result is empty, not an error.
  const std::size_t none[] = {1, 1, 2, 1};
  EXPECT_TRUE(collect_ready_nodes(positions, none).empty());
}

}  // namespace
}  // namespace qz::fx
