/*
 * Pins down the voice settings from text to admission: the accepted JSON forms, the exact error
 * texts and positions, the range limits and the refusal to write non-finite numbers. Reading and
 * validation are tested apart, because a value outside its range must still read. The messages are
 * compared in full, so rewording one or changing the order of checks breaks these cases.
 */
#include "synth-core/patch/voice.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "synth-core/patch/test_support.hpp"

namespace qz::synth {
namespace {

using testing::read_as;
using testing::reads;
using testing::written;

// Every field sits exactly on its lower bound, which makes this the smallest voice that validates
// and a finite starting point for the writer test.
constexpr VoiceConfig kLowest{{0.5f, 1, 0, 2}, 0, 0};

std::string validated(const VoiceConfig& voice) {
  auto v = voice_config::validate(voice);
  return v ? "ok" : message(v.error());
}

TEST(VoiceConfig, ReadsWritesAndRefusesItsForm) {
  VoiceConfig voice;
  // Members come out of table order and the envelope is an array inside an object, so both forms
  // are covered at once. The values are the upper bounds.
  ASSERT_EQ(read_as(R"({"gain":4,"envelope":[20000,20000,1,30000],"velocity_amount":1})", voice), "ok");
  EXPECT_EQ(voice, (VoiceConfig{{20000, 20000, 1, 30000}, 1, 4}));
  EXPECT_EQ(written([&](json::Writer& w) { return write_json(w, voice); }),
            R"({"envelope":{"attack_ms":20000.0,"decay_ms":20000.0,"sustain":1.0,"release_ms":30000.0},)"
            R"("velocity_amount":1.0,"gain":4.0})");
  // An attack of 0 is the admission's business, not the reader's.
  ASSERT_EQ(read_as(R"([[0,1,0,2],0,0])", voice), "ok");
  EXPECT_EQ(voice.envelope.attack_ms, 0.0f);

  // Columns count from 1. A missing field or a short array is reported at the closing bracket (42
  // is the last brace of the first text), an unknown or repeated key at its opening quote (68 and
  // 11), and a wrong type at the first character of the value (18).
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {R"({"envelope":[1,1,0,2],"velocity_amount":1})", "missing field `gain` at line 1 column 42"},
      {R"({"envelope":{"attack_ms":1,"decay_ms":1,"sustain":0,"release_ms":2,"hold_ms":0}})",
       "unknown field `hold_ms`, expected one of `attack_ms`, `decay_ms`, `sustain`, `release_ms` at line 1 column 68"},
      {R"({"envelope":[1,1,0]})", "invalid length 3, expected struct AdsrConfig with 4 elements at line 1 column 19"},
      {R"([[1,1,0,2],1])", "invalid length 2, expected struct VoiceConfig with 3 elements at line 1 column 13"},
      {R"({"gain":1,"gain":1})", "duplicate field `gain` at line 1 column 11"},
      {R"({"envelope":[1,1,null,2]})", "invalid type: unit value, expected f32 at line 1 column 18"},
  };
  for (const auto& c : cases) EXPECT_EQ(reads<VoiceConfig>(c.text), c.expected) << c.text;
}

TEST(VoiceConfig, ValidateTakesTheFirstFailureInOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Some cases break two limits to fix the order: with attack NaN and decay 0 the text names
  // Attack, and with sustain 1.5 and release -inf it names Sustain. The value -1e-45f, a subnormal
  // just below zero, must fail although -0.0f passes.
  const struct {
    VoiceConfig voice;
    std::string_view expected;
  } cases[] = {
      {kLowest, "ok"},
      {{{20000, 20000, 1, 30000}, 1, 4}, "ok"},
      {{{0.5f, 1, -0.0f, 2}, 0, 0}, "ok"},
      {{{0.49f, 1, 0, 2}, 0, 0}, "invalid modular patch: invalid voice envelope Attack: 0.49"},
      {{{0.5f, 1, 0, 30001}, 0, 0}, "invalid modular patch: invalid voice envelope Release: 30001"},
      {{{0.5f, 1, -1e-45f, 2}, 0, 0},
       "invalid modular patch: invalid voice envelope Sustain: -0.000000000000000000000000000000000000000000001"},
      {{{nan, 0, 0, 2}, 0, 0}, "invalid modular patch: invalid voice envelope Attack: NaN"},
      {{{0.5f, inf, 0, 2}, 0, 0}, "invalid modular patch: invalid voice envelope Decay: inf"},
      {{{0.5f, 1, 1.5f, -inf}, 0, 0}, "invalid modular patch: invalid voice envelope Sustain: 1.5"},
      {{{0.5f, 1, 0, -inf}, 0, 0}, "invalid modular patch: invalid voice envelope Release: -inf"},
      {{{0.5f, 1, 0, 2}, 0, 4.0001f}, "invalid modular patch: invalid voice velocity amount or gain"},
      {{{0.5f, 1, 0, 2}, -0.1f, 1}, "invalid modular patch: invalid voice velocity amount or gain"},
      {{{0.5f, 1, 0, 2}, 1, nan}, "invalid modular patch: invalid voice velocity amount or gain"},
  };
  for (const auto& c : cases) EXPECT_EQ(validated(c.voice), c.expected) << c.expected;
}

TEST(VoiceConfig, WriterRefusesNonFiniteValues) {
  VoiceConfig voice = kLowest;
  voice.envelope.decay_ms = std::numeric_limits<float>::infinity();
  EXPECT_EQ(written([&](json::Writer& w) { return write_json(w, voice); }),
            "non-finite value in decay_ms of voice envelope");
  // Start again from finite values; the infinite decay_ms left from above would be found before
  // gain.
  voice = kLowest;
  voice.gain = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(written([&](json::Writer& w) { return write_json(w, voice); }), "non-finite value in gain of voice");
}

}  // namespace
}  // namespace qz::synth
