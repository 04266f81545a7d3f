#include "arranger-core/guitar/phrasing.hpp"

#include <gtest/gtest.h>

#include "arranger-core/style/registry.hpp"

namespace qz::arranger {
namespace {

const StyleManifest& style(std::string_view id) { return **registry::shared_registry().lookup(id); }

SourceSettings source(std::string_view id, std::uint8_t mode) {
  SourceSettings s;
  s.manifest = style(id);
  s.config.playing_mode = mode;
  s.role = GuitarRole::for_style(s.manifest)->role;
  return s;
}

// An entry sounding the given strings; string s sounds MIDI `pitches[s]`.
HarmonicEntry entry(std::initializer_list<std::uint8_t> strings, std::array<std::uint8_t, 6> pitches) {
  HarmonicEntry e;
  for (const auto s : strings) {
    e.fingering[s] = {2, 3};
    e.string_tones[s] = {1, pitches[s]};
  }
  return e;
}

TEST(AuthoredRolesTest, StrokeCodesPickStrings) {
  const std::array<std::uint8_t, 6> pitches{40, 45, 50, 55, 59, 64};
  const auto six = entry({0, 1, 2, 3, 4, 5}, pitches);
  const auto two = entry({4, 5}, pitches);
  auto strings = [](const std::vector<StringRole>& roles) {
    std::vector<std::uint8_t> out;
    for (const auto r : roles) out.push_back(r.string);
    return out;
  };
  EXPECT_EQ(strings(authored::authored_roles(two, 1, 0, false)), (std::vector<std::uint8_t>{5}));
  EXPECT_EQ(strings(authored::authored_roles(six, 1, 0, false)), (std::vector<std::uint8_t>{4, 5}));
  EXPECT_EQ(strings(authored::authored_roles(six, 2, 0, false)), (std::vector<std::uint8_t>{2, 3}));
  EXPECT_EQ(strings(authored::authored_roles(six, 3, 5, false)), (std::vector<std::uint8_t>{5}));
  EXPECT_EQ(strings(authored::authored_roles(six, 0, 0, true)), (std::vector<std::uint8_t>{5, 4, 3, 2, 1, 0}));
  // Code 4: the first higher string an octave or a fifth above the bass
  // (E2 40: B2 47 is a fifth), else the bass string itself.
  const auto fifth = entry({0, 2, 3}, {40, 45, 47, 56, 59, 64});
  EXPECT_EQ(strings(authored::authored_roles(fifth, 4, 0, false)), (std::vector<std::uint8_t>{2}));
  const auto none = entry({0, 1}, {40, 44, 50, 55, 59, 64});
  EXPECT_EQ(strings(authored::authored_roles(none, 4, 0, false)), (std::vector<std::uint8_t>{0}));
}

TEST(FigureTest, GestureSelections) {
  const std::array<std::uint8_t, 6> pitches{40, 45, 50, 55, 59, 64};
  const auto chord = entry({1, 2, 3, 4, 5}, pitches);
  const struct {
    const char* style;
    std::uint8_t mode;
    std::vector<std::uint8_t> strings;
    bool allowed;
  } cases[] = {
      {"rock", GuitarConfig::kNoPlayingMode, {1, 2}, false},  // no figures without a figure mode
      {"rock", 5, {3}, true},                                 // picked: one string
      {"rock", 5, {2, 3}, false},
      {"rock", 4, {2, 3, 4}, true},  // a contiguous run
      {"rock", 4, {1, 3}, false},
      {"rock", 4, {0}, false},      // string 0 is muted
      {"americana", 4, {1}, true},  // family 1: the lowest sounding string
      {"pop", 4, {1}, false},       // family 0 has no single-string strums
      {"rock", 4, {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(phrasing::gesture_uses_figure(source(c.style, c.mode), chord, c.strings), c.allowed)
        << c.style << " mode " << int{c.mode};
  }
}

TEST(FigureTest, FigureCellsAndChoices) {
  // A picked record with string 6 is the alternating bass stroke.
  const StepPair pairs[] = {{2, 6}, {0, 0}};
  const auto cells = strum_cells::cell_from_step_pair(pairs);
  EXPECT_EQ(cells[0], (StrumCell{1, 0, 0, 4, 6, 2}));
  EXPECT_EQ(cells[1], (StrumCell{0, 1, 1, 3, 0, 0}));

  // Family 0 strummed bar variant 1: 0/0 4/0 6/1 10/1 12/0 14/1.
  const auto pop = source("pop", 4);
  ASSERT_EQ(phrasing::figure_family(pop), 0);
  const auto strum = phrasing::figure_cells(pop, 1, false);
  ASSERT_EQ(strum.size(), 6u);
  EXPECT_EQ(strum[2], (StrumCell{1, 0, 0, 1, 0, 6}));
  EXPECT_EQ(strum[0].emphasis, 1);
  EXPECT_EQ(strum[1].emphasis, 0);
  // In a fill step 4 is emphasised as well.
  EXPECT_EQ(phrasing::figure_cells(pop, 2, true)[0], (StrumCell{0, 1, 1, 0, 0, 0}));
  EXPECT_EQ(phrasing::figure_family(source("garage-rock", 4)), 9);
  EXPECT_EQ(phrasing::figure_family(source("soul", 4)), 15);

  // Bars of one phrase differ only by their parity term; a figure mode
  // without a sub-genre row of its own varies between figures and none.
  const auto folk = source("americana", 4);
  bool figures = false;
  bool plain = false;
  for (std::uint64_t bar = 0; bar < 16; ++bar) {
    const auto figure = phrasing::bar_figure(folk, bar);
    (figure ? figures : plain) = true;
    EXPECT_EQ(phrasing::bar_figure(folk, bar), figure);
  }
  EXPECT_TRUE(figures);
  EXPECT_TRUE(plain);

  const std::uint8_t cycle[] = {0, 3, 5, 2};
  const auto picked = style_picking::pick_style_roles(strum, cycle, 1);
  EXPECT_EQ(picked[0].string, 3);
  EXPECT_EQ(picked[3].string, 0);  // wraps round the cycle
  EXPECT_EQ(picked[0].stroke, 3);
  EXPECT_EQ(picked[0].step, strum[0].step);
}

}  // namespace
}  // namespace qz::arranger
