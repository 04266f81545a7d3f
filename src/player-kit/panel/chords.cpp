#include "player-kit/panel/chords.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "ivask-kit/components/tooltip.hpp"
#include "ivask-studio-kit/components/instrument/texture.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "player-kit/panel/display.hpp"
#include "player-kit/panel/palette.hpp"
#include "player-kit/panel/rhythm.hpp"
#include "player-kit/surface/access.hpp"

namespace qz::player_kit {

namespace sk = ::qz::ivask::studio_kit;
using qw::Color32;
using qw::Rect;

using namespace chords_look;

namespace {

bool enter_pressed(const qw::Context& ctx) {
  for (const qw::InputEvent& e : ctx.input().events)
    if (const auto* k = std::get_if<qw::KeyEvent>(&e); k && k->pressed && k->key == qw::Key::enter) return true;
  return false;
}

}  // namespace

std::size_t utf8_chars(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }));
}

bool chart_applied(std::string_view edited, std::string_view applied) { return base::utf8::trim(edited) == applied; }

std::string range_label(std::string_view selection_text, std::uint16_t first, std::uint16_t end) {
  return std::string(selection_text) + "   " + std::to_string(first + 1U) + "\xE2\x80\x93" + std::to_string(end) +
         "    \xC3\x97";
}

namespace {

// The header row: the title, the editor well after a gap, and the
// apply-or-range button at the right end after another.
constexpr float kTitleWidth = 74.0F;
constexpr float kWellLeft = kTitleWidth + 7.0F;
constexpr float kButtonWidth = 165.0F;
constexpr float kWellRight = kButtonWidth + 10.0F;

}  // namespace

void chords_panel(qw::Ui& ui, const PanelContext& s, PlayerState& state, PanelAction& action) {
  qw::Context& ctx = ui.ctx();
  const Rect r{ui.cursor(), ui.max_rect().max};
  const float d =
      s.role() == player::kBassRole ? std::clamp((r.height() - 92) * 0.25F, kBassFrameGapMin, kFrameGap) : kFrameGap;
  const Color32 accent = opaque_accent(s);
  sk::paint_inset_panel(
      ui.painter(),
      {{r.min.x + panel_layout::kAreaMargin, r.min.y + d}, {r.max.x - panel_layout::kAreaMargin, r.max.y - d}}, accent);
  const Rect h{{r.min.x + kInnerInset, r.min.y + 2 * d}, {r.max.x - kInnerInset, r.min.y + 2 * d + kHeaderHeight}};
  const Rect hp = rhythm::note_detail_toggle(ui, h, r, s);

  const std::string_view title = s.text("chords");
  sk::paint_fitted_label(ui.painter(), {hp.min, {hp.min.x + kTitleWidth, hp.max.y}}, title, label_font(13), kCream);
  const bool applied = chart_applied(state.chart_text, state.take.chart);
  const Color32 chart_colour = applied ? kMint : kOrange;

  // Editor well and the editor in it.
  const Rect well{{hp.min.x + kWellLeft, hp.min.y}, {hp.max.x - kWellRight, hp.max.y}};
  ui.painter().rect_filled(well, 2, kWell);
  const Rect inner{{well.min.x + kEditorMargin, well.min.y + 1}, {well.max.x - kEditorMargin, well.max.y - 1}};
  qw::Ui editor_ui = ui.child(inner, "chart-well");
  const qw::Id editor_id = editor_ui.make_id("zarvo-chords");
  // A chart replaced from outside while the editor is open (a reset, an
  // opened file, undo) must not be overwritten by the editor's own copy:
  // the editor closes and shows the new text.
  const qw::Id seen_id = editor_id.with("seen");
  const auto seen = ctx.memory_read([&](const qw::Memory& m) { return m.get_temp<std::string>(seen_id); });
  if (ctx.focused() == editor_id && seen && *seen != state.chart_text) ctx.surrender_focus(editor_id);
  const bool had_focus = ctx.focused() == editor_id;
  const bool enter = had_focus && enter_pressed(ctx);
  // Undo and redo while typing belong to the editor, not to the document.
  if (had_focus) {
    (void)ctx.consume_key({.ctrl = true}, qw::Key::z);
    (void)ctx.consume_key({.alt = false, .ctrl = true, .shift = true}, qw::Key::z);
    (void)ctx.consume_key({.command = true}, qw::Key::z);
    (void)ctx.consume_key({.alt = false, .ctrl = false, .shift = true, .command = true}, qw::Key::z);
  }
  const std::string before = state.chart_text;
  const qw::Response editor = editor_ui.text_edit(
      "zarvo-chords", state.chart_text,
      qw::TextEditOptions{well.width() - 2 * kEditorMargin, title, s.text("empty"), mono_font(16), chart_colour});
  if (editor.changed && utf8_chars(state.chart_text) > kChartEditorMaxChars &&
      utf8_chars(before) <= kChartEditorMaxChars)
    state.chart_text = before;
  // Tooltips go above or below the whole panel: the chart and the chord
  // names stay in sight.
  ivask::tooltip_clear_of(editor_ui, editor, s.text("hint"), r);
  ctx.memory_write([&](qw::Memory& m) { m.insert_temp(seen_id, state.chart_text); });
  bool applying = false;
  if (enter) {
    // Enter ends the edit: the editor gives up the focus and the chart is applied.
    ctx.surrender_focus(editor_id);
    applying = true;
  }

  // Apply-or-range button.
  const Rect b{{hp.max.x - kButtonWidth, hp.min.y}, hp.max};
  const qw::Response button = ui.interact(b, ui.make_id("apply-or-range"), qw::Sense::click_only());
  std::string label;
  Color32 colour = kCream;
  if (!applied) {
    label = s.text("apply");
    colour = kOrange;
  } else if (state.range.selected()) {
    label = range_label(s.text("selection"), state.range.first, state.range.end);
    colour = kOrange;
  } else {
    label = s.text("all");
  }
  sk::paint_fitted_label(ui.painter(), b, label, label_font(12.5F), colour);
  if (button.hovered || button.has_focus)
    ui.painter().line_segment({b.min.x + kUnderlineInset, b.max.y - 1}, {b.max.x - kUnderlineInset, b.max.y - 1},
                              {1, colour});
  ivask::tooltip_clear_of(ui, button, s.text(applied ? "choose" : "hint"), r);
  (void)report(ui, button, false, [&] { return AccessDescription{qw::Role::button, true, label, {}, {}, {}}; });
  if (button.pointer_clicked || button.keyboard_clicked)
    action = applied ? PanelAction::select_range({}) : PanelAction::plain(ActionCode::ApplyChart);
  if (applying) action = PanelAction::plain(ActionCode::ApplyChart);

  // The display area: the prepared part, or what the session is doing.
  const Rect area{{r.min.x + kInnerInset, h.max.y + kDisplayGap}, {r.max.x - kInnerInset, r.max.y - 2 * d}};
  if (s.score) {
    display::show(ui, area, r, s, *s.score, state.range, action);
  } else {
    const std::string_view status = s.text(s.status_key.empty() ? "thinking" : s.status_key);
    sk::paint_fitted_label(ui.painter(), area, status, label_font(13), kOrange);
  }
  (void)ui.interact(r, ui.make_id("chords-panel"), qw::Sense::hover());
}

}  // namespace qz::player_kit
