#pragma once
// The indicator window of the transport strip: what the part does at the
// playhead, by role. Keys: the chord, two hand lamps and the damper; drums:
// sixteen steps of the bar, the beat digit and two level columns; guitar:
// the chord and the grip's diagram; bass: the output level meter. UI thread
// only; reads the frame's `PanelContext` and keeps no state.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/window/ui.hpp"
#include "player-kit/surface/panel_context.hpp"

namespace qz::player_kit::indicators {

namespace qw = ::qz::window;

inline constexpr std::string_view kNoChord = "\xE2\x80\x94";  // an em dash

// The play position as a tick within the loop.
[[nodiscard]] std::uint64_t position_tick(const player::Score& score, double play_position);
// The chord sounding at `tick`, or the em dash.
[[nodiscard]] std::string_view chord_at(const player::Score& score, std::uint64_t tick);
// Whether the damper is held at `tick`: the last pedal-down or release
// event at or before it decides; note entries are passed over.
[[nodiscard]] bool damper_held(const player::Score& score, std::uint64_t tick);
// The first note whose start + tpb/9 is not below `bar_start`.
[[nodiscard]] std::size_t drum_bar_start(const player::Score& score, std::uint64_t bar_start);
// The largest velocity per sixteenth of the 4-beat bar holding `tick`.
[[nodiscard]] std::array<std::uint8_t, 16> drum_steps(const player::Score& score, std::uint64_t tick);
// Segments j of a level column lit for an output level.
[[nodiscard]] bool level_segment_lit(float level, int j);

void show(qw::Ui& ui, qw::Rect rect, const PanelContext& surface);

}  // namespace qz::player_kit::indicators
