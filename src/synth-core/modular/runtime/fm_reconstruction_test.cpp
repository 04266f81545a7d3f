// The FM operator under the reconstructed phase law, hosted by the voices:
// built into a node row, stepped through the dispatch table in each lane,
// restarted and copied, and played through the instrument from a patch the
// real compiler compiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "fft-core/prepared/prepared_fft.hpp"
#include "synth-core/instruments/modular/instrument.hpp"
#include "synth-core/modular/runtime/node_dispatch.hpp"
#include "synth-core/modular/runtime/node_storage.hpp"
#include "synth-core/modular/runtime/testing/fm_patches.hpp"
#include "synth-core/voice/modular_voice.hpp"

namespace qz::synth {
namespace {

using testing::fm_pair;
using testing::FmLane;

constexpr float kRate = 48000.0f;
constexpr std::size_t kBlock = 256;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

struct LaneCase {
  const char* name;
  FmLane lane;
  NodeFamily family;  // the carrier's
};

constexpr LaneCase kLanes[] = {
    {"binary32", FmLane::binary32, NodeFamily::fm_legacy},
    {"binary64 narrowed", FmLane::binary64_narrowed, NodeFamily::fm_legacy},
    {"binary64 native", FmLane::binary64_native, NodeFamily::fm_numerics},
};

Program compiled(const Patch& patch) {
  auto program = compile::compile_patch(patch, nullptr);
  EXPECT_TRUE(program.has_value()) << (program ? "" : message(program.error()));
  return std::move(*program);
}

// ---- the node row ---------------------------------------------------------

struct CarrierRow {
  ExecutableNode node;
  RowPlan plan;
};

CarrierRow carrier_of(const Program& program) {
  auto plan = VoiceStoragePlan::make(program, kRate);
  EXPECT_TRUE(plan.has_value());
  const auto& nodes = program.record().nodes.nodes;
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    if (nodes[k].phase_source_law == PhaseSourceLaw::reconstructed20)
      return {nodes[k], VoiceStoragePlan::row(*plan, k)};
  }
  ADD_FAILURE() << "no reconstructed node";
  return {};
}

// Inputs at sample n: the key's frequency, a transpose, no linear FM, and a
// phase modulation input that swings fast and now and then far past any
// range the window keeps.
std::array<double, 4> inputs_at(int n) {
  const double pm = n % 53 == 52 ? 1.0e9 : std::sin(0.37 * n);
  return {330.0, n < 40 ? 0.0 : 2.0, 0.0, pm};
}

// The row built from the compiled node and stepped through the lane's
// entry gives what a reconstructed phase state made and stepped by hand
// gives, allocating nothing; a note start then gives what a fresh state
// gives, and a copied twin goes on with the same samples.
TEST(ReconstructedFmNode, TheDispatchedRowStepsTheReconstructedStateInEveryLane) {
  for (const LaneCase& lane : kLanes) {
    SCOPED_TRACE(lane.name);
    const Program program = compiled(fm_pair(PhaseSourceLaw::reconstructed20, 3.0f, lane.lane));
    const auto [node, plan] = carrier_of(program);
    ASSERT_EQ(plan.state.state_class, lane.family);
    NodeStorageRow row = NodeStorage::build_row(node, kRate, 1, plan);
    NodeStorageRow twin = NodeStorage::build_row(node, kRate, 1, plan);
    const std::vector<float> c = row.parameters.values32;
    ASSERT_GE(c.size(), 7u);
    const bool wide = lane.lane != FmLane::binary32;

    const auto fresh = [&] {
      return ReconstructedPhaseState::make(kRate, static_cast<double>(c[5]), PhasePlanHolder::prepared());
    };
    ReconstructedPhaseState expected = fresh();
    TuningCache cache;
    WideTuningCache wide_cache;
    const auto expected_step = [&](const std::array<double, 4>& in) {
      if (lane.family == NodeFamily::fm_numerics) {
        // Binary64 tuning over the binary64 controls, the phase input times the index.
        const std::vector<double>& c64 = row.parameters.values64;
        const double f = Binary64Tuning::frequency_wide(wide_cache, in, c64);
        return Fm64Source::step(expected, {in[3] * c64[4], std::clamp(f, -21600.0, 21600.0), c64[3], 0.0});
      }
      std::array<float, 4> in32{};
      std::transform(in.begin(), in.end(), in32.begin(), [](double x) { return static_cast<float>(x); });
      const float f = std::clamp(tuning::key_frequency(cache, in32, c), -21600.0f, 21600.0f);
      const double pm = static_cast<double>(c[4]) * static_cast<double>(in32[3]);
      return static_cast<double>(static_cast<float>(ReconstructedFm::step(expected, {pm, f, c[3], 0.0f})));
    };

    std::vector<float> scratch_in(4), scratch_out(1), out32(1);
    std::vector<double> out64(1);
    const auto dispatched = [&](NodeStorageRow& r, const std::array<double, 4>& in) {
      if (wide) {
        const PerformanceContext64 context{};
        const NodeRenderResult result = wide_dispatch::render_node(r, in, false, context, false, kRate, out64,
                                                                   scratch_in, scratch_out, nullptr, false);
        EXPECT_FALSE(result.failed);
        return out64[0];
      }
      std::array<float, 4> in32{};
      std::transform(in.begin(), in.end(), in32.begin(), [](double x) { return static_cast<float>(x); });
      const NodeRenderResult result =
          runtime::render_node(r, in32, false, PerformanceContext32{}, false, kRate, out32, nullptr);
      EXPECT_FALSE(result.failed);
      return static_cast<double>(out32[0]);
    };

    base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
    for (int n = 0; n < 200; ++n) {
      const double got = dispatched(row, inputs_at(n));
      ASSERT_TRUE(std::isfinite(got));
      ASSERT_EQ(got, expected_step(inputs_at(n))) << n;
    }
    if (lane.family == NodeFamily::fm_numerics) {
      std::get<Fm64Source>(twin.state.kernel) = std::get<Fm64Source>(row.state.kernel);
    } else {
      std::get<FmOperatorSource>(twin.state.kernel) = std::get<FmOperatorSource>(row.state.kernel);
    }
    for (int n = 200; n < 260; ++n) ASSERT_EQ(dispatched(twin, inputs_at(n)), dispatched(row, inputs_at(n))) << n;
    EXPECT_EQ(scope.allocations(), 0u);

    // A note start: the same samples as a state that never played.
    if (lane.family == NodeFamily::fm_numerics) {
      Fm64Source::restart(std::get<Fm64Source>(row.state.kernel), static_cast<double>(c[5]));
    } else {
      FmOperatorSource::start_note(std::get<FmOperatorSource>(row.state.kernel), static_cast<double>(c[5]));
    }
    expected = fresh();
    for (int n = 0; n < 60; ++n) ASSERT_EQ(dispatched(row, inputs_at(n)), expected_step(inputs_at(n))) << n;
  }
}

// Twins of different laws, a law the native operator does not take and a
// reconstructed operator without its plan stop with their texts.
TEST(ReconstructedFmNodeDeathTest, LawMismatchesStop) {
  const PhasePlanHolder& plan = PhasePlanHolder::prepared();
  EXPECT_DEATH(
      {
        FmOperatorSource plain = FmOperatorSource::make(0.0f);
        plain = FmOperatorSource::make_reconstructed(48000.0, 0.0, plan);  // a move takes the source whole
        const FmOperatorSource other = FmOperatorSource::make(0.0f);
        plain = other;
      },
      "checkpoint construction source law");
  EXPECT_DEATH(
      {
        Fm64Source reconstructed = Fm64Source::prepare(48000.0, 0.0, Fm64Source::kReconstructed, &plan);
        reconstructed = Fm64Source::prepare(48000.0, 0.0, Fm64Source::kPlain);  // a move, as above
        const Fm64Source twin = Fm64Source::prepare(48000.0, 0.0, Fm64Source::kReconstructed, &plan);
        reconstructed = twin;
      },
      "checkpoint program binds native FM source law");
  EXPECT_DEATH(Fm64Source::prepare(48000.0, 0.0, 2, &plan), "native FM does not grant Moment20");
  EXPECT_DEATH(Fm64Source::prepare(48000.0, 0.0, Fm64Source::kReconstructed), "prepared native FM reconstruction plan");
  EXPECT_DEATH(FmOperatorSource::make_reconstructed(48000.0, 0.0, PhasePlanHolder{}),
               "prepared reconstructed phase source plan");
}

NodeState native_fm(std::uint8_t law, double phase) {
  NodeState state;
  state.family = NodeFamily::fm_numerics;
  state.kernel = Fm64Source::prepare(48000.0, phase, law, &PhasePlanHolder::prepared());
  return state;
}

// A voice row's copy into its twin: the same law carries the phase over;
// another law, or another family, stops with the copy's own text before
// the operator's copy is reached.
TEST(ReconstructedFmNodeDeathTest, RowCopiesStopOnAnotherLawOrFamily) {
  NodeState twin = native_fm(Fm64Source::kPlain, 0.0);
  state_copy::copy_node_state(twin, native_fm(Fm64Source::kPlain, 0.25));
  EXPECT_EQ(std::get<Fm64Source>(twin.kernel).phase, 0.25);

  NodeState legacy;
  legacy.family = NodeFamily::fm_legacy;
  legacy.kernel = FmOperatorSource::make(0.0f);
  struct Case {
    const char* name;
    std::uint8_t twin_law;
    bool source_legacy;
    std::uint8_t source_law;
    const char* text;
  };
  const Case cases[] = {
      {"plain twin, reconstructed source", Fm64Source::kPlain, false, Fm64Source::kReconstructed,
       "checkpoint native FM law"},
      {"reconstructed twin, plain source", Fm64Source::kReconstructed, false, Fm64Source::kPlain,
       "checkpoint native FM law"},
      {"native twin, legacy source", Fm64Source::kPlain, true, Fm64Source::kPlain, "checkpoint node kind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(
        {
          NodeState to = native_fm(c.twin_law, 0.0);
          const NodeState from = native_fm(c.source_law, 0.5);
          state_copy::copy_node_state(to, c.source_legacy ? legacy : from);
        },
        c.text);
  }
}

// ---- the instrument ----------------------------------------------------------

double key_hz(std::uint8_t key) { return 440.0 * std::exp2((key - 69.0) / 12.0); }

// `frames` frames of a held `key` in blocks of kBlock, the left channel;
// `finite` says whether both channels stayed finite.
std::vector<double> held_note(const Program& program, std::uint8_t key, std::size_t frames, bool& finite) {
  ModularInstrument instrument = ModularInstrument::build(program, kRate, 1);
  instrument.note(key, 0.0f, 0.8f);
  std::vector<float> left(kBlock), right(kBlock);
  std::vector<double> out;
  out.reserve(frames);
  finite = true;
  while (out.size() < frames) {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    instrument.render(dsp::StereoBlock{left, right});
    for (std::size_t i = 0; i < kBlock; ++i) {
      finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
      out.push_back(static_cast<double>(left[i]));
    }
  }
  out.resize(frames);
  return out;
}

// Power spectrum of the last `n` samples, bins 0 .. n/2: Hann for reading
// a peak, or the 4-term Blackman-Harris window, whose side lobes (-92 dB)
// stay below the folded partials being measured.
std::vector<double> power_spectrum(std::span<const double> x, std::size_t n, bool blackman_harris) {
  const std::span<const double> tail = x.last(n);
  std::vector<double> re(n), im(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = kTwoPi * static_cast<double>(i) / static_cast<double>(n);
    const double w = blackman_harris
                         ? 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a)
                         : 0.5 - 0.5 * std::cos(a);
    re[i] = tail[i] * w;
  }
  const fft::PreparedFft<double> fft(n);
  fft.forward_whole(re, im);
  std::vector<double> p(n / 2 + 1);
  for (std::size_t i = 0; i <= n / 2; ++i) p[i] = re[i] * re[i] + im[i] * im[i];
  return p;
}

// The strongest bin within a semitone of `hz`, refined by a parabola
// through the logarithms of it and its neighbours (within a few
// thousandths of a bin for Hann).
double peak_near(std::span<const double> p, double bin_hz, double hz) {
  const auto lo = static_cast<std::size_t>(hz * std::exp2(-1.0 / 12.0) / bin_hz);
  const auto hi = static_cast<std::size_t>(hz * std::exp2(1.0 / 12.0) / bin_hz);
  std::size_t k = lo;
  for (std::size_t i = lo; i <= hi; ++i) {
    if (p[i] > p[k]) k = i;
  }
  const double a = std::log(p[k - 1]), b = std::log(p[k]), c = std::log(p[k + 1]);
  return (static_cast<double>(k) + 0.5 * (a - c) / (a - 2.0 * b + c)) * bin_hz;
}

// Share of the in-band power (up to 0.45 x rate) that lies more than eight
// bins from every harmonic of f0: the partials folded back from above the
// Nyquist limit, in decibels.
double aliased_db(std::span<const double> p, double bin_hz, double f0) {
  double total = 0.0, aliased = 0.0;
  for (std::size_t i = 2; i < p.size(); ++i) {
    const double f = static_cast<double>(i) * bin_hz;
    if (f > 0.45 * static_cast<double>(kRate)) break;
    total += p[i];
    if (std::abs(f - std::round(f / f0) * f0) > 8.0 * bin_hz) aliased += p[i];
  }
  return 10.0 * std::log10(aliased / total);
}

// Held notes of the reconstructed voice from low to high: finite, sounding
// and each fundamental within a cent of its key. The instrument no longer
// refuses the law; a wavetable read through the moment law it still does.
TEST(ReconstructedFmVoice, HeldNotesAreFiniteAndInTune) {
  constexpr std::size_t kWindow = 65536;
  for (const LaneCase& lane : kLanes) {
    SCOPED_TRACE(lane.name);
    const Program program = compiled(fm_pair(PhaseSourceLaw::reconstructed20, 1.5f, lane.lane));
    ASSERT_EQ(ModularInstrument::unplayable(program, kRate), std::nullopt);
    for (const std::uint8_t key : {std::uint8_t{33}, std::uint8_t{69}, std::uint8_t{96}}) {
      bool finite = false;
      const std::vector<double> y = held_note(program, key, 24000 + kWindow, finite);
      EXPECT_TRUE(finite) << int(key);
      double peak = 0.0;
      for (double v : std::span<const double>(y).last(kWindow)) peak = std::max(peak, std::abs(v));
      EXPECT_GT(peak, 0.05) << int(key);
      const double f = peak_near(power_spectrum(y, kWindow, false), kRate / kWindow, key_hz(key));
      EXPECT_LT(std::abs(1200.0 * std::log2(f / key_hz(key))), 1.0) << int(key) << " reads " << f << " Hz";
    }
  }
  // Oversampled, the operator steps at the graph's rate: still on the key.
  Patch oversampled = fm_pair(PhaseSourceLaw::reconstructed20, 1.5f, FmLane::binary32);
  oversampled.quality = RenderQuality::x2;
  bool finite = false;
  const std::vector<double> y = held_note(compiled(oversampled), 69, 24000 + kWindow, finite);
  EXPECT_TRUE(finite);
  const double f = peak_near(power_spectrum(y, kWindow, false), kRate / kWindow, 440.0);
  EXPECT_LT(std::abs(1200.0 * std::log2(f / 440.0)), 1.0) << "x2 reads " << f << " Hz";
}

// The same FM pair at index 12 on 1760 Hz, whose sidebands reach far past
// the Nyquist limit: sampled once per output sample the folded partials
// carry a large share of the in-band power, reconstructed a tiny one.
TEST(ReconstructedFmVoice, FoldsBackFarLessThanTheSameWaveSampledNaively) {
  constexpr std::size_t kWindow = 16384;
  constexpr std::uint8_t kKey = 93;
  const double bin = kRate / kWindow;
  for (const LaneCase& lane : kLanes) {
    SCOPED_TRACE(lane.name);
    bool finite_naive = false, finite_reconstructed = false;
    const std::vector<double> naive =
        held_note(compiled(fm_pair(PhaseSourceLaw::legacy_point, 12.0f, lane.lane)), kKey, 24000, finite_naive);
    const std::vector<double> reconstructed = held_note(
        compiled(fm_pair(PhaseSourceLaw::reconstructed20, 12.0f, lane.lane)), kKey, 24000, finite_reconstructed);
    ASSERT_TRUE(finite_naive && finite_reconstructed);
    const double db_naive = aliased_db(power_spectrum(naive, kWindow, true), bin, key_hz(kKey));
    const double db_reconstructed = aliased_db(power_spectrum(reconstructed, kWindow, true), bin, key_hz(kKey));
    std::printf(
        "%s voice, FM 1760 Hz index 12 at 48 kHz, folded share of the in-band power: naive %.1f dB, "
        "reconstructed %.1f dB\n",
        lane.name, db_naive, db_reconstructed);
    RecordProperty(std::string(lane.name) + " aliased_db_naive", std::to_string(db_naive));
    RecordProperty(std::string(lane.name) + " aliased_db_reconstructed", std::to_string(db_reconstructed));
    EXPECT_GT(db_naive, -30.0);
    EXPECT_LT(db_reconstructed, -80.0);
  }
}

// Playing, stealing, copying a checkpoint, releasing, stopping and
// resetting a reconstructed voice allocate nothing; the restored twin then
// renders the same bits as the voice it was copied from.
TEST(ReconstructedFmVoice, NoteRenderReleaseAndCheckpointAllocateNothing) {
  for (const LaneCase& lane : kLanes) {
    SCOPED_TRACE(lane.name);
    const Program program = compiled(fm_pair(PhaseSourceLaw::reconstructed20, 4.0f, lane.lane));
    ModularInstrument instrument = ModularInstrument::build(program, kRate, 4);
    ModularInstrument twin = ModularInstrument::build(program, kRate, 4);
    std::vector<float> left(kBlock), right(kBlock), twin_left(kBlock), twin_right(kBlock);
    base::testing::AllocationScope scope;
    for (std::uint8_t key = 48; key < 56; ++key) instrument.note(key, 0.0f, 0.9f);  // steals past 4
    for (int block = 0; block < 8; ++block) instrument.render(dsp::StereoBlock{left, right});
    ModularVoices::copy_checkpoint(twin.voices(), instrument.voices());
    for (int block = 0; block < 4; ++block) {
      std::fill(left.begin(), left.end(), 0.0f);
      std::fill(twin_left.begin(), twin_left.end(), 0.0f);
      instrument.render(dsp::StereoBlock{left, right});
      twin.render(dsp::StereoBlock{twin_left, twin_right});
      EXPECT_EQ(twin_left, left) << block;
    }
    instrument.voices().all_notes_off();
    for (int block = 0; block < 10; ++block) instrument.render(dsp::StereoBlock{left, right});
    instrument.note(60, 0.0f, 0.9f);
    instrument.render(dsp::StereoBlock{left, right});
    instrument.voices().stop_all();
    instrument.render(dsp::StereoBlock{left, right});
    instrument.reset();
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
  }
}

}  // namespace
}  // namespace qz::synth
