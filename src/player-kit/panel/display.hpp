#pragma once
// The 16-beat display below the chart editor: the prepared part in pages of
// 16 beats (following the playhead while playing), the note view with the
// chord lane, the playhead and the selected beats, and the beat-range drag
// that writes the frame's `SelectRange`. UI thread only; the page and the
// last selection seen live in temporary UI memory.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/window/ui.hpp"
#include "player-kit/edit_state/player_state.hpp"
#include "player-kit/panel_action.hpp"
#include "player-kit/surface/panel_context.hpp"

namespace qz::player_kit::display {

namespace qw = ::qz::window;

inline constexpr std::uint16_t kPageBeats = 16;
inline constexpr float kArrowWidth = 22.0F;

// ceil(loop length / ticks per beat), clamped to 0..65535.
[[nodiscard]] std::uint16_t beat_count(const player::Score& score);

[[nodiscard]] std::optional<std::uint16_t> load_page(const qw::Context& ctx, qw::Id page_id);
void store_page(qw::Context& ctx, qw::Id page_id, std::uint16_t page);
void store_last_selection(qw::Context& ctx, qw::Id id, const RangeSelection& selection);
[[nodiscard]] bool load_note_detail(const qw::Ui& ui, std::string_view display_name);
[[nodiscard]] bool pointer_held(const qw::Context& ctx);
[[nodiscard]] qw::Id arrow_id(qw::Id page_id, std::int16_t direction);

// The display in `area`; its tooltip leaves `keep_clear` (the panel around it) in sight.
void show(qw::Ui& ui, qw::Rect area, qw::Rect keep_clear, const PanelContext& surface, const player::Score& score,
          RangeSelection selection, PanelAction& action);

[[nodiscard]] float widest_label(qw::Ui& ui, std::span<const std::string_view> labels, float size, float minimum);

}  // namespace qz::player_kit::display
