#pragma once
// What a frame of the player's interface asks of the rest of the program: a
// one-byte code and up to 15 payload bytes, copied by value. Panels and
// menus write it; the application shell applies it once per frame.
//
// Payload layouts (16-bit fields little-endian): one byte at 0 for the style,
// take, language and plug-in sub-code; the audition command in bytes 0 to 5;
// the beat range as presence, first beat and end beat in bytes 0 to 5.

#include <array>
#include <cstddef>
#include <cstdint>

#include "sync-core/channel/spsc/audition_command.hpp"

namespace qz::player_kit {

enum class ActionCode : std::uint8_t {
  Edited = 0,
  SetStyle = 1,
  NewPerformance = 2,
  Undo = 3,
  Redo = 4,
  ShowGuide = 5,
  Audition = 7,
  SelectRange = 9,
  ApplyChart = 10,
  NewTake = 11,
  CommitGain = 12,
  StartStop = 13,
  Stop = 14,
  ResetTake = 15,
  SelectTake = 16,
  CopyTake = 17,
  SetLanguage = 18,
  ToggleFinish = 19,
  OpenFile = 20,
  SaveFile = 21,
  ExportWav = 22,
  ExportMidi = 23,
  Reconnect = 24,
  OutputSound = 25,
  PluginCommand = 26,
  ToggleFollow = 27,
  None = 28,
};

inline constexpr std::size_t kPanelActionPayloadBytes = 15;
// Style index meaning "no fixed style: the style follows the mood".
inline constexpr std::uint8_t kNoStyleIndex = 54;

// The beat range of code 9; no range means the whole phrase.
struct BeatRange {
  bool present = false;
  std::uint16_t first = 0;
  std::uint16_t end = 0;  // exclusive

  friend bool operator==(const BeatRange&, const BeatRange&) = default;
};

struct PanelAction {
  ActionCode code = ActionCode::None;
  std::array<std::uint8_t, kPanelActionPayloadBytes> payload{};

  static constexpr PanelAction none() noexcept { return {}; }
  static constexpr PanelAction plain(ActionCode code) noexcept { return {code, {}}; }
  // Codes 1, 16, 18 and 26.
  static PanelAction with_byte(ActionCode code, std::uint8_t value) noexcept;
  static PanelAction audition(const sync::AuditionCommand& command) noexcept;
  static PanelAction select_range(const BeatRange& range) noexcept;

  bool is_none() const noexcept { return code == ActionCode::None; }
  std::uint8_t byte() const noexcept { return payload[0]; }
  sync::AuditionCommand audition_command() const noexcept;
  BeatRange beat_range() const noexcept;

  friend bool operator==(const PanelAction&, const PanelAction&) = default;
};

static_assert(sizeof(PanelAction) == 16);

}  // namespace qz::player_kit
