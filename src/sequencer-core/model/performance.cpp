/*
 * Turns a song and an ordered list of section steps into a performed song, with a record of where
 * each played pass came from. Control runs from the song's own check, which also builds the meter
 * map, through the step checks to the compile, and later stages rely on what earlier ones proved:
 * unique section ids, non-empty spans and a bounded total length. A sequence equal to the default
 * order takes a short path that copies the song; any other order rebuilds it and validates the
 * result. The lookup tables hold views and pointers into the song, so it must stay unchanged
 * during a call.
 */
#include "sequencer-core/model/performance.hpp"

#include <unordered_map>
#include <unordered_set>

#include "base/stable_sort.hpp"
#include "base/utf8.hpp"

namespace qz::sequencer {
namespace {

PerformanceError simple(PerformanceErrorKind kind) { return PerformanceError{kind, {}}; }

// Trimming must leave the id unchanged, so outer whitespace is refused rather than removed. Length
// is counted in Unicode scalars, not bytes. The error keeps `kind` as a view, so callers must pass
// text that outlives it, such as a literal.
[[nodiscard]] Result<void, PerformanceError> check_id(const std::string& id, std::string_view kind) {
  if (id.empty() || base::utf8::trim(id) != id || base::utf8::count_scalars(id) > SequenceLimits::kMaxIdScalars) {
    return std::unexpected(PerformanceError{PerformanceErrorKind::InvalidId, id, kind});
  }
  return {};
}

using SectionIndex = std::unordered_map<std::string_view, const SongSection*>;

// Keys and values point into `song.sections`, so the index must not outlive the song. `emplace`
// would keep the first of two equal ids, but song validation has already ruled duplicates out.
SectionIndex index_sections(const Song& song) {
  SectionIndex index;
  index.reserve(song.sections.size());
  for (const SongSection& section : song.sections) index.emplace(section.id, &section);
  return index;
}

// Orders by start, then end, then id, which leaves no ties when ids are unique. The pointers refer
// to the caller's song.
std::vector<const SongSection*> default_order(const Song& song) {
  std::vector<const SongSection*> order;
  order.reserve(song.sections.size());
  for (const SongSection& section : song.sections) order.push_back(&section);
  base::stable_sort(order, [](const SongSection* a, const SongSection* b) {
    if (a->start_tick != b->start_tick) return a->start_tick < b->start_tick;
    if (a->end_tick != b->end_tick) return a->end_tick < b->end_tick;
    return a->id < b->id;
  });
  return order;
}

PerformanceError compiled_error(std::string text) {
  return PerformanceError{PerformanceErrorKind::InvalidCompiled, std::move(text)};
}

}  // namespace

std::string message(const PerformanceError& e) {
  const auto n = [](std::uint64_t v) { return std::to_string(v); };
  switch (e.kind) {
    case PerformanceErrorKind::SongInvalid: return "song cannot be sequenced: " + e.text;
    case PerformanceErrorKind::UnsupportedSchema:
      return "performance sequence schema " + n(e.value) + " is unsupported; this build supports " + n(e.maximum);
    case PerformanceErrorKind::TooManySteps:
      return "performance sequence has " + n(e.value) + " steps; the maximum is " + n(e.maximum);
    case PerformanceErrorKind::TooManyParts:
      return "performance sequence expands to " + n(e.value) + " parts; the maximum is " + n(e.maximum);
    case PerformanceErrorKind::InvalidId:
      return std::string(e.id_kind) + " id `" + e.text + "` must be trimmed, non-empty, and at most 256 characters";
    case PerformanceErrorKind::DuplicateStepId: return "duplicate sequence step id `" + e.text + "`";
    case PerformanceErrorKind::UnknownSection: return "sequence references unknown section id `" + e.text + "`";
    case PerformanceErrorKind::InvalidRepeat:
      return "sequence step `" + e.text + "` repeat count " + n(e.value) + " must be in 1..=" + n(e.maximum);
    case PerformanceErrorKind::EmptyPerformance: return "the expanded performance is empty";
    case PerformanceErrorKind::TimelineOverflow: return "the expanded performance timeline overflowed";
    case PerformanceErrorKind::TooLong:
      return "compiled performance length " + n(e.value) + " ticks exceeds the maximum " + n(e.maximum);
    case PerformanceErrorKind::InvalidCompiled: return "compiled performance is invalid: " + e.text;
  }
  // Only a kind value outside the enumerators gets here, and it yields an empty message.
  return {};
}

namespace {

// The checks of `PerformanceSequence::validate` after the song's own.
Result<void, PerformanceError> validate_steps(const PerformanceSequence& sequence, const Song& song);

}  // namespace

// The song goes first because the step checks subtract section ticks and look sections up by id,
// which needs valid spans and unique ids.
Result<void, PerformanceError> PerformanceSequence::validate(const PerformanceSequence& sequence, const Song& song) {
  if (auto valid = Song::validate(song); !valid) {
    return std::unexpected(PerformanceError{PerformanceErrorKind::SongInvalid, rhythm::message(valid.error())});
  }
  return validate_steps(sequence, song);
}

namespace {

// Requires a song that has passed validation. Faults are reported in step order, and the first one
// found ends the walk.
Result<void, PerformanceError> validate_steps(const PerformanceSequence& sequence, const Song& song) {
  if (sequence.schema_version != SequenceLimits::kSchemaVersion) {
    return std::unexpected(PerformanceError{
        PerformanceErrorKind::UnsupportedSchema, {}, {}, sequence.schema_version, SequenceLimits::kSchemaVersion});
  }
  if (sequence.steps.size() > SequenceLimits::kMaxSteps) {
    return std::unexpected(
        PerformanceError{PerformanceErrorKind::TooManySteps, {}, {}, sequence.steps.size(), SequenceLimits::kMaxSteps});
  }
  // No steps means the default order, so there is nothing more to check; a wrong schema version
  // has already been refused even for an empty sequence.
  if (sequence.steps.empty()) return {};
  const SectionIndex sections = index_sections(song);
  std::unordered_set<std::string_view> seen;
  seen.reserve(sequence.steps.size());
  std::uint64_t parts = 0;
  Tick total = 0;
  for (const SequenceStep& step : sequence.steps) {
    if (auto id = check_id(step.id, "sequence step"); !id) return id;
    if (auto id = check_id(step.section_id, "section reference"); !id) return id;
    // Step ids become part of the performed section and chord ids, so two equal ones would produce
    // clashing ids.
    if (!seen.insert(step.id).second) {
      return std::unexpected(PerformanceError{PerformanceErrorKind::DuplicateStepId, step.id});
    }
    const auto found = sections.find(step.section_id);
    if (found == sections.end()) {
      return std::unexpected(PerformanceError{PerformanceErrorKind::UnknownSection, step.section_id});
    }
    if (step.repeat == 0 || step.repeat > SequenceLimits::kMaxRepeat) {
      return std::unexpected(
          PerformanceError{PerformanceErrorKind::InvalidRepeat, step.id, {}, step.repeat, SequenceLimits::kMaxRepeat});
    }
    // The cap is tested after each step is added: 16 steps of 32 reach exactly 512 and pass, while
    // a 17th makes 544 and is refused.
    parts += step.repeat;
    if (parts > SequenceLimits::kMaxParts) {
      return std::unexpected(
          PerformanceError{PerformanceErrorKind::TooManyParts, {}, {}, parts, SequenceLimits::kMaxParts});
    }
    const SongSection& section = *found->second;
    // The subtraction cannot wrap, because a valid section starts before it ends. Multiplication
    // and addition are both checked, so an overflow is reported as such and never reaches the
    // length test as a small wrapped number.
    const auto pass = base::ticks_mul_checked(step.repeat, section.end_tick - section.start_tick);
    const auto sum = pass ? base::ticks_add_checked(total, *pass) : std::nullopt;
    if (!sum) return std::unexpected(simple(PerformanceErrorKind::TimelineOverflow));
    total = *sum;
    // Testing inside the loop stops at the first step that passes the limit. Two passes of
    // 134217728 ticks make 268435456, one tick over.
    if (total > SongLimits::kMaxLengthTicks) {
      return std::unexpected(
          PerformanceError{PerformanceErrorKind::TooLong, {}, {}, total, SongLimits::kMaxLengthTicks});
    }
  }
  if (total == 0) return std::unexpected(simple(PerformanceErrorKind::EmptyPerformance));
  return {};
}

}  // namespace

// A song without sections gives an empty sequence. The "linear:" prefix is part of the step ids
// that later appear in the occurrences.
PerformanceSequence Song::default_sequence(const Song& song) {
  PerformanceSequence sequence;
  for (const SongSection* section : default_order(song)) {
    sequence.steps.push_back(SequenceStep{"linear:" + section->id, section->id, 1});
  }
  return sequence;
}

PerformanceSequence Song::effective_sequence(const PerformanceSequence& sequence, const Song& song) {
  return sequence.steps.empty() ? default_sequence(song) : sequence;
}

// Step ids and the schema version play no part: sequences that merely rename their steps still
// count as default. Order, section and a repeat of exactly 1 must match at each position.
bool PerformanceSequence::is_default(const PerformanceSequence& sequence, const Song& song) {
  if (sequence.steps.empty()) return true;
  if (sequence.steps.size() != song.sections.size()) return false;
  const auto order = default_order(song);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const SequenceStep& step = sequence.steps[i];
    if (step.section_id != order[i]->id || step.repeat != 1) return false;
  }
  return true;
}

namespace {

// The compile of a song that has passed its check, which built `map`.
Result<CompiledPerformance, PerformanceError> compile_checked(const Song& song, const MeterMap& map,
                                                              const PerformanceSequence& sequence) {
  if (auto valid = validate_steps(sequence, song); !valid) return std::unexpected(valid.error());
  const PerformanceSequence effective = Song::effective_sequence(sequence, song);
  const SectionIndex sections = index_sections(song);

  CompiledPerformance result;
  // The song is copied whole, so gaps between sections, redundant meter points and the schema
  // version survive. Performed ticks equal source ticks here, and the step ids are the caller's
  // unless the sequence was empty.
  if (PerformanceSequence::is_default(sequence, song)) {
    result.song = song;
    result.identity = true;
    for (const SequenceStep& step : effective.steps) {
      const SongSection& section = *sections.at(step.section_id);
      result.occurrences.push_back(SectionOccurrence{step.id, section.id, section.start_tick, section.end_tick,
                                                     section.start_tick, section.end_tick, 0});
    }
    return result;
  }

  // Validation found every section and bounded the performed length.
  Song performed;
  // Performed tick at which the next pass starts; passes are laid end to end, so gaps between
  // source sections vanish.
  Tick running = 0;
  for (const SequenceStep& step : effective.steps) {
    const SongSection& section = *sections.at(step.section_id);
    const Tick length = section.end_tick - section.start_tick;
    for (std::uint16_t pass = 0; pass < step.repeat; ++pass) {
      const Tick end = running + length;
      // Ids number passes from 1, while the occurrence stores `pass` from 0.
      const std::string key = step.id + ":" + std::to_string(pass + 1);
      performed.sections.push_back(
          SongSection{"performance-section:" + key, section.label, running, end, section.weight, section.kind});
      for (const SongChord& chord : song.chords) {
        // Cuts the chord to the section, then shifts it to the pass. A chord over [1920, 5760) in
        // a section [3840, 7680) keeps [3840, 5760), so it starts at `running` and lasts 1920
        // ticks.
        const Tick from = std::max(chord.start_tick, section.start_tick);
        const Tick to = std::min(base::ticks_add_sat(chord.start_tick, chord.length_ticks), section.end_tick);
        // Skips chords outside the section, including those that only touch its edge; a
        // zero-length chord would fail the final validation.
        if (from >= to) continue;
        performed.chords.push_back(SongChord{"performance-chord:" + key + ":" + chord.id, chord.symbol, chord.source,
                                             from - section.start_tick + running, to - from, chord.confidence,
                                             chord.root, chord.bass, chord.quality});
      }
      result.occurrences.push_back(
          SectionOccurrence{step.id, section.id, section.start_tick, section.end_tick, running, end, pass});
      running = end;
    }
  }

  // One span per pass in performed order; the meter map and the instructions are remapped through
  // the same list, so both stay aligned with the chords above.
  std::vector<PerformanceSpan> spans;
  spans.reserve(result.occurrences.size());
  for (const SectionOccurrence& occurrence : result.occurrences) spans.push_back(occurrence.span());
  const auto performed_map = map.remap(spans);
  if (!performed_map) return std::unexpected(compiled_error(rhythm::message(performed_map.error())));
  auto instructions = PlaybackInstructions::remap(song.playback_instructions, song.length_ticks, spans);
  if (!instructions) return std::unexpected(compiled_error(message(instructions.error())));

  performed.title = song.title;
  performed.meter_points = performed_map->significant_points();
  performed.playback_instructions = std::move(instructions->items);
  performed.attachment = song.attachment;
  performed.length_ticks = running;
  // Validation accepts meter points and instructions only from schema 3 on. Without either, the
  // result is marked 2 even if the source was 3.
  performed.schema_version = performed.meter_points.empty() && performed.playback_instructions.empty() ? 2 : 3;
  performed.tempo_bpm = song.tempo_bpm;
  performed.ticks_per_quarter = song.ticks_per_quarter;
  // The performance may open with a section in another meter than the song's own start, and
  // validation demands that this field match the meter at tick 0.
  performed.time_signature = performed_map->segments().front().meter;
  // Ids that are distinct in the source can coincide once joined with colons, and this check
  // refuses such a result.
  if (auto valid = Song::validate(performed); !valid) {
    return std::unexpected(compiled_error(rhythm::message(valid.error())));
  }
  result.song = std::move(performed);
  result.identity = false;
  return result;
}

}  // namespace

Result<CompiledPerformance, PerformanceError> Song::compile_performance(const Song& song,
                                                                        const PerformanceSequence& sequence) {
  std::optional<MeterMap> map;
  return compile_performance_with_meter_map(song, sequence, map);
}

// Fills `song_map` with the source song's map, not the performed one, and only on success; after
// an error the caller's value is untouched.
Result<CompiledPerformance, PerformanceError> Song::compile_performance_with_meter_map(
    const Song& song, const PerformanceSequence& sequence, std::optional<MeterMap>& song_map) {
  // The song's check comes first, as in `PerformanceSequence::validate`; the
  // map it builds serves the compile.
  auto map = Song::validate_with_meter_map(song);
  if (!map) {
    return std::unexpected(PerformanceError{PerformanceErrorKind::SongInvalid, rhythm::message(map.error())});
  }
  auto compiled = compile_checked(song, *map, sequence);
  // Must follow the compile, which reads the map that is moved away here.
  if (compiled) song_map.emplace(std::move(*map));
  return compiled;
}

}  // namespace qz::sequencer
