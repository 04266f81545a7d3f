/*
 * Chooses a register offset for each class of bass notes so that the intervals between
 * neighbouring notes stay inside windows set by their roles. project_register_nodes first merges
 * nodes that have to move together, build_register_edges then turns the neighbours in each repair
 * window into constraints between classes, and build_register_graph narrows the domains of allowed
 * offsets over those edges and fixes one class after another. The class numbers from the first
 * step index the domains and link the edges, so the three must come from the same projection. A
 * budget of edge revisions bounds the search.
 */
#include "arranger-core/accompaniment/section_arrangement/bass_repair/register_graph.hpp"

#include <cstdlib>
#include <string>

namespace qz::arranger::register_graph {
namespace {

constexpr std::uint8_t kOctave = static_cast<std::uint8_t>(BassNoteRole::Octave);
constexpr std::uint8_t kPassingTone = static_cast<std::uint8_t>(BassNoteRole::PassingTone);
constexpr std::uint8_t kApproach = static_cast<std::uint8_t>(BassNoteRole::Approach);

// Goes through uint16_t so that the result is reduced modulo 65536; values in the int16_t range,
// such as -12, come back unchanged.
std::int16_t wrap(int value) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(value)); }

// The pitched written event of a mapped note; none when the caller's
// guarantees do not hold for it.
const PartEvent* written_event(const SourceBassMap& map, const MappedBassNote& note) {
  auto found = map.find(note.key.source);
  if (found == map.end() || note.key.note_index >= found->second.written.size()) return nullptr;
  const PartEvent& e = found->second.written[note.key.note_index];
  return e.pitch ? &e : nullptr;
}

bool holds(const RegisterEdge& e, int kept) { return e.minimum <= kept && kept <= e.maximum; }

// An interval of 5 may become anything from -7 to 7, and one of 9 anything from -12 to 12. A
// written 14 lies outside its own window, so it holds only if the two notes move by different
// offsets.
std::pair<std::int16_t, std::int16_t> passing_window(int d) {
  return std::abs(d) < 8 ? std::pair<std::int16_t, std::int16_t>{-7, 7}
                         : std::pair<std::int16_t, std::int16_t>{-12, 12};
}

// The order of the tests decides mixed cases. A written octave leap to or from an Octave note must
// keep its exact size and direction, so -12 allows only -12, and this comes before the
// passing-tone and approach rules.
std::pair<std::int16_t, std::int16_t> kept_window(std::uint8_t earlier, std::uint8_t later, int d) {
  const bool octave_leap = std::abs(d) == 12;
  if (earlier == kOctave) {
    if (octave_leap) return {wrap(d), wrap(d)};
    if (later == kPassingTone) return passing_window(d);
    return {-12, 12};
  }
  if (later == kOctave && octave_leap) return {wrap(d), wrap(d)};
  if (earlier == kPassingTone) return passing_window(d);
  if (earlier == kApproach) return {-2, 2};
  if (later == kPassingTone) return passing_window(d);
  return {-12, 12};
}

// Keeps the offsets of class `revised` that have a support across the edge;
// false when none is left (the domain is then unchanged). `changed` tells
// whether anything was removed.
bool revise(std::vector<Domain>& domains, std::uint64_t revised, std::uint64_t other, const RegisterEdge& edge,
            bool reversed, std::vector<TrailEntry>& trail, bool& changed) {
  const Domain& domain = domains[revised];
  Domain kept;
  kept.reserve(domain.size());
  // The scan moves forward only, so the surviving offsets keep their order, which is the order in
  // which build_register_graph tries them.
  for (std::size_t at = 0;;) {
    auto next = first_supported_offset(domains, domain, at, other, edge, reversed);
    if (!next) break;
    kept.push_back(domain[*next]);
    at = *next + 1;
  }
  changed = kept.size() != domain.size();
  if (!changed) return true;
  if (kept.empty()) return false;
  // The old domain must be copied to the trail before the next line overwrites it, since `domain`
  // refers to that same element.
  trail.push_back({revised, domain});
  domains[revised] = std::move(kept);
  return true;
}

// Restores in reverse order: a class that was narrowed twice has two entries, and the older one
// must be written last.
void undo(std::vector<Domain>& domains, std::vector<TrailEntry>& trail) {
  while (!trail.empty()) {
    domains[trail.back().class_index] = std::move(trail.back().previous);
    trail.pop_back();
  }
}

AccompanimentError budget_error() {
  return AccompanimentError::invalid_generation_options("source-canonical register graph exceeded " +
                                                        std::to_string(kRevisionBudget) +
                                                        " edge revisions; no playability witness was committed");
}

}  // namespace

// Halves the path while walking, so `parent` changes even though the call only looks something up;
// the roots stay the same.
std::uint64_t find_register_root(std::vector<std::uint64_t>& parent, std::uint64_t node) {
  while (parent[node] != node) {
    parent[node] = parent[parent[node]];
    node = parent[node];
  }
  return node;
}

RegisterClasses project_register_nodes(std::uint64_t node_count, std::span<const RepairWindow> windows,
                                       const std::vector<MappedBassNote>& notes, const SourceBassMap& map,
                                       const NoteNodes& nodes, const std::set<BassNoteKey>& omitted) {
  std::vector<std::uint64_t> parent(node_count);
  for (std::uint64_t i = 0; i < node_count; ++i) parent[i] = i;
  for (const RepairWindow& window : windows) {
    for (std::size_t k = 0; k + 1 < window.notes.size(); ++k) {
      const MappedBassNote& a = notes[window.notes[k]];
      const MappedBassNote& b = notes[window.notes[k + 1]];
      auto na = nodes.find(a.key);
      auto nb = nodes.find(b.key);
      if (na == nodes.end() || nb == nodes.end()) continue;
      if (omitted.contains(a.key) || omitted.contains(b.key)) continue;
      const PartEvent* wa = written_event(map, a);
      const PartEvent* wb = written_event(map, b);
      if (wa == nullptr || wb == nullptr) continue;
      const int d = int{*wb->pitch} - int{*wa->pitch};
      // Merged notes share one offset, which preserves the interval between them. An approach from
      // 39 to 40 merges because 1 is within 2, as does a leap of 12 from or to an Octave note.
      const bool merge = wa->role == kOctave ? std::abs(d) == 12
                                             : (wb->role == kOctave && std::abs(d) == 12) ||
                                                   (wa->role == kApproach && std::abs(d) <= 2);
      if (!merge) continue;
      const std::uint64_t ra = find_register_root(parent, na->second);
      const std::uint64_t rb = find_register_root(parent, nb->second);
      // When both notes already have the same root, this assigns the root to itself and changes
      // nothing.
      parent[rb] = ra;
    }
  }
  // The ordered map numbers the classes by ascending root, so the same input gives the same class
  // numbers.
  std::map<std::uint64_t, std::vector<std::uint64_t>> groups;
  for (std::uint64_t i = 0; i < node_count; ++i) groups[find_register_root(parent, i)].push_back(i);
  RegisterClasses out;
  out.class_of.assign(node_count, 0);
  out.classes.reserve(groups.size());
  for (auto& [root, members] : groups) {
    // The class number is the size before the push below, so the members must be recorded first;
    // the push also moves them away.
    for (std::uint64_t node : members) out.class_of[node] = out.classes.size();
    out.classes.push_back(std::move(members));
  }
  return out;
}

std::optional<NodeRegister> node_register(const std::vector<MappedBassNote>& notes, const NoteNodes& nodes,
                                          const RegisterClasses& classes, std::uint64_t index) {
  const MappedBassNote& note = notes[index];
  auto found = nodes.find(note.key);
  if (found == nodes.end()) return std::nullopt;
  return NodeRegister{&note, classes.class_of[found->second]};
}

std::vector<RegisterEdge> build_register_edges(std::span<const RepairWindow> windows,
                                               const std::vector<MappedBassNote>& notes, const SourceBassMap& map,
                                               const NoteNodes& nodes, const RegisterClasses& classes) {
  std::vector<RegisterEdge> edges;
  std::vector<NodeRegister> kept;
  for (const RepairWindow& window : windows) {
    kept.clear();
    for (std::uint64_t index : window.notes) {
      // Notes without a node are dropped before pairing, so the notes on either side of one become
      // neighbours here. project_register_nodes instead skips both pairs that contain such a note.
      if (auto r = node_register(notes, nodes, classes, index)) kept.push_back(*r);
    }
    for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
      const PartEvent* wa = written_event(map, *kept[k].note);
      const PartEvent* wb = written_event(map, *kept[k + 1].note);
      if (wa == nullptr || wb == nullptr) continue;
      const int d = int{*wb->pitch} - int{*wa->pitch};
      const auto [minimum, maximum] = kept_window(wa->role, wb->role, d);
      edges.push_back({kept[k].class_index, kept[k + 1].class_index, wrap(d), minimum, maximum});
    }
  }
  return edges;
}

// The offsets shift the written interval by the later note's offset minus the earlier one's. With
// an interval of 10, a window of -12 to 12 and an other offset of 0, an earlier offset of -12
// gives 22 and fails, while 12 gives -2 and holds. `reversed` means that v belongs to the later
// note.
bool has_step_within_window(const std::vector<Domain>& domains, std::uint64_t other, const RegisterEdge& edge,
                            bool reversed, std::int16_t v) {
  for (std::int16_t w : domains[other]) {
    const std::int16_t step = reversed ? wrap(v - w) : wrap(w - v);
    if (holds(edge, wrap(edge.interval + step))) return true;
  }
  return false;
}

// Returns a position in the domain, not an offset, so that a caller can resume the scan one past
// it.
std::optional<std::size_t> first_supported_offset(const std::vector<Domain>& domains, const Domain& domain,
                                                  std::size_t from, std::uint64_t other, const RegisterEdge& edge,
                                                  bool reversed) {
  for (std::size_t i = from; i < domain.size(); ++i) {
    if (has_step_within_window(domains, other, edge, reversed, domain[i])) return i;
  }
  return std::nullopt;
}

// Repeats edge revisions until no domain changes. False means a contradiction or a spent budget,
// and the domains may then be partly narrowed; the trail holds what is needed to undo that.
bool propagate_register_domains(std::vector<Domain>& domains, const std::vector<RegisterEdge>& edges,
                                const std::vector<std::vector<std::size_t>>& adjacency, std::deque<std::size_t>& queue,
                                std::vector<TrailEntry>& trail, std::uint32_t& budget) {
  std::vector<char> queued(edges.size(), 0);
  for (std::size_t e : queue) queued[e] = 1;
  auto enqueue = [&](std::uint64_t class_index) {
    for (std::size_t e : adjacency[class_index]) {
      if (queued[e] != 0) continue;
      queued[e] = 1;
      queue.push_back(e);
    }
  };
  while (!queue.empty()) {
    const std::size_t index = queue.front();
    queue.pop_front();
    // Cleared before the revision, so that a change to one of its own classes can queue this edge
    // again.
    queued[index] = 0;
    if (budget == 0) {
      queue.clear();
      return false;
    }
    --budget;
    const RegisterEdge& edge = edges[index];
    // Both notes share one offset, which cancels out, so only the written interval counts. If that
    // lies outside the window, no choice of offset can help.
    if (edge.from == edge.to) {
      if (holds(edge, edge.interval)) continue;
      queue.clear();
      return false;
    }
    bool changed = false;
    if (!revise(domains, edge.from, edge.to, edge, false, trail, changed)) {
      queue.clear();
      return false;
    }
    if (changed) enqueue(edge.from);
    if (!revise(domains, edge.to, edge.from, edge, true, trail, changed)) {
      queue.clear();
      return false;
    }
    if (changed) enqueue(edge.to);
  }
  return true;
}

// Narrows `domains` in place and returns true once each class in `order` has one offset, false
// when a class has none left, and an error when the budget runs out.
Result<bool, AccompanimentError> build_register_graph(std::vector<Domain>& domains,
                                                      const std::vector<RegisterEdge>& edges,
                                                      const VisitingOrder& order) {
  std::vector<std::vector<std::size_t>> adjacency(domains.size());
  for (std::size_t e = 0; e < edges.size(); ++e) {
    adjacency[edges[e].from].push_back(e);
    // An edge within one class is listed once, not twice.
    if (edges[e].to != edges[e].from) adjacency[edges[e].to].push_back(e);
  }
  std::uint32_t budget = kRevisionBudget;
  std::vector<TrailEntry> trail;
  std::deque<std::size_t> queue;
  for (std::size_t e = 0; e < edges.size(); ++e) queue.push_back(e);
  if (!propagate_register_domains(domains, edges, adjacency, queue, trail, budget)) {
    if (budget == 0) return std::unexpected(budget_error());
    return false;
  }
  // This first narrowing follows from the edges alone, before any choice, so a failed candidate
  // must not undo it.
  trail.clear();
  for (const auto& [key, class_index] : order) {
    if (domains[class_index].size() == 1) continue;
    // A copy is needed because the loop replaces the domain it would be iterating over.
    const Domain candidates = domains[class_index];
    bool committed = false;
    for (std::int16_t offset : candidates) {
      trail.push_back({class_index, domains[class_index]});
      domains[class_index] = Domain{offset};
      queue.assign(adjacency[class_index].begin(), adjacency[class_index].end());
      if (propagate_register_domains(domains, edges, adjacency, queue, trail, budget)) {
        // Clearing the trail makes the choice final: later classes choose from what it left, and
        // it is not reopened.
        trail.clear();
        committed = true;
        break;
      }
      undo(domains, trail);
      // The budget is shared by all candidates and classes, so once it is spent no further
      // candidate could be tested.
      if (budget == 0) return std::unexpected(budget_error());
    }
    // Also reached with an empty domain, for which the loop never runs.
    if (!committed) return false;
  }
  return true;
}

}  // namespace qz::arranger::register_graph
