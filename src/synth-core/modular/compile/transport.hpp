#pragma once
// Source transport alignment, the compiler's pass after wiring. Some
// sources deliver late (reconstructed phase sources, oscillators with a
// source filter); this pass measures how late every signal arrives (its
// epoch, in phase ticks of 1/32 frame) and delays the earlier inputs of the
// nodes that combine signals, through one delay line per delayed source
// signal, so that what a node combines arrives in step. Runs only when some
// node has a latency; reads the wired graph; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "synth-core/modular/compile/wiring.hpp"
#include "synth-core/patch/admission_error.hpp"

namespace qz::synth {

inline constexpr std::uint32_t kTicksPerFrame = 32;
inline constexpr std::uint32_t kMaxTransportFrames = 65535;
inline constexpr std::uint32_t kMaxTransportTicks = 2097151;
inline constexpr std::uint32_t kMoment20Ticks = 1824;
inline constexpr std::uint32_t kReconstructed20Ticks = 1792;

// One bound source as the runtime reads it: undelayed (delay 0) or from its
// delay line, `delay` frames back.
struct TransportEntry {
  std::uint64_t first_slot = 0;
  std::uint16_t delay = 0;
  friend bool operator==(const TransportEntry&, const TransportEntry&) = default;
};

struct TransportPort {
  std::vector<TransportEntry> entries;  // one per bound source
  std::uint16_t own_delay = 0;          // an unconnected note-gate port's delay
  friend bool operator==(const TransportPort&, const TransportPort&) = default;
};

// A delay line fed by one of the node's outputs.
struct OutputTap {
  std::uint64_t signal = 0;
  std::uint64_t first_slot = 0;
  friend bool operator==(const OutputTap&, const OutputTap&) = default;
};

struct TransportNode {
  std::vector<TransportPort> inputs;
  std::vector<OutputTap> taps;  // in signal order
  friend bool operator==(const TransportNode&, const TransportNode&) = default;
};

// The program's timing storage.
struct SourceTransport {
  std::vector<std::uint32_t> epochs;  // ticks, one per signal
  std::vector<TransportNode> nodes;   // in record order
  std::uint64_t delay_lines = 0;      // the note-gate line not included
  bool note_gate_line = false;
  std::uint64_t ring_length = 1;  // frames per line, a power of two
  std::uint64_t total_slots = 0;  // (lines + note-gate line) x ring length
  std::uint64_t delayed_entries = 0;
  std::uint32_t output_latency = 0;  // frames
  // Delay lines (the note-gate line included) + delayed entries + 1.
  std::uint64_t resource_count() const noexcept { return delay_lines + (note_gate_line ? 1 : 0) + delayed_entries + 1; }
  friend bool operator==(const SourceTransport&, const SourceTransport&) = default;
};

namespace source_transport {
// Whether some node has a latency, so that the pass runs.
bool needed(const NodeLaws& nodes) noexcept;
// The timing storage, or none when no node has a latency.
[[nodiscard]] Result<std::optional<SourceTransport>, AdmissionError> align(const WiredGraph& graph);
}  // namespace source_transport

}  // namespace qz::synth
