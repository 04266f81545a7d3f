// The six textures of the session library.
#include <algorithm>

#include "sound-design-core/library/session/session.hpp"

namespace qz::sound_design::library::session::textures {

namespace presets = synth::modular::presets;
using presets::Route;
using synth::Patch;
using synth::Waveform;

namespace {

// The two fine depths have opposite signs, so raising the macro pushes nodes 1 and 2 apart,
// widening the gap between their base values of -4 and 5.
constexpr Route kDrift[] = {{4, "rate", 0.27f}, {1, "fine", -6.0f}, {2, "fine", 6.0f}};
// The cutoff route goes to node 5 because Night Ferry has its filter there; the other textures
// keep theirs in node 4.
constexpr Route kHorizon[] = {{5, "cutoff", 3410.0f}, {1, "position", 0.27f}, {2, "level", 0.12f}};
// The number in a partial name counts from 1, so partial_level_06 is the last row of the halo
// layer, with ratio 7.0 and base level 0.048.
constexpr Route kShimmer[] = {{1, "partial_level_06", 0.14f}, {4, "cutoff", 2370.0f}};
constexpr Route kSpread[] = {{7, "level", 0.55f}, {2, "fine", -8.0f}};
constexpr Route kChime[] = {{2, "level", 0.29f}, {4, "cutoff", 1780.0f}};
constexpr Route kRingTime[] = {{5, "decay", 270.0f}, {5, "sustain", 0.22f}};
// The negative depth shortens the decay of node 5 while the rate goes up, so the filter contour
// gets tighter as the steps come faster.
constexpr Route kPace[] = {{7, "rate", 4.0f}, {5, "decay", -40.0f}};
constexpr Route kAccent[] = {{4, "resonance", 0.21f}, {4, "cutoff", 790.0f}, {1, "pulse_width", 0.14f}};
constexpr Route kStrike[] = {{1, "partial_level_05", 0.18f}, {1, "partial_level_06", 0.09f}, {4, "cutoff", 3400.0f}};
constexpr Route kRipple[] = {{7, "rate", 4.0f}, {2, "level", 0.14f}};
constexpr Route kGust[] = {{7, "level", 0.55f}, {7, "rate", 1.4f}, {1, "level", 0.22f}};
constexpr Route kLift[] = {{4, "cutoff", 483.0f}, {2, "level", 0.17f}};

// The ratios lie on or very near whole numbers, so the partials stay close to a harmonic series.
// Small offsets such as 1.996 and 3.006 make them drift slowly against each other.
constexpr LayerRow kHaloLayer[6] = {{1.0f, 0.52f, 42.0f, 1000.0f},    {1.996f, 0.26f, 138.0f, 1440.0f},
                                    {3.006f, 0.14f, 288.0f, 1540.0f}, {4.0f, 0.064f, 197.0f, 1650.0f},
                                    {5.012f, 0.09f, 471.0f, 1220.0f}, {7.0f, 0.048f, 636.0f, 690.0f}};
// Here most ratios fall well between whole numbers, such as 2.71 and 5.46, which gives the
// inharmonic sound of a struck bar or bell.
constexpr LayerRow kRainLayer[6] = {{1.0f, 0.55f, 2.0f, 1490.0f},  {2.71f, 0.25f, 15.0f, 1270.0f},
                                    {4.03f, 0.17f, 4.0f, 730.0f},  {5.46f, 0.11f, 32.0f, 495.0f},
                                    {7.18f, 0.077f, 8.0f, 218.0f}, {9.28f, 0.061f, 43.0f, 390.0f}};

}  // namespace

// The id is fixed at 1, so putting the result into a patch replaces its first oscillator while the
// cables from node 1 stay in use. All six partials share one sustain; the rest comes from their
// rows.
synth::NodeSpec additive_layer(const LayerRow (&rows)[6], float sustain) {
  // The partial count given to the kind must agree with the array size and with the loop below.
  synth::NodeSpec node = presets::node(1, synth::NodeKind::additive(6), {{"level", 0.81f}, {"retrigger", 1.0f}});
  const auto set = [&](synth::ParameterTarget t, float v) {
    synth::writes::set_parameter(node.parameters, t, synth::ParameterValue::binary32(v));
  };
  // Targets are indexed from 0 here, whereas parameter names count from 1: rows[4] sets what the
  // name partial_release_05 refers to. Release is not in the table but derived, for example 1220 *
  // 0.82 = 1000.4.
  for (std::uint8_t i = 0; i < 6; ++i) {
    set(synth::ParameterTarget::partial_ratio(i), rows[i].ratio);
    set(synth::ParameterTarget::partial_level(i), rows[i].level);
    set(synth::ParameterTarget::partial_envelope_amount(i), 1.0f);
    set(synth::ParameterTarget::partial_attack(i), rows[i].attack);
    set(synth::ParameterTarget::partial_decay(i), rows[i].decay);
    set(synth::ParameterTarget::partial_sustain(i), sustain);
    set(synth::ParameterTarget::partial_release(i), rows[i].decay * 0.82f);
  }
  return node;
}

// Does not use filter_envelope, since that helper expects the filter in node 4 and its envelope in
// node 5. In this preset node 4 is the slow modulator, and node 5 becomes the filter.
Patch night_ferry() {
  Patch p = presets::modular_spectrum_pad();
  voice::factory_node(p, 1, {{"fine", -4.0f}, {"level", 0.5f}, {"position", 0.31f}});
  voice::factory_node(p, 2, {{"coarse", 12.0f}, {"fine", 5.0f}, {"level", 0.29f}, {"position", 0.58f}});
  voice::factory_node(p, 4, {{"level", 0.24f}, {"rate", 0.087f}});
  // Must run before the pushes below. It cuts the output of node 3, to make room for the filter,
  // and everything that enters node 2. Run later, it would also delete the new cables from 4 to 2
  // and from 3 to 5.
  std::erase_if(p.cables, [](const synth::Cable& c) { return c.from.node == 3 || c.to.node == 2; });
  // Node 4 already feeds the same port of node 1; the scale of -1 here makes node 2 move in the
  // opposite direction.
  p.cables.push_back(presets::cable(4, 0, 2, 4, -1.0f));
  presets::put_node(p, presets::node(5, synth::NodeKind::filter(synth::FilterMode::lowpass),
                                     {{"cutoff", 1850.0f}, {"resonance", 0.22f}, {"key_tracking", 0.45f}}));
  // Together with the next cable this puts the new filter between nodes 3 and 6, so the path is 3
  // to 5 to 6.
  p.cables.push_back(presets::cable(3, 0, 5, 0));
  p.cables.push_back(presets::cable(5, 0, 6, 0));
  // The same modulator also moves the filter, through input port 1, the port that the envelope
  // cables of the other sounds use.
  p.cables.push_back(presets::cable(4, 0, 5, 1, 22.0f));
  return voice::finish_session_sound(std::move(p), 0.84f, {364.0f, 1720.0f, 0.86f, 2090.0f}, {"Drift", kDrift},
                                     {"Horizon", kHorizon});
}

Patch halo_strings() {
  Patch p = presets::modular_warm_poly();
  p.quality = synth::RenderQuality::x2;
  // Replaces the oscillator in node 1 as a whole, so none of its old parameters remain.
  presets::put_node(p, additive_layer(kHaloLayer, 0.81f));
  presets::put_node(p, voice::oscillator_node(2, Waveform::saw, 0.0f, -6.0f, 0.23f));
  presets::put_node(p, voice::lfo_node(7, 0.33f, 0.45f));
  voice::filter_envelope(p, 1250.0f, 0.13f, 16.0f, {510.0f, 1600.0f, 0.49f, 820.0f});
  voice::add_modulation(p, 7, 2, "fine", 6.0f);
  // The scale of 0.072 stays below the base level of 0.09 that the fifth row of the halo layer
  // sets.
  voice::add_modulation(p, 7, 1, "partial_level_05", 0.072f);
  return voice::finish_session_sound(std::move(p), 0.47f, {162.0f, 900.0f, 0.84f, 1380.0f}, {"Shimmer", kShimmer},
                                     {"Spread", kSpread});
}

Patch glass_steps() {
  Patch p = presets::project_synced_eight_step_sequence();
  presets::put_node(p, voice::oscillator_node(1, Waveform::triangle, 0.0f, 0.0f, 0.73f));
  presets::put_node(p, voice::oscillator_node(2, Waveform::sine, 12.0f, 2.0f, 0.36f));
  // These writes change single values of the eight-step preset. Nodes 12 to 15 and 17 must exist
  // there, or factory_node stops; nodes not named in this function keep their preset values.
  voice::factory_node(p, 12, {{"value", 12.0f}});
  voice::factory_node(p, 13, {{"value", 7.0f}});
  voice::factory_node(p, 14, {{"value", 16.0f}});
  voice::factory_node(p, 15, {{"value", 14.0f}});
  voice::factory_node(p, 17, {{"value", 19.0f}});
  voice::filter_envelope(p, 1470.0f, 0.12f, 21.0f, {2.0f, 117.0f, 0.09f, 64.0f});
  return voice::finish_session_sound(std::move(p), 1.02f, {4.0f, 100.0f, 0.95f, 156.0f}, {"Chime", kChime},
                                     {"Ring time", kRingTime});
}

Patch skip_circuit() {
  Patch p = presets::three_row_control_sequence();
  // Repeats the removal done for the sync lead in keys.cpp, whose helper sits in an unnamed
  // namespace and cannot be called from here.
  std::erase_if(p.nodes, [](const synth::NodeSpec& n) { return n.kind.code == synth::NodeKindCode::performance; });
  presets::put_node(p, voice::oscillator_node(1, Waveform::pulse, -12.0f, 0.0f, 0.46f));
  voice::factory_node(p, 1, {{"pulse_width", 0.26f}});
  presets::put_node(p, voice::oscillator_node(2, Waveform::saw, 0.0f, -2.0f, 0.28f));
  // Fills three value rows of eight stages, then time scale and duty for each stage. The time
  // scales add up to 8, an average of 1 per stage, so changing one without another to balance it
  // shifts that average. Only stage 4 gets an explicit mode; the other stages keep what the preset
  // holds.
  voice::factory_node(p, 7,
                      {{"rate", 6.4f},
                       {"stage_value1_01", 0.0f},
                       {"stage_value1_02", 0.0f},
                       {"stage_value1_03", 7.0f},
                       {"stage_value1_04", 10.0f},
                       {"stage_value1_05", 12.0f},
                       {"stage_value1_06", 7.0f},
                       {"stage_value1_07", 3.0f},
                       {"stage_value1_08", 5.0f},
                       {"stage_value2_01", 0.0f},
                       {"stage_value2_02", 8.0f},
                       {"stage_value2_03", 15.0f},
                       {"stage_value2_04", -5.0f},
                       {"stage_value2_05", 8.0f},
                       {"stage_value2_06", 4.0f},
                       {"stage_value2_07", 9.0f},
                       {"stage_value2_08", -7.0f},
                       {"stage_value3_01", 1.0f},
                       {"stage_value3_02", 0.48f},
                       {"stage_value3_03", 0.82f},
                       {"stage_value3_04", 0.37f},
                       {"stage_value3_05", 0.87f},
                       {"stage_value3_06", 0.48f},
                       {"stage_value3_07", 0.91f},
                       {"stage_value3_08", 0.51f},
                       {"stage_time_scale_01", 1.5f},
                       {"stage_time_scale_02", 0.5f},
                       {"stage_time_scale_03", 1.0f},
                       {"stage_time_scale_04", 0.5f},
                       {"stage_time_scale_05", 1.5f},
                       {"stage_time_scale_06", 0.5f},
                       {"stage_time_scale_07", 1.0f},
                       {"stage_time_scale_08", 1.5f},
                       {"stage_duty_01", 0.5f},
                       {"stage_duty_02", 0.25f},
                       {"stage_duty_03", 0.75f},
                       {"stage_duty_04", 0.5f},
                       {"stage_duty_05", 0.5f},
                       {"stage_duty_06", 0.25f},
                       {"stage_duty_07", 0.75f},
                       {"stage_duty_08", 0.5f},
                       {"stage_mode_04", 1.0f}});
  voice::filter_envelope(p, 426.0f, 0.31f, 23.0f, {1.0f, 118.0f, 0.31f, 60.0f});
  return voice::finish_session_sound(std::move(p), 1.13f, {3.0f, 230.0f, 0.95f, 109.0f}, {"Pace", kPace},
                                     {"Accent", kAccent});
}

Patch rain_chimes() {
  Patch p = presets::modular_warm_poly();
  p.quality = synth::RenderQuality::x2;
  // A sustain of 0 lets every partial die away at its own decay even while the key is held, from
  // 1490 for the lowest down to 218 for the fifth.
  presets::put_node(p, additive_layer(kRainLayer, 0.0f));
  presets::put_node(p, voice::oscillator_node(2, Waveform::sine, 19.0f, 5.0f, 0.11f));
  presets::put_node(p, voice::lfo_node(7, 1.7f, 0.54f));
  voice::filter_envelope(p, 3180.0f, 0.17f, 13.0f, {3.0f, 386.0f, 0.09f, 440.0f});
  // The scale of 0.09 is smaller than the base level of 0.11 given to node 2 above.
  voice::add_modulation(p, 7, 2, "level", 0.09f);
  // The voice envelope has a sustain of 0 as well, so a held note fades out completely, as a
  // struck sound does.
  return voice::finish_session_sound(std::move(p), 1.02f, {2.0f, 1930.0f, 0.0f, 1610.0f}, {"Strike", kStrike},
                                     {"Ripple", kRipple});
}

Patch jet_bloom() {
  Patch p = presets::modular_warm_poly();
  presets::put_node(p, presets::node(1, synth::NodeKind::plain(synth::NodeKindCode::noise), {{"level", 0.52f}}));
  presets::put_node(p, voice::oscillator_node(2, Waveform::saw, -12.0f, 0.0f, 0.23f));
  // The new highpass starts with key tracking only. It must be in place before filter_envelope,
  // which writes cutoff and resonance into whatever node 4 is at that moment; a later put_node
  // would discard them.
  presets::put_node(p,
                    presets::node(4, synth::NodeKind::filter(synth::FilterMode::highpass), {{"key_tracking", 0.28f}}));
  presets::put_node(p, voice::lfo_node(7, 0.42f, 0.32f));
  voice::filter_envelope(p, 293.0f, 0.49f, 46.0f, {1530.0f, 1250.0f, 0.16f, 960.0f});
  // A second cable into port 1 of the filter, next to the one from node 5, so the LFO and the
  // envelope both act on it.
  p.cables.push_back(presets::cable(7, 0, 4, 1, 8.0f));
  // The filter envelope also moves the pitch of the saw, with a scale equal in size to its coarse
  // offset of -12. With an attack of 1530 this is a slow rise that follows the filter.
  voice::add_modulation(p, 5, 2, "coarse", 12.0f);
  return voice::finish_session_sound(std::move(p), 1.83f, {128.0f, 1830.0f, 0.43f, 905.0f}, {"Gust", kGust},
                                     {"Lift", kLift});
}

}  // namespace qz::sound_design::library::session::textures
