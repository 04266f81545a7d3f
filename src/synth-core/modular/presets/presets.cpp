/*
 * Builds factory patches, generated sound assets and the small helpers that other preset builders
 * share. Most patches start from modular_warm_poly, then replace, add or remove nodes by id and
 * rewrite cables and macros to match. Node ids tie a patch together: cables, macro routes and the
 * output field all refer to them as plain numbers, so a renumbered node needs its references
 * changed too. Parameter names are resolved while a patch is built, and an unknown one stops the
 * program.
 */
#include "synth-core/modular/presets/presets.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/check.hpp"

namespace qz::synth::modular::presets {

// ---- building helpers ----

ParameterTarget target(std::string_view parameter) {
  auto found = ParameterTarget::from_name(parameter);
  // A string_view need not end in a null character, so its length is passed along with the
  // pointer.
  QZ_CHECK(found.has_value(), "factory parameter %.*s", static_cast<int>(parameter.size()), parameter.data());
  return *found;
}

// Writes on top of what the node already holds, so it can also add values to a finished node, as
// three_row_control_sequence does with one stage mode.
void set_values(NodeSpec& node, std::initializer_list<Value> values) {
  for (const Value& v : values) {
    writes::set_parameter(node.parameters, target(v.parameter), ParameterValue::binary32(v.value));
  }
}

// Parameters that are not listed are not written here, which leaves them as a new NodeSpec has
// them.
NodeSpec node(NodeId id, NodeKind kind, std::initializer_list<Value> values) {
  NodeSpec n;
  n.id = id;
  n.kind = kind;
  set_values(n, values);
  return n;
}

// The source comes first, then the destination, each as node and port: cable(5, 0, 4, 1, 30.0f)
// runs from node 5 port 0 to node 4 port 1 with scale 30. Nothing here checks that the nodes
// exist; ids must match the patch that takes the cable.
Cable cable(NodeId from, std::uint8_t from_port, NodeId to, std::uint8_t to_port, float scale, float offset) {
  return Cable{Endpoint{from, from_port}, Endpoint{to, to_port}, MappingScalar::binary32(scale),
               MappingScalar::binary32(offset)};
}

// Unlike a cable, this ends at a named parameter of a node instead of an input port, and its
// offset is fixed at zero.
ParameterModulation modulation(NodeId from, std::uint8_t from_port, NodeId node, std::string_view parameter,
                               float scale) {
  return ParameterModulation{Endpoint{from, from_port}, ParameterKey{node, target(parameter)},
                             MappingScalar::binary32(scale), MappingScalar::binary32(0.0f)};
}

// One macro can drive several parameters, each route with its own depth. An empty route list is
// allowed; modular_additive_glass starts that way and adds its routes in a loop.
MacroSpec macro(std::uint32_t id, std::string_view name, float value, std::initializer_list<Route> routes) {
  MacroSpec m;
  m.id = id;
  m.name = std::string(name);
  m.value = MappingScalar::binary32(value);
  for (const Route& r : routes) {
    m.routes.push_back(MacroRoute{ParameterKey{r.node, target(r.parameter)}, MappingScalar::binary32(r.depth)});
  }
  return m;
}

// The reference points into the patch's node vector, so adding or removing nodes can invalidate
// it. Use it to change part of a node: modular_physical_hz_noise swaps the kind and leaves the
// parameters as they were.
NodeSpec& node_with_id(Patch& patch, NodeId id) {
  const auto it = std::find_if(patch.nodes.begin(), patch.nodes.end(), [&](const NodeSpec& n) { return n.id == id; });
  QZ_CHECK(it != patch.nodes.end(), "factory node %u", static_cast<unsigned>(id));
  return *it;
}

// Replaces a node with the same id at its present position in the list, or appends when there is
// none. Nothing of the old node's parameters is merged in. Cables and macros are left alone, so
// those that name this id now apply to the new node.
void put_node(Patch& patch, NodeSpec replacement) {
  const auto it =
      std::find_if(patch.nodes.begin(), patch.nodes.end(), [&](const NodeSpec& n) { return n.id == replacement.id; });
  if (it != patch.nodes.end()) {
    *it = std::move(replacement);
  } else {
    patch.nodes.push_back(std::move(replacement));
  }
}

// Only the node goes; an id that is not there changes nothing. Cables and macro routes that name
// the node remain, so callers rewrite them, as modular_spectrum_pad does after removing node 5.
void remove_node(Patch& patch, NodeId id) {
  std::erase_if(patch.nodes, [&](const NodeSpec& n) { return n.id == id; });
}

// ---- generated assets ----

WavetableSpec wavetable_bank() {
  // Each frame sums the first 1, 8 or 32 terms of the sawtooth series sin(kx)/k, so the bank goes
  // from a pure sine to an ever brighter saw.
  constexpr int kHarmonics[3] = {1, 8, 32};
  constexpr std::size_t kFrameSize = 2048;
  WavetableSpec bank;
  bank.id = 1;
  for (const int harmonics : kHarmonics) {
    std::vector<float> frame(kFrameSize);
    for (std::size_t i = 0; i < kFrameSize; ++i) {
      // 0x1p-11 is 1/2048, tied to kFrameSize: sample 512 lies at a quarter turn, and sample 2047
      // stops one step short of a full turn, so a repeated frame has no doubled point. Changing
      // the frame size means changing this factor too.
      const double d = static_cast<double>(i) * 6.283185307179586 * 0x1p-11;
      double s = 0;
      for (int k = 1; k <= harmonics; ++k) s += std::sin(d * k) / k;
      // These partial sums stay below about 1.86, so halving them keeps each frame within -1 to 1.
      frame[i] = static_cast<float>(s) * 0.5f;
    }
    bank.frames.push_back(std::move(frame));
  }
  return bank;
}

// Every partial is computed from the frame number f and the harmonic number n alone, so each call
// gives the same five frames of 32 partials.
SpectrumSpec spectrum_bank() {
  constexpr int kFrames = 5;
  constexpr int kPartials = 32;
  SpectrumSpec bank;
  bank.id = 1;
  for (int f = 0; f < kFrames; ++f) {
    std::vector<SpectralPartial> frame;
    const float ff = static_cast<float>(f);
    for (int n = 1; n <= kPartials; ++n) {
      const int a = n - 1;
      const float nf = static_cast<float>(n);
      // The negative sign falls on every third partial and shifts by one with each frame: n = 1,
      // 4, 7 in frame 0, but n = 3, 6, 9 in frame 1.
      const float s = (a + f) % 3 == 0 ? -0.3f : 0.3f;
      SpectralPartial p;
      // Frame 0 is exactly harmonic. Later frames stretch upwards, more so for high partials: in
      // frame 4, partial 32 has ratio (0.00028*32+1)*32, about 32.29.
      p.ratio = ((ff * 0.00007f) * nf + 1.0f) * nf;
      // The frame factor grows from 0.4 to 1.0, so the first partial's level has magnitude 0.12 in
      // frame 0 and 0.3 in frame 4.
      p.level = ((ff * 0.15f + 0.4f) * s) / std::pow(nf, 1.4f);
      // The frame term runs from -0.14 to 0.14 and is zero in frame 2, where all phases are
      // therefore zero. The largest value is 6*0.14=0.84, in frame 4.
      p.phase = static_cast<float>(a % 7) * ((ff - 2.0f) * 0.07f);
      frame.push_back(p);
    }
    bank.frames.push_back(std::move(frame));
  }
  return bank;
}

SampleSpec synthetic_sample_asset() {
  // At 48000 frames per second this is half a second of sound.
  constexpr std::size_t kFrames = 24000;
  SampleSpec sample;
  sample.id = 1;
  sample.sample_rate = 48000;
  sample.root_frequency = 220.0f;
  sample.channels = 2;
  sample.edge = SampleEdge::clamp;
  sample.reduction = SampleReduction::ordered_f64;
  sample.pcm.reserve(kFrames * 2);
  for (std::size_t i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    // The factor is 2*pi*220, so the main tone matches root_frequency; change both together. Half
    // a second holds 110 whole cycles of it.
    const double a = t * 1382.300767579509;
    // Two swells per second, so the clip holds exactly one: gain 1.0 at the start, 0.4 at a
    // quarter second, and back towards 1.0 at the end.
    const double swell = std::cos(t * 12.566370614359172) * 0.3 + 0.7;
    // The amplitudes add up to at most 0.31 here and 0.26 on the right, well inside full scale.
    const double left = (std::sin(a * 3.01) * 0.06 + std::sin(a) * 0.25) * swell;
    const double right = (std::sin(a * 4.03) * 0.05 + std::sin(a + 0.31) * 0.21) * swell;
    // Samples are interleaved, left first: frame i sits at positions 2i and 2i+1, in line with the
    // two channels declared above.
    sample.pcm.push_back(static_cast<float>(left));
    sample.pcm.push_back(static_cast<float>(right));
  }
  return sample;
}

// ---- the warm poly and the builders of this file ----

namespace {

// The warm poly's two oscillators into the mixer, the filter and the
// output: the first cables of several sequencer patches.
std::vector<Cable> warm_poly_cables() {
  // The ids are those that modular_warm_poly gives its nodes. The envelope, node 5, reaches the
  // filter's input 1 at scale 30.
  return {cable(1, 0, 3, 0), cable(2, 0, 3, 1), cable(3, 0, 4, 0), cable(5, 0, 4, 1, 30.0f), cable(4, 0, 6, 0)};
}

// Takes for granted that node 4 is a filter with a cutoff; patches that give id 4 to something
// else need their own macro 0.
MacroSpec brightness() { return macro(0, "Brightness", 0.0f, {{4, "cutoff", 8000.0f}}); }

}  // namespace

// The base of the other patches, here and in the sibling builders. They rely on its ids: 1 and 2
// are the saws, 3 the mixer, 4 the filter, 5 the envelope and 6 the output. Renumbering here would
// silently redirect their put_node, remove_node and cable calls.
Patch modular_warm_poly() {
  Patch p;
  p.schema_version = 27;
  p.control_precision = ControlPrecision::precise;
  p.name = "Modular warm poly";
  p.nodes.push_back(node(1, NodeKind::oscillator(Waveform::saw), {{"fine", -7.0f}, {"level", 0.5f}}));
  p.nodes.push_back(node(2, NodeKind::oscillator(Waveform::saw), {{"fine", 7.0f}, {"level", 0.5f}}));
  p.nodes.push_back(node(3, NodeKind::plain(NodeKindCode::mixer)));
  p.nodes.push_back(node(4, NodeKind::filter(FilterMode::lowpass), {{"key_tracking", 0.5f}}));
  p.nodes.push_back(node(5, NodeKind::plain(NodeKindCode::envelope), {{"decay", 350.0f}, {"sustain", 0.3f}}));
  p.nodes.push_back(node(6, NodeKind::plain(NodeKindCode::output)));
  p.cables = warm_poly_cables();
  p.output = 6;
  p.voice = VoiceConfig{AdsrConfig{5.0f, 150.0f, 0.7f, 250.0f}, 1.0f, 0.5f};
  p.quality = RenderQuality::x1;
  p.macros.push_back(brightness());
  return p;
}

Patch modular_phase_bell() {
  Patch p = modular_warm_poly();
  p.name = "Modular phase bell";
  p.voice = VoiceConfig{AdsrConfig{2.0f, 1200.0f, 0.04f, 900.0f}, 1.0f, 0.5f};
  p.quality = RenderQuality::x4;
  // The ids are given out afresh below, with node 4 now an envelope, so the inherited cables and
  // the cutoff macro no longer fit and are both replaced.
  p.nodes.clear();
  p.nodes.push_back(node(1, NodeKind::plain(NodeKindCode::fm_operator), {{"phase_mod_depth", 2.3f}}));
  p.nodes.push_back(node(2, NodeKind::plain(NodeKindCode::fm_operator), {{"ratio", 2.0f}, {"level", 0.9f}}));
  p.nodes.push_back(node(3, NodeKind::plain(NodeKindCode::vca)));
  p.nodes.push_back(
      node(4, NodeKind::plain(NodeKindCode::envelope), {{"attack", 2.0f}, {"decay", 600.0f}, {"sustain", 0.05f}}));
  p.nodes.push_back(node(5, NodeKind::plain(NodeKindCode::fm_operator), {{"ratio", 3.5f}, {"level", 0.5f}}));
  p.nodes.push_back(node(6, NodeKind::plain(NodeKindCode::output)));
  p.nodes.push_back(node(7, NodeKind::plain(NodeKindCode::unit_delay)));
  // Operator 5 modulates operator 2, whose output passes the envelope-controlled VCA into input 3
  // of operator 1, the one that is heard. Operator 1 also feeds that same input through the unit
  // delay at scale 0.1; the delay keeps this feedback loop from being a cycle without delay.
  p.cables = {cable(2, 0, 3, 0), cable(4, 0, 3, 1),       cable(3, 0, 1, 3), cable(5, 0, 2, 3),
              cable(1, 0, 7, 0), cable(7, 0, 1, 3, 0.1f), cable(1, 0, 6, 0)};
  p.output = 6;
  p.macros = {macro(0, "Metal", 0.0f, {{1, "phase_mod_depth", 3.0f}})};
  return p;
}

Patch modular_spectrum_pad() {
  Patch p = modular_warm_poly();
  p.name = "Modular spectrum pad";
  p.voice = VoiceConfig{AdsrConfig{300.0f, 1000.0f, 0.8f, 1500.0f}, 1.0f, 0.5f};
  p.quality = RenderQuality::x4;
  // Both oscillators refer to wavetable 1, which is the id wavetable_bank sets; the bank joins the
  // patch further down.
  put_node(p, node(1, NodeKind::wavetable(WavetableId{1}), {{"fine", -8.0f}, {"level", 0.5f}, {"position", 0.2f}}));
  put_node(p, node(2, NodeKind::wavetable(WavetableId{1}), {{"fine", 8.0f}, {"level", 0.5f}, {"position", 0.2f}}));
  // Id 4 turns from filter into LFO. The new cables send the mixer straight to the output and the
  // LFO to input 4 of both oscillators.
  put_node(p, node(4, NodeKind::lfo(LfoShape::sine), {{"level", 0.2f}, {"rate", 0.15f}}));
  remove_node(p, 5);
  p.cables = {cable(1, 0, 3, 0), cable(2, 0, 3, 1), cable(4, 0, 1, 4), cable(4, 0, 2, 4), cable(3, 0, 6, 0)};
  p.macros = {macro(0, "Spectrum", 0.0f, {{1, "position", 0.6f}, {2, "position", 0.6f}})};
  p.wavetables = {wavetable_bank()};
  return p;
}

Patch modular_additive_glass() {
  Patch p = modular_warm_poly();
  p.name = "Modular additive glass";
  p.quality = RenderQuality::x2;
  // Must equal the id of the output node in the shorter node list below.
  p.output = 2;
  NodeSpec source = node(1, NodeKind::additive(32), {{"retrigger", 1.0f}});
  MacroSpec spectrum = macro(0, "Spectrum", 0.0f, {});
  for (std::uint8_t n = 1; n <= 32; ++n) {
    const float nf = static_cast<float>(n);
    // Harmonics count from 1, while the parameter families are indexed from 0. The ratios are
    // stretched: n = 1 gives about 1.0004 and n = 32 gives sqrt(1.7168)*32, about 41.9. Levels
    // fall from 0.4, and the phases repeat every five partials, from 0 to 0.28.
    const std::uint8_t i = static_cast<std::uint8_t>(n - 1);
    const auto set = [&](ParameterTarget t, float v) {
      writes::set_parameter(source.parameters, t, ParameterValue::binary32(v));
    };
    set(ParameterTarget::partial_ratio(i), std::sqrt((nf * 0.0007f) * nf + 1.0f) * nf);
    set(ParameterTarget::partial_level(i), 0.4f / std::pow(nf, 1.4f));
    set(ParameterTarget::partial_phase(i), static_cast<float>(i % 5) * 0.07f);
    // The first partial gets no route, so the macro changes the overtones against a steady
    // fundamental. Depth falls from 0.15 at n = 2 to about 0.009 at n = 32.
    if (n >= 2) {
      spectrum.routes.push_back(
          MacroRoute{ParameterKey{1, ParameterTarget::partial_level(i)}, MappingScalar::binary32(0.3f / nf)});
    }
  }
  // The source is moved only now, after the loop has written its parameters through the captured
  // reference.
  p.nodes = {std::move(source), node(2, NodeKind::plain(NodeKindCode::output))};
  p.cables = {cable(1, 0, 2, 0)};
  p.macros = {std::move(spectrum)};
  return p;
}

Patch modular_independent_unison() {
  Patch p = modular_warm_poly();
  p.name = "Modular independent unison";
  p.quality = RenderQuality::x2;
  p.output = 2;
  NodeSpec source =
      node(1, NodeKind::unison(Waveform::saw, 8),
           {{"retrigger", 1.0f}, {"unison_detune", 12.0f}, {"unison_spread", 0.5f}, {"unison_phase_spread", 0.8f}});
  constexpr float kFines[3] = {-1.0f, 0.0f, 1.0f};
  constexpr float kLevels[4] = {0.7f, 0.8f, 0.9f, 1.0f};
  // Fine values repeat every three voices and levels every four, so no two of the eight voices
  // share the same pair: voice 0 has -1 and 0.7, voice 4 has 0 and 0.7.
  for (std::uint8_t i = 0; i < 8; ++i) {
    writes::set_parameter(source.parameters, ParameterTarget::unison_fine(i), ParameterValue::binary32(kFines[i % 3]));
  }
  for (std::uint8_t i = 0; i < 8; ++i) {
    writes::set_parameter(source.parameters, ParameterTarget::unison_level(i),
                          ParameterValue::binary32(kLevels[i % 4]));
  }
  p.nodes = {std::move(source), node(2, NodeKind::plain(NodeKindCode::output))};
  // Two cables, because the unison source's ports 0 and 1 each go to their own output input.
  p.cables = {cable(1, 0, 2, 0), cable(1, 1, 2, 1)};
  p.macros = {macro(0, "Width", 0.0f, {{1, "unison_detune", 30.0f}, {1, "unison_spread", 0.4f}})};
  return p;
}

// The sound is that of modular_independent_unison, so changes there carry over; only the name and
// the play mode differ.
Patch monophonic_stacked_lead() {
  Patch p = modular_independent_unison();
  p.name = "Monophonic stacked lead";
  p.play_mode.monophonic = MonoConfig{NotePriority::last, true, LegatoVelocity::keep_initial,
                                      GlideApplication::overlap_only, Glide::linear(24.0f, 48.0f)};
  return p;
}

Patch modular_colored_noise() {
  Patch p = modular_warm_poly();
  p.name = "Modular colored noise";
  p.voice = VoiceConfig{AdsrConfig{0.5f, 1.0f, 1.0f, 5.0f}, 0.0f, 0.125f};
  p.quality = RenderQuality::x1;
  p.output = 2;
  // The new list drops the other warm poly nodes, so output, cables and macros are all reset to
  // fit. modular_physical_hz_noise looks up the noise source by id 1.
  p.nodes = {node(1, NodeKind::colored_noise(17), {{"level", 0.03f}, {"retrigger", 1.0f}, {"slope", -6.0f}}),
             node(2, NodeKind::plain(NodeKindCode::output))};
  p.cables = {cable(1, 0, 2, 0)};
  // Unlike the other macros built here, this one starts away from zero.
  p.macros = {macro(0, "Color", 0.24914168f, {{1, "slope", 12.0f}})};
  return p;
}

Patch slew_sequence() {
  Patch p = modular_warm_poly();
  p.name = "Modular Exponential slew sequence";
  p.nodes.push_back(node(
      7, NodeKind::plain(NodeKindCode::step_sequencer),
      {{"rate", 3.0f}, {"length", 4.0f}, {"step01", 0.0f}, {"step02", 7.0f}, {"step03", 12.0f}, {"step04", -5.0f}}));
  p.nodes.push_back(node(8, NodeKind::slew(CurveLaw::exponential),
                         {{"retrigger", 1.0f}, {"rise_time", 120.0f}, {"fall_time", 250.0f}}));
  // The sequencer reaches the oscillators only through the slew node, which feeds input 1 of both.
  // The warm poly's own cables stay in place.
  p.cables.push_back(cable(7, 0, 8, 0));
  p.cables.push_back(cable(8, 0, 1, 1));
  p.cables.push_back(cable(8, 0, 2, 1));
  p.macros = {brightness(), macro(1, "Rise", 0.0f, {{8, "rise_time", 120.0f}})};
  return p;
}

Patch sequential_pitch_routing() {
  Patch p = modular_warm_poly();
  p.name = "Sequential pitch routing";
  p.nodes.push_back(node(7, NodeKind::plain(NodeKindCode::step_sequencer),
                         {{"rate", 8.0f},
                          {"step01", 0.0f},
                          {"step02", 7.0f},
                          {"step03", 12.0f},
                          {"step04", 3.0f},
                          {"step05", 10.0f},
                          {"step06", 7.0f},
                          {"step07", 14.0f},
                          {"step08", 12.0f}}));
  p.nodes.push_back(node(8, NodeKind::sequential_switch(8)));
  // No rate is given for this row or the next; both take port 1 of sequencer 7 at their input 0
  // instead.
  p.nodes.push_back(node(9, NodeKind::plain(NodeKindCode::step_sequencer),
                         {{"step01", -12.0f},
                          {"step02", -5.0f},
                          {"step03", 0.0f},
                          {"step04", 7.0f},
                          {"step05", 3.0f},
                          {"step06", 10.0f},
                          {"step07", 7.0f},
                          {"step08", 0.0f}}));
  // This row is the first one raised by 12 at every step, such as 7 to 19 and 14 to 26.
  p.nodes.push_back(node(10, NodeKind::plain(NodeKindCode::step_sequencer),
                         {{"step01", 12.0f},
                          {"step02", 19.0f},
                          {"step03", 24.0f},
                          {"step04", 15.0f},
                          {"step05", 22.0f},
                          {"step06", 19.0f},
                          {"step07", 26.0f},
                          {"step08", 24.0f}}));
  p.nodes.push_back(node(11, NodeKind::sequential_switch(3)));
  p.nodes.push_back(node(12, NodeKind::plain(NodeKindCode::performance)));
  // Port 1 of sequencer 7 drives switch 8 and the other two rows. Port 3 of switch 8 in turn
  // drives switch 11, which takes the three rows at inputs 4, 5 and 6 and sends its output to both
  // oscillators.
  for (const Cable& c : {cable(7, 1, 8, 0), cable(12, 2, 8, 1), cable(7, 1, 9, 0), cable(7, 1, 10, 0),
                         cable(8, 3, 11, 0), cable(12, 2, 11, 1), cable(7, 0, 11, 4), cable(9, 0, 11, 5),
                         cable(10, 0, 11, 6), cable(11, 0, 1, 1), cable(11, 0, 2, 1)}) {
    p.cables.push_back(c);
  }
  p.macros = {brightness(), macro(1, "Route depth", 0.0f, {{11, "gain", 1.0f}})};
  return p;
}

Patch three_row_control_sequence() {
  Patch p = modular_warm_poly();
  p.name = "Three-row control sequence";
  NodeSpec sequencer = node(7, NodeKind::control_sequencer(8), {{"rate", 8.0f}});
  constexpr float kRow1[8] = {0, 7, 12, 3, 10, 7, 14, 12};
  constexpr float kRow2[8] = {-12, 0, 12, -6, 7, 0, 14, -5};
  constexpr float kRow3[8] = {0.8f, 0.5f, 1.0f, 0.4f, 0.7f, 0.6f, 1.0f, 0.5f};
  constexpr float kTimeScales[8] = {1.0f, 0.5f, 1.0f, 1.5f, 1.0f, 0.5f, 1.0f, 1.5f};
  constexpr float kDuties[8] = {0.5f, 0.25f, 0.75f, 0.5f, 0.5f, 0.25f, 0.75f, 0.5f};
  // The array reference accepts exactly eight values, so a table of another length does not
  // compile. Each call writes one parameter family across all eight stages.
  const auto row = [&](ParameterTarget (*family)(std::uint8_t), const float(&values)[8]) {
    for (std::uint8_t i = 0; i < 8; ++i) {
      writes::set_parameter(sequencer.parameters, family(i), ParameterValue::binary32(values[i]));
    }
  };
  row(&ParameterTarget::stage_value1, kRow1);
  row(&ParameterTarget::stage_value2, kRow2);
  row(&ParameterTarget::stage_value3, kRow3);
  row(&ParameterTarget::stage_time_scale, kTimeScales);
  row(&ParameterTarget::stage_duty, kDuties);
  set_values(sequencer, {{"stage_mode_04", 1.0f}});
  p.nodes.push_back(std::move(sequencer));
  p.nodes.push_back(node(8, NodeKind::plain(NodeKindCode::vca)));
  p.nodes.push_back(node(9, NodeKind::math(MathOperation::multiply)));
  p.nodes.push_back(node(10, NodeKind::plain(NodeKindCode::performance)));
  // The list is assigned, not extended, because the filter must no longer reach the output
  // directly. It now passes VCA 8, whose control is sequencer port 2 multiplied by the envelope.
  // Ports 0 and 1 go to the oscillators and the filter, and port 4 to the envelope's input 0.
  p.cables = {cable(1, 0, 3, 0), cable(2, 0, 3, 1), cable(3, 0, 4, 0), cable(5, 0, 4, 1, 30.0f), cable(7, 0, 1, 1),
              cable(7, 0, 2, 1), cable(7, 1, 4, 1), cable(7, 4, 5, 0), cable(7, 2, 9, 0),        cable(5, 0, 9, 1),
              cable(9, 0, 8, 1), cable(4, 0, 8, 0), cable(8, 0, 6, 0)};
  p.macros = {brightness(), macro(1, "Sequence rate", 0.0f, {{7, "rate", 8.0f}})};
  return p;
}

Patch delayed_pulse_contours() {
  Patch p = modular_warm_poly();
  p.name = "Delayed pulse contours";
  p.nodes.push_back(node(7, NodeKind::trigger_delay(2),
                         {{"coupling", 1.0f},
                          {"trigger_delay_01", 0.0f},
                          {"trigger_delay_02", 40.0f},
                          {"trigger_width_01", 240.0f},
                          {"trigger_width_02", 250.0f},
                          {"trigger_level_02", 0.5f}}));
  p.nodes.push_back(node(8, NodeKind::plain(NodeKindCode::vca)));
  p.nodes.push_back(node(9, NodeKind::math(MathOperation::multiply)));
  p.nodes.push_back(node(10, NodeKind::plain(NodeKindCode::performance)));
  // Port 2 of the trigger delay feeds the envelope's input 0. Port 5 is multiplied by the
  // envelope's output, and the product controls the VCA that now stands between filter and output.
  p.cables = {cable(1, 0, 3, 0), cable(2, 0, 3, 1), cable(3, 0, 4, 0), cable(5, 0, 4, 1, 30.0f), cable(7, 2, 5, 0),
              cable(7, 5, 9, 0), cable(5, 0, 9, 1), cable(9, 0, 8, 1), cable(4, 0, 8, 0),        cable(8, 0, 6, 0)};
  p.macros = {brightness(), macro(1, "Second pulse delay", 0.0f, {{7, "trigger_delay_02", 120.0f}})};
  return p;
}

Patch clocked_control_bank() {
  Patch p = modular_warm_poly();
  p.name = "Clocked control bank";
  p.nodes.push_back(node(7, NodeKind::sample_hold_bank(2),
                         {{"capture_mode_02", 4.0f},
                          {"capture_threshold_01", 0.0f},
                          {"capture_threshold_02", 0.0f},
                          {"capture_gain_01", 2.0f},
                          {"capture_gain_02", 0.5f}}));
  p.nodes.push_back(node(8, NodeKind::lfo(LfoShape::sine), {{"rate", 7.0f}}));
  p.nodes.push_back(node(9, NodeKind::plain(NodeKindCode::noise)));
  p.nodes.push_back(node(10, NodeKind::plain(NodeKindCode::performance)));
  for (const Cable& c :
       {cable(8, 0, 7, 0), cable(9, 0, 7, 3), cable(9, 0, 7, 6), cable(7, 3, 1, 1), cable(7, 7, 4, 1, 24.0f)}) {
    p.cables.push_back(c);
  }
  p.macros = {brightness(), macro(1, "Held pitch depth", 0.0f, {{7, "capture_gain_01", 4.0f}})};
  return p;
}

Patch project_synced_eight_step_sequence() {
  Patch p = modular_warm_poly();
  p.name = "Project-synced eight-step sequence";
  p.nodes.push_back(node(7, NodeKind::plain(NodeKindCode::musical_clock), {{"ratio", 0.25f}}));
  p.nodes.push_back(node(8, NodeKind::sequential_switch(8)));
  p.nodes.push_back(node(9, NodeKind::plain(NodeKindCode::musical_clock), {{"ratio", 2.0f}}));
  p.nodes.push_back(node(10, NodeKind::plain(NodeKindCode::vca)));
  constexpr float kSteps[8] = {0, 7, 12, 3, 10, 7, 14, 12};
  // The constants take ids 11 to 18, in step order; the cable loop at the end counts on this.
  for (std::uint32_t i = 0; i < 8; ++i) {
    p.nodes.push_back(node(11 + i, NodeKind::plain(NodeKindCode::constant), {{"value", kSteps[i]}}));
  }
  // A full replacement, since the filter now goes through VCA 10, controlled by the envelope.
  // Clock 9 feeds the envelope, and clock 7 feeds input 3 of the switch with a scale of 8, equal
  // to the number of steps.
  p.cables = {
      cable(1, 0, 3, 0), cable(2, 0, 3, 1), cable(3, 0, 4, 0), cable(5, 0, 4, 1, 30.0f), cable(7, 0, 8, 3, 8.0f, -0.5f),
      cable(8, 0, 1, 1), cable(8, 0, 2, 1), cable(9, 1, 5, 0), cable(5, 0, 10, 1),       cable(4, 0, 10, 0),
      cable(10, 0, 6, 0)};
  // The step inputs of the switch begin at 4, so node 11 goes to input 4 and node 18 to input 11.
  for (std::uint8_t i = 0; i < 8; ++i) p.cables.push_back(cable(11u + i, 0, 8, static_cast<std::uint8_t>(4 + i)));
  p.macros = {brightness()};
  return p;
}

}  // namespace qz::synth::modular::presets
