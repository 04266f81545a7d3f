// The limb planner and the witness check over the building blocks of
// limb_solver.hpp.
#include <algorithm>
#include <array>
#include <utility>

#include "arranger-core/model/drum_kit.hpp"
#include "arranger-core/playability/drum_kit/limb_solver.hpp"
#include "base/check.hpp"
#include "base/stable_sort.hpp"

namespace qz::arranger::planning {

namespace {

using required_solver::Literal;
using required_solver::SolveFailure;
using required_solver::SolveFailureKind;

// The candidates of one required stroke; a piece offers at most two limbs.
struct Choices {
  // Slots at or past count hold default values and must not be read as choices.
  std::array<LimbCandidate, 2> candidates{};
  std::uint8_t count = 0;
};

DrumKitPlanError exhausted() { return DrumKitPlanError::work_budget_exceeded(); }

bool is_admissible(const DrumKitProfile& profile, std::uint8_t piece, Limb limb) {
  const auto limbs = admissible_limbs(profile, piece);
  return std::find(limbs.begin(), limbs.end(), limb) != limbs.end();
}

// Closed and Pedal duties are compared on all three ticks, Open on its two.
bool same_duty(const HiHatDutyTicks& a, const HiHatDutyTicks& b) {
  if (a.duty != b.duty) return false;
  switch (a.duty) {
    case HiHatDuty::Closed:
    case HiHatDuty::Pedal: return a == b;
    case HiHatDuty::Open: return a.lead_start == b.lead_start && a.hold_end == b.hold_end;
    case HiHatDuty::None:
    case HiHatDuty::Unpedalled: return true;
  }
  return false;
}

// The busy intervals are left out of the plan; the verifier rebuilds them from the event, duty and
// limb.
DrumKitStroke stroke_of(const LimbCandidate& c) { return {c.hihat, c.event_index, c.limb}; }

}  // namespace

// Required strokes are solved together and must all be placed, or planning fails. Ornamental
// strokes are then added greedily around them, and those that do not fit are listed as omitted.
// One work counter runs through all phases, so the budget bounds their sum.
Result<DrumKitPlan, DrumKitPlanError> plan_drum_kit_limbs(const DrumKitProfile& profile, const sequencer::Song& song,
                                                          std::span<const PartEvent> events, float tempo_ceiling) {
  auto flags = DrumKitProfile::validate(profile, song, events, tempo_ceiling);
  if (!flags) return std::unexpected(std::move(flags.error()));
  const DrumKitContext context = DrumKitContext::make(profile, song.ticks_per_quarter, tempo_ceiling);
  WorkCounter work(profile.work_budget);

  // Required strokes in planning order: start, piece, index.
  std::vector<std::uint64_t> required;
  for (std::size_t i = 0; i < events.size(); ++i) {
    // A zero flag marks a required event, any other value an ornamental one.
    if ((*flags)[i] == 0) required.push_back(i);
  }
  // The position in this order names the literals (stroke r owns 2r and 2r + 1) and decides who
  // chooses first in the solver. The index as last key leaves no ties.
  base::stable_sort(required, [&](std::uint64_t a, std::uint64_t b) {
    const PartEvent& x = events[a];
    const PartEvent& y = events[b];
    if (x.start != y.start) return x.start < y.start;
    if (x.role != y.role) return x.role < y.role;
    return a < b;
  });

  const std::size_t count = required.size();
  std::vector<Choices> choices(count);
  for (std::size_t r = 0; r < count; ++r) {
    const PartEvent& e = events[required[r]];
    auto duty = DrumKitProfile::check_hihat(profile, song, tempo_ceiling, e, required[r]);
    // A required stroke with an unsupported hi-hat duty fails the whole plan, whereas an
    // ornamental one may be left out further down.
    if (!duty) return std::unexpected(std::move(duty.error()));
    // The order of the limbs is a preference: the solver tries candidate 0 first.
    for (const Limb limb : admissible_limbs(profile, e.role)) {
      if (!work.spend()) return std::unexpected(exhausted());
      auto candidate = DrumKitProfile::check_choke(context, e, required[r], *duty, limb);
      if (!candidate) return std::unexpected(std::move(candidate.error()));
      QZ_CHECK(choices[r].count < 2, "a drum piece offers at most two limbs");
      choices[r].candidates[choices[r].count++] = *candidate;
    }
  }

  required_solver::ImplicationGraph graph;
  graph.literal_count = 2 * count;
  std::vector<std::uint8_t> counts(count);
  for (std::size_t r = 0; r < count; ++r) {
    if (!work.spend()) return std::unexpected(exhausted());
    counts[r] = choices[r].count;
  }
  for (std::size_t r = 0; r < count; ++r) {
    if (!work.spend()) return std::unexpected(exhausted());
    // Must come before the busy spans below, which read candidate 0 of every stroke. The failure
    // is built by hand so that the usual translation names the event.
    if (counts[r] == 0) {
      const required_solver::SolveOutcome none = std::unexpected(SolveFailure{SolveFailureKind::Unsatisfiable, r});
      return std::unexpected(required_solver::finish_required_assignment(none, required).error());
    }
    if (counts[r] == 1) {
      const auto lit = static_cast<Literal>(2 * r);
      // With a single limb, the unused second literal implies the first and so can never hold.
      // Stroke 3 gets 7->6; a clash that would force literal 7 is then seen while the values
      // spread.
      if (!required_solver::add_implication(graph, lit + 1u, lit, work)) return std::unexpected(exhausted());
    }
  }

  // A clause for every incompatible pair of choices. Strokes are compared
  // in planning order (later outer, earlier inner); an earlier stroke whose
  // busy span ends a horizon before this stroke's earliest possible start
  // can clash with no later stroke either and leaves the active list.
  std::vector<BusySpan> spans(count);
  // Each span covers both candidates, whichever the solver picks: 10 to 30 and 5 to 20 give 5 to
  // 30.
  for (std::size_t r = 0; r < count; ++r) {
    spans[r] = busy_span(choices[r].candidates[0]);
    for (std::uint8_t c = 1; c < choices[r].count; ++c) {
      const BusySpan other = busy_span(choices[r].candidates[c]);
      spans[r] = {std::min(spans[r].start, other.start), std::max(spans[r].end, other.end)};
    }
  }
  std::vector<std::uint32_t> active;
  for (std::size_t p = 0; p < count; ++p) {
    const Tick earliest = base::ticks_sub_sat(events[required[p]].start, context.hihat_lead);
    std::erase_if(active,
                  [&](std::uint32_t q) { return base::ticks_add_sat(spans[q].end, context.horizon) <= earliest; });
    for (const std::uint32_t q : active) {
      if (beyond_horizon(context, spans[q], spans[p])) continue;
      for (std::uint8_t u = 0; u < counts[q]; ++u) {
        for (std::uint8_t n = 0; n < counts[p]; ++n) {
          // The later stroke goes first, so its occupation counts as the earlier one when both
          // start on the same tick.
          auto fits =
              constraints::check_limb_constraints(context, choices[p].candidates[n], choices[q].candidates[u], work);
          if (!fits) return std::unexpected(std::move(fits.error()));
          if (*fits) continue;
          const auto a = static_cast<Literal>(2 * q + u);
          const auto b = static_cast<Literal>(2 * p + n);
          // "Not both" takes two edges, each the contrapositive of the other. If candidate 1 of
          // stroke 0 (literal 1) clashes with candidate 0 of stroke 2 (literal 4), the edges are
          // 1->5 and 4->0.
          if (!required_solver::add_implication(graph, a, b ^ 1u, work) ||
              !required_solver::add_implication(graph, b, a ^ 1u, work)) {
            return std::unexpected(exhausted());
          }
        }
      }
    }
    // Added only after its own comparisons, so a stroke never meets itself and a pair comes up
    // once.
    active.push_back(static_cast<std::uint32_t>(p));
  }

  const auto outcome = required_solver::solve_required_2sat(graph, counts, work);
  auto assignment = required_solver::finish_required_assignment(outcome, required);
  if (!assignment) return std::unexpected(std::move(assignment.error()));

  DrumKitPlan plan;
  plan.required_events = count;
  constraints::PlacedStrokes placed(context);
  placed.reserve(events.size());
  // These go in before any ornamental stroke, so an ornament can never displace a required one.
  for (std::size_t r = 0; r < count; ++r) {
    if (!work.spend()) return std::unexpected(exhausted());
    const LimbCandidate& chosen = choices[r].candidates[(*assignment)[r]];
    placed.add(chosen);
    plan.strokes.push_back(stroke_of(chosen));
  }

  // Ornamental strokes, loudest first, where a limb is still free.
  std::vector<std::uint64_t> ornamental;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if ((*flags)[i] != 0) ornamental.push_back(i);
  }
  // Ties in loudness go to the earlier start, then the lower index. Velocities 90, 60, 90 at ticks
  // 0, 0, 480 are tried as events 0, 2, 1.
  base::stable_sort(ornamental, [&](std::uint64_t a, std::uint64_t b) {
    const PartEvent& x = events[a];
    const PartEvent& y = events[b];
    if (x.velocity != y.velocity) return x.velocity > y.velocity;
    if (x.start != y.start) return x.start < y.start;
    return a < b;
  });
  for (const std::uint64_t index : ornamental) {
    const PartEvent& e = events[index];
    auto duty = DrumKitProfile::check_hihat(profile, song, tempo_ceiling, e, index);
    if (!duty) {
      const auto kind = duty.error().kind;
      // Only these two kinds mean that the kit cannot play this ornament; any other error still
      // ends planning.
      if (kind != DrumKitPlanErrorKind::UnsupportedHiHat && kind != DrumKitPlanErrorKind::UnsupportedChoke) {
        return std::unexpected(std::move(duty.error()));
      }
      plan.omitted_events.push_back(index);
      continue;
    }
    bool kept = false;
    for (const Limb limb : admissible_limbs(profile, e.role)) {
      if (!work.spend()) return std::unexpected(exhausted());
      auto candidate = DrumKitProfile::check_choke(context, e, index, *duty, limb);
      // Unlike an unsupported duty above, a failure here ends planning even for an ornamental
      // stroke.
      if (!candidate) return std::unexpected(std::move(candidate.error()));
      auto fits = constraints::limb_candidates_for_event(context, placed, *candidate, work);
      if (!fits) return std::unexpected(std::move(fits.error()));
      if (!*fits) continue;
      // Placed at once, so that quieter ornaments are tested against it. The first limb that fits
      // is final and is not revisited for a later stroke.
      placed.add(*candidate);
      plan.strokes.push_back(stroke_of(*candidate));
      kept = true;
      break;
    }
    if (!kept) plan.omitted_events.push_back(index);
  }

  // No events at all is a valid, empty plan; only a part with events and no stroke is an error.
  if (!events.empty() && plan.strokes.empty()) return std::unexpected(DrumKitPlanError::no_playable_strokes());
  // Strokes were appended as required first, then by loudness, so they are put back into score
  // order here.
  base::stable_sort(plan.strokes, [&](const DrumKitStroke& a, const DrumKitStroke& b) {
    const Tick x = events[a.event_index].start;
    const Tick y = events[b.event_index].start;
    if (x != y) return x < y;
    return a.event_index < b.event_index;
  });
  // Collected in order of loudness, returned by event index. Each index occurs once, so stability
  // does not matter.
  std::sort(plan.omitted_events.begin(), plan.omitted_events.end());
  plan.has_omissions = !plan.omitted_events.empty();
  plan.work_spent = work.spent();
  return plan;
}

// Replays the stored strokes in their given order, working out duties and busy intervals afresh
// from the profile and events. The limb choices need no solver here: it is enough that each stroke
// fits those accepted before it. Its own counter starts at zero, so a plan can also be turned down
// for lack of budget.
Result<void, DrumKitPlanError> verify_drum_kit_plan(const DrumKitProfile& profile, const sequencer::Song& song,
                                                    std::span<const PartEvent> events, float tempo_ceiling,
                                                    const DrumKitPlan& plan) {
  auto flags = DrumKitProfile::validate(profile, song, events, tempo_ceiling);
  if (!flags) return std::unexpected(std::move(flags.error()));
  const DrumKitContext context = DrumKitContext::make(profile, song.ticks_per_quarter, tempo_ceiling);
  WorkCounter work(profile.work_budget);

  std::vector<std::uint8_t> covered(events.size(), 0);
  constraints::PlacedStrokes accepted(context);
  // A stored plan may be corrupt: never plan memory by its length.
  accepted.reserve(std::min(plan.strokes.size(), events.size()));
  for (const DrumKitStroke& stroke : plan.strokes) {
    // The range check has to precede every use of the index, as the stored value subscripts both
    // events and covered.
    if (stroke.event_index >= events.size()) return std::unexpected(DrumKitPlanError::invalid_witness("event index"));
    const PartEvent& e = events[stroke.event_index];
    if (covered[stroke.event_index] != 0 || !is_admissible(profile, e.role, stroke.limb)) {
      return std::unexpected(DrumKitPlanError::invalid_witness("duplicate, limb, or hi-hat duty"));
    }
    auto duty = DrumKitProfile::check_hihat(profile, song, tempo_ceiling, e, stroke.event_index);
    if (!duty) return std::unexpected(std::move(duty.error()));
    // The stored duty is only compared; the candidate below is built from the recomputed one.
    if (!same_duty(*duty, stroke.hihat)) {
      return std::unexpected(DrumKitPlanError::invalid_witness("duplicate, limb, or hi-hat duty"));
    }
    if (!work.spend()) return std::unexpected(exhausted());
    auto candidate = DrumKitProfile::check_choke(context, e, stroke.event_index, *duty, stroke.limb);
    if (!candidate) return std::unexpected(std::move(candidate.error()));
    auto fits = constraints::limb_candidates_for_event(context, accepted, *candidate, work);
    if (!fits) return std::unexpected(std::move(fits.error()));
    if (!*fits) return std::unexpected(DrumKitPlanError::invalid_witness("recovery, travel, or hi-hat conflict"));
    accepted.add(*candidate);
    // Marked once the stroke is accepted. The mark catches a second stroke for the same event as
    // well as an omission of an event that is played.
    covered[stroke.event_index] = 1;
  }
  for (const std::uint64_t index : plan.omitted_events) {
    // The range test comes first and guards the two lookups after it. Only ornamental events may
    // be omitted, hence the test for a zero flag.
    if (index >= events.size() || covered[index] != 0 || (*flags)[index] == 0) {
      return std::unexpected(DrumKitPlanError::invalid_witness("omitted required or duplicate event"));
    }
    covered[index] = 1;
  }
  const auto required = static_cast<std::uint64_t>(std::count(flags->begin(), flags->end(), std::uint8_t{0}));
  // Since duplicates were rejected above, full coverage means that each event is either played or
  // omitted, exactly once: five events could be three strokes and two omissions.
  const bool complete = std::all_of(covered.begin(), covered.end(), [](std::uint8_t c) { return c != 0; });
  // The summary fields must agree with the lists. The recorded work is held against the budget and
  // not against this counter, because checking takes a different number of steps from planning.
  if (!complete || profile.work_budget < plan.work_spent || plan.required_events != required ||
      plan.has_omissions != !plan.omitted_events.empty() || (!events.empty() && plan.strokes.empty())) {
    return std::unexpected(DrumKitPlanError::invalid_witness("score coverage"));
  }
  return {};
}

}  // namespace qz::arranger::planning
