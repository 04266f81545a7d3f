/*
 * Turns a library index into a finished patch. Build either returns a factory preset as it is or
 * calls one of the session builders and then puts the catalog name on the result. Those builders
 * share the voice helpers below: they start from a preset, replace or edit nodes by id, add
 * modulations, and end with finish_session_sound, which sets gain, envelope and macros. Patches
 * travel by value or by reference to the caller's own copy, so no state is shared between calls.
 * The helpers rely on fixed node ids and stop with a check when an expected node or cable is
 * absent.
 */
#include "sound-design-core/library/session/session.hpp"

#include <algorithm>
#include <string>

#include "base/check.hpp"

namespace qz::sound_design::library::session {

namespace presets = synth::modular::presets;
using synth::Patch;

synth::Patch SessionLibrary::name_session_sound(Patch patch, LibraryIndex index) {
  const auto i = static_cast<std::size_t>(index);
  // The range is checked before the subtraction, which is unsigned: index 27 minus 28 would wrap
  // to a huge value and read outside the table. Valid examples are felt_tines, 28, giving entry 0,
  // and jet_bloom, 39, giving entry 11.
  QZ_CHECK(i >= kFirstSessionSound && i < kLibrarySounds, "session sound index %zu", i);
  patch.name = std::string(kSessionNames[i - kFirstSessionSound]);
  return patch;
}

synth::Patch SessionLibrary::build(LibraryIndex index) {
  using I = LibraryIndex;
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // new index that has no builder yet.
  switch (index) {
    case I::init: return presets::modular_warm_poly();
    case I::fm_bell: return presets::modular_phase_bell();
    case I::wavetable_pad: return presets::modular_spectrum_pad();
    case I::ladder_bass: return presets::modular_driven_ladder();
    case I::filter_bank: return presets::modular_spectral_voice();
    case I::state_variable: return presets::modular_state_variable_voice();
    case I::additive: return presets::modular_additive_glass();
    case I::additive_contours: return presets::modular_evolving_additive_contours();
    // This preset serves two indices that differ only in the interpolation passed in; the
    // multi-segment preset further down is shared in the same way by its two modes.
    case I::spectral: return presets::spectral_morph(synth::SpectralInterpolation::polar);
    case I::spectral_cartesian: return presets::spectral_morph(synth::SpectralInterpolation::cartesian);
    case I::sample_loop: return presets::modular_stereo_sample_loop();
    case I::grain_cloud: return presets::modular_stereo_grain_cloud();
    case I::unison: return presets::modular_independent_unison();
    case I::mono_lead: return presets::monophonic_stacked_lead();
    case I::function_gated: return presets::multi_segment_motion(synth::FunctionGeneratorMode::gated);
    case I::function_one_shot: return presets::multi_segment_motion(synth::FunctionGeneratorMode::one_shot);
    case I::colored_noise: return presets::modular_colored_noise();
    case I::physical_noise: return presets::modular_physical_hz_noise();
    case I::slew: return presets::slew_sequence();
    case I::sequential_switch: return presets::sequential_pitch_routing();
    case I::control_sequence: return presets::three_row_control_sequence();
    case I::trigger_delay: return presets::delayed_pulse_contours();
    case I::sample_hold_bank: return presets::clocked_control_bank();
    case I::sync_oscillator: return presets::fractional_sync_lead();
    case I::multi_wave: return presets::shared_phase_wave_blend();
    case I::wavefolder: return presets::folded_sine_contours();
    case I::parameter_modulation: return presets::modulated_partial_contours();
    case I::musical_sequence: return presets::project_synced_eight_step_sequence();
    // The builders are named after their two macros, not after the sound, so mallet_tremolo is
    // "Felt Tines". The wrapper replaces the name that the patch inherited from its preset.
    case I::felt_tines: return name_session_sound(keys::mallet_tremolo(), index);
    case I::reed_choir: return name_session_sound(keys::breath_vibrato(), index);
    case I::dub_anchor: return name_session_sound(keys::weight_pluck(), index);
    case I::split_rail: return name_session_sound(keys::fold_movement(), index);
    case I::silk_portamento: return name_session_sound(keys::silk_vibrato(), index);
    case I::sync_flare: return name_session_sound(keys::flare_bright_edge(), index);
    case I::night_ferry: return name_session_sound(textures::night_ferry(), index);
    case I::halo_strings: return name_session_sound(textures::halo_strings(), index);
    case I::glass_steps: return name_session_sound(textures::glass_steps(), index);
    case I::skip_circuit: return name_session_sound(textures::skip_circuit(), index);
    case I::rain_chimes: return name_session_sound(textures::rain_chimes(), index);
    case I::jet_bloom: return name_session_sound(textures::jet_bloom(), index);
  }
  // Reached only by a value cast from outside the enumerators, since each case above returns.
  QZ_UNREACHABLE("library index");
}

namespace voice {

// Other parameters, such as the pulse width, are not written here; a builder adds them with
// factory_node once the node is in the patch.
synth::NodeSpec oscillator_node(synth::NodeId id, synth::Waveform waveform, float coarse, float fine, float level) {
  synth::NodeSpec node;
  node.id = id;
  node.kind = synth::NodeKind::oscillator(waveform);
  return std::move(node)
      .with_parameter(synth::ParameterCode::coarse, 0, coarse)
      .with_parameter(synth::ParameterCode::fine, 0, fine)
      .with_parameter(synth::ParameterCode::level, 0, level);
}

synth::NodeSpec lfo_node(synth::NodeId id, float rate, float level) {
  synth::NodeSpec node;
  node.id = id;
  node.kind = synth::NodeKind::lfo(synth::LfoShape::sine);
  return std::move(node)
      .with_parameter(synth::ParameterCode::rate, 0, rate)
      .with_parameter(synth::ParameterCode::level, 0, level);
}

void factory_node(Patch& patch, synth::NodeId id, std::initializer_list<presets::Value> values) {
  const auto it =
      std::find_if(patch.nodes.begin(), patch.nodes.end(), [&](const synth::NodeSpec& n) { return n.id == id; });
  // Stops on a wrong id before the iterator is dereferenced, so a preset that changes its
  // numbering is noticed at build time.
  QZ_CHECK(it != patch.nodes.end(), "factory node");
  presets::set_values(*it, values);
}

// Assumes that node 4 is the filter and node 5 its envelope. The envelope order is attack, decay,
// sustain, release. The array reference rejects more than four values at compile time, but a
// shorter braced list would compile and fill the rest with zeros.
void filter_envelope(Patch& patch, float cutoff, float resonance, float depth, const float (&envelope)[4]) {
  factory_node(patch, 4, {{"cutoff", cutoff}, {"resonance", resonance}});
  factory_node(patch, 5,
               {{"attack", envelope[0]}, {"decay", envelope[1]}, {"sustain", envelope[2]}, {"release", envelope[3]}});
  const auto it = std::find_if(patch.cables.begin(), patch.cables.end(),
                               [](const synth::Cable& c) { return c.from.node == 5 && c.to.node == 4; });
  QZ_CHECK(it != patch.cables.end(), "filter envelope");
  // Changes just the scale of the existing cable; its ports stay as the preset wired them, and no
  // second cable is added.
  it->scale = synth::MappingScalar::binary32(depth);
}

void add_modulation(Patch& patch, synth::NodeId source, synth::NodeId target, std::string_view parameter, float scale) {
  // Appends without looking for an earlier entry, so two calls for the same source and parameter
  // leave two modulations in the patch. Neither node id is looked up here.
  patch.modulations.push_back(presets::modulation(source, 0, target, parameter, scale));
}

namespace {
// Copies the name and every route into the MacroSpec, so the descriptor and its span need to live
// only for the duration of the call. Builders can therefore pass braced temporaries.
synth::MacroSpec session_macro(std::uint32_t id, const MacroDescriptor& descriptor) {
  synth::MacroSpec m;
  m.id = id;
  m.name = std::string(descriptor.name);
  m.value = synth::MappingScalar::binary32(0.0f);
  for (const presets::Route& r : descriptor.routes) {
    m.routes.push_back(synth::MacroRoute{synth::ParameterKey{r.node, presets::target(r.parameter)},
                                         synth::MappingScalar::binary32(r.depth)});
  }
  return m;
}
}  // namespace

// The envelope set here belongs to the voice and is separate from the one in node 5: for
// dub_anchor the voice decays in 395, the filter envelope in 166. Fields of the voice other than
// gain and envelope keep the preset's values.
Patch finish_session_sound(Patch patch, float gain, synth::AdsrConfig envelope, const MacroDescriptor& first,
                           const MacroDescriptor& second) {
  patch.voice.gain = gain;
  patch.voice.envelope = envelope;
  // Assigns the whole list, so macros that came with the preset are dropped. Ids follow argument
  // order: first is 0, second is 1.
  patch.macros = {session_macro(0, first), session_macro(1, second)};
  return patch;
}

}  // namespace voice

}  // namespace qz::sound_design::library::session
