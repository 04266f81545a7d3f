#include "arranger-core/accompaniment/section_arrangement/bass_repair/register_graph.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arranger-core/accompaniment/section_arrangement/bass_repair/test_fixtures.hpp"

namespace qz::arranger {
namespace {

using namespace bass_repair_testing;
using register_graph::Domain;

struct GraphCase {
  std::string name;
  std::vector<Domain> domains;
  std::vector<RegisterEdge> edges;
  std::size_t holding_self_loops_on_last = 0;  // extra edges that always hold
  bool expect_error = false;
  bool expect_witness = false;
  std::vector<Domain> expected;  // when a witness is expected
};

TEST(RegisterGraph, SolveCases) {
  const std::vector<GraphCase> cases{
      {"no edges: first offset of each domain", {{0, 12}, {-12, 0, 12}}, {}, 0, false, true, {{0}, {-12}}},
      {"single offset is kept", {{12}, {0, 12}}, {{0, 1, 0, -2, 2}}, 0, false, true, {{12}, {12}}},
      {"octave edge stays exact", {{0, 12}, {12, 0}}, {{0, 1, 12, 12, 12}}, 0, false, true, {{0}, {0}}},
      {"self-loop inside its window", {{0, 12}}, {{0, 0, 12, 12, 12}}, 0, false, true, {{0}}},
      {"self-loop outside its window", {{0, 12}}, {{0, 0, 5, -2, 2}}, 0, false, false, {}},
      {"wiped domain", {{0}, {12}}, {{0, 1, 0, -2, 2}}, 0, false, false, {}},
      // Propagation narrows class 1 to 12 before any trial; class 0 then
      // commits to its first offset.
      {"propagation narrows before the trials",
       {{0, 12}, {0, 12}, {12}},
       {{0, 1, 0, 0, 12}, {1, 2, 0, 0, 0}},
       0,
       false,
       true,
       {{0}, {12}, {12}}},
      {"wrapping arithmetic", {{32767}, {-32768}}, {{0, 1, 0, 1, 1}}, 0, false, true, {{32767}, {-32768}}},
      {"budget spent in the last trial", {{0, 12}, {0, 12}}, {{0, 1, 0, 0, 0}}, 40000, true, false, {}},
      {"same graph within budget", {{0, 12}, {0, 12}}, {{0, 1, 0, 0, 0}}, 100, false, true, {{0}, {0}}},
      {"budget spent in the first propagation", {{0}}, {}, 70000, true, false, {}},
  };
  for (const GraphCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Domain> domains = c.domains;
    std::vector<RegisterEdge> edges = c.edges;
    const std::uint64_t last = domains.size() - 1;
    for (std::size_t i = 0; i < c.holding_self_loops_on_last; ++i) edges.push_back({last, last, 0, 0, 0});
    register_graph::VisitingOrder order;
    for (std::uint64_t k = 0; k < domains.size(); ++k) order.emplace_back(k, k);
    auto solved = register_graph::build_register_graph(domains, edges, order);
    if (c.expect_error) {
      ASSERT_FALSE(solved);
      EXPECT_EQ(message(solved.error()),
                "invalid generation options: source-canonical register graph exceeded 65536 edge revisions; no "
                "playability witness was committed");
      continue;
    }
    ASSERT_TRUE(solved) << message(solved.error());
    EXPECT_EQ(*solved, c.expect_witness);
    if (c.expect_witness) {
      EXPECT_EQ(domains, c.expected);
    }
  }
}

TEST(RegisterGraph, PropagationReducesAndRestores) {
  // Equal offsets along a chain whose end is fixed at 12.
  std::vector<Domain> domains{{0, 12}, {0, 12}, {0, 12}};
  const std::vector<RegisterEdge> edges{{0, 1, 0, 0, 0}, {1, 2, 0, 0, 0}};
  std::vector<Domain> fixed = domains;
  fixed[2] = {12};
  auto ok = register_graph::build_register_graph(fixed, edges, {{0, 0}, {1, 1}, {2, 2}});
  ASSERT_TRUE(ok);
  EXPECT_TRUE(*ok);  // propagation already reduces class 0 to 12
  EXPECT_EQ(fixed, (std::vector<Domain>{{12}, {12}, {12}}));
  // A trial that propagates into a wipe-out restores every domain it saved.
  std::vector<Domain> trial{{0, 12}, {0, 12}};
  std::vector<register_graph::TrailEntry> trail;
  std::uint32_t budget = register_graph::kRevisionBudget;
  std::deque<std::size_t> queue{0};
  const std::vector<RegisterEdge> equal{{0, 1, 0, 0, 0}};
  trial[0] = {0};
  trial[1] = {12};
  EXPECT_FALSE(register_graph::propagate_register_domains(trial, equal, {{0}, {0}}, queue, trail, budget));
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(budget, register_graph::kRevisionBudget - 1);
  EXPECT_EQ(trial, (std::vector<Domain>{{0}, {12}}));  // a wiped domain stays as it was
}

TEST(RegisterGraph, SupportTestReadsTheDirection) {
  const std::vector<Domain> domains{{0}, {-12, 12}};
  const RegisterEdge edge{0, 1, 0, 12, 12};  // kept = offset(to) - offset(from) must be 12
  // Revising the from-class (v = its offset) against the to-class: w - v.
  EXPECT_TRUE(register_graph::has_step_within_window(domains, 1, edge, false, 0));
  EXPECT_FALSE(register_graph::has_step_within_window(domains, 1, edge, false, 12));
  // Revising the to-class against the from-class: v - w.
  EXPECT_TRUE(register_graph::has_step_within_window(domains, 0, edge, true, 12));
  EXPECT_FALSE(register_graph::has_step_within_window(domains, 0, edge, true, -12));
  EXPECT_EQ(register_graph::first_supported_offset(domains, domains[1], 0, 0, edge, true),
            std::optional<std::size_t>(1));
}

TEST(RegisterGraph, NodesMergeOctavesAndApproachesAndEdgesKeepTheirWindows) {
  SourceBassMap map;
  map["a"] = source_of({
      bass_note(0, 36),                                // 0
      bass_note(480, 48, BassNoteRole::Octave),        // 1: octave leap, merged with 0
      bass_note(960, 46, BassNoteRole::Approach),      // 2
      bass_note(1440, 45),                             // 3: approach within 2, merged with 2
      bass_note(1920, 40, BassNoteRole::Approach),     // 4
      bass_note(2400, 43),                             // 5: approach by 3, window [-2, 2]
      bass_note(2880, 45, BassNoteRole::PassingTone),  // 6: passing by 2
      bass_note(3360, 36, BassNoteRole::PassingTone),  // 7: passing by 9
      bass_note(3840, 40, BassNoteRole::Approach),     // 8: omitted
      bass_note(4320, 41),                             // 9
  });
  const auto notes = mapped_once(map);
  register_graph::NoteNodes nodes;
  for (std::uint64_t i = 0; i < notes.size(); ++i) {
    if (i != 8) nodes[notes[i].key] = nodes.size();
  }
  const std::set<BassNoteKey> omitted{{"a", 8}};
  const std::vector<RepairWindow> windows{window_of(notes.size())};
  const auto classes = register_graph::project_register_nodes(nodes.size(), windows, notes, map, nodes, omitted);
  const std::vector<std::vector<std::uint64_t>> expected_classes{{0, 1}, {2, 3}, {4}, {5}, {6}, {7}, {8}};
  EXPECT_EQ(classes.classes, expected_classes);
  EXPECT_EQ(register_graph::node_register(notes, nodes, classes, 8), std::nullopt);
  auto ninth = register_graph::node_register(notes, nodes, classes, 9);
  ASSERT_TRUE(ninth);
  EXPECT_EQ(ninth->class_index, 6u);
  EXPECT_EQ(ninth->note, &notes[9]);

  const auto edges = register_graph::build_register_edges(windows, notes, map, nodes, classes);
  const std::vector<RegisterEdge> expected{
      {0, 0, 12, 12, 12},                      // merged octave: a self-loop that holds
      {0, 1, -2, -12, 12}, {1, 1, -1, -2, 2},  // merged approach
      {1, 2, -5, -12, 12}, {2, 3, 3, -2, 2},   // approach by a minor third
      {3, 4, 2, -7, 7},                        // into a short passing tone
      {4, 5, -9, -12, 12},                     // passing by 9
      {5, 6, 5, -7, 7},                        // out of a passing tone (the omitted note is skipped)
  };
  EXPECT_EQ(edges, expected);
}

}  // namespace
}  // namespace qz::arranger
