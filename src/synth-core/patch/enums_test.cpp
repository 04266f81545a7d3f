/*
 * Checks that the words, codes and readers of the enumerations agree, and pins the exact error
 * texts. expect_words() takes one enumeration through each conversion in both directions, while
 * the other tests use mainly FilterMode to show which spellings and JSON shapes are refused. Plain
 * fields and configuration fields go through different readers, and the last test shows where they
 * part.
 */
#include "synth-core/patch/enums.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "synth-core/patch/test_support.hpp"

namespace qz::synth {
namespace {

using testing::outcome;

// Each enumeration's words in code order, as the document stores them.
template <class E>
void expect_words(const std::vector<std::string_view>& words) {
  // Must stop on a mismatch: the loop runs over the expected list, and to_name() indexes its array
  // without a bounds check.
  ASSERT_EQ(std::size(EnumWords<E>::words), words.size()) << EnumWords<E>::name;
  for (std::size_t code = 0; code < words.size(); ++code) {
    const auto value = static_cast<E>(code);
    EXPECT_EQ(to_name(value), words[code]);
    // from_name() returns the first match, so a word entered twice would come back with the
    // earlier code and fail here.
    auto back = from_name<E>(words[code]);
    ASSERT_TRUE(back) << words[code];
    EXPECT_EQ(*back, value);
    E read{};
    EXPECT_EQ(outcome("\"" + std::string(words[code]) + "\"", [&](json::Reader& r) { return read_word(r, read); }),
              "ok");
    EXPECT_EQ(read, value);
    EXPECT_EQ(
        outcome("{\"" + std::string(words[code]) + "\": null}", [&](json::Reader& r) { return read_word(r, read); }),
        "ok");
    EXPECT_EQ(read, value);
  }
}

TEST(PatchEnums, EveryWordInCodeOrder) {
  // The words are spelled out again instead of taken from EnumWords, so a renamed or reordered
  // word there fails here before it changes what stored documents mean.
  expect_words<Waveform>({"sine", "saw", "pulse", "triangle"});
  expect_words<LfoShape>({"sine", "triangle"});
  expect_words<FilterMode>({"lowpass", "bandpass", "highpass"});
  expect_words<FilterSlope>({"lowpass", "highpass"});
  expect_words<CombMode>({"feedback", "decay_positive", "decay_negative"});
  expect_words<CurveLaw>({"linear", "exponential"});
  expect_words<MathOperation>({"add", "subtract", "multiply", "minimum", "maximum", "absolute", "clamp"});
  expect_words<FunctionGeneratorMode>({"one_shot", "gated"});
  expect_words<SpectralInterpolation>({"polar", "cartesian"});
  expect_words<SyncFilter>({"triangle", "cubic"});
  expect_words<PhaseSourceLaw>({"legacy_point", "reconstructed20", "moment20"});
  expect_words<PhaseLaw>({"legacy_f32", "accurate"});
  expect_words<Precision>({"legacy_f32", "binary64"});
  expect_words<Numerics>({"original", "binary64"});
  expect_words<EnvelopeLaw>({"legacy_f32", "accurate"});
  expect_words<SampleEdge>({"clamp", "periodic"});
  expect_words<SampleReduction>({"ordered_f64", "balanced_f64"});
  expect_words<ControlPrecision>({"legacy_f32", "precise"});
  expect_words<RenderQuality>({"x1", "x2", "x4"});
}

TEST(PatchEnums, WordsAreExactBytes) {
  EXPECT_EQ(from_name<FilterMode>("Lowpass").error(),
            "unknown variant `Lowpass`, expected one of `lowpass`, `bandpass`, `highpass`");
  EXPECT_FALSE(from_name<FilterMode>("lowpass "));
  EXPECT_FALSE(from_name<FilterMode>("low"));
  // A word of another enumeration is not a word of this one.
  EXPECT_EQ(from_name<FilterSlope>("bandpass").error(), "unknown variant `bandpass`, expected `lowpass` or `highpass`");
  EXPECT_FALSE(from_name<SpectralInterpolation>("binary64"));
  EXPECT_EQ(from_name<RenderQuality>("x3").error(), "unknown variant `x3`, expected one of `x1`, `x2`, `x4`");
}

TEST(PatchEnums, FieldAndConfigurationForms) {
  const auto field = [](std::string_view text) {
    FilterMode mode{};
    return outcome(text, [&](json::Reader& r) { return read_word(r, mode); });
  };
  // Hands back the outcome text and, when asked, the mode that was read. The mode starts at code
  // 0, lowpass, so reading highpass proves that a value was written.
  const auto config = [](std::string_view text, FilterMode* out = nullptr) {
    FilterMode mode{};
    auto result = outcome(text, [&](json::Reader& r) { return read_config_word(r, mode); });
    if (out) *out = mode;
    return result;
  };
  FilterMode mode{};
  ASSERT_EQ(config("{\"highpass\": null}", &mode), "ok");
  EXPECT_EQ(mode, FilterMode::highpass);
  ASSERT_EQ(config("{\"highpass\": {}}", &mode), "ok");
  EXPECT_EQ(mode, FilterMode::highpass);
  EXPECT_EQ(config("{}"), "invalid value: map, expected map with a single key at line 1 column 1");
  // The error points at the second key, which starts at column 19, while the empty map above is
  // reported at its opening brace.
  EXPECT_EQ(config("{\"lowpass\": null, \"highpass\": null}"),
            "invalid value: map, expected map with a single key at line 1 column 19");
  EXPECT_EQ(config("{\"highpass\": {\"q\": 1}}"), "unknown field `q`, there are no fields at line 1 column 15");
  // read_mode_word() would take this integer as the index of highpass; the plain configuration
  // reader takes no index.
  EXPECT_EQ(config("2"), "invalid type: integer `2`, expected enum FilterMode at line 1 column 1");
  // A plain field takes null only as the value of the one-key form.
  EXPECT_EQ(field("{\"highpass\": {}}"), "invalid type: map, expected unit at line 1 column 14");
  EXPECT_EQ(field("null"), "invalid type: unit value, expected enum FilterMode at line 1 column 1");
  EXPECT_EQ(field("[\"lowpass\"]"), "invalid type: sequence, expected enum FilterMode at line 1 column 1");
}

}  // namespace
}  // namespace qz::synth
