/*
 * Works out by how many ticks each signal lags and turns the differences into ring buffer delays.
 * `align` first lists the latency each output adds itself, then repeats passes over the nodes
 * until the epochs settle, and only then compares the sources of each node with its latest one. A
 * source that is early gets a line, numbered on first use; the numbers become slot offsets once
 * the longest delay has fixed the ring length. Signal numbers index the latency and epoch tables
 * alike, so the pass relies on outputs being numbered consecutively in record order.
 */
#include "synth-core/modular/compile/transport.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "base/check.hpp"

namespace qz::synth::source_transport {
namespace {

// Decides which inputs set a node's epoch and are aligned to each other. Inputs outside the class
// neither make the output later nor get delayed, so with `none` a late modulator leaves the node's
// epoch at its own latency.
enum class Propagation : std::uint8_t { all_inputs, first_input, none };

// There is no default case, so a new node kind has to be placed in a class here; one left out ends
// in the unreachable check.
Propagation propagation(NodeKindCode code) noexcept {
  switch (code) {
    case NodeKindCode::mixer:
    case NodeKindCode::vca:
    case NodeKindCode::math:
    case NodeKindCode::sample_hold:
    case NodeKindCode::sample_hold_bank:
    case NodeKindCode::slew:
    case NodeKindCode::sequential_switch:
    case NodeKindCode::unit_delay:
    case NodeKindCode::output: return Propagation::all_inputs;
    case NodeKindCode::wavefolder:
    case NodeKindCode::comb_resonator:
    case NodeKindCode::filter:
    case NodeKindCode::state_variable_filter:
    case NodeKindCode::ladder_filter:
    case NodeKindCode::filter_bank: return Propagation::first_input;
    case NodeKindCode::performance:
    case NodeKindCode::oscillator:
    case NodeKindCode::sync_oscillator:
    case NodeKindCode::multi_wave_oscillator:
    case NodeKindCode::unison:
    case NodeKindCode::fm_operator:
    case NodeKindCode::additive:
    case NodeKindCode::wavetable:
    case NodeKindCode::lfo:
    case NodeKindCode::envelope:
    case NodeKindCode::noise:
    case NodeKindCode::colored_noise:
    case NodeKindCode::physical_noise:
    case NodeKindCode::trigger_delay:
    case NodeKindCode::step_sequencer:
    case NodeKindCode::musical_clock:
    case NodeKindCode::control_sequencer:
    case NodeKindCode::constant:
    case NodeKindCode::contour_envelope:
    case NodeKindCode::function_generator:
    case NodeKindCode::spectral_morph:
    case NodeKindCode::sample_player:
    case NodeKindCode::granular: return Propagation::none;
  }
  QZ_UNREACHABLE("node kind code");
}

// The counted ports are a prefix, so callers simply compare a port index with this number. The
// minimum covers a node without any inputs.
std::size_t counted_ports(const ExecutableNode& node) noexcept {
  switch (propagation(node.kind.code)) {
    case Propagation::all_inputs: return node.inputs.size();
    case Propagation::first_input: return std::min<std::size_t>(1, node.inputs.size());
    case Propagation::none: return 0;
  }
  QZ_UNREACHABLE("propagation class");
}

// `output` is the index within the node, not the signal number. A phase source law takes
// precedence over the source filter; with the legacy law the filter costs one frame, and only on
// the outputs named below, so outputs of one node can differ in epoch.
std::uint32_t intrinsic(const ExecutableNode& node, std::uint64_t output) noexcept {
  switch (node.phase_source_law) {
    case PhaseSourceLaw::moment20: return kMoment20Ticks;
    case PhaseSourceLaw::reconstructed20: return kReconstructed20Ticks;
    case PhaseSourceLaw::legacy_point: break;
  }
  if (!node.source_filter) return 0;
  if (node.kind.code == NodeKindCode::sync_oscillator && output == 0) return kTicksPerFrame;
  if (node.kind.code == NodeKindCode::multi_wave_oscillator && output < 4) return kTicksPerFrame;
  return 0;
}

// The largest epoch among the sources of the ports that count.
std::uint32_t input_epoch(const ExecutableNode& node, const std::vector<std::uint32_t>& epochs) {
  std::uint32_t e = 0;
  for (std::size_t p = 0; p < counted_ports(node); ++p) {
    for (const BoundSource& s : node.inputs[p].sources) e = std::max(e, epochs[s.signal]);
  }
  return e;
}

AdmissionError failure(SourceTransportError::Kind kind, std::uint32_t ticks = 0) {
  return AdmissionError::transport({kind, ticks});
}

// A whole-frame tick count within the runtime's capacity, in frames.
Result<std::uint32_t, AdmissionError> whole_frames(std::uint32_t ticks) {
  // The remainder is tested first, so the largest count that passes both tests is 65535 x 32 =
  // 2097120 ticks. The result therefore fits the 16-bit delays it is later cast to.
  if (ticks % kTicksPerFrame != 0) return std::unexpected(failure(SourceTransportError::Kind::fractional, ticks));
  if (ticks > kMaxTransportTicks) return std::unexpected(failure(SourceTransportError::Kind::exceeds_capacity));
  return ticks / kTicksPerFrame;
}

}  // namespace

// When this is false `intrinsic` returns 0 for every output, so all epochs would be 0 and skipping
// the pass loses nothing.
bool needed(const NodeLaws& nodes) noexcept {
  return std::any_of(nodes.nodes.begin(), nodes.nodes.end(), [](const ExecutableNode& n) {
    return n.phase_source_law != PhaseSourceLaw::legacy_point || n.source_filter;
  });
}

Result<std::optional<SourceTransport>, AdmissionError> align(const WiredGraph& graph) {
  const NodeLaws& laws = graph.nodes;
  if (!needed(laws)) return std::optional<SourceTransport>{};
  const auto& records = laws.nodes;

  std::vector<std::uint32_t> latency;
  latency.reserve(laws.signal_count);
  for (const ExecutableNode& node : records) {
    for (std::uint64_t o = 0; o < node.output_count; ++o) latency.push_back(intrinsic(node, o));
  }
  // The loops below index this table by signal number, so a count that differs from the declared
  // signals must stop here.
  if (latency.size() != laws.signal_count) {
    return std::unexpected(AdmissionError::invalid("source transport intrinsic count must match declared signals"));
  }

  // Fixed point, nodes in ascending id, each pass reading what it wrote.
  SourceTransport t;
  t.epochs.assign(laws.signal_count, 0);
  bool changed = true;
  // The bound allows one pass more than there are nodes, because the last one has to see no
  // change. With a reader placed before its late source, the first pass gives the reader 0, the
  // second 1792 and the third confirms it. Epochs that keep rising run out of passes and are
  // reported.
  for (std::size_t pass = 0; pass <= records.size() && changed; ++pass) {
    changed = false;
    for (const ExecutableNode& node : records) {
      const std::uint32_t in = input_epoch(node, t.epochs);
      for (std::uint64_t o = 0; o < node.output_count; ++o) {
        const std::uint64_t signal = node.first_output + o;
        // Added in 64 bits so that an overflow is seen before the value is narrowed.
        const std::uint64_t sum = std::uint64_t{in} + latency[signal];
        if (sum > std::numeric_limits<std::uint32_t>::max()) {
          return std::unexpected(failure(SourceTransportError::Kind::tick_overflow));
        }
        const auto epoch = static_cast<std::uint32_t>(sum);
        if (t.epochs[signal] != epoch) {
          t.epochs[signal] = epoch;
          changed = true;
        }
      }
    }
  }
  if (changed) return std::unexpected(AdmissionError::invalid("source transport epochs do not converge"));
  // Checked for every signal, including those that need no alignment. Differences between
  // whole-frame epochs are whole frames as well.
  for (std::uint32_t epoch : t.epochs) {
    if (epoch == 0) continue;
    if (auto frames = whole_frames(epoch); !frames) return std::unexpected(std::move(frames.error()));
  }

  // Alignment: lines numbered as entries first need them.
  std::vector<std::int64_t> line_of(laws.signal_count, -1);
  // The inverse of `line_of`: the signal that feeds each line, in order of first use.
  std::vector<std::uint64_t> line_signal;
  std::uint32_t largest = 0;
  t.nodes.resize(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ExecutableNode& node = records[i];
    TransportNode& out = t.nodes[i];
    out.inputs.resize(node.inputs.size());
    const std::size_t counted = counted_ports(node);
    const std::uint32_t e_max = input_epoch(node, t.epochs);
    for (std::size_t p = 0; p < node.inputs.size(); ++p) {
      const NodeInputPort& port = node.inputs[p];
      TransportPort& tp = out.inputs[p];
      tp.entries.resize(port.sources.size());
      // The entries were sized before this skip, so ports that do not count still have one
      // undelayed entry per source.
      if (p >= counted) continue;
      for (std::size_t s = 0; s < port.sources.size(); ++s) {
        const std::uint32_t e = t.epochs[port.sources[s].signal];
        // `e_max` was taken over these same ports; the test guards the unsigned subtraction below
        // against wrapping.
        if (e > e_max) return std::unexpected(failure(SourceTransportError::Kind::epoch_precedes));
        if (e == e_max) continue;
        auto frames = whole_frames(e_max - e);
        if (!frames) return std::unexpected(std::move(frames.error()));
        const std::uint64_t signal = port.sources[s].signal;
        // A signal gets one line however many entries read it, and each entry looks back by its
        // own distance. An oscillator at epoch 0 beside an FM operator at 1792 waits 1792 / 32 =
        // 56 frames.
        if (line_of[signal] < 0) {
          line_of[signal] = static_cast<std::int64_t>(line_signal.size());
          line_signal.push_back(signal);
        }
        // For now `first_slot` holds the line number; it is scaled once the ring length is known.
        tp.entries[s] = {static_cast<std::uint64_t>(line_of[signal]), static_cast<std::uint16_t>(*frames)};
        ++t.delayed_entries;
        largest = std::max(largest, *frames);
      }
      // The note gate has no signal and so no epoch: it counts as arriving at 0 and waits the full
      // `e_max`. All such ports share one extra line, which is why a flag is enough.
      if (port.sources.empty() && port.unconnected == Unconnected::note_gate) {
        auto frames = whole_frames(e_max);
        if (!frames) return std::unexpected(std::move(frames.error()));
        tp.own_delay = static_cast<std::uint16_t>(*frames);
        if (*frames != 0) {
          ++t.delayed_entries;
          t.note_gate_line = true;
          largest = std::max(largest, *frames);
        }
      }
    }
  }

  // Power-of-two rings; line numbers become first slots.
  t.delay_lines = line_signal.size();
  // A delay of d frames needs d + 1 slots, the current frame included: 56 gives 57, rounded up to
  // 64, and no delay at all gives 1.
  t.ring_length = std::bit_ceil(std::uint64_t{largest} + 1);
  const std::uint64_t lines = t.delay_lines + (t.note_gate_line ? 1 : 0);
  // Dividing tests the product below for overflow without computing it; the first condition avoids
  // dividing by zero.
  if (lines != 0 && t.ring_length > std::numeric_limits<std::uint64_t>::max() / lines) {
    return std::unexpected(failure(SourceTransportError::Kind::exceeds_capacity));
  }
  t.total_slots = lines * t.ring_length;
  for (TransportNode& node : t.nodes) {
    for (TransportPort& port : node.inputs) {
      for (TransportEntry& entry : port.entries) {
        // A delayed entry always waits at least one frame, so a nonzero delay marks exactly the
        // entries that hold a line number.
        if (entry.delay != 0) entry.first_slot *= t.ring_length;
      }
    }
  }
  for (std::size_t line = 0; line < line_signal.size(); ++line) {
    const std::uint64_t signal = line_signal[line];
    // Finds the first node that starts after the signal; the one before it is the owner. With
    // first outputs 0, 1 and 3, signal 2 stops at the third node and belongs to the second. This
    // needs the records sorted by `first_output`.
    const auto owner = std::upper_bound(records.begin(), records.end(), signal,
                                        [](std::uint64_t v, const ExecutableNode& n) { return v < n.first_output; });
    QZ_CHECK(owner != records.begin(), "transport line owner");
    t.nodes[static_cast<std::size_t>(owner - records.begin()) - 1].taps.push_back({signal, line * t.ring_length});
  }
  // Taps were added in line order, which follows the readers, so they are put in signal order
  // here. A signal has one line, so there are no ties.
  for (TransportNode& node : t.nodes) {
    std::sort(node.taps.begin(), node.taps.end(),
              [](const OutputTap& a, const OutputTap& b) { return a.signal < b.signal; });
  }

  // The voice's latency at the Output.
  const ExecutableNode& output = records[laws.output_position];
  // An Output without output signals has no epoch to read and reports no latency.
  const std::uint32_t out_epoch = output.output_count > 0 ? t.epochs[output.first_output] : 0;
  if (out_epoch % kTicksPerFrame != 0) {
    return std::unexpected(failure(SourceTransportError::Kind::fractional, out_epoch));
  }
  if (out_epoch > kMaxTransportTicks) return std::unexpected(failure(SourceTransportError::Kind::exceeds_capacity));
  t.output_latency = out_epoch / kTicksPerFrame;
  return std::optional<SourceTransport>{std::move(t)};
}

}  // namespace qz::synth::source_transport
