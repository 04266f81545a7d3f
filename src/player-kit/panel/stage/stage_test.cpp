// The playing stage: the sounding-note lookups on a small hand-made score,
// the keyboard's and the drum kit's hit tests, and the stage action driven
// headlessly with scripted pointer and key input.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "ivask-kit/testing/recorded.hpp"
#include "player-kit/panel/stage/keyboard.hpp"
#include "player-kit/panel_action.hpp"
#include "player-kit/panel/stage/neck.hpp"
#include "player-kit/panel/stage/stage.hpp"

namespace qz::player_kit {
namespace {

using player::ScoreEvent;
using qw::Vec2;

constexpr std::uint16_t kTpb = 480;

ScoreEvent note(std::uint64_t start, std::uint64_t end, std::uint8_t key, std::uint8_t lane = 0, bool fretted = false,
                std::optional<std::uint64_t> cut = std::nullopt) {
  ScoreEvent e;
  e.start = start;
  e.end = end;
  e.key = key;
  e.velocity = 90;
  e.lane = lane;
  e.fretted = fretted ? 1 : 0;
  if (cut) e.position = {1, *cut};
  return e;
}

// Written by hand, ordered by start: at beat 0.5 (tick 240) key 60 sounds,
// key 62 has ended, key 64 starts within a fifth of a beat (96 ticks) after
// the playhead, key 65 starts a beat later; a fretted key 40 on string 0 is
// cut at tick 200; a short snare hit starts at 230, the newest note begun.
player::Score fixture() {
  player::Score s;
  s.ticks_per_quarter = kTpb;
  s.events = {note(0, 480, 60),   note(0, 100, 62),   note(0, 480, 40, 0, true, 200),
              note(230, 235, 38), note(300, 400, 64), note(720, 900, 65)};
  return s;
}

TEST(StageBench, LooksUpTheNewestSoundingNoteThatFits) {
  const player::Score score = fixture();
  struct Case {
    double beat;
    bool playing;
    std::uint8_t key;
    bool sounding;
  };
  const std::vector<Case> cases{
      {0.5, false, 60, true},  {0.5, false, 62, false},   // ended long before
      {0.5, false, 64, true},  {0.5, true, 64, false},    // within the fifth only while stopped
      {0.5, false, 65, false},                            // not begun
      {0.5, true, 38, true},   {0.75, true, 38, false},   // a short hit shows for a fifth of a beat
      {-3.0, false, 60, true}, {-3.0, false, 64, false},  // a negative playhead is tick 0
      {0.5, true, 40, false},  {0.5, false, 40, true},    // the cut counts only while playing
  };
  for (const Case& c : cases) {
    StageModel m;
    m.score = &score;
    m.beat_position = c.beat;
    m.playing = c.playing;
    const ScoreEvent* e = m.sounding_key(c.key);
    EXPECT_EQ(e != nullptr, c.sounding) << "key " << int(c.key) << " at " << c.beat << (c.playing ? " playing" : "");
    if (e) {
      EXPECT_EQ(e->key, c.key);
    }
  }
  StageModel none;
  EXPECT_EQ(none.sounding_any(), nullptr);
}

TEST(StageBench, FiltersByStringDrumAndFret) {
  const player::Score score = fixture();
  StageModel m;
  m.score = &score;
  m.beat_position = 0.5;
  // The newest sounding note on string 0 is the stopped-window key 64.
  ASSERT_NE(m.sounding_on_string(0), nullptr);
  EXPECT_EQ(m.sounding_on_string(0)->key, 64);
  EXPECT_EQ(m.sounding_on_string(3), nullptr);
  ASSERT_NE(m.sounding_unfretted(), nullptr);
  EXPECT_EQ(m.sounding_unfretted()->fretted, 0);
  const std::array<DrumPiece, 8> kit = stage::drum_kit({{0, 0}, {600, 200}});
  ASSERT_NE(m.sounding_drum(kit[4]), nullptr);  // the snare takes 37 to 40
  EXPECT_EQ(m.sounding_drum(kit[4])->key, 38);
  EXPECT_EQ(m.sounding_drum(kit[0]), nullptr);
  m.playing = true;
  ASSERT_NE(m.sounding_any(), nullptr);
  EXPECT_EQ(m.sounding_any()->key, 38);
}

TEST(StageBench, ScansAtMostSixtyFourNotesBack) {
  player::Score s;
  s.ticks_per_quarter = kTpb;
  s.events.push_back(note(0, 10000, 70));
  for (int i = 0; i < 64; ++i) s.events.push_back(note(10, 20, 71));
  StageModel m;
  m.score = &s;
  m.beat_position = 1.0;
  m.playing = true;
  EXPECT_EQ(m.sounding_key(70), nullptr);
  s.events.pop_back();
  EXPECT_NE(m.sounding_key(70), nullptr);
}

TEST(StageKeyboard, KeysNamesAndPresses) {
  const qw::Rect r{{0, 0}, {700, 160}};
  const std::vector<stage::KeyboardKey> keys = stage::keyboard_keys(r);
  ASSERT_EQ(keys.size(), stage::kWhiteKeys + stage::kBlackKeys);
  EXPECT_EQ(keys.front().note, 36);
  EXPECT_EQ(keys[stage::kWhiteKeys - 1].note, 84);
  EXPECT_EQ(keys.back().note, 82);  // the highest white key has no black key after it
  const stage::KeyboardKey& c2 = keys[0];
  EXPECT_EQ(stage::key_press(c2, {c2.rect.center().x, c2.rect.min.y}, 0.0F)->velocity, 28);
  EXPECT_EQ(stage::key_press(c2, {c2.rect.center().x, c2.rect.max.y}, 1.0F)->velocity, 126);
  EXPECT_EQ(stage::key_press(c2, {c2.rect.center().x, c2.rect.min.y}, 0.0F)->length_ms, 620);
  EXPECT_FALSE(stage::key_press(c2, {c2.rect.min.x - 3, c2.rect.min.y + 1}, 0.0F));

  // A point on a white key that a black key covers plays the black key.
  const stage::KeyboardKey& cs2 = keys[stage::kWhiteKeys];
  ASSERT_EQ(cs2.note, 37);
  StageModel m;
  StageTouch touch;
  touch.pointer = Vec2{cs2.rect.min.x + 1, cs2.rect.min.y + 2};
  ASSERT_TRUE(c2.rect.contains(*touch.pointer));
  (void)ivask::testing::make_context()->run(
      ivask::testing::frame_at(1, {}, {{0, 0}, {800, 300}}),
      [&](qw::Context& ctx) { stage::paint_keyboard(ctx.layer_painter(qw::Layer::background), r, m, touch); });
  ASSERT_TRUE(touch.hit);
  EXPECT_EQ(touch.hit->key, 37);

  struct Name {
    std::uint8_t key;
    std::string_view text;
  };
  for (const Name& n : {Name{60, "C4"},
                        Name{61,
                             "C\xE2\x99\xAF"
                             "4"},
                        Name{0, "C-1"},
                        Name{70,
                             "B\xE2\x99\xAD"
                             "4"},
                        Name{127, "G9"}})
    EXPECT_EQ(stage::note_name(n.key), n.text);
}

TEST(StageDrumKit, HitTestByPieceAndDistance) {
  const qw::Rect r{{0, 0}, {640, 200}};
  const std::array<DrumPiece, 8> kit = stage::drum_kit(r);
  auto hit_at = [&](Vec2 at, float force) {
    StageModel m;
    m.role = player::kDrumsRole;
    m.force = force;
    StageTouch touch;
    touch.pointer = at;
    (void)ivask::testing::make_context()->run(
        ivask::testing::frame_at(1, {}, {{0, 0}, {800, 300}}),
        [&](qw::Context& ctx) { stage::paint_drum_kit(ctx.layer_painter(qw::Layer::background), r, m, touch); });
    return touch.hit;
  };
  auto at = [](const DrumPiece& d, float frac) { return Vec2{d.x + frac * d.radius, d.y}; };
  struct Case {
    std::size_t piece;
    float frac;
    float force;
    std::uint8_t key;
    std::uint8_t velocity;
    std::uint16_t length;
  };
  const std::vector<Case> cases{
      {4, 0.0F, 1.0F, 38, 126, 350},                                 // snare centre, full force
      {4, 0.9F, 0.0F, 37, 40, 350},                                  // snare rim beyond 0.79
      {7, 0.1F, 0.0F, 53, 67, 1300},                                 // ride bell
      {7, 0.5F, 0.0F, 51, 53, 1300}, {5, 0.7F, 0.0F, 46, 46, 1300},  // open hi-hat beyond 0.58
      {5, 0.5F, 0.0F, 42, 53, 1300}, {0, 0.0F, 0.5F, 36, 98, 350},
  };
  for (const Case& c : cases) {
    const std::optional<sync::AuditionCommand> h = hit_at(at(kit[c.piece], c.frac), c.force);
    ASSERT_TRUE(h) << c.piece;
    EXPECT_EQ(*h, (sync::AuditionCommand{c.length, c.key, 0, c.velocity, 0})) << c.piece << " at " << c.frac;
  }
  // Exactly on the rim (below, away from the other pieces) still hits, at velocity 36.
  const DrumPiece& bass = kit[0];
  const std::optional<sync::AuditionCommand> rim = hit_at({bass.x, bass.y + bass.radius}, 0.0F);
  ASSERT_TRUE(rim);
  EXPECT_EQ(rim->key, 36);
  EXPECT_EQ(rim->velocity, 36);
  EXPECT_FALSE(hit_at({r.min.x + 2, r.min.y + 2}, 0.0F));
}

TEST(StageNeck, FretsAndStringsOfATap) {
  const qw::Rect r{{0, 0}, {700, 180}};
  StageModel m;
  m.role = player::kBassRole;
  const neck::NeckLayout n = neck::layout(r, m);
  EXPECT_EQ(n.frets, 12);
  EXPECT_FLOAT_EQ(n.fret_x(0), n.nut);
  EXPECT_FLOAT_EQ(n.fret_x(12), n.end);
  const float y0 = n.string_y(0);
  EXPECT_GT(y0, n.string_y(1));  // string 0 lowest on screen
  EXPECT_EQ(neck::hit_test(r, m, n, {n.nut - 10, y0})->key, 28);
  EXPECT_EQ(neck::hit_test(r, m, n, {n.fret_x(3), y0})->key, 31);
  // Halfway between two strings picks the lower-numbered one.
  EXPECT_EQ(neck::hit_test(r, m, n, {n.fret_x(3), (y0 + n.string_y(1)) / 2})->string, 0);
  EXPECT_EQ(neck::hit_test(r, m, n, {r.min.x, y0})->velocity, 36);
  // Over the body with nothing sounding, the bass plays the open string.
  EXPECT_EQ(neck::hit_test(r, m, n, {n.end + 20, y0})->key, 28);
  m.role = player::kGuitarRole;
  const neck::NeckLayout g = neck::layout(r, m);
  EXPECT_FALSE(neck::hit_test(r, m, g, {g.end + 20, g.string_y(0)}));  // no grip
  EXPECT_EQ(neck::hit_test(r, m, g, {g.nut - 10, g.string_y(5)})->key, 64);

  // The fret count follows the largest fretted position, within 12 to 24.
  m.role = player::kBassRole;
  for (const auto& [fret, frets] : {std::pair{3, 12}, std::pair{15, 15}, std::pair{30, 24}}) {
    player::Score s;
    s.ticks_per_quarter = kTpb;
    s.events = {note(0, 10, static_cast<std::uint8_t>(33 + fret), 1, true)};
    m.score = &s;
    EXPECT_EQ(neck::layout(r, m).frets, frets) << fret;
  }
  EXPECT_EQ(stage::strip_octave("F\xE2\x99\xAF"
                                "3"),
            "F\xE2\x99\xAF");
  EXPECT_EQ(stage::strip_octave(stage::note_name(0)), "C-");
}

// The stage in a 640 x 220 rectangle of an 800 x 300 window.
struct StageFixture : ::testing::Test {
  StageFixture() : ctx(ivask::testing::make_context()) {}

  std::uint64_t frame(std::vector<qw::InputEvent> events = {}, double step = 0.05) {
    time += step;
    result = 0;
    last = ctx->run(ivask::testing::frame_at(time, std::move(events), {{0, 0}, {800, 300}}), [&](qw::Context& c) {
      qw::central_panel(c, [&](qw::Ui& ui) { result = action::show_stage(model, ui, rect, id); });
    });
    return result;
  }
  static std::vector<qw::InputEvent> press(Vec2 p) {
    return {qw::PointerMoved{p}, qw::PointerButtonEvent{p, qw::PointerButton::primary, true, {}}};
  }
  static std::vector<qw::InputEvent> release(Vec2 p) {
    return {qw::PointerButtonEvent{p, qw::PointerButton::primary, false, {}}};
  }
  static std::vector<qw::InputEvent> enter() {
    return {qw::KeyEvent{qw::Key::enter, true, false, {}}, qw::KeyEvent{qw::Key::enter, false, false, {}}};
  }
  Vec2 piece(std::size_t i) const {
    const DrumPiece d = stage::drum_kit(rect.expand(-1))[i];
    return {d.x, d.y};
  }

  qw::ContextRef ctx;
  StageModel model{{"Snare", "Bass drum", "Hats", "Cymbals"}, "Drums", "Tap or glide",     nullptr, 0.0,
                   qw::Color32::opaque(200, 100, 50),         0.0F,    player::kDrumsRole, false};
  qw::Rect rect{{80, 40}, {720, 260}};
  qw::Id id = qw::Id::make("lower").with("player-contact");
  double time = 0;
  std::uint64_t result = 0;
  qw::FullOutput last;
};

TEST_F(StageFixture, APressSoundsOnceAndGlidingSoundsEachNewPiece) {
  frame();
  const std::uint64_t first = frame(press(piece(4)));
  ASSERT_TRUE(stage::touched(first));
  const sync::AuditionCommand snare = stage::contact_command(first);
  EXPECT_EQ(snare, (sync::AuditionCommand{350, 38, 0, 70, 0}));
  EXPECT_EQ(first, 1U | (350ULL & 0xFF) << 16 | (350ULL >> 8) << 24 | 38ULL << 32 | 70ULL << 48);
  EXPECT_EQ(PanelAction::audition(snare).audition_command(), snare);
  EXPECT_EQ(frame(), 0U);  // held on the same piece
  EXPECT_EQ(frame({qw::PointerMoved{piece(4) + Vec2{2, 0}}}), 0U);
  EXPECT_EQ(stage::contact_command(frame({qw::PointerMoved{piece(0)}})).key, 36);  // glide onto the bass drum
  EXPECT_EQ(stage::contact_command(frame({qw::PointerMoved{piece(4)}})).key, 38);  // and back
  EXPECT_EQ(frame(release(piece(4))), 0U);
  EXPECT_EQ(ctx->focused(), id);
  // A new press on the same piece sounds again.
  EXPECT_EQ(stage::contact_command(frame(press(piece(4)))).key, 38);
  // Outside the stage the same press position plays nothing.
  frame(release(piece(4)));
  EXPECT_EQ(frame(press({rect.max.x + 20, rect.min.y + 20})), 0U);
}

TEST_F(StageFixture, EachRoleHasItsInstrument) {
  const qw::Rect inner = rect.expand(-1);
  const stage::KeyboardKey c2 = stage::keyboard_keys(inner).front();
  model.role = player::kKeysRole;
  frame();
  EXPECT_EQ(stage::contact_command(frame(press({c2.rect.center().x, c2.rect.min.y}))),
            (sync::AuditionCommand{620, 36, 0, 28, 0}));
  frame(release({c2.rect.center().x, c2.rect.min.y}));
  model.role = player::kGuitarRole;
  const neck::NeckLayout n = neck::layout(inner, model);
  const sync::AuditionCommand open_high = stage::contact_command(frame(press({n.nut - 10, n.string_y(5)})));
  EXPECT_EQ(open_high.length_ms, 740);
  EXPECT_EQ(open_high.key, 64);
  EXPECT_EQ(open_high.string, 5);
}

TEST_F(StageFixture, DescribesItselfWithRoleAndHint) {
  frame();
  const auto node = std::ranges::find_if(last.access.nodes, [&](const qw::AccessNode& n) { return n.id == id; });
  ASSERT_NE(node, last.access.nodes.end());
  EXPECT_EQ(node->role, qw::Role::other);
  EXPECT_EQ(node->label, "Drums \xC2\xB7 Tap or glide");
}

TEST_F(StageFixture, EnterAuditionsTheNewestSoundingNoteWhileFocused) {
  const player::Score score = fixture();
  model.score = &score;
  model.beat_position = 0.5;
  model.playing = true;
  frame();
  EXPECT_EQ(frame(enter()), 0U);                   // not focused
  frame(press({rect.min.x + 3, rect.min.y + 3}));  // focus without a contact
  frame(release({rect.min.x + 3, rect.min.y + 3}));
  ASSERT_EQ(ctx->focused(), id);
  const std::uint64_t r = frame(enter());
  ASSERT_TRUE(stage::touched(r));
  EXPECT_EQ(stage::contact_command(r), (sync::AuditionCommand{500, 38, 0, 90, 0}));

  model.beat_position = 3.0;  // nothing sounds there
  EXPECT_EQ(frame(enter()), 0U);
  model.score = nullptr;
  EXPECT_EQ(frame(enter()), 0U);
}

TEST(StageGlow, FadesOverTheContactFade) {
  EXPECT_FLOAT_EQ(stage::contact_glow(2.0, 2.0), 1.0F);
  EXPECT_NEAR(stage::contact_glow(2.0, 2.09), 0.5F, 1e-5);
  EXPECT_FLOAT_EQ(stage::contact_glow(2.0, 2.18), 0.0F);
  EXPECT_FLOAT_EQ(stage::contact_glow(2.0, 5.0), 0.0F);
}

}  // namespace
}  // namespace qz::player_kit

namespace qz::player_kit {
namespace {

TEST(StagePulse, StepsOfTheFourBeatWindow) {
  player::Score s;
  s.ticks_per_quarter = kTpb;
  // Bar two (ticks 1920 to 3840): a snare a ninth of a beat early, a kick on
  // the last sixteenth, two hats on one step (the louder stays), a tom not shown.
  s.events = {note(1920 - 53, 1900, 38), note(1920 + 15 * 120, 3800, 36), note(2400, 2410, 42), note(2400, 2410, 46),
              note(2500, 2510, 45),      note(3840 - 50, 3845, 49)};
  s.events[3].velocity = 100;
  EXPECT_EQ(pulse::window_first_tick(s, 7.9), 1920U);
  EXPECT_EQ(pulse::window_first_tick(s, -2.0), 0U);
  const pulse::Steps st = pulse::steps(s, 5.0);
  ASSERT_NE(st[0][0], nullptr);
  EXPECT_EQ(st[0][0]->key, 38);
  ASSERT_NE(st[1][15], nullptr);
  ASSERT_NE(st[2][4], nullptr);
  EXPECT_EQ(st[2][4]->key, 46);
  EXPECT_EQ(st[3][15], nullptr);  // starts a ninth of a beat before the next window: the next one's
  EXPECT_FALSE(pulse::lane_of(45));
}

}  // namespace
}  // namespace qz::player_kit

namespace qz::player_kit {
namespace {

TEST(StageFinish, ImagesAndTheirCache) {
  struct Case {
    std::uint8_t variant;
    std::uint32_t width, height;
    bool clear_corner;  // round finishes and most body shapes leave the top left corner transparent
  };
  for (const Case& c :
       {Case{0, 720, 192, false}, Case{1, 720, 192, false}, Case{2, 720, 192, true}, Case{3, 720, 192, false},
        Case{4, 256, 256, true}, Case{5, 256, 256, true}, Case{6, 256, 256, true}, Case{7, 720, 192, true}}) {
    const qw::ColorImage image = finish::build(c.variant);
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    ASSERT_EQ(image.pixels.size(), std::size_t{c.width} * c.height);
    EXPECT_EQ(image.pixels.front().a == 0, c.clear_corner) << int(c.variant);
    // The middle of every finish is solid.
    EXPECT_EQ(image.pixels[std::size_t{c.height / 2} * c.width + c.width / 2].a, 255) << int(c.variant);
  }
  EXPECT_TRUE(finish::build(4).pixels == finish::build(4).pixels);

  // Painted twice in one context, a finish is uploaded once.
  qw::ContextRef ctx = ivask::testing::make_context();
  std::size_t uploads = 0;
  for (int f = 0; f < 2; ++f) {
    const qw::FullOutput out = ctx->run(ivask::testing::frame_at(f), [&](qw::Context& c) {
      const qw::Painter p = c.layer_painter(qw::Layer::background);
      instrument_finish(p, {{0, 0}, {50, 50}}, 6);
      instrument_finish(p, {{60, 0}, {110, 50}}, 6);
    });
    for (const auto& set : out.textures.set) uploads += set.image && set.image->width == 256 ? 1 : 0;
  }
  EXPECT_EQ(uploads, 1U);
}

}  // namespace
}  // namespace qz::player_kit
