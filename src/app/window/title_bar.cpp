#include "app/window/title_bar.hpp"

#include <algorithm>
#include <string>

#include "app/main_area/main_area.hpp"
#include "ivask-kit/components/blend.hpp"
#include "ivask-kit/theme.hpp"

namespace qz::app {
namespace {

namespace qw = ::qz::window;

// A label centred on the row's middle line at `x`; its width.
float centred_label(qw::Ui& region, float x, float middle, std::string_view text, qw::Color32 color) {
  qw::Context& ctx = region.ctx();
  auto g = ctx.layout(std::string(text), ctx.style()->font(qw::TextStyle::body), color);
  const qw::Vec2 size = g->size;
  const qw::Rect rect = qw::Rect::from_min_size({x, middle - size.y * 0.5f}, size);
  const qw::Id id = region.id().with("label").with(text);
  (void)region.interact(rect, id, qw::Sense::hover());
  region.painter().galley(rect.min, std::move(g));
  ctx.announce({id, region.id(), qw::Role::label, region.enabled(), std::string(text), {}, {}, {}});
  return size.x;
}

}  // namespace

bool TitleBar::show(qw::Context& ctx, const ivask::FrameColors& colors, const ivask::WindowControlLabels& labels,
                    std::uint8_t custom_frame, const TitleContents& contents, AppState& state, NativeCaption& caption) {
  const bool maximized = ivask::WindowShell::window_state(ctx).value_or(ivask::WindowState{}).maximized;
  const bool embedded = custom_frame != kCustomFrame;
  bool result = false;
  qw::Rect panel;
  qw::top_panel(ctx, kTitleBarId, kTitleBarHeight, [&](qw::Ui& bar) {
    panel = bar.max_rect();
    bar.painter().rect_filled(panel, 0, colors.panel_fill);
    const qw::Rect inner{{panel.min.x + kTitleBarMarginLeft, panel.min.y + kTitleBarMarginTop},
                         {panel.max.x - kTitleBarMarginRight, panel.max.y - kTitleBarMarginBottom}};
    qw::Ui content = bar.child(inner, "content");
    TitleBarInputs inputs;
    inputs.native = !embedded;
    inputs.maximized = maximized;
    inputs.embedded = embedded;
    inputs.labels = &labels;
    inputs.state = &state;
    inputs.colors = &colors;
    inputs.contents = contents;
    inputs.panel = panel;
    inputs.caption = &caption;
    inputs.result = &result;
    drag_area(content, inputs);
  });
  const qw::Painter edges = ctx.layer_painter(qw::Layer::background);
  ivask::Panel::paint_top_highlight(edges, panel, ivask::CornerRadii::same(0),
                                    colors.panel_fill.r >= 128 ? kLightFillHighlight : kDarkFillHighlight);
  // Inside the panel, so the body drawn below does not cover half of it.
  const float y = panel.max.y - 0.5f;
  edges.line_segment({panel.min.x, y}, {panel.max.x, y}, {1.0f, colors.stroke});
  return result;
}

void TitleBar::drag_area(qw::Ui& ui, const TitleBarInputs& in) {
  qw::Context& ctx = ui.ctx();
  // The window layer always reports focus; a frame without a window counts as focused.
  const bool focused = ctx.input().focused;
  const qw::Id id = qw::Id::make(kTitleBarDragId);
  // Clicks and drags, but no keyboard focus: the bar is not a control.
  const qw::Response r = ui.interact(ui.max_rect(), id, qw::Sense{true, true, false});
  if (in.native) {
    // The system's hit test moves the window from a press on the bar.
    ivask::WindowShell::caption_area(ctx, in.panel);
    // The window layer tracks presses, double clicks and drags of the primary button only.
    bool toggle = r.double_clicked;
    // Presses the system took: two within the double-click time toggle too.
    if (in.caption != nullptr && !in.caption->presses.empty()) {
      const qw::Id clicks_id = id.with("caption-clicks");
      auto clicks = ctx.memory_read([&](const qw::Memory& m) { return m.get_temp<ivask::CaptionClicks>(clicks_id); })
                        .value_or(ivask::CaptionClicks{});
      for (const double at : in.caption->presses) toggle = clicks.press(at) || toggle;
      ctx.memory_write([&](qw::Memory& m) { m.insert_temp(clicks_id, clicks); });
    }
    if (toggle) {
      ivask::WindowShell::request(ctx, in.maximized ? ivask::WindowRequest::restore : ivask::WindowRequest::maximize);
    } else if (r.drag_started) {
      ctx.stop_drag();
      if (in.drag_handler != nullptr && *in.drag_handler)
        (*in.drag_handler)(ctx);
      else
        ivask::WindowShell::begin_native_drag(ctx, ivask::kHitCaption);
    }
  }
  qw::Ui contents = ui.child(ui.max_rect(), "contents");
  draw_contents(contents, in, focused);
}

void TitleBar::draw_contents(qw::Ui& ui, const TitleBarInputs& in, bool focused) {
  qw::Context& ctx = ui.ctx();
  const qw::Vec2 at = ui.cursor();
  const float width = ui.available_width();
  const float gap = ui.item_spacing().x;
  const float reserve = ivask::kWindowControlsStrip.x + gap;
  const float w = std::max(width - reserve, 0.0f);
  const qw::Rect row{at, {at.x + w, at.y + kTitleRowHeight}};
  // The regions reach into the panel's margins, within the panel.
  const float top = std::max(at.y - kTitleBarMarginTop, in.panel.min.y);
  const float bottom = std::min(at.y + kTitleRowHeight + kTitleBarMarginBottom, in.panel.max.y);
  const float middle = row.center().y;

  float used = 0;
  if (w > 0) {
    qw::Ui names(ctx, qw::Layer::background, ui.id().with("title"), {{at.x, top}, {at.x + w, bottom}});
    float x = at.x;
    if (in.contents.product_mark) {
      const qw::Rect mark =
          qw::Rect::from_min_size({x, middle - kProductMarkSide * 0.5f}, {kProductMarkSide, kProductMarkSide});
      names.painter().image(in.contents.product_mark->id(), mark, {{0, 0}, {1, 1}}, qw::kWhite);
      ctx.announce({names.id().with("mark"),
                    names.id(),
                    qw::Role::image,
                    true,
                    std::string(in.contents.product_mark->name()),
                    {},
                    {},
                    {}});
      x = mark.max.x + gap;
    }
    const qw::Color32 text = in.colors != nullptr
                                 ? in.colors->text
                                 : ctx.style()->visuals.widget(qw::WidgetState::noninteractive).fg_stroke.color;
    const qw::Color32 weak = in.colors != nullptr ? in.colors->weak_text : text;
    {
      // The display name through the body's text-layout helper, centred on the row.
      const float h =
          ctx.layout(std::string(in.contents.display_name), ctx.style()->font(qw::TextStyle::body), text)->size.y;
      qw::Ui name = names.child({{x, middle - h * 0.5f}, {at.x + w, bottom}}, "display-name");
      x += layout_label(name, in.contents.display_name).rect.width() + gap;
    }
    x += centred_label(names, x, middle, in.contents.model_mark, weak);
    used = x - at.x;
  }
  const float m = std::min(w, used);
  const float g = m > 0 ? gap : 0.0f;
  const float menu_x = std::min(at.x + w, at.x + m + g);
  qw::Ui menus(ctx, qw::Layer::background, ui.id().with("menus"), {{menu_x, top}, {at.x + w, bottom}});
  // Rows are laid out centred across the region, as the names are: a
  // 26-point row starts on the title row.
  menus.add_space(at.y - top);
  if (in.state != nullptr) in.state->show_menu_bar(menus);
  if (in.caption != nullptr) {
    const qw::Rect taken = menus.min_rect();
    in.caption->menu_bar = taken.width() > 0 && taken.height() > 0 ? std::optional<qw::Rect>(taken) : std::nullopt;
  }
  (void)ui.allocate_rect(row.size());  // past the row
  qw::Ui controls = ui.child({{at.x + w + gap, at.y}, {at.x + width, at.y + kTitleRowHeight}}, "window-controls");
  const ivask::Theme theme = ivask::Theme::for_ui(controls);
  if (in.labels != nullptr && ivask::WindowControls::show(controls, theme, in.maximized, focused, *in.labels) &&
      in.result != nullptr)
    *in.result = true;
}

}  // namespace qz::app
