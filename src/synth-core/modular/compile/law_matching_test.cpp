// Law and target matching and the diagnostic texts of render faults,
// precision values and audio errors.
#include "synth-core/modular/compile/law_matching.hpp"

#include <gtest/gtest.h>

#include "synth-core/engine/audio_error.hpp"
#include "synth-core/patch/parameter.hpp"

namespace qz::synth {
namespace {

TEST(NodeLaw, EachKindComparesOnlyTheFieldsThatIdentifyIt) {
  struct Case {
    NodeLaw x, y;
    bool same;
  };
  // Values fill kind, a, b, wide and c in that order, and those left out are zero. Most rows
  // change a field that must be ignored or one that must count, so a case moved to the wrong group
  // in matches() shows up here.
  const Case cases[] = {
      {{1, 4, 0, 0, 0}, {1, 4, 9, 7, 3}, true},  // kind 1: a only
      {{1, 4}, {1, 5}, false},
      {{5, 2, 0, 10, 0}, {5, 2, 0, 11, 0}, false},  // the 16-bit field counts
      {{5, 2, 1, 10, 0}, {5, 2, 9, 10, 8}, true},
      {{6, 1, 2}, {6, 1, 3}, false},
      {{34, 1, 2, 0, 5}, {34, 1, 2, 0, 6}, true},
      {{35, 1, 2, 0, 5}, {35, 1, 2, 0, 6}, false},
      {{35, 1, 2, 0, 5}, {35, 1, 3, 0, 5}, false},
      {{9, 1, 2, 3, 7}, {9, 4, 5, 6, 7}, true},    // kind 9: c only
      {{9, 1, 2, 3, 7}, {36, 1, 2, 3, 7}, false},  // kinds differ
      {{37, 1, 0, 0, 7}, {37, 1, 5, 0, 8}, false},
      {{37, 1, 0, 0, 7}, {37, 1, 5, 2, 7}, true},
      {{13, 1, 2, 3, 4}, {13, 9, 8, 7, 6}, true},  // no field identifies kind 13
      {{40, 1}, {40, 2}, true},
  };
  for (const Case& c : cases) {
    // Both orders are checked because matching has to be symmetric; the printed kinds tell which
    // row failed.
    EXPECT_EQ(NodeLaw::matches(c.x, c.y), c.same) << int(c.x.kind) << " " << int(c.y.kind);
    EXPECT_EQ(NodeLaw::matches(c.y, c.x), c.same) << int(c.x.kind);
  }
}

// Kinds 31 and 33 sit on either side of the output kind, so a comparison that is off by one
// changes a count.
TEST(NodeLaw, OutputLawsAreCountedWhateverTheirPayload) {
  const NodeLaw one[] = {{3}, {32, 1, 2, 3, 4}, {31}};
  const NodeLaw two[] = {{32}, {32, 9}, {33}};
  const NodeLaw none[] = {{31}, {33}};
  EXPECT_EQ(node_laws::count_output(one), 1u);
  EXPECT_EQ(node_laws::count_output(two), 2u);
  EXPECT_EQ(node_laws::count_output(none), 0u);
}

// Codes 171 and 212 take their index into account, while code 10 ignores it: indices 3 and 4
// separate two targets of code 171 but not two of code 10. Different codes stay apart even when
// their indices are equal.
TEST(ParameterTarget, IndicesCountOnlyForIndexedCodes) {
  const auto code = [](int c) { return static_cast<ParameterCode>(c); };
  EXPECT_FALSE(ParameterTarget::matches(code(171), 3, code(171), 4));
  EXPECT_TRUE(ParameterTarget::matches(code(171), 4, code(171), 4));
  EXPECT_TRUE(ParameterTarget::matches(code(10), 3, code(10), 4));
  EXPECT_FALSE(ParameterTarget::matches(code(10), 3, code(11), 3));
  EXPECT_FALSE(ParameterTarget::matches(code(212), 0, code(212), 1));
}

// Whole strings are compared, so a change to a field name, its order or the spacing fails here.
TEST(Diagnostics, TextsJoinTheirPiecesExactly) {
  using F = InstrumentRenderFault;
  struct Case {
    F fault;
    const char* text;
  };
  // Values fill voice, node, lane and cause. A present 0 must print as Some(0) and not as None.
  // The row with 255 and 4294967295 holds the largest voice and node values, and also shows that
  // the 8-bit voice prints as a number and not as a character.
  const Case cases[] = {
      {{3, std::nullopt, 0, MixturePreparationError::TaylorPreparation},
       "InstrumentRenderFault { voice: Some(3), node: None, lane: Some(0), cause: "
       "WavetablePreparation(TaylorPreparation) }"},
      {{std::nullopt, 17, std::nullopt, F::NonfiniteSample{}},
       "InstrumentRenderFault { voice: None, node: Some(17), lane: None, cause: NonfiniteSample }"},
      {{0, 1, 2, F::WorkOverflow{}},
       "InstrumentRenderFault { voice: Some(0), node: Some(1), lane: Some(2), cause: WorkOverflow }"},
      {{std::nullopt, std::nullopt, std::nullopt, F::SourceProgram::CursorCommit},
       "InstrumentRenderFault { voice: None, node: None, lane: None, cause: SourceProgram(CursorCommit) }"},
      {{255, 4294967295u, std::nullopt, PhaseReconstructionError{PhaseReconstructionError::UnsupportedArithmetic{}}},
       "InstrumentRenderFault { voice: Some(255), node: Some(4294967295), lane: None, cause: "
       "Phase(UnsupportedArithmetic) }"},
      {{std::nullopt, std::nullopt, std::nullopt, F::SourceRejected{}},
       "InstrumentRenderFault { voice: None, node: None, lane: None, cause: SourceRejected }"},
  };
  for (const Case& c : cases) EXPECT_EQ(F::fmt_debug(c.fault), c.text);
  EXPECT_EQ(debug_value(PrecisionValue{0.5f}), "Binary32(0.5)");
  // 0.1 has no exact binary form, so this expects the short decimal and not the longer digits of
  // the stored double.
  EXPECT_EQ(debug_value(PrecisionValue{0.1}), "Binary64(0.1)");
  // The label and the byte count must both reach the message.
  EXPECT_EQ(message(AudioError::allocation_failed("sample frames", 1024)),
            "audio allocation failed for sample frames (1024 bytes requested)");
  EXPECT_EQ(message(AudioError::unsupported_sample_rate(44100)), "unsupported sample rate: 44100");
}

}  // namespace
}  // namespace qz::synth
