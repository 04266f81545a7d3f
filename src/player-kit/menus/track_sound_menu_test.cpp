// The track sound menu's rows, headings and choices, driven headlessly.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ivask-kit/testing/recorded.hpp"
#include "player-kit/menus/style_menu.hpp"
#include "player-kit/menus/track_sound_menu.hpp"

namespace qz::player_kit {
namespace {

// The identifier stays value-initialised, so choices made here can differ by name alone.
SoundChoice named(std::string name) { return {SoundChoiceKind::named, std::move(name), {}}; }

// One context serves a whole test, so focus requested after one frame applies to the next, and
// choice keeps what an earlier frame wrote into it.
struct TrackSoundMenu : ::testing::Test {
  qw::ContextRef ctx = ivask::testing::make_context();
  ivask::TextCatalog catalog = ivask::TextCatalog::make(player_text_tables(), ivask::kEnglish);
  std::vector<SoundListEntry> sounds;
  std::optional<SoundChoice> current;
  TrackTone tone;
  SoundChoiceRecord choice;
  bool users = false;
  qw::FullOutput last;
  double time = 0;

  std::vector<std::string> frame(std::vector<qw::InputEvent> events = {}) {
    // Each frame runs at a later time than the one before. The labels come back in accessibility
    // node order with headings among the rows, so node positions can be counted from them.
    time += 0.5;
    last = ctx->run(ivask::testing::frame_at(time, std::move(events), {{0, 0}, {500, 600}}), [&](qw::Context& c) {
      qw::Ui ui(c, qw::Layer::foreground, qw::Id::make("sound-menu"), {{0, 0}, {300, 600}});
      track_sound_menu(ui, catalog, tone, current, choice, sounds, users);
    });
    std::vector<std::string> labels;
    for (const auto& n : last.access.nodes) labels.push_back(n.label);
    return labels;
  }
};

TEST_F(TrackSoundMenu, HeadingsComeBeforeTheFirstEntryOfTheirKind) {
  // One entry of kind 0 and two user entries: the second user entry must not repeat its heading,
  // and the tone row stays first with no heading above it.
  sounds = {{"Grand", 0, named("Grand")},
            {"Mine", kUserSoundEntryKind, named("Mine")},
            {"Mine 2", kUserSoundEntryKind, named("Mine 2")}};
  EXPECT_EQ(frame(), (std::vector<std::string>{"Direct", "Factory presets", "Grand", "My presets", "Mine", "Mine 2"}));
  EXPECT_TRUE(users);
  sounds = {{"Mine", kUserSoundEntryKind, named("Mine")}};
  EXPECT_EQ(frame(), (std::vector<std::string>{"Direct", "My presets", "Mine"}));
  sounds.clear();
  EXPECT_EQ(frame(), std::vector<std::string>{"Direct"});
}

TEST_F(TrackSoundMenu, TheTrackToneLabelFollowsTheHostStyle) {
  EXPECT_EQ(track_tone_label(catalog, {}), "Direct");
  EXPECT_EQ(track_tone_label(catalog, {true, std::nullopt}), "Track sound");
  EXPECT_EQ(track_tone_label(catalog, {true, "Warm Keys"}), "Warm Keys");
  tone = {true, "Warm Keys"};
  EXPECT_EQ(frame().at(0), "Track sound \u00B7 Warm Keys");
}

TEST_F(TrackSoundMenu, ChoosingWritesTheIndexAndTheFirstRowMinusOne) {
  sounds = {{"Grand", 0, named("Grand")}, {"Grand", 0, named("Grand 2")}};
  current = named("Grand 2");
  frame();
  for (const auto& n : last.access.nodes)
    if (n.label == "Grand") {
      // Stops the test before the dereference below if a row carries no selected state.
      ASSERT_TRUE(n.selected.has_value());
    }
  // The two "Grand" rows are told apart by their index; only the second is checked.
  std::vector<bool> checked;
  for (const auto& n : last.access.nodes)
    if (n.label == "Grand") checked.push_back(*n.selected);
  EXPECT_EQ(checked, (std::vector<bool>{false, true}));

  // The nodes are Direct, Factory presets, Grand, Grand, so node 3 is the second sound and must
  // write index 1. Headings take a node but no index.
  ctx->request_focus(last.access.nodes.at(3).id);
  frame({qw::KeyEvent{qw::Key::enter, true, false, {}}});
  EXPECT_TRUE(choice.set);
  EXPECT_EQ(choice.index, 1);
  // choice still holds 1 from the previous frame, so the check passes only if the first row
  // overwrites it.
  ctx->request_focus(last.access.nodes.at(0).id);
  frame({qw::KeyEvent{qw::Key::space, true, false, {}}});
  EXPECT_EQ(choice.index, kTrackToneIndex);
}

TEST(SoundChoiceEquality, KindsAndPayloads) {
  EXPECT_EQ(SoundChoice{}, SoundChoice{});
  EXPECT_NE(named("a"), named("b"));
  EXPECT_EQ(named("a"), named("a"));
  SoundChoice x{SoundChoiceKind::identified, {}, {}}, y = x;
  // A difference in the byte at index 31 alone must make two choices unequal.
  y.identifier[31] = 1;
  EXPECT_NE(x, y);
  EXPECT_NE(x, SoundChoice{});
}

}  // namespace
}  // namespace qz::player_kit
