// Which voices render their graph node-major (each node over a run of
// frames before the next) and which keep the frame loop: an untimed graph
// in either lane runs node-major, musical clocks included (each epoch reads
// its own transport position) and unit delays (a delay line, or a feedback
// loop stepped epoch by epoch); a delay that reads a delay keeps the frame
// loop. Their output bits are pinned in pinned_output_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "synth-core/instruments/modular/instrument.hpp"
#include "synth-core/modular/presets/presets.hpp"

namespace qz::synth {
namespace {

namespace presets = modular::presets;
using presets::cable;
using presets::modulation;

Patch binary64(Patch patch) {
  patch.control_precision = ControlPrecision::precise;
  patch.signal_precision = Precision::binary64;
  patch.parameter_precision = Precision::binary64;
  patch.target_precision = Precision::binary64;
  patch.schema_version = std::max<std::uint32_t>(patch.schema_version, 44);
  for (NodeSpec& node : patch.nodes) node.parameters.set_precision(Precision::binary64);
  patch.set_mapping_precision(true);
  return patch;
}

ModularInstrument instrument_of(const Patch& patch) {
  auto program = compile::compile_patch(patch, nullptr);
  EXPECT_TRUE(program.has_value());
  return ModularInstrument::build(std::move(*program), 48000.0f, 4);
}

Patch bell_with_delay_chain() {
  Patch p = presets::modular_phase_bell();
  p.nodes.push_back(presets::node(9, NodeKind::plain(NodeKindCode::unit_delay)));
  p.nodes.push_back(presets::node(10, NodeKind::plain(NodeKindCode::unit_delay)));
  p.cables.push_back(cable(1, 0, 9, 0));
  p.cables.push_back(cable(9, 0, 10, 0));
  return p;
}

// `p` with a delay reading a delay after its first node, which keeps the
// frame loop and leaves the output as it was.
Patch with_delay_chain(Patch p) {
  NodeId last = 0;
  for (const NodeSpec& n : p.nodes) last = std::max(last, n.id);
  const NodeId first = p.nodes.front().id;
  p.nodes.push_back(presets::node(last + 1, NodeKind::plain(NodeKindCode::unit_delay)));
  p.nodes.push_back(presets::node(last + 2, NodeKind::plain(NodeKindCode::unit_delay)));
  p.cables.push_back(cable(first, 0, last + 1, 0));
  p.cables.push_back(cable(last + 1, 0, last + 2, 0));
  return p;
}

bool node_major(const ModularInstrument& instrument) {
  const ModularVoices& v = instrument.voices();
  return v.pool() ? v.pool()->voice(0).node_major() : v.mono()->voice().node_major();
}

TEST(NodeMajorVoice, ChosenUnlessADelayReadsADelay) {
  struct Case {
    std::string name;
    std::function<Patch()> build;
    bool wide;
    bool node_major;
  };
  const Case cases[] = {
      {"warm poly", presets::modular_warm_poly, true, true},
      {"warm poly, binary32", presets::modular_warm_poly, false, true},
      {"monophonic lead, binary32", presets::monophonic_stacked_lead, false, true},
      {"oversampled ladder, binary32", presets::modular_driven_ladder, false, true},
      {"bell with a unit delay, binary32", presets::modular_phase_bell, false, true},
      {"bell with a delay read by a delay, binary32", bell_with_delay_chain, false, false},
      {"sequence on musical clocks, binary32", presets::project_synced_eight_step_sequence, false, true},
      {"monophonic lead", presets::monophonic_stacked_lead, true, true},
      {"oversampled ladder", presets::modular_driven_ladder, true, true},
      {"bell with a unit delay", presets::modular_phase_bell, true, true},
      {"bell with a delay read by a delay", bell_with_delay_chain, true, false},
      {"sequence on musical clocks", presets::project_synced_eight_step_sequence, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Patch patch = c.wide ? binary64(c.build()) : c.build();
    EXPECT_EQ(node_major(instrument_of(patch)), c.node_major);
  }
}

// A run renders only the frames that sound: a note released with a short
// envelope ends inside a block, and the frames after it stay untouched; the
// run path, note on and note off allocate nothing.
TEST(NodeMajorVoice, RunsEndWithTheEnvelopeAndAllocateNothing) {
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "binary64" : "binary32");
    Patch patch = presets::modular_warm_poly();
    if (wide) patch = binary64(std::move(patch));
    patch.voice.envelope.attack_ms = 1.0f;
    patch.voice.envelope.release_ms = 2.0f;
    ModularInstrument instrument = instrument_of(patch);
    ASSERT_TRUE(node_major(instrument));
    std::vector<float> left(4096, 0.0f), right(4096, 0.0f);
    base::testing::AllocationScope scope;
    instrument.note(60, 0.0f, 0.8f);
    instrument.render(dsp::StereoBlock{std::span(left).first(512), std::span(right).first(512)});
    instrument.note(60, 0.0f, 0.0f);
    for (std::size_t at = 512; at < left.size(); at += 256) {
      instrument.render(std::span(left).subspan(at, 256), std::span(right).subspan(at, 256));
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(instrument.voices().any_sounding(), 0u);
    // Silent after the release (2 ms and the voice's tail, well inside 4096).
    std::size_t last = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (left[i] != 0.0f || right[i] != 0.0f) last = i;
    }
    EXPECT_GT(last, 512u);
    EXPECT_LT(last, 1024u);
  }
}

// Three operators, the first to the output, and two unit delays wired by
// the case: a delay line between two nodes, a loop through one node, two
// loops through the same nodes, a delay that only modulates, a loop that
// passes the output node. Node-major,
// each gives the bits of the frame loop: the same patch with an unread
// chain of two delays (a delay that reads a delay keeps the frame loop).
TEST(NodeMajorVoice, UnitDelaysInARunGiveTheFrameLoopsBits) {
  struct Case {
    std::string name;
    std::vector<Cable> cables;
    std::vector<ParameterModulation> modulations;
  };
  const Case cases[] = {
      {"delay line", {cable(3, 0, 7, 0), cable(7, 0, 1, 3, 0.5f), cable(3, 0, 2, 3), cable(2, 0, 1, 3)}, {}},
      {"feedback loop", {cable(1, 0, 7, 0), cable(7, 0, 1, 3, 0.4f), cable(3, 0, 2, 3), cable(2, 0, 1, 3)}, {}},
      {"two loops",
       {cable(1, 0, 7, 0), cable(7, 0, 2, 3, 0.6f), cable(2, 0, 8, 0), cable(8, 0, 1, 3, 0.5f), cable(3, 0, 2, 3)},
       {}},
      {"modulating delay", {cable(3, 0, 7, 0), cable(2, 0, 1, 3)}, {modulation(7, 0, 1, "phase_mod_depth", 2.0f)}},
      // The output inside the loop: its right input repeats the left, which
      // the loop feeds.
      {"loop through the output",
       {cable(6, 1, 7, 0), cable(7, 0, 1, 3, 0.4f), cable(3, 0, 2, 3), cable(2, 0, 1, 3)},
       {}},
  };
  const std::size_t blocks[] = {1, 7, 31, 32, 33, 100, 256, 5, 64, 511};
  for (const bool wide : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (wide ? ", binary64" : ", binary32"));
      Patch patch = presets::modular_phase_bell();
      patch.quality = RenderQuality::x2;
      patch.nodes.clear();
      patch.nodes.push_back(presets::node(1, NodeKind::plain(NodeKindCode::fm_operator), {{"phase_mod_depth", 1.5f}}));
      patch.nodes.push_back(presets::node(2, NodeKind::plain(NodeKindCode::fm_operator), {{"ratio", 2.0f}}));
      patch.nodes.push_back(presets::node(3, NodeKind::plain(NodeKindCode::fm_operator), {{"ratio", 3.5f}}));
      patch.nodes.push_back(presets::node(6, NodeKind::plain(NodeKindCode::output)));
      patch.nodes.push_back(presets::node(7, NodeKind::plain(NodeKindCode::unit_delay)));
      patch.nodes.push_back(presets::node(8, NodeKind::plain(NodeKindCode::unit_delay)));
      patch.cables = c.cables;
      patch.cables.push_back(cable(1, 0, 6, 0));
      patch.modulations = c.modulations;
      patch.macros.clear();
      patch.output = 6;
      Patch framed = patch;
      framed.nodes.push_back(presets::node(9, NodeKind::plain(NodeKindCode::unit_delay)));
      framed.nodes.push_back(presets::node(10, NodeKind::plain(NodeKindCode::unit_delay)));
      framed.cables.push_back(cable(1, 0, 9, 0));
      framed.cables.push_back(cable(9, 0, 10, 0));
      if (wide) {
        patch = binary64(std::move(patch));
        framed = binary64(std::move(framed));
      }
      ModularInstrument runs = instrument_of(patch);
      ModularInstrument frames = instrument_of(framed);
      ASSERT_TRUE(node_major(runs));
      ASSERT_FALSE(node_major(frames));
      std::vector<float> out[2][2];
      for (int k = 0; k < 2; ++k) {
        ModularInstrument& instrument = k == 0 ? runs : frames;
        instrument.note(48, 0.0f, 0.8f);
        instrument.note(55, 25.0f, 0.6f);
        for (int pass = 0; pass < 2; ++pass) {
          for (const std::size_t n : blocks) {
            std::vector<float> left(n, 0.0f), right(n, 0.0f);
            instrument.render(dsp::StereoBlock{left, right});
            out[k][0].insert(out[k][0].end(), left.begin(), left.end());
            out[k][1].insert(out[k][1].end(), right.begin(), right.end());
          }
          instrument.note(48, 0.0f, 0.0f);
        }
      }
      const auto bits = [](const std::vector<float>& v) {
        std::vector<std::uint32_t> b;
        for (const float x : v) b.push_back(std::bit_cast<std::uint32_t>(x));
        return b;
      };
      EXPECT_NE(std::count(out[0][0].begin(), out[0][0].end(), 0.0f), static_cast<long>(out[0][0].size()));
      EXPECT_EQ(bits(out[0][0]), bits(out[1][0]));
      EXPECT_EQ(bits(out[0][1]), bits(out[1][1]));
    }
  }
}

// A feedback loop through one FM operator, the voices that play it stepped
// side by side: struck and released at different frames (so that a group's
// voices end their runs and their notes apart, and their controls settle
// at different runs), with a fifth note that steals a voice, the runs give
// the frame loop's bits. The cases vary what the loop holds: a second
// delay and an offset in the feedback, a modulated index (the controls move
// every run), the reconstructed law.
TEST(NodeMajorVoice, OperatorLoopsOfVoiceGroupsGiveTheFrameLoopsBits) {
  struct Case {
    std::string name;
    std::function<void(Patch&)> change;
    int plays = 1;  // how often each part plays its blocks
  };
  const Case cases[] = {
      {"the bell", [](Patch&) {}},
      {"two delays and an offset",
       [](Patch& p) {
         p.nodes.push_back(presets::node(8, NodeKind::plain(NodeKindCode::unit_delay)));
         p.cables.push_back(cable(1, 0, 8, 0, 0.5f, 0.01f));
         p.cables.push_back(cable(8, 0, 1, 3, -0.2f));
       }},
      {"a modulated index", [](Patch& p) { p.modulations = {modulation(4, 0, 1, "phase_mod_depth", 1.5f)}; }},
      {"the reconstructed law",
       [](Patch& p) {
         p.schema_version = std::max<std::uint32_t>(p.schema_version, 32);
         presets::node_with_id(p, 1).phase_source_law = PhaseSourceLaw::reconstructed20;
       }},
  };
  // Frames to render, then the note event (a key, a velocity; 0 releases).
  struct Step {
    std::size_t frames;
    std::uint8_t key;
    float velocity;
  };
  const Step steps[] = {{0, 48, 0.8f},    {37, 55, 0.6f},  {100, 60, 0.7f}, {5, 64, 0.5f},  {300, 67, 0.9f},
                        {61, 48, 0.0f},   {700, 55, 0.0f}, {256, 60, 0.0f}, {33, 64, 0.0f}, {513, 67, 0.0f},
                        {1200, 50, 0.4f}, {400, 50, 0.0f}, {900, 0, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Patch patch = presets::modular_phase_bell();
    patch.voice.envelope.release_ms = 4.0f;
    c.change(patch);
    Patch framed = patch;
    framed.nodes.push_back(presets::node(9, NodeKind::plain(NodeKindCode::unit_delay)));
    framed.nodes.push_back(presets::node(10, NodeKind::plain(NodeKindCode::unit_delay)));
    framed.cables.push_back(cable(1, 0, 9, 0));
    framed.cables.push_back(cable(9, 0, 10, 0));
    ModularInstrument runs = instrument_of(patch);
    ModularInstrument frames = instrument_of(framed);
    ASSERT_TRUE(node_major(runs));
    ASSERT_FALSE(node_major(frames));
    std::vector<std::uint32_t> bits[2];
    for (int k = 0; k < 2; ++k) {
      ModularInstrument& instrument = k == 0 ? runs : frames;
      for (const Step& step : steps) {
        for (std::size_t done = 0; done < step.frames;) {
          const std::size_t n = std::min<std::size_t>(step.frames - done, 128);
          std::vector<float> left(n, 0.0f), right(n, 0.0f);
          instrument.render(dsp::StereoBlock{left, right});
          for (const float x : left) bits[k].push_back(std::bit_cast<std::uint32_t>(x));
          for (const float x : right) bits[k].push_back(std::bit_cast<std::uint32_t>(x));
          done += n;
        }
        if (step.key != 0) instrument.note(step.key, 0.0f, step.velocity);
      }
      EXPECT_EQ(instrument.voices().any_sounding(), 0u);
    }
    EXPECT_NE(std::count(bits[0].begin(), bits[0].end(), 0u), static_cast<long>(bits[0].size()));
    EXPECT_EQ(bits[0], bits[1]);
  }
}

// A run builds each epoch's performance context only until the context
// stands still, then reuses it (a binary32 run keeps it in its rows for the
// runs after it), and its frames' voice gains only until the envelope and
// the gain smoothers stand still: with a tuning offset held by the voice,
// with a gliding monophonic voice (whose pitch moves every epoch) and with
// an envelope that stands still at once at its full sustain, the runs give
// the frame loop's bits, across notes, legato moves and releases, in either
// lane.
TEST(NodeMajorVoice, RunContextsGiveTheFrameLoopsBitsWhilePitchMovesAndRests) {
  struct Case {
    std::string name;
    std::function<void(Patch&)> change;
    int plays = 1;  // how often each part plays its blocks
  };
  const Case cases[] = {
      {"equal temperament", [](Patch&) {}},
      {"fine tuning", [](Patch& p) { p.tuning_controls.fine_cents = 12.5f; }},
      {"gliding mono voice",
       [](Patch& p) {
         p.play_mode.monophonic = MonoConfig{NotePriority::last, true, LegatoVelocity::keep_initial,
                                             GlideApplication::always, Glide::linear(24.0f, 36.0f)};
       }},
      {"full sustain",
       [](Patch& p) {
         p.voice.envelope = AdsrConfig{0.5f, 1.0f, 1.0f, 30.0f};
       }},
      // Each epoch's musical clocks read their own transport, while the
      // other values stand still and while the pitch moves.
      // (Long enough for the sequence to take several steps.)
      {"musical clocks", [](Patch& p) { p = presets::project_synced_eight_step_sequence(); }, 40},
      {"musical clocks, fine tuning",
       [](Patch& p) {
         p = presets::project_synced_eight_step_sequence();
         p.tuning_controls.fine_cents = 12.5f;
       },
       40},
  };
  const std::size_t blocks[] = {1, 31, 32, 33, 256, 7, 500};
  for (const Case& c : cases) {
    for (const bool wide : {true, false}) {
      SCOPED_TRACE(c.name + (wide ? ", binary64" : ", binary32"));
      const auto lane = [&](Patch p) { return wide ? binary64(std::move(p)) : p; };
      Patch patch = presets::modular_phase_bell();
      c.change(patch);
      ModularInstrument runs = instrument_of(lane(patch));
      ModularInstrument frames = instrument_of(lane(with_delay_chain(patch)));
      ASSERT_TRUE(node_major(runs));
      ASSERT_FALSE(node_major(frames));
      std::vector<std::uint32_t> out[2];
      for (int k = 0; k < 2; ++k) {
        ModularInstrument& instrument = k == 0 ? runs : frames;
        const auto play = [&] {
          for (int time = 0; time < c.plays; ++time) {
            for (const std::size_t n : blocks) {
              std::vector<float> left(n, 0.0f), right(n, 0.0f);
              instrument.render(dsp::StereoBlock{left, right});
              for (const float x : left) out[k].push_back(std::bit_cast<std::uint32_t>(x));
              for (const float x : right) out[k].push_back(std::bit_cast<std::uint32_t>(x));
            }
          }
        };
        instrument.note(48, 0.0f, 0.8f);
        play();
        instrument.note(60, -30.0f, 0.7f);  // a second voice, or a legato glide up
        play();
        instrument.note(60, 0.0f, 0.0f);
        instrument.note(48, 0.0f, 0.0f);
        play();
      }
      EXPECT_NE(std::count(out[0].begin(), out[0].end(), 0u), static_cast<long>(out[0].size()));
      EXPECT_EQ(out[0], out[1]);
    }
  }
}

// Musical clocks over runs give the frame loop's bits whatever the
// transport does within a run: stopped, running, or passing the largest
// frame count (the count folds into the beat base).
TEST(NodeMajorVoice, MusicalClocksInARunGiveTheFrameLoopsBitsAsTheTransportMoves) {
  struct Case {
    std::string name;
    TransportClock clock;
    bool sounds;  // (the sequence's clocks gate its notes)
  };
  TransportClock running = TransportClock::make(48000.0f);
  running.frames = 96000;
  running.tempo_bpm = 150.0;
  TransportClock folding = running;
  folding.frames = kLargestFrameCount - 40;
  TransportClock stopped = running;
  stopped.running = false;
  const Case cases[] = {
      {"running", running, true}, {"passing the largest count", folding, true}, {"stopped", stopped, false}};
  const std::size_t blocks[] = {7, 64, 33, 256, 1, 200};
  for (const Case& c : cases) {
    for (const bool wide : {true, false}) {
      SCOPED_TRACE(c.name + (wide ? ", binary64" : ", binary32"));
      const Patch patch = presets::project_synced_eight_step_sequence();
      ModularInstrument runs = instrument_of(wide ? binary64(patch) : patch);
      ModularInstrument frames = instrument_of(wide ? binary64(with_delay_chain(patch)) : with_delay_chain(patch));
      ASSERT_TRUE(node_major(runs));
      ASSERT_FALSE(node_major(frames));
      std::vector<std::uint32_t> out[2];
      for (int k = 0; k < 2; ++k) {
        ModularVoices& voices = (k == 0 ? runs : frames).voices();
        voices.note(48, 0.0f, 0.8f);
        voices.note(55, 0.0f, 0.6f);
        TransportClock clock = c.clock;
        for (int time = 0; time < 4; ++time) {
          for (const std::size_t n : blocks) {
            std::vector<float> left(n, 0.0f), right(n, 0.0f);
            voices.set_transport(clock);
            voices.render(left, right);
            clock.advance(n);
            for (const float x : left) out[k].push_back(std::bit_cast<std::uint32_t>(x));
            for (const float x : right) out[k].push_back(std::bit_cast<std::uint32_t>(x));
          }
        }
      }
      if (c.sounds) {
        EXPECT_NE(std::count(out[0].begin(), out[0].end(), 0u), static_cast<long>(out[0].size()));
      }
      EXPECT_EQ(out[0], out[1]);
    }
  }
}

// An additive source whose modulations move partials' controls, silent
// and sounding ones (ratios, contours, levels, phases), over runs gives
// the frame loop's bits: runs skip the comparison of the controls no
// modulation moves. Partials whose ratios or contours move are silenced by
// the filter envelope's end after a note-off and sound again when the key
// strikes again (the source keeps its phases across notes).
TEST(NodeMajorVoice, ModulatedPartialsInARunGiveTheFrameLoopsBits) {
  struct Case {
    std::string name;
    int partials;
    std::vector<ParameterModulation> modulations;
  };
  const Case cases[] = {
      {"64 partials, silent partials' ratio and contour",
       64,
       {modulation(7, 0, 1, "partial_ratio_05", 0.3f), modulation(5, 0, 1, "partial_level_05", 0.3f),
        modulation(8, 0, 1, "partial_attack_03", 30.0f), modulation(5, 0, 1, "partial_level_03", 0.2f),
        modulation(7, 0, 1, "partial_phase_64", 0.08f)}},
      {"64 partials, a sounding partial's ratio and phase, a silent one's ratio",
       64,
       {modulation(8, 0, 1, "partial_ratio_64", 0.25f), modulation(7, 0, 1, "partial_phase_64", 0.08f),
        modulation(7, 0, 1, "partial_ratio_09", 0.3f)}},
      {"16 partials, levels and phases",
       16,
       {modulation(7, 0, 1, "partial_level_02", 0.2f), modulation(8, 0, 1, "partial_phase_01", 0.1f)}},
      {"16 partials, a silent partial's ratio",
       16,
       {modulation(8, 0, 1, "partial_ratio_07", 0.25f), modulation(5, 0, 1, "partial_level_07", 0.3f),
        modulation(7, 0, 1, "partial_level_01", 0.1f)}},
  };
  // Frames to render, then the note event (key 48, velocity; none at 0).
  const std::pair<std::size_t, float> steps[] = {{700, 0.0f}, {31, 0.0f},  {33, -1.0f}, {40000, 0.0f},
                                                 {500, 0.7f}, {256, 0.0f}, {1500, 0.0f}};
  for (const bool wide : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (wide ? ", binary64" : ", binary32"));
      Patch patch = presets::modulated_partial_contours();
      const std::string top = std::to_string(c.partials);
      presets::put_node(patch, presets::node(1, NodeKind::additive(static_cast<std::uint8_t>(c.partials)),
                                             {{"level", 0.4f},
                                              {"partial_level_01", 0.5f},
                                              {"partial_level_" + top, 0.35f},
                                              {"partial_envelope_amount_" + top, 1.0f},
                                              {"partial_attack_" + top, 40.0f},
                                              {"partial_envelope_amount_03", 1.0f}}));
      patch.modulations = c.modulations;
      patch.modulations.push_back(modulation(7, 0, 4, "cutoff", 600.0f));
      patch.macros.erase(patch.macros.begin() + 1, patch.macros.end());  // (the top partial's colour)
      Patch framed = patch;
      framed.nodes.push_back(presets::node(20, NodeKind::plain(NodeKindCode::unit_delay)));
      framed.nodes.push_back(presets::node(21, NodeKind::plain(NodeKindCode::unit_delay)));
      framed.cables.push_back(cable(1, 0, 20, 0));
      framed.cables.push_back(cable(20, 0, 21, 0));
      if (wide) {
        patch = binary64(std::move(patch));
        framed = binary64(std::move(framed));
      }
      ModularInstrument runs = instrument_of(patch);
      ModularInstrument frames = instrument_of(framed);
      ASSERT_TRUE(node_major(runs));
      ASSERT_FALSE(node_major(frames));
      std::vector<std::uint32_t> bits[2];
      for (int k = 0; k < 2; ++k) {
        ModularInstrument& instrument = k == 0 ? runs : frames;
        instrument.note(48, 0.0f, 0.8f);
        for (const auto& [frames_to_render, velocity] : steps) {
          for (std::size_t done = 0; done < frames_to_render;) {
            const std::size_t n = std::min<std::size_t>(frames_to_render - done, 256);
            std::vector<float> left(n, 0.0f), right(n, 0.0f);
            instrument.render(dsp::StereoBlock{left, right});
            for (const float x : left) bits[k].push_back(std::bit_cast<std::uint32_t>(x));
            done += n;
          }
          if (velocity != 0.0f) instrument.note(48, 0.0f, std::max(velocity, 0.0f));
        }
      }
      EXPECT_NE(std::count(bits[0].begin(), bits[0].end(), 0u), static_cast<long>(bits[0].size()));
      EXPECT_EQ(bits[0], bits[1]);
    }
  }
}

}  // namespace
}  // namespace qz::synth
