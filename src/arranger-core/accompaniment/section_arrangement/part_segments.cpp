/*
 * Checks that the bass and drum events of a plan lie inside ordered, disjoint occurrences, and
 * cuts single occurrences out as plans of their own. The mapping check runs from cheap to costly:
 * counts, settings, spans, then a binary search per event that relies on the spans having passed.
 * Extraction starts from the plan-wide values, moves the events to tick 0, lets the section's own
 * settings override, then slices the meter and picks the schema version before validating the
 * result. Collection repeats this through a walk object that remembers its position and the
 * sections already met.
 */
#include "arranger-core/accompaniment/section_arrangement/part_segments.hpp"

#include <algorithm>
#include <limits>
#include <string_view>

#include "arranger-core/accompaniment/section_arrangement/section_sources.hpp"
#include "base/convert.hpp"
#include "base/utf8.hpp"

namespace qz::arranger {

namespace {

constexpr std::string_view kTooManyNotes = "section arrangement exceeds the supported total note count";
constexpr std::size_t kMaxIdScalars = 256;
constexpr std::uint16_t kMaxRepeatIndex = 31;

std::unexpected<AccompanimentError> song_model(std::string_view text) {
  return std::unexpected(AccompanimentError::invalid_song_model(std::string(text)));
}

// The limit counts Unicode scalars, not bytes, so an id of 256 three-byte characters (768 bytes)
// still passes. An empty id fails.
bool id_text_ok(const std::string& id) {
  const std::size_t scalars = base::utf8::count_scalars(id);
  return scalars >= 1 && scalars <= kMaxIdScalars;
}

// `previous_end` is the end of the occurrence before, 0 for the first. Starting at or after it
// allows touching spans and gaps but no overlap. Both spans are tested for start < end before
// their lengths are subtracted, so neither unsigned difference can wrap.
bool occurrence_ok(const Accompaniment& plan, const SectionOccurrence& o, std::uint64_t previous_end) {
  return id_text_ok(o.section_id) && id_text_ok(o.step_id) && o.repeat_index <= kMaxRepeatIndex &&
         o.source_start < o.source_end && o.performance_start < o.performance_end &&
         o.performance_start >= previous_end && o.performance_end <= plan.timeline_length &&
         o.performance_end - o.performance_start == o.source_end - o.source_start &&
         plan.section_settings.contains(o.section_id);
}

// Whether some occurrence holds the event. The occurrences are checked to
// be ordered and disjoint before this runs, so at most one holds its start:
// the last one that starts at or before it.
bool mapped(std::span<const SectionOccurrence> occurrences, const PartEvent& event, bool whole) {
  // With occurrences [0, 3840) and [3840, 7680), an event at 3840 has two starts at or before it,
  // so the search stops at the end and the step back gives the second occurrence.
  const auto after = std::partition_point(occurrences.begin(), occurrences.end(), [&](const SectionOccurrence& o) {
    return o.performance_start <= event.start;
  });
  // The event starts before the first occurrence; stepping back from `begin()` would be undefined.
  if (after == occurrences.begin()) return false;
  const SectionOccurrence& o = *std::prev(after);
  // Catches events in a gap or after the last occurrence: with spans [0, 3840) and [4000, 7680), a
  // start of 3900 finds the first span, which has already ended.
  if (event.start >= o.performance_end) return false;
  // The sum saturates, so a huge length cannot wrap round to a small end tick and pass.
  return !whole || base::ticks_add_sat(event.start, event.length) <= o.performance_end;
}

// Needs an event that starts inside the occurrence and `length` equal to the performed length;
// otherwise the subtractions wrap.
PartEvent segment_event(const PartEvent& event, const SectionOccurrence& occurrence, std::uint64_t length) {
  PartEvent copy = event;
  copy.start = event.start - occurrence.performance_start;
  // Uses the start already moved to the segment's clock. In [3840, 7680) an event at 7000 starts
  // at 3160, which leaves 3840 - 3160 = 680 ticks; a length of 1000 would be cut to 680.
  copy.length = std::min(event.length, length - copy.start);
  copy.section_id = occurrence.section_id;
  copy.chord_id = section_plan::strip_chord_reference(occurrence, event.chord_id);
  return copy;
}

// The sampled revision a segment of a section carries.
std::optional<std::uint32_t> segment_sampled_revision(const Accompaniment& plan, const std::string& section_id,
                                                      const StyleManifest& style) {
  // A law recorded for the section wins over the plan-wide revision, and a law of 0 means none at
  // all rather than a fall back to the plan's value.
  if (auto law = plan.sampled_performance_laws.find(section_id); law != plan.sampled_performance_laws.end()) {
    if (law->second == 0) return std::nullopt;
    return law->second;
  }
  // Without a law, the plan's revision reaches the segment just for catalog styles at recipe
  // revision 4.
  if (plan.sampled_performance_revision && style.recipeRevision == 4 && style.catalogRecipe) {
    return plan.sampled_performance_revision;
  }
  return std::nullopt;
}

// Repetitions are counted from 1 in the texts.
std::string repetition(const SectionOccurrence& occurrence) {
  return std::to_string(static_cast<std::uint32_t>(occurrence.repeat_index) + 1);
}

// The closing colon keeps repetitions apart: the prefix ending in ":1:" does not match a text that
// continues with ":12:".
std::string chord_prefix(const SectionOccurrence& occurrence) {
  return "performance-chord:" + occurrence.step_id + ":" + repetition(occurrence) + ":";
}

}  // namespace

// Both limits are inclusive: 65,536 bass and 262,144 drum events pass, one more of either fails.
Result<void, AccompanimentError> SectionArrangement::check_total_counts(std::uint64_t bass, std::uint64_t drums) {
  if (bass > kMaxBassEvents || drums > kMaxDrumEvents) {
    return std::unexpected(AccompanimentError::invalid_generation_options(std::string(kTooManyNotes)));
  }
  return {};
}

Result<SectionArrangement::Totals, AccompanimentError> SectionArrangement::add_counts(std::uint64_t bass_total,
                                                                                      std::uint64_t drum_total,
                                                                                      std::uint64_t bass_count,
                                                                                      std::uint64_t drum_count) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Tests the room left instead of the sum, because 1 plus the largest 64-bit value would wrap to
  // 0 and then pass the limit check below.
  if (bass_count > kMax - bass_total || drum_count > kMax - drum_total) {
    return std::unexpected(AccompanimentError::invalid_generation_options(std::string(kTooManyNotes)));
  }
  const Totals totals{bass_total + bass_count, drum_total + drum_count};
  if (auto within = check_total_counts(totals.bass, totals.drums); !within) return std::unexpected(within.error());
  return totals;
}

Result<void, AccompanimentError> SectionArrangement::validate_event_mapping(const Accompaniment& plan) {
  // Returns before the count check, so a plan without an arrangement is not held to the event
  // limits here.
  if (plan.section_settings.empty() && plan.occurrences.empty()) return {};
  if (auto totals = check_total_counts(plan.bass_events.size(), plan.drum_events.size()); !totals) return totals;
  // Settings without occurrences end here. Occurrences without settings get past this test but
  // fail in the span check, which looks up the section's settings.
  if (Accompaniment::plan_version(plan) < kMinPlanVersion || plan.section_settings.size() > kMaxSectionSettings ||
      plan.occurrences.empty() || plan.occurrences.size() > kMaxOccurrences) {
    return song_model("invalid section arrangement mapping");
  }
  for (const auto& [id, settings] : plan.section_settings) {
    if (auto valid = section_plan::validate_section_options(settings); !valid) return valid;
  }
  std::uint64_t previous_end = 0;
  for (const SectionOccurrence& o : plan.occurrences) {
    // Must finish for the whole list before the events are looked up: `mapped` searches by
    // performed start and needs the list sorted and disjoint.
    if (!occurrence_ok(plan, o, previous_end)) return song_model("invalid section arrangement span");
    previous_end = o.performance_end;
  }
  // A rhythm capture moves played events past the ends of their sections.
  const bool whole = !plan.rhythm_capture;
  for (const auto* events : {&plan.bass_events, &plan.drum_events}) {
    for (const PartEvent& event : *events) {
      if (!mapped(plan.occurrences, event, whole)) return song_model("event escapes its section arrangement");
    }
  }
  return {};
}

namespace section_plan {

std::string section_reference_text(const SectionOccurrence& occurrence) {
  return "performance-section:" + occurrence.step_id + ":" + repetition(occurrence);
}

std::optional<std::string> prefix_chord_reference(const SectionOccurrence& occurrence,
                                                  const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return chord_prefix(occurrence) + *text;
}

std::optional<std::string> strip_chord_reference(const SectionOccurrence& occurrence,
                                                 const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string prefix = chord_prefix(occurrence);
  // A text with another step's or repetition's prefix is returned unchanged, so the caller gets no
  // sign that nothing was stripped.
  if (text->starts_with(prefix)) return text->substr(prefix.size());
  return *text;
}

Result<Accompaniment, AccompanimentError> extract_part_segments(const Accompaniment& plan,
                                                                const SectionOccurrence& occurrence) {
  if (plan.keyboard_capture) {
    return AccompanimentError::refuse_options("keyboard segment extraction requires its source projection");
  }
  if (plan.guitar_capture) {
    return AccompanimentError::refuse_options(
        "guitar segment extraction requires its captured canonical source and shared performer projection");
  }
  if (plan.rhythm_capture) {
    return AccompanimentError::refuse_options(
        "controlled rhythm extraction needs its performed source/envelope projection");
  }
  const SectionOccurrence& o = occurrence;
  // The occurrence is a parameter and need not come from a checked plan, so its performed span is
  // tested again here. The length computed further down relies on it being at least 1.
  if (!(o.performance_start < o.performance_end) || o.performance_end > plan.timeline_length) {
    return song_model("invalid arrangement segment bounds");
  }

  // Occurrences and section settings are deliberately absent from the copied fields: the segment
  // is a plain plan, for which the mapping check returns at once.
  Accompaniment segment;
  segment.tempo = plan.tempo;
  segment.time_signature = plan.time_signature;
  segment.ticks_per_quarter = plan.ticks_per_quarter;
  segment.style_id = plan.style_id;
  segment.style_manifest = plan.style_manifest;
  segment.timbre = plan.timbre;
  segment.genre_family = plan.genre_family;
  segment.generation_options = plan.generation_options;
  segment.sampled_performance_revision = plan.sampled_performance_revision;
  const std::uint64_t length = o.performance_end - o.performance_start;
  segment.timeline_length = length;

  if (plan.sampled_seeds) {
    // The section's seeds become the segment's defaults and the per-section map stays empty, as
    // one section is left.
    segment.sampled_seeds =
        SampledSeedCapture{Accompaniment::section_seeds(plan, o.section_id), {}, SampledSeedCapture::kRevision};
  }

  // The start alone decides, over a half-open span, so an event on the border of two touching
  // occurrences goes to the later one.
  const auto in_span = [&](const PartEvent& e) {
    return e.start >= o.performance_start && e.start < o.performance_end;
  };
  for (const PartEvent& e : plan.bass_events) {
    if (in_span(e)) segment.bass_events.push_back(segment_event(e, o, length));
  }
  for (const PartEvent& e : plan.drum_events) {
    if (in_span(e)) segment.drum_events.push_back(segment_event(e, o, length));
  }

  // Replaces the plan-wide values copied above. Without an entry for the section they stay in
  // place.
  if (auto entry = plan.section_settings.find(o.section_id); entry != plan.section_settings.end()) {
    const SectionSettings& settings = entry->second;
    auto style = resolve_section_style(settings);
    if (!style) return std::unexpected(style.error());
    segment.style_id = settings.style_id;
    segment.timbre = style->timbre;
    segment.generation_options = settings.generation_options;
    if (style->catalogRecipe) {
      segment.genre_family = family(*style->catalogRecipe);
    } else {
      segment.genre_family = genre_family_from_text(settings.style_id).value_or(GenreFamily{});
    }
    // Has to read the style before the next statement moves it into the segment.
    segment.sampled_performance_revision = segment_sampled_revision(plan, o.section_id, *style);
    segment.style_manifest = std::move(*style);
  }

  if (plan.chart_meter_capture) {
    // The map is built over the whole plan and then sliced, so a meter change before or at the
    // occurrence's start becomes the segment's initial meter, replacing the time signature copied
    // earlier.
    auto map = Accompaniment::meter_map(plan, plan.chart_meter_capture->meter_points);
    if (!map) return std::unexpected(map.error());
    auto slice = map->slice(o.performance_start, o.performance_end);
    if (!slice) return song_model(rhythm::message(slice.error()));
    segment.chart_meter_capture =
        ChartMeterCapture{slice->significant_points(), {}, plan.chart_meter_capture->revision};
    segment.time_signature = slice->initial_meter();
  }

  // The version follows from what the segment holds, not from the plan's own: 6 with a chart
  // meter, else 4 with seeds or slow practice, else 1. An arranged plan of version 2 can thus give
  // a segment of version 1.
  segment.schema_version = segment.sampled_seeds ? 4 : 1;
  if (segment.chart_meter_capture) segment.schema_version = 6;
  if (segment.generation_options.slow_practice.on() && !segment.chart_meter_capture) segment.schema_version = 4;

  if (auto valid = Accompaniment::validate(segment); !valid) return std::unexpected(valid.error());
  return segment;
}

// The walk keeps a bare pointer, so the plan must be set, must outlive the walk and should not
// change between calls.
std::optional<Result<Accompaniment, AccompanimentError>> next_part_segment(PartSegmentWalk& walk) {
  const std::vector<SectionOccurrence>& occurrences = walk.plan->occurrences;
  while (walk.next_occurrence < occurrences.size()) {
    // The position moves on, and the section is marked as seen, before the extraction. After an
    // error a further call therefore continues with the next new section instead of trying the
    // same one again.
    const SectionOccurrence& o = occurrences[walk.next_occurrence++];
    if (!walk.seen.insert(o.section_id).second) continue;
    return extract_part_segments(*walk.plan, o);
  }
  return std::nullopt;
}

Result<std::vector<Accompaniment>, std::string> collect_part_segments(const Accompaniment& plan) {
  std::vector<Accompaniment> segments;
  PartSegmentWalk walk{&plan, 0, {}};
  // Two layers are unpacked here: an empty optional ends the loop, while a filled one may still
  // hold an error. An error drops the segments gathered so far; a plan without occurrences gives
  // an empty list.
  while (auto segment = next_part_segment(walk)) {
    if (!*segment) return std::unexpected(message(segment->error()));
    segments.push_back(std::move(**segment));
  }
  return segments;
}

}  // namespace section_plan

}  // namespace qz::arranger
