/*
 * Draws the main area for one frame and settles which single action it yields.
 * AppState::show_main_area lays out the menu strip and the body, and panel_context condenses the
 * application state into the snapshot that the status strip and the instrument surface draw from.
 * A frame may take several layout passes, so a panel action is held in a slot owned by the state
 * and released in the pass that is kept. The guide is painted after the surface, and the chosen
 * action is then either applied here or returned to the caller.
 */
#include "app/main_area/main_area.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "ivask-kit/components/close_cross.hpp"
#include "ivask-kit/components/status_line.hpp"
#include "ivask-kit/shell/window_shell.hpp"
#include "ivask-kit/theme.hpp"
#include "player-kit/menus/style_menu.hpp"
#include "player-kit/panel/mixer/mixer.hpp"
#include "player-kit/surface/front.hpp"

namespace qz::app {

namespace qw = ::qz::window;
using player_kit::ActionCode;
using player_kit::PanelAction;
using player_kit::PanelContext;

namespace {

// The largest bar number and bar count the position text shows.
constexpr double kMaxBars = 4294967295.0;

// Pads to at least two digits and cuts nothing: 7 gives "07", 123 gives "123". The buffer has room
// for the 20 digits of the largest 64-bit value and the terminator.
std::string two_digits(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%02llu", static_cast<unsigned long long>(value));
  return text;
}

// The accent is packed with its first channel in the lowest byte: 0x112233 gives the channels
// 0x33, 0x22, 0x11. Bits above the low 24 are ignored.
qw::Color32 accent_of(const AppIdentity& identity) {
  const std::uint32_t c = identity.accent;
  return qw::Color32::opaque(static_cast<std::uint8_t>(c & 0xFFU), static_cast<std::uint8_t>((c >> 8) & 0xFFU),
                             static_cast<std::uint8_t>((c >> 16) & 0xFFU));
}

// The performance area's upper pane: the lower panel over the whole pane.
void lower_panel(qw::Ui& ui, const PanelContext& s, player_kit::PlayerState& player, PanelAction& action) {
  player_kit::mixer::show(ui, ui.max_rect(), s, player.take, action);
}

}  // namespace

ivask::TextCatalog player_catalog(const qw::Context& ctx) {
  ivask::Language language = ivask::Language::active(ctx).value_or(ivask::kEnglish);
  // A stored language beyond the known count falls back to English before the catalog is made from
  // it.
  if (language.value >= ivask::Language::kCount) language = ivask::kEnglish;
  return ivask::TextCatalog::make(player_kit::player_text_tables(), language);
}

// The order of the tests is the priority. A plug-in search outranks a relink, which outranks the
// insert's own label; an insert with none of these falls through to the general states. Busy and
// playing together give "thinking", not "live". The result can refer to text held by the insert,
// so use it while that insert status is unchanged.
std::string_view engine_state_label(const EngineState& s) {
  if (s.insert != nullptr) {
    if (s.insert->discovery_running) return "vstFind";
    if (s.insert->relink != 0) return "vstRelink";
    if (!s.insert->label.empty()) return s.insert->label;
  }
  if (s.status_key) return *s.status_key;
  if (s.busy) return "thinking";
  if (s.device_failed) return "device";
  if (s.playing) return "live";
  return "idle";
}

// The score and insert pointers are borrowed from the state without ownership, so the snapshot is
// meant for the current pass and must not be kept while the session or insert status changes.
PanelContext panel_context(const AppState& state, const qw::Context& ctx) {
  PanelContext s;
  // The host's tempo reaches only the plug-in; this output level carries none.
  s.host_tempo_known = false;
  s.host_tempo = 0.0F;
  s.request = state.request;
  s.display_name = state.identity.display_name;
  s.model_mark = state.identity.model_mark;
  s.accent = accent_of(state.identity);
  s.catalog = player_catalog(ctx);
  s.score = state.session.prepared().get();
  if (const auto& link = state.session.output(); link && link->audition_ring)
    s.play_position = link->audition_ring->position.load(std::memory_order_relaxed);
  s.insert = state.insert_status ? &*state.insert_status : nullptr;
  // Each relaxed load stands alone: peak, playing and position may stem from slightly different
  // moments, which is enough for display but not for logic that needs them to agree.
  s.output_peak = state.output_level->peak.load(std::memory_order_relaxed);
  s.playing = state.output_level->playing.load(std::memory_order_relaxed) != 0;
  s.busy = state.session.status().preparing || state.file_job.has_value();
  s.mode = state.mode == AppMode::plugin ? player_kit::kPluginMode : player_kit::kStandaloneMode;
  s.follow = state.follow->load(std::memory_order_relaxed) != 0;
  s.output_failed = state.device_failed;
  s.dark = ctx.style()->visuals.dark_mode;
  // Comes last because the label is chosen from the insert, busy, output_failed and playing fields
  // filled in above.
  s.status_key = engine_state_label({s.insert, state.status_key, s.busy, s.output_failed, s.playing});
  return s;
}

// Places text as laid out at the remaining width, and reserves exactly the size of the result, so
// long text takes the height it needs.
qw::Response layout_label(qw::Ui& ui, std::string_view text) {
  qw::Context& ctx = ui.ctx();
  const qw::Style& style = *ctx.style();
  auto galley = ctx.layout(std::string(text), style.font(qw::TextStyle::body),
                           style.visuals.widget(qw::WidgetState::noninteractive).fg_stroke.color,
                           std::max(ui.available_width(), 0.0F));
  // The id is built from the text, so two labels with equal text under the same parent would share
  // one id.
  const qw::Id id = ui.id().with("layout").with(text);
  qw::Response r = ui.allocate_response(galley->size, qw::Sense::hover(), id);
  // The galley is moved away here; its size had to be read for the allocation first.
  ui.painter().galley(r.rect.min, std::move(galley));
  ctx.announce({id, ui.id(), qw::Role::label, ui.enabled(), std::string(text), {}, {}, {}});
  return r;
}

// Joins two catalog texts. Normally these are "piano" and the engine's status key; after an output
// failure "device" and "retry" replace both, whatever the status key says.
std::string AppStatus::status_line(const PanelContext& s) {
  const std::string_view a = s.output_failed ? s.text("device") : s.text("piano");
  const std::string_view b = s.output_failed ? s.text("retry") : s.text(s.status_key);
  std::string line(a);
  line += kStatusJoiner;
  line += b;
  return line;
}

std::optional<std::string> AppStatus::position_text(const PanelContext& s) {
  if (s.score == nullptr) return std::nullopt;
  const double ticks_per_beat = s.score->ticks_per_quarter;
  const double beats = ticks_per_beat > 0 ? static_cast<double>(s.score->loop_length) / ticks_per_beat : 0.0;
  // A started bar counts whole: 17 beats are 4.25 bars and show as 5. The clamp keeps the later
  // cast to an integer in range.
  const double bars = std::clamp(std::ceil(beats * 0.25), 0.0, kMaxBars);
  // std::clamp lets NaN through, and casting NaN to an integer is undefined, so it is replaced by
  // the start position.
  const double position = std::isnan(s.play_position) ? 0.0 : s.play_position;
  // Clamping before the 1 is added makes a negative position show as bar 1. The bar is not limited
  // to the loop's bar count.
  const double bar = std::trunc(std::clamp(position * 0.25, 0.0, kMaxBars)) + 1.0;
  std::string text = two_digits(static_cast<std::uint64_t>(bar));
  text += kPositionJoiner;
  text += two_digits(static_cast<std::uint64_t>(bars));
  return text;
}

// Carries an action over the passes of one frame. The first pass empties the slot, and a later
// pass overwrites it only with a real action. If a click is seen in pass 0 and that pass is
// discarded, the slot keeps it, pass 1 reports none, and the click is still returned when pass 1
// is kept. The slot must therefore outlive the pass.
PanelAction AppStatus::settle_action(PanelAction& slot, qw::Context& ctx, PanelAction action) {
  if (ctx.pass_index() == 0) slot = PanelAction::none();
  if (!action.is_none()) slot = action;
  if (ctx.will_discard()) return PanelAction::none();
  // The exchange empties the slot, so an action is handed out once.
  return std::exchange(slot, PanelAction::none());
}

// Plug-in mode gives the whole area to the instrument, with no status strip. Otherwise the strip
// is placed first, because its top edge decides where the instrument ends.
PanelAction AppStatus::show(PanelAction& slot, qw::Ui& ui, const PanelContext& s, player_kit::PlayerState& player) {
  if (s.plugin_mode()) return settle_action(slot, ui.ctx(), player_kit::show_instrument(ui, s, player, lower_panel));

  const std::string line = status_line(s);
  const std::optional<std::string> position = position_text(s);
  const ivask::Theme theme = ivask::Theme::for_ui(ui);
  qw::Response strip = ivask::StatusStrip::show(kStatusStripId, ui, [&](qw::Ui& inner) {
    ivask::StatusLine status;
    status.text = line;
    status.metrics_text = position;
    (void)ivask::StatusLine::show(inner, status, theme);
  });
  if (s.output_failed) {
    // The whole strip becomes the reconnect control, reachable by keyboard.
    strip = ui.interact(strip.rect, strip.id, qw::Sense::click_only());
    ui.tooltip(strip, s.text("retry"));
    // A click returns before the instrument is built, so no instrument action can compete with the
    // reconnect in this pass.
    if (strip.clicked) return settle_action(slot, ui.ctx(), PanelAction::plain(ActionCode::Reconnect));
  }
  const qw::Rect area = ui.max_rect();
  // The surface runs from the cursor down to the strip's top. The max stops the rectangle from
  // turning upside down when the area is too low for both.
  qw::Ui surface = ui.child({ui.cursor(), {area.max.x, std::max(ui.cursor().y, strip.rect.min.y)}}, "instrument");
  return settle_action(slot, ui.ctx(), player_kit::show_instrument(surface, s, player, lower_panel));
}

// Stacks the program name as a heading and then the hint pairs; both halves of a pair are catalog
// keys, not text to display. The caller measures the height used here, so a hint added to the
// table makes the guide grow by itself.
void GuideWindow::draw_hints(const AppIdentity& identity, const ivask::TextCatalog& catalog, qw::Ui& ui) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kHints{{{"chords", "hint"},
                                                                                 {"manual", "press"},
                                                                                 {"expression", "guidePad"},
                                                                                 {"take", "choose"},
                                                                                 {"compare", "guideAB"}}};
  const qw::Style& style = *ui.ctx().style();
  const qw::Color32 colour = style.visuals.widget(qw::WidgetState::noninteractive).fg_stroke.color;
  const qw::FontId heading = style.font(qw::TextStyle::heading);
  {
    auto g = ui.ctx().layout(std::string(identity.display_name), heading, colour, std::max(ui.available_width(), 0.0F));
    const qw::Response r = ui.allocate_response(g->size, qw::Sense::hover(), ui.id().with("heading"));
    ui.painter().galley(r.rect.min, std::move(g));
    ui.ctx().announce({r.id, ui.id(), qw::Role::label, ui.enabled(), std::string(identity.display_name), {}, {}, {}});
  }
  for (const auto& [title, text] : kHints) {
    ui.add_space(kGuideHintGap);
    (void)layout_label(ui, catalog.text(title));
    (void)ui.label(catalog.text(text));
  }
}

// The frame has to be painted before its contents, yet its height is known only after them. It is
// therefore drawn at the height remembered from the previous run, and at least as high as the
// title row, which is what the first opening shows.
void GuideWindow::show(AppState& state, qw::Context& ctx) {
  if (!state.guide_open) return;
  const ivask::TextCatalog catalog = player_catalog(ctx);
  const std::string_view title = catalog.text("guide");
  const qw::Style& style = *ctx.style();
  const qw::Id id = qw::Id::make(kGuideId);
  const qw::Id size_id = id.with("size");
  const qw::Rect screen = ctx.screen_rect();
  const float last_height =
      ctx.memory_read([&](const qw::Memory& m) { return m.get_temp<float>(size_id).value_or(0.0F); });
  // Centred, but never left of the screen's edge: a guide 400 wide on a screen from 0 to 300 would
  // start at -50 and is put at 0.
  const qw::Vec2 at{std::max(screen.min.x, screen.center().x - kGuideWidth * 0.5F), screen.min.y + kGuideTop};
  const qw::Rect frame = qw::Rect::from_min_size(at, {kGuideWidth, std::max(last_height, kGuideTitleHeight)});

  const qw::Painter painter = ctx.layer_painter(qw::Layer::middle);
  painter.rect(frame, qw::CornerRadius::same(style.visuals.window_rounding), style.visuals.window_fill,
               style.visuals.widget(qw::WidgetState::noninteractive).bg_stroke);
  ctx.note_layer_rect(qw::Layer::middle, frame);
  ctx.announce({id, {}, qw::Role::window, true, std::string(title), {}, {}, {}});

  const qw::Vec2 margin = style.spacing.window_margin;
  const qw::Color32 text_colour = style.visuals.widget(qw::WidgetState::noninteractive).fg_stroke.color;
  const qw::Rect title_row{{frame.min.x + margin.x, frame.min.y},
                           {frame.max.x - margin.x, frame.min.y + kGuideTitleHeight}};
  auto title_galley = ctx.layout(std::string(title), style.font(qw::TextStyle::body), text_colour);
  // Half the text height is taken off the row's centre to centre the text: a centre at 20 and a
  // height of 14 put its top at 13.
  painter.galley({title_row.min.x, title_row.center().y - title_galley->size.y * 0.5F}, title_galley);

  // The close control: a cross at the title row's right end.
  const qw::Id close_id = id.with("close");
  const qw::Response close = ivask::close_cross(ctx, painter, {title_row.max.x - 8.0F, title_row.center().y}, frame,
                                                close_id, id, catalog.active_language, text_colour);
  painter.line_segment({frame.min.x, title_row.max.y}, {frame.max.x, title_row.max.y},
                       style.visuals.widget(qw::WidgetState::noninteractive).bg_stroke);

  // The contents may reach down to the screen's bottom instead of the frame's, so the measured
  // height does not depend on the remembered one it is about to replace.
  qw::Ui content(ctx, qw::Layer::middle, id.with("content"),
                 {{frame.min.x + margin.x, title_row.max.y + margin.y}, {frame.max.x - margin.x, screen.max.y}});
  draw_hints(state.identity, catalog, content);
  // Measured from the frame's top with the lower margin included: contents ending at 300, a margin
  // of 8 and a top at 60 give 248.
  const float height = content.min_rect().max.y + margin.y - frame.min.y;
  ctx.memory_write([&](qw::Memory& m) { m.insert_temp(size_id, height); });
  // The frame is drawn at the height the contents took last time: one more
  // frame when that changed (at first opening).
  if (height != last_height) ctx.request_repaint();
  // Cleared only after everything is drawn, so the guide is complete in this pass and the next
  // call returns at its first test.
  if (close.clicked) state.guide_open = false;
}

// Returns only an action the caller has to carry out itself; none means that nothing was chosen,
// that the action was dropped or held, or that it was applied here.
PanelAction AppState::show_main_area(qw::Ui& ui) {
  qw::Context& ctx = ui.ctx();
  qw::Rect body = {ui.cursor(), ui.max_rect().max};
  if (mode == AppMode::plugin) {
    const qw::Rect strip{body.min, {body.max.x, body.min.y + kMenuStripHeight}};
    ui.painter().rect_filled(strip, 0, ctx.style()->visuals.panel_fill);
    qw::Ui menus = ui.child({{strip.min.x + kMenuStripMarginX, strip.min.y + kMenuStripMarginY},
                             {strip.max.x - kMenuStripMarginX, strip.max.y - kMenuStripMarginY}},
                            kMenuStripId);
    show_menu_bar(menus);
    // The body gives up the strip's height, so the panels start right below the menus.
    body.min.y = strip.max.y;
  }
  // Taken after the menu bar has run, so the panels see whatever that changed in the state.
  const PanelContext surface = panel_context(*this, ctx);
  qw::Ui area = ui.child(body, "body");
  // While a document waits to be opened nothing in the body takes input.
  if (pending_open) area.set_enabled(false);
  const PanelAction panels = AppStatus::show(pass_held_action, area, surface, player);
  // The window layer paints the panels' layer and the windows' layer into
  // one list in drawing order, so the guide comes after the surface it
  // covers; the surface still takes no pointer input under it.
  GuideWindow::show(*this, ctx);
  // A discarded pass leaves before menu_action is taken, so a menu choice waits there for the pass
  // that is kept.
  if (ctx.will_discard()) return PanelAction::none();

  // A menu choice wins over a panel action of the same frame, and the panel action is then lost.
  // Both are already cleared at this point, so one dropped because a document is waiting does not
  // come back later.
  const PanelAction menu = std::exchange(menu_action, PanelAction::none());
  const PanelAction action = menu.is_none() ? panels : menu;
  if (action.is_none() || pending_open) return PanelAction::none();
  // Reconnect and the hosted plug-in's commands belong to the window object,
  // and so do Save and Export WAV while the hosted insert must take part.
  if (action.code == ActionCode::Reconnect || action.code == ActionCode::PluginCommand) return action;
  if ((action.code == ActionCode::SaveFile || action.code == ActionCode::ExportWav) && insert_status) return action;
  // Without an insert status, Save and Export WAV end up here as well, along with the remaining
  // action codes.
  apply_action(ctx, action);
  return PanelAction::none();
}

}  // namespace qz::app
