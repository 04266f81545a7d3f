// Wiring, macro binding and the size tally, through the compiler entry.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "synth-core/modular/compile/compile.hpp"

namespace qz::synth {
namespace {

// A complete JSON object, which json() splices in as it stands after the "voice" key.
constexpr std::string_view kVoice = R"({"envelope":[5,150,0.7,250],"velocity_amount":1,"gain":0.5})";

// A schema-46 patch made by hand: the Output is node 5 and, unless the
// nodes say otherwise, an oscillator 2 feeds it.
struct P {
  // Text of the array's elements without the brackets, which json() adds. Tests replace it or
  // append to it, and an appended element must bring its own leading comma.
  std::string nodes = R"({"id":5,"kind":{"type":"output"}},{"id":2,"kind":{"type":"oscillator","waveform":"saw"}})";
  // A cable reads [[from node, port], [to node, port], scale, offset], so this joins output 0 of
  // node 2 to input 0 of node 5 with scale 1 and offset 0.
  std::string cables = "[[2,0],[5,0],1,0]";
  std::string modulations;
  std::string macros;
  std::string extra;
  // Joins the fields as text with no checks, so a test can also describe patches that must be
  // refused. The output key is fixed at 5, so a replaced node list has to keep its Output under
  // that id.
  std::string json() const {
    return R"({"schema_version":46,"name":"p","nodes":[)" + nodes + R"(],"cables":[)" + cables +
           R"(],"modulations":[)" + modulations + R"(],"output":5,"voice":)" + std::string(kVoice) + R"(,"macros":[)" +
           macros + "]" + extra + "}";
  }
};

// The text goes through the JSON reader first, so only faults that the reader lets pass can show
// up here as wiring or macro errors. The others are tested on patches altered in code.
std::string outcome(const P& p) {
  auto program = compile::compile_json_without_budget(p.json());
  return program ? "ok" : message(program.error());
}

// Returns the program by value; callers keep it in a local for as long as they hold references
// into its record.
Program compiled(const P& p) {
  auto program = compile::compile_json_without_budget(p.json());
  EXPECT_TRUE(program) << message(program.error());
  return std::move(program.value());
}

// Scale and offset are text, so they appear in the JSON exactly as given. The source is an output
// port but the target is a named parameter, since a route ends at a parameter and not at an input.
std::string modulation(std::uint32_t from, int port, std::uint32_t node, std::string_view parameter,
                       std::string_view scale = "1", std::string_view offset = "0") {
  return R"({"from":{"node":)" + std::to_string(from) + R"(,"port":)" + std::to_string(port) +
         R"(},"target":{"node":)" + std::to_string(node) + R"(,"parameter":")" + std::string(parameter) +
         R"("},"scale":)" + std::string(scale) + R"(,"offset":)" + std::string(offset) + "}";
}

// An empty routes text gives a macro with an empty route list, which is legal.
std::string macro(std::uint32_t id, std::string_view routes, std::string_view name = "m",
                  std::string_view value = "0.5") {
  return R"({"id":)" + std::to_string(id) + R"(,"name":")" + std::string(name) + R"(","value":)" + std::string(value) +
         R"(,"routes":[)" + std::string(routes) + "]}";
}

// Unlike a modulation, a macro route has neither a source nor an offset, only a target and a
// depth.
std::string route(std::uint32_t node, std::string_view parameter, std::string_view depth = "0.5") {
  return R"({"target":{"node":)" + std::to_string(node) + R"(,"parameter":")" + std::string(parameter) +
         R"("},"depth":)" + std::string(depth) + "}";
}

// The comma goes before each item but the first: "a" three times gives "a,a,a", and zero times
// gives an empty string.
std::string repeated(const std::string& item, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + item;
  return out;
}

// Starts with a comma because it is appended to a node list that already has elements.
constexpr std::string_view kLfo = R"(,{"id":3,"kind":{"type":"lfo","shape":"triangle"}})";
constexpr std::string_view kDelay = R"(,{"id":7,"kind":{"type":"unit_delay"}})";

TEST(Wiring, RefusalsInPassOrder) {
  const std::string osc_lfo = P{}.nodes + std::string(kLfo);
  struct Case {
    std::string nodes, cables, modulations, text;
  };
  const std::string refused = "invalid modular patch: ";
  // In the first case both ends of the second cable are missing, 9 and 8, and the text names 9:
  // the source is looked up before the target.
  const std::vector<Case> cases = {
      {P{}.nodes, "[[2,0],[5,0],1,0],[[9,0],[8,0],1,0]", "", refused + "missing node 9"},
      {P{}.nodes, "[[2,0],[8,0],1,0]", "", refused + "missing node 8"},
      {P{}.nodes, "[[2,1],[5,0],1,0]", "",
       refused + "invalid cable port: Cable { from: Endpoint { node: 2, port: 1 }, to: Endpoint { node: 5, port: 0 }, "
                 "scale: Binary32(1.0), offset: Binary32(0.0) }"},
      {P{}.nodes, "[[2,0],[5,2],1,0]", "",
       refused + "invalid cable port: Cable { from: Endpoint { node: 2, port: 0 }, to: Endpoint { node: 5, port: 2 }, "
                 "scale: Binary32(1.0), offset: Binary32(0.0) }"},
      // The route limit comes before any route is looked at.
      {osc_lfo, P{}.cables, repeated(modulation(99, 0, 2, "level"), 2049),
       refused + "at most 2048 parameter modulation routes"},
      {osc_lfo, P{}.cables, modulation(99, 0, 2, "level"), refused + "unknown parameter modulation node"},
      {osc_lfo, P{}.cables, modulation(3, 0, 99, "level"), refused + "unknown parameter modulation node"},
      {osc_lfo, P{}.cables, modulation(3, 1, 2, "level"), refused + "unknown parameter modulation source port"},
      {osc_lfo, P{}.cables, modulation(3, 0, 2, "cutoff"), refused + "unknown parameter modulation target"},
      {osc_lfo, P{}.cables, modulation(3, 0, 2, "retrigger"),
       refused + "parameter modulation requires a continuous, non-latched target"},
      {osc_lfo, P{}.cables, modulation(3, 0, 2, "phase"),
       refused + "parameter modulation requires a continuous, non-latched target"},
      // Feedback: a node into itself; a cable one way and a route back.
      {P{}.nodes, "[[2,0],[5,0],1,0],[[5,0],[5,1],1,0]", "",
       refused + "zero-delay feedback; insert UnitDelay in every feedback cycle"},
      {osc_lfo, "[[2,0],[5,0],1,0],[[3,0],[2,0],1,0]", modulation(2, 0, 3, "rate"),
       refused + "zero-delay feedback; insert UnitDelay in every feedback cycle"},
  };
  for (const Case& c : cases) {
    P p;
    p.nodes = c.nodes;
    p.cables = c.cables;
    p.modulations = c.modulations;
    // One case carries 2049 routes, so a failure prints just the start of the modulation text.
    EXPECT_EQ(outcome(p), c.text) << c.cables << " " << c.modulations.substr(0, 120);
  }
  // A scale of exactly 1000000 and 2048 routes pass.
  P edge;
  edge.nodes = osc_lfo;
  // The range includes both of its ends, so the offset of -1000000 is accepted as well.
  edge.cables = "[[2,0],[5,0],1000000,-1000000]";
  // The 2048 routes are identical, so repeats are legal and each one counts towards the limit.
  edge.modulations = repeated(modulation(3, 0, 2, "level"), 2048);
  EXPECT_EQ(outcome(edge), "ok");
}

// The patch reader refuses unbounded mappings already; the pass checks
// them again for a patch built in code.
std::string wired(const Patch& patch) {
  // Calls the two steps directly, without the reader or the admission pass. The laws must be
  // assembled first and are moved into the binding, so they must not be used after it.
  auto laws = node_laws::assemble(patch);
  if (!laws) return message(laws.error());
  auto graph = wiring::bind_modulation(patch, std::move(*laws));
  return graph ? "ok" : message(graph.error());
}

TEST(Wiring, UnboundedMappingsAreRefusedByThePass) {
  P p;
  p.nodes += kLfo;
  p.modulations = modulation(3, 0, 2, "level");
  // The patch is read while its mappings are still valid. Each case then puts its number into a
  // copy, where the reader no longer sees it.
  const Patch base = Patch::from_json(p.json()).value();
  const std::string cable = "invalid modular patch: cable scale/offset must be finite and within +/-1000000";
  const std::string route = "invalid modular patch: parameter modulation mapping must be finite and within +/-1000000";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The next double above the limit. It needs binary64: near one million, binary32 values lie
  // 0.0625 apart, so as a float it would round back to 1000000 and pass.
  const double above = std::nextafter(1e6, 2e6);
  struct Case {
    void (*change)(Patch&, double);
    double value;
    std::string text;
  };
  // NaN has cases of its own because an ordered comparison with it is false: a test written as
  // "greater than 1000000" would let it through, so the pass must also require a finite number.
  const std::vector<Case> cases = {
      {[](Patch& q, double v) { q.cables[0].scale = MappingScalar::binary64(v); }, 1e6, "ok"},
      {[](Patch& q, double v) { q.cables[0].scale = MappingScalar::binary64(v); }, above, cable},
      {[](Patch& q, double v) { q.cables[0].scale = MappingScalar::binary64(-v); }, above, cable},
      {[](Patch& q, double v) { q.cables[0].offset = MappingScalar::binary32(static_cast<float>(v)); }, nan, cable},
      {[](Patch& q, double v) { q.modulations[0].scale = MappingScalar::binary64(v); }, -1e6, "ok"},
      {[](Patch& q, double v) { q.modulations[0].scale = MappingScalar::binary64(v); }, above, route},
      {[](Patch& q, double v) { q.modulations[0].offset = MappingScalar::binary64(v); }, nan, route},
  };
  for (const Case& c : cases) {
    Patch q = base;
    c.change(q, c.value);
    EXPECT_EQ(wired(q), c.text) << c.value;
  }
}

// Evaluation orders: cycles through a UnitDelay pass, ties go to the lowest
// id, and the UnitDelays are listed apart. Node ids: 2 oscillator, 3 LFO,
// 5 Output, 7 UnitDelay, 9 mixer.
TEST(Wiring, EvaluationOrdersAndTies) {
  const std::string all = P{}.nodes + std::string(kLfo) + std::string(kDelay) + R"(,{"id":9,"kind":{"type":"mixer"}})";
  struct Case {
    std::string cables, modulations;
    // A UnitDelay appears in delays alone, so order holds four of the five nodes.
    std::vector<std::uint32_t> order, delays;  // node ids
  };
  // A cable into a UnitDelay does not hold the delay back, but the delay's output does hold back
  // its readers. In the fourth case 2 waits for 7, so at first only 3 and 7 are ready. The order
  // runs 3, 7, 2, and once 2 is placed 5 and 9 follow by id. Taking 7 out into its own list leaves
  // 3, 2, 5, 9.
  const std::vector<Case> cases = {
      // Independent nodes in ascending id.
      {"[[2,0],[5,0],1,0]", "", {2, 3, 5, 9}, {7}},
      // The mixer comes before the oscillator it modulates.
      {"[[2,0],[5,0],1,0]", modulation(9, 0, 2, "level"), {3, 9, 2, 5}, {7}},
      // A loop mixer -> delay -> mixer passes; the delay goes first, being ready.
      {"[[2,0],[9,0],1,0],[[9,0],[7,0],1,0],[[7,0],[9,1],1,0],[[9,0],[5,0],1,0]", "", {2, 3, 9, 5}, {7}},
      // A loop through a route into the delay's input side passes too.
      {"[[9,0],[7,0],1,0],[[7,0],[2,0],1,0],[[2,0],[9,0],1,0],[[2,0],[5,0],1,0]", "", {3, 2, 5, 9}, {7}},
      // The LFO feeds the delay, which is placed at once (in-degree 0).
      {"[[3,0],[7,0],1,0],[[7,0],[9,0],1,0],[[9,0],[5,0],1,0]", "", {2, 3, 9, 5}, {7}},
  };
  for (const Case& c : cases) {
    P p;
    p.nodes = all;
    p.cables = c.cables;
    p.modulations = c.modulations;
    const Program program = compiled(p);
    const ProgramRecord& r = program.record();
    std::vector<std::uint32_t> order, delays;
    // The record stores positions in the node array, which is sorted by id: 2, 3, 5, 7 and 9 sit
    // at positions 0 to 4. They are turned back into ids for the comparison.
    for (auto position : r.evaluation) order.push_back(r.nodes.nodes[position].id);
    for (auto position : r.unit_delays) delays.push_back(r.nodes.nodes[position].id);
    EXPECT_EQ(order, c.order) << c.cables;
    EXPECT_EQ(delays, c.delays) << c.cables;
  }
  // A route from a node's output to its own parameter is a cycle.
  P self;
  self.nodes = all;
  self.modulations = modulation(3, 0, 3, "rate");
  EXPECT_EQ(outcome(self), "invalid modular patch: zero-delay feedback; insert UnitDelay in every feedback cycle");
}

// Floating-point addition can give a different result in a different order, so a fixed order of
// sources keeps the sum independent of how the patch lists its cables.
TEST(Wiring, SourcesAreSummedInSortedOrderWhateverTheirListOrder) {
  P forward, backward;
  const std::string lfo = P{}.nodes + std::string(kLfo);
  forward.nodes = backward.nodes = lfo;
  // Two cables join the same output to the same input with scales 0.5 and 0.25. They stay two
  // sources and are not merged into one of 0.75.
  forward.cables = "[[2,0],[5,0],0.5,0],[[3,0],[5,0],1,0],[[2,0],[5,0],0.25,0]";
  backward.cables = "[[3,0],[5,0],1,0],[[2,0],[5,0],0.25,0],[[2,0],[5,0],0.5,0]";
  const Program a = compiled(forward), b = compiled(backward);
  const auto& sources = a.record().nodes.nodes[2].inputs[0].sources;  // node 5 is at position 2
  ASSERT_EQ(sources.size(), 3u);
  // The cables leave port 0, so the first output of each node is the signal they read.
  const std::uint64_t osc = a.record().nodes.nodes[0].first_output, lfo_signal = a.record().nodes.nodes[1].first_output;
  EXPECT_EQ(sources[0], (BoundSource{MappingScalar::binary32(0.25f), MappingScalar::binary32(0), osc}));
  EXPECT_EQ(sources[1], (BoundSource{MappingScalar::binary32(0.5f), MappingScalar::binary32(0), osc}));
  EXPECT_EQ(sources[2].signal, lfo_signal);
  // Positions 0 to 2 are nodes 2, 3 and 5; the inputs of each must match, not just the Output's.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(a.record().nodes.nodes[i].inputs, b.record().nodes.nodes[i].inputs);
}

// A plan stores each distinct sum of routes once, as an expression, and points every target
// parameter at one of them by index.
TEST(Wiring, ModulationPlansShareExpressionsAndGroupRuns) {
  const std::string lfo = P{}.nodes + std::string(kLfo) + R"(,{"id":4,"kind":{"type":"lfo","shape":"sine"}})";
  P p;
  p.nodes = lfo;
  // Two routes to "level" sum; the same source and mapping to "fine" and
  // "coarse" share one expression.
  p.modulations = modulation(4, 0, 2, "level", "2") + "," + modulation(3, 0, 2, "level", "1") + "," +
                  modulation(3, 0, 2, "fine") + "," + modulation(3, 0, 2, "coarse");
  const Program program = compiled(p);
  // Nodes are ordered by id: the oscillator is at 0, LFO 3 at 1 and LFO 4 at 2, although the text
  // lists the Output first.
  const ExecutableNode& osc = program.record().nodes.nodes[0];
  const std::uint64_t s3 = program.record().nodes.nodes[1].first_output;
  const std::uint64_t s4 = program.record().nodes.nodes[2].first_output;
  const ModulationTerm one{MappingScalar::binary32(1), MappingScalar::binary32(0), s3};
  const ModulationTerm two{MappingScalar::binary32(2), MappingScalar::binary32(0), s4};
  // Four routes give three targets and two expressions. Ratio, coarse, fine and level are the
  // oscillator's parameters 0 to 3, so coarse and fine (1 and 2) point at expression 0 and level
  // (3) at expression 1. The terms for level come out as LFO 3, then LFO 4, although the patch
  // lists LFO 4 first.
  const ModulationPlans expected{
      {ModulationExpression{{one}}, ModulationExpression{{one, two}}}, {{1, 0}, {2, 0}, {3, 1}}, {}, false};
  EXPECT_EQ(osc.modulation, expected);

  // Three consecutive targets stay dense; four become one run.
  for (std::size_t count : {3u, 4u}) {
    // The names stand in parameter order, so the first three or four of them are consecutive
    // targets starting at 0.
    const std::vector<std::string_view> names{"ratio", "coarse", "fine", "level"};
    P q;
    q.nodes = lfo;
    for (std::size_t i = 0; i < count; ++i) {
      // The scale is i + 1, so no two routes have the same mapping. With equal scales the targets
      // would share one expression, and the number of expressions would no longer equal count.
      q.modulations += (i ? "," : "") + modulation(3, 0, 2, names[i], std::to_string(i + 1));
    }
    const Program program_q = compiled(q);
    const ModulationPlans& plans = program_q.record().nodes.nodes[0].modulation;
    ASSERT_EQ(plans.expressions.size(), count);
    if (count == 3) {
      EXPECT_EQ(plans.targets.size(), 3u);
      EXPECT_TRUE(plans.runs.empty());
    } else {
      EXPECT_TRUE(plans.targets.empty());
      // The run starts at parameter 0 and holds one expression index for each of the four
      // parameters, which leaves the separate target list empty.
      EXPECT_EQ(plans.runs, (std::vector<ModulationRun>{{0, {0, 1, 2, 3}}}));
    }
  }
}

TEST(Wiring, ClockAndSequencerFlags) {
  P p;
  p.nodes = P{}.nodes + R"(,{"id":3,"kind":{"type":"musical_clock"}},{"id":4,"kind":{"type":"musical_clock"}})";
  p.cables = "[[2,0],[5,0],1,0],[[3,1],[5,1],1,0]";
  // The route reads port 3 of clock 4, while the cable above reads port 1 of clock 3.
  p.modulations = modulation(4, 3, 2, "level");
  const Program program = compiled(p);
  // Clock 3 is read, yet its flag stays false: what matters is which port is used. Clock 4 shows
  // that a route counts as a use just as a cable does.
  EXPECT_FALSE(program.record().nodes.nodes[1].clock_outputs_used);  // the pulse only
  EXPECT_TRUE(program.record().nodes.nodes[2].clock_outputs_used);   // the cosine
}

TEST(Wiring, FilterBankSectionsAreMarkedReadByCablesAndModulations) {
  struct Case {
    const char* cables;
    std::string modulations;
    bool read;
  };
  // Port 0 leaves the flag false whether a cable or a route reads it. Port 7 through a cable sets
  // it, and so does port 14 through a route, even with port 0 in use as well.
  const Case cases[] = {
      {"[[2,0],[3,0],1,0],[[3,0],[5,0],1,0]", "", false},                            // the mixed output only
      {"[[2,0],[3,0],1,0],[[3,7],[5,0],1,0]", "", true},                             // a band
      {"[[2,0],[3,0],1,0],[[3,0],[5,0],1,0]", modulation(3, 14, 4, "level"), true},  // the high-pass
      {"[[2,0],[3,0],1,0],[[3,0],[5,0],1,0]", modulation(3, 0, 4, "level"), false},
  };
  for (const Case& c : cases) {
    P p;
    p.nodes = P{}.nodes + R"(,{"id":3,"kind":{"type":"filter_bank"}},{"id":4,"kind":{"type":"lfo","shape":"sine"}})";
    p.cables = c.cables;
    p.modulations = c.modulations;
    const Program program = compiled(p);
    // The filter bank is node 3, which comes right after oscillator 2 and so sits at position 1.
    EXPECT_EQ(program.record().nodes.nodes[1].bank_sections_used, c.read) << c.cables << " " << c.modulations;
  }
}

TEST(Macros, RefusalsAndTheFirstErrorInPassOrder) {
  const std::string refused = "invalid modular patch: ";
  // A name of 64 bytes is the longest accepted. One of 65 gets the same text as a repeated id, so
  // the message does not tell which of the two rules was broken.
  const std::string name64(64, 'n'), name65(65, 'n');
  struct Case {
    std::string macros, text;
  };
  // In the last case 64 + 449 = 513 routes, one over the total. The second macro aims at node 9,
  // which does not exist, so resolving targets before counting would give a different text.
  const std::vector<Case> cases = {
      {macro(4, "") + "," + macro(4, ""), refused + "invalid or duplicate macro 4"},
      {macro(4, "", name65), refused + "invalid or duplicate macro 4"},
      {macro(1, route(9, "level")), refused + "invalid macro target ParameterKey { node: 9, parameter: Level }"},
      {macro(1, route(2, "cutoff")), refused + "invalid macro target ParameterKey { node: 2, parameter: Cutoff }"},
      {macro(1, route(2, "retrigger")),
       refused + "macro depth must be finite, bounded and target a continuous parameter"},
      {macro(1, route(2, "phase")), refused + "note-start phase cannot be a continuous macro target"},
      // 8 x 64 routes pass; one more fails at the macro that crosses the limit,
      // before its routes are looked at.
      {repeated(macro(1, repeated(route(2, "level"), 64)), 1) + "," + macro(2, repeated(route(9, "level"), 449)),
       refused + "at most 512 macro routes in total"},
  };
  for (const Case& c : cases) {
    P p;
    p.macros = c.macros;
    EXPECT_EQ(outcome(p), c.text) << c.macros.substr(0, 100);
  }
  std::string full;
  // Ids 0 to 7 with 64 routes each reach the total of 512 exactly. Id 0 is valid, and so are
  // repeated routes to one parameter.
  for (std::uint32_t id = 0; id < 8; ++id) full += (id ? "," : "") + macro(id, repeated(route(2, "level"), 64));
  P ok;
  ok.macros = full + "";
  EXPECT_EQ(outcome(ok), "ok");
  // The limits are inclusive: a 64-byte name passes, and so do the values 0 and 1.
  ok.macros = macro(1, "", name64, "0") + "," + macro(2, "", "m", "1");
  EXPECT_EQ(outcome(ok), "ok");
  // Wiring runs before macro binding.
  P both;
  both.cables = "[[2,0],[8,0],1,0]";
  both.macros = macro(1, "") + "," + macro(1, "");
  // The repeated macro 1 would be refused too, but the missing node ends the compilation first.
  EXPECT_EQ(outcome(both), refused + "missing node 8");
}

// Values and depths the reader refuses already, checked again by the pass.
TEST(Macros, UnboundedValuesAndDepthsAreRefusedByThePass) {
  P p;
  p.macros = macro(6, route(2, "level"));
  const Patch base = Patch::from_json(p.json()).value();
  // Assembles the laws for the altered patch and calls the binding by itself, so neither the
  // reader nor wiring can refuse the patch first.
  const auto bound = [](const Patch& q) {
    auto laws = node_laws::assemble(q);
    auto macros = macro_binding::bind(q, *laws);
    return macros ? std::string("ok") : message(macros.error());
  };
  const std::string invalid = "invalid modular patch: invalid or duplicate macro 6";
  const std::string depth =
      "invalid modular patch: macro depth must be finite, bounded and target a continuous parameter";
  // The value range is closed at 0 and 1. The next double above 1 is larger by about 2.2e-16, a
  // step too fine for binary32, so the values are stored as binary64.
  for (const auto& [value, text] :
       std::vector<std::pair<double, std::string>>{{0, "ok"},
                                                   {1, "ok"},
                                                   {std::nextafter(1.0, 2.0), invalid},
                                                   {-0.25, invalid},
                                                   {std::numeric_limits<double>::quiet_NaN(), invalid}}) {
    Patch q = base;
    q.macros[0].value = MappingScalar::binary64(value);
    EXPECT_EQ(bound(q), text) << value;
  }
  // Depth is bounded in both directions, so -1000000 passes, while the next double above 1000000
  // and infinity get the same refusal.
  for (const auto& [d, text] : std::vector<std::pair<double, std::string>>{
           {-1e6, "ok"}, {std::nextafter(1e6, 2e6), depth}, {std::numeric_limits<double>::infinity(), depth}}) {
    Patch q = base;
    q.macros[0].routes[0].depth = MappingScalar::binary64(d);
    EXPECT_EQ(bound(q), text) << d;
  }
}

TEST(Macros, SortedByIdWithRoutesByNodeParameterAndDepth) {
  P p;
  p.nodes = P{}.nodes + std::string(kLfo);
  // Everything is listed out of order: macro 5 before 2, the LFO's route before the oscillator's,
  // level before ratio, and 0.75 before -0.5.
  p.macros = macro(5, route(3, "rate", "0.5") + "," + route(2, "level", "0.75") + "," + route(2, "level", "-0.5") +
                          "," + route(2, "ratio", "0.3") + "," + route(2, "ratio", "0.2")) +
             "," + macro(2, "") + "," + macro(7, "");
  // One depth in binary64, which the reader refuses under binary32
  // mappings: the pass itself is called.
  Patch patch = Patch::from_json(p.json()).value();
  // The patch still has the order of the text, so macros[0] is macro 5 and routes[3] is its first
  // ratio route, whose 0.3 becomes a binary64 0.1.
  patch.macros[0].routes[3].depth = MappingScalar::binary64(0.1);
  auto laws = node_laws::assemble(patch);
  ASSERT_TRUE(laws);
  auto bound = macro_binding::bind(patch, *laws);
  ASSERT_TRUE(bound);
  const auto& macros = *bound;
  ASSERT_EQ(macros.size(), 3u);
  std::vector<std::uint32_t> ids;
  for (const ExecutableMacro& m : macros) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{2, 5, 7}));
  // The index is the position after sorting and not the id: macro 5 has index 1.
  for (std::uint64_t i = 0; i < 3; ++i) EXPECT_EQ(macros[i].index, i);
  // An entry is depth, node position and parameter index. On the oscillator at position 0, ratio
  // (0) comes before level (3); the LFO's rate at position 1 is last. For the same target binary32
  // 0.2 precedes binary64 0.1, so precision is compared before size, and within one precision -0.5
  // precedes 0.75.
  const std::vector<ExecutableMacroRoute> routes = {
      {MappingScalar::binary32(0.2f), 0, 0},  {MappingScalar::binary64(0.1), 0, 0},  // binary32 depths first
      {MappingScalar::binary32(-0.5f), 0, 3}, {MappingScalar::binary32(0.75f), 0, 3},
      {MappingScalar::binary32(0.5f), 1, 0},
  };
  EXPECT_EQ(macros[1].routes, routes);
  EXPECT_EQ(macros[1].value, MappingScalar::binary32(0.5f));
}

// Some costs grow with the render quality and others are added once, after scaling. Comparing the
// tallies at several qualities tells the two sorts apart.
TEST(SizeTally, ScalesWithQualityAndAddsTheReconstructionTermOnce) {
  const std::string two_fm = R"({"id":5,"kind":{"type":"output"}},)"
                             R"({"id":2,"kind":{"type":"fm_operator"},"phase_source_law":"reconstructed20"},)"
                             R"({"id":3,"kind":{"type":"fm_operator"},"phase_source_law":"reconstructed20"})";
  Patch base = Patch::from_json(P{}.json()).value();
  const ProgramSizeTally x1 = compile::program_size_tally(base);
  EXPECT_EQ(x1.counters[0], 1 + 7 + 2u);  // the oscillator's and the Output's parameters
  EXPECT_EQ(x1.counters[1], 2u);          // two nodes
  EXPECT_EQ(x1.counters[2], 1u);          // one cable
  Patch x4 = base;
  x4.quality = RenderQuality::x4;
  ProgramSizeTally four = x1;
  // This patch has no one-off costs, so every counter at x4 must be exactly four times its x1
  // value.
  for (auto& c : four.counters) c *= 4;
  EXPECT_EQ(compile::program_size_tally(x4), four);
  Patch accurate = x4;
  accurate.voice_envelope_law = EnvelopeLaw::accurate;
  // The accurate envelope adds 1 after scaling; if it were counted before, the difference at x4
  // would be 4.
  EXPECT_EQ(compile::program_size_tally(accurate).counters[1], four.counters[1] + 1);

  P fm;
  fm.nodes = two_fm;
  Patch reconstructed = Patch::from_json(fm.json()).value();
  Patch one = reconstructed;
  // The patch keeps the nodes as listed, Output first, so nodes[1] and nodes[2] are operators 2
  // and 3. This copy is left with one reconstructed operator.
  one.nodes[2].phase_source_law = PhaseSourceLaw::legacy_point;
  // The terms do not follow the quality factor: twice 12 is 24, not 178. They cannot come from
  // scaling the x1 term and are added as they stand.
  for (const auto& [quality, term] :
       {std::pair{RenderQuality::x1, 12u}, {RenderQuality::x2, 178u}, {RenderQuality::x4, 294u}}) {
    reconstructed.quality = one.quality = quality;
    Patch plain = one;
    // Now neither operator is reconstructed. This is the baseline at the same quality, so the
    // differences below come from reconstruction alone.
    plain.nodes[1].phase_source_law = PhaseSourceLaw::legacy_point;
    const std::uint64_t plain_words = compile::program_size_tally(plain).counters[1];
    const std::uint64_t fm_words = 3878 * compile::quality_factor(quality);  // each reconstructed operator's state
    EXPECT_EQ(compile::program_size_tally(one).counters[1], plain_words + fm_words + term);
    // The state is paid for each operator but the term once for the patch. With a factor of 1, one
    // operator adds 3878 + 12 = 3890 and two add 7756 + 12 = 7768, not 7780.
    EXPECT_EQ(compile::program_size_tally(reconstructed).counters[1], plain_words + 2 * fm_words + term);
  }
}

}  // namespace
}  // namespace qz::synth
