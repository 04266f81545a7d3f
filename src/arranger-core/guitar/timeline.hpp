#pragma once
// The guitar control timeline: the performed song's guitar playback
// instructions resolved into clean, non-overlapping control pieces split at
// every instruction and silence edge, and the assembled score's harmony cut
// along them into controlled spans (each strike opens its own entry,
// continuations and suppressed pieces prolong the sounding one, silences
// carry no harmony). Pure; runs on the preparation worker.

#include <cstdint>
#include <memory>
#include <vector>

#include "arranger-core/model/guitar_error.hpp"
#include "arranger-core/model/guitar_score.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

struct ControlTimelineLimits {
  static constexpr std::size_t kMaxControls = 65536;
  static constexpr std::size_t kMaxSpans = 65536;
};

struct ControlledSpans {
  std::vector<HarmonicEntry> entries;
  std::vector<std::uint64_t> source_entries;  // per entry: the assembled entry it was cut from
  std::vector<ScoreRange> ranges;
  std::vector<std::shared_ptr<const SourceSettings>> sources;
};

namespace timeline {

[[nodiscard]] Result<std::vector<LaneSpan>, GuitarError> resolve_guitar_controls(const sequencer::Song& song,
                                                                                 const GuitarScore& assembled);

[[nodiscard]] Result<ControlledSpans, GuitarError> build_controlled_spans(const GuitarScore& assembled,
                                                                          const std::vector<LaneSpan>& controls);

}  // namespace timeline

}  // namespace qz::arranger
