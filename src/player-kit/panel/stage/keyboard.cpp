/*
 * Works out the keys of a keyboard from the stage rect, finds the one under the pointer and paints
 * them all. Geometry is derived again from the rect on each call, and one key list serves both the
 * press and the drawing. The press is settled first, because a pressed key is painted differently,
 * and it leaves through touch.hit. The note naming and the chrome bar at the end are shared with
 * other stage faces.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "ivask-studio-kit/painters.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "player-kit/panel/stage/keyboard.hpp"
#include "player-kit/panel/palette.hpp"

namespace qz::player_kit::stage {

namespace sk = ::qz::ivask::studio_kit;
using qw::Color32;
using qw::Rect;
using qw::Vec2;

using namespace keyboard_look;

namespace {

constexpr std::array<std::uint8_t, 7> kWhiteSteps{0, 2, 4, 5, 7, 9, 11};
// The black key's shift after C, D, (E), F, G, A, (B), in key pitches.
constexpr std::array<float, 7> kBlackShift{-0.08F, 0.08F, 0.0F, -0.12F, 0.0F, 0.12F, 0.0F};
constexpr std::uint16_t kKeyLength = 620;

// The steps 4 and 11 are E and B, which have no black key after them. The first test drops the one
// after the top C, which leaves five in each of four octaves, 20 in all.
bool has_black(std::size_t white) {
  return white + 1 < kWhiteKeys && kWhiteSteps[white % 7] != 4 && kWhiteSteps[white % 7] != 11;
}

}  // namespace

// The 14 at each side leaves room for the end blocks. With a rect from y 0 to 200 the board runs
// from 7 to 30.74 and the keys from 35.74 to 188.
KeyboardLayout keyboard_layout(Rect r) noexcept {
  KeyboardLayout k;
  k.bed_left = r.min.x + 14;
  k.bed_right = r.max.x - 14;
  const float t = r.min.y + 7, b = r.max.y - 7;
  k.board_top = t;
  k.board_bottom = t + 0.09F * (b - t) + 7;
  k.key_top = k.board_bottom + 5;
  k.key_bottom = b - 5;
  k.pitch = (k.bed_right - k.bed_left) / static_cast<float>(kWhiteKeys);
  return k;
}

std::vector<KeyboardKey> keyboard_keys(Rect r) {
  const KeyboardLayout k = keyboard_layout(r);
  std::vector<KeyboardKey> keys;
  keys.reserve(kWhiteKeys + kBlackKeys);
  for (std::size_t i = 0; i < kWhiteKeys; ++i) {
    const float x = k.bed_left + static_cast<float>(i) * k.pitch + 0.6F;
    // Seven white keys make an octave: i = 15 is two octaves and step 2 up, so 36 + 24 + 2 = 62.
    const auto note = static_cast<std::uint8_t>(kLowestKey + 12 * (i / 7) + kWhiteSteps[i % 7]);
    keys.push_back({{{x, k.key_top}, {x + k.pitch - 1.2F, k.key_bottom}}, note, false});
  }
  // Needs the finished white keys: while only whites come first, keys[i] is white key i, and the
  // black key after it is one semitone higher.
  for (std::size_t i = 0; i < kWhiteKeys; ++i) {
    if (!has_black(i)) continue;
    // Without a shift the key spans 0.7 to 1.29 pitches, nearly centred on the joint between two
    // whites. After C the shift of -0.08 moves it to 0.62 to 1.21.
    const float x = k.bed_left + static_cast<float>(i) * k.pitch + (0.7F + kBlackShift[i % 7]) * k.pitch;
    keys.push_back({{{x, k.key_top}, {x + 0.59F * k.pitch, k.key_top + 0.638F * (k.key_bottom - k.key_top)}},
                    static_cast<std::uint8_t>(keys[i].note + 1),
                    true});
  }
  return keys;
}

// Lower on the key means louder. Depth is relative to the key's own height, so black keys reach
// the full range too. Effort 0.5 at half depth gives 28 + 28 + 21 = 77.
std::optional<sync::AuditionCommand> key_press(const KeyboardKey& key, Vec2 pointer, float effort) noexcept {
  if (!key.rect.contains(pointer)) return std::nullopt;
  float depth = (pointer.y - key.rect.min.y) / (key.rect.max.y - key.rect.min.y);
  depth = std::isnan(depth) ? 0.0F : std::clamp(depth, 0.0F, 1.0F);  // a key of no height
  const long v = std::clamp(std::lround(28.0F + 56.0F * effort + 42.0F * depth), 1L, 127L);
  return sync::AuditionCommand{kKeyLength, key.note, 0, static_cast<std::uint8_t>(v)};
}

void paint_keyboard(const qw::Painter& p, Rect r, const StageModel& model, StageTouch& touch) {
  const KeyboardLayout k = keyboard_layout(r);
  const std::vector<KeyboardKey> keys = keyboard_keys(r);
  const Color32 accent = with_alpha(model.accent, 255);

  // Bed, name board and end blocks.
  sk::paint_gradient_mesh(p, r, false, kBed);
  sk::paint_gradient_mesh(p, {{k.bed_left, k.board_top}, {k.bed_right, k.board_bottom}}, false, kNameBoard);
  for (const float cx : {r.min.x + 6, r.max.x - 6}) {
    const Rect block{{cx - 5, r.min.y + 2}, {cx + 5, r.max.y - 2}};
    p.rect_filled(block, 2, kEndBlock);
    paint_bolt(p, {cx, block.min.y + 8}, 2.7F);
    paint_bolt(p, {cx, block.max.y - 8}, 2.7F);
  }

  // Which key the pointer would play: the last key in drawing order wins.
  std::optional<std::size_t> pressed;
  if (touch.pointer)
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (auto hit = key_press(keys[i], *touch.pointer, model.force)) {
        // The loop goes on after a match, so a black key, later in the list, replaces the white
        // key beneath it.
        touch.hit = hit;
        pressed = i;
      }

  for (std::size_t i = 0; i < keys.size(); ++i) {
    const KeyboardKey& key = keys[i];
    const player::ScoreEvent* sounding = model.sounding_key(key.note);
    // A key lit by touch alone has no sounding event and takes the second colour, as does an event
    // whose detail is not 0.
    const Color32 lit_colour = sounding && sounding->detail == 0 ? accent : kSecondLit;
    const bool touched = touch.last && touch.last->key == key.note && touch.glow > 0;
    const bool lit = sounding != nullptr || touched;
    const bool down = pressed == i;
    const Rect& kr = key.rect;
    const float dot_x = key.black ? kr.center().x : kr.center().x;
    if (!key.black) {
      // A lit key shows 1.6 of its front side instead of 6, which makes it look pushed down. The
      // black cap below does the same with 3 and 8.
      const Rect face{kr.min, {kr.max.x, kr.max.y - (lit ? 1.6F : 6.0F)}};
      p.rect_filled(kr, 2, kWhiteKeySide);
      sk::paint_gradient_mesh(p, face, false, kIvory);
      if (lit || down) p.rect_filled(face, 0, sk::faded(lit ? lit_colour : accent, 0.28F));
      if (key.note % 12 == 0 || lit) {
        const Rect band{{face.min.x, face.max.y - 20}, face.max};
        sk::paint_fitted_label(p, band, note_name(key.note), label_font(10.5F), kNameInk);
      }
      if (lit) p.rect_filled({{face.min.x, face.max.y - 2.3F}, face.max}, 0, lit_colour);
    } else {
      // Widest and faintest first, so the overlapping rects darken towards the key.
      for (const auto& [grow, alpha] : {std::pair{3.0F, 40}, std::pair{2.0F, 60}, std::pair{1.0F, 90}})
        p.rect_filled({{kr.min.x - grow + 1, kr.min.y}, {kr.max.x + grow + 1, kr.max.y + grow}}, 2,
                      Color32{0, 0, 0, static_cast<std::uint8_t>(alpha)});
      p.rect_filled(kr, 1.5F, kBlackKeyBody);
      const float cap_end = kr.max.y - (lit ? 3.0F : 8.0F);
      sk::paint_gradient_mesh(p, {{kr.min.x + 1.5F, kr.min.y}, {kr.max.x - 1.5F, cap_end}}, false, kBlackKeyCap);
      if (lit || down)
        p.rect_filled({{kr.min.x + 1.5F, cap_end - 5}, {kr.max.x - 1.5F, cap_end}}, 0, lit ? lit_colour : accent);
    }
    if (lit) p.circle_filled({dot_x, (k.board_top + k.board_bottom) / 2}, 2.4F, lit_colour);
  }

  // A shadow of the name board that fades from alpha 120 to 20. It comes after the keys so that it
  // falls on black and white ones alike.
  for (int j = 0; j < 6; ++j) {
    const float y = k.key_top + static_cast<float>(j);
    p.line_segment({k.bed_left, y}, {k.bed_right, y}, {1, Color32{0, 0, 0, static_cast<std::uint8_t>(120 - 20 * j)}});
  }
}

// Key 60 gives 60 / 12 - 1 = 4, so C4, and key 36 gives C2. Keys below 12 come out with octave -1.
std::string note_name(std::uint8_t key) {
  static constexpr std::array<std::string_view, 12> kNames{
      "C", "C\xE2\x99\xAF", "D", "E\xE2\x99\xAD", "E", "F", "F\xE2\x99\xAF",
      "G", "A\xE2\x99\xAD", "A", "B\xE2\x99\xAD", "B"};
  return std::string(kNames[key % 12]) + std::to_string(key / 12 - 1);
}

}  // namespace qz::player_kit::stage

namespace qz::player_kit::stage {

// The result is a view into the caller's text and is valid only as long as that text. Text made of
// digits alone gives an empty view.
std::string_view strip_octave(std::string_view text) noexcept {
  while (!text.empty() && text.back() >= '0' && text.back() <= '9') text.remove_suffix(1);
  return text;
}

void paint_chrome_bar(const qw::Painter& p, Rect rect, bool horizontal) {
  sk::paint_gradient_mesh(p, rect, horizontal, stage_look::kChrome);
}

}  // namespace qz::player_kit::stage
