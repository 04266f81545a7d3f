#pragma once
// The session library: a library index (the row of the local program
// catalog) in, the factory Patch of that sound out. Indices 0 to 27 are the
// factory modular patches, unchanged; 28 to 39 are the session sounds, each
// derived from one factory patch (keys sounds in keys.cpp, textures in
// textures.cpp) and finished with exactly two macros and its catalog name.
// Nothing is cached: every call builds anew, so equal calls give equal
// patches. Preparation side only (building allocates). Depends on the
// factory patches of synth-core.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>

#include "synth-core/modular/presets/presets.hpp"
#include "synth-core/patch/patch.hpp"

namespace qz::sound_design::library::session {

// The 40 sounds, in catalog order.
enum class LibraryIndex : std::uint8_t {
  init,
  fm_bell,
  wavetable_pad,
  ladder_bass,
  filter_bank,
  state_variable,
  additive,
  additive_contours,
  spectral,
  spectral_cartesian,
  sample_loop,
  grain_cloud,
  unison,
  mono_lead,
  function_gated,
  function_one_shot,
  colored_noise,
  physical_noise,
  slew,
  sequential_switch,
  control_sequence,
  trigger_delay,
  sample_hold_bank,
  sync_oscillator,
  multi_wave,
  wavefolder,
  parameter_modulation,
  musical_sequence,
  felt_tines,
  reed_choir,
  dub_anchor,
  split_rail,
  silk_portamento,
  sync_flare,
  night_ferry,
  halo_strings,
  glass_steps,
  skip_circuit,
  rain_chimes,
  jet_bloom,
};

inline constexpr std::size_t kLibrarySounds = 40;
inline constexpr std::uint8_t kFirstSessionSound = 28;
inline constexpr std::size_t kSessionSounds = 12;

// The session sounds' names, by index minus 28 (the catalog's display
// names).
inline constexpr std::string_view kSessionNames[kSessionSounds] = {
    "Felt Tines",  "Reed Choir",   "Dub Anchor",  "Split Rail",   "Silk Portamento", "Sync Flare",
    "Night Ferry", "Halo Strings", "Glass Steps", "Skip Circuit", "Rain Chimes",     "Jet Bloom",
};

struct SessionLibrary {
  [[nodiscard]] static synth::Patch build(LibraryIndex index);
  // Replaces the name by the session name of `index` (28 to 39).
  [[nodiscard]] static synth::Patch name_session_sound(synth::Patch patch, LibraryIndex index);
};

// A session macro: its name and its constant route table.
struct MacroDescriptor {
  std::string_view name;
  std::span<const synth::modular::presets::Route> routes;
};

namespace voice {
// Kind oscillator with the waveform; coarse, fine and level written in
// this order.
synth::NodeSpec oscillator_node(synth::NodeId id, synth::Waveform waveform, float coarse, float fine, float level);
// Kind lfo, shape sine; rate then level.
synth::NodeSpec lfo_node(synth::NodeId id, float rate, float level);
// Writes each value into the first node with `id` ("factory node" stops
// when there is none).
void factory_node(synth::Patch& patch, synth::NodeId id, std::initializer_list<synth::modular::presets::Value> values);
// Cutoff and resonance into node 4, the four envelope values into node 5,
// and `depth` as the scale of the first cable from node 5 to node 4
// ("filter envelope" stops when there is none).
void filter_envelope(synth::Patch& patch, float cutoff, float resonance, float depth, const float (&envelope)[4]);
// A modulation from (source, port 0) to the parameter, offset 0.
void add_modulation(synth::Patch& patch, synth::NodeId source, synth::NodeId target, std::string_view parameter,
                    float scale);
// Voice gain and envelope, and the two macros (ids 0 and 1, value 0).
[[nodiscard]] synth::Patch finish_session_sound(synth::Patch patch, float gain, synth::AdsrConfig envelope,
                                                const MacroDescriptor& first, const MacroDescriptor& second);
}  // namespace voice

namespace keys {
synth::Patch mallet_tremolo();
synth::Patch breath_vibrato();
synth::Patch weight_pluck();
synth::Patch fold_movement();
synth::Patch silk_vibrato();
synth::Patch flare_bright_edge();
}  // namespace keys

namespace textures {
// One partial of a layer: ratio, level, attack ms, decay ms.
struct LayerRow {
  float ratio = 0;
  float level = 0;
  float attack = 0;
  float decay = 0;
};
// Node 1, a six-partial additive source.
synth::NodeSpec additive_layer(const LayerRow (&rows)[6], float sustain);
synth::Patch night_ferry();
synth::Patch halo_strings();
synth::Patch glass_steps();
synth::Patch skip_circuit();
synth::Patch rain_chimes();
synth::Patch jet_bloom();
}  // namespace textures

}  // namespace qz::sound_design::library::session
