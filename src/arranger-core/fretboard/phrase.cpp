/*
 * Chooses one guitar voicing per step of a progression so that the summed shape and transition
 * costs are lowest. Limits are checked first, then candidates are profiled, costs between
 * neighbouring steps are tabulated, and a layered shortest-path search picks the route, once per
 * start candidate when the phrase wraps around. The chosen voicings are then scored again with an
 * explanation of each change. A caller's check may forbid single changes, and a store passed in by
 * the caller can carry totals and finished plans between runs. One-step phrases skip the tables
 * and the search.
 */
#include "arranger-core/fretboard/phrase.hpp"

#include <algorithm>
#include <limits>

#include "base/check.hpp"
#include "base/convert.hpp"
#include "base/stable_sort.hpp"

namespace qz::arranger {
namespace {

using K = PhraseArrangementErrorKind;
// Marks an edge that the caller's check refused. The route search skips it instead of adding it to
// a cost.
constexpr std::uint64_t kForbidden = std::numeric_limits<std::uint64_t>::max();
// The starting value of cells, states and routes: a smaller cost replaces it in a strict less-than
// test, and whatever still holds it at the end was not reached.
constexpr std::uint64_t kUnreachable = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return base::ticks_add_sat(a, b); }
std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) { return base::ticks_mul_sat(a, b); }

PhraseArrangementError error(K kind) { return PhraseArrangementError{.kind = kind}; }

// What the search needs to know about one voicing, worked out once so that each transition can
// reuse it. The candidate pointer refers into the caller's steps, which must outlive the profile
// and stay in place.
struct VoicingProfile {
  std::vector<PhraseNote> notes;  // by pitch, ties by string
  const RealizedVoicing* candidate = nullptr;
  std::uint64_t static_cost = 0;
  bool playable = false;
  std::uint64_t fingers_used = 0;
  bool any_fretted = false;
  std::uint8_t lowest_fret = 0;
  std::uint8_t barre_state = 0;
  std::uint8_t fretted_count = 0;
  std::uint8_t fret_span = 0;
};

// Collects the sounding notes, measures the fretted part of the shape and asks for a fingering.
// Frets 5, 7 and 7 give lowest fret 5, span 2 and a fretted count of 3; open and muted strings do
// not affect these numbers.
VoicingProfile profile_voicing(const RealizedVoicing& v, const ArrangementBudgets& budgets) {
  VoicingProfile p;
  p.candidate = &v;
  for (std::size_t s = 0; s < kGuitarStrings; ++s) {
    if (v.sounding[s]) p.notes.push_back({static_cast<std::uint8_t>(s), *v.sounding[s]});
  }
  // Sorting by pitch makes the front note the bass and the back note the top, and the alignment
  // relies on this order. The tie by string gives unisons one fixed order in both voicings.
  base::stable_sort(
      p.notes, [](PhraseNote a, PhraseNote b) { return a.pitch != b.pitch ? a.pitch < b.pitch : a.string < b.string; });
  std::uint8_t hi = 0;
  for (const StringFret sf : v.frets.strings) {
    if (!sf.is_fretted()) continue;
    // The first fretted string sets the value. Taking the minimum with the initial 0 would leave
    // it at 0.
    p.lowest_fret = p.any_fretted ? std::min(p.lowest_fret, sf.fret) : sf.fret;
    hi = std::max(hi, sf.fret);
    p.any_fretted = true;
    ++p.fretted_count;
  }
  p.fret_span = p.any_fretted ? static_cast<std::uint8_t>(hi - p.lowest_fret) : 0;
  const auto hand = fingering::assign_fingers(v.frets, true);
  p.playable = hand.has_value();
  p.fingers_used = hand ? hand->fingers_used : 0;
  // 0 is a fingering without a barre, 1 one with a barre, and 2 means that no fingering was found.
  p.barre_state = !hand ? 2 : (hand->barre ? 1 : 0);
  const auto& w = budgets.shape_weights;
  // Without a fingering the number of fretted strings stands in for the finger count, so the shape
  // still gets a cost and remains a candidate.
  p.static_cost = w[0] * std::uint64_t{p.fret_span} + w[1] * (p.playable ? p.fingers_used : p.fretted_count) +
                  (p.playable && hand->barre ? w[2] : 0u);
  return p;
}

// A string is held when it sounds the same pitch in both voicings and is stopped the same way. The
// fret number is compared only for fretted strings, and a silent string is not held.
bool string_held(const RealizedVoicing& a, const RealizedVoicing& b, std::size_t s) {
  const StringFret x = a.frets.strings[s];
  const StringFret y = b.frets.strings[s];
  return a.sounding[s] && b.sounding[s] && *a.sounding[s] == *b.sounding[s] && x.tag == y.tag &&
         (x.tag != StringFret::Tag::Fret || x.fret == y.fret);
}

// The last step that led to a cell: a pair of notes, a note of the first voicing that ends, or a
// note of the second that begins. None marks the start cell and cells that were not reached.
enum class Move : std::uint8_t { None, Match, Release, Start };

// The cheapest alignment of the first i notes of one voicing with the first j of the other. The
// counters travel with the cost, so the end cell alone yields motion, started and released without
// a walk back.
struct Cell {
  std::uint64_t cost = kUnreachable;
  std::uint64_t motion = 0;
  std::uint64_t started = 0;
  std::uint64_t released = 0;
  Move move = Move::None;
};

using Table = std::array<std::array<Cell, kGuitarStrings + 1>, kGuitarStrings + 1>;

std::int64_t distance(std::uint8_t a, std::uint8_t b) { return a > b ? a - b : b - a; }

// Fills the alignment table of A's and B's notes; held notes align only with
// each other.
void match_boundaries(const VoicingProfile& a, const VoicingProfile& b, const ArrangementBudgets& budgets,
                      Table& table) {
  std::array<bool, kGuitarStrings> held{};
  // Held is decided per string and looked up through each note's string number, because the two
  // note lists can place the same string at different positions.
  for (std::size_t s = 0; s < kGuitarStrings; ++s) held[s] = string_held(*a.candidate, *b.candidate, s);
  std::array<unsigned, kGuitarStrings + 1> held_a{};
  std::array<unsigned, kGuitarStrings + 1> held_b{};
  // Prefix counts: entry i tells how many of the first i notes are held.
  for (std::size_t i = 0; i < a.notes.size(); ++i) held_a[i + 1] = held_a[i] + (held[a.notes[i].string] ? 1u : 0u);
  for (std::size_t j = 0; j < b.notes.size(); ++j) held_b[j + 1] = held_b[j] + (held[b.notes[j].string] ? 1u : 0u);
  const std::uint64_t motion_w = budgets.transition_weights[0];
  const std::uint64_t unmatched_w = budgets.transition_weights[1];
  // Only the cells of these two voicings are read, here and by the callers.
  for (std::size_t i = 0; i <= a.notes.size(); ++i) std::fill_n(table[i].begin(), b.notes.size() + 1, Cell{});
  // The empty alignment costs nothing, and each other cell is built from it.
  table[0][0].cost = 0;
  for (std::size_t i = 0; i <= a.notes.size(); ++i) {
    for (std::size_t j = 0; j <= b.notes.size(); ++j) {
      // A cell is open only when both prefixes contain equally many held notes. Pairing a held
      // note with a free one, or releasing it, would make the counts unequal, so held notes can
      // only meet each other. If the held note is second in A and first in B, cell (1, 1) has
      // counts 0 and 1 and stays closed; A's first note is released and then the held pair
      // matches.
      if ((i == 0 && j == 0) || held_a[i] != held_b[j]) continue;
      Cell best;
      if (i > 0 && j > 0 && table[i - 1][j - 1].cost != kUnreachable) {
        const Cell& prev = table[i - 1][j - 1];
        const auto d = static_cast<std::uint64_t>(distance(a.notes[i - 1].pitch, b.notes[j - 1].pitch));
        // Copying the predecessor carries its counters along; then only the fields this move
        // changes are updated.
        best = prev;
        best.cost = add_sat(prev.cost, motion_w * d);
        best.motion = prev.motion + d;
        best.move = Move::Match;
      }
      if (i > 0 && table[i - 1][j].cost != kUnreachable) {
        const Cell& prev = table[i - 1][j];
        const std::uint64_t cost = add_sat(prev.cost, unmatched_w);
        // Match is tried first and Release before Start, and only a lower cost replaces the best,
        // so ties favour the pair. With weights 1 for motion and 4 for an unmatched note, a
        // distance of 7 costs 7 against 4 + 4 and is paired, while 9 is split into a release and a
        // start.
        if (cost < best.cost) {
          best = prev;
          best.cost = cost;
          best.released = prev.released + 1;
          best.move = Move::Release;
        }
      }
      if (j > 0 && table[i][j - 1].cost != kUnreachable) {
        const Cell& prev = table[i][j - 1];
        const std::uint64_t cost = add_sat(prev.cost, unmatched_w);
        if (cost < best.cost) {
          best = prev;
          best.cost = cost;
          best.started = prev.started + 1;
          best.move = Move::Start;
        }
      }
      table[i][j] = best;
    }
  }
}

// Measures the change of hand and outer voices independently of the note alignment. A pair of
// values that one side lacks, such as a position when nothing is fretted, leaves its valid flag
// unset and later costs nothing.
TransitionFeatures transition_features(const VoicingProfile& a, const VoicingProfile& b) {
  TransitionFeatures f;
  if (!a.notes.empty() && !b.notes.empty()) {
    f.bass_valid = true;
    f.bass_motion = static_cast<std::int16_t>(b.notes.front().pitch - a.notes.front().pitch);
    f.top_valid = true;
    f.top_motion = static_cast<std::int16_t>(b.notes.back().pitch - a.notes.back().pitch);
  }
  if (a.any_fretted && b.any_fretted) {
    f.position_valid = true;
    f.position_shift = static_cast<std::int16_t>(b.lowest_fret - a.lowest_fret);
  }
  const RealizedVoicing& x = *a.candidate;
  const RealizedVoicing& y = *b.candidate;
  for (std::size_t s = 0; s < kGuitarStrings; ++s) {
    const StringFret p = x.frets.strings[s];
    const StringFret q = y.frets.strings[s];
    const bool both = p.is_fretted() && q.is_fretted();
    // Only strings fretted on both sides contribute a distance; going to or from an open string
    // shows up in the placed or lifted count instead.
    if (both) f.fret_movement = static_cast<std::uint16_t>(f.fret_movement + distance(p.fret, q.fret));
    const bool kept = both && p.fret == q.fret;
    if (kept) ++f.kept;
    // A string that moves from fret 5 to 7 counts once as lifted, once as placed and once as
    // changed, and adds 2 to the fret movement. A string kept at its fret counts in none of these
    // unless its sounding state or pitch differs.
    if (p.is_fretted() && !kept) ++f.lifted;
    if (q.is_fretted() && !kept) ++f.placed;
    // Looks at the stopping and at the sound, so a string that keeps its fret but falls silent is
    // changed too.
    const bool changed = p.tag != q.tag || (both && p.fret != q.fret) ||
                         x.sounding[s].has_value() != y.sounding[s].has_value() ||
                         (x.sounding[s] && y.sounding[s] && *x.sounding[s] != *y.sounding[s]);
    if (changed) ++f.changed;
  }
  return f;
}

std::uint64_t magnitude(std::int16_t v) { return static_cast<std::uint64_t>(v < 0 ? -v : v); }

// The order of the eight terms follows the order of the transition weights, so a change to one
// needs the same change in the other. The first two terms come from the alignment's end cell and
// the rest from the features.
TransitionCosts weigh_transition(const Cell& end, const TransitionFeatures& f, const ArrangementBudgets& budgets) {
  const auto& w = budgets.transition_weights;
  return TransitionCosts{
      w[0] * end.motion,
      w[1] * (end.started + end.released),
      f.bass_valid ? w[2] * magnitude(f.bass_motion) : 0,
      f.top_valid ? w[3] * magnitude(f.top_motion) : 0,
      f.position_valid ? w[4] * magnitude(f.position_shift) : 0,
      w[5] * std::uint64_t{f.fret_movement},
      w[6] * std::uint64_t{static_cast<unsigned>(f.lifted + f.placed)},
      w[7] * std::uint64_t{f.changed},
  };
}

// `table` is scratch, reused across calls: match_boundaries clears the cells
// it reads.
std::uint64_t transition_total(const VoicingProfile& a, const VoicingProfile& b, const ArrangementBudgets& budgets,
                               Table& table) {
  // The table must be filled before its end cell is read in the next statement.
  match_boundaries(a, b, budgets, table);
  const TransitionCosts costs =
      weigh_transition(table[a.notes.size()][b.notes.size()], transition_features(a, b), budgets);
  std::uint64_t total = 0;
  for (const auto c : costs) total = add_sat(total, c);
  return total;
}

// Repeats the alignment for one chosen transition and keeps the details that transition_total
// throws away. It uses the same table and the same weighing, so the costs explained are those the
// search compared.
TransitionExplanation align_phrase(std::size_t from, std::size_t to, const VoicingProfile& a, const VoicingProfile& b,
                                   const ArrangementBudgets& budgets) {
  Table table;
  match_boundaries(a, b, budgets, table);
  const Cell& end = table[a.notes.size()][b.notes.size()];
  TransitionExplanation e;
  e.from_step = from;
  e.to_step = to;
  std::size_t i = a.notes.size();
  std::size_t j = b.notes.size();
  // Walks back from the full alignment to the empty one; each move removes a note from one side or
  // both, so the loop ends.
  while (i > 0 || j > 0) {
    switch (table[i][j].move) {
      case Move::Match:
        e.pairs.push_back(
            {a.notes[i - 1], b.notes[j - 1], static_cast<std::int16_t>(b.notes[j - 1].pitch - a.notes[i - 1].pitch)});
        --i;
        --j;
        break;
      case Move::Release:
        e.pairs.push_back({a.notes[i - 1], std::nullopt, std::nullopt});
        --i;
        break;
      case Move::Start:
        e.pairs.push_back({std::nullopt, b.notes[j - 1], std::nullopt});
        --j;
        break;
      case Move::None: QZ_UNREACHABLE("alignment boundary has a predecessor");
    }
  }
  // The walk found the pairs from the top downwards; reversing puts them in rising order.
  std::reverse(e.pairs.begin(), e.pairs.end());
  for (std::size_t s = 0; s < kGuitarStrings; ++s) {
    if (string_held(*a.candidate, *b.candidate, s)) e.held_strings.push_back(static_cast<std::uint8_t>(s));
  }
  for (const PhraseNote n : a.notes) {
    const bool in_b = std::any_of(b.notes.begin(), b.notes.end(), [&](PhraseNote m) { return m.pitch == n.pitch; });
    // A pitch doubled on two strings is listed once.
    if (in_b && std::find(e.common_pitches.begin(), e.common_pitches.end(), n.pitch) == e.common_pitches.end()) {
      e.common_pitches.push_back(n.pitch);
    }
  }
  std::sort(e.common_pitches.begin(), e.common_pitches.end());
  e.features = transition_features(a, b);
  e.voice_motion = end.motion;
  e.started = end.started;
  e.released = end.released;
  e.costs = weigh_transition(end, e.features, budgets);
  return e;
}

// The profiles cover each candidate, while allowed lists the candidate indices the search may use.
// Positions in allowed and candidate indices are different numbers as soon as a step is locked:
// with a lock on 3, position 0 stands for candidate 3.
struct Layers {
  std::vector<std::vector<VoicingProfile>> profiles;  // per step, per candidate
  std::vector<std::vector<std::size_t>> allowed;      // per step, candidate indices
};

// Runs before any profile is built, and its order decides which error is reported when several
// apply. Later code depends on it: there is at least one step, each step has a candidate, and a
// lock is a valid index.
Result<void, PhraseArrangementError> check_arrangement_budgets(const std::vector<PhraseStep>& steps,
                                                               const ArrangementBudgets& budgets,
                                                               std::size_t step_limit) {
  if (steps.empty()) return std::unexpected(error(K::EmptyProgression));
  if (steps.size() > step_limit) {
    // The same excess is reported under a different kind depending on the limit in force, and only
    // the constrained kind carries the limit itself.
    if (step_limit == driver::kUnconstrainedStepLimit) {
      return std::unexpected(PhraseArrangementError{.kind = K::TooManySteps, .step = steps.size()});
    }
    return std::unexpected(
        PhraseArrangementError{.kind = K::TooManyConstrainedSteps, .step = steps.size(), .limit = step_limit});
  }
  if (budgets.edge_budget > ArrangementBudgets::kMaxEdgeBudget ||
      budgets.path_budget > ArrangementBudgets::kMaxPathBudget) {
    return std::unexpected(
        PhraseArrangementError{.kind = K::InvalidBudgets, .text = "Arrangement budgets exceed their supported bounds"});
  }
  for (std::size_t s = 0; s < steps.size(); ++s) {
    const auto count = steps[s].candidates.size();
    if (count == 0) return std::unexpected(PhraseArrangementError{.kind = K::NoEligibleVoicings, .step = s});
    if (count > PhraseStep::kMaxCandidates) {
      return std::unexpected(PhraseArrangementError{.kind = K::TooManyVoicings, .step = s, .voicing = count});
    }
    if (steps[s].lock && *steps[s].lock >= count) {
      return std::unexpected(
          PhraseArrangementError{.kind = K::LockedVoicingMissing, .step = s, .voicing = *steps[s].lock});
    }
  }
  return {};
}

Result<Layers, PhraseArrangementError> build_candidate_layers(const std::vector<PhraseStep>& steps,
                                                              const ArrangementBudgets& budgets) {
  Layers layers;
  layers.profiles.resize(steps.size());
  layers.allowed.resize(steps.size());
  for (std::size_t s = 0; s < steps.size(); ++s) {
    layers.profiles[s].reserve(steps[s].candidates.size());
    for (std::size_t c = 0; c < steps[s].candidates.size(); ++c) {
      const auto& candidate = steps[s].candidates[c];
      // The ranges are checked before profiling, which uses the frets and pitches as they stand.
      if (auto ok = RealizedVoicing::check_ranges(candidate); !ok) {
        return std::unexpected(PhraseArrangementError{
            .kind = K::InconsistentVoicing, .step = s, .voicing = c, .text = std::move(ok.error())});
      }
      layers.profiles[s].push_back(profile_voicing(candidate, budgets));
    }
    if (steps[s].lock) {
      // A lock leaves one allowed candidate, so the step becomes a layer of a single state and
      // needs no special case in the search.
      layers.allowed[s] = {*steps[s].lock};
    } else {
      layers.allowed[s].resize(steps[s].candidates.size());
      for (std::size_t c = 0; c < steps[s].candidates.size(); ++c) layers.allowed[s][c] = c;
    }
  }
  return layers;
}

// The order in which the search visits the steps, and the number of transitions it needs. The
// order is a rotation of the progression, so neighbours in it are also neighbours in the phrase.
struct LayoutWindow {
  std::vector<std::size_t> order;
  std::size_t transitions = 0;
  std::size_t start = 0;
};

LayoutWindow layout_window(const Layers& layers, bool wrap) {
  const std::size_t n = layers.allowed.size();
  LayoutWindow w;
  if (wrap) {
    // A wrapping search makes one full pass per candidate of its first step, so it starts where
    // the fewest are allowed. Sizes 5, 2 and 3 give start 1 and order 1, 2, 0; on a tie the
    // earliest step is kept.
    for (std::size_t s = 1; s < n; ++s) {
      if (layers.allowed[s].size() < layers.allowed[w.start].size()) w.start = s;
    }
    w.transitions = n;
  } else {
    w.transitions = n - 1;
  }
  for (std::size_t i = 0; i < n; ++i) w.order.push_back((w.start + i) % n);
  return w;
}

// Computes the full cost of the search beforehand, so an oversized request is refused without
// evaluating an edge. Wrapping sizes 5, 2 and 3 need 10 + 6 + 15 = 31 edges.
Result<void, PhraseArrangementError> check_evaluation_budgets(const Layers& layers, const LayoutWindow& w,
                                                              const ArrangementBudgets& budgets) {
  const std::size_t n = layers.allowed.size();
  auto count = [&](std::size_t s) { return std::uint64_t{layers.allowed[s].size()}; };
  std::uint64_t edges = 0;
  for (std::size_t t = 0; t < w.transitions; ++t) edges = add_sat(edges, mul_sat(count(t), count((t + 1) % n)));
  if (budgets.edge_budget < edges) {
    return std::unexpected(PhraseArrangementError{.kind = K::EvaluationsExceedBudget,
                                                  .limit = edges,
                                                  .budget = budgets.edge_budget,
                                                  .budget_kind = ArrangementBudgetKind::CandidateEdges});
  }
  // Without wrapping, a single pass looks at each edge once, so the two numbers agree.
  std::uint64_t paths = edges;
  if (budgets.wrap_around) {
    const auto& o = w.order;
    // Work of one pass from a fixed start: the step away from it, the layers between, and the
    // closing step. In order 2, 3, 5 this is 3 + 15 + 5 = 23, and the two starts make 46 paths.
    std::uint64_t inner = count(o[1]);
    for (std::size_t i = 2; i < n; ++i) inner = add_sat(inner, mul_sat(count(o[i - 1]), count(o[i])));
    inner = add_sat(inner, count(o[n - 1]));
    paths = mul_sat(count(o[0]), inner);
  }
  if (budgets.path_budget < paths) {
    return std::unexpected(PhraseArrangementError{.kind = K::EvaluationsExceedBudget,
                                                  .limit = paths,
                                                  .budget = budgets.path_budget,
                                                  .budget_kind = ArrangementBudgetKind::PathSearch});
  }
  return {};
}

PhraseArrangementError budget_reached(ArrangementBudgetKind kind, std::uint64_t budget) {
  return PhraseArrangementError{.kind = K::BudgetReached, .limit = budget, .budget = budget, .budget_kind = kind};
}

// One matrix per transition t (step t to step t + 1, wrapping), rows the
// allowed candidates of step t, columns those of the next step.
using EdgeTable = std::vector<std::uint64_t>;

// One string of a voicing as a word of a key.
std::uint64_t voicing_word(const RealizedVoicing& v, std::size_t s) {
  return std::uint64_t{static_cast<std::uint8_t>(v.frets.strings[s].tag)} |
         std::uint64_t{v.frets.strings[s].fret} << 8 | std::uint64_t{v.sounding[s] ? 1u : 0u} << 16 |
         std::uint64_t{v.sounding[s] ? *v.sounding[s] : 0u} << 24;
}

// What a table of transition totals between two steps depends on: the
// transition weights and the two steps' allowed voicings in order.
std::vector<std::uint64_t> totals_key(const std::vector<PhraseStep>& steps, const Layers& layers,
                                      const ArrangementBudgets& budgets, std::size_t from, std::size_t to) {
  std::vector<std::uint64_t> key(budgets.transition_weights.begin(), budgets.transition_weights.end());
  for (const std::size_t step : {from, to}) {
    const auto& allowed = layers.allowed[step];
    // The count in front of the voicings marks where each step begins. Otherwise one voicing
    // followed by two would give the same key as two followed by one.
    key.push_back(allowed.size());
    for (const std::size_t k : allowed) {
      const RealizedVoicing& v = steps[step].candidates[k];
      for (std::size_t s = 0; s < kGuitarStrings; ++s) key.push_back(voicing_word(v, s));
    }
  }
  return key;
}

// Builds one matrix per transition and fills it from remembered totals where it can. Refusals go
// into the matrix and not into the remembered totals, so those stay valid for a run with another
// check.
Result<std::vector<EdgeTable>, PhraseArrangementError> build_transition_edges(
    const std::vector<PhraseStep>& steps, const Layers& layers, const LayoutWindow& w,
    const ArrangementBudgets& budgets, const TransitionCheck* check, std::uint64_t& evaluated,
    driver::TransitionTotals* kept) {
  const std::size_t n = steps.size();
  std::vector<EdgeTable> tables(w.transitions);
  // A progression comes back, and a transition's total depends on its two
  // voicings alone (the check may depend on the steps, and still runs for
  // every edge): a transition between the same allowed voicings as an
  // earlier one takes the totals that one computed, computing the rest once.
  const auto same_layer = [&](std::size_t x, std::size_t y) {
    if (layers.allowed[x] != layers.allowed[y]) return false;
    for (const std::size_t k : layers.allowed[x]) {
      if (!(steps[x].candidates[k] == steps[y].candidates[k])) return false;
    }
    return true;
  };
  std::vector<std::size_t> source(w.transitions);
  std::vector<std::vector<std::uint64_t>> own_totals(kept == nullptr ? w.transitions : 0);
  std::vector<std::vector<std::uint64_t>*> totals(w.transitions, nullptr);
  Table scratch;
  constexpr std::uint64_t kNotYet = driver::TransitionTotals::kNotYet;
  for (std::size_t t = 0; t < w.transitions; ++t) {
    const std::size_t u = (t + 1) % n;
    source[t] = t;
    // Only a transition that owns its totals can be a source, so one lookup is enough later. A
    // four-step progression played twice without wrapping has seven transitions, and numbers 4, 5
    // and 6 take the totals of 0, 1 and 2.
    for (std::size_t t0 = 0; t0 < t; ++t0) {
      if (source[t0] == t0 && same_layer(t0, t) && same_layer((t0 + 1) % n, u)) {
        source[t] = t0;
        break;
      }
    }
    const auto& rows = layers.allowed[t];
    const auto& cols = layers.allowed[u];
    if (source[t] == t) {
      if (kept != nullptr) {
        // The address is used again by later transitions, so the store must not move its tables
        // when it gains new ones.
        totals[t] = &kept->table_for(totals_key(steps, layers, budgets, t, u), rows.size() * cols.size());
      } else {
        own_totals[t].assign(rows.size() * cols.size(), kNotYet);
        totals[t] = &own_totals[t];
      }
    }
    std::vector<std::uint64_t>& memo = *totals[source[t]];
    tables[t].reserve(rows.size() * cols.size());
    std::size_t cell = 0;
    for (const std::size_t r : rows) {
      for (const std::size_t c : cols) {
        // Each edge counts, even if its total is remembered or the check refuses it, so the count
        // and the budget's effect do not depend on what was kept before.
        if (evaluated == budgets.edge_budget) {
          return std::unexpected(budget_reached(ArrangementBudgetKind::CandidateEdges, budgets.edge_budget));
        }
        ++evaluated;
        if (check && !(*check)(t, u, steps[t].candidates[r], steps[u].candidates[c])) {
          tables[t].push_back(kForbidden);
        } else {
          // Filled on first need: an edge that was refused leaves its entry open, and a later
          // transition that permits the same change computes it then.
          if (memo[cell] == kNotYet) {
            memo[cell] = transition_total(layers.profiles[t][r], layers.profiles[u][c], budgets, scratch);
          }
          tables[t].push_back(memo[cell]);
        }
        // Advances for refused edges too, so that memo and matrix stay in step.
        ++cell;
      }
    }
  }
  return tables;
}

// A cost of kUnreachable means that no route exists, and positions is then empty.
struct Route {
  std::uint64_t cost = kUnreachable;
  std::vector<std::size_t> positions;  // per order position, index into allowed
};

// One pass over the order; `only_start` restricts the first layer.
Result<Route, PhraseArrangementError> search_phrase_route(const Layers& layers, const LayoutWindow& w,
                                                          const std::vector<EdgeTable>& tables,
                                                          const ArrangementBudgets& budgets,
                                                          std::optional<std::size_t> only_start, std::uint64_t& paths) {
  const std::size_t n = w.order.size();
  std::vector<std::vector<std::size_t>> predecessors(n);
  std::vector<std::uint64_t> own;
  const auto& first = layers.allowed[w.order[0]];
  std::vector<std::uint64_t> cost(first.size(), kUnreachable);
  // With only_start set, one state of the first layer is open and the others stay unreachable. The
  // value is a position in allowed, not a candidate index.
  for (std::size_t k = 0; k < first.size(); ++k) {
    if (!only_start || *only_start == k) cost[k] = layers.profiles[w.order[0]][first[k]].static_cost;
  }
  for (std::size_t i = 1; i < n; ++i) {
    const std::size_t prev_step = w.order[i - 1];
    const std::size_t step = w.order[i];
    const auto& cols = layers.allowed[step];
    // Transition t leads from step t to the next one. The order is a rotation, so the table of the
    // earlier step is the right one across the end of the phrase as well.
    const EdgeTable& table = tables[prev_step];
    // Every reachable predecessor of every state counts one path; the
    // budget is checked for the whole layer at once (the count and the
    // refusal are those of checking each path).
    const auto reachable = static_cast<std::uint64_t>(
        std::count_if(cost.begin(), cost.end(), [](std::uint64_t c) { return c != kUnreachable; }));
    const std::uint64_t layer_paths = mul_sat(reachable, std::uint64_t{cols.size()});
    // paths does not exceed the budget at this point, so the subtraction cannot wrap around.
    if (layer_paths > budgets.path_budget - paths) {
      return std::unexpected(budget_reached(ArrangementBudgetKind::PathSearch, budgets.path_budget));
    }
    paths += layer_paths;
    own.resize(cols.size());
    for (std::size_t j = 0; j < cols.size(); ++j) own[j] = layers.profiles[step][cols[j]].static_cost;
    std::vector<std::uint64_t> next(cols.size(), kUnreachable);
    // The zeros are placeholders: a state that no predecessor reaches keeps an unreachable cost
    // and is not followed back.
    predecessors[i].assign(cols.size(), 0);
    // Predecessors in increasing order for every state, as one row of the
    // edge table each: each state keeps the first of its cheapest.
    for (std::size_t k = 0; k < cost.size(); ++k) {
      if (cost[k] == kUnreachable) continue;
      const std::uint64_t* row = table.data() + k * cols.size();
      for (std::size_t j = 0; j < cols.size(); ++j) {
        const std::uint64_t edge = row[j];
        if (edge == kForbidden) continue;
        // The shape cost of a step is added on entering it, so each step is charged once. The
        // closing edge of a wrapping phrase therefore adds no shape cost.
        const std::uint64_t through = add_sat(add_sat(cost[k], edge), own[j]);
        if (through < next[j]) {
          next[j] = through;
          predecessors[i][j] = k;
        }
      }
    }
    cost = std::move(next);
  }
  // Close the route.
  Route route;
  std::size_t best = 0;
  if (budgets.wrap_around) {
    // The table of the last visited step leads back to the first one, and its column is the fixed
    // start. This needs only_start to be set, which solve_route does for a wrapping phrase.
    const EdgeTable& table = tables[w.order[n - 1]];
    const std::size_t width = first.size();
    for (std::size_t k = 0; k < cost.size(); ++k) {
      if (cost[k] == kUnreachable) continue;
      if (paths == budgets.path_budget) {
        return std::unexpected(budget_reached(ArrangementBudgetKind::PathSearch, budgets.path_budget));
      }
      // The closing step is counted path by path, also when the edge turns out to be forbidden.
      ++paths;
      const std::uint64_t edge = table[k * width + *only_start];
      if (edge == kForbidden) continue;
      const std::uint64_t total = add_sat(cost[k], edge);
      if (total < route.cost) {
        route.cost = total;
        best = k;
      }
    }
  } else {
    for (std::size_t k = 0; k < cost.size(); ++k) {
      if (cost[k] < route.cost) {
        route.cost = cost[k];
        best = k;
      }
    }
  }
  if (route.cost == kUnreachable) return route;
  route.positions.assign(n, 0);
  route.positions[n - 1] = best;
  // Each entry of predecessors[i] is a position in the layer before, so the route unrolls from the
  // last step to the first.
  for (std::size_t i = n - 1; i > 0; --i) route.positions[i - 1] = predecessors[i][route.positions[i]];
  return route;
}

// A wrapping phrase must end with a change back to the voicing it began with, and a single pass
// cannot know that voicing at its end. So each start gets its own pass, and the cheapest closed
// route wins.
Result<Route, PhraseArrangementError> solve_route(const Layers& layers, const LayoutWindow& w,
                                                  const std::vector<EdgeTable>& tables,
                                                  const ArrangementBudgets& budgets, std::uint64_t& paths) {
  if (!budgets.wrap_around) return search_phrase_route(layers, w, tables, budgets, std::nullopt, paths);
  Route best;
  for (std::size_t c = 0; c < layers.allowed[w.order[0]].size(); ++c) {
    // paths runs on across the passes, so the budget covers them together.
    auto pass = search_phrase_route(layers, w, tables, budgets, c, paths);
    if (!pass) return std::unexpected(pass.error());
    // A start without a closed route has the unreachable cost and cannot replace anything; on a
    // tie the earlier start stays.
    if (pass->cost < best.cost) best = std::move(*pass);
  }
  return best;
}

// Fields without a meaning are left at their defaults: the finger count when no fingering was
// found, and the lowest fret when nothing is fretted.
StepShape step_shape(const VoicingProfile& p) {
  StepShape shape;
  if (p.playable) shape.fingers_used = p.fingers_used;
  if (p.any_fretted) shape.lowest_fret = p.lowest_fret;
  shape.barre_state = p.barre_state;
  shape.fretted_count = p.fretted_count;
  shape.fret_span = p.fret_span;
  return shape;
}

// Adds up the plan afresh from the chosen candidates instead of taking over the route's cost. The
// choices are candidate indices in step order, not positions in search order.
PhrasePlan score_phrase_plan(const Layers& layers, const std::vector<std::size_t>& choices,
                             const ArrangementBudgets& budgets, std::uint64_t edges, std::uint64_t paths) {
  PhrasePlan plan;
  plan.choices = choices;
  plan.wrap_around = budgets.wrap_around;
  plan.edges_evaluated = edges;
  plan.path_evaluations = paths;
  const std::size_t n = choices.size();
  for (std::size_t s = 0; s < n; ++s) {
    const VoicingProfile& p = layers.profiles[s][choices[s]];
    plan.shapes.push_back(step_shape(p));
    plan.step_costs.push_back(p.static_cost);
    plan.total_cost = add_sat(plan.total_cost, p.static_cost);
  }
  // A wrapping phrase of one step gets one transition from the voicing to itself. Nothing moves,
  // starts or changes there, so it adds 0 to the total.
  const std::size_t transitions = budgets.wrap_around ? n : n - 1;
  for (std::size_t t = 0; t < transitions; ++t) {
    const std::size_t u = (t + 1) % n;
    plan.transitions.push_back(
        align_phrase(t, u, layers.profiles[t][choices[t]], layers.profiles[u][choices[u]], budgets));
    for (const auto c : plan.transitions.back().costs) plan.total_cost = add_sat(plan.total_cost, c);
  }
  return plan;
}

// A candidate index together with its shape cost, so that a later candidate can be compared
// without another lookup.
struct StartChoice {
  std::size_t index = 0;
  std::uint64_t cost = 0;
};

// The cheapest start of a one-step phrase among the remaining candidates;
// only a strictly lower cost replaces the best so far.
StartChoice cheapest_start_candidate(const std::vector<VoicingProfile>& profiles,
                                     std::span<const std::size_t> remaining, StartChoice best) {
  for (const std::size_t c : remaining) {
    if (profiles[c].static_cost < best.cost) best = {c, profiles[c].static_cost};
  }
  return best;
}

template <class InTime>
StartChoice cheapest_timed_start_candidate(const std::vector<VoicingProfile>& profiles,
                                           std::span<const std::size_t> remaining, StartChoice best, InTime in_time) {
  // The time test comes first, so it is run for each remaining candidate, including those that are
  // too dear to win.
  for (const std::size_t c : remaining) {
    if (in_time(c) && profiles[c].static_cost < best.cost) best = {c, profiles[c].static_cost};
  }
  return best;
}

// Without the timing flag every start is in time; with it the candidate's
// change to itself must pass the transition check.
bool start_candidate_in_time(bool timed, const TransitionCheck* check, const RealizedVoicing& voicing) {
  return !timed || (*check)(0, 0, voicing, voicing);
}

Result<PhrasePlan, PhraseArrangementError> arrange(const std::vector<PhraseStep>& steps,
                                                   const ArrangementBudgets& budgets, const TransitionCheck* check,
                                                   std::size_t step_limit, driver::TransitionTotals* kept) {
  if (auto ok = check_arrangement_budgets(steps, budgets, step_limit); !ok) return std::unexpected(ok.error());
  auto layers = build_candidate_layers(steps, budgets);
  if (!layers) return std::unexpected(layers.error());

  // With one step there is no neighbour to weigh, so the lowest shape cost decides. The edge and
  // path budgets are not consulted, and the plan reports 0 for both counts.
  if (steps.size() == 1) {
    // The caller's part of the one-step start: the first acceptable
    // candidate is the best so far.
    const auto& allowed = layers->allowed[0];
    // The change of a single voicing to itself takes place only when the phrase repeats, so
    // without wrapping the check is not called.
    const bool timed = check && budgets.wrap_around;
    auto in_time = [&](std::size_t c) { return start_candidate_in_time(timed, check, steps[0].candidates[c]); };
    const auto first = std::find_if(allowed.begin(), allowed.end(), in_time);
    if (first == allowed.end()) return std::unexpected(error(K::NoRoute));
    const std::span<const std::size_t> rest(first + 1, allowed.end());
    const StartChoice start{*first, layers->profiles[0][*first].static_cost};
    const StartChoice best = timed ? cheapest_timed_start_candidate(layers->profiles[0], rest, start, in_time)
                                   : cheapest_start_candidate(layers->profiles[0], rest, start);
    return score_phrase_plan(*layers, {best.index}, budgets, 0, 0);
  }

  const LayoutWindow window = layout_window(*layers, budgets.wrap_around);
  // Must precede the tables, whose size it limits.
  if (auto ok = check_evaluation_budgets(*layers, window, budgets); !ok) return std::unexpected(ok.error());
  std::uint64_t edges = 0;
  auto tables = build_transition_edges(steps, *layers, window, budgets, check, edges, kept);
  if (!tables) return std::unexpected(tables.error());
  std::uint64_t paths = 0;
  auto route = solve_route(*layers, window, *tables, budgets, paths);
  if (!route) return std::unexpected(route.error());
  if (route->cost == kUnreachable) return std::unexpected(error(K::NoRoute));
  std::vector<std::size_t> choices(steps.size());
  for (std::size_t i = 0; i < window.order.size(); ++i) {
    const std::size_t step = window.order[i];
    // Translates twice: from search order to step, and from a position in allowed to a candidate
    // index. With order 1, 2, 0 the third position belongs to step 0.
    choices[step] = layers->allowed[step][route->positions[i]];
  }
  return score_phrase_plan(*layers, choices, budgets, edges, paths);
}

}  // namespace

namespace driver {

std::vector<std::uint64_t>& TransitionTotals::table_for(const std::vector<std::uint64_t>& key, std::size_t cells) {
  std::vector<std::uint64_t>& table = tables_[key];
  // A new key starts with an empty table, which is filled with the not-yet mark. A table of the
  // right size keeps the totals from earlier runs.
  if (table.size() != cells) table.assign(cells, kNotYet);
  return table;
}

// The result points into the store, so a caller that needs the plan for longer must copy it.
const PhrasePlan* TransitionTotals::plan_for(const std::vector<std::uint64_t>& key) const {
  const auto it = plans_.find(key);
  return it == plans_.end() ? nullptr : &it->second;
}

void TransitionTotals::keep_plan(const std::vector<std::uint64_t>& key, const PhrasePlan& plan) {
  // A key that is already present keeps its first plan.
  plans_.try_emplace(key, plan);
}

Result<PhrasePlan, PhraseArrangementError> run_phrase_optimizer(const std::vector<PhraseStep>& steps,
                                                                const ArrangementBudgets& budgets,
                                                                TransitionTotals* kept) {
  if (kept == nullptr) return arrange(steps, budgets, nullptr, kUnconstrainedStepLimit, nullptr);
  // What the arrangement reads: the budgets and every step's lock and
  // voicings.
  std::vector<std::uint64_t> key{budgets.edge_budget, budgets.path_budget, budgets.wrap_around ? 1u : 0u};
  key.insert(key.end(), budgets.transition_weights.begin(), budgets.transition_weights.end());
  key.insert(key.end(), budgets.shape_weights.begin(), budgets.shape_weights.end());
  for (const PhraseStep& step : steps) {
    // The lock is shifted by one so that 0 can mean no lock: a lock on candidate 0 is stored as 1.
    key.push_back(step.lock ? *step.lock + 1 : 0);
    key.push_back(step.candidates.size());
    for (const RealizedVoicing& v : step.candidates) {
      for (std::size_t s = 0; s < kGuitarStrings; ++s) key.push_back(voicing_word(v, s));
    }
  }
  // A known plan is returned as a copy, together with the edge and path counts of the run that
  // made it.
  if (const PhrasePlan* known = kept->plan_for(key)) return *known;
  auto plan = arrange(steps, budgets, nullptr, kUnconstrainedStepLimit, kept);
  // Failures are not kept, so the same failing request is worked out again each time.
  if (plan) kept->keep_plan(key, *plan);
  return plan;
}

// Takes remembered transition totals but neither looks up nor keeps a finished plan: the outcome
// depends on the check, which cannot be part of a key.
Result<PhrasePlan, PhraseArrangementError> optimize_phrase(const std::vector<PhraseStep>& steps,
                                                           const ArrangementBudgets& budgets,
                                                           const TransitionCheck& check, std::size_t step_limit,
                                                           TransitionTotals* kept) {
  return arrange(steps, budgets, &check, step_limit, kept);
}

}  // namespace driver

}  // namespace qz::arranger
