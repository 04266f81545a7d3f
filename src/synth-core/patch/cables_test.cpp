/*
 * Pins down the JSON forms of cables, parameter modulations and macros, starting with the scalar
 * they share. Accepted texts are read and compared with a record or written back, and refused
 * texts are matched against the whole error message with its position. The last test gives the
 * writers records built in code, with non-finite numbers or an index past its family, and expects
 * a refusal that names the place or the kind of fault.
 */
#include "synth-core/patch/cables.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "synth-core/patch/test_support.hpp"

namespace qz::synth {
namespace {

using testing::read_as;
using testing::reads;
using testing::written;

TEST(MappingScalar, PlainNumbersAreBinary32AndTheWideRecordBinary64) {
  // Equality covers precision as well as value, so 1 and {"binary64": 1} are different results.
  // The two 0.1 rows differ in value too, since 0.1f widened to a double is not 0.1.
  const struct {
    std::string_view text;
    MappingScalar expected;
  } cases[] = {
      {"1", MappingScalar::binary32(1)},
      {"1.0", MappingScalar::binary32(1)},
      {"-2", MappingScalar::binary32(-2)},
      {"1e-3", MappingScalar::binary32(1e-3f)},
      {"0.1", MappingScalar::binary32(0.1f)},
      {"{\"binary64\": 1}", MappingScalar::binary64(1)},
      {"{\"binary64\": 0.1}", MappingScalar::binary64(0.1)},
  };
  for (const auto& c : cases) {
    MappingScalar scalar;
    ASSERT_EQ(read_as(c.text, scalar), "ok") << c.text;
    EXPECT_EQ(scalar, c.expected) << c.text;
  }
}

TEST(MappingScalar, RefusedForms) {
  // Texts that do not open with a brace reach the f32 reader, hence its wording for null, strings
  // and arrays. An empty object counts as a wide record that lacks its field.
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"null", "invalid type: unit value, expected f32 at line 1 column 1"},
      {"\"1\"", "invalid type: string \"1\", expected f32 at line 1 column 1"},
      {"[1]", "invalid type: sequence, expected f32 at line 1 column 1"},
      {"{}", "missing field `binary64` at line 1 column 2"},
      {"{\"binary64\": 1, \"extra\": 0}", "unknown field `extra`, expected `binary64` at line 1 column 17"},
      {"{\"binary64\": null}", "invalid type: unit value, expected f64 at line 1 column 14"},
  };
  for (const auto& c : cases) EXPECT_EQ(reads<MappingScalar>(c.text), c.expected) << c.text;
}

TEST(Cables, ObjectAndPositionalFormsReadAlike) {
  // Port 255 is the highest a u8 holds; 256 is refused in the next test.
  const Cable expected{{3, 255}, {4, 0}, MappingScalar::binary32(0.5f), MappingScalar::binary64(-1)};
  // The keyed text has its fields shuffled, the positional one follows table order, and a keyed
  // scalar may sit inside a positional record.
  for (
      std::string_view text : {
          R"({"offset": {"binary64": -1}, "to": {"port": 0, "node": 4}, "scale": 0.5, "from": {"node": 3, "port": 255}})",
          R"([[3, 255], [4, 0], 0.5, {"binary64": -1}])",
      }) {
    Cable cable;
    ASSERT_EQ(read_as(text, cable), "ok") << text;
    EXPECT_EQ(cable, expected) << text;
  }
  // A scalar is a number or the wide object; an array is neither.
  EXPECT_EQ(reads<Cable>("[[3, 255], [4, 0], 0.5, [-1]]"), "invalid type: sequence, expected f32 at line 1 column 25");
  EXPECT_EQ(written([&](json::Writer& w) { return write_json(w, expected, 0); }),
            R"({"from":{"node":3,"port":255},"to":{"node":4,"port":0},"scale":0.5,"offset":{"binary64":-1.0}})");
}

TEST(Cables, RefusedRecords) {
  // When several fields are missing, the first in table order is named: {"to":[1,0]} lacks three
  // and reports `from`. A positional record that is too short fails at its closing bracket, one
  // that is too long at the first surplus value, column 18 in the five-element row.
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {R"({"from":{"node":0,"port":256},"to":[1,0],"scale":1,"offset":0})",
       "invalid value: integer `256`, expected u8 at line 1 column 26"},
      {R"({"from":{"node":0,"port":-1},"to":[1,0],"scale":1,"offset":0})",
       "invalid value: integer `-1`, expected u8 at line 1 column 26"},
      {R"({"from":[0,0],"to":[1,0],"scale":1})", "missing field `offset` at line 1 column 35"},
      {R"({"to":[1,0]})", "missing field `from` at line 1 column 12"},
      {R"({"from":[0,0],"from":[0,0]})", "duplicate field `from` at line 1 column 15"},
      {R"({"from":[0,0],"to":[1,0],"scale":null,"offset":0})",
       "invalid type: unit value, expected f32 at line 1 column 34"},
      {R"({"from":{"node":0},"to":[1,0],"scale":1,"offset":0})", "missing field `port` at line 1 column 18"},
      {R"({"from":[0],"to":[1,0],"scale":1,"offset":0})",
       "invalid length 1, expected struct Endpoint with 2 elements at line 1 column 11"},
      {R"([[0,0],[1,0],1])", "invalid length 3, expected struct Cable with 4 elements at line 1 column 15"},
      {R"([[0,0],[1,0],1,0,0])", "trailing characters at line 1 column 18"},
      {"7", "invalid type: integer `7`, expected struct Cable at line 1 column 1"},
      // A key of no field is refused, never skipped.
      {R"({"from":[0,0],"to":[1,0],"scale":1,"offset":0,"gain":2})",
       "unknown field `gain`, expected one of `from`, `to`, `scale`, `offset` at line 1 column 47"},
  };
  for (const auto& c : cases) EXPECT_EQ(reads<Cable>(c.text), c.expected) << c.text;
}

TEST(Modulations, TargetNamesAParameterOfTheVocabulary) {
  ParameterModulation modulation;
  ASSERT_EQ(
      read_as(R"({"from":[2,1],"target":{"node":5,"parameter":"partial_level_03"},"scale":2,"offset":0})", modulation),
      "ok");
  // The name counts from one and the index from zero, so partial_level_03 is partial_level(2).
  EXPECT_EQ(modulation.target, (ParameterKey{5, ParameterTarget::partial_level(2)}));
  EXPECT_EQ(
      written([&](json::Writer& w) { return write_json(w, modulation, 0); }),
      R"({"from":{"node":2,"port":1},"target":{"node":5,"parameter":"partial_level_03"},"scale":2.0,"offset":0.0})");

  // The message quotes no more than 64 characters of an unknown name: 80 go in, 64 come out.
  const std::string long_name(80, 'q');
  // The strings are owned because one row is concatenated here, and a view of that temporary would
  // dangle. Names are case-sensitive: "Drive" is unknown where "drive" is accepted.
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {R"({"from":[0,0],"target":{"node":1,"parameter":"Drive"},"scale":1,"offset":0})",
       "unknown parameter identity Drive at line 1 column 46"},
      {R"({"from":[0,0],"target":[1,")" + long_name + R"("],"scale":1,"offset":0})",
       "unknown parameter identity " + std::string(64, 'q') + " at line 1 column 27"},
      {R"({"from":[0,0],"target":[1,15],"scale":1,"offset":0})",
       "invalid type: integer `15`, expected a known scalar or bounded indexed parameter at line 1 column 27"},
      {R"({"from":[0,0],"target":{"node":1},"scale":1,"offset":0})", "missing field `parameter` at line 1 column 33"},
      {R"({"from":[0,0],"target":[1,"drive"],"scale":1})", "missing field `offset` at line 1 column 45"},
  };
  for (const auto& c : cases) EXPECT_EQ(reads<ParameterModulation>(c.text), c.expected) << c.text;
}

TEST(Macros, RoutesAreOwnedAndAlwaysWritten) {
  MacroSpec macro;
  ASSERT_EQ(read_as(R"({"id":9,"name":"Weight","value":{"binary64":0.25},"routes":[]})", macro), "ok");
  EXPECT_EQ(macro, (MacroSpec{9, "Weight", MappingScalar::binary64(0.25), {}}));
  EXPECT_EQ(written([&](json::Writer& w) { return write_json(w, macro); }),
            R"({"id":9,"name":"Weight","value":{"binary64":0.25},"routes":[]})");

  // Reads over the macro from above, so its old id, name and value must give way. One route is
  // positional with a keyed target, the other keyed with a positional target.
  ASSERT_EQ(
      read_as(R"([1,"Pluck",0.5,[[{"node":2,"parameter":"decay"},-3], {"depth":1,"target":[3,"cutoff"]}]])", macro),
      "ok");
  ASSERT_EQ(macro.routes.size(), 2u);
  EXPECT_EQ(macro.routes[1], (MacroRoute{{3, {ParameterCode::cutoff}}, MappingScalar::binary32(1)}));
  EXPECT_EQ(written([&](json::Writer& w) { return write_json(w, macro); }),
            R"({"id":1,"name":"Pluck","value":0.5,"routes":[{"target":{"node":2,"parameter":"decay"},"depth":-3.0},)"
            R"({"target":{"node":3,"parameter":"cutoff"},"depth":1.0}]})");

  // A field missing inside a route is reported at that route's own closing brace, column 61 in the
  // `depth` row, not at the end of the macro.
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {R"({"id":1,"name":"m","value":0})", "missing field `routes` at line 1 column 29"},
      {R"({"name":"m"})", "missing field `id` at line 1 column 12"},
      {R"({"id":1,"name":"m","value":0,"routes":[{"target":[0,"drive"]}]})",
       "missing field `depth` at line 1 column 61"},
      {R"({"id":1,"name":"m","value":0,"routes":[{"depth":1}]})", "missing field `target` at line 1 column 50"},
  };
  for (const auto& c : cases) EXPECT_EQ(reads<MacroSpec>(c.text), c.expected) << c.text;
}

TEST(Wiring, WritersRefuseNumbersThatWouldNotReadBack) {
  const float inf = std::numeric_limits<float>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The finite scale lets the check reach the offset. The 4 given to the writer is a list position
  // and shows up in the message alone.
  Cable cable{{0, 0}, {1, 0}, MappingScalar::binary32(1), MappingScalar::binary64(nan)};
  EXPECT_EQ(written([&](json::Writer& w) { return write_json(w, cable, 4); }), "non-finite value in offset of cable 4");
  // Infinity survives the widening to double, so a binary32 scalar is caught by the same test as a
  // binary64 one.
  ParameterModulation modulation{{0, 0}, {1, {ParameterCode::drive}}, MappingScalar::binary32(inf), {}};
  EXPECT_EQ(written([&](json::Writer& w) { return write_json(w, modulation, 2); }),
            "non-finite value in scale of modulation 2");
  // Route 0 has the default depth of zero, so the check must go past it to find route 1.
  MacroSpec macro{
      7, "m", {}, {{{1, {ParameterCode::drive}}, {}}, {{1, {ParameterCode::mix}}, MappingScalar::binary32(-inf)}}};
  EXPECT_EQ(written([&](json::Writer& w) { return write_json(w, macro); }),
            "non-finite value in depth of route 1 of macro 7");
  // The depth has to be finite again first: it is checked before the parameter bound and would
  // hide the error wanted below.
  macro.routes[1].depth = {};
  macro.routes[0].target.parameter = ParameterTarget::unison_fine(16);
  EXPECT_EQ(written([&](json::Writer& w) { return write_json(w, macro); }), "indexed parameter exceeds its bound");
}

}  // namespace
}  // namespace qz::synth
