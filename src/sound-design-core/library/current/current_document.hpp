#pragma once
// The current sound-design document of a catalog program: the factory
// session library's patch of that row, with every numeric path the patch
// model can run in binary64 switched to binary64, the schema raised to the
// first version that admits each switch, and the program's voice gain. Built
// anew on every call from built-in data, so it has no error result; the two
// factory invariants it relies on stop the program when broken.
// Preparation side (building allocates).

#include <cstdint>
#include <optional>

#include "synth-core/patch/patch.hpp"

namespace qz::sound_design {

struct CurrentDocument {
  // `index` is a catalog row (0 to 39); `quality`, when given, replaces the
  // patch's before the gain is set.
  [[nodiscard]] static synth::Patch build(std::uint8_t index, std::optional<synth::RenderQuality> quality);
  // Binary64 control, signal, parameter and target precision, schema at
  // least 41, and every parameter store widened to binary64.
  [[nodiscard]] static synth::Patch promote_parameters(synth::Patch patch);
  // Binary64 control precision and mappings (macro values and route depths
  // converted), binary64 signal and parameter precision, schema at least 44.
  [[nodiscard]] static synth::Patch promote_mappings(synth::Patch patch);
};

}  // namespace qz::sound_design
