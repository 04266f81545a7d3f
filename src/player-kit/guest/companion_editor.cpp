/*
 * Keeps a floating window on screen for as long as the insert host reports a loaded plug-in with
 * an open embedded editor. Each frame the host is asked afresh, and the caller's state only
 * remembers which editor was shown last, so a changed or closed editor resets the view state.
 * Drawing sizes the window from the editor, paints frame and title, then hands the area below to
 * the embedded editor view. A click on the close cross travels back as a return value, and only
 * then is the host told to close.
 */
#include "player-kit/guest/companion_editor.hpp"

#include <algorithm>
#include <string>

#include "ivask-kit/components/close_cross.hpp"
#include "ivask-kit/i18n/language.hpp"
#include "player-kit/guest/embedded_editor_view.hpp"
#include "vst3-host-core/slot/insert_backend.hpp"

namespace qz::player_kit::guest {

namespace qw = ::qz::window;

CompanionLayout companion_layout(std::uint32_t width, std::uint32_t height, float room_width, float room_height) {
  CompanionLayout out;
  out.preferred_width = std::clamp(static_cast<float>(width), kCompanionMinWidth, kCompanionMaxWidth);
  out.preferred_height = std::clamp(static_cast<float>(height), kCompanionMinHeight, kCompanionMaxHeight);
  float room_w = kCompanionDefaultRoomWidth, room_h = kCompanionDefaultRoomHeight;
  // Both sides must be positive to count as known. The default room is used as it stands, with no
  // margins taken off.
  if (room_width > 0 && room_height > 0) {
    room_w = room_width - kCompanionMarginWidth;
    room_h = room_height - kCompanionMarginHeight;
  }
  // The tighter side decides: 980 x 620 in a room of 872 x 715 leaves 800 x 620, so fit is
  // min(0.816, 1) = 0.816. The window is never enlarged, and below 0.5 it overflows the room
  // instead of shrinking further.
  out.fit = std::clamp(std::min(room_w / out.preferred_width, room_h / out.preferred_height), 0.5f, 1.0f);
  return out;
}

namespace {

// Draws the window; true when the user asked to close it.
bool draw_companion(CompanionEditorState& state, qw::Context& ctx, vst3_host::editor::EmbeddedEditor& editor,
                    const std::string& title) {
  const auto [editor_w, editor_h] = editor.size();
  const qw::Rect screen = ctx.screen_rect();
  const CompanionLayout layout = companion_layout(editor_w, editor_h, screen.width(), screen.height());
  const qw::Vec2 inner{layout.preferred_width * layout.fit, layout.preferred_height * layout.fit};
  const ivask::Language language = ivask::Language::active(ctx).value_or(ivask::kEnglish);

  const qw::Id id = qw::Id::make("companion-editor").with(title);
  const qw::Vec2 size{inner.x, inner.y + kCompanionTitleHeight};
  // Centred, but never past the screen's top left corner, so an oversized window spills to the
  // right and bottom and its title stays in view.
  const qw::Vec2 at{std::max(screen.min.x, screen.center().x - size.x * 0.5f),
                    std::max(screen.min.y, screen.center().y - size.y * 0.5f)};
  const qw::Rect frame = qw::Rect::from_min_size(at, size);
  const qw::Style& style = *ctx.style();
  const qw::Painter painter = ctx.layer_painter(qw::Layer::middle);
  const qw::Stroke border = style.visuals.widget(qw::WidgetState::noninteractive).bg_stroke;
  painter.rect(frame, qw::CornerRadius::same(0), style.visuals.window_fill, border);
  ctx.note_layer_rect(qw::Layer::middle, frame);
  ctx.announce({id, {}, qw::Role::window, true, title, {}, {}, {}});

  const qw::Color32 text_colour = style.visuals.widget(qw::WidgetState::noninteractive).fg_stroke.color;
  const qw::Rect title_row{frame.min, {frame.max.x, frame.min.y + kCompanionTitleHeight}};
  auto galley = ctx.layout(title, style.font(qw::TextStyle::body), text_colour);
  painter.galley({title_row.min.x + style.spacing.window_margin.x, title_row.center().y - galley->size.y * 0.5f},
                 galley);
  const qw::Response close = ivask::close_cross(ctx, painter, {title_row.max.x - 14.0f, title_row.center().y}, frame,
                                                id.with("close"), id, language, text_colour);
  // Leaves before the view runs, so nothing more is sent to an editor about to be closed.
  if (close.clicked) return true;

  qw::Ui content(ctx, qw::Layer::middle, id.with("content"), {{frame.min.x, title_row.max.y}, frame.max});
  // One-shot request: the exchange clears the flag. The id must be made from the same Ui and
  // string as the view's own, or the focus lands on nothing.
  if (std::exchange(state.focus_request, false)) ctx.request_focus(content.make_id(kCompanionViewId));
  EditorViewOptions options;
  options.id = kCompanionViewId;
  // The unscaled size goes in, so the view makes up for fit: 980 shown in 800 points still gives a
  // logical width of 980.
  options.preferred_width = std::max(layout.preferred_width, 0.0f);
  options.preferred_height = std::max(layout.preferred_height, 0.0f);
  options.minimum_width = 320.0f;
  options.minimum_height = 220.0f;
  options.corner_rounding = 0.0f;
  options.indicator = 100;
  options.language = language.value;
  options.display = 3;
  (void)show_embedded_editor(state.view, content, editor, options);
  // The view fetches plug-in frames only while the UI runs, so frames must keep coming without
  // user input.
  ctx.request_repaint_after(kCompanionRepaintSeconds);
  return false;
}

}  // namespace

void show_companion_editor(CompanionEditorState& state, qw::Context& ctx, audio_output::InsertHost& host) {
  const std::shared_ptr<audio_output::HostedEditor> link = host.embedded_editor();
  const auto* embedded = dynamic_cast<const vst3_host::EmbeddedInsertEditor*>(link.get());
  const audio_output::FoundPlugin* plugin = host.loaded_plugin();
  // The raw pointer is valid because link holds the editor for the whole call.
  if (plugin == nullptr || embedded == nullptr || !embedded->open()) {
    if (state.tracking) {
      state.tracking = false;
      state.tracked.reset();
      EditorViewState::reset(state.view);
    }
    return;
  }
  // Neither owner ordered before the other means the same control block; the addresses themselves
  // are not compared.
  const bool same = state.tracking && !state.tracked.owner_before(link) && !link.owner_before(state.tracked);
  if (!same) {
    state.tracking = true;
    state.tracked = link;
    EditorViewState::reset(state.view);
    state.focus_request = true;
  }
  if (!draw_companion(state, ctx, embedded->editor(), plugin->name())) return;
  host.close_editor();
  EditorViewState::reset(state.view);
  state.tracking = false;
  state.tracked.reset();
  // The window was already painted in this frame, so another one is needed to take it off the
  // screen.
  ctx.request_repaint();
}

}  // namespace qz::player_kit::guest
