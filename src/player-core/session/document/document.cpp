/*
 * Builds takes and documents from an opening request, decides which values are acceptable, edits a
 * take's regions and turns kit mixes into gains. `Document::create` fills both takes from one
 * `Settings::from_request`. `Document::validate` runs `Settings::is_valid` on each take before
 * `Settings::song`, so there the parser sees only charts and tempos within bounds, and then
 * measures the regions against the parsed chart. Parsed songs sit in one small cache shared by all
 * threads behind a lock; the other functions work on their arguments. Failures come back as text.
 */
#include "player-core/session/document/document.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "base/utf8.hpp"
#include "player-core/chart/grid.hpp"

namespace qz::player {

// The static is built once, on first use, and lives until the program ends, so the reference stays
// valid. Its string views point at literals, which last as long.
const ChartRequest& ChartRequest::program() {
  static const ChartRequest request{
      .styles = {StyleEntry{"pop-ballad", 0.34F, 0.38F, 0}, StyleEntry{"jazz", 0.62F, 0.52F, 1},
                 StyleEntry{"rock", 0.72F, 0.82F, 2}},
      .chart = "Cmaj7 | Am7 | Dm7 G7 | Cmaj7",
      .bpm = 82,
      .role = InstrumentRole::keys,
  };
  return request;
}

StereoGains Channel::stereo_gains(const Channel& channel, bool any_solo) noexcept {
  // Mute wins over solo: a piece with both set is silent.
  if (channel.mute) return {};
  // The lowest level, -60 dB, means silence, not the small gain of 0.001 that the formula would
  // give.
  if (channel.db <= kMinChannelDb || (any_solo && !channel.solo)) return {};
  const float a = std::pow(10.0F, static_cast<float>(std::min(channel.db, kMaxChannelDb)) / 20.0F);
  // A signed byte can hold -128. Without the clamp, p could pass 1 in size and a square root below
  // would get a negative number.
  const float p = static_cast<float>(std::clamp<int>(channel.pan, -kMaxChannelPan, kMaxChannelPan)) / 100.0F;
  // The squares of both gains always add up to 2a², so panning keeps the power constant, and the
  // centre leaves both sides at a. At -6 dB and pan 50, a is about 0.501 and p is 0.5, giving
  // about 0.354 left and 0.614 right.
  return {a * std::sqrt(1.0F - p), a * std::sqrt(1.0F + p)};
}

bool KitMix::channels_equal(std::span<const Channel> a, std::span<const Channel> b, std::size_t count) noexcept {
  // A span shorter than `count` makes the answer false, even when both are equally short; this
  // also keeps the comparison inside both spans.
  if (a.size() < count || b.size() < count) return false;
  return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(count), b.begin());
}

std::array<StereoGains, kKitChannels> KitMix::stereo_gains(std::span<const Channel, kKitChannels> channels) noexcept {
  // Solo is a property of the whole kit, so it is worked out before any gain. A soloed piece that
  // is also muted still silences the others.
  const bool any_solo = std::any_of(channels.begin(), channels.end(), [](const Channel& c) { return c.solo; });
  std::array<StereoGains, kKitChannels> gains{};
  for (std::size_t i = 0; i < kKitChannels; ++i) gains[i] = Channel::stereo_gains(channels[i], any_solo);
  return gains;
}

bool Sound::equals(const Sound& a, const Sound& b) noexcept { return a == b; }

bool Sound::is_default(const Sound& sound) noexcept {
  return sound.patch.tag() == sound_design::ProgramKey::Tag::none && !sound.bypass &&
         std::all_of(sound.kit.channels.begin(), sound.kit.channels.end(),
                     [](const Channel& c) { return c.is_neutral(); });
}

// Drums are shaped only by the kit mix and may name no patch. Every other role is the reverse: its
// kit must be neutral and its patch key valid.
bool Sound::is_valid(const Sound& sound, InstrumentRole role) noexcept {
  const auto& channels = sound.kit.channels;
  if (role == InstrumentRole::drums) {
    if (sound.patch.tag() != sound_design::ProgramKey::Tag::none) return false;
    return std::all_of(channels.begin(), channels.end(), [](const Channel& c) {
      return c.db >= kMinChannelDb && c.db <= kMaxChannelDb && c.pan >= -kMaxChannelPan && c.pan <= kMaxChannelPan;
    });
  }
  if (!std::all_of(channels.begin(), channels.end(), [](const Channel& c) { return c.is_neutral(); })) return false;
  return sound_design::ProgramName::is_valid(sound.patch);
}

Settings Settings::from_request(const ChartRequest& request) {
  Settings settings;
  settings.chart = std::string(request.chart);
  settings.bpm = request.bpm;
  settings.scene = 0;
  // A new take opens in scene 0, so it takes that scene's values. `style` stays unset, which makes
  // `style_label` answer with the request's style for the scene.
  settings.density = request.styles[0].density;
  settings.effort = request.styles[0].effort;
  return settings;
}

namespace {

// The last few charts parsed, newest first. Parsing is a pure function of
// the text and the tempo, so a kept song stands for any settings with both.
// The interface and the preparation worker both ask; neither is the audio
// thread, so a lock is fine here.
class ParsedCharts {
 public:
  std::shared_ptr<const sequencer::Song> find(std::string_view chart, std::uint16_t bpm) {
    std::lock_guard guard(lock_);
    for (std::size_t i = 0; i < kept_.size(); ++i) {
      // A slot that was never filled has an empty text and tempo 0; the test for a song keeps it
      // from counting as a match.
      if (kept_[i].song && kept_[i].bpm == bpm && kept_[i].chart == chart) {
        // Moves the hit to the front and keeps the order of the rest: with a hit at index 2, a b c
        // d becomes c a b d. The least recently used chart therefore stays last, where `keep`
        // replaces it.
        std::rotate(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(i),
                    kept_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return kept_[0].song;
      }
    }
    return nullptr;
  }

  void keep(std::string chart, std::uint16_t bpm, std::shared_ptr<const sequencer::Song> song) {
    std::lock_guard guard(lock_);
    // The last slot comes to the front and is overwritten, so a b c d becomes new a b c. Callers
    // still holding the dropped song keep it alive through their own pointer.
    std::rotate(kept_.begin(), kept_.end() - 1, kept_.end());
    kept_[0] = Entry{std::move(chart), bpm, std::move(song)};
  }

 private:
  struct Entry {
    std::string chart;
    std::uint16_t bpm = 0;
    std::shared_ptr<const sequencer::Song> song;
  };
  // Takes A and B, the take being edited and one more.
  static constexpr std::size_t kKept = 4;

  std::mutex lock_;
  std::array<Entry, kKept> kept_;
};

ParsedCharts& parsed_charts() {
  static ParsedCharts charts;
  return charts;
}

}  // namespace

Result<std::shared_ptr<const sequencer::Song>, std::string> Settings::song(const Settings& settings) {
  if (auto kept = parsed_charts().find(settings.chart, settings.bpm)) return kept;
  // Parsing runs outside the lock, so a long chart does not hold up other threads. Two threads may
  // then parse the same text at once, and both get an equal song. Errors are not kept, so a bad
  // chart is parsed again on each call.
  auto song = chart::parse_chart(settings.chart, settings.bpm);
  if (!song) return std::unexpected(std::move(song.error()));
  auto shared = std::make_shared<const sequencer::Song>(std::move(*song));
  parsed_charts().keep(settings.chart, settings.bpm, shared);
  return shared;
}

bool Settings::equals(const Settings& a, const Settings& b) noexcept { return a == b; }

// Two default values therefore also answer true to `shares`, and `value_` is never null, which the
// unchecked dereferences in the class depend on.
SharedSettings::SharedSettings() {
  // Every default take shares one value.
  static const std::shared_ptr<const Settings> kDefault = std::make_shared<const Settings>();
  value_ = kDefault;
}

namespace {

// NaN fails every range test.
bool unit_range(float v) noexcept { return v >= 0.0F && v <= 1.0F; }

}  // namespace

// Tests only what can be judged without parsing. Whether the chart can be read and whether the
// regions fit it is left to `Document::validate`.
bool Settings::is_valid(const Settings& settings, const ChartRequest& request) noexcept {
  if (settings.variations.size() > kMaxVariations) return false;
  if (settings.chart.size() > kMaxChartBytes || base::utf8::trim(settings.chart).empty()) return false;
  if (settings.bpm < chart::kMinTempo || settings.bpm > chart::kMaxTempo) return false;
  if (settings.scene > kMaxScene) return false;
  if (!unit_range(settings.shaping.balance) || !unit_range(settings.shaping.ring)) return false;
  if (!Sound::is_valid(settings.sound, request.role)) return false;
  return unit_range(settings.effort) && unit_range(settings.density);
}

Result<void, std::string> Settings::add_variation(Settings& settings, std::optional<Beats> region) {
  // New regions are appended with the next number, so the last one carries the newest. With take 5
  // and regions numbered 6 and 7, the next is 8, for a region and for a whole new take alike.
  const std::uint32_t last = settings.variations.empty() ? settings.take : settings.variations.back().take;
  const std::uint32_t next = last + 1U;  // wraps in 32 bits
  if (!region) {
    settings.variations.clear();
    settings.take = next;
    return {};
  }
  if (region->first >= region->end || region->end > kMaxRegionEndBeat) {
    return std::unexpected(std::string("Select complete beats"));
  }
  // Only regions lying wholly inside the new one are replaced; a partial overlap stays. Adding 2
  // to 8 to the regions 0 to 4 and 4 to 8 removes the second and keeps the first.
  const auto inside = [&](const Variation& v) { return v.beats.first >= region->first && v.beats.end <= region->end; };
  // A full list still accepts a region that replaces at least one other, since the count then does
  // not grow. The test comes before the erase so that a refusal leaves the settings untouched.
  if (settings.variations.size() >= kMaxVariations &&
      std::none_of(settings.variations.begin(), settings.variations.end(), inside)) {
    return std::unexpected(std::string("Too many individual regions"));
  }
  std::erase_if(settings.variations, inside);
  settings.variations.push_back(Variation{*region, next});
  return {};
}

std::optional<std::string_view> Settings::style_label(const Settings& settings,
                                                      std::span<const StyleEntry, 3> styles) noexcept {
  // Guards the index into the three styles. It comes first, so a scene out of range gives none
  // even when a style was chosen.
  if (settings.scene > kMaxScene) return std::nullopt;
  if (!settings.style) return styles[settings.scene].style_id;
  return arranger::id(*settings.style);
}

Document Document::create(const ChartRequest& request) {
  Document document;
  document.version = kDocumentVersion;
  document.role = request.role;
  // Both takes hold this one value until one of them is changed, which gives that take a copy of
  // its own.
  const SharedSettings opening = Settings::from_request(request);
  document.takes = {opening, opening};
  document.alternate = false;
  document.level = kDefaultLevel;
  document.follow = true;
  return document;
}

Result<void, std::string> Document::validate(const Document& document, const ChartRequest& request) {
  if (document.version != kDocumentVersion || document.role != request.role || !unit_range(document.level)) {
    return std::unexpected(std::string("Incompatible performance"));
  }
  // Both takes must pass, not just the active one.
  for (const Settings& take : document.takes) {
    if (!Settings::is_valid(take, request)) return std::unexpected(std::string("Invalid controls"));
    auto grid = Settings::song(take);
    if (!grid) return std::unexpected(std::move(grid.error()));
    const std::uint64_t beats = chart::length_in_beats(**grid);
    for (const Variation& v : take.variations) {
      // Regions read from JSON never went through `add_variation`, so their order is tested again
      // here. The end is exclusive: in a chart of 16 beats, 12 to 16 passes and 12 to 17 fails.
      if (v.beats.first >= v.beats.end || v.beats.end > beats) {
        return std::unexpected(std::string("Region outside the chart"));
      }
    }
  }
  return {};
}

namespace session {

void replace_text_if_changed(Settings& settings, std::string text) {
  // The comparison is by bytes, so sending the same text again keeps the regions, while even a
  // changed space drops them.
  if (text == settings.chart) return;
  settings.chart = std::move(text);
  settings.variations.clear();
}

}  // namespace session

}  // namespace qz::player
