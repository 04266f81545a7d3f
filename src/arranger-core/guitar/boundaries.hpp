#pragma once
// Source boundary admission: where an occurrence plays its source to the
// end, the hands must make the change to the next occurrence's first
// attack. A source score that ends too late drops its final gestures one by
// one (each recorded as an omission) and clips its last fretted notes until
// every such boundary can be played, and is then admitted again. Catalog and
// ordinary-planner sources are adjusted alike: each is planned as a loop of
// its own section, so its last chord only leaves time to return to its own
// first chord. Sources in the retained set (locked by the band) are never
// changed. Pure apart from the source map it adjusts.

#include <set>
#include <span>
#include <string>

#include "arranger-core/guitar/assembly.hpp"
#include "arranger-core/model/guitar_error.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/performance.hpp"

namespace qz::arranger::boundaries {

// On success `sources` holds the adjusted copy; on failure it is unchanged.
// `clocks`, when given, holds the meter maps of sources captured by this
// composition.
[[nodiscard]] Result<void, GuitarError> admit_source_boundaries(
    CapturedSources& sources, std::span<const sequencer::SectionOccurrence> occurrences, Tick performed_length,
    bool looped, const std::set<std::string>& retained, const SourceClocks* clocks = nullptr);

}  // namespace qz::arranger::boundaries
