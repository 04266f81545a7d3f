#pragma once
// The playing stage of the lower panel: the take's instrument drawn as
// hardware (a keyboard for keys, a neck for bass and guitar, a drum kit for
// drums) on which the user taps or glides to audition notes, lit where the
// prepared part sounds at the playhead.
//
// In: a `StageModel` the lower panel builds each frame (texts, the prepared
// score, the playhead, the accent colour, the gesture force, the role).
// Out: shapes on the frame and, for a contact, one audition command packed
// into the 64-bit contact result (bit 0 touched, bits 16 to 63 the command's
// six bytes). Between frames it keeps only the held and the last contact and
// the finish textures in temporary UI memory. UI thread only; the score is
// an immutable shared value read for the frame.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/window/texture.hpp"
#include "platform/window/ui.hpp"
#include "player-core/parts/score.hpp"
#include "player-kit/surface/panel_context.hpp"
#include "sync-core/channel/spsc/audition_command.hpp"

namespace qz::player_kit {

namespace qw = ::qz::window;

// A drum of the stage's kit: where it lies and the key it plays.
struct DrumPiece {
  float x = 0.0F;
  float y = 0.0F;
  float radius = 0.0F;
  std::uint8_t key = 0;

  // Whether a played key belongs to this piece (General MIDI drum map).
  [[nodiscard]] bool matches(std::uint8_t played) const noexcept;
};

struct StageModel {
  std::array<std::string_view, 4> lane_labels{};  // snare, bass drum, hats, cymbals
  std::string_view role_name;
  std::string_view hint;
  const player::Score* score = nullptr;  // absent before the first preparation
  double beat_position = 0.0;
  qw::Color32 accent = kDefaultAccent;
  float force = 0.0F;  // 0..1, also the take's effort
  std::uint8_t role = player::kKeysRole;
  bool playing = false;

  // The newest note sounding at the playhead that fits, or none.
  [[nodiscard]] const player::ScoreEvent* sounding_key(std::uint8_t key) const noexcept;
  [[nodiscard]] const player::ScoreEvent* sounding_drum(const DrumPiece& piece) const noexcept;
  [[nodiscard]] const player::ScoreEvent* sounding_unfretted() const noexcept;
  [[nodiscard]] const player::ScoreEvent* sounding_on_string(std::uint8_t string) const noexcept;
  // The newest sounding note without a filter (what Enter auditions).
  [[nodiscard]] const player::ScoreEvent* sounding_any() const noexcept;
};

// What the stage action and its painter share for one frame.
struct StageTouch {
  std::optional<qw::Vec2> pointer;            // inside the stage only
  std::optional<sync::AuditionCommand> hit;   // written by the painter
  std::optional<sync::AuditionCommand> last;  // the last auditioned contact
  float glow = 0.0F;                          // 1 at the audition, 0 after the fade
};

namespace stage {

// How long the last contact keeps shining, seconds.
inline constexpr double kContactFade = 0.18;
// Notes a lookup examines at most, newest first.
inline constexpr std::size_t kSoundingScanLimit = 64;
// The audition length of Enter on the stage, ms.
inline constexpr std::uint16_t kEnterLength = 500;

// The contact result: bit 0 set when the stage was touched this frame, then
// bits 16 to 63 hold the command's bytes (length low, length high, key,
// string, velocity, spare).
[[nodiscard]] constexpr std::uint64_t contact_result(const sync::AuditionCommand& c) noexcept {
  return 1U | static_cast<std::uint64_t>(c.length_ms & 0xFFU) << 16U |
         static_cast<std::uint64_t>(c.length_ms >> 8U) << 24U | static_cast<std::uint64_t>(c.key) << 32U |
         static_cast<std::uint64_t>(c.string) << 40U | static_cast<std::uint64_t>(c.velocity) << 48U |
         static_cast<std::uint64_t>(c.spare) << 56U;
}
[[nodiscard]] constexpr bool touched(std::uint64_t result) noexcept { return (result & 1U) != 0; }
[[nodiscard]] constexpr sync::AuditionCommand contact_command(std::uint64_t result) noexcept {
  auto byte = [result](unsigned i) { return static_cast<std::uint8_t>(result >> (16U + 8U * i)); };
  return {static_cast<std::uint16_t>(byte(0) | byte(1) << 8U), byte(2), byte(3), byte(4), byte(5)};
}

// The glow of a contact auditioned at `time`, seen at `now`.
[[nodiscard]] float contact_glow(double time, double now) noexcept;

// The eight pieces of the kit for a drawing rectangle, in hit-test order.
[[nodiscard]] std::array<DrumPiece, 8> drum_kit(qw::Rect rect) noexcept;
// The kit width of a rectangle.
[[nodiscard]] float kit_width(qw::Rect rect) noexcept;

// The stage painters (the action calls one of them by role); they may write
// the touch's hit for the contact under the pointer.
void paint_drum_kit(const qw::Painter& p, qw::Rect rect, const StageModel& model, StageTouch& touch);
void paint_keyboard(const qw::Painter& p, qw::Rect rect, const StageModel& model, StageTouch& touch);

void paint_rod(const qw::Painter& p, qw::Vec2 a, qw::Vec2 b, float width);
void paint_bolt(const qw::Painter& p, qw::Vec2 centre, float r);
void paint_glow_lamp(const qw::Painter& p, qw::Vec2 centre, float r, qw::Color32 colour);

// A text without its trailing run of ASCII digits ("F♯" from "F♯3").
[[nodiscard]] std::string_view strip_octave(std::string_view text) noexcept;
// A nine-stop chrome gradient across the bar.
void paint_chrome_bar(const qw::Painter& p, qw::Rect rect, bool horizontal);

// The key's name for labels: pitch class then octave (C4 for 60, C-1 for 0).
[[nodiscard]] std::string note_name(std::uint8_t key);

}  // namespace stage

namespace neck {
// The neck of bass and guitar, with the stage painters' form.
void paint(const qw::Painter& p, qw::Rect rect, const StageModel& model, StageTouch& touch);
void paint_bass_pickup(const qw::Painter& p, qw::Rect rect, std::span<const float> string_ys);
// `second` puts the chrome coil on the right.
void paint_humbucker(const qw::Painter& p, qw::Rect rect, bool second, std::span<const float> string_ys);
}  // namespace neck

namespace pulse {
// Per lane (snare, bass drum, hi-hat, cymbals) and sixteenth, the loudest note.
using Steps = std::array<std::array<const player::ScoreEvent*, 16>, 4>;
[[nodiscard]] std::optional<std::size_t> lane_of(std::uint8_t key) noexcept;
// The first tick of the four-beat window holding the playhead.
[[nodiscard]] std::uint64_t window_first_tick(const player::Score& score, double beat) noexcept;
// The first note whose start + a ninth of a beat reaches `first`.
[[nodiscard]] std::size_t window_start(const player::Score& score, std::uint64_t first) noexcept;
[[nodiscard]] Steps steps(const player::Score& score, double beat) noexcept;
// The four step lanes beside a kit `kit_width` wide; may write the touch's hit.
void show(const qw::Painter& p, qw::Rect rect, const StageModel& model, StageTouch& touch, float kit_width);
}  // namespace pulse

// One of the eight procedural finishes, stretched over `rect` untinted; its
// texture is built on first use and kept in temporary UI memory.
void instrument_finish(const qw::Painter& p, qw::Rect rect, std::uint8_t variant);

namespace finish {
// The finish image of a variant (the same in every run).
[[nodiscard]] qw::ColorImage build(std::uint8_t variant);
}  // namespace finish

namespace action {

// The stage, once per frame: draws the role's instrument in `rect`, tracks
// the pointer and Enter, and returns the contact result (0 when nothing was
// auditioned). `id` is the caller's id combined with "player-contact".
[[nodiscard]] std::uint64_t show_stage(const StageModel& model, qw::Ui& ui, qw::Rect rect, qw::Id id);

}  // namespace action

}  // namespace qz::player_kit
