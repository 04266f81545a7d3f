#pragma once
// Preset admission: a preset's bytes in, an AdmittedPreset out. The preset
// is read (preset.hpp), its embedded patch compiled into a Program in one
// shared block (its storage reserved from a budget when one is given), its
// embedded effect graph read (or the pass-through graph taken), and both
// are sealed into a SoundDocument with its fingerprint. Nothing survives a
// failure: the program's reference, and with it any reservation, is
// released. Preparation side (compiling allocates); never a render path.

#include <cstdint>
#include <optional>
#include <string>

#include "sound-design-core/library/preset/preset.hpp"
#include "sound-design-core/library/preset/sound_document.hpp"

namespace qz::sound_design {

// Variation when the preset carried "recipe": its text and the "replay"
// text if any.
struct PresetOrigin {
  struct Variation {
    std::string recipe;
    std::optional<std::string> replay;
  };
  std::optional<Variation> variation;
};

struct AdmittedPreset {
  Metadata metadata;
  PresetOrigin origin;
  std::optional<std::string> creation;
  SoundDocument document;
  std::uint32_t version = 0;
};

}  // namespace qz::sound_design
