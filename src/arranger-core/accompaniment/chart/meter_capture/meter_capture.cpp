/*
 * Proves that a captured set of chart meters still describes the plan that carries it, and that
 * both still describe the current song. The plan check runs from cheap to costly: membership and
 * point budget, then a meter map per source with its bars checked, then a walk over the
 * occurrences that compares performed bars with source bars. Later steps look up sections without
 * testing for absence, because the earlier ones have shown that settings, sources and occurrences
 * name the same sections. The song check starts with the plan check, and `address_chart_source`
 * builds a new source clock through the same range and bar checks.
 */
#include "arranger-core/accompaniment/chart/meter_capture/meter_capture.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "arranger-core/accompaniment/generate/engine/measures.hpp"
#include "arranger-core/guitar/capture.hpp"
#include "arranger-core/playability/chart_capture.hpp"
#include "arranger-core/playability/limits/limits.hpp"
#include "rhythm-core/timing/chart_meter.hpp"

namespace qz::arranger {

namespace {

using Check = Result<void, AccompanimentError>;

// Every policy value other than 1 reads as even eighths; `same_policy` is what keeps the no-pulse
// value out of the plan check.
rhythm::ChartFeel feel_of(std::uint8_t chart_meter_policy) {
  return chart_meter_policy == 1 ? rhythm::ChartFeel::Triplet : rhythm::ChartFeel::EvenEighths;
}

// What a range crosses of each bar: the bar's meter and grouping and where
// in it the range lies. Bar ordinals are left out, so that a source and its
// performance, which number their bars differently, compare equal.
struct BarShape {
  rhythm::TimeSignature meter;
  std::vector<std::uint8_t> groups;
  Tick bar_ticks = 0;
  Tick offset = 0;
  Tick length = 0;

  friend bool operator==(const BarShape&, const BarShape&) = default;
};

// An empty range is accepted, a reversed one or one past the map's end is refused. In 4/4 at 480
// ticks per quarter, the range 960 to 2880 gives two shapes: offset 960 with length 960, then
// offset 0 with length 960.
Result<std::vector<BarShape>, AccompanimentError> bars_in_range(const rhythm::MeterMap& map, Tick start, Tick end) {
  if (start > end || end > map.length_ticks()) {
    return AccompanimentError::refuse_options(
        rhythm::message(rhythm::TimelineError{rhythm::timeline_error::InvalidRange{start, end, map.length_ticks()}}));
  }
  std::vector<BarShape> shapes;
  rhythm::BarPositions bars(map, start, end);
  while (const auto piece = bars.next()) {
    const rhythm::BarPosition& at = piece->position;
    shapes.push_back(BarShape{at.meter,
                              {at.groups.begin(), at.groups.end()},
                              at.bar_ticks,
                              at.offset_ticks,
                              piece->end_tick - piece->start_tick});
  }
  return shapes;
}

// The no-pulse value never matches, not even itself, so a source without a chart pulse cannot pass
// as agreeing.
bool same_policy(const std::optional<ChartMeterPolicy>& settings, std::uint32_t revision, std::uint8_t policy) {
  return settings && settings->pulse != option_codes::kNoChartPulse && settings->pulse == policy &&
         settings->revision == revision;
}

constexpr std::string_view kMembership = "chart meter capture requires schema 6 and exact source membership";

// Sources and occurrences must be both empty or both present. The plan's own pulse is tested here
// too, and `capture_chart_meter` dereferences the plan's chart policy on the strength of that.
bool exact_membership(const ChartMeterCapture& capture, const Accompaniment& plan) {
  if (capture.revision != ChartMeterCapture::kRevision || Accompaniment::plan_version(plan) != 6 ||
      capture.sources.size() > meter_capture::kMaxSources || plan.occurrences.size() > meter_capture::kMaxOccurrences ||
      capture.sources.size() != plan.section_settings.size() || capture.sources.empty() != plan.occurrences.empty() ||
      option_codes::chart_meter_policy(plan.generation_options) == option_codes::kNoChartPulse) {
    return false;
  }
  // The sizes were compared above, which this form of `std::equal` needs: it takes no end for the
  // second range.
  return std::equal(capture.sources.begin(), capture.sources.end(), plan.section_settings.begin(),
                    [](const auto& a, const auto& b) { return a.first == b.first; });
}

}  // namespace

namespace meter_capture {

// The counter is the caller's and is not reset here, so one budget can span several maps. It keeps
// the bars already counted when a later bar is refused.
Result<void, AccompanimentError> capture_chart_sources(const rhythm::MeterMap& map, std::uint32_t chart_meter_revision,
                                                       std::uint8_t chart_meter_policy, std::uint64_t& bar_counter) {
  rhythm::BarPositions bars(map, 0, map.length_ticks());
  std::optional<Tick> previous_bar;
  while (const auto piece = bars.next()) {
    const rhythm::BarPosition& at = piece->position;
    // A bar cut by a meter change arrives in two pieces; it counts once,
    // but each piece's meter is checked.
    if (previous_bar != at.bar) {
      // Tested before counting, so exactly `kMaxCheckedBars` bars pass and the next one is
      // refused.
      if (bar_counter >= kMaxCheckedBars) {
        return AccompanimentError::refuse_options("captured chart sources exceed the bar budget");
      }
      ++bar_counter;
      previous_bar = at.bar;
    }
    auto meter = rhythm::ChartMeter::from_written(at.meter.numerator, at.meter.denominator, map.ticks_per_quarter(),
                                                  at.groups, chart_meter_revision, feel_of(chart_meter_policy));
    if (!meter) return AccompanimentError::refuse_options(rhythm::message(meter.error()));
  }
  return {};
}

Result<rhythm::MeterMap, AccompanimentError> check_source_range(const ChartSourceClock& source,
                                                                std::uint16_t ticks_per_quarter) {
  // Must come before the subtraction below, which would wrap on a reversed range.
  if (source.source_end <= source.source_start) {
    return AccompanimentError::refuse_options("invalid captured chart source range");
  }
  // The map begins at tick 0 whatever the source's address, so the source's meter points count
  // from its own start.
  auto map = rhythm::MeterMap::make(rhythm::TimeSignature{source.numerator, source.denominator}, ticks_per_quarter,
                                    source.source_end - source.source_start, source.meter_points, 0);
  if (!map) return AccompanimentError::refuse_options(rhythm::message(map.error()));
  return std::move(*map);
}

// The order of the checks matters: the `at` lookups below throw on an unknown section, and the
// membership and name checks are what rule that out.
Result<void, AccompanimentError> capture_chart_meter(const ChartMeterCapture& capture, const Accompaniment& plan) {
  if (!exact_membership(capture, plan)) return AccompanimentError::refuse_options(std::string(kMembership));
  const ChartMeterPolicy primary = *plan.generation_options.chart_meter;

  if (capture.meter_points.size() > chart_capture::kMaxCapturedPoints) {
    return AccompanimentError::refuse_options("captured chart maps exceed the point budget");
  }
  // Performed points and the points of all sources draw on one budget, checked before any map is
  // built from them.
  if (auto budget = chart_capture::check_point_budget(capture.sources, capture.meter_points.size()); !budget) {
    return std::unexpected(budget.error());
  }

  auto performed = Accompaniment::meter_map(plan, capture.meter_points);
  if (!performed) return std::unexpected(performed.error());

  // A repeated section counts once: a performance of A, B, A gives {A, B}. The set is sorted like
  // the keys of the sources, so the two can be compared in step.
  std::set<std::string> named;
  for (const SectionOccurrence& o : plan.occurrences) named.insert(o.section_id);
  if (!std::equal(named.begin(), named.end(), capture.sources.begin(), capture.sources.end(),
                  [](const std::string& id, const auto& entry) { return id == entry.first; })) {
    return AccompanimentError::refuse_options("chart capture must contain exactly its performed source clocks");
  }

  // The plan's primary pulse must be that of the section performed first, not of the first one by
  // name.
  if (!plan.occurrences.empty()) {
    const SectionSettings& first = plan.section_settings.at(plan.occurrences.front().section_id);
    if (!same_policy(first.generation_options.chart_meter, primary.revision, primary.pulse)) {
      return AccompanimentError::refuse_options("chart plan's primary pulse differs from its first source");
    }
  }

  std::uint64_t bars = 0;
  // Without sources the performed map is the only one to check. With sources its bars need no
  // chart check of their own, since each must equal a bar of a source checked below.
  if (capture.sources.empty()) {
    if (auto checked = capture_chart_sources(*performed, primary.revision, primary.pulse, bars); !checked) {
      return checked;
    }
  }
  // Kept for the walk below, where a section performed several times reuses its one map.
  std::map<std::string, rhythm::MeterMap> source_maps;
  for (const auto& [id, source] : capture.sources) {
    const SectionSettings& settings = plan.section_settings.at(id);
    // Revision and pulse must both agree, since the bars are checked under the captured values and
    // not under the settings.
    if (!same_policy(settings.generation_options.chart_meter, source.chart_meter_revision, source.chart_meter_policy)) {
      return AccompanimentError::refuse_options("captured chart policy differs from its source settings");
    }
    auto map = check_source_range(source, plan.ticks_per_quarter);
    if (!map) return std::unexpected(map.error());
    if (auto checked = capture_chart_sources(*map, source.chart_meter_revision, source.chart_meter_policy, bars);
        !checked) {
      return checked;
    }
    source_maps.emplace(id, std::move(*map));
  }

  // Where the next occurrence has to begin. Lengths of 3840, 3360 and 3840 ticks move it from 0 to
  // 3840, 7200 and 11040; a gap or an overlap breaks the chain.
  Tick expected = 0;
  for (const SectionOccurrence& o : plan.occurrences) {
    if (o.performance_start != expected || o.performance_end <= o.performance_start) {
      return AccompanimentError::refuse_options("captured chart occurrences must cover one contiguous performance");
    }
    const auto found = capture.sources.find(o.section_id);
    if (found == capture.sources.end()) {
      return AccompanimentError::refuse_options("chart occurrence has no captured source clock");
    }
    const ChartSourceClock& source = found->second;
    // An occurrence may play just a part of its source, but at equal length, so source and
    // performance ticks run one to one.
    if (!(source.source_start <= o.source_start && o.source_start < o.source_end && o.source_end <= source.source_end &&
          o.source_end - o.source_start == o.performance_end - o.performance_start)) {
      return AccompanimentError::refuse_options("chart occurrence is outside its canonical source");
    }
    // Canonical addresses become offsets into the source's map: a source at 3840 to 7200, played
    // whole, is read as 0 to 3360.
    auto own = bars_in_range(source_maps.at(o.section_id), o.source_start - source.source_start,
                             o.source_end - source.source_start);
    if (!own) return std::unexpected(own.error());
    auto played = bars_in_range(*performed, o.performance_start, o.performance_end);
    if (!played) return std::unexpected(played.error());
    // Equal lengths are not enough: an occurrence that starts in mid-bar must be performed from
    // the same offset within an equal bar.
    if (*own != *played) {
      return AccompanimentError::refuse_options("performed chart meter, grouping or phase differs from its source");
    }
    expected = o.performance_end;
  }
  // The walk shows there are no gaps, this that nothing is left over at the end. A plan without
  // occurrences has no such sum to compare.
  if (!plan.occurrences.empty() && expected != plan.timeline_length) {
    return AccompanimentError::refuse_options("captured chart occurrences do not cover the whole performance");
  }
  return {};
}

// The plan check comes first, so a capture that does not fit its plan is reported as such whatever
// the song holds.
Result<void, AccompanimentError> check_chart_clock_capture(const ChartMeterCapture& capture, const Accompaniment& plan,
                                                           const sequencer::Song& song) {
  if (auto checked = capture_chart_meter(capture, plan); !checked) return checked;
  if (auto valid = limits::validate_song(song); !valid) return valid;
  // Only instructions kept by the `played_only` filter count; the others do not call for a rhythm
  // capture.
  const bool played = !playback_filter::played_only(song.playback_instructions).empty();
  if (played && !plan.rhythm_capture) {
    return AccompanimentError::refuse_options("chart clock capture cannot discard played rhythm instructions");
  }
  // The captured rhythm's own agreement with the song is the rhythm
  // capture's check; the capture here carries only its origins.
  if (plan.guitar_capture) {
    if (auto same = guitar_capture::check_captured_performance(*plan.guitar_capture, song); !same) return same;
  }
  // Tempo is compared by bits, so any change of the stored value counts, however small. The meter
  // points must be equal as written, groups included, even where two spellings would give the same
  // bars.
  const bool same_clock = std::bit_cast<std::uint32_t>(plan.tempo) == std::bit_cast<std::uint32_t>(song.tempo_bpm) &&
                          plan.time_signature == song.time_signature &&
                          plan.ticks_per_quarter == song.ticks_per_quarter &&
                          plan.timeline_length == song.length_ticks && capture.meter_points == song.meter_points;
  if (!same_clock) {
    return AccompanimentError::refuse_options("captured chart clock differs from the current performed song");
  }
  return {};
}

}  // namespace meter_capture

namespace guitar_finish {

Result<ChartSourceClock, AccompanimentError> address_chart_source(const sequencer::Song& song,
                                                                  std::uint64_t base_address,
                                                                  std::uint32_t chart_meter_revision,
                                                                  std::uint8_t chart_meter_policy) {
  if (auto valid = limits::validate_song(song); !valid) return std::unexpected(valid.error());
  // Written as a subtraction because the sum itself could wrap. At base 5000 a song of 7200 ticks
  // ends at 12200; at the highest base no room is left for even one tick.
  if (song.length_ticks > std::numeric_limits<std::uint64_t>::max() - base_address) {
    return AccompanimentError::refuse_options("chart source address overflow");
  }
  // Only the range is shifted by the base address. The meter points stay relative to the song's
  // start, as `check_source_range` expects.
  ChartSourceClock clock{song.meter_points,
                         chart_meter_revision,
                         chart_meter_policy,
                         base_address,
                         base_address + song.length_ticks,
                         song.time_signature.numerator,
                         song.time_signature.denominator};
  auto map = meter_capture::check_source_range(clock, song.ticks_per_quarter);
  if (!map) return std::unexpected(map.error());
  // Starts from zero, so the song has the whole bar budget to itself.
  std::uint64_t bars = 0;
  if (auto checked = meter_capture::capture_chart_sources(*map, chart_meter_revision, chart_meter_policy, bars);
      !checked) {
    return std::unexpected(checked.error());
  }
  return clock;
}

}  // namespace guitar_finish

}  // namespace qz::arranger
