#pragma once
// The player window's look, given to a new UI context before its first
// frame, and the repaint callback that wakes that context from other
// threads. The window layer bakes fonts when a context is made, so the
// fonts and studio typefaces are font definitions the context is made
// from; the rest is installed into the context. UI thread, except the
// installed repaint callback, which any thread may call.

#include <vector>

#include "platform/window/context.hpp"
#include "platform/window/fonts.hpp"
#include "player-core/session/repaint_notifier.hpp"

namespace qz::player_kit {

// The kit's fonts with every character of the kit's and the player's text
// tables, and the studio typefaces, baked at `sizes`.
[[nodiscard]] window::FontDefinitions look_fonts(std::vector<float> sizes);
// The start-up language, the kit's text styles and the dark built-in theme.
void install_look(window::Context& ctx);
// Replaces the notifier's callback by one that asks `ctx` for a repaint;
// the callback holds the context.
void install_repaint(player::RepaintNotifier& notifier, const window::ContextRef& ctx);

}  // namespace qz::player_kit
