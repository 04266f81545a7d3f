/*
 * Exercises parameter names, the order of targets and the map that stores a node's values. The
 * name tests go from target to text and back, with a fixture table as the reference. The map tests
 * build values either by parsing JSON through read_map or by calling the parameter writer, then
 * compare the entries or the text produced by written. Several expectations depend on target
 * order, since the map sorts its entries whatever order they arrive in. Failures are compared by
 * their full message, including the column where the reader stopped.
 */
#include "synth-core/patch/parameter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "synth-core/patch/parameter_values.hpp"
#include "synth-core/patch/test_support.hpp"

namespace qz::synth {
namespace {

using testing::outcome;

// Splits each line at the bars. A bar at the very end of a line adds no empty cell, and a blank
// line gives an empty row. An unreadable file fails the expectation but still returns no rows, so
// the caller has to check the row count before it indexes anything.
std::vector<std::vector<std::string>> fixture(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::stringstream s(line);
    for (std::string cell; std::getline(s, cell, '|');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

// Written names count from one and pad to two digits: 1 gives "01", while 10 stays "10".
std::string two_digits(int n) {
  std::string text = std::to_string(n);
  if (n < 10) text.insert(text.begin(), '0');
  return text;
}

// The vocabulary table: code, scalar name or indexed prefix, diagnostic
// name and bound (testdata/parameter_names.txt).
TEST(ParameterNames, EveryCodeWritesAndReadsBack) {
  const auto rows = fixture("patch/testdata/parameter_names.txt");
  // Ties the table to the enumeration: a code added without a row, or a row without a code, stops
  // the test here.
  ASSERT_EQ(rows.size(), kParameterCodes);
  for (const auto& row : rows) {
    const auto code = static_cast<ParameterCode>(std::stoi(row[1]));
    // A scalar row is checked for its written name only; the diagnostic name and bound are used
    // for the indexed rows below.
    if (row[0] == "scalar") {
      const ParameterTarget target{code, 0};
      EXPECT_EQ(target.write_name(), row[2]);
      EXPECT_FALSE(ParameterTarget::bound(code));
      auto back = ParameterTarget::from_name(row[2]);
      ASSERT_TRUE(back) << row[2];
      EXPECT_EQ(back->code, code);
      continue;
    }
    const int bound = std::stoi(row[4]);
    EXPECT_EQ(ParameterTarget::bound(code), bound) << row[2];
    EXPECT_EQ(debug_name(code), row[3]);
    // The numbers 9 and 10 straddle the change from padded to unpadded names, and bound is the
    // last legal one. The number counts from one and the index from zero, so number 10 is index 9:
    // its name ends in "10" and its diagnostic name in "(9)".
    for (const int number : {1, 2, 9, 10, bound}) {
      const ParameterTarget target{code, static_cast<std::uint8_t>(number - 1)};
      EXPECT_EQ(target.write_name(), row[2] + two_digits(number));
      EXPECT_EQ(target.debug_name(), row[3] + "(" + std::to_string(number - 1) + ")");
      auto back = ParameterTarget::from_name(row[2] + two_digits(number));
      ASSERT_TRUE(back) << row[2] << number;
      EXPECT_EQ(back->code, code);
      EXPECT_EQ(back->index, number - 1);
    }
    // The legal numbers are 1 to bound, so the nearest misses are bound + 1 and 00.
    EXPECT_FALSE(ParameterTarget::from_name(row[2] + two_digits(bound + 1))) << row[2];
    EXPECT_FALSE(ParameterTarget::from_name(row[2] + "00")) << row[2];
    json::Writer w(json::Layout::compact);
    // An index equal to the bound is the first illegal one, because indices start at zero. A
    // target can be built with it; the refusal comes when it is written.
    const ParameterTarget beyond{code, static_cast<std::uint8_t>(bound)};
    EXPECT_EQ(beyond.write_json(w).error(), "indexed parameter exceeds its bound");
  }
}

TEST(ParameterNames, UnknownNamesAndDiagnostics) {
  // Near misses that must not be read leniently. Indexed names take exactly two digits within
  // their bound, so 00, 65, one digit, three digits and a trailing letter all fail. The band and
  // gain names are fixed spellings: band01 and gain1 exist, band1 and gain01 do not. Case and
  // surrounding spaces count too.
  const std::string_view unknown[] = {"partial_ratio_00",
                                      "partial_ratio_65",
                                      "partial_ratio_1",
                                      "partial_ratio_001",
                                      "partial_ratio_1a",
                                      "unison_fine_17",
                                      "band15",
                                      "center13",
                                      "step33",
                                      "gain5",
                                      "offset4",
                                      "band1",
                                      "gain01",
                                      "Ratio",
                                      "RATIO",
                                      " ratio",
                                      "ratio ",
                                      ""};
  for (const auto name : unknown) {
    EXPECT_EQ(ParameterTarget::from_name(name).error(), "unknown parameter identity " + std::string(name)) << name;
  }
  // The message quotes at most 64 characters of the name, which keeps a huge key from filling the
  // diagnostic.
  const std::string long_name(100, 'x');
  EXPECT_EQ(ParameterTarget::from_name(long_name).error(), "unknown parameter identity " + std::string(64, 'x'));
  // 64 characters, not bytes.
  std::string wide;
  // Each character takes two bytes, so the 70 characters are 140 bytes and the first 64 end at
  // byte 128. A cut at 64 bytes would keep only 32 of them.
  for (int i = 0; i < 70; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(ParameterTarget::from_name(wide).error(), "unknown parameter identity " + wide.substr(0, 128));

  // In an indexed name the digits give the index plus one, so unison_fine_16 is index 15. In
  // band14, gain4 and offset3 the digits belong to the name of a separate scalar code, and the
  // index stays 0.
  for (const auto& [name, code, index] :
       {std::tuple{"unison_fine_16", ParameterCode::unison_fine, 15},
        std::tuple{"stage_mode_32", ParameterCode::stage_mode, 31},
        std::tuple{"capture_reset_value_32", ParameterCode::capture_reset_value, 31},
        std::tuple{"partial_ratio_17", ParameterCode::partial_ratio, 16},
        std::tuple{"band14", ParameterCode::band14, 0}, std::tuple{"gain4", ParameterCode::gain4, 0},
        std::tuple{"offset3", ParameterCode::offset3, 0}}) {
    auto target = ParameterTarget::from_name(name);
    ASSERT_TRUE(target) << name;
    EXPECT_EQ(target->code, code);
    EXPECT_EQ(target->index, index);
  }
  EXPECT_EQ(ParameterTarget{ParameterCode::pulse_width}.debug_name(), "PulseWidth");
  EXPECT_EQ(ParameterTarget{ParameterCode::band01}.debug_name(), "Band01");
  EXPECT_EQ(ParameterTarget{ParameterCode::gain1}.debug_name(), "Gain1");
  EXPECT_EQ(ParameterTarget{ParameterCode::morph_cv_amount}.debug_name(), "MorphCvAmount");
  // The two spellings count differently: index 4 is shown as 4 in the diagnostic name but written
  // as 05. The words can differ as well, as "Ms" appears only in the diagnostic form.
  EXPECT_EQ(ParameterTarget::trigger_delay(4).debug_name(), "TriggerDelayMs(4)");
  EXPECT_EQ(ParameterTarget::trigger_delay(4).write_name(), "trigger_delay_05");
  EXPECT_EQ(ParameterTarget::stage_value1(0).debug_name(), "StageValue1(0)");

  // The wrapper drops the parsed target and passes on only the error, which is the part this case
  // compares.
  EXPECT_EQ(outcome("5",
                    [](json::Reader& r) -> json::Status {
                      auto t = ParameterTarget::read_json(r);
                      if (!t) return std::unexpected(t.error());
                      return {};
                    }),
            "invalid type: integer `5`, expected a known scalar or bounded indexed parameter at line 1 column 1");
}

// The value map relies on these rules. It searches with cmp and then uses same_target to tell a
// hit from a mere insertion point, so two scalar targets that differ only in their index must
// count as one parameter.
TEST(ParameterTargets, EqualityAndOrder) {
  // Scalar codes ignore the index byte; indexed codes order by index after
  // every scalar code.
  EXPECT_EQ((ParameterTarget{ParameterCode::cutoff, 0}), (ParameterTarget{ParameterCode::cutoff, 9}));
  EXPECT_EQ(ParameterTarget::cmp({ParameterCode::cutoff, 3}, {ParameterCode::cutoff, 0}), std::strong_ordering::equal);
  EXPECT_LT(ParameterTarget::partial_ratio(0), ParameterTarget::partial_ratio(1));
  EXPECT_NE(ParameterTarget::partial_ratio(0), ParameterTarget::partial_ratio(1));
  EXPECT_LT(ParameterTarget{ParameterCode::sync_strength}, ParameterTarget::partial_ratio(0));
  EXPECT_LT(ParameterTarget{ParameterCode::cutoff}, ParameterTarget{ParameterCode::resonance});
}

// Gives the caller both the parsed map and, on request, the text that outcome produced. The lambda
// copies the error rather than moving it, so the returned result still holds it after outcome has
// reported it.
Result<ParameterValues, json::Error> read_map(std::string_view text, std::string* result = nullptr) {
  Result<ParameterValues, json::Error> values = ParameterValues{};
  const std::string got = outcome(text, [&](json::Reader& r) -> json::Status {
    values = ParameterValues::read_json(r);
    if (!values) return std::unexpected(values.error());
    return {};
  });
  if (result) *result = got;
  return values;
}

// A failed write returns its message in place of the JSON, so one string comparison covers both
// success and refusal.
std::string written(const ParameterValues& values) {
  json::Writer w(json::Layout::compact);
  auto s = values.write_json(w);
  if (!s) return message(s.error());
  return std::move(w).finish().value();
}

TEST(ParameterMaps, ReadInEitherShapeAndWriteInTargetOrder) {
  auto legacy = read_map("{\"resonance\": 0.1, \"cutoff\": 1200, \"partial_ratio_02\": 2, \"partial_ratio_01\": 1.5}");
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->precision(), Precision::legacy_f32);
  EXPECT_EQ(written(*legacy),
            "{\"cutoff\":1200.0,\"resonance\":0.1,\"partial_ratio_01\":1.5,\"partial_ratio_02\":2.0}");
  // The text 0.1 is read as a float and held widened, as about 0.10000000149, so it equals 0.1f
  // and not the double 0.1. It still writes back as 0.1, because the writer sees a float again.
  EXPECT_EQ(legacy->find(ParameterTarget{ParameterCode::resonance})->value, static_cast<double>(0.1f));

  auto wide = read_map("{\"binary64\": {\"resonance\": 0.1, \"cutoff\": 1200}}");
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->precision(), Precision::binary64);
  EXPECT_EQ(wide->find(ParameterTarget{ParameterCode::resonance})->value, 0.1);
  EXPECT_EQ(written(*wide), "{\"binary64\":{\"cutoff\":1200.0,\"resonance\":0.1}}");

  auto empty = read_map("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->precision(), Precision::legacy_f32);
  EXPECT_EQ(written(*empty), "{}");
  // Precision is a property of the map, not of its entries, so an empty binary64 map must keep its
  // wrapper and not collapse to "{}".
  auto empty_wide = read_map("{\"binary64\":{}}");
  ASSERT_TRUE(empty_wide);
  EXPECT_EQ(empty_wide->precision(), Precision::binary64);
  EXPECT_EQ(written(*empty_wide), "{\"binary64\":{}}");
}

TEST(ParameterMaps, RefusedMaps) {
  // Columns count from one. Errors about a name, a duplicate or a mixture point at the key; type
  // errors point at the value. In the first case the second "cutoff" opens at column 15, although
  // the duplicate is noticed only after its number has been read.
  const struct {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"{\"cutoff\": 1, \"cutoff\": 2}", "duplicate parameter at line 1 column 15"},
      {"{\"binary64\": {\"cutoff\": 1, \"cutoff\": 2}}", "duplicate parameter at line 1 column 28"},
      {"{\"cutoff\": 1, \"binary64\": {}}", "mixed physical precision maps at line 1 column 15"},
      {"{\"binary64\": {}, \"cutoff\": 1}", "mixed or duplicate binary64 map at line 1 column 18"},
      {"{\"binary64\": {}, \"binary64\": {}}", "mixed or duplicate binary64 map at line 1 column 18"},
      {"[]", "invalid type: sequence, expected legacy physical map or one binary64 map at line 1 column 1"},
      {"null", "invalid type: unit value, expected legacy physical map or one binary64 map at line 1 column 1"},
      {"{\"binary64\": 1}",
       "invalid type: integer `1`, expected unique binary64 physical parameters at line 1 column 14"},
      {"{\"cutof\": 1}", "unknown parameter identity cutof at line 1 column 2"},
      {"{\"cutoff\": null}", "invalid type: unit value, expected f32 at line 1 column 12"},
      {"{\"cutoff\": \"1\"}", "invalid type: string \"1\", expected f32 at line 1 column 12"},
      {"{\"binary64\": {\"cutoff\": true}}", "invalid type: boolean `true`, expected f64 at line 1 column 25"},
  };
  for (const auto& c : cases) {
    std::string result;
    read_map(c.input, &result);
    EXPECT_EQ(result, c.expected) << c.input;
  }
}

TEST(ParameterMaps, WriterSwitchesPrecisionAndReplaces) {
  ParameterValues values;
  // An empty result means the entry was inserted; a previous value means that one was replaced.
  // That is how the JSON reader detects duplicates.
  EXPECT_FALSE(writes::set_parameter(values, {ParameterCode::resonance}, ParameterValue::binary32(0.5f)));
  EXPECT_FALSE(writes::set_parameter(values, {ParameterCode::cutoff}, ParameterValue::binary32(0.1f)));
  const auto previous = writes::set_parameter(values, {ParameterCode::cutoff}, ParameterValue::binary32(800));
  ASSERT_TRUE(previous);
  EXPECT_EQ(*previous, ParameterValue::binary32(0.1f));
  ASSERT_EQ(values.size(), 2u);
  // Cutoff was written second but sorts before resonance.
  EXPECT_EQ(values.entries()[0].target.code, ParameterCode::cutoff);

  // A binary64 write converts the whole map first.
  writes::set_parameter(values, {ParameterCode::level}, ParameterValue::binary64(0.1));
  EXPECT_EQ(values.precision(), Precision::binary64);
  EXPECT_EQ(values.find({ParameterCode::level})->value, 0.1);
  // The value 0.5 is exact in both precisions, so the conversion leaves it unchanged.
  EXPECT_EQ(values.find({ParameterCode::resonance})->value, 0.5);
  // A binary32 write into a binary64 map is widened.
  writes::set_parameter(values, {ParameterCode::drive}, ParameterValue::binary32(0.1f));
  EXPECT_EQ(values.find({ParameterCode::drive})->value, static_cast<double>(0.1f));

  // Narrowing rounds level to the nearest float. Switching back only widens that float, so the
  // digits are lost for good.
  values.set_precision(Precision::legacy_f32);
  EXPECT_EQ(values.find({ParameterCode::level})->value, static_cast<double>(0.1f));
  values.set_precision(Precision::binary64);
  EXPECT_NE(values.find({ParameterCode::level})->value, 0.1);  // not restored
  writes::set_parameter(values, {ParameterCode::gain}, ParameterValue::binary64(1e300));
  values.set_precision(Precision::legacy_f32);
  // A finite 1e300 lies beyond the float range, and set_precision stores the resulting infinity
  // without reporting a failure.
  EXPECT_TRUE(std::isinf(values.find({ParameterCode::gain})->value));
  EXPECT_FALSE(values.find({ParameterCode::mix}));
}

TEST(ParameterMaps, RetainEnvelopeControlsKeepsTheRestartAndContourControls) {
  ParameterValues values;
  for (ParameterTarget t : {ParameterTarget{ParameterCode::ratio}, ParameterTarget{ParameterCode::retrigger},
                            ParameterTarget::partial_phase(3), ParameterTarget::partial_envelope_amount(3),
                            ParameterTarget::partial_envelope_retrigger(0), ParameterTarget::unison_ratio(0)}) {
    writes::set_parameter(values, t, ParameterValue::binary32(1.0f));
  }
  // Of the six entries, ratio, partial_phase and unison_ratio go. The rest keep their order: the
  // scalar retrigger first, then the indexed codes, where the code is compared before the index,
  // so amount at 3 precedes retrigger at 0.
  values.retain_envelope_controls();
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values.entries()[0].target.code, ParameterCode::retrigger);
  EXPECT_EQ(values.entries()[1].target, ParameterTarget::partial_envelope_amount(3));
  EXPECT_EQ(values.entries()[2].target, ParameterTarget::partial_envelope_retrigger(0));
}

TEST(ParameterMaps, NonFiniteValuesAreWrittenAsNull) {
  ParameterValues values;
  writes::set_parameter(values, {ParameterCode::cutoff},
                        ParameterValue::binary32(std::numeric_limits<float>::quiet_NaN()));
  writes::set_parameter(values, {ParameterCode::mix}, ParameterValue::binary32(std::numeric_limits<float>::infinity()));
  writes::set_parameter(values, {ParameterCode::level}, ParameterValue::binary32(0.5f));
  EXPECT_EQ(written(values), "{\"level\":0.5,\"cutoff\":null,\"mix\":null}");
  // Mix is infinite as well, but only the first offender in target order is named. The argument is
  // the node number for the message.
  EXPECT_EQ(values.non_finite_field(3), "parameter cutoff of node 3");
  ParameterValues wide;
  writes::set_parameter(wide, ParameterTarget::partial_level(1),
                        ParameterValue::binary64(-std::numeric_limits<double>::infinity()));
  EXPECT_EQ(written(wide), "{\"binary64\":{\"partial_level_02\":null}}");
  EXPECT_EQ(wide.non_finite_field(3), "parameter partial_level_02 of node 3");
  // A legacy value past the binary32 range reads as the nearest binary32,
  // an infinity, which then writes as null and does not read back.
  auto huge = read_map("{\"cutoff\": 3.4028236e38, \"resonance\": -1e39}");
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->find({ParameterCode::cutoff})->value, std::numeric_limits<double>::infinity());
  EXPECT_EQ(huge->find({ParameterCode::resonance})->value, -std::numeric_limits<double>::infinity());
  const std::string text = written(*huge);
  EXPECT_EQ(text, "{\"cutoff\":null,\"resonance\":null}");
  std::string refusal;
  EXPECT_FALSE(read_map(text, &refusal));
  EXPECT_EQ(refusal, "invalid type: unit value, expected f32 at line 1 column 11");
  ParameterValues over;
  // The unison bound is 16, so index 16 is one too far. The parameter writer stores it anyway; the
  // bound is enforced when the map is turned into JSON.
  writes::set_parameter(over, ParameterTarget::unison_fine(16), ParameterValue::binary32(1));
  EXPECT_EQ(written(over), "indexed parameter exceeds its bound");
}

// Inside the pretty patch document: one member a line at the writer's
// indentation; an empty map stays "{}".
TEST(ParameterMaps, PrettyLayout) {
  // The map is nested in an outer object because its indentation depends on the depth at which the
  // writer already stands.
  const auto pretty = [](const ParameterValues& values) {
    json::Writer w(json::Layout::pretty);
    w.begin_object();
    w.key("parameters");
    if (auto s = values.write_json(w); !s) return message(s.error());
    w.end_object();
    return std::move(w).finish().value();
  };
  ParameterValues values;
  writes::set_parameter(values, {ParameterCode::resonance}, ParameterValue::binary32(0.1f));
  writes::set_parameter(values, {ParameterCode::cutoff}, ParameterValue::binary32(1200));
  EXPECT_EQ(pretty(values), "{\n  \"parameters\": {\n    \"cutoff\": 1200.0,\n    \"resonance\": 0.1\n  }\n}");
  EXPECT_EQ(pretty(ParameterValues{}), "{\n  \"parameters\": {}\n}");
  ParameterValues wide;
  // Setting the precision of an empty map is enough to make the wrapper appear, with no entry
  // inside.
  wide.set_precision(Precision::binary64);
  EXPECT_EQ(pretty(wide), "{\n  \"parameters\": {\n    \"binary64\": {}\n  }\n}");
  writes::set_parameter(wide, {ParameterCode::cutoff}, ParameterValue::binary64(0.1));
  EXPECT_EQ(pretty(wide), "{\n  \"parameters\": {\n    \"binary64\": {\n      \"cutoff\": 0.1\n    }\n  }\n}");
}

TEST(ParameterMaps, StorageCopiesTheMapExactly) {
  ParameterValues values;
  writes::set_parameter(values, {ParameterCode::cutoff}, ParameterValue::binary32(100));
  writes::set_parameter(values, {ParameterCode::mix}, ParameterValue::binary32(0.5f));
  const ParameterStorage storage =
      ParameterStorage::check_layout(values, {Precision::legacy_f32, 2, 2 * sizeof(ParameterEntry)});
  EXPECT_EQ(storage.precision, Precision::legacy_f32);
  EXPECT_EQ(storage.entries, values.entries());
  // The domain is checked before the count. The second case therefore uses the matching domain, so
  // that the count of 3 against 2 is what stops it.
  EXPECT_DEATH(ParameterStorage::check_layout(values, {Precision::binary64, 2, 0}),
               "authored parameter domain must match planned layout");
  EXPECT_DEATH(ParameterStorage::check_layout(values, {Precision::legacy_f32, 3, 0}),
               "authored parameter layout must match its source: planned 3, actual 2");
}

}  // namespace
}  // namespace qz::synth
