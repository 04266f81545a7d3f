// Every kind in a graph of its own at the common rates: an impulse and a
// sine come out finite, the graph's latency is the plan's and the impulse
// peaks no earlier, the audio thread neither allocates nor frees, and
// blocks give the bits of the frame path.
#include "fx-core/graph/runtime/kinds/kind.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "fx-core/graph/latency/plan.hpp"
#include "fx-core/graph/runtime/runtime.hpp"

namespace qz::fx {
namespace {

using base::testing::AllocationScope;

// Echo and phaser carry a configuration value besides their code, so they have factories of their
// own; the other codes are built plain.
EffectKind kind_of(EffectKindCode code) {
  if (code == EffectKindCode::echo) return EffectKind::echo(250.0f);
  if (code == EffectKindCode::phaser) return EffectKind::phaser(6);
  return EffectKind::plain(code);
}

// input -> kind -> output; the input kind alone is its own graph.
EffectDocument graph_of(EffectKindCode code) {
  const EffectNodeSpec input{0, EffectKind::plain(EffectKindCode::input), {}, {}};
  if (code == EffectKindCode::input) return {18, {input}, 0};
  // The kind under test is the second node and the graph's output. RowsHandTheProcessorItsValues
  // relies on that position when it writes to nodes[1] and reads layouts[1].
  return {18, {input, EffectNodeSpec{1, kind_of(code), {}, {{0, 1.0}}}}, 1};
}

// Both channels must have the same length, as the tests take the frame count from the left one.
struct Signal {
  std::string name;
  std::vector<float> left;
  std::vector<float> right;
};

// The order of the result matters: the second test picks the sine as element 1.
std::vector<Signal> signals(float rate) {
  // Must stay above the largest planned latency, or the impulse could not come out within the
  // signal and the peak check would fail.
  constexpr std::size_t kFrames = 8192;
  Signal impulse{"impulse", std::vector<float>(kFrames, 0.0f), std::vector<float>(kFrames, 0.0f)};
  // With the impulse at frame 0, the index of the output's peak is directly its delay in frames.
  impulse.left[0] = impulse.right[0] = 1.0f;
  Signal sine{"sine", std::vector<float>(kFrames), std::vector<float>(kFrames)};
  for (std::size_t i = 0; i < kFrames; ++i) {
    const double t = 2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate;
    sine.left[i] = static_cast<float>(0.5 * std::sin(t));
    // The right channel leads by 0.5 radians, about 8.7 frames at 48000 Hz, so the channels differ
    // and a swap between them can show.
    sine.right[i] = static_cast<float>(0.5 * std::sin(t + 0.5));
  }
  return {impulse, sine};
}

// A failed compilation is recorded as a test failure and yields null, so callers must check the
// pointer before use.
std::unique_ptr<EffectRuntime> runtime_of(const EffectDocument& d, float rate, std::uint64_t* planned = nullptr) {
  auto compiled = compile::compile_graph(d, rate);
  EXPECT_TRUE(compiled.has_value()) << (compiled ? "" : message(compiled.error()));
  if (!compiled) return nullptr;
  // The latency has to be read before the compiled graph is moved into the runtime below.
  if (planned != nullptr) *planned = compiled->latency.total;
  return std::make_unique<EffectRuntime>(std::move(*compiled));
}

// Each combination of rate, kind and signal runs through two runtimes of the same document, one
// fed blocks and the other single frames, and their outputs are compared bit by bit.
TEST(EveryKind, RunsInAGraphAtEachRate) {
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    for (std::size_t code = 0; code < kEffectKinds; ++code) {
      const auto kind = static_cast<EffectKindCode>(code);
      const std::string label = std::string(EffectKind::name(kind)) + " at " + std::to_string(rate);
      // A code in the enumeration without a row in the kind table stops the test here.
      ASSERT_NE(descriptor_for(kind), nullptr) << label;
      const EffectDocument d = graph_of(kind);
      for (const Signal& s : signals(rate)) {
        std::uint64_t planned = 0;
        // New runtimes for each signal keep the tail of the impulse out of the sine's run.
        auto blocks = runtime_of(d, rate, &planned);
        auto frames = runtime_of(d, rate);
        ASSERT_NE(blocks, nullptr) << label;
        ASSERT_NE(frames, nullptr) << label;
        // For code 0 the graph is the input node alone, and its latency is taken as zero without
        // asking own_latency.
        const std::uint64_t own = code == 0 ? 0 : own_latency(kind_of(kind));
        EXPECT_EQ(planned, own) << label;
        EXPECT_EQ(blocks->latency(), planned) << label;

        const std::size_t n = s.left.size();
        // The output buffers are allocated before the counting scope opens, so the scope sees the
        // processing calls alone.
        std::vector<float> bl(n), br(n), fl(n), fr(n);
        AllocationScope scope;
        // Uneven blocks, one longer than the runtime's own block.
        for (std::size_t at = 0, k = 0; at < n; ++k) {
          // Lengths alternate between 97 and 700 and the last is cut to fit: ten pairs cover 7970
          // frames, then 97 and a final 125 make up the 8192.
          const std::size_t len = std::min<std::size_t>(n - at, k % 2 == 0 ? 97 : 700);
          blocks->process({std::span(s.left).subspan(at, len), std::span(s.right).subspan(at, len)},
                          {std::span(bl).subspan(at, len), std::span(br).subspan(at, len)});
          at += len;
        }
        for (std::size_t i = 0; i < n; ++i) {
          const Stereo<float> y = frames->process_frame(s.left[i], s.right[i]);
          fl[i] = y.left;
          fr[i] = y.right;
        }
        EXPECT_EQ(scope.allocations(), 0u) << label << " " << s.name;
        EXPECT_EQ(scope.frees(), 0u) << label << " " << s.name;

        for (std::size_t i = 0; i < n; ++i) {
          ASSERT_TRUE(std::isfinite(bl[i]) && std::isfinite(br[i])) << label << " " << s.name << " frame " << i;
          // Comparing bit patterns is stricter than comparing floats, which would let +0.0 pass
          // for -0.0.
          ASSERT_EQ(std::bit_cast<std::uint32_t>(bl[i]), std::bit_cast<std::uint32_t>(fl[i]))
              << label << " " << s.name << " frame " << i;
          ASSERT_EQ(std::bit_cast<std::uint32_t>(br[i]), std::bit_cast<std::uint32_t>(fr[i]))
              << label << " " << s.name << " frame " << i;
        }
        // The impulse comes out strongest no earlier than the planned latency
        // (linear-phase filters ring a little ahead of it).
        if (s.name == "impulse") {
          // The strict comparison keeps the earliest of equal peaks, which is the hardest case for
          // the latency check. Only the left channel is searched; a silent one leaves the peak at
          // index 0.
          std::size_t peak = 0;
          for (std::size_t i = 1; i < n; ++i) {
            if (std::fabs(bl[i]) > std::fabs(bl[peak])) peak = i;
          }
          // A silent response is reported only for kinds with latency; without latency it passes,
          // as peak 0 also satisfies the check that follows.
          if (planned != 0) {
            EXPECT_NE(bl[peak], 0.0f) << label;
          }
          EXPECT_GE(peak, planned) << label;
        }
      }
    }
  }
}

// The rows hand a processor what it expects: the harmonic tremolo its
// division as beats, stereo motion its mode, tempo-locked processors the
// runtime's tempo. The graph gives the bits of the processor run directly.
struct Direct {
  EffectKindCode code;
  // Values set on the node before compilation; the parameters not named here are resolved by the
  // compiler.
  std::map<ParameterName, double> authored;
  // Fills the last two vectors, which the caller must have sized already. The returned frame
  // carries nothing and is discarded.
  std::function<Stereo<float>(const std::vector<double>& values, const std::vector<float>& l,
                              const std::vector<float>& r, std::vector<float>& ol, std::vector<float>& orr)>
      run;
};

// Builds the reference run for a processor type. The extra constructor arguments are captured by
// value because the closure is stored in the case table and runs after this call has returned.
template <class Proc, class... Extra>
auto direct(Extra... extra) {
  return [=](const std::vector<double>& values, const std::vector<float>& l, const std::vector<float>& r,
             std::vector<float>& ol, std::vector<float>& orr) {
    Proc p(48000.0f, values, extra...);
    for (std::size_t i = 0; i < l.size(); ++i) {
      Stereo<float> y;
      // The same choice as in studio_rows::step: the tempo goes in with the frame where the
      // processor accepts it, and is otherwise set just before each frame. The test sets no tempo
      // on the runtime, so 120.0 has to equal the one a new runtime starts with.
      if constexpr (requires { p.process_frame(0.0f, 0.0f, 120.0); }) {
        y = p.process_frame(l[i], r[i], 120.0);
      } else {
        p.set_tempo(120.0);
        y = p.process_frame(l[i], r[i]);
      }
      ol[i] = y.left;
      orr[i] = y.right;
    }
    return Stereo<float>{};
  };
}

TEST(EveryKind, RowsHandTheProcessorItsValues) {
  const std::vector<Direct> cases{
      {EffectKindCode::harmonic_tremolo, {{ParameterName::tremolo_division, 3.0}}, direct<HarmonicTremolo>()},
      {EffectKindCode::auto_pan, {{ParameterName::cycle_beats, 1.0}}, direct<StereoMotion>(StereoMotion::kAutoPan)},
      {EffectKindCode::stereo_tremolo,
       {{ParameterName::cycle_beats, 0.5}},
       direct<StereoMotion>(StereoMotion::kTremolo)},
      {EffectKindCode::stereo_chorus, {}, direct<StereoChorus>()},
      {EffectKindCode::pattern_delay, {}, direct<PatternDelay>()},
  };
  const auto in = signals(48000.0f)[1];
  for (const Direct& c : cases) {
    const std::string label(EffectKind::name(c.code));
    EffectDocument d = graph_of(c.code);
    d.nodes[1].parameters = c.authored;
    auto compiled = compile::compile_graph(d, 48000.0f);
    ASSERT_TRUE(compiled.has_value()) << label;
    std::vector<double> values;
    // The resolved values are read in catalogue order, the order the processor expects, and before
    // the compiled graph is moved into the runtime.
    for (const NodeParameter& p : compiled->layouts[1].parameters) values.push_back(p.value);
    // The compiled value is still the authored index 3, which the row turns into beats on its way
    // to the processor. The direct run bypasses the row, so the same conversion is done by hand at
    // position 4, the row's kDivision.
    if (c.code == EffectKindCode::harmonic_tremolo) values[4] = PatternDelay::kDivisions[3].beats;
    EffectRuntime runtime(std::move(*compiled));
    const std::size_t n = in.left.size();
    std::vector<float> gl(n), gr(n), pl(n), pr(n);
    // The whole signal goes through in a single call, while the direct run steps one frame at a
    // time.
    runtime.process({in.left, in.right}, {gl, gr});
    (void)c.run(values, in.left, in.right, pl, pr);
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(gl[i], pl[i]) << label << " frame " << i;
      ASSERT_EQ(gr[i], pr[i]) << label << " frame " << i;
    }
  }
}

}  // namespace
}  // namespace qz::fx
