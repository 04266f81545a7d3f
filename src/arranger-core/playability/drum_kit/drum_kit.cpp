/*
 * Describes a drummer's kit in terms a limb planner can compare: which limbs may play a piece, how
 * long a hand travels between positions, and what each stroke occupies. validate rejects settings,
 * songs and events that are out of range and marks the strokes that may be dropped. check_hihat
 * turns one event into the hi-hat intervals it needs, and check_choke joins those with a chosen
 * limb into a LimbCandidate. Tick lengths depend on the tempo ceiling, so one plan has to use the
 * same ceiling throughout. No state is kept between calls.
 */
#include "arranger-core/model/drum_kit.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "arranger-core/playability/drum_kit/limb_solver.hpp"
#include "arranger-core/playability/limits/limits.hpp"
#include "sequencer-core/drums/drum_piece.hpp"

namespace qz::arranger {

namespace {

using sequencer::DrumPiece;

constexpr std::uint8_t kChoke = kDrumSilent;
constexpr std::uint8_t kGhost = kDrumGhost;

// The order within a table is a preference: with both limbs free, a lone snare goes to the left
// hand and a lone crash to the right. No table holds more than two limbs, the most the
// required-stroke solver accepts.
constexpr Limb kKickSingle[] = {Limb::RightFoot};
constexpr Limb kKickDouble[] = {Limb::RightFoot, Limb::LeftFoot};
constexpr Limb kSnareHands[] = {Limb::LeftHand, Limb::RightHand};
constexpr Limb kRightHandFirst[] = {Limb::RightHand, Limb::LeftHand};
constexpr Limb kHiHatFoot[] = {Limb::LeftFoot};

// Where a stroke of the piece lands: a KitPosition for hand pieces, the
// pedal for foot pieces.
std::uint64_t stroke_position(std::uint8_t piece) {
  // Codes past the last piece are stopped before drum_piece converts them. The 0 they get is also
  // the hi-hat's position, so it does not mark a piece as unknown; the empty span from
  // admissible_limbs does.
  if (piece > drum_code(DrumPiece::HighTom)) return 0;
  switch (drum_piece(piece)) {
    case DrumPiece::Kick: return kBassDrumPedal;
    case DrumPiece::PedalHiHat: return kHiHatPedal;
    case DrumPiece::Snare: return static_cast<std::uint64_t>(KitPosition::Snare);
    case DrumPiece::ClosedHiHat:
    case DrumPiece::OpenHiHat: return static_cast<std::uint64_t>(KitPosition::HiHat);
    case DrumPiece::Ride: return static_cast<std::uint64_t>(KitPosition::Ride);
    case DrumPiece::Crash: return static_cast<std::uint64_t>(KitPosition::Crash);
    case DrumPiece::LowTom: return static_cast<std::uint64_t>(KitPosition::FloorTom);
    case DrumPiece::MidTom: return static_cast<std::uint64_t>(KitPosition::MidTom);
    case DrumPiece::HighTom: return static_cast<std::uint64_t>(KitPosition::HighTom);
  }
  return 0;
}

bool in_range(std::uint32_t value, std::uint32_t low, std::uint32_t high) { return value >= low && value <= high; }

bool scalars_in_range(const DrumKitProfile& p) {
  using P = DrumKitProfile;
  return p.work_budget >= 1 && p.work_budget <= P::kMaxWorkBudget &&
         in_range(p.hand_guard_ms, P::kMinHandGuardMs, P::kMaxGuardMs) &&
         in_range(p.foot_guard_ms, P::kMinFootGuardMs, P::kMaxGuardMs) &&
         in_range(p.pedal_switch_ms, 1, P::kMaxPedalSwitchMs) && in_range(p.hihat_lead_ms, 1, P::kMaxHiHatLeadMs) &&
         in_range(p.hihat_hold_ms, 1, P::kMaxHiHatHoldMs) && in_range(p.choke_ms, 1, P::kMaxChokeMs) &&
         in_range(p.ghost_velocity_max, 1, P::kMaxGhostVelocity);
}

bool travel_matrix_valid(const TravelMatrix& m) {
  for (std::size_t i = 0; i < kKitPositions; ++i) {
    for (std::size_t j = 0; j < kKitPositions; ++j) {
      // Zero is allowed on the diagonal and nowhere else, and both directions must cost the same.
      // With m[0][6] = 37 and m[6][0] = 48 the last test fails.
      if (m[i][j] > DrumKitProfile::kMaxTravelMs || (m[i][j] == 0) != (i == j) || m[i][j] != m[j][i]) return false;
    }
  }
  return true;
}

}  // namespace

DrumKitLayout DrumKitLayout::standard() {
  DrumKitLayout layout;
  // The entries follow KitPosition order, because travel_cost indexes them by the enum value.
  layout.positions = {GridPoint{0, 1}, GridPoint{1, 0}, GridPoint{1, 1}, GridPoint{2, 1},
                      GridPoint{3, 0}, GridPoint{3, 2}, GridPoint{2, 3}};
  return layout;
}

std::uint32_t DrumKitLayout::travel_cost(const DrumKitLayout& layout, KitPosition from, KitPosition to) {
  const GridPoint a = layout.positions[static_cast<std::size_t>(from)];
  const GridPoint b = layout.positions[static_cast<std::size_t>(to)];
  // Distance is counted along the grid lines: hi-hat (0,1) to floor tom (3,0) is 3 + 1 = 4 steps,
  // or 48 ms at 12 ms a step.
  const auto steps = static_cast<std::uint32_t>(std::abs(int{a.x} - int{b.x}) + std::abs(int{a.y} - int{b.y}));
  return kMsPerGridStep * steps;
}

DrumKitProfile DrumKitProfile::default_profile() {
  DrumKitProfile profile;
  const DrumKitLayout layout = DrumKitLayout::standard();
  for (std::size_t i = 0; i < kKitPositions; ++i) {
    for (std::size_t j = 0; j < kKitPositions; ++j) {
      // No two standard positions are more than 4 steps apart, so the narrowing to 16 bits loses
      // nothing.
      profile.travel_ms[i][j] = static_cast<std::uint16_t>(
          DrumKitLayout::travel_cost(layout, static_cast<KitPosition>(i), static_cast<KitPosition>(j)));
    }
  }
  return profile;
}

std::span<const Limb> admissible_limbs(const DrumKitProfile& profile, std::uint8_t piece) {
  if (piece > drum_code(DrumPiece::HighTom)) return {};
  switch (drum_piece(piece)) {
    // The two arrays differ in length, so one arm is made a span explicitly to give both a common
    // type. The spans view static arrays and outlive the profile.
    case DrumPiece::Kick: return profile.double_pedal ? std::span<const Limb>(kKickDouble) : kKickSingle;
    case DrumPiece::Snare: return kSnareHands;
    case DrumPiece::ClosedHiHat:
    case DrumPiece::OpenHiHat:
    case DrumPiece::Ride:
    case DrumPiece::Crash:
    case DrumPiece::LowTom:
    case DrumPiece::MidTom:
    case DrumPiece::HighTom: return kRightHandFirst;
    case DrumPiece::PedalHiHat: return kHiHatFoot;
  }
  return {};
}

Result<std::vector<std::uint8_t>, DrumKitPlanError> DrumKitProfile::validate(const DrumKitProfile& profile,
                                                                             const sequencer::Song& song,
                                                                             std::span<const PartEvent> events,
                                                                             float tempo_ceiling) {
  if (!scalars_in_range(profile)) {
    return std::unexpected(DrumKitPlanError::invalid_setup("guard, travel, gesture or work bounds"));
  }
  if (!travel_matrix_valid(profile.travel_ms)) {
    return std::unexpected(DrumKitPlanError::invalid_setup("symmetric travel matrix with zero diagonal required"));
  }
  if (events.size() > kMaxDrumKitEvents) return std::unexpected(DrumKitPlanError::too_many_events());
  // The song has to pass before the ceiling check and the meter map read it.
  if (auto valid = sequencer::Song::validate(song); !valid) {
    return std::unexpected(DrumKitPlanError::invalid_timeline(message(valid.error())));
  }
  if (auto ceiling = limits::check_tempo_ceiling(song, tempo_ceiling); !ceiling) {
    return std::unexpected(DrumKitPlanError::invalid_timeline(message(ceiling.error())));
  }
  auto map = sequencer::Song::meter_map(song);
  if (!map) return std::unexpected(DrumKitPlanError::invalid_timeline(map.error().text));

  std::vector<std::uint8_t> ornamental(events.size(), 0);
  for (std::size_t i = 0; i < events.size(); ++i) {
    const PartEvent& e = events[i];
    // Testing length against the song first keeps the subtraction from wrapping, and subtracting
    // avoids an overflow in start + length. In a song of 2400 ticks, start 2395 with length 5
    // passes and with length 6 fails, as 2395 > 2394.
    const bool in_bounds = e.velocity <= 127 && (e.velocity != 0 || e.articulation == kChoke) && e.length != 0 &&
                           e.length <= song.length_ticks && e.start <= song.length_ticks - e.length;
    if (!in_bounds) {
      return std::unexpected(DrumKitPlanError::invalid_timeline(
          "event " + std::to_string(i) +
          " must be nonempty and in bounds; zero velocity is only valid for a choke control"));
    }
    auto position = map->position_at(e.start);
    if (!position) return std::unexpected(DrumKitPlanError::invalid_timeline(message(position.error())));
    // Accented strokes (played controls carry the accent) are required;
    // fill-planner hits and ghost notes off the bar line may be left out.
    const bool required = e.articulation == kChoke || e.accent != 0 || position->offset_ticks == 0 ||
                          e.velocity > profile.ghost_velocity_max;
    // A soft, unaccented stroke that is neither a fill nor a ghost note keeps 0 and so counts as
    // required.
    if (!required && (e.fill != 0 || e.articulation == kGhost)) ornamental[i] = 1;
  }
  return ornamental;
}

Result<HiHatDutyTicks, DrumKitPlanError> DrumKitProfile::check_hihat(const DrumKitProfile& profile,
                                                                     const sequencer::Song& song, float tempo_ceiling,
                                                                     const PartEvent& event,
                                                                     std::uint64_t event_index) {
  const std::uint8_t piece = event.role;
  if (event.articulation == kChoke && piece != drum_code(DrumPiece::Ride) && piece != drum_code(DrumPiece::Crash)) {
    return std::unexpected(DrumKitPlanError::unsupported_choke(event_index));
  }
  if (piece != drum_code(DrumPiece::ClosedHiHat) && piece != drum_code(DrumPiece::OpenHiHat) &&
      piece != drum_code(DrumPiece::PedalHiHat)) {
    // Other pieces make no demand on the hi-hat; the default duty says so.
    return HiHatDutyTicks{};
  }
  const auto hold = base::ticks_add_checked(
      event.start, drum_kit_ticks(profile.hihat_hold_ms, tempo_ceiling, song.ticks_per_quarter));
  if (!hold) return std::unexpected(DrumKitPlanError::invalid_timeline("hi-hat interval overflow"));
  // The lead saturates at 0, so a stroke at tick 10 with a lead of 20 starts its lead at 0 instead
  // of wrapping.
  const Tick lead_start =
      base::ticks_sub_sat(event.start, drum_kit_ticks(profile.hihat_lead_ms, tempo_ceiling, song.ticks_per_quarter));
  // The hi-hat stays in its state for the longer of the hold time and the note. At one tick per
  // millisecond and a 20 ms hold, a stroke at 1000 ends at 1020 with length 5 and at 1100 with
  // length 100.
  const Tick hold_end = std::max(*hold, base::ticks_add_sat(event.start, event.length));
  if (piece == drum_code(DrumPiece::ClosedHiHat)) {
    // Without a pedal the hi-hat counts as fixed shut, so a closed stroke needs neither foot nor
    // state, while open and pedal strokes are refused below.
    if (profile.hihat_without_pedal) return HiHatDutyTicks{HiHatDuty::Unpedalled, 0, 0, 0};
    return HiHatDutyTicks{HiHatDuty::Closed, lead_start, event.start, hold_end};
  }
  if (profile.hihat_without_pedal) return std::unexpected(DrumKitPlanError::unsupported_hihat(event_index));
  // An open stroke has one unbroken state interval, so its stroke_start is left at 0.
  if (piece == drum_code(DrumPiece::OpenHiHat)) return HiHatDutyTicks{HiHatDuty::Open, lead_start, 0, hold_end};
  return HiHatDutyTicks{HiHatDuty::Pedal, lead_start, event.start, hold_end};
}

Result<LimbCandidate, DrumKitPlanError> DrumKitProfile::check_choke(const DrumKitContext& context,
                                                                    const PartEvent& event, std::uint64_t event_index,
                                                                    const HiHatDutyTicks& duty, Limb limb) {
  LimbCandidate c;
  c.hihat = duty;
  c.event_index = event_index;
  c.limb = limb;
  // An ordinary stroke ends where it starts, whatever its note length, so a ringing crash does not
  // hold the hand. Chokes and pedal strokes extend the end below.
  Tick end = event.start;
  if (event.articulation == kChoke) {
    const auto held = base::ticks_add_checked(event.start, context.choke);
    if (!held) return std::unexpected(DrumKitPlanError::invalid_timeline("choke interval overflow"));
    end = std::max(*held, base::ticks_add_sat(event.start, event.length));
  } else if (duty.duty == HiHatDuty::Pedal) {
    end = duty.hold_end;
  }
  constexpr auto kClosed = LimbOccupation::kClosed;
  constexpr auto kOpen = LimbOccupation::kOpen;
  // Slot 0 is the stroke itself and the only one whose fifth value is 1. Slots not filled below
  // stay empty.
  c.occupations[0] = {stroke_position(event.role), event.start, end, limb, 1, kClosed};
  switch (duty.duty) {
    case HiHatDuty::Closed:
      // The left foot is on the pedal from the lead on, but the state counts as closed only from
      // the stroke.
      c.occupations[1] = {kHiHatPedal, duty.lead_start, duty.hold_end, Limb::LeftFoot, 0, kClosed};
      c.occupations[2] = {0, duty.stroke_start, duty.hold_end, Limb::HiHatState, 0, kClosed};
      break;
    case HiHatDuty::Open: c.occupations[1] = {0, duty.lead_start, duty.hold_end, Limb::HiHatState, 0, kOpen}; break;
    case HiHatDuty::Pedal:
      // The hi-hat must be open before the pedal can close it, so the state changes at the stroke.
      // The foot's own hold is already in slot 0.
      c.occupations[1] = {0, duty.lead_start, duty.stroke_start, Limb::HiHatState, 0, kOpen};
      c.occupations[2] = {0, duty.stroke_start, duty.hold_end, Limb::HiHatState, 0, kClosed};
      break;
    case HiHatDuty::None:
    case HiHatDuty::Unpedalled: break;
  }
  return c;
}

}  // namespace qz::arranger
