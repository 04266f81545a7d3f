#pragma once
// Take arrangement, on the preparation worker: the take's style, chart and
// few performance controls (density, effort, hand, take number) become the
// band composer's generation options, the band is composed, and the score of
// the session's role is built from it. Deterministic: equal settings and take
// number give equal scores; another take number only moves the seed offset
// of the role's part.
//
// The band composer is reached through `BandComposer`, a call with the band
// composer's own signature; `band_composer()` is the one place that names
// the composer the program uses.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "arranger-core/model/checked_song.hpp"
#include "arranger-core/style/manifest.hpp"
#include "base/result.hpp"
#include "player-core/parts/builders.hpp"
#include "player-core/parts/score.hpp"
#include "player-core/session/document/document.hpp"
#include "sequencer-core/model/performance.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::player {

// What the band composer returns: the validated plan, and the parts of it
// the accompaniment record does not carry yet.
struct ComposedBand {
  arranger::Accompaniment plan;
  BandExtras extras;
};

// `performance` is compiled from `song` as checked, so the composer need not
// check either song again.
using BandComposer = std::function<Result<ComposedBand, std::string>(
    const sequencer::Song& song, const sequencer::PerformanceSequence& sequence,
    const arranger::CheckedPerformance& performance, const arranger::StyleManifest& style,
    const arranger::GenerationOptions& options, const std::optional<arranger::Accompaniment>& previous)>;

namespace worker {

// The program's band composer.
const BandComposer& band_composer();

struct ComposedTake {
  sequencer::Song song;  // the chart's song, at the chart's own tempo
  ComposedBand band;
};

[[nodiscard]] Result<arranger::GenerationOptions, std::string> generation_options(InstrumentRole role,
                                                                                  const Settings& settings,
                                                                                  const arranger::StyleManifest& style);

[[nodiscard]] Result<ComposedTake, std::string> compose_accompaniment(const ChartRequest& request,
                                                                      const Settings& settings,
                                                                      const BandComposer& composer);

[[nodiscard]] Result<Score, std::string> arrange_take(const Settings& settings, const ChartRequest& request,
                                                      std::uint32_t take,
                                                      const BandComposer& composer = band_composer());

}  // namespace worker
}  // namespace qz::player
