#pragma once
// The chords panel: the chart editor, the apply-or-range button and, below,
// the prepared part's status. Enter in the editor or the button applies the
// edited chart (code 10); with the chart applied the button clears the
// selected beats (code 9). UI thread only.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/window/ui.hpp"
#include "player-kit/edit_state/player_state.hpp"
#include "player-kit/panel_action.hpp"
#include "player-kit/surface/panel_context.hpp"

namespace qz::player_kit {

namespace qw = ::qz::window;

// The editor refuses input beyond this many characters (code points, not bytes).
inline constexpr std::size_t kChartEditorMaxChars = 2048;

// Code points of a UTF-8 text (continuation bytes are not counted).
[[nodiscard]] std::size_t utf8_chars(std::string_view text);
// Whether the edited chart, without leading and trailing white space, is the take's chart.
[[nodiscard]] bool chart_applied(std::string_view edited, std::string_view applied);
// The button's label for a selection: "Selected beats   3–6    ×".
[[nodiscard]] std::string range_label(std::string_view selection_text, std::uint16_t first, std::uint16_t end);

void chords_panel(qw::Ui& ui, const PanelContext& surface, PlayerState& state, PanelAction& action);

}  // namespace qz::player_kit
