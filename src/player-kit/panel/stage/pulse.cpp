/*
 * Sorts the drum notes of the four-beat window holding the playhead into four lanes of sixteen
 * steps and draws them in the margins beside the kit. The grid finds its window's first tick,
 * reaches the first note by binary search and walks on until a note belongs to the next window,
 * which works only on events ordered by start. Its entries point into the score and must not
 * outlive it. A note under the pointer leaves through the touch's hit.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "ivask-studio-kit/painters.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "player-kit/panel/stage/stage.hpp"
#include "player-kit/panel/palette.hpp"

namespace qz::player_kit::pulse {

namespace sk = ::qz::ivask::studio_kit;
using qw::Color32;
using qw::Rect;
using qw::Vec2;

std::optional<std::size_t> lane_of(std::uint8_t key) noexcept {
  if (key >= 37 && key <= 40) return 0;
  if (key == 35 || key == 36) return 1;
  if (key == 42 || key == 44 || key == 46) return 2;
  if (key == 49 || key == 51 || key == 52 || key == 53 || key == 55 || key == 57 || key == 59) return 3;
  return std::nullopt;
}

std::uint64_t window_first_tick(const player::Score& score, double beat) noexcept {
  const double b = std::isnan(beat) ? 0.0 : std::max(beat, 0.0);
  // Rounds down to a multiple of four beats: beat 7.9 at 480 ticks per quarter gives tick 1920.
  const double bar = std::floor(b / 4.0) * 4.0 * static_cast<double>(score.ticks_per_quarter);
  // The bound is the largest double below 2^64; converting 2^64 or more would be undefined.
  return bar >= 18446744073709549568.0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(bar);
}

std::size_t window_start(const player::Score& score, std::uint64_t first) noexcept {
  // A slightly early note counts for the window it leads into: at 480 ticks the allowance is 53,
  // so a start of 1867 already belongs to the window at 1920.
  const std::uint64_t early = score.ticks_per_quarter / 9U;
  const auto it =
      std::ranges::partition_point(score.events, [&](const player::ScoreEvent& e) { return e.start + early < first; });
  return static_cast<std::size_t>(it - score.events.begin());
}

Steps steps(const player::Score& score, double beat) noexcept {
  Steps out{};
  const std::uint64_t tpb = score.ticks_per_quarter;
  if (tpb == 0) return out;
  const std::uint64_t first = window_first_tick(score, beat);
  const std::uint64_t last = first + 4 * tpb;
  for (std::size_t i = window_start(score, first); i < score.events.size(); ++i) {
    const player::ScoreEvent& e = score.events[i];
    // The same allowance closes the window: 3790 + 53 passes 3840, so that note is left to the
    // next one.
    if (e.start + tpb / 9U >= last) break;
    const std::optional<std::size_t> lane = lane_of(e.key);
    if (!lane) continue;
    // An early note lands on step 0; subtracting would wrap the unsigned value.
    const std::uint64_t from = e.start > first ? e.start - first : 0;
    // Rounds to the nearest sixteenth: an offset of 580 gives (2320 + 240) / 480 = 5. An offset of
    // 1866 would round to 16, hence the cap.
    const std::uint64_t step = std::min<std::uint64_t>((from * 4 + tpb / 2) / tpb, 15);
    const player::ScoreEvent*& slot = out[*lane][step];
    if (!slot || e.velocity > slot->velocity) slot = &e;
  }
  return out;
}

void show(const qw::Painter& p, Rect r, const StageModel& m, StageTouch& touch, float kit_width) {
  const float side = (r.width() - kit_width) / 2;
  const float w = std::min(side - 26, 220.0F);
  // The negated test also turns away a width that is not a number.
  if (!(w >= 74)) return;
  const float e = 0.382F * std::min(r.height(), 208.0F);
  const float cy = (r.min.y + r.max.y) / 2;
  const Color32 accent = with_alpha(m.accent, 255);
  const Color32 cymbal = stage_look::kCymbalLane;
  Steps notes{};
  if (m.score) notes = steps(*m.score, m.beat_position);
  double within = std::fmod(m.beat_position, 4.0);
  if (within < 0) within += 4.0;
  // A playhead that is not finite gives -1, which matches no step.
  const int current = std::isfinite(within) ? static_cast<int>(std::floor(4.0 * within)) : -1;
  for (std::size_t lane = 0; lane < 4; ++lane) {
    const float x = lane < 2 ? r.min.x + 0.51F * side : r.max.x - 0.51F * side;
    const float y = lane % 2 == 0 ? cy - 0.56F * e : cy + 0.56F * e;
    const Color32 colour = lane < 2 ? accent : cymbal;
    const Rect box{{x - w / 2, y - e / 2}, {x + w / 2, y + e / 2}};
    sk::paint_slot(p, box, colour, false);
    sk::paint_fitted_label(p, {box.min, {box.max.x, box.min.y + 20}}, m.lane_labels[lane], label_font(11.5F),
                           stage_look::kLaneLabel);
    const float sw = (w - 14) / 16;
    const float top = box.min.y + 20, bottom = box.max.y - 6;
    for (int s = 0; s < 16; ++s) {
      const float sx = box.min.x + 7 + static_cast<float>(s) * sw;
      const Rect step{{sx, top}, {sx + sw, bottom}};
      const bool pointed = touch.pointer && step.contains(*touch.pointer);
      const bool lit = pointed || (m.playing && s == current);
      if (lit) p.rect_filled(step, 0, sk::scaled(colour, 0.2F));
      const float tick = s % 4 == 0 ? 4.0F : 1.5F;
      const float cx = sx + sw / 2;
      p.line_segment({cx, bottom}, {cx, bottom - tick}, {0.45F * sw, lit ? qw::kWhite : sk::faded(colour, 0.36F)});
      const player::ScoreEvent* n = notes[lane][static_cast<std::size_t>(s)];
      if (!n) continue;
      const float level = static_cast<float>(n->velocity) / 127.0F;
      const float bar_top = bottom - level * (bottom - top);
      p.rect_filled({{sx + 0.21F * sw, bar_top}, {sx + sw - 0.21F * sw, bottom}}, 0,
                    lit ? qw::kWhite : sk::faded(colour, 0.46F + 0.54F * level));
      p.line_segment({sx + 0.21F * sw, bar_top}, {sx + sw - 0.21F * sw, bar_top}, {1.4F, colour});
      // Reached only for a step that has a note, so pointing at an empty one leaves the hit unset.
      if (pointed)
        touch.hit =
            sync::AuditionCommand{static_cast<std::uint16_t>(lane < 2 ? 320 : 910), n->key, n->lane, n->velocity, 0};
    }
  }
}

}  // namespace qz::player_kit::pulse
