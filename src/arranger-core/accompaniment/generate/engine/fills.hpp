#pragma once
// Drum fills. A fill is a run of up to four notes that ends exactly at a
// fill point: every section end, and bar lines inside a section chosen by a
// seeded draw against the fill level and the style's fill probability. The
// planner picks a four-slot figure (from the catalog tables for catalog
// styles, from the drum pattern otherwise), sizes it from the fill density
// and level, spreads it over the last unit before the point, and clears the
// ordinary hits it would collide with.
//
// Flows in: the song, the style, the generation options and the drum event
// list. Flows out: the list with the fill notes appended (the caller sorts).
// Pure, on the composing thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "arranger-core/accompaniment/generate/engine/clock.hpp"
#include "arranger-core/model/generation_options.hpp"
#include "arranger-core/model/part_event.hpp"
#include "arranger-core/style/catalog.hpp"
#include "arranger-core/style/manifest.hpp"
#include "base/seeded.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

struct FillSlot {
  float level = 0.0f;
  std::uint8_t piece = 0;
  std::uint8_t accent = 0;
  std::uint8_t ghost = 0;
  std::uint8_t reserved = 0;

  friend bool operator==(const FillSlot&, const FillSlot&) = default;
};

// In playing order; a fill of n notes plays the last n slots.
using FillFigure = std::array<FillSlot, 4>;

struct FillPoint {
  std::size_t section = 0;  // index into the song's sections
  Tick tick = 0;            // the fill ends here
  Tick unit = 0;            // at least 1
};

namespace fill_tags {

// "FILL" shifted into the upper bits: the fill-point draw.
inline constexpr std::uint64_t kFillPoint = base::tag_shifted(base::tag("FILL"));
inline constexpr std::uint64_t kCatalogFill = base::tag_shifted(base::tag("CFIG"));
inline constexpr std::uint64_t kPatternVariant = base::tag_shifted(base::tag("PFIG"));
inline constexpr std::array<std::uint64_t, 4> kPhrasePiece{
    base::tag_shifted(base::tag("FPC1")), base::tag_shifted(base::tag("FPC2")), base::tag_shifted(base::tag("FPC3")),
    base::tag_shifted(base::tag("FPC4"))};

}  // namespace fill_tags

namespace catalog_fills {

FillFigure catalog_fill(Subgenre recipe, std::uint64_t base_seed, Tick point);

}  // namespace catalog_fills

namespace policy {

// `clock` is the chart source clock when the caller composes on one.
void plan_fills(const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options,
                std::vector<PartEvent>& events, FillPoint point, const CatalogClock* clock);

}  // namespace policy

// The fill points of every section, each handed to the planner in tick
// order: candidates every four bars inside a section, kept by the seeded
// draw, and always the section end.
void fill_points(const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options,
                 std::vector<PartEvent>& events);
// The same for the points song_fill_points() gave.
void fill_points(const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options,
                 std::span<const FillPoint> points, std::vector<PartEvent>& events);

// The most notes a fill point adds: a figure's.
inline constexpr std::size_t kMostFillNotes = std::tuple_size_v<FillFigure>;

// The points themselves, without planning.
std::vector<FillPoint> song_fill_points(const sequencer::Song& song, const StyleEngine& engine,
                                        const GenerationOptions& options);

}  // namespace qz::arranger
