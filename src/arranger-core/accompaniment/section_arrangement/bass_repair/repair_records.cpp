/*
 * Builds the record of one source's bass and prices how far a projection has moved from what was
 * written. A described source starts with its projection equal to its written bass, so its cost is
 * 0 until a repair changes or drops notes. The cost pairs the two lists by index, so an entry must
 * keep its position even when its note is omitted.
 */
#include "arranger-core/accompaniment/section_arrangement/bass_repair/repair_records.hpp"

#include <algorithm>
#include <cstdlib>

#include "arranger-core/model/generation_options.hpp"

namespace qz::arranger::repair_records {

namespace {

constexpr std::uint64_t kOmissionCost = 100000;
constexpr std::uint64_t kOmissionCostPerVelocity = 100;
constexpr std::uint64_t kCostPerSemitone = 1000;
// One below the price of a semitone, so shortening a single note, however much, costs less than
// moving it by one semitone.
constexpr std::uint64_t kMaxShorteningCost = 999;

BassKind bass_kind_of(const Accompaniment& source) {
  if (!source.timbre) return BassKind::Finger;
  switch (source.timbre->bass.variant) {
    case 0: return BassKind::Acoustic;
    case 1: return BassKind::Finger;
    case 2: return BassKind::Pick;
    case 3: return BassKind::Synth;
    default: return BassKind::Finger;  // a validated manifest never holds one
  }
}

}  // namespace

SourceBass describe_source(const Accompaniment& source, std::vector<PartEvent> written) {
  SourceBass bass;
  // The copy has to come before the move on the next statement, which empties the parameter.
  bass.projected.assign(written.begin(), written.end());
  bass.written = std::move(written);
  bass.repairable = !source.generation_options.locked(kBassPlayer) && source.style_manifest.has_value() &&
                    source.style_manifest->recipeRevision == kRepairableRecipeRevision &&
                    source.style_manifest->catalogRecipe.has_value();
  bass.per_note_technique = source.sampled_performance_revision.has_value();
  bass.kind = bass_kind_of(source);
  return bass;
}

std::uint64_t projection_cost(const SourceBassMap& map) {
  std::uint64_t cost = 0;
  for (const auto& [key, bass] : map) {
    const std::size_t n = std::min(bass.written.size(), bass.projected.size());
    for (std::size_t i = 0; i < n; ++i) {
      const PartEvent& w = bass.written[i];
      const std::optional<PartEvent>& p = bass.projected[i];
      if (!p) {
        cost += kOmissionCost + kOmissionCostPerVelocity * w.velocity;
        continue;
      }
      // Widening to int lets the difference go negative before abs; 40 down to 28 gives 12, so
      // 12000.
      const int moved = std::abs(int{p->pitch.value_or(0)} - int{w.pitch.value_or(0)});
      cost += kCostPerSemitone * static_cast<std::uint64_t>(moved);
      // Lengths are unsigned, so the subtraction is made only when the projected note is shorter;
      // otherwise it would wrap.
      if (p->length < w.length) cost += std::min(w.length - p->length, kMaxShorteningCost);
    }
  }
  return cost;
}

}  // namespace qz::arranger::repair_records
