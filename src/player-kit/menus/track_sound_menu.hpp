#pragma once

// The track sound menu: the track's own tone first, then the factory
// sounds and the user's own sounds under their headings. Choosing a row
// writes the choice into the opening panel's record and closes the menu.
// UI thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "ivask-kit/i18n/language.hpp"
#include "platform/window/ui.hpp"

namespace qz::player_kit {

namespace qw = ::qz::window;

enum class SoundChoiceKind : std::uint8_t { none = 0, named = 1, identified = 2 };

// What a sound row stands for: nothing, a named program, or an identified one.
struct SoundChoice {
  SoundChoiceKind kind = SoundChoiceKind::none;
  std::string name;                           // named
  std::array<std::uint8_t, 32> identifier{};  // identified

  // Same kind, and equal texts (named) or identifiers (identified).
  friend bool operator==(const SoundChoice& a, const SoundChoice& b);
};

// The sound list entry kind of one of the user's own sounds.
inline constexpr std::uint8_t kUserSoundEntryKind = 2;

struct SoundListEntry {
  std::string label;  // display data
  std::uint8_t kind = 0;
  SoundChoice choice;
};

// Written by the menu: a set flag and −1 (the track's own tone) or an index into the sound list.
struct SoundChoiceRecord {
  bool set = false;
  int index = 0;
};
inline constexpr int kTrackToneIndex = -1;

// What the track-tone row reads of the panel context: whether a host style
// is present and the name its sound record holds (program, else preset).
struct TrackTone {
  bool host_style = false;
  std::optional<std::string> sound_name;
};

[[nodiscard]] std::string track_tone_label(const ivask::TextCatalog& catalog, const TrackTone& tone);

// One sound row, drawn checked when its choice equals `current`; true when chosen.
[[nodiscard]] bool sound_choice_row(qw::Ui& ui, std::size_t index, const SoundListEntry& entry,
                                    const std::optional<SoundChoice>& current);

void track_sound_menu(qw::Ui& menu, const ivask::TextCatalog& catalog, const TrackTone& tone,
                      const std::optional<SoundChoice>& current, SoundChoiceRecord& choice,
                      std::span<const SoundListEntry> sounds, bool& users_section);

}  // namespace qz::player_kit
