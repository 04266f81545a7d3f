/*
 * Checks the mapping between parameter names and their spellings in both directions, as plain text
 * and as JSON. A helper folds every failure into its message, so the tests compare a name or an
 * exact error as one value. The tests walk the whole table, then try near-miss spellings, then the
 * accepted and refused JSON forms.
 */
#include "fx-core/graph/document/parameter_name.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/json/error.hpp"

namespace qz::fx {
namespace {

// Opening the reader and reading the name can both fail; either error becomes its display text,
// which lets an expectation compare one Result directly.
Result<ParameterName, std::string> read(std::string_view text) {
  auto reader = json::Reader::open(text, {.max_bytes = 1024});
  if (!reader) return std::unexpected(json::message(reader.error()));
  auto name = ParameterName::read_json(*reader);
  if (!name) return std::unexpected(json::message(name.error()));
  return *name;
}

TEST(ParameterName, EveryValueHasOneSpellingThatRoundTrips) {
  std::set<std::string_view> spellings;
  for (std::size_t i = 0; i < ParameterName::kCount; ++i) {
    const ParameterName name = ParameterName::at(i);
    // insert reports false for a spelling already in the set, so two positions sharing a name fail
    // here.
    EXPECT_TRUE(spellings.insert(name.name()).second) << name.name();
    for (char c : name.name()) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << name.name();
    auto back = ParameterName::from_name(name.name());
    ASSERT_TRUE(back.has_value()) << name.name();
    EXPECT_EQ(*back, name);

    json::Writer w(json::Layout::compact);
    name.write_json(w);
    auto text = std::move(w).finish();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "\"" + std::string(name.name()) + "\"");
    EXPECT_EQ(read(*text), name);
  }
  // The loop above would pass for any order of the table; these fixed positions are what notices a
  // reordering.
  EXPECT_EQ(ParameterName::at(0), ParameterName::level);
  EXPECT_EQ(ParameterName::at(215), ParameterName::image_monitor);
  EXPECT_EQ(ParameterName::at(7).name(), "mix");
  EXPECT_EQ(ParameterName::at(103).name(), "rotary_mode");
}

TEST(ParameterName, MatchingIsExact) {
  for (std::string_view text : {"Level", "level ", " level", "lvl", "", "LEVEL"}) {
    auto name = ParameterName::from_name(text);
    ASSERT_FALSE(name.has_value()) << text;
    // Only the two ends of the long list of names are compared, not the names in between.
    EXPECT_TRUE(name.error().starts_with("unknown variant `" + std::string(text) +
                                         "`, expected one of `level`, `pan`, `frequency`, "))
        << name.error();
    EXPECT_TRUE(name.error().ends_with(", `side_shelf_db`, `image_monitor`")) << name.error();
  }
}

TEST(ParameterName, ReadsTheStringAndTheUnitObjectForm) {
  EXPECT_EQ(read(" \t\r\n\"delay_ms\""), ParameterName::delay_ms);
  EXPECT_EQ(read("{\"delay_ms\":null}"), ParameterName::delay_ms);
  // The object form takes null and no other value. In {"delay_ms":1} the 1 is the thirteenth
  // character, and the error points there instead of at the opening brace.
  const struct {
    const char* json;
    const char* error;
  } refused[] = {
      {"5", "invalid type: integer `5`, expected enum ParameterName at line 1 column 1"},
      {"{\"delay_ms\":1}", "invalid type: integer `1`, expected unit at line 1 column 13"},
      {"", "EOF while parsing a value at line 1 column 1"},
  };
  for (const auto& c : refused) EXPECT_EQ(read(c.json), std::unexpected(std::string(c.error))) << c.json;
  auto unknown = read("\"mixx\"");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_TRUE(unknown.error().starts_with("unknown variant `mixx`, expected one of `level`")) << unknown.error();
  EXPECT_TRUE(unknown.error().ends_with("`image_monitor` at line 1 column 1")) << unknown.error();
}

}  // namespace
}  // namespace qz::fx
