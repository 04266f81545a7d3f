/*
 * Checks the state tally of a patch node and the scaling of a whole tally. Table cases build a
 * NodeSpec through the node helper, let tally_state add to a prefilled ProgramSizeTally, and
 * compare every counter with the few increments the case lists. A separate test scales a tally by
 * a voice count and covers zero and overflow. The expected amounts are literal numbers, so a
 * change to what a kind keeps as state has to be made here too.
 */
#include "synth-core/patch/tally.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "synth-core/patch/node_spec.hpp"

namespace qz::synth {
namespace {

// A kind's code with its count; `change` sets the laws.
NodeSpec node(NodeKindCode code, std::uint8_t count = 0, std::function<void(NodeSpec&)> change = {}) {
  NodeSpec n;
  n.kind = NodeKind::plain(code);
  // The count is stored after plain has built the kind, and change runs last, so a case can still
  // override anything set before it.
  n.kind.count = count;
  if (change) change(n);
  return n;
}

// Only the counters a case names may change, by exactly the amounts named.
TEST(NodeStateTally, EachKindAddsItsOwnCounters) {
  using Counters = std::map<std::size_t, std::uint64_t>;
  // The map keys are counter indices and the values are increments. Counts show up in the amounts:
  // colored_noise with 32 adds 33 to counter 18, and physical_noise with 32 adds 65. The sync
  // filter matters as well: triangle leaves sync_oscillator at 18, and cubic takes it to 34.
  const struct {
    NodeSpec spec;
    Counters added;
  } cases[] = {
      {node(NodeKindCode::output), {}},
      {node(NodeKindCode::mixer), {}},
      {node(NodeKindCode::oscillator), {}},
      {node(NodeKindCode::oscillator, 0,
            [](NodeSpec& n) {
              // Both laws are set in the same case, so the 2 on counter 1 is their joint amount;
              // the plain oscillator above adds nothing.
              n.oscillator_phase_law = PhaseLaw::accurate;
              n.oscillator_tuning_law = Precision::binary64;
            }),
       {{1, 2}}},
      {node(NodeKindCode::sync_oscillator), {{1, 18}}},
      {node(NodeKindCode::sync_oscillator, 0, [](NodeSpec& n) { n.sync_filter = SyncFilter::triangle; }), {{1, 18}}},
      {node(NodeKindCode::sync_oscillator, 0, [](NodeSpec& n) { n.sync_filter = SyncFilter::cubic; }), {{1, 34}}},
      {node(NodeKindCode::multi_wave_oscillator, 0, [](NodeSpec& n) { n.sync_filter = SyncFilter::cubic; }),
       {{1, 121}}},
      {node(NodeKindCode::multi_wave_oscillator), {{1, 57}}},
      {node(NodeKindCode::wavefolder), {{1, 16}}},
      {node(NodeKindCode::comb_resonator), {{1, 32}}},
      {node(NodeKindCode::unison, 5), {{16, 5}}},
      {node(NodeKindCode::fm_operator), {{6, 1}}},
      {node(NodeKindCode::fm_operator, 0, [](NodeSpec& n) { n.phase_source_law = PhaseSourceLaw::reconstructed20; }),
       {{6, 32}, {1, 3878}}},
      {node(NodeKindCode::additive, 9), {{11, 9}, {12, 9}}},
      {node(NodeKindCode::wavetable), {{7, 1}}},
      {node(NodeKindCode::wavetable, 0, [](NodeSpec& n) { n.phase_source_law = PhaseSourceLaw::moment20; }),
       {{8, 1}, {9, 16385}, {10, 81921}}},
      {node(NodeKindCode::lfo, 0, [](NodeSpec& n) { n.lfo_phase_law = PhaseLaw::accurate; }), {{1, 1}}},
      {node(NodeKindCode::envelope), {{12, 1}}},
      {node(NodeKindCode::envelope, 0, [](NodeSpec& n) { n.envelope_law = EnvelopeLaw::accurate; }), {{12, 1}, {1, 1}}},
      {node(NodeKindCode::filter), {{4, 1}}},
      {node(NodeKindCode::state_variable_filter), {{4, 1}, {1, 8}}},
      {node(NodeKindCode::ladder_filter), {{5, 1}}},
      {node(NodeKindCode::filter_bank), {{4, 28}}},
      {node(NodeKindCode::noise), {{18, 1}}},
      {node(NodeKindCode::colored_noise, 32), {{18, 33}}},
      {node(NodeKindCode::physical_noise, 32), {{18, 65}}},
      {node(NodeKindCode::sample_hold_bank, 3), {{1, 22}}},
      {node(NodeKindCode::trigger_delay, 2), {{1, 42}}},
      {node(NodeKindCode::slew), {{17, 1}}},
      {node(NodeKindCode::musical_clock), {{1, 8}}},
      {node(NodeKindCode::sequential_switch, 6), {{1, 6}}},
      {node(NodeKindCode::control_sequencer, 4), {{1, 48}}},
      {node(NodeKindCode::unit_delay), {{1, 1}}},
      {node(NodeKindCode::contour_envelope), {{12, 1}}},
      {node(NodeKindCode::function_generator, 7), {{12, 7}}},
      {node(NodeKindCode::spectral_morph, 3), {{11, 3}, {12, 3}, {13, 3}}},
      {node(NodeKindCode::sample_player), {{14, 2}}},
      {node(NodeKindCode::granular, 4), {{14, 4}, {15, 4}, {12, 4}}},
  };
  for (const auto& c : cases) {
    ProgramSizeTally tally;
    // Starting from 100 rather than 0 shows whether tally_state adds or overwrites: an envelope
    // must leave counter 12 at 101, not at 1.
    tally.counters.fill(100);
    c.spec.tally_state(tally);
    for (std::size_t i = 0; i < kProgramSizeCounters; ++i) {
      // A counter missing from the map must still read exactly 100. An index at or above
      // kProgramSizeCounters would never be looked up, so a case must not use one.
      const auto it = c.added.find(i);
      EXPECT_EQ(tally.counters[i], 100 + (it == c.added.end() ? 0 : it->second))
          << c.spec.kind.variant_name() << " counter " << i;
    }
  }
}

TEST(ProgramSizeTally, ScalesByTheVoiceCountSaturatingEachCounter) {
  ProgramSizeTally tally;
  // Each counter gets a different nonzero value, so mixed-up counters would be noticed.
  for (std::size_t i = 0; i < kProgramSizeCounters; ++i) tally.counters[i] = i + 1;
  // Twice 2^63 is 2^64, one more than 64 bits hold, so this counter must stop at 2^64 - 1 instead
  // of wrapping to 0.
  tally.counters[5] = std::uint64_t{1} << 63;
  EXPECT_EQ(ProgramSizeTally::scale(tally, 0), ProgramSizeTally{});
  const ProgramSizeTally doubled = ProgramSizeTally::scale(tally, 2);
  for (std::size_t i = 0; i < kProgramSizeCounters; ++i) {
    EXPECT_EQ(doubled.counters[i], i == 5 ? ~std::uint64_t{0} : 2 * (i + 1)) << i;
  }
}

}  // namespace
}  // namespace qz::synth
