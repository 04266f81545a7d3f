/*
 * Draws the role's view of the score at the playhead. `show` turns the play position into a tick
 * inside the loop and hands it to one painter per role, which asks the query functions for the
 * chord, damper or drum steps at that tick. The queries search by bisection and so need chords,
 * events and timeline sorted by time. Nothing is cached: each frame computes everything again from
 * the score and the context.
 */
#include "player-kit/panel/indicators.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ivask-studio-kit/painters.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "player-kit/panel/palette.hpp"

namespace qz::player_kit::indicators {

namespace sk = ::qz::ivask::studio_kit;
using qw::Color32;
using qw::Rect;
using qw::Vec2;

using namespace indicators_look;

namespace {

// At least 1, because this value is used as a divisor throughout; a score with zero ticks per
// quarter would otherwise divide by zero.
std::uint64_t tpb_of(const player::Score& s) { return std::max<std::uint64_t>(s.ticks_per_quarter, 1); }

// Scales alpha along with the colours, so a dimmed colour also becomes more transparent. Adding
// 0.5 rounds to the nearest step: 255 at 0.19 is 48.45 and gives 48.
Color32 dimmed(Color32 c, float k) {
  auto ch = [k](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::clamp(static_cast<float>(v) * k + 0.5F, 0.0F, 255.0F));
  };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

void keys(qw::Ui& ui, Rect r, const PanelContext& s, const player::Score& score, std::uint64_t f, Color32 accent) {
  const qw::Painter& p = ui.painter();
  sk::paint_fitted_label(p, {r.min, {r.max.x, r.max.y - kKeysChordRoom}}, chord_at(score, f), mono_font(23), kMint);
  // Lanes 0 and 1 light the left and right lamp; other lanes are ignored. A note counts from its
  // start up to, but not including, its end, so a lamp goes out on the end tick.
  std::array<bool, 2> hand{};
  for (const player::ScoreEvent& e : score.events)
    if (e.lane < 2 && e.start <= f && f < e.end) hand[e.lane] = true;
  sk::paint_indicator_lamp(p, {r.min.x + kHandLampInset, r.max.y - kHandLampRise}, kHandLampRadius, accent, hand[0]);
  sk::paint_indicator_lamp(p, {r.max.x - kHandLampInset, r.max.y - kHandLampRise}, kHandLampRadius, kMint, hand[1]);
  const bool held = damper_held(score, f);
  sk::paint_fitted_label(
      p, {{r.min.x + kDamperInset, r.max.y - kDamperTop}, {r.max.x - kDamperInset, r.max.y - kDamperBottom}},
      s.text("damper"), label_font(11), held ? kOrange : kDamperOff);
  if (held)
    p.line_segment({r.min.x + kDamperInset, r.max.y - kDamperBottom}, {r.max.x - kDamperInset, r.max.y - kDamperBottom},
                   {1.5F, kOrange});
}

void drums(qw::Ui& ui, Rect r, const PanelContext& s, const player::Score& score, std::uint64_t f, Color32 accent) {
  const qw::Painter& p = ui.painter();
  const std::uint64_t tpb = tpb_of(score);
  // The integer division comes first and drops the part within the bar. With 480 ticks per
  // quarter, tick 5000 gives 5000 / 1920 = 2 and a bar start of 3840.
  const std::uint64_t b0 = f / (4 * tpb) * 4 * tpb;
  const std::array<std::uint8_t, 16> steps = drum_steps(score, f);
  // The sixteenth under the playhead: 5000 - 3840 = 1160 ticks, times 4 / 480, is step 9, which
  // shows beat 3 in the centre.
  const std::uint64_t c = std::min<std::uint64_t>((f - b0) * 4 / tpb, 15);
  const Vec2 centre = r.center();
  const float radius = 0.44F * r.height();
  for (std::uint64_t k = 0; k < 16; ++k) {
    // Taking off a quarter turn puts step 0 at the top; as y grows downward, the steps run
    // clockwise, with step 4 at the right.
    const double a = (static_cast<double>(k) / 16.0 - 0.25) * 2 * std::numbers::pi;
    const Vec2 dir{static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
    const Vec2 outer = centre + dir * radius;
    // A silent step keeps a mark of 0.12 of the radius; velocity 127 reaches 0.45.
    const float len = radius * (0.33F * static_cast<float>(steps[k]) / 127.0F + 0.12F);
    const bool hit = steps[k] > 0;
    // The order of tests matters. The playhead's step is never idle-coloured, even when silent: it
    // is white while playing and takes its beat or accent colour when stopped.
    const Color32 colour = !hit && k != c        ? kIdleStep
                           : s.playing && k == c ? qw::kWhite
                           : k % 4 == 0          ? kOrange
                                                 : accent;
    p.line_segment(outer, outer - dir * len, {3, colour});
    if (s.playing && k == c) sk::paint_indicator_lamp(p, outer, 2.4F, qw::kWhite, true);
  }
  sk::paint_seven_segment(p, centre, 7, static_cast<char32_t>(U'1' + c / 4), kOrange);
  // Each column is centred halfway between the dial's rim and the window's edge; it takes about
  // half of that gap and is at least 3 wide.
  const float offset = (r.width() / 2 + radius) / 2;
  const float half = std::max(0.52F * (r.width() / 2 - radius), 3.0F) / 2;
  for (const float x : {centre.x - offset, centre.x + offset})
    for (int j = 0; j < 9; ++j) {
      const float y = r.max.y - 4 - 5.55F * static_cast<float>(j);
      const Color32 base = j < 6 ? kOrange : accent;
      // A failed output shows every segment dimmed, whatever peak was last reported.
      const bool live = !s.output_failed && level_segment_lit(s.output_peak, j);
      p.rect_filled({{x - half, y - 1.25F}, {x + half, y + 1.25F}}, 0, live ? base : dimmed(base, 0.19F));
    }
}

void guitar(qw::Ui& ui, Rect r, const player::Score& score, std::uint64_t f) {
  const qw::Painter& p = ui.painter();
  const float xs = r.min.x + kGuitarChordShare * r.width();
  sk::paint_fitted_label(p, {{r.min.x + 1, r.min.y + 2}, {xs - 1, r.max.y - 2}}, chord_at(score, f), mono_font(20),
                         kOrange);
  // The first grip that covers the tick wins. Without one, only the chord name is drawn.
  const auto grip =
      std::ranges::find_if(score.grips, [&](const player::ScoreGrip& g) { return g.start <= f && f < g.end; });
  if (grip == score.grips.end()) return;
  // `lowest` uses 0 for "none yet", which works because open strings, value 0, are left out of it.
  int lowest = 0, highest = 0;
  bool any = false;
  for (const player::GripString& g : grip->strings) {
    if (g.flag == 0) continue;
    any = true;
    highest = std::max<int>(highest, g.value);
    if (g.value > 0) lowest = lowest == 0 ? g.value : std::min<int>(lowest, g.value);
  }
  if (!any) highest = 1;
  // The diagram starts at 1 unless the grip reaches beyond 4. Values 5 to 7 start it at 5 with the
  // minimum of four rows; 1 to 5 keep it at 1 and stretch it to five rows.
  const int first = lowest > 0 && highest > 4 ? lowest : 1;
  const int rows = std::max(highest - first + 1, 4);
  const Rect grid{{xs + kGridGap, r.min.y + kGridTop}, {r.max.x - kGridGap, r.max.y - kGridGap}};
  const float row = grid.height() / static_cast<float>(rows);
  for (int i = 0; i <= rows; ++i) {
    const float y = grid.min.y + static_cast<float>(i) * row;
    // The top line is thick only when the diagram starts at 1, where it stands for the nut.
    p.line_segment({grid.min.x, y}, {grid.max.x, y}, {i == 0 && first == 1 ? 2.0F : 0.75F, kDiagram});
  }
  for (std::size_t k = 0; k < player::kGuitarStrings; ++k) {
    // Six strings have five gaps, so the outer ones fall on the grid's edges.
    const float x = grid.min.x + static_cast<float>(k) * grid.width() / 5;
    p.line_segment({x, grid.min.y}, {x, grid.max.y}, {0.8F, kDiagram});
    const player::GripString& g = grip->strings[k];
    const float top = grid.min.y - 5;
    // Above the grid, a cross marks an unflagged string and a ring an open one. Other strings get
    // a dot in the middle of their row: value 6 with the diagram starting at 5 sits 1.5 rows down.
    if (g.flag == 0) {
      p.line_segment({x - 2, top - 2}, {x + 2, top + 2}, {1, kDiagram});
      p.line_segment({x - 2, top + 2}, {x + 2, top - 2}, {1, kDiagram});
    } else if (g.value == 0) {
      p.circle_stroke({x, top}, 2.2F, {1, kCream});
    } else {
      const float dot = std::min(std::max(0.073F * grid.width(), 2.0F), 3.4F);
      p.circle_filled({x, grid.min.y + (static_cast<float>(g.value - first) + 0.5F) * row}, dot, kOrange);
    }
  }
  if (first >= 2)
    sk::paint_fitted_label(
        p, {{grid.min.x - 14, grid.min.y + row / 2 - 6.5F}, {grid.min.x - 2, grid.min.y + row / 2 + 6.5F}},
        std::to_string(first), mono_font(9), kCream);
}

}  // namespace

// Wraps the position, in beats, into the loop, also from below zero: in a 16-beat loop at 480
// ticks per quarter, 18.25 becomes 2.25 and tick 1080, and -0.5 becomes 15.5 and tick 7440. An
// empty loop gives 0.
std::uint64_t position_tick(const player::Score& score, double play_position) {
  const double tpb = static_cast<double>(tpb_of(score));
  const double beats = static_cast<double>(score.loop_length) / tpb;
  double pos = beats > 0 ? std::fmod(play_position, beats) : 0.0;
  if (pos < 0) pos += beats;
  // The upper bound is the largest double below 2^64; the conversion of anything larger would be
  // undefined. NaN passes through the clamp and is caught by the next line.
  const double t = std::clamp(pos * tpb, 0.0, 18446744073709549568.0);
  return std::isfinite(t) ? static_cast<std::uint64_t>(t) : 0;
}

// Steps back from the first chord starting after the tick to the last one starting at or before
// it, then checks its end, as there may be a gap. The result does not own its text.
std::string_view chord_at(const player::Score& score, std::uint64_t tick) {
  const auto after = std::ranges::upper_bound(score.chords, tick, {}, &player::ScoreChord::start);
  if (after == score.chords.begin()) return kNoChord;
  const player::ScoreChord& c = *std::prev(after);
  return tick < c.end ? std::string_view(c.symbol) : kNoChord;
}

bool damper_held(const player::Score& score, std::uint64_t tick) {
  // Searching past all entries at this tick lets a pedal change on the tick itself count; among
  // several, the last in the list decides.
  auto it = std::ranges::upper_bound(score.timeline, tick, {}, &player::TimelineEntry::tick);
  while (it != score.timeline.begin()) {
    --it;
    if (it->kind == player::kNoteOff || it->kind == player::kNoteOn) continue;
    return it->kind == player::kPedalDown;
  }
  return false;
}

// Notes up to a ninth of a quarter early belong to the coming bar. At 480 ticks the margin is 53,
// so a note at 3790 counts for the bar starting at 3840.
std::size_t drum_bar_start(const player::Score& score, std::uint64_t bar_start) {
  const std::uint64_t early = tpb_of(score) / 9;
  const auto it = std::ranges::partition_point(
      score.events, [&](const player::ScoreEvent& e) { return e.start + early < bar_start; });
  return static_cast<std::size_t>(it - score.events.begin());
}

std::array<std::uint8_t, 16> drum_steps(const player::Score& score, std::uint64_t tick) {
  const std::uint64_t tpb = tpb_of(score);
  const std::uint64_t b0 = tick / (4 * tpb) * 4 * tpb;
  std::array<std::uint8_t, 16> steps{};
  for (std::size_t i = drum_bar_start(score, b0); i < score.events.size(); ++i) {
    const player::ScoreEvent& e = score.events[i];
    // The same margin closes the bar, so an early note for the next bar is not counted in both.
    if (e.start + tpb / 9 >= b0 + 4 * tpb) break;
    // An early note starts before the bar; the unsigned difference would wrap to a huge value, so
    // it goes to step 0.
    const std::uint64_t from = e.start > b0 ? e.start - b0 : 0;
    // Rounds to the nearest sixteenth. At 480 ticks, 130 into the bar gives step 1; 1860 would
    // round to 16 and is held at 15.
    const std::uint64_t step = std::min<std::uint64_t>((from * 4 + tpb / 2) / tpb, 15);
    steps[step] = std::max(steps[step], e.velocity);
  }
  return steps;
}

// The square root lifts quiet levels: 0.25 gives 4.5 and lights segments 0 to 4, 1.0 lights all
// nine, and zero or less none.
bool level_segment_lit(float level, int j) { return 9.0F * std::sqrt(std::max(level, 0.0F)) > static_cast<float>(j); }

void show(qw::Ui& ui, Rect r, const PanelContext& s) {
  qw::Ui clipped = ui.child(r.expand(3), "indicators");
  const qw::Painter& p = clipped.painter();
  // The bass meter needs no score and returns before the bezel and glass are drawn.
  if (s.role() == 1) {
    sk::paint_level_meter(p, r, s.output_peak, !s.output_failed);
    return;
  }
  sk::paint_screen_bezel(p, r, kBezel);
  sk::paint_gradient_mesh(p, r.expand(-1), false, kGlass);
  // Without a score the window stays as empty glass.
  if (!s.score) return;
  const player::Score& score = *s.score;
  const std::uint64_t f = position_tick(score, s.play_position);
  const Color32 accent = opaque_accent(s);
  const Rect inner = r.expand(-4);
  switch (s.role()) {
    case 2: drums(clipped, inner, s, score, f, accent); return;
    case 3: guitar(clipped, inner, score, f); return;
    default: keys(clipped, inner, s, score, f, accent); return;
  }
}

}  // namespace qz::player_kit::indicators
