#pragma once
// Guitar score assembly: the performed guitar part cut from its canonical
// source scores. The performed song's section occurrences are walked in
// order; each cuts exactly the slice it performs from its source's score,
// moves it onto the performed timeline and appends it. Nothing is invented:
// every copied entry, note, rest and omission must find its owner in the
// performed chart, a cut may not split a held note or a sweep, and a slice
// only lands where the bars fall the same way. Pure; runs on the
// preparation worker.

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "arranger-core/model/captures.hpp"
#include "arranger-core/model/checked_song.hpp"
#include "arranger-core/model/guitar_error.hpp"
#include "arranger-core/model/guitar_score.hpp"
#include "base/result.hpp"
#include "rhythm-core/timing/entry/clock.hpp"
#include "sequencer-core/model/performance.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

using CapturedSources = std::map<std::string, CapturedSource>;

// The clock of source `id`, or null.
const rhythm::MeterMap* source_clock(const SourceClocks* clocks, const std::string& id);

struct AssemblyLimits {
  static constexpr std::size_t kMaxSources = 256;
  static constexpr std::size_t kMaxOccurrences = 4096;
  static constexpr std::size_t kMaxIdBytes = 1024;
  static constexpr std::uint64_t kValidationBudget = 4'000'000;
  static constexpr std::uint64_t kScanBudget = 4'000'000;
  static constexpr std::size_t kMaxItems = 65536;
  static constexpr std::size_t kMaxSettings = 256;
};

namespace section_occurrence {

// True when the occurrence is a well-formed slice of its source that
// continues the performed timeline at `previous_end`.
bool maps_onto(const sequencer::SectionOccurrence& occurrence, const CapturedSource& source, Tick previous_end,
               Tick song_length);

}  // namespace section_occurrence

namespace assembly {

// The largest policy revision of the enabled source scores; without one, 1
// when admitting and 2 otherwise.
std::uint32_t planning_policy(const CapturedSources& sources, bool admit);

// `clocks`, when given, holds the meter maps of sources captured by this
// composition; the others' scores map their own bars. `checked`, when
// given, is the check of `song` itself, made already.
[[nodiscard]] Result<GuitarScore, GuitarError> assemble_guitar_score(
    const sequencer::Song& song, const CapturedSources& sources,
    std::span<const sequencer::SectionOccurrence> occurrences, bool admit, const SourceClocks* clocks = nullptr,
    const MeteredSong* checked = nullptr);

}  // namespace assembly

}  // namespace qz::arranger
