/*
 * Pins the user-visible texts of the library's errors, bare and wrapped, and the alternative that
 * LibraryError::from picks. One table drives the text checks and compares whole strings, so a
 * changed prefix, capital or punctuation mark fails. The second test looks at the held type,
 * because the text alone cannot tell an admission error stored directly from one still inside an
 * AuthoringError.
 */
#include "sound-design-core/library/errors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz::sound_design {
namespace {

AuthoringError design(std::string text) { return AuthoringError{AuthoringError::Design{std::move(text)}}; }

// Used both bare and wrapped in an AuthoringError, to show that the wrapper adds nothing to the
// text.
synth::AdmissionError overflow() { return synth::AdmissionError::layout(dsp::StorageLayoutError::CapacityOverflow); }

TEST(LibraryErrors, EveryFormShowsItsExactText) {
  // The expected text for this key is built with synth::debug, so the table fixes the words around
  // the key but not how a key is printed.
  const synth::ParameterKey key{3, synth::ParameterTarget{synth::ParameterCode::cutoff, 0}};
  struct Case {
    LibraryError error;
    std::string text;
  };
  const std::vector<Case> cases = {
      {LibraryError::preset("title must be nonempty and at most 512 UTF-8 bytes"),
       "preset: title must be nonempty and at most 512 UTF-8 bytes"},
      {LibraryError{overflow()}, "synthesis storage exceeds an addressable allocation layout"},
      {LibraryError{AuthoringError{overflow()}}, "synthesis storage exceeds an addressable allocation layout"},
      {LibraryError{json::Error{json::ErrorKind::invalid, "missing field `patch`", 1, 9}},
       "missing field `patch` at line 1 column 9"},
      {LibraryError{design("no voice")}, "sound design: no voice"},
      {LibraryError{AuthoringError{AuthoringError::Stale{}}},
       "authoring result belongs to a different document or an older revision or allocation history"},
      {LibraryError{VariationError{VariationError::Message{"empty"}}}, "variation: empty"},
      {LibraryError{VariationError{VariationError::Target{key, "out of range"}}},
       "variation target " + synth::debug(key) + ": out of range"},
      {LibraryError{VariationError{VariationError::CandidateFailure{0, design("x")}}},
       "variation candidate 0: sound design: x"},
      {LibraryError{VariationError{CandidateError::missing}}, "candidate does not exist"},
      {LibraryError{CandidateError::count}, "candidate count must be within 1..8"},
      {LibraryError{CandidateError::cold_budget}, "candidate batch exceeds the 128 MiB cold ownership budget"},
      {LibraryError{CandidatesError{CandidatesError::Message{"batch is empty"}}}, "batch is empty"},
      {LibraryError{CandidatesError{CandidatesError::CandidateFailure{0, design("x")}}},
       "Candidate 0: sound design: x"},
      {LibraryError{CandidatesError{CandidateError::missing}}, "candidate does not exist"},
      {LibraryError{fx::EffectGraphError::invalid("node 3 has no input")}, "invalid effect graph: node 3 has no input"},
  };
  // EXPECT rather than ASSERT, so one wrong text does not hide the cases after it.
  for (const Case& c : cases) EXPECT_EQ(message(c.error), c.text);
}

TEST(LibraryErrors, AnAuthoringErrorCarryingAnAdmissionErrorMovesUpAsAdmission) {
  const LibraryError admission = LibraryError::from(AuthoringError{overflow()});
  ASSERT_TRUE(std::holds_alternative<synth::AdmissionError>(admission.value));
  EXPECT_EQ(message(admission), "synthesis storage exceeds an addressable allocation layout");

  const LibraryError other = LibraryError::from(design("x"));
  EXPECT_TRUE(std::holds_alternative<AuthoringError>(other.value));
  // Only an admission error is lifted. An effect graph error stays under AuthoringError, although
  // LibraryError also has an alternative for it.
  const LibraryError graph = LibraryError::from(AuthoringError{fx::EffectGraphError::schema()});
  EXPECT_TRUE(std::holds_alternative<AuthoringError>(graph.value));
}

}  // namespace
}  // namespace qz::sound_design
