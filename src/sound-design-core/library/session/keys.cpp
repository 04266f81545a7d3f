// The six keys sounds of the session library.
#include <algorithm>

#include "sound-design-core/library/session/session.hpp"

namespace qz::sound_design::library::session::keys {

namespace presets = synth::modular::presets;
using presets::Route;
using synth::Patch;
using synth::Waveform;

namespace {

// The stacked lead's monophonic play: legato with a linear glide.
synth::PlayMode stacked_lead_play_mode() { return presets::monophonic_stacked_lead().play_mode; }

// Matches nodes by kind, not by id, so it works whatever id the preset gave them, and a patch
// without such a node comes back unchanged. Only the node list is edited; cables and modulations
// stay as they are.
void remove_performance_nodes(Patch& patch) {
  std::erase_if(patch.nodes, [](const synth::NodeSpec& n) { return n.kind.code == synth::NodeKindCode::performance; });
}

// Each row is node id, parameter name and depth. The ids refer to the layout of the patch that the
// builder below ends up with, so renumbering a node there means changing its table here too.
constexpr Route kMallet[] = {{1, "phase_mod_depth", 2.7f}, {5, "level", 0.22f}};
constexpr Route kTremolo[] = {{8, "level", 0.55f}, {8, "rate", 2.6f}};
constexpr Route kBreath[] = {{4, "cutoff", 1700.0f}, {1, "pulse_width", -0.19f}};
constexpr Route kBreathVibrato[] = {{7, "level", 0.61f}, {7, "rate", 1.2f}};
constexpr Route kWeight[] = {{2, "level", 0.28f}, {1, "level", -0.18f}};
constexpr Route kPluck[] = {{4, "cutoff", 188.0f}, {5, "decay", 266.0f}, {4, "resonance", 0.24f}};
constexpr Route kFold[] = {{7, "drive", 4.8f}, {4, "cutoff", 610.0f}};
constexpr Route kMovement[] = {{8, "rate", 2.4f}, {8, "level", 0.19f}};
constexpr Route kSilk[] = {{4, "cutoff", -680.0f}, {2, "level", -0.12f}};
constexpr Route kSilkVibrato[] = {{7, "level", 0.72f}, {2, "pulse_width", 0.23f}};
constexpr Route kFlare[] = {{1, "follower_ratio", 2.4f}, {5, "decay", 485.0f}};
constexpr Route kBrightEdge[] = {{4, "resonance", 0.29f}, {4, "cutoff", 1340.0f}};

}  // namespace

// Nodes 1, 2, 4 and 5 are edited in place and must exist in the bell preset, because factory_node
// stops on an unknown id. The LFO goes in as node 8, the id that kTremolo routes to.
Patch mallet_tremolo() {
  Patch p = presets::modular_phase_bell();
  voice::factory_node(p, 1, {{"level", 0.76f}, {"phase_mod_depth", 1.35f}});
  voice::factory_node(p, 2, {{"ratio", 2.002f}, {"level", 0.72f}, {"phase_mod_depth", 1.6f}});
  voice::factory_node(p, 4, {{"attack", 2.0f}, {"decay", 195.0f}, {"sustain", 0.023f}, {"release", 85.0f}});
  voice::factory_node(p, 5, {{"ratio", 7.01f}, {"level", 0.22f}});
  presets::put_node(p, voice::lfo_node(8, 4.8f, 0.45f));
  voice::add_modulation(p, 8, 1, "level", 0.12f);
  return voice::finish_session_sound(std::move(p), 0.69f, {3.0f, 1060.0f, 0.13f, 390.0f}, {"Mallet", kMallet},
                                     {"Tremolo", kTremolo});
}

Patch breath_vibrato() {
  Patch p = presets::modular_warm_poly();
  p.quality = synth::RenderQuality::x2;
  presets::put_node(p, voice::oscillator_node(1, Waveform::pulse, 0.0f, -3.0f, 0.43f));
  // Has to follow put_node: that call replaces the whole node, so a pulse width written earlier
  // would be lost, and oscillator_node itself sets only coarse, fine and level.
  voice::factory_node(p, 1, {{"pulse_width", 0.38f}});
  presets::put_node(p, voice::oscillator_node(2, Waveform::triangle, 0.0f, 4.0f, 0.51f));
  presets::put_node(p, voice::lfo_node(7, 4.4f, 0.39f));
  voice::filter_envelope(p, 770.0f, 0.27f, 15.0f, {64.0f, 260.0f, 0.56f, 180.0f});
  // One LFO drives two targets with separate scales: 9 on the fine tuning of node 2 and 0.05 on
  // the pulse width of node 1. The pitch of node 1 is not modulated here.
  voice::add_modulation(p, 7, 2, "fine", 9.0f);
  voice::add_modulation(p, 7, 1, "pulse_width", 0.05f);
  return voice::finish_session_sound(std::move(p), 0.41f, {24.0f, 480.0f, 0.74f, 265.0f}, {"Breath", kBreath},
                                     {"Vibrato", kBreathVibrato});
}

// Render quality is not set here, so the patch keeps that of the ladder preset, while the play
// mode is taken over from the stacked lead.
Patch weight_pluck() {
  Patch p = presets::modular_driven_ladder();
  presets::put_node(p, voice::oscillator_node(1, Waveform::pulse, 0.0f, 0.0f, 0.54f));
  voice::factory_node(p, 1, {{"pulse_width", 0.41f}});
  presets::put_node(p, voice::oscillator_node(2, Waveform::sine, -12.0f, 0.0f, 0.61f));
  voice::filter_envelope(p, 187.0f, 0.32f, 24.0f, {2.0f, 166.0f, 0.14f, 80.0f});
  // filter_envelope writes just cutoff and resonance into node 4, so the drive, compensation and
  // output gain of the ladder are set separately. The names do not overlap, so the two calls do
  // not undo each other.
  voice::factory_node(p, 4, {{"drive", 3.5f}, {"passband_compensation", 0.56f}, {"output_gain", -5.0f}});
  p.play_mode = stacked_lead_play_mode();
  return voice::finish_session_sound(std::move(p), 1.16f, {3.0f, 395.0f, 0.58f, 128.0f}, {"Weight", kWeight},
                                     {"Pluck", kPluck});
}

Patch fold_movement() {
  Patch p = presets::folded_sine_contours();
  p.quality = synth::RenderQuality::x4;
  // The folded preset has no node 2, so put_node appends this one at the end of the node list
  // instead of replacing one in place.
  presets::put_node(p, voice::oscillator_node(2, Waveform::sine, -12.0f, 0.0f, 0.46f));
  voice::factory_node(p, 7, {{"drive", 2.1f}, {"output_gain", 0.45f}, {"threshold", 0.82f}});
  voice::factory_node(p, 8, {{"level", 0.08f}, {"rate", 0.67f}});
  voice::filter_envelope(p, 382.0f, 0.22f, 26.0f, {5.0f, 325.0f, 0.12f, 105.0f});
  // Connects the added sub oscillator to input port 1 of node 3. Without this cable node 2 would
  // be in the patch with no path to the other nodes.
  p.cables.push_back(presets::cable(2, 0, 3, 1));
  return voice::finish_session_sound(std::move(p), 0.88f, {4.0f, 455.0f, 0.48f, 138.0f}, {"Fold", kFold},
                                     {"Movement", kMovement});
}

Patch silk_vibrato() {
  Patch p = presets::modular_warm_poly();
  p.quality = synth::RenderQuality::x2;
  presets::put_node(p, voice::oscillator_node(1, Waveform::triangle, 0.0f, 0.0f, 0.79f));
  presets::put_node(p, voice::oscillator_node(2, Waveform::pulse, 12.0f, -5.0f, 0.17f));
  voice::factory_node(p, 2, {{"pulse_width", 0.23f}});
  presets::put_node(p, voice::lfo_node(7, 5.3f, 0.28f));
  voice::filter_envelope(p, 1460.0f, 0.17f, 12.0f, {101.0f, 242.0f, 0.32f, 100.0f});
  // Both oscillators get the same source and the same scale of 14, so their fine tuning moves
  // together and the offset of -5 between them is kept.
  voice::add_modulation(p, 7, 1, "fine", 14.0f);
  voice::add_modulation(p, 7, 2, "fine", 14.0f);
  p.play_mode = stacked_lead_play_mode();
  return voice::finish_session_sound(std::move(p), 0.425f, {17.0f, 220.0f, 0.78f, 214.0f}, {"Silk", kSilk},
                                     {"Vibrato", kSilkVibrato});
}

Patch flare_bright_edge() {
  Patch p = presets::fractional_sync_lead();
  // Drops the performance nodes that the sync preset brings along; the tests check both that the
  // preset has one and that this sound does not.
  remove_performance_nodes(p);
  presets::put_node(p, voice::oscillator_node(2, Waveform::saw, 0.0f, -6.0f, 0.24f));
  voice::factory_node(p, 1, {{"level", 0.62f}, {"follower_ratio", 1.32f}});
  voice::filter_envelope(p, 1720.0f, 0.29f, 19.0f, {3.0f, 368.0f, 0.21f, 197.0f});
  // Node 5 serves twice: it sweeps the filter through its cable to node 4, and here it also moves
  // the follower ratio of node 1 from its base of 1.32. A change to the envelope times therefore
  // alters both sweeps.
  voice::add_modulation(p, 5, 1, "follower_ratio", 2.7f);
  return voice::finish_session_sound(std::move(p), 0.66f, {4.0f, 343.0f, 0.69f, 235.0f}, {"Flare", kFlare},
                                     {"Bright edge", kBrightEdge});
}

}  // namespace qz::sound_design::library::session::keys
