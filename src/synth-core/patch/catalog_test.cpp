/*
 * Checks the parameter and port tables of node kinds against text fixtures, then pins chosen cases
 * by hand. groups() splits a fixture into one block of rows per kind, and kind_of() turns the JSON
 * of a block into a NodeKind whose tables are compared row by row, in order. Enum codes are turned
 * into fixture words first, so those cells compare as text. The hand-written cases cover lookups
 * by code and index, value checks, counts outside their range and inputs that forward to another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "synth-core/patch/node_kind.hpp"
#include "synth-core/patch/parameter_catalog.hpp"
#include "synth-core/patch/port_catalog.hpp"
#include "synth-core/patch/test_support.hpp"

namespace qz::synth {
namespace {

// A catalogue fixture: "kind <json>" lines, each followed by the expected
// rows of that kind in order, cells separated by "|".
struct Group {
  std::string kind_json;
  // Order matters: row i is compared with entry i of the table, so moving a row on either side
  // fails the test.
  std::vector<std::vector<std::string>> rows;
};

// The first line must be a "kind " line, since a row is added to the latest group. A file that
// cannot be opened gives an empty list, which the size checks in the callers then stop on.
std::vector<Group> groups(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::vector<Group> out;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("kind ")) {
      out.push_back({line.substr(5), {}});
      continue;
    }
    std::vector<std::string> cells;
    std::stringstream s(line);
    for (std::string cell; std::getline(s, cell, '|');) cells.push_back(cell);
    // getline yields no cell after a final separator: "a|b|" gives "a" and "b". This adds the
    // third, empty cell, so that a row with an empty last column keeps its full width.
    if (line.ends_with('|')) cells.emplace_back();
    out.back().rows.push_back(cells);
  }
  return out;
}

// outcome() gives "ok" or the reader's error text, so a kind that does not parse shows both the
// reason and its JSON.
NodeKind kind_of(const std::string& text) {
  NodeKind kind;
  EXPECT_EQ(testing::outcome(text, [&](json::Reader& r) { return read_json(r, kind); }), "ok") << text;
  return kind;
}

// The code is used directly as an index with no bounds check, so a list must follow its
// enumeration's order without gaps, and a new enumerator needs its word added. The views point at
// string literals and outlive the list.
template <class E>
std::string_view word(E value, std::initializer_list<std::string_view> words) {
  return words.begin()[static_cast<std::size_t>(value)];
}

std::string_view unit_word(ParameterUnit u) {
  return word(u, {"hz", "ms", "semitones", "cents", "plain", "cycles", "index", "choice", "db", "db_per_octave", "q",
                  "per_second"});
}
std::string_view scale_word(ParameterScale s) { return word(s, {"linear", "positive", "stepped"}); }
// Some words also occur among the units but at other codes: "ms" is 1 there and 9 here, so the two
// lists cannot be shared.
std::string_view signal_word(SignalKind s) {
  return word(s, {"audio", "hz", "semitones", "cents", "db", "gate", "unipolar", "bipolar", "value", "ms", "per_second",
                  "db_per_octave", "q"});
}
std::string_view unconnected_word(Unconnected u) {
  return word(u, {"zero", "note_frequency", "note_gate", "one", "earlier_input"});
}

TEST(ParameterCatalog, EveryRowOfEveryKind) {
  const auto all = groups("patch/testdata/parameter_catalog.txt");
  // More groups than kinds means that at least one kind is listed more than once. An empty fixture
  // also stops here instead of passing with nothing compared.
  ASSERT_GT(all.size(), kNodeKinds);
  std::size_t rows_checked = 0;
  for (const Group& g : all) {
    const NodeKind kind = kind_of(g.kind_json);
    const auto table = kind.parameters();
    ASSERT_EQ(table.size(), g.rows.size()) << g.kind_json;
    for (std::size_t i = 0; i < table.size(); ++i) {
      const ParameterDescriptor& d = table[i];
      const auto& row = g.rows[i];
      SCOPED_TRACE(g.kind_json + " row " + std::to_string(i) + " " + row[0]);
      EXPECT_EQ(d.target().write_name(), row[0]);
      EXPECT_EQ(d.label, row[1]);
      // Compared exactly, with no tolerance: the fixture's decimal text is rounded to binary32 by
      // stof and must give the very same value as the table.
      EXPECT_EQ(d.minimum, std::stof(row[2]));
      EXPECT_EQ(d.maximum, std::stof(row[3]));
      EXPECT_EQ(d.default_value, std::stof(row[4]));
      EXPECT_EQ(unit_word(d.unit), row[5]);
      EXPECT_EQ(scale_word(d.scale), row[6]);
      EXPECT_EQ(d.smoothing, std::stof(row[7]));
      // The lookup must lead back to this row. Two rows with the same code and index would fail,
      // since one answer cannot equal both positions.
      EXPECT_EQ(parameter_catalog::position_of(kind, d.code, d.index), i);
      ++rows_checked;
    }
  }
  // The size check above works per listed group and would not notice groups lost from the fixture;
  // this floor does.
  EXPECT_GT(rows_checked, 3000u);
}

TEST(ParameterCatalog, LookupsAndValueChecks) {
  const NodeKind additive = NodeKind::additive(3);
  // Indices count from 0, so three partials use 0 to 2: the last one has its ratio at row 35, and
  // index 3 finds nothing.
  EXPECT_EQ(parameter_catalog::position_of(additive, ParameterCode::partial_ratio, 2), 35u);
  EXPECT_FALSE(parameter_catalog::position_of(additive, ParameterCode::partial_ratio, 3));
  // Scalar codes ignore the index.
  EXPECT_EQ(parameter_catalog::position_of(NodeKind::oscillator(Waveform::sine), ParameterCode::ratio, 5), 0u);
  // The mode decides which rows exist, so a code valid for one comb mode can be absent in another.
  // The slew's curve law below selects between rate and time in the same way.
  EXPECT_TRUE(
      parameter_catalog::descriptor_for(NodeKind::comb_resonator(40, CombMode::feedback), ParameterCode::feedback, 0));
  EXPECT_FALSE(parameter_catalog::descriptor_for(NodeKind::comb_resonator(40, CombMode::feedback),
                                                 ParameterCode::resonance_decay, 0));
  EXPECT_FALSE(parameter_catalog::descriptor_for(NodeKind::comb_resonator(40, CombMode::decay_positive),
                                                 ParameterCode::feedback, 0));
  EXPECT_TRUE(parameter_catalog::descriptor_for(NodeKind::slew(CurveLaw::linear), ParameterCode::rise_rate, 0));
  EXPECT_TRUE(parameter_catalog::descriptor_for(NodeKind::slew(CurveLaw::exponential), ParameterCode::rise_time, 0));
  EXPECT_FALSE(parameter_catalog::descriptor_for(NodeKind::slew(CurveLaw::exponential), ParameterCode::rise_rate, 0));
  for (const NodeKindCode code : {NodeKindCode::performance, NodeKindCode::sample_hold, NodeKindCode::unit_delay}) {
    EXPECT_TRUE(NodeKind::plain(code).parameters().empty());
  }
  // Counts outside their range give no parameters.
  EXPECT_TRUE(NodeKind::additive(0).parameters().empty());
  EXPECT_TRUE(NodeKind::unison(Waveform::saw, 17).parameters().empty());
  EXPECT_TRUE(NodeKind::function_generator(65, FunctionGeneratorMode::gated).parameters().empty());

  // The row depends on the count given to the kind: 16 is both the maximum and the default here.
  const NodeKind sequencer = NodeKind::sequential_switch(16);
  const ParameterDescriptor* length = parameter_catalog::descriptor_for(sequencer, ParameterCode::length, 0);
  ASSERT_TRUE(length);
  EXPECT_EQ(length->minimum, 1.0f);
  EXPECT_EQ(length->maximum, 16.0f);
  EXPECT_EQ(length->default_value, 16.0f);
  EXPECT_TRUE(parameter_catalog::accepts(*length, ParameterValue::binary32(2)));
  // 1.5 lies between 1 and 16 and is refused for not being whole; 17 is whole but above the
  // maximum.
  EXPECT_FALSE(parameter_catalog::accepts(*length, ParameterValue::binary32(1.5f)));
  EXPECT_FALSE(parameter_catalog::accepts(*length, ParameterValue::binary64(17)));
  EXPECT_FALSE(parameter_catalog::accepts(*length, ParameterValue::binary64(std::numeric_limits<double>::quiet_NaN())));
  const ParameterDescriptor* cutoff =
      parameter_catalog::descriptor_for(NodeKind::filter(FilterMode::lowpass), ParameterCode::cutoff, 0);
  ASSERT_TRUE(cutoff);
  EXPECT_TRUE(parameter_catalog::accepts(*cutoff, ParameterValue::binary64(20)));
  // Compared at the stored precision: just below 20 in binary64 is refused.
  EXPECT_FALSE(parameter_catalog::accepts(*cutoff, ParameterValue::binary64(19.999999999)));
}

TEST(PortCatalog, EveryPortOfEveryKind) {
  const auto all = groups("patch/testdata/port_catalog.txt");
  ASSERT_GT(all.size(), kNodeKinds);
  for (const Group& g : all) {
    const NodeKind kind = kind_of(g.kind_json);
    std::vector<std::vector<std::string>> inputs;
    std::vector<std::vector<std::string>> outputs;
    // A row whose first cell is not "input" counts as an output. Order within each side is kept,
    // as positions are compared below.
    for (const auto& row : g.rows) (row[0] == "input" ? inputs : outputs).push_back(row);
    // A failed ASSERT leaves only this lambda, so a wrong number of inputs does not keep the
    // outputs from being checked.
    const auto check = [&](std::span<const PortDescriptor> ports, const std::vector<std::vector<std::string>>& rows) {
      ASSERT_EQ(ports.size(), rows.size()) << g.kind_json;
      for (std::size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(g.kind_json + " " + rows[i][0] + " " + rows[i][1]);
        EXPECT_EQ(ports[i].name, rows[i][1]);
        EXPECT_EQ(ports[i].meaning, rows[i][2]);
        EXPECT_EQ(signal_word(ports[i].signal), rows[i][3]);
        EXPECT_EQ(unconnected_word(ports[i].unconnected), rows[i][4]);
        EXPECT_EQ(ports[i].forwarded_input, std::stoi(rows[i][5]));
      }
    };
    check(kind.inputs(), inputs);
    check(kind.outputs(), outputs);
  }
}

TEST(PortCatalog, LaneCountsAndForwardedInput) {
  // The count is not the number of ports: 3 gives 5 outputs here, so callers must take sizes from
  // the returned span.
  EXPECT_EQ(NodeKind::unison(Waveform::saw, 3).outputs().size(), 5u);
  EXPECT_EQ(NodeKind::sample_hold_bank(2).inputs().size(), 9u);
  EXPECT_EQ(NodeKind::sample_hold_bank(2).outputs().size(), 10u);
  EXPECT_EQ(NodeKind::trigger_delay(2).inputs().size(), 8u);
  EXPECT_EQ(NodeKind::trigger_delay(2).outputs().size(), 8u);
  EXPECT_EQ(NodeKind::sequential_switch(4).inputs()[7].name, "input04");
  EXPECT_TRUE(NodeKind::sequential_switch(0).inputs().empty());
  for (const NodeKindCode code : {NodeKindCode::lfo, NodeKindCode::noise, NodeKindCode::musical_clock,
                                  NodeKindCode::constant, NodeKindCode::performance}) {
    EXPECT_TRUE(NodeKind::plain(code).inputs().empty());
  }
  const auto output = NodeKind::plain(NodeKindCode::output).inputs();
  ASSERT_EQ(output.size(), 2u);
  EXPECT_EQ(output[1].name, "right");
  // Left unconnected, the right input refers back to the input at index 0 of the same node.
  EXPECT_EQ(output[1].unconnected, Unconnected::earlier_input);
  EXPECT_EQ(output[1].forwarded_input, 0);
}

}  // namespace
}  // namespace qz::synth
