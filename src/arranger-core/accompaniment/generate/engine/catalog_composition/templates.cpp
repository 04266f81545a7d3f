/*
 * Holds the step grids of the catalog sub-genres as compile-time arrays and hands out one row of
 * them by code. A table row gathers views of one sub-genre's bass, kick, snare and cymbal arrays
 * with its extra hits and playing switches; a voice the style does without is an empty view. A
 * lookup copies the small row record and not the steps, and the views stay valid because the
 * arrays live as long as the program. A row's position is its code, so the rows must keep the
 * order of the catalog's codes.
 */
#include "arranger-core/accompaniment/generate/engine/catalog_composition/templates.hpp"

namespace qz::arranger::catalog_composition {

namespace {

// Steps are eighths of a pulse; 32 to 63 fall in the second bar of a
// two-bar pattern. Extra hits are (piece, step, articulation).
// 0 pop
constexpr std::uint8_t kBass0[] = {0, 6, 12, 16, 24, 28};
// A step splits into pulse and remainder: 22 is 2 * 8 + 6, six eighths into the third pulse. With
// 480 ticks to the pulse a step is 60 ticks, so this kick falls on ticks 0, 720, 960 and 1320.
constexpr std::uint8_t kKick0[] = {0, 12, 16, 22};
// Steps 8 and 24 open the second and fourth pulses. Many styles use this same pair, yet each has
// an array of its own, so changing one leaves the others as they were.
constexpr std::uint8_t kSnare0[] = {8, 24};
// Four steps are half a pulse, giving eight hits over four pulses. Step 32 would already belong to
// a second bar, so a one-bar grid has to end at 31 or earlier.
constexpr std::uint8_t kCymbal0[] = {0, 4, 8, 12, 16, 20, 24, 28};
// 1 pop-rock
constexpr std::uint8_t kBass1[] = {0, 4, 8, 12, 16, 20, 24, 28};
constexpr std::uint8_t kKick1[] = {0, 14, 16, 20};
constexpr std::uint8_t kSnare1[] = {8, 24};
constexpr std::uint8_t kCymbal1[] = {0, 4, 8, 12, 16, 20, 24, 28};
// 2 synth-pop
constexpr std::uint8_t kBass2[] = {0, 4, 12, 16, 20, 28};
constexpr std::uint8_t kKick2[] = {0, 8, 16, 24};
constexpr std::uint8_t kSnare2[] = {8, 24};
// These steps lie midway between the kicks at 0, 8, 16 and 24, so the two voices alternate without
// sharing a step.
constexpr std::uint8_t kCymbal2[] = {4, 12, 20, 28};
// 3 indie-pop
constexpr std::uint8_t kBass3[] = {0, 8, 14, 16, 24};
constexpr std::uint8_t kKick3[] = {0, 16, 28};
constexpr std::uint8_t kSnare3[] = {8, 24};
constexpr std::uint8_t kCymbal3[] = {0, 8, 16, 24};
constexpr CatalogExtraHit kExtra3[] = {{3, 28, 0}};
// 4 pop-ballad
constexpr std::uint8_t kBass4[] = {0, 16};
constexpr std::uint8_t kKick4[] = {0, 16};
constexpr std::uint8_t kSnare4[] = {8, 24};
constexpr std::uint8_t kCymbal4[] = {0, 8, 16, 24};
// 5 rock
constexpr std::uint8_t kBass5[] = {0, 4, 8, 12, 16, 20, 24, 28};
constexpr std::uint8_t kKick5[] = {0, 12, 16};
constexpr std::uint8_t kSnare5[] = {8, 24};
constexpr std::uint8_t kCymbal5[] = {0, 4, 8, 12, 16, 20, 24, 28};
// 6 alternative
constexpr std::uint8_t kBass6[] = {0, 4, 10, 16, 24, 28};
constexpr std::uint8_t kKick6[] = {0, 10, 16, 28};
constexpr std::uint8_t kSnare6[] = {8, 24};
constexpr std::uint8_t kCymbal6[] = {0, 4, 8, 12, 16, 20, 24, 28};
// 7 indie
constexpr std::uint8_t kBass7[] = {0, 8, 12, 16, 28};
constexpr std::uint8_t kKick7[] = {0, 16, 22};
constexpr std::uint8_t kSnare7[] = {8, 24};
constexpr std::uint8_t kCymbal7[] = {0, 8, 16, 24};
// 8 hard-rock
constexpr std::uint8_t kBass8[] = {0, 4, 8, 12, 16, 18, 20, 24, 28};
constexpr std::uint8_t kKick8[] = {0, 4, 16, 20};
constexpr std::uint8_t kSnare8[] = {8, 24};
constexpr std::uint8_t kCymbal8[] = {0, 4, 8, 12, 16, 20, 24, 28};
// 9 punk
constexpr std::uint8_t kBass9[] = {0, 4, 8, 12, 16, 20, 24, 28};
constexpr std::uint8_t kKick9[] = {0, 12, 20, 28};
constexpr std::uint8_t kSnare9[] = {8, 24};
constexpr std::uint8_t kCymbal9[] = {0, 4, 8, 12, 16, 20, 24, 28};
// 10 garage-rock
constexpr std::uint8_t kBass10[] = {0, 8, 16, 24};
constexpr std::uint8_t kKick10[] = {0, 8, 16, 24};
constexpr std::uint8_t kSnare10[] = {8, 24};
constexpr std::uint8_t kCymbal10[] = {0, 4, 8, 12, 16, 20, 24, 28};
constexpr CatalogExtraHit kExtra10[] = {{6, 0, 0}};
// 11 metal
constexpr std::uint8_t kBass11[] = {0, 4, 8, 12, 16, 20, 24, 28};
constexpr std::uint8_t kKick11[] = {0, 4, 12, 16, 20, 28};
constexpr std::uint8_t kSnare11[] = {8, 24};
constexpr std::uint8_t kCymbal11[] = {0, 4, 8, 12, 16, 20, 24, 28};
// 12 thrash-metal
constexpr std::uint8_t kBass12[] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
// All even steps from 0 to 30, four to a pulse, matching this style's bass step for step. The two
// are separate arrays, so an edit to one has to be repeated in the other to keep them together.
constexpr std::uint8_t kKick12[] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
constexpr std::uint8_t kSnare12[] = {8, 24};
constexpr std::uint8_t kCymbal12[] = {0, 4, 8, 12, 16, 20, 24, 28};
// 13 groove-metal
constexpr std::uint8_t kBass13[] = {0, 3, 6, 8, 16, 19, 22, 24, 28};
// The hits are three steps apart, 180 ticks at 480 to the pulse: 0, 3, 6, then the same figure 16
// steps later. Steps 3 and 19 need the grid of eighths, since a quarter of a pulse is two steps.
constexpr std::uint8_t kKick13[] = {0, 3, 6, 16, 19, 22};
// A single hit at the start of the third pulse, in place of the pair on 8 and 24, gives a
// half-time backbeat. It lands together with the kick, which lists 16 too.
constexpr std::uint8_t kSnare13[] = {16};
constexpr std::uint8_t kCymbal13[] = {0, 4, 8, 12, 16, 20, 24, 28};
// 14 alternative-metal
constexpr std::uint8_t kBass14[] = {0, 4, 8, 16, 22, 24};
constexpr std::uint8_t kKick14[] = {0, 6, 12, 22, 28};
constexpr std::uint8_t kSnare14[] = {16};
constexpr std::uint8_t kCymbal14[] = {0, 8, 16, 24};
// 15 progressive-metal
constexpr std::uint8_t kBass15[] = {0, 6, 12, 16, 22, 28, 32, 36, 42, 48, 52, 58, 60};
// Subtract 32 to read the second bar: 32, 42, 48 and 58 are steps 0, 10, 16 and 26 there. The
// first bar has 0, 6, 12, 22 and 28, so the bars differ and the row must ask for two pattern bars.
constexpr std::uint8_t kKick15[] = {0, 6, 12, 22, 28, 32, 42, 48, 58};
constexpr std::uint8_t kSnare15[] = {8, 24, 40, 56};
constexpr std::uint8_t kCymbal15[] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60};
// 16 blues
constexpr std::uint8_t kBass16[] = {0, 4, 8, 12, 16, 20, 24, 28};
constexpr std::uint8_t kKick16[] = {0, 16};
constexpr std::uint8_t kSnare16[] = {8, 24};
constexpr std::uint8_t kCymbal16[] = {0, 4, 8, 12, 16, 20, 24, 28};
// 17 blues-rock
constexpr std::uint8_t kBass17[] = {0, 4, 8, 12, 16, 20, 24, 26, 28};
constexpr std::uint8_t kKick17[] = {0, 12, 16, 28};
constexpr std::uint8_t kSnare17[] = {8, 24};
constexpr std::uint8_t kCymbal17[] = {0, 4, 8, 12, 16, 20, 24, 28};
// 18 soul
constexpr std::uint8_t kBass18[] = {0, 8, 14, 16, 22, 28};
constexpr std::uint8_t kKick18[] = {0, 14, 16};
constexpr std::uint8_t kSnare18[] = {8, 24};
constexpr std::uint8_t kCymbal18[] = {0, 4, 8, 12, 16, 20, 24, 28};
// 19 funk
constexpr std::uint8_t kBass19[] = {0, 6, 10, 14, 16, 22, 26, 30};
constexpr std::uint8_t kKick19[] = {0, 6, 14, 20};
constexpr std::uint8_t kSnare19[] = {8, 24};
constexpr std::uint8_t kCymbal19[] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
constexpr CatalogExtraHit kExtra19[] = {{1, 12, 1}, {1, 28, 1}};
// 20 motown
constexpr std::uint8_t kBass20[] = {0, 6, 8, 12, 16, 22, 24, 28};
constexpr std::uint8_t kKick20[] = {0, 8, 16, 24};
constexpr std::uint8_t kSnare20[] = {8, 24};
constexpr std::uint8_t kCymbal20[] = {0, 4, 8, 12, 16, 20, 24, 28};
constexpr CatalogExtraHit kExtra20[] = {{1, 30, 1}};
// 21 jazz
constexpr std::uint8_t kBass21[] = {0, 8, 16, 24};
constexpr std::uint8_t kKick21[] = {0, 16};
// On top of the four pulses there is a hit midway through the second and the fourth: 8 + 4 = 12
// and 24 + 4 = 28. This style has no snare array; its row passes an empty view there.
constexpr std::uint8_t kCymbal21[] = {0, 8, 12, 16, 24, 28};
constexpr CatalogExtraHit kExtra21[] = {{4, 8, 0}, {4, 24, 0}};
// 22 bebop
constexpr std::uint8_t kBass22[] = {0, 8, 16, 24, 32, 40, 48, 56, 60};
constexpr std::uint8_t kKick22[] = {0, 32};
// One hit in each bar, in different places: 20 is midway through the third pulse of the first bar,
// and 44 - 32 = 12 is midway through the second pulse of the second bar.
constexpr std::uint8_t kSnare22[] = {20, 44};
constexpr std::uint8_t kCymbal22[] = {0, 8, 12, 16, 24, 28, 32, 40, 44, 48, 56, 60};
// Extra hits count steps the same way as the grids, so a two-bar pattern has to write them out for
// both bars: 40 and 56 are 8 and 24 plus 32.
constexpr CatalogExtraHit kExtra22[] = {{4, 8, 0}, {4, 24, 0}, {4, 40, 0}, {4, 56, 0}};
// 23 cool-jazz
constexpr std::uint8_t kBass23[] = {0, 16};
constexpr std::uint8_t kKick23[] = {0};
constexpr std::uint8_t kSnare23[] = {28};
constexpr std::uint8_t kCymbal23[] = {0, 8, 16, 24};
constexpr CatalogExtraHit kExtra23[] = {{4, 8, 0}, {4, 24, 0}};
// 24 jazz-fusion
constexpr std::uint8_t kBass24[] = {0, 6, 12, 16, 22, 28};
constexpr std::uint8_t kKick24[] = {0, 6, 16, 22};
constexpr std::uint8_t kSnare24[] = {8, 24};
constexpr std::uint8_t kCymbal24[] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
// 25 smooth-jazz
constexpr std::uint8_t kBass25[] = {0, 10, 16, 24, 28};
constexpr std::uint8_t kKick25[] = {0, 16, 22};
constexpr std::uint8_t kSnare25[] = {8, 24};
constexpr std::uint8_t kCymbal25[] = {0, 4, 8, 12, 16, 20, 24, 28};
// 26 latin-jazz
constexpr std::uint8_t kBass26[] = {0, 12, 24, 28, 32, 44, 56, 60};
constexpr std::uint8_t kKick26[] = {0, 12, 16, 28, 32, 44, 48, 60};
// Three hits in the first bar and two in the second, at 40 - 32 = 8 and 48 - 32 = 16: the 3-2 son
// clave. The salsa snare has the same five steps.
constexpr std::uint8_t kSnare26[] = {0, 12, 24, 40, 48};
constexpr std::uint8_t kCymbal26[] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60};
constexpr CatalogExtraHit kExtra26[] = {{4, 8, 0}, {4, 24, 0}, {4, 40, 0}, {4, 56, 0}};
// 27 boom-bap
constexpr std::uint8_t kBass27[] = {0, 10, 16, 28};
constexpr std::uint8_t kKick27[] = {0, 6, 18, 28};
constexpr std::uint8_t kSnare27[] = {8, 24};
constexpr std::uint8_t kCymbal27[] = {0, 4, 8, 12, 16, 20, 24, 28};
// 28 trap
constexpr std::uint8_t kBass28[] = {0, 14, 16, 27};
constexpr std::uint8_t kKick28[] = {0, 14, 22, 27};
constexpr std::uint8_t kSnare28[] = {16};
constexpr std::uint8_t kCymbal28[] = {0, 4, 8, 12, 16, 20, 24, 28};
// Fills the gaps the cymbal grid leaves in the fourth pulse. That grid already has 24 and 28 on
// the same piece 2, so these six steps complete a run of eight hits from 24 to 31, 60 ticks apart
// at 480 to the pulse. Adding 24 or 28 here would name the same hit twice.
constexpr CatalogExtraHit kExtra28[] = {{2, 25, 0}, {2, 26, 0}, {2, 27, 0}, {2, 29, 0}, {2, 30, 0}, {2, 31, 0}};
// 29 modern-hip-hop
constexpr std::uint8_t kBass29[] = {0, 12, 20, 28};
constexpr std::uint8_t kKick29[] = {0, 12, 20, 28};
constexpr std::uint8_t kSnare29[] = {16};
constexpr std::uint8_t kCymbal29[] = {0, 4, 8, 12, 16, 20, 24, 28, 30};
// 30 contemporary-rnb
constexpr std::uint8_t kBass30[] = {0, 6, 14, 16, 26};
constexpr std::uint8_t kKick30[] = {0, 14, 22};
constexpr std::uint8_t kSnare30[] = {8, 24};
constexpr std::uint8_t kCymbal30[] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
// 31 neo-soul
constexpr std::uint8_t kBass31[] = {0, 10, 14, 20, 28};
constexpr std::uint8_t kKick31[] = {0, 10, 22, 28};
// The second hit comes two steps after the fourth pulse opens: 26 * 60 = 1560 ticks rather than
// 1440, at 480 to the pulse.
constexpr std::uint8_t kSnare31[] = {8, 26};
constexpr std::uint8_t kCymbal31[] = {0, 6, 8, 14, 16, 22, 24, 30};
// 32 house
constexpr std::uint8_t kBass32[] = {4, 12, 20, 28};
// The kick opens all four pulses, while the bass sits midway between them at 4, 12, 20 and 28. The
// bass grid therefore has no step 0, and the row has its chord onset switch off.
constexpr std::uint8_t kKick32[] = {0, 8, 16, 24};
constexpr std::uint8_t kSnare32[] = {8, 24};
constexpr std::uint8_t kCymbal32[] = {4, 12, 20, 28};
// 33 techno
constexpr std::uint8_t kBass33[] = {0, 6, 12, 16, 22, 28};
constexpr std::uint8_t kKick33[] = {0, 8, 16, 24};
constexpr std::uint8_t kSnare33[] = {24};
constexpr std::uint8_t kCymbal33[] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
// Piece 3 joins the row's cymbal piece 2 on steps 4 and 20, since the cymbal grid of even steps
// covers both.
constexpr CatalogExtraHit kExtra33[] = {{3, 4, 0}, {3, 20, 0}};
// 34 trance
constexpr std::uint8_t kBass34[] = {2, 4, 6, 10, 12, 14, 18, 20, 22, 26, 28, 30};
constexpr std::uint8_t kKick34[] = {0, 8, 16, 24};
constexpr std::uint8_t kSnare34[] = {8, 24};
constexpr std::uint8_t kCymbal34[] = {0, 4, 8, 12, 16, 20, 24, 28};
constexpr CatalogExtraHit kExtra34[] = {{3, 4, 0}, {3, 12, 0}, {3, 20, 0}, {3, 28, 0}};
// 35 drum-and-bass
constexpr std::uint8_t kBass35[] = {0, 6, 14, 18, 24, 30};
constexpr std::uint8_t kKick35[] = {0, 11, 16, 22, 28};
constexpr std::uint8_t kSnare35[] = {8, 24};
constexpr std::uint8_t kCymbal35[] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
constexpr CatalogExtraHit kExtra35[] = {{1, 6, 1}, {1, 18, 1}, {1, 26, 1}};
// 36 downtempo
constexpr std::uint8_t kBass36[] = {0, 16, 28};
constexpr std::uint8_t kKick36[] = {0, 22};
constexpr std::uint8_t kSnare36[] = {16};
constexpr std::uint8_t kCymbal36[] = {0, 4, 8, 12, 16, 20, 24, 28};
// 37 synthwave
constexpr std::uint8_t kBass37[] = {0, 4, 8, 12, 16, 20, 24, 28};
constexpr std::uint8_t kKick37[] = {0, 16};
constexpr std::uint8_t kSnare37[] = {8, 24};
constexpr std::uint8_t kCymbal37[] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
// 38 folk
constexpr std::uint8_t kBass38[] = {0, 16};
constexpr std::uint8_t kKick38[] = {0, 16};
constexpr std::uint8_t kSnare38[] = {8};
constexpr std::uint8_t kCymbal38[] = {0, 8, 16, 24};
// 39 country
constexpr std::uint8_t kBass39[] = {0, 16, 28};
constexpr std::uint8_t kKick39[] = {0, 16};
constexpr std::uint8_t kSnare39[] = {8, 24};
constexpr std::uint8_t kCymbal39[] = {0, 4, 8, 12, 16, 20, 24, 28};
constexpr CatalogExtraHit kExtra39[] = {{1, 4, 1}, {1, 12, 1}, {1, 20, 1}, {1, 28, 1}};
// 40 bluegrass
constexpr std::uint8_t kBass40[] = {0, 16};
// This style has no kick or snare array. The bass takes the first and third pulses at 0 and 16,
// and these two steps take the second and fourth. A test pins this grid as "8 24".
constexpr std::uint8_t kCymbal40[] = {8, 24};
// 41 americana
constexpr std::uint8_t kBass41[] = {0, 8, 16, 24};
constexpr std::uint8_t kKick41[] = {0, 16};
constexpr std::uint8_t kSnare41[] = {24};
constexpr std::uint8_t kCymbal41[] = {4, 12, 20, 28};
// 42 folk-rock
constexpr std::uint8_t kBass42[] = {0, 8, 12, 16, 24, 28};
constexpr std::uint8_t kKick42[] = {0, 12, 16};
constexpr std::uint8_t kSnare42[] = {8, 24};
constexpr std::uint8_t kCymbal42[] = {0, 4, 8, 12, 16, 20, 24, 28};
constexpr CatalogExtraHit kExtra42[] = {{3, 28, 0}};
// 43 reggae
constexpr std::uint8_t kBass43[] = {4, 12, 16, 20, 28};
// Kick and snare meet on the third pulse. None of this row's grids, bass and cymbal included,
// lists step 0, so the pattern itself opens with half a pulse of silence.
constexpr std::uint8_t kKick43[] = {16};
constexpr std::uint8_t kSnare43[] = {16};
constexpr std::uint8_t kCymbal43[] = {4, 12, 20, 28};
// 44 ska
constexpr std::uint8_t kBass44[] = {0, 8, 16, 24};
constexpr std::uint8_t kKick44[] = {0, 8, 16, 24};
constexpr std::uint8_t kSnare44[] = {8, 24};
constexpr std::uint8_t kCymbal44[] = {4, 12, 20, 28};
// 45 bossa-nova
constexpr std::uint8_t kBass45[] = {0, 12, 16, 28, 32, 44, 48, 60};
constexpr std::uint8_t kKick45[] = {0, 12, 16, 28, 32, 44, 48, 60};
constexpr std::uint8_t kSnare45[] = {0, 12, 24, 40, 56};
constexpr std::uint8_t kCymbal45[] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60};
// 46 samba
constexpr std::uint8_t kBass46[] = {0, 6, 8, 14, 16, 22, 24, 30};
constexpr std::uint8_t kKick46[] = {0, 6, 8, 14, 16, 22, 24, 30};
constexpr std::uint8_t kSnare46[] = {0, 6, 12, 20, 26};
constexpr std::uint8_t kCymbal46[] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
constexpr CatalogExtraHit kExtra46[] = {{7, 8, 0}, {7, 24, 0}};
// 47 salsa
constexpr std::uint8_t kBass47[] = {12, 24, 44, 56};
constexpr std::uint8_t kKick47[] = {0, 16, 32, 48};
constexpr std::uint8_t kSnare47[] = {0, 12, 24, 40, 48};
constexpr std::uint8_t kCymbal47[] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60};
// The row's cymbal piece is also 5 and its grid covers these four steps, so articulation 5 is what
// these entries add.
constexpr CatalogExtraHit kExtra47[] = {{5, 4, 5}, {5, 20, 5}, {5, 36, 5}, {5, 52, 5}};
// 48 latin-pop
constexpr std::uint8_t kBass48[] = {0, 6, 12, 16, 22, 28};
constexpr std::uint8_t kKick48[] = {0, 12, 16, 28};
constexpr std::uint8_t kSnare48[] = {8, 20, 24};
constexpr std::uint8_t kCymbal48[] = {0, 4, 8, 12, 16, 20, 24, 28};
// 49 classical
constexpr std::uint8_t kBass49[] = {0, 8, 16, 24};
// The row leaves kick, snare and cymbal empty, so this one hit at the start of the fourth pulse is
// the whole drum pattern of the style.
constexpr CatalogExtraHit kExtra49[] = {{7, 24, 0}};
// 50 orchestral
constexpr std::uint8_t kBass50[] = {0, 16};
constexpr CatalogExtraHit kExtra50[] = {{7, 0, 2}, {6, 16, 0}};
// 51 cinematic
constexpr std::uint8_t kBass51[] = {0, 6, 12, 16, 22, 28};
constexpr std::uint8_t kKick51[] = {0, 16};
// Together with the kick at 0 and 16, these four hits cover exactly the six steps of the bass
// array.
constexpr CatalogExtraHit kExtra51[] = {{7, 6, 0}, {8, 12, 0}, {7, 22, 0}, {9, 28, 0}};
// 52 ambient
constexpr std::uint8_t kBass52[] = {0};
constexpr CatalogExtraHit kExtra52[] = {{6, 0, 1}};
// 53 world
constexpr std::uint8_t kBass53[] = {0, 12, 24};
constexpr CatalogExtraHit kExtra53[] = {{7, 0, 2}, {9, 6, 0}, {8, 12, 0}, {9, 20, 0}, {7, 24, 0}, {8, 28, 0}};

// Values go by position, in the field order of CatalogTemplate. Several neighbours share a type,
// so two swapped numbers still compile. Two pairings hold across the table: pattern bars is 2 just
// where the arrays reach step 32 or more (codes 15, 22, 26, 45 and 47), and the chord onset switch
// is off just where the bass lacks step 0 (codes 32, 34, 43 and 47). A row left out would also
// compile: later rows would move down one code and the last would have empty grids.
constexpr CatalogTemplate kTemplates[kSubgenreCount] = {
    {kBass0, kKick0, kSnare0, kCymbal0, {}, 80, 1, 2, 0, 0, 0, false, true},
    {kBass1, kKick1, kSnare1, kCymbal1, {}, 75, 1, 2, 1, 0, 1, false, true},
    {kBass2, kKick2, kSnare2, kCymbal2, {}, 80, 1, 3, 0, 0, 2, false, true},
    {kBass3, kKick3, kSnare3, kCymbal3, kExtra3, 80, 1, 2, 0, 0, 4, false, true},
    {kBass4, kKick4, kSnare4, kCymbal4, {}, 96, 1, 2, 6, 4, 1, false, true},
    {kBass5, kKick5, kSnare5, kCymbal5, {}, 82, 1, 2, 1, 0, 0, false, true},
    {kBass6, kKick6, kSnare6, kCymbal6, {}, 92, 1, 2, 7, 0, 4, false, true},
    {kBass7, kKick7, kSnare7, kCymbal7, {}, 90, 1, 5, 1, 0, 1, false, true},
    {kBass8, kKick8, kSnare8, kCymbal8, {}, 62, 1, 3, 2, 0, 1, false, true},
    {kBass9, kKick9, kSnare9, kCymbal9, {}, 64, 1, 3, 1, 0, 1, false, true},
    {kBass10, kKick10, kSnare10, kCymbal10, kExtra10, 74, 1, 2, 1, 0, 0, false, true},
    {kBass11, kKick11, kSnare11, kCymbal11, {}, 70, 1, 5, 1, 0, 1, false, true},
    {kBass12, kKick12, kSnare12, kCymbal12, {}, 48, 1, 2, 2, 0, 0, false, true},
    {kBass13, kKick13, kSnare13, kCymbal13, {}, 60, 1, 2, 2, 0, 1, false, true},
    {kBass14, kKick14, kSnare14, kCymbal14, {}, 72, 1, 3, 1, 0, 2, false, true},
    {kBass15, kKick15, kSnare15, kCymbal15, {}, 58, 2, 5, 2, 0, 4, false, true},
    {kBass16, kKick16, kSnare16, kCymbal16, {}, 85, 1, 2, 0, 0, 1, false, true},
    {kBass17, kKick17, kSnare17, kCymbal17, {}, 76, 1, 5, 1, 0, 4, false, true},
    {kBass18, kKick18, kSnare18, kCymbal18, {}, 88, 1, 2, 6, 4, 1, false, true},
    {kBass19, kKick19, kSnare19, kCymbal19, kExtra19, 52, 1, 2, 0, 0, 2, false, true},
    {kBass20, kKick20, kSnare20, kCymbal20, kExtra20, 72, 1, 2, 2, 0, 4, false, true},
    {kBass21, kKick21, {}, kCymbal21, kExtra21, 94, 1, 5, 0, 0, 3, false, true},
    {kBass22, kKick22, kSnare22, kCymbal22, kExtra22, 92, 2, 5, 0, 0, 3, false, true},
    {kBass23, kKick23, kSnare23, kCymbal23, kExtra23, 97, 1, 5, 6, 4, 1, false, true},
    {kBass24, kKick24, kSnare24, kCymbal24, {}, 66, 1, 5, 0, 0, 4, false, true},
    {kBass25, kKick25, kSnare25, kCymbal25, {}, 92, 1, 2, 6, 4, 4, false, true},
    {kBass26, kKick26, kSnare26, kCymbal26, kExtra26, 80, 2, 5, 0, 4, 5, false, true},
    {kBass27, kKick27, kSnare27, kCymbal27, {}, 76, 1, 2, 2, 0, 1, false, true},
    {kBass28, kKick28, kSnare28, kCymbal28, kExtra28, 98, 1, 2, 7, 0, 0, false, true},
    {kBass29, kKick29, kSnare29, kCymbal29, {}, 95, 1, 2, 7, 0, 2, false, true},
    {kBass30, kKick30, kSnare30, kCymbal30, {}, 88, 1, 2, 6, 4, 4, false, true},
    {kBass31, kKick31, kSnare31, kCymbal31, {}, 92, 1, 2, 0, 4, 4, false, true},
    {kBass32, kKick32, kSnare32, kCymbal32, {}, 80, 1, 3, 0, 0, 2, false, false},
    {kBass33, kKick33, kSnare33, kCymbal33, kExtra33, 46, 1, 2, 2, 0, 0, false, true},
    {kBass34, kKick34, kSnare34, kCymbal34, kExtra34, 48, 1, 2, 2, 0, 2, false, false},
    {kBass35, kKick35, kSnare35, kCymbal35, kExtra35, 90, 1, 2, 7, 0, 0, false, true},
    {kBass36, kKick36, kSnare36, kCymbal36, {}, 96, 1, 2, 6, 4, 1, false, true},
    {kBass37, kKick37, kSnare37, kCymbal37, {}, 70, 1, 2, 2, 0, 2, false, true},
    {kBass38, kKick38, kSnare38, kCymbal38, {}, 90, 1, 2, 0, 4, 1, false, true},
    {kBass39, kKick39, kSnare39, kCymbal39, kExtra39, 80, 1, 2, 1, 0, 1, false, true},
    {kBass40, {}, {}, kCymbal40, {}, 74, 1, 4, 2, 0, 1, true, true},
    {kBass41, kKick41, kSnare41, kCymbal41, {}, 92, 1, 2, 6, 4, 4, false, true},
    {kBass42, kKick42, kSnare42, kCymbal42, kExtra42, 82, 1, 2, 1, 0, 1, false, true},
    {kBass43, kKick43, kSnare43, kCymbal43, {}, 72, 1, 2, 2, 4, 1, false, false},
    {kBass44, kKick44, kSnare44, kCymbal44, {}, 76, 1, 3, 1, 0, 1, false, true},
    {kBass45, kKick45, kSnare45, kCymbal45, {}, 83, 2, 2, 0, 4, 1, false, true},
    {kBass46, kKick46, kSnare46, kCymbal46, kExtra46, 70, 1, 2, 0, 4, 1, false, true},
    {kBass47, kKick47, kSnare47, kCymbal47, kExtra47, 94, 2, 5, 0, 4, 5, false, false},
    {kBass48, kKick48, kSnare48, kCymbal48, {}, 78, 1, 2, 0, 4, 2, false, true},
    {kBass49, {}, {}, {}, kExtra49, 98, 1, 2, 6, 0, 4, true, true},
    {kBass50, {}, {}, {}, kExtra50, 98, 1, 2, 7, 0, 0, true, true},
    {kBass51, kKick51, {}, {}, kExtra51, 60, 1, 2, 2, 0, 0, true, true},
    {kBass52, {}, {}, {}, kExtra52, 100, 1, 2, 7, 0, 0, true, true},
    {kBass53, {}, {}, {}, kExtra53, 84, 1, 2, 0, 0, 1, true, true},
};

}  // namespace

// The range check comes before the indexing, so code 200 reads row 0 and not memory past the
// table. A caller cannot tell this fallback from a request for code 0, as both give views of the
// same arrays.
CatalogTemplate load_recipe_template(std::uint8_t code) { return kTemplates[code < kSubgenreCount ? code : 0]; }

}  // namespace qz::arranger::catalog_composition
