/*
 * Counts the runtime storage slots a patch needs by adding to the counters of a ProgramSizeTally.
 * The parameter and state tallies of a node are separate calls, and the patch's own tally covers
 * what depends on cables, modulations, macros and precision settings. These functions add to what
 * is already in the record and never reset it, so the caller sets the starting values and must run
 * each tally once per node or patch.
 */
#include "synth-core/patch/tally.hpp"

#include <algorithm>
#include <vector>

#include "synth-core/patch/patch.hpp"

namespace qz::synth {
namespace {

std::uint64_t count(std::size_t n) noexcept { return static_cast<std::uint64_t>(n); }

// Distinct (node, parameter) targets of the modulations.
std::uint64_t distinct_targets(const std::vector<ParameterModulation>& modulations) {
  std::vector<ParameterKey> targets;
  targets.reserve(modulations.size());
  for (const ParameterModulation& m : modulations) targets.push_back(m.target);
  // std::unique drops only neighbouring duplicates, so the sort must bring equal keys together:
  // node first, then parameter. Sorting a copy leaves the patch's modulation order alone.
  const auto less = [](const ParameterKey& a, const ParameterKey& b) {
    return a.node != b.node ? a.node < b.node : ParameterTarget::cmp(a.parameter, b.parameter) < 0;
  };
  std::sort(targets.begin(), targets.end(), less);
  // unique returns the end of the kept range, and its distance from the start is the count.
  // Targets drive, cutoff, drive on one node give 2.
  return count(static_cast<std::size_t>(std::unique(targets.begin(), targets.end()) - targets.begin()));
}

}  // namespace

void NodeSpec::tally_parameters(ProgramSizeTally& tally) const {
  auto& c = tally.counters;
  const std::uint64_t p = count(kind.parameters().size());
  const std::uint64_t ports = count(kind.inputs().size() + kind.outputs().size());
  c[ProgramSizeTally::kParameters] += p;
  // The two numerics tests are independent: a node with both at binary64 adds its parameters and
  // ports twice. A function generator with 3 segments adds 145 * 3 = 435 words on top.
  if (function_numerics == Numerics::binary64) {
    c[ProgramSizeTally::kValueWords] += p + ports;
    if (kind.code == NodeKindCode::function_generator)
      c[ProgramSizeTally::kValueWords] += 145 * std::uint64_t{kind.count};
  }
  if (filter_numerics == Numerics::binary64) {
    c[ProgramSizeTally::kValueWords] += p + ports;
    if (kind.code == NodeKindCode::ladder_filter) c[ProgramSizeTally::kValueWords] += 584;
  }
}

// Counter 1 is kValueWords, which the parameter tallies also add to; the indices from 4 up belong
// to this function.
void NodeSpec::tally_state(ProgramSizeTally& tally) const {
  auto& c = tally.counters;
  const std::uint64_t n = kind.count;
  const bool cubic_filter = sync_filter == SyncFilter::cubic;
  // Each case returns by itself, and the first group adds nothing. There is no default label, so a
  // new kind needs its own case to be counted.
  switch (kind.code) {
    case NodeKindCode::performance:
    case NodeKindCode::mixer:
    case NodeKindCode::vca:
    case NodeKindCode::math:
    case NodeKindCode::sample_hold:
    case NodeKindCode::step_sequencer:
    case NodeKindCode::constant:
    case NodeKindCode::output: return;
    case NodeKindCode::oscillator:
      // Each law that is not legacy costs one word, so an oscillator adds 0, 1 or 2.
      if (oscillator_phase_law != PhaseLaw::legacy_f32) c[1] += 1;
      if (oscillator_tuning_law != Precision::legacy_f32) c[1] += 1;
      return;
    case NodeKindCode::sync_oscillator: c[1] += cubic_filter ? 34 : 18; return;
    case NodeKindCode::multi_wave_oscillator: c[1] += cubic_filter ? 121 : 57; return;
    case NodeKindCode::wavefolder: c[1] += 16; return;
    case NodeKindCode::comb_resonator: c[1] += 32; return;
    case NodeKindCode::unison: c[16] += n; return;
    case NodeKindCode::fm_operator:
      if (phase_source_law != PhaseSourceLaw::legacy_point) {
        c[6] += 32;
        c[1] += 3878;
      } else {
        c[6] += 1;
      }
      return;
    case NodeKindCode::additive:
      c[11] += n;
      c[12] += n;
      return;
    case NodeKindCode::wavetable:
      // The two laws use different counters: moment20 fills 8, 9 and 10 and leaves 7 untouched.
      if (phase_source_law == PhaseSourceLaw::moment20) {
        c[8] += 1;
        c[9] += 16385;
        c[10] += 81921;
      } else {
        c[7] += 1;
      }
      return;
    case NodeKindCode::lfo:
      if (lfo_phase_law != PhaseLaw::legacy_f32) c[1] += 1;
      return;
    case NodeKindCode::envelope:
      c[12] += 1;
      if (envelope_law != EnvelopeLaw::legacy_f32) c[1] += 1;
      return;
    case NodeKindCode::filter: c[4] += 1; return;
    case NodeKindCode::state_variable_filter:
      c[4] += 1;
      c[1] += 8;
      return;
    case NodeKindCode::ladder_filter: c[5] += 1; return;
    case NodeKindCode::filter_bank: c[4] += 28; return;
    case NodeKindCode::noise: c[18] += 1; return;
    case NodeKindCode::colored_noise: c[18] += n + 1; return;
    // Two per section plus one for the node: 32 sections give 65, where colored_noise gives 33.
    case NodeKindCode::physical_noise: c[18] += 2 * n + 1; return;
    case NodeKindCode::sample_hold_bank: c[1] += 7 * n + 1; return;
    // The 32 is a fixed part that does not grow with the channels: 32 channels give 5 * 32 + 32 =
    // 192.
    case NodeKindCode::trigger_delay: c[1] += 5 * n + 32; return;
    case NodeKindCode::slew: c[17] += 1; return;
    case NodeKindCode::musical_clock: c[1] += 8; return;
    case NodeKindCode::sequential_switch: c[1] += n; return;
    case NodeKindCode::control_sequencer: c[1] += 4 * n + 32; return;
    case NodeKindCode::unit_delay: c[1] += 1; return;
    case NodeKindCode::contour_envelope: c[12] += 1; return;
    case NodeKindCode::function_generator: c[12] += n; return;
    case NodeKindCode::spectral_morph:
      c[11] += n;
      c[12] += n;
      c[13] += n;
      return;
    case NodeKindCode::sample_player: c[14] += 2; return;
    case NodeKindCode::granular:
      c[14] += n;
      c[15] += n;
      c[12] += n;
      return;
  }
}

void Patch::tally_parameters(ProgramSizeTally& tally) const {
  auto& c = tally.counters;
  std::uint64_t ports = 0;
  std::uint64_t p = 0;
  for (const NodeSpec& node : nodes) {
    ports += count(node.kind.inputs().size() + node.kind.outputs().size());
    p += count(node.kind.parameters().size());
  }
  // These are macro routes, which enter the mapping words below; kRoutes receives the modulation
  // count instead.
  std::uint64_t routes = 0;
  for (const MacroSpec& macro : macros) routes += count(macro.routes.size());
  const std::uint64_t m = count(modulations.size());
  const std::uint64_t t = distinct_targets(modulations);
  std::uint64_t& words = c[ProgramSizeTally::kValueWords];
  if (signal_precision == Precision::binary64) words += 1 + ports;
  if (parameter_precision == Precision::binary64) words += p;
  if (target_precision == Precision::binary64) words += p;
  // Two cables, 3 modulations, 3 macro routes and 2 distinct targets give 3 * 5 + 2 * 3 + 2 = 23.
  if (mapping_precision == Precision::binary64) words += 3 * (count(cables.size()) + m) + 2 * routes + t;
  if (parameter_precision == Precision::binary64) words += m + t;
  c[ProgramSizeTally::kRoutes] += m;
  // Added at any precision, so a fully legacy patch still pays 4 words per distinct target.
  words += 4 * t;
  if (play_mode.is_monophonic()) c[ProgramSizeTally::kMonophonicStates] += 1;
}

}  // namespace qz::synth
