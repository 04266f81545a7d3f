#pragma once
// The band's guitar capture: section by section, the guitar score the band
// plays. An unlocked section composes a fresh score from its chart source
// and its guitar configuration; a locked one reuses the previous plan's
// score when nothing that shaped it has changed. All scores share one note
// budget, and the boundaries between sources are admitted for the hands.
// The guitar finish then composes the performed part from these sources
// and attaches the plan's guitar capture. Runs on the preparation worker.

#include <map>
#include <optional>
#include <set>
#include <string>

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "arranger-core/guitar/assembly.hpp"
#include "arranger-core/model/checked_song.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/performance.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

struct BandGuitarLimits {
  static constexpr std::uint64_t kMaxNotes = 65536;  // over every captured source together
  // The chart-meter revision every catalog source is planned under.
  static constexpr std::int32_t kChartMeterRevision = 1;
};

namespace guitar_capture {

// The ids of `ids` whose effective settings lock the guitar.
std::set<std::string> guitar_locked_sections(const std::map<std::string, CapturedSource>& ids,
                                             const SectionSettings& band,
                                             const std::map<std::string, SectionSettings>& sections);

// One captured source per performed section id (an absent score: no
// guitar there), or the text of the first failure.
[[nodiscard]] Result<CapturedSources, std::string> capture_band_guitar(
    const sequencer::Song& song, const sequencer::CompiledPerformance& performance, const SectionSettings& band,
    const std::map<std::string, SectionSettings>& sections, bool comping_controls, const Accompaniment* previous);
// The same with the band finish's song, checked at its first use; `clocks`,
// when given, receives the meter maps of the sources it composes.
[[nodiscard]] Result<CapturedSources, std::string> capture_band_guitar(
    SongCheckOnce& song, const sequencer::CompiledPerformance& performance, const SectionSettings& band,
    const std::map<std::string, SectionSettings>& sections, bool comping_controls, const Accompaniment* previous,
    SourceClocks* clocks = nullptr);

}  // namespace guitar_capture

struct GuitarFinishInput {
  const sequencer::CompiledPerformance& performance;
  const SectionSettings& band;
  const std::map<std::string, SectionSettings>& sections;
  bool controlled = false;
  CapturedSources sources;
  const Accompaniment* previous = nullptr;
  Accompaniment plan;
  // The meter maps of the sources composed for this finish, if any.
  const SourceClocks* clocks = nullptr;
  // The performed song's check, kept from its first use, if any.
  SongCheckOnce* performed_check = nullptr;
  // When given, receives the maps the finished capture was checked on, for
  // later validations of the plan that carries it.
  GuitarCaptureClocks* capture_clocks = nullptr;
};

namespace guitar_finish {

// The plan with its guitar capture attached, seeds captured and validated,
// or the display text of the first failure.
[[nodiscard]] Result<Accompaniment, std::string> finish_guitar(GuitarFinishInput input);

}  // namespace guitar_finish

}  // namespace qz::arranger
