// Source transport through the compiler entry, on hand-made patches: late
// sources are reconstructed FM operators (56 frames) and sync oscillators
// with the cubic source filter (1 frame on output 0).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "synth-core/modular/compile/compile.hpp"

namespace qz::synth {
namespace {

constexpr std::string_view kVoice = R"({"envelope":[5,150,0.7,250],"velocity_amount":1,"gain":0.5})";
constexpr std::string_view kFm = R"({"id":2,"kind":{"type":"fm_operator"},"phase_source_law":"reconstructed20"})";
constexpr std::string_view kSync =
    R"({"id":3,"kind":{"type":"sync_oscillator","waveform":"saw"},"sync_filter":"cubic"})";
constexpr std::string_view kOsc = R"({"id":4,"kind":{"type":"oscillator","waveform":"saw"}})";
constexpr std::string_view kMixer = R"({"id":6,"kind":{"type":"mixer"}})";

// The Output is node 9.
std::string patch(std::string_view nodes, std::string_view cables, std::string_view quality = "x1") {
  return R"({"schema_version":46,"name":"t","nodes":[{"id":9,"kind":{"type":"output"}},)" + std::string(nodes) +
         R"(],"cables":[)" + std::string(cables) + R"(],"output":9,"quality":")" + std::string(quality) +
         R"(","voice":)" + std::string(kVoice) + "}";
}

std::string join(std::initializer_list<std::string_view> items) {
  std::string out;
  for (auto item : items) out += (out.empty() ? "" : ",") + std::string(item);
  return out;
}

Program compiled(const std::string& json) {
  auto program = compile::compile_json_without_budget(json);
  EXPECT_TRUE(program) << message(program.error());
  return std::move(program.value());
}

TEST(SourceTransport, APatchWithoutLateSourcesHasNoTimingStorage) {
  const Program p = compiled(patch(kOsc, "[[4,0],[9,0],1,0]"));
  EXPECT_FALSE(p.record().transport.has_value());
}

TEST(SourceTransport, ALateSourceIntoTheOutputSetsTheLatencyOnly) {
  const Program p = compiled(patch(kFm, "[[2,0],[9,0],1,0]"));
  ASSERT_TRUE(p.record().transport);
  const SourceTransport& t = *p.record().transport;
  EXPECT_EQ(t.output_latency, 56u);
  EXPECT_EQ(t.delayed_entries, 0u);
  EXPECT_EQ(t.delay_lines, 0u);
  EXPECT_EQ(t.ring_length, 1u);
  EXPECT_EQ(t.resource_count(), 1u);
}

// Alignment cases as a table: which entries are delayed, how far, and the
// ring they need.
TEST(SourceTransport, MixedSourcesAreAlignedThroughSharedLines) {
  struct Case {
    std::string nodes, cables;
    std::uint64_t lines, delayed, ring;
    std::uint32_t latency;
    std::vector<std::uint16_t> mixer_delays;  // per entry of the mixer's ports, in order
  };
  const std::vector<Case> cases = {
      // The plain oscillator waits 56 frames for the FM operator: ring 64.
      {join({kFm, kOsc, kMixer}), "[[2,0],[6,0],1,0],[[4,0],[6,1],1,0],[[6,0],[9,0],1,0]", 1, 1, 64, 56, {0, 56}},
      // The sync oscillator (1 frame) waits 55 for the FM operator.
      {join({kFm, kSync, kMixer}), "[[2,0],[6,0],1,0],[[3,0],[6,1],1,0],[[6,0],[9,0],1,0]", 1, 1, 64, 56, {0, 55}},
      // Only the sync oscillator's first output is late: its second waits 1 frame.
      {join({kSync, kMixer}), "[[3,0],[6,0],1,0],[[3,1],[6,1],1,0],[[6,0],[9,0],1,0]", 1, 1, 2, 1, {0, 1}},
      // Two entries read the oscillator at one delay through one line.
      {join({kFm, kOsc, kMixer}),
       "[[2,0],[6,0],1,0],[[4,0],[6,1],1,0],[[4,0],[6,2],1,0],[[6,0],[9,0],1,0]",
       1,
       2,
       64,
       56,
       {0, 56, 56}},
  };
  for (const Case& c : cases) {
    const Program p = compiled(patch(c.nodes, c.cables));
    ASSERT_TRUE(p.record().transport) << c.cables;
    const SourceTransport& t = *p.record().transport;
    EXPECT_EQ(t.delay_lines, c.lines) << c.cables;
    EXPECT_EQ(t.delayed_entries, c.delayed) << c.cables;
    EXPECT_EQ(t.ring_length, c.ring) << c.cables;
    EXPECT_EQ(t.total_slots, c.lines * c.ring) << c.cables;
    EXPECT_EQ(t.output_latency, c.latency) << c.cables;
    EXPECT_EQ(t.resource_count(), c.lines + c.delayed + 1) << c.cables;
    std::vector<std::uint16_t> delays;
    const auto& records = p.record().nodes.nodes;
    std::size_t mixer = 0;
    while (records[mixer].id != 6) ++mixer;
    for (const TransportPort& port : t.nodes[mixer].inputs) {
      for (const TransportEntry& e : port.entries) delays.push_back(e.delay);
    }
    EXPECT_EQ(delays, c.mixer_delays) << c.cables;
    // The late signal's owner taps its line at slot 0.
    std::size_t taps = 0;
    for (const TransportNode& n : t.nodes) taps += n.taps.size();
    EXPECT_EQ(taps, c.lines);
  }
}

TEST(SourceTransport, OnlyTheFirstInputOfAFilterCounts) {
  const std::string nodes = join({kFm, R"({"id":3,"kind":{"type":"lfo","shape":"triangle"}})",
                                  R"({"id":7,"kind":{"type":"filter","mode":"bandpass"}})"});
  const Program p = compiled(patch(nodes, "[[2,0],[7,0],1,0],[[3,0],[7,1],1,0],[[7,0],[9,0],1,0]"));
  const SourceTransport& t = *p.record().transport;
  EXPECT_EQ(t.delayed_entries, 0u);
  EXPECT_EQ(t.output_latency, 56u);
}

TEST(SourceTransport, AnUnconnectedNoteGateIsDelayedThroughItsOwnLine) {
  const std::string nodes = join({kFm, R"({"id":7,"kind":{"type":"sample_hold"}})"});
  const Program p = compiled(patch(nodes, "[[2,0],[7,0],1,0],[[7,0],[9,0],1,0]"));
  const SourceTransport& t = *p.record().transport;
  const auto& records = p.record().nodes.nodes;
  std::size_t hold = 0;
  while (records[hold].id != 7) ++hold;
  EXPECT_EQ(t.nodes[hold].inputs[1].own_delay, 56u);
  EXPECT_TRUE(t.note_gate_line);
  EXPECT_EQ(t.delay_lines, 0u);
  EXPECT_EQ(t.total_slots, 64u);
  EXPECT_EQ(t.resource_count(), 3u);  // the note-gate line, its entry, 1
}

// A late node starts a new epoch, so a loop through a UnitDelay settles:
// the fed-back input arrives with the epoch it left with.
TEST(SourceTransport, AUnitDelayLoopSettlesWithoutDelays) {
  const std::string nodes = join({kFm, kMixer, R"({"id":7,"kind":{"type":"unit_delay"}})"});
  const Program p = compiled(patch(nodes, "[[2,0],[6,0],1,0],[[6,0],[7,0],1,0],[[7,0],[6,1],1,0],[[6,0],[9,0],1,0]"));
  const SourceTransport& t = *p.record().transport;
  EXPECT_EQ(t.delayed_entries, 0u);
  EXPECT_EQ(t.output_latency, 56u);
  for (std::uint32_t epoch : t.epochs) EXPECT_TRUE(epoch == 0 || epoch == 56 * kTicksPerFrame);
}

TEST(SourceTransport, TheResourceCountJoinsTheTallyScaledByQuality) {
  const std::string nodes = join({kFm, kOsc, kMixer});
  const std::string cables = "[[2,0],[6,0],1,0],[[4,0],[6,1],1,0],[[6,0],[9,0],1,0]";
  for (const auto& [quality, factor] : {std::pair{"x1", 1u}, {"x2", 2u}, {"x4", 4u}}) {
    const std::string json = patch(nodes, cables, quality);
    const Program p = compiled(json);
    const ProgramSizeTally base = compile::program_size_tally(Patch::from_json(json).value());
    EXPECT_EQ(p.record().tally.counters[1], base.counters[1] + 3 * factor) << quality;  // 1 line, 1 entry, 1
  }
}

TEST(SourceTransport, ErrorTexts) {
  using K = SourceTransportError::Kind;
  EXPECT_EQ(message(AdmissionError::transport({K::tick_overflow, 0})), "source transport tick arithmetic overflow");
  EXPECT_EQ(message(AdmissionError::transport({K::epoch_precedes, 0})),
            "source transport epoch precedes an aligned input");
  EXPECT_EQ(message(AdmissionError::transport({K::fractional, 48})),
            "fractional source transport InternalPhaseTicks(48) is unsupported by the whole-frame runtime");
  EXPECT_EQ(message(AdmissionError::transport({K::exceeds_capacity, 0})),
            "source transport exceeds the whole-frame runtime capacity");
}

}  // namespace
}  // namespace qz::synth
