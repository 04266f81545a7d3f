/*
 * Draws the button that switches between the player and a role's voice panel, and supplies the
 * ids, names and open flag behind it. The flag sits in UI memory under an id built from the role's
 * mark, so the mark texts must differ between roles. Drawing reads the flag anew each frame, and a
 * click writes back its opposite and asks for a repaint.
 */
#include "player-kit/menus/presets_toggle.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "ivask-kit/fonts/fonts.hpp"
#include "ivask-kit/state/kit_memory.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "player-core/parts/score.hpp"
#include "player-kit/panel/sound/sound_panel.hpp"
#include "player-kit/surface/access.hpp"
#include "player-kit/panel/palette.hpp"

namespace qz::player_kit {
namespace {

constexpr qw::Color32 kKnobDark = kOrange;
constexpr qw::Color32 kKnobLight = qw::Color32::opaque(152, 48, 16);

// The maker's sibling instruments, whose racks the voice panel shows.
constexpr std::array<std::string_view, 4> kRackNames{"Zarvo Keys", "Zarvo Bass", "", "Zarvo Guitar"};

}  // namespace

std::string_view sound::model_mark(std::uint8_t role) {
  switch (player::role_of(role)) {
    case player::InstrumentRole::bass:
      // The escapes are the UTF-8 bytes of an en dash. The literal is split because a hex escape
      // takes in all hex digits that follow, and "B1" would be read as part of it.
      return "QZ\xE2\x80\x93"
             "B1";
    case player::InstrumentRole::drums:
      return "QZ\xE2\x80\x93"
             "D1";
    case player::InstrumentRole::guitar:
      return "QZ\xE2\x80\x93"
             "G1";
    default:
      return "QZ\xE2\x80\x93"
             "01";
  }
}

qw::Id sound::voice_panel_id(std::uint8_t role) { return qw::Id::make("voice-panel").with(model_mark(role)); }

// Drums return before the table is used. Other roles are clamped to the last entry, so role 9
// reads as role 3.
std::string_view sound::rack_model_name(std::uint8_t role, const ivask::TextCatalog& catalog) {
  if (role == player::kDrumsRole) return catalog.text("kitMix");
  return kRackNames[std::min<std::size_t>(role, kRackNames.size() - 1)];
}

// A role whose flag was never stored counts as closed.
bool sound::voice_panel_open(const qw::Context& ctx, std::uint8_t role) {
  return ivask::memory::load_flag(ctx, voice_panel_id(role)).value_or(false);
}

void sound::set_voice_panel(qw::Context& ctx, std::uint8_t role, bool open) {
  store_voice_panel(ctx, role, open);
  // The next opening lists the programs afresh.
  if (!open) drop_catalog(ctx, role);
  ctx.request_repaint();
}

void presets_toggle(qw::Ui& bar, std::uint8_t role, const ivask::TextCatalog& catalog) {
  qw::Context& ctx = bar.ctx();
  const float g = std::min(bar.available_width(), kPresetsToggleMaxWidth);
  // Written as a negation so that a width that is not a number also draws nothing.
  if (!(g >= kPresetsToggleMinRoom)) return;
  const qw::Rect area = bar.max_rect();
  const float x1 = area.max.x;
  const float y0 = area.min.y;
  const float y1 = area.max.y;

  const bool open = sound::voice_panel_open(ctx, role);
  const std::string label(open ? catalog.text("backToPlayer") : sound::rack_model_name(role, catalog));
  const qw::FontId font = ivask::fonts::text_font(bar, kPresetsToggleFontSize);
  const float tw = ctx.layout(label, font, qw::kTransparent)->size.x;
  // The button fits its label until the width cap takes over. With g = 185, a label of 60 starts
  // the button at x1 - 107, and labels wider than 132 stop at x1 - 179.
  const float left = std::max(x1 - g + 6, x1 - 6 - tw - 41);
  const qw::Rect button{{left, y0}, {x1 - 6, y1}};
  const qw::Response r = bar.interact(button, sound::voice_panel_id(role).with("menu"), qw::Sense::click_only());

  const qw::Style& style = *ctx.style();
  const qw::Color32 text = style.visuals.widget(qw::WidgetState::inactive).fg_stroke.color;
  const qw::Color32 knob = style.visuals.dark_mode ? kKnobDark : kKnobLight;
  const qw::Painter& p = bar.painter();
  const float middle = (y0 + y1) / 2;
  for (int i = 0; i < 3; ++i) {
    // The three lines stand at left + 6, + 12 and + 18.
    const float x = left + 12 + 6.0f * static_cast<float>(i - 1);
    p.line_segment({x, middle - 6}, {x, middle + 6}, {1, text});
    // Closed, the middle knob sits low and the outer two high; open, all three swap.
    const float cy = (open != (i == 1)) ? middle + 3 : middle - 2.5f;
    p.rect_filled({{x - 2.35f, cy - 1.6f}, {x + 2.35f, cy + 1.6f}}, 1.0f, knob);
  }
  // Keyboard focus lights the label only while the window itself has focus.
  const bool lit = r.hovered || open || (ctx.input().focused && r.has_focus);
  ivask::studio_kit::paint_fitted_label(p, {{left + 28, y0}, {x1 - 10, y1}}, label, font, lit ? knob : text);

  (void)report(bar, r, false, [&] { return AccessDescription{qw::Role::button, r.enabled, label, open, {}, {}}; });
  bar.tooltip(r, label);
  // The click inverts the value read at the top, so this frame still shows the old state. A pass
  // that will be discarded must not change the flag.
  if (r.clicked && !ctx.will_discard()) sound::set_voice_panel(ctx, role, !open);
}

}  // namespace qz::player_kit
