/*
 * Checks the key table, the interval arithmetic, the refusal texts and the JSON forms of tunings
 * and master controls. Small builders make one tuning each, and failure() and written() turn a
 * result into a string, so that success and refusal are compared the same way. Expected errors are
 * whole texts, with line and column for JSON, which makes the wording and the order of the checks
 * part of what is tested. Where the arithmetic is meant to be exact, doubles are compared with
 * EXPECT_EQ and not with a tolerance.
 */
#include "synth-core/tuning/model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "synth-core/patch/test_support.hpp"

namespace qz::synth {
namespace {

using testing::read_as;
using testing::reads;

// The keyed member inside an object.
std::string written(const TuningSpec& tuning) {
  // The write status is returned to the helper, so a refused write comes back as its error text in
  // place of the JSON.
  return testing::written([&](json::Writer& w) {
    w.begin_object();
    auto s = TuningSpec::write_json(w, "tuning", tuning);
    w.end_object();
    return s;
  });
}

// Only the members of the scale kind are set; those of the key list keep their defaults, as they
// do after reading.
TuningSpec scale_of(std::vector<Interval> intervals, KeyboardMapping mapping) {
  TuningSpec t;
  t.kind = TuningSpec::Kind::scale;
  t.scale = Scale{"s", std::move(intervals)};
  t.mapping = std::move(mapping);
  return t;
}

// Counts from 1 because the unison is not listed. The last entry, 1200 cents, is the period.
std::vector<Interval> twelve_tone() {
  std::vector<Interval> intervals;
  for (int i = 1; i <= 12; ++i) intervals.push_back(Interval::in_cents(100.0 * i));
  return intervals;
}

// The reference is a plain byte, so a test can pass 128, one past the highest key.
TuningSpec key_list(std::vector<std::optional<double>> frequencies, std::uint8_t reference = 69) {
  TuningSpec t;
  t.kind = TuningSpec::Kind::key_frequencies;
  t.name = "list";
  t.reference_key = reference;
  t.frequencies_hz = std::move(frequencies);
  return t;
}

std::vector<std::optional<double>> flat(double hz) { return std::vector<std::optional<double>>(kTuningKeys, hz); }

// Gives "ok" or the first message, and drops the prepared table.
std::string failure(const TuningSpec& tuning) {
  auto prepared = TuningSpec::validate(tuning);
  return prepared ? "ok" : prepared.error();
}

TEST(Tuning, EqualTemperamentTable) {
  const PreparedTuning et = TuningSpec::validate(TuningSpec{}).value();
  EXPECT_EQ(et.key_frequencies_hz[69], 440.0);
  // The table follows 440 * 2^((key - 69) / 12); key 60 lies nine semitones below the reference.
  // The comparison is exact, so another order of the same arithmetic could fail it by a rounding.
  EXPECT_EQ(et.key_frequencies_hz[60], std::exp2(-9 / 12.0) * 440.0);
  EXPECT_EQ(et.key_frequencies_hz[0], std::exp2(-69 / 12.0) * 440.0);
  EXPECT_EQ(et.key_frequencies_hz[127], std::exp2(58 / 12.0) * 440.0);
  EXPECT_EQ(et.reference_key, 69);
  EXPECT_EQ(et.reference_hz, 440.0);
  EXPECT_TRUE(et.is_equal_temperament);
}

TEST(Tuning, ScaleThroughAKeyboardMapping) {
  // Twelve 100-cent steps around key 60 with 440 Hz at key 69 reproduce
  // equal temperament within rounding, inside first..last only.
  const auto twelve = TuningSpec::validate(scale_of(twelve_tone(), {21, 108, 60, 69, 440, 12, {}})).value();
  const PreparedTuning et = TuningSpec::validate(TuningSpec{}).value();
  // 0.0 in the prepared table marks a key that plays nothing, here the keys outside 21..108.
  for (std::size_t k = 0; k < kTuningKeys; ++k) {
    if (k < 21 || k > 108) {
      EXPECT_EQ(twelve.key_frequencies_hz[k], 0.0) << k;
    } else {
      // The scale reaches its frequencies by way of cents, so the last bits may differ; the
      // allowance grows with the frequency.
      EXPECT_NEAR(twelve.key_frequencies_hz[k], et.key_frequencies_hz[k], 1e-9 * et.key_frequencies_hz[k]) << k;
    }
  }
  EXPECT_FALSE(twelve.is_equal_temperament);

  // No intervals: every mapped key plays the reference.
  const auto unison = TuningSpec::validate(scale_of({}, {60, 62, 60, 61, 300, 0, {}})).value();
  // Key 59 lies below first_key and stays unmapped, although without intervals it would have the
  // same pitch as the others.
  EXPECT_EQ(unison.key_frequencies_hz[59], 0.0);
  EXPECT_EQ(unison.key_frequencies_hz[60], 300.0);
  EXPECT_EQ(unison.key_frequencies_hz[62], 300.0);

  // Degrees [0, null, 2] from key 60: every third key from 61 is unmapped;
  // key 59 takes slot 2 of repetition -1.
  const auto gappy =
      TuningSpec::validate(scale_of(twelve_tone(), {0, 127, 60, 60, 440, 3, {0, std::nullopt, 2}})).value();
  // The slot is the distance from key 60 modulo 3: 1 for key 61, 4 for key 64, -2 for key 58 and
  // -5 for key 55 all come to slot 1, the null one.
  for (int k : {61, 64, 58, 55}) EXPECT_EQ(gappy.key_frequencies_hz[static_cast<std::size_t>(k)], 0.0) << k;
  EXPECT_EQ(gappy.key_frequencies_hz[60], 440.0);
  // Degree -1 is step 11 of the period below: 1100 - 1200 = -100 cents.
  EXPECT_EQ(gappy.key_frequencies_hz[59], 440.0 * std::exp2(-100 / 1200.0));  // degree -3 + 2 = -1
  // The same map with the reference moved to key 61, which falls on the null slot and so has no
  // pitch to tune from.
  EXPECT_EQ(failure(scale_of(twelve_tone(), {0, 127, 60, 61, 440, 3, {0, std::nullopt, 2}})),
            "reference key cannot be unmapped");

  // first = last maps one key.
  const auto one = TuningSpec::validate(scale_of(twelve_tone(), {64, 64, 60, 60, 440, 12, {}})).value();
  // Middle and reference key 60 lie outside 64..64 and are still accepted: they fix the pitch and
  // need not sound. The count shows that key 64 alone got a frequency.
  EXPECT_EQ(
      std::count_if(one.key_frequencies_hz.begin(), one.key_frequencies_hz.end(), [](double hz) { return hz != 0; }),
      1);
}

TEST(Tuning, IntervalsAndCentsBetweenDegrees) {
  EXPECT_EQ(Interval::cents(Interval::ratio(3, 2)).value(), 701.9550008653874);
  // Both limits are allowed and the next double above is not. The NaN row shows that a failed
  // comparison does not pass for an allowed value. 2^63 to 1 is 63 octaves, 75600 cents, and so
  // within the limit.
  const struct {
    Interval interval;
    std::string_view expected;
  } cases[] = {
      {Interval::ratio(0, 2), "ratio numerator and denominator must be positive"},
      {Interval::ratio(0, 0), "ratio numerator and denominator must be positive"},
      {Interval::in_cents(96000), "ok"},
      {Interval::in_cents(-96000), "ok"},
      {Interval::in_cents(std::nextafter(96000.0, 1e9)), "interval must be finite and within +/-96000 cents"},
      {Interval::in_cents(std::numeric_limits<double>::quiet_NaN()),
       "interval must be finite and within +/-96000 cents"},
      {Interval::ratio(std::uint64_t{1} << 63, 1), "ok"},
  };
  for (const auto& c : cases) {
    auto cents = Interval::cents(c.interval);
    EXPECT_EQ(cents ? "ok" : cents.error(), c.expected) << c.interval.value << " " << c.interval.numerator;
  }
  // Degrees 1 and 2 are 200 and 500 cents, and degree 3 is the period of 1200, so the scale starts
  // again there.
  const Scale s{"s", {Interval::in_cents(200), Interval::in_cents(500), Interval::ratio(2, 1)}};
  EXPECT_EQ(Scale::cents_between(s, 0, 2).value(), 500.0);
  EXPECT_EQ(Scale::cents_between(s, 0, 3).value(), 1200.0);
  // Degree -1 is step 2 one period down, 500 - 1200 = -700, which puts degree 1 at 900 cents above
  // it.
  EXPECT_EQ(Scale::cents_between(s, -1, 1).value(), 200.0 - (500.0 - 1200.0));
  // Degree 4 is period 1, step 1, and degree -4 is period -2, step 2, hence three periods down
  // plus the difference of the steps.
  EXPECT_EQ(Scale::cents_between(s, 4, -4).value(), 1200.0 * -3 + 500.0 - 200.0);
  // The octave difference is exact even where 64 bits would overflow.
  const Scale unit{"u", {Interval::in_cents(1)}};
  // One interval makes each degree a period of its own, so the distance is 2^64 - 1 cents. As a
  // double both sides round to 2^64.
  EXPECT_EQ(
      Scale::cents_between(unit, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max())
          .value(),
      0x1p64 - 1);
  // A scale without intervals puts no distance between any two degrees.
  EXPECT_EQ(Scale::cents_between(Scale{"", {}}, 5, 9).value(), 0.0);
}

TEST(Tuning, EveryMessageInItsOrder) {
  // Starts from a list that passes and changes a single key, so the message can come only from
  // that key.
  auto with_frequency = [](std::size_t key, std::optional<double> hz) {
    auto list = flat(440);
    list[key] = hz;
    return key_list(list);
  };
  auto wide = twelve_tone();
  // A period of 96000 cents is 80 octaves. From 440 Hz at key 60, keys 61 to 71 stay below 1200
  // cents, and key 72, one whole period up, is the first to leave the Hz range.
  wide.back() = Interval::in_cents(96000);
  // The rows with a faulty scale and a default mapping also fix the order: that mapping has a
  // reference of 0 Hz, which would be refused as well, yet the message about the scale comes
  // first. Pairs around a limit, such as 127 and 129 frequencies, show that the count must be
  // exact. -0.0 is treated as zero, not as a negative frequency.
  const struct {
    TuningSpec tuning;
    std::string_view expected;
  } cases[] = {
      {scale_of({}, {0, 127, 60, 69, 440, 0, {}}), "ok"},
      {TuningSpec{TuningSpec::Kind::scale, Scale{std::string(4097, 'n'), {}}, {0, 1, 0, 0, 440, 0, {}}, {}, 0, {}},
       "description exceeds 4096 UTF-8 bytes"},
      {scale_of(std::vector<Interval>(4097, Interval::in_cents(1)), {}), "scale exceeds 4096 degrees"},
      {scale_of({Interval::ratio(1, 0)}, {}), "ratio numerator and denominator must be positive"},
      {scale_of({}, {5, 4, 60, 69, 440, 0, {}}), "keyboard keys must be within 0..127 and first <= last"},
      {scale_of({}, {0, 128, 60, 69, 440, 0, {}}), "keyboard keys must be within 0..127 and first <= last"},
      {scale_of({}, {0, 127, 60, 200, 440, 0, {}}), "keyboard keys must be within 0..127 and first <= last"},
      {scale_of({}, {0, 127, 60, 69, 0.000001, 0, {}}), "ok"},
      {scale_of({}, {0, 127, 60, 69, 1000000, 0, {}}), "ok"},
      {scale_of({}, {0, 127, 60, 69, 0, 0, {}}), "reference frequency must be within 0.000001..1000000 Hz"},
      {scale_of({}, {0, 127, 60, 69, 440, 0, std::vector<std::optional<std::int32_t>>(4097, 0)}),
       "keyboard map exceeds 4096 entries"},
      {scale_of(wide, {60, 127, 60, 60, 440, 12, {}}), "mapped key 72 frequency outside supported Hz range"},
      {key_list(flat(440), 128), "absolute tuning requires 128 keys and a 0..127 reference"},
      {key_list(std::vector<std::optional<double>>(127, 440.0)),
       "absolute tuning requires 128 keys and a 0..127 reference"},
      {key_list(std::vector<std::optional<double>>(129, 440.0)),
       "absolute tuning requires 128 keys and a 0..127 reference"},
      {with_frequency(69, std::nullopt), "reference key cannot be unmapped"},
      {with_frequency(5, -3), "key 5 frequency outside 0.000001..1000000 Hz"},
      {with_frequency(6, 2e6), "key 6 frequency outside 0.000001..1000000 Hz"},
      {with_frequency(7, 0.0), "zero Hz must be an explicit unmapped/null key"},
      {with_frequency(7, -0.0), "zero Hz must be an explicit unmapped/null key"},
      {with_frequency(8, std::nullopt), "ok"},
      {key_list(flat(440), 0), "ok"},
  };
  // The rows have no names, so a failure prints its index.
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(failure(cases[i].tuning), cases[i].expected) << i;
}

TEST(Tuning, JsonFormsOfEveryKind) {
  TuningSpec tuning;
  // An unknown key is skipped at this level, and the type need not come first.
  ASSERT_EQ(read_as(R"({"extra": 1, "type": "equal_temperament"})", tuning), "ok");
  EXPECT_TRUE(tuning.is_equal_temperament());

  const std::string scale =
      R"({"tuning":{"type":"scale","scale":{"name":"just","intervals":[{"type":"ratio","numerator":9,"denominator":8},)"
      R"({"type":"cents","value":1200.0}]},"mapping":{"first_key":0,"last_key":127,"middle_key":60,"reference_key":69,)"
      R"("reference_hz":440.0,"formal_octave":-2,"degrees":[0,null,-7]}}})";
  // Drops the ten characters of the opening brace and the "tuning" key, and the last brace, so
  // that one text serves as the input here and as the expected output below.
  ASSERT_EQ(read_as(std::string_view(scale).substr(10, scale.size() - 11), tuning), "ok");
  EXPECT_EQ(tuning.scale.intervals[0], Interval::ratio(9, 8));
  EXPECT_EQ(tuning.mapping.degrees, (std::vector<std::optional<std::int32_t>>{0, std::nullopt, -7}));
  // The output must equal the input byte for byte, including the null degree and the ".0" of whole
  // doubles.
  EXPECT_EQ(written(tuning), scale);
  TuningSpec positional;
  ASSERT_EQ(
      read_as(R"(["scale",["just",[["ratio",9,8],["cents",1200]]],[0,127,60,69,440,-2,[0,null,-7]]])", positional),
      "ok");
  // The array form carries the values without names, in the order of the fields, and must give the
  // same tuning; 440 without a decimal point is read as a double.
  EXPECT_EQ(positional, tuning);

  // Two frequencies are enough here because reading does not count them; validation would refuse
  // the list for not having 128.
  ASSERT_EQ(read_as(R"({"name":"k","type":"key_frequencies","reference_key":1,"frequencies_hz":[null,220.5]})", tuning),
            "ok");
  // The type is written first, wherever it stood in the input.
  EXPECT_EQ(written(tuning),
            R"({"tuning":{"type":"key_frequencies","name":"k","reference_key":1,"frequencies_hz":[null,220.5]}})");

  // Columns count from 1 and, for a wrong value, point at its first character: 300 begins at
  // column 24. The rows cover a null, an unknown kind, an extra and a missing field, numbers too
  // large or negative for their type, and a fraction where an integer is needed.
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"null", "invalid type: unit value, expected internally tagged enum TuningSpec at line 1 column 1"},
      {R"({"type":"cents"})",
       "unknown variant `cents`, expected one of `equal_temperament`, `scale`, `key_frequencies` at line 1 column 9"},
      {R"({"type":"scale","scale":{"name":"","intervals":[{"type":"cents","value":10,"extra":1}]}})",
       "unknown field `extra`, expected `value` at line 1 column 76"},
      {R"({"type":"scale","scale":{"name":"","intervals":[]}})", "missing field `mapping` at line 1 column 51"},
      {R"(["key_frequencies","k",300,[]])", "invalid value: integer `300`, expected u8 at line 1 column 24"},
      {R"(["key_frequencies","k",1,[1,"x"]])", "invalid type: string \"x\", expected f64 at line 1 column 29"},
      {R"(["scale",["",[]],[0,1,2,3,4,5.5,[]]])",
       "invalid type: floating point `5.5`, expected i32 at line 1 column 29"},
      {R"(["scale",["",[["ratio",-1,1]]],[0,1,2,3,4,5,[]]])",
       "invalid value: integer `-1`, expected u64 at line 1 column 24"},
  };
  for (const auto& c : cases) EXPECT_EQ(reads<TuningSpec>(c.text), c.expected) << c.text;

  // A binary64 that is not finite would be written as null and not read back.
  tuning = key_list(flat(440));
  // The other 127 keys are finite, so the refusal has to name key 3.
  tuning.frequencies_hz[3] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(written(tuning), "non-finite value in frequency of key 3 of tuning");
}

TEST(TuningControls, DefaultsLimitsAndForms) {
  EXPECT_TRUE(TuningControls{}.is_default());
  // -0.0 equals 0 in a comparison, so these two rows fail unless the sign bit is looked at.
  EXPECT_FALSE((TuningControls{-0.0f, 0, std::nullopt}.is_default()));
  EXPECT_FALSE((TuningControls{0, -0.0f, std::nullopt}.is_default()));
  // 440 Hz may shift nothing over a tuning at 440, but a reference that is set is still not the
  // default.
  EXPECT_FALSE((TuningControls{0, 0, 440.0}.is_default()));

  const std::string_view refusal =
      "master controls require finite transpose +/-96, fine +/-1200 cents and valid reference Hz";
  // The valid rows sit on the limits and nextafter gives the closest float beyond them. A
  // reference of 0 Hz is refused, since it does not stand for an absent one.
  const struct {
    TuningControls controls;
    bool valid;
  } cases[] = {
      {{96, 1200, std::nullopt}, true},
      {{-96, -1200, 1e-6}, true},
      {{0, 0, 1e6}, true},
      {{std::nextafter(96.0f, 100.0f), 0, std::nullopt}, false},
      {{0, std::nextafter(-1200.0f, -2000.0f), std::nullopt}, false},
      {{std::numeric_limits<float>::infinity(), 0, std::nullopt}, false},
      {{0, 0, 0.0}, false},
      {{0, 0, -440.0}, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto v = TuningControls::validate(cases[i].controls);
    EXPECT_EQ(v ? "ok" : v.error(), cases[i].valid ? "ok" : refusal) << i;
  }

  // 12 * log2(432 / 440): a lower reference moves the pitch down by about a third of a semitone.
  EXPECT_EQ((TuningControls{0, 0, 432.0}.master_offset_semitones(440)), -0.3176665363342928);
  // Two semitones and 50 cents make 2.5; an absent reference adds nothing.
  EXPECT_EQ((TuningControls{2, 50, std::nullopt}.master_offset_semitones(440)), 2.5);

  TuningControls controls;
  // The minus sign of -0.0 has to survive both reading and writing, or is_default() would change
  // its answer after a round trip. A null reference is read as absent.
  ASSERT_EQ(read_as(R"({"transpose_semitones":-0.0,"fine_cents":3,"reference_hz":null})", controls), "ok");
  EXPECT_FALSE(controls.is_default());
  EXPECT_EQ(testing::written([&](json::Writer& w) { return TuningControls::write_json(w, controls); }),
            R"({"transpose_semitones":-0.0,"fine_cents":3.0,"reference_hz":null})");
  ASSERT_EQ(read_as(R"([1,2,432])", controls), "ok");
  EXPECT_EQ(controls, (TuningControls{1, 2, 432.0}));
  // The first row also lacks reference_hz, but only fine_cents is reported, because the reference
  // may be left out of an object. The array row shows that the shorter form is refused when
  // elements are missing.
  const struct {
    std::string_view text;
    std::string_view expected;
  } forms[] = {
      {R"({"transpose_semitones":2})", "missing field `fine_cents` at line 1 column 25"},
      {R"({"transpose_semitones":0,"fine_cents":0,"reference":440})",
       "unknown field `reference`, expected one of `transpose_semitones`, `fine_cents`, `reference_hz` at line 1 "
       "column 41"},
      {R"({"transpose_semitones":null,"fine_cents":0})", "invalid type: unit value, expected f32 at line 1 column 24"},
      {R"([0,0])", "invalid length 2, expected struct TuningControls with 3 elements at line 1 column 5"},
      {"null", "invalid type: unit value, expected struct TuningControls at line 1 column 1"},
  };
  for (const auto& c : forms) EXPECT_EQ(reads<TuningControls>(c.text), c.expected) << c.text;

  // The transpose read above is finite, so the check passes it and names fine_cents.
  controls.fine_cents = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(testing::written([&](json::Writer& w) { return TuningControls::write_json(w, controls); }),
            "non-finite value in fine_cents of tuning_controls");
}

}  // namespace
}  // namespace qz::synth
