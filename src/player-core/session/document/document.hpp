#pragma once
// The performance as the user sets it up: `Settings`, one take (the complete
// input of one preparation), and `Document`, the A/B pair of takes with the
// output level, the follow switch and the role, as saved, exported and
// stored as the plug-in's state.
//
// Everything here is a plain value. A take, once submitted, is held as one
// immutable `SharedSettings` that the document, the session and the
// preparation worker share instead of copying. Ranges are checked by
// `Settings::is_valid` and `Document::validate`, never while reading JSON.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arranger-core/style/catalog.hpp"
#include "base/result.hpp"
#include "player-core/chart/grid.hpp"
#include "player-core/parts/score.hpp"
#include "sequencer-core/model/song.hpp"
#include "platform/json/error.hpp"
#include "platform/json/reader.hpp"
#include "sound-design-core/program/program_key.hpp"
#include "sync-core/output_level.hpp"

namespace qz::player {

enum class HandPosition : std::uint8_t { natural = 0, first = 1, second = 2, third = 3 };

// A take's chart and tempo are what the chart grid accepts (its tempo bounds are
// `chart::kMinTempo` and `chart::kMaxTempo`).
inline constexpr std::size_t kMaxChartBytes = chart::kMaxChartBytes;
inline constexpr std::uint8_t kMaxScene = 2;
inline constexpr std::size_t kMaxVariations = 16;
// End of a region when it is made; validation bounds it by the chart.
inline constexpr std::uint16_t kMaxRegionEndBeat = 128;
inline constexpr std::size_t kKitChannels = 6;
inline constexpr std::int8_t kMinChannelDb = -60;
inline constexpr std::int8_t kMaxChannelDb = 12;
inline constexpr std::int8_t kMaxChannelPan = 100;
// A new document plays at the output's default gain.
inline constexpr float kDefaultLevel = sync::OutputLevel::kDefaultGain;
inline constexpr std::uint16_t kDocumentVersion = 1;

// One style of the opening request's three scenes.
struct StyleEntry {
  std::string_view style_id;
  float density = 0.0F;
  float effort = 0.0F;
  std::uint8_t position = 0;
};

// The session's opening request: the defaults of a new take and the role
// documents are validated against.
struct ChartRequest {
  std::array<StyleEntry, 3> styles;
  std::string_view chart;
  std::uint16_t bpm = 0;
  InstrumentRole role = InstrumentRole::keys;

  // The program's constant.
  static const ChartRequest& program();
};

struct Shaping {
  float balance = 0.5F;  // accent level
  float ring = 1.0F;     // length level

  friend bool operator==(const Shaping&, const Shaping&) = default;
};

struct StereoGains {
  float left = 0.0F;
  float right = 0.0F;
};

// One kit piece's mix; all zero is neutral.
struct Channel {
  std::int8_t db = 0;
  std::int8_t pan = 0;
  bool mute = false;
  bool solo = false;

  bool is_neutral() const noexcept { return db == 0 && pan == 0 && !mute && !solo; }
  friend bool operator==(const Channel&, const Channel&) = default;

  // The linear left and right gains with which the kit mixes this piece.
  static StereoGains stereo_gains(const Channel& channel, bool any_solo) noexcept;
};

// Bass drum, snare, hats, toms, ride, crash.
struct KitMix {
  std::array<Channel, kKitChannels> channels{};

  friend bool operator==(const KitMix&, const KitMix&) = default;
  static bool channels_equal(std::span<const Channel> a, std::span<const Channel> b, std::size_t count) noexcept;
  static std::array<StereoGains, kKitChannels> stereo_gains(std::span<const Channel, kKitChannels> channels) noexcept;
};

// The take's sound. `patch` is the program key of the sound library: none
// is the role's own built-in sound ("direct"), local a factory program
// ("factory"), preset a user sound by its fingerprint ("user").
struct Sound {
  sound_design::ProgramKey patch = sound_design::ProgramKey::none();
  bool bypass = false;
  KitMix kit;

  friend bool operator==(const Sound&, const Sound&) = default;
  static bool equals(const Sound& a, const Sound& b) noexcept;
  static bool is_default(const Sound& sound) noexcept;
  static bool is_valid(const Sound& sound, InstrumentRole role) noexcept;
};

// Beats first..end (end excluded), counted from the start of the chart.
struct Beats {
  std::uint16_t first = 0;
  std::uint16_t end = 0;

  friend bool operator==(const Beats&, const Beats&) = default;
};

// A beat region that plays its own take.
struct Variation {
  Beats beats;
  std::uint32_t take = 0;

  friend bool operator==(const Variation&, const Variation&) = default;
};

struct Settings {
  std::string chart;
  std::uint16_t bpm = 0;
  std::uint8_t scene = 0;
  std::optional<arranger::Subgenre> style;
  float density = 0.0F;
  float effort = 0.0F;
  HandPosition hand = HandPosition::natural;
  Shaping shaping;
  Sound sound;
  std::uint32_t take = 0;
  std::vector<Variation> variations;

  // Floats compare as numbers: NaN is never equal, 0 equals -0.
  friend bool operator==(const Settings&, const Settings&) = default;

  // The song parsed from `chart` at `bpm`. The last few parses are kept by
  // their text and tempo (shared by every thread), so validating, saving and
  // arranging the same take parse its chart once, copies included; a changed
  // chart or tempo parses again.
  [[nodiscard]] static Result<std::shared_ptr<const sequencer::Song>, std::string> song(const Settings& settings);

  static Settings from_request(const ChartRequest& request);
  static Settings clone(const Settings& settings) { return settings; }
  static bool equals(const Settings& a, const Settings& b) noexcept;
  static bool is_valid(const Settings& settings, const ChartRequest& request) noexcept;

  // With a range: a region variation playing the next take number; with
  // none: a new take of the whole chart. On failure nothing changes.
  [[nodiscard]] static Result<void, std::string> add_variation(Settings& settings, std::optional<Beats> region);

  // The catalog style id the take is arranged with; none for a scene above 2.
  [[nodiscard]] static std::optional<std::string_view> style_label(const Settings& settings,
                                                                   std::span<const StyleEntry, 3> styles) noexcept;

  // Appends the compact JSON text; no validation.
  [[nodiscard]] static Result<void, json::WriteError> write_json(const Settings& settings, std::string& out);
  [[nodiscard]] static Result<Settings, json::Error> read_json(json::Reader& reader);
};

// A take as one immutable value: copying this shares the settings, and a
// changed take is a new value. Never empty (a default one holds default
// settings). Reads as `const Settings&`, so readers need not know it is shared.
class SharedSettings {
 public:
  SharedSettings();
  // Copied even where moved, so that no holder is ever left empty.
  SharedSettings(const SharedSettings&) = default;
  SharedSettings& operator=(const SharedSettings&) = default;
  // Takes the settings as the one value that is shared from here on.
  SharedSettings(Settings settings)  // NOLINT(google-explicit-constructor)
      : value_(std::make_shared<const Settings>(std::move(settings))) {}

  const Settings& get() const noexcept { return *value_; }
  const Settings& operator*() const noexcept { return *value_; }
  const Settings* operator->() const noexcept { return value_.get(); }
  operator const Settings&() const noexcept { return *value_; }  // NOLINT(google-explicit-constructor)

  // A changed copy becomes this value; other holders keep the old one.
  template <class Change>
  void change(Change&& change) {
    Settings next = *value_;
    std::forward<Change>(change)(next);
    value_ = std::make_shared<const Settings>(std::move(next));
  }

  // The same value, not merely equal settings.
  bool shares(const SharedSettings& other) const noexcept { return value_ == other.value_; }

 private:
  std::shared_ptr<const Settings> value_;
};

struct Document {
  std::uint16_t version = kDocumentVersion;
  InstrumentRole role = InstrumentRole::keys;
  std::array<SharedSettings, 2> takes;
  bool alternate = false;  // false: take A is active
  float level = kDefaultLevel;
  bool follow = true;

  static Document create(const ChartRequest& request);

  const Settings& active() const noexcept { return takes[alternate ? 1 : 0]; }
  const SharedSettings& active_take() const noexcept { return takes[alternate ? 1 : 0]; }

  [[nodiscard]] static Result<void, std::string> validate(const Document& document, const ChartRequest& request);

  [[nodiscard]] static Result<void, json::WriteError> write_json(const Document& document, std::string& out);
  [[nodiscard]] static Result<Document, json::Error> read_json(json::Reader& reader);
  // Validates first; the compact JSON text, or the validation's text.
  [[nodiscard]] static Result<std::string, std::string> to_json(const Document& document, const ChartRequest& request);
  // At most kMaxDocumentBytes; read, then validated against the request.
  [[nodiscard]] static Result<Document, std::string> parse_json(std::string_view bytes, const ChartRequest& request);
};

inline constexpr std::size_t kMaxDocumentBytes = 32768;
// Arrays and objects nested this deep are still read; one more is refused.
inline constexpr std::size_t kMaxDocumentDepth = 127;

namespace session {

// Takes the new chart text; a changed text drops the regions (they counted
// beats of the old chart) and keeps the take number.
void replace_text_if_changed(Settings& settings, std::string text);

}  // namespace session

}  // namespace qz::player
