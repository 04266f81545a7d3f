#include "arranger-core/guitar/strum_pattern.hpp"

#include <gtest/gtest.h>

#include "arranger-core/style/registry.hpp"

namespace qz::arranger {
namespace {

const StyleManifest& style(std::string_view id) { return **registry::shared_registry().lookup(id); }

SourceSettings source(std::string_view id, std::uint8_t mode) {
  SourceSettings s;
  s.manifest = style(id);
  s.config.playing_mode = mode;
  s.config.revision = GuitarConfig::kCatalogRevision;
  s.role = GuitarRole::for_style(s.manifest)->role;
  return s;
}

TEST(LegacyStrumCellsTest, PhraseSharesOneRowAndStressAnchors) {
  // Bars of one phrase of four read one row; the cells of bar 0 and bar 1
  // come from the same row's columns.
  for (std::uint64_t seed : {0ull, 1ull, 0xDEADBEEFull}) {
    for (std::uint8_t recipe = 0; recipe < cells::kLegacyRecipes; ++recipe) {
      for (std::uint64_t bar = 0; bar < 8; ++bar) {
        const auto bar_cells = cells::legacy_strum_cells(recipe, seed, bar);
        ASSERT_FALSE(bar_cells.empty());
        for (std::size_t i = 1; i < bar_cells.size(); ++i) EXPECT_LT(bar_cells[i - 1].eighth, bar_cells[i].eighth);
        for (const auto& c : bar_cells) {
          // Recipes 0 to 2 stress eighths 0 and 4: anchored, accented, never partial.
          if (recipe <= 2 && (c.eighth == 0 || c.eighth == 4)) {
            EXPECT_EQ(c.anchored, 1);
            EXPECT_EQ(c.accent, 1);
            EXPECT_EQ(c.partial, 0);
          }
          if (c.anchored == 0) {
            EXPECT_EQ(c.accent, 0);
          }
        }
      }
    }
  }
  // Recipe 4 plays eighths 1 and 5 in variant 0, accents 0 and 1. Every row
  // with variant 0 in both halves of bar 0 gives exactly that.
  bool seen = false;
  for (std::uint64_t seed = 0; seed < 64 && !seen; ++seed) {
    const auto c = cells::legacy_strum_cells(4, seed, 0);
    if (c.size() == 2 && c[0].eighth == 1 && c[1].eighth == 5) {
      EXPECT_EQ(c[0], (LegacyStrumCell{1, 0, 0, 1, 1}));
      EXPECT_EQ(c[1], (LegacyStrumCell{1, 0, 1, 1, 5}));
      seen = true;
    }
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(cells::legacy_strum_cells(0, 7, 3), cells::legacy_strum_cells(0, 7, 3));
}

TEST(StrumPatternTest, ResolveByPlayingMode) {
  const auto pop = source("pop", GuitarConfig::kNoPlayingMode);
  const auto base = StrumPattern::cells(static_cast<std::uint8_t>(Subgenre::Pop));
  EXPECT_TRUE(std::ranges::equal(StrumPattern::resolve(pop), base));

  // Mode 3 rewrites every cell as a pick through the sub-genre's cycle.
  const auto picked = StrumPattern::resolve(source("pop", 3));
  ASSERT_EQ(picked.size(), base.size());
  const std::uint8_t cycle[] = {0, 3, 2, 1, 5, 3};
  for (std::size_t i = 0; i < picked.size(); ++i) {
    EXPECT_EQ(picked[i].stroke, 3);
    EXPECT_EQ(picked[i].string, cycle[i % 6]);
    EXPECT_EQ(picked[i].step, base[i].step);
    EXPECT_EQ(picked[i].direction, base[i].direction);
  }
  // Mode 7 acts as 5 and 6 as 4.
  EXPECT_EQ(StrumPattern::resolve(source("rock", 7)), StrumPattern::resolve(source("rock", 5)));
  EXPECT_EQ(StrumPattern::resolve(source("rock", 6)), StrumPattern::resolve(source("rock", 4)));
  // Folk strums pick the bass string on beat three.
  for (const auto& c : StrumPattern::resolve(source("folk", 4))) {
    if (c.step == 8) {
      EXPECT_EQ(c.stroke, 3);
      EXPECT_EQ(c.string, 0);
    }
  }
  // Mode 1 takes the role's picked shape.
  const auto funk = StrumPattern::resolve(source("funk", 1));  // role 3: shape A
  ASSERT_EQ(funk.size(), 6u);
  EXPECT_EQ(funk[0], (StrumCell{0, 1, 1, 3, 0, 2}));
}

TEST(StrumPatternTest, SubgenreVariants) {
  const auto rock_clear = StrumPattern::for_subgenre(source("rock", 6), false);
  const auto rock_set = StrumPattern::for_subgenre(source("rock", 6), true);
  ASSERT_TRUE(rock_clear && rock_set);
  EXPECT_NE(*rock_clear, *rock_set);
  EXPECT_FALSE(StrumPattern::for_subgenre(source("pop", 6), true).has_value());
  EXPECT_EQ(StrumPattern::for_subgenre(source("reggae", 6), true),
            StrumPattern::for_subgenre(source("reggae", 6), false));
  // Without both bits 1 and 2 the sub-genre has no variant of its own.
  EXPECT_FALSE(StrumPattern::for_subgenre(source("rock", 4), false).has_value());
  EXPECT_FALSE(StrumPattern::for_subgenre(source("rock", GuitarConfig::kNoPlayingMode), false).has_value());
  // Picked compact mode: the resolved pattern, none for the quiet styles.
  EXPECT_EQ(StrumPattern::for_subgenre(source("rock", 7), false), StrumPattern::resolve(source("rock", 7)));
  EXPECT_FALSE(StrumPattern::for_subgenre(source("folk", 7), false).has_value());
  EXPECT_FALSE(StrumPattern::for_subgenre(source("rock", 7), true).has_value());
  // Salsa resolves with the flag clear and has its own row with it set.
  EXPECT_EQ(StrumPattern::for_subgenre(source("salsa", 6), false), StrumPattern::resolve(source("salsa", 6)));
  ASSERT_TRUE(StrumPattern::for_subgenre(source("salsa", 6), true).has_value());
  EXPECT_EQ(StrumPattern::for_subgenre(source("salsa", 6), true)->size(), 5u);
}

}  // namespace
}  // namespace qz::arranger
