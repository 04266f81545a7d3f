#pragma once
// Building blocks of the drum-kit limb planner (drum_kit.hpp): the kit's
// bounds in ticks, the work counter, the pairwise limb constraints and the
// two-choice solver over the required strokes. Pure, on the caller's thread.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "arranger-core/model/drum_kit.hpp"
#include "arranger-core/model/drum_kit_error.hpp"
#include "base/convert.hpp"
#include "base/result.hpp"

namespace qz::arranger {

// ceil(ms x tempo ceiling x ticks per quarter / 60000) in binary64,
// saturated (negative or NaN gives 0).
Tick drum_kit_ticks(double ms, float tempo_ceiling, std::uint16_t ticks_per_quarter);

// The profile's bounds in ticks at the tempo ceiling, computed once per call.
struct DrumKitContext {
  using TickMatrix = std::array<std::array<Tick, kKitPositions>, kKitPositions>;

  const DrumKitProfile* profile = nullptr;
  float tempo_ceiling = 0.0f;
  std::uint16_t ticks_per_quarter = 0;
  TickMatrix travel{};             // travel
  TickMatrix hand_gap{};           // hand guard + travel
  Tick pedal_switch = 0;           // pedal switch
  Tick foot_guard = 0;             // foot guard
  Tick foot_guard_and_switch = 0;  // foot guard + pedal switch
  Tick hihat_lead = 0;
  Tick choke = 0;
  // The longest gap any rule asks for. Two strokes whose busy intervals are
  // this far apart can never clash, so they are not compared at all: the
  // clause count then grows with the density of the part, not with the
  // square of its length, and a long part fits the budget.
  Tick horizon = 0;

  static DrumKitContext make(const DrumKitProfile& profile, std::uint16_t ticks_per_quarter, float tempo_ceiling);
};

// The span from the earliest start to the latest end of a candidate's
// busy intervals.
struct BusySpan {
  Tick start = 0;
  Tick end = 0;
};
BusySpan busy_span(const LimbCandidate& candidate);

// Whether two spans are at least the horizon apart, in either order.
bool beyond_horizon(const DrumKitContext& context, BusySpan a, BusySpan b);

// Steps spent against a budget; the first step above it fails.
class WorkCounter {
 public:
  explicit WorkCounter(std::uint64_t budget) noexcept : budget_(budget) {}

  [[nodiscard]] bool spend() noexcept {
    ++spent_;
    return spent_ <= budget_;
  }
  std::uint64_t spent() const noexcept { return spent_; }
  std::uint64_t budget() const noexcept { return budget_; }

 private:
  std::uint64_t budget_;
  std::uint64_t spent_ = 0;
};

namespace constraints {

// The strokes placed so far, indexed by their busy spans, so that a new
// stroke is compared only with those within the horizon.
class PlacedStrokes {
 public:
  explicit PlacedStrokes(const DrumKitContext& context) : context_(&context) {}

  void add(const LimbCandidate& candidate);
  std::span<const LimbCandidate> all() const noexcept { return candidates_; }
  void reserve(std::size_t count);

  // Calls f(candidate) on every placed candidate that may clash with
  // `span`, in order of busy start; f returns false to stop.
  template <class F>
  void visit_near(BusySpan span, F&& f) const;

 private:
  struct Entry {
    BusySpan span;
    std::uint32_t index = 0;
  };

  const DrumKitContext* context_;
  std::vector<LimbCandidate> candidates_;
  std::vector<Entry> by_start_;
  Tick longest_ = 0;
};

// Whether two candidates can both be played: every busy interval of `x`
// against every one of `y`, one step per pair, stopping at the first clash.
[[nodiscard]] Result<bool, DrumKitPlanError> check_limb_constraints(const DrumKitContext& context,
                                                                    const LimbCandidate& x, const LimbCandidate& y,
                                                                    WorkCounter& work);

// Whether `candidate` fits every placed stroke (those beyond the horizon
// fit without a comparison).
[[nodiscard]] Result<bool, DrumKitPlanError> limb_candidates_for_event(const DrumKitContext& context,
                                                                       const PlacedStrokes& placed,
                                                                       const LimbCandidate& candidate,
                                                                       WorkCounter& work);

template <class F>
void PlacedStrokes::visit_near(BusySpan span, F&& f) const {
  const Tick reach = base::ticks_add_sat(context_->horizon, longest_);
  const Tick low = base::ticks_sub_sat(span.start, reach);
  const Tick high = base::ticks_add_sat(span.end, context_->horizon);
  auto it = std::lower_bound(by_start_.begin(), by_start_.end(), low,
                             [](const Entry& e, Tick tick) { return e.span.start < tick; });
  for (; it != by_start_.end() && it->span.start < high; ++it) {
    if (beyond_horizon(*context_, it->span, span)) continue;
    if (!f(candidates_[it->index])) return;
  }
}

}  // namespace constraints

namespace required_solver {

// Literal 2r means "required stroke r takes its first candidate", 2r + 1
// "its second"; each is the other's complement (xor 1).
using Literal = std::uint16_t;
static_assert(2 * kMaxDrumKitEvents <= 65536, "every literal fits 16 bits");

// The implication edges in the order they were added; the transposed graph
// is the same list with every edge reversed.
struct ImplicationGraph {
  std::size_t literal_count = 0;
  std::vector<std::pair<Literal, Literal>> edges;
};

// Adds from -> to; one step. False when the budget is spent.
[[nodiscard]] bool add_implication(ImplicationGraph& graph, Literal from, Literal to, WorkCounter& work);

enum class SolveFailureKind : std::uint8_t {
  Unsatisfiable = 0,      // a stroke's two literals share a component
  NoCandidateLeft = 1,    // the ordered assignment found no choice
  TooManyCandidates = 2,  // more than two limbs offered
  TooManyEvents = 3,
  WorkExhausted = 4,
};

struct SolveFailure {
  SolveFailureKind kind = SolveFailureKind::Unsatisfiable;
  std::uint64_t position = 0;  // in planning order; Unsatisfiable and NoCandidateLeft

  friend bool operator==(SolveFailure, SolveFailure) = default;
};

// The chosen candidate (0 or 1) per required stroke in planning order.
using Assignment = std::vector<std::uint8_t>;
using SolveOutcome = Result<Assignment, SolveFailure>;

// Strongly connected components by two depth-first passes, then the
// ordered assignment with unit propagation; every step counted.
[[nodiscard]] SolveOutcome solve_required_2sat(const ImplicationGraph& graph,
                                               std::span<const std::uint8_t> candidate_counts, WorkCounter& work);

// The solver's outcome as the planner reports it; `event_of_position`
// maps planning positions to event indices.
[[nodiscard]] Result<Assignment, DrumKitPlanError> finish_required_assignment(
    const SolveOutcome& outcome, std::span<const std::uint64_t> event_of_position);

}  // namespace required_solver

}  // namespace qz::arranger
