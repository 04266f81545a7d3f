/*
 * Pins the kind and the display text of effect graph errors in one table, with at least one row
 * per kind. The rows are built through the converting constructors and the named factories, so the
 * table also checks that each of these sets the right kind.
 */
#include "fx-core/graph/error.hpp"

#include <gtest/gtest.h>

namespace qz::fx {
namespace {

TEST(EffectGraphError, EveryKindDisplaysItsExactText) {
  using dsp::StorageLayoutError;
  const dsp::SynthesisBudgetError over_budget{dsp::SynthesisBudgetError::LimitExceeded{}};
  // The same layout error as in the first row, but inside a budget error: the kind becomes Memory
  // while the text stays that of the Storage row.
  const dsp::SynthesisBudgetError budget_layout{
      dsp::SynthesisBudgetError::Layout{StorageLayoutError::CapacityOverflow}};
  // The rows with a bare dsp error rely on the implicit conversions. An empty message is allowed
  // and leaves just the prefix with its trailing blank.
  const struct {
    EffectGraphError error;
    EffectGraphError::Kind kind;
    const char* text;
  } cases[] = {
      {StorageLayoutError::CapacityOverflow, EffectGraphError::Kind::Storage,
       "synthesis storage exceeds an addressable allocation layout"},
      {StorageLayoutError::InvalidShape, EffectGraphError::Kind::Storage,
       "synthesis storage does not match a valid construction shape"},
      {over_budget, EffectGraphError::Kind::Memory, "synthesis memory budget exceeded"},
      {budget_layout, EffectGraphError::Kind::Memory, "synthesis storage exceeds an addressable allocation layout"},
      {EffectGraphError::invalid("graph contains a cycle"), EffectGraphError::Kind::Invalid,
       "invalid effect graph: graph contains a cycle"},
      {EffectGraphError::invalid(""), EffectGraphError::Kind::Invalid, "invalid effect graph: "},
      {EffectGraphError::limit(), EffectGraphError::Kind::Limit,
       "effect graph exceeds its document/node/connection/history limit"},
      {EffectGraphError::schema(), EffectGraphError::Kind::Schema, "unsupported effect graph schema"},
      {EffectGraphError::sample_rate(), EffectGraphError::Kind::SampleRate,
       "effect graph sample rate must be finite8..=384kHz"},
      {EffectGraphError::unequal_stereo_lengths(), EffectGraphError::Kind::UnequalStereoLengths,
       "effect block has unequal stereo lengths"},
  };
  // Both fields are compared because a text alone does not identify the kind: two rows share one.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind, c.kind) << c.text;
    EXPECT_EQ(message(c.error), c.text);
  }
  EXPECT_EQ(message(EffectGraphError::sample_rate()).size(), 49u);
}

}  // namespace
}  // namespace qz::fx
