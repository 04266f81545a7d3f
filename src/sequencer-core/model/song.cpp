/*
 * Checks songs, edits chord symbols and builds a ready four-chord song. The central check runs
 * from single values to the meter map, then to playback instructions, ids, sections and chords,
 * and stops at the first fault. It hands back the meter map it had to build, which the plain check
 * drops and a performance compile reuses. Chord edits and the session builder both take spelling,
 * root, bass and quality from the same chord parser, and errors from the meter and chord code are
 * rewrapped as song errors.
 */
#include "sequencer-core/model/song.hpp"

#include <cmath>
#include <unordered_set>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace qz::sequencer {
namespace {

SongError model_error(std::string text) { return SongError{SongErrorKind::InvalidModel, std::move(text)}; }
SongError chord_error(std::string text) { return SongError{SongErrorKind::InvalidChord, std::move(text)}; }

// Both bounds are inclusive. The finite test is needed because a NaN compares false with either
// bound and would otherwise pass.
[[nodiscard]] Result<void, SongError> check_tempo(float tempo) {
  if (!std::isfinite(tempo) || tempo < SongLimits::kMinTempo || tempo > SongLimits::kMaxTempo) {
    return std::unexpected(model_error("tempo " + base::display_float(tempo) + " must be finite and in " +
                                       base::display_float(SongLimits::kMinTempo) +
                                       "..=" + base::display_float(SongLimits::kMaxTempo) + " BPM"));
  }
  return {};
}

// Text made only of whitespace counts as blank, not just the empty string.
bool blank(std::string_view text) { return base::utf8::trim(text).empty(); }

// The first item whose id an earlier item already has.
template <class Item>
const Item* first_repeated_id(const std::vector<Item>& items) {
  // Holds views of the ids, so no strings are copied; the items must stay in place while it is in
  // use.
  std::unordered_set<std::string_view> seen;
  seen.reserve(items.size());
  for (const Item& item : items) {
    if (!seen.insert(item.id).second) return &item;
  }
  return nullptr;
}

}  // namespace

// The table reorders the parser's quality index into the stored code: 2 becomes 9 and 12 becomes
// 8. An index of 13 or more passes through unchanged.
ChordQualityCode chord_quality_code(std::uint8_t quality_index) noexcept {
  static constexpr ChordQualityCode kCodes[13] = {0, 1, 9, 10, 11, 12, 4, 3, 2, 5, 6, 7, 8};
  return quality_index < 13 ? kCodes[quality_index] : quality_index;
}

// The chord is touched only after the parse succeeds, so a failure leaves it as it was. Success
// also resets confidence and source; the id and ticks are kept.
Result<void, SongError> SongChord::set_symbol(std::string_view text) {
  auto chord = harmony::ChordSymbol::parse(text);
  if (!chord) return std::unexpected(chord_error(harmony::message(chord.error())));
  symbol = std::move(chord->text);
  root = chord->root;
  bass = chord->bass;
  quality = chord_quality_code(chord->quality);
  confidence = 1.0f;
  source = "user";
  return {};
}

Result<void, SongError> SongChord::set_symbol_text(std::string_view text) {
  const std::string_view trimmed = base::utf8::trim(text);
  if (auto set = set_symbol(trimmed); !set) return set;
  // Replaces the parser's spelling with the caller's own, while root, bass and quality stay as
  // parsed.
  symbol = std::string(trimmed);
  return {};
}

Result<MeterMap, SongError> Song::meter_map(const Song& song) {
  auto map = MeterMap::make(song.time_signature, song.ticks_per_quarter, song.length_ticks, song.meter_points, 0);
  if (!map) return std::unexpected(model_error(rhythm::message(map.error())));
  return std::move(*map);
}

Result<void, SongError> Song::validate(const Song& song) {
  if (auto map = validate_with_meter_map(song); !map) return std::unexpected(std::move(map.error()));
  return {};
}

Result<void, SongError> Song::validate_tempo(float tempo_bpm) { return check_tempo(tempo_bpm); }

// Order matters: meter, resolution and length are range-checked before the map is built from them.
Result<MeterMap, SongError> Song::validate_with_meter_map(const Song& song) {
  if (song.schema_version < SongLimits::kMinSchema || song.schema_version > SongLimits::kMaxSchema) {
    return std::unexpected(model_error("unsupported song schema version " + std::to_string(song.schema_version)));
  }
  if (auto tempo = check_tempo(song.tempo_bpm); !tempo) return std::unexpected(tempo.error());
  if (auto meter = TimeSignature::make(song.time_signature.numerator, song.time_signature.denominator); !meter) {
    return std::unexpected(meter.error());
  }
  if (song.ticks_per_quarter < SongLimits::kMinTicksPerQuarter ||
      song.ticks_per_quarter > SongLimits::kMaxTicksPerQuarter) {
    return std::unexpected(
        model_error("ticks per quarter " + std::to_string(song.ticks_per_quarter) + " must be in 24..=9600"));
  }
  if (song.length_ticks < 1 || song.length_ticks > SongLimits::kMaxLengthTicks) {
    return std::unexpected(model_error("song length " + std::to_string(song.length_ticks) +
                                       " ticks must be in 1..=" + std::to_string(SongLimits::kMaxLengthTicks)));
  }
  // Older schemas cannot carry these fields, so their presence is an error rather than something
  // to ignore.
  if (song.schema_version < SongLimits::kMeterSchema &&
      (!song.meter_points.empty() || !song.playback_instructions.empty())) {
    return std::unexpected(model_error("meter maps and playback instructions require song schema 3"));
  }
  auto map = meter_map(song);
  if (!map) return std::unexpected(map.error());
  const auto start = map->position_at(0);
  if (!start) return std::unexpected(model_error(rhythm::message(start.error())));
  // A meter point at tick 0 is fine if it restates the time signature.
  if (start->meter != song.time_signature) {
    return std::unexpected(model_error("time_signature must be the actual initial meter"));
  }
  if (auto instructions = PlaybackInstructions::make(song.playback_instructions, song.length_ticks); !instructions) {
    return std::unexpected(model_error(message(instructions.error())));
  }
  if (const SongSection* repeated = first_repeated_id(song.sections)) {
    return std::unexpected(model_error("duplicate section id " + repeated->id));
  }
  if (const SongChord* repeated = first_repeated_id(song.chords)) {
    return std::unexpected(model_error("duplicate chord id " + repeated->id));
  }
  for (const SongSection& section : song.sections) {
    if (blank(section.id) || blank(section.label)) {
      return std::unexpected(model_error("section IDs and labels must not be empty"));
    }
    // Spans are half-open, so a section may end exactly at the song's end. Overlaps and gaps are
    // not refused. The performance compile relies on the start being below the end when it
    // subtracts them.
    if (!(section.start_tick < section.end_tick && section.end_tick <= song.length_ticks)) {
      return std::unexpected(model_error("section " + section.id + " has an invalid tick span"));
    }
  }
  for (const SongChord& chord : song.chords) {
    // The sum saturates, so a huge start plus length stays above the song length instead of
    // wrapping to a small value that would pass.
    if (blank(chord.id) || chord.length_ticks == 0 ||
        base::ticks_add_sat(chord.start_tick, chord.length_ticks) > song.length_ticks) {
      return std::unexpected(model_error("chord " + chord.id + " has an invalid tick span"));
    }
    // A labelled chord holds free text, which only has to be non-blank; any other quality needs a
    // symbol the parser accepts.
    if (chord.quality == kLabelledChordCode) {
      if (blank(chord.symbol)) return std::unexpected(chord_error(chord.id + " has an empty unknown-chord label"));
    } else if (const auto parsed = harmony::ChordSymbol::parse(chord.symbol); !parsed) {
      return std::unexpected(chord_error(chord.id + ": " + harmony::message(parsed.error())));
    }
  }
  return std::move(*map);
}

Result<Song, SongError> Song::four_chord_session(const std::array<std::string_view, 4>& texts, float tempo_bpm) {
  if (auto tempo = check_tempo(tempo_bpm); !tempo) return std::unexpected(tempo.error());
  // Four quarters of 960 ticks make one 4/4 bar. Chords start at 0, 3840, 7680 and 11520, and the
  // song ends at 15360, so this must agree with the meter and resolution set below.
  constexpr Tick kBar = 3840;
  Song song;
  song.title = "Four-chord session";
  song.chords.reserve(4);
  for (std::size_t n = 0; n < texts.size(); ++n) {
    auto chord = harmony::ChordSymbol::parse(texts[n]);
    // The first text that fails to parse ends the build, and no partial song is returned.
    if (!chord) return std::unexpected(chord_error(harmony::message(chord.error())));
    song.chords.push_back(SongChord{"chord-" + std::to_string(n + 1), std::move(chord->text), "user", n * kBar, kBar,
                                    1.0f, chord->root, chord->bass, chord_quality_code(chord->quality)});
  }
  song.sections.push_back(SongSection{"section-a", "A", 0, 4 * kBar, 1.0f, 10});
  song.length_ticks = 4 * kBar;
  song.schema_version = 2;
  song.tempo_bpm = tempo_bpm;
  song.time_signature = TimeSignature{4, 4};
  song.ticks_per_quarter = 960;
  if (auto valid = validate(song); !valid) return std::unexpected(valid.error());
  return song;
}

}  // namespace qz::sequencer
