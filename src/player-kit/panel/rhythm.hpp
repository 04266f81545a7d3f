#pragma once
// The rhythm view, the display's default drawing: light paper with the
// chord lane, a beat scale, the selection, the playhead and the part as
// rhythm notation (heads, stems and flags for keys and bass, drum heads and
// cymbal crosses, strum arrows, accents); and the note-detail toggle that
// switches the display to the note view. UI thread only; the toggle's flag
// lives in temporary UI memory.

#include <cstdint>
#include <string_view>

#include "platform/window/ui.hpp"
#include "player-kit/edit_state/player_state.hpp"
#include "player-kit/surface/panel_context.hpp"

namespace qz::player_kit::rhythm {

namespace qw = ::qz::window;

struct Window {
  const player::Score* score = nullptr;
  qw::Rect area;
  std::uint64_t t0 = 0;
  std::uint64_t t1 = 1;
  std::uint64_t playhead = 0;
  RangeSelection selection;
};

// One chord of the keys notation (a group of notes drawn as one glyph).
struct KeysChord {
  std::uint64_t start = 0;
  std::uint64_t longest = 0;
  float head_x = 0;
  qw::Color32 ink;
  std::uint8_t lowest = 127;
  std::uint8_t highest = 0;
  bool loud = false;  // a note of velocity 104 or more
};

// Where the keys notation places heads: by key over the window's range.
struct KeysLayout {
  float q2 = 1;
  float step = 0;
  float u = 0;  // the baseline of the lowest key
  float bottom = 0;
  float lane_bottom = 0;
  float right = 0;
  std::uint64_t tpb = 1;
  std::uint8_t lo = 0;
};

void draw_keys_chord(const qw::Painter& painter, const KeysLayout& layout, const KeysChord& chord, float stem_x,
                     float stem_top, bool flag);

// The toggle's id under the panel's region: ("note-detail", display name).
[[nodiscard]] qw::Id note_detail_id(const qw::Ui& ui, std::string_view display_name);
void store_note_detail(qw::Context& ctx, qw::Id id, bool current);
// Draws the toggle at the right end of the header row; returns the rest of the
// row. Its tooltip leaves `keep_clear` (the chords panel) in sight.
qw::Rect note_detail_toggle(qw::Ui& ui, qw::Rect header, qw::Rect keep_clear, const PanelContext& surface);

[[nodiscard]] float x_at(const Window& w, std::uint64_t tick);
[[nodiscard]] std::size_t notes_before_window(const Window& w);
[[nodiscard]] std::size_t notes_before_end(const Window& w);

// Cymbals of the drum map (drawn as crosses above the staff).
[[nodiscard]] bool is_cymbal(std::uint8_t key);

void show_view(const qw::Painter& painter, const Window& window, const PanelContext& surface);

}  // namespace qz::player_kit::rhythm
