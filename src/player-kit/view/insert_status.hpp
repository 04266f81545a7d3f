#pragma once
// The hosted insert's status of one frame, as the player view reports it to
// the panels, the menus and the status strip. Plain data, copied per frame.

#include <cstdint>
#include <string>

namespace qz::player_kit {

struct InsertStatus {
  bool discovery_running = false;
  std::uint8_t relink = 0;   // non-zero: a saved plug-in waits to be located
  std::string label;         // a status key, empty for none
  std::string relink_name;   // the saved plug-in to locate, while `relink` is set
  std::string loaded_name;   // the loaded plug-in's name; empty when none is loaded
  std::string loaded_label;  // its active preset, when it has one
  bool loaded = false;
  bool bypassed = false;
};

}  // namespace qz::player_kit
