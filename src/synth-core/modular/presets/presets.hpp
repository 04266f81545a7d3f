#pragma once
// The factory modular patches: 28 builders, each returning a new Patch.
// Every builder starts from the warm poly and changes it; the order of the
// node, cable, modulation and macro lists is part of each patch (it changes
// the compiled plan). Three builders compute their assets here: the
// three-frame wavetable bank, the five-frame spectrum bank and the stereo
// synthetic sample. Builders work on fixed data, report no errors and keep
// no state: equal calls give equal patches. Preparation side only (they
// allocate).
//
// The small building helpers below are shared with the session library,
// which derives its sounds from these patches.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "synth-core/patch/patch.hpp"

namespace qz::synth::modular::presets {

// ---- building helpers ----

// One authored value by its key name ("fine", "partial_ratio_05").
struct Value {
  std::string_view parameter;
  float value = 0;
};

// One macro route: target node, parameter key name, binary32 depth.
struct Route {
  NodeId node = 0;
  std::string_view parameter;
  float depth = 0;
};

// The target of a key name; an unknown name is a broken factory table.
ParameterTarget target(std::string_view parameter);
// A node with binary32 values written in list order through the parameter
// writer; every law at its default.
NodeSpec node(NodeId id, NodeKind kind, std::initializer_list<Value> values = {});
// Writes each value through the parameter writer (an existing entry is
// replaced in place).
void set_values(NodeSpec& node, std::initializer_list<Value> values);
Cable cable(NodeId from, std::uint8_t from_port, NodeId to, std::uint8_t to_port, float scale = 1.0f,
            float offset = 0.0f);
ParameterModulation modulation(NodeId from, std::uint8_t from_port, NodeId node, std::string_view parameter,
                               float scale);
MacroSpec macro(std::uint32_t id, std::string_view name, float value, std::initializer_list<Route> routes);
// The first node with `id`; a missing node is a broken factory table.
NodeSpec& node_with_id(Patch& patch, NodeId id);
// Replaces the node with the same id in place, or appends it.
void put_node(Patch& patch, NodeSpec node);
void remove_node(Patch& patch, NodeId id);

// ---- generated assets ----

// Bank 1: three frames of 2048 samples, band-limited ramps of 1, 8 and 32
// harmonics at peak 0.5.
WavetableSpec wavetable_bank();
// Bank 1: five frames of 32 partials.
SpectrumSpec spectrum_bank();
// Sample 1: 0.5 s of stereo at 48000 Hz, root 220 Hz.
SampleSpec synthetic_sample_asset();

// ---- the factory patches, by library index ----

Patch modular_warm_poly();                                  // 0
Patch modular_phase_bell();                                 // 1
Patch modular_spectrum_pad();                               // 2
Patch modular_driven_ladder();                              // 3
Patch modular_spectral_voice();                             // 4
Patch modular_state_variable_voice();                       // 5
Patch modular_additive_glass();                             // 6
Patch modular_evolving_additive_contours();                 // 7
Patch spectral_morph(SpectralInterpolation interpolation);  // 8 polar, 9 cartesian
Patch modular_stereo_sample_loop();                         // 10
Patch modular_stereo_grain_cloud();                         // 11
Patch modular_independent_unison();                         // 12
Patch monophonic_stacked_lead();                            // 13
Patch multi_segment_motion(FunctionGeneratorMode mode);     // 14 gated, 15 one_shot
Patch modular_colored_noise();                              // 16
Patch modular_physical_hz_noise();                          // 17
Patch slew_sequence();                                      // 18, exponential slew
Patch sequential_pitch_routing();                           // 19
Patch three_row_control_sequence();                         // 20
Patch delayed_pulse_contours();                             // 21
Patch clocked_control_bank();                               // 22
Patch fractional_sync_lead();                               // 23
Patch shared_phase_wave_blend();                            // 24
Patch folded_sine_contours();                               // 25
Patch modulated_partial_contours();                         // 26
Patch project_synced_eight_step_sequence();                 // 27

// The common base of the two sampled patches: the warm poly with the
// sampled voice, node 1 of `kind` (no values) into output node 2 in stereo,
// and the synthetic sample as the only sample.
Patch synthetic_sample(NodeKind kind);

inline constexpr std::size_t kFactoryPatches = 28;

}  // namespace qz::synth::modular::presets
