// Cost per frame of each node kernel: every benchmark runs its kernel for
// 4096 frames per iteration and reports the time per frame ("frame"). The
// noise retune, the one kernel with processor variants, runs once per
// variant the processor offers (per retune of 32 sections, "frame" there
// being one retune).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/cpu/cpu.hpp"
#include "synth-core/kernels/clock/musical_clock.hpp"
#include "synth-core/kernels/envelope/adsr.hpp"
#include "synth-core/kernels/envelope/contour.hpp"
#include "synth-core/kernels/envelope/mseg.hpp"
#include "synth-core/kernels/envelope/segment_law.hpp"
#include "synth-core/kernels/lfo/wide_lfo.hpp"
#include "synth-core/kernels/noise/noise_shaper.hpp"
#include "synth-core/kernels/oscillator/basic_oscillator.hpp"
#include "synth-core/kernels/phase/phase.hpp"
#include "synth-core/kernels/sequencer/control_sequence.hpp"
#include "synth-core/kernels/slew/slew.hpp"
#include "synth-core/kernels/switch/sequential_switch.hpp"
#include "synth-core/kernels/sync/wave_block.hpp"
#include "synth-core/kernels/trigger_delay/lanes.hpp"
#include "synth-core/modular/runtime/tuning.hpp"

namespace {

using namespace qz::synth;

// Times the synth's kernels one at a time on fixed, made-up input. The benchmarks share one shape:
// build the kernel's state before the timed loop, step it through kFrames calls or runs per
// iteration, pass the results to DoNotOptimize so the work isn't discarded, then call per_frame
// once the loop has ended. The retune benchmark differs in doing a single retune per iteration.
// State built outside the loop carries on from one iteration to the next, so the signals are
// chosen to keep the kernel busy however many iterations the library runs.
constexpr int kFrames = 4096;

// The rate flag multiplies frames by the iteration count and divides by the elapsed time; the
// invert flag turns that into seconds per frame. So 1000 iterations of 4096 frames in 0.04096 s
// report 10 ns. The value of frames must match the work done in one iteration, or the figure is
// off by that ratio.
void per_frame(benchmark::State& state, int frames = kFrames) {
  state.counters["frame"] =
      benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PhaseAccumulatorAdvance(benchmark::State& state) {
  PhaseState s = PhaseState::make(48000.0f, 1, 0.0f);
  s.set_frequency_wide(440.123);
  for (auto _ : state) {
    for (int n = 0; n < kFrames; ++n) benchmark::DoNotOptimize(s.accumulator.advance(s.frequency, 1.0));
  }
  per_frame(state);
}
BENCHMARK(BM_PhaseAccumulatorAdvance);

// The binary32 key tuning over runs of 32 epochs (six inputs an epoch, as
// an oscillator's rows hold them): a held note whose inputs stand still
// (0), a linear FM input that moves every epoch (1), and a transpose that
// moves every epoch, so that every epoch retunes (2).
void BM_KeyFrequencies(benchmark::State& state) {
  constexpr std::size_t kStride = 6, kRun = 32;
  const auto motion = state.range(0);
  // Slots 3 to 5 of each epoch keep this 0.5 fill; the loop below overwrites slots 0 to 2.
  std::vector<float> inputs(kFrames * kStride, 0.5f);
  for (std::size_t e = 0; e < static_cast<std::size_t>(kFrames); ++e) {
    float* in = inputs.data() + e * kStride;
    in[0] = 220.0f;
    // The ramp restarts every 100 epochs: epoch 150 gets 0.05 here under motion 2. The last epoch,
    // 4095, holds 0.095 and the first holds 0, so the value also changes where one iteration meets
    // the next.
    in[1] = motion == 2 ? 0.001f * static_cast<float>(e % 100) : 0.0f;
    in[2] = motion == 1 ? 0.01f * static_cast<float>(e % 100) : 0.0f;
  }
  const std::array<float, 3> c{1.0f, 0.0f, 7.0f};
  std::array<float, kRun> out{};
  // Kept outside the timed loop so that it carries over between runs and iterations; a fresh cache
  // per iteration would add a cold start to the held-note case.
  TuningCache cache;
  for (auto _ : state) {
    // kFrames must be a multiple of kRun: the 128th run starts at epoch 4064 and its 192 floats
    // end exactly at the end of inputs. A remainder would take subspan past the end.
    for (std::size_t first = 0; first < static_cast<std::size_t>(kFrames); first += kRun) {
      tuning::key_frequencies(cache, std::span<const float>(inputs).subspan(first * kStride, kRun * kStride), kStride,
                              c, out);
      // Passing the buffer's address, not one value, keeps the writes of the whole run alive.
      benchmark::DoNotOptimize(out.data());
    }
  }
  per_frame(state);
}
BENCHMARK(BM_KeyFrequencies)->DenseRange(0, 2)->ArgNames({"motion"});

// Four oscillators' phase runs of 32 samples (a voice's run) at unrelated
// pitches, all of one waveform ("waveform": 0 sine, 1 saw, 2 pulse, 3
// triangle), each state alone ("lanes" 1) or side by side in pairs or all
// four ("lanes" 2, 4); "frame" is one sample of all four.
void BM_PhaseRuns(benchmark::State& state) {
  constexpr std::size_t kRun = 32;
  const auto lanes = static_cast<std::size_t>(state.range(0));
  std::array<PhaseState, 4> states;
  std::array<std::array<double, kRun>, 4> frequencies{}, widths{}, out{};
  const auto waveform = static_cast<std::uint8_t>(state.range(1));
  constexpr std::array<double, 4> kHz = {110.0, 233.08, 440.0, 987.77};
  for (std::size_t k = 0; k < 4; ++k) {
    states[k] = PhaseState::make(48000.0f, waveform, 0.1f * static_cast<float>(k));
    frequencies[k].fill(kHz[k]);
    widths[k].fill(0.3);
  }
  std::array<PhaseRun, 4> runs;
  // Each run keeps the address of its state, so states must stay in place for as long as runs is
  // used.
  for (std::size_t k = 0; k < 4; ++k) runs[k] = {&states[k], frequencies[k], widths[k], out[k]};
  for (auto _ : state) {
    for (int n = 0; n < kFrames; n += static_cast<int>(kRun)) {
      if (lanes > 1) {
        // lanes must divide 4. With 2, k takes 0 and 2 and the groups are states 0-1 and 2-3; with
        // 3, the second group would reach past the end of runs.
        for (std::size_t k = 0; k < 4; k += lanes) phase::render_runs(std::span(runs).subspan(k, lanes));
      } else {
        // One lane goes through the state's own render_run rather than a group of one, which gives
        // the baseline for the grouped calls.
        for (const PhaseRun& r : runs) r.state->render_run(r.frequencies, r.widths, r.out);
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  per_frame(state);
}
BENCHMARK(BM_PhaseRuns)->ArgsProduct({{1, 2, 4}, {0, 1, 2, 3}})->ArgNames({"lanes", "waveform"});

void BM_PhaseWrapAdd(benchmark::State& state) {
  double phase = 0.0;
  for (auto _ : state) {
    // The local variable phase does not hide the namespace here, because a name before :: is
    // looked up only among namespaces, types and templates.
    for (int n = 0; n < kFrames; ++n) benchmark::DoNotOptimize(phase::wrap_add(phase, 0.0091666));
  }
  per_frame(state);
}
BENCHMARK(BM_PhaseWrapAdd);

void BM_Slew(benchmark::State& state) {
  Slew s = Slew::prepare(48000.0f, static_cast<std::uint8_t>(state.range(0)), {24.0f, 36.0f, 0.0f});
  for (auto _ : state) {
    for (int n = 0; n < kFrames; ++n) {
      // The input flips every 1024 frames: -1 for frames 0 to 1023, then 1, and so on. Frame 4095
      // has 1 and the next iteration starts at -1, so the alternation holds across iterations.
      benchmark::DoNotOptimize(s.step({(n & 1024) != 0 ? 1.0 : -1.0, 0, 0, 0}));
    }
  }
  per_frame(state);
}
BENCHMARK(BM_Slew)->Arg(0)->Arg(1)->ArgNames({"law"});

void BM_SegmentLaw(benchmark::State& state) {
  const double curve = state.range(0) == 0 ? 3.0 : 0.001;
  for (auto _ : state) {
    // Prepared anew in each iteration because the loop uses the segment up. That cost is timed
    // too, spread over 4096 frames. The length passed is 4097, one more than the values drawn.
    SegmentLaw law = SegmentLaw::prepare(0.0, 1.0, kFrames + 1, curve);
    for (int n = 0; n < kFrames; ++n) benchmark::DoNotOptimize(law.next());
  }
  per_frame(state);
}
BENCHMARK(BM_SegmentLaw)->Arg(0)->Arg(1)->ArgNames({"small_curve"});

void BM_Adsr(benchmark::State& state) {
  AdsrEnvelope e = state.range(0) == 1 ? AdsrEnvelope::make_wide(48000.0, {5.0f, 50.0f, 0.6f, 100.0f})
                                       : AdsrEnvelope::make(48000.0f, {5.0f, 50.0f, 0.6f, 100.0f});
  for (auto _ : state) {
    // Restarts the envelope for each iteration of about 85 ms at 48 kHz. Without it, later
    // iterations would time whichever stage the envelope had reached.
    e.set_stage(AdsrStage::Attack);
    for (int n = 0; n < kFrames; ++n) benchmark::DoNotOptimize(e.next());
  }
  per_frame(state);
}
BENCHMARK(BM_Adsr)->Arg(0)->Arg(1)->ArgNames({"binary64"});

void BM_FunctionGenerator(benchmark::State& state) {
  const bool wide = state.range(0) == 1;
  std::vector<MsegSegment> segments{{5.0f, 1.0f, 2.0f}, {10.0f, 0.2f, -1.0f}, {7.0f, 0.8f, 0.0f}};
  // Same values as segments, so the two precisions run the same shape.
  std::vector<MsegSegmentWide> wide_segments{{5.0, 1.0, 2.0}, {10.0, 0.2, -1.0}, {7.0, 0.8, 0.0}};
  MsegEngine e = wide ? MsegEngine::make_wide(48000.0, true, wide_segments, {0.0, 1.0, 0, 2, 3, 2, false, 0, true})
                      : MsegEngine::make(48000.0, true, segments, {0.0f, 1.0f, 0, 2, 3, 2, false, 0, true});
  for (auto _ : state) {
    // The choice of precision is fixed for the whole run, so both variants carry the same
    // well-predicted test in their time.
    for (int n = 0; n < kFrames; ++n) benchmark::DoNotOptimize(wide ? e.step_wide(kMsegGate) : e.step(kMsegGate));
  }
  per_frame(state);
}
BENCHMARK(BM_FunctionGenerator)->Arg(0)->Arg(1)->ArgNames({"binary64"});

void BM_Contour(benchmark::State& state) {
  const std::array<float, 11> c{1.0f, 5.0f, 2.0f, 50.0f, 0.5f, 100.0f, 2.0f, -2.0f, 1.0f, 0.0f, 1.0f};
  ContourAdapter a = ContourAdapter::make(48000.0f, ContourSettings::from_controls(c));
  for (auto _ : state) {
    // The first argument is 1 for frames 0 to 2047 and 0 for the rest, so each iteration covers
    // one rise and one fall.
    for (int n = 0; n < kFrames; ++n) benchmark::DoNotOptimize(a.process((n & 2048) != 0 ? 0.0f : 1.0f, c, true));
  }
  per_frame(state);
}
BENCHMARK(BM_Contour);

// Transport state handed to the clock. The benchmark moves only frames; the other fields keep
// these defaults.
struct Transport {
  std::uint64_t frames = 0;
  double beat_origin = 12.5;
  double tempo = 120.0;
  double sample_rate = 48000.0;
  bool playing = true;
};

void BM_MusicalClock(benchmark::State& state) {
  MusicalClock clock;
  clock.quadrature = static_cast<std::uint8_t>(state.range(0));
  Transport t;
  const std::array<float, 3> controls{1.5f, 0.25f, 0.5f};
  std::array<float, 6> out{};
  for (auto _ : state) {
    for (int n = 0; n < kFrames; ++n) {
      // Advanced before the call, so the first call sees 1 and the second iteration begins at
      // 4097; the count never goes back.
      t.frames += 1;
      clock.process(t, controls, out);
      benchmark::DoNotOptimize(out);
    }
  }
  per_frame(state);
}
BENCHMARK(BM_MusicalClock)->Arg(0)->Arg(1)->ArgNames({"quadrature"});

void BM_TriggerClockExactProduct(benchmark::State& state) {
  const TriggerClock clock = fraction::clock_for_rate(44100.0f);
  float t = 0.1f;
  for (auto _ : state) {
    for (int n = 0; n < kFrames; ++n) {
      benchmark::DoNotOptimize(fraction::exact_product(clock, t, -0.05f));
      // Changes the operand every frame so the product can't be worked out once and reused. The
      // reset comes after roughly 162,000 frames, about 40 iterations, and keeps t bounded.
      t += 0.37f;
      if (t > 60000.0f) t = 0.1f;
    }
  }
  per_frame(state);
}
BENCHMARK(BM_TriggerClockExactProduct);

void BM_TriggerDelayLanes(benchmark::State& state) {
  const auto lanes = static_cast<std::uint8_t>(state.range(0));
  TriggerDelayLanes bank = TriggerDelayLanes::make(48000.0f, lanes);
  // One settings entry per lane. The reported time covers the whole bank, so divide by lanes to
  // compare 1 with 32.
  std::vector<TriggerLaneSettings> settings(lanes, {1.0f, 2.0f, 0.5f, 0.0f, 1.0f, 1});
  TriggerDelayInputs in{};
  for (auto& tr : in.triggers) tr.connected = 1;
  for (auto _ : state) {
    for (int n = 0; n < kFrames; ++n) {
      // Only the first trigger pulses, high for 16 frames in every 256, or 16 pulses per
      // iteration; the others are connected but stay at their initial value.
      in.triggers[0].value = (n & 255) < 16 ? 1.0f : 0.0f;
      benchmark::DoNotOptimize(bank.process(settings, 2, in));
    }
  }
  per_frame(state);
}
BENCHMARK(BM_TriggerDelayLanes)->Arg(1)->Arg(32)->ArgNames({"lanes"});

void BM_ControlSequence(benchmark::State& state) {
  ControlSequenceState s =
      ControlSequenceState::make(48000.0f, control_sequence::clamp_settings({50.0f, 0.5f, 0.0f, 16, 0, 2, true}));
  std::vector<ControlStep> steps(16);
  ControlSequenceInputs in{};
  for (auto _ : state) {
    // The inputs never change, so whatever movement there is comes from the state s, which runs on
    // across iterations.
    for (int n = 0; n < kFrames; ++n) benchmark::DoNotOptimize(s.step(steps, in));
  }
  per_frame(state);
}
BENCHMARK(BM_ControlSequence);

void BM_SequentialSwitch(benchmark::State& state) {
  SequentialSwitchState s = sequential_switch::encode_settings({0.5f, 0.1f, 8, 0, 2});
  for (auto _ : state) {
    for (int n = 0; n < kFrames; ++n) {
      // High for 8 frames in every 64, which gives 64 rising edges per iteration.
      benchmark::DoNotOptimize(s.advance({1, (n & 63) < 8 ? 1.0f : 0.0f, 0, 0.0f, 0, 0.0f, 1}));
    }
  }
  per_frame(state);
}
BENCHMARK(BM_SequentialSwitch);

void BM_NoiseProcess(benchmark::State& state) {
  NoiseShaper n = NoiseShaper::make(48000.0f, 16, {}, state.range(0) == 1);
  float x = 0.1f;
  for (auto _ : state) {
    for (int i = 0; i < kFrames; ++i) {
      // Flips sign while shrinking: 0.1, -0.0998, 0.0998002. The added constant makes it settle
      // near 0.00005 instead of decaying towards zero, where subnormal numbers could distort the
      // timing.
      x = -x * 0.999f + 0.0001f;
      benchmark::DoNotOptimize(n.process(x));
    }
  }
  per_frame(state);
}
BENCHMARK(BM_NoiseProcess)->Arg(0)->Arg(1)->ArgNames({"physical"});

// One retune of 32 physical sections by each coefficient kernel.
void BM_NoiseRetune(benchmark::State& state) {
  const auto kernel = static_cast<NoiseKernel>(state.range(0));
  const qz::cpu::Features& f = qz::cpu::features();
  // Must come before any retune: running a kernel whose instructions the processor lacks would
  // stop the whole program. Kernels other than these two run unconditionally.
  if ((kernel == NoiseKernel::Avx4 && !f.avx) || (kernel == NoiseKernel::Avx512x8 && !f.avx512f)) {
    state.SkipWithError("the processor lacks this kernel's instructions");
    return;
  }
  PhysicalNoiseFilter filter = PhysicalNoiseFilter::design(48000.0f, 32, {});
  // Set after design, so the kernel under test replaces whichever one the filter came with.
  filter.kernel = kernel;
  float tilt = -3.0f;
  int retunes = 0;
  for (auto _ : state) {
    // Steps by 0.25 up to 5.25, then drops to -5, so no two successive retunes get the same tilt.
    tilt = tilt > 5.0f ? -5.0f : tilt + 0.25f;
    filter.retune({tilt, (retunes & 1) != 0 ? 20.0f : 25.0f, 20000.0f, 1000.0f});  // corners move: poles too
    benchmark::DoNotOptimize(filter.sections);
    ++retunes;
  }
  // An iteration is a single retune, hence 1 in place of the default 4096.
  per_frame(state, 1);
}
BENCHMARK(BM_NoiseRetune)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"kernel"});

void BM_SyncWave(benchmark::State& state) {
  const auto law = static_cast<SyncFilterKind>(state.range(0));
  SyncWaveBlock block = SyncWaveBlock::make(48000.0f, law, 1, 0.0, 0.0);
  const WaveControls controls{0.5, 0.0, {0.0, 1.0, 1}};
  const SyncDrive drive{2, 0.0, 220.0, 1234.5};
  for (auto _ : state) {
    for (int n = 0; n < kFrames; ++n) benchmark::DoNotOptimize(SyncAdapter::render_wave(block, controls, drive));
  }
  per_frame(state);
}
BENCHMARK(BM_SyncWave)->Arg(0)->Arg(1)->ArgNames({"cubic"});

void BM_MultiWave(benchmark::State& state) {
  const auto law = static_cast<SyncFilterKind>(state.range(0));
  MultiWaveBlock block = MultiWaveBlock::make(48000.0f, law, 0.0, 0.0);
  // Same controls and drive as BM_SyncWave, so the two figures can be compared directly.
  const WaveControls controls{0.5, 0.0, {0.0, 1.0, 1}};
  const SyncDrive drive{2, 0.0, 220.0, 1234.5};
  for (auto _ : state) {
    for (int n = 0; n < kFrames; ++n) benchmark::DoNotOptimize(MultiWaveAdapter::render_wave(block, controls, drive));
  }
  per_frame(state);
}
BENCHMARK(BM_MultiWave)->Arg(0)->Arg(1)->ArgNames({"cubic"});

void BM_WideLfo(benchmark::State& state) {
  WideLfo lfo{{0.0, 0.0, 48000.0}, 3.5f, static_cast<std::uint8_t>(state.range(0))};
  for (auto _ : state) {
    for (int n = 0; n < kFrames; ++n) benchmark::DoNotOptimize(lfo.step());
  }
  per_frame(state);
}
BENCHMARK(BM_WideLfo)->Arg(0)->Arg(1)->ArgNames({"triangle"});

void BM_BasicOscillator(benchmark::State& state) {
  Oscillator o = Oscillator::make(48000.0f, static_cast<std::uint8_t>(state.range(0)));
  // Set once before the loop, so only the sampling is timed, not the frequency change.
  o.set_frequency(1234.5f);
  for (auto _ : state) {
    for (int n = 0; n < kFrames; ++n) benchmark::DoNotOptimize(o.waveform_sample());
  }
  per_frame(state);
}
BENCHMARK(BM_BasicOscillator)->DenseRange(0, 3)->ArgNames({"waveform"});

}  // namespace
