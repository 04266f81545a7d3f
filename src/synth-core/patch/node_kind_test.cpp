/*
 * Exercises the JSON form of a node kind in both directions, along with configuration comparison
 * and word lookup. Two helpers carry the traffic: one turns a text into a kind plus an outcome
 * string, the other turns a kind into compact text. A list holding one kind per code drives the
 * round trip and also supplies the word list expected in the unknown-variant message. The
 * remaining cases are tables of input and exact outcome, so a changed message or column number
 * fails them just as a changed value does.
 */
#include "synth-core/patch/node_kind.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "synth-core/patch/test_support.hpp"

namespace qz::synth {
namespace {

using testing::outcome;

// Gives "ok" when the text reads as a kind and the error text with its position otherwise, so a
// single string comparison covers both.
std::string read_kind(std::string_view text, NodeKind* out = nullptr) {
  NodeKind kind;
  const std::string result = outcome(text, [&](json::Reader& r) { return read_json(r, kind); });
  // The copy is made even after a failed read, so a caller should look at the kind only when the
  // result is "ok".
  if (out) *out = kind;
  return result;
}

std::string written(const NodeKind& kind) {
  json::Writer w(json::Layout::compact);
  kind.write_json(w);
  // Finishing consumes the writer, hence the move; the compact layout puts no spaces in the text,
  // which lets the tests compare it literally.
  return std::move(w).finish().value();
}

// One kind of every code with distinct configuration values.
std::vector<NodeKind> every_kind() {
  // The entries must stand in the order of NodeKindCode, because the round trip compares each
  // index with the code found there; a new kind goes in at the position of its enumerator. Some
  // values sit at the edge of their type, such as 4294967295 for a 32-bit asset, 255 grains and a
  // count of 0, and reading takes them all because it does not apply the size limits of a kind.
  return {
      NodeKind::plain(NodeKindCode::performance),
      NodeKind::oscillator(Waveform::triangle),
      NodeKind::sync_oscillator(Waveform::pulse),
      NodeKind::plain(NodeKindCode::multi_wave_oscillator),
      NodeKind::plain(NodeKindCode::wavefolder),
      NodeKind::comb_resonator(40, CombMode::decay_negative),
      NodeKind::unison(Waveform::saw, 4),
      NodeKind::plain(NodeKindCode::fm_operator),
      NodeKind::additive(8),
      NodeKind::wavetable(WavetableId{4294967295u}),
      NodeKind::lfo(LfoShape::triangle),
      NodeKind::plain(NodeKindCode::envelope),
      NodeKind::filter(FilterMode::bandpass),
      NodeKind::plain(NodeKindCode::state_variable_filter),
      NodeKind::ladder_filter(FilterSlope::highpass),
      NodeKind::plain(NodeKindCode::filter_bank),
      NodeKind::plain(NodeKindCode::mixer),
      NodeKind::plain(NodeKindCode::vca),
      NodeKind::math(MathOperation::clamp),
      NodeKind::plain(NodeKindCode::noise),
      NodeKind::colored_noise(12),
      NodeKind::physical_noise(32),
      NodeKind::plain(NodeKindCode::sample_hold),
      NodeKind::sample_hold_bank(3),
      NodeKind::trigger_delay(2),
      NodeKind::slew(CurveLaw::exponential),
      NodeKind::plain(NodeKindCode::step_sequencer),
      NodeKind::plain(NodeKindCode::musical_clock),
      NodeKind::sequential_switch(16),
      NodeKind::control_sequencer(0),
      NodeKind::plain(NodeKindCode::unit_delay),
      NodeKind::plain(NodeKindCode::constant),
      NodeKind::plain(NodeKindCode::output),
      NodeKind::plain(NodeKindCode::contour_envelope),
      NodeKind::function_generator(64, FunctionGeneratorMode::gated),
      NodeKind::spectral_morph(16, SpectrumId{2}, SpectralInterpolation::polar),
      NodeKind::sample_player(SampleId{9}),
      NodeKind::granular(SampleId{1}, 255),
  };
}

TEST(NodeKind, EveryKindWritesTypeFirstAndReadsBack) {
  const std::vector<NodeKind> kinds = every_kind();
  // Stops the test when an entry is missing or surplus; together with the index check below it
  // shows that codes 0 to 37 each occur once.
  ASSERT_EQ(kinds.size(), kNodeKinds);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(kinds[i].code), i);
    const std::string text = written(kinds[i]);
    // Checked separately from the round trip, since the reader accepts the tag at any place and
    // would not notice if it moved.
    EXPECT_TRUE(text.starts_with("{\"type\":\"" + std::string(kinds[i].word()) + "\"")) << text;
    NodeKind back;
    ASSERT_EQ(read_kind(text, &back), "ok") << text;
    EXPECT_TRUE(NodeKind::same_configuration(back, kinds[i])) << text;
    // Stricter than the check before it: the defaulted comparison looks at all five members, so a
    // stray value in a member the kind does not use would fail here.
    EXPECT_EQ(back, kinds[i]);
    // Looking up the word must lead back to the code it came from, which also means that no two
    // kinds can share a word.
    auto code = NodeKind::variant_from_name(kinds[i].word());
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, kinds[i].code);
  }
  // Literal texts pin the field names and their order. A round trip alone would still pass if
  // reader and writer were both renamed in the same way.
  EXPECT_EQ(written(NodeKind::spectral_morph(16, SpectrumId{2}, SpectralInterpolation::polar)),
            "{\"type\":\"spectral_morph\",\"partials\":16,\"bank\":2,\"interpolation\":\"polar\"}");
  EXPECT_EQ(written(NodeKind::comb_resonator(40, CombMode::feedback)),
            "{\"type\":\"comb_resonator\",\"minimum_frequency_hz\":40,\"mode\":\"feedback\"}");
  EXPECT_EQ(written(NodeKind::plain(NodeKindCode::wavefolder)), "{\"type\":\"wavefolder\"}");
}

TEST(NodeKind, SameConfigurationLooksAtTheKindsFields) {
  // Starting from an equal pair, the next checks change one thing at a time: the count, the
  // selector, the asset and finally the code. Mixer and vca both carry zeros in their other
  // members, so the code alone must tell them apart.
  EXPECT_TRUE(NodeKind::same_configuration(NodeKind::unison(Waveform::saw, 4), NodeKind::unison(Waveform::saw, 4)));
  EXPECT_FALSE(NodeKind::same_configuration(NodeKind::unison(Waveform::saw, 4), NodeKind::unison(Waveform::saw, 5)));
  EXPECT_FALSE(NodeKind::same_configuration(NodeKind::unison(Waveform::saw, 4), NodeKind::unison(Waveform::sine, 4)));
  EXPECT_FALSE(NodeKind::same_configuration(NodeKind::granular(SampleId{1}, 4), NodeKind::granular(SampleId{2}, 4)));
  EXPECT_FALSE(NodeKind::same_configuration(NodeKind::plain(NodeKindCode::mixer), NodeKind::plain(NodeKindCode::vca)));
  EXPECT_TRUE(NodeKind::same_configuration(NodeKind::plain(NodeKindCode::mixer), NodeKind::plain(NodeKindCode::mixer)));
}

// The three node modes read from a word or from a variant index; the
// writer always writes the word.
TEST(NodeKind, ModesReadFromWordsOrVariantIndexes) {
  // Entries that expect an error leave the kind as {}, which is never compared. An index counts
  // from 0 in the order of the mode's words, so for the filter 0 is lowpass, 1 is bandpass and 3
  // is already outside. The input -0 counts as index 0, while 1.0 is refused for its type although
  // its value is whole. 18446744073709551616 is 2^64, one more than 64 bits can hold, and must
  // still appear digit for digit in the message.
  const struct {
    std::string_view input;
    std::string expected;
    NodeKind kind;
  } cases[] = {
      {"{\"type\":\"comb_resonator\",\"minimum_frequency_hz\":40,\"mode\":2}", "ok",
       NodeKind::comb_resonator(40, CombMode::decay_negative)},
      {"{\"type\":\"comb_resonator\",\"minimum_frequency_hz\":40,\"mode\":0}", "ok",
       NodeKind::comb_resonator(40, CombMode::feedback)},
      {"{\"type\":\"comb_resonator\",\"minimum_frequency_hz\":40,\"mode\":\"decay_positive\"}", "ok",
       NodeKind::comb_resonator(40, CombMode::decay_positive)},
      {"{\"type\":\"filter\",\"mode\":1}", "ok", NodeKind::filter(FilterMode::bandpass)},
      {"{\"type\":\"filter\",\"mode\":-0}", "ok", NodeKind::filter(FilterMode::lowpass)},
      {"[\"ladder_filter\", 1]", "ok", NodeKind::ladder_filter(FilterSlope::highpass)},
      {"{\"type\":\"ladder_filter\",\"mode\":2}",
       "invalid value: integer `2`, expected variant index 0 <= i < 2 at line 1 column 32",
       {}},
      {"{\"type\":\"filter\",\"mode\":3}",
       "invalid value: integer `3`, expected variant index 0 <= i < 3 at line 1 column 25",
       {}},
      {"{\"type\":\"comb_resonator\",\"minimum_frequency_hz\":40,\"mode\":-1}",
       "invalid value: integer `-1`, expected variant index 0 <= i < 3 at line 1 column 59",
       {}},
      {"{\"type\":\"filter\",\"mode\":18446744073709551616}",
       "invalid value: integer `18446744073709551616`, expected variant index 0 <= i < 3 at line 1 column 25",
       {}},
      {"{\"type\":\"filter\",\"mode\":1.0}",
       "invalid type: floating point `1.0`, expected enum FilterMode at line 1 column 25",
       {}},
      {"{\"type\":\"filter\",\"mode\":\"notch\"}",
       "unknown variant `notch`, expected one of `lowpass`, `bandpass`, `highpass` at line 1 column 25",
       {}},
  };
  for (const auto& c : cases) {
    NodeKind kind;
    ASSERT_EQ(read_kind(c.input, &kind), c.expected) << c.input;
    if (c.expected == "ok") {
      EXPECT_EQ(kind, c.kind) << c.input;
    }
  }
  NodeKind comb;
  ASSERT_EQ(read_kind("{\"type\":\"comb_resonator\",\"minimum_frequency_hz\":40,\"mode\":2}", &comb), "ok");
  // The kind keeps no trace of how the mode was spelled, so index 2 comes back out as its word.
  EXPECT_EQ(written(comb), "{\"type\":\"comb_resonator\",\"minimum_frequency_hz\":40,\"mode\":\"decay_negative\"}");
  // Other selectors stay words only.
  EXPECT_EQ(read_kind("{\"type\":\"oscillator\",\"waveform\":1}"),
            "invalid type: integer `1`, expected enum Waveform at line 1 column 33");
}

TEST(NodeKind, ReadsTheTagAnywhereAndChecksTheConfiguration) {
  NodeKind kind;
  // The mixer skips a field it does not know, nested value included, whereas the wavefolder in the
  // table below refuses one.
  ASSERT_EQ(read_kind("{\"type\": \"mixer\", \"gain\": {\"any\": [1]}}", &kind), "ok");
  EXPECT_EQ(kind, NodeKind::plain(NodeKindCode::mixer));
  // Here the count arrives before the kind is known, so it must still be available once the tag
  // has been found.
  ASSERT_EQ(read_kind("{\"partials\": 8, \"type\": \"additive\"}", &kind), "ok");
  EXPECT_EQ(kind, NodeKind::additive(8));
  ASSERT_EQ(read_kind("{\"type\": \"additive\", \"partials\": 0}", &kind), "ok");  // refused later, by admission
  // A mode may also be an object whose single key is the word; the empty object in the table below
  // fails for lack of that key.
  ASSERT_EQ(read_kind("{\"type\":\"filter\",\"mode\":{\"highpass\":{}}}", &kind), "ok");
  EXPECT_EQ(kind, NodeKind::filter(FilterMode::highpass));
  // The array form has no field names, so position decides: the waveform comes first and the
  // oscillator count second.
  ASSERT_EQ(read_kind("[\"unison\", \"pulse\", 4]", &kind), "ok");
  EXPECT_EQ(kind, NodeKind::unison(Waveform::pulse, 4));
  ASSERT_EQ(read_kind("[\"mixer\"]", &kind), "ok");

  // Builds the list as the message prints it, for example "`mixer`, `vca`", in the order of the
  // codes; the message must therefore list the words in that order too.
  std::string all_words;
  for (const NodeKind& k : every_kind()) all_words += (all_words.empty() ? "`" : ", `") + std::string(k.word()) + "`";
  // Columns count from 1. A bad value is reported at its first character, a duplicate or unknown
  // field at its key, and a missing field at the closing bracket: {"type":"additive"} has 19
  // characters, hence column 19. For arrays the reported length leaves out the tag, so ["lfo",
  // "sine", 1] has length 2, and the column is that of the first surplus element. The integers
  // 300, 65536 and 4294967296 each exceed the range of their field's type.
  const struct {
    std::string_view input;
    std::string expected;
  } cases[] = {
      {"{\"type\":\"wavefolder\",\"shape\":1}", "unknown field `shape`, there are no fields at line 1 column 22"},
      {"{\"type\":\"additive\"}", "missing field `partials` at line 1 column 19"},
      {"{\"type\":\"additive\",\"partials\":300}", "invalid value: integer `300`, expected u8 at line 1 column 31"},
      {"{\"type\":\"additive\",\"partials\":8.0}",
       "invalid type: floating point `8.0`, expected u8 at line 1 column 31"},
      {"{\"type\":\"additive\",\"partials\":-1}", "invalid value: integer `-1`, expected u8 at line 1 column 31"},
      {"{\"type\":\"additive\",\"partials\":1,\"partials\":2}", "duplicate field `partials` at line 1 column 33"},
      {"{\"type\":\"comb_resonator\",\"minimum_frequency_hz\":40,\"mode\":\"feedback\",\"gain\":1}",
       "unknown field `gain`, expected `minimum_frequency_hz` or `mode` at line 1 column 70"},
      {"{\"type\":\"comb_resonator\",\"minimum_frequency_hz\":65536,\"mode\":\"feedback\"}",
       "invalid value: integer `65536`, expected u16 at line 1 column 49"},
      {"{\"type\":\"wavetable\",\"bank\":4294967296}",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
      {"{\"type\":\"ladder_filter\",\"mode\":\"bandpass\"}",
       "unknown variant `bandpass`, expected `lowpass` or `highpass` at line 1 column 32"},
      {"{\"type\":\"filter\",\"mode\":{}}", "invalid value: map, expected map with a single key at line 1 column 25"},
      {"{\"type\":\"spectral_morph\",\"partials\":1,\"bank\":0,\"interpolation\":\"binary64\"}",
       "unknown variant `binary64`, expected `polar` or `cartesian` at line 1 column 64"},
      {"\"oscillator\"",
       "invalid type: string \"oscillator\", expected internally tagged enum NodeKind at line 1 column 1"},
      {"7", "invalid type: integer `7`, expected internally tagged enum NodeKind at line 1 column 1"},
      {"{\"type\":\"Oscillator\"}",
       "unknown variant `Oscillator`, expected one of " + all_words + " at line 1 column 9"},
      {"{\"waveform\":\"saw\"}", "missing field `type` at line 1 column 18"},
      {"{\"type\":\"mixer\",\"type\":\"vca\"}", "duplicate field `type` at line 1 column 17"},
      {"{\"type\":null}", "invalid type: unit value, expected variant identifier at line 1 column 9"},
      {"[\"unison\"]",
       "invalid length 0, expected struct variant NodeKind::Unison with 2 elements at line 1 column 10"},
      {"[\"lfo\"]", "invalid length 0, expected struct variant NodeKind::Lfo with 1 element at line 1 column 7"},
      {"[\"lfo\", \"sine\", 1]", "invalid length 2, expected 1 element in sequence at line 1 column 17"},
      {"[\"mixer\", 1, 2]", "invalid length 2, expected 0 elements in sequence at line 1 column 11"},
      {"[\"wavefolder\", 1]", "invalid length 1, expected 0 elements in sequence at line 1 column 16"},
      {"[]", "missing field `type` at line 1 column 2"},
  };
  // A mismatch does not end the loop, so one run shows all the inputs that differ.
  for (const auto& c : cases) EXPECT_EQ(read_kind(c.input), c.expected) << c.input;
  // Called directly, the lookup gives the bare text; the position seen in the table is added when
  // reading JSON.
  EXPECT_EQ(NodeKind::variant_from_name("Oscillator").error(),
            "unknown variant `Oscillator`, expected one of " + all_words);
}

}  // namespace
}  // namespace qz::synth
