/*
 * Holds two constant chord tables and the lookups that read them. A chord is a list of semitone
 * distances above its root, ascending and starting at 0. The larger table joins a suffix to the
 * full tones, to a shell of at most five of those tones, and to a family; the smaller one is
 * reached by index and gives a suffix and full tones. The data is constexpr with static storage,
 * so returned views stay valid and no lookup changes state.
 */
#include "harmony-core/chord/chord_quality.hpp"

namespace qz::harmony {
namespace {

using T = std::uint8_t;

// Arrays come in pairs: kShellN is a subset of kTonesN with the same N, in the same order.
// Distances above 12 lie in the second octave: 14 is the ninth, 17 the eleventh and 21 the
// thirteenth, while 13, 15, 18 and 20 are the b9, #9, #11 and b13.
constexpr T kTones0[] = {0, 4, 7};
constexpr T kShell0[] = {0, 4, 7};
constexpr T kTones1[] = {0, 3, 7};
constexpr T kShell1[] = {0, 3, 7};
// A power chord has no third, so root and fifth are both the full set and the shell.
constexpr T kTones2[] = {0, 7};
constexpr T kShell2[] = {0, 7};
constexpr T kTones3[] = {0, 3, 6};
constexpr T kShell3[] = {0, 3, 6};
constexpr T kTones4[] = {0, 4, 8};
constexpr T kShell4[] = {0, 4, 8};
constexpr T kTones5[] = {0, 4, 7, 9};
// The sixth takes the place of the fifth: {0, 4, 7, 9} shrinks to {0, 4, 9}, which keeps the third
// that tells major from minor.
constexpr T kShell5[] = {0, 4, 9};
constexpr T kTones6[] = {0, 3, 7, 9};
constexpr T kShell6[] = {0, 3, 9};
constexpr T kTones7[] = {0, 4, 7, 9, 14};
constexpr T kShell7[] = {0, 4, 9, 14};
constexpr T kTones8[] = {0, 3, 7, 9, 14};
constexpr T kShell8[] = {0, 3, 9, 14};
constexpr T kTones9[] = {0, 4, 7, 14};
// Added-tone chords without a sixth or seventh keep their fifth. The ninth is 14 here, not 2,
// because it sits above a third instead of replacing it as in sus2.
constexpr T kShell9[] = {0, 4, 7, 14};
constexpr T kTones10[] = {0, 3, 7, 14};
constexpr T kShell10[] = {0, 3, 7, 14};
constexpr T kTones11[] = {0, 4, 7, 17};
constexpr T kShell11[] = {0, 4, 7, 17};
constexpr T kTones12[] = {0, 3, 7, 17};
constexpr T kShell12[] = {0, 3, 7, 17};
constexpr T kTones13[] = {0, 4, 7, 18};
constexpr T kShell13[] = {0, 4, 7, 18};
constexpr T kTones14[] = {0, 4, 7, 13};
constexpr T kShell14[] = {0, 4, 7, 13};
constexpr T kTones15[] = {0, 4, 7, 10};
// From here on, a chord with a seventh (10 or 11) loses its perfect fifth in the shell: {0, 4, 7,
// 10} becomes {0, 4, 10}.
constexpr T kShell15[] = {0, 4, 10};
constexpr T kTones16[] = {0, 4, 7, 11};
constexpr T kShell16[] = {0, 4, 11};
constexpr T kTones17[] = {0, 3, 7, 10};
constexpr T kShell17[] = {0, 3, 10};
constexpr T kTones18[] = {0, 3, 7, 11};
constexpr T kShell18[] = {0, 3, 11};
constexpr T kTones19[] = {0, 3, 6, 10};
// A diminished fifth stays in the shell. Without the 6 this would be {0, 3, 10}, the same as the
// m7 shell.
constexpr T kShell19[] = {0, 3, 6, 10};
constexpr T kTones20[] = {0, 3, 6, 9};
constexpr T kShell20[] = {0, 3, 6, 9};
constexpr T kTones21[] = {0, 4, 7, 10, 14};
constexpr T kShell21[] = {0, 4, 10, 14};
constexpr T kTones22[] = {0, 4, 7, 11, 14};
constexpr T kShell22[] = {0, 4, 11, 14};
constexpr T kTones23[] = {0, 3, 7, 10, 14};
constexpr T kShell23[] = {0, 3, 10, 14};
constexpr T kTones24[] = {0, 3, 7, 11, 14};
constexpr T kShell24[] = {0, 3, 11, 14};
constexpr T kTones25[] = {0, 4, 7, 10, 14, 17};
// Eleventh shells drop the ninth along with the fifth. The result equals kShell45, so a shell does
// not identify one quality; compare full tones for that.
constexpr T kShell25[] = {0, 4, 10, 17};
constexpr T kTones26[] = {0, 3, 7, 10, 14, 17};
constexpr T kShell26[] = {0, 3, 10, 17};
constexpr T kTones27[] = {0, 4, 7, 11, 14, 17};
constexpr T kShell27[] = {0, 4, 11, 17};
constexpr T kTones28[] = {0, 4, 7, 10, 14, 17, 21};
// Seven tones come down to four: root, third, seventh and the thirteenth that names the chord.
constexpr T kShell28[] = {0, 4, 10, 21};
// The major-seventh thirteenth has no eleventh (17), while kTones28 does contain it.
constexpr T kTones29[] = {0, 4, 7, 11, 14, 21};
constexpr T kShell29[] = {0, 4, 11, 21};
constexpr T kTones30[] = {0, 3, 7, 10, 14, 17, 21};
constexpr T kShell30[] = {0, 3, 10, 21};
constexpr T kTones31[] = {0, 3, 7, 11, 14, 21};
constexpr T kShell31[] = {0, 3, 11, 21};
constexpr T kTones32[] = {0, 2, 7};
// Suspended chords put 2 or 5 where the third would be, so that tone has to remain in the shell.
constexpr T kShell32[] = {0, 2, 7};
constexpr T kTones33[] = {0, 5, 7};
constexpr T kShell33[] = {0, 5, 7};
constexpr T kTones34[] = {0, 2, 7, 10};
constexpr T kShell34[] = {0, 2, 10};
constexpr T kTones35[] = {0, 5, 7, 10};
constexpr T kShell35[] = {0, 5, 10};
constexpr T kTones36[] = {0, 5, 7, 10, 14};
constexpr T kShell36[] = {0, 5, 10, 14};
constexpr T kTones37[] = {0, 5, 7, 10, 14, 21};
constexpr T kShell37[] = {0, 5, 10, 21};
constexpr T kTones38[] = {0, 2, 7, 9};
// Unlike the other chords with a sixth, this one keeps its fifth in the shell.
constexpr T kShell38[] = {0, 2, 7, 9};
constexpr T kTones39[] = {0, 4, 6, 10};
constexpr T kShell39[] = {0, 4, 6, 10};
constexpr T kTones40[] = {0, 4, 8, 10};
constexpr T kShell40[] = {0, 4, 8, 10};
constexpr T kTones41[] = {0, 4, 7, 10, 13};
constexpr T kShell41[] = {0, 4, 10, 13};
constexpr T kTones42[] = {0, 4, 7, 10, 15};
constexpr T kShell42[] = {0, 4, 10, 15};
constexpr T kTones43[] = {0, 4, 7, 10, 18};
constexpr T kShell43[] = {0, 4, 10, 18};
constexpr T kTones44[] = {0, 4, 7, 10, 20};
constexpr T kShell44[] = {0, 4, 10, 20};
constexpr T kTones45[] = {0, 4, 7, 10, 17};
constexpr T kShell45[] = {0, 4, 10, 17};
constexpr T kTones46[] = {0, 4, 7, 10, 13, 18};
// Altered ninths and elevenths are what set these chords apart, so both stay and the 7 goes,
// leaving five tones.
constexpr T kShell46[] = {0, 4, 10, 13, 18};
constexpr T kTones47[] = {0, 4, 7, 10, 13, 20};
constexpr T kShell47[] = {0, 4, 10, 13, 20};
constexpr T kTones48[] = {0, 4, 7, 10, 15, 20};
constexpr T kShell48[] = {0, 4, 10, 15, 20};
constexpr T kTones49[] = {0, 5, 7, 10, 13};
constexpr T kShell49[] = {0, 5, 10, 13};
constexpr T kTones50[] = {0, 4, 8, 10, 14};
constexpr T kShell50[] = {0, 4, 8, 10, 14};
constexpr T kTones51[] = {0, 4, 6, 10, 14};
constexpr T kShell51[] = {0, 4, 6, 10, 14};
constexpr T kTones52[] = {0, 4, 7, 10, 14, 18};
constexpr T kShell52[] = {0, 4, 10, 14, 18};
constexpr T kTones53[] = {0, 4, 7, 10, 13, 21};
constexpr T kShell53[] = {0, 4, 10, 13, 21};
constexpr T kTones54[] = {0, 4, 7, 10, 15, 21};
constexpr T kShell54[] = {0, 4, 10, 15, 21};
constexpr T kTones55[] = {0, 4, 7, 10, 14, 18, 21};
// Dropping the fifth alone would leave six tones; the natural ninth goes too, which brings the
// shell to five. kShell52, with no thirteenth, still has its 14.
constexpr T kShell55[] = {0, 4, 10, 18, 21};
constexpr T kTones56[] = {0, 4, 8, 11};
constexpr T kShell56[] = {0, 4, 8, 11};
constexpr T kTones57[] = {0, 4, 6, 11};
constexpr T kShell57[] = {0, 4, 6, 11};
constexpr T kTones58[] = {0, 4, 7, 11, 18};
constexpr T kShell58[] = {0, 4, 11, 18};
constexpr T kTones59[] = {0, 4, 7, 11, 14, 18};
constexpr T kShell59[] = {0, 4, 11, 14, 18};
constexpr T kTones60[] = {0, 4, 7, 11, 14, 18, 21};
constexpr T kShell60[] = {0, 4, 11, 18, 21};
constexpr T kTones61[] = {0, 3, 7, 10, 17};
constexpr T kShell61[] = {0, 3, 10, 17};
constexpr T kTones62[] = {0, 3, 7, 10, 13};
constexpr T kShell62[] = {0, 3, 10, 13};
constexpr T kTones63[] = {0, 3, 6, 10, 14};
constexpr T kShell63[] = {0, 3, 6, 10, 14};
constexpr T kTones64[] = {0, 3, 6, 10, 14, 17};
// Here the ninth is what goes; the 6 stays because it is an altered fifth.
constexpr T kShell64[] = {0, 3, 6, 10, 17};
constexpr T kTones65[] = {0, 3, 7, 8};
// Dropping the 7 leaves the same three tones as kShell66, although the full chords differ:
// kTones65 has both 7 and 8, kTones66 just the 8.
constexpr T kShell65[] = {0, 3, 8};
constexpr T kTones66[] = {0, 3, 8};
constexpr T kShell66[] = {0, 3, 8};
constexpr T kTones67[] = {0, 3, 7, 10, 20};
constexpr T kShell67[] = {0, 3, 10, 20};
constexpr T kTones68[] = {0, 3, 7, 10, 14, 20};
constexpr T kShell68[] = {0, 3, 10, 14, 20};
constexpr T kTones69[] = {0, 3, 7, 11, 14, 17};
constexpr T kShell69[] = {0, 3, 11, 17};
constexpr T kTones70[] = {0, 4, 8, 10, 15};
constexpr T kShell70[] = {0, 4, 8, 10, 15};
constexpr T kTones71[] = {0, 4, 6, 10, 15};
constexpr T kShell71[] = {0, 4, 6, 10, 15};
constexpr T kTones72[] = {0, 4, 7, 10, 15, 18};
constexpr T kShell72[] = {0, 4, 10, 15, 18};
constexpr T kTones73[] = {0, 4, 6, 10, 13};
constexpr T kShell73[] = {0, 4, 6, 10, 13};
constexpr T kTones74[] = {0, 4, 8, 10, 13};
constexpr T kShell74[] = {0, 4, 8, 10, 13};
constexpr T kTones75[] = {0, 4, 7, 10, 13, 15};
constexpr T kShell75[] = {0, 4, 10, 13, 15};
constexpr T kTones76[] = {0, 4, 6, 8, 10, 13, 15};
// The one shell that drops altered fifths: both 6 and 8 go, while the two altered ninths stay.
// That makes it equal to kShell75.
constexpr T kShell76[] = {0, 4, 10, 13, 15};
// The fourth is 5, right beside the third. kTones45 has the same pitch classes but places that
// tone an octave higher, at 17.
constexpr T kTones77[] = {0, 4, 5, 7, 10};
constexpr T kShell77[] = {0, 4, 5, 10};
constexpr T kTones78[] = {0, 5, 7, 10, 20};
constexpr T kShell78[] = {0, 5, 10, 20};
constexpr T kTones79[] = {0, 4, 7, 11, 15};
constexpr T kShell79[] = {0, 4, 11, 15};
constexpr T kTones80[] = {0, 4, 7, 10, 21};
// Equals kShell28; the two chords differ in their full tones, where this one has neither 14 nor
// 17.
constexpr T kShell80[] = {0, 4, 10, 21};

// Row N uses kTonesN and kShellN, counting from 0, so a row inserted in the middle breaks that
// numbering for the rows after it. More rows than kChordQualityEntryCount do not compile, but
// fewer do and leave empty rows at the end, so the count has to change together with the list.
constexpr std::array<ChordQualityEntry, kChordQualityEntryCount> kTable = {{
    {"", kTones0, kShell0, ChordFamily::Triad},
    {"m", kTones1, kShell1, ChordFamily::Triad},
    {"5", kTones2, kShell2, ChordFamily::Triad},
    {"dim", kTones3, kShell3, ChordFamily::Triad},
    {"aug", kTones4, kShell4, ChordFamily::Triad},
    {"6", kTones5, kShell5, ChordFamily::Extended},
    {"m6", kTones6, kShell6, ChordFamily::Extended},
    {"6/9", kTones7, kShell7, ChordFamily::Extended},
    {"m6/9", kTones8, kShell8, ChordFamily::Extended},
    {"add9", kTones9, kShell9, ChordFamily::Extended},
    {"madd9", kTones10, kShell10, ChordFamily::Extended},
    {"add11", kTones11, kShell11, ChordFamily::Extended},
    {"madd11", kTones12, kShell12, ChordFamily::Extended},
    {"add#11", kTones13, kShell13, ChordFamily::Altered},
    {"addb9", kTones14, kShell14, ChordFamily::Altered},
    {"7", kTones15, kShell15, ChordFamily::Seventh},
    {"maj7", kTones16, kShell16, ChordFamily::Seventh},
    {"m7", kTones17, kShell17, ChordFamily::Seventh},
    {"mMaj7", kTones18, kShell18, ChordFamily::Seventh},
    {"m7b5", kTones19, kShell19, ChordFamily::Seventh},
    {"dim7", kTones20, kShell20, ChordFamily::Seventh},
    {"9", kTones21, kShell21, ChordFamily::Extended},
    {"maj9", kTones22, kShell22, ChordFamily::Extended},
    {"m9", kTones23, kShell23, ChordFamily::Extended},
    {"mMaj9", kTones24, kShell24, ChordFamily::Extended},
    {"11", kTones25, kShell25, ChordFamily::Extended},
    {"m11", kTones26, kShell26, ChordFamily::Extended},
    {"maj11", kTones27, kShell27, ChordFamily::Extended},
    {"13", kTones28, kShell28, ChordFamily::Extended},
    {"maj13", kTones29, kShell29, ChordFamily::Extended},
    {"m13", kTones30, kShell30, ChordFamily::Extended},
    {"mMaj13", kTones31, kShell31, ChordFamily::Extended},
    {"sus2", kTones32, kShell32, ChordFamily::Suspended},
    {"sus4", kTones33, kShell33, ChordFamily::Suspended},
    {"7sus2", kTones34, kShell34, ChordFamily::Suspended},
    {"7sus4", kTones35, kShell35, ChordFamily::Suspended},
    {"9sus4", kTones36, kShell36, ChordFamily::Suspended},
    {"13sus4", kTones37, kShell37, ChordFamily::Suspended},
    {"sus2add6", kTones38, kShell38, ChordFamily::Suspended},
    {"7b5", kTones39, kShell39, ChordFamily::Altered},
    {"7#5", kTones40, kShell40, ChordFamily::Altered},
    {"7b9", kTones41, kShell41, ChordFamily::Altered},
    {"7#9", kTones42, kShell42, ChordFamily::Altered},
    {"7#11", kTones43, kShell43, ChordFamily::Altered},
    {"7b13", kTones44, kShell44, ChordFamily::Altered},
    {"7add11", kTones45, kShell45, ChordFamily::Altered},
    {"7b9#11", kTones46, kShell46, ChordFamily::Altered},
    {"7b9b13", kTones47, kShell47, ChordFamily::Altered},
    {"7#9b13", kTones48, kShell48, ChordFamily::Altered},
    {"7b9sus4", kTones49, kShell49, ChordFamily::Suspended},
    {"9#5", kTones50, kShell50, ChordFamily::Altered},
    {"9b5", kTones51, kShell51, ChordFamily::Altered},
    {"9#11", kTones52, kShell52, ChordFamily::Altered},
    {"13b9", kTones53, kShell53, ChordFamily::Altered},
    {"13#9", kTones54, kShell54, ChordFamily::Altered},
    {"13#11", kTones55, kShell55, ChordFamily::Altered},
    {"maj7#5", kTones56, kShell56, ChordFamily::Altered},
    {"maj7b5", kTones57, kShell57, ChordFamily::Altered},
    {"maj7#11", kTones58, kShell58, ChordFamily::Altered},
    {"maj9#11", kTones59, kShell59, ChordFamily::Altered},
    {"maj13#11", kTones60, kShell60, ChordFamily::Altered},
    {"m7add11", kTones61, kShell61, ChordFamily::Extended},
    {"m7b9", kTones62, kShell62, ChordFamily::Altered},
    {"m9b5", kTones63, kShell63, ChordFamily::Altered},
    {"m11b5", kTones64, kShell64, ChordFamily::Altered},
    {"mb6", kTones65, kShell65, ChordFamily::Altered},
    {"m#5", kTones66, kShell66, ChordFamily::Altered},
    {"m7b6", kTones67, kShell67, ChordFamily::Altered},
    {"m9b6", kTones68, kShell68, ChordFamily::Altered},
    {"mMaj11", kTones69, kShell69, ChordFamily::Extended},
    {"7#9#5", kTones70, kShell70, ChordFamily::Altered},
    {"7#9b5", kTones71, kShell71, ChordFamily::Altered},
    {"7#9#11", kTones72, kShell72, ChordFamily::Altered},
    {"7b9b5", kTones73, kShell73, ChordFamily::Altered},
    {"7b9#5", kTones74, kShell74, ChordFamily::Altered},
    {"7b9#9", kTones75, kShell75, ChordFamily::Altered},
    {"7alt", kTones76, kShell76, ChordFamily::Altered},
    {"7susadd3", kTones77, kShell77, ChordFamily::Suspended},
    {"7b13sus4", kTones78, kShell78, ChordFamily::Suspended},
    {"maj7#9", kTones79, kShell79, ChordFamily::Altered},
    {"7add13", kTones80, kShell80, ChordFamily::Extended},
}};

// Each list repeats the full tones of the kTable row with the same suffix: kPrimary2 equals
// kTones15, for example. Nothing ties the copies together, so a changed chord has to be edited in
// both places.
constexpr T kPrimary0[] = {0, 4, 7};
constexpr T kPrimary1[] = {0, 3, 7};
constexpr T kPrimary2[] = {0, 4, 7, 10};
constexpr T kPrimary3[] = {0, 4, 7, 11};
constexpr T kPrimary4[] = {0, 3, 7, 10};
constexpr T kPrimary5[] = {0, 3, 7, 11};
constexpr T kPrimary6[] = {0, 3, 6, 10};
constexpr T kPrimary7[] = {0, 3, 6, 9};
constexpr T kPrimary8[] = {0, 3, 6};
constexpr T kPrimary9[] = {0, 4, 8};
constexpr T kPrimary10[] = {0, 2, 7};
constexpr T kPrimary11[] = {0, 5, 7};
constexpr T kPrimary12[] = {0, 5, 7, 10};
constexpr T kPrimary13[] = {0, 4, 7, 14};
constexpr T kPrimary14[] = {0, 4, 7, 9};
constexpr T kPrimary15[] = {0, 3, 7, 9};
constexpr T kPrimary16[] = {0, 4, 7, 10, 14};
constexpr T kPrimary17[] = {0, 4, 7, 11, 14};
constexpr T kPrimary18[] = {0, 3, 7, 10, 14};
constexpr T kPrimary19[] = {0, 4, 7, 10, 14, 17};
constexpr T kPrimary20[] = {0, 4, 7, 10, 14, 17, 21};

// Both members are views, so they must refer to string literals or static arrays that outlive the
// table.
struct Primary {
  std::string_view suffix;
  std::span<const T> tones;
};

// The position is the index that tones() and suffix() take, and it differs from the kTable row:
// "7" is 2 here and 15 there. Reordering these rows would change the meaning of each index a
// caller holds.
constexpr std::array<Primary, ChordQuality::kCount> kPrimary = {{
    {"", kPrimary0},      {"m", kPrimary1},     {"7", kPrimary2},      {"maj7", kPrimary3},  {"m7", kPrimary4},
    {"mMaj7", kPrimary5}, {"m7b5", kPrimary6},  {"dim7", kPrimary7},   {"dim", kPrimary8},   {"aug", kPrimary9},
    {"sus2", kPrimary10}, {"sus4", kPrimary11}, {"7sus4", kPrimary12}, {"add9", kPrimary13}, {"6", kPrimary14},
    {"m6", kPrimary15},   {"9", kPrimary16},    {"maj9", kPrimary17},  {"m9", kPrimary18},   {"11", kPrimary19},
    {"13", kPrimary20},
}};

}  // namespace

std::span<const std::uint8_t> ChordQuality::tones(std::uint8_t index) noexcept {
  // std::array's operator[] does not check its index, so the bound is tested first. An empty span
  // marks an unknown index, since each listed chord has at least three tones.
  if (index >= kCount) return {};
  return kPrimary[index].tones;
}

// Uses the same index and bound as tones(), so the two results describe one chord.
std::string_view ChordQuality::suffix(std::uint8_t index) noexcept {
  if (index >= kCount) return {};
  return kPrimary[index].suffix;
}

// Returns a view of the static table without copying; rows come in declaration order.
std::span<const ChordQualityEntry> chord_quality_table() noexcept { return kTable; }

}  // namespace qz::harmony
