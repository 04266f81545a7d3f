#pragma once
// The bar grid of catalog composition. A `CatalogClock` is either uniform
// (bars of one length in the song's written meter, with 2/4 and 3/8 bars
// merged into longer catalog bars) or a chart source clock whose entries are
// the beat-group components of each written bar, each carrying the motif
// phase at its start. Every catalog composer (templates, bass positions,
// drum events, fills) lays its pattern material through these queries.
//
// Pure functions on the calling thread; depends on the song model, the
// chart meter policy, the groove feel and the humaniser.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "arranger-core/model/errors.hpp"
#include "arranger-core/style/manifest.hpp"
#include "base/result.hpp"
#include "rhythm-core/feel/groove.hpp"
#include "rhythm-core/feel/humanizer.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

using Tick = std::uint64_t;

// One bar of a uniform clock or one beat-group component of a chart source.
struct CatalogBar {
  bool component = false;
  std::uint64_t phase = 0;  // eighths of a pulse from the first component
  Tick start = 0;
  Tick length = 0;
  Tick pulse = 0;           // the unit on which pattern positions are laid
  std::uint64_t index = 0;  // the written bar number
  Tick swing_unit = 0;
  bool last = false;
  bool closes_bar = true;

  friend bool operator==(const CatalogBar&, const CatalogBar&) = default;
};

struct CatalogClock {
  static constexpr std::uint64_t kMaxBars = 4096;

  std::vector<CatalogBar> bars;  // empty for a uniform clock
  Tick bar_length = 0;
  Tick beat_length = 0;
  std::uint64_t bar_count = 0;

  friend bool operator==(const CatalogClock&, const CatalogClock&) = default;
};

// A pattern position placed on a bar: its tick and its position in eighths
// of a pulse.
struct CatalogPosition {
  Tick tick = 0;
  std::uint64_t position = 0;

  friend bool operator==(CatalogPosition, CatalogPosition) = default;
};

namespace clock {

// Position bytes: high three bits the bar within the cycle, low five bits the
// position within four pulses in eighths of a pulse.
inline constexpr std::uint8_t kPositionMask = 0x1F;
inline constexpr unsigned kCycleBarShift = 5;

[[nodiscard]] Result<CatalogClock, AccompanimentError> catalog_bar_clock(const sequencer::Song& song);

// The entry of that list position for a chart source clock; a uniform bar
// for any other index.
CatalogBar bar_by_index(const CatalogClock& clock, std::uint64_t index);
CatalogBar bar_at(const CatalogClock& clock, Tick tick);

// The style's groove feel applied in the song's written meter; no feel or a
// failing feel leaves the tick.
Tick song_swing_tick(const sequencer::Song& song, const StyleEngine& engine, Tick tick);

// The tick with the style's groove feel applied.
Tick swing_tick(const CatalogClock& clock, const sequencer::Song& song, const StyleEngine& engine, Tick tick);

// The style's groove feel in one song, prepared for many ticks: the ticks
// `song_swing_tick` and `swing_tick` give.
class SongSwing {
 public:
  SongSwing(const sequencer::Song& song, const StyleEngine& engine);
  [[nodiscard]] Tick operator()(Tick tick) const;
  // `swing_tick` on the clock's bar that holds the tick (`bar_at`).
  [[nodiscard]] Tick in_bar(const CatalogBar& bar, Tick tick) const;

 private:
  std::optional<rhythm::Feel> feel_;
  std::optional<rhythm::MeterSwing> meter_swing_;
};

// Cycle by cycle (uniform bars: four-pulse group by group), within one in
// byte order. The bar's pulse must not be 0 and the cycle at least 1.
std::vector<CatalogPosition> catalog_positions(const CatalogBar& bar, std::uint64_t cycle_bars,
                                               std::span<const std::uint8_t> position_bytes);
// Appends to `out` instead of returning a new list.
void append_catalog_positions(const CatalogBar& bar, std::uint64_t cycle_bars,
                              std::span<const std::uint8_t> position_bytes, std::vector<CatalogPosition>& out);

std::uint64_t motif_phase(const CatalogBar& bar, Tick tick);
bool on_pulse_pair(const CatalogBar& bar, Tick tick);

// `chord_at` for many lookups in one song. A chart's chords follow each
// other without overlapping, and then a lookup is a binary search; any other
// list is scanned in its order, so the answer is always `chord_at`'s. Holds a
// view of the song's chords: the song must outlive it, unchanged. Lookups
// mostly move forward through the chart, so the chord found last and the
// one after it are tried before the search; the index is therefore one
// caller's, not shared between threads.
class ChordIndex {
 public:
  explicit ChordIndex(const sequencer::Song& song);
  [[nodiscard]] const sequencer::SongChord* at(Tick tick) const;

 private:
  std::span<const sequencer::SongChord> chords_;
  bool ordered_ = true;
  mutable std::size_t last_ = 0;
};

// The humanised start of an event: kept inside the bar, its chord and its
// section, and not moved at all when anchored.
Tick humanize_start(const CatalogClock& clock, const sequencer::Song& song, const rhythm::Humanizer& humanizer,
                    Tick tick);
Tick humanize_start(const CatalogClock& clock, const sequencer::Song& song, const ChordIndex& chords,
                    const rhythm::Humanizer& humanizer, Tick tick);

// The first song chord whose span holds the tick (end saturating), or null.
const sequencer::SongChord* chord_at(const sequencer::Song& song, Tick tick);
// The first song section with start <= tick < end, or null.
const sequencer::SongSection* section_at(const sequencer::Song& song, Tick tick);

}  // namespace clock

namespace composition {

// The chart source clock: every written bar split into the beat groups of
// its chart meter.
[[nodiscard]] Result<CatalogClock, AccompanimentError> compose_chart_source(const sequencer::Song& song,
                                                                            std::uint32_t chart_meter_revision,
                                                                            std::uint8_t chart_meter_policy,
                                                                            bool double_eighth_pulses);

}  // namespace composition

}  // namespace qz::arranger
