// The checked staged path of a modular instrument: a patch whose wavetable
// is read through the moment law plays a held note in tune and a sweep that
// follows its swept key, every frame committed or rolled back, a block's
// work tally the sum of its steps'; a frame that fails is rolled
// back so exactly that the instrument then plays as if it had never been
// attempted; the block loop's sub-blocks, idle frames and transport; and
// nothing allocates over render, note on and note off.
#include "synth-core/instruments/modular/staging.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "base/testing/allocation_counter.hpp"
#include "synth-core/instruments/modular/testing/moment_patch.hpp"
#include "synth-core/modular/runtime/moment_source.hpp"
#include "synth-core/modular/runtime/staged_controls.hpp"

namespace qz::synth {
namespace {

namespace presets = modular::presets;

constexpr float kRate = 48000.0f;

using testing::binary64;
using testing::moment_patch;

Program compiled(const Patch& patch) {
  auto program = compile::compile_patch(patch, nullptr);
  EXPECT_TRUE(program.has_value()) << (program ? "" : message(program.error()));
  return std::move(*program);
}

const StagedBlockOutcome& outcome_of(const ModularInstrument& instrument) {
  const StagedStorage* storage = instrument.staged_storage();
  EXPECT_NE(storage, nullptr);
  return storage->last_outcome;
}

// Renders `frames` in blocks of `block` and tallies the blocks' outcomes.
struct Take {
  std::vector<float> left, right;
  std::uint64_t committed = 0;
  std::uint64_t faults = 0;
  std::uint64_t steps = 0;  // reconstruction steps counted by the tally
};

Take play(ModularInstrument& instrument, std::size_t frames, std::size_t block = 256) {
  Take t;
  t.left.assign(frames, 0.0f);
  t.right.assign(frames, 0.0f);
  for (std::size_t at = 0; at < frames; at += block) {
    const std::size_t n = std::min(block, frames - at);
    instrument.render(std::span(t.left).subspan(at, n), std::span(t.right).subspan(at, n));
    const StagedBlockOutcome& o = outcome_of(instrument);
    t.committed += o.frames;
    t.faults += o.fault ? 1 : 0;
    t.steps += o.work.counters[0];
  }
  return t;
}

// The frequency from the upward zero crossings (linear between samples).
double crossing_frequency(std::span<const float> y) {
  double first = -1, last = -1;
  int cycles = -1;
  for (std::size_t i = 1; i < y.size(); ++i) {
    if (y[i - 1] < 0.0f && y[i] >= 0.0f) {
      const double t = static_cast<double>(i - 1) + static_cast<double>(y[i - 1] / (y[i - 1] - y[i]));
      if (first < 0) first = t;
      last = t;
      ++cycles;
    }
  }
  return cycles > 0 ? static_cast<double>(kRate) * cycles / (last - first) : 0.0;
}

bool finite(std::span<const float> x) {
  return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

// Sets flush-to-zero for its lifetime: the moment step then refuses to run.
class FlushToZero {
 public:
#if defined(__SSE__)
  FlushToZero() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8000u); }
  ~FlushToZero() { _mm_setcsr(saved_); }

 private:
  unsigned saved_;
#endif
};

TEST(StagedRendering, OnlyProgramsWithAMomentSourceGetStagedStorage) {
  const Program moment = compiled(moment_patch());
  EXPECT_EQ(ModularInstrument::unplayable(moment, kRate), std::nullopt);
  const ModularInstrument staged = ModularInstrument::build(moment, kRate, 2);
  ASSERT_NE(staged.staged_storage(), nullptr);
  // The twin is an instrument of its own over the same program.
  EXPECT_EQ(&staged.staged_storage()->twin.program().record(), &moment.record());
  EXPECT_EQ(staged.staged_storage()->twin.staged_storage(), nullptr);
  EXPECT_EQ(ModularInstrument::build(compiled(presets::modular_warm_poly()), kRate, 2).staged_storage(), nullptr);
}

TEST(StagedRendering, AHeldNoteIsFiniteInTuneAndEveryFrameCommittedInBothLanes) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "binary64" : "binary32");
    const Program program = compiled(wide ? binary64(moment_patch()) : moment_patch());
    ASSERT_EQ(ModularInstrument::unplayable(program, kRate), std::nullopt);
    ModularInstrument instrument = ModularInstrument::build(program, kRate, 2);
    ASSERT_EQ(instrument.voices().pool()->voice(0).wide_graph() != nullptr, wide);
    instrument.note(69, 0.0f, 1.0f);
    const Take t = play(instrument, 3200);
    ASSERT_TRUE(finite(t.left) && finite(t.right));
    EXPECT_EQ(t.committed, 3200u);
    EXPECT_EQ(t.faults, 0u);
    EXPECT_EQ(t.steps, 3200u);  // one reconstruction step per frame of the one voice
    const std::span<const float> held = std::span(t.left).subspan(800);  // past the window and the decimator
    const double f = crossing_frequency(held);
    EXPECT_LT(std::fabs(1200.0 * std::log2(f / 440.0)), 1.0) << f;
    const float peak = *std::max_element(held.begin(), held.end());
    EXPECT_GT(peak, 0.3f);
    EXPECT_LT(peak, 0.7f);
    EXPECT_EQ(t.left, t.right);
  }
}

TEST(StagedRendering, ASweepRendersEveryFrameCertifiedOrRolledBack) {
  // The moving case costs tens of milliseconds a frame, many times more
  // under the sanitizers' unoptimised build: there the sweep is shorter.
#if defined(__SANITIZE_ADDRESS__)
  constexpr std::size_t kFrames = 48;
#else
  constexpr std::size_t kFrames = 240;
#endif
  ModularInstrument instrument = ModularInstrument::build(compiled(moment_patch(true)), kRate, 1);
  instrument.note(64, 0.0f, 1.0f);
  const Take t = play(instrument, kFrames, 16);
  ASSERT_TRUE(finite(t.left));
  // Each block commits its frames up to a failed one, which is rolled back
  // (and the rest of the block left silent); here every step certifies.
  EXPECT_EQ(t.faults, 0u);
  EXPECT_EQ(t.committed, kFrames);
  EXPECT_EQ(t.steps, kFrames);
  if (kFrames > 100) {
    const float peak = *std::max_element(t.left.begin() + 100, t.left.end());
    EXPECT_GT(peak, 0.2f);
  }
}

// The sweep's pitch: the moment patch with an LFO of `rate` Hz on the
// source's transpose input, `depth` semitones either way; with `probe` the
// LFO goes to the output instead (the same LFO values, read back as the
// transpose the source was given).
Patch sweep_patch(float rate, float depth, bool probe) {
  Patch p = moment_patch();
  p.name = probe ? "Sweep probe" : "Moment sine sweep";
  p.nodes.push_back(presets::node(3, NodeKind::lfo(LfoShape::sine), {{"level", 1.0f}, {"rate", rate}}));
  p.cables = {probe ? presets::cable(3, 0, 2, 0, depth) : presets::cable(1, 0, 2, 0)};
  if (!probe) p.cables.push_back(presets::cable(3, 0, 1, 1, depth));
  return p;
}

// Upward zero crossings, linear between samples.
std::vector<double> upward_crossings(std::span<const float> y) {
  std::vector<double> out;
  for (std::size_t i = 1; i < y.size(); ++i) {
    if (y[i - 1] < 0.0f && y[i] >= 0.0f) {
      out.push_back(static_cast<double>(i - 1) + static_cast<double>(y[i - 1] / (y[i - 1] - y[i])));
    }
  }
  return out;
}

// Over each cycle between two upward crossings the rendered wave advances
// one cycle; the key's phase (the integral of 440 x 2^((key - 69 + transpose)
// / 12) with the transpose read back from the probe) advances by x over the
// same span, so the wave's mean frequency over the cycle is 1 / x of the
// key's: the error in cents is -1200 log2 x. The source's latency (its
// window and decimator) is found as the lag that fits best.
TEST(StagedRendering, ASweepFollowsTheSweptKeyWithinOneCentAllocatingNothing) {
  // A millisecond or two a frame in an optimised build, many times more under the
  // sanitizers' unoptimised one: there five cycles are measured.
#if defined(__SANITIZE_ADDRESS__)
  constexpr std::size_t kFrames = 480;
#else
  constexpr std::size_t kFrames = 4800;
#endif
  constexpr int kKey = 81;                      // 880 Hz: many cycles in a short render
  constexpr float kLfo = 12.0f, kDepth = 2.0f;  // +/-2 semitones, up to 150 semitones a second
  constexpr double kSettle = 100.0;             // past the attack and the source's latency (about 57 frames)
  constexpr double kMaxLag = 80.0;
  ModularInstrument probe = ModularInstrument::build(compiled(sweep_patch(kLfo, kDepth, true)), kRate, 1);
  ModularInstrument swept = ModularInstrument::build(compiled(sweep_patch(kLfo, kDepth, false)), kRate, 1);
  ASSERT_NE(swept.staged_storage(), nullptr);
  probe.note(kKey, 0.0f, 1.0f);
  std::vector<float> transpose(kFrames), unused(kFrames), left(kFrames), right(kFrames);
  probe.render(transpose, unused);
  std::uint64_t committed = 0, faults = 0;
  {
    const base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
    swept.note(kKey, 0.0f, 1.0f);
    for (std::size_t at = 0; at < kFrames; at += 64) {
      const std::size_t n = std::min<std::size_t>(64, kFrames - at);
      swept.render(std::span(left).subspan(at, n), std::span(right).subspan(at, n));
      committed += outcome_of(swept).frames;
      faults += outcome_of(swept).fault ? 1 : 0;
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
  }
  ASSERT_TRUE(finite(left));
  EXPECT_EQ(faults, 0u);
  EXPECT_EQ(committed, kFrames);
  const auto [low, high] = std::minmax_element(transpose.begin(), transpose.end());
  EXPECT_GT(*high - *low, 1.0f) << "semitones swept";

  // The key's phase in cycles at each frame (trapezoids between frames).
  std::vector<double> phase(kFrames, 0.0);
  const auto key_hz = [&](std::size_t n) {
    return 440.0 * std::exp2((kKey - 69 + static_cast<double>(transpose[n])) / 12.0);
  };
  for (std::size_t n = 1; n < kFrames; ++n) phase[n] = phase[n - 1] + 0.5 * (key_hz(n - 1) + key_hz(n)) / 48000.0;
  const auto phase_at = [&](double time) {
    const auto i = static_cast<std::size_t>(time);
    return phase[i] + (time - static_cast<double>(i)) * (phase[i + 1] - phase[i]);
  };
  const std::vector<double> crossings = upward_crossings(left);
  std::size_t cycles = 0;
  double best = 1e9;
  for (double lag = 0.0; lag <= kMaxLag; lag += 0.25) {
    double worst = 0.0;
    cycles = 0;
    for (std::size_t k = 0; k + 1 < crossings.size(); ++k) {
      if (crossings[k] < kSettle + kMaxLag) continue;
      const double x = phase_at(crossings[k + 1] - lag) - phase_at(crossings[k] - lag);
      worst = std::max(worst, std::fabs(1200.0 * std::log2(x)));
      ++cycles;
    }
    best = std::min(best, worst);
  }
  EXPECT_GE(cycles, kFrames > 1000 ? 80u : 4u);
  EXPECT_LT(best, 1.0) << "cents, the worst cycle at the best lag";
}

// A block's tally is the sum of its frames' and its voices' steps: two
// swept voices rendered together in blocks tally exactly what the two keys
// tally alone, each rendered a frame at a time.
TEST(StagedRendering, TheWorkTallyOfABlockIsTheSumOfItsSteps) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr std::size_t kFrames = 24;
#else
  constexpr std::size_t kFrames = 200;
#endif
  const Program program = compiled(sweep_patch(12.0f, 2.0f, false));
  const auto tally = [&](std::initializer_list<int> keys, std::size_t block) {
    ModularInstrument instrument = ModularInstrument::build(program, kRate, 2);
    for (const int key : keys) instrument.note(static_cast<std::uint8_t>(key), 0.0f, 1.0f);
    std::vector<float> left(block), right(block);
    StagedWork sum;
    for (std::size_t at = 0; at < kFrames; at += block) {
      instrument.render(std::span(left).first(std::min(block, kFrames - at)),
                        std::span(right).first(std::min(block, kFrames - at)));
      EXPECT_FALSE(outcome_of(instrument).fault);
      StagedWork::merge(sum, outcome_of(instrument).work);
    }
    return sum;
  };
  const StagedWork a = tally({64}, 1), b = tally({76}, 1);
  StagedWork expected = a;
  StagedWork::merge(expected, b);
  const StagedWork together = tally({64, 76}, 64);
  EXPECT_EQ(together, expected);
  EXPECT_EQ(together.counters[0], 2 * kFrames);  // one step per frame and voice
  EXPECT_FALSE(together.overflow);
  // Moving steps do more work than counting themselves.
  std::uint64_t rest = 0;
  for (std::size_t i = 1; i < kStagedWorkCounters; ++i) rest += a.counters[i];
  EXPECT_GT(rest, 0u);
}

TEST(StagedRendering, AMonophonicProgramPlaysItsLegatoNotesOnTheStagedPath) {
  Patch patch = moment_patch();
  patch.play_mode.monophonic =
      MonoConfig{NotePriority::last, true, LegatoVelocity::keep_initial, GlideApplication::overlap_only, Glide::off()};
  ModularInstrument instrument = ModularInstrument::build(compiled(patch), kRate, 4);
  ASSERT_TRUE(instrument.voices().monophonic());
  instrument.note(69, 0.0f, 1.0f);
  const Take first = play(instrument, 512);
  instrument.note(76, 0.0f, 1.0f);  // legato: the sounding voice moves
  const Take second = play(instrument, 512);
  for (const Take* t : {&first, &second}) {
    EXPECT_TRUE(finite(t->left));
    EXPECT_EQ(t->committed, 512u);
    EXPECT_EQ(t->steps, 512u);
  }
  EXPECT_GT(*std::max_element(second.left.begin(), second.left.end()), 0.3f);
  EXPECT_EQ(instrument.voices().mono()->current_note(), 76);
}

TEST(StagedRendering, BlocksSplitIntoSubBlocksAndIdleFramesAdvanceTheTransport) {
  ModularInstrument instrument = ModularInstrument::build(compiled(moment_patch()), kRate, 2);
  std::vector<float> left(600, 0.25f), right(600, 0.25f);
  instrument.render(std::span(left).first(0), std::span(right).first(0));
  EXPECT_EQ(outcome_of(instrument).frames, 0u);
  EXPECT_FALSE(outcome_of(instrument).fault.has_value());
  EXPECT_EQ(instrument.transport().frames, 0u);
  instrument.render(left, right);
  EXPECT_EQ(outcome_of(instrument).frames, 600u);
  EXPECT_EQ(instrument.staged_storage()->frames, 88u);  // 256, 256, then 88
  EXPECT_EQ(instrument.transport().frames, 600u);
  EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float x) { return x == 0.25f; }));
  // Left and right of different lengths: the shorter one.
  instrument.note(69, 0.0f, 1.0f);
  std::vector<float> shorter(100, 0.0f);
  instrument.render(left, shorter);
  EXPECT_EQ(outcome_of(instrument).frames, 100u);
  EXPECT_EQ(instrument.transport().frames, 700u);
  EXPECT_NE(shorter[99], 0.0f);
  EXPECT_EQ(left[100], 0.25f);
}

TEST(StagedRendering, TheStagedLoopSoundsAsTheVoicesDoAndBlockSplitsKeepTheBits) {
  const Program program = compiled(moment_patch());
  ModularInstrument whole = ModularInstrument::build(program, kRate, 2);
  ModularInstrument split = ModularInstrument::build(program, kRate, 2);
  for (ModularInstrument* i : {&whole, &split}) {
    i->note(60, 0.0f, 0.8f);
    i->note(67, 0.0f, 0.6f);
  }
  const Take a = play(whole, 700, 700);
  const Take b = play(split, 700, 37);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
  EXPECT_EQ(a.committed, 700u);
  EXPECT_EQ(a.steps, 1400u);  // two voices
}

#if defined(__SSE__)
// Three voices play, then only the third sounds on; a block rendered under
// flush-to-zero fails at its first frame in that voice.
void rolls_back_a_failed_frame(const Program& program) {
  ModularInstrument failing = ModularInstrument::build(program, kRate, 4);
  ModularInstrument reference = ModularInstrument::build(program, kRate, 4);
  for (ModularInstrument* i : {&failing, &reference}) {
    for (const int key : {57, 64, 69}) i->note(static_cast<std::uint8_t>(key), 0.0f, 0.9f);
    // Only the third voice sounds on.
    i->voices().pool()->voice(0).restart_nodes();
    i->voices().pool()->voice(1).restart_nodes();
  }
  const Take before = play(failing, 300);
  EXPECT_EQ(play(reference, 300).left, before.left);

  std::vector<float> left(128, 0.5f), right(128, 0.5f);
  {
    const FlushToZero ftz;
    base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
    failing.render(left, right);
    EXPECT_EQ(scope.allocations(), 0u);  // the fault and the rollback allocate nothing either
  }
  const StagedBlockOutcome& o = outcome_of(failing);
  ASSERT_TRUE(o.fault.has_value());
  EXPECT_EQ(o.frames, 0u);
  EXPECT_EQ(InstrumentRenderFault::fmt_debug(*o.fault), "InstrumentRenderFault { voice: Some(2), node: Some(" +
                                                            std::to_string(program.record().nodes.nodes[0].id) +
                                                            "), lane: Some(0), cause: Phase(UnsupportedArithmetic) }");
  EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float x) { return x == 0.5f; }));
  EXPECT_EQ(failing.transport(), reference.transport());

  // The failed frame left no trace: the rolled-back instrument and one that
  // never attempted it play the same bits, and its next block succeeds.
  const Take after = play(failing, 600);
  EXPECT_FALSE(outcome_of(failing).fault.has_value());
  EXPECT_EQ(after.committed, 600u);
  const Take expected = play(reference, 600);
  EXPECT_EQ(after.left, expected.left);
  EXPECT_EQ(after.right, expected.right);
  EXPECT_EQ(failing.transport(), reference.transport());
}

TEST(StagedRendering, AFailedFrameRollsBackAndTheInstrumentPlaysOnAsIfNeverAttempted) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "binary64" : "binary32");
    rolls_back_a_failed_frame(compiled(wide ? binary64(moment_patch()) : moment_patch()));
  }
}
#endif

// One moment-law wavetable row at `rate` over `resources`, outside a voice:
// frequency input 440 Hz, level 1.
struct MomentRow {
  NodeStorageRow row;
  std::array<float, 5> in{440.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  std::array<float, 1> out{};

  MomentRow(const MomentResources& resources, float rate) {
    row.parameters.values32 = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    row.state.family = NodeFamily::wavetable;
    WavetableSource source = WavetableSource::make(0.0f);
    source.moment = MomentWavetable::make(resources, 0, rate, 0.0f, true);
    row.state.kernel = std::move(source);
  }
  NodeRenderResult render(StagedControls* staged) {
    return runtime::render_node(row, in, false, PerformanceContext32{}, false, 48000.0f, out, staged);
  }
  const MomentSourceState& state() const { return std::get<WavetableSource>(row.state.kernel).moment->state; }
};

// Each failure of the checked step is its cause, with the state untouched;
// only the checked node step runs a moment source.
TEST(StagedRenderingDeathTest, TheCheckedNodeStepReportsTheMomentSourcesFailures) {
  const Program program = compiled(moment_patch());
  const auto resources = MomentResources::prepare(program, kRate);
  ASSERT_NE(resources, nullptr);
  ASSERT_TRUE(resources->banks.at(0).has_value() && resources->banks[0]->bank);
  EXPECT_EQ(resources->banks[0]->bank->lookup_rate(), 32.0 * 48000.0);
  using E = PhaseReconstructionError;
  using Cause = InstrumentRenderFault::Cause;

  {  // Renders on the checked route, counting one step; the ordinary route stops.
    MomentRow m(*resources, kRate);
    StagedWork work;
    StagedControls controls{&work};
    EXPECT_FALSE(m.render(&controls).failed);
    EXPECT_EQ(work.counters[0], 1u);
    EXPECT_DEATH(m.render(nullptr), "Moment20 uses checked graph rendering");
  }
  {  // A source at 44.1 kHz over a bank compiled for 48 kHz.
    MomentRow m(*resources, 44100.0f);
    const ReconstructionHistory before = m.state().window;
    StagedWork work;
    StagedControls controls{&work};
    ASSERT_TRUE(m.render(&controls).failed);
    const Cause mismatch = E{E::LookupRateMismatch{32.0 * 44100.0, 32.0 * 48000.0}};
    EXPECT_EQ(controls.cause, mismatch);
    EXPECT_EQ(InstrumentRenderFault::fmt_debug({0, 1, 0, controls.cause}),
              "InstrumentRenderFault { voice: Some(0), node: Some(1), lane: Some(0), cause: "
              "Phase(LookupRateMismatch { expected: 1411200.0, actual: 1536000.0 }) }");
    EXPECT_EQ(work.counters[0], 1u);  // the zero work record is merged
    EXPECT_EQ(m.state().window, before);
  }
  {  // A bank whose preparation failed.
    MomentResources failed = *resources;
    failed.banks[0] = MomentBankEntry{nullptr, MixturePreparationError::TaylorPreparation};
    MomentRow m(failed, kRate);
    StagedWork work;
    StagedControls controls{&work};
    ASSERT_TRUE(m.render(&controls).failed);
    EXPECT_EQ(controls.cause, Cause{MixturePreparationError::TaylorPreparation});
    EXPECT_EQ(work, StagedWork{});
  }
#if defined(__SSE__)
  {  // Flush-to-zero.
    MomentRow m(*resources, kRate);
    const ReconstructionHistory before = m.state().window;
    StagedWork work;
    StagedControls controls{&work};
    {
      const FlushToZero ftz;
      ASSERT_TRUE(m.render(&controls).failed);
    }
    EXPECT_EQ(controls.cause, Cause{E{E::UnsupportedArithmetic{}}});
    EXPECT_EQ(m.state().window, before);
    EXPECT_FALSE(m.render(&controls).failed);
  }
#endif
}

// A fault of the source's return to the output rate names the failing
// decimation stage by its display name.
TEST(StagedRendering, AReturnFaultNamesItsDecimationStage) {
  using E = PhaseReconstructionError;
  const char* names[] = {"Input", "Halfband1", "Halfband2", "Halfband3", "Halfband4", "FinalReturn"};
  for (std::uint8_t stage = 0; stage < 6; ++stage) {
    const PhaseReturnFailure failure{static_cast<PhaseReturnStage>(stage), 7};
    const std::string text = InstrumentRenderFault::fmt_debug({1, 4, 2, E{E::Return{failure, PhaseMixtureWork{}}}});
    EXPECT_TRUE(
        text.starts_with("InstrumentRenderFault { voice: Some(1), node: Some(4), lane: Some(2), cause: "
                         "Phase(Return { failure: PhaseReturnFailure { stage: " +
                         std::string(names[stage]) + ", lane: 7 }, work: PhaseMixtureWork {"))
        << text;
  }
}

TEST(StagedRendering, RenderNoteOnAndNoteOffAllocateNothing) {
  ModularInstrument instrument = ModularInstrument::build(compiled(moment_patch()), kRate, 4);
  instrument.note(60, 0.0f, 1.0f);
  std::vector<float> left(64), right(64);
  instrument.render(left, right);
  base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
  instrument.note(64, 0.0f, 0.7f);
  instrument.render(left, right);
  instrument.note(60, 0.0f, 0.0f);
  instrument.render(left, right);
  instrument.voices().note_off(64);
  instrument.render(left, right);
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_EQ(scope.frees(), 0u);
}

}  // namespace
}  // namespace qz::synth
