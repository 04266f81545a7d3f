#pragma once
// The binary64 lane of a modular voice and the delay lines of timed
// programs.
//
// A voice of a binary64 program renders each oversampling sub-step as one
// epoch: every node of the evaluation order gathers its inputs from the
// carrier's table of binary64 signals, runs once through the node dispatch
// and writes its outputs back. The carrier (`WideTransport`) also holds the
// voice's binary64 pitch delivery (and its glide) and, when the program has
// timing storage, the delay lines: line k occupies ring-length slots from
// k x ring length, the note-gate line (when present) is one more line, and
// a delayed input reads its source d epochs back at
// first slot + ((pos - d) AND mask). Binary32 programs with timing storage
// keep the same rings in a `TimingState`.
//
// Everything is allocated with the voice; reset, checkpoint copies, input
// gathering and epochs allocate nothing and run on the voice's render
// thread. The checks that stop guard what the compiler and the resources
// plan establish.

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "synth-core/modular/compile/compile.hpp"
#include "synth-core/voice/glide.hpp"
#include "synth-core/voice/input_wiring.hpp"
#include "synth-core/voice/voice_storage.hpp"

namespace qz::synth {

// What an unconnected input reads besides 0, 1 and an earlier input.
template <class T>
struct InputDefaults {
  T frequency = 0;
  T gate = 0;
};

// A ring of delay lines as the timed gatherers read it.
template <class T>
struct HistoryView {
  std::span<const T> values;
  std::uint64_t pos = 0;
  std::uint64_t mask = 0;
  bool gate_line = false;        // the program has a note-gate line
  std::uint64_t gate_first = 0;  // its first slot
};

struct WideTransport {
  std::vector<double> signals;
  std::vector<double> inputs;
  std::vector<float> work_a;
  std::vector<float> work_b;
  std::vector<double> history;  // empty without timing storage
  bool has_history = false;
  std::uint64_t history_pos = 0;
  std::uint64_t history_mask = 0;
  PitchDelivery pitch_delivery;
  float sample_rate = 48000.0f;  // the glide's, for resets

  // The carrier of one voice of `program` (whose signals are binary64) as
  // `plan` describes it; a glide's slew is prepared at `sample_rate`.
  static WideTransport make(const Program& program, float sample_rate, const VoiceStoragePlan& plan);
  // Signals and history cleared, the ring at 0, the pitch delivery and its
  // glide at their start (440 Hz, no glide in progress).
  void reset() noexcept;
  HistoryView<double> history_view(const SourceTransport& transport) const noexcept;
};

struct WideCarrier {
  // Every field of `source` into `target`, which has the same shape.
  static void copy_checkpoint(WideTransport& target, const WideTransport& source) noexcept;
};

struct TimingState {
  std::vector<float> history;
  std::uint64_t pos = 0;
  std::uint64_t mask = 0;

  static TimingState make(const SourceTransport& transport, const VoiceStoragePlan& plan);
  void copy_from(const TimingState& source) noexcept;
  HistoryView<float> view(const SourceTransport& transport) const noexcept;
  // The binary32 gatherer with delayed terms and a delayed note gate.
  static void gather_inputs(std::span<const InputPort> ports, std::span<const InputTerm> terms,
                            std::span<const float> signals, InputDefaults<float> defaults,
                            const HistoryView<float>& history, std::span<float> out) noexcept;
};

namespace state {
// One value per port, in port order: the clamped sum of the cable terms
// (a non-finite sum is 0) or the port's default.
void gather_inputs(std::span<const InputPort> ports, std::span<const InputTerm> terms, std::span<const float> signals,
                   InputDefaults<float> defaults, std::span<float> out) noexcept;
// The same over the epochs of a node-major run: `signals` holds one row of
// `width` signals per epoch, `out` one row of the node's inputs per epoch.
void gather_run(std::span<const InputPort> ports, std::span<const InputTerm> terms, std::span<const float> signals,
                std::size_t width, std::span<const InputDefaults<float>> defaults, std::span<float> out) noexcept;

// A node's own run rows, kept from run to run: `out` holds one row of the
// node's ports for every epoch a run may have. The ports no run changes
// (the unconnected zero and one defaults, the ports that repeat one of
// them or a later port) are written once, by fill_constant_rows; the note
// default ports (and the ports that repeat one) as the run says.
enum class NoteRows : std::uint8_t {
  kept,       // the rows hold the run's value already
  uniform,    // every epoch takes the first one's value: written into every row
  per_epoch,  // each epoch's own value, in its own row
};
struct KeptRun {
  NoteRows frequency = NoteRows::per_epoch;
  NoteRows gate = NoteRows::per_epoch;
};
void fill_constant_rows(std::span<const InputPort> ports, std::span<float> out) noexcept;
// gather_run's rows for the epochs of `defaults`, into kept rows: the
// cabled ports and the ports that repeat one gathered, the note defaults
// written as `notes` says, the constant ports left as they are. A port p
// below 64 whose bit is set in `skip` is left as it is too.
void gather_kept_run(std::span<const InputPort> ports, std::span<const InputTerm> terms, std::span<const float> signals,
                     std::size_t width, std::span<const InputDefaults<float>> defaults, KeptRun notes,
                     std::span<float> out, std::uint64_t skip = 0) noexcept;
// The value gather_inputs gives one cabled port, its sources read from
// `signals`.
float gather_port(const InputPort& port, std::span<const InputTerm> terms, std::span<const float> signals) noexcept;
}  // namespace state

namespace wide {
// The binary64 gatherers: under the native mapping law each term's exact
// product and offset are summed as a double-double, otherwise the mapping
// is rounded to binary32 first. Each comes in two members that give the
// same bits: the baseline one and one with the fused multiply-add as an
// instruction (AVX2 with FMA). The forms without a kernel take the best
// member this machine runs, chosen once per process; the forms with one
// take the FMA member only where best_gather_kernel() names it.
enum class GatherKernel : std::uint8_t {
  baseline,  // any x86-64
  fma,       // AVX2 with FMA
};
GatherKernel best_gather_kernel() noexcept;

void gather_inputs(std::span<const InputPort> ports, std::span<const InputTerm> terms, std::span<const double> signals,
                   InputDefaults<double> defaults, bool native_mapping, std::span<double> out) noexcept;
// The value the gatherers give a port of one cable without an offset under
// the native law, its source `v` and its scale: the rounded product (its
// double-double sum comes to it), a zero as +0, clamped to the input limit
// (a value that is not finite to 0).
[[gnu::always_inline]] inline double plain_cable(double v, double scale) noexcept {
  constexpr double lo = -1000000.0, hi = 1000000.0;
  const double x = v * scale;
  const double sum = x == 0.0 ? 0.0 : x;
  return std::isfinite(sum) ? (sum < lo ? lo : (hi < sum ? hi : sum)) : 0.0;
}
void gather_timed_inputs(std::span<const InputPort> ports, std::span<const InputTerm> terms,
                         std::span<const double> signals, InputDefaults<double> defaults, bool native_mapping,
                         const HistoryView<double>& history, std::span<double> out) noexcept;
// The value gather_inputs gives one cabled port (untimed), its sources read
// from `signals`.
double gather_port(const InputPort& port, std::span<const InputTerm> terms, std::span<const double> signals,
                   bool native_mapping) noexcept;
// The untimed gatherer over the epochs of a node-major run: `signals` holds
// one row of `width` signals per epoch, `out` one row of the node's inputs
// per epoch; each row as gather_inputs gives it. A cabled port p below 64
// whose bit is set in `skip` is left as it is in every row.
void gather_run(std::span<const InputPort> ports, std::span<const InputTerm> terms, std::span<const double> signals,
                std::size_t width, std::span<const InputDefaults<double>> defaults, bool native_mapping,
                std::span<double> out, std::uint64_t skip = 0) noexcept;

void gather_inputs(GatherKernel kernel, std::span<const InputPort> ports, std::span<const InputTerm> terms,
                   std::span<const double> signals, InputDefaults<double> defaults, bool native_mapping,
                   std::span<double> out) noexcept;
void gather_timed_inputs(GatherKernel kernel, std::span<const InputPort> ports, std::span<const InputTerm> terms,
                         std::span<const double> signals, InputDefaults<double> defaults, bool native_mapping,
                         const HistoryView<double>& history, std::span<double> out) noexcept;
void gather_run(GatherKernel kernel, std::span<const InputPort> ports, std::span<const InputTerm> terms,
                std::span<const double> signals, std::size_t width, std::span<const InputDefaults<double>> defaults,
                bool native_mapping, std::span<double> out) noexcept;
}  // namespace wide

namespace state {
// gather_kept_run with the given member: the fma one passes the one-cable
// ports on AVX2 lanes, the same bits.
void gather_kept_run(wide::GatherKernel kernel, std::span<const InputPort> ports, std::span<const InputTerm> terms,
                     std::span<const float> signals, std::size_t width, std::span<const InputDefaults<float>> defaults,
                     KeptRun notes, std::span<float> out, std::uint64_t skip = 0) noexcept;
}  // namespace state

}  // namespace qz::synth
