#pragma once
// The sync block's tent sample as an always-inline body: wave_block.cpp's
// entry points and the sync oscillator node's run of epochs take it from
// here, so that a run steps the pair and integrates the path without a
// call per sample. Internal to the sync kernels and their node.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "synth-core/kernels/sync/sync_law_bodies.hpp"
#include "synth-core/kernels/sync/wave_block.hpp"

namespace qz::synth::wave_block_body {

// A step with the width and offset it is read with. The step itself lives
// in the sample being rendered, so that it is not copied once more.
struct Prepared {
  const PhaseLawStep& step;
  double width;
  double offset;
};

[[gnu::always_inline]] inline Prepared prepare(const PhaseLawStep& step, const WaveControls& c) noexcept {
  const double w = std::isfinite(c.pulse_width) ? c.pulse_width : 0.5;
  return {step, std::min(0.95, std::max(0.05, w)), sync_phase_law::wrap(c.phase_offset)};
}

// The fields of a sample SyncWaveOutputs names.
[[gnu::always_inline]] inline SyncWaveOutputs outputs_of(const PhaseLawStep& step, double filtered,
                                                         double naive) noexcept {
  return {filtered,
          naive,
          step.leading_after,
          step.following_after,
          step.following_after_event,
          step.cycle_fraction,
          step.sync_fraction,
          step.cycle,
          step.sync,
          step.polarity_after};
}

// The sync block's tent sample: the phase law and the integrals inline in
// one function, with no step passed through calls. tent_sample's
// value, with the previous step's rising integral taken from the sums of its
// own sample instead of integrated again; this step's is kept for the next.
// Out is SyncWaveSample or SyncWaveOutputs.
template <bool Fused, class Out>
[[gnu::always_inline]] inline Out tent_body(SyncWaveBlock& block, SyncTentFilter<1>& f, const WaveControls& controls,
                                            const SyncDrive& drive) noexcept {
  // A local step, not one built in the returned sample: the compiler would
  // clear the whole sample first.
  const PhaseLawStep step =
      sync_bodies::step<Fused>(block.pair, controls.law, drive, f.primed == 1 ? &f.following : nullptr);
  const Prepared p = prepare(step, controls);
  const std::uint8_t waveform = block.waveform;
  const sync_bodies::TentStep now = sync_bodies::tent_step(p.width, p.offset, waveform, p.step);
  const double rising =
      f.primed == 1
          ? f.rising[0]
          : 0.5 * sync_bodies::value_of(waveform, sync_phase_law::wrap(p.offset + p.step.following_before), p.width);
  f.rising[0] = now.rising;
  f.following = step.following_after;
  f.primed = 1;
  const double filtered = std::clamp(rising + now.falling, -1.0, 1.0);
  if constexpr (std::is_same_v<Out, SyncWaveOutputs>) {
    return outputs_of(step, filtered, now.naive);
  } else {
    return {step, filtered, now.naive};
  }
}

}  // namespace qz::synth::wave_block_body
