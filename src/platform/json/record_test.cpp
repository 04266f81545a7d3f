/*
 * Checks the record, enumeration, variant and tagged readers by comparing whole error messages,
 * line and column included, as well as the values read. `outcome` opens a reader on a text, runs a
 * reading function and turns the result into "ok" or the message, so success and failure are
 * compared as strings. Sample and Glide stand for caller types: their `read_json` functions reset
 * the value and then read it through a key table. Since positions are part of the expectations,
 * changing a space or a key in an input moves the columns expected for it.
 */
#include "platform/json/record.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qz::json {
namespace {

// The limit is 1,048,576 bytes, far more than the inputs here, so size plays no part in the
// results.
constexpr Limits kLimits{.max_bytes = 1 << 20};

// Drops the index and keeps the error, for callers that have to return a Status and do not look at
// which word was read.
Status ignore(const Result<std::size_t, Error>& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

// A reader that cannot be opened gives its message too, so a test sees one string whichever stage
// fails.
template <class F>
std::string outcome(std::string_view text, F&& read) {
  auto reader = Reader::open(text, kLimits);
  if (!reader) return message(reader.error());
  Status status = read(*reader);
  // `finish` runs only after a successful read; otherwise its result would replace the first
  // error, which is the one the tests compare.
  if (status) status = reader->finish();
  return status ? "ok" : message(status.error());
}

// A record with required and optional keys, as documents declare them.
struct Sample {
  std::uint32_t id = 0;
  std::string name;
  // The default is not zero, so a test can tell an omitted key from a value that was merely
  // zeroed.
  float gain = 1.0f;
  // Can be absent in two ways: the key may be left out, or it may be present with null. Both leave
  // the optional empty.
  std::optional<std::uint8_t> port;
};

// The order matters three times over: it gives the indices used in the switch of `read_json`, the
// positions in the array form, and the order of keys in messages.
constexpr Field kSampleFields[] = {{"id"}, {"name"}, {"gain", Presence::optional}, {"port", Presence::optional}};
constexpr RecordSpec kSample{"Sample", kSampleFields};

Status read_json(Reader& r, Sample& sample) {
  // `read_record` leaves fields it does not meet untouched, so without this reset a reused Sample
  // would keep its earlier `gain` or `port`.
  sample = Sample{};
  return read_record(r, kSample, [&](std::size_t field, Reader& v) -> Status {
    switch (field) {
      case 0: return v.read(sample.id);
      case 1: return v.read(sample.name);
      case 2: return v.read(sample.gain);
      default: return v.read(sample.port);
    }
  });
}

std::string read_sample(std::string_view text, Sample* out = nullptr) {
  Sample sample;
  const std::string result = outcome(text, [&](Reader& r) { return r.read(sample); });
  // Copied even when reading failed, possibly half filled, so the tests that look at the values
  // assert "ok" first.
  if (out) *out = sample;
  return result;
}

TEST(JsonRecord, ReadsObjectsInAnyKeyOrder) {
  Sample sample;
  ASSERT_EQ(read_sample("{\"port\": 3, \"name\": \"pad\", \"id\": 9}", &sample), "ok");
  EXPECT_EQ(sample.id, 9u);
  EXPECT_EQ(sample.name, "pad");
  // The input has no `gain`, so this is the default from the struct, not a value that was read.
  EXPECT_EQ(sample.gain, 1.0f);
  EXPECT_EQ(sample.port, 3);
  ASSERT_EQ(read_sample("{\"id\":1,\"name\":\"\",\"gain\":0.5,\"port\":null}", &sample), "ok");
  EXPECT_EQ(sample.gain, 0.5f);
  EXPECT_FALSE(sample.port);
}

// The column shows which token is blamed. In {"id":1,"nam":"x"} the unknown key's opening quote is
// character 9, while for a value of the wrong type the column is that of the value. The value 256
// is the smallest whole number that does not fit a u8.
TEST(JsonRecord, RefusesUnknownRepeatedAndMissingKeys) {
  const struct {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"{\"id\":1,\"nam\":\"x\"}",
       "unknown field `nam`, expected one of `id`, `name`, `gain`, `port` at line 1 column 9"},
      {"{\"ID\":1}", "unknown field `ID`, expected one of `id`, `name`, `gain`, `port` at line 1 column 2"},
      // The second key fails before its value, which here is not even JSON.
      {"{\"id\":1,\"name\":\"a\",\"id\":?}", "duplicate field `id` at line 1 column 20"},
      {"{\"id\":1,\"id\":1}", "duplicate field `id` at line 1 column 9"},
      // Keys compare after unescaping.
      {"{\"\\u0069d\":1,\"id\":2}", "duplicate field `id` at line 1 column 14"},
      // The first missing key in declaration order, at the closing brace.
      {"{\"gain\":2}", "missing field `id` at line 1 column 10"},
      {"{\"id\":2,\n \"port\":1\n}", "missing field `name` at line 3 column 1"},
      {"5", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected struct Sample at line 1 column 1"},
      {"{\"id\":\"7\",\"name\":\"a\"}", "invalid type: string \"7\", expected u32 at line 1 column 7"},
      {"{\"id\":7,\"name\":\"a\",\"port\":256}", "invalid value: integer `256`, expected u8 at line 1 column 27"},
      {"{\"id\":7,\"name\":\"a\",}", "trailing comma at line 1 column 19"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_sample(c.input), c.expected) << c.input;
}

TEST(JsonRecord, PositionalMessagesCountElements) {
  // Being static, the table can be named in the lambda below without a capture, and it outlives
  // the spec, which holds just a span of it.
  static constexpr Field one[] = {{"a"}};
  EXPECT_EQ(outcome("[]",
                    [](Reader& r) {
                      return read_record(r, {"One", one}, [](std::size_t, Reader& v) { return v.skip(); });
                    }),
            "invalid length 0, expected struct One with 1 element at line 1 column 2");
}

// Covers lists of zero, one and two keys, each with its own wording. The four keys of Sample cover
// the "one of" form.
TEST(JsonRecord, UnknownFieldMessagesListTheKeysInDeclarationOrder) {
  static constexpr Field one[] = {{"a"}};
  static constexpr Field two[] = {{"a"}, {"b"}};
  const auto unknown = [](const RecordSpec& spec) {
    return outcome("{\"z\":1}",
                   [&](Reader& r) { return read_record(r, spec, [](std::size_t, Reader& v) { return v.skip(); }); });
  };
  EXPECT_EQ(unknown({"None", {}}), "unknown field `z`, there are no fields at line 1 column 2");
  EXPECT_EQ(unknown({"One", one}), "unknown field `z`, expected `a` at line 1 column 2");
  EXPECT_EQ(unknown({"Two", two}), "unknown field `z`, expected `a` or `b` at line 1 column 2");
}

TEST(JsonRecord, SkipsUnknownKeysWhenTheRecordSaysSo) {
  static constexpr Field fields[] = {{"balance"}, {"ring"}};
  static constexpr RecordSpec shaping{"Shaping", fields, UnknownKeys::skip};
  double balance = 0;
  double ring = 0;
  const auto read = [&](std::string_view text) {
    return outcome(text, [&](Reader& r) {
      // Index 0 is `balance` and the only other index is 1, so a two-way choice is enough. Skipped
      // members never reach this visitor.
      return read_record(r, shaping, [&](std::size_t field, Reader& v) { return v.read(field == 0 ? balance : ring); });
    });
  };
  // Unknown members stand before and after the declared ones, and one holds nested arrays and
  // objects, so the skip has to pass over a whole value and not just a token.
  EXPECT_EQ(read("{\"extra\":{\"deep\":[1,{\"x\":null}]},\"balance\":0.5,\"ring\":1,\"more\":\"\"}"), "ok");
  EXPECT_EQ(balance, 0.5);
  EXPECT_EQ(ring, 1.0);
  // Skipped values are still checked, and known keys still may not repeat.
  EXPECT_EQ(read("{\"extra\":[1,],\"balance\":0.5,\"ring\":1}"), "trailing comma at line 1 column 12");
  // The unknown `x` between the two does not hide the repeat; column 17 is the second `ring`.
  EXPECT_EQ(read("{\"ring\":1,\"x\":0,\"ring\":2,\"balance\":0}"), "duplicate field `ring` at line 1 column 17");
  // Nor may an unknown key, escaped or not.
  EXPECT_EQ(read("{\"x\":0,\"ring\":1,\"x\":[],\"balance\":0}"), "duplicate field `x` at line 1 column 17");
  EXPECT_EQ(read("{\"xy\":0,\"x\\u0079\":1,\"ring\":1,\"balance\":0}"), "duplicate field `xy` at line 1 column 9");
}

TEST(JsonRecord, PositionalArraysFollowDeclarationOrder) {
  Sample sample;
  // The array may stop here because the two fields after `name` are optional.
  ASSERT_EQ(read_sample("[4, \"lead\"]", &sample), "ok");
  EXPECT_EQ(sample.id, 4u);
  EXPECT_EQ(sample.name, "lead");
  ASSERT_EQ(read_sample("[4, \"lead\", 0.25, 2]", &sample), "ok");
  EXPECT_EQ(sample.gain, 0.25f);
  EXPECT_EQ(sample.port, 2);
  EXPECT_EQ(read_sample("[]"), "invalid length 0, expected struct Sample with 4 elements at line 1 column 2");
  EXPECT_EQ(read_sample("[4]"), "invalid length 1, expected struct Sample with 4 elements at line 1 column 3");
  // The fifth element has no field. Unlike a short array, a long one gives no length, just the
  // place where the surplus starts, column 22.
  EXPECT_EQ(read_sample("[4, \"lead\", 0.25, 2, 9]"), "trailing characters at line 1 column 22");
}

TEST(JsonRecord, InvalidLengthNamesTheFirstRequiredFieldNotReached) {
  // Required fields at positions 0 and 3, optional ones between; a field
  // that objects may omit but arrays must reach at position 5.
  static constexpr Field fields[] = {{"a"},
                                     {"b", Presence::optional},
                                     {"c", Presence::optional},
                                     {"d"},
                                     {"e", Presence::optional},
                                     {"f", Presence::optional_in_object},
                                     {"g", Presence::optional}};
  static constexpr RecordSpec spec{"Mixed", fields};
  const auto read = [&](std::string_view text) {
    return outcome(text,
                   [&](Reader& r) { return read_record(r, spec, [](std::size_t, Reader& v) { return v.skip(); }); });
  };
  // For [1] the search starts at field 1, passes the optional `b` and `c` and stops at `d`, hence
  // length 3 and not 1. For [1,2,3,4] it passes `e` and stops at `f`, hence 5. An object without
  // `f` is accepted, as that field must be reached only in arrays.
  const struct {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"[]", "invalid length 0, expected struct Mixed with 7 elements at line 1 column 2"},
      {"[1]", "invalid length 3, expected struct Mixed with 7 elements at line 1 column 3"},
      {"[1,2,3]", "invalid length 3, expected struct Mixed with 7 elements at line 1 column 7"},
      {"[1,2,3,4]", "invalid length 5, expected struct Mixed with 7 elements at line 1 column 9"},
      {"[1,2,3,4,5]", "invalid length 5, expected struct Mixed with 7 elements at line 1 column 11"},
      {"[1,2,3,4,5,6]", "ok"},
      {"[1,2,3,4,5,6,7]", "ok"},
      {"{\"d\":1,\"a\":2}", "ok"},
      {"{\"a\":1}", "missing field `d` at line 1 column 7"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.input), c.expected) << c.input;
}

// Positions in this list are the results of `read_enum`: "drums" gives 2.
constexpr std::string_view kRoles[] = {"keys", "bass", "drums", "guitar"};
constexpr EnumSpec kRole{"Role", kRoles};

TEST(JsonRecord, EnumerationsReadWordsAndOneKeyObjects) {
  const auto read = [](std::string_view text, std::size_t* index = nullptr) {
    return outcome(text, [&](Reader& r) -> Status {
      auto got = read_enum(r, kRole);
      if (!got) return std::unexpected(got.error());
      if (index) *index = *got;
      return {};
    });
  };
  // Starts at a value that is no index of `kRoles`, so the checks below can hold only if the read
  // stored its result.
  std::size_t index = 9;
  ASSERT_EQ(read("\"drums\"", &index), "ok");
  EXPECT_EQ(index, 2u);
  ASSERT_EQ(read(" { \"bass\" : null } ", &index), "ok");
  EXPECT_EQ(index, 1u);
  // The overload taking an enumeration casts the word's index straight to it, so the enumerators
  // must stand in the same order as `kRoles`. "guitar" is word 3 and becomes `Role::guitar`.
  enum class Role : std::uint8_t { keys, bass, drums, guitar };
  Role role = Role::keys;
  ASSERT_EQ(outcome("\"guitar\"", [&](Reader& r) { return read_enum(r, kRole, role); }), "ok");
  EXPECT_EQ(role, Role::guitar);
  // In the case with two keys the first word and its null are read without error, and the failure
  // comes at the second key, column 15. The empty object is blamed at its brace, column 1.
  const struct {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"\"Keys\"", "unknown variant `Keys`, expected one of `keys`, `bass`, `drums`, `guitar` at line 1 column 1"},
      {"{\"piano\":null}",
       "unknown variant `piano`, expected one of `keys`, `bass`, `drums`, `guitar` at line 1 column 2"},
      {"{\"drums\":1}", "invalid type: integer `1`, expected unit at line 1 column 10"},
      {"{}", "invalid value: map, expected map with a single key at line 1 column 1"},
      {"{\"drums\":null,\"bass\":null}", "invalid value: map, expected map with a single key at line 1 column 15"},
      {"5", "invalid type: integer `5`, expected enum Role at line 1 column 1"},
      {"null", "invalid type: unit value, expected enum Role at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.input), c.expected) << c.input;

  static constexpr std::string_view precisions[] = {"legacy_f32", "binary64"};
  EXPECT_EQ(outcome("\"Binary64\"",
                    [&](Reader& r) {
                      return ignore(read_enum(r, {"Precision", precisions}));
                    }),
            "unknown variant `Binary64`, expected `legacy_f32` or `binary64` at line 1 column 1");
}

TEST(JsonRecord, VariantsWithDataReadTheirPayload) {
  static constexpr std::string_view kinds[] = {"input", "echo"};
  static constexpr Field echo_fields[] = {{"maximum_delay_ms"}};
  static constexpr RecordSpec echo{"Echo", echo_fields};
  const auto read = [&](std::string_view text, float* delay = nullptr) {
    return outcome(text, [&](Reader& r) -> Status {
      auto kind = read_variant(r, {"EffectKind", kinds}, [&](std::size_t variant, Reader* payload) -> Status {
        // "input" carries no data, so both forms are accepted. In the object form the null still
        // has to be consumed, because `read_variant` looks for the closing brace right after it.
        if (variant == 0) return payload ? payload->read_null() : Status{};
        if (!payload) return std::unexpected(r.error_at(0, "echo needs its payload"));
        float value = 0;
        auto s = read_record(*payload, echo, [&](std::size_t, Reader& v) { return v.read(value); });
        // Stored only on success, so a failed read leaves the caller's `delay` as it was.
        if (s && delay) *delay = value;
        return s;
      });
      return ignore(kind);
    });
  };
  float delay = 0;
  EXPECT_EQ(read("\"input\""), "ok");
  EXPECT_EQ(read("{\"input\":null}"), "ok");
  ASSERT_EQ(read("{\"echo\":{\"maximum_delay_ms\":750}}", &delay), "ok");
  EXPECT_EQ(delay, 750.0f);
  // The payload is itself a record, so it may take the positional form as well: the one element is
  // `maximum_delay_ms`.
  ASSERT_EQ(read("{\"echo\":[1.5]}", &delay), "ok");
  EXPECT_EQ(delay, 1.5f);
  EXPECT_EQ(read("\"echo\""), "echo needs its payload at line 1 column 1");
  EXPECT_EQ(read("{\"echo\":{}}"), "missing field `maximum_delay_ms` at line 1 column 10");
  // The echo payload is complete and has been read when the second key, at column 32, makes the
  // whole value fail.
  EXPECT_EQ(read("{\"echo\":{\"maximum_delay_ms\":1},\"input\":null}"),
            "invalid value: map, expected map with a single key at line 1 column 32");
}

// An internally tagged enumeration: {"type": "time", "seconds": 0.5}.
struct Glide {
  // The index of the word in `kGlideWords`, which also decides which of the other two members
  // carry meaning: none for "off", `seconds` for "time", both for "rate".
  std::size_t variant = 0;
  double seconds = 0;
  std::uint32_t steps = 0;
};

constexpr std::string_view kGlideWords[] = {"off", "time", "rate"};
constexpr Field kTimeFields[] = {{"seconds"}};
// `seconds` is field 0 here too, but `steps` makes it a separate table: a "time" object holding
// `steps` is refused.
constexpr Field kRateFields[] = {{"seconds"}, {"steps", Presence::optional}};

Status read_json(Reader& r, Glide& glide) {
  glide = Glide{};
  auto variant = read_tagged(r, {"Glide", kGlideWords}, [&](std::size_t index, TaggedBody& body) -> Status {
    switch (index) {
      // Returns without touching the body, so `read_tagged` reads it as a record without fields.
      // That is why {"type":"off","x":1} is refused although nothing here looks at `x`.
      case 0: return {};
      case 1:
        // The name goes into the array form's message as "struct variant Glide::Time". With one
        // field in the table the index can only be 0, so the visitor ignores it.
        return body.read_record({"Glide::Time", kTimeFields},
                                [&](std::size_t, Reader& v) { return v.read(glide.seconds); });
      default:
        return body.read_record({"Glide::Rate", kRateFields}, [&](std::size_t field, Reader& v) {
          return field == 0 ? v.read(glide.seconds) : v.read(glide.steps);
        });
    }
  });
  if (!variant) return std::unexpected(variant.error());
  // Set only once the whole value has been read. After an error `variant` is still 0, the same as
  // "off", so callers must look at the status first.
  glide.variant = *variant;
  return {};
}

TEST(JsonRecord, TaggedObjectsFindTheirTagAnywhere) {
  std::vector<Glide> glides;
  // The second object has its tag last, so `seconds` and `steps` are passed over by the scan and
  // read after the rewind. The third has nothing but its tag.
  ASSERT_EQ(
      outcome(
          "[{\"type\":\"time\",\"seconds\":0.5}, {\"seconds\":2,\"steps\":3,\"type\":\"rate\"}, {\"type\":\"off\"}]",
          [&](Reader& r) { return r.read(glides); }),
      "ok");
  ASSERT_EQ(glides.size(), 3u);
  EXPECT_EQ(glides[0].variant, 1u);
  EXPECT_EQ(glides[0].seconds, 0.5);
  EXPECT_EQ(glides[1].variant, 2u);
  EXPECT_EQ(glides[1].seconds, 2.0);
  EXPECT_EQ(glides[1].steps, 3u);
  EXPECT_EQ(glides[2].variant, 0u);

  const auto read = [](std::string_view text) {
    Glide glide;
    return outcome(text, [&](Reader& r) { return r.read(glide); });
  };
  // In the object form a short body is a missing field, in the array form an invalid length. That
  // length leaves out the tag: ["time"] reports 0, and ["time", 1, 2, 3] reports 3 at column 13,
  // where the first surplus element stands. A repeated `type` is found by the scan, before the
  // variant's record is read, whereas a repeated `seconds` is found while reading that record.
  const struct {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"{\"type\":\"off\",\"x\":1}", "unknown field `x`, there are no fields at line 1 column 15"},
      {"{\"seconds\":0.5}", "missing field `type` at line 1 column 15"},
      {"{\"type\":\"fast\"}", "unknown variant `fast`, expected one of `off`, `time`, `rate` at line 1 column 9"},
      {"{\"type\":\"time\",\"seconds\":1,\"type\":\"off\"}", "duplicate field `type` at line 1 column 28"},
      {"{\"type\":1}", "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {"{\"type\":\"time\"}", "missing field `seconds` at line 1 column 15"},
      // Errors of the other members keep their places in the input.
      {"{\"seconds\":\"x\",\"type\":\"time\"}", "invalid type: string \"x\", expected f64 at line 1 column 12"},
      {"{\"type\":\"time\",\"seconds\":1,\"seconds\":2}", "duplicate field `seconds` at line 1 column 28"},
      {"{\"type\":\"time\",\"bogus\":1}", "unknown field `bogus`, expected `seconds` at line 1 column 16"},
      // Syntax errors anywhere in the object are found by the first scan.
      {"{\"type\":\"time\",\"seconds\":1,\"x\":[}", "expected value at line 1 column 33"},
      // The array form: the tag, then the variant's fields by position.
      {"[\"time\", 0.5]", "ok"},
      {"[\"rate\", 1]", "ok"},
      {"[\"off\"]", "ok"},
      {"[\"time\"]", "invalid length 0, expected struct variant Glide::Time with 1 element at line 1 column 8"},
      {"[\"rate\"]", "invalid length 0, expected struct variant Glide::Rate with 2 elements at line 1 column 8"},
      {"[\"time\", 1, 2, 3]", "invalid length 3, expected 1 element in sequence at line 1 column 13"},
      {"[\"off\", 1]", "invalid length 1, expected 0 elements in sequence at line 1 column 9"},
      {"[]", "missing field `type` at line 1 column 2"},
      {"[5]", "invalid type: integer `5`, expected variant identifier at line 1 column 2"},
      {"\"off\"", "invalid type: string \"off\", expected internally tagged enum Glide at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace qz::json
