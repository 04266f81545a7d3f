/*
 * Derives the per-node facts and initial records from which a voice's rows are built: the
 * precision granted to a node, its seed, its live-parameter masks, and its envelope segments,
 * partial controls and unison lanes. Each function depends on its arguments alone, so building the
 * same node twice gives equal results. The record builders reserve their full length first and
 * then fill it in index order.
 */
#include "synth-core/voice/lanes.hpp"

#include <array>
#include <bit>
#include <cmath>

#include "base/check.hpp"
#include "synth-core/voice/parameter_storage.hpp"

namespace qz::synth {
namespace {

// Some kinds qualify outright, others only through a numerics field or clock mode. The switch has
// no default, so a compiler that warns about unhandled enumerators points out a new kind; until it
// is listed it gets false from the last line.
bool eligible(const ExecutableNode& node) noexcept {
  switch (node.kind.code) {
    case NodeKindCode::performance:
    case NodeKindCode::mixer:
    case NodeKindCode::math:
    case NodeKindCode::constant:
    case NodeKindCode::output:
    case NodeKindCode::vca:
    case NodeKindCode::slew:
    case NodeKindCode::sample_hold:
    case NodeKindCode::sample_hold_bank:
    case NodeKindCode::sequential_switch:
    case NodeKindCode::unit_delay: return true;
    case NodeKindCode::oscillator:
      return node.clock_mode == OscillatorClockMode::binary64_tuning ||
             node.clock_mode == OscillatorClockMode::binary64_precision;
    case NodeKindCode::fm_operator: return node.fm_numerics;
    case NodeKindCode::state_variable_filter:
    case NodeKindCode::ladder_filter: return node.filter_numerics;
    case NodeKindCode::function_generator: return node.function_numerics;
    case NodeKindCode::sync_oscillator:
    case NodeKindCode::multi_wave_oscillator:
    case NodeKindCode::wavefolder:
    case NodeKindCode::comb_resonator:
    case NodeKindCode::unison:
    case NodeKindCode::additive:
    case NodeKindCode::wavetable:
    case NodeKindCode::lfo:
    case NodeKindCode::envelope:
    case NodeKindCode::filter:
    case NodeKindCode::filter_bank:
    case NodeKindCode::noise:
    case NodeKindCode::colored_noise:
    case NodeKindCode::physical_noise:
    case NodeKindCode::trigger_delay:
    case NodeKindCode::step_sequencer:
    case NodeKindCode::musical_clock:
    case NodeKindCode::control_sequencer:
    case NodeKindCode::contour_envelope:
    case NodeKindCode::spectral_morph:
    case NodeKindCode::sample_player:
    case NodeKindCode::granular: return false;
  }
  return false;
}

// One body serves both widths; only the segment type and the parameter reader differ. Segment 2
// reads positions 16, 17 and 18.
template <class S, class Read>
std::vector<S> segments(const modular::parameters::ParameterValues& values, std::uint64_t n, Read&& read) {
  std::vector<S> out;
  out.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    out.push_back(S{read(values, 10 + 3 * i), read(values, 11 + 3 * i), read(values, 12 + 3 * i)}.sanitise());
  }
  return out;
}

}  // namespace

NodeLaneClassification NodeLaneClassification::classify(const ExecutableNode& node) noexcept {
  NodeLaneClassification c;
  c.binary64_parameters = node.binary64_parameters;
  // Set before the early return below, so an oscillator's clock mode is reported even when the
  // node asks for no binary64 signals.
  if (node.kind.code == NodeKindCode::oscillator) {
    c.oscillator = node.clock_mode == OscillatorClockMode::binary64_precision ? 1 : 0;
  }
  if (!node.binary64_signals) return c;
  c.requested = true;
  c.granted = c.granted_again = eligible(node);
  // Needs both the signal grant and the node's own field; binary64 parameters alone grant nothing.
  c.granted_parameters = c.granted && node.binary64_parameters;
  return c;
}

std::uint32_t node_seed(std::uint32_t stochastic_identity, std::uint64_t voice) noexcept {
  // The index is cut to 32 bits and v + 1 wraps. The added 1 lets voice 0 contribute a non-zero
  // term, and the final OR keeps the seed odd, hence non-zero.
  const std::uint32_t v = static_cast<std::uint32_t>(voice);
  return ((stochastic_identity * 0x85EBCA6Bu) ^ ((v + 1u) * 0x9E3779B9u)) | 1u;
}

std::vector<std::uint64_t> further_mask_words(std::uint64_t parameters, std::uint64_t words) {
  std::vector<std::uint64_t> out;
  out.reserve(words);
  // Word 0 lives in the row, hence j + 1. With 130 parameters and two words, the first has all 64
  // bits set and the second has 2.
  for (std::uint64_t j = 0; j < words; ++j) out.push_back(live_mask_word(parameters, j + 1));
  return out;
}

std::vector<MsegSegment> segments32(const modular::parameters::ParameterValues& values, std::uint64_t n) {
  return segments<MsegSegment>(values, n, parameter_reads::binary32_at);
}

std::vector<MsegSegmentWide> segments64(const modular::parameters::ParameterValues& values, std::uint64_t n) {
  return segments<MsegSegmentWide>(values, n, parameter_reads::binary64_at);
}

std::vector<PartialControl> partial_controls(const modular::parameters::ParameterValues& values, std::uint64_t first,
                                             std::uint64_t n, float sample_rate) {
  std::vector<PartialControl> out;
  out.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t start = first + kPartialControlValues * i;
    // The whole block is checked before the contour reads below. With first = 10, partial 1 starts
    // at 24 and needs 38 values.
    QZ_CHECK(start + kPartialControlValues <= values.size(), "partial %llu controls %llu..%llu beyond %zu values",
             static_cast<unsigned long long>(i), static_cast<unsigned long long>(start),
             static_cast<unsigned long long>(start + kPartialControlValues), values.size());
    std::array<float, 9> contour{};
    for (std::size_t k = 0; k < contour.size(); ++k) {
      contour[k] = parameter_reads::binary32_at(values, start + kPartialContourOffset + k);
    }
    out.push_back(PartialControl{0, ContourState::make(sample_rate, ContourSettings::from_controls(contour))});
  }
  return out;
}

UnisonVoice UnisonVoice::make(float sample_rate, std::uint8_t mode, std::uint64_t i, std::uint64_t n) noexcept {
  // All bits set is a NaN, which compares unequal to any computed detune or pan, so a fresh lane
  // holds no value that looks current.
  constexpr double kEmpty = std::bit_cast<double>(~std::uint64_t{0});
  UnisonVoice v;
  // Spreads the lanes evenly over -1 to 1: three lanes sit at -1, 0 and 1. A single lane sits at
  // 0, which also avoids dividing by n - 1 = 0.
  v.spread_position = n <= 1 ? 0.0 : 2.0 * static_cast<double>(i) / static_cast<double>(n - 1) - 1.0;
  v.detune_cents = kEmpty;
  v.pan = kEmpty;
  // The comparison also sends a non-finite rate to 8000.
  const float rate = std::isfinite(sample_rate) && sample_rate > 8000.0f ? sample_rate : 8000.0f;
  v.oscillator = Oscillator::make(rate, mode);
  return v;
}

std::vector<UnisonVoice> lane_records(float sample_rate, std::uint8_t mode, std::uint64_t n) {
  std::vector<UnisonVoice> out;
  out.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) out.push_back(UnisonVoice::make(sample_rate, mode, i, n));
  return out;
}

}  // namespace qz::synth
