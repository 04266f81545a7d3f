/*
 * Packs typed requests into the fixed payload and unpacks them again. Each writer starts from a
 * zeroed payload, so unused bytes stay equal and two actions compare by content. Writers and
 * readers must agree on the offsets, because the code is not checked when a payload is read.
 */
#include "player-kit/panel_action.hpp"

namespace qz::player_kit {
namespace {

void put16(std::array<std::uint8_t, kPanelActionPayloadBytes>& p, std::size_t at, std::uint16_t v) noexcept {
  p[at] = static_cast<std::uint8_t>(v & 0xFFU);
  p[at + 1] = static_cast<std::uint8_t>(v >> 8U);
}

std::uint16_t get16(const std::array<std::uint8_t, kPanelActionPayloadBytes>& p, std::size_t at) noexcept {
  return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8U));
}

}  // namespace

PanelAction PanelAction::with_byte(ActionCode code, std::uint8_t value) noexcept {
  PanelAction action = plain(code);
  action.payload[0] = value;
  return action;
}

PanelAction PanelAction::audition(const sync::AuditionCommand& command) noexcept {
  PanelAction action = plain(ActionCode::Audition);
  put16(action.payload, 0, command.length_ms);
  action.payload[2] = command.key;
  action.payload[3] = command.string;
  action.payload[4] = command.velocity;
  action.payload[5] = command.spare;
  return action;
}

// Presence takes a whole 16-bit field: a present range 14 to 16 is stored as 1, 0, 14, 0, 16, 0.
PanelAction PanelAction::select_range(const BeatRange& range) noexcept {
  PanelAction action = plain(ActionCode::SelectRange);
  put16(action.payload, 0, range.present ? 1 : 0);
  put16(action.payload, 2, range.first);
  put16(action.payload, 4, range.end);
  return action;
}

sync::AuditionCommand PanelAction::audition_command() const noexcept {
  return {get16(payload, 0), payload[2], payload[3], payload[4], payload[5]};
}

// Any nonzero presence field counts as present.
BeatRange PanelAction::beat_range() const noexcept {
  return {get16(payload, 0) != 0, get16(payload, 2), get16(payload, 4)};
}

}  // namespace qz::player_kit
