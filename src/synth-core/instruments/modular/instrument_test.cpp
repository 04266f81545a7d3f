#include "synth-core/instruments/modular/instrument.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "fft-core/prepared/prepared_fft.hpp"
#include "synth-core/modular/presets/presets.hpp"

namespace qz::synth {
namespace {

namespace presets = modular::presets;

constexpr float kRate = 48000.0f;
constexpr std::size_t kBlock = 256;

Program compiled(const Patch& patch) {
  auto program = compile::compile_patch(patch, nullptr);
  EXPECT_TRUE(program.has_value()) << patch.name;
  return std::move(*program);
}

ModularInstrument instrument_of(const Patch& patch, std::uint64_t polyphony = ModularInstrument::kLibraryPolyphony) {
  return ModularInstrument::build(compiled(patch), kRate, polyphony);
}

// `frames` frames in blocks of kBlock; the left channel is returned, both
// channels are checked for finite samples.
std::vector<float> render(ModularInstrument& instrument, std::size_t frames, bool* finite = nullptr) {
  std::vector<float> left(frames), right(frames);
  for (std::size_t offset = 0; offset < frames; offset += kBlock) {
    const std::size_t n = std::min(kBlock, frames - offset);
    instrument.render(dsp::StereoBlock{std::span(left).subspan(offset, n), std::span(right).subspan(offset, n)});
  }
  if (finite != nullptr) {
    *finite = std::all_of(left.begin(), left.end(), [](float x) { return std::isfinite(x); }) &&
              std::all_of(right.begin(), right.end(), [](float x) { return std::isfinite(x); });
  }
  return left;
}

double rms(std::span<const float> x) {
  double sum = 0;
  for (float v : x) sum += static_cast<double>(v) * v;
  return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

double key_hz(std::uint8_t key) { return 440.0 * std::exp2((key - 69.0) / 12.0); }
double cents(double f, double reference) { return 1200.0 * std::log2(f / reference); }

// The power spectrum of the last `n` samples under a Hann window.
std::vector<double> power_spectrum(std::span<const float> x, std::size_t n) {
  fft::PreparedFft<double> fft(n);
  std::vector<double> re(n), im(n, 0.0);
  const std::span<const float> tail = x.last(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    re[i] = static_cast<double>(tail[i]) * w;
  }
  fft.forward_whole(re, im);
  std::vector<double> p(n / 2);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = re[i] * re[i] + im[i] * im[i];
  return p;
}

// The power-weighted mean frequency of the spectrum within +/-40 cents of
// `hz`: the pitch of a note even when its oscillators are detuned in pairs
// around it.
double centred_pitch(const std::vector<double>& power, std::size_t n, double hz) {
  const double bin = kRate / static_cast<double>(n);
  const auto lo = static_cast<std::size_t>(hz * std::exp2(-40.0 / 1200.0) / bin);
  const auto hi = static_cast<std::size_t>(hz * std::exp2(40.0 / 1200.0) / bin) + 1;
  double weight = 0, moment = 0;
  for (std::size_t i = lo; i <= hi && i < power.size(); ++i) {
    weight += power[i];
    moment += power[i] * static_cast<double>(i) * bin;
  }
  return weight > 0 ? moment / weight : 0.0;
}

// The strongest frequency between 60 Hz and 3 kHz of a short window, with
// parabolic interpolation of the log power.
double dominant_hz(std::span<const float> x) {
  const std::size_t n = x.size();
  const std::vector<double> p = power_spectrum(x, n);
  const double bin = kRate / static_cast<double>(n);
  const auto lo = static_cast<std::size_t>(60.0 / bin);
  const auto hi = static_cast<std::size_t>(3000.0 / bin);
  std::size_t best = lo;
  for (std::size_t i = lo; i <= hi; ++i) {
    if (p[i] > p[best]) best = i;
  }
  const double a = std::log(p[best - 1] + 1e-30), b = std::log(p[best] + 1e-30), c = std::log(p[best + 1] + 1e-30);
  const double d = a - 2 * b + c;
  return (static_cast<double>(best) + (d != 0 ? 0.5 * (a - c) / d : 0.0)) * bin;
}

// ---- every factory program ----------------------------------------------------

// What a program's held chord is checked for besides being finite, not
// silent and released to silence.
enum class Check {
  pitch,      // each note's fundamental within 5 cents of its key
  partnered,  // the key's line within 5 cents among others near it: a second
              // oscillator detuned on purpose, or grains scattered around the
              // key (resolved with a longer window)
  sequence,   // a step sequence moves the pitch: several steps heard
  noise,      // a broad spectrum with no dominant line
  pulse,      // pitched pulses: the pitch of the first, then quiet
  no_kernel,  // holds a node the voice cannot render yet
  refused,    // the compiler refuses the patch
};

struct FactoryCase {
  std::size_t index;
  std::function<Patch()> build;
  Check check;
};

std::vector<FactoryCase> factory_cases() {
  return {
      {0, presets::modular_warm_poly, Check::pitch},
      {1, presets::modular_phase_bell, Check::pitch},
      {2, presets::modular_spectrum_pad, Check::pitch},
      {3, presets::modular_driven_ladder, Check::pitch},
      {4, presets::modular_spectral_voice, Check::pitch},
      {5, presets::modular_state_variable_voice, Check::pitch},
      {6, presets::modular_additive_glass, Check::pitch},
      {7, presets::modular_evolving_additive_contours, Check::pitch},
      {8, [] { return presets::spectral_morph(SpectralInterpolation::polar); }, Check::pitch},
      {9, [] { return presets::spectral_morph(SpectralInterpolation::cartesian); }, Check::pitch},
      {10, presets::modular_stereo_sample_loop, Check::pitch},
      {11, presets::modular_stereo_grain_cloud, Check::partnered},  // grains scatter around the key
      {12, presets::modular_independent_unison, Check::pitch},
      {13, presets::monophonic_stacked_lead, Check::pitch},
      {14, [] { return presets::multi_segment_motion(FunctionGeneratorMode::gated); }, Check::pitch},
      {15, [] { return presets::multi_segment_motion(FunctionGeneratorMode::one_shot); }, Check::pitch},
      {16, presets::modular_colored_noise, Check::noise},
      {17, presets::modular_physical_hz_noise, Check::noise},
      {18, presets::slew_sequence, Check::sequence},
      {19, presets::sequential_pitch_routing, Check::sequence},
      {20, presets::three_row_control_sequence, Check::sequence},
      {21, presets::delayed_pulse_contours, Check::pulse},
      {22, presets::clocked_control_bank, Check::sequence},
      {23, presets::fractional_sync_lead, Check::partnered},  // the warm poly's +7 cent saw stays
      {24, presets::shared_phase_wave_blend, Check::pitch},
      {25, presets::folded_sine_contours, Check::pitch},
      {26, presets::modulated_partial_contours, Check::partnered},  // the +7 cent saw stays
      {27, presets::project_synced_eight_step_sequence, Check::sequence},
  };
}

constexpr std::array<std::uint8_t, 3> kChord = {60, 64, 67};

bool every_node_renders(const Program& program) {
  auto plan = VoiceStoragePlan::make(program, kRate);
  if (!plan) return false;
  const bool wide = plan->signal_mode != SignalMode::binary32;
  for (std::uint64_t i = 0; i < plan->nodes; ++i) {
    const NodeFamily family = VoiceStoragePlan::row(*plan, i).state.state_class;
    if (!(wide ? runtime::renders_binary64(family) : runtime::renders_binary32(family))) return false;
  }
  return true;
}

// The patch with binary64 signals, parameters and cable mappings and
// precise controls; its nodes keep their binary32 kernels, reached through
// the binary64 entry's binary32 route (the wide value nodes excepted).
Patch binary64_graph(Patch patch) {
  patch.control_precision = ControlPrecision::precise;
  patch.signal_precision = Precision::binary64;
  patch.parameter_precision = Precision::binary64;
  patch.target_precision = Precision::binary64;
  patch.schema_version = std::max<std::uint32_t>(patch.schema_version, 44);
  for (NodeSpec& node : patch.nodes) node.parameters.set_precision(Precision::binary64);
  patch.set_mapping_precision(true);
  return patch;
}

// Further, every node kind with a native binary64 kernel takes it: the
// oscillators' binary64 phase and tuning, the precise filters, the native
// function generator and FM operator (as the sound library promotes its
// programs).
Patch binary64_native(Patch patch) {
  for (NodeSpec& node : patch.nodes) {
    switch (node.kind.code) {
      case NodeKindCode::oscillator:
        node.oscillator_phase_law = PhaseLaw::accurate;
        node.oscillator_tuning_law = Precision::binary64;
        node.oscillator_precision = Numerics::binary64;
        break;
      case NodeKindCode::state_variable_filter:
      case NodeKindCode::ladder_filter: node.filter_numerics = Numerics::binary64; break;
      case NodeKindCode::function_generator: node.function_numerics = Numerics::binary64; break;
      case NodeKindCode::fm_operator: node.fm_numerics = Numerics::binary64; break;
      default: break;
    }
  }
  patch = binary64_graph(std::move(patch));
  patch.schema_version = std::max<std::uint32_t>(patch.schema_version, 46);
  return patch;
}

// A patch with timing storage: the sync oscillator's cubic source filter
// delivers one frame late, so the compiler delays what the mixer adds to it.
Patch timed(Patch patch) {
  for (NodeSpec& node : patch.nodes) {
    if (node.kind.code == NodeKindCode::sync_oscillator || node.kind.code == NodeKindCode::multi_wave_oscillator) {
      node.sync_filter = SyncFilter::cubic;
    }
  }
  patch.schema_version = std::max<std::uint32_t>(patch.schema_version, 31);
  return patch;
}

// Every factory patch, in the form `form` gives it, plays a held chord that
// passes its case's check and is released to silence.
void play_every_factory_patch(const std::function<Patch(Patch)>& form, std::vector<std::size_t> only = {}) {
  const std::vector<FactoryCase> cases = factory_cases();
  ASSERT_EQ(cases.size(), presets::kFactoryPatches);
  for (const FactoryCase& c : cases) {
    if (!only.empty() && std::find(only.begin(), only.end(), c.index) == only.end()) continue;
    SCOPED_TRACE("factory patch " + std::to_string(c.index));
    const Patch patch = form(c.build());
    auto program = compile::compile_patch(patch, nullptr);
    if (c.check == Check::refused) {
      EXPECT_FALSE(program.has_value());
      continue;
    }
    ASSERT_TRUE(program.has_value());
    EXPECT_EQ(VoiceStoragePlan::make(*program, kRate)->signal_mode != SignalMode::binary32,
              patch.signal_precision == Precision::binary64);
    // The table names what waits for node kernels; once they exist the
    // program moves to a sound check.
    ASSERT_EQ(every_node_renders(*program), c.check != Check::no_kernel);
    if (c.check == Check::no_kernel) continue;

    ModularInstrument instrument = ModularInstrument::build(std::move(*program), kRate, 16);
    for (std::uint8_t key : kChord) instrument.note(key, 0.0f, 0.8f);
    bool finite = false;
    const std::vector<float> held = render(instrument, 96000, &finite);
    EXPECT_TRUE(finite);
    EXPECT_GT(rms(std::span(held).first(24000)), 1e-4);
    // A monophonic program plays the last key of the chord.
    const bool mono = patch.play_mode.is_monophonic();
    EXPECT_EQ(instrument.voices().any_sounding(), mono ? 1u : kChord.size());
    const std::span<const std::uint8_t> sounding_keys =
        mono ? std::span<const std::uint8_t>(kChord).last(1) : std::span<const std::uint8_t>(kChord);

    constexpr std::size_t kWindow = 65536;
    const std::vector<double> power = power_spectrum(held, kWindow);
    switch (c.check) {
      case Check::pitch:
        for (std::uint8_t key : sounding_keys) {
          EXPECT_NEAR(cents(centred_pitch(power, kWindow, key_hz(key)), key_hz(key)), 0.0, 5.0) << "key " << int(key);
        }
        break;
      case Check::partnered: {
        // 5.5 s resolve lines 0.2 Hz apart: some strong line lies within 5
        // cents of each key.
        constexpr std::size_t kLong = 262144;
        const std::vector<float> more = render(instrument, kLong);
        const std::vector<double> fine = power_spectrum(more, kLong);
        const double bin = kRate / static_cast<double>(kLong);
        for (std::uint8_t key : sounding_keys) {
          const auto lo = static_cast<std::size_t>(key_hz(key) * std::exp2(-40.0 / 1200.0) / bin);
          const auto hi = static_cast<std::size_t>(key_hz(key) * std::exp2(40.0 / 1200.0) / bin);
          double top = 0;
          for (std::size_t i = lo; i <= hi; ++i) top = std::max(top, fine[i]);
          double nearest = 1e9;
          for (std::size_t i = lo; i <= hi; ++i) {
            if (fine[i] < 0.1 * top || fine[i] < fine[i - 1] || fine[i] < fine[i + 1]) continue;
            const double a = std::log(fine[i - 1]), b = std::log(fine[i]), d = std::log(fine[i + 1]);
            const double hz = (static_cast<double>(i) + 0.5 * (a - d) / (a - 2 * b + d)) * bin;
            nearest = std::min(nearest, std::abs(cents(hz, key_hz(key))));
          }
          EXPECT_LT(nearest, 5.0) << "key " << int(key);
        }
        break;
      }
      case Check::noise: {
        // A coloured noise: the power density falls evenly, octave by
        // octave, at the patch's slope of about -3 dB per octave, with no
        // line standing out of its octave.
        const auto band = [&](double lo_hz) {
          const auto lo = static_cast<std::size_t>(lo_hz * kWindow / kRate);
          double sum = 0, top = 0;
          for (std::size_t i = lo; i < 2 * lo; ++i) {
            sum += power[i];
            top = std::max(top, power[i]);
          }
          const double mean = sum / static_cast<double>(lo);
          return std::pair{10.0 * std::log10(mean), top / mean};
        };
        for (double lo = 250.0; lo < 8000.0; lo *= 2) {
          const auto [level, peak] = band(lo);
          const double slope = band(2 * lo).first - level;
          EXPECT_GT(slope, -4.5) << lo << " Hz";
          EXPECT_LT(slope, -1.5) << lo << " Hz";
          EXPECT_LT(peak, 20.0) << lo << " Hz";
        }
        break;
      }
      case Check::sequence: {
        // A single note; the steps are heard as several pitches a whole
        // number of semitones from the key, the key among them.
        ModularInstrument single = ModularInstrument::build(compiled(patch), kRate, 16);
        single.note(60, 0.0f, 0.8f);
        const std::vector<float> line = render(single, 96000);
        std::set<long> steps;
        for (std::size_t at = 0; at + 2048 <= line.size(); at += 2048) {
          const std::span<const float> window = std::span(line).subspan(at, 2048);
          if (rms(window) < 1e-3) continue;
          steps.insert(std::lround(cents(dominant_hz(window), key_hz(60)) / 100.0));
        }
        EXPECT_GE(steps.size(), 3u);
        EXPECT_TRUE(steps.contains(0));
        break;
      }
      case Check::pulse: {
        ModularInstrument single = ModularInstrument::build(compiled(patch), kRate, 16);
        single.note(60, 0.0f, 0.8f);
        const std::vector<float> line = render(single, 48000);
        const std::span<const float> pulse = std::span(line).first(8192);
        EXPECT_NEAR(cents(centred_pitch(power_spectrum(pulse, 8192), 8192, key_hz(60)), key_hz(60)), 0.0, 5.0);
        EXPECT_LT(rms(std::span(line).subspan(36000, 12000)), 0.1 * rms(pulse));
        break;
      }
      default: break;
    }

    instrument.voices().all_notes_off();
    std::size_t blocks = 0;
    std::vector<float> l(kBlock), r(kBlock);
    while (instrument.voices().any_sounding() > 0 && blocks < 48000 * 40 / kBlock) {
      instrument.render(dsp::StereoBlock{l, r});
      ++blocks;
    }
    EXPECT_EQ(instrument.voices().any_sounding(), 0u);
    instrument.render(dsp::StereoBlock{l, r});
    EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](float x) { return x == 0.0f; }));
  }
}

// One test per factory patch and lane, so that a parallel run spreads them
// (a sanitizer build renders each for minutes).
class FactoryPatch : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FactoryPatch, PlaysAHeldChordAndReleasesToSilence) {
  play_every_factory_patch([](Patch p) { return p; }, {GetParam()});
}

TEST_P(FactoryPatch, PlaysWithItsNativeBinary64Kernels) { play_every_factory_patch(binary64_native, {GetParam()}); }

INSTANTIATE_TEST_SUITE_P(ModularInstrumentFactory, FactoryPatch,
                         ::testing::Range<std::size_t>(0, presets::kFactoryPatches));

// The binary64 lane of a patch whose nodes keep their binary32 kernels
// differs from the binary32 lane only by roundings: the signals between
// nodes, the wide value nodes (unit delay, switch, sample-and-hold bank),
// the binary64 pitch delivery with its glide, the binary64 input sums.
TEST(ModularInstrumentFactory, Binary32AndBinary64LanesOfOnePatchAgree) {
  const std::vector<FactoryCase> cases = factory_cases();
  for (const std::size_t index : {0u, 1u, 13u, 19u, 22u, 24u}) {
    SCOPED_TRACE("factory patch " + std::to_string(index));
    const Patch patch = cases[index].build();
    std::vector<float> lanes[2];
    for (int wide = 0; wide < 2; ++wide) {
      ModularInstrument instrument = instrument_of(wide ? binary64_graph(patch) : patch);
      for (std::uint8_t key : kChord) instrument.note(key, 0.0f, 0.8f);
      lanes[wide] = render(instrument, 24064);
    }
    double difference = 0;
    for (std::size_t i = 0; i < lanes[0].size(); ++i) {
      const double d = static_cast<double>(lanes[0][i]) - lanes[1][i];
      difference += d * d;
    }
    difference = std::sqrt(difference / static_cast<double>(lanes[0].size()));
    const double level = rms(lanes[0]);
    EXPECT_GT(level, 1e-3);
    // The binary64 pitch differs from the binary32 one in its last bits, so
    // the phases drift apart slowly: under 0.1 % of the level after 0.5 s.
    EXPECT_LT(difference, 1e-3 * level);
  }
}

// The sync lead and the phase-shared wave blend with timing storage: the
// lead in the binary32 timed loop and in binary64 epochs with the history
// ring, the blend (whose late outputs meet nothing earlier) without one.
class TimedPrograms : public ::testing::TestWithParam<bool> {};

TEST_P(TimedPrograms, PlayInTheirLane) {
  const bool wide = GetParam();
  SCOPED_TRACE(wide ? "binary64" : "binary32");
  const auto form = [wide](Patch p) { return wide ? binary64_native(timed(std::move(p))) : timed(std::move(p)); };
  for (const std::size_t index : {23u, 24u}) {
    const Program program = compiled(form(factory_cases()[index].build()));
    ASSERT_TRUE(program.record().transport.has_value());
    // The blend's late outputs meet nothing earlier: timing without lines.
    const bool lines = index == 23;
    EXPECT_EQ(program.record().transport->delay_lines, lines ? 1u : 0u);
    const auto plan = VoiceStoragePlan::make(program, kRate);
    EXPECT_EQ(plan->signal_mode,
              !wide ? SignalMode::binary32 : (lines ? SignalMode::binary64_with_timing : SignalMode::binary64));
    EXPECT_EQ(plan->timing32_present, !wide && lines);
  }
  play_every_factory_patch(form, {23, 24});
}

INSTANTIATE_TEST_SUITE_P(ModularInstrumentFactory, TimedPrograms, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Binary64" : "Binary32";
                         });

// A binary64 voice with a history ring: the ring position advances once
// per epoch and wraps with the ring; restart clears the carrier.
TEST(WideVoice, TheHistoryRingWrapsAndRestartClearsTheCarrier) {
  Patch patch = binary64_native(timed(presets::fractional_sync_lead()));
  patch.quality = RenderQuality::x1;  // one epoch per frame
  const Program program = compiled(patch);
  const ModularInstrument instrument = ModularInstrument::build(program, kRate, 1);
  const VoiceStoragePlan plan = *VoiceStoragePlan::make(program, kRate);
  ModularVoice voice = ModularVoice::make(program, kRate, 0, instrument.resolved_parameters(), plan);
  ASSERT_NE(voice.wide_graph(), nullptr);
  const WideTransport& carrier = *voice.wide_graph();
  ASSERT_TRUE(carrier.has_history);
  const std::uint64_t ring = carrier.history_mask + 1;
  EXPECT_EQ(ring, program.record().transport->ring_length);
  voice.start_note(60, 0.0f, 0.8f, VoiceNote{});
  std::vector<float> left(1), right(1);
  for (std::uint64_t epoch = 1; epoch <= 3 * ring; ++epoch) {
    voice.render(left, right);
    EXPECT_EQ(carrier.history_pos, epoch % ring);
  }
  EXPECT_TRUE(std::any_of(carrier.history.begin(), carrier.history.end(), [](double x) { return x != 0.0; }));
  voice.restart_nodes();
  EXPECT_EQ(carrier.history_pos, 0u);
  EXPECT_TRUE(std::all_of(carrier.history.begin(), carrier.history.end(), [](double x) { return x == 0.0; }));
  EXPECT_TRUE(std::all_of(carrier.signals.begin(), carrier.signals.end(), [](double x) { return x == 0.0; }));
  EXPECT_EQ(carrier.pitch_delivery.frequency, 440.0);
}

// A unit delay renders in epoch k + 1 the value its input had in epoch k,
// the input's sum (two cables of 1000000 each) held to 1000000; in the
// first epoch, and again after a restart, it renders 0.
TEST(WideVoice, AUnitDelayRendersItsClampedInputOneEpochLate) {
  Patch patch = presets::modular_warm_poly();
  patch.quality = RenderQuality::x1;
  patch.nodes.push_back(presets::node(40, NodeKind::plain(NodeKindCode::constant)));
  patch.nodes.push_back(presets::node(41, NodeKind::plain(NodeKindCode::constant)));
  patch.nodes.push_back(presets::node(42, NodeKind::plain(NodeKindCode::unit_delay)));
  patch.cables.push_back(presets::cable(40, 0, 42, 0, 0.0f, 1000000.0f));
  patch.cables.push_back(presets::cable(41, 0, 42, 0, 0.0f, 1000000.0f));
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "binary64" : "binary32");
    const Program program = compiled(wide ? binary64_native(patch) : patch);
    const ModularInstrument instrument = ModularInstrument::build(program, kRate, 1);
    const VoiceStoragePlan plan = *VoiceStoragePlan::make(program, kRate);
    ModularVoice voice = ModularVoice::make(program, kRate, 0, instrument.resolved_parameters(), plan);
    const ExecutableNode& delay = program.record().nodes.nodes.back();
    ASSERT_EQ(delay.kind.code, NodeKindCode::unit_delay);
    const auto output = [&] {
      return wide ? voice.wide_graph()->signals[delay.first_output]
                  : static_cast<double>(voice.signals()[delay.first_output]);
    };
    std::vector<float> left(1), right(1);
    for (int round = 0; round < 2; ++round) {
      voice.start_note(60, 0.0f, 0.8f, VoiceNote{});
      voice.render(left, right);
      EXPECT_EQ(output(), 0.0);
      voice.render(left, right);
      EXPECT_EQ(output(), 1000000.0);
      voice.restart_nodes();
    }
  }
}

// ---- the instrument's note and render rules --------------------------------

TEST(ModularInstrument, APlainWavetableAndAMomentLawOneArePlayable) {
  Patch patch = presets::modular_spectrum_pad();
  EXPECT_EQ(ModularInstrument::unplayable(compiled(patch), kRate), std::nullopt);
  patch.schema_version = std::max<std::uint32_t>(patch.schema_version, 33);  // the first to know the law
  for (NodeSpec& n : patch.nodes) {
    if (n.kind.code == NodeKindCode::wavetable) n.phase_source_law = PhaseSourceLaw::moment20;
  }
  auto moment = compile::compile_patch(patch, nullptr);
  ASSERT_TRUE(moment.has_value()) << message(moment.error());
  // The moment law renders on the checked staged path.
  EXPECT_EQ(ModularInstrument::unplayable(*moment, kRate), std::nullopt);
}

TEST(ModularInstrument, VelocityBytesDecideNoteOnAndOff) {
  ModularInstrument instrument = instrument_of(presets::modular_warm_poly());
  instrument.note(60, 0.0f, 0.003f);  // 0.381 rounds to 0: a note-off
  EXPECT_EQ(instrument.voices().any_sounding(), 0u);
  instrument.note(60, 0.0f, std::nanf(""));
  instrument.note(61, 0.0f, INFINITY);
  EXPECT_EQ(instrument.voices().any_sounding(), 0u);
  instrument.note(60, 0.0f, 0.004f);  // byte 1: the voice gets 0.004 itself
  ASSERT_EQ(instrument.voices().any_sounding(), 1u);
  const auto* pool = instrument.voices().pool();
  ASSERT_NE(pool, nullptr);
  EXPECT_FLOAT_EQ(pool->voice(0).velocity(), 0.004f);
  instrument.note(62, 0.0f, 1.7f);  // a note-on, clamped by the voice
  EXPECT_FLOAT_EQ(pool->voice(1).velocity(), 1.0f);
  instrument.note(200, 0.0f, 0.5f);  // plays key 127
  EXPECT_EQ(pool->key(2), 127);
  EXPECT_FLOAT_EQ(pool->voice(2).pitch(), 127.0f);
  instrument.note(60, 0.0f, 0.0f);
  EXPECT_FALSE(pool->voice(0).gate());
}

TEST(ModularInstrument, RendersTheShorterSliceAndAdvancesByIt) {
  ModularInstrument instrument = instrument_of(presets::modular_warm_poly());
  instrument.note(60, 0.0f, 1.0f);
  std::vector<float> left(256, 5.0f), right(200, 5.0f);
  instrument.render(left, right);
  EXPECT_EQ(instrument.transport().frames, 200u);
  EXPECT_TRUE(std::all_of(left.begin() + 200, left.end(), [](float x) { return x == 5.0f; }));
  EXPECT_NE(left[100], 5.0f);
}

TEST(ModularInstrument, BlockSplitsGiveTheSameBits) {
  ModularInstrument whole = instrument_of(presets::modular_warm_poly());
  ModularInstrument split = instrument_of(presets::modular_warm_poly());
  whole.note(57, 12.0f, 0.7f);
  split.note(57, 12.0f, 0.7f);
  std::vector<float> a(1000), b(1000), c(1000), d(1000);
  whole.render(dsp::StereoBlock{a, b});
  for (std::size_t at = 0; at < 1000; at += 37) {
    const std::size_t n = std::min<std::size_t>(37, 1000 - at);
    split.render(dsp::StereoBlock{std::span(c).subspan(at, n), std::span(d).subspan(at, n)});
  }
  EXPECT_EQ(a, c);
  EXPECT_EQ(b, d);
}

TEST(ModularInstrument, AMovedInstrumentPlaysOnAndKeepsItsProgram) {
  ModularInstrument still = instrument_of(presets::sequential_pitch_routing());
  auto moved = std::make_unique<ModularInstrument>(instrument_of(presets::sequential_pitch_routing()));
  still.note(60, 0.0f, 0.8f);
  moved->note(60, 0.0f, 0.8f);
  EXPECT_EQ(render(still, 1000), render(*moved, 1000));
  ModularInstrument again = std::move(*moved);
  moved.reset();
  EXPECT_EQ(render(still, 5000), render(again, 5000));
  EXPECT_GE(again.program().strong_count(), 2u);  // the instrument's and each voice's
}

TEST(ModularInstrument, StopFadesWithinThreeMillisecondsAndResetSilencesAtOnce) {
  ModularInstrument instrument = instrument_of(presets::modular_warm_poly());
  instrument.note(60, 0.0f, 1.0f);
  instrument.note(64, 0.0f, 1.0f);
  render(instrument, 4800);
  instrument.voices().stop_all();
  // 60 dB in 3 ms: about 144 frames at 48 kHz.
  render(instrument, 150);
  EXPECT_EQ(instrument.voices().any_sounding(), 0u);

  instrument.note(60, 0.0f, 1.0f);
  render(instrument, 480);
  instrument.reset();
  EXPECT_EQ(instrument.voices().any_sounding(), 0u);
  const std::vector<float> after = render(instrument, 256);
  EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float x) { return x == 0.0f; }));
}

TEST(ModularInstrument, NoteRenderAndPedalAllocateNothing) {
  Patch mono = presets::modular_warm_poly();
  mono.play_mode.monophonic = MonoConfig{};
  for (const Patch& patch :
       {presets::modular_warm_poly(), presets::sequential_pitch_routing(), mono, presets::modular_stereo_grain_cloud(),
        presets::modular_stereo_sample_loop(), presets::modular_additive_glass(), presets::modular_spectrum_pad(),
        // binary64 epochs (wide value nodes, the glide in the carrier, native
        // kernels), the binary32 timed loop and epochs with a history ring
        binary64_native(presets::modular_warm_poly()), binary64_native(presets::sequential_pitch_routing()),
        binary64_native(presets::clocked_control_bank()), binary64_native(presets::modular_driven_ladder()),
        binary64_native(mono), timed(presets::fractional_sync_lead()),
        binary64_native(timed(presets::fractional_sync_lead()))}) {
    ModularInstrument instrument = instrument_of(patch);
    std::vector<float> left(kBlock), right(kBlock);
    base::testing::AllocationScope scope;
    for (std::uint8_t key = 40; key < 60; ++key) instrument.note(key, 3.0f, 0.9f);  // steals past 16
    for (int block = 0; block < 40; ++block) instrument.render(dsp::StereoBlock{left, right});
    instrument.voices().set_sustain(true);
    for (std::uint8_t key = 40; key < 50; ++key) instrument.note(key, 0.0f, 0.0f);
    instrument.voices().set_sustain(false);
    instrument.voices().note_off(55);
    instrument.voices().all_notes_off();
    for (int block = 0; block < 10; ++block) instrument.render(dsp::StereoBlock{left, right});
    instrument.voices().stop_all();
    instrument.render(dsp::StereoBlock{left, right});
    instrument.reset();
    EXPECT_EQ(scope.allocations(), 0u) << patch.name;
    EXPECT_EQ(scope.frees(), 0u) << patch.name;
  }
}

// ---- the monophonic held-note voice -------------------------------------------

struct Mono {
  ModularInstrument instrument;
  explicit Mono(MonoConfig config) : instrument(build(config)) {}
  static ModularInstrument build(MonoConfig config) {
    Patch patch = presets::modular_warm_poly();
    patch.play_mode.monophonic = config;
    return instrument_of(patch);
  }
  const MonoVoiceState& state() const { return *instrument.voices().mono(); }
  const ModularVoice& voice() const { return state().voice(); }
  void press(std::uint8_t key, float velocity = 0.8f) { instrument.note(key, 0.0f, velocity); }
  void lift(std::uint8_t key) { instrument.note(key, 0.0f, 0.0f); }
  void run() { render(instrument, 512); }
};

MonoConfig mono_config(NotePriority priority, LegatoVelocity velocity = LegatoVelocity::keep_initial) {
  return MonoConfig{priority, true, velocity, GlideApplication::overlap_only, Glide::off()};
}

TEST(MonoVoice, LastNoteLegatoReturnsToTheHeldNoteAndReleasesAfterTheLast) {
  Mono m(mono_config(NotePriority::last));
  m.press(60);
  m.run();
  const std::uint64_t serial = m.voice().note_serial();
  m.press(64);
  EXPECT_FLOAT_EQ(m.voice().pitch(), 64.0f);
  EXPECT_NE(m.voice().envelope().stage(), AdsrStage::Attack);  // legato: the envelope runs on
  EXPECT_EQ(m.voice().note_serial(), serial + 1);
  m.run();
  m.lift(64);
  EXPECT_FLOAT_EQ(m.voice().pitch(), 60.0f);
  EXPECT_TRUE(m.voice().gate());
  m.lift(60);
  EXPECT_FALSE(m.voice().gate());
  EXPECT_EQ(m.voice().envelope().stage(), AdsrStage::Release);
}

TEST(MonoVoice, HighestKeyPriorityKeepsTheHigherNote) {
  Mono m(mono_config(NotePriority::highest_key));
  m.press(60);
  m.press(55);
  EXPECT_FLOAT_EQ(m.voice().pitch(), 60.0f);
  m.press(67);
  EXPECT_FLOAT_EQ(m.voice().pitch(), 67.0f);
  m.lift(67);
  EXPECT_FLOAT_EQ(m.voice().pitch(), 60.0f);
}

TEST(MonoVoice, LowestKeyPriorityKeepsTheLowerNote) {
  Mono m(mono_config(NotePriority::lowest_key));
  m.press(60);
  m.press(67);
  EXPECT_FLOAT_EQ(m.voice().pitch(), 60.0f);
  m.press(55);
  EXPECT_FLOAT_EQ(m.voice().pitch(), 55.0f);
}

TEST(MonoVoice, ThePedalKeepsAReleasedNoteUntilItGoesUp) {
  Mono m(mono_config(NotePriority::last));
  m.instrument.voices().set_sustain(true);
  m.press(60);
  m.lift(60);
  EXPECT_TRUE(m.voice().gate());
  EXPECT_FLOAT_EQ(m.voice().pitch(), 60.0f);
  m.instrument.voices().set_sustain(false);
  EXPECT_FALSE(m.voice().gate());

  // Another key still down: lifting the sounding one moves to it at once.
  Mono n(mono_config(NotePriority::last));
  n.instrument.voices().set_sustain(true);
  n.press(60);
  n.press(64);
  n.lift(64);
  EXPECT_FLOAT_EQ(n.voice().pitch(), 60.0f);
}

TEST(MonoVoice, RepressRestartsAndUnheldNoteOffDoesNothing) {
  Mono m(mono_config(NotePriority::last));
  m.press(60);
  m.run();
  const std::uint64_t serial = m.voice().note_serial();
  m.lift(72);  // not held
  EXPECT_EQ(m.voice().note_serial(), serial);
  EXPECT_TRUE(m.voice().gate());
  m.press(60);  // a re-press triggers the current note again
  EXPECT_EQ(m.voice().note_serial(), serial + 1);
}

TEST(MonoVoice, LegatoVelocityKeepsOrFollows) {
  Mono keep(mono_config(NotePriority::last, LegatoVelocity::keep_initial));
  keep.press(60, 0.5f);
  keep.press(64, 0.9f);
  EXPECT_FLOAT_EQ(keep.voice().velocity(), 0.5f);
  Mono follow(mono_config(NotePriority::last, LegatoVelocity::follow_note));
  follow.press(60, 0.5f);
  follow.press(64, 0.9f);
  EXPECT_FLOAT_EQ(follow.voice().velocity(), 0.9f);
}

TEST(MonoVoice, PlaysTheHeldNotesPitch) {
  Mono m(mono_config(NotePriority::last));
  m.press(57);
  const std::vector<float> line = render(m.instrument, 65536);
  const std::vector<double> power = power_spectrum(line, 65536);
  EXPECT_NEAR(cents(centred_pitch(power, 65536, 220.0), 220.0), 0.0, 5.0);
}

}  // namespace
}  // namespace qz::synth

// ---- checkpoints ------------------------------------------------------------

namespace qz::synth {
namespace {

TEST(ModularVoicesCheckpoint, ARestoredColdFrameRendersTheSameBitsAgain) {
  Patch mono = presets::modular_warm_poly();
  mono.play_mode.monophonic = MonoConfig{};
  for (const Patch& patch :
       {presets::sequential_pitch_routing(), mono, binary64_native(presets::sequential_pitch_routing()),
        binary64_native(mono), timed(presets::fractional_sync_lead()),
        binary64_native(timed(presets::fractional_sync_lead()))}) {
    const Program program = compiled(patch);
    ModularInstrument owner = ModularInstrument::build(program, kRate, 8);
    ModularInstrument twin = ModularInstrument::build(program, kRate, 8);
    ASSERT_TRUE(ModularVoices::same_topology(owner.voices(), twin.voices()));
    owner.note(60, 0.0f, 0.9f);
    owner.note(67, 0.0f, 0.6f);
    render(owner, 3000);
    ModularVoices::copy_checkpoint(twin.voices(), owner.voices());

    std::array<bool, kMaxPoolVoices> sounding{};
    std::vector<float> first(700), first_r(700), again(700), again_r(700);
    base::testing::AllocationScope scope;
    ModularVoices::save_cold_frame(owner.voices(), twin.voices(), sounding, true);
    owner.render(dsp::StereoBlock{first, first_r});
    ModularVoices::restore_cold_frame(owner.voices(), twin.voices(), sounding, true);
    owner.render(dsp::StereoBlock{again, again_r});
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(first, again) << patch.name;
    EXPECT_EQ(first_r, again_r) << patch.name;
    EXPECT_TRUE(sounding[0]);
  }
}

TEST(ModularVoicesCheckpoint, EnginesOfOtherProgramsOrFormsAreNoTwins) {
  ModularInstrument a = instrument_of(presets::modular_warm_poly(), 4);
  ModularInstrument b = instrument_of(presets::modular_warm_poly(), 4);  // compiled again: other storage
  ModularInstrument c = ModularInstrument::build(a.program(), kRate, 5);
  ModularInstrument d = ModularInstrument::build(a.program(), 44100.0f, 4);
  EXPECT_FALSE(ModularVoices::same_topology(a.voices(), b.voices()));
  EXPECT_FALSE(ModularVoices::same_topology(a.voices(), c.voices()));
  EXPECT_FALSE(ModularVoices::same_topology(a.voices(), d.voices()));
  EXPECT_TRUE(ModularVoices::same_topology(a.voices(), ModularInstrument::build(a.program(), kRate, 4).voices()));
  EXPECT_FALSE(state_copy::copy_voice_state(b.voices().pool()->voice(0), a.voices().pool()->voice(0)));
}

}  // namespace
}  // namespace qz::synth

// ---- the voice half of the resources plan --------------------------------------

namespace qz::synth {
namespace {

TEST(VoiceBankPlan, VoicesAndRatesFollowThePolyphonyAndTheQuality) {
  const Program bell = compiled(presets::modular_phase_bell());  // x4
  for (const auto& [polyphony, voices] : {std::pair<std::uint64_t, std::uint64_t>{0, 1}, {16, 16}, {200, 64}}) {
    auto plan = VoiceBankPlan::make(bell, 48000.0f, polyphony);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->voices, voices);
  }
  EXPECT_FLOAT_EQ(VoiceBankPlan::make(bell, 44100.0f, 16)->internal_rate, 176400.0f);
  EXPECT_FLOAT_EQ(VoiceBankPlan::make(bell, std::nanf(""), 16)->internal_rate, 192000.0f);
  Patch mono = presets::modular_warm_poly();
  mono.play_mode.monophonic = MonoConfig{};
  auto mono_plan = VoiceBankPlan::make(compiled(mono), 48000.0f, 16);
  EXPECT_TRUE(mono_plan->monophonic);
  EXPECT_EQ(mono_plan->voices, 1u);
  // Twice the voice storage per voice (each row and its twin) and more.
  auto plan = VoiceBankPlan::make(bell, 48000.0f, 4);
  EXPECT_GT(plan->total.bytes, 8 * plan->voice.total.bytes);
}

TEST(VoiceBankPlan, MoreThan128NodesNeverReachAnInstrument) {
  Patch patch = presets::modular_warm_poly();
  for (NodeId id = 100; patch.nodes.size() <= kMaxVoiceNodes; ++id) {
    patch.nodes.push_back(presets::node(id, NodeKind::plain(NodeKindCode::constant)));
  }
  auto program = compile::compile_patch(patch, nullptr);
  ASSERT_FALSE(program.has_value());
  EXPECT_EQ(message(program.error()), "invalid modular patch: expected 1..=128 nodes and at most 512 cables");
}

}  // namespace
}  // namespace qz::synth

namespace qz::synth {
namespace {

TEST(ModularInstrument, AContourEnvelopeShapesTheWarmPoly) {
  Patch patch = presets::modular_warm_poly();
  presets::node_with_id(patch, 5) = presets::node(5, NodeKind::plain(NodeKindCode::contour_envelope),
                                                  {{"attack", 2.0f}, {"decay", 80.0f}, {"sustain", 0.0f}});
  ModularInstrument with_contour = instrument_of(patch);
  ModularInstrument plain = instrument_of(presets::modular_warm_poly());
  with_contour.note(60, 0.0f, 0.9f);
  plain.note(60, 0.0f, 0.9f);
  bool finite = false;
  const std::vector<float> shaped = render(with_contour, 24000, &finite);
  EXPECT_TRUE(finite);
  EXPECT_GT(rms(shaped), 1e-4);
  EXPECT_NE(shaped, render(plain, 24000));
}

// An LFO of the accurate phase law plays in a voice (it once stopped the
// program when the voice was built): into the warm poly's mixer it moves
// the sound, close to the binary32 LFO's, and renders without allocating.
TEST(ModularInstrument, AnAccurateLfoPlaysBesideTheBinary32One) {
  const auto with_lfo = [](PhaseLaw law) {
    Patch patch = presets::modular_warm_poly();
    patch.schema_version = std::max<std::uint32_t>(patch.schema_version, 35);
    NodeSpec lfo = presets::node(7, NodeKind::lfo(LfoShape::sine), {{"rate", 6.0f}, {"level", 0.3f}});
    lfo.lfo_phase_law = law;
    patch.nodes.push_back(lfo);
    patch.cables.push_back(presets::cable(7, 0, 3, 3));
    return instrument_of(patch);
  };
  ModularInstrument accurate = with_lfo(PhaseLaw::accurate);
  ModularInstrument narrow = with_lfo(PhaseLaw::legacy_f32);
  ModularInstrument plain = instrument_of(presets::modular_warm_poly());
  for (ModularInstrument* i : {&accurate, &narrow, &plain}) i->note(60, 0.0f, 0.9f);
  const std::vector<float> ours = render(accurate, 24000);
  const std::vector<float> theirs = render(narrow, 24000);
  EXPECT_NE(ours, render(plain, 24000));
  double difference = 0;
  for (std::size_t n = 0; n < ours.size(); ++n)
    difference = std::max(difference, std::abs(double{ours[n]} - theirs[n]));
  EXPECT_LT(difference, 1e-4);
  std::vector<float> left(256), right(256);
  base::testing::AllocationScope scope;
  for (int b = 0; b < 20; ++b) accurate.render(dsp::StereoBlock{left, right});
  EXPECT_EQ(scope.allocations(), 0u);
}

// A unison node that restarts its phases on each note (the factory unison
// does) begins a voice's second note almost as a fresh voice's first note;
// with the restart switched off the second note starts wherever the phases
// were.
TEST(ModularInstrument, AUnisonRestartsItsPhasesOnANewNote) {
  const auto second_note_error = [](float retrigger) {
    Patch patch = presets::modular_independent_unison();
    presets::set_values(presets::node_with_id(patch, 1), {{"retrigger", retrigger}});
    ModularInstrument fresh = instrument_of(patch, 1);
    ModularInstrument reused = instrument_of(patch, 1);
    reused.note(60, 0.0f, 0.8f);
    render(reused, 4001);
    reused.voices().note_off(60);
    render(reused, 96000);
    fresh.note(60, 0.0f, 0.8f);
    reused.note(60, 0.0f, 0.8f);
    const std::vector<float> a = render(fresh, 512);
    const std::vector<float> b = render(reused, 512);
    double error = 0;
    for (std::size_t n = 0; n < a.size(); ++n) error = std::max(error, std::abs(double{a[n]} - b[n]));
    return error;
  };
  // What remains is the filter's and envelope's residue of the first note.
  EXPECT_LT(second_note_error(1.0f), 0.01);
  EXPECT_GT(second_note_error(0.0f), 0.05);
}

// A comb resonator struck by a short envelope bump, its frequency input the
// note's: the ringing sits on each key, and playing, releasing, stealing,
// stopping and copying a checkpoint allocate nothing.
Patch comb_patch(CombMode mode, float retrigger = 1.0f) {
  Patch p = presets::modular_warm_poly();
  p.name = "Comb test";
  p.macros.clear();
  const float setting = mode == CombMode::feedback ? 0.999f : 2000.0f;
  p.nodes = {
      presets::node(1, NodeKind::plain(NodeKindCode::envelope), {{"attack", 1.0f}, {"decay", 4.0f}, {"sustain", 0.0f}}),
      presets::node(2, NodeKind::comb_resonator(40, mode),
                    {{mode == CombMode::feedback ? "feedback" : "resonance_decay", setting},
                     {"damping", 0.3f},
                     {"retrigger", retrigger}}),
      presets::node(3, NodeKind::plain(NodeKindCode::output))};
  p.cables = {presets::cable(1, 0, 2, 0), presets::cable(2, 0, 3, 0)};
  p.output = 3;
  return p;
}

TEST(ModularInstrument, ACombResonatorRingsAtTheKeysPitch) {
  for (const CombMode mode : {CombMode::feedback, CombMode::decay_positive, CombMode::decay_negative}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const Program program = compiled(comb_patch(mode));
    EXPECT_EQ(ModularInstrument::unplayable(program, kRate), std::nullopt);
    ModularInstrument instrument = ModularInstrument::build(program, kRate, 16);
    for (std::uint8_t key : kChord) instrument.note(key, 0.0f, 0.8f);
    bool finite = false;
    const std::vector<float> held = render(instrument, 72000, &finite);
    EXPECT_TRUE(finite);
    constexpr std::size_t kWindow = 65536;
    const std::vector<double> power = power_spectrum(held, kWindow);
    for (std::uint8_t key : kChord) {
      EXPECT_NEAR(cents(centred_pitch(power, kWindow, key_hz(key)), key_hz(key)), 0.0, 0.5) << "key " << int(key);
    }

    ModularInstrument twin = ModularInstrument::build(program, kRate, 16);
    std::vector<float> left(kBlock), right(kBlock);
    base::testing::AllocationScope scope;
    for (std::uint8_t key = 40; key < 60; ++key) instrument.note(key, 0.0f, 0.9f);  // steals past 16
    for (int block = 0; block < 20; ++block) instrument.render(dsp::StereoBlock{left, right});
    ModularVoices::copy_checkpoint(twin.voices(), instrument.voices());
    instrument.voices().all_notes_off();
    for (int block = 0; block < 10; ++block) instrument.render(dsp::StereoBlock{left, right});
    instrument.voices().stop_all();
    instrument.render(dsp::StereoBlock{left, right});
    instrument.reset();
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
  }
}

// A key struck again while it rings: with "Clear resonance on note" the
// comb starts from an empty history, so its resonant output is silent until
// the loop has gone round once; without it the old ringing goes on.
TEST(ModularInstrument, ACombClearsItsResonanceOnANewNoteOnlyWhenAsked) {
  for (const float retrigger : {1.0f, 0.0f}) {
    SCOPED_TRACE(retrigger);
    ModularInstrument instrument = instrument_of(comb_patch(CombMode::feedback, retrigger));
    instrument.note(60, 0.0f, 0.8f);
    render(instrument, 4800);
    instrument.note(60, 0.0f, 0.8f);
    ASSERT_EQ(instrument.voices().any_sounding(), 1u);
    // Key 60 loops in about 183 frames.
    const std::vector<float> after = render(instrument, 128);
    const double level = rms(after);
    if (retrigger > 0) {
      EXPECT_EQ(level, 0.0);
    } else {
      EXPECT_GT(level, 1e-3);
    }
  }
}

}  // namespace
}  // namespace qz::synth
