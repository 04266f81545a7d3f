#pragma once
// The band-limited waveform blocks of the sync and multi-wave oscillators: a
// sync phase pair, driven by the sync phase law, whose exact phase path is
// integrated against a two-sample tent ("triangle") or a four-sample cubic
// B-spline ("cubic") kernel. The law is chosen when the block is built and
// kept for its life. Per sample, allocation-free.

#include <array>
#include <cstdint>
#include <variant>

#include "synth-core/kernels/sync/sync_laws.hpp"

namespace qz::synth {

// The node's `sync_filter` words "triangle" and "cubic".
enum class SyncFilterKind : std::uint8_t { Triangle = 0, Cubic = 1 };

// The uniform cubic B-spline's four pieces on [0, 1].
inline constexpr MomentTable kCubicKernel{{
    {0.16666666666666666, -0.5, 0.5, -0.16666666666666666},
    {0.6666666666666666, 0.0, -1.0, 0.5},
    {0.16666666666666666, 0.5, 0.5, -0.5},
    {0.0, 0.0, 0.0, 0.16666666666666666},
}};

template <std::size_t Channels>
struct SyncTentFilter {
  // Per channel, the previous step's integral against the rising half of
  // the kernel, computed with its falling half; the step itself is not kept.
  std::array<double, Channels> rising{};
  // The following phase the last sample left (valid once primed): nothing
  // moves the pair between samples, so the next sample starts from it.
  double following = 0.0;
  std::uint8_t primed = 0;
};

// What earlier samples still owe to the next three outputs, per channel.
template <std::size_t Channels>
struct SyncCubicFilter {
  std::array<double, Channels> p1{};
  std::array<double, Channels> p2{};
  std::array<double, Channels> p3{};
  std::uint8_t primed = 0;
};

template <std::size_t Channels>
using SyncFilterState = std::variant<SyncTentFilter<Channels>, SyncCubicFilter<Channels>>;

struct WaveControls {
  double pulse_width = 0.5;
  double phase_offset = 0.0;
  SyncLaw law{};
};

struct SyncWaveSample {
  PhaseLawStep step{};
  double filtered = 0.0;
  double naive = 0.0;
};

// The fields of a sample the sync oscillator node reads, without the whole
// step (which it does not need copied out).
struct SyncWaveOutputs {
  double filtered = 0.0;
  double naive = 0.0;
  double leading_after = 0.0;
  double following_after = 0.0;
  double following_after_event = 0.0;
  double cycle_fraction = 0.0;
  double sync_fraction = 0.0;
  std::uint8_t cycle = 0;
  std::uint8_t sync = 0;
  std::int8_t polarity_after = 0;
};

struct MultiWaveSample {
  PhaseLawStep step{};
  std::array<double, 4> filtered{};  // sine, saw, pulse, triangle
  std::array<double, 4> naive{};
};

// The sync oscillator's block: one waveform.
struct SyncWaveBlock {
  SyncFilterState<1> filter{};
  SyncPhasePair pair{};
  std::uint8_t waveform = 0;

  static SyncWaveBlock make(float sample_rate, SyncFilterKind law, std::uint8_t waveform, double leading,
                            double following) noexcept;
};

// The multi-wave oscillator's block: all four waveforms from one phase path.
struct MultiWaveBlock {
  SyncFilterState<4> filter{};
  SyncPhasePair pair{};

  static MultiWaveBlock make(float sample_rate, SyncFilterKind law, double leading, double following) noexcept;
};

namespace SyncAdapter {
SyncWaveSample render_wave(SyncWaveBlock& block, const WaveControls& controls, const SyncDrive& drive) noexcept;
// render_wave through the form with fused multiply-add instructions or the
// plain one (the tests compare them; render_wave takes the processor's).
SyncWaveSample render_wave_as(SyncWaveBlock& block, const WaveControls& controls, const SyncDrive& drive,
                              bool fused) noexcept;
// render_wave's sample, only the fields SyncWaveOutputs names.
SyncWaveOutputs render_outputs(SyncWaveBlock& block, const WaveControls& controls, const SyncDrive& drive) noexcept;
}  // namespace SyncAdapter

namespace MultiWaveAdapter {
MultiWaveSample render_wave(MultiWaveBlock& block, const WaveControls& controls, const SyncDrive& drive) noexcept;
}  // namespace MultiWaveAdapter

namespace OscillatorPhase {
// Both phases (cycles), polarity +1, the filter history cleared.
void reset(SyncWaveBlock& block, double leading, double following) noexcept;
}  // namespace OscillatorPhase

namespace MultiWavePhase {
void reset(MultiWaveBlock& block, double leading, double following) noexcept;
}  // namespace MultiWavePhase

namespace sync_filter {
// Into a twin built with the same law.
void copy_checkpoint_state(SyncWaveBlock& destination, const SyncWaveBlock& source) noexcept;
}  // namespace sync_filter

namespace SyncFilterLaw {
void copy_checkpoint(MultiWaveBlock& destination, const MultiWaveBlock& source) noexcept;
}  // namespace SyncFilterLaw

}  // namespace qz::synth
