#pragma once
// The section arrangement of an accompaniment: per-section settings, the
// performed occurrences and the bass and drum events mapped onto them. This
// header holds its limits, the reference texts that tie a mapped event to
// its occurrence, the event mapping check that every validation runs, and
// the part segment (the part of a plan that covers one occurrence, cut out
// as a plan of its own from tick 0). Pure; any thread (the style resolution
// reads the shared registry).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "arranger-core/model/errors.hpp"
#include "base/result.hpp"

namespace qz::arranger {

// A view of the arrangement fields of an `Accompaniment`, not a record.
struct SectionArrangement {
  static constexpr std::size_t kMaxSectionSettings = 512;
  static constexpr std::size_t kMaxOccurrences = 512;
  static constexpr std::uint64_t kMaxBassEvents = 65'536;
  static constexpr std::uint64_t kMaxDrumEvents = 262'144;
  static constexpr std::uint32_t kMinPlanVersion = 2;

  struct Totals {
    std::uint64_t bass = 0;
    std::uint64_t drums = 0;

    friend bool operator==(const Totals&, const Totals&) = default;
  };

  [[nodiscard]] static Result<void, AccompanimentError> check_total_counts(std::uint64_t bass, std::uint64_t drums);
  // The totals with the counts added; an overflow counts as too many.
  [[nodiscard]] static Result<Totals, AccompanimentError> add_counts(std::uint64_t bass_total, std::uint64_t drum_total,
                                                                     std::uint64_t bass_count,
                                                                     std::uint64_t drum_count);
  // A plan without settings and occurrences has no arrangement and passes.
  [[nodiscard]] static Result<void, AccompanimentError> validate_event_mapping(const Accompaniment& plan);
};

namespace section_plan {

// "performance-section:{step}:{repetition + 1}".
std::string section_reference_text(const SectionOccurrence& occurrence);
// "performance-chord:{step}:{repetition + 1}:" in front of the text.
std::optional<std::string> prefix_chord_reference(const SectionOccurrence& occurrence,
                                                  const std::optional<std::string>& text);
// The text without this occurrence's chord prefix; other texts stay whole.
std::optional<std::string> strip_chord_reference(const SectionOccurrence& occurrence,
                                                 const std::optional<std::string>& text);

// The part of the plan that covers one of its occurrences, as a validated
// plan of that section alone starting at tick 0.
[[nodiscard]] Result<Accompaniment, AccompanimentError> extract_part_segments(const Accompaniment& plan,
                                                                              const SectionOccurrence& occurrence);

// The collection of the part segments of a plan, one per section at its
// first occurrence, taken one step at a time: `next_occurrence` is where
// the walk stands and moves past the returned segment's occurrence; none
// once every occurrence has been walked.
struct PartSegmentWalk {
  const Accompaniment* plan = nullptr;
  std::size_t next_occurrence = 0;
  std::set<std::string, std::less<>> seen;
};

[[nodiscard]] std::optional<Result<Accompaniment, AccompanimentError>> next_part_segment(PartSegmentWalk& walk);

// Every part segment in walk order; the first extraction error ends the
// collection as its display text.
[[nodiscard]] Result<std::vector<Accompaniment>, std::string> collect_part_segments(const Accompaniment& plan);

}  // namespace section_plan

}  // namespace qz::arranger
