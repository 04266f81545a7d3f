#pragma once
// The per-frame record the application shell lends to every panel of the
// instrument surface: what the panels show of the session, the audio side
// and the program, copied once per frame so no panel reads another thread.
// UI thread only; it borrows the catalog and the prepared score for the
// frame and owns nothing.

#include <cstdint>
#include <string_view>

#include "ivask-kit/i18n/language.hpp"
#include "platform/window/geometry.hpp"
#include "player-core/parts/score.hpp"
#include "player-core/session/document/document.hpp"
#include "player-kit/view/insert_status.hpp"

namespace qz::player_kit {

// Plug-in mode, the only mode the surface distinguishes (standalone is 0).
inline constexpr std::uint8_t kStandaloneMode = 0;
inline constexpr std::uint8_t kPluginMode = 1;

// The accent a surface has until the shell lends it the program's.
inline constexpr window::Color32 kDefaultAccent = window::Color32::opaque(0xB1, 0xA2, 0xFD);

struct PanelContext {
  // The host's tempo, present when above 0 (never in the standalone program).
  bool host_tempo_known = false;
  float host_tempo = 0.0F;  // BPM
  // The opening request: its tempo, role and styles.
  player::ChartRequest request = player::ChartRequest::program();
  std::uint8_t fixed_byte = 2;  // always 2; the panels that read it give it its use
  std::string_view display_name = "Quen Zarvo";
  std::string_view model_mark =
      "QZ\xE2\x80\x93"
      "01";  // UTF-8
  window::Color32 accent = kDefaultAccent;
  // The engine state label: a text key (the insert's, the state's status
  // key, else what the session and the output are doing).
  std::string_view status_key;
  ivask::TextCatalog catalog{};          // the player's catalog of the frame
  const player::Score* score = nullptr;  // the prepared score, when there is one
  double play_position = 0.0;            // beats, within the loop
  const InsertStatus* insert = nullptr;  // the frame's insert status, when there is one
  float output_peak = 0.0F;
  bool playing = false;
  bool busy = false;  // a preparation or a file job is running
  std::uint8_t mode = kStandaloneMode;
  bool follow = false;
  bool output_failed = false;
  bool dark = true;

  [[nodiscard]] std::uint8_t role() const noexcept { return player::role_code(request.role); }
  [[nodiscard]] bool plugin_mode() const noexcept { return mode == kPluginMode; }
  [[nodiscard]] bool following_host() const noexcept { return follow && host_tempo_known; }
  [[nodiscard]] std::string_view text(std::string_view key) const { return catalog.text(key); }
};

}  // namespace qz::player_kit
