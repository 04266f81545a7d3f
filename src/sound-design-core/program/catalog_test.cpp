#include "sound-design-core/program/catalog.hpp"

#include <gtest/gtest.h>

#include "sound-design-core/library/session/session.hpp"

namespace qz::sound_design {
namespace {

std::array<std::uint8_t, 32> digest(std::uint8_t first) {
  std::array<std::uint8_t, 32> d{};
  d[0] = first;
  return d;
}

TEST(ProgramCatalog, KeysListTheFortyProgramsInCatalogOrder) {
  const ProgramList keys = InstrumentPrograms::local_catalog(ProgramSourceKind::keys);
  ASSERT_EQ(keys.entries.size(), 40u);
  EXPECT_EQ(keys.entries[0], (ProgramEntry{"Classic subtractive", ProgramKey::local("init")}));
  EXPECT_EQ(keys.entries[28], (ProgramEntry{"Felt Tines", ProgramKey::local("felt-tines")}));
  EXPECT_EQ(keys.entries[39], (ProgramEntry{"Jet Bloom", ProgramKey::local("jet-bloom")}));
  EXPECT_TRUE(InstrumentPrograms::local_catalog(ProgramSourceKind::bass).entries.empty());
  EXPECT_TRUE(InstrumentPrograms::local_catalog(ProgramSourceKind::guitar).entries.empty());
}

TEST(ProgramCatalog, ContainsMatchesByTagAndBytes) {
  const ProgramList empty;
  EXPECT_TRUE(ProgramList::contains(empty, ProgramKey::none()));
  const ProgramList list{{{"a", ProgramKey::local("fm-bell")}, {"p", ProgramKey::preset(digest(7))}}};
  EXPECT_TRUE(ProgramList::contains(list, ProgramKey::local("fm-bell")));
  EXPECT_FALSE(ProgramList::contains(list, ProgramKey::local("fm-bel")));
  EXPECT_FALSE(ProgramList::contains(list, ProgramKey::local(std::string("fm-bell\0", 8))));
  EXPECT_TRUE(ProgramList::contains(list, ProgramKey::preset(digest(7))));
  EXPECT_FALSE(ProgramList::contains(list, ProgramKey::preset(digest(8))));
}

TEST(ProgramCheck, Outcomes) {
  struct Case {
    ProgramSourceKind kind;
    ProgramKey key;
    std::uint32_t rate;
    std::string error;  // empty: no instrument and no error
  };
  const Case cases[] = {
      {ProgramSourceKind::keys, ProgramKey::none(), 16000, ""},
      {ProgramSourceKind::keys, ProgramKey::none(), 192000, ""},
      {ProgramSourceKind::keys, ProgramKey::none(), 15999, "Invalid program"},
      {ProgramSourceKind::keys, ProgramKey::none(), 192001, "Invalid program"},
      {ProgramSourceKind::keys, ProgramKey::local(""), 48000, "Invalid program"},
      {ProgramSourceKind::keys, ProgramKey::local("a\tb"), 48000, "Invalid program"},
      {ProgramSourceKind::bass, ProgramKey::local("felt-tines"), 48000, ""},
      {ProgramSourceKind::guitar, ProgramKey::preset(digest(1)), 48000, ""},
      {ProgramSourceKind::keys, ProgramKey::local("not-in-the-catalog"), 48000, ""},
      {ProgramSourceKind::keys, ProgramKey::local("felt-tines"), 48000,
       "Instrument programs are not available in this build"},
      // No file of the companion folder has this digest.
      {ProgramSourceKind::keys, ProgramKey::preset(digest(1)), 48000, ""},
  };
  for (const Case& c : cases) {
    auto r = InstrumentProgram::check(c.kind, c.key, c.rate);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(*r, nullptr);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(ProgramCheck, TryBuildLooksTheIdUpFirst) {
  auto unknown = InstrumentProgram::try_build(ProgramSourceKind::keys, std::string("nope"), 48000);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "Unknown sound");
  auto other = InstrumentProgram::try_build(ProgramSourceKind::bass, std::string("nope"), 48000);
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(*other, nullptr);
}

TEST(ProgramCheck, PresetBytesAreAdmittedBeforeTheBuildIsRefused) {
  const auto bytes = [](const std::string& text) { return PresetBytes{{text.begin(), text.end()}}; };
  auto patch = library::session::SessionLibrary::build(library::session::LibraryIndex::init).to_json();
  ASSERT_TRUE(patch.has_value());
  const std::string head = R"({"version":2,"metadata":{"title":"Pad","description":"","tags":[],"favorite":false},)";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {head + R"("patch":)" + *patch + R"(,"creation":{}})", std::string(kProgramsUnavailable)},
      {head + R"("patch":)" + *patch + R"(,"creation":{},"recipe":{}})",
       "preset: preset cannot contain both variation and creation recipes"},
      {head + R"("patch":{},"creation":{}})", "modular patch JSON: missing field `schema_version` at line 1 column 2"},
  };
  for (const Case& c : cases) {
    auto r = InstrumentProgram::try_build(ProgramSourceKind::keys, bytes(c.text), 48000);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
  }
  auto bass = InstrumentProgram::try_build(ProgramSourceKind::bass, bytes("{"), 48000);
  ASSERT_TRUE(bass.has_value());
  EXPECT_EQ(*bass, nullptr);
}

}  // namespace
}  // namespace qz::sound_design
