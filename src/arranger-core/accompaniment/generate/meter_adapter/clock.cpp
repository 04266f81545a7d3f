/*
 * Rebuilds a song on a grid of whole 4/4 bars and maps ticks back from it.
 * compose_phase_aware_clock validates the song, has walk_bars turn its meter map into spans, then
 * cuts the chords at the span borders and moves them and the sections by each span's shift. The
 * spans drive everything after that: they must stay in timeline order, since the lookups are
 * binary searches and map_section takes its end from the last overlap. Nothing throws on a refused
 * song; the first failed check returns its text.
 */
#include "arranger-core/accompaniment/generate/meter_adapter/clock.hpp"

#include <algorithm>
#include <limits>

#include "base/convert.hpp"
#include "base/stable_sort.hpp"

namespace qz::arranger::meter_adapter {
namespace {

using sequencer::Song;
using sequencer::SongChord;

constexpr std::uint64_t kMaxTick = std::numeric_limits<std::uint64_t>::max();

std::uint64_t chord_end(const SongChord& chord) { return base::ticks_add_sat(chord.start_tick, chord.length_ticks); }

// The bar walk: one span per unbroken stretch of nominal and actual time.
Result<std::vector<ClockSpan>, std::string> walk_bars(const rhythm::MeterMap& map, std::uint64_t length,
                                                      std::uint64_t bar) {
  std::vector<ClockSpan> spans;
  rhythm::BarPositions walk(map, 0, length);
  while (const std::optional<rhythm::BarPiece> piece = walk.next()) {
    const rhythm::BarPosition& at = piece->position;
    if (at.meter.numerator != 4 || at.meter.denominator != 4 || !at.groups.empty()) {
      return std::unexpected(std::string(
          "this phase-aware adapter admits actual uniform 4/4 only; mixed meter and grouping need the per-meter "
          "composer"));
    }
    // Bar indexes count from zero, so 4096 bars pass and the first tick of index 4096 is refused.
    // Checking here also bounds the multiplication below.
    if (at.bar >= PhaseAwareClock::kMaxNominalBars) {
      return std::unexpected(std::string("phase-aware composition exceeds 4096 nominal bars"));
    }
    // With 1920-tick bars, a piece in bar 2 that begins 480 ticks into it lands at 2 * 1920 + 480
    // = 4320, wherever it lies in the song.
    const std::uint64_t nominal_start = at.bar * bar + at.offset_ticks;
    const std::uint64_t nominal_end = nominal_start + (piece->end_tick - piece->start_tick);
    // Both sides must touch for a piece to extend the last span. If a phase shift moves the
    // nominal start from 3840 to 4320 while actual time runs on at 3840, a new span opens and the
    // 480 ticks between become a gap.
    if (!spans.empty() && spans.back().nominal_end == nominal_start && spans.back().actual_end == piece->start_tick) {
      spans.back().nominal_end = nominal_end;
      spans.back().actual_end = piece->end_tick;
    } else {
      spans.push_back({nominal_start, nominal_end, piece->start_tick, piece->end_tick});
    }
  }
  return spans;
}

}  // namespace

// Needs nominal_end at or above nominal_start, as the unsigned length would wrap otherwise; both
// callers below test this first. The position in the id keeps several paddings apart.
SongChord unheard_padding_chord(std::uint64_t nominal_start, std::uint64_t nominal_end, std::size_t position) {
  SongChord chord;
  chord.id = "meter-padding:" + std::to_string(position);
  chord.symbol = "N.C.";
  chord.source = "unheard-meter-padding";
  chord.start_tick = nominal_start;
  chord.length_ticks = nominal_end - nominal_start;
  chord.confidence = 1.0f;
  chord.root = 0;
  chord.bass = 12;
  chord.quality = sequencer::kLabelledChordCode;
  return chord;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> nominal_to_actual(const PhaseAwareClock& clock, std::uint64_t t,
                                                                         std::uint64_t n) {
  // Finds the first span ending after t. A t equal to a span's end belongs to the next span,
  // because ends are exclusive.
  const auto span = std::partition_point(clock.spans.begin(), clock.spans.end(),
                                         [&](const ClockSpan& s) { return s.nominal_end <= t; });
  // The last test keeps t + n below from wrapping; such a range is refused rather than cut.
  if (span == clock.spans.end() || t < span->nominal_start || n > kMaxTick - t) return std::nullopt;
  const std::uint64_t end = std::min(span->nominal_end, t + n);
  // Reached when n is zero: an empty range has no place.
  if (end <= t) return std::nullopt;
  return std::pair{span->actual_start + (t - span->nominal_start), end - t};
}

std::optional<sequencer::SongSection> map_section(const sequencer::SongSection& section,
                                                  std::span<const ClockSpan> spans) {
  std::optional<std::uint64_t> start;
  std::uint64_t end = 0;
  for (const ClockSpan& s : spans) {
    const std::uint64_t from = std::max(section.start_tick, s.actual_start);
    const std::uint64_t to = std::min(section.end_tick, s.actual_end);
    if (from >= to) continue;
    // The start is fixed by the first overlap while the end is overwritten by each later one, so
    // the mapped section also covers the nominal gaps between them. With spans 0..960 to 0..960
    // and 960..1920 to 1920..2880 (actual to nominal), a section 480..1440 becomes 480..2400.
    if (!start) start = s.nominal_start + (from - s.actual_start);
    end = s.nominal_start + (to - s.actual_start);
  }
  if (!start) return std::nullopt;
  sequencer::SongSection mapped = section;
  mapped.start_tick = *start;
  mapped.end_tick = end;
  return mapped;
}

std::vector<sequencer::SongSection> map_sections(std::span<const sequencer::SongSection> sections,
                                                 std::span<const ClockSpan> spans) {
  std::vector<sequencer::SongSection> mapped;
  for (const sequencer::SongSection& section : sections) {
    if (auto moved = map_section(section, spans)) mapped.push_back(std::move(*moved));
  }
  return mapped;
}

Result<PhaseAwareClock, std::string> compose_phase_aware_clock(const Song& song) {
  if (auto valid = Song::validate(song); !valid) return std::unexpected(rhythm::message(valid.error()));
  auto map = Song::meter_map(song);
  if (!map) return std::unexpected(rhythm::message(map.error()));
  // The walk covers the whole song length, so a shorter meter map is reported as an invalid range
  // first.
  if (map->length_ticks() < song.length_ticks) {
    return std::unexpected(rhythm::message(
        rhythm::TimelineError{rhythm::timeline_error::InvalidRange{0, song.length_ticks, map->length_ticks()}}));
  }
  const std::uint64_t bar = 4u * std::uint64_t{song.ticks_per_quarter};
  auto spans = walk_bars(*map, song.length_ticks, bar);
  if (!spans) return std::unexpected(std::move(spans.error()));
  if (spans->empty()) return std::unexpected(std::string("empty meter clock"));
  const std::uint64_t last = spans->back().nominal_end;
  // Rounds up to whole bars: 6720 ticks of 1920-tick bars give 3 and a remainder, so 4.
  const std::uint64_t bars = last / bar + (last % bar != 0 ? 1 : 0);
  // The division comes first so that the product after it cannot wrap.
  if (bars > kMaxTick / bar || bars * bar >= PhaseAwareClock::kMaxNominalTicks) {
    return std::unexpected(std::string("nominal composition clock is too long"));
  }
  const std::uint64_t nominal_length = bars * bar;

  // Stable by start, so chords that start together keep their song order.
  std::vector<SongChord> sorted = song.chords;
  base::stable_sort(sorted, [](const SongChord& a, const SongChord& b) { return a.start_tick < b.start_tick; });
  // Comparing neighbours is enough once the list is sorted by start. Chords that merely touch
  // pass.
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i].start_tick < chord_end(sorted[i - 1])) {
      return std::unexpected(std::string("phase-aware harmony must not contain overlapping chord spans"));
    }
  }

  PhaseAwareClock clock;
  std::vector<SongChord> chords;
  // The nominal tick up to which spans have been handled. Gaps between chords inside a span are
  // left as they are; padding goes only between spans and after the last.
  std::uint64_t at = 0;
  for (const ClockSpan& s : *spans) {
    if (at < s.nominal_start) chords.push_back(unheard_padding_chord(at, s.nominal_start, chords.size()));
    // Non-overlapping chords sorted by start also have their ends in order.
    auto c = std::partition_point(sorted.begin(), sorted.end(),
                                  [&](const SongChord& chord) { return chord_end(chord) <= s.actual_start; });
    // A chord that crosses a span border is met again in the next span and yields one piece in
    // each.
    for (; c != sorted.end() && c->start_tick < s.actual_end; ++c) {
      const std::uint64_t from = std::max(c->start_tick, s.actual_start);
      const std::uint64_t to = std::min(chord_end(*c), s.actual_end);
      if (from >= to) continue;
      SongChord nominal = *c;
      nominal.start_tick = s.nominal_start + (from - s.actual_start);
      nominal.length_ticks = to - from;
      // The list index makes the ids of two pieces of one chord differ; chord_ids leads both back
      // to the same song chord.
      nominal.id = "meter-composition:" + std::to_string(chords.size()) + ":" + c->id;
      clock.chord_ids.emplace(nominal.id, c->id);
      chords.push_back(std::move(nominal));
    }
    at = s.nominal_end;
  }
  if (at < nominal_length) chords.push_back(unheard_padding_chord(at, nominal_length, chords.size()));

  clock.nominal = song;
  clock.nominal.schema_version = 2;
  clock.nominal.meter_points.clear();
  clock.nominal.playback_instructions.clear();
  clock.nominal.length_ticks = nominal_length;
  // Reads the spans, so it must run before they are moved into the clock below.
  clock.nominal.sections = map_sections(song.sections, *spans);
  clock.nominal.chords = std::move(chords);
  // The rebuilt song has to pass the same validation as the input, so a result that breaks the
  // model comes back as an error.
  if (auto valid = Song::validate(clock.nominal); !valid) return std::unexpected(rhythm::message(valid.error()));
  clock.spans = std::move(*spans);
  return clock;
}

}  // namespace qz::arranger::meter_adapter
