#pragma once
// Register graph: one register offset (semitones) for every sounding note
// that takes part in a bass repair, so that the motion between neighbouring
// notes keeps the written character (an octave stays an octave, an approach
// stays short, passing motion stays bounded, no leap beyond an octave).
// Nodes that must move together are merged into classes; each class has an
// ordered domain of candidate offsets; edges are interval windows between
// neighbours. Solved by arc-consistency propagation and a committed search
// in a fixed visiting order, under one budget of edge revisions.
//
// Offsets are 16-bit and all offset arithmetic wraps modulo 2^16, read as
// signed. Pure, on the composing thread.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "arranger-core/accompaniment/section_arrangement/bass_repair/repair_records.hpp"
#include "arranger-core/model/errors.hpp"
#include "base/result.hpp"

namespace qz::arranger {

struct RegisterEdge {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::int16_t interval = 0;  // written pitch of the later note minus the earlier
  std::int16_t minimum = 0;
  std::int16_t maximum = 0;

  friend bool operator==(RegisterEdge, RegisterEdge) = default;
};

namespace register_graph {

inline constexpr std::uint32_t kRevisionBudget = 65536;

using Domain = std::vector<std::int16_t>;
using NoteNodes = std::map<BassNoteKey, std::uint64_t>;

struct RegisterClasses {
  std::vector<std::vector<std::uint64_t>> classes;  // node numbers, ascending
  std::vector<std::uint64_t> class_of;              // per node number
};

struct TrailEntry {
  std::uint64_t class_index = 0;
  Domain previous;
};

// (visiting key, class index), already sorted.
using VisitingOrder = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

struct NodeRegister {
  const MappedBassNote* note = nullptr;
  std::uint64_t class_index = 0;
};

[[nodiscard]] RegisterClasses project_register_nodes(std::uint64_t node_count, std::span<const RepairWindow> windows,
                                                     const std::vector<MappedBassNote>& notes, const SourceBassMap& map,
                                                     const NoteNodes& nodes, const std::set<BassNoteKey>& omitted);

[[nodiscard]] std::vector<RegisterEdge> build_register_edges(std::span<const RepairWindow> windows,
                                                             const std::vector<MappedBassNote>& notes,
                                                             const SourceBassMap& map, const NoteNodes& nodes,
                                                             const RegisterClasses& classes);

// True when every class holds exactly its chosen offset, false when no
// assignment exists; the budget error when the revisions run out.
[[nodiscard]] Result<bool, AccompanimentError> build_register_graph(std::vector<Domain>& domains,
                                                                    const std::vector<RegisterEdge>& edges,
                                                                    const VisitingOrder& order);

// Consumes the queue; false on a wiped-out domain, a broken self-loop or
// an exhausted budget.
bool propagate_register_domains(std::vector<Domain>& domains, const std::vector<RegisterEdge>& edges,
                                const std::vector<std::vector<std::size_t>>& adjacency, std::deque<std::size_t>& queue,
                                std::vector<TrailEntry>& trail, std::uint32_t& budget);

std::uint64_t find_register_root(std::vector<std::uint64_t>& parent, std::uint64_t node);

// The position in `domain`, from `from` on, of the next offset with a
// support in class `other` across `edge` (`reversed`: the domain is the
// edge's to-class); none when no further offset has one.
std::optional<std::size_t> first_supported_offset(const std::vector<Domain>& domains, const Domain& domain,
                                                  std::size_t from, std::uint64_t other, const RegisterEdge& edge,
                                                  bool reversed);

// Some offset w of class `other` gives minimum <= interval + (v - w when
// `reversed`, else w - v) <= maximum.
bool has_step_within_window(const std::vector<Domain>& domains, std::uint64_t other, const RegisterEdge& edge,
                            bool reversed, std::int16_t v);

// The mapped note at `index` with the class of its node; none when the note
// is not a node.
std::optional<NodeRegister> node_register(const std::vector<MappedBassNote>& notes, const NoteNodes& nodes,
                                          const RegisterClasses& classes, std::uint64_t index);

}  // namespace register_graph

}  // namespace qz::arranger
