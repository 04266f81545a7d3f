/*
 * Builds one patch that holds a valid node of every kind, runs node_laws::assemble on it or on
 * altered copies, and compares the records or refusal texts with the expected ones. The first test
 * takes the patch as it is and checks order, signal numbering, defaults and banks. The second
 * applies one change per case to a fresh patch and compares the whole message. The last two store
 * values or switch laws on the oscillator and follow them into its record. The node ids run
 * without gaps from 0, so tests index the assembled records directly by id.
 */
#include "synth-core/modular/compile/node_laws.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "synth-core/patch/parameter_catalog.hpp"

namespace qz::synth {
namespace {

using Store = modular::parameters::ParameterValues;

// One valid node of every kind, listed with descending ids (37 down to 0)
// so that the records must be sorted; the banks the bank nodes play.
Patch every_kind() {
  // The position in this list fixes a node's id, and the refusal texts below quote such ids: the
  // mixer at index 16 gets id 21, the comb resonator at index 5 gets 32. Inserting or moving an
  // entry shifts them.
  const NodeKind kinds[] = {
      NodeKind::plain(NodeKindCode::performance),
      NodeKind::oscillator(Waveform::triangle),
      NodeKind::sync_oscillator(Waveform::pulse),
      NodeKind::plain(NodeKindCode::multi_wave_oscillator),
      NodeKind::plain(NodeKindCode::wavefolder),
      NodeKind::comb_resonator(40, CombMode::decay_negative),
      NodeKind::unison(Waveform::saw, 4),
      NodeKind::plain(NodeKindCode::fm_operator),
      NodeKind::additive(8),
      NodeKind::wavetable(WavetableId{4}),
      NodeKind::lfo(LfoShape::triangle),
      NodeKind::plain(NodeKindCode::envelope),
      NodeKind::filter(FilterMode::bandpass),
      NodeKind::plain(NodeKindCode::state_variable_filter),
      NodeKind::ladder_filter(FilterSlope::highpass),
      NodeKind::plain(NodeKindCode::filter_bank),
      NodeKind::plain(NodeKindCode::mixer),
      NodeKind::plain(NodeKindCode::vca),
      NodeKind::math(MathOperation::clamp),
      NodeKind::plain(NodeKindCode::noise),
      NodeKind::colored_noise(12),
      NodeKind::physical_noise(32),
      NodeKind::plain(NodeKindCode::sample_hold),
      NodeKind::sample_hold_bank(3),
      NodeKind::trigger_delay(2),
      NodeKind::slew(CurveLaw::exponential),
      NodeKind::plain(NodeKindCode::step_sequencer),
      NodeKind::plain(NodeKindCode::musical_clock),
      NodeKind::sequential_switch(16),
      NodeKind::control_sequencer(4),
      NodeKind::plain(NodeKindCode::unit_delay),
      NodeKind::plain(NodeKindCode::constant),
      NodeKind::plain(NodeKindCode::output),
      NodeKind::plain(NodeKindCode::contour_envelope),
      NodeKind::function_generator(64, FunctionGeneratorMode::gated),
      NodeKind::spectral_morph(2, SpectrumId{2}, SpectralInterpolation::polar),
      NodeKind::sample_player(SampleId{9}),
      NodeKind::granular(SampleId{1}, 4),
  };
  // Ties the list's length to the catalogue's count, which the first test also uses to mirror
  // indices. It compares lengths only, so a kind listed twice in place of another would still
  // compile.
  static_assert(std::size(kinds) == kNodeKinds);
  Patch p;
  p.schema_version = 46;
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    NodeSpec n;
    // With 38 kinds, index 0 gets id 37 and index 37 gets id 0. The Output at index 32 therefore
    // becomes node 5, which is also stored as the selected output.
    n.id = static_cast<NodeId>(std::size(kinds) - 1 - i);
    n.kind = kinds[i];
    p.nodes.push_back(n);
    if (kinds[i].code == NodeKindCode::output) p.output = n.id;
  }
  // Sample 9 is stored before sample 1, against id order, so a position taken from storage order
  // would differ from the expected one. The sample player uses 9 and the granular node 1; removing
  // the last sample therefore leaves the granular node without its bank.
  for (std::uint32_t id : {9u, 1u}) {
    SampleSpec s;
    s.id = id;
    s.sample_rate = 48000;
    s.root_frequency = 440;
    s.channels = 1;
    s.pcm = {0, 0.5f, -0.5f, 0};
    p.samples.push_back(s);
  }
  // Bank 2 has one frame of two partials, which suits the spectral morph node listed above. The
  // case that pops one partial relies on this match to get its count refusal.
  p.spectra.push_back(SpectrumSpec{2, {{{1, 1, 0}, {2, 0.5f, 0}}}});
  p.wavetables.push_back(WavetableSpec{4, {std::vector<float>(256, 0.0f)}});
  return p;
}

TEST(NodeLaws, EveryKindGetsARecordInIdOrderWithItsSignalsNumbered) {
  const Patch patch = every_kind();
  auto laws = node_laws::assemble(patch);
  ASSERT_TRUE(laws) << message(laws.error());
  ASSERT_EQ(laws->nodes.size(), kNodeKinds);
  // Running sum of the output counts seen so far. If the first two records had 1 and 3 outputs,
  // their first signals would be 0 and 1, and the third record would start at 4.
  std::uint64_t next_signal = 0;
  for (std::size_t i = 0; i < laws->nodes.size(); ++i) {
    const ExecutableNode& record = laws->nodes[i];
    // Undoes the descending storage: record 0 is compared with the last stored node, whose id is
    // 0, and record 37 with the first.
    const NodeSpec& spec = patch.nodes[kNodeKinds - 1 - i];
    EXPECT_EQ(record.id, i);
    EXPECT_EQ(record.kind, spec.kind);
    EXPECT_EQ(record.first_output, next_signal) << spec.kind.variant_name();
    EXPECT_EQ(record.output_count, spec.kind.outputs().size());
    EXPECT_EQ(record.inputs.size(), spec.kind.inputs().size());
    EXPECT_EQ(record.stochastic_identity, record.id);
    // Nothing stored: every descriptor's default, in descriptor order.
    const auto descriptors = spec.kind.parameters();
    ASSERT_EQ(record.parameters.size(), descriptors.size());
    for (std::size_t d = 0; d < descriptors.size(); ++d)
      EXPECT_EQ(Store::value_at(record.parameters, d), ParameterValue::binary32(descriptors[d].default_value));
    // These four kinds name a bank by id when constructed in the list above; the other kinds must
    // leave bank_bound false.
    const bool bank = spec.kind.code == NodeKindCode::wavetable || spec.kind.code == NodeKindCode::spectral_morph ||
                      spec.kind.code == NodeKindCode::sample_player || spec.kind.code == NodeKindCode::granular;
    EXPECT_EQ(record.bank_bound, bank) << spec.kind.variant_name();
    next_signal += record.output_count;
  }
  EXPECT_EQ(laws->signal_count, next_signal);
  EXPECT_EQ(laws->nodes[laws->output_position].kind.code, NodeKindCode::output);
  // Banks by position among their kind sorted by id: sample 1 before 9.
  const auto record_of = [&](NodeKindCode code) {
    // Dereferences the search result unchecked and returns a copy of the record, so the code asked
    // for must be present in the patch.
    return *std::find_if(laws->nodes.begin(), laws->nodes.end(),
                         [&](const ExecutableNode& n) { return n.kind.code == code; });
  };
  // Sorted by id the samples are 1, 9, so the player's sample 9 is at position 1 and the granular
  // node's sample 1 at position 0. In storage order the two numbers would be swapped.
  EXPECT_EQ(record_of(NodeKindCode::sample_player).bank_position, 1u);
  EXPECT_EQ(record_of(NodeKindCode::granular).bank_position, 0u);
}

// Returns a reference into p.nodes to the first node of that kind. Appending to p.nodes can
// invalidate it, and a kind that is not in the patch would dereference the end iterator.
NodeSpec& find(Patch& p, NodeKindCode code) {
  return *std::find_if(p.nodes.begin(), p.nodes.end(), [&](const NodeSpec& n) { return n.kind.code == code; });
}

// Stores the value as binary32. The index tells apart parameters that share a code, such as the
// numbered channel gains, and stays 0 for the others.
void set(NodeSpec& n, ParameterCode code, float v, std::uint8_t index = 0) {
  writes::set_parameter(n.parameters, ParameterTarget{code, index}, ParameterValue::binary32(v));
}

TEST(NodeLaws, RefusesLawsParametersAndBanksWithTheirTexts) {
  // An empty expected text means the changed patch must still be accepted. The other texts must
  // match completely, prefix and node id included.
  const struct {
    std::function<void(Patch&)> change;
    std::string expected;
  } cases[] = {
      {[](Patch& p) { find(p, NodeKindCode::fm_operator).phase_source_law = PhaseSourceLaw::moment20; },
       "invalid modular patch: phase-source reconstruction law does not support this module kind"},
      {[](Patch& p) { find(p, NodeKindCode::wavetable).phase_source_law = PhaseSourceLaw::reconstructed20; },
       "invalid modular patch: phase-source reconstruction law does not support this module kind"},
      {[](Patch& p) { find(p, NodeKindCode::envelope).lfo_phase_law = PhaseLaw::accurate; },
       "invalid modular patch: accurate LFO phase law requires an LFO module"},
      {[](Patch& p) { find(p, NodeKindCode::sync_oscillator).oscillator_phase_law = PhaseLaw::accurate; },
       "invalid modular patch: accurate oscillator phase law requires an ordinary Oscillator module"},
      {[](Patch& p) { find(p, NodeKindCode::sync_oscillator).oscillator_tuning_law = Precision::binary64; },
       "invalid modular patch: binary64 tuning law requires an ordinary Oscillator module"},
      {[](Patch& p) { find(p, NodeKindCode::oscillator).oscillator_tuning_law = Precision::binary64; },
       "invalid modular patch: binary64 oscillator tuning requires the accurate phase law"},
      {[](Patch& p) {
         // Accurate phase is set but the tuning law stays at its default, so binary64 precision
         // lacks one of the laws it needs. The clock mode test below sets all three and is
         // accepted.
         NodeSpec& n = find(p, NodeKindCode::oscillator);
         n.oscillator_precision = Numerics::binary64;
         n.oscillator_phase_law = PhaseLaw::accurate;
       },
       "invalid modular patch: invalid ordinary oscillator clock, tuning or precision combination"},
      {[](Patch& p) { find(p, NodeKindCode::lfo).envelope_law = EnvelopeLaw::accurate; },
       "invalid modular patch: accurate ADSR envelope law requires an Envelope module"},
      {[](Patch& p) { find(p, NodeKindCode::oscillator).sync_filter = SyncFilter::triangle; },
       "invalid modular patch: source-filter law requires a Sync or MultiWave oscillator"},
      {[](Patch& p) {
         set(find(p, NodeKindCode::colored_noise), ParameterCode::low_cutoff, 20000);
         set(find(p, NodeKindCode::colored_noise), ParameterCode::high_cutoff, 20000);
       },
       "invalid modular patch: noise approximation range start must precede end"},
      {[](Patch& p) {
         // Loop mode 1 brings the order check into play, so start 5 after end 4 is refused. The
         // next case stores the same two points without a loop mode and must pass.
         NodeSpec& n = find(p, NodeKindCode::function_generator);
         set(n, ParameterCode::loop_mode, 1);
         set(n, ParameterCode::loop_start, 5);
         set(n, ParameterCode::loop_end, 4);
       },
       "invalid modular patch: function loop start must not follow its end"},
      {[](Patch& p) {
         // Shows that the order of the loop points matters only while looping is on: 5 and 4 are
         // accepted here because loop_mode keeps its default.
         NodeSpec& n = find(p, NodeKindCode::function_generator);
         set(n, ParameterCode::loop_start, 5);
         set(n, ParameterCode::loop_end, 4);
       },
       ""},
      {[](Patch& p) { set(find(p, NodeKindCode::mixer), ParameterCode::cutoff, 1000); },
       "invalid modular patch: unsupported parameter ParameterKey { node: 21, parameter: Cutoff }"},
      {[](Patch& p) { set(find(p, NodeKindCode::sequential_switch), ParameterCode::channel_gain, 1, 16); },
       "invalid modular patch: unsupported parameter ParameterKey { node: 9, parameter: ChannelGain(16) }"},
      {[](Patch& p) { set(find(p, NodeKindCode::function_generator), ParameterCode::loop_mode, 1.5f); },
       "invalid parameter ParameterKey { node: 3, parameter: LoopMode }: 1.5"},
      {[](Patch& p) {
         set(find(p, NodeKindCode::sample_player), ParameterCode::sample_start, 0.5f);
         set(find(p, NodeKindCode::sample_player), ParameterCode::sample_end, 0.5f);
       },
       "invalid modular patch: sample start must precede sample end"},
      {[](Patch& p) { p.samples.pop_back(); }, "invalid modular patch: missing sample bank 1"},
      {[](Patch& p) { p.spectra.clear(); }, "invalid modular patch: missing spectral bank 2"},
      {[](Patch& p) { p.spectra[0].frames[0].pop_back(); },
       "invalid modular patch: spectral partial count does not match bank 2"},
      {[](Patch& p) { p.wavetables[0].id = 5; }, "invalid modular patch: missing wavetable bank 4"},
      {[](Patch& p) { p.output = 999; }, "invalid modular patch: missing node 999"},
      {[](Patch& p) { p.output = find(p, NodeKindCode::lfo).id; },
       "invalid modular patch: exactly one selected Output node is required"},
      {[](Patch& p) {
         // Id 100 lies outside 0 to 37, so the duplicate identity refusal can't come first. The
         // selected output still names node 5, which leaves the second Output node as the only
         // reason to refuse.
         NodeSpec second;
         second.id = 100;
         second.kind = NodeKind::plain(NodeKindCode::output);
         p.nodes.push_back(second);
       },
       "invalid modular patch: exactly one selected Output node is required"},
      {[](Patch& p) { p.nodes.push_back(p.nodes.front()); }, "invalid modular patch: duplicate node identity"},
      {[](Patch& p) { find(p, NodeKindCode::comb_resonator).kind.minimum_frequency_hz = 1001; },
       "invalid modular patch: comb node 32: comb construction minimum must be in 20..=1000 Hz"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // A new patch per case keeps one change from leaking into the next, so the refusal can be put
    // down to that case alone.
    Patch p = every_kind();
    cases[i].change(p);
    auto laws = node_laws::assemble(p);
    // Success is turned into an empty string, so one comparison catches both a missing refusal and
    // an unexpected one. The streamed index identifies the failing row.
    EXPECT_EQ(laws ? std::string() : message(laws.error()), cases[i].expected) << i;
  }
}

TEST(NodeLaws, StoredValuesClockModesAndFlagsReachTheRecord) {
  Patch p = every_kind();
  // Refers into p, which gains no nodes in this test, so later writes through osc are seen by each
  // new assembly of p.
  NodeSpec& osc = find(p, NodeKindCode::oscillator);
  osc.oscillator_phase_law = PhaseLaw::accurate;
  // Differs from the node's own id, 36, so the check can tell a stored identity from the fallback
  // to the id.
  osc.stochastic_identity = 77;
  const ParameterDescriptor* level = parameter_catalog::descriptor_for(osc.kind, ParameterCode::level, 0);
  ASSERT_NE(level, nullptr);
  set(osc, ParameterCode::level, level->maximum);  // the maximum itself passes
  find(p, NodeKindCode::multi_wave_oscillator).sync_filter = SyncFilter::cubic;
  // Assembles the patch afresh on each call and must be given one that is accepted, since it takes
  // the value without looking for an error.
  const auto clock_of = [](const Patch& patch, NodeId id) {
    const NodeLaws laws = node_laws::assemble(patch).value();
    return laws.nodes[id].clock_mode;
  };
  auto laws = node_laws::assemble(p);
  ASSERT_TRUE(laws) << message(laws.error());
  const ExecutableNode& record = laws->nodes[osc.id];
  EXPECT_EQ(record.clock_mode, OscillatorClockMode::accurate_phase);
  EXPECT_EQ(record.stochastic_identity, 77u);
  const auto position = parameter_catalog::position_of(osc.kind, ParameterCode::level, 0).value();
  EXPECT_EQ(Store::value_at(record.parameters, position), ParameterValue::binary32(level->maximum));
  EXPECT_TRUE(laws->nodes[find(p, NodeKindCode::multi_wave_oscillator).id].source_filter);

  // The laws are added in the order they depend on each other: tuning needs the accurate phase set
  // above, and precision needs both. Setting precision before tuning would give the refused
  // combination from the table above.
  osc.oscillator_tuning_law = Precision::binary64;
  EXPECT_EQ(clock_of(p, osc.id), OscillatorClockMode::binary64_tuning);
  osc.oscillator_precision = Numerics::binary64;
  EXPECT_EQ(clock_of(p, osc.id), OscillatorClockMode::binary64_precision);
}

TEST(NodeLaws, TheParameterRowsTakeThePatchTargetPrecision) {
  // 0.1 is not a binary32 number: a binary64 row keeps it exactly, a
  // binary32 row holds its rounding; defaults fill the rest in either.
  Patch p = every_kind();
  NodeSpec& osc = find(p, NodeKindCode::oscillator);
  // Stored as binary64 for both assemblies, so only the target precision decides what the row
  // holds.
  writes::set_parameter(osc.parameters, ParameterTarget{ParameterCode::level, 0}, ParameterValue::binary64(0.1));
  const auto level = parameter_catalog::position_of(osc.kind, ParameterCode::level, 0).value();
  const auto fine = parameter_catalog::position_of(osc.kind, ParameterCode::fine, 0).value();
  const float fine_default = parameter_catalog::descriptor_for(osc.kind, ParameterCode::fine, 0)->default_value;

  p.target_precision = Precision::binary64;
  // The result is kept in a named object because wide_row refers into it and is read again at the
  // end of the test.
  const NodeLaws wide = node_laws::assemble(p).value();
  const Store& wide_row = wide.nodes[osc.id].parameters;
  EXPECT_EQ(wide_row.domain(), Precision::binary64);
  EXPECT_EQ(Store::value_at(wide_row, level), ParameterValue::binary64(0.1));
  // The default is a binary32 number; widening it to binary64 is exact, so equality holds without
  // a tolerance.
  EXPECT_EQ(Store::value_at(wide_row, fine), ParameterValue::binary64(fine_default));

  // Only the target precision changes; the stored 0.1 is now rounded to the nearest binary32
  // number, which is what 0.1f denotes.
  p.target_precision = Precision::legacy_f32;
  const NodeLaws narrow = node_laws::assemble(p).value();
  const Store& narrow_row = narrow.nodes[osc.id].parameters;
  EXPECT_EQ(narrow_row.domain(), Precision::legacy_f32);
  EXPECT_EQ(Store::value_at(narrow_row, level), ParameterValue::binary32(0.1f));
  EXPECT_EQ(narrow_row.size(), wide_row.size());
}

}  // namespace
}  // namespace qz::synth
