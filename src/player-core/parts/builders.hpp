#pragma once
// The part builders: the band plan of the accompaniment engine becomes the
// prepared score of the one role the session plays. `expression::build_parts`
// checks that plan and song share one clock, calls the role's builder,
// applies the per-section expression controls and finishes the score. The
// builders choose a sample variant for every note, by seeded hashes of the
// plan's seeds, so repeated notes do not sound identical and a take always
// sounds the same.
//
// `BandExtras` carries the plan's parts that the accompaniment record does
// not hold yet (the bass technique, the drum choke rule, the performed
// keyboard events and the guitar capture's notes and shapes); the band
// composer fills them once it produces them. Preparing side only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "base/result.hpp"
#include "base/seeded.hpp"
#include "player-core/parts/score.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::player {

// The performed keyboard part: notes, pedal spans and release marks.
struct KeyboardEvents {
  struct Note {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
    std::uint8_t hand = 0;
  };
  struct PedalSpan {
    std::uint64_t down = 0;
    std::uint64_t up = 0;
  };
  std::vector<Note> notes;
  std::vector<PedalSpan> pedals;
  std::vector<std::uint64_t> releases;
};

// The guitar capture: played notes and the chord shapes held over spans.
struct GuitarPlay {
  struct Note {
    std::uint8_t string = 0;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint8_t gesture = 0;  // copied into the event's detail
  };
  struct ShapeEntry {
    std::uint8_t kind = 0;  // kind 2 carries a value
    std::uint8_t value = 0;
  };
  struct Shape {
    std::uint8_t base_fret = 0;
    std::array<ShapeEntry, kGuitarStrings> strings{};
    std::array<std::uint8_t, kGuitarStrings> offsets{};
  };
  struct Placement {
    std::size_t shape = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
  };
  std::vector<Note> notes;
  std::vector<Placement> placements;
  std::vector<Shape> shapes;
};

// When a technique-6 drum hit is a choke.
struct DrumChokeRule {
  std::map<std::string, std::uint8_t> by_section;  // a section plays chokes when its value is 3
  std::uint8_t drum_kind = 0;
  bool drum_kind_flag = false;
};

struct BandExtras {
  std::uint8_t bass_technique = 0;
  DrumChokeRule chokes;
  std::optional<KeyboardEvents> keyboard;
  std::optional<GuitarPlay> guitar;
};

// The fixed tag words of the variant hashes; never change them, or every
// stored take sounds different.
inline constexpr std::uint64_t kBassTakeTag = base::tag("BTAK");
inline constexpr std::uint64_t kDrumTakeTag = base::tag("DTAK");
inline constexpr std::uint64_t kGuitarTakeTag = base::tag("GTKV");
inline constexpr std::uint64_t kGuitarPickTag = base::tag("GPCK");
inline constexpr std::uint64_t kGuitarLiftTag = base::tag("GLFT");

// u in [0, 1) of a variant-hash input word.
double variant_unit(std::uint64_t word) noexcept;

namespace bass_takes {

inline constexpr std::size_t kPositions = 10;

struct Chooser {
  std::array<std::optional<std::uint8_t>, kPositions> last{};
  // The variant for a note at a register position 0..=9 (above 9: 0).
  std::uint8_t choose(std::size_t position, std::uint8_t variants, std::uint64_t tick, std::uint64_t seed) noexcept;
};

}  // namespace bass_takes

namespace drum_takes {

// The sample slot variant c plays for a key at a velocity.
std::uint8_t slot(std::uint8_t key, std::uint8_t velocity, std::uint8_t variant) noexcept;

struct Chooser {
  static constexpr std::size_t kRows = 128 * 6;
  std::array<std::optional<std::uint8_t>, kRows> row_slot{};
  std::array<std::optional<std::uint8_t>, 128> key_slot{};
  std::array<std::optional<std::uint8_t>, 128> key_variant{};
  std::uint8_t choose(std::uint8_t key, std::uint8_t technique, std::uint8_t velocity, std::uint64_t tick,
                      std::uint64_t seed) noexcept;
};

}  // namespace drum_takes

namespace bass {
void build_bass_part(const arranger::Accompaniment& plan, Score& score);
}
namespace drums {
void build_drum_part(const arranger::Accompaniment& plan, const DrumChokeRule& chokes, Score& score);
}
namespace keys {
[[nodiscard]] Result<void, std::string> build_keys_part(const std::optional<KeyboardEvents>& keyboard, Score& score);
}
namespace guitar {
[[nodiscard]] Result<void, std::string> build_guitar_part(const arranger::Accompaniment& plan,
                                                          const std::optional<GuitarPlay>& play, Score& score);
}

// The role's player in the plan's per-player controls and seeds; an unknown
// role is the keys player.
[[nodiscard]] std::size_t player_of(InstrumentRole role) noexcept;

namespace expression {

// The role's finished score from the band plan; `song` none gives no chords.
[[nodiscard]] Result<Score, std::string> build_parts(const sequencer::Song* song, const arranger::Accompaniment& plan,
                                                     std::uint8_t role, bool full_check, const BandExtras& extras);

}  // namespace expression

}  // namespace qz::player
