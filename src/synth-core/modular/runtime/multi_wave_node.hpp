#pragma once
// The multi-wave oscillator node: one band-limited phase path (a sync
// clock leading an audible phase, synced hard, reverse or soft, by the
// clock's cycles or by an external edge) read as sine, saw, pulse and
// triangle at once, with the phases, cycle and sync events as outputs.
//
// Controls: 0 .. 2 frequency ratio, transpose, fine tune; 3 level; 4 pulse
// width; 5 audible start phase; 7 .. 9 the sync clock's ratio, transpose
// and fine tune; 10 sync clock start phase; 11 sync mode; 12 sync target;
// 13 sync strength; 14 read-phase offset scale. Inputs: 0 .. 2 frequency,
// transpose, linear FM; 3 pulse width; 4 clock transpose; 5 clock linear
// FM; 6 sync target; 7 sync strength; 8 external sync; 9 external sync
// fraction; 10 read-phase offset; 11 reset. Outputs: sine, saw, pulse,
// triangle, sync clock phase, audible phase, cycle, cycle fraction, sync,
// sync fraction, polarity.
//
// Render thread; allocates nothing.

#include <cstddef>
#include <cstdint>
#include <span>

#include "synth-core/kernels/sync/wave_block.hpp"
#include "synth-core/modular/runtime/tuning.hpp"

namespace qz::synth {

struct MultiWaveNode {
  MultiWaveBlock block{};
  TuningCache tuning{};
  TuningCache clock_tuning{};
  bool external_sync_connected = false;
  bool external_sync_high = false;
  bool reset_high = false;
  bool sync_suppressed = false;

  static MultiWaveNode make(float sample_rate, bool source_filter, std::span<const float> c,
                            bool external_sync_connected) noexcept;
  static void process(MultiWaveNode& state, std::span<const float> in, std::span<const float> c,
                      std::span<float> out) noexcept;
  // process over `epochs` epochs of still controls, bit for bit epoch by
  // epoch: epoch e's inputs at in[e x stride], its eleven outputs at out[e
  // x width]. The tent law steps the pair and integrates the four shapes
  // inline, without the naive values the node does not output.
  static void process_run(MultiWaveNode& state, const float* in, std::size_t stride, std::span<const float> c,
                          std::size_t epochs, float* out, std::size_t width) noexcept;
};

// The sync oscillator node: the same coupled pair read as one waveform.
// Controls and inputs as the multi-wave node's, with the phase modulation
// depth at 14; outputs audio, raw, leading phase, following phase, cycle,
// cycle fraction, sync, sync fraction, polarity.
struct SyncOscillatorNode {
  SyncWaveBlock block{};
  std::uint32_t leading_key = 0xFFFFFFFFu;  // matches no transposition
  float leading_ratio = 1.0f;
  std::uint32_t following_key = 0xFFFFFFFFu;
  float following_ratio = 1.0f;
  bool external_sync_connected = false;
  bool external_sync_high = false;
  bool reset_high = false;
  bool reset_pending = false;

  static SyncOscillatorNode make(float sample_rate, std::uint8_t waveform, bool source_filter, std::span<const float> c,
                                 bool external_sync_connected) noexcept;
  static void process(SyncOscillatorNode& state, std::span<const float> in, std::span<const float> c,
                      std::span<float> out) noexcept;
  // process over a run of epochs, bit for bit epoch by epoch: epoch e's
  // inputs at e x stride of `in`, its controls at e x c_stride of `c` (the
  // one row for all when c_stride is 0), its outputs at e x outputs of
  // `out` (which holds whole epochs).
  static void process_run(SyncOscillatorNode& state, std::span<const float> in, std::size_t stride,
                          std::span<const float> c, std::size_t c_stride, std::span<float> out,
                          std::size_t outputs) noexcept;

  // One node's run of still controls in a group step: epoch e's inputs at
  // e x stride of `in`, its nine outputs at e x width of `out`.
  struct Rows {
    SyncOscillatorNode* state = nullptr;
    std::span<const float> in;
    std::size_t stride = 0;
    std::span<const float> c;
    std::span<float> out;
    std::size_t width = 0;
    std::size_t epochs = 0;
  };
  // Whether process_group steps the node beside others: a saw of the tent
  // law with no external sync cable, on a processor with AVX2 and FMA.
  static bool groups(const SyncOscillatorNode& state) noexcept;
  // process_run with one control row for each run (the nodes distinct, each
  // one groups takes), its nine outputs written into its rows: every
  // node's state and outputs as its own process_run leaves them, bit for
  // bit. Up to four nodes step side by side in the lanes of one vector; a
  // lane whose sample leaves the plain path (a cycle, a sync, a wrap, a
  // reset, a transposition that moves) takes that sample alone. within[i]
  // true tells that every output written for run i lies within the node
  // output limit (kNodeOutputLimit); false tells nothing.
  static void process_group(std::span<const Rows> runs, std::span<bool> within) noexcept;
};

namespace sync {
SyncOscillatorNode new_sync_adapter(float sample_rate, std::uint8_t waveform, bool source_filter,
                                    std::span<const float> c, bool external_sync_connected) noexcept;
void render_sync_adapter(SyncOscillatorNode& state, std::span<const float> in, std::span<const float> c,
                         std::span<float> out) noexcept;
}  // namespace sync

}  // namespace qz::synth
