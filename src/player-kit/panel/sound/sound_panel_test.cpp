// The sound panel driven headlessly over a 760 × 300 region: the program
// chooser of the plug-in build (encoder, bypass, display and its popup)
// editing the take's sound, and the hosted insert's controls of the
// standalone program with no plug-in, a loaded one and a missing one.
// Program lists are small fixtures stored as the role's cached catalog, or
// the real listing of a data home of the test's own (a temporary preset
// folder).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "ivask-kit/testing/recorded.hpp"
#include "platform/digest/sha256.hpp"
#include "platform/window/input_testing.hpp"
#include "player-kit/menus/presets_toggle.hpp"
#include "player-kit/menus/style_menu.hpp"
#include "player-kit/panel/sound/sound_panel.hpp"

namespace qz::player_kit {
namespace {

using ::qz::window::testing::click_at;

using qw::Vec2;
using sound_design::ProgramEntry;
using sound_design::ProgramKey;
using sound_design::ProgramList;

// The key's digest is `first` followed by 31 zero bytes, so equal arguments give equal keys and a
// test can rebuild the key to compare it. None of the programs of `five()` has such a key; it is
// missing from that list until a test adds it.
ProgramKey stored(std::uint8_t first) {
  std::array<std::uint8_t, 32> digest{};
  digest[0] = first;
  return ProgramKey::preset(digest);
}

// Five factory programs "P1" … "P5".
ProgramList five() {
  // Names have a capital and keys a small letter: entry 4 is shown as "P4" and stored as
  // `local("p4")`. Tests look up popup rows by the first and check the take by the second.
  ProgramList list;
  for (int i = 1; i <= 5; ++i)
    list.entries.push_back({"P" + std::to_string(i), ProgramKey::local("p" + std::to_string(i))});
  return list;
}

namespace fs = std::filesystem;

// Runs the panel frame by frame in one context, so UI memory, the take and the clock carry over
// from one frame() to the next. Tests set `surface` and `take`, run a frame, then read what it
// drew from `last`. Positions come from earlier frames, so a widget must have been shown once
// before it can be clicked.
struct SoundPanel : ::testing::Test {
  // Listings made by the panel read a data home of this test's own, never
  // the user's.
  SoundPanel()
      : home(fs::temp_directory_path() / ("qz_sound_panel_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        ctx(ivask::testing::make_context()) {
    // The name holds the process id and the test's name, which keeps tests running side by side
    // apart. A run that ended before its destructor could leave a folder of the same name, whose
    // presets would otherwise turn up in this listing.
    fs::remove_all(home);
    fs::create_directories(home);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    // Tests compare labels and painted text literally, so the language is fixed to English.
    surface.catalog = ivask::TextCatalog::make(player_text_tables(), ivask::kEnglish);
    surface.mode = kPluginMode;
  }
  ~SoundPanel() override {
    // Ends the listings' workers before their folder goes.
    catalog.reset();
    // Catalogs are shared pointers: after the fixture's own reference is gone the context still
    // holds one per role it has listed. Roles 0, 1 and 3 are the ones the tests show; a test for
    // another role needs that role added here.
    for (const std::uint8_t role : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{3}}) sound::drop_catalog(*ctx, role);
    fs::remove_all(home);
  }

  // Runs the panel once and returns the action of that frame alone, since `action` is reset first.
  // The default step of 0.5 s keeps clicks in successive frames single; the double-click test
  // passes 0.1 s or less instead.
  PanelAction frame(std::vector<qw::InputEvent> events = {}, double step = 0.5) {
    time += step;
    action = PanelAction::none();
    last = ctx->run(ivask::testing::frame_at(time, std::move(events), {{0, 0}, {800, 700}}), [&](qw::Context& c) {
      qw::Ui ui(c, qw::Layer::background, qw::Id::make("panel"), region);
      sound::show(ui, region, surface, take, action);
    });
    return action;
  }
  // Stores the list for the role `surface` has now, so set the role first. The panel then uses
  // this catalog instead of making its own listing. With `scanning` true it counts as loading
  // until a test calls publish().
  void use(ProgramList list, bool scanning = false) {
    catalog = std::make_shared<sound::ProgramCatalog>(std::move(list), scanning);
    sound::store_catalog(*ctx, surface.role(), catalog);
  }
  // The root "panel" must match the id given to the `Ui` in frame(), or the lookups below find
  // nothing.
  static qw::Id id(std::string_view text) { return qw::Id::make("panel").with(text); }
  qw::Rect rect_of(std::string_view text) const { return ctx->read_response(id(text)).value().rect; }
  // The pointer reaches into `last`, which the next frame() replaces, so fetch it again after each
  // frame. Null means the control was not shown, which some tests check for.
  const qw::AccessNode* node(std::string_view text) const { return last.access.find(id(text)); }
  // The colours a text was painted in this frame, in drawing order.
  std::vector<qw::Color32> colours(std::string_view text) const {
    // Matches whole texts only: "Direct" does not find "Choose a sound · Direct". An override
    // colour with zero alpha counts as not set, and the galley's own colour is taken.
    std::vector<qw::Color32> out;
    for (const auto& s : last.shapes)
      if (const auto* t = std::get_if<qw::TextShape>(&s.shape); t && t->galley->text == text)
        out.push_back(t->override_color.a ? t->override_color : t->galley->color);
    return out;
  }
  // The colour it was last painted in, when it was.
  std::optional<qw::Color32> painted(std::string_view text) const {
    // The last drawing lies on top, so for a name painted over its shadow this gives the colour of
    // the name.
    const auto all = colours(text);
    return all.empty() ? std::nullopt : std::optional<qw::Color32>(all.back());
  }
  // Lamps lit in mint this frame (a lit lamp's face is the colour itself).
  int lit_lamps() const {
    // Both the exact mint fill and the radius of 3.6 must match, so mint text and circles of other
    // sizes are not counted.
    int lit = 0;
    for (const auto& s : last.shapes)
      if (const auto* c = std::get_if<qw::CircleShape>(&s.shape);
          c && c->fill == qw::Color32::opaque(124, 244, 190) && std::abs(c->radius - 3.6F) < 1e-3F)
        ++lit;
    return lit;
  }
  // Runs a frame first so that the widget has a rectangle, then clicks in a second one and returns
  // that frame's action. Where a frame has already been run, tests call frame(click_at(…))
  // directly.
  PanelAction click(std::string_view text) {
    frame();
    return frame(click_at(rect_of(text).center()));
  }
  // Press at `from`, move by `by` in `steps` frames, release; the actions made.
  std::vector<PanelAction> drag(Vec2 from, Vec2 by, int steps) {
    // Collects the actions of the moving frames only; what the press and the release return is
    // dropped.
    std::vector<PanelAction> got;
    frame({qw::PointerMoved{from}, qw::PointerButtonEvent{from, qw::PointerButton::primary, true, {}}});
    for (int i = 1; i <= steps; ++i) {
      // Each position is measured from `from`, not from the frame before: moving by 27 points in 3
      // steps puts the pointer at 9, 18 and 27, and the last move lands on the release point.
      const PanelAction a = frame({qw::PointerMoved{from + by * (static_cast<float>(i) / static_cast<float>(steps))}});
      if (!a.is_none()) got.push_back(a);
    }
    frame({qw::PointerButtonEvent{from + by, qw::PointerButton::primary, false, {}}});
    return got;
  }
  // The display's accessible label, which joins the prompt and the name or state shown. It is
  // empty when the display is not drawn.
  std::string chooser() const {
    const auto* n = node("sound-library");
    return n ? n->label : "";
  }

  fs::path home;
  qw::ContextRef ctx;
  qw::Rect region{{20, 30}, {780, 330}};
  PanelContext surface;
  player::Settings take;
  // The same object the context holds, so a list published through it reaches the panel on the
  // next frame. It stays null in tests that let the panel make its own listing.
  sound::SharedCatalog catalog;
  PanelAction action;
  qw::FullOutput last;
  double time = 0;
};

const PanelAction kEdited = PanelAction::plain(ActionCode::Edited);

TEST_F(SoundPanel, EncoderClicksStepThroughTheProgramsAndWrapToTheTrackTone) {
  use(five());
  take.sound.patch = ProgramKey::local("p3");
  EXPECT_EQ(click("program-encoder"), kEdited);
  EXPECT_EQ(take.sound.patch, ProgramKey::local("p4"));
  EXPECT_EQ(frame(click_at(rect_of("program-encoder").center())), kEdited);
  EXPECT_EQ(take.sound.patch, ProgramKey::local("p5"));
  // At the fifth the next click gives no program: the track tone.
  EXPECT_EQ(frame(click_at(rect_of("program-encoder").center())), kEdited);
  EXPECT_EQ(take.sound.patch, ProgramKey::none());
  // One more frame, so that the label and caption read below were drawn after the edit.
  frame();
  EXPECT_EQ(chooser(), "Choose a sound \xC2\xB7 Direct");
  EXPECT_TRUE(painted("Direct").has_value());  // caption and name
  // With no input the same state reports nothing: `Edited` belongs to the frame of the change.
  EXPECT_EQ(frame(), PanelAction::none());
}

TEST_F(SoundPanel, ADoubleClickOnTheEncoderAlwaysGivesNoProgram) {
  use(five());
  take.sound.patch = ProgramKey::local("p2");
  // The comma runs a frame before the rectangle is read; without it the encoder would have no
  // position yet.
  const Vec2 at = (frame(), rect_of("program-encoder").center());
  frame(click_at(at));
  // The first click steps from p2 to p3. The second comes 0.1 s later and clears the program
  // instead of stepping on to p4.
  frame(click_at(at), 0.1);
  EXPECT_EQ(take.sound.patch, ProgramKey::none());
  // Presses and releases in frames of their own, as a real pointer gives them.
  take.sound.patch = ProgramKey::local("p2");
  const qw::InputEvent down = qw::PointerButtonEvent{at, qw::PointerButton::primary, true, {}};
  const qw::InputEvent up = qw::PointerButtonEvent{at, qw::PointerButton::primary, false, {}};
  frame({down}, 1.0);
  frame({up}, 0.05);
  EXPECT_EQ(take.sound.patch, ProgramKey::local("p3"));
  // The second press, 0.1 s after the first, clears the program at once. Its release must then do
  // nothing, or the encoder would step from no program to p1.
  frame({down}, 0.05);
  EXPECT_EQ(take.sound.patch, ProgramKey::none());
  EXPECT_EQ(frame({up}, 0.05), PanelAction::none());
  EXPECT_EQ(take.sound.patch, ProgramKey::none());
  // The next single click steps again.
  frame({down}, 1.0);
  EXPECT_EQ(frame({up}, 0.05), kEdited);
  EXPECT_EQ(take.sound.patch, ProgramKey::local("p1"));
}

TEST_F(SoundPanel, DraggingCountsNinePointStepsFromThePositionTheDragStartedAt) {
  struct Case {
    Vec2 by;
    ProgramKey expected;
  };
  // Positions count no program as 0 and p1 to p5 as 1 to 5. From p1, 27 points right make 3 steps,
  // 1 + 3 = 4, hence p4; 9 points down give 1 - 1 = 0, no program. 200 points are 22 whole steps,
  // and the drag stops at 5 where a click would wrap.
  const std::vector<Case> cases{
      {{27, 0}, ProgramKey::local("p4")},   // three steps right
      {{0, -18}, ProgramKey::local("p3")},  // two steps up
      {{0, 9}, ProgramKey::none()},         // one step down from the first
      {{200, 0}, ProgramKey::local("p5")},  // held at the list's end
  };
  for (const Case& c : cases) {
    use(five());
    take.sound.patch = ProgramKey::local("p1");
    frame();
    // In several frames: each frame applies its step, but the drag counts
    // from where it began, never from the previous frame's position.
    const auto actions = drag(rect_of("program-encoder").center(), c.by, 3);
    // For the first case the frames lie 9, 18 and 27 points from the start. Adding 1, 2 and 3
    // steps to the position of the frame before would reach p5, so p4 shows that the starting
    // position is kept.
    EXPECT_EQ(take.sound.patch, c.expected) << c.by.x << "," << c.by.y;
    for (const auto& a : actions) EXPECT_EQ(a, kEdited);
  }
}

TEST_F(SoundPanel, ArrowKeysStepTheFocusedEncoderWithinTheList) {
  use(five());
  take.sound.patch = ProgramKey::local("p5");
  frame();
  // The encoder must have been shown once before it can be given focus, and the frame after the
  // request lets the focus take hold before keys arrive.
  ctx->request_focus(id("program-encoder"));
  frame();
  const auto key = [](qw::Key k) {
    return std::vector<qw::InputEvent>{qw::KeyEvent{k, true, false, {}}, qw::KeyEvent{k, false, false, {}}};
  };
  // Keys stop at the end like a drag and do not wrap like a click. As the value stays the same, no
  // edit is reported.
  EXPECT_EQ(frame(key(qw::Key::arrow_up)), PanelAction::none());  // already at the end
  EXPECT_EQ(take.sound.patch, ProgramKey::local("p5"));
  EXPECT_EQ(frame(key(qw::Key::arrow_down)), kEdited);
  EXPECT_EQ(take.sound.patch, ProgramKey::local("p4"));
}

TEST_F(SoundPanel, AMissingStoredProgramIsPreparingWhileTheScanRunsThenUnavailable) {
  use(five(), true);
  take.sound.patch = stored(7);
  frame();
  EXPECT_EQ(chooser(), "Choose a sound \xC2\xB7 Preparing");
  EXPECT_TRUE(painted("My presets").has_value());
  EXPECT_TRUE(last.repaint_after.has_value());
  // The encoder stands at no program: a click chooses the first.
  ASSERT_TRUE(catalog->publish(five()));
  // A catalog takes one complete list. The second, empty one is refused and the five programs
  // stay, as the click on to p1 below confirms.
  EXPECT_FALSE(catalog->publish(ProgramList{}));
  frame();
  EXPECT_EQ(chooser(), "Choose a sound \xC2\xB7 Unavailable \xC2\xB7 playing direct");
  EXPECT_TRUE(painted("My presets").has_value());
  EXPECT_EQ(take.sound.patch, stored(7));  // kept until chosen again
  EXPECT_EQ(frame(click_at(rect_of("program-encoder").center())), kEdited);
  EXPECT_EQ(take.sound.patch, ProgramKey::local("p1"));
}

TEST_F(SoundPanel, TheCompleteListReplacesTheInitialOneOnceTheScanPublishesIt) {
  use(five(), true);
  const ProgramKey mine = stored(9);
  take.sound.patch = mine;
  frame();
  // The complete list repeats the first five entries and adds the stored program, so the key that
  // was missing at first is now found by name.
  ProgramList complete = five();
  complete.entries.push_back({"Mine", mine});
  ASSERT_TRUE(catalog->publish(std::move(complete)));
  frame();
  EXPECT_EQ(chooser(), "Choose a sound \xC2\xB7 Mine");
  // Repainting is asked for only while the scan runs; a finished list leaves the panel idle.
  EXPECT_FALSE(last.repaint_after.has_value());
}

TEST_F(SoundPanel, TheBypassSwitchTogglesTheTakesBypassAndANewChoiceClearsIt) {
  use(five());
  take.sound.patch = ProgramKey::local("p2");
  EXPECT_EQ(click("bypass-program"), kEdited);
  EXPECT_TRUE(take.sound.bypass);
  frame();
  EXPECT_EQ(node("bypass-program")->selected, std::optional<bool>(true));
  EXPECT_EQ(colours("Bypass").front(), qw::Color32::opaque(255, 180, 75));  // before its tooltip
  // Stepping from p2 to p3 also clears the bypass, so a newly chosen program is heard. The switch
  // itself leaves `patch` alone.
  EXPECT_EQ(frame(click_at(rect_of("program-encoder").center())), kEdited);
  EXPECT_EQ(take.sound.patch, ProgramKey::local("p3"));
  EXPECT_FALSE(take.sound.bypass);
  EXPECT_EQ(frame(click_at(rect_of("bypass-program").center())), kEdited);
  EXPECT_TRUE(take.sound.bypass);
  EXPECT_EQ(frame(click_at(rect_of("bypass-program").center())), kEdited);
  EXPECT_FALSE(take.sound.bypass);
}

TEST_F(SoundPanel, TheProgramLampIsLitOnlyWhileTheProgramIsFoundAndNotBypassed) {
  struct Case {
    ProgramKey patch;
    bool bypass;
    int lit;
  };
  // Each dark case fails one condition: bypassed, a key the list does not hold, and no program at
  // all.
  const std::vector<Case> cases{
      {ProgramKey::local("p2"), false, 1},
      {ProgramKey::local("p2"), true, 0},
      {ProgramKey::local("gone"), false, 0},
      {ProgramKey::none(), false, 0},
  };
  use(five());
  for (const Case& c : cases) {
    take.sound = {c.patch, c.bypass, {}};
    frame();
    EXPECT_EQ(lit_lamps(), c.lit) << c.bypass;
  }
}

TEST_F(SoundPanel, CaptionAndModelNameFollowTheRoleAndTheChosenKind) {
  struct Case {
    std::uint8_t role;
    ProgramKey patch;
    std::string model;
    std::string caption;
  };
  // The caption follows the kind of the key, not whether it is found: no list is stored here and
  // the data home holds no presets, yet `stored(1)` reads "My presets".
  const std::vector<Case> cases{
      {0, ProgramKey::none(), "Zarvo Keys", "Direct"},
      {1, ProgramKey::local("p1"), "Zarvo Bass", "Factory presets"},
      {3, stored(1), "Zarvo Guitar", "My presets"},
  };
  for (const Case& c : cases) {
    surface.request.role = player::role_of(c.role);
    take.sound.patch = c.patch;
    frame();
    // Its shadow first, then the name in cream.
    EXPECT_EQ(colours(c.model), (std::vector{qw::Color32::opaque(22, 24, 26), qw::Color32::opaque(244, 230, 199)}))
        << c.model;
    EXPECT_TRUE(painted(c.caption).has_value()) << c.caption;
  }
}

TEST_F(SoundPanel, KeysListTheBuiltInProgramsAndBassAndGuitarHaveNoEncoder) {
  frame();
  ASSERT_NE(sound::load_catalog(*ctx, 0), nullptr);
  // The panel made this listing itself on its first frame. The data home is empty, so the count is
  // the same whether or not the scan has ended.
  EXPECT_EQ(sound::load_catalog(*ctx, 0)->in_use().entries.size(), sound_design::kLocalCatalogSize);
  EXPECT_NE(node("program-encoder"), nullptr);
  for (const std::uint8_t role : {std::uint8_t{1}, std::uint8_t{3}}) {
    surface.request.role = player::role_of(role);
    frame();
    EXPECT_EQ(node("program-encoder"), nullptr);
    EXPECT_NE(node("sound-library"), nullptr);
    EXPECT_NE(node("bypass-program"), nullptr);
  }
}

TEST_F(SoundPanel, ThePopupChoosesAProgramOrTheTrackTone) {
  use(five());
  take.sound.bypass = true;
  EXPECT_EQ(click("sound-library"), PanelAction::none());  // opens the popup
  frame();
  // Finds a popup row by its exact label and returns its rectangle, or nothing when no such row
  // was drawn. The popup must have been drawn by an earlier frame, hence the frame() after each
  // opening click.
  const auto row = [&](std::string_view label) -> std::optional<qw::Rect> {
    for (const auto& n : last.access.nodes)
      if (n.label == label) return ctx->read_response(n.id).value().rect;
    return std::nullopt;
  };
  ASSERT_TRUE(row("P4").has_value());
  EXPECT_EQ(frame(click_at(row("P4")->center())), kEdited);
  EXPECT_EQ(take.sound.patch, ProgramKey::local("p4"));
  EXPECT_FALSE(take.sound.bypass);
  frame();
  EXPECT_EQ(row("P4"), std::nullopt);  // the choice closed the popup
  frame(click_at(rect_of("sound-library").center()));
  frame();
  ASSERT_TRUE(row("Direct").has_value());
  EXPECT_EQ(frame(click_at(row("Direct")->center())), kEdited);
  EXPECT_EQ(take.sound.patch, ProgramKey::none());
}

// The keys listing of a preset folder holding a broken preset before a good
// one: the catalog at once, then the good preset after it; the broken one is
// skipped without ending the scan.
struct PresetFolder : SoundPanel {
  // The base constructor has made `home` by now, and both files are written before the first frame
  // starts a listing.
  PresetFolder() {
    fs::create_directories(folder);
    write("a-broken.keyspreset", kBroken);
    write("b-good.keyspreset", kGood);
  }
  void write(const std::string& name, std::string_view bytes) const {
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    // Binary mode keeps the bytes exact, which matters because a preset's key is their digest.
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
  // Frames until the listing's worker has stored the complete list.
  void until_listed() {
    // The first frame makes the listing if there is none, so load_catalog() is not null when the
    // loop tests it. Each further round runs a frame and then asks again.
    for (frame(); sound::load_catalog(*ctx, 0)->loading(); frame()) std::this_thread::yield();
    // The scan may end after the loop's last frame was drawn but before loading() was asked. This
    // frame draws from the complete list.
    frame();
  }
  // The key is the SHA-256 of the file's bytes, so it does not depend on the file's name.
  static ProgramKey key_of(std::string_view bytes) { return ProgramKey::preset(digest::sha256(bytes)); }

  static constexpr std::string_view kGood =
      R"({"version":1,"metadata":{"title":"Good","description":"","tags":[],"favorite":false},"patch":{}})";
  // The text stops inside the `metadata` object, so reading it fails at the end of input.
  static constexpr std::string_view kBroken = R"({"version":1,"metadata":{"title":"Broken")";
  fs::path folder = home / "Velmor Keys" / "data" / "presets";
};

TEST_F(PresetFolder, TheCatalogListsAtOnceAndTheFoldersPresetsFollowWhenTheScanEnds) {
  take.sound.patch = ProgramKey::local("jet-bloom");
  frame();
  // Keeping this pointer lets the test see the worker complete the same catalog in place: the
  // checks after until_listed() read the longer list through it.
  const sound::SharedCatalog listing = sound::load_catalog(*ctx, 0);
  ASSERT_NE(listing, nullptr);
  // Whether or not the scan has ended, the catalog leads the list.
  const sound_design::ProgramList built_in =
      sound_design::InstrumentPrograms::local_catalog(sound_design::ProgramSourceKind::keys);
  ASSERT_GE(listing->in_use().entries.size(), built_in.entries.size());
  EXPECT_TRUE(std::equal(built_in.entries.begin(), built_in.entries.end(), listing->in_use().entries.begin()));
  EXPECT_EQ(chooser(), "Choose a sound \xC2\xB7 Jet Bloom");

  until_listed();
  EXPECT_FALSE(last.repaint_after.has_value());
  ASSERT_EQ(listing->in_use().entries.size(), sound_design::kLocalCatalogSize + 1);
  EXPECT_EQ(listing->in_use().entries.back(), (ProgramEntry{"Good", key_of(kGood)}));
  // The preset is the encoder's next step after the catalog's last program.
  EXPECT_EQ(frame(click_at(rect_of("program-encoder").center())), kEdited);
  EXPECT_EQ(take.sound.patch, key_of(kGood));
  frame();
  EXPECT_EQ(chooser(), "Choose a sound \xC2\xB7 Good");
  EXPECT_TRUE(painted("My presets").has_value());
}

TEST_F(PresetFolder, ATakeHoldingTheBrokenPresetShowsItUnavailableAndItsBuildGivesTheReadersError) {
  take.sound.patch = key_of(kBroken);
  until_listed();
  EXPECT_EQ(chooser(), "Choose a sound \xC2\xB7 Unavailable \xC2\xB7 playing direct");
  EXPECT_EQ(take.sound.patch, key_of(kBroken));  // kept, as the user chose it
  // The list only leaves the broken preset out. Checking its key directly does reach the file, and
  // so gives the reason it cannot be read.
  const auto built =
      sound_design::InstrumentProgram::check(sound_design::ProgramSourceKind::keys, key_of(kBroken), 48000);
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error(), "EOF while parsing an object at line 1 column 42");
}

TEST_F(PresetFolder, RefreshingListsPresetsSavedSinceTheListingWasMade) {
  until_listed();
  ASSERT_EQ(sound::load_catalog(*ctx, 0)->in_use().entries.size(), sound_design::kLocalCatalogSize + 1);
  constexpr std::string_view kLater =
      R"({"version":1,"metadata":{"title":"Later","description":"","tags":[],"favorite":false},"patch":{}})";
  write("c-later.keyspreset", kLater);
  frame();
  // The new file is on disk but the count has not moved: drawing a frame does not read the folder
  // again, only a refresh does.
  EXPECT_EQ(sound::load_catalog(*ctx, 0)->in_use().entries.size(), sound_design::kLocalCatalogSize + 1);
  frame(click_at(rect_of("sound-library").center()));
  frame();
  std::optional<qw::Rect> refresh;
  for (const auto& n : last.access.nodes)
    if (n.label == "Refresh presets") refresh = ctx->read_response(n.id).value().rect;
  ASSERT_TRUE(refresh.has_value());
  frame(click_at(refresh->center()));
  until_listed();
  // The reference outlives the temporary pointer because the context still holds the catalog; it
  // would not outlive a refresh.
  const sound_design::ProgramList& list = sound::load_catalog(*ctx, 0)->in_use();
  ASSERT_EQ(list.entries.size(), sound_design::kLocalCatalogSize + 2);
  EXPECT_EQ(list.entries.back(), (ProgramEntry{"Later", key_of(kLater)}));
}

TEST_F(SoundPanel, RefreshingThePresetsBuildsANewCatalogOnTheNextFrame) {
  frame();
  // Holding the old catalog keeps its address in use, so the inequality below can only mean that a
  // new one was built.
  const sound::SharedCatalog first = sound::load_catalog(*ctx, 0);
  ASSERT_NE(first, nullptr);
  frame(click_at(rect_of("sound-library").center()));
  frame();
  std::optional<qw::Rect> refresh;
  for (const auto& n : last.access.nodes)
    if (n.label == "Refresh presets") refresh = ctx->read_response(n.id).value().rect;
  ASSERT_TRUE(refresh.has_value());
  // A refresh is not an edit of the take. It only drops the cached catalog, and the panel makes
  // the next one when it finds none.
  EXPECT_EQ(frame(click_at(refresh->center())), PanelAction::none());
  EXPECT_EQ(sound::load_catalog(*ctx, 0), nullptr);
  frame();
  ASSERT_NE(sound::load_catalog(*ctx, 0), nullptr);
  EXPECT_NE(sound::load_catalog(*ctx, 0), first);
}

TEST_F(SoundPanel, ClosingTheVoicePanelDropsTheCatalogSoTheNextOpeningBuildsANewOne) {
  sound::set_voice_panel(*ctx, 0, true);
  frame();
  const sound::SharedCatalog first = sound::load_catalog(*ctx, 0);
  ASSERT_NE(first, nullptr);
  frame();
  EXPECT_EQ(sound::load_catalog(*ctx, 0), first);  // one per opening, not per frame
  // Closing drops the catalog at once, with no frame in between.
  sound::set_voice_panel(*ctx, 0, false);
  EXPECT_EQ(sound::load_catalog(*ctx, 0), nullptr);
  EXPECT_FALSE(sound::voice_panel_open(*ctx, 0));
  sound::set_voice_panel(*ctx, 0, true);
  frame();
  ASSERT_NE(sound::load_catalog(*ctx, 0), nullptr);
  EXPECT_NE(sound::load_catalog(*ctx, 0), first);
}

// The standalone program: the hosted insert's controls.
struct PluginControls : SoundPanel {
  PluginControls() { surface.mode = kStandaloneMode; }
  // The surface points at the fixture's own copy, so the status passed in may be a local. Calling
  // again overwrites that copy and the pointer stays valid.
  void with(InsertStatus s) {
    insert = std::move(s);
    surface.insert = &insert;
  }
  InsertStatus insert;
};

TEST_F(PluginControls, WithoutAPluginTheDisplayOffersAChoiceAndBypassIsIgnored) {
  frame();
  EXPECT_TRUE(painted("VST3").has_value());
  EXPECT_EQ(painted("Choose VST3\xE2\x80\xA6"), qw::Color32::opaque(244, 230, 199));
  EXPECT_EQ(painted("Direct"), qw::Color32::opaque(124, 244, 190));
  ASSERT_NE(node("vst-bypass"), nullptr);
  EXPECT_FALSE(node("vst-bypass")->enabled);
  EXPECT_EQ(lit_lamps(), 0);
  EXPECT_EQ(frame(click_at(rect_of("vst-bypass").center())), PanelAction::none());
  // With no plug-in the editor knob still reports its command; only the bypass is disabled.
  EXPECT_EQ(frame(click_at(rect_of("native-editor").center())),
            PanelAction::with_byte(ActionCode::PluginCommand, kPluginOpenEditor));
  EXPECT_EQ(frame(click_at(rect_of("vst-source").center())),
            PanelAction::with_byte(ActionCode::PluginCommand, kPluginChooseBundle));
  EXPECT_EQ(take.sound.patch, ProgramKey::none());  // the take is not edited here
}

TEST_F(PluginControls, ALoadedPluginShowsItsLabelOrNameAndItsBypassWorks) {
  struct Case {
    std::string label;
    bool bypassed;
    std::string caption;
    std::string name;
  };
  // The label wins over the name; with an empty label the display falls back to `loaded_name`.
  // Bypassing changes the caption and the lamp but not the name shown.
  const std::vector<Case> cases{
      {"Warm Hall", false, "Connected", "Warm Hall"},
      {"", false, "Connected", "Echo Unit"},
      {"", true, "Bypass", "Echo Unit"},
  };
  for (const Case& c : cases) {
    InsertStatus s;
    s.loaded = true;
    s.loaded_name = "Echo Unit";
    s.loaded_label = c.label;
    s.bypassed = c.bypassed;
    with(s);
    frame();
    EXPECT_TRUE(painted(c.caption).has_value()) << c.caption;
    EXPECT_EQ(painted(c.name), qw::Color32::opaque(124, 244, 190)) << c.name;
    EXPECT_TRUE(node("vst-bypass")->enabled);
    EXPECT_EQ(node("vst-bypass")->selected, std::optional<bool>(c.bypassed));
    EXPECT_EQ(lit_lamps(), c.bypassed ? 0 : 1);
  }
  // The last case left the insert bypassed. The click asks for a toggle rather than a state, and
  // the panel does not change the status itself.
  EXPECT_EQ(frame(click_at(rect_of("vst-bypass").center())),
            PanelAction::with_byte(ActionCode::PluginCommand, kPluginToggleBypass));
}

TEST_F(PluginControls, AMissingSavedPluginAsksToBeLocatedInOrange) {
  InsertStatus s;
  s.relink = 1;
  s.relink_name = "Old Delay";
  with(s);
  frame();
  EXPECT_EQ(painted("Old Delay"), qw::Color32::opaque(255, 180, 75));
  EXPECT_TRUE(painted("Locate plug-in").has_value());
  // The status label is a key into the text tables, shown as "No plug-in found". It replaces the
  // "Locate plug-in" caption while the missing plug-in's name stays in orange.
  s.label = "vstMissing";
  with(s);
  frame();
  EXPECT_TRUE(painted("No plug-in found").has_value());  // the status takes the caption
  EXPECT_EQ(painted("Old Delay"), qw::Color32::opaque(255, 180, 75));
}

TEST_F(PluginControls, WhileASearchRunsTheEditorAndTheDisplayIgnoreClicks) {
  InsertStatus s;
  // Both controls accept clicks without a plug-in when no search runs, as the first of these tests
  // shows, so here the search alone disables them.
  s.discovery_running = true;
  with(s);
  frame();
  EXPECT_TRUE(painted("Looking for plug-in\xE2\x80\xA6").has_value());
  EXPECT_FALSE(node("native-editor")->enabled);
  EXPECT_FALSE(node("vst-source")->enabled);
  EXPECT_EQ(frame(click_at(rect_of("native-editor").center())), PanelAction::none());
  EXPECT_EQ(frame(click_at(rect_of("vst-source").center())), PanelAction::none());
}

}  // namespace
}  // namespace qz::player_kit
