#pragma once
// Drum-kit limb planner: proves that a drum part can be played by one
// drummer on a declared kit and says how. Every stroke gets a limb (left or
// right hand, left or right foot), hi-hat strokes get the pedal state they
// need and chokes keep their hand on the cymbal. Required strokes are solved
// exactly as a two-choice problem (at most two admissible limbs per stroke,
// every incompatible pair of choices a clause); ornamental strokes are then
// added greedily or left out. The plan is a witness: `verify_drum_kit_plan`
// replays it against the events and the kit, so a changed part or a changed
// kit is caught. Planner and verifier each spend at most the profile's work
// budget and fail with an error when it runs out.
//
// Flows in: a `DrumKitProfile`, the song, its drum `PartEvent`s and the
// playability tempo ceiling (every millisecond bound becomes ticks at the
// ceiling, never at the song tempo). Flows out: a `DrumKitPlan` or a
// `DrumKitPlanError`. Pure functions, on the composing thread; the building
// blocks (limb constraints, the two-choice solver) are in limb_solver.hpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "arranger-core/model/drum_kit_error.hpp"
#include "arranger-core/model/part_event.hpp"
#include "base/convert.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

using base::Tick;

// Hand positions on the kit, the index into the travel matrix.
enum class KitPosition : std::uint8_t {
  HiHat = 0,
  Snare = 1,
  HighTom = 2,
  MidTom = 3,
  FloorTom = 4,
  Ride = 5,
  Crash = 6,
};

inline constexpr std::size_t kKitPositions = 7;

// Where a foot occupation stands.
inline constexpr std::uint64_t kHiHatPedal = 0;
inline constexpr std::uint64_t kBassDrumPedal = 1;

// The four limbs; `HiHatState` is the hi-hat's open/closed state, a shared
// resource that occupations claim like a limb.
enum class Limb : std::uint8_t {
  LeftHand = 0,
  RightHand = 1,
  LeftFoot = 2,
  RightFoot = 3,
  HiHatState = 4,
};

using TravelMatrix = std::array<std::array<std::uint16_t, kKitPositions>, kKitPositions>;

struct DrumKitContext;

// What a hi-hat stroke asks of the pedal and the hi-hat state.
enum class HiHatDuty : std::uint8_t {
  None = 0,        // not a hi-hat stroke
  Closed = 1,      // pedal held down around the stroke
  Open = 2,        // hi-hat open around the stroke
  Pedal = 3,       // the foot closes the hi-hat
  Unpedalled = 4,  // closed stroke on a kit without hi-hat pedal
};

// A duty with its ticks: Closed and Pedal use all three; Open uses the lead
// start and the hold end (the stroke start stays 0); None and Unpedalled
// none. Lead start = stroke start - lead (saturating at 0); hold end = the
// later of stroke start + hold and the event's end.
struct HiHatDutyTicks {
  HiHatDuty duty = HiHatDuty::None;
  Tick lead_start = 0;
  Tick stroke_start = 0;
  Tick hold_end = 0;

  friend bool operator==(const HiHatDutyTicks&, const HiHatDutyTicks&) = default;
};

// An interval one limb (or the hi-hat state) is busy.
struct LimbOccupation {
  static constexpr std::uint8_t kClosed = 0;  // hi-hat state kinds
  static constexpr std::uint8_t kOpen = 1;
  static constexpr std::uint8_t kEmpty = 2;  // an unused slot

  std::uint64_t position = 0;  // hands: a KitPosition; feet: kHiHatPedal or kBassDrumPedal
  Tick start = 0;
  Tick end = 0;
  Limb limb = Limb::LeftHand;
  std::uint8_t stroke = 0;  // 1 for the stroke itself
  std::uint8_t state = kEmpty;

  bool empty() const noexcept { return state == kEmpty; }

  friend bool operator==(const LimbOccupation&, const LimbOccupation&) = default;
};

// One way to play one stroke: the stroke itself first, then up to two
// pedal or hi-hat-state occupations, the last slot always empty.
struct LimbCandidate {
  HiHatDutyTicks hihat;
  std::uint64_t event_index = 0;
  Limb limb = Limb::LeftHand;
  std::array<LimbOccupation, 4> occupations{};

  friend bool operator==(const LimbCandidate&, const LimbCandidate&) = default;
};

// A drummer and kit. A value-initialised profile has no travel times and
// fails validation; start from `default_profile()`.
struct DrumKitProfile {
  static constexpr std::uint64_t kMaxWorkBudget = 64'000'000;
  static constexpr std::uint16_t kMinHandGuardMs = 55;
  static constexpr std::uint16_t kMinFootGuardMs = 70;
  static constexpr std::uint16_t kMaxGuardMs = 1000;
  static constexpr std::uint16_t kMaxTravelMs = 500;
  static constexpr std::uint16_t kMaxPedalSwitchMs = 500;
  static constexpr std::uint16_t kMaxHiHatLeadMs = 500;
  static constexpr std::uint16_t kMaxHiHatHoldMs = 1000;
  static constexpr std::uint16_t kMaxChokeMs = 1000;
  static constexpr std::uint8_t kMaxGhostVelocity = 64;

  std::uint64_t work_budget = 4'000'000;  // steps the planner and the verifier may each spend
  std::uint16_t hand_guard_ms = 55;       // between two strokes of one hand, on top of travel
  std::uint16_t foot_guard_ms = 70;       // between two pedal strokes of one foot
  TravelMatrix travel_ms{};               // hand travel between kit positions
  std::uint16_t pedal_switch_ms = 35;     // a foot moving between the two pedals
  std::uint16_t hihat_lead_ms = 20;       // pedal state must hold this long before a hi-hat stroke
  std::uint16_t hihat_hold_ms = 20;       // ... and this long after it
  std::uint16_t choke_ms = 50;            // a hand stays on a choked cymbal
  std::uint8_t ghost_velocity_max = 64;   // loudest stroke that may count as ornamental
  bool double_pedal = false;              // the left foot may play the bass drum too
  bool hihat_without_pedal = false;       // closed strokes need no pedal; open and pedal strokes refused

  // The engine's default kit: guards 55 and 70 ms, pedal switch 35, hi-hat
  // lead and hold 20, choke 50, ghost velocity 64, travel over the standard
  // layout, budget 4,000,000, single pedal with hi-hat pedal.
  static DrumKitProfile default_profile();

  // The profile, song, timeline and event checks; one flag per event, 0
  // required and 1 ornamental.
  [[nodiscard]] static Result<std::vector<std::uint8_t>, DrumKitPlanError> validate(const DrumKitProfile& profile,
                                                                                    const sequencer::Song& song,
                                                                                    std::span<const PartEvent> events,
                                                                                    float tempo_ceiling);

  // The hi-hat duty of one stroke, or why the kit cannot play it.
  [[nodiscard]] static Result<HiHatDutyTicks, DrumKitPlanError> check_hihat(const DrumKitProfile& profile,
                                                                            const sequencer::Song& song,
                                                                            float tempo_ceiling, const PartEvent& event,
                                                                            std::uint64_t event_index);

  // The way to play one stroke with one limb, with the intervals it keeps
  // busy.
  [[nodiscard]] static Result<LimbCandidate, DrumKitPlanError> check_choke(const DrumKitContext& context,
                                                                           const PartEvent& event,
                                                                           std::uint64_t event_index,
                                                                           const HiHatDutyTicks& duty, Limb limb);

  friend bool operator==(const DrumKitProfile&, const DrumKitProfile&) = default;
};

// Kit positions on a grid, for the default travel times.
struct GridPoint {
  std::int16_t x = 0;
  std::int16_t y = 0;

  friend bool operator==(GridPoint, GridPoint) = default;
};

struct DrumKitLayout {
  static constexpr std::uint32_t kMsPerGridStep = 12;

  std::array<GridPoint, kKitPositions> positions{};

  // Hi-hat (0,1), snare (1,0), high tom (1,1), mid tom (2,1), floor tom
  // (3,0), ride (3,2), crash (2,3).
  static DrumKitLayout standard();
  // 12 ms per grid step, |dx| + |dy|.
  static std::uint32_t travel_cost(const DrumKitLayout& layout, KitPosition from, KitPosition to);
};

// One entry of a plan.
struct DrumKitStroke {
  HiHatDutyTicks hihat;
  std::uint64_t event_index = 0;
  Limb limb = Limb::LeftHand;

  friend bool operator==(const DrumKitStroke&, const DrumKitStroke&) = default;
};

struct DrumKitPlan {
  std::vector<DrumKitStroke> strokes;         // by event start tick, then event index
  std::vector<std::uint64_t> omitted_events;  // ornamental events left out, ascending
  std::uint64_t required_events = 0;
  std::uint64_t work_spent = 0;
  bool has_omissions = false;

  friend bool operator==(const DrumKitPlan&, const DrumKitPlan&) = default;
};

// The limbs that may play a drum piece, in choice order; none for an
// unknown piece code.
std::span<const Limb> admissible_limbs(const DrumKitProfile& profile, std::uint8_t piece);

namespace planning {

[[nodiscard]] Result<DrumKitPlan, DrumKitPlanError> plan_drum_kit_limbs(const DrumKitProfile& profile,
                                                                        const sequencer::Song& song,
                                                                        std::span<const PartEvent> events,
                                                                        float tempo_ceiling);

// Replays a stored plan against the events and the kit with its own budget.
[[nodiscard]] Result<void, DrumKitPlanError> verify_drum_kit_plan(const DrumKitProfile& profile,
                                                                  const sequencer::Song& song,
                                                                  std::span<const PartEvent> events,
                                                                  float tempo_ceiling, const DrumKitPlan& plan);

}  // namespace planning

}  // namespace qz::arranger
