#pragma once
// The lower panel of the performance area: the playing stage on a recessed
// plate and, below it, a strip of fixed proportion holding either the four
// performance panels side by side (mood dial, gesture pad, phrasing,
// technique) or the role's voice panel: the kit mixer for drums, the sound
// panel for every other role. The role's voice-panel flag (UI memory, kept
// by the menu bar's presets toggle) chooses between them.
//
// In: the pane's UI region, the frame's `PanelContext` and the take being
// edited (`player::Settings`, changed in place). Out: the frame's
// `PanelAction` slot, written only when something happened: code 7 for an
// audition, code 0 after an in-place edit, else what a hosted panel wrote.
// UI thread only; nothing persists between frames but the toolkit's focus
// and drag state and the voice-panel flag.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/window/ui.hpp"
#include "player-core/session/document/document.hpp"
#include "player-kit/panel_action.hpp"
#include "player-kit/surface/panel_context.hpp"

namespace qz::player_kit::mixer {

namespace qw = ::qz::window;

// The strip's share of the region's height and its bounds (points).
inline constexpr float kStripShare = 0.473F;
inline constexpr float kStripMin = 140.0F;
inline constexpr float kStripMax = 235.0F;
// Where the performance panels' columns meet, as shares of the strip width.
inline constexpr std::array<float, 3> kColumnSplits{0.225F, 0.514F, 0.765F};
// The stage's plate stands this far below the region's top and above the strip.
inline constexpr float kStageGap = 8.0F;

// The stage's id text, combined with the panel's UI id.
inline constexpr std::string_view kStageId = "player-contact";

// The audition a hit pad sends.
inline constexpr std::uint16_t kHitLengthMs = 350;
inline constexpr std::uint8_t kHitVelocity = 95;

// Level and pan ranges of a kit channel.
inline constexpr int kDbMin = -60;  // silent
inline constexpr int kDbMax = 12;
inline constexpr int kPanLimit = 100;

struct Areas {
  qw::Rect stage;  // inside the plate
  qw::Rect strip;
};

[[nodiscard]] float strip_height(float region_height);
[[nodiscard]] Areas areas(qw::Rect region);

// One kit channel: the text key of its name and the General MIDI key its
// hit pad plays, in the channel order of the take's kit mix.
struct KitChannel {
  std::string_view name_key;
  std::uint8_t key;
};
inline constexpr std::array<KitChannel, player::kKitChannels> kKitChannels{
    {{"bassDrum", 36}, {"snare", 38}, {"hats", 42}, {"toms", 45}, {"ride", 51}, {"crash", 49}}};

// Where one kit mixer column's controls lie inside the strip.
struct KitColumn {
  qw::Rect pad;
  qw::Rect slot;     // the fader's slot
  qw::Rect readout;  // the level below the slot
  qw::Rect dial;     // the pan dial's area
  float dial_size = 0;
  qw::Rect solo;
  qw::Rect mute;
};
[[nodiscard]] KitColumn kit_column(qw::Rect strip, std::size_t index);

// The level readout: minus sign and infinity below −59 dB, else the signed
// level and "dB" ("+6 dB", "+0 dB", "−12 dB").
[[nodiscard]] std::string level_text(int db);
// A number with an explicit sign (U+2212 for negatives).
[[nodiscard]] std::string signed_text(int value);

// The kit mixer in the strip `strip` of `ui`.
void kit_mixer(qw::Ui& ui, qw::Rect strip, const PanelContext& surface, player::Settings& take, PanelAction& action);

// The lower panel over `region`.
void show(qw::Ui& ui, qw::Rect region, const PanelContext& surface, player::Settings& take, PanelAction& action);

}  // namespace qz::player_kit::mixer
