/*
 * Checks a node's shape against fixed limits and works out how a granular node's grain memory is
 * divided. validate_shape tests in a fixed order, comb construction, then the count limit from
 * count_limit, then the port lists, and reports the first failure as an AdmissionError.
 * GrainSlotLayout::for_grains works from the grain count alone and reports failure as a
 * StorageLayoutError. Neither keeps state between calls.
 */
#include "synth-core/patch/shape.hpp"

#include <bit>

#include "synth-core/patch/node_kind.hpp"
#include "synth-core/patch/port_catalog.hpp"

namespace qz::synth {
namespace {

// Holds the upper bound alone; the lower bound of 1 is shared by the counted kinds and tested in
// validate_shape. The message views a string literal, so it outlives the struct.
struct CountLimit {
  std::uint8_t maximum;
  std::string_view message;
};

// The counted kinds; nothing for the others.
std::optional<CountLimit> count_limit(NodeKindCode code) noexcept {
  // There is no default label, so a compiler that checks enum switches can point out a new kind
  // missing here. The return after the switch covers a code that matches no enumerator.
  switch (code) {
    case NodeKindCode::unison: return CountLimit{kMaxUnisonOscillators, "unison source requires 1..=16 oscillators"};
    case NodeKindCode::additive:
    case NodeKindCode::spectral_morph: return CountLimit{kMaxPartials, "additive source requires 1..=64 partials"};
    case NodeKindCode::colored_noise:
    case NodeKindCode::physical_noise:
      return CountLimit{kMaxNoiseSections, "colored noise requires 1..=32 spectrum sections"};
    case NodeKindCode::sample_hold_bank:
      return CountLimit{kMaxSampleHoldChannels, "sample/hold bank requires 1..=32 channels"};
    case NodeKindCode::trigger_delay:
      return CountLimit{kMaxTriggerDelayChannels, "trigger delay requires 1..=32 channels"};
    case NodeKindCode::sequential_switch:
      return CountLimit{kMaxSwitchChannels, "sequential switch requires 1..=16 channels"};
    case NodeKindCode::control_sequencer:
      return CountLimit{kMaxSequencerSteps, "control sequencer requires 1..=32 steps"};
    case NodeKindCode::function_generator:
      return CountLimit{kMaxFunctionSegments, "function generator requires 1..=64 segments"};
    case NodeKindCode::granular: return CountLimit{kMaxGrains, "granular source requires 1..=64 grains"};
    case NodeKindCode::performance:
    case NodeKindCode::oscillator:
    case NodeKindCode::sync_oscillator:
    case NodeKindCode::multi_wave_oscillator:
    case NodeKindCode::wavefolder:
    case NodeKindCode::comb_resonator:
    case NodeKindCode::fm_operator:
    case NodeKindCode::wavetable:
    case NodeKindCode::lfo:
    case NodeKindCode::envelope:
    case NodeKindCode::filter:
    case NodeKindCode::state_variable_filter:
    case NodeKindCode::ladder_filter:
    case NodeKindCode::filter_bank:
    case NodeKindCode::mixer:
    case NodeKindCode::vca:
    case NodeKindCode::math:
    case NodeKindCode::noise:
    case NodeKindCode::sample_hold:
    case NodeKindCode::slew:
    case NodeKindCode::step_sequencer:
    case NodeKindCode::musical_clock:
    case NodeKindCode::unit_delay:
    case NodeKindCode::constant:
    case NodeKindCode::output:
    case NodeKindCode::contour_envelope:
    case NodeKindCode::sample_player: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

Result<void, AdmissionError> NodeKind::validate_shape(const NodeKind& kind) {
  if (kind.code == NodeKindCode::comb_resonator) {
    // The range test comes first because it also keeps the divisor below from being zero.
    const std::uint16_t minimum = kind.minimum_frequency_hz;
    if (minimum < kCombMinimumHzRange[0] || minimum > kCombMinimumHzRange[1]) {
      return std::unexpected(
          AdmissionError::invalid("comb construction: comb construction minimum must be in 20..=1000 Hz"));
    }
    // Adding minimum - 1 rounds the quotient up to whole samples: 20 Hz gives 76800, and 999 Hz
    // gives 1538 rather than 1537.
    const std::uint64_t history = (kCombHighestRateHz + minimum - 1) / minimum;
    if (history > kCombMaxHistory) {
      return std::unexpected(
          AdmissionError::invalid("comb construction: comb history capacity or byte count exceeds addressable memory"));
    }
  }
  if (const auto limit = count_limit(kind.code); limit && (kind.count == 0 || kind.count > limit->maximum)) {
    return std::unexpected(AdmissionError::invalid(std::string(limit->message)));
  }
  const auto inputs = kind.inputs();
  const auto outputs = kind.outputs();
  // With at most 256 ports, positions run from 0 to 255 and fit the 8-bit forwarded_input.
  bool addressable = inputs.size() <= kMaxNodePorts && outputs.size() <= kMaxNodePorts;
  for (std::size_t i = 0; i < inputs.size() && addressable; ++i) {
    // A forwarded input must lie strictly before its reader, so one pass in port order finds its
    // value already settled and no cycle can form. Input 0 can therefore never use earlier_input.
    if (inputs[i].unconnected == Unconnected::earlier_input && inputs[i].forwarded_input >= i) addressable = false;
  }
  if (!addressable) {
    return std::unexpected(AdmissionError::invalid("node catalog has an unaddressable port or forward input fallback"));
  }
  return {};
}

Result<GrainSlotLayout, dsp::StorageLayoutError> GrainSlotLayout::for_grains(std::uint64_t grains) noexcept {
  if (grains == 0 || grains > kMaxGrains) return std::unexpected(dsp::StorageLayoutError::InvalidShape);
  GrainSlotLayout layout;
  layout.grains = grains;
  layout.grain_record_bytes = 152 * grains;
  // Below four grains the ordered, spare and ring fields keep their zeros.
  if (grains >= 4) {
    layout.ordered_grains = grains;
    layout.ordered_bytes = 32 * grains;
    // Four grains give 40 * 256 = 10240 bytes; less 128 ordered bytes that leaves 10112, or 632
    // units of 16.
    const std::uint64_t block = 40 * std::bit_ceil(64 * grains);
    // Guards the unsigned subtraction below, which would otherwise wrap to a huge spare size.
    if (block < layout.ordered_bytes) return std::unexpected(dsp::StorageLayoutError::CapacityOverflow);
    layout.spare_units = (block - layout.ordered_bytes) / 16;
    layout.spare_bytes = layout.spare_units * 16;
  }
  layout.ring_capacity = layout.spare_units == 0 ? 0 : std::bit_floor(layout.spare_units);
  // With a power-of-two capacity, masking an index equals taking it modulo the capacity: 632 units
  // give capacity 512 and mask 511. An empty ring keeps mask 0, since 0 - 1 would wrap to all
  // ones.
  layout.ring_mask = layout.ring_capacity == 0 ? 0 : layout.ring_capacity - 1;
  return layout;
}

}  // namespace qz::synth
