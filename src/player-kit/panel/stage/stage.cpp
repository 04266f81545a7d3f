/*
 * Finds which notes of the score sound at the playhead, paints small hardware parts and runs the
 * stage's frame. The frame turns pointer state into a touch, lets the role's painter do the hit
 * test, and only then decides whether the hit is a new contact to audition. The held contact keeps
 * a resting press from repeating, while the last contact feeds the glow of later frames. Enter
 * takes another path: it auditions whatever the note lookup returns.
 */
#include "player-kit/panel/stage/stage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "ivask-kit/animation/transition.hpp"
#include "ivask-studio-kit/painters.hpp"
#include "player-kit/panel/palette.hpp"
#include "player-kit/surface/access.hpp"

namespace qz::player_kit {

namespace sk = ::qz::ivask::studio_kit;
using player::ScoreEvent;
using qw::Color32;
using qw::Rect;
using qw::Vec2;

namespace {

// The playhead as a tick: negative and not-a-number give 0, beyond the range saturates.
std::uint64_t playhead_tick(double beats, std::uint16_t tpb) {
  const double t = beats * static_cast<double>(tpb);
  if (!(t > 0)) return 0;
  if (t >= 18446744073709549568.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(t);
}

// Compares before adding, so the sum cannot wrap: a note near the top of the range ends at the
// maximum, not at a small tick.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The cut tick travels in the note's position words: a present flag, then the tick.
std::optional<std::uint64_t> cut_tick(const ScoreEvent& e) {
  if (e.position[0] == 0) return std::nullopt;
  return e.position[1];
}

// Cuts the events at the latest start that may count, then walks backwards, so the first fit is
// the newest. This relies on events ordered by start. The result points into the score.
template <class Filter>
const ScoreEvent* newest_sounding(const StageModel& m, Filter&& fits) {
  if (!m.score) return nullptr;
  const player::Score& s = *m.score;
  const std::uint16_t tpb = s.ticks_per_quarter;
  const std::uint64_t now = playhead_tick(m.beat_position, tpb);
  const std::uint64_t tolerance = tpb / 5U;
  // While stopped, notes up to a fifth of a beat ahead count too: at 480 ticks and playhead 240
  // the limit is 336, so a note starting at 300 is found.
  const std::uint64_t limit = m.playing ? now : saturating_add(now, tolerance);
  const auto window = std::ranges::partition_point(s.events, [limit](const ScoreEvent& e) { return e.start <= limit; });
  std::size_t examined = 0;
  // The limit counts notes examined, not notes that fit; a long note behind 64 newer ones is not
  // found.
  for (auto it = window; it != s.events.begin() && examined < stage::kSoundingScanLimit; ++examined) {
    const ScoreEvent& e = *--it;
    std::uint64_t end = 0;
    // While playing, a fretted note ends at its cut: one from 0 to 480 cut at 200 is silent at
    // 240.
    if (m.playing && e.fretted != 0) {
      const std::optional<std::uint64_t> cut = cut_tick(e);
      end = cut ? std::min(e.end, *cut) : e.end;
    } else {
      // Other notes last at least a fifth of a beat, so a hit from 230 to 235 still shows until
      // tick 326.
      end = std::max(e.end, saturating_add(e.start, tolerance));
    }
    if (now < end && fits(e)) return &e;
  }
  return nullptr;
}

}  // namespace

// Chosen by the piece's own key, so several played keys share one piece: 37 to 40 all belong to
// the piece with key 38. A piece with an unlisted key matches that key alone.
bool DrumPiece::matches(std::uint8_t played) const noexcept {
  switch (key) {
    case 36: return played == 35 || played == 36;
    case 38: return played >= 37 && played <= 40;
    case 42: return played == 42 || played == 44 || played == 46;
    case 45: return played == 41 || played == 43 || played == 45;
    case 47: return played == 47 || played == 48;
    case 50: return played == 50;
    case 49: return played == 49 || played == 52 || played == 55 || played == 57;
    case 51: return played == 51 || played == 53 || played == 59;
    default: return played == key;
  }
}

const ScoreEvent* StageModel::sounding_key(std::uint8_t key) const noexcept {
  return newest_sounding(*this, [key](const ScoreEvent& e) { return e.key == key; });
}
const ScoreEvent* StageModel::sounding_drum(const DrumPiece& piece) const noexcept {
  return newest_sounding(*this, [&piece](const ScoreEvent& e) { return piece.matches(e.key); });
}
const ScoreEvent* StageModel::sounding_unfretted() const noexcept {
  return newest_sounding(*this, [](const ScoreEvent& e) { return e.fretted == 0; });
}
// Compares the lane alone, so an unfretted event with the same number fits as well.
const ScoreEvent* StageModel::sounding_on_string(std::uint8_t string) const noexcept {
  return newest_sounding(*this, [string](const ScoreEvent& e) { return e.lane == string; });
}
const ScoreEvent* StageModel::sounding_any() const noexcept {
  return newest_sounding(*this, [](const ScoreEvent&) { return true; });
}

namespace stage {

// Falls linearly: 0.09 s into a fade of 0.18 s gives 0.5. A contact time later than `now` clamps
// to 1, and not-a-number gives 0.
float contact_glow(double time, double now) noexcept {
  const double g = 1.0 - (now - time) / kContactFade;
  return static_cast<float>(std::isnan(g) ? 0.0 : std::clamp(g, 0.0, 1.0));
}

// Lays parallel lines side by side along the unit normal, with offsets and weights as fractions of
// the width. Swapping the ends mirrors the offsets. If both ends coincide the normal stays zero,
// which avoids a division by zero.
void paint_rod(const qw::Painter& p, Vec2 a, Vec2 b, float width) {
  Vec2 n{b.y - a.y, a.x - b.x};
  const float length = std::hypot(n.x, n.y);
  if (length > 0) n = n * (1.0F / length);
  for (const stage_look::RodLine& l : stage_look::kRodLines) {
    const Vec2 o = n * (l.offset * width);
    p.line_segment(a + o, b + o, {l.weight * width, l.colour});
  }
}

// The circles go from back to front, each covering part of the one before, so their order matters.
// The shadow reaches 1.5 r below the centre.
void paint_bolt(const qw::Painter& p, Vec2 c, float r) {
  p.circle_filled({c.x, c.y + 0.4F * r}, 1.1F * r, stage_look::kBoltShadow);
  p.circle_filled(c, r, stage_look::kBoltRim);
  p.circle_filled({c.x, c.y + 0.08F * r}, 0.84F * r, stage_look::kBoltWell);
  p.circle_filled({c.x - 0.16F * r, c.y - 0.23F * r}, 0.64F * r, stage_look::kBoltHead);
  p.circle_filled(c, 0.35F * r, stage_look::kBoltSlot);
}

void paint_glow_lamp(const qw::Painter& p, Vec2 c, float r, Color32 colour) {
  // Pairs of radius factor and colour strength, widest and faintest first so that the
  // full-strength core ends on top. With r = 5 the halo reaches 18 from the centre.
  static constexpr std::array<std::array<float, 2>, 4> kHalo{
      {{3.6F, 0.05F}, {2.5F, 0.1F}, {1.65F, 0.15F}, {1.0F, 1.0F}}};
  for (const auto& [f, a] : kHalo) p.circle_filled(c, f * r, sk::scaled(colour, a));
  p.circle_filled({c.x - 0.18F * r, c.y - 0.3F * r}, 0.44F * r, qw::kWhite);
}

}  // namespace stage

namespace action {

namespace {

// The string is part of the identity because a neck has the same key in several places: on the
// bass, 33 is fret 5 of string 0 and also open string 1.
struct HeldContact {
  std::uint8_t key = 0;
  std::uint8_t string = 0;
};

// Kept under its own id and not removed on release, so the glow can outlast the press.
struct LastContact {
  double time = 0.0;
  sync::AuditionCommand command;
};

}  // namespace

// Painting comes before the contact decision because the painter fills in the hit. A contact
// stored in this frame therefore reaches the painters as the last one only in the next frame.
std::uint64_t show_stage(const StageModel& model, qw::Ui& ui, Rect rect, qw::Id id) {
  qw::Context& ctx = ui.ctx();
  const qw::Painter p = ui.painter().with_clip_rect(rect);
  p.rect_filled(rect, 0, stage_look::kBackdrop);

  // Enter is taken before the widget registers: a focused clickable widget
  // would otherwise turn it into a keyboard click without a position.
  bool entered = false;
  if (ctx.input().focused && ctx.focused() == id)
    while (ctx.consume_key({}, qw::Key::enter)) entered = true;

  const qw::Response response = ui.interact(rect, id, qw::Sense::click_and_drag());
  (void)report(ui, response, false, [&] {
    AccessDescription d;
    d.role = qw::Role::other;
    d.label = std::string(model.role_name) + " \xC2\xB7 " + std::string(model.hint);
    return d;
  });
  const double now = ctx.input().time;

  const bool held_down = ctx.primary_down() && ctx.pressed_id() == id;
  // A press and release within one frame leaves the button up, so the click has to count as well.
  const bool pressed = held_down || response.clicked;
  std::optional<Vec2> position;
  if (pressed) {
    // A click without a pointer gets no position and so cannot hit anything.
    if (held_down || response.pointer_clicked) position = ctx.pointer_pos();
  } else if (response.hovered) {
    position = ctx.pointer_pos();
  }
  StageTouch touch;
  if (position && rect.contains(*position)) touch.pointer = position;

  const qw::Id last_id = id.with("last-contact");
  const std::optional<LastContact> last =
      ctx.memory_read([&](const qw::Memory& m) { return m.get_temp<LastContact>(last_id); });
  if (last) {
    touch.glow = stage::contact_glow(last->time, now);
    touch.last = last->command;
  }

  const Rect inner = rect.expand(-1);
  switch (model.role) {
    case player::kKeysRole: stage::paint_keyboard(p, inner, model, touch); break;
    case player::kDrumsRole: stage::paint_drum_kit(p, inner, model, touch); break;
    default: neck::paint(p, inner, model, touch); break;
  }

  // Forgetting the held contact on release lets a new press on the same spot sound again.
  if (!pressed) ctx.memory_write([&](qw::Memory& m) { m.remove<HeldContact>(id); });
  sk::paint_focus_outline(p, rect, response, model.accent);
  const bool fading = touch.glow > 0;
  (void)ivask::transition::animate(fading ? static_cast<float>(stage::kContactFade) : 0.0F, ivask::Easing::linear, ctx,
                                   id.with("down"), fading ? 1.0F : 0.0F, false, false);

  if (touch.hit) {
    if (pressed) {
      ctx.request_focus(id);
      const sync::AuditionCommand hit = *touch.hit;
      const bool fresh = ctx.memory_write([&](qw::Memory& m) {
        const std::optional<HeldContact> held = m.get_temp<HeldContact>(id);
        // Resting on one note stays silent, while gliding to another and back sounds each time.
        if (held && held->key == hit.key && held->string == hit.string) return false;
        m.insert_temp(id, HeldContact{hit.key, hit.string});
        m.insert_temp(last_id, LastContact{now, hit});
        return true;
      });
      // Returning here gives a fresh pointer contact precedence over Enter in the same frame.
      if (fresh) return stage::contact_result(hit);
    }
  } else {
    ui.tooltip(response, model.hint);
  }

  if (entered && model.score) {
    if (const ScoreEvent* e = model.sounding_any()) {
      const sync::AuditionCommand command{stage::kEnterLength, e->key, e->lane, e->velocity, 0};
      // Only the last contact is stored, so Enter lights the glow without blocking a later press
      // on that note.
      ctx.memory_write([&](qw::Memory& m) { m.insert_temp(last_id, LastContact{now, command}); });
      return stage::contact_result(command);
    }
  }
  return 0;
}

}  // namespace action

}  // namespace qz::player_kit
