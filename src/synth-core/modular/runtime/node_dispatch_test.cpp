#include "synth-core/modular/runtime/node_dispatch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "synth-core/modular/presets/presets.hpp"
#include "synth-core/engine/transport_clock.hpp"
#include "synth-core/modular/runtime/node_storage.hpp"
#include "synth-core/modular/runtime/noise_adapter.hpp"
#include "synth-core/modular/runtime/testing/fm_patches.hpp"
#include "synth-core/voice/lanes.hpp"

namespace qz::synth {
namespace {

namespace presets = modular::presets;
using base::testing::AllocationScope;
using base::testing::Counted;

constexpr float kRate = 48000.0f;
constexpr int kSamples = 96;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The warm poly voice with one node of each kind the dispatch runs so far.
Patch test_patch() {
  Patch p = presets::modular_warm_poly();
  p.nodes.push_back(presets::node(20, NodeKind::plain(NodeKindCode::performance)));
  p.nodes.push_back(presets::node(21, NodeKind::lfo(LfoShape::triangle), {{"rate", 7.0f}, {"level", 0.5f}}));
  p.nodes.push_back(presets::node(22, NodeKind::lfo(LfoShape::sine), {{"rate", 3.0f}}));
  p.nodes.push_back(presets::node(23, NodeKind::plain(NodeKindCode::noise)));
  p.nodes.push_back(presets::node(24, NodeKind::plain(NodeKindCode::sample_hold)));
  p.nodes.push_back(presets::node(25, NodeKind::slew(CurveLaw::linear)));
  p.nodes.push_back(presets::node(26, NodeKind::slew(CurveLaw::exponential)));
  p.nodes.push_back(presets::node(27, NodeKind::plain(NodeKindCode::vca)));
  p.nodes.push_back(presets::node(28, NodeKind::math(MathOperation::clamp)));
  p.nodes.push_back(presets::node(29, NodeKind::math(MathOperation::minimum)));
  p.nodes.push_back(presets::node(30, NodeKind::plain(NodeKindCode::constant)));
  p.nodes.push_back(presets::node(31, NodeKind::plain(NodeKindCode::unit_delay)));
  p.nodes.push_back(presets::node(32, NodeKind::comb_resonator(40, CombMode::feedback), {{"feedback", -0.7f}}));
  p.nodes.push_back(presets::node(33, NodeKind::comb_resonator(20, CombMode::decay_positive), {{"damping", 0.6f}}));
  for (NodeId id = 20; id <= 33; ++id) p.cables.push_back(presets::cable(id, 0, 3, 3));
  p.cables.push_back(presets::cable(23, 0, 32, 0));
  return p;
}

// The binary64 lane of a patch: the form every factory program is promoted to.
Patch widened(Patch p) {
  p.schema_version = std::max<std::uint32_t>(p.schema_version, 43);
  p.control_precision = ControlPrecision::precise;
  p.signal_precision = Precision::binary64;
  p.parameter_precision = Precision::binary64;
  p.target_precision = Precision::binary64;
  for (NodeSpec& n : p.nodes) {
    n.parameters.set_precision(Precision::binary64);
    if (n.kind.code == NodeKindCode::function_generator) n.function_numerics = Numerics::binary64;
  }
  return p;
}

Patch gated() { return presets::multi_segment_motion(FunctionGeneratorMode::gated); }
Patch one_shot() { return presets::multi_segment_motion(FunctionGeneratorMode::one_shot); }

Program compiled(const Patch& patch) {
  auto program = compile::compile_patch(patch, nullptr);
  EXPECT_TRUE(program) << (program ? "" : message(program.error()));
  return std::move(*program);
}

bool runs_here(NodeFamily f) {
  switch (f) {
    case NodeFamily::oscillator:
    case NodeFamily::lfo:
    case NodeFamily::noise:
    case NodeFamily::sample_hold:
    case NodeFamily::slew:
    case NodeFamily::stateless:
    case NodeFamily::unit_delay:
    case NodeFamily::step_sequencer:
    case NodeFamily::sequential_switch:
    case NodeFamily::trigger_delay:
    case NodeFamily::control_sequencer:
    case NodeFamily::sample_hold_bank:
    case NodeFamily::function_generator:
    case NodeFamily::function_generator_numerics:
    case NodeFamily::colored_noise:
    case NodeFamily::comb: return true;
    default: return false;
  }
}

// Input port `i` at sample `n`: a slow ramp, gates that toggle, and now and
// then a value far outside every range.
double input_at(int n, std::size_t i) {
  if (i == 1 || i == 2 || i == 3) return ((n / (5 + static_cast<int>(i))) % 2 == 0) ? 0.0 : 1.0;
  if (n % 37 == 36) return 3.0e6;
  return 0.25 * std::sin(0.1 * n + static_cast<double>(i)) + (i == 0 ? 220.0 : 0.0);
}

template <class T>
T limit(T x) {
  return std::isfinite(x) ? std::clamp(x, T{-1000000}, T{1000000}) : T{0};
}

// The node's kernel run straight, without the dispatch, in binary32.
struct Direct32 {
  NodeState state;
  std::vector<float> c;

  bool external_clock = false;
  bool overlay = false;  // whether the node's row carries a modulation overlay

  void step(std::span<const float> in, const PerformanceContext32& ctx, std::span<float> out) {
    std::fill(out.begin(), out.end(), 0.0f);
    std::visit(base::Overloaded{
                   [&](OscillatorNodeState& s) {
                     const float pw = c[4] + in[3];
                     const float width = std::clamp(std::isfinite(pw) ? pw : 0.5f, 0.05f, 0.95f);
                     if (s.numerics == OscillatorNumerics::ordinary) {
                       s.oscillator.set_frequency(tuning::key_frequency(s.tuning, in, c));
                       s.oscillator.pulse_width = width;
                       out[0] = s.oscillator.waveform_sample() * c[3];
                       return;
                     }
                     if (s.numerics == OscillatorNumerics::accurate) {
                       s.phase.set_frequency(tuning::key_frequency(s.tuning, in, c));
                     } else {
                       s.phase.set_frequency_wide(Binary64Tuning::frequency(s.wide_tuning, in, c));
                     }
                     s.phase.pulse_width = static_cast<double>(width);
                     out[0] = static_cast<float>(s.phase.render_sample()) * c[3];
                   },
                   [&](LfoNodeState& s) {
                     if (s.form == LfoNodeState::kAccurate) {
                       s.accurate.rate = std::clamp(c[0], 0.0f, 40.0f);
                       out[0] = s.accurate.step() * c[1] + c[2];
                       return;
                     }
                     s.increment = std::clamp(c[0], 0.0f, 40.0f) / s.sample_rate;
                     out[0] = Lfo::step(s) * c[1] + c[2];
                   },
                   [&](WhiteNoiseState& s) {
                     std::uint32_t x = s.word;
                     x ^= x << 13;
                     x ^= x >> 17;
                     x ^= x << 5;
                     s.word = x;
                     out[0] = (static_cast<float>(x >> 8) * 0x1p-23f - 1.0f) * c[0];
                   },
                   [&](SampleHoldState& s) {
                     if (in[1] >= 0.5f && !s.previous_gate) s.held = in[0];
                     s.previous_gate = in[1] >= 0.5f;
                     out[0] = s.held;
                   },
                   [&](SlewAdapter& s) { SlewAdapter::process(s, in, c, out); },
                   [&](UtilityNode& s) { UtilityNode::process(s, in, c, ctx, out); },
                   [&](StepClockState& s) {
                     const auto [pitch, gate] = StepClock::process(s, in, c, external_clock, kRate);
                     out[0] = pitch;
                     out[1] = gate;
                   },
                   [&](SwitchAdapter& s) { SwitchAdapter::process(s, in, c, out); },
                   [&](std::unique_ptr<TriggerDelayAdapter>& s) { TriggerDelayAdapter::process(*s, in, c, out); },
                   [&](std::unique_ptr<ControlSequenceAdapter>& s) { ControlSequenceAdapter::process(*s, in, c, out); },
                   [&](std::unique_ptr<SampleHoldAdapter>& s) { SampleHoldAdapter::process(*s, in, c, out); },
                   [&](std::unique_ptr<FunctionGeneratorState>& s) { MsegNode::process(*s, in, c, out); },
                   [&](std::unique_ptr<NoiseAdapter>& s) { NoiseAdapter::process(*s, in, c, out); },
                   [&](std::unique_ptr<CombState>& s) { CombNode::render(s->node, in, c, out); },
                   [&](EnvelopeAdapter& s) { out[0] = s.process(in[0], c, overlay); },
                   [&](std::unique_ptr<SvfNode>& s) { out[0] = SvfNode::process(*s, c, in, ctx.values[1]); },
                   [&](MusicalClock& s) {
                     const TransportClock& t = *ctx.transport;
                     const struct {
                       FrameCount frames;
                       double beat_origin, tempo, sample_rate;
                       bool playing;
                     } view{t.frames, t.beat_base, t.tempo_bpm, t.clock_rate, t.running};
                     s.process(view, c, out);
                   },
                   [&](std::unique_ptr<LadderNode>& s) { LadderNode::process(*s, in, c, ctx, out); },
                   [&](std::unique_ptr<UnisonAdapter>& s) { UnisonAdapter::process(*s, in, c, out); },
                   [&](FmOperatorSource& s) { out[0] = FmOperatorSource::process(s, in, c, kRate); },
                   [&](std::unique_ptr<BankAdapter>& s) { BankAdapter::process(*s, c, in, ctx, out); },
                   [&](std::unique_ptr<MultiWaveNode>& s) { MultiWaveNode::process(*s, in, c, out); },
                   [&](std::unique_ptr<SyncOscillatorNode>& s) { sync::render_sync_adapter(*s, in, c, out); },
                   [&](WavefolderNode& s) { WavefolderNode::process(s, in, c, out); },
                   [&](std::unique_ptr<AdditivePartialAdapter>& s) {
                     out[0] = AdditivePartialAdapter::process(*s, in, c, kRate, false);
                   },
                   [&](std::unique_ptr<ContourAdapter>& s) { out[0] = s->process(in[0], c, false); },
                   [&](std::unique_ptr<SpectralBankAdapter>& s) {
                     out[0] = SpectralBankAdapter::process(*s, in, c, kRate, false);
                   },
                   [&](std::unique_ptr<StateVariableNode>& s) { StateVariableNode::process(*s, in, c, ctx, out); },
                   [](auto&) {},
               },
               state.kernel);
    for (float& x : out) x = limit(x);
  }
};

PerformanceContext64 context_at(int n) {
  PerformanceContext64 ctx;
  ctx.values = {220.0 + n, 57.0, n < 48 ? 1.0 : 0.0, 0.8, 0.1 * n, 0.3, -0.2, 0.5};
  return ctx;
}

struct Lane {
  bool wide;
  bool checked;
};

// Every node of the test patch and of two factory voices that the dispatch
// runs, stepped through the lane's entry and against its kernel run
// straight; stepping allocates nothing.
TEST(NodeDispatch, EveryBuiltNodeKindMatchesItsKernelInBothLanes) {
  const Lane lanes[] = {{false, true}, {true, true}, {true, false}};
  for (const Lane lane : lanes) {
    std::vector<Patch> patches = {test_patch(),
                                  presets::slew_sequence(),
                                  presets::sequential_pitch_routing(),
                                  presets::delayed_pulse_contours(),
                                  presets::three_row_control_sequence(),
                                  presets::clocked_control_bank(),
                                  gated(),
                                  one_shot(),
                                  presets::modular_colored_noise(),
                                  presets::modular_physical_hz_noise()};
    if (lane.wide) {
      for (Patch& p : patches) p = widened(std::move(p));
    }
    std::vector<NodeFamily> seen;
    for (const Patch& patch : patches) {
      const Program program = compiled(patch);
      auto plan = VoiceStoragePlan::make(program, kRate);
      ASSERT_TRUE(plan);
      const auto& nodes = program.record().nodes.nodes;
      for (std::size_t k = 0; k < nodes.size(); ++k) {
        const RowPlan row_plan = VoiceStoragePlan::row(*plan, k);
        const NodeFamily family = row_plan.state.state_class;
        if (!runs_here(family)) continue;
        seen.push_back(family);
        const ExecutableNode& node = nodes[k];
        const std::uint32_t seed = node_seed(node.stochastic_identity, 0);
        NodeStorageRow row = NodeStorage::build_row(node, kRate, seed, row_plan);
        EXPECT_EQ(row.parameters.values64.size(), lane.wide ? node.parameters.size() : 0u) << k;
        Direct32 direct{NodeStorage::build_state(node, family, kRate, row.parameters.values32, seed),
                        row.parameters.values32, node.sequencer_clock_input_used};
        SlewAdapter wide_slew = family == NodeFamily::slew ? std::get<SlewAdapter>(direct.state.kernel) : SlewAdapter{};
        UtilityNode wide_utility =
            family == NodeFamily::stateless ? std::get<UtilityNode>(direct.state.kernel) : UtilityNode{};

        std::unique_ptr<FunctionGeneratorState> wide_function;
        if (family == NodeFamily::function_generator_numerics) {
          wide_function = std::make_unique<FunctionGeneratorState>(
              MsegNode::make_wide(kRate, node.kind.function_generator_mode() == FunctionGeneratorMode::gated,
                                  node.kind.count, row.parameters.values64));
        }
        const std::size_t inputs = node.inputs.size();
        const std::size_t outputs = node.output_count;
        std::vector<float> in32(inputs), out32(outputs), expect32(outputs), scratch_in(inputs), scratch_out(outputs);
        std::vector<double> in64(inputs), out64(outputs), expect64(outputs);
        bool native = false;
        for (int n = 0; n < kSamples; ++n) {
          for (std::size_t i = 0; i < inputs; ++i) {
            in64[i] = input_at(n, i);
            in32[i] = static_cast<float>(in64[i]);
          }
          const PerformanceContext64 ctx64 = context_at(n);
          const PerformanceContext32 ctx32 = narrow(ctx64);
          std::size_t allocations = 0;
          NodeRenderResult r;
          {
            AllocationScope scope(Counted::ThisThread);
            if (lane.wide) {
              r = wide_dispatch::render_node(row, in64, false, ctx64, direct.external_clock, kRate, out64, scratch_in,
                                             scratch_out, nullptr, lane.checked);
            } else {
              r = runtime::render_node(row, in32, false, ctx32, direct.external_clock, kRate, out32, nullptr);
            }
            allocations = scope.allocations();
          }
          EXPECT_EQ(allocations, 0u);
          EXPECT_FALSE(r.failed);
          if (!lane.wide) {
            direct.step(in32, ctx32, expect32);
            for (std::size_t o = 0; o < outputs; ++o) EXPECT_EQ(out32[o], expect32[o]) << k << " " << n << " " << o;
            continue;
          }
          // The binary64 lane: slew and utility nodes run their binary64
          // kernels, all others their binary32 kernel between roundings.
          std::fill(expect64.begin(), expect64.end(), 0.0);
          if (family == NodeFamily::function_generator_numerics) {
            native = true;
            MsegNode::process_wide(*wide_function, in64, row.parameters.values64, expect64);
          } else if (family == NodeFamily::slew) {
            native = true;
            SlewAdapter::process_wide_controls(wide_slew, in64, row.parameters.values64, expect64);
          } else if (family == NodeFamily::stateless) {
            native = true;
            UtilityNode::process_wide_controls(wide_utility, in64, row.parameters.values64, ctx64, expect64);
          } else {
            direct.step(in32, ctx32, expect32);
            std::copy(expect32.begin(), expect32.end(), expect64.begin());
          }
          for (std::size_t o = 0; o < outputs; ++o) {
            EXPECT_EQ(out64[o], limit(expect64[o])) << k << " " << n << " " << o << " native " << native;
          }
        }
      }
    }
    // In the binary64 lane the sample-and-hold kinds, the switch and the unit
    // delay become wide values, and the function generator its native form.
    const std::vector<NodeFamily> expected = lane.wide
                                                 ? std::vector<NodeFamily>{NodeFamily::oscillator,
                                                                           NodeFamily::lfo,
                                                                           NodeFamily::noise,
                                                                           NodeFamily::slew,
                                                                           NodeFamily::stateless,
                                                                           NodeFamily::step_sequencer,
                                                                           NodeFamily::trigger_delay,
                                                                           NodeFamily::control_sequencer,
                                                                           NodeFamily::function_generator_numerics,
                                                                           NodeFamily::colored_noise,
                                                                           NodeFamily::comb}
                                                 : std::vector<NodeFamily>{NodeFamily::oscillator,
                                                                           NodeFamily::lfo,
                                                                           NodeFamily::noise,
                                                                           NodeFamily::slew,
                                                                           NodeFamily::stateless,
                                                                           NodeFamily::step_sequencer,
                                                                           NodeFamily::trigger_delay,
                                                                           NodeFamily::control_sequencer,
                                                                           NodeFamily::function_generator,
                                                                           NodeFamily::sample_hold,
                                                                           NodeFamily::unit_delay,
                                                                           NodeFamily::sequential_switch,
                                                                           NodeFamily::sample_hold_bank,
                                                                           NodeFamily::colored_noise,
                                                                           NodeFamily::comb};
    for (const NodeFamily f : expected) {
      EXPECT_NE(std::find(seen.begin(), seen.end(), f), seen.end())
          << "family " << static_cast<int>(f) << " wide " << lane.wide;
    }
  }
}

// The native binary64 kernel of a node, run straight; false for a node the
// binary64 entry runs through its binary32 kernel.
bool native_step(NodeState& state, std::span<const double> in, std::span<const float> c32, std::span<const double> c64,
                 const PerformanceContext64& ctx, std::span<double> out) {
  std::fill(out.begin(), out.end(), 0.0);
  const bool native = std::visit(
      base::Overloaded{
          [&](OscillatorNodeState& s) {
            if (s.numerics != OscillatorNumerics::wide_narrow && s.numerics != OscillatorNumerics::wide) return false;
            s.phase.set_frequency_wide(c64.empty() ? Binary64Tuning::frequency_wide_inputs(s.wide_tuning, in, c32)
                                                   : Binary64Tuning::frequency_wide(s.wide_tuning, in, c64));
            const auto c = [&](std::size_t i) { return c64.empty() ? static_cast<double>(c32[i]) : c64[i]; };
            const double pw = c(4) + in[3];
            s.phase.pulse_width =
                std::clamp(std::isfinite(pw) ? pw : 0.5, static_cast<double>(0.05f), static_cast<double>(0.95f));
            double sample = s.phase.render_sample();
            if (s.numerics == OscillatorNumerics::wide_narrow) sample = static_cast<float>(sample);
            out[0] = sample * c(3);
            return true;
          },
          [&](Fm64Source& s) {
            out[0] = Fm64Source::process(s, in, c64);
            return true;
          },
          [&](std::unique_ptr<PreciseLadderNode>& s) {
            PreciseLadderNode::process(*s, c64, in, ctx, out);
            return true;
          },
          [&](std::unique_ptr<PreciseSvfNode>& s) {
            PreciseSvfNode::process(*s, c64, in, ctx, out);
            return true;
          },
          [&](WideValue& s) {
            WideValueAdapter::render(s, in, c32, c64, out);
            return true;
          },
          [&](SlewAdapter& s) {
            SlewAdapter::process_wide_controls(s, in, c64, out);
            return true;
          },
          [&](UtilityNode& s) {
            UtilityNode::process_wide_controls(s, in, c64, ctx, out);
            return true;
          },
          [&](std::unique_ptr<FunctionGeneratorState>& s) {
            if (state.family != NodeFamily::function_generator_numerics) return false;
            MsegNode::process_wide(*s, in, c64, out);
            return true;
          },
          [](auto&) { return false; },
      },
      state.kernel);
  for (double& x : out) x = limit(x);
  return native;
}

using Builder = Patch (*)();

// Every factory patch, in the order of their indices.
std::vector<Builder> factory_patches() {
  return {presets::modular_warm_poly,
          presets::modular_phase_bell,
          presets::modular_spectrum_pad,
          presets::modular_driven_ladder,
          presets::modular_spectral_voice,
          presets::modular_state_variable_voice,
          presets::modular_additive_glass,
          presets::modular_evolving_additive_contours,
          [] { return presets::spectral_morph(SpectralInterpolation::polar); },
          [] { return presets::spectral_morph(SpectralInterpolation::cartesian); },
          presets::modular_stereo_sample_loop,
          presets::modular_stereo_grain_cloud,
          presets::modular_independent_unison,
          presets::monophonic_stacked_lead,
          gated,
          one_shot,
          presets::modular_colored_noise,
          presets::modular_physical_hz_noise,
          presets::slew_sequence,
          presets::sequential_pitch_routing,
          presets::three_row_control_sequence,
          presets::delayed_pulse_contours,
          presets::clocked_control_bank,
          presets::fractional_sync_lead,
          presets::shared_phase_wave_blend,
          presets::folded_sine_contours,
          presets::modulated_partial_contours,
          presets::project_synced_eight_step_sequence};
}

// Kinds no factory patch holds, each fed by the warm poly's oscillator, and
// an LFO of the accurate phase law.
Patch further_kinds() {
  Patch p = presets::modular_warm_poly();
  p.nodes.push_back(presets::node(40, NodeKind::plain(NodeKindCode::musical_clock)));
  p.nodes.push_back(presets::node(41, NodeKind::plain(NodeKindCode::sample_hold)));
  p.nodes.push_back(presets::node(42, NodeKind::plain(NodeKindCode::contour_envelope)));
  p.nodes.push_back(presets::node(43, NodeKind::comb_resonator(30, CombMode::decay_negative), {{"damping", 0.3f}}));
  NodeSpec accurate = presets::node(44, NodeKind::lfo(LfoShape::triangle), {{"rate", 11.0f}});
  accurate.lfo_phase_law = PhaseLaw::accurate;
  p.nodes.push_back(accurate);
  p.schema_version = std::max<std::uint32_t>(p.schema_version, 35);
  for (NodeId id = 40; id <= 44; ++id) p.cables.push_back(presets::cable(id, 0, 3, 3));
  p.cables.push_back(presets::cable(1, 0, 41, 0));
  p.cables.push_back(presets::cable(1, 0, 43, 0));
  return p;
}

// Each factory node kind's native binary64 form, as the sound library
// promotes its programs.
Patch native(Patch p) {
  p = widened(std::move(p));
  p.schema_version = std::max<std::uint32_t>(p.schema_version, 46);
  for (NodeSpec& node : p.nodes) {
    switch (node.kind.code) {
      case NodeKindCode::oscillator:
        node.oscillator_phase_law = PhaseLaw::accurate;
        node.oscillator_tuning_law = Precision::binary64;
        node.oscillator_precision = Numerics::binary64;
        break;
      case NodeKindCode::state_variable_filter:
      case NodeKindCode::ladder_filter: node.filter_numerics = Numerics::binary64; break;
      case NodeKindCode::fm_operator: node.fm_numerics = Numerics::binary64; break;
      default: break;
    }
  }
  return p;
}

enum class Form { binary32, binary64, native };

// Every node of every compiling factory patch (and of a patch with the kinds
// none of them holds), but the sample, grain and wavetable sources, stepped
// through the dispatch in each form and against its kernel run straight,
// with the transport the musical clock reads; stepping allocates nothing.
// Between them the forms reach every other node family, and each family's
// outputs move (so no kernel matches by staying silent).
TEST(NodeDispatch, EveryFactoryNodeKindMatchesItsKernelInEachForm) {
  std::vector<Builder> builders = factory_patches();
  ASSERT_EQ(builders.size(), presets::kFactoryPatches);
  builders.push_back(further_kinds);
  const TransportClock transport = TransportClock::make(kRate);
  std::vector<NodeFamily> seen, moved;
  for (const Form form : {Form::binary32, Form::binary64, Form::native}) {
    for (std::size_t b = 0; b < builders.size(); ++b) {
      Patch patch = builders[b]();
      if (form == Form::binary64) patch = widened(std::move(patch));
      if (form == Form::native) patch = native(std::move(patch));
      auto program = compile::compile_patch(patch, nullptr);
      ASSERT_TRUE(program) << b << " " << message(program.error());
      auto plan = VoiceStoragePlan::make(*program, kRate);
      ASSERT_TRUE(plan);
      const bool wide = form != Form::binary32;
      const ProgramRecord& record = program->record();
      const auto& nodes = record.nodes.nodes;
      for (std::size_t k = 0; k < nodes.size(); ++k) {
        const RowPlan row_plan = VoiceStoragePlan::row(*plan, k);
        const NodeFamily family = row_plan.state.state_class;
        if (family == NodeFamily::sample_player || family == NodeFamily::granular || family == NodeFamily::wavetable) {
          continue;
        }
        SCOPED_TRACE("patch " + std::to_string(b) + " node " + std::to_string(k) + " family " +
                     std::to_string(static_cast<int>(family)) + " form " + std::to_string(static_cast<int>(form)));
        seen.push_back(family);
        const ExecutableNode& node = nodes[k];
        const std::uint32_t seed = node_seed(node.stochastic_identity, 0);
        NodeStorageRow row = NodeStorage::build_row(node, kRate, seed, row_plan);
        Direct32 direct{NodeStorage::build_state(node, family, kRate, row.parameters.values32, seed),
                        row.parameters.values32, node.sequencer_clock_input_used, row.overlay != nullptr};
        if (family == NodeFamily::spectral_morph) {
          const PreparedSpectrum* bank = record.assets.spectra.at(node.bank_position).get();
          std::get<std::unique_ptr<SpectralBankAdapter>>(row.state.kernel)->bank = bank;
          std::get<std::unique_ptr<SpectralBankAdapter>>(direct.state.kernel)->bank = bank;
        }
        const std::size_t inputs = node.inputs.size();
        const std::size_t outputs = node.output_count;
        std::vector<float> in32(inputs), out32(outputs), expect32(outputs), scratch_in(inputs), scratch_out(outputs);
        std::vector<double> in64(inputs), out64(outputs), expect64(outputs);
        for (int n = 0; n < kSamples; ++n) {
          for (std::size_t i = 0; i < inputs; ++i) {
            // A bank's clocks (port 0 and each lane's 4 + 3i) get edges,
            // and its enable (port 2) stays on.
            const bool bank = family == NodeFamily::sample_hold_bank;
            const bool clock = bank && (i == 0 || (i >= 4 && (i - 4) % 3 == 0));
            in64[i] = clock ? static_cast<double>((n / 4) % 2) : bank && i == 2 ? 1.0 : input_at(n, i);
            in32[i] = static_cast<float>(in64[i]);
          }
          PerformanceContext64 ctx64 = context_at(n);
          ctx64.transport = &transport;
          const PerformanceContext32 ctx32 = narrow(ctx64);
          std::size_t allocations = 0;
          NodeRenderResult r;
          {
            AllocationScope scope(Counted::ThisThread);
            if (wide) {
              r = wide_dispatch::render_node(row, in64, false, ctx64, direct.external_clock, kRate, out64, scratch_in,
                                             scratch_out, nullptr, true);
            } else {
              r = runtime::render_node(row, in32, false, ctx32, direct.external_clock, kRate, out32, nullptr);
            }
            allocations = scope.allocations();
          }
          ASSERT_EQ(allocations, 0u);
          ASSERT_FALSE(r.failed);
          if (!wide) {
            direct.step(in32, ctx32, expect32);
            for (std::size_t o = 0; o < outputs; ++o) {
              ASSERT_EQ(out32[o], expect32[o]) << n << " " << o;
              if (out32[o] != 0.0f) moved.push_back(family);
            }
            continue;
          }
          if (!native_step(direct.state, in64, row.parameters.values32, row.parameters.values64, ctx64, expect64)) {
            direct.step(in32, ctx32, expect32);
            std::copy(expect32.begin(), expect32.end(), expect64.begin());
          }
          for (std::size_t o = 0; o < outputs; ++o) {
            ASSERT_EQ(out64[o], expect64[o]) << n << " " << o;
            if (out64[o] != 0.0) moved.push_back(family);
          }
        }
      }
    }
  }
  for (std::size_t f = 0; f < kNodeFamilies; ++f) {
    const auto family = static_cast<NodeFamily>(f);
    if (family == NodeFamily::sample_player || family == NodeFamily::granular || family == NodeFamily::wavetable) {
      continue;
    }
    EXPECT_NE(std::find(seen.begin(), seen.end(), family), seen.end()) << "family " << f;
    // The voice itself moves a unit delay's value; its kernel writes nothing.
    if (family == NodeFamily::unit_delay) continue;
    EXPECT_NE(std::find(moved.begin(), moved.end(), family), moved.end()) << "silent family " << f;
  }
}

// Parameters that move through a run: before each epoch every control
// steps a little away from its value at the start, and the epoch's program
// flag is set on two epochs of three.
struct MovingControls {
  NodeStorageRow* row = nullptr;
  std::vector<float> base32;
  std::vector<double> base64;
  int first = 0;  // the run's first epoch

  bool step(std::size_t e) noexcept {
    const int n = first + static_cast<int>(e);
    ParameterRow& p = row->parameters;
    for (std::size_t j = 0; j < base32.size(); ++j) {
      p.values32[j] = base32[j] * (1.0f + 0.004f * static_cast<float>((n + static_cast<int>(j)) % 5));
    }
    for (std::size_t j = 0; j < base64.size(); ++j) {
      p.values64[j] = base64[j] * (1.0 + 0.004 * static_cast<double>((n + static_cast<int>(j)) % 5));
    }
    return n % 3 != 0;
  }
  static bool step_of(void* state, std::size_t e) noexcept { return static_cast<MovingControls*>(state)->step(e); }
};

// Every node of every compiling factory patch (and of the further kinds),
// but the sample, grain and wavetable sources, in both binary64 forms: a run
// of still or moving controls gives the bits of its epochs rendered one by
// one, for runs shorter and longer than the run blocks, with inputs now and
// then far past the output limit; outputs land in their rows only, and a
// run allocates nothing. render_epoch, epoch by epoch, gives render_node's
// bits too.
TEST(NodeDispatch, EveryNodeRendersARunAsItsEpochs) {
  std::vector<Builder> builders = factory_patches();
  builders.push_back(further_kinds);
  const TransportClock transport = TransportClock::make(kRate);
  const std::vector<std::size_t> runs = {1, 2, 31, 32, 33, 64, 5, 17, 45};
  std::vector<NodeFamily> moved;
  for (const Form form : {Form::binary64, Form::native}) {
    for (std::size_t b = 0; b < builders.size(); ++b) {
      Patch patch = builders[b]();
      patch = form == Form::binary64 ? widened(std::move(patch)) : native(std::move(patch));
      auto program = compile::compile_patch(patch, nullptr);
      ASSERT_TRUE(program) << b << " " << message(program.error());
      auto plan = VoiceStoragePlan::make(*program, kRate);
      ASSERT_TRUE(plan);
      const ProgramRecord& record = program->record();
      const auto& nodes = record.nodes.nodes;
      for (std::size_t k = 0; k < nodes.size(); ++k) {
        const RowPlan row_plan = VoiceStoragePlan::row(*plan, k);
        const NodeFamily family = row_plan.state.state_class;
        if (family == NodeFamily::sample_player || family == NodeFamily::granular || family == NodeFamily::wavetable) {
          continue;
        }
        for (const bool moving : {false, true}) {
          SCOPED_TRACE("patch " + std::to_string(b) + " node " + std::to_string(k) + " family " +
                       std::to_string(static_cast<int>(family)) + " form " + std::to_string(static_cast<int>(form)) +
                       (moving ? " moving" : " still"));
          const ExecutableNode& node = nodes[k];
          const std::uint32_t seed = node_seed(node.stochastic_identity, 0);
          NodeStorageRow run = NodeStorage::build_row(node, kRate, seed, row_plan);
          NodeStorageRow epochs = NodeStorage::build_row(node, kRate, seed, row_plan);
          NodeStorageRow direct = NodeStorage::build_row(node, kRate, seed, row_plan);
          for (NodeStorageRow* row : {&run, &epochs, &direct}) {
            // The voice runs only rows without a macro overlay.
            row->overlay.reset();
            if (family == NodeFamily::spectral_morph) {
              std::get<std::unique_ptr<SpectralBankAdapter>>(row->state.kernel)->bank =
                  record.assets.spectra.at(node.bank_position).get();
            }
          }
          MovingControls run_controls{&run, run.parameters.values32, run.parameters.values64};
          MovingControls epoch_controls{&epochs, epochs.parameters.values32, epochs.parameters.values64};
          MovingControls direct_controls{&direct, direct.parameters.values32, direct.parameters.values64};
          const wide_dispatch::EpochStep step =
              moving ? wide_dispatch::EpochStep{&MovingControls::step_of, &run_controls} : wide_dispatch::EpochStep{};
          const std::size_t ports = node.inputs.size();
          const std::size_t outputs = node.output_count;
          // Each epoch's row holds a slot before the outputs and one after.
          const std::size_t width = outputs + 2;
          std::vector<float> scratch_in(ports), scratch_out(outputs);
          std::vector<double> in, signals, expect(outputs), direct_out(outputs);
          std::vector<PerformanceContext64> contexts;
          int n = 0;
          for (const std::size_t length : runs) {
            in.assign(length * ports, 0.0);
            signals.assign(length * width, -7.0);
            contexts.clear();
            for (std::size_t e = 0; e < length; ++e) {
              const int at = n + static_cast<int>(e);
              for (std::size_t i = 0; i < ports; ++i) {
                const bool bank = family == NodeFamily::sample_hold_bank;
                const bool clock = bank && (i == 0 || (i >= 4 && (i - 4) % 3 == 0));
                in[e * ports + i] = clock ? static_cast<double>((at / 4) % 2) : bank && i == 2 ? 1.0 : input_at(at, i);
              }
              contexts.push_back(context_at(at % 96));
              contexts.back().transport = &transport;
            }
            run_controls.first = n;
            epoch_controls.first = n;
            direct_controls.first = n;
            {
              AllocationScope scope(Counted::ThisThread);
              wide_dispatch::render_run(run, length, in, ports, contexts, node.sequencer_clock_input_used, kRate,
                                        signals, width, 1, outputs, scratch_in, scratch_out, step);
              ASSERT_EQ(scope.allocations(), 0u);
            }
            for (std::size_t e = 0; e < length; ++e, ++n) {
              const bool flag = moving && epoch_controls.step(e);
              const std::span<const double> at(in.data() + e * ports, ports);
              ASSERT_FALSE(wide_dispatch::render_node(epochs, at, flag, contexts[e], node.sequencer_clock_input_used,
                                                      kRate, expect, scratch_in, scratch_out, nullptr, false)
                               .failed);
              const bool direct_flag = moving && direct_controls.step(e);
              direct_out.assign(outputs, -5.0);
              wide_dispatch::render_epoch(
                  direct, at, contexts[e], direct_out,
                  {direct_flag, node.sequencer_clock_input_used, kRate, scratch_in, scratch_out});
              ASSERT_EQ(signals[e * width], -7.0);
              ASSERT_EQ(signals[e * width + width - 1], -7.0);
              for (std::size_t o = 0; o < outputs; ++o) {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(signals[e * width + 1 + o]),
                          std::bit_cast<std::uint64_t>(expect[o]))
                    << "epoch " << n << " output " << o << " of a run of " << length;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(direct_out[o]), std::bit_cast<std::uint64_t>(expect[o]))
                    << "epoch " << n << " output " << o << " alone";
                if (expect[o] != 0.0) moved.push_back(family);
              }
            }
          }
        }
      }
    }
  }
  for (const NodeFamily family :
       {NodeFamily::sync_oscillator, NodeFamily::envelope, NodeFamily::filter, NodeFamily::unison,
        NodeFamily::stateless, NodeFamily::oscillator, NodeFamily::fm_numerics}) {
    EXPECT_NE(std::find(moved.begin(), moved.end(), family), moved.end())
        << "silent family " << static_cast<int>(family);
  }
}

// Every node of every compiling factory patch (and of the further kinds)
// but the sample, grain and wavetable sources, on the binary32 route: a run
// of still controls gives the bits of its epochs rendered one by one, for
// runs shorter and longer than the run blocks, with a gliding note and
// inputs now and then far past the output limit; outputs land in their rows
// only, and a run allocates nothing. So does a run of moving controls that
// a family's kernel takes whole, each epoch rendered after its step with
// the step's program flag.
TEST(NodeDispatch, EveryNodeRendersABinary32RunAsItsEpochs) {
  std::vector<Builder> builders = factory_patches();
  builders.push_back(further_kinds);
  const TransportClock transport = TransportClock::make(kRate);
  const std::vector<std::size_t> runs = {1, 2, 31, 32, 33, 64, 5, 17, 45};
  std::vector<NodeFamily> moved, taken;
  for (std::size_t b = 0; b < builders.size(); ++b) {
    auto program = compile::compile_patch(builders[b](), nullptr);
    if (!program) continue;
    auto plan = VoiceStoragePlan::make(*program, kRate);
    ASSERT_TRUE(plan);
    const ProgramRecord& record = program->record();
    const auto& nodes = record.nodes.nodes;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      const RowPlan row_plan = VoiceStoragePlan::row(*plan, k);
      const NodeFamily family = row_plan.state.state_class;
      if (family == NodeFamily::sample_player || family == NodeFamily::granular || family == NodeFamily::wavetable ||
          !runtime::renders_binary32(family)) {
        continue;
      }
      for (const bool moving : {false, true}) {
        SCOPED_TRACE("patch " + std::to_string(b) + " node " + std::to_string(k) + " family " +
                     std::to_string(static_cast<int>(family)) + (moving ? " moving" : " still"));
        const ExecutableNode& node = nodes[k];
        const std::uint32_t seed = node_seed(node.stochastic_identity, 0);
        NodeStorageRow run = NodeStorage::build_row(node, kRate, seed, row_plan);
        NodeStorageRow epochs = NodeStorage::build_row(node, kRate, seed, row_plan);
        for (NodeStorageRow* row : {&run, &epochs}) {
          row->overlay.reset();
          if (family == NodeFamily::spectral_morph) {
            std::get<std::unique_ptr<SpectralBankAdapter>>(row->state.kernel)->bank =
                record.assets.spectra.at(node.bank_position).get();
          }
        }
        MovingControls run_controls{&run, run.parameters.values32, {}};
        MovingControls epoch_controls{&epochs, epochs.parameters.values32, {}};
        const std::size_t ports = node.inputs.size();
        const std::size_t outputs = node.output_count;
        const std::size_t width = outputs + 2;
        std::vector<float> in, signals, expect(outputs);
        std::vector<PerformanceContext32> contexts;
        int n = 0;
        for (const std::size_t length : runs) {
          in.assign(length * ports, 0.0f);
          signals.assign(length * width, -7.0f);
          contexts.clear();
          for (std::size_t e = 0; e < length; ++e) {
            const int at = n + static_cast<int>(e);
            for (std::size_t i = 0; i < ports; ++i) {
              const bool bank = family == NodeFamily::sample_hold_bank;
              const bool clock = bank && (i == 0 || (i >= 4 && (i - 4) % 3 == 0));
              in[e * ports + i] = static_cast<float>(clock            ? static_cast<double>((at / 4) % 2)
                                                     : bank && i == 2 ? 1.0
                                                                      : input_at(at, i));
            }
            PerformanceContext64 wide = context_at(at % 96);
            wide.values[1] = 40.0 + 0.25 * (at % 80);
            contexts.push_back(narrow(wide));
            contexts.back().transport = &transport;
          }
          run_controls.first = n;
          epoch_controls.first = n;
          {
            AllocationScope scope(Counted::ThisThread);
            if (!moving) {
              runtime::render_run(run, length, in, ports, contexts, node.sequencer_clock_input_used, kRate, signals,
                                  width, 1, outputs);
            } else if (!runtime::render_moving_run(run, length, in, ports, contexts, kRate, signals, width, 1, outputs,
                                                   ControlMoves{&MovingControls::step_of, &run_controls, 0, {}})) {
              // Nothing rendered or stepped: the voice steps such a node
              // epoch by epoch.
              ASSERT_EQ(run_controls.row->parameters.values32, epochs.parameters.values32);
              ASSERT_TRUE(std::all_of(signals.begin(), signals.end(), [](float v) { return v == -7.0f; }));
              break;
            }
            ASSERT_EQ(scope.allocations(), 0u);
          }
          if (moving && length == runs.front()) taken.push_back(family);
          for (std::size_t e = 0; e < length; ++e, ++n) {
            const bool flag = moving && epoch_controls.step(e);
            const std::span<const float> at(in.data() + e * ports, ports);
            ASSERT_FALSE(runtime::render_node(epochs, at, flag, contexts[e], node.sequencer_clock_input_used, kRate,
                                              expect, nullptr)
                             .failed);
            ASSERT_EQ(signals[e * width], -7.0f);
            ASSERT_EQ(signals[e * width + width - 1], -7.0f);
            for (std::size_t o = 0; o < outputs; ++o) {
              ASSERT_EQ(std::bit_cast<std::uint32_t>(signals[e * width + 1 + o]),
                        std::bit_cast<std::uint32_t>(expect[o]))
                  << "epoch " << n << " output " << o << " of a run of " << length;
              if (expect[o] != 0.0f) moved.push_back(family);
            }
          }
        }
      }
    }
  }
  for (const NodeFamily family : {NodeFamily::filter, NodeFamily::filter_bank, NodeFamily::state_variable,
                                  NodeFamily::oscillator, NodeFamily::envelope}) {
    EXPECT_NE(std::find(moved.begin(), moved.end(), family), moved.end())
        << "silent family " << static_cast<int>(family);
  }
  // The kernels that take moving runs whole: the additive source's, and the
  // block kernels of narrow controls.
  for (const NodeFamily family : {NodeFamily::additive, NodeFamily::filter, NodeFamily::state_variable,
                                  NodeFamily::sync_oscillator, NodeFamily::wavefolder}) {
    EXPECT_NE(std::find(taken.begin(), taken.end(), family), taken.end())
        << "family " << static_cast<int>(family) << " not taken";
  }
  EXPECT_EQ(std::find(taken.begin(), taken.end(), NodeFamily::filter_bank), taken.end());
}

// Every utility kind, each math operation and a Vca with and without its
// exponential response, over runs of still controls with binary64 and with
// binary32 controls (these on the binary32 route as well): a run gives the
// bits of its epochs rendered one by one,
// with inputs that go NaN, infinite, past the output limit and through the
// Vca's response range, and leaves the slots around its outputs as they were.
TEST(NodeDispatch, UtilityNodesRenderARunAsTheirEpochs) {
  Patch p = presets::modular_warm_poly();
  // The output node off centre, so that its two sides differ.
  presets::put_node(p, presets::node(6, NodeKind::plain(NodeKindCode::output), {{"gain", 1.25f}, {"pan", 0.3f}}));
  p.nodes.push_back(presets::node(20, NodeKind::plain(NodeKindCode::performance)));
  p.nodes.push_back(presets::node(21, NodeKind::plain(NodeKindCode::mixer), {{"gain2", -0.5f}, {"gain4", 3.0f}}));
  p.nodes.push_back(presets::node(22, NodeKind::plain(NodeKindCode::vca), {{"gain", 1.5f}, {"bias", 0.25f}}));
  p.nodes.push_back(presets::node(23, NodeKind::plain(NodeKindCode::vca), {{"bias", -0.1f}, {"curve", 3.0f}}));
  p.nodes.push_back(presets::node(24, NodeKind::plain(NodeKindCode::constant), {{"value", 1.0e6f}}));
  p.nodes.push_back(presets::node(25, NodeKind::plain(NodeKindCode::constant), {{"value", -0.75f}}));
  NodeId id = 26;
  for (const MathOperation op :
       {MathOperation::add, MathOperation::subtract, MathOperation::multiply, MathOperation::minimum,
        MathOperation::maximum, MathOperation::absolute, MathOperation::clamp}) {
    p.nodes.push_back(presets::node(id++, NodeKind::math(op), {{"scale", -1.5f}, {"offset", 0.125f}}));
  }
  const auto value_at = [](int n, std::size_t i) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double odd[] = {kNaN, 3.0e6, -kInf, -0.0, 0.37, 2.0e300, kInf, -4.0e6, 0.999};
    const int k = n + 5 * static_cast<int>(i);
    // (A NaN clamp bound is a fault of its own: port 1 takes no NaN.)
    if (k % 11 == 7 && !(i == 1 && k / 11 % std::size(odd) == 0))
      return odd[static_cast<std::size_t>(k / 11) % std::size(odd)];
    return 1.3 * std::sin(0.21 * k) + (i == 1 ? 0.2 : 0.0);
  };
  const std::vector<std::size_t> runs = {1, 7, 32, 33, 5, 64};
  for (const bool wide_controls : {true, false}) {
    Patch patch = widened(p);
    if (!wide_controls) {
      patch.parameter_precision = Precision::legacy_f32;
      patch.target_precision = Precision::legacy_f32;
      for (NodeSpec& n : patch.nodes) n.parameters.set_precision(Precision::legacy_f32);
    }
    const Program program = compiled(patch);
    auto plan = VoiceStoragePlan::make(program, kRate);
    ASSERT_TRUE(plan);
    const auto& nodes = program.record().nodes.nodes;
    std::size_t utilities = 0, wide_rows = 0;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      const RowPlan row_plan = VoiceStoragePlan::row(*plan, k);
      if (row_plan.state.state_class != NodeFamily::stateless) continue;
      ++utilities;
      SCOPED_TRACE("node " + std::to_string(k) + (wide_controls ? " binary64 controls" : " binary32 controls"));
      const ExecutableNode& node = nodes[k];
      NodeStorageRow run = NodeStorage::build_row(node, kRate, 0, row_plan);
      NodeStorageRow epochs = NodeStorage::build_row(node, kRate, 0, row_plan);
      // Binary32 controls also take the binary32 route's run.
      NodeStorageRow run32 = NodeStorage::build_row(node, kRate, 0, row_plan);
      NodeStorageRow epochs32 = NodeStorage::build_row(node, kRate, 0, row_plan);
      for (NodeStorageRow* row : {&run, &epochs, &run32, &epochs32}) row->overlay.reset();
      if (!run.parameters.values64.empty()) ++wide_rows;
      const std::size_t ports = node.inputs.size();
      const std::size_t outputs = node.output_count;
      const std::size_t width = outputs + 2;
      std::vector<float> scratch_in(ports), scratch_out(outputs);
      std::vector<double> in, signals, expect(outputs);
      std::vector<PerformanceContext64> contexts;
      int n = 0;
      for (const std::size_t length : runs) {
        in.assign(length * ports, 0.0);
        signals.assign(length * width, -7.0);
        contexts.clear();
        for (std::size_t e = 0; e < length; ++e) {
          for (std::size_t i = 0; i < ports; ++i) in[e * ports + i] = value_at(n + static_cast<int>(e), i);
          PerformanceContext64 context = context_at((n + static_cast<int>(e)) % 96);
          context.values[5] = value_at(n + static_cast<int>(e), 9);
          contexts.push_back(context);
        }
        wide_dispatch::render_run(run, length, in, ports, contexts, false, kRate, signals, width, 1, outputs,
                                  scratch_in, scratch_out, {});
        for (std::size_t e = 0; e < length; ++e, ++n) {
          const std::span<const double> at(in.data() + e * ports, ports);
          ASSERT_FALSE(wide_dispatch::render_node(epochs, at, false, contexts[e], false, kRate, expect, scratch_in,
                                                  scratch_out, nullptr, false)
                           .failed);
          ASSERT_EQ(signals[e * width], -7.0);
          ASSERT_EQ(signals[e * width + width - 1], -7.0);
          for (std::size_t o = 0; o < outputs; ++o) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(signals[e * width + 1 + o]), std::bit_cast<std::uint64_t>(expect[o]))
                << "epoch " << n << " output " << o << " of a run of " << length;
          }
        }
        if (wide_controls) continue;
        std::vector<float> in32(in.size()), signals32(length * width, -7.0f), expect32(outputs);
        std::transform(in.begin(), in.end(), in32.begin(), [](double x) { return static_cast<float>(x); });
        std::vector<PerformanceContext32> contexts32;
        for (const PerformanceContext64& context : contexts) contexts32.push_back(narrow(context));
        runtime::render_run(run32, length, in32, ports, contexts32, false, kRate, signals32, width, 1, outputs);
        for (std::size_t e = 0; e < length; ++e) {
          const std::span<const float> at(in32.data() + e * ports, ports);
          ASSERT_FALSE(
              runtime::render_node(epochs32, at, false, contexts32[e], false, kRate, expect32, nullptr).failed);
          ASSERT_EQ(signals32[e * width], -7.0f);
          ASSERT_EQ(signals32[e * width + width - 1], -7.0f);
          for (std::size_t o = 0; o < outputs; ++o) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(signals32[e * width + 1 + o]),
                      std::bit_cast<std::uint32_t>(expect32[o]))
                << "binary32 route, output " << o << " of a run of " << length;
          }
        }
      }
      EXPECT_EQ(std::get<UtilityNode>(run32.state.kernel), std::get<UtilityNode>(epochs32.state.kernel));
    }
    EXPECT_EQ(utilities, 15u);  // the warm poly's mixer and output, and the thirteen above
    // Every kind but the performance node holds controls.
    EXPECT_EQ(wide_rows, wide_controls ? 14u : 0u);
  }
}

// The additive and spectral sources render a run of still controls partial
// after partial, on the binary64 and binary32 routes: the run gives exactly
// the outputs of the epochs rendered one by one, for runs of every length up
// to the kernel's own and longer (so that contour stages end inside runs and
// exactly at their ends), across
// gate starts and releases, a pitch swept through every partial's fade near
// the Nyquist frequency, phase modulation, and a morph that stands and moves.
TEST(NodeDispatch, PartialSourcesRenderARunAsItsEpochs) {
  const auto input = [](int n, std::size_t port) {
    switch (port) {
      case 0: return 100.0 * std::pow(1.03, n % 180);
      case 3: return 0.3 * std::sin(0.05 * n);
      // Edges inside a run (3) and where runs meet (142, 670, 1198).
      case 4: return (n >= 3 && n < 142) || (n >= 670 && n < 1198) ? 1.0 : 0.0;
      case 5: return (n / 40) % 2 == 0 ? 0.3 * ((n / 7) % 3) : 0.004 * (n % 250);
      default: return 0.0;
    }
  };
  std::vector<std::size_t> runs = {33, 64, 45};
  for (int round = 0; round < 4; ++round) {
    for (std::size_t length = 1; length <= 32; ++length) runs.push_back(round % 2 == 0 ? length : 33 - length);
  }
  std::vector<NodeFamily> seen;
  for (const Builder build : factory_patches()) {
    auto program = compile::compile_patch(native(build()), nullptr);
    ASSERT_TRUE(program);
    auto plan = VoiceStoragePlan::make(*program, kRate);
    ASSERT_TRUE(plan);
    const ProgramRecord& record = program->record();
    for (std::size_t k = 0; k < record.nodes.nodes.size(); ++k) {
      const RowPlan row_plan = VoiceStoragePlan::row(*plan, k);
      const NodeFamily family = row_plan.state.state_class;
      if (family != NodeFamily::additive && family != NodeFamily::spectral_morph) continue;
      const ExecutableNode& node = record.nodes.nodes[k];
      ASSERT_EQ(node.output_count, 1u);
      // Binary64 and binary32 routes, each a run and its epochs.
      NodeStorageRow run = NodeStorage::build_row(node, kRate, 1, row_plan);
      NodeStorageRow epochs = NodeStorage::build_row(node, kRate, 1, row_plan);
      NodeStorageRow run32 = NodeStorage::build_row(node, kRate, 1, row_plan);
      NodeStorageRow epochs32 = NodeStorage::build_row(node, kRate, 1, row_plan);
      for (NodeStorageRow* row : {&run, &epochs, &run32, &epochs32}) {
        // The voice runs only rows without a macro overlay.
        row->overlay.reset();
        if (family == NodeFamily::spectral_morph) {
          std::get<std::unique_ptr<SpectralBankAdapter>>(row->state.kernel)->bank =
              record.assets.spectra.at(node.bank_position).get();
        }
      }
      seen.push_back(family);
      const std::size_t ports = node.inputs.size();
      std::vector<float> scratch_in(ports), scratch_out(1);
      std::vector<double> in, out, expect(1);
      std::vector<float> in32, out32, expect32(1);
      std::vector<PerformanceContext64> contexts;
      std::vector<PerformanceContext32> contexts32;
      int n = 0;
      bool sounding = false;
      for (const std::size_t length : runs) {
        in.assign(length * ports, 0.0);
        out.assign(length, kNaN);
        contexts.clear();
        contexts32.clear();
        for (std::size_t e = 0; e < length; ++e) {
          for (std::size_t i = 0; i < ports; ++i) in[e * ports + i] = input(n + static_cast<int>(e), i);
          contexts.push_back(context_at(n + static_cast<int>(e)));
          contexts32.push_back(narrow(contexts.back()));
        }
        in32.assign(in.begin(), in.end());
        out32.assign(length, std::numeric_limits<float>::quiet_NaN());
        {
          AllocationScope scope(Counted::ThisThread);
          wide_dispatch::render_run(run, length, in, ports, contexts, false, kRate, out, 1, 0, 1, scratch_in,
                                    scratch_out);
          runtime::render_run(run32, length, in32, ports, contexts32, false, kRate, out32, 1, 0, 1);
          ASSERT_EQ(scope.allocations(), 0u);
        }
        for (std::size_t e = 0; e < length; ++e, ++n) {
          const std::span<const double> at(in.data() + e * ports, ports);
          const NodeRenderResult r = wide_dispatch::render_node(epochs, at, false, contexts[e], false, kRate, expect,
                                                                scratch_in, scratch_out, nullptr, false);
          ASSERT_FALSE(r.failed);
          ASSERT_EQ(std::bit_cast<std::uint64_t>(out[e]), std::bit_cast<std::uint64_t>(expect[0]))
              << "node " << k << " epoch " << n << " of a run of " << length;
          const std::span<const float> at32(in32.data() + e * ports, ports);
          ASSERT_FALSE(
              runtime::render_node(epochs32, at32, false, contexts32[e], false, kRate, expect32, nullptr).failed);
          ASSERT_EQ(std::bit_cast<std::uint32_t>(out32[e]), std::bit_cast<std::uint32_t>(expect32[0]))
              << "node " << k << " epoch " << n << " of a binary32 run of " << length;
          sounding = sounding || out[e] != 0.0;
        }
      }
      EXPECT_TRUE(sounding) << "node " << k;
    }
  }
  EXPECT_NE(std::find(seen.begin(), seen.end(), NodeFamily::additive), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), NodeFamily::spectral_morph), seen.end());
}

// A binary64 oscillator renders a run of still controls with the bits of
// its epochs one by one, with binary32 controls and binary64 ones, in both
// wide numerics and every waveform: runs shorter and longer than the run
// kernel's own, a pitch swept up to past the ceiling, tuning offsets that
// change inside runs, a pulse width modulated past its bounds, and inputs
// that are not finite. Outputs land in their rows only.
TEST(NodeDispatch, WideOscillatorRendersARunAsItsEpochs) {
  const auto input = [](int n, std::size_t port) {
    switch (port) {
      case 0: return n % 97 == 13 ? kNaN : 30.0 * std::pow(1.05, n % 150);
      case 1: return (n / 23) % 3 == 0 ? 0.0 : 0.25 * ((n / 23) % 5);
      case 2: return (n / 50) % 2 == 0 ? 0.0 : 3.5;
      case 3: return n % 89 == 7 ? kNaN : 0.6 * std::sin(0.07 * n);
      default: return 0.0;
    }
  };
  std::vector<std::size_t> runs = {64, 33, 70, 1, 31, 32, 2, 45};
  for (std::size_t length = 1; length <= 34; ++length) runs.push_back(length);
  for (const Form form : {Form::binary32, Form::native}) {
    Patch patch = presets::modular_warm_poly();
    if (form == Form::native) patch = native(std::move(patch));
    auto program = compile::compile_patch(patch, nullptr);
    ASSERT_TRUE(program);
    auto plan = VoiceStoragePlan::make(*program, kRate);
    ASSERT_TRUE(plan);
    const auto& nodes = program->record().nodes.nodes;
    std::size_t k = 0;
    while (k < nodes.size() && VoiceStoragePlan::row(*plan, k).state.state_class != NodeFamily::oscillator) ++k;
    ASSERT_LT(k, nodes.size());
    const ExecutableNode& node = nodes[k];
    const RowPlan row_plan = VoiceStoragePlan::row(*plan, k);
    for (const OscillatorNumerics numerics : {OscillatorNumerics::wide_narrow, OscillatorNumerics::wide}) {
      for (std::uint8_t waveform = 0; waveform <= 3; ++waveform) {
        SCOPED_TRACE("form " + std::to_string(static_cast<int>(form)) + " numerics " +
                     std::to_string(static_cast<int>(numerics)) + " waveform " + std::to_string(waveform));
        NodeStorageRow run = NodeStorage::build_row(node, kRate, 1, row_plan);
        NodeStorageRow epochs = NodeStorage::build_row(node, kRate, 1, row_plan);
        ASSERT_EQ(run.parameters.values64.empty(), form == Form::binary32);
        for (NodeStorageRow* row : {&run, &epochs}) {
          row->overlay.reset();
          auto& s = std::get<OscillatorNodeState>(row->state.kernel);
          s.numerics = numerics;
          s.phase.set_waveform(waveform);
        }
        const std::size_t ports = node.inputs.size();
        const std::size_t outputs = node.output_count;
        // Each epoch's row holds a slot before the outputs and one after.
        const std::size_t width = outputs + 2;
        std::vector<float> scratch_in(ports), scratch_out(outputs);
        std::vector<double> in, signals, expect(outputs);
        std::vector<PerformanceContext64> contexts;
        int n = 0;
        bool sounding = false;
        for (const std::size_t length : runs) {
          in.assign(length * ports, 0.0);
          signals.assign(length * width, -7.0);
          contexts.clear();
          for (std::size_t e = 0; e < length; ++e) {
            for (std::size_t i = 0; i < ports; ++i) in[e * ports + i] = input(n + static_cast<int>(e), i);
            contexts.push_back(context_at(n + static_cast<int>(e)));
          }
          {
            AllocationScope scope(Counted::ThisThread);
            wide_dispatch::render_run(run, length, in, ports, contexts, false, kRate, signals, width, 1, outputs,
                                      scratch_in, scratch_out);
            ASSERT_EQ(scope.allocations(), 0u);
          }
          for (std::size_t e = 0; e < length; ++e, ++n) {
            const std::span<const double> at(in.data() + e * ports, ports);
            ASSERT_FALSE(wide_dispatch::render_node(epochs, at, false, contexts[e], false, kRate, expect, scratch_in,
                                                    scratch_out, nullptr, false)
                             .failed);
            ASSERT_EQ(signals[e * width], -7.0);
            ASSERT_EQ(signals[e * width + width - 1], -7.0);
            for (std::size_t o = 0; o < outputs; ++o) {
              ASSERT_EQ(std::bit_cast<std::uint64_t>(signals[e * width + 1 + o]),
                        std::bit_cast<std::uint64_t>(expect[o]))
                  << "epoch " << n << " output " << o << " of a run of " << length;
            }
            sounding = sounding || expect[0] != 0.0;
          }
        }
        EXPECT_TRUE(sounding);
        EXPECT_EQ(std::get<OscillatorNodeState>(run.state.kernel).phase,
                  std::get<OscillatorNodeState>(epochs.state.kernel).phase);
      }
    }
  }
}

// The first node of `family` in a compiled program, and its row plan.
struct FoundNode {
  const ExecutableNode* node = nullptr;
  RowPlan plan;
};

FoundNode find_node(const Program& program, const VoiceStoragePlan& plan, NodeFamily family) {
  const auto& nodes = program.record().nodes.nodes;
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    const RowPlan row = VoiceStoragePlan::row(plan, k);
    if (row.state.state_class == family) return {&nodes[k], row};
  }
  return {};
}

// Run lengths from 1 to past the run blocks (and the kernels' own).
std::vector<std::size_t> binary32_runs() {
  std::vector<std::size_t> runs = {257, 64, 65, 33, 31, 200, 2, 1};
  for (std::size_t length = 1; length <= 40; ++length) runs.push_back(length);
  return runs;
}

// Each of `runs` rendered by runtime::render_run on `run` and epoch by
// epoch by runtime::render_node on `epochs`: the same bits, and the slots
// around each row's outputs untouched, no allocation. before(r, row) sets
// up both rows before run r; input(n, port) is port's value at epoch n.
// Returns whether any output was not 0.
template <class Before, class Input>
bool expect_run_as_epochs(const ExecutableNode& node, NodeStorageRow& run, NodeStorageRow& epochs, Before before,
                          Input input, const std::vector<std::size_t>& runs = binary32_runs()) {
  const std::size_t ports = node.inputs.size();
  const std::size_t outputs = node.output_count;
  const std::size_t width = outputs + 2;
  std::vector<float> in, signals, expect(outputs);
  std::vector<PerformanceContext32> contexts;
  int n = 0;
  bool sounding = false;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::size_t length = runs[r];
    before(r, run);
    before(r, epochs);
    in.assign(length * ports, 0.0f);
    signals.assign(length * width, -7.0f);
    contexts.clear();
    for (std::size_t e = 0; e < length; ++e) {
      for (std::size_t i = 0; i < ports; ++i) in[e * ports + i] = input(n + static_cast<int>(e), i);
      contexts.push_back(narrow(context_at(n + static_cast<int>(e))));
    }
    {
      AllocationScope scope(Counted::ThisThread);
      runtime::render_run(run, length, in, ports, contexts, false, kRate, signals, width, 1, outputs);
      EXPECT_EQ(scope.allocations(), 0u);
    }
    for (std::size_t e = 0; e < length; ++e, ++n) {
      const std::span<const float> at(in.data() + e * ports, ports);
      EXPECT_FALSE(runtime::render_node(epochs, at, false, contexts[e], false, kRate, expect, nullptr).failed);
      EXPECT_EQ(signals[e * width], -7.0f);
      EXPECT_EQ(signals[e * width + width - 1], -7.0f);
      for (std::size_t o = 0; o < outputs; ++o) {
        if (std::bit_cast<std::uint32_t>(signals[e * width + 1 + o]) != std::bit_cast<std::uint32_t>(expect[o])) {
          ADD_FAILURE() << "epoch " << n << " output " << o << " of a run of " << length << ": "
                        << signals[e * width + 1 + o] << " for " << expect[o];
          return sounding;
        }
        sounding = sounding || expect[o] != 0.0f;
      }
    }
  }
  return sounding;
}

constexpr float kInf32 = std::numeric_limits<float>::infinity();
constexpr float kNaN32 = std::numeric_limits<float>::quiet_NaN();

// The plain oscillator on the binary32 route in each of its numerics and
// waveforms: a run of still controls gives the bits of its epochs rendered
// one by one and leaves the state they leave, with a pitch that holds for
// stretches and then glides, a transposition that holds and jumps, NaN and
// infinite inputs on every port, and controls changed between runs (a NaN
// transposition and pulse width among them).
TEST(NodeDispatch, Binary32OscillatorRendersARunAsItsEpochs) {
  const auto input = [](int n, std::size_t port) {
    const int k = n + 13 * static_cast<int>(port);
    if (k % 53 == 41) return (k / 53) % 3 == 0 ? kNaN32 : (k / 53) % 3 == 1 ? kInf32 : -kInf32;
    switch (port) {
      case 0:  // held for 40 epochs, or gliding for 200
        if ((n / 200) % 2 == 1) return 30.0f * std::pow(1.01f, static_cast<float>(n % 200));
        return 110.0f * static_cast<float>(1 + (n / 40) % 5);
      case 1: return static_cast<float>((n / 70) % 4) * 0.5f - 0.25f;
      case 2: return (n / 90) % 2 == 0 ? 0.0f : 2.5f;
      case 3: return 0.7f * std::sin(0.05f * static_cast<float>(n));
      default: return 0.0f;
    }
  };
  // Level, transposition and pulse width control before each run.
  const struct {
    float level, transpose, width;
  } controls[] = {{0.5f, 0.0f, 0.5f}, {-1.25f, 7.0f, 0.2f}, {2.0e6f, kNaN32, kNaN32}, {0.75f, -12.5f, 0.9f}};
  const auto before = [&controls](std::size_t r, NodeStorageRow& row) {
    const auto& c = controls[r % std::size(controls)];
    row.parameters.values32[1] = c.transpose;
    row.parameters.values32[3] = c.level;
    row.parameters.values32[4] = c.width;
  };
  const Program program = compiled(presets::modular_warm_poly());
  auto plan = VoiceStoragePlan::make(program, kRate);
  ASSERT_TRUE(plan);
  const FoundNode found = find_node(program, *plan, NodeFamily::oscillator);
  ASSERT_NE(found.node, nullptr);
  for (const OscillatorNumerics numerics : {OscillatorNumerics::ordinary, OscillatorNumerics::accurate,
                                            OscillatorNumerics::wide_narrow, OscillatorNumerics::wide}) {
    for (std::uint8_t waveform = 0; waveform <= 3; ++waveform) {
      SCOPED_TRACE("numerics " + std::to_string(static_cast<int>(numerics)) + " waveform " + std::to_string(waveform));
      NodeStorageRow run = NodeStorage::build_row(*found.node, kRate, 1, found.plan);
      NodeStorageRow epochs = NodeStorage::build_row(*found.node, kRate, 1, found.plan);
      ASSERT_GE(run.parameters.values32.size(), 5u);
      for (NodeStorageRow* row : {&run, &epochs}) {
        row->overlay.reset();
        auto& s = std::get<OscillatorNodeState>(row->state.kernel);
        s.numerics = numerics;
        s.oscillator = Oscillator::make(kRate, waveform);
        s.phase = PhaseState::make(kRate, waveform, 0.3f);
      }
      EXPECT_TRUE(expect_run_as_epochs(*found.node, run, epochs, before, input));
      const auto& a = std::get<OscillatorNodeState>(run.state.kernel);
      const auto& b = std::get<OscillatorNodeState>(epochs.state.kernel);
      EXPECT_EQ(a.oscillator, b.oscillator);
      EXPECT_EQ(a.phase, b.phase);
      EXPECT_EQ(a.tuning.offset_bits, b.tuning.offset_bits);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(a.tuning.ratio), std::bit_cast<std::uint32_t>(b.tuning.ratio));
      EXPECT_EQ(a.wide_tuning.offset_bits, b.wide_tuning.offset_bits);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(a.wide_tuning.ratio), std::bit_cast<std::uint64_t>(b.wide_tuning.ratio));
    }
  }
}

// The multi-wave node on the binary32 route: a run of still controls gives
// the bits of its epochs rendered one by one and leaves the state they
// leave, with the pitch held, gliding and high enough for two edges in a
// sample, pulse widths near both limits, resets rising inside runs and at
// their first epoch, sync modes and read-phase offsets, NaN and infinite
// inputs, and levels past the output limit (so that some rows are limited)
// changed between runs.
TEST(NodeDispatch, Binary32MultiWaveRendersARunAsItsEpochs) {
  const auto input = [](int n, std::size_t port) {
    const int k = n + 17 * static_cast<int>(port);
    if (k % 61 == 47) return (k / 61) % 3 == 0 ? kNaN32 : (k / 61) % 3 == 1 ? kInf32 : -kInf32;
    switch (port) {
      case 0:  // held, gliding, or high enough for two edges in a sample
        if ((n / 150) % 3 == 2) return 9000.0f;
        return (n / 150) % 3 == 1 ? 60.0f * std::pow(1.004f, static_cast<float>(n % 150)) : 220.0f;
      case 1: return static_cast<float>((n / 90) % 3) * 0.5f;
      case 3: return (n / 45) % 3 == 0 ? 0.64f : 0.3f * std::sin(0.02f * static_cast<float>(n));
      case 4: return (n / 70) % 2 == 0 ? 0.0f : 7.0f;
      case 6: return 0.25f;
      case 7: return 0.5f;
      case 10: return (n / 50) % 2 == 0 ? 0.0f : 1.5f;
      case 11: return n % 97 < 2 || n % 64 == 0 ? 1.0f : 0.0f;  // reset
      default: return 0.0f;
    }
  };
  // Level, sync mode and read-phase offset scale before each run.
  const struct {
    float level, mode, depth;
  } controls[] = {{0.6f, 0.0f, 0.0f}, {3.0e6f, 1.0f, 1.0f}, {-2.5e6f, 3.0f, 0.5f}, {0.9f, 2.0f, kNaN32}};
  const auto before = [&controls](std::size_t r, NodeStorageRow& row) {
    const auto& c = controls[r % std::size(controls)];
    row.parameters.values32[3] = c.level;
    row.parameters.values32[11] = c.mode;
    row.parameters.values32[14] = c.depth;
  };
  const Program program = compiled(presets::shared_phase_wave_blend());
  auto plan = VoiceStoragePlan::make(program, kRate);
  ASSERT_TRUE(plan);
  const FoundNode found = find_node(program, *plan, NodeFamily::multi_wave);
  ASSERT_NE(found.node, nullptr);
  NodeStorageRow run = NodeStorage::build_row(*found.node, kRate, 1, found.plan);
  NodeStorageRow epochs = NodeStorage::build_row(*found.node, kRate, 1, found.plan);
  ASSERT_GE(run.parameters.values32.size(), 15u);
  for (NodeStorageRow* row : {&run, &epochs}) row->overlay.reset();
  EXPECT_TRUE(expect_run_as_epochs(*found.node, run, epochs, before, input));
  const auto& a = *std::get<std::unique_ptr<MultiWaveNode>>(run.state.kernel);
  const auto& b = *std::get<std::unique_ptr<MultiWaveNode>>(epochs.state.kernel);
  EXPECT_EQ(a.block.pair, b.block.pair);
  EXPECT_EQ(a.tuning, b.tuning);
  EXPECT_EQ(a.clock_tuning, b.clock_tuning);
  EXPECT_EQ(a.reset_high, b.reset_high);
}

// The envelope node on the binary32 route in both laws, with and without an
// overlay (which asks for the comparison with the times last loaded): a run
// of still controls gives the bits of its epochs rendered one by one and
// the state they leave, across gates that open and close inside runs and at
// their edges, NaN and infinite gates, and times, sustain and level changed
// between runs.
TEST(NodeDispatch, Binary32EnvelopeRendersARunAsItsEpochs) {
  const auto input = [](int n, std::size_t port) {
    if (port != 0) return 0.0f;
    if (n % 89 == 30) return kNaN32;
    if (n % 97 == 50) return (n / 97) % 2 == 0 ? kInf32 : -kInf32;
    const int k = n % 700;
    return k < 260 ? 1.0f : k < 262 ? 0.0f : k < 420 ? 0.8f : 0.0f;
  };
  // Attack, decay, sustain, release and level before each run: the
  // factory's times, and times short enough for the sustain to settle
  // while the gate holds (the law built with the first row of each).
  using Controls = std::array<std::array<float, 5>, 3>;
  const Controls factory = {
      {{5.0f, 350.0f, 0.3f, 250.0f, 1.0f}, {1.0f, 20.0f, 0.8f, 3.0f, -0.5f}, {0.5f, 2.0f, 0.0f, 40.0f, 2.0e6f}}};
  const Controls settling = {
      {{0.5f, 1.0f, 0.5f, 3.0f, 1.0f}, {0.5f, 1.0f, 0.0f, 3.0f, 2.0e6f}, {0.5f, 1.0f, 1.0f, 3.0f, -0.5f}}};
  const Program program = compiled(presets::modular_warm_poly());
  auto plan = VoiceStoragePlan::make(program, kRate);
  ASSERT_TRUE(plan);
  const FoundNode found = find_node(program, *plan, NodeFamily::envelope);
  ASSERT_NE(found.node, nullptr);
  for (const Controls* controls : {&factory, &settling}) {
    const auto before = [controls](std::size_t r, NodeStorageRow& row) {
      std::copy_n((*controls)[r % controls->size()].begin(), 5, row.parameters.values32.begin());
    };
    for (const bool wide : {false, true}) {
      for (const bool overlay : {false, true}) {
        SCOPED_TRACE(std::string(wide ? "binary64 law" : "binary32 law") + (overlay ? " with overlay" : "") +
                     (controls == &settling ? ", settling" : ""));
        NodeStorageRow run = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
        NodeStorageRow epochs = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
        ASSERT_GE(run.parameters.values32.size(), 5u);
        for (NodeStorageRow* row : {&run, &epochs}) {
          row->overlay = overlay ? std::make_unique<EffectiveOverlay>() : nullptr;
          if (controls == &settling) before(0, *row);
          row->state.kernel = runtime::build_envelope_state(kRate, row->parameters.values32, wide);
        }
        EXPECT_TRUE(expect_run_as_epochs(*found.node, run, epochs, before, input));
        const auto& a = std::get<EnvelopeAdapter>(run.state.kernel);
        const auto& b = std::get<EnvelopeAdapter>(epochs.state.kernel);
        EXPECT_EQ(a.envelope.law, b.envelope.law);
        EXPECT_EQ(a.gate_memory, b.gate_memory);
        EXPECT_EQ(a.loaded, b.loaded);
      }
    }
  }
}

// Envelope runs rendered as a voice group: each run's rows and the state it
// leaves are the bits of the run rendered alone, for groups of 1 to 11 runs
// (past eight, a second batch of lanes) drawn from a table of laws in every
// stage: decays that run through, end inside the run, at its first or its
// last epoch; releases that run through or end at once; gates that fall,
// rise or turn NaN inside a run, and edges the memory holds; NaN and -0
// levels and level controls, a level past the output limit; both laws; and
// runs of lengths not a multiple of the vector width, each its own or all
// of one length (as a voice group's are).
TEST(NodeDispatch, Binary32EnvelopeGroupsRenderAsEachRunAlone) {
  enum class Gate { high, low, falls, rises, nan, falls_last };
  struct Case {
    AdsrStage stage;
    float level;
    std::uint8_t memory;
    Gate gate;
    float decay_ms, sustain, release_ms, scale;
    bool wide;
    std::size_t epochs;
  };
  constexpr auto D = AdsrStage::Decay, R = AdsrStage::Release;
  const Case cases[] = {
      {D, 0.9f, 1, Gate::high, 350.0f, 0.3f, 250.0f, 1.0f, false, 128},               // decays through
      {D, 0.9f, 1, Gate::high, 1.0f, 0.5f, 250.0f, 0.8f, false, 77},                  // ends inside
      {D, 0.5000001f, 1, Gate::high, 1.0f, 0.5f, 250.0f, 1.0f, false, 37},            // ends at once
      {R, 0.6f, 0, Gate::low, 20.0f, 0.3f, 2.0f, 1.0f, false, 128},                   // release ends inside
      {AdsrStage::Sustain, 0.7f, 1, Gate::low, 20.0f, 0.7f, 40.0f, 1.0f, false, 99},  // gate fell
      {D, kNaN32, 1, Gate::high, 20.0f, 0.3f, 40.0f, 1.0f, false, 128},               // a NaN stays
      {R, -0.0f, 0, Gate::low, 20.0f, 0.3f, 40.0f, 1.0f, false, 61},                  // -0 ends at once
      {D, 0.9f, 1, Gate::falls, 20.0f, 0.3f, 3.0f, 1.0f, false, 128},
      {D, 0.9f, 0, Gate::high, 20.0f, 0.3f, 3.0f, 1.0f, false, 50},  // a rising edge
      {AdsrStage::Attack, 0.2f, 1, Gate::high, 20.0f, 0.3f, 3.0f, 1.0f, false, 33},
      {AdsrStage::Idle, 0.0f, 0, Gate::low, 20.0f, 0.3f, 3.0f, 1.0f, false, 128},
      {D, 0.9f, 1, Gate::nan, 20.0f, 0.3f, 3.0f, 1.0f, false, 100},
      {D, 0.9f, 1, Gate::high, 20.0f, 0.3f, 3.0f, 1.0f, true, 128},  // binary64 law
      {D, 0.8f, 1, Gate::high, 20.0f, 0.3f, 3.0f, kNaN32, false, 128},
      {D, 0.8f, 1, Gate::high, 20.0f, 0.3f, 3.0f, -0.0f, false, 19},
      {R, 0.9f, 0, Gate::rises, 20.0f, 0.3f, 100.0f, 1.0f, false, 128},
      {D, 0.95f, 1, Gate::high, 2.0f, 0.0f, 3.0f, 3.0e6f, false, 128},  // limited
      {D, 0.95f, 1, Gate::falls_last, 2.0f, 0.1f, 3.0f, 1.0f, false, 1},
      {D, 0.95f, 1, Gate::falls_last, 5.0f, 0.1f, 3.0f, 1.0f, false, 9},
      {R, 0.4f, 1, Gate::high, 5.0f, 0.1f, 3.0f, 1.0f, false, 128},  // a release the gate left
      {D, 0.9f, 1, Gate::high, 1.6f, 0.6f, 3.0f, 1.0f, false, 17},   // ends near the run's end
  };
  const auto gate = [](Gate g, std::size_t e, std::size_t epochs) {
    switch (g) {
      case Gate::high: return 1.0f;
      case Gate::low: return 0.0f;
      case Gate::falls: return e < 7 ? 1.0f : 0.0f;
      case Gate::rises: return e < 5 ? 0.0f : 1.0f;
      case Gate::nan: return e == 3 ? kNaN32 : 0.7f;
      case Gate::falls_last: return e + 1 < epochs ? 1.0f : 0.0f;
    }
    return 0.0f;
  };
  const Program program = compiled(presets::modular_warm_poly());
  auto plan = VoiceStoragePlan::make(program, kRate);
  ASSERT_TRUE(plan);
  const FoundNode found = find_node(program, *plan, NodeFamily::envelope);
  ASSERT_NE(found.node, nullptr);
  const std::size_t ports = found.node->inputs.size();
  const std::size_t outputs = found.node->output_count;
  const std::size_t width = outputs + 2;
  constexpr std::size_t kMostRuns = 11;
  const std::size_t n = std::size(cases);
  std::vector<NodeStorageRow> grouped, alone;
  std::vector<std::vector<float>> in(kMostRuns), signals(kMostRuns), expect(kMostRuns);
  std::vector<PerformanceContext32> contexts(runtime::kRunEpochs, narrow(context_at(0)));
  for (const bool even : {false, true}) {
    const auto epochs_of = [even](const Case& k) { return even ? std::size_t{125} : k.epochs; };
    for (std::size_t count = 1; count <= kMostRuns; ++count) {
      for (std::size_t start = 0; start < n; start += 3) {
        SCOPED_TRACE(::testing::Message() << count << " runs from case " << start << (even ? ", of one length" : ""));
        grouped.clear();
        alone.clear();
        std::array<runtime::NodeRun32, kMostRuns> runs;
        for (std::size_t j = 0; j < count; ++j) {
          const Case& k = cases[(start + j) % n];
          for (std::vector<NodeStorageRow>* rows : {&grouped, &alone}) {
            NodeStorageRow row = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
            row.overlay.reset();
            row.parameters.active_mask = 0;
            row.parameters.extended_active = 0;
            const std::array<float, 5> c = {1.0f, k.decay_ms, k.sustain, k.release_ms, k.scale};
            std::copy(c.begin(), c.end(), row.parameters.values32.begin());
            row.state.kernel = runtime::build_envelope_state(kRate, row.parameters.values32, k.wide);
            auto& s = std::get<EnvelopeAdapter>(row.state.kernel);
            s.gate_memory = k.memory;
            s.envelope.set_stage(k.stage);
            if (auto* law = std::get_if<AdsrNarrow>(&s.envelope.law)) law->level = k.level;
            if (auto* law = std::get_if<AdsrWide>(&s.envelope.law)) law->level = k.level;
            rows->push_back(std::move(row));
          }
          const std::size_t epochs = epochs_of(k);
          in[j].assign(epochs * ports, 0.0f);
          for (std::size_t e = 0; e < epochs; ++e) in[j][e * ports] = gate(k.gate, e, epochs);
          signals[j].assign(epochs * width, -7.0f);
          expect[j] = signals[j];
        }
        for (std::size_t j = 0; j < count; ++j) {
          const std::size_t epochs = epochs_of(cases[(start + j) % n]);
          runs[j] = {&grouped[j], epochs, in[j], ports, contexts, signals[j], width, 1, outputs};
          runtime::render_run(alone[j], epochs, in[j], ports, contexts, false, kRate, expect[j], width, 1, outputs);
        }
        {
          AllocationScope scope(Counted::ThisThread);
          runtime::render_groups(std::span<const runtime::NodeRun32>(runs).first(count));
          EXPECT_EQ(scope.allocations(), 0u);
        }
        for (std::size_t j = 0; j < count; ++j) {
          SCOPED_TRACE(::testing::Message() << "case " << (start + j) % n);
          ASSERT_EQ(std::memcmp(signals[j].data(), expect[j].data(), signals[j].size() * sizeof(float)), 0);
          const auto& a = std::get<EnvelopeAdapter>(grouped[j].state.kernel);
          const auto& b = std::get<EnvelopeAdapter>(alone[j].state.kernel);
          EXPECT_EQ(a.gate_memory, b.gate_memory);
          EXPECT_EQ(a.envelope.stage(), b.envelope.stage());
          const auto level = [](const EnvelopeAdapter& x) -> std::uint64_t {
            if (const auto* law = std::get_if<AdsrNarrow>(&x.envelope.law))
              return std::bit_cast<std::uint32_t>(law->level);
            return std::bit_cast<std::uint64_t>(std::get<AdsrWide>(x.envelope.law).level);
          };
          EXPECT_EQ(level(a), level(b));
        }
      }
    }
  }
}

// The unison node on the binary32 route with 1, 7 and 8 oscillators of each
// waveform, and of mixed waveforms (a pulse group of four, then the rest
// mixed): a run of still controls gives the bits of its epochs rendered one
// by one and leaves the oscillators where they leave them, for inputs that
// hold for stretches shorter and longer than the kernel's (a held NaN and
// infinity among them) and then change on one port at a time, and controls
// changed between runs.
TEST(NodeDispatch, Binary32UnisonRendersARunAsItsEpochs) {
  const auto input = [](int n, std::size_t port) {
    // Inputs hold for 81 epochs, then one port changes for nine.
    const int stretch = n / 90;
    if (n % 90 > 80 && static_cast<int>(port) == stretch % 6) {
      return 0.01f * static_cast<float>(n) + static_cast<float>(port);
    }
    switch ((stretch + static_cast<int>(port)) % 7) {
      case 0: return kNaN32;
      case 1: return kInf32;
      default: return (port == 0 ? 110.0f : 0.1f) * static_cast<float>(1 + (stretch + static_cast<int>(port)) % 4);
    }
  };
  // The outer detune and the first oscillator's pulse width offset.
  const auto before = [](std::size_t r, NodeStorageRow& row) {
    row.parameters.values32[7] = 12.0f + static_cast<float>(r % 3);
    row.parameters.values32[16] = 0.1f * static_cast<float>(r % 4);
  };
  constexpr std::uint8_t kMixed = 4;
  for (const std::uint8_t count : {std::uint8_t{8}, std::uint8_t{7}, std::uint8_t{1}}) {
    Patch p = presets::modular_independent_unison();
    p.nodes[0] = presets::node(1, NodeKind::unison(Waveform::saw, count),
                               {{"unison_detune", 12.0f}, {"unison_spread", 0.5f}, {"unison_phase_spread", 0.8f}});
    const Program program = compiled(p);
    auto plan = VoiceStoragePlan::make(program, kRate);
    ASSERT_TRUE(plan);
    const FoundNode found = find_node(program, *plan, NodeFamily::unison);
    ASSERT_NE(found.node, nullptr);
    for (std::uint8_t waveform = 0; waveform <= kMixed; ++waveform) {
      SCOPED_TRACE(std::to_string(count) + " oscillators, waveform " + std::to_string(waveform));
      NodeStorageRow run = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
      NodeStorageRow epochs = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
      ASSERT_GE(run.parameters.values32.size(), 17u);
      for (NodeStorageRow* row : {&run, &epochs}) {
        row->overlay.reset();
        auto& voices = std::get<std::unique_ptr<UnisonAdapter>>(row->state.kernel)->voices;
        ASSERT_EQ(voices.size(), count);
        for (std::size_t i = 0; i < voices.size(); ++i) {
          voices[i].oscillator.waveform = waveform != kMixed ? waveform
                                          : i < 4            ? std::uint8_t{2}
                                                             : static_cast<std::uint8_t>(i % 4);
        }
      }
      EXPECT_TRUE(expect_run_as_epochs(*found.node, run, epochs, before, input));
      const auto& a = *std::get<std::unique_ptr<UnisonAdapter>>(run.state.kernel);
      const auto& b = *std::get<std::unique_ptr<UnisonAdapter>>(epochs.state.kernel);
      for (std::size_t i = 0; i < a.voices.size(); ++i) EXPECT_EQ(a.voices[i].oscillator, b.voices[i].oscillator);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(a.gain), std::bit_cast<std::uint64_t>(b.gain));
    }
  }
}

// The LFO on the binary32 route in both phase laws and shapes: a run of
// still controls gives the bits of its epochs rendered one by one and the
// state they leave, with the rate, level and offset changed between runs
// (a NaN, an infinite and an out-of-range rate among them); then long runs
// at the highest rate, whose phase wraps many times within a run, with
// runs at rate 0 and a NaN rate between them.
TEST(NodeDispatch, Binary32LfoRendersARunAsItsEpochs) {
  // Rate, level and offset before each run.
  const std::array<std::array<float, 3>, 5> controls = {
      {{7.0f, 0.5f, 0.0f}, {kNaN32, 1.0f, 0.25f}, {kInf32, -2.0f, 1.0f}, {90.0f, 3.0e6f, 0.0f}, {0.0f, 1.0f, -0.5f}}};
  const auto before = [&controls](std::size_t r, NodeStorageRow& row) {
    std::copy_n(controls[r % controls.size()].begin(), 3, row.parameters.values32.begin());
  };
  const std::array<std::array<float, 3>, 6> long_controls = {{{40.0f, 1.0f, 0.0f},
                                                              {0.0f, 0.5f, 0.25f},
                                                              {40.0f, -1.0f, 0.5f},
                                                              {kNaN32, 2.0f, 0.0f},
                                                              {39.75f, 1.0f, -1.0f},
                                                              {40.0f, 1.0e-3f, 0.0f}}};
  const auto before_long = [&long_controls](std::size_t r, NodeStorageRow& row) {
    std::copy_n(long_controls[r % long_controls.size()].begin(), 3, row.parameters.values32.begin());
  };
  const std::vector<std::size_t> long_runs = {4096, 1201, 3000, 1199, 6000, 2401, 47, 5000};
  for (const bool accurate : {false, true}) {
    for (const LfoShape shape : {LfoShape::sine, LfoShape::triangle}) {
      SCOPED_TRACE(std::string(accurate ? "accurate" : "binary32") + (shape == LfoShape::sine ? " sine" : " triangle"));
      Patch p = presets::modular_warm_poly();
      NodeSpec lfo = presets::node(20, NodeKind::lfo(shape), {{"rate", 7.0f}});
      if (accurate) lfo.lfo_phase_law = PhaseLaw::accurate;
      p.nodes.push_back(lfo);
      p.schema_version = std::max<std::uint32_t>(p.schema_version, 35);
      p.cables.push_back(presets::cable(20, 0, 3, 3));
      const Program program = compiled(p);
      auto plan = VoiceStoragePlan::make(program, kRate);
      ASSERT_TRUE(plan);
      const FoundNode found = find_node(program, *plan, NodeFamily::lfo);
      ASSERT_NE(found.node, nullptr);
      NodeStorageRow run = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
      NodeStorageRow epochs = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
      ASSERT_EQ(std::get<LfoNodeState>(run.state.kernel).form,
                accurate ? LfoNodeState::kAccurate : LfoNodeState::kBinary32);
      run.overlay.reset();
      epochs.overlay.reset();
      const auto silent = [](int, std::size_t) { return 0.0f; };
      EXPECT_TRUE(expect_run_as_epochs(*found.node, run, epochs, before, silent));
      EXPECT_EQ(std::get<LfoNodeState>(run.state.kernel), std::get<LfoNodeState>(epochs.state.kernel));
      EXPECT_TRUE(expect_run_as_epochs(*found.node, run, epochs, before_long, silent, long_runs));
      EXPECT_EQ(std::get<LfoNodeState>(run.state.kernel), std::get<LfoNodeState>(epochs.state.kernel));
    }
  }
}

// The binary32 sine LFO at rates whose periods are no whole number of
// epochs, so that its phase wraps at every place of a run's steps, and at
// rates so low that it never wraps: each run gives the bits of its epochs.
TEST(NodeDispatch, Binary32SineLfoWrapsAtEveryPlaceOfARun) {
  const std::array<float, 6> rates = {37.3f, 23.9f, 0.013f, 31.7f, 40.0f, 17.1f};
  const auto before = [&rates](std::size_t r, NodeStorageRow& row) {
    row.parameters.values32[0] = rates[r % rates.size()];
    row.parameters.values32[1] = 0.75f;
    row.parameters.values32[2] = 0.125f;
  };
  Patch p = presets::modular_warm_poly();
  p.nodes.push_back(presets::node(20, NodeKind::lfo(LfoShape::sine), {{"rate", 7.0f}}));
  p.schema_version = std::max<std::uint32_t>(p.schema_version, 35);
  p.cables.push_back(presets::cable(20, 0, 3, 3));
  const Program program = compiled(p);
  auto plan = VoiceStoragePlan::make(program, kRate);
  ASSERT_TRUE(plan);
  const FoundNode found = find_node(program, *plan, NodeFamily::lfo);
  ASSERT_NE(found.node, nullptr);
  NodeStorageRow run = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
  NodeStorageRow epochs = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
  ASSERT_EQ(std::get<LfoNodeState>(run.state.kernel).form, LfoNodeState::kBinary32);
  run.overlay.reset();
  epochs.overlay.reset();
  const auto silent = [](int, std::size_t) { return 0.0f; };
  const std::vector<std::size_t> runs = {12000, 9001, 200, 15000, 11999, 8003};
  EXPECT_TRUE(expect_run_as_epochs(*found.node, run, epochs, before, silent, runs));
  EXPECT_EQ(std::get<LfoNodeState>(run.state.kernel), std::get<LfoNodeState>(epochs.state.kernel));
}

// The function generator on the binary32 route, gated and one-shot: a run
// of still controls gives the bits of its epochs rendered one by one, with
// gates that open and close inside runs, a time scale that holds, steps and
// goes NaN and infinite, and segment times, values and curves changed
// between runs.
TEST(NodeDispatch, Binary32FunctionGeneratorRendersARunAsItsEpochs) {
  const auto input = [](int n, std::size_t port) {
    if (port < 4) return ((n + 37 * static_cast<int>(port)) % 300) < 170 ? 1.0f : 0.0f;
    if (port != 4) return 0.0f;
    const int k = (n / 45) % 6;
    return k == 4 ? kNaN32 : k == 5 ? kInf32 : 0.5f * static_cast<float>(k);
  };
  // The first segment's time, the second's value and the third's curve.
  const auto before = [](std::size_t r, NodeStorageRow& row) {
    row.parameters.values32[10] = 2.0f + 3.0f * static_cast<float>(r % 3);
    row.parameters.values32[14] = r % 4 == 3 ? kNaN32 : 0.25f * static_cast<float>(r % 4);
    row.parameters.values32[18] = static_cast<float>(r % 5) - 2.0f;
  };
  for (const FunctionGeneratorMode mode : {FunctionGeneratorMode::gated, FunctionGeneratorMode::one_shot}) {
    SCOPED_TRACE(mode == FunctionGeneratorMode::gated ? "gated" : "one-shot");
    const Program program = compiled(presets::multi_segment_motion(mode));
    auto plan = VoiceStoragePlan::make(program, kRate);
    ASSERT_TRUE(plan);
    const FoundNode found = find_node(program, *plan, NodeFamily::function_generator);
    ASSERT_NE(found.node, nullptr);
    NodeStorageRow run = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
    NodeStorageRow epochs = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
    ASSERT_GE(run.parameters.values32.size(), 19u);
    run.overlay.reset();
    epochs.overlay.reset();
    EXPECT_TRUE(expect_run_as_epochs(*found.node, run, epochs, before, input));
    const auto& a = *std::get<std::unique_ptr<FunctionGeneratorState>>(run.state.kernel);
    const auto& b = *std::get<std::unique_ptr<FunctionGeneratorState>>(epochs.state.kernel);
    EXPECT_EQ(a.engine.stage(), b.engine.stage());
  }
}

// The slew node on the binary32 route in both laws: a run of still controls
// gives the bits of its epochs rendered one by one and leaves the follower
// they leave, with a target that moves and jumps past the target limit,
// reset, bypass and hold gates inside runs, rise and fall offsets that hold
// for stretches, step and go NaN and infinite, and times changed between
// runs.
TEST(NodeDispatch, Binary32SlewRendersARunAsItsEpochs) {
  const auto input = [](int n, std::size_t port) {
    switch (port) {
      case 0: return n % 41 == 40 ? 3.0e6f : static_cast<float>((n / 13) % 5) - 2.0f;
      case 1: return (n % 90) < 3 ? 1.0f : 0.0f;
      case 2: return (n % 77) > 70 ? 1.0f : 0.0f;
      case 3: return (n % 53) > 45 ? 1.0f : 0.0f;
      default: {
        const int k = (n / (9 + 8 * static_cast<int>(port))) % 6;
        return k == 4 ? kNaN32 : k == 5 ? -kInf32 : 30.0f * static_cast<float>(k) - 20.0f;
      }
    }
  };
  const auto before = [](std::size_t r, NodeStorageRow& row) {
    std::span<float> c = row.parameters.values32;
    c[0] = 5.0f + 40.0f * static_cast<float>(r % 3);
    c[1] = r % 4 == 3 ? kNaN32 : 2.0f + 70.0f * static_cast<float>(r % 4);
    c[4] = r % 5 == 4 ? 4.0e5f : 1.0f;
  };
  for (const CurveLaw law : {CurveLaw::linear, CurveLaw::exponential}) {
    SCOPED_TRACE(law == CurveLaw::linear ? "linear" : "exponential");
    Patch p = presets::slew_sequence();
    if (law == CurveLaw::linear) {
      presets::put_node(p, presets::node(8, NodeKind::slew(law), {{"retrigger", 1.0f}}));
      p.macros.pop_back();  // the rise time macro
    }
    const Program program = compiled(p);
    auto plan = VoiceStoragePlan::make(program, kRate);
    ASSERT_TRUE(plan);
    const FoundNode found = find_node(program, *plan, NodeFamily::slew);
    ASSERT_NE(found.node, nullptr);
    NodeStorageRow run = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
    NodeStorageRow epochs = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
    ASSERT_GE(run.parameters.values32.size(), 6u);
    run.overlay.reset();
    epochs.overlay.reset();
    EXPECT_TRUE(expect_run_as_epochs(*found.node, run, epochs, before, input));
    EXPECT_EQ(std::get<SlewAdapter>(run.state.kernel), std::get<SlewAdapter>(epochs.state.kernel));
  }
}

// Rows wider than twelve outputs, limited after their run: sample-and-hold
// banks of 3 to 10 lanes (rows of 14 to 42 outputs) whose lanes' signals,
// each lane in turn, now and then go far past the output limit, NaN or
// infinite, so that raw and held values past the limit land all along the
// rows, in many runs in one lane only. A run gives the bits of its epochs rendered one by one, each row
// limited alone.
TEST(NodeDispatch, Binary32WideRowsAreLimitedAsTheirEpochs) {
  for (const int count : {3, 4, 6, 10}) {
    SCOPED_TRACE(std::to_string(count) + " lanes");
    const auto lanes = static_cast<std::uint8_t>(count);
    const auto input = [lanes](int n, std::size_t port) {
      if (port == 0) return static_cast<float>((n / 4) % 2);  // the bank's clock
      if (port == 2) return 1.0f;                             // enable
      if (port < 3) return 0.0f;
      const std::size_t lane = (port - 3) / 3;
      switch ((port - 3) % 3) {
        case 0: {  // signal
          // Held for stretches that the lane's clock samples, each lane in
          // turn, so that many runs hold values past the limit in one lane
          // only.
          const float past[] = {3.0e6f, -5.0e6f, kNaN32, 2.0e7f, kInf32};
          if (n % 41 < 7 && static_cast<std::size_t>(n / 41) % lanes == lane) return past[(n / 41 + n % 2) % 5];
          return 0.25f * static_cast<float>(lane) - 0.01f * static_cast<float>(n % 9);
        }
        case 1: return static_cast<float>((n / 3 + static_cast<int>(lane)) % 2);  // the lane's clock
        default: return 0.0f;
      }
    };
    Patch p = presets::clocked_control_bank();
    presets::put_node(p, presets::node(7, NodeKind::sample_hold_bank(lanes)));
    for (std::uint8_t i = 2; i < lanes; ++i)
      p.cables.push_back(presets::cable(9, 0, 7, static_cast<std::uint8_t>(3 + 3 * i)));
    const Program program = compiled(p);
    auto plan = VoiceStoragePlan::make(program, kRate);
    ASSERT_TRUE(plan);
    const FoundNode found = find_node(program, *plan, NodeFamily::sample_hold_bank);
    ASSERT_NE(found.node, nullptr);
    ASSERT_EQ(found.node->output_count, 2u + 4u * lanes);
    NodeStorageRow run = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
    NodeStorageRow epochs = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
    run.overlay.reset();
    epochs.overlay.reset();
    EXPECT_TRUE(expect_run_as_epochs(
        *found.node, run, epochs, [](std::size_t, NodeStorageRow&) {}, input));
  }
}

// A column of single values limited after its run (the sequential
// switch's value): stage inputs past the limit, NaN or infinite in one
// epoch of each eight-epoch stretch, its place moving from stretch to
// stretch (so that every row of a group of eight, and of four, holds one in
// some run), and in whole stretches; runs of every length to 40 and longer.
// A run gives the bits of its epochs rendered one by one.
TEST(NodeDispatch, Binary32ValueColumnsAreLimitedAsTheirEpochs) {
  const Program program = compiled(presets::sequential_pitch_routing());
  auto plan = VoiceStoragePlan::make(program, kRate);
  ASSERT_TRUE(plan);
  const FoundNode found = find_node(program, *plan, NodeFamily::sequential_switch);
  ASSERT_NE(found.node, nullptr);
  ASSERT_GE(found.node->inputs.size(), 5u);
  NodeStorageRow run = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
  NodeStorageRow epochs = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
  run.overlay.reset();
  epochs.overlay.reset();
  const auto input = [](int n, std::size_t port) {
    if (port == 0) return static_cast<float>((n / 5) % 2);  // the clock
    if (port == 2) return 1.0f;                             // enable
    if (port < 4) return 0.0f;
    const float past[] = {3.0e6f, -5.0e6f, kNaN32, kInf32, std::nextafter(1.0e6f, 2.0e6f)};
    const int stretch = n / 8;
    if (n % 8 == stretch % 8 || stretch % 13 == 5) return past[(n + static_cast<int>(port)) % 5];
    return 0.1f * static_cast<float>(port) - 0.01f * static_cast<float>(n % 7);
  };
  EXPECT_TRUE(expect_run_as_epochs(
      *found.node, run, epochs, [](std::size_t, NodeStorageRow&) {}, input));
}

// The control sequencer on the binary32 route, whose run limits only the
// three row values: a run of still controls gives the bits of its epochs
// rendered one by one (each row limited whole), with steps of a few dozen
// epochs, an enable that drops and a rate offset that steps and goes NaN,
// while between runs one record's row value, a row's gain or offsets go far
// past the limit, NaN or infinite, so that some runs hold values past it in
// one row of a step only and others in every epoch.
TEST(NodeDispatch, Binary32ControlSequencerRowsAreLimitedAsTheirEpochs) {
  const auto input = [](int n, std::size_t port) {
    if (port == 2) return n % 97 < 90 ? 1.0f : 0.0f;                                          // enable
    if (port == 4) return n % 61 == 60 ? kNaN32 : static_cast<float>((n / 50) % 3) * 300.0f;  // rate offset
    return 0.0f;
  };
  const auto before = [](std::size_t r, NodeStorageRow& row) {
    std::span<float> c = row.parameters.values32;
    c[0] = 1000.0f;  // steps of 12 to 72 epochs
    c[9] = r % 5 == 2 ? 1e30f : 1.0f;
    c[12] = r % 7 == 3 ? kNaN32 : 0.0f;
    c[13] = r % 11 == 5 ? -kInf32 : 0.0f;
    c[14 + 6 * 2] = r % 3 == 1 ? 3.0e6f : 12.0f;      // the third step's first row
    c[14 + 6 * 5 + 2] = r % 4 == 2 ? -kInf32 : 0.6f;  // the sixth step's third row
  };
  const Program program = compiled(presets::three_row_control_sequence());
  auto plan = VoiceStoragePlan::make(program, kRate);
  ASSERT_TRUE(plan);
  const FoundNode found = find_node(program, *plan, NodeFamily::control_sequencer);
  ASSERT_NE(found.node, nullptr);
  NodeStorageRow run = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
  NodeStorageRow epochs = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
  ASSERT_GE(run.parameters.values32.size(), 14u + 6u * 8u);
  run.overlay.reset();
  epochs.overlay.reset();
  EXPECT_TRUE(expect_run_as_epochs(*found.node, run, epochs, before, input));
}

// The coloured and physical noise nodes on the binary32 route: a run of
// still controls gives the bits of its epochs rendered one by one and leaves
// the generator and shaper they leave, with a reset that rises and falls
// inside runs (NaN among its values), shaping shifts that hold for
// stretches, step, and go NaN and infinite, and level, slope, seed and
// offset (one past the output limit) changed between runs.
TEST(NodeDispatch, Binary32NoiseRendersARunAsItsEpochs) {
  const auto input = [](int n, std::size_t port) {
    if (port == 0) {
      const int k = n % 70;
      return k == 20 ? kNaN32 : k < 9 || (k > 40 && k < 44) ? 1.0f : 0.0f;
    }
    if (port == 5) return 1.0f - 0.01f * static_cast<float>(n % 50);
    const int k = (n / (11 + 7 * static_cast<int>(port))) % 7;
    if (k == 5) return kNaN32;
    if (k == 6) return port == 3 ? kInf32 : -kInf32;
    return static_cast<float>(k) * (port == 1 ? 1.5f : -4.0f) + 2.0f;
  };
  const auto before = [](std::size_t r, NodeStorageRow& row) {
    std::span<float> c = row.parameters.values32;
    c[0] = 0.25f + 0.5f * static_cast<float>(r % 3);
    c[1] = static_cast<float>(r % 5) * 2.5f - 5.0f;
    c[5] = static_cast<float>(r % 4);
    c[7] = r % 6 == 5 ? 2.0e6f : 0.0f;
  };
  for (const bool physical : {false, true}) {
    SCOPED_TRACE(physical ? "physical" : "coloured");
    const Program program =
        compiled(physical ? presets::modular_physical_hz_noise() : presets::modular_colored_noise());
    auto plan = VoiceStoragePlan::make(program, kRate);
    ASSERT_TRUE(plan);
    const FoundNode found = find_node(program, *plan, NodeFamily::colored_noise);
    ASSERT_NE(found.node, nullptr);
    NodeStorageRow run = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
    NodeStorageRow epochs = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
    ASSERT_GE(run.parameters.values32.size(), 8u);
    run.overlay.reset();
    epochs.overlay.reset();
    EXPECT_TRUE(expect_run_as_epochs(*found.node, run, epochs, before, input));
    const auto& a = *std::get<std::unique_ptr<NoiseAdapter>>(run.state.kernel);
    const auto& b = *std::get<std::unique_ptr<NoiseAdapter>>(epochs.state.kernel);
    EXPECT_EQ(a.rng.state, b.rng.state);
    EXPECT_EQ(a.reset_high, b.reset_high);
    ASSERT_EQ(a.rng.shaper.design.index(), physical ? 1u : 0u);
    std::visit(
        [&](const auto& d) {
          const auto& e = std::get<std::decay_t<decltype(d)>>(b.rng.shaper.design);
          EXPECT_EQ(d.shelf, e.shelf);
          EXPECT_EQ(std::memcmp(&d.sections, &e.sections, sizeof d.sections), 0);
        },
        a.rng.shaper.design);
  }
}

// The white noise node on the binary32 route: a run of still controls gives
// the bits of its epochs rendered one by one and leaves the word they
// leave, with levels that change between runs, one of them NaN and one
// far past the output limit.
TEST(NodeDispatch, Binary32WhiteNoiseRendersARunAsItsEpochs) {
  const auto input = [](int n, std::size_t port) { return static_cast<float>((n + static_cast<int>(port)) % 3); };
  const auto before = [](std::size_t r, NodeStorageRow& row) {
    constexpr float kLevels[] = {0.5f, 1.0f, kNaN32, 3.0e9f, -0.25f};
    row.parameters.values32[0] = kLevels[r % 5];
  };
  const Program program = compiled(presets::clocked_control_bank());
  auto plan = VoiceStoragePlan::make(program, kRate);
  ASSERT_TRUE(plan);
  const FoundNode found = find_node(program, *plan, NodeFamily::noise);
  ASSERT_NE(found.node, nullptr);
  NodeStorageRow run = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
  NodeStorageRow epochs = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
  ASSERT_GE(run.parameters.values32.size(), 1u);
  run.overlay.reset();
  epochs.overlay.reset();
  EXPECT_TRUE(expect_run_as_epochs(*found.node, run, epochs, before, input));
  EXPECT_EQ(std::get<WhiteNoiseState>(run.state.kernel).word, std::get<WhiteNoiseState>(epochs.state.kernel).word);
}

// The FM operator on the binary32 route in both phase laws: a run of still
// controls gives the bits of its epochs rendered one by one and leaves the
// phase they leave, with a pitch that holds and glides, linear FM that runs
// the phase backwards, phase modulation far past the sine's reduced range,
// NaN and infinite inputs on every port, and ratio, level and index changed
// between runs (a NaN index among them).
TEST(NodeDispatch, Binary32FmOperatorRendersARunAsItsEpochs) {
  const auto input = [](int n, std::size_t port) {
    const int k = n + 11 * static_cast<int>(port);
    if (k % 61 == 47) return (k / 61) % 3 == 0 ? kNaN32 : (k / 61) % 3 == 1 ? kInf32 : -kInf32;
    switch (port) {
      case 0:  // held for 50 epochs, or gliding for 150
        if ((n / 150) % 2 == 1) return 40.0f * std::pow(1.02f, static_cast<float>(n % 150));
        return 220.0f * static_cast<float>(1 + (n / 50) % 4);
      case 1: return static_cast<float>((n / 80) % 3) * 0.75f - 0.5f;
      case 2: return (n / 120) % 3 == 2 ? -3000.0f : 0.0f;
      case 3: return (n / 100) % 5 == 4 ? 3.0e6f : 1.5f * std::sin(0.03f * static_cast<float>(n));
      default: return 0.0f;
    }
  };
  // Ratio, level and index before each run.
  const struct {
    float ratio, level, index;
  } controls[] = {{1.0f, 0.9f, 2.3f}, {3.5f, -0.5f, 0.0f}, {0.5f, 2.0e6f, kNaN32}, {2.0f, 1.0f, 400.0f}};
  const auto before = [&controls](std::size_t r, NodeStorageRow& row) {
    const auto& c = controls[r % std::size(controls)];
    row.parameters.values32[0] = c.ratio;
    row.parameters.values32[3] = c.level;
    row.parameters.values32[4] = c.index;
  };
  for (const PhaseSourceLaw law : {PhaseSourceLaw::legacy_point, PhaseSourceLaw::reconstructed20}) {
    SCOPED_TRACE(law == PhaseSourceLaw::legacy_point ? "plain" : "reconstructed");
    const Program program = compiled(testing::fm_pair(law, 1.0f, testing::FmLane::binary32));
    auto plan = VoiceStoragePlan::make(program, kRate);
    ASSERT_TRUE(plan);
    const auto& nodes = program.record().nodes.nodes;
    const auto carrier = std::find_if(nodes.begin(), nodes.end(), [](const ExecutableNode& n) {
      return n.kind.code == NodeKindCode::fm_operator && n.inputs.size() >= 4 && n.inputs[3].sources.size() == 1;
    });
    ASSERT_NE(carrier, nodes.end());
    const RowPlan row_plan = VoiceStoragePlan::row(*plan, static_cast<std::size_t>(carrier - nodes.begin()));
    ASSERT_EQ(row_plan.state.state_class, NodeFamily::fm_legacy);
    NodeStorageRow run = NodeStorage::build_row(*carrier, kRate, 0, row_plan);
    NodeStorageRow epochs = NodeStorage::build_row(*carrier, kRate, 0, row_plan);
    ASSERT_EQ(static_cast<bool>(std::get<FmOperatorSource>(run.state.kernel).reconstructed),
              law == PhaseSourceLaw::reconstructed20);
    run.overlay.reset();
    epochs.overlay.reset();
    EXPECT_TRUE(expect_run_as_epochs(*carrier, run, epochs, before, input));
    EXPECT_EQ(std::get<FmOperatorSource>(run.state.kernel), std::get<FmOperatorSource>(epochs.state.kernel));
  }
}

// The musical clock on the binary32 route, with and without its sine and
// cosine: a run gives the bits of its epochs rendered one by one and of the
// clock stepped straight on the 128-bit frame count, with a count that
// moves on within the run and crosses 2^63 and 2^64, and the beat base,
// tempo, running flag, rate, offset and gate width (NaN among them)
// changed between runs. Some runs move the tempo from epoch to epoch or
// the beat base halfway; tempi that are not finite, that put the beats per
// second past the output limit or the beat count past 2^52, or that are
// barely below 0; and each position once more in a long run, so that a
// change of beat base or a count past 2^63 comes after whole chunks of
// epochs.
TEST(NodeDispatch, Binary32MusicalClockRendersARunAsItsEpochs) {
  const struct {
    float rate, offset, width;
  } controls[] = {{0.25f, 0.0f, 0.5f}, {2.0f, 0.3f, 0.1f}, {kNaN32, kNaN32, kNaN32}, {64.0f, 1.5f, -1.0f}};
  const struct {
    FrameCount first;
    double base, tempo;
    bool running;
    double tempo_step = 0.0;  // added to the tempo at each epoch
    double base_step = 0.0;   // added to the beat base from the run's middle epoch on
  } positions[] = {{0, 0.0, 120.0, true},
                   {(FrameCount{1} << 63) - 5, 3.25, 97.5, true},
                   {(FrameCount{1} << 64) - 9, -12.5, 133.0, false},
                   {FrameCount{1} << 100, 1e9 + 0.1, 60.0, true},
                   {12345, 0.5, -90.0, true},
                   {480, 0.75, 100.0, true, 0.37},
                   {96000, 2.0, 140.0, true, 0.0, 0.125},
                   {3, 0.0, kNaN, true},
                   {48, 0.25, std::numeric_limits<double>::infinity(), true},
                   {1000, 0.0, 1e9, true, 1e7},
                   {FrameCount{1} << 70, 0.0, 1e4, true},
                   {0, 0.0, -1e-30, true},
                   {(FrameCount{1} << 63) - 40, 0.5, 120.0, true}};
  for (const bool quadrature : {false, true}) {
    SCOPED_TRACE(quadrature ? "quadrature" : "plain");
    Patch p = presets::project_synced_eight_step_sequence();
    if (quadrature) p.cables.push_back(presets::cable(7, 2, 3, 3));
    const Program program = compiled(p);
    auto plan = VoiceStoragePlan::make(program, kRate);
    ASSERT_TRUE(plan);
    const FoundNode found = find_node(program, *plan, NodeFamily::musical_clock);
    ASSERT_NE(found.node, nullptr);
    NodeStorageRow run = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
    NodeStorageRow epochs = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
    MusicalClock direct = std::get<MusicalClock>(epochs.state.kernel);
    ASSERT_EQ(direct.quadrature, quadrature ? 1 : 0);
    const std::size_t outputs = found.node->output_count;
    ASSERT_GE(outputs, 6u);
    ASSERT_GE(run.parameters.values32.size(), 3u);
    const std::size_t ports = found.node->inputs.size();
    const std::size_t width = outputs + 2;
    std::vector<float> in, signals, expect(outputs), straight(outputs);
    std::vector<TransportClock> clocks;
    std::vector<PerformanceContext32> contexts;
    std::uint32_t sounding = 0;
    std::vector<std::size_t> runs = binary32_runs();
    const std::size_t plain_runs = runs.size();
    runs.resize(plain_runs + std::size(positions), 70);
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const std::size_t length = runs[r];
      const auto& c = controls[r % std::size(controls)];
      const auto& at = positions[(r < plain_runs ? r : r - plain_runs) % std::size(positions)];
      for (NodeStorageRow* row : {&run, &epochs}) {
        row->parameters.values32[0] = c.rate;
        row->parameters.values32[1] = c.offset;
        row->parameters.values32[2] = c.width;
      }
      in.assign(std::max<std::size_t>(length * ports, 1), 0.0f);
      signals.assign(length * width, -7.0f);
      clocks.assign(length, TransportClock::make(kRate));
      contexts.assign(length, narrow(context_at(static_cast<int>(r))));
      for (std::size_t e = 0; e < length; ++e) {
        clocks[e].frames = at.first + e;
        clocks[e].beat_base = at.base + (2 * e >= length ? at.base_step : 0.0);
        clocks[e].tempo_bpm = at.tempo + static_cast<double>(e) * at.tempo_step;
        clocks[e].running = at.running;
        contexts[e].transport = &clocks[e];
      }
      {
        AllocationScope scope(Counted::ThisThread);
        runtime::render_run(run, length, in, ports, contexts, false, kRate, signals, width, 1, outputs);
        EXPECT_EQ(scope.allocations(), 0u);
      }
      for (std::size_t e = 0; e < length; ++e) {
        const TransportClock& t = clocks[e];
        const struct {
          FrameCount frames;
          double beat_origin, tempo, sample_rate;
          bool playing;
        } view{t.frames, t.beat_base, t.tempo_bpm, t.clock_rate, t.running};
        std::fill(straight.begin(), straight.end(), 0.0f);
        direct.process(view, run.parameters.values32, straight);
        for (float& x : straight) x = limit(x);
        ASSERT_FALSE(runtime::render_node(epochs, std::span<const float>(in.data() + e * ports, ports), false,
                                          contexts[e], false, kRate, expect, nullptr)
                         .failed);
        ASSERT_EQ(signals[e * width], -7.0f);
        ASSERT_EQ(signals[e * width + width - 1], -7.0f);
        for (std::size_t o = 0; o < outputs; ++o) {
          const std::uint32_t got = std::bit_cast<std::uint32_t>(signals[e * width + 1 + o]);
          ASSERT_EQ(got, std::bit_cast<std::uint32_t>(expect[o])) << "run " << r << " epoch " << e << " output " << o;
          ASSERT_EQ(got, std::bit_cast<std::uint32_t>(straight[o])) << "run " << r << " epoch " << e << " output " << o;
          if (expect[o] != 0.0f) sounding |= 1u << o;
        }
      }
      // The last phase, kept in binary64, is the last epoch's (NaN among them).
      const MusicalClock& ran = std::get<MusicalClock>(run.state.kernel);
      const MusicalClock& stepped = std::get<MusicalClock>(epochs.state.kernel);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(ran.last_phase), std::bit_cast<std::uint64_t>(stepped.last_phase))
          << "run " << r;
      ASSERT_EQ(ran.cache, stepped.cache) << "run " << r;
    }
    EXPECT_EQ(sounding & 0xCu, quadrature ? 0xCu : 0u);
    EXPECT_EQ(sounding & 0x33u, 0x33u);
    EXPECT_EQ(std::get<MusicalClock>(run.state.kernel), direct);
    EXPECT_EQ(std::get<MusicalClock>(epochs.state.kernel), direct);
  }
}

// Stepped transports, as a voice's run makes them (each epoch's the one
// before it advanced by a frame): the clock read from the first transport
// alone gives the bits of the clock that reads every epoch's, running or
// stopped, with counts that stay below 2^53, reach it within the run or lie
// past it, near 2^63 and near the end of the 128-bit count (where the count
// folds into the beat base within the run), tempi that are not finite or
// put the beats per second past the limit, and runs that are not a whole
// number of chunks or of four epochs.
TEST(NodeDispatch, Binary32MusicalClockReadsSteppedTransportsAsEachEpochs) {
  const struct {
    FrameCount first;
    double base, tempo;
    bool running;
  } positions[] = {{0, 0.0, 120.0, true},
                   {0, 0.5, 120.0, false},
                   {(FrameCount{1} << 53) - 300, 1.25, 97.5, true},
                   {(FrameCount{1} << 53) - 40, 3.25, 133.0, true},
                   {(FrameCount{1} << 53) - 1, 0.0, 133.0, false},
                   {(FrameCount{1} << 53) + 7, -2.0, 60.0, true},
                   {(FrameCount{1} << 63) - 5, 3.25, 97.5, true},
                   {kLargestFrameCount - 20, 0.75, 140.0, true},
                   {12345, 0.5, -90.0, true},
                   {3, 0.0, kNaN, true},
                   {48, 0.25, std::numeric_limits<double>::infinity(), true},
                   {1000, 0.0, 1e9, true},
                   {96000, 2.0, 1e300, true}};
  Patch p = presets::project_synced_eight_step_sequence();
  const Program program = compiled(p);
  auto plan = VoiceStoragePlan::make(program, kRate);
  ASSERT_TRUE(plan);
  const FoundNode found = find_node(program, *plan, NodeFamily::musical_clock);
  ASSERT_NE(found.node, nullptr);
  NodeStorageRow stepped = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
  NodeStorageRow each = NodeStorage::build_row(*found.node, kRate, 0, found.plan);
  const std::size_t outputs = found.node->output_count;
  const std::size_t ports = found.node->inputs.size();
  const std::size_t width = outputs + 2;
  std::vector<float> in, got, expect;
  std::vector<TransportClock> clocks;
  std::vector<PerformanceContext32> contexts;
  std::vector<std::size_t> runs = binary32_runs();
  runs.push_back(128);
  runs.push_back(127);
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::size_t length = runs[r];
    const auto& at = positions[r % std::size(positions)];
    SCOPED_TRACE(::testing::Message() << "run " << r << " of " << length << " epochs");
    for (NodeStorageRow* row : {&stepped, &each}) {
      row->parameters.values32[0] = r % 3 == 0 ? 0.25f : 2.0f;
      row->parameters.values32[1] = r % 5 == 0 ? kNaN32 : 0.3f;
      row->parameters.values32[2] = 0.5f;
    }
    in.assign(std::max<std::size_t>(length * ports, 1), 0.0f);
    got.assign(length * width, -7.0f);
    expect.assign(length * width, -7.0f);
    TransportClock clock = TransportClock::make(kRate);
    clock.frames = at.first;
    clock.beat_base = at.base;
    clock.tempo_bpm = at.tempo;
    clock.running = at.running;
    clocks.clear();
    for (std::size_t e = 0; e < length; ++e) {
      clocks.push_back(clock);
      clock.advance(1);
    }
    contexts.assign(length, narrow(context_at(static_cast<int>(r))));
    for (std::size_t e = 0; e < length; ++e) contexts[e].transport = &clocks[e];
    {
      AllocationScope scope(Counted::ThisThread);
      runtime::render_stepped_run(stepped, length, in, ports, contexts, false, kRate, got, width, 1, outputs);
      EXPECT_EQ(scope.allocations(), 0u);
    }
    runtime::render_run(each, length, in, ports, contexts, false, kRate, expect, width, 1, outputs);
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(expect[i]))
          << "epoch " << i / width << " slot " << i % width;
    }
    const MusicalClock& a = std::get<MusicalClock>(stepped.state.kernel);
    const MusicalClock& b = std::get<MusicalClock>(each.state.kernel);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(a.last_phase), std::bit_cast<std::uint64_t>(b.last_phase));
    ASSERT_EQ(a.cache, b.cache);
  }
}

// A row is built only from the plan made for its node: a plan of another
// kind or with another law byte stops with its own text.
TEST(NodeStorageRows, ThePlanMustBeTheNodesOwn) {
  const Program program = compiled(widened(presets::modular_warm_poly()));
  auto plan = VoiceStoragePlan::make(program, kRate);
  ASSERT_TRUE(plan);
  const ExecutableNode& oscillator = program.record().nodes.nodes[0];
  const RowPlan own = VoiceStoragePlan::row(*plan, 0);
  ASSERT_EQ(own.kind, oscillator.kind);
  const NodeStorageRow row = NodeStorage::build_row(oscillator, kRate, 1, own);
  EXPECT_EQ(row.parameters.values64.size(), oscillator.parameters.size());
  const struct {
    void (*change)(RowPlan&);
    const char* text;
  } cases[] = {
      {[](RowPlan& p) { p.kind.selector = static_cast<std::uint8_t>(p.kind.selector + 1); }, "node storage kind"},
      {[](RowPlan& p) { p.phase_source_law = PhaseSourceLaw::moment20; }, "node storage source law"},
      {[](RowPlan& p) { p.fm_numerics = !p.fm_numerics; }, "node storage FM arithmetic law"},
      {[](RowPlan& p) { p.binary64_signals = !p.binary64_signals; }, "node storage signal law"},
      {[](RowPlan& p) { p.binary64_parameters = !p.binary64_parameters; }, "node storage parameter law"},
  };
  for (const auto& c : cases) {
    RowPlan other = own;
    c.change(other);
    EXPECT_DEATH(NodeStorage::build_row(oscillator, kRate, 1, other), c.text);
  }
}

}  // namespace
}  // namespace qz::synth
