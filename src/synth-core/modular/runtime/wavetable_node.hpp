#pragma once
// The wavetable source under its plain phase law: a binary64 phase in
// [0, 1) advanced by the key-tuned frequency (held to +/-0.45 x rate, so
// through-zero FM runs it backwards), read from the program's band-limited
// bank at that phase plus the phase modulation input times the index over
// 2 pi, at the frame position control plus the position input, times the
// level. The reconstructed law is rendered elsewhere and never reaches this
// kernel: its state (`moment`) is rendered by `MomentSource::process` on
// the checked path, and a node that holds one never reaches `process`.
//
// Controls: frequency ratio, transpose, fine tune, level, frame position,
// note start phase, restart phase on note, phase modulation index. Inputs:
// frequency, transpose, linear FM, phase modulation, position offset.
//
// Render thread; allocates nothing.

#include <cstdint>
#include <memory>
#include <span>

#include "synth-core/modular/runtime/tuning.hpp"

namespace qz::synth {

class WavetableBank;
struct WavetableLevel;
struct MomentWavetable;
enum class WavetableKernel : unsigned char;

// The levels and the pair of frames that the last run chose, with the bits
// it chose them for, so that a run going on at those bits takes the choice
// up again (the tables follow from these); made in `bank` at the rate of
// `rate_bits`, none while `bank` is none.
struct WavetableRunChoice {
  const WavetableBank* bank = nullptr;
  std::uint32_t rate_bits = 0;
  std::uint32_t frequency_bits = 0;
  std::uint32_t position_bits = 0;
  float frame_mix = 0.0f;
  float level_mix = 0.0f;
  const WavetableLevel* level = nullptr;
  const WavetableLevel* next = nullptr;
  std::uint8_t frame_i = 0;
  std::uint8_t frame_j = 0;
};

struct WavetableSource {
  double phase = 0.0;
  TuningCache tuning{};
  const WavetableBank* bank = nullptr;      // the program's, held by the voice's program reference
  std::unique_ptr<MomentWavetable> moment;  // the moment law's state; none for the plain law
  WavetableRunChoice run_choice{};          // process_run's, for the bank above

  WavetableSource() noexcept;
  WavetableSource(WavetableSource&&) noexcept;
  WavetableSource& operator=(WavetableSource&&) noexcept;
  // The checkpoint copy of a twin (same law): values only, nothing allocated.
  WavetableSource& operator=(const WavetableSource& source) noexcept;
  WavetableSource(const WavetableSource&) = delete;
  ~WavetableSource();

  // The phase at the note start phase (wrapped into [0, 1)).
  static WavetableSource make(float start_phase) noexcept;
  // The bank must be bound.
  static float process(WavetableSource& state, std::span<const float> in, std::span<const float> c,
                       float sample_rate) noexcept;
  // out.size() samples as `process` renders them in turn, bit for bit,
  // epoch e reading its inputs at e x stride of `in`; the bank's tables and
  // weights are chosen again only when the position or the frequency moves.
  // The first form takes the best kernel; each gives the same bits.
  static void process_run(WavetableSource& state, std::span<const float> in, std::size_t stride,
                          std::span<const float> c, float sample_rate, std::span<float> out) noexcept;
  static void process_run(WavetableKernel kernel, WavetableSource& state, std::span<const float> in, std::size_t stride,
                          std::span<const float> c, float sample_rate, std::span<float> out) noexcept;
  // Also restarts a moment state.
  static void start_note(WavetableSource& state, double start_phase) noexcept;
};

}  // namespace qz::synth
