/*
 * Draws one page of a looping score and turns pointer input on it into a beat selection. Each
 * frame first settles the page from the playhead, a changed selection or the arrows, then handles
 * the beat grid, and last paints either the rhythm view or the note view over the same tick
 * window. The selection comes in by value and leaves as an action, so a drag shows once the caller
 * has applied it. Beat and tick ranges are half-open throughout.
 */
#include "player-kit/panel/display.hpp"

#include <algorithm>
#include <cmath>

#include "ivask-kit/components/tooltip.hpp"
#include "ivask-studio-kit/studio_kit.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "player-kit/panel/palette.hpp"
#include "player-kit/panel/rhythm.hpp"
#include "player-kit/surface/access.hpp"

namespace qz::player_kit::display {

namespace sk = ::qz::ivask::studio_kit;
using qw::Color32;
using qw::Rect;

using namespace display_look;

namespace {

// The panel's state is keyed under the region that draws the display.
qw::Id panel_id(const qw::Ui& ui) { return ui.id(); }

// Adding 0.5 makes the truncating cast round, so 12.6 gives 13. The clamp comes before the cast
// because converting an out-of-range float to an integer is undefined.
std::uint8_t byte_of(float v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5F, 0.0F, 255.0F)); }

}  // namespace

// A started beat counts as a whole one: 1921 ticks at 480 per beat give 4 plus 1, so 5. Testing
// the remainder avoids the overflow that adding tpb - 1 before dividing could cause.
std::uint16_t beat_count(const player::Score& score) {
  const std::uint64_t tpb = std::max<std::uint64_t>(score.ticks_per_quarter, 1);
  const std::uint64_t n = score.loop_length / tpb + (score.loop_length % tpb != 0 ? 1 : 0);
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(n, 65535));
}

std::optional<std::uint16_t> load_page(const qw::Context& ctx, qw::Id page_id) {
  return ctx.memory_read([&](const qw::Memory& m) { return m.get_temp<std::uint16_t>(page_id); });
}
void store_page(qw::Context& ctx, qw::Id page_id, std::uint16_t page) {
  ctx.memory_write([&](qw::Memory& m) { m.insert_temp(page_id, page); });
}
void store_last_selection(qw::Context& ctx, qw::Id id, const RangeSelection& selection) {
  ctx.memory_write([&](qw::Memory& m) { m.insert_temp(id, selection); });
}
bool load_note_detail(const qw::Ui& ui, std::string_view display_name) {
  const qw::Id id = ui.id().with("note-detail").with(display_name);
  return ui.ctx().memory_read([&](const qw::Memory& m) { return m.get_temp<bool>(id).value_or(false); });
}
bool pointer_held(const qw::Context& ctx) { return ctx.primary_down(); }
// The sign is folded into 16 bits first, so -1 becomes 65535 and 1 stays 1, which gives the two
// arrows different ids.
qw::Id arrow_id(qw::Id page_id, std::int16_t direction) {
  return page_id.with(static_cast<std::uint64_t>(static_cast<std::uint16_t>(direction)));
}

// The 6 points of room are added to measured labels but not to the minimum, which is also the
// result for an empty list.
float widest_label(qw::Ui& ui, std::span<const std::string_view> labels, float size, float minimum) {
  float widest = minimum;
  for (const std::string_view l : labels) {
    auto g = ui.ctx().layout(std::string(l), label_font(size), kCream);
    widest = std::max(widest, g->size.x + 6);
  }
  return widest;
}

void show(qw::Ui& ui, Rect a, Rect keep_clear, const PanelContext& s, const player::Score& score,
          RangeSelection selection, PanelAction& action) {
  qw::Context& ctx = ui.ctx();
  const qw::Painter& p = ui.painter();
  const std::uint64_t tpb = std::max<std::uint64_t>(score.ticks_per_quarter, 1);
  const std::uint16_t n = beat_count(score);
  std::uint16_t page = 0;
  if (n > kPageBeats) {
    // The page is remembered per loop length, so a score of a length not seen before starts at
    // page 0.
    const qw::Id page_id = panel_id(ui).with("roll").with(score.loop_length);
    const std::uint16_t last_page = static_cast<std::uint16_t>((n - 1) / kPageBeats);
    // The stored page is a wish that the following steps may override: the playhead while playing,
    // or a newly changed selection.
    page = std::min(load_page(ctx, page_id).value_or(0), last_page);
    if (s.playing) {
      // Clamped before the integer conversion, with negative positions going to 0. In a 40-beat
      // loop, position 77.5 becomes beat 77, wraps to 37 and shows page 2.
      const double pos = std::clamp(std::floor(s.play_position), 0.0, 65535.0);
      page = static_cast<std::uint16_t>((static_cast<std::uint32_t>(pos) % n) / kPageBeats);
    } else if (!pointer_held(ctx)) {
      const qw::Id last_id = page_id.with("last-selection");
      const auto seen = ctx.memory_read([&](const qw::Memory& m) { return m.get_temp<RangeSelection>(last_id); });
      // The page jumps once per changed selection. Jumping on each frame would pull the view back
      // whenever the arrows leave the selected beats. While the button is held the comparison
      // waits, so a drag does not turn the page.
      if (!seen || *seen != selection) {
        store_last_selection(ctx, last_id, selection);
        if (selection.selected()) page = std::min<std::uint16_t>(last_page, selection.first / kPageBeats);
      }
    }
    for (const std::int16_t dir : {std::int16_t{-1}, std::int16_t{1}}) {
      const Rect r =
          dir < 0 ? Rect{a.min, {a.min.x + kArrowWidth, a.max.y}} : Rect{{a.max.x - kArrowWidth, a.min.y}, a.max};
      // Signed, so that stepping back from page 0 gives -1 and disables the arrow instead of
      // wrapping.
      const int target = page + dir;
      const bool enabled = !s.playing && target >= 0 && target <= last_page;
      const bool was_enabled = ui.enabled();
      ui.set_enabled(was_enabled && enabled);
      const qw::Response arrow = ui.interact(r, arrow_id(page_id, dir), qw::Sense::click_only());
      ui.set_enabled(was_enabled);
      const qw::Vec2 c = r.center();
      const float k = 4.0F * dir;
      const Color32 colour = enabled ? kCream : kArrowOff;
      p.line_segment({c.x - k, c.y - 7}, {c.x + k, c.y}, {1.8F, colour});
      p.line_segment({c.x - k, c.y + 7}, {c.x + k, c.y}, {1.8F, colour});
      (void)report(ui, arrow, false, [&] {
        return AccessDescription{
            qw::Role::button, enabled, std::string(s.text(dir < 0 ? "previous" : "next")), {}, {}, {}};
      });
      if (enabled && arrow.pointer_clicked) page = static_cast<std::uint16_t>(target);
    }
    store_page(ctx, page_id, page);
    // Must follow the arrows, which are placed against the full area. From here on, a is the grid
    // alone, and pointer positions and ticks are both mapped to it.
    a.min.x += 24;
    a.max.x -= 24;
  }

  const std::uint32_t first = std::uint32_t{page} * kPageBeats;
  const std::uint32_t end = std::min<std::uint32_t>(n, first + kPageBeats);
  // A score without beats ends here, before the grid exists.
  if (first >= end) return;

  // The beat grid is one widget: press and drag select beats.
  const qw::Response grid = ui.interact(a, panel_id(ui).with("beat-range"), qw::Sense::click_and_drag());
  ivask::tooltip_clear_of(ui, grid, s.text("choose"), keep_clear);
  (void)report(ui, grid, false,
               [&] { return AccessDescription{qw::Role::other, true, std::string(s.text("choose")), {}, {}, {}}; });
  bool secondary = false;
  for (const qw::InputEvent& e : ctx.input().events)
    if (const auto* b = std::get_if<qw::PointerButtonEvent>(&e);
        b && grid.hovered && b->button == qw::PointerButton::secondary && b->pressed)
      secondary = true;
  // Tested before the selecting branch, so a double click clears the range even if it also counts
  // as a click.
  if (grid.secondary_clicked || secondary || grid.double_clicked) {
    action = PanelAction::select_range({});
  } else if (const auto pointer = ctx.pointer_pos(); pointer && (grid.pointer_clicked || grid.dragged)) {
    const float xa = ctx.press_origin().x;  // the press that began this click or drag
    const std::uint32_t span = end - first;
    // With a 320-point grid showing beats 16 to 31, an offset of 70 gives slot 3 and so beat 19.
    // Positions beyond either side stick to the page's first or last beat.
    auto beat = [&](float x) {
      const float f = std::floor((x - a.min.x) / a.width() * static_cast<float>(span));
      const std::uint32_t i = static_cast<std::uint32_t>(std::clamp(f, 0.0F, 65535.0F));
      return first + std::min(span - 1, i);
    };
    // Sorting lets a drag run leftwards: from beat 5 back to beat 2 it selects 2 up to but not
    // including 6.
    const std::uint32_t ba = beat(xa), bb = beat(pointer->x);
    action = PanelAction::select_range(
        {true, static_cast<std::uint16_t>(std::min(ba, bb)), static_cast<std::uint16_t>(std::max(ba, bb) + 1)});
  }

  // The time window and the note view.
  const std::uint64_t t0 = first * tpb;
  // The loop may end inside its last beat, so the window stops there and the scale stretches what
  // remains over the full width.
  const std::uint64_t t1 = std::min<std::uint64_t>(score.loop_length, end * tpb);
  if (t1 <= t0) return;
  // The upper bound is the largest double below 2 to the power of 64, which keeps the conversion
  // on the next line defined.
  const double ticks = std::clamp(static_cast<double>(tpb) * s.play_position, 0.0, 18446744073709549568.0);
  const std::uint64_t playhead = score.loop_length > 0 ? static_cast<std::uint64_t>(ticks) % score.loop_length : 0;
  const float scale = a.width() / static_cast<float>(t1 - t0);
  // Clamping to the window cuts chords, notes and selections that cross a page border at the
  // grid's edge.
  auto x_of = [&](std::uint64_t t) { return a.min.x + static_cast<float>(std::clamp(t, t0, t1) - t0) * scale; };
  if (!load_note_detail(ui, s.display_name)) {
    rhythm::show_view(p, {&score, a, t0, t1, playhead, selection}, s);
    return;
  }

  const Color32 accent = opaque_accent(s);
  const float yc = a.min.y + std::clamp(0.38F * a.height(), 18.0F, 27.0F);
  for (const player::ScoreChord& c : score.chords) {
    if (c.end <= t0 || c.start >= t1) continue;
    const float xs = x_of(c.start) + 1, xe = x_of(c.end) - 1;
    const bool current = c.start <= playhead && playhead < c.end;
    p.line_segment({xs, yc}, {xe, yc}, current ? qw::Stroke{2, accent} : qw::Stroke{1, kChordRule});
    if (current) p.rect_filled({{xs, a.min.y}, {xe, yc}}, 1, sk::scaled(accent, 0.09F));
    sk::paint_fitted_label(p, {{xs + 1, a.min.y + 1}, {xe - 1, yc - 1}}, c.symbol, mono_font(16),
                           current ? accent : kCream);
  }
  if (selection.selected() && first < selection.end && selection.first < end) {
    const float x1 = x_of(selection.first * tpb), x2 = x_of(selection.end * tpb);
    p.rect_filled({{x1, a.min.y}, {x2, a.max.y}}, 0, sk::scaled(kOrange, 0.155F));
    paint_selection_edges(p, a, x1, x2, kOrange);
  }
  // The count runs from the page start. Pages begin at multiples of 16 beats, so the stronger
  // fourth rules also fall on multiples of 4 from the loop start.
  for (std::uint64_t i = 0; i <= (t1 - t0) / tpb; ++i) {
    const float x = x_of((first + i) * tpb);
    p.line_segment({x, yc + 3}, {x, a.max.y - 2}, {1, i % 4 == 0 ? kFourthRule : kBeatRule});
  }
  std::uint8_t hi = 127, lo = 0;
  if (!score.events.empty()) {
    // The limits start crossed so that the first event sets both. They span the whole score, not
    // the page, so a key keeps its height when the page turns.
    hi = 0;
    lo = 127;
    for (const player::ScoreEvent& e : score.events) hi = std::max(hi, e.key), lo = std::min(lo, e.key);
  }
  // One row is the least, which avoids dividing by zero when all events share a key.
  const int rows = hi - lo >= 2 ? hi - lo : 1;
  const float row = (a.max.y - 2 - (yc + 3) - 5) / static_cast<float>(rows);
  for (const player::ScoreEvent& e : score.events) {
    if (e.start >= t1 || e.end <= t0) continue;
    const float xs = x_of(e.start);
    const float top = static_cast<float>(hi - e.key) * row + yc + 3 + 2.5F - 1.8F;
    const bool sounding = s.playing && e.end > playhead && ticks >= static_cast<double>(e.start);
    const Color32 base = sounding ? kOrange : e.lane == 1 ? kMint : accent;
    // Louder notes are brighter and more opaque: velocity 0 gives 0.43, 64 about 0.72 and 127
    // about 1.
    const float f = static_cast<float>(e.velocity) / 223.0F + 0.43F;
    const Color32 colour{byte_of(base.r * f), byte_of(base.g * f), byte_of(base.b * f), byte_of(255 * f)};
    p.rect_filled({{xs, top}, {xs + std::max(x_of(e.end) - xs - 1, 2.0F), top + 3.6F}}, 1, colour);
  }
  if (s.playing) p.line_segment({x_of(playhead), a.min.y}, {x_of(playhead), a.max.y}, {1.75F, kOrange});
}

}  // namespace qz::player_kit::display
