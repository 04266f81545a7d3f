#pragma once
// Catalog drums: the sub-genre's template laid over every bar of the clock,
// seeded embellishment hits, the drum events made from the finished score,
// and the clean-up every generated drum part goes through.
//
// Flows in: the song, the style manifest (its catalog recipe and engine
// record), the generation options and a catalog clock. Flows out: drum
// `PartEvent`s (role = drum piece, velocity 1..=127), or an
// `AccompanimentError` when the score passes its size limit.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "arranger-core/accompaniment/generate/engine/catalog_composition/templates.hpp"
#include "arranger-core/accompaniment/generate/engine/clock.hpp"
#include "arranger-core/model/errors.hpp"
#include "arranger-core/model/generation_options.hpp"
#include "arranger-core/model/part_event.hpp"
#include "arranger-core/style/manifest.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

// (start tick, drum piece) to hit flags, in ascending (tick, piece) order.
// A sorted flat list: bars are laid in order, so nearly every new hit lands
// at or near the end, and reading the score walks one array.
class CatalogScore {
 public:
  using Key = std::pair<Tick, std::uint8_t>;
  using Entry = std::pair<Key, std::uint32_t>;
  using iterator = std::vector<Entry>::iterator;
  using const_iterator = std::vector<Entry>::const_iterator;

  CatalogScore() = default;
  // An empty score in the given storage, which release() hands back.
  explicit CatalogScore(std::vector<Entry> storage) : entries_(std::move(storage)) { entries_.clear(); }
  [[nodiscard]] std::vector<Entry> release() { return std::move(entries_); }

  // The flags of the key, inserted as 0 when absent.
  std::uint32_t& operator[](Key key) {
    if (entries_.empty() || before(entries_.back(), key)) return entries_.emplace_back(key, 0u).second;
    const iterator at = lower_bound(key);
    if (at != entries_.end() && at->first == key) return at->second;
    return entries_.emplace(at, key, 0u)->second;
  }
  // Inserts unless the key is present; true when inserted.
  bool try_emplace(Key key, std::uint32_t flags) {
    const iterator at = lower_bound(key);
    if (at != entries_.end() && at->first == key) return false;
    entries_.emplace(at, key, flags);
    return true;
  }
  [[nodiscard]] bool contains(Key key) const {
    const const_iterator at = lower_bound(key);
    return at != entries_.end() && at->first == key;
  }
  iterator lower_bound(Key key) { return entries_.begin() + (lower_bound_at(key) - entries_.cbegin()); }
  const_iterator lower_bound(Key key) const { return lower_bound_at(key); }
  iterator erase(iterator at) { return entries_.erase(at); }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  void reserve(std::size_t n) { entries_.reserve(n); }

 private:
  static bool before(const Entry& e, const Key& k) {
    return e.first.first != k.first ? e.first.first < k.first : e.first.second < k.second;
  }
  // The first entry not before the key, searched from the end in doubling
  // steps: the bar being laid is the last one.
  const_iterator lower_bound_at(const Key& key) const {
    const const_iterator first = entries_.cbegin();
    const_iterator high = entries_.cend();
    std::size_t step = 8;
    while (high != first) {
      const const_iterator low =
          high - static_cast<std::ptrdiff_t>(std::min(step, static_cast<std::size_t>(high - first)));
      if (before(*low, key)) return std::lower_bound(low + 1, high, key, before);
      high = low;
      step *= 2;
    }
    return first;
  }

  std::vector<Entry> entries_;
};

namespace hit_flags {

inline constexpr std::uint32_t kAccent = 1u << 0;
inline constexpr std::uint32_t kSoft = 1u << 8;  // hits the composer adds itself

constexpr std::uint32_t make(std::uint8_t articulation, std::uint8_t piece, bool accent, bool soft = false) {
  return (std::uint32_t{piece} << 24) | (std::uint32_t{articulation} << 16) | (soft ? kSoft : 0u) |
         (accent ? kAccent : 0u);
}
constexpr std::uint8_t articulation(std::uint32_t flags) { return static_cast<std::uint8_t>(flags >> 16); }
constexpr std::uint8_t piece(std::uint32_t flags) { return static_cast<std::uint8_t>(flags >> 24); }

}  // namespace hit_flags

namespace catalog_composition {

inline constexpr std::size_t kMaxScoreHits = 262144;

// Adds the kick, snare, cymbal, ghost-snare and extra hits of one bar.
void place_template_bar(CatalogScore& score, const CatalogTemplate& recipe_template, std::uint8_t subgenre,
                        const CatalogBar& bar, const sequencer::Song& song, const GenerationOptions& options);

// One drum event per score entry, in score order, with room for `room`
// more (the fills a caller adds after).
std::vector<PartEvent> compose_with_family_rates(const sequencer::Song& song, const StyleManifest& style,
                                                 const CatalogClock& clock, std::uint8_t subgenre,
                                                 const CatalogTemplate& recipe_template,
                                                 const GenerationOptions& options, const CatalogScore& score,
                                                 std::size_t room = 0);

// The drum events of the whole song on the given clock, normalised, with
// room for `room` more. The style must carry a catalog recipe.
[[nodiscard]] Result<std::vector<PartEvent>, AccompanimentError> compose_catalog_score(const sequencer::Song& song,
                                                                                       const StyleManifest& style,
                                                                                       const GenerationOptions& options,
                                                                                       const CatalogClock& clock,
                                                                                       std::size_t room = 0);

// compose_catalog_score on the song's catalog bar clock.
[[nodiscard]] Result<std::vector<PartEvent>, AccompanimentError> compose_catalog_drum_part(
    const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options);

// Applies the template's kit rules to fill notes, then normalises.
void finish_catalog_drums(std::uint8_t subgenre, std::vector<PartEvent>& events);

}  // namespace catalog_composition

namespace drum_events {

// Drops closed hi-hats hidden by open ones, sorts, and keeps at most one hit
// per piece and two hand hits per instant.
void normalize(std::vector<PartEvent>& events);

}  // namespace drum_events

}  // namespace qz::arranger
