/*
 * Gathers the fonts a UI context is created with, then sets up the created context and ties a
 * notifier to its repaints.
 */
#include "player-kit/view/look.hpp"

#include <utility>

#include "ivask-kit/fonts/fonts.hpp"
#include "ivask-kit/i18n/language.hpp"
#include "ivask-kit/theme.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "player-kit/menus/style_menu.hpp"

namespace qz::player_kit {

window::FontDefinitions look_fonts(std::vector<float> sizes) {
  const ivask::TextTables* tables[] = {&ivask::kit_text_tables(), &player_text_tables()};
  window::FontDefinitions definitions = ivask::fonts::definitions(ivask::fonts::code_points(tables), std::move(sizes));
  ivask::studio_kit::install_typefaces(definitions);
  return definitions;
}

void install_look(window::Context& ctx) {
  ivask::Language::choose_at_startup(ctx);
  ivask::fonts::install_families(ctx);
  ivask::Theme::builtin(ctx, 1);
}

void install_repaint(player::RepaintNotifier& notifier, const window::ContextRef& ctx) {
  // The captured copy of the handle keeps the context alive until another callback takes this
  // one's place.
  notifier.install([ctx] { ctx->request_repaint(); });
}

}  // namespace qz::player_kit
