// Building the keyboard capture of an accompaniment: one part per section
// source, composed at the section's first occurrence or carried over from
// a locked previous plan, then attached and the whole plan validated.

#include <algorithm>

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "arranger-core/accompaniment/generate/engine/measures.hpp"
#include "arranger-core/accompaniment/section_arrangement/section_sources.hpp"
#include "arranger-core/model/checked_song.hpp"
#include "arranger-core/model/keyboard_part.hpp"
#include "arranger-core/style/feel_codes.hpp"
#include "base/try.hpp"

namespace qz::arranger {

namespace {

// Returns a reference into the map or to the fallback itself, so both must outlive the result. A
// section without an entry takes the fallback whole; nothing is merged field by field.
const SectionSettings& settings_of(const std::map<std::string, SectionSettings>& requested,
                                   const SectionSettings& fallback, const std::string& section_id) {
  auto found = requested.find(section_id);
  return found != requested.end() ? found->second : fallback;
}

std::uint8_t group_pattern(StyleMenuGroup group) {
  switch (group) {
    case StyleMenuGroup::Jazz: return 3;
    case StyleMenuGroup::Metal: return 4;
    case StyleMenuGroup::BluesAndSoul: return 1;
    case StyleMenuGroup::HipHopAndRnb: return 3;
    case StyleMenuGroup::Electronic: return 1;
    case StyleMenuGroup::FolkAndCountry: return 2;
    case StyleMenuGroup::LatinAndReggae: return 3;
    case StyleMenuGroup::CinematicAndTraditional: return 4;
    case StyleMenuGroup::Rock:
    case StyleMenuGroup::Pop:
    case StyleMenuGroup::Blues:
    case StyleMenuGroup::Funk:
    case StyleMenuGroup::Country:
    case StyleMenuGroup::OtherStyles: return 1;
  }
  // Reached only for a value outside the listed enumerators. As the switch has no default, a
  // compiler can warn when a group is added without a case.
  return 1;
}

// A nonzero pattern in the settings wins, then a style id containing "ballad", then the style's
// menu group. So "pop-ballad" gives 2 with pattern 0 but 4 with pattern 4. The result goes only
// into the controls; the stored settings keep their 0.
std::uint8_t resolve_pattern(const KeyboardSettings& keyboard, const StyleManifest& style) {
  if (keyboard.pattern != 0) return keyboard.pattern;
  if (style.id.find("ballad") != std::string::npos) return 2;
  return group_pattern(StyleManifest::resolved_genre_code(style));
}

float touch_bias(const GenerationOptions& o) {
  const PlayerControls& keys = o.player_controls[kKeysPlayer];
  if (keys.accent) {
    const std::uint8_t b = *keys.accent;
    // Byte 0 maps to -1 and byte 255 to 1. The formula would turn 128 into about 0.004, so that
    // byte is given an exact 0.
    return b == 128 ? 0.0f : static_cast<float>(b) / 255.0f * 2.0f - 1.0f;
  }
  switch (o.touch_modes[kKeysPlayer]) {
    case 0: return -0.68f;
    case 2: return 0.62f;
    default: return 0.0f;
  }
}

float time_scale(std::uint8_t selector) {
  switch (selector) {
    case 1: return 0.5f;
    case 2: return 2.0f;
    default: return 1.0f;
  }
}

// Dereferences o.keyboard, so the caller must first make sure the options carry keyboard settings.
// A feel in the options takes precedence over the style's groove feel.
KeyboardControls controls_for(const GenerationOptions& o, const StyleManifest& style, std::uint8_t pattern) {
  const PlayerControls& keys = o.player_controls[kKeysPlayer];
  const std::optional<rhythm::Feel>& feel = o.feel ? o.feel : style.engine.grooveFeel;
  KeyboardControls c;
  const std::uint32_t kind = feel_codes::kind_code(feel);
  c.feel = kind == feel_codes::kNone ? feel_codes::kStraight : kind;
  c.swing_ratio = feel ? feel->ratio : 1.0f;
  c.seed = o.base_seed + o.seed_offsets[kKeysPlayer];
  c.intensity = touch::shape_level(keys.accent, o.touch_modes[kKeysPlayer], o.intensity);
  c.touch_bias = touch_bias(o);
  // A level byte replaces the general fill level: 51 gives 0.2 and 255 gives 1.
  c.fill = keys.level ? static_cast<float>(*keys.level) / 255.0f : o.fill_level;
  c.humanize = o.humanize;
  c.time_scale = time_scale(o.scaled_source);
  c.tight = o.tight_timing;
  c.articulation = o.keyboard->articulation;
  c.pattern = pattern;
  c.mode = o.keyboard->scene;
  return c;
}

// The keyboard fields of `from` written into `to`.
void copy_keyboard_fields(const GenerationOptions& from, GenerationOptions& to) {
  // Only the keys slot of each per-player array is written, so the other players' seeds, touch
  // modes, controls and locks in `to` survive.
  to.keyboard = from.keyboard;
  to.seed_offsets[kKeysPlayer] = from.seed_offsets[kKeysPlayer];
  to.touch_modes[kKeysPlayer] = from.touch_modes[kKeysPlayer];
  to.player_controls[kKeysPlayer] = from.player_controls[kKeysPlayer];
  to.track_locks[kKeysPlayer] = from.track_locks[kKeysPlayer];
}

Result<KeyboardPart, AccompanimentError> locked_part(const Accompaniment* previous,
                                                     const sequencer::SectionOccurrence& occurrence,
                                                     const sequencer::Song& source) {
  auto incompatible = [] {
    return std::unexpected(AccompanimentError::locked_accompaniment_incompatible(
        "Keyboard lock needs the same source, chords and meter."));
  };
  if (previous == nullptr || !previous->keyboard_capture || previous->keyboard_capture->sources.empty()) {
    return incompatible();
  }
  const KeyboardCapture& kc = *previous->keyboard_capture;
  // The match compares section id and source range but not the performance position, so a section
  // can keep its part when the playing order changes.
  auto same = std::ranges::find_if(kc.sources, [&](const sequencer::SectionOccurrence& s) {
    return s.section_id == occurrence.section_id && s.source_start == occurrence.source_start &&
           s.source_end == occurrence.source_end;
  });
  if (same == kc.sources.end()) return incompatible();
  auto part = kc.parts.find(occurrence.section_id);
  // The same range may now hold other chords, so the stored part must also match the freshly cut
  // source before it is copied out.
  if (part == kc.parts.end() || !KeyboardPart::matches_song(part->second, source)) return incompatible();
  return part->second;
}

}  // namespace

Result<Accompaniment, AccompanimentError> KeyboardPart::build_for_section(
    const sequencer::Song& song, const sequencer::CompiledPerformance& performed,
    const SectionSettings& default_settings, const std::map<std::string, SectionSettings>& requested,
    const Accompaniment* previous, Accompaniment plan) {
  SongCheckOnce once(song);
  return build_for_section(once, performed, default_settings, requested, previous, std::move(plan));
}

Result<Accompaniment, AccompanimentError> KeyboardPart::build_for_section(
    SongCheckOnce& once, const sequencer::CompiledPerformance& performed, const SectionSettings& default_settings,
    const std::map<std::string, SectionSettings>& requested, const Accompaniment* previous, Accompaniment plan,
    const GuitarCaptureClocks* clocks) {
  // With no occurrences the loop below would find nothing and the plan would come back as if the
  // keyboard were off, so a requested keyboard is refused here.
  if (performed.occurrences.empty() && default_settings.generation_options.keyboard) {
    return std::unexpected(AccompanimentError::invalid_generation_options("Keyboard needs a source section."));
  }
  std::map<std::string, KeyboardPart> parts;
  // The song is checked and its bars mapped once, at the first keyboard
  // section (or earlier in the band finish); a section's source is checked
  // by the way it is cut, or once as it is cut when it carries meters or
  // played controls.
  for (const sequencer::SectionOccurrence& occurrence : performed.occurrences) {
    // Only sections that already have a part are skipped. One with the keyboard off leaves no part
    // and is looked at again at each repeat, with the same outcome.
    if (parts.contains(occurrence.section_id)) continue;
    const SectionSettings& settings = settings_of(requested, default_settings, occurrence.section_id);
    GenerationOptions options = settings.generation_options;
    // Validation comes before the keyboard test, so bad options fail the build even for a section
    // that has no keyboard.
    if (auto valid = GenerationOptions::validate(options); !valid) return std::unexpected(valid.error());
    if (!options.keyboard) continue;
    QZ_TRY_ASSIGN(const MeteredSong* metered, once.metered());
    auto cut = section_plan::CheckedSource::cut_metered(*metered, occurrence.section_id);
    if (!cut) return std::unexpected(std::move(cut.error()));
    // Points into `cut`, so it must not be kept beyond this pass of the loop.
    const sequencer::Song* source = &cut->song();
    // The lock is handled before the style is resolved: a carried part does not depend on the
    // current style, seed or pattern.
    if (options.locked(kKeysPlayer)) {
      auto part = locked_part(previous, occurrence, *source);
      if (!part) return std::unexpected(part.error());
      parts.insert_or_assign(occurrence.section_id, std::move(*part));
      continue;
    }
    auto style = section_plan::resolve_section_style(settings);
    if (!style) return std::unexpected(style.error());
    const KeyboardControls controls = controls_for(options, *style, resolve_pattern(*options.keyboard, *style));
    auto part = keys::compose_keyboard_pattern(cut->metered(), controls);
    if (!part) return std::unexpected(AccompanimentError::invalid_song_model(std::move(part.error())));
    parts.insert_or_assign(occurrence.section_id, std::move(*part));
  }
  // No section asked for a keyboard, so the plan goes back untouched, schema version included.
  if (parts.empty()) return plan;

  // The plan-wide fields follow the first section the plan plays, even if its keyboard is off and
  // a later section has one.
  const SectionSettings& first = plan.occurrences.empty()
                                     ? default_settings
                                     : settings_of(requested, default_settings, plan.occurrences.front().section_id);
  copy_keyboard_fields(first.generation_options, plan.generation_options);
  // Entries with the keyboard off are copied too, which clears keyboard settings left from an
  // earlier build.
  for (auto& [id, entry] : plan.section_settings) {
    copy_keyboard_fields(settings_of(requested, default_settings, id).generation_options, entry.generation_options);
  }

  const sequencer::Song& performed_song = performed.song;
  auto ordered =
      sequencer::PlaybackInstructions::make(performed_song.playback_instructions, performed_song.length_ticks);
  if (!ordered) return std::unexpected(AccompanimentError::invalid_song_model(sequencer::message(ordered.error())));

  KeyboardCapture capture;
  // All occurrences are kept, including those of sections without a part; a later lock looks its
  // source range up here.
  capture.sources = performed.occurrences;
  // Only plain instructions belong to the keyboard's controls; the played
  // bass and drum rhythm is captured elsewhere.
  capture.controls = playback_filter::plain_only(ordered->items);
  capture.parts = std::move(parts);
  capture.timeline_length = performed_song.length_ticks;
  // A plan that already carries a capture keeps its own version there.
  capture.plan_schema_version = Accompaniment::plan_version(plan);
  capture.ticks_per_quarter = performed_song.ticks_per_quarter;
  plan.keyboard_capture = std::move(capture);
  // Must follow the plan_version call above, which has to see the plan as it was before the
  // keyboard schema version is written.
  plan.schema_version = kKeyboardCaptureSchemaVersion;
  // Runs last because it judges the finished plan, with the new capture and schema version in
  // place.
  if (auto valid = Accompaniment::validate(plan, clocks); !valid) return std::unexpected(valid.error());
  return plan;
}

}  // namespace qz::arranger
