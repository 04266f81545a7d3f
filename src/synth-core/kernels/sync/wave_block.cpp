/*
 * Renders a sync oscillator sample by sample, filtered and naive, from a block that holds the
 * phase pair and the state of one of two filters. Each render steps the pair, prepares width and
 * offset from the step and the controls, and passes the path through the tent or the cubic filter,
 * which carries part of it into later samples. Calls must therefore follow the order of the
 * samples. The multi-waveform block shares one phase step between four waveforms, each with its
 * own filter channel; reset and the checkpoint copies keep phases and filter together.
 */
#include "synth-core/kernels/sync/wave_block.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "base/check.hpp"
#include "platform/cpu/cpu.hpp"
#include "synth-core/kernels/sync/sync_law_bodies.hpp"
#include "synth-core/kernels/sync/wave_block_body.hpp"

namespace qz::synth {

namespace {

using wave_block_body::outputs_of;
using wave_block_body::prepare;
using wave_block_body::Prepared;
using wave_block_body::tent_body;

// One channel of the cubic law: the filtered value, the sums moved on.
template <std::size_t C>
double cubic_channel(SyncCubicFilter<C>& f, std::size_t ch, bool primed, const Prepared& p,
                     std::uint8_t waveform) noexcept {
  // Without this the output would climb from silence over the first samples. For a constant v the
  // later moments are 11/24, 11/24 and 1/24 of v, so the sums stay put: 12/24 + 11/24 is 23/24
  // again.
  if (!primed) {
    // Three earlier samples of a constant waveform v leave 23/24, 12/24 and
    // 1/24 of v to come.
    const double v =
        sync_wave_law::waveform_value(waveform, sync_phase_law::wrap(p.step.following_before + p.offset), p.width);
    f.p1[ch] = v * 0.9583333333333334;
    f.p2[ch] = v * 0.5;
    f.p3[ch] = v / 24.0;
  }
  const Moments m = sync_wave_law::path_moments(p.width, p.offset, waveform, p.step, kCubicKernel);
  // A sample's four moments go to four outputs: m[0] to this one, the rest to the next three by
  // way of p1, p2 and p3.
  const double sum = f.p1[ch] + m[0];
  // NaN is passed on explicitly, since std::max(-1.0, NaN) returns -1.0 and would hide it.
  const double filtered = std::isnan(sum) ? sum : std::min(1.0, std::max(-1.0, sum));
  // The order matters: each sum takes its successor's old value before that one is overwritten.
  f.p1[ch] = f.p2[ch] + m[1];
  f.p2[ch] = f.p3[ch] + m[2];
  f.p3[ch] = m[3];
  return filtered;
}

// To be called only where the processor has these instructions; the callers choose by kFused or
// the fused argument.
[[gnu::target("fma")]] SyncWaveSample tent_fused(SyncWaveBlock& block, SyncTentFilter<1>& f,
                                                 const WaveControls& controls, const SyncDrive& drive) noexcept {
  return tent_body<true, SyncWaveSample>(block, f, controls, drive);
}

SyncWaveSample tent_plain(SyncWaveBlock& block, SyncTentFilter<1>& f, const WaveControls& controls,
                          const SyncDrive& drive) noexcept {
  return tent_body<false, SyncWaveSample>(block, f, controls, drive);
}

[[gnu::target("fma")]] SyncWaveOutputs tent_outputs_fused(SyncWaveBlock& block, SyncTentFilter<1>& f,
                                                          const WaveControls& controls,
                                                          const SyncDrive& drive) noexcept {
  return tent_body<true, SyncWaveOutputs>(block, f, controls, drive);
}

// Kept out of line, as tent_plain is by its size: inlined it would give
// render_outputs its frame on the fused path too.
[[gnu::noinline]] SyncWaveOutputs tent_outputs_plain(SyncWaveBlock& block, SyncTentFilter<1>& f,
                                                     const WaveControls& controls, const SyncDrive& drive) noexcept {
  return tent_body<false, SyncWaveOutputs>(block, f, controls, drive);
}

const bool kFused = cpu::features().fma;

// Needs the cycle length already set, as the position is counted in its units. A non-finite phase
// becomes 0.
void set_phase(PhaseAccumulator& a, double phase) noexcept {
  const double r = sync_phase_law::wrap(std::isfinite(phase) ? phase : 0.0);
  a.position_hi = r * a.cycle_length;
  // The fused form yields the product's rounding error, so the two parts together hold r times the
  // length exactly: 0.3 of 48000 is 14400 with about -5e-13 here.
  a.position_lo = std::fma(r, a.cycle_length, -a.position_hi);
}

template <std::size_t C>
void reset_filter(SyncFilterState<C>& f) noexcept {
  // The state is cleared but its kind is kept, so a reset cannot change the block's filter.
  if (std::holds_alternative<SyncTentFilter<C>>(f)) {
    f = SyncTentFilter<C>{};
  } else {
    f = SyncCubicFilter<C>{};
  }
}

// The cycle is as long as the sample rate, so a frequency in Hz is also the distance moved per
// sample: 440 Hz covers 440 of 48000.
SyncPhasePair make_pair(float sample_rate) noexcept {
  SyncPhasePair pair;
  pair.sample_rate = sample_rate;
  const double l = static_cast<double>(sample_rate);
  pair.leading = PhaseAccumulator{0.0, 0.0, l};
  pair.following = PhaseAccumulator{0.0, 0.0, l};
  pair.polarity = 1;
  return pair;
}

template <std::size_t C>
SyncFilterState<C> make_filter(SyncFilterKind law) noexcept {
  if (law == SyncFilterKind::Cubic) return SyncCubicFilter<C>{};
  return SyncTentFilter<C>{};
}

template <std::size_t C>
void copy_filter(SyncFilterState<C>& destination, const SyncFilterState<C>& source) noexcept {
  // Assigning a variant would silently switch the destination to the source's filter, so both must
  // hold the same kind beforehand.
  QZ_CHECK(destination.index() == source.index(),
           "internal error: entered unreachable code: checkpoint construction law");
  destination = source;
}

// Copies field by field, so a field added to SyncPhasePair must be added here too, or a restored
// checkpoint would miss it.
void copy_pair(SyncPhasePair& destination, const SyncPhasePair& source) noexcept {
  destination.sample_rate = source.sample_rate;
  destination.leading = source.leading;
  destination.following = source.following;
  destination.polarity = source.polarity;
}

}  // namespace

SyncWaveBlock SyncWaveBlock::make(float sample_rate, SyncFilterKind law, std::uint8_t waveform_byte, double leading,
                                  double following) noexcept {
  SyncWaveBlock block{make_filter<1>(law), make_pair(sample_rate), waveform_byte};
  // The pair starts at phase 0 with its cycle length set, which reset needs to place the two
  // phases.
  OscillatorPhase::reset(block, leading, following);
  return block;
}

MultiWaveBlock MultiWaveBlock::make(float sample_rate, SyncFilterKind law, double leading, double following) noexcept {
  MultiWaveBlock block{make_filter<4>(law), make_pair(sample_rate)};
  MultiWavePhase::reset(block, leading, following);
  return block;
}

namespace SyncAdapter {

// The fused argument carries step_as's precondition. On the cubic path the pair is stepped first,
// because prepare, the filter and the naive value all read the finished step.
SyncWaveSample render_wave_as(SyncWaveBlock& block, const WaveControls& controls, const SyncDrive& drive,
                              bool fused) noexcept {
  if (auto* tent = std::get_if<SyncTentFilter<1>>(&block.filter)) {
    return fused ? tent_fused(block, *tent, controls, drive) : tent_plain(block, *tent, controls, drive);
  }
  auto& cubic = std::get<SyncCubicFilter<1>>(block.filter);
  SyncWaveSample out{sync_phase_law::step_as(block.pair, controls.law, drive, fused)};
  const Prepared p = prepare(out.step, controls);
  out.filtered = cubic_channel(cubic, 0, cubic.primed == 1, p, block.waveform);
  // Set only after the channel has run, since the first sample must still find the filter
  // unprimed.
  cubic.primed = 1;
  out.naive = sync_wave_law::value_at(p.width, p.offset, p.step, block.waveform);
  return out;
}

SyncWaveSample render_wave(SyncWaveBlock& block, const WaveControls& controls, const SyncDrive& drive) noexcept {
  if (auto* tent = std::get_if<SyncTentFilter<1>>(&block.filter)) {
    return kFused ? tent_fused(block, *tent, controls, drive) : tent_plain(block, *tent, controls, drive);
  }
  return render_wave_as(block, controls, drive, kFused);
}

SyncWaveOutputs render_outputs(SyncWaveBlock& block, const WaveControls& controls, const SyncDrive& drive) noexcept {
  if (auto* tent = std::get_if<SyncTentFilter<1>>(&block.filter)) {
    return kFused ? tent_outputs_fused(block, *tent, controls, drive)
                  : tent_outputs_plain(block, *tent, controls, drive);
  }
  // The cubic filter has no output form of its own, so the full sample is rendered and then
  // reduced.
  const SyncWaveSample w = render_wave_as(block, controls, drive, kFused);
  return outputs_of(w.step, w.filtered, w.naive);
}

}  // namespace SyncAdapter

namespace MultiWaveAdapter {

MultiWaveSample render_wave(MultiWaveBlock& block, const WaveControls& controls, const SyncDrive& drive) noexcept {
  // The pair moves once per sample, not once per waveform; the loops below only read this step.
  MultiWaveSample out{sync_phase_law::step(block.pair, controls.law, drive)};
  const Prepared p = prepare(out.step, controls);
  if (auto* cubic = std::get_if<SyncCubicFilter<4>>(&block.filter)) {
    // Read once before the loop, so that all four channels are seeded on the same first sample.
    const bool primed = cubic->primed == 1;
    for (std::uint8_t code = 0; code < 4; ++code) out.filtered[code] = cubic_channel(*cubic, code, primed, p, code);
    cubic->primed = 1;
    for (std::uint8_t code = 0; code < 4; ++code) {
      out.naive[code] = sync_wave_law::value_at(p.width, p.offset, p.step, code);
    }
    return out;
  }
  // tent_sample's value per waveform, with the previous step's rising
  // integral kept from its own sample rather than integrated again.
  auto& tent = std::get<SyncTentFilter<4>>(block.filter);
  const bool primed = tent.primed == 1;
  for (std::uint8_t code = 0; code < 4; ++code) {
    const sync_bodies::TentStep now = sync_bodies::tent_step(p.width, p.offset, code, p.step);
    // The kept value was integrated with the previous sample's own width and offset. On the first
    // sample, half the waveform's entry value stands in for it, as in tent_sample.
    const double rising =
        primed ? tent.rising[code]
               : 0.5 * sync_bodies::value_of(code, sync_phase_law::wrap(p.offset + p.step.following_before), p.width);
    // Must come after rising has been read, as it replaces the last sample's half with the one the
    // next sample needs.
    tent.rising[code] = now.rising;
    out.filtered[code] = std::clamp(rising + now.falling, -1.0, 1.0);
    out.naive[code] = now.naive;
  }
  tent.primed = 1;
  return out;
}

}  // namespace MultiWaveAdapter

namespace OscillatorPhase {

// The sample rate and the waveform stay as they were; the polarity returns to forward, and the
// cleared filter forgets the samples before the reset.
void reset(SyncWaveBlock& block, double leading, double following) noexcept {
  set_phase(block.pair.leading, leading);
  set_phase(block.pair.following, following);
  block.pair.polarity = 1;
  reset_filter(block.filter);
}

}  // namespace OscillatorPhase

namespace MultiWavePhase {

void reset(MultiWaveBlock& block, double leading, double following) noexcept {
  set_phase(block.pair.leading, leading);
  set_phase(block.pair.following, following);
  block.pair.polarity = 1;
  reset_filter(block.filter);
}

}  // namespace MultiWavePhase

namespace sync_filter {

// The destination must already hold the same kind of filter. The waveform is copied as well,
// because the filter's state belongs to it.
void copy_checkpoint_state(SyncWaveBlock& destination, const SyncWaveBlock& source) noexcept {
  copy_filter(destination.filter, source.filter);
  copy_pair(destination.pair, source.pair);
  destination.waveform = source.waveform;
}

}  // namespace sync_filter

namespace SyncFilterLaw {

// No waveform to copy here: each of the four has its own channel in the filter.
void copy_checkpoint(MultiWaveBlock& destination, const MultiWaveBlock& source) noexcept {
  copy_filter(destination.filter, source.filter);
  copy_pair(destination.pair, source.pair);
}

}  // namespace SyncFilterLaw

}  // namespace qz::synth
