/*
 * Tests the phrase optimizer through its two entry points, one plain and one that takes a
 * transition check and a step limit. Steps are built from a few shared chord shapes, then the
 * tests compare refusal texts, evaluation counts, transition costs and chosen routes with values
 * worked out by hand. The last test runs a series of arrangements both alone and with one shared
 * store of totals, and expects equal plans.
 */
#include "arranger-core/fretboard/phrase.hpp"

#include <gtest/gtest.h>

namespace qz::arranger {
namespace {

// Open strings as MIDI notes, lowest first: E2, A2, D3, G3, B3, E4. Index 0 in a shape is
// therefore the low E string.
constexpr OpenPitches kStandard{40, 45, 50, 55, 59, 64};
const StringFret X = StringFret::muted();
const StringFret O = StringFret::open();
StringFret F(std::uint8_t n) { return StringFret::fretted(n); }

// The result is dereferenced without a check, so the shapes given here must pass validate.
RealizedVoicing realize(FrettedVoicing v) { return *FrettedVoicing::validate(kStandard, v); }

// These shapes are built during static initialisation from X, O and F, so they must stay below
// those definitions in the file.
const RealizedVoicing kC = realize({{X, F(3), F(2), O, F(1), O}});
const RealizedVoicing kG = realize({{F(3), F(2), O, O, O, F(3)}});
const RealizedVoicing kAm = realize({{X, O, F(2), F(2), F(1), O}});

// Fills a step with count voicings that alternate C and G, starting with C: step(5) holds C, G, C,
// G, C. The repeats let a test reach any count without needing that many different shapes.
PhraseStep step(std::size_t count) {
  PhraseStep s;
  for (std::size_t i = 0; i < count; ++i) s.candidates.push_back(i % 2 ? kG : kC);
  return s;
}

TEST(PhraseArrangementTest, InputRefusalsAndTheirTexts) {
  const ArrangementBudgets budgets;
  EXPECT_EQ(message(driver::run_phrase_optimizer({}, budgets).error()), "Add a progression step before arranging");
  EXPECT_EQ(message(driver::run_phrase_optimizer(std::vector<PhraseStep>(65, step(1)), budgets).error()),
            "A phrase has 65 steps; the limit is 64");
  const TransitionCheck any = [](std::size_t, std::size_t, const RealizedVoicing&, const RealizedVoicing&) {
    return true;
  };
  // The constrained entry point takes its step limit as the last argument. 4097 steps is one too
  // many, and the next check shows that exactly 4096 are accepted, far above the 64 of the plain
  // entry point.
  EXPECT_EQ(message(driver::optimize_phrase(std::vector<PhraseStep>(4097, step(1)), budgets, any, 4096).error()),
            "A constrained phrase has 4097 steps; the limit is 4096");
  EXPECT_TRUE(driver::optimize_phrase(std::vector<PhraseStep>(4096, step(1)), budgets, any, 4096).has_value());

  std::vector<PhraseStep> many{step(1), step(1), step(257)};
  EXPECT_EQ(message(driver::run_phrase_optimizer(many, budgets).error()), "Step 3 has 257 voicings; the limit is 256");
  std::vector<PhraseStep> locked{step(5)};
  // Locks are 0-based, so 5 is one past the last of five candidates; the text shows it as voicing
  // 6.
  locked[0].lock = 5;
  EXPECT_EQ(message(driver::run_phrase_optimizer(locked, budgets).error()),
            "The locked voicing 6 does not exist at step 1");
  ArrangementBudgets wide;
  // 4'194'305 is 2^22 + 1. The text is the one stored in the record, which message returns
  // unchanged for InvalidBudgets.
  wide.edge_budget = 4'194'305;
  EXPECT_EQ(message(driver::run_phrase_optimizer({step(1)}, wide).error()),
            "Arrangement budgets exceed their supported bounds");
  std::vector<PhraseStep> empty{step(1), PhraseStep{}};
  EXPECT_EQ(message(driver::run_phrase_optimizer(empty, budgets).error()), "Step 2 has no eligible voicings");
  std::vector<PhraseStep> bad{step(2)};
  // String 0 of the C shape is muted and must have no pitch. The step holds copies, so kC itself
  // stays valid for the other tests.
  bad[0].candidates[0].sounding[0] = 40;  // a muted string that sounds
  EXPECT_EQ(message(driver::run_phrase_optimizer(bad, budgets).error()),
            "Step 1, voicing 1: String frets and sounding pitches disagree or exceed their range");
}

TEST(PhraseArrangementTest, EvaluationCountsAndBudgetRefusals) {
  const std::vector<PhraseStep> steps{step(10), step(20), step(30)};
  ArrangementBudgets budgets;
  const auto plain = driver::run_phrase_optimizer(steps, budgets);
  ASSERT_TRUE(plain.has_value());
  // Neighbouring steps are compared pair by pair: 10 * 20 + 20 * 30 = 800. Without wrap-around the
  // path search needs the same number.
  EXPECT_EQ(plain->edges_evaluated, 800u);
  EXPECT_EQ(plain->path_evaluations, 800u);
  budgets.wrap_around = true;
  const auto wrapped = driver::run_phrase_optimizer(steps, budgets);
  ASSERT_TRUE(wrapped.has_value());
  // Wrapping adds the pairs from the last step back to the first, 30 * 10 = 300, on top of the
  // 800.
  EXPECT_EQ(wrapped->edges_evaluated, 1100u);
  // 6500 is 10 * (20 + 600 + 30), the count for one pass per candidate of the first step: 20 ways
  // into step two, 600 pairs into step three and 30 ways back to that same start.
  EXPECT_EQ(wrapped->path_evaluations, 6500u);
  // Three steps have two transitions in a row and a third that closes the loop.
  EXPECT_EQ(wrapped->transitions.size(), 3u);

  ArrangementBudgets edges;
  // One below the 800 needed, so the refusal must come at the exact boundary.
  edges.edge_budget = 799;
  EXPECT_EQ(message(driver::run_phrase_optimizer(steps, edges).error()),
            "This phrase requires 800 CandidateEdges evaluations; the configured limit is 799. No candidate set "
            "was silently reduced");
  ArrangementBudgets paths;
  paths.wrap_around = true;
  // Again one below the need. The edge budget keeps its default, which the wrapped run above has
  // shown to be enough, so the path budget is what refuses.
  paths.path_budget = 6499;
  EXPECT_EQ(message(driver::run_phrase_optimizer(steps, paths).error()),
            "This phrase requires 6500 PathSearch evaluations; the configured limit is 6499. No candidate set "
            "was silently reduced");
  // The record is written by hand to check the sentence alone. For this kind limit is the amount
  // used and budget the configured amount, printed as 7/7.
  PhraseArrangementError reached{.kind = PhraseArrangementErrorKind::BudgetReached,
                                 .limit = 7,
                                 .budget = 7,
                                 .budget_kind = ArrangementBudgetKind::PathSearch};
  EXPECT_EQ(message(reached), "Phrase arrangement reached the PathSearch budget (7/7); no partial result was applied");
}

// The twelve is the sum of the second cost vector, 4 + 2 + 4 + 2, where an already fretted inner
// string moves by one fret. The first vector, for an open string that becomes fretted, sums to 8.
TEST(PhraseArrangementTest, InnerStringMoveCostsTwelve) {
  // The open G string (index 3) stopped at fret 1 instead: one semitone up.
  const RealizedVoicing moved = realize({{X, F(3), F(2), F(1), F(1), O}});
  PhraseStep a;
  a.candidates = {kC};
  PhraseStep b;
  b.candidates = {moved};
  const auto plan = driver::run_phrase_optimizer({a, b}, ArrangementBudgets{});
  ASSERT_TRUE(plan.has_value());
  ASSERT_EQ(plan->transitions.size(), 1u);
  const TransitionCosts expected{4, 0, 0, 0, 0, 0, 2, 2};
  // Open to fretted is one placed finger and one changed string; no fret
  // movement since the string was not fretted before.
  EXPECT_EQ(plan->transitions[0].costs, expected);

  // Only the string at index 2 changes, from fret 2 to fret 3, so the fret movement entry is no
  // longer zero as it was above.
  const RealizedVoicing higher = realize({{X, F(3), F(3), O, F(1), O}});
  PhraseStep c;
  c.candidates = {higher};
  const auto fretted = driver::run_phrase_optimizer({a, c}, ArrangementBudgets{});
  const TransitionCosts twelve{4, 0, 0, 0, 0, 2, 4, 2};
  EXPECT_EQ(fretted->transitions[0].costs, twelve);
  // Index 2 moved and index 0 is muted in both shapes, so neither is held. The open strings 3 and
  // 5 do count as held, beside the fretted 1 and 4.
  EXPECT_EQ(fretted->transitions[0].held_strings, (std::vector<std::uint8_t>{1, 3, 4, 5}));

  // Moving from a shape to itself must cost nothing in every entry.
  const auto same = driver::run_phrase_optimizer({a, a}, ArrangementBudgets{});
  EXPECT_EQ(same->transitions[0].costs, TransitionCosts{});
}

TEST(PhraseArrangementTest, ChoosesSmoothRouteAndHonoursChecks) {
  PhraseStep first;
  first.candidates = {kAm, kC};
  PhraseStep second;
  second.candidates = {kG, kC};
  const auto plan = driver::run_phrase_optimizer({first, second}, ArrangementBudgets{});
  ASSERT_TRUE(plan.has_value());
  // Staying on C costs nothing to change.
  EXPECT_EQ(plan->choices, (std::vector<std::size_t>{1, 1}));
  // Adds up the step costs and the entries of the transition cost vectors, to show that total_cost
  // hides no further term.
  std::uint64_t total = 0;
  for (const auto c : plan->step_costs) total += c;
  for (const auto& t : plan->transitions) {
    for (const auto c : t.costs) total += c;
  }
  EXPECT_EQ(plan->total_cost, total);

  // C to C is the one equal pair these two steps offer, and also the unconstrained winner, so this
  // check forces another route.
  const TransitionCheck no_repeat = [](std::size_t, std::size_t, const RealizedVoicing& a, const RealizedVoicing& b) {
    return !(a == b);
  };
  const auto constrained = driver::optimize_phrase({first, second}, ArrangementBudgets{}, no_repeat, 4096);
  ASSERT_TRUE(constrained.has_value());
  EXPECT_NE(constrained->choices, (std::vector<std::size_t>{1, 1}));

  const TransitionCheck never = [](std::size_t, std::size_t, const RealizedVoicing&, const RealizedVoicing&) {
    return false;
  };
  EXPECT_EQ(message(driver::optimize_phrase({first, second}, ArrangementBudgets{}, never, 4096).error()),
            "No route satisfies the supplied physical transition constraints");
  ArrangementBudgets wrap;
  wrap.wrap_around = true;
  // With wrap-around a single step has a transition to itself. The check is asked about it too, so
  // refusing everything leaves no route.
  EXPECT_EQ(driver::optimize_phrase({first}, wrap, never, 4096).error().kind, PhraseArrangementErrorKind::NoRoute);
  const TransitionCheck any = [](std::size_t, std::size_t, const RealizedVoicing&, const RealizedVoicing&) {
    return true;
  };
  const auto single = driver::optimize_phrase({first}, wrap, any, 4096);
  ASSERT_TRUE(single.has_value());
  ASSERT_EQ(single->transitions.size(), 1u);
  // The closing transition of a one-step loop starts and ends at step 0.
  EXPECT_EQ(single->transitions[0].from_step, 0u);
  EXPECT_EQ(single->transitions[0].to_step, 0u);
}

// Totals kept across arrangements: each plan equals the plan made alone,
// whatever came before with other weights, voicings or checks.
TEST(PhraseArrangementTest, KeptTransitionTotalsChangeNoPlan) {
  const RealizedVoicing kF = realize({{F(1), F(3), F(3), F(2), F(1), F(1)}});
  const RealizedVoicing kDm = realize({{X, X, O, F(2), F(3), F(1)}});
  const auto steps_of = [](std::vector<std::vector<RealizedVoicing>> layers) {
    std::vector<PhraseStep> steps;
    for (auto& candidates : layers) {
      PhraseStep s;
      s.candidates = std::move(candidates);
      steps.push_back(std::move(s));
    }
    return steps;
  };
  // Both phrases hold the same voicings layer by layer, but three of the four layers list them in
  // another order. Totals kept by candidate index instead of by voicing would give wrong plans for
  // the second phrase.
  const std::vector<PhraseStep> a = steps_of({{kC, kAm}, {kG, kF, kDm}, {kAm, kC}, {kG, kF, kDm}});
  const std::vector<PhraseStep> b = steps_of({{kAm, kC}, {kG, kF, kDm}, {kC, kAm}, {kF, kG, kDm}});
  std::vector<PhraseStep> locked = a;
  // Index 2 of the second layer is the Dm shape.
  locked[1].lock = 2;
  ArrangementBudgets plain;
  plain.transition_weights = {4, 48, 2, 3, 6, 2, 2, 2};
  ArrangementBudgets other = plain;
  other.transition_weights = {1, 13, 9, 0, 5, 7, 1, 3};
  ArrangementBudgets looped = plain;
  looped.wrap_around = true;
  // Refuses any move into F, whatever it comes from, so checked and unchecked runs can choose
  // different routes over the same voicings.
  const TransitionCheck no_f = [&](std::size_t, std::size_t, const RealizedVoicing&, const RealizedVoicing& to) {
    return !(to == kF);
  };
  const auto arrange = [&](const std::vector<PhraseStep>& steps, const ArrangementBudgets& budgets, bool checked,
                           driver::TransitionTotals* kept) {
    return checked ? driver::optimize_phrase(steps, budgets, no_f, 64, kept)
                   : driver::run_phrase_optimizer(steps, budgets, kept);
  };
  // The order matters: weights, phrase, wrap-around and check change from run to run, and the
  // eighth run repeats the first after all of these have changed. Totals left over from another
  // setting would show up there.
  const struct {
    const std::vector<PhraseStep>* steps;
    const ArrangementBudgets* budgets;
    bool checked;
  } runs[] = {{&a, &plain, false},      {&a, &other, false}, {&b, &plain, true},  {&b, &looped, false},
              {&a, &other, true},       {&b, &plain, false}, {&a, &looped, true}, {&a, &plain, false},
              {&locked, &plain, false}, {&a, &looped, false}};
  // Lives across the whole loop, so each shared run sees what earlier ones left. The runs made
  // alone pass nullptr instead.
  driver::TransitionTotals kept;
  for (std::size_t k = 0; k < std::size(runs); ++k) {
    SCOPED_TRACE(k);
    const auto alone = arrange(*runs[k].steps, *runs[k].budgets, runs[k].checked, nullptr);
    const auto shared = arrange(*runs[k].steps, *runs[k].budgets, runs[k].checked, &kept);
    ASSERT_TRUE(alone.has_value()) << message(alone.error());
    ASSERT_TRUE(shared.has_value()) << message(shared.error());
    EXPECT_EQ(*shared, *alone);
  }
}

}  // namespace
}  // namespace qz::arranger
