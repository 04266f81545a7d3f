/*
 * Pins the text and arithmetic of three small engine types: the work tally, the audio error and
 * the waveform. Error texts are compared whole, so rewording a message in the code breaks a case
 * here. The waveform cases go from plain words and indices to JSON input and then to a write and
 * read cycle.
 */
#include <gtest/gtest.h>

#include "synth-core/engine/audio_error.hpp"
#include "synth-core/engine/staged_work.hpp"
#include "synth-core/phase_reconstruction/integration_errors.hpp"
#include "synth-core/engine/waveform.hpp"

namespace qz::synth {
namespace {

using engine::Waveform;
using engine::WaveformError;

TEST(StagedWork, AStepCountsItselfAndItsWorkAndSaturatesIntoTheFlag) {
  StagedWork tally;
  PhaseMixtureWork step;
  step.candidate_panels = 3;
  step.zero_components = 7;
  StagedWork::merge_step(tally, step);
  StagedWork::merge_step(tally, step);
  // Position 0 counts the two merges themselves; the 3 panels land in position 1 as 6 and the 7
  // zero components in position 11 as 14, which pins where the widened record puts them.
  EXPECT_EQ(tally.counters[0], 2u);
  EXPECT_EQ(tally.counters[1], 6u);
  EXPECT_EQ(tally.counters[11], 14u);
  EXPECT_FALSE(tally.overflow);
  // 2^64 - 2 plus the step's 3 would wrap to 1, so the counter must stop at 2^64 - 1 and raise the
  // flag.
  tally.counters[1] = ~std::uint64_t{0} - 1;
  StagedWork::merge_step(tally, step);
  EXPECT_EQ(tally.counters[1], ~std::uint64_t{0});
  EXPECT_TRUE(tally.overflow);
}

TEST(AudioError, MessagesAndDiagnostics) {
  struct Case {
    AudioError error;
    const char* message;
    const char* debug;
  };
  // One row for each kind, so both switches are covered in full.
  const Case cases[] = {
      {AudioError::io("disk gone"), "io error: disk gone", "IoError(\"disk gone\")"},
      {AudioError::decode("bad"), "decode failed: bad", "DecodeError(\"bad\")"},
      {AudioError::encode("full"), "encode failed: full", "EncodeError(\"full\")"},
      {AudioError::unsupported_sample_rate(7), "unsupported sample rate: 7", "UnsupportedSampleRate(7)"},
      {AudioError::invalid_input("no"), "invalid input: no", "InvalidInput(\"no\")"},
      {AudioError::allocation_failed("sample levels", 1024),
       "audio allocation failed for sample levels (1024 bytes requested)",
       "AllocationFailed { context: \"sample levels\", requested_bytes: 1024 }"},
      {AudioError::backend_unavailable("none"), "backend unavailable: none", "BackendUnavailable(\"none\")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message(c.error), c.message);
    EXPECT_EQ(debug_value(c.error), c.debug);
  }
}

TEST(Waveform, WordsAndIndices) {
  EXPECT_EQ(Waveform::from_str_name("sine")->value, Waveform::Sine);
  EXPECT_EQ(Waveform::from_name("triangle")->value, Waveform::Triangle);
  EXPECT_EQ(Waveform::from_index(3)->value, Waveform::Triangle);
  EXPECT_EQ(debug_value(*Waveform::from_index(1)), "Saw");

  // Matching is case-sensitive: the capitalised form is what debug_value prints, not a word that
  // can be parsed.
  const auto capital = Waveform::from_str_name("Sine");
  ASSERT_FALSE(capital.has_value());
  EXPECT_EQ(capital.error().message, "unknown variant `Sine`, expected one of `sine`, `saw`, `pulse`, `triangle`");
  const auto four = Waveform::from_index(4);
  ASSERT_FALSE(four.has_value());
  EXPECT_EQ(four.error().message, "invalid value: integer `4`, expected variant index 0 <= i < 4");
  EXPECT_EQ(debug_value(WaveformError{"Sine"}), "Invalid(\"Sine\")");
}

TEST(Waveform, DeserializesWordOrIndex) {
  struct Case {
    const char* json;
    const char* result;  // diagnostic name or the error's display text
  };
  // Accepted values are compared by diagnostic name and refused ones by display text, where the
  // position is that of the token's first character.
  for (const Case c : {Case{"\"pulse\"", "Pulse"}, Case{"2", "Pulse"},
                       Case{"\"Saw\"",
                            "unknown variant `Saw`, expected one of `sine`, `saw`, `pulse`, `triangle` "
                            "at line 1 column 1"},
                       Case{"9", "invalid value: integer `9`, expected variant index 0 <= i < 4 at line 1 column 1"}}) {
    auto reader = json::Reader::open(c.json, {1024});
    ASSERT_TRUE(reader.has_value());
    const auto waveform = Waveform::deserialize(*reader);
    EXPECT_EQ(waveform ? debug_value(*waveform) : json::message(waveform.error()), c.result) << c.json;
  }
  // A boolean is neither a word nor an index, so it is refused by type before any lookup.
  auto reader = json::Reader::open("true", {1024});
  const auto refused = Waveform::deserialize(*reader);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "invalid type: boolean `true`, expected variant identifier");
}

TEST(Waveform, SerializedWordsReadBack) {
  for (std::uint64_t i = 0; i < 4; ++i) {
    const Waveform waveform = *Waveform::from_index(i);
    json::Writer writer(json::Layout::compact);
    writer.value(waveform);
    const auto text = std::move(writer).finish();
    ASSERT_TRUE(text.has_value());
    auto reader = json::Reader::open(*text, {1024});
    ASSERT_TRUE(reader.has_value());
    // An error result compares unequal to a waveform, so a failed read also fails here.
    EXPECT_EQ(Waveform::deserialize(*reader), waveform) << *text;
  }
  // The cycle above would pass with any four distinct words, so one written text is pinned too,
  // quotes included.
  json::Writer writer(json::Layout::compact);
  writer.value(Waveform{Waveform::Triangle});
  EXPECT_EQ(*std::move(writer).finish(), "\"triangle\"");
}

}  // namespace
}  // namespace qz::synth
