// How often one composition checks its song and builds its meter map. The
// executable is linked with the song's check and the meter map's maker
// wrapped (see CMakeLists.txt): every call from another library goes
// through the counters below first. Calls inside one library's own file are
// not seen, which is what the count wants: the composer's calls.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arranger-core/accompaniment/band/compose.hpp"
#include "arranger-core/model/checked_song.hpp"
#include "arranger-core/style/registry.hpp"
#include "rhythm-core/timing/entry/clock.hpp"
#include "sequencer-core/model/song.hpp"

namespace {

std::size_t song_checks = 0;
std::size_t meter_maps = 0;

}  // namespace

// The wrappers and the wrapped functions, named for the linker (so of
// external linkage).
namespace link_names {

using ValidateResult = qz::Result<void, qz::sequencer::SongError>;
using MeterMapResult = qz::Result<qz::rhythm::MeterMap, qz::rhythm::TimelineError>;
using CheckedMapResult = qz::Result<qz::rhythm::MeterMap, qz::sequencer::SongError>;

ValidateResult real_validate(const qz::sequencer::Song& song) asm("__real__ZN2qz9sequencer4Song8validateERKS1_");
MeterMapResult
real_make(qz::rhythm::TimeSignature meter, std::uint16_t ticks_per_quarter, std::uint64_t length, std::span<const qz::rhythm::MeterPoint> points, std::uint64_t first_bar) asm(
    "__real__ZN2qz6rhythm8MeterMap4makeENS0_13TimeSignatureEtmSt4spanIKNS0_10MeterPointELm18446744073709551615EEm");

ValidateResult counted_validate(const qz::sequencer::Song& song) asm("__wrap__ZN2qz9sequencer4Song8validateERKS1_");
ValidateResult counted_validate(const qz::sequencer::Song& song) {
  ++song_checks;
  return real_validate(song);
}

CheckedMapResult real_validate_with_map(const qz::sequencer::Song& song) asm(
    "__real__ZN2qz9sequencer4Song23validate_with_meter_mapERKS1_");
CheckedMapResult counted_validate_with_map(const qz::sequencer::Song& song) asm(
    "__wrap__ZN2qz9sequencer4Song23validate_with_meter_mapERKS1_");
CheckedMapResult counted_validate_with_map(const qz::sequencer::Song& song) {
  ++song_checks;
  return real_validate_with_map(song);
}

MeterMapResult
counted_make(qz::rhythm::TimeSignature meter, std::uint16_t ticks_per_quarter, std::uint64_t length, std::span<const qz::rhythm::MeterPoint> points, std::uint64_t first_bar) asm(
    "__wrap__ZN2qz6rhythm8MeterMap4makeENS0_13TimeSignatureEtmSt4spanIKNS0_10MeterPointELm18446744073709551615EEm");
MeterMapResult counted_make(qz::rhythm::TimeSignature meter, std::uint16_t ticks_per_quarter, std::uint64_t length,
                            std::span<const qz::rhythm::MeterPoint> points, std::uint64_t first_bar) {
  ++meter_maps;
  return real_make(meter, ticks_per_quarter, length, points, first_bar);
}

}  // namespace link_names

namespace qz::arranger {
namespace {

using sequencer::Song;

Song four_bar_chart() {
  auto song = Song::four_chord_session({"Cmaj7", "Am7", "Dm7", "G7"}, 82.0f);
  EXPECT_TRUE(song.has_value());
  return *song;
}

struct Counts {
  std::size_t song_checks;
  std::size_t meter_maps;
};

// The options of a band with keys, with guitar and with both.
struct BandOptions {
  GenerationOptions keys;
  GenerationOptions guitar;
  GenerationOptions band;
};

BandOptions band_options() {
  BandOptions o;
  o.guitar.guitar = GuitarConfig{};
  o.guitar = GenerationOptions::resolve_derived(o.guitar);
  o.keys.keyboard = KeyboardSettings{1, 1, 0};
  o.band = o.guitar;
  o.band.keyboard = o.keys.keyboard;
  return o;
}

// A debug build's assertion maps each source's cut in full.
#ifdef NDEBUG
constexpr std::size_t kCutAsserted = 0;
#else
constexpr std::size_t kCutAsserted = 1;
#endif

Counts count_compose(const Song& song, const StyleManifest& style, const GenerationOptions& options) {
  const auto sequence = Song::default_sequence(song);
  auto performance = Song::compile_performance(song, sequence);
  EXPECT_TRUE(performance.has_value());
  song_checks = 0;
  meter_maps = 0;
  auto band = compose::compose_band(song, sequence, *performance, style, options, std::nullopt);
  EXPECT_TRUE(band.has_value()) << band.error();
  return {song_checks, meter_maps};
}

// The same composition from the chart song alone: the performance is
// compiled from it as checked, and the counts include the compile's.
Counts count_checked_compose(const Song& song, const StyleManifest& style, const GenerationOptions& options) {
  const auto sequence = Song::default_sequence(song);
  song_checks = 0;
  meter_maps = 0;
  auto performance = CheckedPerformance::compile(song, sequence);
  EXPECT_TRUE(performance.has_value());
  auto band = compose::compose_band(*performance, sequence, style, options, std::nullopt);
  EXPECT_TRUE(band.has_value()) << band.error();
  return {song_checks, meter_maps};
}

TEST(ComposeChecks, TheWrappersSeeTheSongsCheck) {
  song_checks = 0;
  meter_maps = 0;
  EXPECT_TRUE(Song::validate(four_bar_chart()).has_value());
  EXPECT_GE(song_checks, 1u);
  EXPECT_GE(meter_maps, 1u);
}

// Bass and drums: the road checks the song once and its composers take the
// checked song; finishing takes the performance the caller compiled rather
// than compiling it (and checking the song) again.
TEST(ComposeChecks, BassAndDrumsCheckTheSongOnceOnTheirRoad) {
  const auto found = registry::shared_registry().lookup("pop-ballad");
  ASSERT_TRUE(found.has_value());
  const Counts counts = count_compose(four_bar_chart(), **found, GenerationOptions{});
  EXPECT_EQ(counts.song_checks, 1u);
  EXPECT_EQ(counts.meter_maps, 1u);
}

// A catalog bass is written again at the style's ceiling tempo and admitted
// at both tempos: one check of the song serves the plan at the ceiling, whose
// song differs in its tempo alone, and every search of the admission.
TEST(ComposeChecks, ACatalogBassAdmissionChecksTheSongOnce) {
  const auto found = registry::shared_registry().lookup("thrash-metal");
  ASSERT_TRUE(found.has_value());
#ifdef NDEBUG
  constexpr std::size_t kAsserted = 0;
#else
  constexpr std::size_t kAsserted = 1;  // a debug build's assertion checks the ceiling-tempo copy in full
#endif
  const Counts counts = count_compose(four_bar_chart(), **found, GenerationOptions{});
  EXPECT_EQ(counts.song_checks, 2u + kAsserted);
}

// Keys and guitar read the song the band finish checks once for both; the
// road of bass and drums and the guitar assembly read the performed song,
// checked once for both. A section source is checked by the way it is cut
// and keeps its meter map, read off the song's, which the keys' phrasing
// and the guitar's planner, admissions, boundaries and assembly read; the
// plan's validations check the new guitar capture on those maps. What is
// left is one check of each of the two songs (the chart, and the
// performance the caller hands in), each keeping its map.
TEST(ComposeChecks, EveryRoleChecksEachSongOnce) {
  const auto found = registry::shared_registry().lookup("pop-ballad");
  ASSERT_TRUE(found.has_value());
  const auto [keys, guitar, band] = band_options();
  struct Case {
    std::string_view roles;
    GenerationOptions options;
    Counts expected;
  };
  const Case cases[] = {
      {"bass, drums and keys", keys, {2, 2 + kCutAsserted}},
      {"bass, drums and guitar", guitar, {2, 2 + kCutAsserted}},
      {"all four", band, {2, 2 + 2 * kCutAsserted}},
  };
  for (const Case& c : cases) {
    const Counts counts = count_compose(four_bar_chart(), **found, c.options);
    EXPECT_EQ(counts.song_checks, c.expected.song_checks) << c.roles;
    EXPECT_EQ(counts.meter_maps, c.expected.meter_maps) << c.roles;
  }
}

// A performance compiled from the chart song as checked: the compile checks
// the song once and keeps its map, which the performed song (the song
// written again) shares; the composition checks neither again. One check
// and one map per composition, for every role.
TEST(ComposeChecks, ACheckedPerformanceIsCheckedOnceForEveryRole) {
  const auto found = registry::shared_registry().lookup("pop-ballad");
  ASSERT_TRUE(found.has_value());
  const auto [keys, guitar, band] = band_options();
  struct Case {
    std::string_view roles;
    GenerationOptions options;
    std::size_t cuts;
  };
  const Case cases[] = {
      {"bass and drums", GenerationOptions{}, 0},
      {"bass, drums and keys", keys, 1},
      {"bass, drums and guitar", guitar, 1},
      {"all four", band, 2},
  };
  for (const Case& c : cases) {
    const Counts counts = count_checked_compose(four_bar_chart(), **found, c.options);
    EXPECT_EQ(counts.song_checks, 1u) << c.roles;
    EXPECT_EQ(counts.meter_maps, 1 + c.cuts * kCutAsserted) << c.roles;
  }
  // The same band as from the plain entry.
  const Song song = four_bar_chart();
  const auto sequence = Song::default_sequence(song);
  auto compiled = Song::compile_performance(song, sequence);
  ASSERT_TRUE(compiled.has_value());
  auto checked = CheckedPerformance::compile(song, sequence);
  ASSERT_TRUE(checked.has_value());
  EXPECT_EQ(checked->performance(), *compiled);
  auto plain = compose::compose_band(song, sequence, *compiled, **found, band, std::nullopt);
  auto from_checked = compose::compose_band(*checked, sequence, **found, band, std::nullopt);
  ASSERT_TRUE(plain.has_value() && from_checked.has_value());
  EXPECT_EQ(*plain, *from_checked);
}

// The checked compile is the plain compile, errors and their texts
// included; it keeps the song's map, which the performed song shares when it
// is the song written again, and maps a performed song of its own.
TEST(ComposeChecks, ACheckedCompileIsThePlainCompileKeepingTheMaps) {
  const Song chart = four_bar_chart();
  Song two = chart;
  two.length_ticks *= 2;
  two.sections.front().end_tick = chart.length_ticks;
  two.sections.push_back({"B", "Chorus", chart.length_ticks, two.length_ticks, 1.0f, 2});
  sequencer::SongChord extra = chart.chords.front();
  extra.id = "extra-chord";
  extra.start_tick = chart.length_ticks;
  extra.length_ticks = chart.length_ticks;
  two.chords.push_back(extra);
  two.schema_version = 3;
  two.meter_points = {{{}, chart.length_ticks, 0, {3, 4}}};
  ASSERT_TRUE(Song::validate(two).has_value());
  Song broken = chart;
  broken.chords.front().length_ticks = 0;
  const std::string a = two.sections[0].id;
  struct Case {
    const char* name;
    const Song* song;
    sequencer::PerformanceSequence sequence;
  };
  const Case cases[] = {
      {"as written", &chart, {}},
      {"two sections as written", &two, Song::default_sequence(two)},
      {"repeated and jumped", &two, {{{"s1", "B", 2}, {"s2", a, 1}}}},
      {"an invalid song", &broken, {}},
      {"an unknown section", &chart, {{{"s1", "Z", 1}}}},
  };
  for (const Case& c : cases) {
    const auto plain = Song::compile_performance(*c.song, c.sequence);
    const auto checked = CheckedPerformance::compile(*c.song, c.sequence);
    ASSERT_EQ(checked.has_value(), plain.has_value()) << c.name;
    if (!plain) {
      EXPECT_EQ(sequencer::message(checked.error()), sequencer::message(plain.error())) << c.name;
      continue;
    }
    EXPECT_EQ(checked->performance(), *plain) << c.name;
    EXPECT_TRUE(checked->metered_song().meter_map() == *Song::meter_map(*c.song)) << c.name;
    meter_maps = 0;
    const auto performed = checked->metered_performed();
    ASSERT_TRUE(performed.has_value()) << c.name;
    EXPECT_EQ(meter_maps, plain->identity ? 0u : 1u) << c.name;
    EXPECT_EQ(&performed->song(), &checked->performance().song) << c.name;
    EXPECT_TRUE(performed->meter_map() == *Song::meter_map(plain->song)) << c.name;
  }
}

// A slow-practice guitar reads its source raised to the style's minimum
// tempo: the raised copy is checked by its tempo limit alone and keeps the
// source's meter map. The slow-practice road of bass and drums reads the
// caller's performance and shares the checks of the chart song and the
// performed song with the band finish; it reads each section source, cut
// from the checked song, as checked, at its reference tempo and at the
// maximum clock too, and its bass repair reads the performed song's map.
// What is left is one check of each of the two songs, each keeping its map;
// the guitar's source reads its map off the chart song's.
TEST(ComposeChecks, ASlowPracticeGuitarReadsItsRaisedSourceAsChecked) {
  const auto found = registry::shared_registry().lookup("pop-ballad");
  ASSERT_TRUE(found.has_value());
  Song slow = four_bar_chart();
  slow.tempo_bpm = (*found)->minimumBpm - 10.0f;
#ifdef NDEBUG
  constexpr std::size_t kAsserted = 0;
#else
  // A debug build's assertions check each retimed copy in full: the
  // guitar's raised source, and three of the road's (the source at its
  // reference tempo, at the maximum clock, and that one at its reference
  // tempo); and they map the guitar source's cut in full.
  constexpr std::size_t kAsserted = 4;
#endif
  struct Case {
    std::uint32_t revision;
    Counts expected;
  };
  const Case cases[] = {
      {GuitarConfig::kOrdinaryRevision, {2 + kAsserted, 2 + kAsserted + kCutAsserted}},
      {GuitarConfig::kCatalogRevision, {2 + kAsserted, 2 + kAsserted + kCutAsserted}},
  };
  for (const Case& c : cases) {
    GenerationOptions options;
    options.guitar = GuitarConfig{};
    options.guitar->revision = c.revision;
    options = GenerationOptions::resolve_derived(options);
    options.slow_practice = SlowPractice{1, 1};
    const Counts counts = count_compose(slow, **found, options);
    EXPECT_EQ(counts.song_checks, c.expected.song_checks) << "revision " << c.revision;
    EXPECT_EQ(counts.meter_maps, c.expected.meter_maps) << "revision " << c.revision;
  }
}

// A song handed in as checked is not checked again; its map is made once, at
// the first use that reads it. A retimed copy is checked by its tempo limit
// alone and fails as the full check of the copy fails.
// A guitar under played comping controls: its controlled score reads the
// performed song as checked for the band, with its meter map (the copy
// without the comping controls keeps both), and the sources' maps its
// capture made. The bass and drums read the performed song without its
// controls, a copy made of the checked song and so checked with it; the
// chart song is checked once for the guitar, whose source reads its map off
// the chart song's; the new score, composed on the performed song's clock,
// is admitted on its map, and the finished plan's checks read it too.
TEST(ComposeChecks, APlayedCompingGuitarReadsThePerformedSongAsChecked) {
  const auto found = registry::shared_registry().lookup("pop-ballad");
  ASSERT_TRUE(found.has_value());
  Song comped = four_bar_chart();
  comped.schema_version = 3;
  comped.playback_instructions.push_back({0, comped.length_ticks / 2, 1, sequencer::InstructionPart::Comping});
  GenerationOptions options;
  options.guitar = GuitarConfig{};
  options.guitar->revision = GuitarConfig::kCatalogRevision;
  options = GenerationOptions::resolve_derived(options);
#ifdef NDEBUG
  constexpr std::size_t kAsserted = 0;
#else
  constexpr std::size_t kAsserted = 2;  // a debug build's assertions check both copies in full
#endif
  const Counts counts = count_compose(comped, **found, options);
  EXPECT_EQ(counts.song_checks, 2u + kAsserted);
  EXPECT_EQ(counts.meter_maps, 2u + kAsserted + kCutAsserted);
}

// Dropping one part's played controls keeps a checked song checked, its map
// kept and nothing checked again (beyond a debug build's assertion).
TEST(ComposeChecks, ASongWithoutOnePartsControlsStaysChecked) {
  Song song = four_bar_chart();
  song.schema_version = 3;
  const std::uint64_t half = song.length_ticks / 2;
  song.playback_instructions.push_back({0, half, 1, sequencer::InstructionPart::Comping});
  song.playback_instructions.push_back({0, half, 1, sequencer::InstructionPart::Bass});
  song.playback_instructions.push_back({half, song.length_ticks, 3, sequencer::InstructionPart::Comping});
  auto metered = MeteredSong::check(song);
  ASSERT_TRUE(metered.has_value()) << message(metered.error());
  song_checks = 0;
  meter_maps = 0;
  Song copy;
  const MeteredSong without = MeteredSong::without_part(*metered, sequencer::InstructionPart::Comping, copy);
#ifdef NDEBUG
  EXPECT_EQ(song_checks, 0u);
  EXPECT_EQ(meter_maps, 0u);
#endif
  EXPECT_EQ(&without.song(), &copy);
  ASSERT_EQ(copy.playback_instructions.size(), 1u);
  EXPECT_EQ(copy.playback_instructions.front().part, sequencer::InstructionPart::Bass);
  EXPECT_EQ(copy.chords.size(), song.chords.size());
  EXPECT_TRUE(Song::validate(copy).has_value());
  EXPECT_EQ(without.meter_map().segments().size(), metered->meter_map().segments().size());
}

TEST(ComposeChecks, ACheckedSongAndItsRetimedCopiesAreNotCheckedAgain) {
  const Song song = four_bar_chart();
  auto checked = limits::CheckedSong::check(song);
  ASSERT_TRUE(checked.has_value());
  song_checks = 0;
  meter_maps = 0;
  SongCheckOnce once(*checked);
  for (int use = 0; use < 2; ++use) {
    auto again = once.checked();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(&(*again)->song(), &song);
  }
  EXPECT_EQ(meter_maps, 0u);
  for (int use = 0; use < 2; ++use) ASSERT_TRUE(once.metered().has_value());
  EXPECT_EQ(song_checks, 0u);
  EXPECT_EQ(meter_maps, 1u);

  const float tempi[] = {song.tempo_bpm + 7.0f, sequencer::SongLimits::kMaxTempo, 0.5f, 1e6f,
                         std::numeric_limits<float>::quiet_NaN()};
  std::size_t refused = 0;
  for (const float tempo : tempi) {
    Song expected_copy = song;
    expected_copy.tempo_bpm = tempo;
    const auto expected = limits::validate_song(expected_copy);
    Song copy;
    const auto retimed = limits::CheckedSong::retimed(*checked, tempo, copy);
    ASSERT_EQ(retimed.has_value(), expected.has_value()) << tempo;
    if (retimed) {
      EXPECT_EQ(&retimed->song(), &copy);
      EXPECT_EQ(copy.tempo_bpm, tempo);
      EXPECT_EQ(copy.chords.size(), song.chords.size());
    } else {
      EXPECT_EQ(message(retimed.error()), message(expected.error())) << tempo;
      ++refused;
    }
  }
  EXPECT_EQ(refused, 3u);
}

TEST(ComposeChecks, ASongCheckedOnceIsCheckedAtItsFirstUseOnly) {
  const Song song = four_bar_chart();
  song_checks = 0;
  meter_maps = 0;
  SongCheckOnce once(song);
  EXPECT_EQ(song_checks, 0u);
  for (int use = 0; use < 3; ++use) {
    ASSERT_TRUE(once.checked().has_value());
    auto metered = once.metered();
    ASSERT_TRUE(metered.has_value());
    EXPECT_EQ(&(*metered)->song(), &song);
  }
  EXPECT_EQ(song_checks, 1u);
  EXPECT_EQ(meter_maps, 1u);  // the check's own, kept

  // A failed check is not kept: each use checks again and fails alike.
  Song broken = song;
  broken.chords.front().length_ticks = 0;
  const auto expected = limits::validate_song(broken);
  ASSERT_FALSE(expected.has_value());
  SongCheckOnce failing(broken);
  song_checks = 0;
  for (int use = 0; use < 2; ++use) {
    auto checked = failing.checked();
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(message(checked.error()), message(expected.error()));
    auto metered = failing.metered();
    ASSERT_FALSE(metered.has_value());
    EXPECT_EQ(message(metered.error()), message(expected.error()));
  }
  EXPECT_EQ(song_checks, 4u);
}

}  // namespace
}  // namespace qz::arranger
