#include "synth-core/modular/runtime/source_adapters.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "synth-core/modular/compile/compile.hpp"
#include "synth-core/modular/runtime/source_states.hpp"
#include "synth-core/voice/parameter_storage.hpp"

namespace qz::synth {
namespace {

constexpr float kRate = 48000.0f;

// 4800 frames of a 480 Hz sine at 48000 Hz: whole cycles, so a forward
// loop over the whole sample has no seam.
dsp::SharedBacking<PreparedSample> sine_entry(float root = 480.0f) {
  SampleSpec spec{1, 48000, root, 1, {}};
  for (int i = 0; i < 4800; ++i) {
    spec.pcm.push_back(0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * i / 100.0)));
  }
  return dsp::SharedBacking<PreparedSample>::from_reservation({}, PreparedSample::make(spec));
}

std::array<float, kSamplePlayerParameters> player_parameters() {
  // ratio 1, no transpose or fine tune, level 1, speed 1, whole region,
  // note start 0, forward loop, no overlap, cosine, restart on note.
  return {1, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1};
}

std::array<float, kSamplePlayerInputs> player_inputs(float frequency) { return {frequency, 0, 0, 0, 0, 1, 0, 0, 1, 0}; }

// The mean frequency between the first and last upward zero crossings.
double measured_frequency(const std::vector<float>& x, double rate) {
  double first = -1.0;
  double last = -1.0;
  int crossings = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t =
          static_cast<double>(i - 1) + static_cast<double>(x[i - 1]) / static_cast<double>(x[i - 1] - x[i]);
      if (first < 0.0) {
        first = t;
      } else {
        last = t;
        ++crossings;
      }
    }
  }
  return crossings == 0 ? 0.0 : crossings * rate / (last - first);
}

NodeStorageRow row_of(NodeState state, std::span<const float> parameters) {
  NodeStorageRow row;
  row.parameters.values32.assign(parameters.begin(), parameters.end());
  row.state = std::move(state);
  return row;
}

TEST(SampleAdapter, PlaysAtTheKeyPitchThroughTheDispatch) {
  // Key frequencies against the 480 Hz root: below, at and above it, the
  // last reading from the decimated levels (rates 2 and 3).
  for (const float key : {360.0f, 480.0f, 720.0f, 960.0f, 1440.0f}) {
    const auto p = player_parameters();
    NodeStorageRow row = row_of(source_states::sample_player(sine_entry(), kRate), p);
    const auto in = player_inputs(key);
    std::array<float, kSamplePlayerOutputs> out{};
    std::vector<float> left;
    const PerformanceContext32 context{};
    left.reserve(24000);
    for (int i = 0; i < 24000; ++i) {
      (void)runtime::render_node(row, in, false, context, false, kRate, out, nullptr);
      left.push_back(out[0]);
    }
    const double f = measured_frequency(left, kRate);
    EXPECT_LT(std::fabs(1200.0 * std::log2(f / key)), 1.0) << key << " Hz measured " << f;
    EXPECT_EQ(out[3], 0.0f);  // a forward loop never finishes
  }
}

TEST(SampleAdapter, SpeedGainPositionAndFinished) {
  auto entry = sine_entry();
  auto p = player_parameters();
  p[4] = 6.0f;  // held to 4
  p[8] = 0.0f;  // one shot
  SampleAdapter s = SampleAdapter::make(entry, kRate);
  EXPECT_EQ(entry.strong_count(), 2u);  // the adapter holds one more reference
  std::array<float, kSamplePlayerOutputs> out{};
  auto in = player_inputs(480.0f);
  SampleAdapter::process(s, in, p, out);
  SampleAdapter::process(s, in, p, out);
  EXPECT_EQ(s.player.position, 8.0);
  EXPECT_FLOAT_EQ(out[2], 4.0f / 4799.0f);
  // Speed 0 leaves the cursor where it is.
  p[4] = 0.0f;
  SampleAdapter::process(s, in, p, out);
  EXPECT_EQ(s.player.position, 8.0);
  // Gain is level times the gain input.
  p[4] = 1.0f;
  p[3] = 2.0f;
  in[8] = 0.5f;
  std::array<float, kSamplePlayerOutputs> unit{};
  SampleAdapter t = SampleAdapter::make(entry, kRate);
  SampleAdapter u = SampleAdapter::make(entry, kRate);
  SampleAdapter::process(t, in, p, out);
  auto p1 = p;
  p1[3] = 1.0f;
  auto in1 = in;
  in1[8] = 1.0f;
  SampleAdapter::process(u, in1, p1, unit);
  EXPECT_EQ(out[0], unit[0]);
  // Running off the end of a one-shot reports finished.
  p[4] = 4.0f;
  for (int i = 0; i < 1300; ++i) SampleAdapter::process(t, in, p, out);
  EXPECT_EQ(out[3], 1.0f);
  EXPECT_EQ(out[0], 0.0f);
}

TEST(SampleAdapter, SelectorsAndSwitches) {
  struct Case {
    float value;
    LoopMode mode;
  };
  const auto in = player_inputs(480.0f);
  for (const Case& c :
       {Case{0.0f, LoopMode::one_shot}, Case{1.9f, LoopMode::forward}, Case{7.0f, LoopMode::ping_pong},
        Case{-3.0f, LoopMode::one_shot}, Case{std::numeric_limits<float>::quiet_NaN(), LoopMode::one_shot}}) {
    auto p = player_parameters();
    p[8] = c.value;
    EXPECT_EQ(SampleAdapter::controls(in, p).loop_mode, c.mode) << c.value;
  }
  auto p = player_parameters();
  EXPECT_FALSE(SampleAdapter::controls(in, p).freeze);
  p[12] = 0.5f;
  EXPECT_TRUE(SampleAdapter::controls(in, p).freeze);
  p[12] = 0.0f;
  auto frozen = in;
  frozen[9] = 1.0f;
  EXPECT_TRUE(SampleAdapter::controls(frozen, p).freeze);
  frozen[7] = 25.0f;
  p[9] = 5.0f;
  EXPECT_EQ(SampleAdapter::controls(frozen, p).loop_overlap_ms, 30.0f);
}

TEST(SampleAdapter, OneFrameEntryPositionIsNeverADivisionByZero) {
  SampleSpec spec{2, 48000, 440.0f, 1, {0.5f}};
  SampleAdapter s =
      SampleAdapter::make(dsp::SharedBacking<PreparedSample>::from_reservation({}, PreparedSample::make(spec)), kRate);
  auto p = player_parameters();
  std::array<float, kSamplePlayerOutputs> out{};
  for (int i = 0; i < 3; ++i) {
    SampleAdapter::process(s, player_inputs(440.0f), p, out);
    EXPECT_TRUE(out[2] == 0.0f || out[2] == 1.0f);
  }
}

std::array<float, kGranularParameters> grain_parameters() {
  std::array<float, kGranularParameters> c{};
  c[0] = 1;     // ratio
  c[3] = 1;     // level
  c[4] = 1;     // speed
  c[5] = 0.5f;  // scan position
  c[7] = 1;     // region end
  c[8] = 100;   // density
  c[9] = 100;   // duration
  c[19] = 0.5f;
  c[20] = 0.5f;
  c[22] = 1;  // restart on note
  c[26] = 1;
  return c;
}

std::array<float, kGranularInputs> grain_inputs(float frequency) {
  std::array<float, kGranularInputs> in{};
  in[0] = frequency;
  in[7] = 1;  // gate
  in[11] = 1;
  return in;
}

TEST(GrainAdapter, SettingsFromParametersAndInputs) {
  auto c = grain_parameters();
  auto in = grain_inputs(480.0f);
  c[25] = -5.0f;
  EXPECT_EQ(GrainAdapter::settings(in, c).seed, 0u);
  c[25] = 16777216.0f;
  EXPECT_EQ(GrainAdapter::settings(in, c).seed, 16777216u);
  c[25] = 5e9f;
  EXPECT_EQ(GrainAdapter::settings(in, c).seed, 4294967295u);
  c[18] = 9.0f;
  c[24] = 1.2f;
  in[4] = 0.25f;
  c[26] = 2.0f;
  in[5] = 50.0f;
  in[6] = 20.0f;
  in[9] = -0.5f;
  in[10] = 1.0f;
  const GrainCloudSettings s = GrainAdapter::settings(in, c);
  EXPECT_EQ(s.window_shape, 3u);
  EXPECT_EQ(s.boundary_mode, 1u);
  EXPECT_EQ(s.scan_position, 1.0f);
  EXPECT_EQ(s.density, 150.0f);
  EXPECT_EQ(s.duration_ms, 120.0f);
  EXPECT_EQ(s.pan, -0.5f);
  EXPECT_TRUE(s.freeze);
  EXPECT_TRUE(s.restart_on_note);
}

TEST(GrainAdapter, WindowPlanOnlyWhenTheMemoFallsShort) {
  auto c = grain_parameters();
  // 100 per second over 64 grains: too many ages for the memo.
  const auto plan = GrainAdapter::window_plan(kRate, 64, c);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->length, 4800u);
  c[8] = 1000.0f;
  EXPECT_FALSE(GrainAdapter::window_plan(kRate, 64, c));
  c[1] = 0.0f;
  c[15] = 0.5f;  // varying durations: no fixed window either
  EXPECT_FALSE(GrainAdapter::window_plan(kRate, 2, c));
}

TEST(GrainAdapter, GrainsPlayAtTheKeyPitchAndRenderAllocatesNothing) {
  auto entry = sine_entry();
  // Births every 400 samples read the source 600 frames (6 whole cycles)
  // apart at speed 1.5, so overlapping grains add in phase.
  auto c = grain_parameters();
  c[8] = 120.0f;
  const GrainSlotLayout layout = GrainSlotLayout::for_grains(16).value();
  NodeStorageRow row = row_of(source_states::granular(16, entry, 48000.0, 7, layout, {}), c);
  const auto in = grain_inputs(720.0f);
  std::array<float, kGranularOutputs> out{};
  std::vector<float> left;
  left.reserve(24000);
  const PerformanceContext32 context{};
  {
    base::testing::AllocationScope scope;
    for (int i = 0; i < 24000; ++i) {
      (void)runtime::render_node(row, in, false, context, false, kRate, out, nullptr);
      left.push_back(out[0]);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
  }
  // 120 per second, 100 ms each: 12 alive, one of them ending at this step.
  EXPECT_EQ(out[2], 11.0f);
  EXPECT_EQ(out[3], 0.0f);
  EXPECT_EQ(out[4], 0.5f);
  const double f = measured_frequency(left, kRate);
  EXPECT_LT(std::fabs(1200.0 * std::log2(f / 720.0)), 5.0) << f;

  auto& adapter = *std::get<std::unique_ptr<GrainAdapter>>(row.state.kernel);
  GrainAdapter::restart(adapter);
  EXPECT_EQ(adapter.cloud.active, 0u);
  EXPECT_EQ(adapter.cloud.random, 7u);
}

// A block of epochs, its parameters still or moving with every epoch,
// gives each epoch the bits of its own process call, without allocating.
TEST(GrainAdapter, BlocksKeepTheBitsOfEpochByEpoch) {
  auto entry = sine_entry();
  const GrainSlotLayout layout = GrainSlotLayout::for_grains(32).value();
  constexpr std::size_t kEpochs = 2000;
  std::vector<float> in(kEpochs * kGranularInputs);
  std::vector<float> c(kEpochs * kGranularParameters);
  for (std::size_t e = 0; e < kEpochs; ++e) {
    auto ce = grain_parameters();
    ce[8] = 700.0f + static_cast<float>(e % 300);
    ce[11] = 1200.0f;  // pitch spread
    ce[10] = 0.6f;     // position spread
    ce[12] = static_cast<float>(e % 7) * 0.1f;
    std::copy(ce.begin(), ce.end(), c.begin() + static_cast<std::ptrdiff_t>(e * kGranularParameters));
    auto ie = grain_inputs(300.0f + static_cast<float>(e));
    ie[3] = static_cast<float>(e % 300) * 0.01f;  // speed offset
    ie[7] = e % 700 < 650 ? 1.0f : 0.0f;
    ie[8] = e % 250 < 2 ? 1.0f : 0.0f;
    ie[11] = 0.5f + static_cast<float>(e % 3);
    std::copy(ie.begin(), ie.end(), in.begin() + static_cast<std::ptrdiff_t>(e * kGranularInputs));
  }
  // The same inputs held for runs of 16 epochs, so that still parameters
  // meet runs of repeated frames.
  std::vector<float> held(in.size());
  for (std::size_t e = 0; e < kEpochs; ++e) {
    std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(e / 16 * 16 * kGranularInputs), kGranularInputs,
                held.begin() + static_cast<std::ptrdiff_t>(e * kGranularInputs));
  }
  for (const auto& [inputs, c_stride] : {std::pair{&in, std::size_t{0}}, std::pair{&in, kGranularParameters},
                                         std::pair{&held, std::size_t{0}}, std::pair{&held, kGranularParameters}}) {
    SCOPED_TRACE(::testing::Message() << (inputs == &held ? "held" : "moving") << " inputs");
    const std::vector<float>& in_ = *inputs;
    NodeStorageRow one = row_of(source_states::granular(32, entry, 48000.0, 3, layout, {}), grain_parameters());
    NodeStorageRow block = row_of(source_states::granular(32, entry, 48000.0, 3, layout, {}), grain_parameters());
    auto& a = *std::get<std::unique_ptr<GrainAdapter>>(one.state.kernel);
    auto& b = *std::get<std::unique_ptr<GrainAdapter>>(block.state.kernel);
    std::vector<float> expected(kEpochs * kGranularOutputs);
    std::vector<float> got(kEpochs * kGranularOutputs);
    for (std::size_t e = 0; e < kEpochs; ++e) {
      GrainAdapter::process(a, std::span<const float>(in_).subspan(e * kGranularInputs, kGranularInputs),
                            std::span<const float>(c).subspan(e * c_stride, kGranularParameters),
                            std::span<float>(expected).subspan(e * kGranularOutputs, kGranularOutputs));
    }
    {
      base::testing::AllocationScope scope;
      for (std::size_t first = 0; first < kEpochs; first += 45) {
        const std::size_t n = std::min<std::size_t>(45, kEpochs - first);
        GrainAdapter::process_block(
            b, std::span<const float>(in_).subspan(first * kGranularInputs, n * kGranularInputs), kGranularInputs,
            std::span<const float>(c).subspan(first * c_stride), c_stride,
            std::span<float>(got).subspan(first * kGranularOutputs, n * kGranularOutputs), kGranularOutputs);
      }
      EXPECT_EQ(scope.allocations(), 0u);
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(expected[i]))
          << "stride " << c_stride << " value " << i;
    }
    EXPECT_GT(std::count_if(expected.begin(), expected.end(), [](float x) { return x != 0.0f; }), 3000);
    EXPECT_GT(a.cloud.births, 25u);
    EXPECT_TRUE(a.cloud.slots == b.cloud.slots);
  }
}

TEST(SampleAdapter, BlocksKeepTheBitsOfEpochByEpoch) {
  auto entry = sine_entry();
  constexpr std::size_t kEpochs = 3000;
  std::vector<float> in(kEpochs * kSamplePlayerInputs);
  std::vector<float> c(kEpochs * kSamplePlayerParameters);
  for (std::size_t e = 0; e < kEpochs; ++e) {
    auto ce = player_parameters();
    ce[9] = 5.0f;                                      // loop overlap
    ce[10] = 0.5f;                                     // overlap curve
    ce[6] = e < 1500 ? 0.7f : 0.9f;                    // region end
    ce[4] = e % 1100 < 550 ? 1.0f : -1.0f;             // speed
    ce[13] = e % 800 < 40 ? 0.1f : 0.0f;               // position shift
    ce[3] = 0.5f + static_cast<float>(e % 3) * 0.25f;  // level
    std::copy(ce.begin(), ce.end(), c.begin() + static_cast<std::ptrdiff_t>(e * kSamplePlayerParameters));
    auto ie = player_inputs(300.0f + static_cast<float>(e) * 0.5f);
    ie[3] = static_cast<float>(e % 300) * 0.005f;  // speed offset
    ie[5] = e % 1300 < 1250 ? 1.0f : 0.0f;         // gate
    ie[6] = e % 700 < 2 ? 1.0f : 0.0f;             // trigger
    std::copy(ie.begin(), ie.end(), in.begin() + static_cast<std::ptrdiff_t>(e * kSamplePlayerInputs));
  }
  // The same inputs held for runs of 16 epochs, so that still parameters
  // meet runs of repeated frames.
  std::vector<float> held(in.size());
  for (std::size_t e = 0; e < kEpochs; ++e) {
    std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(e / 16 * 16 * kSamplePlayerInputs), kSamplePlayerInputs,
                held.begin() + static_cast<std::ptrdiff_t>(e * kSamplePlayerInputs));
  }
  for (const auto& [inputs, c_stride] : {std::pair{&in, std::size_t{0}}, std::pair{&in, kSamplePlayerParameters},
                                         std::pair{&held, std::size_t{0}}, std::pair{&held, kSamplePlayerParameters}}) {
    SCOPED_TRACE(::testing::Message() << (inputs == &held ? "held" : "moving") << " inputs");
    const std::vector<float>& in_ = *inputs;
    SampleAdapter a = SampleAdapter::make(entry, kRate);
    SampleAdapter b = SampleAdapter::make(entry, kRate);
    std::vector<float> expected(kEpochs * kSamplePlayerOutputs);
    std::vector<float> got(kEpochs * kSamplePlayerOutputs);
    for (std::size_t e = 0; e < kEpochs; ++e) {
      SampleAdapter::process(a, std::span<const float>(in_).subspan(e * kSamplePlayerInputs, kSamplePlayerInputs),
                             std::span<const float>(c).subspan(e * c_stride, kSamplePlayerParameters),
                             std::span<float>(expected).subspan(e * kSamplePlayerOutputs, kSamplePlayerOutputs));
    }
    {
      base::testing::AllocationScope scope;
      for (std::size_t first = 0; first < kEpochs; first += 45) {
        const std::size_t n = std::min<std::size_t>(45, kEpochs - first);
        SampleAdapter::process_block(
            b, std::span<const float>(in_).subspan(first * kSamplePlayerInputs, n * kSamplePlayerInputs),
            kSamplePlayerInputs, std::span<const float>(c).subspan(first * c_stride), c_stride,
            std::span<float>(got).subspan(first * kSamplePlayerOutputs, n * kSamplePlayerOutputs),
            kSamplePlayerOutputs);
      }
      EXPECT_EQ(scope.allocations(), 0u);
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(expected[i]))
          << "stride " << c_stride << " value " << i;
    }
    EXPECT_GT(std::count_if(expected.begin(), expected.end(), [](float x) { return x != 0.0f; }), 3000);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.player.position), std::bit_cast<std::uint64_t>(b.player.position));
  }
}

TEST(SampleAdapter, BinarySixtyFourEntryRunsTheSameAdapter) {
  const auto p = player_parameters();
  NodeStorageRow narrow = row_of(source_states::sample_player(sine_entry(), kRate), p);
  NodeStorageRow wide = row_of(source_states::sample_player(sine_entry(), kRate), p);
  const auto in = player_inputs(600.0f);
  std::array<double, kSamplePlayerInputs> in64{};
  std::copy(in.begin(), in.end(), in64.begin());
  std::array<float, kSamplePlayerOutputs> out{};
  std::array<double, kSamplePlayerOutputs> out64{};
  std::array<float, 16> scratch_in{}, scratch_out{};
  base::testing::AllocationScope scope;
  for (int i = 0; i < 500; ++i) {
    (void)runtime::render_node(narrow, in, false, PerformanceContext32{}, false, kRate, out, nullptr);
    (void)wide_dispatch::render_node(wide, in64, false, PerformanceContext64{}, false, kRate, out64, scratch_in,
                                     scratch_out, nullptr, false);
    ASSERT_EQ(out64[0], static_cast<double>(out[0])) << i;
    ASSERT_EQ(out64[2], static_cast<double>(out[2])) << i;
  }
  EXPECT_EQ(scope.allocations(), 0u);
}

TEST(SampleAdapter, RenderAllocatesNothing) {
  const auto p = player_parameters();
  NodeStorageRow row = row_of(source_states::sample_player(sine_entry(), kRate), p);
  auto in = player_inputs(1000.0f);
  std::array<float, kSamplePlayerOutputs> out{};
  const PerformanceContext32 context{};
  base::testing::AllocationScope scope;
  for (int i = 0; i < 20000; ++i) {
    in[6] = (i % 3000) < 10 ? 1.0f : 0.0f;
    (void)runtime::render_node(row, in, false, context, false, kRate, out, nullptr);
  }
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_EQ(scope.frees(), 0u);
}

// A compiled patch's sample bank played by both node kinds from their
// compiled parameters, as a voice builds them.
TEST(SourceAdapters, CompiledPatchNodesPlayTheirBankEntry) {
  std::string pcm;
  for (int i = 0; i < 960; ++i) {
    if (i != 0) pcm += ",";
    pcm += std::to_string(0.5 * std::sin(2.0 * std::numbers::pi * i / 96.0));
  }
  const std::string json =
      R"({"schema_version":46,"name":"a","nodes":[{"id":9,"kind":{"type":"output"}},)"
      R"({"id":2,"kind":{"type":"sample_player","sample":3}},)"
      R"({"id":4,"kind":{"type":"granular","sample":3,"grains":8}}],)"
      R"("cables":[[[2,0],[9,0],1,0],[[4,0],[9,1],1,0]],"output":9,)"
      R"("voice":{"envelope":[5,150,0.7,250],"velocity_amount":1,"gain":0.5},)"
      R"("samples":[{"id":3,"sample_rate":48000,"root_frequency":500,"channels":1,"edge":"periodic","pcm":[)" +
      pcm + "]}]}";
  auto budget = dsp::SynthesisBudget::create({1u << 30, 1u << 20});
  auto program = compile::compile_json(json, budget);
  ASSERT_TRUE(program) << message(program.error());
  const auto& record = program->record();
  ASSERT_EQ(record.assets.samples.size(), 1u);
  const auto& entry = record.assets.samples[0];
  EXPECT_EQ(entry->stored_levels().size(), 10u);  // 960 frames: 480 ... 1
  int played = 0;
  for (const ExecutableNode& node : record.nodes.nodes) {
    if (node.kind.code != NodeKindCode::sample_player && node.kind.code != NodeKindCode::granular) continue;
    ASSERT_TRUE(node.bank_bound);
    const auto& bank = record.assets.samples[node.bank_position];
    const bool grains = node.kind.code == NodeKindCode::granular;
    NodeState state = grains ? source_states::granular(node.kind.count, bank, 48000.0, 11,
                                                       GrainSlotLayout::for_grains(node.kind.count).value(), {})
                             : source_states::sample_player(bank, kRate);
    NodeStorageRow row = row_of(std::move(state), parameter_reads::binary32_values(node.parameters));
    std::vector<float> in(grains ? kGranularInputs : kSamplePlayerInputs, 0.0f);
    in[0] = 500.0f;              // the note frequency
    in[grains ? 7 : 5] = 1.0f;   // the gate
    in[grains ? 11 : 8] = 1.0f;  // the gain
    std::vector<float> out(grains ? kGranularOutputs : kSamplePlayerOutputs);
    const PerformanceContext32 context{};
    double energy = 0.0;
    base::testing::AllocationScope scope;
    for (int i = 0; i < 9600; ++i) {
      (void)runtime::render_node(row, in, false, context, false, kRate, out, nullptr);
      ASSERT_TRUE(std::isfinite(out[0]));
      energy += static_cast<double>(out[0]) * static_cast<double>(out[0]);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_GT(energy, 10.0) << node.id;
    ++played;
  }
  EXPECT_EQ(played, 2);
}

}  // namespace
}  // namespace qz::synth
