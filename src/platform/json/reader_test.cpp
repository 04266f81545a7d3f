/*
 * Exercises the pull reader by feeding it short literal documents and comparing the complete
 * message text, position included, so a change in wording or in a column fails here. Most cases go
 * through one helper that opens a reader, runs a callback on it and then requires that the input
 * is used up, turning the result into "ok" or the error's message. Skipping checks the grammar
 * alone, while typed reads add conversion, range and type errors on top. A few tests drive a
 * reader by hand, because they look at views, offsets or the state between calls.
 */
#include "platform/json/reader.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace qz::json {
namespace {

// 1 << 20 is 1048576 bytes; max_depth is left out and so takes its default of 128, which the
// nesting test relies on.
constexpr Limits kLimits{.max_bytes = 1 << 20};

// The reader's message for `text`, read by `read` and then finished; "ok"
// when it reads.
template <class F>
std::string outcome(std::string_view text, F&& read, Limits limits = kLimits) {
  // The reader keeps only a view of `text`, so the caller's bytes must outlive this call; the
  // returned string is independent of them.
  auto reader = Reader::open(text, limits);
  if (!reader) return message(reader.error());
  Status status = read(*reader);
  // finish() runs only after a successful read. Otherwise the unread rest of a failed document
  // could replace the first error with "trailing characters".
  if (status) status = reader->finish();
  return status ? "ok" : message(status.error());
}

// Walks one value without converting it, so only grammar, UTF-8 and nesting errors can come out,
// never a type or range error.
std::string skipped(std::string_view text) {
  return outcome(text, [](Reader& r) { return r.skip(); });
}

struct Case {
  // Built from a literal, so the view ends at the first NUL byte. An input holding a raw NUL would
  // be cut short and needs an explicit length.
  std::string_view input;
  std::string_view expected;
};

// At the end of input the column is one past the last character: "[1,2" has four characters and
// reports column 5. A trailing comma is reported at the comma and not at the bracket after it,
// even when a line break separates them. Bad surrogate escapes point at their backslash, while
// other invalid escapes point at the character that breaks them.
TEST(JsonReader, SyntaxErrorsNameTheOffendingCharacter) {
  // In the row with two multi-byte characters, the `x` is byte 11 of the input but character 8,
  // and 8 is the expected column. The row with carriage returns shows that each CR LF pair
  // advances the line by one.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"  \n ", "EOF while parsing a value at line 2 column 2"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"\f1", "expected value at line 1 column 1"},
      {"[", "EOF while parsing a list at line 1 column 2"},
      {"[1,2", "EOF while parsing a list at line 1 column 5"},
      {"[1,", "EOF while parsing a value at line 1 column 4"},
      {"{", "EOF while parsing an object at line 1 column 2"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 5"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 6"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 5"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 6"},
      {"]", "expected value at line 1 column 1"},
      {"[\n  tru\n]", "expected value at line 2 column 6"},
      {"nul", "EOF while parsing a value at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,}", "trailing comma at line 1 column 7"},
      {"[1,\n]", "trailing comma at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"01", "invalid number at line 1 column 2"},
      {"-a", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 4"},
      {"1ex", "invalid number at line 1 column 3"},
      {"+1", "expected value at line 1 column 1"},
      {"\"\\uDC00\"", "invalid unicode code point at line 1 column 2"},
      {"\"ab\xFF\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xC0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"x\\uD800y\"", "lone leading surrogate in hex escape at line 1 column 3"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 2"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      // Columns count characters, not bytes.
      {"[\"\xC3\xA9\xE2\x82\xAC\", x]", "expected value at line 1 column 8"},
      {"[1,\r\n2,\r\n?]", "expected value at line 3 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(skipped(c.input), c.expected) << c.input;
}

// 1E+400 passes because skipping never converts the number; a typed read of such a magnitude fails
// with "number out of range".
TEST(JsonReader, AcceptsTheGrammarWithItsWhiteSpace) {
  const std::string_view cases[] = {
      " \t\r\n{ \"a\" : [ 1 , -0 , 0.5e-3 , 1E+400 , true , false , null , \"\" ] , \"b\" : { } } \t\r\n",
      "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0000\\uD83D\\uDE00\"",
      "\"\xE2\x82\xAC\xF0\x9F\x98\x80\"",
      "[[],{},[{}]]",
      "0",
      "-12.5e+2",
  };
  for (const auto c : cases) EXPECT_EQ(skipped(c), "ok") << c;
}

TEST(JsonReader, NestingLimitCountsArraysAndObjects) {
  // Even levels open an array and odd levels an object, so both kinds of container count toward
  // the same limit.
  const auto nested = [](std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += i % 2 ? "{\"k\":" : "[";
    text += "0";
    // The test `i-- > 0` compares before decrementing, so the body sees levels - 1 down to 0 and
    // the unsigned index never wraps within it. The closers must come in reverse order to match.
    for (std::size_t i = levels; i-- > 0;) text += i % 2 ? "}" : "]";
    return text;
  };
  EXPECT_EQ(skipped(nested(128)), "ok");
  // Each array and object pair opens with six characters, "[" and then {"k": with five. The 128
  // accepted levels take 64 * 6 = 384 columns, so the bracket of level 129 stands at column 385.
  EXPECT_EQ(skipped(nested(129)), "recursion limit exceeded at line 1 column " + std::to_string(64 * 6 + 1));
  // A document may state a smaller limit (127 levels accepted, 128 refused).
  const auto read = [](Reader& r) { return r.skip(); };
  EXPECT_EQ(outcome(nested(127), read, {.max_bytes = 1 << 20, .max_depth = 127}), "ok");
  EXPECT_NE(outcome(nested(128), read, {.max_bytes = 1 << 20, .max_depth = 127}), "ok");
  // Depth is released when containers close: many siblings never add up.
  std::string wide = "[";
  // Each sibling reaches depth 3, counting the outer array. If closing did not give levels back,
  // the thousand siblings would add 2000 levels and pass the limit of 128 early on.
  for (int i = 0; i < 1000; ++i) wide += i ? ",[[]]" : "[[]]";
  EXPECT_EQ(skipped(wide + "]"), "ok");
}

TEST(JsonReader, SizeLimitIsCheckedBeforeParsing) {
  // Question marks are not valid JSON, so a successful open at exactly 100 bytes also shows that
  // opening parses nothing.
  const std::string text(100, '?');
  auto exact = Reader::open(text, {.max_bytes = 100});
  ASSERT_TRUE(exact);
  auto over = Reader::open(text, {.max_bytes = 99});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, ErrorKind::input_too_large);
  // The message names the limit and not the input's length, and it carries no line or column
  // because no character caused it.
  EXPECT_EQ(message(over.error()), "input exceeds 99 bytes");
}

template <class T>
std::string integer_outcome(std::string_view text, T& out) {
  // The type of `out` selects the conversion and the type name in the message; `out` is assigned
  // only when the read succeeds.
  return outcome(text, [&](Reader& r) { return r.read(out); });
}

// The written form decides what counts as an integer: 1e3 is refused although its value is whole,
// and it is described by its converted value, `1000.0`. That description needs a conversion, so
// 1e400 gives a range error instead of a type error. In the same way, a string with a broken
// escape reports the escape and not the type mismatch.
TEST(JsonReader, IntegerFieldsTakeOnlyIntegersInRange) {
  struct IntegerCase {
    std::string_view input;
    std::string_view expected;
  };
  const IntegerCase u32_cases[] = {
      {"4294967295", "ok"},
      {"-0", "ok"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 1"},
      {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 1"},
      {"99999999999999999999999", "invalid value: integer `99999999999999999999999`, expected u32 at line 1 column 1"},
      {"27.0", "invalid type: floating point `27.0`, expected u32 at line 1 column 1"},
      {"1e3", "invalid type: floating point `1000.0`, expected u32 at line 1 column 1"},
      {"1.5", "invalid type: floating point `1.5`, expected u32 at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 1"},
      {"\"5\"", "invalid type: string \"5\", expected u32 at line 1 column 1"},
      {"\"a\\nb\"", "invalid type: string \"a\\nb\", expected u32 at line 1 column 1"},
      {"true", "invalid type: boolean `true`, expected u32 at line 1 column 1"},
      {"null", "invalid type: unit value, expected u32 at line 1 column 1"},
      {"[5]", "invalid type: sequence, expected u32 at line 1 column 1"},
      {" {}", "invalid type: map, expected u32 at line 1 column 2"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
  };
  for (const auto& c : u32_cases) {
    std::uint32_t value = 7;
    EXPECT_EQ(integer_outcome(c.input, value), c.expected) << c.input;
  }
  std::uint32_t u32 = 0;
  ASSERT_EQ(integer_outcome("4294967295", u32), "ok");
  EXPECT_EQ(u32, 4294967295u);

  std::uint8_t u8 = 0;
  EXPECT_EQ(integer_outcome("256", u8), "invalid value: integer `256`, expected u8 at line 1 column 1");
  std::int8_t i8 = 0;
  EXPECT_EQ(integer_outcome("-128", i8), "ok");
  EXPECT_EQ(i8, -128);
  EXPECT_EQ(integer_outcome("-129", i8), "invalid value: integer `-129`, expected i8 at line 1 column 1");
  std::int16_t i16 = 0;
  EXPECT_EQ(integer_outcome("32768", i16), "invalid value: integer `32768`, expected i16 at line 1 column 1");

  // 2^53 + 1 is exact as an integer; no detour through a double.
  std::uint64_t u64 = 0;
  ASSERT_EQ(integer_outcome("9007199254740993", u64), "ok");
  EXPECT_EQ(u64, 9007199254740993u);
  ASSERT_EQ(integer_outcome("18446744073709551615", u64), "ok");
  EXPECT_EQ(u64, std::numeric_limits<std::uint64_t>::max());
  // This is 2^64, one past the maximum; arithmetic that wrapped at 64 bits would turn it into 0
  // and accept it.
  EXPECT_EQ(integer_outcome("18446744073709551616", u64),
            "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 1");
  std::int64_t i64 = 0;
  // The magnitude 2^63 does not fit a positive int64, so parsing the digits as a signed value and
  // negating afterwards would overflow on this input.
  ASSERT_EQ(integer_outcome("-9223372036854775808", i64), "ok");
  EXPECT_EQ(i64, std::numeric_limits<std::int64_t>::min());
}

template <class F>
F read_number(std::string_view text, std::string* error = nullptr) {
  // A failed read leaves -7 in place, a value no test expects, so a comparison also catches
  // failures when the caller passes no `error`. On success `error` receives "ok".
  F value = F(-7);
  const std::string result = outcome(text, [&](Reader& r) { return r.read(value); });
  if (error) *error = result;
  return value;
}

TEST(JsonReader, Binary32FieldsRoundOnceToTheNearestValue) {
  // Halfway between 1 and the next binary32 value, plus a little: the
  // nearest binary32 is the upper one, but a detour through binary64 lands
  // exactly on the midpoint and ties to 1.
  EXPECT_EQ(read_number<float>("1.0000000596046447753906250001"), std::nextafter(1.0f, 2.0f));
  // Just below the midpoint above 1 + 2^-23: the detour would tie to the
  // even 1 + 2^-22.
  EXPECT_EQ(read_number<float>("1.0000001788139343261718749999"), std::nextafter(1.0f, 2.0f));
  // The largest binary32 up to half a unit above it; past that, infinity.
  EXPECT_EQ(read_number<float>("3.4028235677973366e38"), std::numeric_limits<float>::max());
  // Slightly above the largest binary32, about 3.40282347e38, but below the halfway point near
  // 3.40282357e38, so it rounds down to that maximum.
  EXPECT_EQ(read_number<float>("3.4028235e38"), std::numeric_limits<float>::max());
  EXPECT_EQ(read_number<float>("5000"), 5000.0f);
  EXPECT_EQ(read_number<float>("0.85"), 0.85f);
  // The smallest subnormal is about 1.4e-45; 1e-45 is more than half of it and rounds up to it
  // instead of to zero.
  EXPECT_EQ(read_number<float>("1e-45"), std::numeric_limits<float>::denorm_min());
  const float negative_zero = read_number<float>("-0");
  EXPECT_EQ(negative_zero, 0.0f);
  // -0 and 0 compare equal, so the sign needs its own check. Converting the text "-0" through an
  // integer would lose it.
  EXPECT_TRUE(std::signbit(negative_zero));
  // Too small for binary32: the nearest value is a zero of the same sign.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(read_number<float>("-1e-50")), 0x80000000u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(read_number<float>("1e-50")), 0u);

  // Any number the reader holds is taken and rounded to nearest: beyond the
  // binary32 range that is an infinity of its sign (the documents' range
  // checks and writers decide what to do with it).
  std::string error;
  // Just past the halfway point near 3.40282357e38, so the nearest result is infinity, and the
  // read still succeeds.
  EXPECT_EQ(read_number<float>("3.4028236e38", &error), std::numeric_limits<float>::infinity());
  EXPECT_EQ(error, "ok");
  EXPECT_EQ(read_number<float>("-1e39", &error), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(error, "ok");
  EXPECT_EQ(read_number<float>("1.7976931348623157e308", &error), std::numeric_limits<float>::infinity());
  EXPECT_EQ(error, "ok");
  // Beyond binary64 the number is out of the reader's range for every field.
  read_number<float>("1e309", &error);
  EXPECT_EQ(error, "number out of range at line 1 column 1");
  read_number<float>("-1e400", &error);
  EXPECT_EQ(error, "number out of range at line 1 column 1");
  read_number<float>("null", &error);
  EXPECT_EQ(error, "invalid type: unit value, expected f32 at line 1 column 1");
  read_number<float>("\"1\"", &error);
  EXPECT_EQ(error, "invalid type: string \"1\", expected f32 at line 1 column 1");
}

TEST(JsonReader, Binary64FieldsTakeAnyNumber) {
  // 2^53 + 1 lies midway between two binary64 values and ties to the even one, 2^53. The same text
  // read as u64 keeps its last digit.
  EXPECT_EQ(read_number<double>("9007199254740993"), 9007199254740992.0);
  EXPECT_EQ(read_number<double>("0.1"), 0.1);
  EXPECT_EQ(read_number<double>("-12.5E1"), -125.0);
  EXPECT_EQ(read_number<double>("1.7976931348623157e308"), std::numeric_limits<double>::max());
  EXPECT_TRUE(std::signbit(read_number<double>("-0")));
  EXPECT_TRUE(std::signbit(read_number<double>("-0.0e5")));
  // Half of the smallest subnormal is about 2.47e-324: 2e-324 lies below it and becomes zero,
  // 4e-324 lies above it and becomes the subnormal.
  EXPECT_EQ(read_number<double>("2e-324"), 0.0);
  EXPECT_EQ(read_number<double>("4e-324"), std::numeric_limits<double>::denorm_min());
  // The zeros of the fraction and the exponent cancel out, so the scale can be judged only after
  // both are combined.
  EXPECT_EQ(read_number<double>("0.0000000000000000000000000000000000000000001e43"), 1.0);
  std::string error;
  read_number<double>("[1e309]", &error);
  // The mismatch is reported at the bracket; the out-of-range number inside the array does not
  // take precedence.
  EXPECT_EQ(error, "invalid type: sequence, expected f64 at line 1 column 1");
  EXPECT_EQ(outcome("[1, 1e309]",
                    [](Reader& r) {
                      std::vector<double> values;
                      return r.read(values);
                    }),
            "number out of range at line 1 column 5");
}

TEST(JsonReader, StringsWithoutEscapesAreViewsOfTheInput) {
  const std::string text = "[\"plain \xC3\xA9\", \"a\\n\\u00e9\\uD83D\\uDE00\\/\"]";
  auto reader = Reader::open(text, kLimits);
  ASSERT_TRUE(reader);
  auto array = reader->begin_array("a sequence");
  ASSERT_TRUE(array);
  ASSERT_TRUE(reader->next_element(*array).value());
  auto plain = reader->read_str();
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, "plain \xC3\xA9");
  // Offset 2 is just past the bracket and the opening quotation mark; equal pointers prove that
  // nothing was copied.
  EXPECT_EQ(plain->data(), text.data() + 2);
  ASSERT_TRUE(reader->next_element(*array).value());
  // read_string returns an owned copy, which stays valid over the next_element call below; a view
  // from read_str would not be guaranteed to.
  auto escaped = reader->read_string();
  ASSERT_TRUE(escaped);
  EXPECT_EQ(*escaped, "a\n\xC3\xA9\xF0\x9F\x98\x80/");
  // This call consumes the "]". Without it, finish() would find the bracket and fail.
  EXPECT_FALSE(reader->next_element(*array).value());
  EXPECT_TRUE(reader->finish());
}

TEST(JsonReader, RawValuesAreExactSpansThatReadAgain) {
  const std::string text = "[ {\"a\" : [1, 2.50]} \n, \"s\"\t]";
  auto reader = Reader::open(text, kLimits);
  ASSERT_TRUE(reader);
  std::vector<RawValue> raws;
  auto n = read_array(*reader, "a sequence", [&](std::size_t, Reader& r) -> Status {
    auto raw = r.read_raw();
    if (!raw) return std::unexpected(raw.error());
    // Storing the view across later reads is fine because it points into `text` and not into the
    // reader's scratch buffer.
    raws.push_back(*raw);
    return {};
  });
  ASSERT_TRUE(n);
  ASSERT_EQ(raws.size(), 2u);
  // White space inside the value and the digits of 2.50 are kept as written; only the space around
  // the value is left out.
  EXPECT_EQ(raws[0].text, "{\"a\" : [1, 2.50]}");
  EXPECT_EQ(raws[0].offset, 2u);
  EXPECT_EQ(raws[1].text, "\"s\"");

  // A fresh reader over the span counts positions from the span.
  std::map<std::string, std::vector<double>> values;
  const std::string again = outcome(raws[0].text, [&](Reader& r) {
    return read_map(r, "a map", DuplicateKeys::refuse,
                    [&](const Key& key, Reader& v) { return v.read(values[std::string(key.text)]); });
  });
  EXPECT_EQ(again, "ok");
  EXPECT_EQ(values["a"], (std::vector<double>{1.0, 2.5}));
  // A broken raw value is refused where it breaks.
  EXPECT_EQ(outcome("[1, {\"a\" 2}]",
                    [](Reader& r) -> Status {
                      // The capture itself checks the value, so the missing colon surfaces here,
                      // with its column counted from the start of the whole input.
                      auto raw = r.read_raw();
                      if (!raw) return std::unexpected(raw.error());
                      return {};
                    }),
            "expected `:` at line 1 column 10");
}

TEST(JsonReader, OptionalsVectorsAndFixedArrays) {
  // Starts with a value so that reading null has to clear it; the next read then fills the empty
  // optional again.
  std::optional<std::uint8_t> port = 3;
  EXPECT_EQ(outcome("null", [&](Reader& r) { return r.read(port); }), "ok");
  EXPECT_FALSE(port);
  EXPECT_EQ(outcome("7", [&](Reader& r) { return r.read(port); }), "ok");
  EXPECT_EQ(port, 7);

  std::vector<std::string> words;
  EXPECT_EQ(outcome("[\"a\", \"b\\\"\"]", [&](Reader& r) { return r.read(words); }), "ok");
  EXPECT_EQ(words, (std::vector<std::string>{"a", "b\""}));
  // The vector is cleared before the opening bracket is looked for, so this failed read also
  // empties `words`.
  EXPECT_EQ(outcome("{}", [&](Reader& r) { return r.read(words); }),
            "invalid type: map, expected a sequence at line 1 column 1");

  // Too few elements are reported at the closing bracket with the number found. A third element is
  // reported at its first character, and the visitor is not called for it.
  const auto pair = [](std::string_view text) {
    std::vector<int> got;
    return outcome(text, [&](Reader& r) {
      return read_fixed_array(r, 2, "an array of length 2", [&](std::size_t, Reader& v) {
        got.push_back(0);
        return v.read(got.back());
      });
    });
  };
  EXPECT_EQ(pair("[1, 2]"), "ok");
  EXPECT_EQ(pair("[1 ]"), "invalid length 1, expected an array of length 2 at line 1 column 4");
  EXPECT_EQ(pair("[]"), "invalid length 0, expected an array of length 2 at line 1 column 2");
  EXPECT_EQ(pair("[1, 2, 3]"), "trailing characters at line 1 column 8");
}

TEST(JsonReader, MapsRefuseOrReplaceRepeatedKeys) {
  std::map<std::string, int> values;
  const auto read_with = [&](std::string_view text, DuplicateKeys duplicates) {
    // The map is shared between calls, so it is emptied first to keep results of an earlier
    // document out of the next check.
    values.clear();
    return outcome(text, [&](Reader& r) {
      return read_map(r, "a map of numbers", duplicates,
                      [&](const Key& key, Reader& v) { return v.read(values[std::string(key.text)]); });
    });
  };
  // Refused at the second key, before its (broken) value is read.
  EXPECT_EQ(read_with("{\"a\":1,\"b\":2,\"a\":x}", DuplicateKeys::refuse), "duplicate field `a` at line 1 column 14");
  EXPECT_EQ(read_with("{\"a\":1,\"a\":2}", DuplicateKeys::last_wins), "ok");
  // The visitor runs for both members and reads into the same map entry, so the second value
  // overwrites the first.
  EXPECT_EQ(values["a"], 2);
  // An escaped key stays intact while its escaped value is read.
  std::map<std::string, std::string> texts;
  EXPECT_EQ(outcome("{\"k\\n\":\"v\\t\", \"k\\n\" : \"w\"}",
                    [&](Reader& r) {
                      return read_map(r, "a map", DuplicateKeys::refuse,
                                      [&](const Key& key, Reader& v) { return v.read(texts[std::string(key.text)]); });
                    }),
            "duplicate field `k\n` at line 1 column 15");
  // Keys are compared after unescaping, and the message holds a real line feed. The first value is
  // already stored when the second key is refused, and "w" is never read.
  EXPECT_EQ(texts["k\n"], "v\t");
  EXPECT_EQ(read_with("[]", DuplicateKeys::refuse),
            "invalid type: sequence, expected a map of numbers at line 1 column 1");
}

}  // namespace
}  // namespace qz::json
