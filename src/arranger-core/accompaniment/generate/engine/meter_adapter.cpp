#include "arranger-core/accompaniment/generate/engine/meter_adapter.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "arranger-core/accompaniment/generate/engine/alt_time.hpp"
#include "arranger-core/accompaniment/generate/engine/compatibility.hpp"
#include "arranger-core/accompaniment/generate/engine/touch.hpp"
#include "arranger-core/playability/bass_codes.hpp"

namespace qz::arranger::meter_adapter {
namespace {

constexpr std::uint32_t kCatalogRecipeRevision = 4;

bool catalog_style(const StyleManifest& manifest) {
  return manifest.recipeRevision == kCatalogRecipeRevision && manifest.catalogRecipe.has_value();
}

// The first written event the reference changes in anything but length;
// the smaller count when the counts differ.
std::optional<std::uint64_t> reference_mismatch(const std::vector<PartEvent>& written,
                                                const std::vector<PartEvent>& reference) {
  if (written.size() != reference.size()) return std::min(written.size(), reference.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    const PartEvent& w = written[i];
    const PartEvent& r = reference[i];
    const bool same = w.start == r.start && w.pitch == r.pitch && w.accent == r.accent && w.role == r.role &&
                      w.articulation == r.articulation && w.section_kind == r.section_kind &&
                      w.velocity == r.velocity && w.chord_id == r.chord_id && w.section_id == r.section_id;
    if (!same) return i;
  }
  return std::nullopt;
}

}  // namespace

float ceiling_tempo(const sequencer::Song& song, const StyleManifest& manifest, std::uint8_t alt_time_mode) {
  const float by_factor = kMaxCeilingTempo / alt_time::tempo_factor(alt_time_mode);
  const float inner = std::isnan(manifest.maximumBpm) ? by_factor : std::min(manifest.maximumBpm, by_factor);
  return std::max(song.tempo_bpm, inner);
}

Result<void, AccompanimentError> generate_phase_aware(const sequencer::Song& song, Accompaniment& plan,
                                                      const StyleManifest& manifest) {
  if (!catalog_style(manifest) || plan.generation_options.locked(kBassPlayer)) {
    return touch::apply_touch(song, plan, std::nullopt);
  }
  if (!plan.timbre) {
    return std::unexpected(
        AccompanimentError::invalid_generation_options("new catalog bass requires its captured instrument"));
  }
  const float ceiling = ceiling_tempo(song, manifest, plan.generation_options.scaled_source);
  const bool synth = plan.timbre->bass.variant == static_cast<std::uint8_t>(BassKind::Synth);
  if (!synth && std::bit_cast<std::uint32_t>(ceiling) != std::bit_cast<std::uint32_t>(song.tempo_bpm)) {
    // The bass the style writes at the ceiling must be the written one in
    // everything but length, or the line would change with the tempo.
    sequencer::Song fastest = song;
    fastest.tempo_bpm = ceiling;
    GenerationOptions options = plan.generation_options;
    options.track_locks = {};
    auto reference = compatibility::generate(fastest, compose::bind_generation_style(manifest.id, manifest), options,
                                             std::nullopt, 0, 1.0f);
    if (!reference) return std::unexpected(reference.error());
    if (auto index = reference_mismatch(plan.bass_events, reference->bass_events)) {
      const BassReachabilityError refusal{BassReachabilityError::ReferenceChangesScore{*index}};
      return std::unexpected(AccompanimentError::invalid_generation_options(
          "style " + manifest.id + " bass admission failed: " + message(refusal)));
    }
  }
  if (auto touched = touch::apply_touch(song, plan, std::nullopt); !touched) return std::unexpected(touched.error());
  return Accompaniment::validate(plan);
}

}  // namespace qz::arranger::meter_adapter
