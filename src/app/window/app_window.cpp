/*
 * Builds the standalone program's window object and runs its frames. create() gives the
 * application state and the player view one shared repaint notifier, then starts the audio output
 * last. In each frame logic() exchanges session, insert and status data with the output, and ui()
 * draws from that state and turns the body's action into a reconnect or an insert command. A
 * failed output, at start-up or later, ends in output_failed(), which empties output_; output()
 * then hands out null until a restart succeeds.
 */
#include "app/window/app_window.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/menus/menu_bar.hpp"
#include "app/window/title_bar.hpp"
#include "base/utf8.hpp"
#include "ivask-kit/i18n/language.hpp"
#include "ivask-kit/shell/heading.hpp"
#include "ivask-kit/shell/window_shell.hpp"
#include "platform/audio/audio.hpp"
#include "player-kit/guest/companion_editor.hpp"
#include "player-kit/view/look.hpp"
#include "vst3-host-core/slot/insert_backend.hpp"

namespace qz::app {
namespace {

namespace qw = ::qz::window;

// Unpacks the accent from its lowest byte up: 0x00FDA2B1 gives red 0xB1 (177), green 0xA2 (162)
// and blue 0xFD (253). The top byte is ignored and the result is opaque.
qw::Color32 accent_of(const AppIdentity& identity) {
  const std::uint32_t a = identity.accent;
  return qw::Color32::opaque(static_cast<std::uint8_t>(a & 0xFFU), static_cast<std::uint8_t>((a >> 8) & 0xFFU),
                             static_cast<std::uint8_t>((a >> 16) & 0xFFU));
}

}  // namespace

qw::FontDefinitions look_fonts() {
  qw::FontDefinitions fonts = player_kit::look_fonts({14.0f, 20.0f});
  fonts.code_points.insert(U'\u2013');  // the model mark's en dash
  // The language menu names each language in its own script, whatever the
  // language shown: those characters are baked beside the tables' own.
  for (std::string_view name : kLanguageNames)
    while (const auto d = base::utf8::decode(name)) {
      // Scalars up to U+00FF are skipped here, so an accented Latin letter adds nothing while
      // U+65E5 is inserted.
      if (d->scalar > 0xFF) fonts.code_points.insert(d->scalar);
      // Steps over the bytes just decoded; without it the loop would read the same character
      // forever. Only the loop's own view shrinks, not the table entry.
      name.remove_prefix(d->length);
    }
  return fonts;
}

App::App(const AppIdentity& identity, std::optional<qw::TextureHandle> mark, player_kit::PlayerView view,
         AppState state)
    : identity_(identity), product_mark_(std::move(mark)), view_(std::move(view)), state_(std::move(state)) {}

App::~App() = default;

Result<std::unique_ptr<App>, std::string> App::create(const AppIdentity& identity,
                                                      std::span<const std::uint8_t> icon_png, qw::Context& ctx) {
  player_kit::install_look(ctx);
  auto notifier = player::RepaintNotifier::create();
  // The signal is captured by value, so the callback does not hold a reference to the context.
  notifier->install([signal = ctx.repaint_signal()] { signal->request(); });
  auto state = AppState::make(identity, AppMode::standalone, notifier);
  if (!state) return std::unexpected(std::move(state.error()));
  auto mark = ivask::heading::load_product_mark(ctx, identity.display_name, icon_png);
  player_kit::PlayerView view = player_kit::PlayerView::make(std::string(identity.display_name), notifier);
  view.insert_host().attach_backend(vst3_host::make_insert_backend());
  // The constructor is private, which rules out std::make_unique here.
  std::unique_ptr<App> app(new App(identity, std::move(mark), std::move(view), std::move(*state)));
  // An output that cannot start does not fail the creation: the window opens with device_failed
  // set.
  app->start_audio_output();
  return app;
}

std::array<float, 4> App::clear_color() const {
  const qw::Color32 c = qw::Color32::from_unmultiplied(kClearColorUnmultiplied.r, kClearColorUnmultiplied.g,
                                                       kClearColorUnmultiplied.b, kClearColorUnmultiplied.a);
  // Scales the premultiplied bytes to 0 to 1: 12 at alpha 180 becomes 8, so the colour channels
  // are 8/255 and alpha is 180/255.
  return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

// Logs the reason before dropping the output, so a text that points into the output's storage is
// still readable. The state is then reset to stopped, with no start left waiting.
void App::output_failed(std::string_view text) {
  // The sound libraries' own diagnostics are kept by the audio layer; the
  // newest says why when the output's reason alone does not.
  const std::string library = platform::audio::last_library_message();
  if (library.empty()) {
    std::fprintf(stderr, "audio output unavailable: %.*s\n", static_cast<int>(text.size()), text.data());
  } else {
    std::fprintf(stderr, "audio output unavailable: %.*s (%s)\n", static_cast<int>(text.size()), text.data(),
                 library.c_str());
  }
  output_.reset();
  state_.device_failed = true;
  state_.output_level->playing.store(0, std::memory_order_relaxed);
  state_.start_pending = false;
}

void App::start_audio_output() {
  view_.clear_processing_synced();
  output_.reset();  // the old output stops before the new one starts
  audio_output::OutputHandle handle =
      audio_output::output::start_instrument_output(state_.request.role, state_.output_level, state_.repaint);
  // Catches just the failures known at once; a later one arrives through send_session() in
  // logic(). A cleared device_failed therefore does not yet mean that the output runs.
  if (handle.failure()) {
    output_failed(*handle.failure());
    return;
  }
  output_.emplace(std::move(handle));
  state_.device_failed = false;
}

void App::logic(qw::Context& ctx, qw::Frame&) {
  if (output_) {
    // A failure here empties output_, so the output() calls further down pass null in the same
    // step.
    if (auto failure = output_->send_session(state_.session)) output_failed(*failure);
  }
  state_.poll_session();
  // Taking the value out leaves the slot empty, so one hand-over is submitted once and not again
  // on the next frame.
  if (std::optional<PendingInsert> pending = std::exchange(state_.pending_insert, std::nullopt)) {
    std::optional<player::InsertState> insert;
    // Any other alternative leaves `insert` empty and is still submitted, so the view also learns
    // of a performance without an insert state.
    if (auto* named = std::get_if<player::InsertState>(&*pending)) insert = std::move(*named);
    view_.submit_to_session(insert, output());
  }
  state_.insert_status = view_.poll_insert_status(output(), ctx.input().time);
}

void App::ui(qw::Context& ctx, qw::Frame& frame) {
  ivask::WindowShell::set_window_state(ctx, {frame.is_maximized(), false});
  ivask::FrameColors colors = ivask::WindowShell::frame_colors(ctx);
  colors.selection = accent_of(identity_);
  const ivask::WindowControlLabels labels =
      ivask::WindowControls::labels(ivask::Language::active(ctx).value_or(ivask::kEnglish));
  // Carries the caption presses in and brings the menu bar's rectangle back, if there is one, for
  // the hit regions below.
  NativeCaption caption{frame.caption_presses(), std::nullopt};
  const bool close = TitleBar::show(ctx, colors, labels, kCustomFrame,
                                    {product_mark_, identity_.display_name, identity_.model_mark}, state_, caption);
  player_kit::PanelAction action;
  qw::central_panel(ctx, [&](qw::Ui& body) { action = state_.show_main_area(body); });
  if (!action.is_none()) {
    // The restart comes first so that output() on the next line yields the new handle, or null.
    // The dispatch that follows does nothing for this code.
    if (action.code == player_kit::ActionCode::Reconnect) start_audio_output();
    dispatch_insert_action(ctx, output(), state_, action);
  }
  ivask::WindowShell::resize_borders(ctx);
  player_kit::guest::show_companion_editor(view_.companion(), ctx, view_.insert_host());
  ivask::WindowShell::apply(ctx, frame);
  // A move the title bar began in this pass goes on natively.
  if (const auto drag = ivask::WindowShell::native_drag(ctx); drag && drag->hit_code == ivask::kHitCaption)
    frame.begin_move();
  if (caption.menu_bar) {
    // The menus stay ordinary for the system's hit test (later regions win).
    std::vector<qw::HitRegion> regions = ivask::WindowShell::frame_regions(ctx);
    regions.push_back({*caption.menu_bar, qw::HitKind::normal});
    frame.set_hit_regions(std::move(regions));
  }
  // Acted on last, so the frame in which the button was clicked still completes its drawing and
  // window updates.
  if (close) frame.close();
}

}  // namespace qz::app
