#include "arranger-core/accompaniment/section_arrangement/part_segments.hpp"

#include <limits>
#include <string_view>

namespace qz::arranger {

namespace {

constexpr std::string_view kTooManyNotes = "section arrangement exceeds the supported total note count";

// Repetitions are counted from 1 in the texts.
std::string repetition(const SectionOccurrence& occurrence) {
  return std::to_string(static_cast<std::uint32_t>(occurrence.repeat_index) + 1);
}

std::string chord_prefix(const SectionOccurrence& occurrence) {
  return "performance-chord:" + occurrence.step_id + ":" + repetition(occurrence) + ":";
}

}  // namespace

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
  if (bass_count > kMax - bass_total || drum_count > kMax - drum_total) {
    return std::unexpected(AccompanimentError::invalid_generation_options(std::string(kTooManyNotes)));
  }
  const Totals totals{bass_total + bass_count, drum_total + drum_count};
  if (auto within = check_total_counts(totals.bass, totals.drums); !within) return std::unexpected(within.error());
  return totals;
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
  if (text->starts_with(prefix)) return text->substr(prefix.size());
  return *text;
}

}  // namespace section_plan

}  // namespace qz::arranger
