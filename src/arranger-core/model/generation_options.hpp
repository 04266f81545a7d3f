#pragma once
// The performance controls of one accompaniment, as the player engine hands
// them to the band composer: slow practice, the groove feel override, the
// guitar configuration, per-player touch controls, the chart meter policy,
// the sampling seeds, the track locks, the three band levels and the
// keyboard settings. A plain value; it becomes trusted only through
// `GenerationOptions::validate`.
//
// Per-player arrays use the fixed order 0 bass, 1 drums, 2 guitar, 3 keys.
//
// Stored forms elsewhere spell absent values as sentinel bytes; here they
// are optional fields: feel kind 3 is `feel` absent (the style's own feel),
// guitar feel kind 4 is `guitar` absent, chart meter policy 2 is
// `chart_meter` absent, keyboard mode 3 is `keyboard` absent (disabled).
// The ALT TIME mode (0 normal, 1 half time, 2 double time), also read as the
// keyboard's time-scale selector, is `scaled_source`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "arranger-core/model/errors.hpp"
#include "arranger-core/model/guitar_config.hpp"
#include "base/result.hpp"
#include "rhythm-core/feel/groove.hpp"

namespace qz::arranger {

inline constexpr std::size_t kPlayerCount = 4;
inline constexpr std::size_t kBassPlayer = 0;
inline constexpr std::size_t kDrumsPlayer = 1;
inline constexpr std::size_t kGuitarPlayer = 2;
inline constexpr std::size_t kKeysPlayer = 3;

struct SlowPractice {
  std::uint32_t mode = 0;      // 0 off; non-zero asks for slow practice
  std::uint32_t revision = 0;  // meaningful while on; only 1 is accepted

  bool on() const noexcept { return mode != 0; }

  friend bool operator==(SlowPractice, SlowPractice) = default;
};

// The declared style pulse of a chart in written meters (`ChartFeel`: 0 even
// eighths, 1 triplet) with its policy revision (only 1 is accepted).
struct ChartMeterPolicy {
  std::uint32_t revision = 1;
  std::uint8_t pulse = 0;

  friend bool operator==(ChartMeterPolicy, ChartMeterPolicy) = default;
};

// One player's touch controls (the ten-byte player-scene entry: presence
// and value of each).
struct PlayerControls {
  std::optional<std::uint8_t> accent;  // 128 neutral; shapes the player's intensity
  std::optional<std::uint8_t> level;   // value / 255 replaces the fill level
  std::optional<std::uint8_t> dial_a;  // carried for other generators
  std::optional<std::uint8_t> dial_b;  // carried for other generators
  std::optional<std::uint8_t> scene;   // 0..=2

  friend bool operator==(const PlayerControls&, const PlayerControls&) = default;
};

// Present exactly when the keyboard is enabled.
struct KeyboardSettings {
  std::uint8_t scene = 0;         // the keyboard mode: density of hits, 0 sparse to 2 busy
  std::uint8_t articulation = 0;  // 0..=3
  std::uint8_t pattern = 0;       // 0 = from the style, 1..=4

  friend bool operator==(KeyboardSettings, KeyboardSettings) = default;
};

struct GenerationOptions {
  // The fixed default base seed; generators that measure seeds relative to
  // the default compare with it, so it never changes.
  static constexpr std::uint64_t kDefaultBaseSeed = 0x515A4152564F0001ULL;  // "QZARVO" 0 1

  SlowPractice slow_practice;
  std::optional<rhythm::Feel> feel;
  std::optional<GuitarConfig> guitar;
  std::array<PlayerControls, kPlayerCount> player_controls{};
  std::optional<ChartMeterPolicy> chart_meter;
  std::uint64_t base_seed = kDefaultBaseSeed;
  std::array<std::uint32_t, kPlayerCount> seed_offsets{};
  std::array<std::uint8_t, kPlayerCount> track_locks{};
  std::array<std::uint8_t, kPlayerCount> touch_modes{1, 1, 1, 1};  // 0 soften, 1 keep, 2 lift
  float intensity = 0.82f;
  float fill_level = 0.35f;
  float humanize = 0.22f;
  std::uint8_t drum_change_accents = 0;
  std::uint8_t tight_timing = 0;
  std::uint8_t bass_scene = 1;     // the bass density step, 0..=2
  std::uint8_t drum_scene = 1;     // the drum density step, 0..=2
  std::uint8_t scaled_source = 0;  // ALT TIME: 0 normal, 1 half time, 2 double time
  std::uint8_t bass_touch = 0;     // 0 none, 1, 2, 3 (above 3 acts as 3)
  std::uint8_t drum_touch = 0;     // 0 none, 1, 2, 3 and above
  std::optional<KeyboardSettings> keyboard;

  friend bool operator==(const GenerationOptions&, const GenerationOptions&) = default;

  bool locked(std::size_t player) const noexcept { return track_locks[player] != 0; }

  // Checks the rules in order and returns the first failure as
  // InvalidGenerationOptions. The argument is rewritten in place with the
  // derived guitar controls before the level checks, also when a later rule
  // fails: callers that keep their record pass a copy.
  [[nodiscard]] static Result<GenerationOptions, AccompanimentError> validate(GenerationOptions& options);

  // Overwrites the nested guitar controls from the band-wide record (feel,
  // seed, shaped intensity, fill) and returns a copy of the whole record.
  static GenerationOptions resolve_derived(GenerationOptions& options);

  // The record one player's generator receives: the player's seed and
  // levels in the band-wide fields, neutral per-player controls.
  static GenerationOptions for_section(const GenerationOptions& base, std::uint32_t seed_offset, std::uint8_t mode,
                                       const PlayerControls& controls);

  // Resets the keys settings: controls absent, offset 0, unlocked, touch
  // mode 1, keyboard disabled.
  void reset_keyboard() noexcept;
};

// The byte forms that stored records and other generators use for the
// optional fields above.
namespace option_codes {

inline constexpr std::uint8_t kKeyboardDisabled = 3;  // keyboard mode byte
inline constexpr std::uint8_t kNoChartPulse = 2;      // chart meter policy byte
inline constexpr std::uint32_t kNoGuitar = 4;         // guitar feel kind word

// The keyboard mode 0..=2, or 3 when the keyboard is disabled.
inline std::uint8_t keyboard_mode(const GenerationOptions& o) {
  return o.keyboard ? o.keyboard->scene : kKeyboardDisabled;
}
// The chart meter pulse, or 2 when there is no policy.
inline std::uint8_t chart_meter_policy(const GenerationOptions& o) {
  return o.chart_meter ? o.chart_meter->pulse : kNoChartPulse;
}

}  // namespace option_codes

namespace controls {

// "{name} must be finite and in 0..=1" unless 0 <= value <= 1.
[[nodiscard]] Result<void, AccompanimentError> check_unit_fraction(std::string_view name, float value);

}  // namespace controls

namespace touch {

// A player's level shaped by its accent, or by its touch mode when it has
// none; single-precision arithmetic, no clamping.
float shape_level(std::optional<std::uint8_t> accent, std::uint8_t mode, float base);

}  // namespace touch

}  // namespace qz::arranger
