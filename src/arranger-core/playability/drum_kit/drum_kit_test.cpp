// The drum-kit limb planner: profile checks, limb choices over small stroke
// patterns, the two-choice solver's outcomes, the witness check and the
// work budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"
#include "arranger-core/model/drum_kit.hpp"
#include "arranger-core/playability/drum_kit/limb_solver.hpp"
#include "base/seeded.hpp"
#include "sequencer-core/drums/drum_piece.hpp"

namespace qz::arranger {
namespace {

using sequencer::DrumPiece;

// At 100 BPM and 600 ticks per quarter one tick is one millisecond, so the
// patterns below read in milliseconds. A 4/4 bar is 2400 ticks.
constexpr float kTempo = 100.0f;
constexpr std::uint16_t kTicksPerQuarter = 600;
constexpr Tick kBar = 2400;

// One C chord covers the whole song, since the planner tests need only its length, meter and
// tempo. The tempo is set to kTempo so that a ceiling of kTempo is the lowest one accepted.
sequencer::Song song_of(Tick bars) {
  auto song = testing::chart(4, 4, kTicksPerQuarter, bars * kBar, {{"C", 0, bars * kBar}});
  song.tempo_bpm = kTempo;
  return song;
}

// An accented (required) stroke.
PartEvent hit(Tick start, DrumPiece piece, Tick length = 10, std::uint8_t articulation = 0) {
  PartEvent e;
  e.start = start;
  e.length = length;
  // The cast is unchecked on purpose of the tables below: a case can pass piece code 12 and see
  // how the planner treats a piece it does not know.
  e.role = static_cast<std::uint8_t>(piece);
  e.accent = 1;
  e.velocity = 100;
  e.articulation = articulation;
  return e;
}

// A soft ghost note, ornamental unless it falls on a bar line.
PartEvent ghost(Tick start, DrumPiece piece, std::uint8_t velocity = 40) {
  PartEvent e = hit(start, piece);
  // hit sets an accent, which alone would make the stroke required, so it has to be cleared here.
  // The default velocity of 40 lies under the default ghost limit of 64; a caller that passes 65
  // gets a required stroke.
  e.accent = 0;
  e.velocity = velocity;
  e.articulation = kDrumGhost;
  return e;
}

const char* limb_name(Limb limb) {
  switch (limb) {
    case Limb::LeftHand: return "LH";
    case Limb::RightHand: return "RH";
    case Limb::LeftFoot: return "LF";
    case Limb::RightFoot: return "RF";
    case Limb::HiHatState: return "state";
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler that warns
  // about unhandled enumerators can point out a new one.
  return "?";
}

const char* duty_name(HiHatDuty duty) {
  switch (duty) {
    // A stroke with no hi-hat duty gets no suffix, which keeps snares and kicks short, as in
    // "0:LH".
    case HiHatDuty::None: return "";
    case HiHatDuty::Closed: return "/closed";
    case HiHatDuty::Open: return "/open";
    case HiHatDuty::Pedal: return "/pedal";
    case HiHatDuty::Unpedalled: return "/unpedalled";
  }
  return "?";
}

// "0:LH 1:RH/closed omit 2", or the error's message.
std::string describe(const Result<DrumKitPlan, DrumKitPlanError>& plan) {
  if (!plan) return message(plan.error());
  std::string text;
  // Strokes appear in plan order, which is by time, while the number is the event's index in the
  // input. A plan can therefore read "1:RF 3:LH 2:RH omit 0".
  for (const DrumKitStroke& s : plan->strokes) {
    if (!text.empty()) text += ' ';
    text += std::to_string(s.event_index) + ':' + limb_name(s.limb) + duty_name(s.hihat.duty);
  }
  if (!plan->omitted_events.empty()) text += " omit";
  for (const std::uint64_t i : plan->omitted_events) text += ' ' + std::to_string(i);
  return text;
}

// The settings that the pattern cases vary. A case names just the ones it changes, and the
// defaults repeat those of the default profile, so an empty Kit means the standard kit.
struct Kit {
  bool double_pedal = false;
  bool without_pedal = false;
  std::uint16_t choke_ms = 50;
};

DrumKitProfile profile_of(Kit kit) {
  // Guards, travel times and the ghost limit stay at their defaults, and the timings in the
  // pattern table depend on them.
  DrumKitProfile p = DrumKitProfile::default_profile();
  p.double_pedal = kit.double_pedal;
  p.hihat_without_pedal = kit.without_pedal;
  p.choke_ms = kit.choke_ms;
  return p;
}

// Short names for the tables below. They keep the DrumPiece type, so hit and ghost accept them
// directly.
constexpr auto Kick = DrumPiece::Kick;
constexpr auto Snare = DrumPiece::Snare;
constexpr auto ClosedHat = DrumPiece::ClosedHiHat;
constexpr auto OpenHat = DrumPiece::OpenHiHat;
constexpr auto PedalHat = DrumPiece::PedalHiHat;
constexpr auto Ride = DrumPiece::Ride;
constexpr auto Crash = DrumPiece::Crash;
constexpr std::uint8_t kChoke = kDrumSilent;

TEST(DrumKitProfile, DefaultKitFollowsTheStandardLayout) {
  const DrumKitProfile p = DrumKitProfile::default_profile();
  // The timing cases further down are worked out from these numbers. When a default changes, this
  // test shows the cause and the pattern cases show the effects.
  EXPECT_EQ(p.work_budget, 4'000'000u);
  EXPECT_EQ(p.hand_guard_ms, 55);
  EXPECT_EQ(p.foot_guard_ms, 70);
  EXPECT_EQ(p.pedal_switch_ms, 35);
  EXPECT_EQ(p.hihat_lead_ms, 20);
  EXPECT_EQ(p.hihat_hold_ms, 20);
  EXPECT_EQ(p.choke_ms, 50);
  EXPECT_EQ(p.ghost_velocity_max, 64);
  EXPECT_FALSE(p.double_pedal);
  EXPECT_FALSE(p.hihat_without_pedal);
  // Rows in kit-position order: hi-hat, snare, high, mid and floor tom,
  // ride, crash; 12 ms per grid step.
  const TravelMatrix expected = {{{0, 24, 12, 24, 48, 48, 48},
                                  {24, 0, 12, 24, 24, 48, 48},
                                  {12, 12, 0, 12, 36, 36, 36},
                                  {24, 24, 12, 0, 24, 24, 24},
                                  {48, 24, 36, 24, 0, 24, 48},
                                  {48, 48, 36, 24, 24, 0, 24},
                                  {48, 48, 36, 24, 48, 24, 0}}};
  EXPECT_EQ(p.travel_ms, expected);
  // Three columns and one row apart make 4 steps of 12 ms. The value agrees with the first row of
  // the matrix, fifth column.
  EXPECT_EQ(DrumKitLayout::travel_cost(DrumKitLayout::standard(), KitPosition::HiHat, KitPosition::FloorTom), 48u);
  // No events are needed to check a profile: an empty list succeeds with an empty list of flags.
  EXPECT_TRUE(DrumKitProfile::validate(p, song_of(1), {}, kTempo));
}

TEST(DrumKitProfile, RefusesBoundsOutsideTheirRanges) {
  const std::string scalars = "invalid drummer setup: guard, travel, gesture or work bounds";
  const std::string matrix = "invalid drummer setup: symmetric travel matrix with zero diagonal required";
  // Each case breaks one rule. The last matrix cases write both mirrored entries, so symmetry
  // holds and only the zero or the upper bound can fail; the asymmetric case writes one side, 37
  // against 48. The lambdas capture nothing, which lets them convert to plain function pointers,
  // and the expected strings are references to the two locals above.
  const struct {
    const char* name;
    void (*change)(DrumKitProfile&);
    const std::string& expected;
  } cases[] = {
      {"no budget", [](DrumKitProfile& p) { p.work_budget = 0; }, scalars},
      {"budget above 64M", [](DrumKitProfile& p) { p.work_budget = 64'000'001; }, scalars},
      {"hand guard 54", [](DrumKitProfile& p) { p.hand_guard_ms = 54; }, scalars},
      {"foot guard 69", [](DrumKitProfile& p) { p.foot_guard_ms = 69; }, scalars},
      {"foot guard 1001", [](DrumKitProfile& p) { p.foot_guard_ms = 1001; }, scalars},
      {"pedal switch 0", [](DrumKitProfile& p) { p.pedal_switch_ms = 0; }, scalars},
      {"lead 501", [](DrumKitProfile& p) { p.hihat_lead_ms = 501; }, scalars},
      {"hold 1001", [](DrumKitProfile& p) { p.hihat_hold_ms = 1001; }, scalars},
      {"choke 0", [](DrumKitProfile& p) { p.choke_ms = 0; }, scalars},
      {"ghost 65", [](DrumKitProfile& p) { p.ghost_velocity_max = 65; }, scalars},
      {"non-zero diagonal", [](DrumKitProfile& p) { p.travel_ms[3][3] = 1; }, matrix},
      {"zero off the diagonal", [](DrumKitProfile& p) { p.travel_ms[1][2] = p.travel_ms[2][1] = 0; }, matrix},
      {"asymmetric", [](DrumKitProfile& p) { p.travel_ms[0][6] = 37; }, matrix},
      {"entry of 501", [](DrumKitProfile& p) { p.travel_ms[0][6] = p.travel_ms[6][0] = 501; }, matrix},
  };
  for (const auto& c : cases) {
    DrumKitProfile p = DrumKitProfile::default_profile();
    c.change(p);
    const auto checked = DrumKitProfile::validate(p, song_of(1), {}, kTempo);
    // Stops the test here when a bad profile is accepted, because error() may not be read from a
    // result that holds a value.
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(message(checked.error()), c.expected) << c.name;
  }
  // Limits are inclusive: the greatest budget, a travel time of 500 and a ghost limit of 1 all
  // pass together.
  DrumKitProfile edge = DrumKitProfile::default_profile();
  edge.work_budget = DrumKitProfile::kMaxWorkBudget;
  edge.travel_ms[0][6] = edge.travel_ms[6][0] = 500;
  edge.ghost_velocity_max = 1;
  EXPECT_TRUE(DrumKitProfile::validate(edge, song_of(1), {}, kTempo));
}

TEST(DrumKitProfile, RefusesEventsAndTimelinesItCannotPlace) {
  const auto song = song_of(1);
  // Velocity 0 is the only thing wrong with this stroke. The choke below has the same velocity and
  // is accepted, since a choke is a control and need not sound.
  PartEvent silent = hit(0, Snare);
  silent.velocity = 0;
  PartEvent silent_choke = hit(0, Crash, 10, kChoke);
  silent_choke.velocity = 0;
  const std::string bad_event = " must be nonempty and in bounds; zero velocity is only valid for a choke control";
  // The silent stroke comes second in its list, to prove that the message names the failing event
  // and not just the first. A note at 2395 may last 5 ticks in a bar of 2400 but not 6. The list
  // with one event too many is refused for its size, before any event is looked at.
  const struct {
    const char* name;
    std::vector<PartEvent> events;
    float ceiling;
    std::string expected;  // empty: accepted
  } cases[] = {
      {"silent stroke", {hit(0, Snare), silent}, kTempo, "invalid drum timeline: event 1" + bad_event},
      {"silent choke", {silent_choke}, kTempo, ""},
      {"empty stroke", {hit(0, Snare, 0)}, kTempo, "invalid drum timeline: event 0" + bad_event},
      {"past the end", {hit(kBar - 5, Snare, 6)}, kTempo, "invalid drum timeline: event 0" + bad_event},
      {"up to the end", {hit(kBar - 5, Snare, 5)}, kTempo, ""},
      {"ceiling below the song tempo",
       {},
       99.0f,
       "invalid drum timeline: invalid generation options: playability tempo ceiling must cover the song tempo and be "
       "at most 320 BPM"},
      {"too many events", std::vector<PartEvent>(kMaxDrumKitEvents + 1, hit(0, Snare)), kTempo,
       "drum kit event count exceeds 4096"},
  };
  for (const auto& c : cases) {
    const auto checked = DrumKitProfile::validate(DrumKitProfile::default_profile(), song, c.events, c.ceiling);
    // A success is mapped to the empty string, so accepted and refused cases share one comparison.
    EXPECT_EQ(checked ? std::string() : message(checked.error()), c.expected) << c.name;
  }
  // With zero ticks per quarter the song itself is invalid. It must be refused by the song check,
  // before any duration is converted with that value.
  auto broken = song;
  broken.ticks_per_quarter = 0;
  const auto refused = DrumKitProfile::validate(DrumKitProfile::default_profile(), broken, {}, kTempo);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, DrumKitPlanErrorKind::InvalidTimeline);
  // Only the start of the text is compared; the rest is worded by the song validator.
  EXPECT_TRUE(message(refused.error()).starts_with("invalid drum timeline: invalid song model: "))
      << message(refused.error());
}

TEST(DrumKitProfile, ClassifiesRequiredAndOrnamentalStrokes) {
  // The variants differ from a plain ghost note at tick 100 in one respect each, so each flag
  // below tests one rule.
  PartEvent fill = ghost(100, Snare);
  fill.articulation = 0;
  fill.fill = 1;
  PartEvent plain_soft = ghost(100, Snare);
  plain_soft.articulation = 0;
  PartEvent accented_ghost = ghost(100, Snare);
  accented_ghost.accent = 1;
  PartEvent soft_choke = ghost(100, Crash);
  soft_choke.articulation = kChoke;
  // The song has two bars because one ghost note sits on the second bar line at 2400. Velocities
  // 64 and 65 lie on either side of the ghost limit, which still counts as soft.
  const std::vector<PartEvent> events = {
      ghost(100, Snare),     fill,      plain_soft, accented_ghost, ghost(kBar, Snare), ghost(100, Snare, 64),
      ghost(100, Snare, 65), soft_choke};
  const auto flags = DrumKitProfile::validate(DrumKitProfile::default_profile(), song_of(2), events, kTempo);
  ASSERT_TRUE(flags);
  // Only the ghost note, the fill and the ghost note at velocity 64 may be dropped. The third
  // entry is soft and unaccented but neither ghost nor fill, so it is required; the others are
  // kept for accent, bar line, velocity and choke in turn.
  EXPECT_EQ(*flags, (std::vector<std::uint8_t>{1, 1, 0, 0, 0, 1, 0, 0}));
}

TEST(DrumKitProfile, HiHatDutiesCarryTheirTicks) {
  const auto song = song_of(1);
  const auto p = DrumKitProfile::default_profile();
  // The results are dereferenced without a check, so only events that check_hihat accepts may be
  // passed to this helper.
  const auto duty = [&](const PartEvent& e) { return DrumKitProfile::check_hihat(p, song, kTempo, e, 0); };
  // The lead is 1000 - 20 = 980. The note would end at 1005, so the 20 ms hold decides and gives
  // 1020.
  EXPECT_EQ(*duty(hit(1000, ClosedHat, 5)), (HiHatDutyTicks{HiHatDuty::Closed, 980, 1000, 1020}));
  // Here the note is longer than the hold, so it sets the end at 1100.
  EXPECT_EQ(*duty(hit(1000, OpenHat, 100)), (HiHatDutyTicks{HiHatDuty::Open, 980, 0, 1100}));
  // The lead of 20 does not fit before tick 10 and stops at 0. The hold gives 10 + 20 = 30.
  EXPECT_EQ(*duty(hit(10, PedalHat, 5)), (HiHatDutyTicks{HiHatDuty::Pedal, 0, 10, 30}));
  EXPECT_EQ(*duty(hit(10, Snare)), HiHatDutyTicks{});

  // A pedal stroke keeps the foot down to the hold end; a closed stroke
  // holds the pedal with the left foot and the state closed.
  const auto context = DrumKitContext::make(p, kTicksPerQuarter, kTempo);
  const auto pedal =
      DrumKitProfile::check_choke(context, hit(10, PedalHat, 5), 0, *duty(hit(10, PedalHat, 5)), Limb::LeftFoot);
  ASSERT_TRUE(pedal);
  // The stroke's own interval runs to 30, the duty's hold end, so the left foot cannot play
  // anything else in the meantime.
  EXPECT_EQ(pedal->occupations[0], (LimbOccupation{kHiHatPedal, 10, 30, Limb::LeftFoot, 1, 0}));
  EXPECT_EQ(pedal->occupations[1], (LimbOccupation{0, 0, 10, Limb::HiHatState, 0, LimbOccupation::kOpen}));
  EXPECT_EQ(pedal->occupations[2], (LimbOccupation{0, 10, 30, Limb::HiHatState, 0, LimbOccupation::kClosed}));
  // Three slots are used; the next one has to stay empty, or the constraint check would compare an
  // occupation that no stroke asked for.
  EXPECT_TRUE(pedal->occupations[3].empty());
  const auto closed =
      DrumKitProfile::check_choke(context, hit(1000, ClosedHat, 5), 0, *duty(hit(1000, ClosedHat, 5)), Limb::RightHand);
  ASSERT_TRUE(closed);
  // The right hand's interval has no length although the note has 5 ticks. Position 0 is the
  // hi-hat.
  EXPECT_EQ(closed->occupations[0], (LimbOccupation{0, 1000, 1000, Limb::RightHand, 1, 0}));
  EXPECT_EQ(closed->occupations[1], (LimbOccupation{kHiHatPedal, 980, 1020, Limb::LeftFoot, 0, 0}));
  EXPECT_EQ(closed->occupations[2], (LimbOccupation{0, 1000, 1020, Limb::HiHatState, 0, LimbOccupation::kClosed}));
}

// One row of the planner table: strokes in milliseconds, the kit they are played on and the whole
// outcome as text.
struct PatternCase {
  const char* name;
  std::vector<PartEvent> events;
  Kit kit;
  std::string expected;  // describe() of the plan, or the error message
};

TEST(DrumKitPlanner, PlansSmallStrokePatterns) {
  // Ends with an open bracket; a case adds the event index and closes it.
  const std::string unwitnessed = "required score has no witness under the declared kit constraints (event ";
  // The limits follow from the defaults. Ride to crash takes 55 + 24 = 79 ms on one hand, so 70
  // needs the other hand and 79 does not. The left foot leaves the hi-hat pedal at 20 and needs 35
  // to switch, so a kick at 55 works and one at 50 fails. The closed hi-hat at 1000 holds its
  // state to 1020, while the open one at 1010 wants it from 990. A gap equal to the guard is
  // enough, as the kicks at 0 and 70 show.
  const PatternCase cases[] = {
      {"empty score", {}, {}, ""},
      {"snares inside the hand guard alternate hands", {hit(0, Snare), hit(30, Snare)}, {}, "0:LH 1:RH"},
      {"snares past the hand guard keep the first hand", {hit(0, Snare), hit(60, Snare)}, {}, "0:LH 1:LH"},
      {"three hand strokes at once", {hit(100, Snare), hit(100, Crash), hit(100, Ride)}, {}, unwitnessed + "0)"},
      {"ride to crash inside guard plus travel", {hit(0, Ride), hit(70, Crash)}, {}, "0:RH 1:LH"},
      {"ride to crash after guard plus travel", {hit(0, Ride), hit(79, Crash)}, {}, "0:RH 1:RH"},
      {"kicks inside the foot guard", {hit(0, Kick), hit(50, Kick)}, {}, unwitnessed + "0)"},
      {"kicks past the foot guard", {hit(0, Kick), hit(70, Kick)}, {}, "0:RF 1:RF"},
      {"double pedal alternates feet", {hit(0, Kick), hit(50, Kick)}, {.double_pedal = true}, "0:RF 1:LF"},
      {"left foot leaves the hi-hat pedal in time",
       {hit(0, ClosedHat), hit(0, Kick), hit(55, Kick)},
       {.double_pedal = true},
       "0:RH/closed 1:RF 2:LF"},
      {"left foot still on the hi-hat pedal",
       {hit(0, ClosedHat), hit(0, Kick), hit(50, Kick)},
       {.double_pedal = true},
       unwitnessed + "1)"},
      {"ghost notes take the free hand, the rest is left out",
       {hit(kBar, Snare), ghost(kBar + 10, Snare), ghost(kBar + 20, Snare)},
       {},
       "0:LH 1:RH omit 2"},
      {"louder ghost notes come first",
       {hit(kBar, Snare), ghost(kBar + 10, Snare, 30), ghost(kBar + 20, Snare, 50)},
       {},
       "0:LH 2:RH omit 1"},
      {"a ghost note on the bar line is required", {ghost(kBar, Snare), hit(kBar + 10, Snare)}, {}, "0:LH 1:RH"},
      {"only ornamental strokes keep the first that fits",
       {ghost(10, Kick), ghost(20, Kick), ghost(30, Kick)},
       {},
       "0:RF omit 1 2"},
      {"hi-hat states clash", {hit(1000, ClosedHat), hit(1010, OpenHat)}, {}, unwitnessed + "0)"},
      {"the pedal closes an open hi-hat", {hit(1000, OpenHat), hit(1100, PedalHat)}, {}, "0:RH/open 1:LF/pedal"},
      {"without hi-hat pedal a closed stroke needs no foot",
       {hit(0, ClosedHat), hit(0, Kick), hit(50, Kick)},
       {.double_pedal = true, .without_pedal = true},
       "0:RH/unpedalled 1:RF 2:LF"},
      {"without hi-hat pedal a required open stroke fails",
       {hit(0, OpenHat)},
       {.without_pedal = true},
       "event 0 needs hi-hat hardware/state not declared by this setup"},
      {"without hi-hat pedal a required pedal stroke fails",
       {hit(0, Snare), hit(100, PedalHat)},
       {.without_pedal = true},
       "event 1 needs hi-hat hardware/state not declared by this setup"},
      {"without hi-hat pedal an ornamental open stroke is left out",
       {hit(0, Snare), ghost(100, OpenHat)},
       {.without_pedal = true},
       "0:LH omit 1"},
      {"nothing playable left",
       {ghost(100, OpenHat)},
       {.without_pedal = true},
       "no playable strokes remain; an empty result is not successful simplification"},
      {"a choke on the snare", {hit(0, Snare, 10, kChoke)}, {}, "event 0 uses an unsupported physical choke gesture"},
      {"a choked crash holds its hand for the note", {hit(0, Crash, 200, kChoke), hit(100, Crash)}, {}, "0:RH 1:LH"},
      {"an open crash frees its hand at once", {hit(0, Crash, 200), hit(100, Crash)}, {}, "0:RH 1:RH"},
      {"a choke holds at least the choke time",
       {hit(0, Crash, 10, kChoke), hit(80, Crash)},
       {.choke_ms = 100},
       "0:RH 1:LH"},
      {"an unknown piece has no limb", {hit(0, Snare), hit(100, static_cast<DrumPiece>(12))}, {}, unwitnessed + "1)"},
  };
  // The song has two bars so that strokes at kBar and just after it lie in bounds.
  for (const auto& c : cases) {
    const auto plan = planning::plan_drum_kit_limbs(profile_of(c.kit), song_of(2), c.events, kTempo);
    EXPECT_EQ(describe(plan), c.expected) << c.name;
    if (plan) {
      // A plan that reads as expected must also pass the separate witness check. Errors carry no
      // plan, so there the text is the whole test.
      EXPECT_TRUE(planning::verify_drum_kit_plan(profile_of(c.kit), song_of(2), c.events, kTempo, *plan)) << c.name;
    }
  }
}

TEST(DrumKitPlanner, MillisecondsBecomeTicksAtTheCeiling) {
  // Two snares 60 ms apart at the song's 100 BPM are 30 ms apart at a
  // ceiling of 200 BPM: inside the hand guard there, so the hands alternate.
  const auto song = song_of(1);
  // The 55 ms guard is 55 ticks at 100 BPM and 110 at 200 BPM. The gap of 60 ticks lies between
  // the two, so only the ceiling changes the outcome.
  const std::vector<PartEvent> events = {hit(0, Snare), hit(60, Snare)};
  EXPECT_EQ(describe(planning::plan_drum_kit_limbs(DrumKitProfile::default_profile(), song, events, kTempo)),
            "0:LH 1:LH");
  EXPECT_EQ(describe(planning::plan_drum_kit_limbs(DrumKitProfile::default_profile(), song, events, 200.0f)),
            "0:LH 1:RH");
  // 55 ms at 120 BPM and 480 ticks per quarter is 55 * 120 * 480 / 60000 = 52.8 ticks. Rounding
  // down would make a guard shorter than the profile states.
  EXPECT_EQ(drum_kit_ticks(55, 120.0f, 480), 53u);  // 52.8 rounds up
  EXPECT_EQ(drum_kit_ticks(0, 120.0f, 480), 0u);
}

TEST(DrumKitPlanner, PlanRecordsOrderCountsAndWork) {
  // The events are out of time order on purpose. Both soft strokes have velocity 40, so the
  // earlier one, event 2, is tried first and takes the right hand; event 0 comes 10 ticks later
  // and finds both hands inside the guard.
  const std::vector<PartEvent> events = {ghost(kBar + 20, Snare), hit(kBar, Kick), ghost(kBar + 10, Snare),
                                         hit(kBar, Snare)};
  const auto plan = planning::plan_drum_kit_limbs(DrumKitProfile::default_profile(), song_of(2), events, kTempo);
  ASSERT_TRUE(plan) << message(plan.error());
  // The strokes are sorted by time, with the kick and snare on the bar line in input order.
  EXPECT_EQ(describe(plan), "1:RF 3:LH 2:RH omit 0");
  // The kick and the snare are required, the ghost notes are not, even the one that was placed.
  EXPECT_EQ(plan->required_events, 2u);
  EXPECT_TRUE(plan->has_omissions);
  EXPECT_GT(plan->work_spent, 0u);
}

TEST(DrumKitPlanner, RunsOutOfBudgetWithAnError) {
  DrumKitProfile p = DrumKitProfile::default_profile();
  // The smallest budget that validate accepts, so the failure comes from the search and not from
  // the setup check.
  p.work_budget = 1;
  // The kicks are 1000 ms apart and would fit easily; only the budget stands in the way.
  const std::vector<PartEvent> kicks = {hit(0, Kick), hit(1000, Kick)};
  const auto plan = planning::plan_drum_kit_limbs(p, song_of(1), kicks, kTempo);
  ASSERT_FALSE(plan);
  EXPECT_EQ(message(plan.error()), "drum search/verification exceeded its explicit work budget");
}

// Played drum controls as the player's strikes produce them: every strike
// copies its bar's first kick and closed hi-hat, accented, so every stroke
// is required. 120 BPM, 960 ticks per quarter, `per_bar` strikes a bar.
struct PlayedChart {
  sequencer::Song song;
  std::vector<PartEvent> events;
};

PlayedChart played_strikes(Tick bars, Tick per_bar) {
  // Four quarters of 960 ticks.
  constexpr Tick kPlayedBar = 3840;
  PlayedChart chart;
  chart.song = testing::chart(4, 4, 960, bars * kPlayedBar, {{"C", 0, bars * kPlayedBar}});
  chart.song.tempo_bpm = 120.0f;
  // per_bar must divide the bar evenly: 16 strikes give a step of 240 ticks and 8 give 480.
  const Tick step = kPlayedBar / per_bar;
  for (Tick t = 0; t < bars * kPlayedBar; t += step) {
    // Two events per strike, so a chart has bars * per_bar * 2 events. The length is capped at the
    // step, which keeps the last strike inside the song.
    for (const DrumPiece piece : {Kick, ClosedHat}) chart.events.push_back(hit(t, piece, std::min<Tick>(step, 240)));
  }
  return chart;
}

TEST(DrumKitPlanner, LongPlayedChartsStayWithinTheBudget) {
  // Comparing every pair of required strokes would cost 3,921,400 steps at
  // 25 bars of sixteenth strikes and 4,241,328 at 26, past the default
  // budget; strokes beyond the horizon are not compared, so the work grows
  // with the bars and the event limit is reached long before the budget.
  const DrumKitProfile profile = DrumKitProfile::default_profile();
  // The work is linear in the number of bars. At sixteenth strikes each bar adds 1,792 steps:
  // 46,472 - 44,680 from 25 to 26 bars, and 229,256 - 57,224 = 96 * 1,792 from 32 to 128.
  const struct {
    Tick bars;
    Tick per_bar;
    std::uint64_t work;
  } cases[] = {{25, 16, 44'680}, {26, 16, 46'472}, {32, 16, 57'224}, {32, 8, 16'348}, {128, 16, 229'256}};
  for (const auto& c : cases) {
    const PlayedChart chart = played_strikes(c.bars, c.per_bar);
    const auto plan = planning::plan_drum_kit_limbs(profile, chart.song, chart.events, 120.0f);
    ASSERT_TRUE(plan) << c.bars << " bars: " << message(plan.error());
    // An exact count, so a change in how the planner or solver charges its steps fails here even
    // when the plans stay the same. The new numbers then belong in the table and in the budget
    // boundary test.
    EXPECT_EQ(plan->work_spent, c.work) << c.bars << " bars";
    // All strokes are accented, so none may be left out.
    EXPECT_EQ(plan->strokes.size(), chart.events.size());
    EXPECT_TRUE(planning::verify_drum_kit_plan(profile, chart.song, chart.events, 120.0f, *plan)) << c.bars;
  }
  // 128 bars of sixteenths is the event limit itself.
  PlayedChart longest = played_strikes(128, 16);
  ASSERT_EQ(longest.events.size(), kMaxDrumKitEvents);
  // 128 * 16 * 2 is 4,096 events. Repeating the last one adds one more without any other fault in
  // the chart.
  longest.events.push_back(longest.events.back());
  const auto refused = planning::plan_drum_kit_limbs(profile, longest.song, longest.events, 120.0f);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "drum kit event count exceeds 4096");
}

TEST(DrumKitPlanner, BudgetBoundaryIsExact) {
  const PlayedChart chart = played_strikes(32, 16);
  DrumKitProfile profile = DrumKitProfile::default_profile();
  // The work measured for 32 bars of sixteenths in the previous test. A budget equal to the work
  // passes, and one step less fails.
  profile.work_budget = 57'224;
  EXPECT_TRUE(planning::plan_drum_kit_limbs(profile, chart.song, chart.events, 120.0f));
  profile.work_budget = 57'223;
  const auto plan = planning::plan_drum_kit_limbs(profile, chart.song, chart.events, 120.0f);
  ASSERT_FALSE(plan);
  EXPECT_EQ(message(plan.error()), "drum search/verification exceeded its explicit work budget");
  // The verifier has a budget of its own: a plan that needed more than the
  // kit allows is refused.
  profile.work_budget = 57'224;
  const auto planned = planning::plan_drum_kit_limbs(profile, chart.song, chart.events, 120.0f);
  ASSERT_TRUE(planned);
  // The plan stays the same and only the kit it is checked against shrinks, so its recorded work
  // is now one step too much.
  profile.work_budget = 57'223;
  const auto verified = planning::verify_drum_kit_plan(profile, chart.song, chart.events, 120.0f, *planned);
  ASSERT_FALSE(verified);
  // Work above the budget is reported as a coverage error, with the same text as a missing stroke.
  EXPECT_EQ(message(verified.error()), "invalid drum witness: score coverage");
}

TEST(DrumKitPlanner, PlannedStrokesFitPairwise) {
  // Dense seeded patterns on varied kits: every pair of planned strokes is
  // compared again without the horizon, so a clash the horizon hid would
  // show here.
  std::uint64_t draw = 0;
  // The draws depend on the counter alone, so every run sees the same patterns. Adding, removing
  // or moving a draw changes all later patterns and with them the number of trials that can be
  // planned.
  const auto next = [&] { return base::mix64(0x5EED ^ base::spread(++draw)); };
  const auto song = song_of(2);
  int planned = 0;
  for (int trial = 0; trial < 400; ++trial) {
    DrumKitProfile p = DrumKitProfile::default_profile();
    p.double_pedal = next() % 2 == 0;
    p.hihat_without_pedal = next() % 4 == 0;
    // Chokes of 1 to 200 ms, within the range that validate accepts.
    p.choke_ms = static_cast<std::uint16_t>(1 + next() % 200);
    // The ceiling lies between 100 and 249 BPM, so it covers the song tempo in every trial.
    const float ceiling = kTempo + static_cast<float>(next() % 150);
    std::vector<PartEvent> events;
    const std::size_t n = 1 + next() % 30;
    for (std::size_t i = 0; i < n; ++i) {
      // Starts stay below 4000 and lengths go up to 300, so strokes end before tick 4300, inside
      // the song's 4800.
      const Tick start = next() % 4000;
      const auto piece = static_cast<DrumPiece>(next() % 10);
      PartEvent e = hit(start, piece, 1 + next() % 300);
      e.accent = next() % 3 == 0 ? 1 : 0;
      // Velocity 0 is left out, because it would make validate refuse the whole pattern unless the
      // stroke were a choke.
      e.velocity = static_cast<std::uint8_t>(1 + next() % 127);
      e.fill = next() % 4 == 0 ? 1 : 0;
      e.articulation = next() % 3 == 0 ? kDrumGhost : 0;
      // Chokes are drawn only for the two cymbals that support them; on another piece they would
      // be refused. The extra draw happens just for those pieces, yet the sequence stays
      // repeatable because the piece itself comes from it.
      if ((piece == DrumPiece::Ride || piece == DrumPiece::Crash) && next() % 3 == 0) e.articulation = kChoke;
      events.push_back(e);
    }
    const auto plan = planning::plan_drum_kit_limbs(p, song, events, ceiling);
    // Required strokes drawn at random often clash. Such a trial proves nothing about planned
    // strokes and is skipped; the count after the loop limits how many may go this way.
    if (!plan) continue;
    ++planned;
    ASSERT_TRUE(planning::verify_drum_kit_plan(p, song, events, ceiling, *plan)) << trial;
    const auto context = DrumKitContext::make(p, song.ticks_per_quarter, ceiling);
    std::vector<LimbCandidate> candidates;
    for (const DrumKitStroke& s : plan->strokes) {
      // Rebuilds what each stroke occupies from its event, limb and duty. The dereference relies
      // on the plan having just passed the verifier.
      candidates.push_back(
          *DrumKitProfile::check_choke(context, events[s.event_index], s.event_index, s.hihat, s.limb));
    }
    // The greatest 64-bit limit, so that the comparison of all pairs cannot run out of work and be
    // mistaken for a clash.
    WorkCounter work(UINT64_MAX);
    for (std::size_t a = 0; a < candidates.size(); ++a) {
      for (std::size_t b = 0; b < a; ++b) {
        EXPECT_TRUE(*constraints::check_limb_constraints(context, candidates[a], candidates[b], work))
            << "trial " << trial << " strokes " << a << ", " << b;
      }
    }
  }
  // Keeps the test from passing with nothing compared: of the 400 trials more than 150 must yield
  // a plan.
  EXPECT_GT(planned, 150);
}

TEST(DrumKitVerifier, RefusesTamperedWitnesses) {
  const auto song = song_of(2);
  const auto profile = DrumKitProfile::default_profile();
  // The events are in time order and only the last is left out, so position n in the plan's
  // strokes is event n. The changes below index strokes on that basis. Event 5 is dropped because
  // it comes 10 ms after the left hand's stroke and 30 ms after the right hand's.
  const std::vector<PartEvent> events = {hit(0, ClosedHat),   hit(0, Kick),      hit(30, Snare),
                                         hit(120, ClosedHat), ghost(140, Snare), ghost(150, Snare)};
  const auto planned = planning::plan_drum_kit_limbs(profile, song, events, kTempo);
  ASSERT_TRUE(planned) << message(planned.error());
  ASSERT_EQ(describe(planned), "0:RH/closed 1:RF 2:LH 3:RH/closed 4:LH omit 5");
  // The untouched plan has to pass, or the refusals below would say nothing about the changes.
  EXPECT_TRUE(planning::verify_drum_kit_plan(profile, song, events, kTempo, *planned));

  const std::string duty = "invalid drum witness: duplicate, limb, or hi-hat duty";
  const std::string conflict = "invalid drum witness: recovery, travel, or hi-hat conflict";
  const std::string coverage = "invalid drum witness: score coverage";
  const std::string omitted = "invalid drum witness: omitted required or duplicate event";
  // Each change can reach the plan, the part and the kit, since a witness is valid only for all
  // three together. Moving the snare to 100 leaves 40 ms before the left hand's stroke at 140,
  // under the guard of 55. A hand guard of 200 breaks the two hi-hat strokes 120 ms apart. Without
  // a pedal a closed stroke's duty becomes unpedalled, so the recorded duty no longer matches.
  const struct {
    const char* name;
    void (*tamper)(DrumKitPlan&, std::vector<PartEvent>&, DrumKitProfile&);
    std::string expected;
  } cases[] = {
      {"limb swapped into a clash", [](DrumKitPlan& p, auto&, auto&) { p.strokes[2].limb = Limb::RightHand; },
       conflict},
      {"limb the piece cannot use", [](DrumKitPlan& p, auto&, auto&) { p.strokes[1].limb = Limb::LeftHand; }, duty},
      {"duplicated stroke", [](DrumKitPlan& p, auto&, auto&) { p.strokes.push_back(p.strokes[0]); }, duty},
      {"missing stroke", [](DrumKitPlan& p, auto&, auto&) { p.strokes.pop_back(); }, coverage},
      {"stroke of an unknown event", [](DrumKitPlan& p, auto&, auto&) { p.strokes[0].event_index = 6; },
       "invalid drum witness: event index"},
      {"hi-hat duty shifted", [](DrumKitPlan& p, auto&, auto&) { p.strokes[0].hihat.hold_end += 1; }, duty},
      {"hi-hat duty changed", [](DrumKitPlan& p, auto&, auto&) { p.strokes[3].hihat.duty = HiHatDuty::Open; }, duty},
      {"required event listed as omitted",
       [](DrumKitPlan& p, auto&, auto&) {
         // The stroke of event 2 moves to the omitted list, so each event is still listed once and
         // in order. What remains wrong is that a required event was left out.
         p.strokes.erase(p.strokes.begin() + 2);
         p.omitted_events.insert(p.omitted_events.begin(), 2);
       },
       omitted},
      {"omission listed twice", [](DrumKitPlan& p, auto&, auto&) { p.omitted_events.push_back(5); }, omitted},
      {"omission flag cleared", [](DrumKitPlan& p, auto&, auto&) { p.has_omissions = false; }, coverage},
      {"required count changed", [](DrumKitPlan& p, auto&, auto&) { p.required_events += 1; }, coverage},
      {"work above the budget", [](DrumKitPlan& p, auto&, auto&) { p.work_spent = 4'000'001; }, coverage},
      {"part changed under the plan", [](DrumKitPlan&, auto& e, auto&) { e[2].start = 100; }, conflict},
      {"kit changed under the plan", [](DrumKitPlan&, auto&, auto& k) { k.hand_guard_ms = 200; }, conflict},
      {"kit loses its hi-hat pedal", [](DrumKitPlan&, auto&, auto& k) { k.hihat_without_pedal = true; }, duty},
  };
  for (const auto& c : cases) {
    // Every case starts from fresh copies, so one change cannot leak into the next.
    DrumKitPlan plan = *planned;
    std::vector<PartEvent> changed = events;
    DrumKitProfile kit = profile;
    c.tamper(plan, changed, kit);
    const auto verified = planning::verify_drum_kit_plan(kit, song, changed, kTempo, plan);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(message(verified.error()), c.expected) << c.name;
  }
}

TEST(RequiredSolver, FinishedOutcomeNamesTheEventNotThePosition) {
  using namespace required_solver;
  // The solver numbers strokes by their position in its own input, and this table gives the event
  // behind each position. Position 1 is event 3 and position 2 is event 9; the two unequal numbers
  // show which one a message uses.
  const std::vector<std::uint64_t> table = {7, 3, 9};
  const struct {
    SolveFailure failure;
    std::string expected;
  } cases[] = {
      {{SolveFailureKind::Unsatisfiable, 1},
       "required score has no witness under the declared kit constraints (event 3)"},
      {{SolveFailureKind::NoCandidateLeft, 2},
       "required score has no witness under the declared kit constraints (event 9)"},
      {{SolveFailureKind::TooManyCandidates, 0},
       "invalid drummer setup: required 2SAT solver needs at most two limb choices"},
      {{SolveFailureKind::TooManyEvents, 0}, "drum kit event count exceeds 4096"},
      {{SolveFailureKind::WorkExhausted, 0}, "drum search/verification exceeded its explicit work budget"},
  };
  // The failures about size and work carry position 0, and their texts name no event.
  for (const auto& c : cases) {
    const SolveOutcome outcome = std::unexpected(c.failure);
    const auto finished = finish_required_assignment(outcome, table);
    ASSERT_FALSE(finished);
    EXPECT_EQ(message(finished.error()), c.expected);
  }
  const SolveOutcome solved = Assignment{1, 0, 1};
  // A solved assignment passes through unchanged; the table matters only for failures.
  EXPECT_EQ(finish_required_assignment(solved, table), (Assignment{1, 0, 1}));
}

TEST(RequiredSolver, OrderedAssignmentKeepsFirstChoicesThatFit) {
  using namespace required_solver;
  // One counter serves all calls in this test, so the limit has to cover the graph building and
  // the solving together.
  WorkCounter work(1000);
  // Strokes 0 and 1 have two choices, stroke 2 one. Their first choices
  // exclude each other for strokes 0 and 1.
  ImplicationGraph graph;
  // Two literals per stroke: choice c of stroke s is literal 2 * s + c, so literal 3 is the second
  // choice of stroke 1.
  graph.literal_count = 6;
  ASSERT_TRUE(add_implication(graph, 0, 3, work));  // not (0 and 2)
  // Each exclusion takes two implications, this one being the reverse of the line above: if stroke
  // 1 takes its first choice, stroke 0 must take its second.
  ASSERT_TRUE(add_implication(graph, 2, 1, work));
  ASSERT_TRUE(add_implication(graph, 5, 4, work));  // stroke 2 forced to its first
  // Stroke 2 has one choice but still two literals. The implication from 5 to 4 is what rules out
  // its missing second choice.
  const std::vector<std::uint8_t> counts = {2, 2, 1};
  // Stroke 0 keeps its first choice, which pushes stroke 1 to its second.
  EXPECT_EQ(solve_required_2sat(graph, counts, work), (Assignment{0, 1, 0}));
  // Once stroke 2 also excludes stroke 1's second choice, stroke 0's first
  // choice leads to a clash and is undone: stroke 0 takes its second.
  ASSERT_TRUE(add_implication(graph, 4, 2, work));  // not (4 and 3)
  // The chain is now 0, 3, 5, 4, 2, 1: the first choice of stroke 0 leads to its own opposite and
  // has to be dropped. Stroke 1 can then have its first choice.
  ASSERT_TRUE(add_implication(graph, 3, 5, work));
  const auto solved = solve_required_2sat(graph, counts, work);
  EXPECT_EQ(solved, (Assignment{1, 0, 0}));
  // Three choices do not fit into two literals. The failure gives position 1, the stroke with the
  // count of 3.
  EXPECT_EQ(solve_required_2sat(graph, std::vector<std::uint8_t>{2, 3, 1}, work),
            SolveOutcome(std::unexpected(SolveFailure{SolveFailureKind::TooManyCandidates, 1})));
}

}  // namespace
}  // namespace qz::arranger
