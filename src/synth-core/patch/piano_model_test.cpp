/*
 * Checks clamp_params from two sides: a table that spoils one field at a time, and a record
 * already in range that must come back with the same bits.
 */
#include "synth-core/patch/piano_model.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace qz::synth {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The member pointer picks the field under test, so one loop can serve them all.
struct FieldCase {
  const char* name;
  float PianoModel::*field;
  float input;
  float expected;
};

TEST(PianoModel, ClampParamsReplacesNonFiniteAndHoldsRanges) {
  // Expected values are literals, not the header's constants, so a changed default or bound fails
  // here.
  const FieldCase cases[] = {
      {"damper NaN", &PianoModel::damper_ms, kNaN, 650.0f},
      {"gain +inf takes the default, not the bound", &PianoModel::output_gain, kInf, 0.9f},
      {"gain -inf", &PianoModel::output_gain, -kInf, 0.9f},
      {"damper low", &PianoModel::damper_ms, 10.0f, 20.0f},
      {"damper high", &PianoModel::damper_ms, 9000.0f, 5000.0f},
      {"tuning low", &PianoModel::tuning_cents, -250.0f, -100.0f},
      {"tuning high", &PianoModel::tuning_cents, 250.0f, 100.0f},
      {"tuning zero", &PianoModel::tuning_cents, 0.0f, 0.0f},
      {"brightness low", &PianoModel::brightness, -0.5f, 0.0f},
      {"brightness high", &PianoModel::brightness, 1.5f, 1.0f},
      {"hardness NaN", &PianoModel::hammer_hardness, kNaN, 0.52f},
      {"decay high", &PianoModel::decay, 2.0f, 1.0f},
      {"width NaN", &PianoModel::stereo_width, kNaN, 0.72f},
      {"gain high", &PianoModel::output_gain, 5.0f, 4.0f},
  };
  for (const auto& c : cases) {
    PianoModel model;
    model.*c.field = c.input;
    const PianoModel clamped = PianoModel::clamp_params(model);
    EXPECT_EQ(clamped.*c.field, c.expected) << c.name;
    // The other fields keep their defaults.
    PianoModel expected;
    expected.*c.field = c.expected;
    EXPECT_EQ(clamped, expected) << c.name;
  }
}

TEST(PianoModel, InRangeRecordIsUnchangedBitForBit) {
  // Several values sit at the edges: 20 and -100 are bounds, 3.99999976 is the last float below 4,
  // and -0.0 tests the lower bound of hammer_hardness.
  const PianoModel in{0.1f, -0.0f, 1.0f, 0.333333343f, 20.0f, -100.0f, 3.99999976f};
  const PianoModel out = PianoModel::clamp_params(in);
  const float PianoModel::*fields[] = {
      &PianoModel::brightness, &PianoModel::hammer_hardness, &PianoModel::decay,      &PianoModel::stereo_width,
      &PianoModel::damper_ms,  &PianoModel::tuning_cents,    &PianoModel::output_gain};
  for (auto field : fields) {
    // Compared as integers because == on floats treats -0.0 and 0.0 as equal and would miss a lost
    // sign.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(out.*field), std::bit_cast<std::uint32_t>(in.*field));
  }
}

}  // namespace
}  // namespace qz::synth
