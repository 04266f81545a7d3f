/*
 * Converts a kit profile's millisecond limits into ticks, tests pairs of limb occupations against
 * them, and picks one of at most two candidates for each required stroke by 2-satisfiability. The
 * context is built first and feeds the pair test; a caller records clashes as implications between
 * literals, and the solver reads the finished graph. The solver first rules out contradictions
 * through strongly connected components, then assigns strokes in planning order. Its failures
 * carry planning positions, which a last step turns into event indices. Pair tests, added edges
 * and solver steps draw on the WorkCounter passed in.
 */
#include "arranger-core/playability/drum_kit/limb_solver.hpp"

#include <cmath>
#include <cstdint>

#include "base/check.hpp"
#include "base/convert.hpp"

namespace qz::arranger {

// Rounds up so that a converted limit is not shorter than the one in milliseconds: 26 ms at tempo
// 120 with 480 ticks per quarter is 24.96 ticks and becomes 25.
Tick drum_kit_ticks(double ms, float tempo_ceiling, std::uint16_t ticks_per_quarter) {
  const double real = std::ceil(base::ms_to_ticks_real(ms, tempo_ceiling, ticks_per_quarter));
  return base::trunc_saturate<Tick>(real);
}

DrumKitContext DrumKitContext::make(const DrumKitProfile& profile, std::uint16_t ticks_per_quarter,
                                    float tempo_ceiling) {
  DrumKitContext c;
  // Kept by pointer, so the profile must outlive the context.
  c.profile = &profile;
  c.tempo_ceiling = tempo_ceiling;
  c.ticks_per_quarter = ticks_per_quarter;
  const auto ticks = [&](std::uint32_t ms) { return drum_kit_ticks(ms, tempo_ceiling, ticks_per_quarter); };
  // The first index is where the earlier stroke stands and the second where the later one does;
  // pair_free reads the tables in that order, so the two directions may differ.
  for (std::size_t i = 0; i < kKitPositions; ++i) {
    for (std::size_t j = 0; j < kKitPositions; ++j) {
      c.travel[i][j] = ticks(profile.travel_ms[i][j]);
      // Guard and travel are added in milliseconds and rounded up once. At 0.96 ticks per ms, 20 +
      // 20 ms gives 39 ticks, while rounding each part first would give 40.
      c.hand_gap[i][j] = ticks(std::uint32_t{profile.hand_guard_ms} + profile.travel_ms[i][j]);
    }
  }
  c.pedal_switch = ticks(profile.pedal_switch_ms);
  c.foot_guard = ticks(profile.foot_guard_ms);
  c.foot_guard_and_switch = ticks(std::uint32_t{profile.foot_guard_ms} + profile.pedal_switch_ms);
  c.hihat_lead = ticks(profile.hihat_lead_ms);
  c.hihat_hold = ticks(profile.hihat_hold_ms);
  c.choke = ticks(profile.choke_ms);
  return c;
}

namespace constraints {

namespace {

bool is_hand(Limb limb) { return limb == Limb::LeftHand || limb == Limb::RightHand; }

// Whether two busy intervals leave the limb (or the hi-hat state) time
// enough; `a` comes from the first candidate, which wins ties on start.
bool pair_free(const DrumKitContext& context, const LimbOccupation& a, const LimbOccupation& b) {
  // The hi-hat state is a pseudo-limb with its own rule: it has a state to agree on rather than a
  // distance to travel.
  const bool a_state = a.limb == Limb::HiHatState;
  const bool b_state = b.limb == Limb::HiHatState;
  // Only occupations of the same limb can conflict, so one hand never waits for the other.
  if (a_state != b_state || a.limb != b.limb) return true;
  // Equal states may overlap freely. Different states may only touch, since the intervals are
  // half-open: 0 to 10 and 10 to 20 do not overlap.
  if (a_state) return a.state == b.state || !(a.start < b.end && b.start < a.end);

  const LimbOccupation& early = b.start < a.start ? b : a;
  const LimbOccupation& late = b.start < a.start ? a : b;
  Tick settle = 0;  // after the earlier occupation ends
  Tick gap = 0;     // after the earlier occupation starts
  // Both limits must hold: settle counts from the earlier end, gap from the earlier start, so a
  // short occupation still keeps the next stroke away.
  if (is_hand(early.limb)) {
    QZ_CHECK(early.position < kKitPositions && late.position < kKitPositions,
             "hand occupations stand on kit positions");
    settle = context.travel[early.position][late.position];
    gap = context.hand_gap[early.position][late.position];
  } else if (early.position != late.position) {
    // Changing pedals takes the switch time after the foot is released; the guard is added to the
    // start-to-start gap only if the earlier occupation was a stroke.
    settle = context.pedal_switch;
    gap = early.stroke != 0 ? context.foot_guard_and_switch : context.pedal_switch;
  } else {
    // On one pedal, an occupation that is not a stroke gets along with anything, even when the two
    // overlap. Only two strokes need the guard between them.
    if (early.stroke == 0 || late.stroke == 0) return true;
    gap = context.foot_guard;
  }
  // The first comparison must stay first, so that the subtraction after it cannot go below zero.
  // With an earlier occupation from 0 to 10, settle 20 and gap 40, a start at 35 passes settle
  // (25) but fails gap; 40 passes both.
  return late.start >= early.end && late.start - early.end >= settle && late.start - early.start >= gap;
}

}  // namespace

Result<bool, DrumKitPlanError> check_limb_constraints(const DrumKitContext& context, const LimbCandidate& x,
                                                     const LimbCandidate& y, WorkCounter& work) {
  for (const LimbOccupation& a : x.occupations) {
    if (a.empty()) continue;
    for (const LimbOccupation& b : y.occupations) {
      if (b.empty()) continue;
      // Running out of budget is an error and not false, so a caller cannot mistake it for a
      // clash.
      if (!work.spend()) return std::unexpected(DrumKitPlanError::work_budget_exceeded());
      if (!pair_free(context, a, b)) return false;
    }
  }
  return true;
}

Result<bool, DrumKitPlanError> limb_candidates_for_event(const DrumKitContext& context,
                                                        std::span<const LimbCandidate> placed,
                                                        const LimbCandidate& candidate, WorkCounter& work) {
  for (const LimbCandidate& other : placed) {
    auto fits = check_limb_constraints(context, candidate, other, work);
    if (!fits || !*fits) return fits;
  }
  return true;
}

}  // namespace constraints

namespace required_solver {

namespace {

// One adjacency direction in compressed rows, each row in insertion order.
struct Rows {
  std::vector<std::uint32_t> begin;  // literal_count + 1 entries
  std::vector<Literal> targets;

  std::span<const Literal> of(std::size_t literal) const {
    return std::span<const Literal>(targets).subspan(begin[literal], begin[literal + 1] - begin[literal]);
  }
};

// Counting sort by source literal: count each row, sum the counts into row starts, then fill the
// rows. Edges 0->3, 2->1, 0->1 over four literals give begin 0,2,2,3,3 and targets 3,1,1, so row 0
// holds 3 and 1.
Rows build_rows(const ImplicationGraph& graph, bool transposed) {
  Rows rows;
  rows.begin.assign(graph.literal_count + 1, 0);
  for (const auto& [from, to] : graph.edges) ++rows.begin[(transposed ? to : from) + 1u];
  for (std::size_t i = 0; i < graph.literal_count; ++i) rows.begin[i + 1] += rows.begin[i];
  rows.targets.resize(graph.edges.size());
  // A separate write cursor per row, because begin must keep the row starts for the readers.
  std::vector<std::uint32_t> next(rows.begin.begin(), rows.begin.end() - 1);
  for (const auto& [from, to] : graph.edges) {
    rows.targets[next[transposed ? to : from]++] = transposed ? from : to;
  }
  return rows;
}

// Truth values in the assignment are 1 for true, 0 for false and this for undecided.
constexpr std::int8_t kUnset = -1;

SolveFailure exhausted() { return {SolveFailureKind::WorkExhausted, 0}; }

}  // namespace

// Adds one direction only; the caller must also add the contrapositive, on which the solver
// relies. On false the graph is unchanged.
bool add_implication(ImplicationGraph& graph, Literal from, Literal to, WorkCounter& work) {
  if (!work.spend()) return false;
  QZ_CHECK(from < graph.literal_count && to < graph.literal_count, "implication between known literals");
  graph.edges.emplace_back(from, to);
  return true;
}

SolveOutcome solve_required_2sat(const ImplicationGraph& graph, std::span<const std::uint8_t> candidate_counts,
                                 WorkCounter& work) {
  const std::size_t events = candidate_counts.size();
  // Checked before anything else, since this limit is what lets every literal fit its 16-bit type.
  if (events > kMaxDrumKitEvents) return std::unexpected(SolveFailure{SolveFailureKind::TooManyEvents, 0});
  for (std::size_t r = 0; r < events; ++r) {
    if (candidate_counts[r] > 2) return std::unexpected(SolveFailure{SolveFailureKind::TooManyCandidates, r});
  }
  QZ_CHECK(graph.literal_count == 2 * events, "two literals per required stroke");
  const std::size_t n = graph.literal_count;
  const Rows forward = build_rows(graph, false);
  const Rows backward = build_rows(graph, true);

  // First pass: finishing order along the implication edges.
  std::vector<std::uint8_t> visited(n, 0);
  std::vector<Literal> finished;
  finished.reserve(n);
  // The explicit stack replaces recursion, whose depth could reach the number of literals. The
  // field next is an index into forward.targets.
  struct Frame {
    Literal literal;
    std::uint32_t next;
  };
  std::vector<Frame> stack;
  for (std::size_t s = 0; s < n; ++s) {
    if (visited[s] != 0) continue;
    if (!work.spend()) return std::unexpected(exhausted());
    visited[s] = 1;
    stack.push_back({static_cast<Literal>(s), forward.begin[s]});
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == forward.begin[top.literal + 1u]) {
        finished.push_back(top.literal);
        stack.pop_back();
        continue;
      }
      // The cursor moves on before any push, because push_back may reallocate the stack and leave
      // top dangling.
      const Literal w = forward.targets[top.next++];
      if (!work.spend()) return std::unexpected(exhausted());
      if (visited[w] != 0) continue;
      if (!work.spend()) return std::unexpected(exhausted());
      visited[w] = 1;
      stack.push_back({w, forward.begin[w]});
    }
  }

  // Second pass: components along the transposed edges, numbered as found.
  constexpr std::uint32_t kNone = UINT32_MAX;
  std::vector<std::uint32_t> component(n, kNone);
  std::vector<Literal> pending;
  std::uint32_t components = 0;
  // Taking the latest finished literal first keeps each walk over the reversed edges inside one
  // component.
  for (auto it = finished.rbegin(); it != finished.rend(); ++it) {
    if (component[*it] != kNone) continue;
    if (!work.spend()) return std::unexpected(exhausted());
    component[*it] = components;
    pending.push_back(*it);
    while (!pending.empty()) {
      const Literal u = pending.back();
      pending.pop_back();
      for (const Literal w : backward.of(u)) {
        if (!work.spend()) return std::unexpected(exhausted());
        if (component[w] != kNone) continue;
        if (!work.spend()) return std::unexpected(exhausted());
        component[w] = components;
        pending.push_back(w);
      }
    }
    ++components;
  }
  for (std::size_t r = 0; r < events; ++r) {
    // Sharing a component means each literal implies the other, so neither can be true. Two
    // strokes with one candidate each that clash give 1->0, 3->2, 0->3 and 2->1, a cycle through
    // all four literals, and stroke 0 is reported.
    if (component[2 * r] == component[2 * r + 1]) {
      return std::unexpected(SolveFailure{SolveFailureKind::Unsatisfiable, r});
    }
  }

  // Ordered assignment: the first candidate whose consequences clash with
  // nothing already set is kept.
  std::vector<std::int8_t> value(n, kUnset);
  std::vector<Literal> trail;
  Assignment chosen(events, 0);
  for (std::size_t r = 0; r < events; ++r) {
    bool placed = false;
    // Lower candidates are preferred. A choice that spreads without a clash leaves no implication
    // from a true literal to an undecided one, so earlier strokes need not be reopened. If the
    // first candidates of strokes 0 and 1 clash (0->3, 2->1), stroke 0 takes 0, which makes 3 true
    // and 2 false, and stroke 1 gets candidate 1.
    for (std::uint8_t c = 0; c < candidate_counts[r] && !placed; ++c) {
      const auto literal = static_cast<Literal>(2 * r + c);
      if (!work.spend()) return std::unexpected(exhausted());
      if (value[literal] == 1) {
        chosen[r] = c;
        placed = true;
        break;
      }
      if (value[literal] == 0) continue;
      trail.clear();
      bool clash = false;
      value[literal] = 1;
      // The complement is set at the same time, so that an edge leading to it shows up as a clash.
      value[literal ^ 1u] = 0;
      trail.push_back(literal);
      pending.assign(1, literal);
      while (!pending.empty() && !clash) {
        const Literal u = pending.back();
        pending.pop_back();
        for (const Literal w : forward.of(u)) {
          if (!work.spend()) return std::unexpected(exhausted());
          if (value[w] == 1) continue;
          if (value[w] == 0) {
            clash = true;
            break;
          }
          if (!work.spend()) return std::unexpected(exhausted());
          value[w] = 1;
          value[w ^ 1u] = 0;
          trail.push_back(w);
          pending.push_back(w);
        }
      }
      if (clash) {
        // Undoes only what this attempt set; values from earlier strokes are not on the trail.
        // Literals still pending are dropped by the next assign.
        for (const Literal t : trail) {
          value[t] = kUnset;
          value[t ^ 1u] = kUnset;
        }
        continue;
      }
      chosen[r] = c;
      placed = true;
    }
    if (!placed) return std::unexpected(SolveFailure{SolveFailureKind::NoCandidateLeft, r});
  }
  return chosen;
}

// Both ways a stroke can end without a choice become the same error, naming the event rather than
// the planning position.
Result<Assignment, DrumKitPlanError> finish_required_assignment(const SolveOutcome& outcome,
                                                                std::span<const std::uint64_t> event_of_position) {
  if (outcome) return *outcome;
  const SolveFailure failure = outcome.error();
  switch (failure.kind) {
    case SolveFailureKind::Unsatisfiable:
    case SolveFailureKind::NoCandidateLeft:
      QZ_CHECK(failure.position < event_of_position.size(), "the solver reports a planned position");
      return std::unexpected(DrumKitPlanError::required_unwitnessed(event_of_position[failure.position]));
    case SolveFailureKind::TooManyCandidates:
      return std::unexpected(DrumKitPlanError::invalid_setup("required 2SAT solver needs at most two limb choices"));
    case SolveFailureKind::TooManyEvents: return std::unexpected(DrumKitPlanError::too_many_events());
    case SolveFailureKind::WorkExhausted: return std::unexpected(DrumKitPlanError::work_budget_exceeded());
  }
  QZ_UNREACHABLE("solve failure kind");
}

}  // namespace required_solver

}  // namespace qz::arranger
