/*
 * Checks the field writers and the percent conversions at their edges: full fields, surrogate
 * pairs, rounding, clamping and malformed numbers. The writer tests start from a field full of 'x'
 * and reuse it between calls, so a unit that was not cleared would show up in the comparison.
 */
#include "player-kit/vst/text/fields.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace qz::player_kit::vst::text {
namespace {

TEST(VstTextFields, Utf16FieldsKeepTheirLastUnitZeroAndNeverSplitAPair) {
  std::array<char16_t, 4> field{};
  field.fill(u'x');
  write_utf16(field, "abcdef");
  EXPECT_EQ(std::u16string(field.data(), 4), std::u16string(u"abc\0", 4));
  // U+1F3B9 needs two units: after "ab" only one unit is left before the end.
  write_utf16(field, "ab\xF0\x9F\x8E\xB9");
  EXPECT_EQ(std::u16string(field.data(), 4), std::u16string(u"ab\0\0", 4));
  // One unit shorter than before, so the pair fits exactly into units 1 and 2 and the last stays
  // zero.
  write_utf16(field, "a\xF0\x9F\x8E\xB9");
  EXPECT_EQ(field[1], 0xD83C);
  EXPECT_EQ(field[2], 0xDFB9);
  EXPECT_EQ(field[3], 0);
}

TEST(VstTextFields, ByteFieldsAreZeroFilledAndCut) {
  std::array<char, 4> field{};
  field.fill('x');
  write_bytes(field, "Quen");
  EXPECT_EQ(std::string(field.data(), 4), std::string("Que\0", 4));
  // Empty text must still erase the "Que" left by the previous call.
  write_bytes(field, "");
  EXPECT_EQ(std::string(field.data(), 4), std::string(4, '\0'));
}

TEST(VstTextFields, PercentTextRoundsTheExactValueToOneDigit) {
  EXPECT_EQ(percent_text(0.85), "85.0%");
  EXPECT_EQ(percent_text(0.12345), "12.3%");
  EXPECT_EQ(percent_text(1.2), "100.0%");
  EXPECT_EQ(percent_text(0.0), "0.0%");
}

TEST(VstTextFields, PercentReadingRefusesUnpairedSurrogates) {
  // The high surrogate is the last unit before the terminator, so no partner follows it.
  const char16_t lone[] = {u'5', 0xD800, u'\0'};
  EXPECT_FALSE(parse_percent(lone).has_value());
  const char16_t space[] = {0x3000, u'5', u'0', 0x2003, u'%', u'\0'};  // ideographic and em space
  ASSERT_TRUE(parse_percent(space).has_value());
  EXPECT_DOUBLE_EQ(*parse_percent(space), 0.5);
  EXPECT_FALSE(parse_percent(u".").has_value());
  EXPECT_FALSE(parse_percent(u"1e").has_value());
  // The plus is dropped, .5e2 reads as 50, and 50 / 100 gives 0.5.
  EXPECT_DOUBLE_EQ(*parse_percent(u"+.5e2"), 0.5);
}

}  // namespace
}  // namespace qz::player_kit::vst::text
