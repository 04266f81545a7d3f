// Which voices render their graph node-major (each node over a run of
// frames before the next) and which keep the frame loop: a graph whose
// cables all read values made earlier in the same frame runs node-major in
// either lane, musical clocks included (each epoch reads its own transport
// position); a unit delay's feedback or timed inputs keep the frame loop. Their output bits
// are pinned in pinned_output_test.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/testing/allocation_counter.hpp"
#include "synth-core/instruments/modular/instrument.hpp"
#include "synth-core/modular/presets/presets.hpp"

namespace qz::synth {
namespace {

namespace presets = modular::presets;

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

bool node_major(const ModularInstrument& instrument) {
  const ModularVoices& v = instrument.voices();
  return v.pool() ? v.pool()->voice(0).node_major() : v.mono()->voice().node_major();
}

TEST(NodeMajorVoice, ChosenOnlyForFeedForwardGraphs) {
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
      {"bell with a unit delay, binary32", presets::modular_phase_bell, false, false},
      {"sequence on musical clocks, binary32", presets::project_synced_eight_step_sequence, false, true},
      {"monophonic lead", presets::monophonic_stacked_lead, true, true},
      {"oversampled ladder", presets::modular_driven_ladder, true, true},
      {"bell with a unit delay", presets::modular_phase_bell, true, false},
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

}  // namespace
}  // namespace qz::synth
