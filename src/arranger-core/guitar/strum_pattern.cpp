/*
 * Supplies the right hand's strum cells from constant tables, chosen by guitar role, catalog
 * recipe and playing mode. StrumPattern::resolve starts from the recipe's cells, or the role's
 * when no recipe is named, and the playing mode then keeps them, edits a copy or swaps in a
 * picking shape. StrumPattern::for_subgenre sits above it and answers only for modes with bits 1
 * and 2 set: a fixed row, the resolved cells, or nothing. legacy_strum_cells is a separate path
 * that builds a bar of eighths from two half-bar variants, picked by seed and bar index. The
 * functions share only constant tables, so they need no order of calls.
 */
#include "arranger-core/guitar/strum_pattern.hpp"

#include <array>
#include <span>

#include "base/check.hpp"
#include "base/seeded.hpp"

namespace qz::arranger {
namespace {

// A legacy source cell: eighth position in the half bar; flags bit 0 is an
// upstroke, 2 or more a partial strum.
struct LegacySource {
  std::uint8_t position;
  // The two meanings overlap in one number: 2 is a partial downstroke, 3 a partial upstroke.
  std::uint8_t flags;
};

// An eighth of the bar that a legacy recipe stresses. A cell that lands on it loses its partial
// mark and takes the accent given here.
struct Stress {
  // Counted over the whole bar, 0 to 7, unlike LegacySource::position, which restarts at 0 in each
  // half.
  std::uint8_t eighth;
  // May be 0: the cell is then still rewritten as a stressed one, only without the accent.
  std::uint8_t accent;
};

// Fixed seed tag of the legacy variant choice.
constexpr std::uint64_t kLegacyVariantTag = base::tag_rotated(base::tag("LSTV"));

// Half-bar variants, named by recipe and then variant. Positions rise within a row and never
// repeat, which is what keeps the output of legacy_strum_cells in time order without a sort.
// Recipes 3, 4 and 6 begin every variant at position 1, the others at position 0; kStress depends
// on those first positions.
constexpr LegacySource kLegacy0_0[] = {{0, 0}, {2, 0}};
constexpr LegacySource kLegacy0_1[] = {{0, 0}, {2, 0}, {3, 1}};
constexpr LegacySource kLegacy0_2[] = {{0, 0}, {1, 3}, {3, 1}};
constexpr LegacySource kLegacy0_3[] = {{0, 0}, {1, 1}, {2, 0}, {3, 3}};
constexpr LegacySource kLegacy1_0[] = {{0, 0}, {2, 0}};
constexpr LegacySource kLegacy1_1[] = {{0, 0}, {2, 0}, {3, 3}};
constexpr LegacySource kLegacy1_2[] = {{0, 0}, {1, 3}, {2, 0}};
constexpr LegacySource kLegacy1_3[] = {{0, 0}, {1, 1}, {3, 1}};
constexpr LegacySource kLegacy2_0[] = {{0, 0}, {1, 1}, {2, 0}};
constexpr LegacySource kLegacy2_1[] = {{0, 0}, {2, 0}, {3, 1}};
constexpr LegacySource kLegacy2_2[] = {{0, 0}, {1, 3}, {3, 1}};
constexpr LegacySource kLegacy2_3[] = {{0, 0}, {2, 2}};
constexpr LegacySource kLegacy3_0[] = {{1, 1}, {3, 2}};
constexpr LegacySource kLegacy3_1[] = {{1, 1}};
constexpr LegacySource kLegacy3_2[] = {{1, 1}, {2, 2}, {3, 3}};
constexpr LegacySource kLegacy3_3[] = {{1, 1}, {3, 1}};
constexpr LegacySource kLegacy4_0[] = {{1, 1}};
constexpr LegacySource kLegacy4_1[] = {{1, 0}, {3, 3}};
constexpr LegacySource kLegacy4_2[] = {{1, 1}, {3, 2}};
constexpr LegacySource kLegacy4_3[] = {{1, 0}};
constexpr LegacySource kLegacy5_0[] = {{0, 0}, {2, 2}};
constexpr LegacySource kLegacy5_1[] = {{0, 0}, {2, 0}, {3, 1}};
constexpr LegacySource kLegacy5_2[] = {{0, 0}, {1, 3}, {2, 0}};
constexpr LegacySource kLegacy5_3[] = {{0, 0}, {3, 3}};
constexpr LegacySource kLegacy6_0[] = {{1, 1}, {3, 1}};
constexpr LegacySource kLegacy6_1[] = {{1, 1}};
constexpr LegacySource kLegacy6_2[] = {{1, 1}, {3, 3}};
constexpr LegacySource kLegacy6_3[] = {{1, 1}, {3, 2}};
constexpr LegacySource kLegacy7_0[] = {{0, 0}, {3, 1}};
constexpr LegacySource kLegacy7_1[] = {{0, 0}, {2, 2}, {3, 1}};
constexpr LegacySource kLegacy7_2[] = {{0, 0}, {1, 3}, {3, 1}};
constexpr LegacySource kLegacy7_3[] = {{0, 0}, {2, 3}};
constexpr LegacySource kLegacy8_0[] = {{0, 0}};
constexpr LegacySource kLegacy8_1[] = {{0, 0}, {3, 3}};
constexpr LegacySource kLegacy8_2[] = {{0, 0}, {2, 2}};
constexpr LegacySource kLegacy8_3[] = {{0, 0}, {1, 3}};
// Indexed by recipe, then variant. Spans are used because rows hold from one to four cells; they
// point at the constants above, so nothing is copied or owned. A further recipe needs a row both
// here and in kStress.
constexpr std::array<std::array<std::span<const LegacySource>, 4>, 9> kLegacyVariants{
    {{kLegacy0_0, kLegacy0_1, kLegacy0_2, kLegacy0_3},
     {kLegacy1_0, kLegacy1_1, kLegacy1_2, kLegacy1_3},
     {kLegacy2_0, kLegacy2_1, kLegacy2_2, kLegacy2_3},
     {kLegacy3_0, kLegacy3_1, kLegacy3_2, kLegacy3_3},
     {kLegacy4_0, kLegacy4_1, kLegacy4_2, kLegacy4_3},
     {kLegacy5_0, kLegacy5_1, kLegacy5_2, kLegacy5_3},
     {kLegacy6_0, kLegacy6_1, kLegacy6_2, kLegacy6_3},
     {kLegacy7_0, kLegacy7_1, kLegacy7_2, kLegacy7_3},
     {kLegacy8_0, kLegacy8_1, kLegacy8_2, kLegacy8_3}}};
// Indexed by phrase row, bar within a group of four, and half bar; each number is a variant index
// from 0 to 3. In every row the first two bars are the same and the last two differ from them, so
// a phrase states its pattern twice and then moves away. Row 0 plays variants 0 and 0 twice, then
// 0 and 2, then 3 and 1.
constexpr std::array<std::array<std::array<std::uint8_t, 2>, 4>, 8> kVariantChoice{
    {{{{0, 0}, {0, 0}, {0, 2}, {3, 1}}},
     {{{0, 1}, {0, 1}, {2, 1}, {3, 0}}},
     {{{0, 2}, {0, 2}, {1, 2}, {3, 1}}},
     {{{1, 0}, {1, 0}, {1, 3}, {2, 0}}},
     {{{1, 2}, {1, 2}, {0, 3}, {2, 2}}},
     {{{2, 0}, {2, 0}, {3, 1}, {0, 2}}},
     {{{2, 1}, {2, 1}, {3, 2}, {1, 3}}},
     {{{3, 0}, {3, 0}, {0, 2}, {1, 1}}}}};

// Each stressed eighth matches the first position of every variant of its recipe, so a stress
// finds a cell whichever variants are drawn. Recipe 3 starts its halves at position 1, hence
// eighths 1 and 5. Changing the first cell of a variant means checking the row here, since a
// stress without a cell is silently lost.
constexpr Stress kStressDefault[] = {{0, 1}, {4, 1}};
constexpr Stress kStress3[] = {{1, 1}, {5, 1}};
constexpr Stress kStress4[] = {{1, 0}, {5, 1}};
constexpr Stress kStress5[] = {{0, 1}, {4, 1}};
constexpr Stress kStress6[] = {{1, 1}, {5, 1}};
constexpr Stress kStress7[] = {{0, 1}, {4, 0}};
// Only the first half is stressed; the second half of recipe 8 keeps its cells as the variant
// gives them.
constexpr Stress kStress8[] = {{0, 1}};
// Indexed by recipe; recipes 0, 1 and 2 share the default row.
constexpr std::array<std::span<const Stress>, 9> kStress{
    kStressDefault, kStressDefault, kStressDefault, kStress3, kStress4, kStress5, kStress6, kStress7, kStress8};

// One row per guitar role, with the step as the last number, from 0 to 15 and rising within a row.
// Rows run from two cells (roles 8 and 25) to twelve (role 16), so code that walks them must take
// the length from the span.
constexpr StrumCell kRole0[] = {{0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 3},  {0, 0, 0, 0, 0, 4},
                                {0, 1, 1, 0, 0, 8}, {1, 0, 0, 1, 0, 10}, {1, 0, 0, 1, 0, 14}};
constexpr StrumCell kRole1[] = {{0, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 4}, {0, 1, 1, 0, 0, 8}, {1, 0, 0, 1, 0, 12}};
constexpr StrumCell kRole2[] = {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 2},  {0, 0, 0, 0, 0, 4},
                                {0, 1, 1, 3, 0, 8}, {1, 0, 0, 1, 0, 10}, {0, 0, 0, 0, 0, 12}};
constexpr StrumCell kRole3[] = {{1, 1, 1, 1, 0, 2}, {1, 0, 0, 1, 0, 6}, {1, 1, 1, 1, 0, 10}, {1, 0, 0, 1, 0, 14}};
constexpr StrumCell kRole4[] = {{0, 1, 1, 0, 0, 2}, {1, 0, 0, 1, 0, 7}, {0, 1, 1, 0, 0, 10}, {1, 0, 0, 1, 0, 14}};
constexpr StrumCell kRole5[] = {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 4}, {0, 1, 1, 3, 0, 8}, {0, 0, 0, 0, 0, 12}};
constexpr StrumCell kRole6[] = {{1, 1, 1, 1, 0, 2}, {1, 1, 1, 1, 0, 6}, {1, 1, 1, 1, 0, 10}, {1, 1, 1, 1, 0, 14}};
constexpr StrumCell kRole7[] = {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 3},  {1, 0, 0, 1, 0, 6},
                                {0, 1, 1, 3, 0, 8}, {1, 0, 0, 1, 0, 11}, {1, 0, 0, 1, 0, 14}};
constexpr StrumCell kRole8[] = {{0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 12}};
constexpr StrumCell kRole9[] = {{0, 1, 1, 3, 0, 0},  {0, 0, 0, 3, 5, 1},  {0, 0, 0, 3, 3, 3}, {0, 0, 0, 3, 5, 4},
                                {0, 0, 0, 3, 0, 6},  {0, 0, 0, 3, 3, 7},  {0, 1, 1, 3, 5, 8}, {0, 0, 0, 3, 3, 10},
                                {0, 0, 0, 3, 0, 11}, {0, 0, 0, 3, 3, 12}, {0, 0, 0, 3, 5, 14}};
// Equal to the row of role 6, but kept as its own row because the role number is the index into
// kRoleCells.
constexpr StrumCell kRole10[] = {{1, 1, 1, 1, 0, 2}, {1, 1, 1, 1, 0, 6}, {1, 1, 1, 1, 0, 10}, {1, 1, 1, 1, 0, 14}};
constexpr StrumCell kRole11[] = {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 0, 4}, {0, 1, 1, 3, 0, 8}, {0, 0, 0, 3, 0, 12}};
constexpr StrumCell kRole12[] = {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 3},  {0, 1, 1, 3, 5, 6},
                                 {1, 0, 0, 1, 0, 8}, {0, 0, 0, 3, 0, 11}, {1, 1, 1, 1, 0, 14}};
constexpr StrumCell kRole13[] = {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 3, 6}, {0, 0, 0, 3, 5, 10}};
constexpr StrumCell kRole14[] = {{0, 1, 1, 0, 0, 0}, {0, 0, 0, 3, 0, 2},  {0, 0, 0, 0, 0, 4},
                                 {0, 1, 1, 0, 0, 8}, {0, 0, 0, 3, 0, 10}, {1, 0, 0, 1, 0, 12}};
constexpr StrumCell kRole15[] = {{0, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 2},  {0, 0, 0, 0, 0, 4},  {1, 0, 0, 1, 0, 6},
                                 {0, 1, 1, 0, 0, 8}, {0, 0, 0, 0, 0, 10}, {0, 0, 0, 0, 0, 12}, {1, 0, 0, 1, 0, 14}};
constexpr StrumCell kRole16[] = {{0, 1, 1, 3, 0, 0},  {0, 0, 0, 3, 0, 2},  {0, 0, 0, 3, 0, 3},  {0, 0, 0, 3, 0, 4},
                                 {0, 0, 0, 3, 0, 6},  {0, 0, 0, 3, 0, 7},  {0, 1, 1, 0, 0, 8},  {0, 0, 0, 3, 0, 10},
                                 {0, 0, 0, 3, 0, 11}, {0, 0, 0, 3, 0, 12}, {0, 0, 0, 3, 0, 14}, {0, 0, 0, 3, 0, 15}};
constexpr StrumCell kRole17[] = {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 3},  {0, 1, 1, 0, 0, 6},
                                 {0, 0, 0, 3, 0, 8}, {1, 0, 0, 1, 0, 10}, {0, 1, 1, 0, 0, 12}};
constexpr StrumCell kRole18[] = {{0, 1, 1, 0, 0, 0}, {0, 0, 0, 3, 0, 3},  {1, 1, 1, 1, 0, 6},
                                 {0, 0, 0, 3, 0, 8}, {0, 1, 1, 0, 0, 10}, {1, 0, 0, 1, 0, 13}};
constexpr StrumCell kRole19[] = {
    {0, 1, 1, 0, 0, 2}, {1, 0, 0, 1, 0, 5}, {0, 1, 1, 0, 0, 10}, {1, 0, 0, 1, 0, 13}, {1, 0, 0, 1, 0, 15}};
constexpr StrumCell kRole20[] = {{0, 1, 1, 3, 5, 0}, {0, 0, 0, 3, 3, 6}, {0, 0, 0, 3, 0, 11}, {0, 0, 0, 3, 5, 14}};
constexpr StrumCell kRole21[] = {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 3, 2},  {0, 0, 0, 3, 5, 4},  {0, 0, 0, 3, 0, 6},
                                 {0, 1, 1, 3, 3, 8}, {0, 0, 0, 3, 5, 10}, {0, 0, 0, 3, 0, 12}, {0, 0, 0, 3, 3, 14}};
constexpr StrumCell kRole22[] = {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 2},  {1, 0, 0, 1, 0, 6},
                                 {0, 1, 1, 3, 0, 8}, {1, 0, 0, 1, 0, 12}, {1, 0, 0, 1, 0, 14}};
constexpr StrumCell kRole23[] = {
    {1, 1, 1, 1, 0, 0}, {1, 0, 0, 1, 0, 4}, {1, 0, 0, 1, 0, 6}, {1, 1, 1, 1, 0, 10}, {1, 0, 0, 1, 0, 12}};
constexpr StrumCell kRole24[] = {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 5, 2},  {0, 0, 0, 3, 3, 4},  {0, 0, 0, 3, 5, 6},
                                 {0, 1, 1, 3, 0, 8}, {0, 0, 0, 3, 3, 10}, {0, 0, 0, 3, 5, 12}, {0, 0, 0, 3, 3, 14}};
constexpr StrumCell kRole25[] = {{0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 8}};
constexpr StrumCell kRole26[] = {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 3},  {0, 1, 1, 3, 3, 6},
                                 {0, 0, 0, 3, 0, 8}, {1, 0, 0, 1, 0, 11}, {0, 1, 1, 3, 5, 12}};
// The position in this list is the role number, so rows cannot be reordered on their own;
// kRoleCycles must keep the same order and length.
constexpr std::array<std::span<const StrumCell>, 27> kRoleCells{
    kRole0,  kRole1,  kRole2,  kRole3,  kRole4,  kRole5,  kRole6,  kRole7,  kRole8,
    kRole9,  kRole10, kRole11, kRole12, kRole13, kRole14, kRole15, kRole16, kRole17,
    kRole18, kRole19, kRole20, kRole21, kRole22, kRole23, kRole24, kRole25, kRole26};
// Fixed rows for the even compact mode, reached through built_in_variant, except kSubSalsaSet,
// which for_subgenre reads directly. The Clear rows answer the plain request and the Set rows the
// variant one; the Reggae and Ska rows answer both.
constexpr StrumCell kSubPopClear[] = {
    {0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 3}, {0, 1, 1, 2, 0, 6}, {1, 0, 0, 1, 0, 10}, {0, 1, 1, 0, 0, 12}};
constexpr StrumCell kSubPopRockClear[] = {{0, 1, 1, 0, 0, 0}, {0, 0, 0, 2, 0, 2}, {0, 1, 1, 0, 0, 4},
                                          {1, 0, 0, 1, 0, 6}, {0, 1, 1, 0, 0, 8}, {0, 1, 1, 0, 0, 12},
                                          {1, 0, 0, 1, 0, 14}};
constexpr StrumCell kSubRockClear[] = {
    {0, 1, 1, 0, 0, 0}, {0, 1, 1, 0, 0, 4}, {0, 0, 0, 2, 0, 6}, {0, 1, 1, 0, 0, 8}, {0, 0, 0, 0, 0, 14}};
constexpr StrumCell kSubRockSet[] = {
    {0, 1, 1, 0, 0, 0}, {0, 1, 1, 0, 0, 4}, {1, 0, 0, 1, 0, 7}, {0, 1, 1, 0, 0, 8}, {0, 0, 0, 2, 0, 12}};
constexpr StrumCell kSubFunkClear[] = {{1, 1, 1, 1, 0, 2},  {0, 0, 0, 2, 0, 3},  {1, 0, 0, 1, 0, 5}, {0, 1, 1, 2, 0, 7},
                                       {1, 1, 1, 1, 0, 10}, {0, 0, 0, 2, 0, 13}, {1, 0, 0, 1, 0, 15}};
constexpr StrumCell kSubJazzClear[] = {{0, 0, 0, 2, 0, 0}, {0, 1, 1, 2, 0, 4}, {0, 0, 0, 2, 0, 8}, {0, 1, 1, 2, 0, 12}};
constexpr StrumCell kSubCoolJazzClear[] = {{0, 1, 1, 2, 0, 2}, {0, 0, 0, 2, 0, 8}, {1, 0, 0, 1, 0, 14}};
constexpr StrumCell kSubHouseClear[] = {
    {0, 1, 1, 2, 0, 2}, {1, 0, 0, 1, 0, 6}, {0, 1, 1, 2, 0, 10}, {1, 0, 0, 1, 0, 11}, {0, 1, 1, 2, 0, 14}};
constexpr StrumCell kSubCountryClear[] = {{0, 1, 1, 3, 0, 0}, {0, 1, 1, 2, 0, 4},  {1, 0, 0, 1, 0, 6},
                                          {0, 1, 1, 4, 0, 8}, {0, 1, 1, 0, 0, 12}, {1, 0, 0, 1, 0, 14}};
constexpr StrumCell kSubReggaeClear[] = {
    {1, 1, 1, 1, 0, 2}, {0, 1, 1, 2, 0, 6}, {1, 1, 1, 1, 0, 10}, {0, 1, 1, 2, 0, 14}};
constexpr StrumCell kSubSkaClear[] = {{1, 1, 1, 1, 0, 2}, {0, 1, 1, 0, 0, 6}, {1, 1, 1, 1, 0, 10}, {0, 1, 1, 0, 0, 14}};
constexpr StrumCell kSubSalsaSet[] = {
    {0, 1, 1, 2, 0, 2}, {1, 0, 0, 1, 0, 4}, {0, 1, 1, 2, 0, 8}, {1, 0, 0, 1, 0, 10}, {0, 1, 1, 2, 0, 14}};
// Picking shapes for playing mode 1, in which every cell is a single-string stroke. kShapeA is the
// only one that starts at step 2 instead of step 0. kShapeB and kShapeC share the same eight steps
// and differ only in their strings.
constexpr StrumCell kShapeA[] = {{0, 1, 1, 3, 0, 2},  {0, 0, 0, 3, 2, 4},  {0, 0, 0, 3, 5, 6},
                                 {0, 1, 1, 3, 3, 10}, {0, 0, 0, 3, 4, 12}, {0, 0, 0, 3, 1, 14}};
constexpr StrumCell kShapeB[] = {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 2, 2},  {0, 0, 0, 3, 3, 4},  {0, 0, 0, 3, 5, 6},
                                 {0, 1, 1, 3, 4, 8}, {0, 0, 0, 3, 3, 10}, {0, 0, 0, 3, 2, 12}, {0, 0, 0, 3, 1, 14}};
constexpr StrumCell kShapeC[] = {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 3, 2},  {0, 0, 0, 3, 5, 4},  {0, 0, 0, 3, 1, 6},
                                 {0, 1, 1, 3, 4, 8}, {0, 0, 0, 3, 2, 10}, {0, 0, 0, 3, 5, 12}, {0, 0, 0, 3, 3, 14}};
constexpr StrumCell kShapeD[] = {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 2, 3},  {0, 0, 0, 3, 5, 6},
                                 {0, 1, 1, 3, 3, 8}, {0, 0, 0, 3, 4, 11}, {0, 0, 0, 3, 1, 14}};
constexpr StrumCell kShapeE[] = {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 1, 2},  {0, 0, 0, 3, 2, 4},
                                 {0, 1, 1, 3, 3, 8}, {0, 0, 0, 3, 4, 10}, {0, 0, 0, 3, 5, 12}};
// String orders for the picked modes, one row per role, with strings from 0 to 5. Every row starts
// on string 0, so the first cell of a pattern picks the lowest string. A row need not be as long
// as the role's cell row, because resolve wraps around it, but it must not be empty: its size is
// the divisor.
constexpr std::uint8_t kRoleCycles0[] = {0, 2, 4, 3, 1, 5};
constexpr std::uint8_t kRoleCycles1[] = {0, 2, 4, 3, 1, 5};
constexpr std::uint8_t kRoleCycles2[] = {0, 3, 5, 1, 2, 4};
constexpr std::uint8_t kRoleCycles3[] = {0, 3, 2, 5};
constexpr std::uint8_t kRoleCycles4[] = {0, 3, 2, 5};
constexpr std::uint8_t kRoleCycles5[] = {0, 3, 1, 5};
constexpr std::uint8_t kRoleCycles6[] = {0, 5, 3, 4};
constexpr std::uint8_t kRoleCycles7[] = {0, 2, 5, 1, 3, 4};
constexpr std::uint8_t kRoleCycles8[] = {0, 3, 5};
constexpr std::uint8_t kRoleCycles9[] = {0, 5, 3, 5, 1, 3, 4, 5};
constexpr std::uint8_t kRoleCycles10[] = {0, 5, 3, 4};
constexpr std::uint8_t kRoleCycles11[] = {0, 2, 4, 2};
constexpr std::uint8_t kRoleCycles12[] = {0, 3, 5, 2, 1, 4};
constexpr std::uint8_t kRoleCycles13[] = {0, 3, 5};
constexpr std::uint8_t kRoleCycles14[] = {0, 2, 4, 5, 1, 2, 4, 5};
constexpr std::uint8_t kRoleCycles15[] = {0, 2, 4, 5, 1, 2, 4, 5};
constexpr std::uint8_t kRoleCycles16[] = {0, 0, 3, 0, 0, 4, 1, 1, 3, 1, 1, 5};
constexpr std::uint8_t kRoleCycles17[] = {0, 2, 5, 1, 3, 4};
constexpr std::uint8_t kRoleCycles18[] = {0, 2, 5, 1, 3, 4};
constexpr std::uint8_t kRoleCycles19[] = {0, 3, 2, 5};
constexpr std::uint8_t kRoleCycles20[] = {0, 3, 1, 5};
constexpr std::uint8_t kRoleCycles21[] = {0, 3, 5, 0, 3, 5, 1, 4};
constexpr std::uint8_t kRoleCycles22[] = {0, 2, 5, 1, 3, 4};
constexpr std::uint8_t kRoleCycles23[] = {0, 2, 5, 1, 3, 4};
constexpr std::uint8_t kRoleCycles24[] = {0, 2, 3, 5, 1, 2, 3, 5};
constexpr std::uint8_t kRoleCycles25[] = {0, 3, 5};
constexpr std::uint8_t kRoleCycles26[] = {0, 2, 5, 1, 3, 4};
constexpr std::array<std::span<const std::uint8_t>, 27> kRoleCycles{
    kRoleCycles0,  kRoleCycles1,  kRoleCycles2,  kRoleCycles3,  kRoleCycles4,  kRoleCycles5,  kRoleCycles6,
    kRoleCycles7,  kRoleCycles8,  kRoleCycles9,  kRoleCycles10, kRoleCycles11, kRoleCycles12, kRoleCycles13,
    kRoleCycles14, kRoleCycles15, kRoleCycles16, kRoleCycles17, kRoleCycles18, kRoleCycles19, kRoleCycles20,
    kRoleCycles21, kRoleCycles22, kRoleCycles23, kRoleCycles24, kRoleCycles25, kRoleCycles26};
// The same kind of string orders, one row per catalog recipe code. They take the place of the
// role's row whenever the source names a recipe. Lengths run from two to twelve and all rows start
// on string 0.
constexpr std::uint8_t kSubgenreCycles0[] = {0, 3, 2, 1, 5, 3};
constexpr std::uint8_t kSubgenreCycles1[] = {0, 2, 4, 1, 3, 5};
constexpr std::uint8_t kSubgenreCycles2[] = {0, 5, 3, 5, 0, 3, 5, 3, 0, 3, 5};
constexpr std::uint8_t kSubgenreCycles3[] = {0, 2, 4, 3, 5};
constexpr std::uint8_t kSubgenreCycles4[] = {0, 2, 4, 5};
constexpr std::uint8_t kSubgenreCycles5[] = {0, 2, 4, 3};
constexpr std::uint8_t kSubgenreCycles6[] = {0, 4, 2, 5};
constexpr std::uint8_t kSubgenreCycles7[] = {0, 3, 5, 2};
constexpr std::uint8_t kSubgenreCycles8[] = {0, 0, 3, 1, 0, 4};
constexpr std::uint8_t kSubgenreCycles9[] = {0, 2, 4, 5, 1, 2, 4, 5};
constexpr std::uint8_t kSubgenreCycles10[] = {0, 1, 3, 0, 4, 5};
constexpr std::uint8_t kSubgenreCycles11[] = {0, 0, 3, 0, 0, 4, 1, 1, 3, 1, 1, 5};
constexpr std::uint8_t kSubgenreCycles12[] = {0, 2, 4, 1, 3, 5, 0, 2, 4, 1, 3, 5};
constexpr std::uint8_t kSubgenreCycles13[] = {0, 0, 3, 1, 4, 2};
constexpr std::uint8_t kSubgenreCycles14[] = {0, 3, 2, 0, 5, 4};
constexpr std::uint8_t kSubgenreCycles15[] = {0, 2, 5, 1, 3, 4};
constexpr std::uint8_t kSubgenreCycles16[] = {0, 3, 5, 1, 2, 4};
constexpr std::uint8_t kSubgenreCycles17[] = {0, 2, 5, 1, 3, 0};
constexpr std::uint8_t kSubgenreCycles18[] = {0, 4};
constexpr std::uint8_t kSubgenreCycles19[] = {0, 4, 2, 5};
constexpr std::uint8_t kSubgenreCycles20[] = {0, 3, 1, 5};
constexpr std::uint8_t kSubgenreCycles21[] = {0, 3, 2, 5};
constexpr std::uint8_t kSubgenreCycles22[] = {0, 3, 1, 5, 2};
constexpr std::uint8_t kSubgenreCycles23[] = {0, 2, 5};
constexpr std::uint8_t kSubgenreCycles24[] = {0, 2, 5, 3, 4};
constexpr std::uint8_t kSubgenreCycles25[] = {0, 3, 4, 5};
constexpr std::uint8_t kSubgenreCycles26[] = {0, 2, 4, 1, 3, 5};
constexpr std::uint8_t kSubgenreCycles27[] = {0, 4, 2};
constexpr std::uint8_t kSubgenreCycles28[] = {0, 3, 1, 5};
constexpr std::uint8_t kSubgenreCycles29[] = {0, 5, 3};
constexpr std::uint8_t kSubgenreCycles30[] = {0, 2, 4, 5};
constexpr std::uint8_t kSubgenreCycles31[] = {0, 3, 5, 2};
constexpr std::uint8_t kSubgenreCycles32[] = {0, 2, 4, 5};
constexpr std::uint8_t kSubgenreCycles33[] = {0, 2, 4, 2};
constexpr std::uint8_t kSubgenreCycles34[] = {0, 2, 3, 5, 1, 3, 4, 5};
constexpr std::uint8_t kSubgenreCycles35[] = {0, 3, 5, 2, 1, 4};
constexpr std::uint8_t kSubgenreCycles36[] = {0, 3, 5};
constexpr std::uint8_t kSubgenreCycles37[] = {0, 5, 3, 5, 1, 3, 4, 5};
constexpr std::uint8_t kSubgenreCycles38[] = {0, 2, 4, 3, 5};
constexpr std::uint8_t kSubgenreCycles39[] = {0, 3, 1, 5};
constexpr std::uint8_t kSubgenreCycles40[] = {0, 3, 5, 0, 3, 5, 1, 4};
constexpr std::uint8_t kSubgenreCycles41[] = {0, 5, 2, 4};
constexpr std::uint8_t kSubgenreCycles42[] = {0, 2, 4, 5};
constexpr std::uint8_t kSubgenreCycles43[] = {0, 5, 3, 4};
constexpr std::uint8_t kSubgenreCycles44[] = {0, 4, 2, 5};
constexpr std::uint8_t kSubgenreCycles45[] = {0, 2, 5, 1, 3, 4};
constexpr std::uint8_t kSubgenreCycles46[] = {0, 3, 5, 1, 4, 2};
constexpr std::uint8_t kSubgenreCycles47[] = {0, 3, 5, 2, 4};
constexpr std::uint8_t kSubgenreCycles48[] = {0, 3, 4, 1, 2, 5};
constexpr std::uint8_t kSubgenreCycles49[] = {0, 2, 3, 5, 1, 2, 3, 5};
constexpr std::uint8_t kSubgenreCycles50[] = {0, 4};
constexpr std::uint8_t kSubgenreCycles51[] = {0, 5};
constexpr std::uint8_t kSubgenreCycles52[] = {0, 3, 5};
constexpr std::uint8_t kSubgenreCycles53[] = {0, 2, 4, 1, 3, 5};
// Indexed directly by the recipe's numeric value, so the order here is tied to the Subgenre
// enumerators and a new recipe needs its row at the matching place.
constexpr std::array<std::span<const std::uint8_t>, 54> kSubgenreCycles{
    kSubgenreCycles0,  kSubgenreCycles1,  kSubgenreCycles2,  kSubgenreCycles3,  kSubgenreCycles4,  kSubgenreCycles5,
    kSubgenreCycles6,  kSubgenreCycles7,  kSubgenreCycles8,  kSubgenreCycles9,  kSubgenreCycles10, kSubgenreCycles11,
    kSubgenreCycles12, kSubgenreCycles13, kSubgenreCycles14, kSubgenreCycles15, kSubgenreCycles16, kSubgenreCycles17,
    kSubgenreCycles18, kSubgenreCycles19, kSubgenreCycles20, kSubgenreCycles21, kSubgenreCycles22, kSubgenreCycles23,
    kSubgenreCycles24, kSubgenreCycles25, kSubgenreCycles26, kSubgenreCycles27, kSubgenreCycles28, kSubgenreCycles29,
    kSubgenreCycles30, kSubgenreCycles31, kSubgenreCycles32, kSubgenreCycles33, kSubgenreCycles34, kSubgenreCycles35,
    kSubgenreCycles36, kSubgenreCycles37, kSubgenreCycles38, kSubgenreCycles39, kSubgenreCycles40, kSubgenreCycles41,
    kSubgenreCycles42, kSubgenreCycles43, kSubgenreCycles44, kSubgenreCycles45, kSubgenreCycles46, kSubgenreCycles47,
    kSubgenreCycles48, kSubgenreCycles49, kSubgenreCycles50, kSubgenreCycles51, kSubgenreCycles52, kSubgenreCycles53};

// True for modes 6 and 7. The value 8, which stands for no mode, has neither bit set and gives
// false, so for_subgenre needs no separate test for it.
bool playing_mode_compact(std::uint8_t mode) { return (mode & 6u) == 6u; }

// Modes with bits 1 and 2 set act as 4 plus their bit 0.
std::uint8_t reduced_mode(std::uint8_t mode) {
  // 6 becomes 4 and 7 becomes 5; every other value passes unchanged, the no-mode value included,
  // which is why resolve deals with that one first.
  return playing_mode_compact(mode) ? static_cast<std::uint8_t>(4u + (mode & 1u)) : mode;
}

// The recipe as a number, or kNoSubgenreCode when the manifest names none. Callers must test for
// that code before using the result as a table index.
std::uint8_t subgenre_code(const SourceSettings& source) {
  return source.manifest.catalogRecipe ? static_cast<std::uint8_t>(*source.manifest.catalogRecipe) : kNoSubgenreCode;
}

// Compares raw codes, so a source without a recipe can go through the same tests and match no
// subgenre, provided kNoSubgenreCode stays apart from the enumerators.
bool is(std::uint8_t code, Subgenre s) { return code == static_cast<std::uint8_t>(s); }

// A named recipe wins over the role; the role's row is read only when there is no recipe. The span
// refers to shared table data, so resolve copies it before editing.
std::span<const StrumCell> base_cells(const SourceSettings& source) {
  const std::uint8_t sub = subgenre_code(source);
  return sub == kNoSubgenreCode ? StrumPattern::catalog_cells(source.role) : StrumPattern::cells(sub);
}

// Picks the mode 1 shape from the role alone. The cases name the roles that leave the default
// shape.
std::span<const StrumCell> mode_one_cells(std::uint8_t role) {
  switch (role) {
    case 3:
    case 4:
    case 6:
    case 10:
    // Exactly the roles whose catalog rows start at step 2, so their picked form also leaves the
    // downbeat free.
    case 19: return kShapeA;
    case 5:
    case 21: return kShapeC;
    case 7:
    case 22:
    case 23:
    case 26: return kShapeD;
    case 8:
    case 13:
    case 25: return kShapeE;
    default: return kShapeB;
  }
}

// The fixed row of a subgenre, or nothing where it has none for the request. With variant set,
// only Rock, Reggae and Ska return a row, and for the last two it is the same as the plain one. An
// empty result also covers subgenres not listed here, so for_subgenre checks its own list before
// calling.
std::optional<std::span<const StrumCell>> built_in_variant(std::uint8_t sub, bool variant) {
  using S = Subgenre;
  // The optional is spelled out because the two arms of the conditional, nullopt and a span, have
  // no common type of their own.
  if (is(sub, S::Pop)) return variant ? std::nullopt : std::optional(std::span<const StrumCell>(kSubPopClear));
  if (is(sub, S::PopRock)) return variant ? std::nullopt : std::optional(std::span<const StrumCell>(kSubPopRockClear));
  if (is(sub, S::Rock))
    return std::span<const StrumCell>(variant ? std::span<const StrumCell>(kSubRockSet) : kSubRockClear);
  if (is(sub, S::Funk)) return variant ? std::nullopt : std::optional(std::span<const StrumCell>(kSubFunkClear));
  if (is(sub, S::Jazz)) return variant ? std::nullopt : std::optional(std::span<const StrumCell>(kSubJazzClear));
  if (is(sub, S::CoolJazz))
    return variant ? std::nullopt : std::optional(std::span<const StrumCell>(kSubCoolJazzClear));
  if (is(sub, S::House)) return variant ? std::nullopt : std::optional(std::span<const StrumCell>(kSubHouseClear));
  if (is(sub, S::Country)) return variant ? std::nullopt : std::optional(std::span<const StrumCell>(kSubCountryClear));
  if (is(sub, S::Reggae)) return std::span<const StrumCell>(kSubReggaeClear);
  if (is(sub, S::Ska)) return std::span<const StrumCell>(kSubSkaClear);
  return std::nullopt;
}

}  // namespace

std::span<const StrumCell> StrumPattern::catalog_cells(std::uint8_t role) {
  // The role is used as a bare index on the next line, so the bound has to be checked first;
  // kRoles must not exceed the rows in kRoleCells.
  QZ_CHECK(role < kRoles, "a catalog strum pattern needs a guitar role");
  return kRoleCells[role];
}

// Gives the cells after the playing mode has been applied. Modes 3, 5 and 7 keep the rhythm but
// pick single strings, modes 2, 4 and 6 change at most the cells at step 8, mode 1 replaces the
// whole pattern, and the rest return the base cells as they are.
std::vector<StrumCell> StrumPattern::resolve(const SourceSettings& source) {
  const std::span<const StrumCell> base = base_cells(source);
  // A copy, since the cases below write to the cells and the tables are constant.
  std::vector<StrumCell> cells(base.begin(), base.end());
  if (source.config.playing_mode == GuitarConfig::kNoPlayingMode) return cells;
  const std::uint8_t sub = subgenre_code(source);
  switch (reduced_mode(source.config.playing_mode)) {
    case 3:
    case 5: {
      const std::span<const std::uint8_t> cycle =
          sub == kNoSubgenreCode ? kRoleCycles[std::min<std::size_t>(source.role, kRoles - 1)] : kSubgenreCycles[sub];
      // Only stroke and string are overwritten; step and the other values stay, so timing is
      // unchanged. The cycle repeats when it is shorter than the pattern: role 19 has five cells
      // and the cycle 0, 3, 2, 5, so its strings are 0, 3, 2, 5, 0. When it is longer, the tail
      // goes unused: role 1 has four cells and takes 0, 2, 4, 3 from a cycle of six.
      for (std::size_t i = 0; i < cells.size(); ++i) {
        cells[i].stroke = 3;
        cells[i].string = cycle[i % cycle.size()];
      }
      return cells;
    }
    case 2:
    case 4:
      // These three subgenres get a single lowest-string stroke at step 8, halfway through the
      // sixteen steps. A pattern without a cell there is returned unchanged, as no cell is ever
      // added.
      if (is(sub, Subgenre::Folk) || is(sub, Subgenre::Americana) || is(sub, Subgenre::FolkRock)) {
        for (auto& cell : cells) {
          if (cell.step == 8) {
            cell.stroke = 3;
            cell.string = 0;
          }
        }
      }
      return cells;
    case 1: {
      // The base cells are dropped here, so even a source with a named recipe gets a shape chosen
      // by its role.
      const auto picked = mode_one_cells(source.role);
      return {picked.begin(), picked.end()};
    }
    default: return cells;
  }
}

// Cells for the compact modes 6 and 7 of a source with a recipe. An empty result means there is no
// pattern for this request, which differs from a pattern without cells, so the caller has to test
// it before use.
std::optional<std::vector<StrumCell>> StrumPattern::for_subgenre(const SourceSettings& source, bool variant) {
  const std::uint8_t mode = source.config.playing_mode;
  const std::uint8_t sub = subgenre_code(source);
  if (!playing_mode_compact(mode) || sub == kNoSubgenreCode) return std::nullopt;
  // Bit 0 separates mode 7, handled here, from mode 6 below. Mode 7 has no variant patterns, and
  // the five subgenres listed have no plain one either.
  if (mode & 1u) {
    using S = Subgenre;
    if (variant || is(sub, S::PopBallad) || is(sub, S::Folk) || is(sub, S::Classical) || is(sub, S::Orchestral) ||
        is(sub, S::Ambient)) {
      return std::nullopt;
    }
    // resolve reduces mode 7 to 5, so these cells come back as single-string picks along the
    // subgenre's cycle.
    return resolve(source);
  }
  // Salsa mixes both sources, resolved cells for the plain request and a fixed row for the
  // variant, so it is settled before the table lookup, which does not know it.
  if (is(sub, Subgenre::Salsa)) {
    if (!variant) return resolve(source);
    return std::vector<StrumCell>(std::begin(kSubSalsaSet), std::end(kSubSalsaSet));
  }
  using S = Subgenre;
  // Must name the same subgenres as built_in_variant. One listed only there would never have its
  // row read; one listed only here would get nothing for either request instead of its resolved
  // cells.
  const bool has_row = is(sub, S::Pop) || is(sub, S::PopRock) || is(sub, S::Rock) || is(sub, S::Funk) ||
                       is(sub, S::Jazz) || is(sub, S::CoolJazz) || is(sub, S::House) || is(sub, S::Country) ||
                       is(sub, S::Reggae) || is(sub, S::Ska);
  if (!has_row) {
    if (variant) return std::nullopt;
    // Mode 6 reduces to 4 in resolve, so Folk, Americana and FolkRock still get their
    // lowest-string stroke at step 8 on this path.
    return resolve(source);
  }
  const auto row = built_in_variant(sub, variant);
  // Reached by the variant request of subgenres with a plain row only, such as Pop or Jazz. They
  // do not fall back to the plain row.
  if (!row) return std::nullopt;
  return std::vector<StrumCell>(row->begin(), row->end());
}

namespace cells {

// Builds one bar of legacy cells: a phrase row from the seed, two variants from that row, then the
// recipe's stresses laid over them. With row 0, recipe 0 and bar 2 the variants are 0 and 2, which
// gives cells at eighths 0, 2, 4, 5 and 7, with 0 and 4 accented.
std::vector<LegacyStrumCell> legacy_strum_cells(std::uint8_t recipe, std::uint64_t seed, std::uint64_t bar_index) {
  // The recipe indexes kLegacyVariants and kStress without further checks, so this bound must
  // match their nine rows.
  QZ_CHECK(recipe < kLegacyRecipes, "legacy strum cells need a catalog guitar recipe");
  // Dividing by 4 gives bars 0 to 3 the same row, bars 4 to 7 the next draw, and so on. Using the
  // whole bar index here would break the repeat-then-depart plan that kVariantChoice lays out.
  const std::size_t row = base::choose(8, seed ^ kLegacyVariantTag ^ base::spread(bar_index / 4));
  std::vector<LegacyStrumCell> result;
  for (std::uint8_t half = 0; half < 2; ++half) {
    const std::uint8_t variant = kVariantChoice[row][bar_index % 4][half];
    for (const LegacySource source : kLegacyVariants[recipe][variant]) {
      // Moves the half-bar position into the bar: position 3 of the second half becomes eighth 7.
      const auto eighth = static_cast<std::uint8_t>(source.position + 4 * half);
      const auto upstroke = static_cast<std::uint8_t>(source.flags & 1u);
      // Starts as an unstressed cell; upstroke and partial are read separately, so flags 3 sets
      // both.
      LegacyStrumCell cell{upstroke, static_cast<std::uint8_t>(source.flags >= 2 ? 1 : 0), 0, 0, eighth};
      for (const Stress stress : kStress[recipe]) {
        // The whole cell is rebuilt but the direction is kept, so the stressed eighth 1 of recipe
        // 3 stays an upstroke. This must come after the flags are read, as it overrides the
        // partial mark.
        if (stress.eighth == eighth) cell = {upstroke, 0, stress.accent, 1, eighth};
      }
      result.push_back(cell);
    }
  }
  return result;
}

}  // namespace cells

}  // namespace qz::arranger
