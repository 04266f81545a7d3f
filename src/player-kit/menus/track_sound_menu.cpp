/*
 * Lists the sounds a track can use and records the row that was picked. An empty `current` checks
 * the tone row, and a value checks the sound rows equal to it. A pick overwrites the caller's
 * record and closes the popup; a frame without one leaves the record as it was. Headings are
 * placed while walking `sounds`, so the order of that list decides where they appear.
 */
#include "player-kit/menus/track_sound_menu.hpp"

#include <string>

namespace qz::player_kit {
namespace {

bool chosen(const qw::Response& r) { return r.pointer_clicked || r.keyboard_clicked; }

void heading(qw::Ui& menu, std::string_view text) {
  menu.separator();
  (void)menu.label(text);
}

}  // namespace

// Only the field that belongs to the kind is compared, so a name left in an identified choice
// makes no difference.
bool operator==(const SoundChoice& a, const SoundChoice& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case SoundChoiceKind::none: return true;
    case SoundChoiceKind::named: return a.name == b.name;
    case SoundChoiceKind::identified: return a.identifier == b.identifier;
  }
  return false;
}

// A missing host style wins over a sound name: the label is then the "dry" text even if a name is
// set.
std::string track_tone_label(const ivask::TextCatalog& catalog, const TrackTone& tone) {
  if (!tone.host_style) return std::string(catalog.text("dry"));
  if (tone.sound_name) return *tone.sound_name;
  return std::string(catalog.text("trackTone"));
}

bool sound_choice_row(qw::Ui& ui, std::size_t index, const SoundListEntry& entry,
                      const std::optional<SoundChoice>& current) {
  // The index salts the scope: two entries may carry the same label.
  qw::Ui scope = ui.child({ui.cursor(), ui.max_rect().max}, "sound-choice." + std::to_string(index));
  const bool checked = current && *current == entry.choice;
  // The row is drawn in the child scope, and its size is then claimed from `ui` so that the next
  // row starts below it.
  const qw::Response r = scope.selectable(checked, entry.label);
  (void)ui.allocate_rect(scope.min_rect().size());
  return chosen(r);
}

void track_sound_menu(qw::Ui& menu, const ivask::TextCatalog& catalog, const TrackTone& tone,
                      const std::optional<SoundChoice>& current, SoundChoiceRecord& choice,
                      std::span<const SoundListEntry> sounds, bool& users_section) {
  // With a sound name the row reads as the track-tone text, a middle dot and the name. Without one
  // the label already is that text and is not doubled.
  const std::string label = track_tone_label(catalog, tone);
  const std::string first =
      tone.host_style && tone.sound_name ? std::string(catalog.text("trackTone")) + " \u00B7 " + label : label;
  if (chosen(menu.selectable(!current.has_value(), first))) {
    choice = {true, kTrackToneIndex};
    menu.ctx().close_popup();
  }
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    const bool user = sounds[i].kind == kUserSoundEntryKind;
    if (i == 0) {
      heading(menu, catalog.text(user ? "yourSounds" : "factorySounds"));
      // The first entry sets the flag, so a value left from an earlier frame does not matter
      // unless the list is empty.
      users_section = user;
    } else if (user && !users_section) {
      // Kinds factory, factory, user, user give headings above entries 0 and 2 only.
      heading(menu, catalog.text("yourSounds"));
      users_section = true;
    }
    if (sound_choice_row(menu, i, sounds[i], current)) {
      choice = {true, static_cast<int>(i)};
      menu.ctx().close_popup();
    }
  }
}

}  // namespace qz::player_kit
