/*
 * Runs ProgramName::is_valid over a table of local ids that straddle the 128-byte limit, the
 * control ranges and broken UTF-8, then checks the tags and equality of ProgramKey. Keys are built
 * through the factory functions, so the tags tested are those that follow from the variant's
 * order.
 */
#include "sound-design-core/program/program_key.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qz::sound_design {
namespace {

TEST(ProgramName, ChecksLocalIdsOnly) {
  struct Case {
    std::string id;
    bool valid;
  };
  const Case cases[] = {
      {"init", true},
      {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},
      {"", false},
      {"fm\tbell", false},
      {std::string("a\x7F", 2), false},
      {"a\xC2\x85", false},  // U+0085, a C1 control
      {"a\xC2\x9F", false},  // U+009F, the last C1 control
      {"a\xC2\xA0", true},   // U+00A0 is not a control
      {"Felt Tines \xE2\x80\x94 soft", true},
      {"bad \xC3", false},  // truncated UTF-8
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgramName::is_valid(ProgramKey::local(c.id)), c.valid) << c.id;
  }
  EXPECT_TRUE(ProgramName::is_valid(ProgramKey::none()));
  EXPECT_TRUE(ProgramName::is_valid(ProgramKey::preset({})));
}

TEST(ProgramKey, TagsAndEquality) {
  EXPECT_EQ(ProgramKey::none().tag(), ProgramKey::Tag::none);
  EXPECT_EQ(ProgramKey::local("init").tag(), ProgramKey::Tag::local);
  EXPECT_EQ(ProgramKey::preset({}).tag(), ProgramKey::Tag::preset);
  EXPECT_EQ(ProgramKey::local("init"), ProgramKey::local("init"));
  // Ids compare byte for byte, so a change of case alone makes a different key.
  EXPECT_NE(ProgramKey::local("init"), ProgramKey::local("Init"));
  std::array<std::uint8_t, 32> digest{};
  // Differs in the last byte only, so equality has to cover the whole digest.
  digest[31] = 1;
  EXPECT_NE(ProgramKey::preset(digest), ProgramKey::preset({}));
}

}  // namespace
}  // namespace qz::sound_design
