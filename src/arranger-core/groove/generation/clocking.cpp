/*
 * Turns one timed chord and a groove spec into a sorted list of drum hits. generate_groove_hits
 * picks one of three ways to place them: equal steps across the chord when there is no usable
 * clock, a bar grid on a beat clock, or a swing pattern built beat by beat. The first two read
 * their hits from the step tables, and the grid takes its hats and ride from a separate
 * subdivision rule. Hits pass the kit filter and then Context::add, which scales the level and
 * appends to one shared list. A clock or feel that cannot map a position ends the whole call with
 * InvalidTiming, and the hits gathered so far are dropped.
 */
#include "arranger-core/groove/generation/clocking.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "arranger-core/model/part_event.hpp"
#include "base/stable_sort.hpp"
#include "rhythm-core/clock/beats.hpp"

namespace qz::arranger::clocking {

namespace {

using sequencer::DrumPiece;

// Values of GrooveSpec::pattern_number. Numbers 0 to 8 have a step table; 9 has none and is
// handled by combo_mode. An unknown number yields no table hits.
constexpr std::uint8_t kNeutral = 0, kRockBackbeat = 1, kFunk = 2, kJazzRide = 3, kMetal = 4, kPopFour = 5,
                       kPostRock = 6, kPunk = 7, kCountryTrain = 8, kJazzSwing = 9;

DrumPartError timing() { return DrumPartError{DrumPartErrorKind::InvalidTiming, {}}; }

GrooveHitSpec plain(DrumPiece piece, float level, std::uint8_t mark) { return {level, drum_code(piece), mark, 0, 0}; }
GrooveHitSpec main_hit(DrumPiece piece, float level, std::uint8_t mark) {
  return {level, drum_code(piece), mark, 2, 1};
}
GrooveHitSpec ghost(DrumPiece piece, float level, std::uint8_t mark) { return {level, drum_code(piece), mark, 1, 0}; }

// The power-of-two test leaves 1, 2, 4, 8, 16 and 32 as denominators. Both limits also keep the
// later divisions away from zero.
bool valid_meter(std::uint8_t numerator, std::uint8_t denominator) {
  return numerator >= 1 && numerator <= 32 && denominator >= 1 && denominator <= 32 &&
         std::has_single_bit(unsigned{denominator});
}

// Counts 6/8, 9/8 and 12/16 as compound, but not 3/8 or 6/4, which keep one beat per numerator
// unit.
bool compound(std::uint8_t numerator, std::uint8_t denominator) {
  return denominator > 7 && numerator > 5 && numerator % 3 == 0;
}

// Beats per bar and the beat length in clock beats.
std::pair<double, double> bar_beats(std::uint8_t numerator, std::uint8_t denominator) {
  // A clock beat is a quarter note. 6/8 gives 2 beats of 12 / 8 = 1.5, a bar of 3 clock beats; 7/8
  // falls to the next line and gives 7 beats of 0.5.
  if (compound(numerator, denominator)) return {numerator / 3, 12.0 / denominator};
  return {numerator, 4.0 / denominator};
}

// Hats and the ride keep time; the base step table leaves them to the subdivision.
bool is_time_keeper(std::uint8_t code) {
  const DrumPiece piece = drum_piece(code);
  return piece == DrumPiece::ClosedHiHat || piece == DrumPiece::OpenHiHat || piece == DrumPiece::Ride;
}

bool in_kit(const GrooveSpec& spec, std::uint8_t piece) {
  return std::find(spec.pieces.begin(), spec.pieces.end(), piece) != spec.pieces.end();
}

// Only a swing feel has its ratio checked; no feel, or one of another kind, passes. The finite
// test also refuses NaN.
bool swing_ratio_ok(const std::optional<rhythm::Feel>& feel) {
  if (!feel || feel->kind != rhythm::FeelKind::Swing) return true;
  return std::isfinite(feel->ratio) && feel->ratio >= 1.0f && feel->ratio <= 3.0f;
}

double round_half_away(double x) { return std::round(x); }

}  // namespace

// Picks the hat or ride hit for one time-keeping step, or none where the pattern leaves a gap. As
// metered_mode calls it, beat_index counts time-keeping steps from the bar start, not beats,
// step_index is the table step in the bar, and count over total is the progress through the
// section.
std::optional<GrooveHitSpec> subdivision_step_value(std::uint8_t pattern, std::uint64_t beat_index,
                                                    std::uint64_t step_index, std::uint64_t count, std::uint64_t total,
                                                    std::uint8_t style_byte) {
  switch (pattern) {
    case kNeutral: return plain(DrumPiece::ClosedHiHat, 0.48f, 7);
    case kRockBackbeat: return plain(DrumPiece::ClosedHiHat, 0.62f, 7);
    case kFunk: return plain(DrumPiece::ClosedHiHat, beat_index % 2 == 1 ? 0.36f : 0.52f, 7);
    case kJazzRide:
      // With three steps to a beat this drops the middle one, leaving 0, 2, 3, 5, 6, 8, 9, 11 in a
      // four-beat bar. Steps 0 and 6, the first and third beats, are the louder ones.
      if (step_index % 3 == 1) return std::nullopt;
      return plain(DrumPiece::Ride, step_index % 6 == 0 ? 0.7f : 0.5f, 4);
    case kMetal:
      if (beat_index % 2 == 1) return std::nullopt;
      return plain(DrumPiece::ClosedHiHat, 0.55f, 7);
    case kPopFour: return plain(DrumPiece::ClosedHiHat, 0.48f, 7);
    case kPostRock: {
      // The hat opens past 55 percent of the section, or throughout for section kinds 3 and 4, and
      // its level climbs from 0.46 towards 0.64. The max avoids a division by zero.
      const float x = static_cast<float>(count) / static_cast<float>(std::max<std::uint64_t>(total, 1));
      const bool open = style_byte == 3 || style_byte == 4 || x > 0.55f;
      return plain(open ? DrumPiece::OpenHiHat : DrumPiece::ClosedHiHat, 0.46f + 0.18f * x, 5);
    }
    case kPunk: return plain(DrumPiece::ClosedHiHat, 0.68f, 7);
    default: return std::nullopt;  // country train, jazz swing, unknown
  }
}

// Positions are in clock beats. With subdivision 3 the position first goes through the triplet
// feel with the last flag set, and that result is taken as the straight position for the requested
// feel. Without a feel the position comes back unchanged, whatever the subdivision. An empty
// result means a mapping failed, which callers report as a timing error.
std::optional<double> apply_feel_to_step(double position, const std::optional<rhythm::Feel>& feel, rhythm::Meter meter,
                                         std::uint8_t subdivision) {
  if (!feel) return position;
  double straight = position;
  if (subdivision == 3) {
    const auto back = rhythm::Feel::apply_in_meter(rhythm::Feel::triplet(), position, meter, true);
    if (!back) return std::nullopt;
    straight = *back;
  }
  const auto swung = rhythm::Feel::apply_in_meter(*feel, straight, meter, false);
  if (!swung) return std::nullopt;
  return *swung;
}

// Builds the hits of a pattern that grows with the section. Position is the step within sixteen,
// and section_index over count is the progress x, which raises every level. At x = 0.6 the hat is
// open at 0.568 and the kick is at 0.70.
std::vector<GrooveHitSpec> build_step_specs(std::uint64_t position, std::uint64_t section_index, std::uint64_t count,
                                            std::uint8_t section_kind) {
  std::vector<GrooveHitSpec> specs;
  // Odd steps stay empty, so the pattern moves in pairs of steps.
  if (position % 2 != 0) return specs;
  const float x = static_cast<float>(section_index) / static_cast<float>(std::max<std::uint64_t>(count, 1));
  const bool open = section_kind == 3 || section_kind == 4 || x > 0.55f;
  specs.push_back(plain(open ? DrumPiece::OpenHiHat : DrumPiece::ClosedHiHat, 0.18f * x + 0.46f, 5));
  if (position == 0 || position == 8) specs.push_back(plain(DrumPiece::Kick, 0.2f * x + 0.58f, 5));
  if (position == 4 || position == 12) specs.push_back(main_hit(DrumPiece::Snare, 0.2f * x + 0.6f, 5));
  // Toms join only in the later part of the section, on steps that have neither kick nor snare.
  if (x > 0.55f) {
    if (position == 6 || position == 10) specs.push_back(plain(DrumPiece::MidTom, 0.16f * x + 0.5f, 5));
    if (position == 14) specs.push_back(plain(DrumPiece::LowTom, 0.16f * x + 0.5f, 5));
  }
  return specs;
}

std::vector<GrooveHitSpec> groove_step_specs(std::uint8_t pattern, std::uint64_t position, std::uint64_t count,
                                             std::uint8_t section_kind) {
  // The jazz table spans 12 steps, four beats of three; the others span 16. Longer positions wrap,
  // so step 17 reads entry 1.
  const std::uint64_t p = pattern == kJazzRide ? position % 12 : position % 16;
  const bool odd = p % 2 == 1;
  const auto any_of = [&](std::initializer_list<std::uint64_t> set) {
    return std::find(set.begin(), set.end(), p) != set.end();
  };
  switch (pattern) {
    // plain_mode visits only entries 0, 4, 8 and 12 of this table, while metered_mode can reach
    // the hat-only steps between them.
    case kNeutral:
      if (any_of({0, 8})) return {plain(DrumPiece::ClosedHiHat, 0.48f, 7), main_hit(DrumPiece::Kick, 0.70f, 7)};
      if (any_of({4, 12})) return {plain(DrumPiece::ClosedHiHat, 0.48f, 7), main_hit(DrumPiece::Snare, 0.66f, 0)};
      return {plain(DrumPiece::ClosedHiHat, 0.48f, 7)};
    case kRockBackbeat:
      if (any_of({0, 8, 14})) return {plain(DrumPiece::ClosedHiHat, 0.62f, 7), main_hit(DrumPiece::Kick, 0.84f, 0)};
      if (any_of({4, 12})) return {plain(DrumPiece::ClosedHiHat, 0.62f, 7), main_hit(DrumPiece::Snare, 0.82f, 0)};
      return {plain(DrumPiece::ClosedHiHat, 0.62f, 7)};
    // The first three tests cover all even steps. Of the odd ones, 3, 7, 11 and 15 add a ghost
    // snare, so the last line serves 1, 5, 9 and 13.
    case kFunk:
      if (any_of({0, 6, 10})) return {plain(DrumPiece::ClosedHiHat, 0.52f, 7), main_hit(DrumPiece::Kick, 0.78f, 7)};
      if (any_of({4, 12})) return {plain(DrumPiece::ClosedHiHat, 0.52f, 7), main_hit(DrumPiece::Snare, 0.76f, 0)};
      if (any_of({2, 8, 14})) return {plain(DrumPiece::ClosedHiHat, 0.52f, 7)};
      if (any_of({3, 7, 11, 15})) return {plain(DrumPiece::ClosedHiHat, 0.36f, 7), ghost(DrumPiece::Snare, 0.38f, 1)};
      return {plain(DrumPiece::ClosedHiHat, 0.36f, 7)};
    // Beats start at 0, 3, 6 and 9. The pedal hat closes on the second and fourth, and the ghost
    // snare takes the middle third of those same beats, a place where the ride is silent.
    case kJazzRide:
      if (p == 0) return {plain(DrumPiece::Ride, 0.70f, 4), plain(DrumPiece::Kick, 0.42f, 7)};
      if (p == 6) return {plain(DrumPiece::Ride, 0.70f, 4)};
      if (any_of({2, 5, 8, 11})) return {plain(DrumPiece::Ride, 0.50f, 4)};
      if (any_of({3, 9})) return {plain(DrumPiece::Ride, 0.50f, 4), plain(DrumPiece::PedalHiHat, 0.48f, 4)};
      if (any_of({4, 10})) return {ghost(DrumPiece::Snare, 0.34f, 1)};
      if (p == 7) return {plain(DrumPiece::Kick, 0.42f, 7)};
      return {};
    // The kick sounds on all sixteen steps, softer on the odd ones, which is why the odd case can
    // return first.
    case kMetal:
      if (odd) return {plain(DrumPiece::Kick, 0.66f, 3)};
      if (any_of({4, 12})) {
        return {plain(DrumPiece::Kick, 0.82f, 3), plain(DrumPiece::ClosedHiHat, 0.55f, 7),
                main_hit(DrumPiece::Snare, 0.90f, 0)};
      }
      return {plain(DrumPiece::Kick, 0.82f, 3), plain(DrumPiece::ClosedHiHat, 0.55f, 7)};
    case kPopFour:
      if (any_of({0, 8})) return {plain(DrumPiece::ClosedHiHat, 0.48f, 7), main_hit(DrumPiece::Kick, 0.78f, 2)};
      if (any_of({4, 12})) {
        return {plain(DrumPiece::ClosedHiHat, 0.48f, 7), main_hit(DrumPiece::Kick, 0.78f, 2),
                main_hit(DrumPiece::Snare, 0.72f, 0)};
      }
      if (odd) return {};
      return {plain(DrumPiece::ClosedHiHat, 0.48f, 7)};
    // Here the unwrapped position doubles as the section progress, which suits plain_mode, where
    // count is the number of steps across the chord.
    case kPostRock: return build_step_specs(p, position, count, section_kind);
    case kPunk:
      if (any_of({0, 6, 10})) return {plain(DrumPiece::ClosedHiHat, 0.68f, 7), main_hit(DrumPiece::Kick, 0.90f, 7)};
      if (any_of({4, 12})) return {plain(DrumPiece::ClosedHiHat, 0.68f, 7), main_hit(DrumPiece::Snare, 0.92f, 0)};
      if (odd) return {};
      return {plain(DrumPiece::ClosedHiHat, 0.68f, 7)};
    case kCountryTrain:
      if (any_of({0, 8})) return {main_hit(DrumPiece::Kick, 0.74f, 7), ghost(DrumPiece::Snare, 0.48f, 1)};
      if (any_of({4, 12})) return {main_hit(DrumPiece::Snare, 0.82f, 0), plain(DrumPiece::PedalHiHat, 0.40f, 7)};
      if (odd) return {};
      return {ghost(DrumPiece::Snare, 0.48f, 1)};
    default: return {};
  }
}

// Orders by start, then by piece code. The sort is stable, so hits equal in both keep the order in
// which they were added.
void sort_groove_hits(std::vector<GrooveHit>& hits) {
  base::stable_sort(hits, [](const GrooveHit& a, const GrooveHit& b) {
    if (a.start < b.start) return true;
    if (b.start < a.start) return false;
    if (a.start == b.start) return a.piece < b.piece;
    return false;  // unordered starts count as equal
  });
}

namespace {

// Borrows everything it holds for the length of one generate_groove_hits call. The spec is that
// function's own copy and hits is the list inside the line being built, so neither may be moved
// from until the last hit is added.
struct Context {
  const TimedChord& chord;
  const GrooveSpec& spec;
  const std::optional<std::string>& label;
  std::uint8_t section_kind;
  std::vector<GrooveHit>& hits;

  void add(const GrooveHitSpec& hit, float start, float end) const {
    float level = hit.level * spec.level;
    // The ghost factor is held between 0.1 and 0.85, so a ghost_level of 0 makes ghosts faint but
    // does not remove them: 0.38 at spec level 1 becomes 0.038. The total is clamped again below.
    if (hit.hit_class == 1) level *= std::clamp(spec.ghost_level, 0.1f, 0.85f);
    hits.push_back(GrooveHit{chord.text,
                             {hit.mark},
                             label,
                             start,
                             end,
                             std::clamp(level, 0.0f, 1.0f),
                             hit.main,
                             hit.hit_class,
                             hit.piece,
                             section_kind});
  }
};

// Spreads the table evenly over the chord from t to v with no clock, so the pattern restarts with
// the chord. The step length goes back through step, since the opening crash is sized from it.
Result<void, DrumPartError> plain_mode(const Context& c, float t, float v, std::uint64_t base_count, float& step) {
  const GrooveSpec& spec = c.spec;
  // A lower limit cuts the table short and does not thin it: with a limit of 8, entries 0 to 7 are
  // stretched across the chord. A limit of 0 counts as 1, which keeps the division below valid.
  const std::uint64_t n = std::min<std::uint64_t>(base_count, std::max<std::uint64_t>(spec.step_limit, 1));
  const float d = (v - t) / static_cast<float>(n);
  step = d;
  const rhythm::Meter meter{spec.meter_numerator, spec.meter_denominator};
  // The length of a beat in time, needed because a feel works on beats. A neutral step is a whole
  // beat, a jazz step a third and the others a quarter, so d = 0.125 gives a beat of 0.5.
  const float unit = d * (spec.pattern_number == kNeutral ? 1.0f : spec.pattern_number == kJazzRide ? 3.0f : 4.0f);
  for (std::uint64_t i = 0; i < n; ++i) {
    float start = t + static_cast<float>(i) * d;
    // A hit lasts 45 percent of a step and is cut at the chord end, but the minimum of 0.01 wins
    // over that cut.
    const auto end_of = [&](float s) { return std::max(s + 0.01f, std::min(v, s + 0.45f * d)); };
    float end = end_of(start);
    if (!spec.feel) {
      // Shuffle delays each second step and recomputes its end from the new start. With d = 0.125
      // and an amount of 0.3, step 1 moves from t + 0.125 to t + 0.1625; the cap keeps a large
      // amount from pushing the last step past the chord.
      if (i % 2 == 1 && spec.shuffle_amount > 0.0f) {
        start = std::min(start + spec.shuffle_amount * d, v - 0.2f * d);
        end = end_of(start);
      }
    } else {
      // Goes from time to beats relative to the clock offset, applies the feel, and comes back the
      // same way.
      const auto map = [&](float time) -> std::optional<float> {
        const auto swung = apply_feel_to_step((time - spec.clock_offset) / unit, spec.feel, meter, spec.beat_density);
        if (!swung) return std::nullopt;
        return static_cast<float>(*swung * unit + spec.clock_offset);
      };
      const auto s = map(start);
      const auto e = map(end);
      if (!s || !e) return std::unexpected(timing());
      // A feel can move a step over either edge of the chord, so the start is pulled back inside
      // first and the end is then fitted after it. v is taken at least 0.01 past t, which leaves
      // room for both margins.
      start = std::min(std::max(*s, t), v - 0.001f);
      end = std::min(std::max(start + 0.001f, *e), v);
    }
    // The four neutral steps stand for the beats of the sixteen-step table: 0, 4, 8 and 12.
    const std::uint64_t position = spec.pattern_number == kNeutral ? i * 4 : i;
    for (const GrooveHitSpec& hit : groove_step_specs(spec.pattern_number, position, n, c.section_kind)) {
      if (hit.main == GrooveHitSpec::kEndMarker) break;
      if (in_kit(spec, hit.piece)) c.add(hit, start, end);
    }
  }
  return {};
}

// Lays a grid over every bar the chord touches and keeps the hits that start within the chord.
// Bars are counted from beat 0 of the clock and not from the chord, so successive chords continue
// one pattern.
Result<void, DrumPartError> metered_mode(const Context& c, const rhythm::BeatClock& clock,
                                         std::optional<std::pair<float, float>> section_range) {
  const GrooveSpec& spec = c.spec;
  const auto b0 = rhythm::BeatClock::beat_at_time(clock, c.chord.start);
  const auto b1 = rhythm::BeatClock::beat_at_time(clock, c.chord.end);
  // Written as a negated less-than so that equal or reversed ends fail too. Unlike the plain
  // steps, this mode does not stretch an empty chord to a minimum length.
  if (!b0 || !b1 || !std::isfinite(*b0) || !std::isfinite(*b1) || !(*b0 < *b1)) return std::unexpected(timing());
  if (!valid_meter(spec.meter_numerator, spec.meter_denominator)) return std::unexpected(timing());
  const auto [o, beat] = bar_beats(spec.meter_numerator, spec.meter_denominator);
  const double bar = o * beat;
  // Table steps in a beat.
  const std::uint64_t base = spec.pattern_number == kJazzRide ? 3 : 4;
  const std::uint64_t r = std::clamp<std::uint64_t>(spec.beat_density == 0 ? 1 : spec.beat_density, 1, 16);
  const double f = (spec.pattern_number == kPopFour || spec.pattern_number == kPostRock) ? 0.5 : 1.0;
  // Time-keeping steps in a beat, from the density r and the beat length; two of the patterns use
  // half as many. In 4/4 with r = 4 that is 4 for rock and 2 for pop. In 6/8 with r = 2 it is 1.5
  // * 2 = 3.
  const auto s = static_cast<std::uint64_t>(std::clamp(round_half_away(beat * static_cast<double>(r) * f), 1.0, 64.0));
  // The least common multiple lets both grids fall on whole indices. With base 4 and s = 3, g is
  // 12: table steps come at each third k and time-keeping steps at each fourth, and a 4/4 bar has
  // 48 indices.
  const std::uint64_t g = std::lcm(base, s);
  const auto steps_per_bar = static_cast<std::uint64_t>(o) * g;

  const double first = std::floor(*b0 / bar);
  // The small subtraction keeps a chord that ends exactly on a bar line out of the next bar: an
  // end at beat 8 with four-beat bars gives last = 1, not 2. Both bar numbers may be negative
  // before the clock's beat 0.
  const double last = std::floor((*b1 - 1e-9) / bar);
  // Above about 9.0e15 a double can no longer count in steps of one, and the bar loop would stop
  // advancing. The other two tests bound the work, one by the chord itself and one by the whole
  // bars around it, since a short chord can still touch long bars.
  if (!std::isfinite(first) || !std::isfinite(last) || std::abs(first) > 9.0e15 || std::abs(last) > 9.0e15 ||
      static_cast<double>(g) * (*b1 - *b0) / beat > kMaxGridSteps ||
      (last - first + 1.0) * static_cast<double>(steps_per_bar) > kMaxGridSteps) {
    return std::unexpected(timing());
  }

  // Without a given range the section runs from the clock offset to the end of the bar in which
  // the chord ends, and that end is never before the end of the first bar.
  float section_start = spec.clock_offset;
  float section_end = 0.0f;
  if (section_range) {
    section_start = section_range->first;
    section_end = section_range->second;
  } else {
    const auto end = rhythm::BeatClock::time_at_beat(clock, std::max(std::ceil(*b1 / bar), 1.0) * bar);
    if (!end) return std::unexpected(timing());
    section_end = *end;
  }
  const auto sb = rhythm::BeatClock::beat_at_time(clock, section_start);
  const auto se = rhythm::BeatClock::beat_at_time(clock, section_end);
  if (!sb || !se) return std::unexpected(timing());
  // Section length in table steps, the same unit as u below, so u / section_steps is the progress
  // through the section. Eight bars of 4/4 give 32 * 4 = 128.
  const auto section_steps =
      static_cast<std::uint64_t>(std::max(round_half_away(static_cast<double>(base) * (*se - *sb) / beat), 1.0));

  const rhythm::Meter meter{spec.meter_numerator, spec.meter_denominator};
  const double length = 0.45 * beat / static_cast<double>(base);
  // The cap of 0.45, divided by r further down, keeps a delayed hit short of the next subdivision.
  const double shuffle = std::min(std::max(static_cast<double>(spec.shuffle_amount), 0.0), 0.45);
  std::vector<GrooveHitSpec> specs;
  for (double j = first; j <= last; j += 1.0) {
    for (std::uint64_t k = 0; k < steps_per_bar; ++k) {
      const double p = static_cast<double>(k) / static_cast<double>(g) * beat + j * bar;
      // Integer division gives the table step that contains k; u counts table steps from the
      // section start and stays 0 before it.
      const std::uint64_t q = base * k / g;
      const auto u =
          static_cast<std::uint64_t>(round_half_away(static_cast<double>(base) * std::max(p - *sb, 0.0) / beat));
      specs.clear();
      const bool on_base = k % (g / base) == 0;
      if (on_base) {
        // The growing pattern is called directly because groove_step_specs would take q, the step
        // in the bar, as its section progress. Here that progress must be u.
        auto table = spec.pattern_number == kPostRock
                         ? build_step_specs(q % 16, u, section_steps, c.section_kind)
                         : groove_step_specs(spec.pattern_number, q, section_steps, c.section_kind);
        for (const GrooveHitSpec& hit : table) {
          if (hit.main == GrooveHitSpec::kEndMarker) break;
          // Hats and ride come from the subdivision below; keeping the table's own would sound
          // them twice.
          if (is_time_keeper(hit.piece)) continue;
          // Ghost notes need a density of at least the table's, 4 or 3 for jazz ride. Country
          // train accepts them from 2, since most of its steps are ghosts.
          if (hit.hit_class == 1 && !(r >= base || (r > 1 && spec.pattern_number == kCountryTrain))) continue;
          specs.push_back(hit);
        }
      }
      // The jazz ride follows the table steps at any density, because its rhythm is defined by
      // thirds of a beat.
      const bool keeps_time = spec.pattern_number == kJazzRide ? on_base : k % (g / s) == 0;
      if (keeps_time) {
        if (const auto hit =
                subdivision_step_value(spec.pattern_number, k / (g / s), q, u, section_steps, c.section_kind)) {
          specs.push_back(*hit);
        }
      }
      for (const GrooveHitSpec& hit : specs) {
        if (!in_kit(spec, hit.piece)) continue;
        double start = p;
        double end = 0.0;
        if (!spec.feel) {
          // Only time keepers and ghosts are shuffled; kick and main snare stay on the grid. With
          // r = 2, a hat at beat 1.5 gives 1.5 * 2 = 3, which is odd, and a shuffle of 0.3 moves
          // it to 1.65.
          const bool off_beat_kind = is_time_keeper(hit.piece) || hit.hit_class == 1;
          if (off_beat_kind && spec.pattern_number != kJazzRide &&
              static_cast<std::int64_t>(round_half_away(p * static_cast<double>(r))) % 2 != 0) {
            start = p + shuffle / static_cast<double>(r);
          }
          end = start + length;
        } else {
          // Start and end are mapped separately, so the feel also changes the length. The end is
          // first limited to 80 percent of a time-keeping step, which matters on dense grids: with
          // s = 8 and a beat of 1 it is 0.1 instead of 0.1125.
          const auto fs = apply_feel_to_step(p, spec.feel, meter, spec.beat_density);
          const auto fe = apply_feel_to_step(p + std::min(length, 0.8 * beat / static_cast<double>(s)), spec.feel,
                                             meter, spec.beat_density);
          if (!fs || !fe) return std::unexpected(timing());
          start = *fs;
          end = *fe;
        }
        // Tested after shuffle or feel, since those can carry a hit over the chord edge. Both
        // bounds are shifted by the same amount, so a hit on the border of two adjoining chords
        // belongs to the later one and is not played twice.
        if (!(*b0 - 1e-6 <= start && start < *b1 - 1e-6)) continue;
        const auto t0 = rhythm::BeatClock::time_at_beat(clock, start);
        const auto t1 = rhythm::BeatClock::time_at_beat(clock, end);
        if (!t0 || !t1) return std::unexpected(timing());
        c.add(hit, *t0, std::max(*t1, *t0 + 0.001f));
      }
    }
  }
  return {};
}

// Builds a swing pattern from rules on the beat and the bar number instead of a table. It makes
// its own clock and passes it back through clock_out.
Result<void, DrumPartError> combo_mode(const Context& c, rhythm::BeatClock& clock_out) {
  const GrooveSpec& spec = c.spec;
  // These level limits are checked in this mode only; the other modes rely on the clamps in
  // Context::add.
  if (!std::isfinite(spec.level) || spec.level < 0.0f || spec.level > 1.25f || !std::isfinite(spec.ghost_level) ||
      spec.ghost_level < 0.0f || spec.ghost_level > 1.0f ||
      !valid_meter(spec.meter_numerator, spec.meter_denominator)) {
    return std::unexpected(timing());
  }
  // Without a feel this mode swings at ratio 2. The check after it repeats the caller's and also
  // covers the default.
  const rhythm::Feel feel = spec.feel.value_or(rhythm::Feel::swing(2.0f));
  if (!swing_ratio_ok(feel)) return std::unexpected(timing());
  // Starts as an error only to have a value; each branch below replaces it. Clock kind 1 uses the
  // given tempo, otherwise the beat times are used, and an empty list falls back to a constant
  // 136.
  Result<rhythm::BeatClock, rhythm::BeatClockError> clock = std::unexpected(rhythm::BeatClockError::InvalidClock);
  if (spec.clock_kind == 1) {
    clock = rhythm::BeatClock::make(1, spec.tempo, {}, spec.clock_offset);
  } else if (spec.beat_times.empty()) {
    clock = rhythm::BeatClock::make(1, 136.0f, {}, spec.clock_offset);
  } else {
    clock = rhythm::BeatClock::make(0, 0.0f, spec.beat_times, spec.clock_offset);
  }
  if (!clock) return std::unexpected(timing());
  clock_out = *clock;
  const auto b0 = rhythm::BeatClock::beat_at_time(*clock, c.chord.start);
  const auto b1 = rhythm::BeatClock::beat_at_time(*clock, c.chord.end);
  if (!b0 || !b1 || !std::isfinite(*b0) || !std::isfinite(*b1) || !(*b0 < *b1)) return std::unexpected(timing());
  const auto [o, beat] = bar_beats(spec.meter_numerator, spec.meter_denominator);
  const double bar = o * beat;
  const double first = std::floor(*b0 / bar);
  const double last = std::floor((*b1 - 1e-9) / bar);
  if (!std::isfinite(first) || !std::isfinite(last) || (last - first + 1.0) * o * 8.0 > kMaxGridSteps) {
    return std::unexpected(timing());
  }
  // Place of the off-beat as a fraction of the beat. In 6/8 it is 2/3 of 1.5, so 1.0, the last of
  // the three eighths.
  const double off = compound(spec.meter_numerator, spec.meter_denominator) ? 2.0 / 3.0 : 0.5;
  const std::uint64_t r = std::clamp<std::uint64_t>(spec.beat_density == 0 ? 1 : spec.beat_density, 1, 16);
  const rhythm::Meter meter{spec.meter_numerator, spec.meter_denominator};
  const auto beats = static_cast<std::uint64_t>(o);

  // Puts one hit at x of a beat after p, through the feel and the clock. A piece outside the kit
  // or a start outside the chord is skipped as a success; an error is returned only when a mapping
  // fails or the end does not come after the start.
  const auto place = [&](const GrooveHitSpec& hit, double p, double x) -> Result<void, DrumPartError> {
    if (!in_kit(spec, hit.piece)) return {};
    const auto mapped = rhythm::Feel::apply_in_meter(feel, p + x * beat, meter, false);
    if (!mapped) return std::unexpected(timing());
    const auto t0 = rhythm::BeatClock::time_at_beat(*clock, *mapped);
    if (!t0) return std::unexpected(timing());
    if (*t0 < c.chord.start || *t0 >= c.chord.end) return {};
    const auto t1 = rhythm::BeatClock::time_at_beat(*clock, *mapped + 0.1 * beat);
    if (!t1 || !(*t1 > *t0)) return std::unexpected(timing());
    c.add(hit, *t0, *t1);
    return {};
  };
  for (double j = first; j <= last; j += 1.0) {
    // Bar number within a four-bar cycle, kept positive for bars before beat 0: j = -1 gives -1 +
    // 4 = 3.
    const auto m = static_cast<std::uint64_t>(std::fmod(std::fmod(j, 4.0) + 4.0, 4.0));
    for (std::uint64_t i = 0; i < beats; ++i) {
      const double p = static_cast<double>(i) * beat + j * bar;
      const bool odd = i % 2 == 1;
      std::vector<std::pair<GrooveHitSpec, double>> placed;
      // Odd i are the second and fourth beats of a four-beat bar. They get the stronger ride, the
      // pedal hat and, from density 2, an extra ride on the off-beat.
      placed.emplace_back(plain(DrumPiece::Ride, odd ? 0.75f : 0.67f, 4), 0.0);
      if (odd && r >= 2) placed.emplace_back(plain(DrumPiece::Ride, 0.43f, 4), off);
      if (odd) placed.emplace_back(plain(DrumPiece::PedalHiHat, 0.56f, 4), 0.0);
      placed.emplace_back(plain(DrumPiece::Kick, i == 0 ? 0.24f : 0.19f, 7), 0.0);
      // At low density the snare plays only once in four bars, on the last off-beat of the cycle.
      if (r < 2 && m == 3 && i + 1 == beats) placed.emplace_back(plain(DrumPiece::Snare, 0.37f, 7), off);
      if (r >= 2) {
        // The snare moves through the bars of the cycle: with four beats it falls after beat index
        // 1, 2, 3 and then 0. The ghost two lines below runs one beat ahead of it and needs a
        // density of 3 or more.
        if (i == (m + 1) % beats) placed.emplace_back(plain(DrumPiece::Snare, 0.45f, 7), off);
        if (m == 2 && i == 0) placed.emplace_back(plain(DrumPiece::Snare, 0.39f, 7), 0.0);
        if (r != 2 && beats >= 2 && i == (m + 2) % beats) placed.emplace_back(ghost(DrumPiece::Snare, 0.56f, 1), off);
      }
      for (const auto& [hit, x] : placed) {
        if (auto done = place(hit, p, x); !done) return done;
      }
    }
  }
  return {};
}

}  // namespace

// Takes the spec by value because its piece list is moved into the result. The section range is
// used only on the metered path, and the other two ignore it.
Result<GrooveLine, DrumPartError> generate_groove_hits(const TimedChord& chord, GrooveSpec spec,
                                                       const std::optional<std::string>& section_label,
                                                       std::uint8_t section_kind, bool first_chord,
                                                       std::optional<std::pair<float, float>> section_range) {
  if (!swing_ratio_ok(spec.feel)) return std::unexpected(timing());
  // A reversed or empty chord becomes a span of at least 0.01 starting at its earlier end, so the
  // plain steps have a length to divide.
  const float t = std::min(chord.start, chord.end);
  const float v = std::max(t + 0.01f, chord.end);
  if (!std::isfinite(t) || !std::isfinite(v)) return std::unexpected(timing());

  GrooveLine line;
  const Context context{chord, spec, section_label, section_kind, line.hits};
  enum class Mode { Plain, Metered, Combo } mode = Mode::Plain;
  float plain_step = 0.0f;
  std::optional<rhythm::BeatClock> clock;
  if (spec.pattern_number == kJazzSwing) {
    mode = Mode::Combo;
    rhythm::BeatClock combo_clock{rhythm::BeatClock::Constant{120.0, 0.0}};
    if (auto done = combo_mode(context, combo_clock); !done) return std::unexpected(done.error());
    clock = combo_clock;
  } else {
    const std::uint64_t base_count = spec.pattern_number == kNeutral ? 4 : spec.pattern_number == kJazzRide ? 12 : 16;
    // A single beat time gives no interval to derive a tempo from, so such a spec uses the plain
    // steps.
    if (spec.clock_kind == 0 && spec.beat_times.size() <= 1) {
      if (auto done = plain_mode(context, t, v, base_count, plain_step); !done) return std::unexpected(done.error());
    } else {
      mode = Mode::Metered;
      auto made = rhythm::BeatClock::make(spec.clock_kind == 1 ? 1 : 0, spec.tempo, spec.beat_times, spec.clock_offset);
      if (!made) return std::unexpected(timing());
      clock = *made;
      if (auto done = metered_mode(context, *clock, section_range); !done) return std::unexpected(done.error());
    }
  }

  // The crash sits at the chord start on top of whatever the pattern plays there. It lasts 0.65 of
  // a step on the plain path, 0.1625 clock beats, or 0.65 of a quarter beat, on the metered one,
  // and a fixed 0.06 in combo mode.
  if (first_chord && spec.opening_crash && in_kit(spec, drum_code(DrumPiece::Crash))) {
    const GrooveHitSpec crash{mode == Mode::Combo ? 0.62f : 0.86f, drum_code(DrumPiece::Crash), 6, 2, 1};
    float end = t + 0.06f;
    if (mode == Mode::Plain) {
      end = std::max(t + 0.01f, std::min(v, t + 0.65f * plain_step));
    } else if (mode == Mode::Metered) {
      const auto at = rhythm::BeatClock::beat_at_time(*clock, t);
      if (!at) return std::unexpected(timing());
      const auto until = rhythm::BeatClock::time_at_beat(*clock, *at + 0.1625);
      if (!until) return std::unexpected(timing());
      end = std::max(t + 0.01f, *until);
    }
    context.add(crash, t, end);
  }
  // Must follow the crash, which is added last but starts first.
  sort_groove_hits(line.hits);
  // Only the plain path treats an empty line as an error. On a grid a short chord can fall between
  // two hits, and an empty line is then a valid result.
  if (mode == Mode::Plain && line.hits.empty()) {
    return std::unexpected(DrumPartError{DrumPartErrorKind::NoEvents, {}});
  }
  // Context reads the pieces by reference through the kit filter, so they are moved out only after
  // the last hit is placed.
  line.pieces = std::move(spec.pieces);
  line.length = v;
  line.pattern_number = spec.pattern_number;
  return line;
}

}  // namespace qz::arranger::clocking
