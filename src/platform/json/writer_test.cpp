/*
 * Pins the writer's output byte for byte: number forms, both layouts, escapes, errors and the
 * copying of a document that was read. The expected texts are literals, so a change of format
 * shows up here as a failure. The last test closes the loop: it writes generated values, reads
 * them back with Reader, compares them and writes them again.
 */
#include "platform/json/writer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/seeded.hpp"
#include "platform/json/copy.hpp"
#include "platform/json/reader.hpp"

namespace qz::json {
namespace {

TEST(JsonWriter, Binary64Layout) {
  // Writer::number shares its formatting with number_text, so this table speaks for both.
  // 9999999999999998.0 has decimal exponent 15 and is still fixed, while 1e16 is already
  // scientific; 123.456e20 shows the point moving to follow the first digit.
  const struct {
    double value;
    std::string_view text;
  } cases[] = {
      {440.0, "440.0"},
      {0.00025, "0.00025"},
      {-12.5, "-12.5"},
      {1.0, "1.0"},
      {-0.5, "-0.5"},
      {0.1, "0.1"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {350.0, "350.0"},
      // The fixed range is 1e-5 <= |x| < 1e16, by the decimal exponent.
      {1e-5, "0.00001"},
      {0.000012345, "0.000012345"},
      {9.999e-6, "9.999e-6"},
      {1e-6, "1e-6"},
      {2.5e-7, "2.5e-7"},
      {1e16, "1e+16"},
      {-1e16, "-1e+16"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {123.456e20, "1.23456e+22"},
      {9007199254740992.0, "9007199254740992.0"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {-std::numeric_limits<double>::min(), "-2.2250738585072014e-308"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.text;
}

TEST(JsonWriter, Binary32UsesItsOwnShortestDigits) {
  // The edges go by the shortest decimal digits: 1e-5f is stored as slightly less than 1e-5, yet
  // its digits are 1 with exponent -5, so it prints as fixed. Widened to double first, 0.1f would
  // print as 0.10000000149011612.
  const struct {
    float value;
    std::string_view text;
  } cases[] = {
      {0.85f, "0.85"},
      {0.1f, "0.1"},
      {750.0f, "750.0"},
      {1.5f, "1.5"},
      {16777216.0f, "16777216.0"},
      {1e-5f, "0.00001"},
      {1e16f, "1e+16"},
      {-0.0f, "-0.0"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.text;
}

TEST(JsonWriter, CompactForm) {
  Writer w(Layout::compact);
  w.begin_object();
  w.member("schema_version", 1u);
  w.key("nodes");
  w.begin_array();
  w.begin_object();
  w.member("id", 0);
  w.member("kind", "input");
  w.key("parameters");
  w.begin_object();
  w.end_object();
  w.key("inputs");
  w.begin_array();
  w.end_array();
  w.end_object();
  w.end_array();
  // Closing the array brings back the outer object's frame, already marked non-empty, so a comma
  // goes before this key.
  w.member("output", std::uint32_t{0});
  w.end_object();
  auto text = std::move(w).finish();
  ASSERT_TRUE(text);
  EXPECT_EQ(
      *text,
      "{\"schema_version\":1,\"nodes\":[{\"id\":0,\"kind\":\"input\",\"parameters\":{},\"inputs\":[]}],\"output\":0}");
  EXPECT_EQ(text->size(), 93u);
}

TEST(JsonWriter, PrettyForm) {
  Writer w(Layout::pretty);
  w.begin_object();
  w.member("name", "warm");
  w.member("gain", 0.5);
  w.member("level", 0.85f);
  w.key("empty");
  w.begin_object();
  w.end_object();
  // With no element, separate() never runs for this array's frame, so even the pretty layout keeps
  // "[]" on the key's line.
  w.member("none", std::vector<int>{});
  w.member("list", std::vector<int>{1, -2});
  w.key("nested");
  w.begin_array();
  w.begin_object();
  w.member("on", true);
  w.member("port", std::optional<int>{});
  w.end_object();
  w.end_array();
  w.end_object();
  auto text = std::move(w).finish();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\n"
            "  \"name\": \"warm\",\n"
            "  \"gain\": 0.5,\n"
            "  \"level\": 0.85,\n"
            "  \"empty\": {},\n"
            "  \"none\": [],\n"
            "  \"list\": [\n"
            "    1,\n"
            "    -2\n"
            "  ],\n"
            "  \"nested\": [\n"
            "    {\n"
            "      \"on\": true,\n"
            "      \"port\": null\n"
            "    }\n"
            "  ]\n"
            "}");

  // One empty array inside another: the inner one gets its own line at one indent step and stays
  // closed up, while the outer closing bracket returns to no indent.
  Writer scalar(Layout::pretty);
  scalar.value(std::vector<std::vector<int>>{{}});
  EXPECT_EQ(std::move(scalar).finish().value(), "[\n  []\n]");
}

TEST(JsonWriter, StringEscapes) {
  Writer w(Layout::compact);
  // 0x7f and the slash go through unescaped, and so do the two-byte and four-byte UTF-8 sequences
  // at the end.
  w.string("\"\\\b\f\n\r\t\x01\x1f\x7f/\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(std::move(w).finish().value(), "\"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f/\xC3\xA9\xF0\x9F\x98\x80\"");
  Writer zero(Layout::compact);
  zero.string(std::string_view("a\0b", 3));
  EXPECT_EQ(std::move(zero).finish().value(), "\"a\\u0000b\"");
}

TEST(JsonWriter, ErrorsAreValues) {
  // Gives the callback a fresh writer and returns what finish gives, so errors can be checked
  // without any test inside the callback.
  const auto run = [](auto&& write, std::size_t limit = std::numeric_limits<std::size_t>::max()) {
    Writer w(Layout::compact, limit);
    write(w);
    return std::move(w).finish();
  };
  const auto five = [](Writer& w) { w.value(std::vector<int>{1, 2, 3, 4, 5}); };
  // The text is 11 bytes long, so a limit of 11 holds it exactly; with 10, the closing bracket is
  // the byte that fails.
  EXPECT_EQ(run(five, 11).value(), "[1,2,3,4,5]");
  auto over = run(five, 10);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, WriteErrorKind::output_too_large);
  EXPECT_EQ(message(over.error()), "JSON output exceeds 10 bytes");

  auto nan = run([](Writer& w) { w.number(std::nan("")); });
  ASSERT_FALSE(nan);
  EXPECT_EQ(nan.error().kind, WriteErrorKind::non_finite);
  EXPECT_EQ(run([](Writer& w) {
              w.begin_array();
              w.number_or_null(std::numeric_limits<float>::infinity());
              w.number_or_null(-std::numeric_limits<double>::infinity());
              w.end_array();
            }).value(),
            "[null,null]");

  auto broken = run([](Writer& w) { w.string("ab\xFF"); });
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, WriteErrorKind::invalid_utf8);
  auto broken_key = run([](Writer& w) {
    w.begin_object();
    // These three bytes would encode the surrogate U+D800, which UTF-8 forbids. The calls after
    // the bad key add nothing, and the key's error is the one returned.
    w.member("\xED\xA0\x80", 1);
    w.end_object();
  });
  ASSERT_FALSE(broken_key);
  EXPECT_EQ(broken_key.error().kind, WriteErrorKind::invalid_utf8);
}

TEST(JsonWriter, CopyValueRelaysOutAndKeepsNumberText) {
  const std::string_view input = " {\"a\":[1.50,-0,2e3,{}],\"b\\u0041\":\"x\\/y\",\"c\":{\"d\":null,\"e\":true}} ";
  auto reader = Reader::open(input, {.max_bytes = 1024});
  ASSERT_TRUE(reader);
  Writer w(Layout::pretty);
  ASSERT_TRUE(copy_value(*reader, w));
  EXPECT_EQ(std::move(w).finish().value(),
            "{\n  \"a\": [\n    1.50,\n    -0,\n    2e3,\n    {}\n  ],\n  \"bA\": \"x/y\",\n"
            "  \"c\": {\n    \"d\": null,\n    \"e\": true\n  }\n}");
  auto broken = Reader::open("[1,]", {.max_bytes = 16});
  Writer unused(Layout::compact);
  auto copied = copy_value(*broken, unused);
  ASSERT_FALSE(copied);
  // Counting from 1, column 3 is the comma, not the bracket after it.
  EXPECT_EQ(message(copied.error()), "trailing comma at line 1 column 3");
}

// Finite doubles spread over every exponent, from their bit patterns.
std::vector<double> sample_doubles() {
  // Starts with both zeros and the edges of the fixed range. 9007199254740993.0 is 2^53 + 1, which
  // a double can't hold, so the literal rounds to 9007199254740992.
  std::vector<double> values = {0.0, -0.0, 1e-5, 1e16, 9007199254740993.0, 0.1, 1.0 / 3.0};
  // Patterns that are NaN or infinite are skipped, so i can run past the number of values; the
  // size ends the loop.
  for (std::uint64_t i = 0; values.size() < 4000; ++i) {
    const double v = std::bit_cast<double>(base::mix64(i * base::kGolden + base::tag("JSON")));
    if (std::isfinite(v)) values.push_back(v);
  }
  return values;
}

TEST(JsonWriter, OutputReadsBackToTheSameValues) {
  const std::vector<double> doubles = sample_doubles();
  std::vector<float> floats;
  for (double d : doubles) {
    // The low 32 bits of each double are taken as a float pattern. Converting the value instead
    // would leave the float range for large samples.
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(d)));
    if (std::isfinite(f)) floats.push_back(f);
  }
  const std::vector<std::string> strings = {"", "plain", "q\"b\\s/", std::string("c\0\x1f\n\t", 5),
                                            "\xC3\xA9\xF0\x9F\x98\x80"};
  for (const Layout layout : {Layout::compact, Layout::pretty}) {
    Writer w(layout);
    w.begin_object();
    w.member("doubles", doubles);
    w.member("floats", floats);
    w.member("strings", strings);
    w.member("integers", std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min(), -1, 0,
                                                   std::numeric_limits<std::int64_t>::max()});
    w.member("big", std::numeric_limits<std::uint64_t>::max());
    w.end_object();
    auto text = std::move(w).finish();
    ASSERT_TRUE(text);

    std::vector<double> doubles_back;
    std::vector<float> floats_back;
    std::vector<std::string> strings_back;
    std::vector<std::int64_t> integers_back;
    std::uint64_t big = 0;
    auto reader = Reader::open(*text, {.max_bytes = text->size()});
    ASSERT_TRUE(reader);
    auto read = read_map(*reader, "a map", DuplicateKeys::refuse, [&](const Key& key, Reader& r) -> Status {
      if (key.text == "doubles") return r.read(doubles_back);
      if (key.text == "floats") return r.read(floats_back);
      if (key.text == "strings") return r.read(strings_back);
      if (key.text == "integers") return r.read(integers_back);
      return r.read(big);
    });
    ASSERT_TRUE(read) << message(read.error());
    ASSERT_TRUE(reader->finish());
    ASSERT_EQ(doubles_back.size(), doubles.size());
    for (std::size_t i = 0; i < doubles.size(); ++i) {
      // Compared by bits, since == would accept 0.0 for -0.0.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(doubles_back[i]), std::bit_cast<std::uint64_t>(doubles[i]))
          << number_text(doubles[i]);
    }
    ASSERT_EQ(floats_back.size(), floats.size());
    for (std::size_t i = 0; i < floats.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(floats_back[i]), std::bit_cast<std::uint32_t>(floats[i]))
          << number_text(floats[i]);
    }
    EXPECT_EQ(strings_back, strings);
    EXPECT_EQ(integers_back.front(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(big, std::numeric_limits<std::uint64_t>::max());

    // Written again, the values give the same bytes.
    Writer again(layout);
    again.begin_object();
    again.member("doubles", doubles_back);
    again.member("floats", floats_back);
    again.member("strings", strings_back);
    again.member("integers", integers_back);
    again.member("big", big);
    again.end_object();
    // Also covers what the checks above leave out, such as the integers between the first and the
    // last.
    EXPECT_EQ(std::move(again).finish().value(), *text);
  }
}

}  // namespace
}  // namespace qz::json
