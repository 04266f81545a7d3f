/*
 * Draws one window of a score as rhythm notation and keeps the flag of the toggle that switches
 * the display. `show_view` paints from back to front: paper, chord lane, beat scale, selection and
 * playhead, then one walk over the window's notes that gathers close ones into groups. Bass, drum
 * and strum groups are drawn during the walk, while keys groups are collected first, because their
 * vertical scale and beams depend on their neighbours. Horizontal placement goes through `x_at`,
 * and the note lookup relies on events sorted by start.
 */
#include "player-kit/panel/rhythm.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "ivask-kit/components/tooltip.hpp"
#include "ivask-studio-kit/studio_kit.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "player-core/parts/score.hpp"
#include "player-kit/panel/palette.hpp"
#include "player-kit/surface/access.hpp"

namespace qz::player_kit::rhythm {

namespace sk = ::qz::ivask::studio_kit;
using qw::Color32;
using qw::Rect;
using qw::Vec2;

using namespace rhythm_look;

namespace {

// At least 1, because the beat count and the beam test divide by it.
std::uint64_t tpb_of(const player::Score& s) { return std::max<std::uint64_t>(s.ticks_per_quarter, 1); }

void oval(const qw::Painter& p, Vec2 c, float rx, float ry, Color32 ink, bool outlined) {
  std::vector<Vec2> pts;
  pts.reserve(20);
  for (int i = 0; i < 20; ++i) {
    const float a = static_cast<float>(i) * 6.2831853F / 20.0F;
    pts.push_back({c.x + rx * std::cos(a), c.y + ry * std::sin(a)});
  }
  if (outlined)
    p.polygon(std::move(pts), qw::kTransparent, {1.5F, ink});
  else
    p.polygon(std::move(pts), ink, {});
}

// The end is exclusive: of two notes that meet at tick 480, just the later one sounds there. While
// stopped, nothing counts as sounding, wherever the playhead is.
bool sounds(const player::ScoreEvent& e, std::uint64_t playhead, bool playing) {
  return playing && e.start <= playhead && playhead < e.end;
}

}  // namespace

qw::Id note_detail_id(const qw::Ui& ui, std::string_view display_name) {
  return ui.id().with("note-detail").with(display_name);
}

// Takes the state now in force and stores its opposite, so a caller passes the old value, not the
// wanted one.
void store_note_detail(qw::Context& ctx, qw::Id id, bool current) {
  ctx.memory_write([&](qw::Memory& m) { m.insert_temp(id, !current); });
}

Rect note_detail_toggle(qw::Ui& ui, Rect h, Rect keep_clear, const PanelContext& s) {
  qw::Context& ctx = ui.ctx();
  const qw::Id id = note_detail_id(ui, s.display_name);
  const bool on = ctx.memory_read([&](const qw::Memory& m) { return m.get_temp<bool>(id).value_or(false); });
  const Rect b{{h.max.x - 37, h.min.y}, h.max};
  const qw::Response r = ui.interact(b, id, qw::Sense::click_only());
  // The label names the view a click leads to, while the checkbox state reported below is the one
  // in force.
  const std::string_view label = s.text(on ? "showRhythm" : "showNotes");
  ivask::tooltip_clear_of(ui, r, label, keep_clear);
  (void)report(ui, r, false,
               [&] { return AccessDescription{qw::Role::checkbox, true, std::string(label), on, {}, {}}; });
  // `on` was read before the click, so this frame still paints the old state; the new one shows
  // when the flag is next read.
  if (r.clicked) store_note_detail(ctx, id, on);
  const Color32 accent = opaque_accent(s);
  const Color32 icon = r.hovered || on || r.has_focus ? accent : kCream;
  const qw::Painter& p = ui.painter();
  p.line_segment({b.min.x, h.min.y + 5}, {b.min.x, h.max.y - 5}, {1, kDivider});
  const Vec2 c = b.center();
  p.rect_filled({{c.x + 2, c.y - 5 - 1.25F}, {c.x + 10, c.y - 5 + 1.25F}}, 1, icon);
  p.rect_filled({{c.x - 4, c.y - 1.25F}, {c.x + 1, c.y + 1.25F}}, 1, icon);
  p.rect_filled({{c.x - 10, c.y + 5 - 1.25F}, {c.x - 4, c.y + 5 + 1.25F}}, 1, icon);
  // The button takes 37 units at the right, and 5 more stay free as a gap.
  return {h.min, {h.max.x - 42, h.max.y}};
}

// Maps a tick to an x inside the area; ticks outside the window land on its nearer edge. With t0 =
// 960 and t1 = 4800, tick 1920 lies at 960 / 3840, a quarter of the width. `t1` must be greater
// than `t0`, since the span is the divisor and the clamp needs ordered bounds.
float x_at(const Window& w, std::uint64_t t) {
  const float span = static_cast<float>(w.t1 - w.t0);
  return w.area.min.x + static_cast<float>(std::clamp(t, w.t0, w.t1) - w.t0) * w.area.width() / span;
}

// A binary search, so the events must be ordered by start. A note that began before `t0` counts as
// before the window even if it still sounds inside it.
std::size_t notes_before_window(const Window& w) {
  const auto it = std::ranges::lower_bound(w.score->events, w.t0, {}, &player::ScoreEvent::start);
  return static_cast<std::size_t>(it - w.score->events.begin());
}
// Together with `notes_before_window` this gives the half-open index range of the notes that start
// in the window; one that starts exactly at `t1` is left out.
std::size_t notes_before_end(const Window& w) {
  const auto it = std::ranges::lower_bound(w.score->events, w.t1, {}, &player::ScoreEvent::start);
  return static_cast<std::size_t>(it - w.score->events.begin());
}

bool is_cymbal(std::uint8_t key) {
  constexpr std::array<std::uint8_t, 10> kCymbals{42, 44, 46, 49, 51, 52, 53, 55, 57, 59};
  return std::ranges::find(kCymbals, key) != kCymbals.end();
}

void draw_keys_chord(const qw::Painter& p, const KeysLayout& k, const KeysChord& c, float stem_x, float stem_top,
                     bool flag) {
  const float wh = 2.8F * k.q2;
  // A higher key gives a smaller y, as y grows downwards from the baseline `u` of the window's
  // lowest key.
  const float top = k.u - static_cast<float>(c.highest - k.lo) * k.step;
  float low = top;
  // The lower head is pushed at least 1.85 head radii below the upper one so that close keys stay
  // apart, but the panel's bottom wins when there is no room.
  if (c.highest != c.lowest)
    low = std::min(std::max(k.u - static_cast<float>(c.lowest - k.lo) * k.step, top + 1.85F * wh), k.bottom - wh - 1);
  p.line_segment({stem_x, stem_top}, {stem_x, low - 0.5F}, {1.3F, c.ink});
  // Filled below one and a half beats: at 480 ticks a beat, 719 is filled and 720 is outlined.
  const bool filled = c.longest * 2 < k.tpb * 3;
  oval(p, {c.head_x, top}, 4.25F * k.q2, wh, c.ink, !filled);
  // Skipped for a single key, where `low` equals `top`, and when the bottom limit squeezed the two
  // heads nearly onto each other.
  if (low - top >= 1.45F * wh) oval(p, {c.head_x, low}, 4.25F * k.q2, wh, c.ink, !filled);
  if (filled && flag && k.right > stem_x + 5 * k.q2)
    p.line({{stem_x, stem_top}, {stem_x + 3 * k.q2, stem_top + 2.7F * k.q2}, {stem_x + 4 * k.q2, stem_top + 6 * k.q2}},
           {1.65F, c.ink});
  // The accent reaches 4.5 above the stem, so it is left out where it would run into the chord
  // lane.
  if (c.loud && stem_top >= k.lane_bottom + 5)
    p.line({{c.head_x - 3, stem_top - 4.5F}, {c.head_x + 3, stem_top - 2.5F}, {c.head_x - 3, stem_top - 0.5F}},
           {1.3F, c.ink});
}

void show_view(const qw::Painter& p, const Window& w, const PanelContext& s) {
  const player::Score& score = *w.score;
  const Rect a = w.area;
  const float h = a.height();
  const std::uint64_t tpb = tpb_of(score);
  const std::uint8_t role = score.role;
  p.rect_filled(a, 1, kPaper);
  sk::paint_gradient_mesh(p, a, false, kPaperShade);

  const float lane =
      role == player::kBassRole ? std::clamp(0.37F * h, 21.0F, 30.0F) : std::clamp(0.46F * h, 19.0F, 32.0F);
  const float yl = a.min.y + lane;
  const float label_size = h >= 52 ? 19.0F : 16.0F;
  for (const player::ScoreChord& c : score.chords) {
    // Drops chords wholly outside the window; those that overlap an edge are kept, and `x_at` cuts
    // them off there.
    if (c.end <= w.t0 || c.start >= w.t1) continue;
    const float xs = x_at(w, c.start), xe = x_at(w, c.end);
    const bool current = c.start <= w.playhead && w.playhead < c.end;
    if (current) {
      p.rect_filled({{xs, a.min.y}, {xe, a.max.y}}, 0, sk::scaled(kWarmTan, 0.65F));
      p.line_segment({xs, a.min.y + 1}, {xe, a.min.y + 1}, {2, kRed});
    }
    p.line_segment({xs, a.min.y + 3}, {xs, a.max.y - 3}, {1, kScaleTan});
    const float pad = std::min(0.08F * (xe - xs), 11.0F);
    sk::paint_fitted_label(p, {{xs + pad, a.min.y + 1}, {xe - pad, yl - 1}}, c.symbol, label_font(label_size),
                           current ? kRed : kDarkInk);
  }
  // Rounded up, so a partial last beat still gets its mark: 3840 ticks at 480 give 8 marks, 3841
  // give 9. Marks are counted from `t0`.
  const std::uint64_t beats = (w.t1 - w.t0 + tpb - 1) / tpb;
  for (std::uint64_t k = 0; k < beats; ++k) {
    const float x = x_at(w, w.t0 + k * tpb);
    p.line_segment({x, a.max.y - 4}, {x, a.max.y}, {1, kScaleTan});
  }
  // The selection is held in beats and turned into ticks here. One that lies wholly outside the
  // window collapses onto an edge, and the width test then skips it.
  if (w.selection.selected()) {
    const float x1 = x_at(w, w.selection.first * tpb), x2 = x_at(w, w.selection.end * tpb);
    if (x2 > x1) {
      p.rect_filled({{x1, a.min.y}, {x2, a.max.y}}, 0, sk::scaled(kOrange, 0.37F));
      paint_selection_edges(p, a, x1, x2, kRed);
    }
  }
  if (s.playing) {
    const float x = x_at(w, w.playhead);
    p.line_segment({x, yl}, {x, a.max.y - 2}, {1.6F, kRed});
    p.polygon({{x - 4, yl}, {x + 4, yl}, {x, yl + 4}}, kRed, {});
  }

  // Notation groups.
  const float bottom = a.max.y - 2;
  const float hn = bottom - yl;
  // The width of one beat, bounded so that spacing stays usable at extreme zooms; in a window
  // shorter than a beat it starts from the window's width.
  const float wb = std::clamp(x_at(w, w.t0 + tpb) - x_at(w, w.t0), 18.0F, 66.0F);
  const float q = std::clamp(hn / 29.0F, 0.68F, 1.0F);
  const float staff = std::min(bottom - 5.85F * q, (bottom + yl) / 2 + 8.5F * q);
  const std::size_t end = notes_before_end(w);
  // Heads sit a little right of their tick, and the limit keeps the last one from being cut by the
  // area's edge.
  auto head_x = [&](const player::ScoreEvent& e) { return std::min(x_at(w, e.start) + 0.19F * wb, a.max.x - 7.5F); };
  std::vector<KeysChord> chords;
  for (std::size_t i = notes_before_window(w); i < end;) {
    const float g = head_x(score.events[i]);
    // Distance is measured from the group's first head, not the previous one, so a run of close
    // notes can't chain into one group. With a limit of 10.5, heads at 0, 6 and 12 make a pair and
    // a new group.
    std::size_t j = i + 1;
    while (j < end && head_x(score.events[j]) - g < std::max(10.5F * q, 0.13F * wb)) ++j;
    std::size_t loud = i;
    bool sounding = false, long_note = false, kick = false, cymbal = false, snare = false;
    for (std::size_t k = i; k < j; ++k) {
      const player::ScoreEvent& e = score.events[k];
      // The loudest note stands for the group in ink, stem length and duration; at equal velocity
      // the later one wins.
      if (e.velocity >= score.events[loud].velocity) loud = k;
      sounding |= sounds(e, w.playhead, s.playing);
      long_note |= e.end - e.start >= tpb + tpb / 2;
      kick |= e.key == 35 || e.key == 36;
      cymbal |= is_cymbal(e.key);
      snare |= e.key >= 37 && e.key <= 40;
    }
    const player::ScoreEvent& rep = score.events[loud];
    // The factor runs from 0.38 at velocity 0 to just under 1 at 127, so quiet notes are fainter
    // but still visible.
    const Color32 ink = sounding ? kRed : sk::scaled(kDarkInk, static_cast<float>(rep.velocity) / 205.0F + 0.38F);
    // Louder notes get longer stems, 8 to 18 units times `q`, cut short where they would enter the
    // chord lane.
    const float stem_len =
        std::min((std::min(static_cast<float>(rep.velocity) / 127.0F, 1.0F) * 10 + 8) * q, staff - yl - 1);
    switch (role) {
      case 1: {
        const float sx = g + 3.45F * q;
        p.line_segment({sx, staff - stem_len}, {sx, staff - 0.6F}, {1.3F, ink});
        oval(p, {g, staff}, 4.1F * q, 2.75F * q, ink, long_note);
        if (a.max.x > sx + 5 && rep.end - rep.start < tpb / 2)
          p.line({{sx, staff - stem_len},
                  {sx + 3 * q, staff - stem_len + 2.7F * q},
                  {sx + 4 * q, staff - stem_len + 5.5F * q}},
                 {1.65F, ink});
        break;
      }
      case 2: {
        if (cymbal) {
          const float y = staff - 13.5F * q, r = 3.2F * q;
          p.line_segment({g - r, y - r}, {g + r, y + r}, {1.3F, ink});
          p.line_segment({g - r, y + r}, {g + r, y - r}, {1.3F, ink});
        }
        if (kick) oval(p, {g, staff}, 4.1F * q, 2.75F * q, ink, long_note);
        // The upper head also takes groups with no kick and no cymbal, so every drum group leaves
        // a mark.
        if (snare || (!kick && !cymbal)) oval(p, {g, staff - 6.55F * q}, 4.1F * q, 2.75F * q, ink, long_note);
        break;
      }
      case 3: {
        // The direction comes from the first and last notes in the group: the arrow points up when
        // the lane number falls. A single note gets the downward arrow.
        const bool up = j - i >= 2 && score.events[i].lane > score.events[j - 1].lane;
        const float tip = up ? staff - stem_len : staff - 1;
        const float d = up ? 4.0F : -4.0F;
        p.line_segment({g, staff - stem_len}, {g, staff - 1}, {1.3F, ink});
        p.line_segment({g - 4 * q, tip + d * q}, {g, tip}, {1.8F, ink});
        p.line_segment({g + 4 * q, tip + d * q}, {g, tip}, {1.8F, ink});
        break;
      }
      default: {
        // Keys: the group becomes a chord, drawn (and beamed) after the walk.
        KeysChord c{score.events[i].start, 0, g, ink, 127, 0, false};
        // `lowest` starts at 127 and `highest` at 0, so the first note replaces both.
        for (std::size_t k = i; k < j; ++k) {
          const player::ScoreEvent& e = score.events[k];
          c.longest = std::max(c.longest, e.end - e.start);
          c.lowest = std::min(c.lowest, e.key);
          c.highest = std::max(c.highest, e.key);
          c.loud |= e.velocity >= 104;
        }
        chords.push_back(c);
        break;
      }
    }
    // Keys groups get their accent in `draw_keys_chord` instead, placed at the stem.
    if (role != player::kKeysRole && hn > 27 && rep.velocity >= 104)
      p.line({{g - 3, yl + 0.5F}, {g + 3, yl + 2.4F}, {g - 3, yl + 4.3F}}, {1.3F, ink});
    i = j;
  }
  if (role == player::kKeysRole && !chords.empty()) {
    KeysLayout k;
    k.q2 = std::clamp(hn / 33.0F, 0.63F, 1.0F);
    k.lo = 127;
    std::uint8_t hi = 0;
    for (const KeysChord& c : chords) k.lo = std::min(k.lo, c.lowest), hi = std::max(hi, c.highest);
    // A range under 9 keys is divided by 8, which avoids a zero divisor for a single key and keeps
    // small intervals small. With 11 units of room, a 12-key range gets about 0.92 a key and a
    // single key 1.375.
    k.step = std::min(std::max(hn - 22 * k.q2, 0.0F), 22.0F) / static_cast<float>(hi - k.lo >= 9 ? hi - k.lo : 8);
    k.u = bottom - 5.75F * k.q2;
    k.bottom = bottom;
    k.lane_bottom = yl;
    k.right = a.max.x;
    k.tpb = tpb;
    auto top_of = [&](const KeysChord& c) { return k.u - static_cast<float>(c.highest - k.lo) * k.step; };
    auto stem_x = [&](const KeysChord& c) { return c.head_x + 3.45F * k.q2; };
    const std::uint64_t half = tpb / 2, tolerance = tpb / 12;
    // Subtracts the smaller from the larger, as an unsigned difference would wrap.
    auto near = [](std::uint64_t x, std::uint64_t y, std::uint64_t tol) { return (x > y ? x - y : y - x) <= tol; };
    for (std::size_t i = 0; i < chords.size();) {
      const KeysChord& c1 = chords[i];
      if (i + 1 < chords.size()) {
        const KeysChord& c2 = chords[i + 1];
        // The beat nearest to the first chord. At 480 ticks a beat, a start of 950 gives 960, so
        // the second chord must lie within 40 ticks of 1200.
        const std::uint64_t b = (c1.start + half) / tpb * tpb;
        // A third chord within the same beat prevents the beam, since the beam joins exactly two.
        const bool next_ok = i + 2 >= chords.size() || chords[i + 2].start + tolerance >= b + tpb;
        if (near(c1.start, b, tolerance) && near(c2.start, b + half, tolerance) && c1.longest < tpb &&
            c2.longest < tpb && c2.head_x > c1.head_x + 12 && next_ok) {
          const float t1 = top_of(c1) - 12.5F * k.q2, t2 = top_of(c2) - 12.5F * k.q2;
          const float m = std::min(t1, t2);
          // The beam slopes towards the lower chord by at most 3 units. Stem tops at 27.5 and 37.5
          // give ends at 27.5 and 30.5, so neither stem gets shorter than its own length.
          const float d = std::clamp(top_of(c2) - top_of(c1), -3.0F, 3.0F);
          const float y1 = m + std::max(-d, 0.0F), y2 = m + std::max(d, 0.0F);
          p.line_segment({stem_x(c1), y1}, {stem_x(c2), y2}, {2.85F * k.q2, c2.ink.a > c1.ink.a ? c2.ink : c1.ink});
          draw_keys_chord(p, k, c1, stem_x(c1), y1, false);
          draw_keys_chord(p, k, c2, stem_x(c2), y2, false);
          // Both chords are drawn, so the walk steps over the pair.
          i += 2;
          continue;
        }
      }
      draw_keys_chord(p, k, c1, stem_x(c1), top_of(c1) - 12.5F * k.q2, c1.longest < half);
      ++i;
    }
  }
}

}  // namespace qz::player_kit::rhythm
