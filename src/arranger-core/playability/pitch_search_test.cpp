#include "arranger-core/playability/pitch_search.hpp"

#include <gtest/gtest.h>

#include "arranger-core/style/style_error.hpp"

namespace qz::arranger {
namespace {

TEST(NearestOfClass, NearestInTheRangeAndLowerOnATie) {
  const PitchChoice far{0, 1000};
  EXPECT_EQ(pitch::nearest_of_class(41, 4, 28, 54, far), (PitchChoice{40, 1}));
  EXPECT_EQ(pitch::nearest_of_class(36, 6, 28, 54, far), (PitchChoice{30, 6}));
  // A starting best that is nearer wins; an empty range leaves it.
  EXPECT_EQ(pitch::nearest_of_class(36, 6, 28, 54, PitchChoice{37, 1}), (PitchChoice{37, 1}));
  EXPECT_EQ(pitch::nearest_of_class(36, 6, 40, 39, far), far);
}

TEST(NearestOfClass, EveryClassAtTheEdgesOfItsRange) {
  const PitchChoice far{0, 1000};
  struct Case {
    std::uint8_t reference, pitch_class, low, high;
    PitchChoice nearest;
  };
  const Case cases[] = {
      {28, 4, 28, 54, {28, 0}},    // the lowest pitch of the range is of the class
      {20, 3, 28, 54, {39, 19}},   // the class's first pitch lies past the lowest
      {60, 6, 28, 54, {54, 6}},    // the highest pitch of the range is of the class
      {0, 11, 0, 10, far},         // no pitch of the class in range
      {250, 2, 0, 255, {254, 4}},  // the top of the byte
      {5, 0, 0, 255, {0, 5}},      // the nearer of the two around the reference
      {6, 0, 0, 255, {0, 6}},      // 0 and 12 both 6 away: the lower
      {36, 12, 28, 54, far},       // not a class
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pitch::nearest_of_class(c.reference, c.pitch_class, c.low, c.high, far), c.nearest)
        << int{c.reference} << " " << int{c.pitch_class} << " " << int{c.low} << ".." << int{c.high};
  }
}

TEST(FirstPitchNear, StaysInTheBassRegisterAndWithinReach) {
  const std::int8_t offsets[] = {0, 7, -5};
  EXPECT_EQ(bass::first_pitch_near(49, offsets, 50), 49);
  EXPECT_EQ(bass::first_pitch_near(56, offsets, 52), 51);  // 56 and 63 are out of range
  EXPECT_EQ(bass::first_pitch_near(27, offsets, 34), 34);  // 27 is below the register
  const std::int8_t far[] = {8, 7};
  EXPECT_EQ(bass::first_pitch_near(36, far, 36), 43);  // 8 away is refused, 7 accepted
  EXPECT_EQ(bass::first_pitch_near(36, std::span(far, 1), 36), std::nullopt);
}

TEST(StyleRegistryErrorDebug, VariantNamesWithTheirPayloads) {
  EXPECT_EQ(debug_value(StyleRegistryError::invalid_style_id("a\"b")), "InvalidStyleId(\"a\\\"b\")");
  EXPECT_EQ(debug_value(StyleRegistryError::unknown_style_id("pop")), "UnknownStyleId(StyleId(\"pop\"))");
  EXPECT_EQ(debug_value(StyleRegistryError::duplicate_style_id("rock")), "DuplicateStyleId(StyleId(\"rock\"))");
  EXPECT_EQ(debug_value(StyleRegistryError::unsupported_schema_version(3, 2)),
            "UnsupportedSchemaVersion { found: 3, supported: 2 }");
  EXPECT_EQ(debug_value(StyleRegistryError::unsupported_timbre_schema_version(9, 1)),
            "UnsupportedTimbreSchemaVersion { found: 9, supported: 1 }");
  EXPECT_EQ(debug_value(StyleRegistryError::invalid_json("bad")), "InvalidJson(\"bad\")");
}

TEST(StyleRegistryErrorDebug, ThePrettyFormPutsEachFieldOnItsOwnLine) {
  const struct {
    StyleRegistryError error;
    const char* expected;
  } cases[] = {
      {StyleRegistryError::invalid_style_id("a\"b"), "InvalidStyleId(\n    \"a\\\"b\",\n)"},
      {StyleRegistryError::invalid_manifest("x"), "InvalidManifest(\n    \"x\",\n)"},
      {StyleRegistryError::invalid_json("bad"), "InvalidJson(\n    \"bad\",\n)"},
      {StyleRegistryError::unknown_style_id("pop"), "UnknownStyleId(\n    StyleId(\n        \"pop\",\n    ),\n)"},
      {StyleRegistryError::duplicate_style_id("rock"), "DuplicateStyleId(\n    StyleId(\n        \"rock\",\n    ),\n)"},
      {StyleRegistryError::unsupported_schema_version(3, 2),
       "UnsupportedSchemaVersion {\n    found: 3,\n    supported: 2,\n}"},
      {StyleRegistryError::unsupported_timbre_schema_version(9, 1),
       "UnsupportedTimbreSchemaVersion {\n    found: 9,\n    supported: 1,\n}"},
  };
  for (const auto& c : cases) EXPECT_EQ(pretty_debug_value(c.error), c.expected) << debug_value(c.error);
}

}  // namespace
}  // namespace qz::arranger
