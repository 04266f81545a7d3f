/*
 * Chooses the rhythm figure for a bar or fill and works out which strings a stroke touches. A
 * style maps to one of sixteen figure families, and a draw seeded by the configuration picks the
 * variant within it, so bars of one phrase stay related. Table rows of steps and codes become
 * strum cells, and the authored role functions turn a stroke code into concrete strings of a
 * chord's fingering. The test for whether a gesture fits a figure relies on those same role
 * functions. Nothing here keeps state between calls, so equal input gives equal figures.
 */
#include "arranger-core/guitar/phrasing.hpp"

#include <algorithm>
#include <array>

#include "base/check.hpp"
#include "base/seeded.hpp"

namespace qz::arranger {
namespace {

// Fixed seed tag of the figure choice.
constexpr std::uint64_t kFigureChoiceTag = base::tag_rotated(base::tag("FIGC"));

// Families by column: bar variant 1, bar variant 2, fill variant 1, fill
// variant 2.
constexpr StepPair kPicked0Bar1[] = {{0, 0}, {2, 2}, {4, 4}, {6, 3}, {8, 6}, {10, 3}, {12, 5}, {14, 4}};
// Each pair is a step followed by a code. Bar rows use steps 0 to 15 and fill rows only 0 to 7,
// rising strictly within a row. Picked codes run from 0 to 6 and strummed codes from 0 to 4, and
// the two sets mean different things: a picked code goes into the cell's string field, a strummed
// one into its stroke field.
constexpr StepPair kStrummed0Bar1[] = {{0, 0}, {4, 0}, {6, 1}, {10, 1}, {12, 0}, {14, 1}};
constexpr StepPair kPicked0Bar2[] = {{0, 0}, {3, 3}, {6, 5}, {8, 6}, {10, 4}, {12, 2}, {14, 3}};
constexpr StepPair kStrummed0Bar2[] = {{0, 0}, {2, 1}, {6, 1}, {8, 0}, {12, 0}, {14, 1}};
constexpr StepPair kPicked0Fill1[] = {{0, 6}, {2, 5}, {4, 3}, {6, 2}};
constexpr StepPair kStrummed0Fill1[] = {{0, 0}, {2, 1}, {4, 2}, {6, 1}};
constexpr StepPair kPicked0Fill2[] = {{0, 6}, {2, 2}, {4, 4}, {6, 5}};
constexpr StepPair kStrummed0Fill2[] = {{0, 0}, {3, 1}, {6, 2}};
constexpr StepPair kPicked1Bar1[] = {{0, 0}, {2, 3}, {4, 6}, {6, 5}, {8, 0}, {10, 2}, {12, 6}, {14, 4}};
constexpr StepPair kStrummed1Bar1[] = {{0, 3}, {4, 1}, {6, 1}, {8, 4}, {12, 0}, {14, 1}};
constexpr StepPair kPicked1Bar2[] = {{0, 0}, {2, 2}, {4, 6}, {6, 4}, {8, 0}, {10, 5}, {12, 6}, {14, 3}};
constexpr StepPair kStrummed1Bar2[] = {{0, 3}, {3, 1}, {4, 2}, {8, 4}, {10, 1}, {12, 0}};
constexpr StepPair kPicked1Fill1[] = {{0, 6}, {2, 5}, {4, 3}, {6, 2}};
constexpr StepPair kStrummed1Fill1[] = {{0, 4}, {2, 1}, {4, 2}, {6, 1}};
constexpr StepPair kPicked1Fill2[] = {{0, 6}, {2, 2}, {4, 4}, {6, 5}};
constexpr StepPair kStrummed1Fill2[] = {{0, 4}, {4, 1}, {6, 2}};
constexpr StepPair kPicked2Bar1[] = {{0, 0}, {2, 4}, {4, 6}, {6, 3}, {8, 0}, {10, 5}, {12, 6}, {14, 2}};
constexpr StepPair kStrummed2Bar1[] = {{0, 3}, {2, 1}, {4, 2}, {8, 4}, {10, 1}, {12, 2}};
constexpr StepPair kPicked2Bar2[] = {{0, 0}, {2, 2}, {4, 6}, {8, 0}, {10, 4}, {12, 6}, {14, 5}};
constexpr StepPair kStrummed2Bar2[] = {{0, 3}, {4, 2}, {6, 1}, {8, 4}, {12, 2}, {14, 1}};
constexpr StepPair kPicked2Fill1[] = {{0, 6}, {2, 4}, {4, 3}, {6, 2}};
constexpr StepPair kStrummed2Fill1[] = {{0, 4}, {2, 1}, {4, 2}, {6, 1}};
constexpr StepPair kPicked2Fill2[] = {{0, 0}, {2, 2}, {4, 4}, {6, 3}};
constexpr StepPair kStrummed2Fill2[] = {{0, 4}, {4, 1}, {6, 2}};
constexpr StepPair kPicked3Bar1[] = {{2, 2}, {6, 4}, {10, 3}, {14, 5}};
constexpr StepPair kStrummed3Bar1[] = {{2, 2}, {6, 1}, {10, 2}, {14, 1}};
constexpr StepPair kPicked3Bar2[] = {{2, 5}, {5, 3}, {10, 4}, {14, 2}};
constexpr StepPair kStrummed3Bar2[] = {{2, 1}, {5, 2}, {10, 1}, {14, 2}};
constexpr StepPair kPicked3Fill1[] = {{2, 4}, {6, 2}};
constexpr StepPair kStrummed3Fill1[] = {{2, 1}, {4, 2}, {6, 1}};
constexpr StepPair kPicked3Fill2[] = {{2, 2}, {6, 5}};
constexpr StepPair kStrummed3Fill2[] = {{0, 2}, {2, 1}, {6, 2}};
constexpr StepPair kPicked4Bar1[] = {{2, 2}, {6, 4}, {10, 3}, {13, 5}};
constexpr StepPair kStrummed4Bar1[] = {{2, 2}, {6, 1}, {10, 2}, {13, 1}};
constexpr StepPair kPicked4Bar2[] = {{0, 0}, {5, 3}, {10, 5}, {14, 2}};
constexpr StepPair kStrummed4Bar2[] = {{0, 2}, {5, 1}, {10, 2}, {14, 1}};
constexpr StepPair kPicked4Fill1[] = {{0, 3}, {3, 5}, {6, 2}};
constexpr StepPair kStrummed4Fill1[] = {{0, 2}, {3, 1}, {6, 2}};
constexpr StepPair kPicked4Fill2[] = {{2, 5}, {4, 3}, {6, 2}};
constexpr StepPair kStrummed4Fill2[] = {{2, 1}, {4, 2}, {6, 1}};
constexpr StepPair kPicked5Bar1[] = {{2, 2}, {6, 5}, {10, 3}, {14, 4}};
// Every step in this family's strummed rows leaves 2 when divided by 4. The usual accent on steps
// 0 and 8 would never fire here, so figure_cells treats this family and family 3 separately.
constexpr StepPair kStrummed5Bar1[] = {{2, 2}, {6, 1}, {10, 2}, {14, 1}};
constexpr StepPair kPicked5Bar2[] = {{2, 5}, {6, 3}, {10, 4}, {14, 2}};
constexpr StepPair kStrummed5Bar2[] = {{2, 1}, {6, 2}, {10, 1}, {14, 2}};
constexpr StepPair kPicked5Fill1[] = {{2, 4}, {6, 2}};
constexpr StepPair kStrummed5Fill1[] = {{2, 1}, {6, 2}};
constexpr StepPair kPicked5Fill2[] = {{2, 2}, {6, 5}};
constexpr StepPair kStrummed5Fill2[] = {{2, 2}, {6, 1}};
constexpr StepPair kPicked6Bar1[] = {{0, 0}, {3, 3}, {6, 5}, {8, 6}, {11, 2}, {14, 4}};
constexpr StepPair kStrummed6Bar1[] = {{0, 3}, {3, 2}, {6, 1}, {8, 4}, {11, 1}, {14, 2}};
constexpr StepPair kPicked6Bar2[] = {{0, 0}, {2, 4}, {6, 2}, {8, 6}, {10, 3}, {14, 5}};
constexpr StepPair kStrummed6Bar2[] = {{0, 3}, {2, 1}, {6, 2}, {8, 4}, {10, 2}, {14, 1}};
constexpr StepPair kPicked6Fill1[] = {{0, 6}, {3, 5}, {6, 3}};
constexpr StepPair kStrummed6Fill1[] = {{0, 4}, {3, 2}, {6, 1}};
constexpr StepPair kPicked6Fill2[] = {{0, 6}, {2, 3}, {6, 5}};
constexpr StepPair kStrummed6Fill2[] = {{0, 4}, {2, 1}, {6, 2}};
constexpr StepPair kPicked7Bar1[] = {{0, 2}, {4, 5}, {6, 3}, {10, 4}, {12, 2}};
constexpr StepPair kStrummed7Bar1[] = {{0, 2}, {4, 1}, {6, 2}, {10, 1}, {12, 2}};
constexpr StepPair kPicked7Bar2[] = {{0, 3}, {2, 5}, {6, 2}, {8, 4}, {12, 3}, {14, 5}};
constexpr StepPair kStrummed7Bar2[] = {{0, 1}, {2, 2}, {6, 1}, {8, 2}, {12, 1}, {14, 2}};
constexpr StepPair kPicked7Fill1[] = {{0, 3}, {2, 5}, {6, 2}};
constexpr StepPair kStrummed7Fill1[] = {{0, 2}, {2, 1}, {6, 2}};
constexpr StepPair kPicked7Fill2[] = {{0, 2}, {4, 5}, {6, 3}};
constexpr StepPair kStrummed7Fill2[] = {{0, 1}, {4, 2}, {6, 1}};
constexpr StepPair kPicked8Bar1[] = {{0, 0}, {2, 3}, {4, 5}, {6, 3}, {8, 6}, {10, 2}, {12, 4}, {14, 2}};
constexpr StepPair kStrummed8Bar1[] = {{0, 2}, {2, 1}, {4, 2}, {6, 1}, {8, 2}, {10, 1}, {12, 2}, {14, 1}};
constexpr StepPair kPicked8Bar2[] = {{0, 0}, {3, 5}, {4, 2}, {7, 4}, {8, 6}, {11, 3}, {12, 5}, {15, 3}};
constexpr StepPair kStrummed8Bar2[] = {{0, 3}, {3, 1}, {4, 2}, {7, 1}, {8, 3}, {11, 1}, {12, 2}, {15, 1}};
constexpr StepPair kPicked8Fill1[] = {{0, 0}, {2, 4}, {4, 3}, {6, 5}};
constexpr StepPair kStrummed8Fill1[] = {{0, 3}, {2, 1}, {4, 2}, {6, 1}};
constexpr StepPair kPicked8Fill2[] = {{0, 0}, {3, 5}, {4, 2}, {7, 3}};
constexpr StepPair kStrummed8Fill2[] = {{0, 2}, {3, 1}, {4, 3}, {7, 1}};
constexpr StepPair kPicked9Bar1[] = {{0, 0}, {2, 0}, {4, 3}, {6, 0}, {8, 6}, {10, 0}, {12, 4}, {14, 0}};
constexpr StepPair kStrummed9Bar1[] = {{0, 0}, {2, 3}, {4, 0}, {6, 1}, {8, 0}, {10, 3}, {12, 0}, {14, 1}};
constexpr StepPair kPicked9Bar2[] = {{0, 0}, {3, 2}, {4, 0}, {6, 4}, {8, 6}, {10, 0}, {12, 3}, {14, 5}};
constexpr StepPair kStrummed9Bar2[] = {{0, 0}, {3, 3}, {4, 2}, {6, 1}, {8, 0}, {10, 3}, {12, 2}, {14, 1}};
constexpr StepPair kPicked9Fill1[] = {{0, 0}, {2, 3}, {4, 0}, {6, 5}};
constexpr StepPair kStrummed9Fill1[] = {{0, 3}, {2, 2}, {4, 0}, {6, 1}};
constexpr StepPair kPicked9Fill2[] = {{0, 0}, {3, 4}, {4, 0}, {6, 2}};
constexpr StepPair kStrummed9Fill2[] = {{0, 0}, {3, 1}, {4, 3}, {6, 2}};
// Rows have their own lengths, from two pairs to the twelve here, which is why the lookup tables
// hold spans and not fixed-size arrays.
constexpr StepPair kPicked10Bar1[] = {{0, 0}, {2, 0},  {3, 3},  {4, 0},  {6, 0},  {7, 4},
                                      {8, 6}, {10, 0}, {11, 3}, {12, 0}, {14, 0}, {15, 5}};
constexpr StepPair kStrummed10Bar1[] = {{0, 3}, {2, 3},  {3, 3},  {4, 0},  {6, 3},  {7, 3},
                                        {8, 0}, {10, 3}, {11, 3}, {12, 2}, {14, 3}, {15, 3}};
constexpr StepPair kPicked10Bar2[] = {{0, 0}, {2, 0},  {3, 2},  {4, 0},  {6, 3},
                                      {8, 6}, {10, 0}, {11, 5}, {12, 0}, {14, 2}};
constexpr StepPair kStrummed10Bar2[] = {{0, 0}, {2, 3},  {3, 3},  {4, 2},  {6, 3},
                                        {8, 0}, {10, 3}, {11, 3}, {12, 2}, {14, 3}};
constexpr StepPair kPicked10Fill1[] = {{0, 0}, {2, 3}, {4, 0}, {6, 5}};
constexpr StepPair kStrummed10Fill1[] = {{0, 3}, {2, 2}, {4, 0}, {6, 1}};
constexpr StepPair kPicked10Fill2[] = {{0, 0}, {3, 4}, {4, 0}, {6, 2}};
constexpr StepPair kStrummed10Fill2[] = {{0, 0}, {3, 1}, {4, 3}, {6, 2}};
constexpr StepPair kPicked11Bar1[] = {{0, 0}, {3, 3}, {6, 0}, {8, 6}, {11, 5}, {14, 2}};
constexpr StepPair kStrummed11Bar1[] = {{0, 3}, {3, 2}, {6, 0}, {8, 3}, {11, 1}, {14, 2}};
constexpr StepPair kPicked11Bar2[] = {{0, 0}, {2, 4}, {5, 2}, {8, 6}, {10, 3}, {13, 5}};
constexpr StepPair kStrummed11Bar2[] = {{0, 0}, {2, 3}, {5, 2}, {8, 0}, {10, 3}, {13, 1}};
constexpr StepPair kPicked11Fill1[] = {{0, 0}, {3, 4}, {6, 2}};
constexpr StepPair kStrummed11Fill1[] = {{0, 3}, {3, 2}, {6, 1}};
constexpr StepPair kPicked11Fill2[] = {{0, 0}, {2, 3}, {5, 5}};
constexpr StepPair kStrummed11Fill2[] = {{0, 0}, {2, 2}, {5, 1}};
constexpr StepPair kPicked12Bar1[] = {{0, 0}, {2, 2}, {4, 3}, {6, 5}, {8, 6}, {10, 5}, {12, 3}, {14, 2}};
constexpr StepPair kStrummed12Bar1[] = {{0, 3}, {4, 2}, {6, 1}, {8, 4}, {12, 2}, {14, 1}};
constexpr StepPair kPicked12Bar2[] = {{0, 0}, {2, 5}, {4, 3}, {6, 4}, {8, 6}, {10, 2}, {12, 4}, {14, 3}};
constexpr StepPair kStrummed12Bar2[] = {{0, 3}, {2, 1}, {6, 2}, {8, 4}, {10, 2}, {14, 1}};
constexpr StepPair kPicked12Fill1[] = {{0, 6}, {2, 5}, {4, 4}, {6, 2}};
constexpr StepPair kStrummed12Fill1[] = {{0, 4}, {2, 1}, {4, 2}, {6, 1}};
constexpr StepPair kPicked12Fill2[] = {{0, 6}, {2, 2}, {4, 3}, {6, 5}};
constexpr StepPair kStrummed12Fill2[] = {{0, 4}, {2, 2}, {4, 1}, {6, 2}};
constexpr StepPair kPicked13Bar1[] = {{0, 0}, {2, 2}, {4, 5}, {6, 0}, {8, 3}, {10, 5}, {12, 6}, {14, 4}};
constexpr StepPair kStrummed13Bar1[] = {{0, 3}, {2, 1}, {4, 2}, {6, 3}, {8, 1}, {10, 2}, {12, 4}, {14, 1}};
constexpr StepPair kPicked13Bar2[] = {{0, 0}, {2, 4}, {4, 5}, {6, 0}, {8, 2}, {10, 5}, {12, 6}, {14, 3}};
constexpr StepPair kStrummed13Bar2[] = {{0, 3}, {2, 2}, {4, 1}, {6, 3}, {8, 2}, {10, 1}, {12, 4}, {14, 2}};
constexpr StepPair kPicked13Fill1[] = {{0, 6}, {2, 4}, {4, 5}, {6, 3}};
constexpr StepPair kStrummed13Fill1[] = {{0, 4}, {2, 1}, {4, 2}, {6, 1}};
constexpr StepPair kPicked13Fill2[] = {{0, 6}, {2, 5}, {4, 3}, {6, 2}};
constexpr StepPair kStrummed13Fill2[] = {{0, 4}, {2, 2}, {4, 1}, {6, 2}};
constexpr StepPair kPicked14Bar1[] = {{0, 0}, {6, 4}, {12, 2}};
constexpr StepPair kStrummed14Bar1[] = {{0, 2}, {6, 1}, {12, 3}};
constexpr StepPair kPicked14Bar2[] = {{0, 0}, {4, 5}, {10, 3}};
constexpr StepPair kStrummed14Bar2[] = {{0, 0}, {4, 1}, {10, 2}};
constexpr StepPair kPicked14Fill1[] = {{0, 3}, {6, 5}};
constexpr StepPair kStrummed14Fill1[] = {{0, 2}, {6, 1}};
constexpr StepPair kPicked14Fill2[] = {{0, 5}, {4, 2}};
constexpr StepPair kStrummed14Fill2[] = {{0, 1}, {4, 2}};
constexpr StepPair kPicked15Bar1[] = {{0, 0}, {3, 4}, {6, 2}, {10, 5}, {14, 3}};
constexpr StepPair kStrummed15Bar1[] = {{0, 2}, {3, 1}, {6, 2}, {10, 1}, {14, 2}};
constexpr StepPair kPicked15Bar2[] = {{0, 0}, {6, 5}, {8, 6}, {11, 3}, {14, 4}};
constexpr StepPair kStrummed15Bar2[] = {{0, 1}, {6, 2}, {8, 3}, {11, 1}, {14, 2}};
constexpr StepPair kPicked15Fill1[] = {{0, 3}, {3, 5}, {6, 2}};
constexpr StepPair kStrummed15Fill1[] = {{0, 2}, {3, 1}, {6, 2}};
constexpr StepPair kPicked15Fill2[] = {{0, 5}, {2, 3}, {6, 4}};
constexpr StepPair kStrummed15Fill2[] = {{0, 1}, {2, 2}, {6, 1}};
// The first index is the family and the second the column: bar variants 1 and 2, then fill
// variants 1 and 2. The spans view constants with static storage, so they never dangle. A new
// family needs a row here and in the strummed table, since both are read with the same indices.
constexpr std::array<std::array<std::span<const StepPair>, 4>, 16> kPickedFigures{
    {{kPicked0Bar1, kPicked0Bar2, kPicked0Fill1, kPicked0Fill2},
     {kPicked1Bar1, kPicked1Bar2, kPicked1Fill1, kPicked1Fill2},
     {kPicked2Bar1, kPicked2Bar2, kPicked2Fill1, kPicked2Fill2},
     {kPicked3Bar1, kPicked3Bar2, kPicked3Fill1, kPicked3Fill2},
     {kPicked4Bar1, kPicked4Bar2, kPicked4Fill1, kPicked4Fill2},
     {kPicked5Bar1, kPicked5Bar2, kPicked5Fill1, kPicked5Fill2},
     {kPicked6Bar1, kPicked6Bar2, kPicked6Fill1, kPicked6Fill2},
     {kPicked7Bar1, kPicked7Bar2, kPicked7Fill1, kPicked7Fill2},
     {kPicked8Bar1, kPicked8Bar2, kPicked8Fill1, kPicked8Fill2},
     {kPicked9Bar1, kPicked9Bar2, kPicked9Fill1, kPicked9Fill2},
     {kPicked10Bar1, kPicked10Bar2, kPicked10Fill1, kPicked10Fill2},
     {kPicked11Bar1, kPicked11Bar2, kPicked11Fill1, kPicked11Fill2},
     {kPicked12Bar1, kPicked12Bar2, kPicked12Fill1, kPicked12Fill2},
     {kPicked13Bar1, kPicked13Bar2, kPicked13Fill1, kPicked13Fill2},
     {kPicked14Bar1, kPicked14Bar2, kPicked14Fill1, kPicked14Fill2},
     {kPicked15Bar1, kPicked15Bar2, kPicked15Fill1, kPicked15Fill2}}};
// Must keep the same family and column order as the picked table; a swapped row would give a style
// the wrong rhythm without any error.
constexpr std::array<std::array<std::span<const StepPair>, 4>, 16> kStrummedFigures{
    {{kStrummed0Bar1, kStrummed0Bar2, kStrummed0Fill1, kStrummed0Fill2},
     {kStrummed1Bar1, kStrummed1Bar2, kStrummed1Fill1, kStrummed1Fill2},
     {kStrummed2Bar1, kStrummed2Bar2, kStrummed2Fill1, kStrummed2Fill2},
     {kStrummed3Bar1, kStrummed3Bar2, kStrummed3Fill1, kStrummed3Fill2},
     {kStrummed4Bar1, kStrummed4Bar2, kStrummed4Fill1, kStrummed4Fill2},
     {kStrummed5Bar1, kStrummed5Bar2, kStrummed5Fill1, kStrummed5Fill2},
     {kStrummed6Bar1, kStrummed6Bar2, kStrummed6Fill1, kStrummed6Fill2},
     {kStrummed7Bar1, kStrummed7Bar2, kStrummed7Fill1, kStrummed7Fill2},
     {kStrummed8Bar1, kStrummed8Bar2, kStrummed8Fill1, kStrummed8Fill2},
     {kStrummed9Bar1, kStrummed9Bar2, kStrummed9Fill1, kStrummed9Fill2},
     {kStrummed10Bar1, kStrummed10Bar2, kStrummed10Fill1, kStrummed10Fill2},
     {kStrummed11Bar1, kStrummed11Bar2, kStrummed11Fill1, kStrummed11Fill2},
     {kStrummed12Bar1, kStrummed12Bar2, kStrummed12Fill1, kStrummed12Fill2},
     {kStrummed13Bar1, kStrummed13Bar2, kStrummed13Fill1, kStrummed13Fill2},
     {kStrummed14Bar1, kStrummed14Bar2, kStrummed14Fill1, kStrummed14Fill2},
     {kStrummed15Bar1, kStrummed15Bar2, kStrummed15Fill1, kStrummed15Fill2}}};

// c in 0..=2: the bar's parity plus a draw shared by its phrase of four bars.
std::uint8_t figure_choice(const SourceSettings& settings, std::uint64_t bar) {
  // Dividing by 4 gives all bars of a phrase the same draw, and parity then alternates two of the
  // three values. With a draw of 2, bars 4 to 7 get 2, 0, 2, 0; with a draw of 0 they get 0, 1, 0,
  // 1.
  const std::size_t draw = base::choose(3, base::spread(bar / 4) ^ settings.config.seed ^ kFigureChoiceTag);
  return static_cast<std::uint8_t>((bar % 2 + draw) % 3);
}

}  // namespace

namespace strum_cells {

// Builds single-string cells from a picked row, one cell per pair and in the same order, so an
// empty row gives an empty result.
std::vector<StrumCell> cell_from_step_pair(std::span<const StepPair> pairs) {
  std::vector<StrumCell> cells;
  cells.reserve(pairs.size());
  for (const StepPair p : pairs) {
    // Steps 0 and 8 are accented, and the value fills two fields of the cell.
    const auto accent = static_cast<std::uint8_t>(p.step % 8 == 0 ? 1 : 0);
    // The first field alternates every two steps. Code 6 gets stroke 4 and all others stroke 3,
    // the two codes for which authored_roles returns a single string. For example, the pair {2, 5}
    // becomes 1, 0, 0, 3, 5, 2 and the pair {8, 6} becomes 0, 1, 1, 4, 6, 8.
    cells.push_back({static_cast<std::uint8_t>((p.step / 2) % 2), accent, accent,
                     static_cast<std::uint8_t>(p.code == 6 ? 4 : 3), p.code, p.step});
  }
  return cells;
}

}  // namespace strum_cells

namespace phrasing {

// The result is always 0 to 15, which lets figure_cells index both tables without a bounds check.
// A listed subgenre in the manifest wins over the role.
std::uint8_t figure_family(const SourceSettings& settings) {
  // Indexed by the source's role; role 8, for instance, gives family 14. Family 15 does not occur
  // here and is reached only through the subgenres below.
  static constexpr std::array<std::uint8_t, 27> kByRole{0, 0, 2,  3,  4,  1, 5,  6,  14, 8, 5,  8,  11, 14,
                                                        9, 9, 10, 11, 11, 4, 14, 13, 6,  7, 12, 14, 6};
  if (settings.manifest.catalogRecipe) {
    switch (*settings.manifest.catalogRecipe) {
      case Subgenre::PopBallad: return 12;
      case Subgenre::GarageRock: return 9;
      case Subgenre::BluesRock: return 2;
      case Subgenre::Soul:
      case Subgenre::Motown:
      case Subgenre::ContemporaryRnb:
      case Subgenre::NeoSoul: return 15;
      case Subgenre::Americana:
      case Subgenre::FolkRock: return 1;
      case Subgenre::DrumAndBass: return 8;
      // A recipe that is present but not listed is not an error: it falls through to the role
      // table.
      default: break;
    }
  }
  // A role past the end of the table falls back to family 0.
  return settings.role < kByRole.size() ? kByRole[settings.role] : 0;
}

// Tells whether the strings of a gesture could have come from a figure on this chord. Picked modes
// need one sounding string; the other modes take an unbroken run of sounding strings, or a single
// string under narrower conditions.
bool gesture_uses_figure(const SourceSettings& settings, const HarmonicEntry& entry,
                         std::span<const std::uint8_t> strings) {
  const std::uint8_t mode = settings.config.playing_mode;
  // Of the bits 4 and 8, exactly the first must be set: modes 4 to 7 pass, while 0, 8 and 12 do
  // not. An empty gesture never matches.
  if ((mode & 12u) != 4u || strings.empty()) return false;
  std::vector<std::uint8_t> sounding;
  // Collected in rising string order; the front lookup and the run comparison below depend on
  // that.
  for (std::uint8_t s = 0; s < kGuitarStrings; ++s) {
    if (entry.fingering[s].kind != FingeringSlot::kMuted) sounding.push_back(s);
  }
  for (const auto s : strings) {
    // One muted string is enough to rule the gesture out.
    if (std::find(sounding.begin(), sounding.end(), s) == sounding.end()) return false;
  }
  // Counted before duplicates are removed, so the same string given twice fails in a picked mode.
  if (mode & 1u) return strings.size() == 1;
  // Order and repeats do not matter in the strummed modes: {3, 2, 2} is judged as {2, 3}.
  std::vector<std::uint8_t> set(strings.begin(), strings.end());
  std::sort(set.begin(), set.end());
  set.erase(std::unique(set.begin(), set.end()), set.end());
  if (set.size() == 1) {
    // The strummed rows of these families contain code 3 or 4, for which authored_roles gives one
    // string. Changing those rows may mean changing this list.
    static constexpr std::array<std::uint8_t, 8> kSingleStringFamilies{1, 2, 6, 9, 10, 11, 12, 13};
    const std::uint8_t family = figure_family(settings);
    if (std::find(kSingleStringFamilies.begin(), kSingleStringFamilies.end(), family) == kSingleStringFamilies.end()) {
      return false;
    }
    // Strummed cells carry string 0, and code 3 with string 0 resolves to the first sounding
    // string, so that string is accepted at once.
    if (set[0] == sounding.front()) return true;
    // Any other single string must be the one code 4 would choose on this chord.
    const auto roles = authored::authored_roles(entry, 4, 0, false);
    return roles.size() == 1 && roles[0].string == set[0];
  }
  // Neighbours are judged among the sounding strings, not by number. With 0, 2, 3 and 4 sounding,
  // {0, 2} is a run but {0, 3} is not. The length comparison comes first so that std::equal cannot
  // read past the end.
  const auto first = std::find(sounding.begin(), sounding.end(), set[0]);
  return static_cast<std::size_t>(sounding.end() - first) >= set.size() && std::equal(set.begin(), set.end(), first);
}

// Turns one table row into cells, from the picked or the strummed table depending on the playing
// mode.
std::vector<StrumCell> figure_cells(const SourceSettings& settings, std::uint8_t variant, bool fill) {
  // A variant of 0 would make the unsigned column below wrap round for a bar, and 3 would select a
  // fill column or run off the row.
  QZ_CHECK(variant == 1 || variant == 2, "figure variants are 1 and 2");
  const std::uint8_t family = figure_family(settings);
  // Bar variants land in columns 0 and 1, fill variants in 2 and 3; fill variant 2 gives 2 + 2 - 1
  // = 3.
  const std::size_t column = (fill ? 2u : 0u) + variant - 1u;
  // The lowest mode bit selects picking, the same bit gesture_uses_figure tests. Picked fills get
  // no extra accent on step 4, unlike the strummed ones below.
  if (settings.config.playing_mode & 1u) return strum_cells::cell_from_step_pair(kPickedFigures[family][column]);
  std::vector<StrumCell> cells;
  for (const StepPair p : kStrummedFigures[family][column]) {
    // Families 3 and 5 are accented on steps 2, 6, 10 and 14, all others on 0 and 8.
    const bool main = (family == 3 || family == 5) ? p.step % 4 == 2 : p.step % 8 == 0;
    // A fill also stresses step 4, whatever its family. The conditional applies to the whole
    // or-expression, so either reason yields 1.
    const auto emphasis = static_cast<std::uint8_t>(main || (fill && p.step == 4) ? 1 : 0);
    // Here the code becomes the stroke itself and the string stays 0. Only code 1 sets the first
    // field, whereas picked cells derive it from the step.
    cells.push_back({static_cast<std::uint8_t>(p.code == 1 ? 1 : 0), emphasis, emphasis, p.code, 0, p.step});
  }
  return cells;
}

// An empty optional means that no figure applies to this bar and the caller has to supply its own
// cells.
std::optional<std::vector<StrumCell>> bar_figure(const SourceSettings& settings, std::uint64_t bar) {
  // A pattern belonging to the subgenre takes precedence, and the seeded choice is then not
  // consulted. It is told only whether the bar index is odd.
  if (auto own = StrumPattern::for_subgenre(settings, bar % 2 == 1)) return own;
  const std::uint8_t c = figure_choice(settings, bar);
  // Leaving on 0 also keeps figure_cells within its precondition, since only 1 and 2 remain.
  if (c == 0) return std::nullopt;
  return figure_cells(settings, c, false);
}

std::vector<StrumCell> fill_figure(const SourceSettings& settings, std::uint64_t bar) {
  // Unlike a bar, a fill always gets a figure: choices 0 and 1 both take variant 1. With a draw of
  // 0 every fill in the phrase uses variant 1, while a draw of 2 gives variant 2 on even bars.
  return figure_cells(settings, figure_choice(settings, bar) == 2 ? 2 : 1, true);
}

}  // namespace phrasing

namespace authored {

// Resolves a stroke code to string and fret pairs on one chord. Muted strings are dropped first,
// so positions below count sounding strings only, and a fully muted chord yields an empty result
// for every code.
std::vector<StringRole> authored_roles(const HarmonicEntry& entry, std::uint8_t code, std::uint8_t string,
                                       bool upstroke) {
  std::vector<StringRole> pairs;
  for (std::uint8_t s = 0; s < kGuitarStrings; ++s) {
    if (entry.fingering[s].kind != FingeringSlot::kMuted) pairs.push_back({s, entry.fingering[s].fret});
  }
  const std::size_t count = pairs.size();
  std::vector<StringRole> roles;
  switch (code) {
    case 1: {
      // Takes up to two strings from the upper end of the list but never the first one: four
      // sounding strings give two, two give one, and one gives none. The zero test must come first
      // because count - 1 would wrap round.
      const std::size_t take = count == 0 ? 0 : std::min<std::size_t>(count - 1, 2);
      roles.assign(pairs.end() - static_cast<std::ptrdiff_t>(take), pairs.end());
      break;
    }
    case 2: {
      if (count >= 2) {
        // Start of the middle pair, rounded down: six sounding strings use positions 2 and 3, five
        // use 1 and 2. Fewer than two strings skip this, which also keeps the subtraction from
        // wrapping.
        const std::size_t at = (count - 2) / 2;
        roles.assign(pairs.begin() + static_cast<std::ptrdiff_t>(at),
                     pairs.begin() + static_cast<std::ptrdiff_t>(at + 2));
      } else {
        roles = pairs;
      }
      break;
    }
    case 3:
      // Spreads string values 0 to 5 over however many strings sound, so every value hits one.
      // Value 3 on four sounding strings gives 3 * 3 / 5 = 1, the second of them, and values above
      // 5 count as 5. Multiplying before dividing preserves the proportion.
      if (count > 0) roles.push_back(pairs[std::min<std::size_t>(string, 5) * (count - 1) / 5]);
      break;
    case 4:
      if (count > 0) {
        // The first sounding string serves as the reference pitch; the search then looks only at
        // the strings after it.
        const std::uint8_t bass = entry.string_tones[pairs[0].string].pitch;
        const auto found = root_or_fifth(std::span(pairs).subspan(1), entry, bass);
        // With no matching string, or only one sounding, the reference string itself is used, so a
        // sounding chord always yields a role.
        roles.push_back(found ? *found : pairs[0]);
      }
      break;
    // Code 0 and any unknown code take every sounding string.
    default: roles = pairs; break;
  }
  // Changes only the order of the strings, not which ones are chosen, so it has no effect on codes
  // 3 and 4.
  if (upstroke) std::reverse(roles.begin(), roles.end());
  return roles;
}

// Returns the first pair in the given order that lies a fifth or a whole number of octaves above
// the reference, so the order of the input decides between several matches.
std::optional<StringRole> root_or_fifth(std::span<const StringRole> pairs, const HarmonicEntry& entry,
                                        std::uint8_t bass_pitch) {
  for (const StringRole pair : pairs) {
    const std::uint8_t p = entry.string_tones[pair.string].pitch;
    // Compound fifths count too. Above a pitch of 40, the values 47, 52 and 59 match with
    // differences of 7, 12 and 19, while 56 with 16 does not. An equal pitch is excluded by the
    // strict comparison.
    if (p > bass_pitch && ((p - bass_pitch) % 12 == 0 || (p - bass_pitch) % 12 == 7)) return pair;
  }
  return std::nullopt;
}

}  // namespace authored

namespace style_picking {

// Keeps the rhythm and accents of the given cells but replaces what each one plays with single
// strings taken in turn from the cycle. The input cells are copied, not changed.
std::vector<StrumCell> pick_style_roles(std::span<const StrumCell> cells, std::span<const std::uint8_t> cycle,
                                        std::size_t start) {
  std::vector<StrumCell> picked(cells.begin(), cells.end());
  // An empty cycle returns the cells as they came, and testing for it here also prevents a modulo
  // by zero below.
  for (std::size_t i = 0; i < picked.size() && !cycle.empty(); ++i) {
    picked[i].stroke = 3;
    // The start offset lets a caller enter the cycle partway through. With the cycle {0, 2, 3} and
    // start 2, the first three cells get strings 3, 0 and 2.
    picked[i].string = cycle[(start + i) % cycle.size()];
  }
  return picked;
}

}  // namespace style_picking

}  // namespace qz::arranger
