/*
 * Fills a rounded background, lays an indeterminate ProgressBar over its top 3 units, then centres
 * an icon and a caption; off-screen rectangles are skipped entirely.
 */
#include "ivask-kit/components/editor_connecting.hpp"

#include "ivask-kit/components/progress_bar.hpp"

namespace qz::ivask {

void EditorConnecting::paint(qw::Ui& ui, qw::Rect r, CornerRadii radius, const Theme& theme, Icon icon,
                             std::string_view caption) {
  if (!is_visible(ui, r)) return;
  ui.painter().rect(r, radius.points(), theme.background, {});
  qw::Ui top = ui.child({r.min, {r.max.x, r.min.y + 3}}, "editor-connecting");
  ProgressBar bar;
  // Only the accessible label is set: a `caption` here would make the bar allocate a 16-unit text
  // row inside this 3-unit strip.
  bar.accessible_label = std::string(caption);
  bar.id = qw::Id::make("connection");
  bar.fraction = 0;
  bar.bar_height = 3;
  bar.kind = ProgressKind::accent;
  bar.indeterminate = true;
  (void)ProgressBar::add(bar, top);
  const qw::Vec2 c = r.center();
  // The 20-unit icon box ends 3 above the centre, and the caption is centred 14 below it.
  icons::paint(icon, ui.painter(), {{c.x - 10, c.y - 23}, {c.x + 10, c.y - 3}}, theme.accent_hover);
  auto g = ui.ctx().layout(std::string(caption), {12.5f, qw::FontFamily::proportional, {}, 400}, theme.muted_text);
  ui.painter().galley({c.x - g->size.x / 2, c.y + 14 - g->size.y / 2}, g);
}

}  // namespace qz::ivask
