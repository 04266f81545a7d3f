// The three exports of the VST3 module; everything else stays inside it
// (hidden visibility and the bundle's version script).
#include "player-kit/vst/controller/component.hpp"

extern "C" {

__attribute__((visibility("default"))) void* GetPluginFactory() { return qz::player_kit::vst::make_plugin_factory(); }

__attribute__((visibility("default"))) bool ModuleEntry(void*) { return true; }

__attribute__((visibility("default"))) bool ModuleExit() { return true; }
}
