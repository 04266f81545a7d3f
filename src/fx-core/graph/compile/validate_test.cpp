/*
 * Runs validate_document on small hand-built documents and compares the display text of the error,
 * or the resolved graph itself. The helpers node, input, gain and document build the graphs, and
 * check reduces a result to a string, empty for a pass, so the tables can list a document beside
 * its expected text. The tests go from single rules to documents that break several at once, and
 * end with the processing order and the resolved positions. Because whole texts are compared,
 * changing the wording of an error breaks these tests as surely as changing a rule.
 */
#include "fx-core/graph/compile/validate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace qz::fx::compile {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The inputs come before the parameters, the reverse of the order in EffectNodeSpec, so a plain
// connected node needs no empty map.
EffectNodeSpec node(std::uint32_t id, EffectKind kind, std::vector<EffectConnection> inputs = {},
                    std::map<ParameterName, double> parameters = {}) {
  return EffectNodeSpec{id, kind, std::move(parameters), std::move(inputs)};
}
EffectNodeSpec input(std::uint32_t id) { return node(id, EffectKind::plain(EffectKindCode::input)); }
EffectNodeSpec gain(std::uint32_t id, std::vector<EffectConnection> inputs) {
  return node(id, EffectKind::plain(EffectKindCode::gain), std::move(inputs));
}

// The default schema is the newest accepted one, so version checks stay out of the way unless a
// test passes an older version.
EffectDocument document(std::vector<EffectNodeSpec> nodes, std::uint32_t output, std::uint32_t schema = 18) {
  return EffectDocument{schema, std::move(nodes), output};
}

// The display text of the validation result, "" when it passes.
std::string check(const EffectDocument& d) {
  auto graph = validate_document(d);
  return graph ? std::string() : message(graph.error());
}

const std::string kSchema = "unsupported effect graph schema";
const std::string kLimit = "effect graph exceeds its document/node/connection/history limit";
// Adds the prefix shared by all rule violations; schema and limit errors have their own fixed
// texts above.
std::string invalid(const char* text) { return std::string("invalid effect graph: ") + text; }

// A chain input(0) -> gain(1) -> ... -> gain(n - 1).
std::vector<EffectNodeSpec> chain(std::size_t n) {
  // Without this return the list would still hold the input node, and the case of an empty
  // document could not be built.
  if (n == 0) return {};
  std::vector<EffectNodeSpec> nodes{input(0)};
  // Each node is fed by the one before it, so 65 nodes have only 64 connections and a limit error
  // can come only from the node count.
  for (std::uint32_t i = 1; i < n; ++i) nodes.push_back(gain(i, {{i - 1, 1.0}}));
  return nodes;
}

TEST(ValidateDocument, SchemaVersionsAndNodeCounts) {
  // Versions 3 and 5 pass on either side of the refused 4, and 0 and 19 lie just outside the
  // range. The counts 0 and 65 fail where 1 and 64 pass.
  const struct {
    std::uint32_t schema;
    std::size_t nodes;
    std::string result;
  } cases[] = {
      {0, 1, kSchema}, {1, 1, ""},       {3, 1, ""},     {4, 1, kSchema}, {5, 1, ""},
      {18, 1, ""},     {19, 1, kSchema}, {1, 0, kLimit}, {1, 64, ""},     {1, 65, kLimit},
  };
  // Output 0 names the input node, which exists at every length but zero; the gains behind it are
  // then dead ends, which validation allows.
  for (const auto& c : cases) {
    EXPECT_EQ(check(document(chain(c.nodes), 0, c.schema)), c.result) << c.schema << " " << c.nodes;
  }
}

TEST(ValidateDocument, NodesNeedTheSchemaOfTheirKindAndParameters) {
  // Puts the tested node behind the input and makes it the output, so the rest of the graph is
  // valid and the result depends on kind, parameters and schema.
  const auto with = [](EffectKind kind, std::map<ParameterName, double> parameters, std::uint32_t schema) {
    return check(document({input(0), node(1, kind, {{0, 1.0}}, std::move(parameters))}, 1, schema));
  };
  const EffectKind echo = EffectKind::echo(500.0f);
  const EffectKind width = EffectKind::plain(EffectKindCode::stereo_width);
  // The echo itself is accepted at version 1, as the mix case shows; it is the width parameter
  // that raises the version the node needs. Version 4 would fail for any document, so 3 and 5 are
  // the nearest useful neighbours.
  EXPECT_EQ(with(echo, {{ParameterName::width, 1.0}}, 3), kSchema);
  EXPECT_EQ(with(echo, {{ParameterName::width, 1.0}}, 5), "");
  EXPECT_EQ(with(echo, {{ParameterName::mix, 0.5}}, 1), "");
  EXPECT_EQ(with(width, {{ParameterName::width, 1.0}}, 1), kSchema);
  EXPECT_EQ(with(width, {{ParameterName::width, 1.0}}, 2), "");
  // The same node passes at version 2 with width alone, and image_monitor lifts the requirement to
  // 18: the highest need among kind and parameters decides.
  EXPECT_EQ(with(width, {{ParameterName::width, 1.0}, {ParameterName::image_monitor, 1.0}}, 17), kSchema);
  EXPECT_EQ(with(width, {{ParameterName::width, 1.0}, {ParameterName::image_monitor, 1.0}}, 18), "");
  EXPECT_EQ(with(EffectKind::plain(EffectKindCode::envelope_filter), {}, 16), kSchema);
  EXPECT_EQ(with(EffectKind::plain(EffectKindCode::envelope_filter), {}, 17), "");
  // Every kind is admitted from its first version on, 4 aside.
  for (std::size_t code = 1; code < kEffectKinds; ++code) {
    const auto c = static_cast<EffectKindCode>(code);
    EffectKind kind = EffectKind::plain(c);
    if (c == EffectKindCode::echo) kind = EffectKind::echo(100.0f);
    if (c == EffectKindCode::phaser) kind = EffectKind::phaser(2);
    const std::uint32_t first = EffectKind::first_schema_version(c);
    EXPECT_EQ(with(kind, {}, first), "") << kind.name();
    // A kind from version 1 has no earlier version to try, as 0 is refused for every document.
    if (first > 1) {
      // For a kind that starts at 5 the version before is 4, which fails whatever the nodes are
      // and would prove nothing, so 3 is used instead.
      EXPECT_EQ(with(kind, {}, first - 1 == 4 ? 3 : first - 1), kSchema) << kind.name();
    }
  }
}

TEST(ValidateDocument, ConfigurationsAndParametersStayInTheirDomains) {
  // The tested node has a valid connection and is the output, so its configuration and parameters
  // alone decide the result.
  const auto one = [](EffectKind kind, std::map<ParameterName, double> parameters = {}) {
    return check(document({input(0), node(1, kind, {{0, 1.0}}, std::move(parameters))}, 1));
  };
  const std::string capacity = invalid("echo capacity must be1..=5000ms");
  const std::string stages = invalid("phaser stages must be 2..=12");
  const std::string foreign = invalid("parameter does not belong to node");
  const std::string outside = invalid("physical parameter outside domain");
  const EffectKind mixer = EffectKind::plain(EffectKindCode::mixer);
  const EffectKind stereo_phaser = EffectKind::plain(EffectKindCode::stereo_phaser);
  // The limits are tried at the exact bound and at the next value beyond it: std::nextafter gives
  // the smallest float above 5000 and the smallest double above 4. The two delay rows use the same
  // 250 ms and differ only in the echo capacity, which sets the upper end of that parameter's
  // domain. The equalizer rows do likewise with the mode, as gain_db belongs to peak but not to
  // lowpass.
  const struct {
    const char* what;
    std::string got;
    std::string expected;
  } cases[] = {
      {"echo 1", one(EffectKind::echo(1.0f)), ""},
      {"echo 5000", one(EffectKind::echo(5000.0f)), ""},
      {"echo 0.5", one(EffectKind::echo(0.5f)), capacity},
      {"echo above 5000", one(EffectKind::echo(std::nextafter(5000.0f, 6000.0f))), capacity},
      {"echo NaN", one(EffectKind::echo(std::numeric_limits<float>::quiet_NaN())), capacity},
      {"echo infinite", one(EffectKind::echo(std::numeric_limits<float>::infinity())), capacity},
      {"phaser 1", one(EffectKind::phaser(1)), stages},
      {"phaser 2", one(EffectKind::phaser(2)), ""},
      {"phaser 12", one(EffectKind::phaser(12)), ""},
      {"phaser 13", one(EffectKind::phaser(13)), stages},
      {"mixer level", one(mixer, {{ParameterName::level, 2.0}}), ""},
      {"mixer pan", one(mixer, {{ParameterName::pan, 0.0}}), foreign},
      {"lowpass gain", one(EffectKind::equalizer(EqMode::lowpass), {{ParameterName::gain_db, 0.0}}), foreign},
      {"peak gain", one(EffectKind::equalizer(EqMode::peak), {{ParameterName::gain_db, 0.0}}), ""},
      {"level at minimum", one(mixer, {{ParameterName::level, 0.0}}), ""},
      {"level at maximum", one(mixer, {{ParameterName::level, 4.0}}), ""},
      {"level above", one(mixer, {{ParameterName::level, std::nextafter(4.0, 5.0)}}), outside},
      {"level below", one(mixer, {{ParameterName::level, -0.0001}}), outside},
      {"level NaN", one(mixer, {{ParameterName::level, kNaN}}), outside},
      {"stages 1.5", one(stereo_phaser, {{ParameterName::phaser_stages, 1.5}}), outside},
      {"stages 3", one(stereo_phaser, {{ParameterName::phaser_stages, 3.0}}), ""},
      {"delay 250 in 200", one(EffectKind::echo(200.0f), {{ParameterName::delay_ms, 250.0}}), outside},
      {"delay 250 in 5000", one(EffectKind::echo(5000.0f), {{ParameterName::delay_ms, 250.0}}), ""},
      // Names are visited in name order: level (0) is found outside before pan (1) is found foreign.
      {"name order", one(mixer, {{ParameterName::pan, 0.0}, {ParameterName::level, 9.0}}), outside},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  // Built by hand because the lambda above would add a second input node and connect it; here the
  // input node itself carries the parameter.
  EXPECT_EQ(check(document({node(0, EffectKind::plain(EffectKindCode::input), {}, {{ParameterName::level, 1.0}})}, 0)),
            foreign);
}

TEST(ValidateDocument, InputsConnectionsAndOutput) {
  // Neither list reaches 256 alone. Two of 128 make exactly 256 and pass, while 128 + 129 = 257
  // fails, which shows that the limit covers the whole document and counts repeated connections.
  std::vector<EffectConnection> many(128, EffectConnection{0, 1.0});
  std::vector<EffectConnection> one_more(129, EffectConnection{0, 1.0});
  // The gain 4.0000001 is kept as a double; rounded to float it would become 4 and pass. The row
  // with a NaN gain and the unknown source 7 shows that the gain is checked first. In the two-node
  // loop, node 0 lowers the count of node 1 from 2 to 1 and nothing lowers it further, so the
  // order stops after one node.
  const struct {
    const char* what;
    EffectDocument d;
    std::string expected;
  } cases[] = {
      {"256 connections", document({input(0), gain(1, many), gain(2, many)}, 2), ""},
      {"257 connections", document({input(0), gain(1, many), gain(2, one_more)}, 2), kLimit},
      {"fed input", document({input(0), node(1, EffectKind::plain(EffectKindCode::input), {{0, 1.0}})}, 0),
       invalid("input node cannot receive connections")},
      {"two inputs", document({input(0), input(1)}, 0), invalid("graph requires exactly one stereo input")},
      {"no input", document({gain(0, {})}, 0), invalid("graph requires exactly one stereo input")},
      {"unknown output", document({input(0)}, 1), invalid("unknown output identity")},
      {"gain 4", document({input(0), gain(1, {{0, 4.0}, {0, -4.0}})}, 1), ""},
      {"gain above 4", document({input(0), gain(1, {{0, 4.0000001}})}, 1), invalid("connection gain outside-4..=4")},
      {"gain NaN, unknown source", document({input(0), gain(1, {{7, kNaN}})}, 1),
       invalid("connection gain outside-4..=4")},
      {"unknown source", document({input(0), gain(1, {{7, 1.0}})}, 1), invalid("unknown connection source")},
      {"two-node loop", document({input(0), gain(1, {{0, 1.0}, {2, 1.0}}), gain(2, {{1, 1.0}})}, 2),
       invalid("graph contains a cycle")},
      {"self loop", document({input(0), gain(1, {{1, 1.0}})}, 1), invalid("graph contains a cycle")},
      {"duplicate id", document({input(0), gain(0, {})}, 0), invalid("duplicate node identity")},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.d), c.expected) << c.what;
}

// Where a document breaks several rules, the first in the fixed order wins.
TEST(ValidateDocument, RefusalsComeInTheirFixedOrder) {
  // All 257 connections sit on one node, so that node alone goes over the limit wherever it stands
  // in the list.
  std::vector<EffectConnection> many(257, EffectConnection{0, 1.0});
  // A capacity of 0 ms is below the minimum of 1 ms, which makes this a ready configuration error
  // to combine with others.
  const EffectKind bad_echo = EffectKind::echo(0.0f);
  // A row pairs an earlier failure with a later one, and the expected text belongs to the earlier.
  // Two input nodes lose to the connection limit because the limit is tested during the node pass
  // and the input count after it. Within one connection the gain comes before the source, but an
  // unknown source in node 1 still comes before a bad gain in node 2, since connections are taken
  // node by node.
  const struct {
    const char* what;
    EffectDocument d;
    std::string expected;
  } cases[] = {
      {"schema before node count", document({}, 0, 4), kSchema},
      {"node count before node checks", document({}, 0), kLimit},
      {"node schema before duplicate id",
       document({input(0), node(0, EffectKind::plain(EffectKindCode::octave_synth))}, 0, 13), kSchema},
      {"duplicate id before configuration", document({input(0), node(0, bad_echo)}, 0),
       invalid("duplicate node identity")},
      {"configuration before parameters", document({input(0), node(1, bad_echo, {}, {{ParameterName::pan, 0.0}})}, 0),
       invalid("echo capacity must be1..=5000ms")},
      {"parameters before inputs",
       document({node(0, EffectKind::plain(EffectKindCode::input), {{9, 1.0}}, {{ParameterName::mix, 0.0}})}, 0),
       invalid("parameter does not belong to node")},
      {"earlier node first", document({input(0), gain(1, {{0, 9.0}}), node(1, bad_echo)}, 0),
       invalid("duplicate node identity")},
      {"connection limit before one input", document({input(0), input(1), gain(2, many)}, 2), kLimit},
      {"connection limit counted per node", document({gain(2, many), input(0), input(1)}, 2), kLimit},
      {"one input before output", document({input(0), input(1)}, 9),
       invalid("graph requires exactly one stereo input")},
      {"output before gains", document({input(0), gain(1, {{0, 9.0}})}, 9), invalid("unknown output identity")},
      {"connections node by node", document({input(0), gain(1, {{5, 1.0}}), gain(2, {{0, 9.0}})}, 0),
       invalid("unknown connection source")},
      {"sources before the cycle", document({input(0), gain(1, {{1, 1.0}}), gain(2, {{5, 1.0}})}, 0),
       invalid("unknown connection source")},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.d), c.expected) << c.what;
}

// Translates the positions in the order back to ids, so the expected lists do not depend on where
// a node stands in the document. A refused document records a failure and yields an empty list.
std::vector<std::uint32_t> order_ids(const EffectDocument& d) {
  auto graph = validate_document(d);
  EXPECT_TRUE(graph.has_value()) << (graph ? "" : message(graph.error()));
  std::vector<std::uint32_t> ids;
  if (graph) {
    for (std::size_t i : graph->order) ids.push_back(d.nodes[i].id);
  }
  return ids;
}

// The last graph tells a sorted ready set from a plain queue. After 10 the set holds 1 and 20;
// serving 1 adds 5, which then goes before 20 although 20 was ready earlier. In the graph with the
// doubled connection, both entries of node 8 are served in the pass for node 0, so 3 and 8 become
// ready together and 3 goes first by id.
TEST(ValidateDocument, OrdersByKahnWithTheSmallestReadyIdFirst) {
  // Nodes 2 and 9 both fed only by the input 5: ids decide, not document order.
  EXPECT_EQ(order_ids(document({gain(9, {{5, 1.0}}), input(5), gain(2, {{5, 1.0}})}, 9)),
            (std::vector<std::uint32_t>{5, 2, 9}));
  // The same graph with its nodes listed differently must give the same ids, although the
  // positions behind them have changed.
  EXPECT_EQ(order_ids(document({input(5), gain(2, {{5, 1.0}}), gain(9, {{5, 1.0}})}, 9)),
            (std::vector<std::uint32_t>{5, 2, 9}));
  // A node without inputs is ready from the start and goes by its id.
  EXPECT_EQ(order_ids(document({input(4), gain(1, {}), gain(3, {{4, 1.0}}), gain(2, {{3, 1.0}, {1, 1.0}})}, 2)),
            (std::vector<std::uint32_t>{1, 4, 3, 2}));
  // Two connections from one source count twice: node 8 waits for both.
  EXPECT_EQ(order_ids(document({input(0), gain(8, {{0, 1.0}, {0, 0.5}}), gain(7, {{8, 1.0}}), gain(3, {{0, 1.0}})}, 7)),
            (std::vector<std::uint32_t>{0, 3, 8, 7}));
  // Later-ready nodes queue by id with the ones already waiting.
  EXPECT_EQ(order_ids(document({input(10), gain(1, {{10, 1.0}}), gain(20, {{10, 1.0}}), gain(5, {{1, 1.0}})}, 5)),
            (std::vector<std::uint32_t>{10, 1, 5, 20}));
}

TEST(ValidateDocument, ResolvesConnectionsToPositions) {
  // The ids 9, 5 and 2 stand at positions 0, 1 and 2, so an id left unresolved would show up for 9
  // and 5; only id 2 equals its position.
  const EffectDocument d = document({gain(9, {{5, 0.5}, {2, -1.0}}), input(5), gain(2, {{5, 1.0}, {5, 1.0}})}, 9);
  auto graph = validate_document(d);
  ASSERT_TRUE(graph.has_value());
  EXPECT_EQ(graph->output, 0u);
  // Position 1 is the input; it frees position 2 by serving both of its entries, and only then
  // does position 0 have all its sources.
  EXPECT_EQ(graph->order, (std::vector<std::size_t>{1, 2, 0}));
  // The input keeps an empty list, so the outer vector can be indexed by position. The two equal
  // connections of the last node stay separate and are not merged into one.
  EXPECT_EQ(graph->connections,
            (std::vector<std::vector<ResolvedConnection>>{{{1, 0.5}, {2, -1.0}}, {}, {{1, 1.0}, {1, 1.0}}}));
}

}  // namespace
}  // namespace qz::fx::compile
