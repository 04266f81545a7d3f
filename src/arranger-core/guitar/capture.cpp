/*
 * Builds the score of a captured source and checks a stored capture in two ways.
 * GuitarCapture::validate tests the capture against itself in a fixed order, so the first broken
 * rule decides the error. check_captured_performance runs that first, then composes the score
 * again from the sources and demands equality. Occurrences tie the two time scales together: each
 * places a slice of a section's source on the performed timeline. A chart capture that plays
 * nothing takes an extra path, in which its ranges must match the rests of its sources.
 */
#include "arranger-core/guitar/capture.hpp"

#include <algorithm>
#include <bit>

#include "arranger-core/guitar/admission.hpp"
#include "arranger-core/guitar/assembly.hpp"
#include "arranger-core/guitar/builder.hpp"
#include "arranger-core/guitar/controlled.hpp"
#include "arranger-core/guitar/lane.hpp"
#include "sequencer-core/timing/instructions.hpp"

namespace qz::arranger {
namespace {

using Check = Result<void, AccompanimentError>;

std::unexpected<AccompanimentError> options(std::string_view text) {
  return std::unexpected(AccompanimentError::invalid_generation_options(std::string(text)));
}

constexpr std::string_view kMembership = "invalid captured guitar source membership or revision";
constexpr std::string_view kControlPolicy = "captured control entries require part4 and their explicit policy";
constexpr std::string_view kContract =
    "instruction-bearing guitar requires an explicit new captured-source composition contract";
constexpr std::string_view kCatalogSources =
    "controlled guitar composition requires captured catalog sources; a legacy source lock is not reinterpreted";
constexpr std::string_view kIdentity = "invalid captured guitar source identity/configuration";
constexpr std::string_view kClockOptions = "captured guitar source clock/options disagree";

// Compares tempos without tolerance: the smallest rounding difference counts as a mismatch, as do
// +0 and -0, while a NaN matches the same NaN.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

}  // namespace

namespace guitar_capture {

bool wholly_no_chord(const GuitarScore& score) {
  if (!score.sources.empty() || !score.notes.empty() || !score.gestures.empty() || !score.harmonic_entries.empty()) {
    return false;
  }
  // Carries the end of the last rest. With length 3840, rests 0-1920 and 1920-3840 pass; a second
  // rest starting at 1921 fails, and so do the same two rests in reverse order.
  Tick at = 0;
  for (const ScoreRange& r : score.ranges) {
    if (r.kind != ScoreRange::kNoChord || r.start != at) return false;
    at = r.end;
  }
  return at == score.length;
}

// An entry with a source index out of range is passed over, not read. A score without entries
// gives false, so a wholly N.C. source does not by itself mark a capture as chart-driven.
bool plays_chart_pulse(const GuitarScore& score) {
  return std::any_of(score.harmonic_entries.begin(), score.harmonic_entries.end(), [&](const HarmonicEntry& e) {
    return e.source < score.sources.size() && score.sources[e.source]->pulse_policy != SourceSettings::kNativePulse;
  });
}

Result<GuitarScore, GuitarError> build_capture_score(const sequencer::Song& song, const StyleManifest& manifest,
                                                     const GuitarConfig& config, std::int32_t chart_meter_revision,
                                                     std::uint8_t pulse_policy) {
  // A Comping silence does not need a lane, because the builder turns it into a range. Any other
  // Comping instruction does.
  const bool controlled = std::any_of(song.playback_instructions.begin(), song.playback_instructions.end(),
                                      [](const sequencer::PlaybackInstruction& i) {
                                        return i.part == sequencer::InstructionPart::Comping &&
                                               i.kind != sequencer::instruction_kind::kSilence;
                                      });
  if (controlled) {
    auto lane = lane::build_controlled_harmony_lane(song);
    if (!lane) return std::unexpected(lane.error());
    // The lane's own song is built, not the caller's, since the lane's anchors and identities
    // refer to it. The lane is local and only has to last for this call.
    return builder::build_catalog_score(lane->song, manifest, config, 0, &*lane, chart_meter_revision, pulse_policy);
  }
  return builder::build_catalog_score(song, manifest, config, 0, nullptr, chart_meter_revision, pulse_policy);
}

Result<void, AccompanimentError> check_captured_performance(const GuitarCapture& capture, const sequencer::Song& song) {
  // Must come first: the composition below relies on the revision, fallback and source mapping
  // having been accepted.
  if (auto ok = GuitarCapture::validate(capture); !ok) return ok;
  // Validation ties the fallback to revision 4, so what remains for plain assembly is revision 1,
  // and revision 3 without lane spans.
  const bool controlled =
      capture.fallback || capture.revision == 2 || (capture.revision == 3 && !capture.score.lane_spans.empty());
  // Taken from the stored score, so the controlled composition is repeated under the same loop
  // choice it was admitted with.
  const bool looped = capture.score.admission.loops != 0;
  auto composed = controlled ? assembly::compose_controlled_guitar(song, capture.sources, capture.occurrences, looped,
                                                                   capture.fallback)
                             : assembly::assemble_guitar_score(song, capture.sources, capture.occurrences, true);
  if (!composed) return options(message(composed.error()));
  // The whole score is compared, so a difference in any compared field rejects the capture, even
  // when the notes agree.
  if (!(*composed == capture.score)) return options("captured guitar performance differs from its canonical sources");
  return {};
}

}  // namespace guitar_capture

namespace validation {

Result<void, AccompanimentError> check_chart_guitar_silence(const GuitarCapture& capture) {
  constexpr std::string_view kDiffers = "chart guitar silence differs from its exact canonical rest mapping";
  const auto& ranges = capture.score.ranges;
  // One cursor runs through the capture's ranges across all occurrences. Each expected rest must
  // be the next range, so a missing, extra or reordered one is caught.
  std::size_t r = 0;
  for (const sequencer::SectionOccurrence& o : capture.occurrences) {
    const auto found = capture.sources.find(o.section_id);
    if (found == capture.sources.end()) return options(kDiffers);
    const CapturedSource& source = found->second;
    if (!source.score) {
      // A section without a score must appear as one disabled range spanning its whole occurrence;
      // it has no rests to map.
      if (r >= ranges.size() ||
          ranges[r] != ScoreRange{o.performance_start, o.performance_end, ScoreRange::kDisabledSource}) {
        return options(kDiffers);
      }
      ++r;
      continue;
    }
    // Keeps the offsets below from falling before the start of the source.
    if (o.source_start < source.source_start || o.source_end < source.source_start) return options(kDiffers);
    const Tick s0 = o.source_start - source.source_start;
    const Tick s1 = o.source_end - source.source_start;
    const auto& rests = source.score->ranges;
    // Finds the first rest that ends after the slice begins; one ending exactly at s0 adds
    // nothing. The search needs rests ordered by their ends, which the gap-free check on wholly
    // N.C. sources provides when validate calls this.
    auto q = std::upper_bound(rests.begin(), rests.end(), s0, [](Tick t, const ScoreRange& x) { return t < x.end; });
    for (; q != rests.end() && q->start < s1; ++q) {
      // Clips the rest to the slice and moves it to performed time. For a rest 0-3840, a slice
      // 1920-3840 and a performance start of 7680, the start stays at 7680 and the end is 7680 +
      // 3840 - 1920 = 9600.
      const ScoreRange expected{o.performance_start + (q->start > s0 ? q->start - s0 : 0),
                                o.performance_start + std::min(s1, q->end) - s0, ScoreRange::kNoChord};
      if (r >= ranges.size() || ranges[r] != expected) return options(kDiffers);
      ++r;
    }
  }
  if (r != ranges.size()) return options("chart guitar silence contains an uncaptured rest");
  return {};
}

}  // namespace validation

// Later steps lean on earlier ones, so their order matters beyond the choice of error: the silence
// decided in step 4 is only confirmed in step 10. The clocks are optional, and either of their
// maps may be missing.
Result<void, AccompanimentError> GuitarCapture::validate(const GuitarCapture& capture,
                                                         const GuitarCaptureClocks* clocks) {
  const GuitarScore& score = capture.score;
  // 1. Membership and revision.
  if (capture.revision < 1 || capture.revision > kMaxRevision || capture.sources.empty() ||
      capture.occurrences.empty() || capture.occurrences.size() > kMaxOccurrences) {
    return options(kMembership);
  }
  // 2. The fallback policy.
  if (capture.fallback != (capture.revision == 4) || (capture.revision == 4 && score.lane_spans.empty())) {
    return options(kControlPolicy);
  }
  // 3. The expected composition (the score schema) and the chart flag.
  const bool chart_sources = std::any_of(capture.sources.begin(), capture.sources.end(), [](const auto& entry) {
    return entry.second.score && guitar_capture::plays_chart_pulse(*entry.second.score);
  });
  std::uint32_t expected = score.schema_revision;
  bool chart = false;
  // Revisions 1 to 3 fix the schema outright. Otherwise it depends on whether the performed score
  // or any of its sources plays the chart pulse; the sources are consulted too because a performed
  // score without entries cannot show it.
  switch (capture.revision) {
    case 1: expected = GuitarScore::kPlainSchema; break;
    case 2: expected = GuitarScore::kInstructionSchema; break;
    case 3:
      expected = GuitarScore::kChartPulseSchema;
      chart = true;
      break;
    default:
      chart = guitar_capture::plays_chart_pulse(score) || chart_sources;
      expected = chart ? GuitarScore::kChartPulseSchema : GuitarScore::kInstructionSchema;
      break;
  }
  // 4. The schema, or a chart guitar silence in its place.
  bool silence = false;
  // A schema mismatch is tolerated in one case only, a chart capture that is silent throughout;
  // everything else ends here.
  if (score.schema_revision != expected) {
    // This is also true for an empty list, which is why the instruction shape below asks
    // separately for spans to exist.
    const bool spans_silent = std::all_of(score.lane_spans.begin(), score.lane_spans.end(), [](const LaneSpan& s) {
      return s.kind == sequencer::instruction_kind::kSilence;
    });
    const bool shape =
        (score.schema_revision == GuitarScore::kPlainSchema && score.lane_spans.empty()) ||
        (score.schema_revision == GuitarScore::kInstructionSchema && !score.lane_spans.empty() && spans_silent);
    // A disabled source, which has no score, counts as resting.
    const bool all_rests = std::all_of(capture.sources.begin(), capture.sources.end(), [](const auto& entry) {
      return !entry.second.score || guitar_capture::wholly_no_chord(*entry.second.score);
    });
    // The capture's own score plays nothing; its ranges are the mapped rests
    // and disabled sources, checked against the sources below.
    const bool plays_nothing =
        score.sources.empty() && score.notes.empty() && score.gestures.empty() && score.harmonic_entries.empty();
    silence = chart && shape && plays_nothing && all_rests;
    if (!silence) return options(kContract);
  }
  // 5. Source scores: their own schema and no control entries.
  for (const auto& [id, source] : capture.sources) {
    if (!source.score) continue;
    const GuitarScore& s = *source.score;
    // A wholly N.C. source has no entries to put on the chart pulse, so it may keep the plain
    // schema inside a chart capture.
    const bool plain_lock =
        chart && s.schema_revision == GuitarScore::kPlainSchema && guitar_capture::wholly_no_chord(s);
    const std::uint32_t wanted = chart ? GuitarScore::kChartPulseSchema : GuitarScore::kPlainSchema;
    // Control spans may appear in the performed score but not in a source, whatever the revision.
    if ((s.schema_revision != wanted && !plain_lock) || !s.lane_spans.empty()) return options(kContract);
  }
  // 6. Each source, in section id order.
  std::uint64_t notes = 0;
  for (const auto& [id, source] : capture.sources) {
    // Score and configuration must be both present or both absent. The code below dereferences the
    // configuration after testing only the score, so it depends on this.
    if (source.score.has_value() != source.config.has_value() || id.empty() ||
        source.source_start >= source.source_end) {
      return options(kIdentity);
    }
    if (!source.score) continue;
    const GuitarScore& s = *source.score;
    const GuitarConfig& config = *source.config;
    if (auto ok = GuitarConfig::check_revision(config); !ok) return std::unexpected(ok.error());
    // Revision 3 is covered through the chart flag, so of revisions 1 to 4 only revision 1 may use
    // a configuration of another revision.
    const bool catalog_needed = capture.revision == 2 || capture.revision == 4 || chart;
    if (catalog_needed && config.revision != GuitarConfig::kCatalogRevision) return options(kCatalogSources);
    // Null is a normal result here and selects the admission check that takes no meter map.
    const rhythm::MeterMap* clock = source_clock(clocks != nullptr ? clocks->sources : nullptr, id);
    if (auto ok = AccompanimentError::from_guitar_error(clock != nullptr ? admission::check_stored_admission(s, *clock)
                                                                         : admission::check_stored_admission(s));
        !ok) {
      return ok;
    }
    // Source ticks count from the section's start, so a section from 3840 to 7680 needs a score of
    // length 3840. The tempo must match the performed score bit for bit.
    bool agrees = s.length == source.source_end - source.source_start && same_bits(s.tempo, score.tempo) &&
                  s.ticks_per_quarter == score.ticks_per_quarter && s.policy_revision == config.revision;
    for (const HarmonicEntry& e : s.harmonic_entries) {
      // The order of the tests matters: the index is checked before it is used, and once a
      // mismatch is found no further entry is read.
      agrees = agrees && e.source < s.sources.size() && same_guitar_config(s.sources[e.source]->config, config);
    }
    if (!agrees) return options(kClockOptions);
    // The budget covers all sources together and is tested after each, so an oversized capture
    // stops early. Reaching the limit exactly is allowed.
    notes += s.notes.size();
    if (notes > kMaxSourceNotes) return options("captured guitar sources exceed the note budget");
  }
  // 7. The capture's own stored admission.
  const rhythm::MeterMap* performed = clocks != nullptr ? clocks->performed : nullptr;
  if (auto ok = AccompanimentError::from_guitar_error(performed != nullptr
                                                          ? admission::check_stored_admission(score, *performed)
                                                          : admission::check_stored_admission(score));
      !ok) {
    return ok;
  }
  // 8-9. The occurrences map the sources contiguously onto the whole score.
  Tick p = 0;
  for (const sequencer::SectionOccurrence& o : capture.occurrences) {
    const auto found = capture.sources.find(o.section_id);
    if (found == capture.sources.end()) return options("uncaptured guitar segment source");
    const CapturedSource& source = found->second;
    // An occurrence may play only part of its section, and a section may return in several
    // occurrences, but both lengths must be equal: time is shifted, not stretched.
    const bool maps = o.source_start >= source.source_start && o.source_end > o.source_start &&
                      o.source_end <= source.source_end && o.performance_start == p &&
                      o.performance_end > o.performance_start &&
                      o.performance_end - o.performance_start == o.source_end - o.source_start;
    if (!maps) return options("invalid captured guitar source/output mapping");
    p = o.performance_end;
  }
  // The loop rules out gaps and overlaps; this catches a mapping that stops short of the score's
  // end or runs past it.
  if (p != score.length) return options("captured guitar mapping length mismatch");
  // 10. A chart guitar silence maps exactly onto the rests of its sources.
  if (silence) return validation::check_chart_guitar_silence(capture);
  return {};
}

}  // namespace qz::arranger
