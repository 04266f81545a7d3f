/*
 * Checks the path from packed sound files to audible notes, and the messages given when a step
 * fails. The first tests feed fixture bytes to load_sound_pack and to SoundPackCells, whose source
 * callback counts its calls so that caching shows up as a number. The BuiltInPacks tests go
 * through sound_pack_bank instead, and several of them render notes and measure the samples. Error
 * texts are compared word for word, so rewording one means changing it here too.
 */
#include "player-core/library/sound_packs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <new>

#include "player-core/library/fixtures_test_support.hpp"

namespace qz::player::library {
namespace {

using test::fixture_bytes;
using test::fixture_row;

// Folds success and failure into one string, so that a single comparison covers both and a
// mismatch prints the actual error.
std::string outcome_text(const PackOutcome& outcome) { return outcome ? "loaded" : outcome.error(); }

TEST(LoadSoundPack, ChecksRequiredProgramsAndTheBank) {
  struct Case {
    SoundPack pack;
    const char* file;
    std::string text;
  };
  const Case cases[] = {
      {SoundPack::Bass, "bass_ok.vsf2", "loaded"},
      {SoundPack::Drums, "drums_ok.vsf2", "loaded"},
      {SoundPack::Guitar, "guitar_ok.vsf2", "loaded"},
      {SoundPack::Drums, "drums_missing_3.vsf2", "A required recording is missing from the Drums bank"},
      // Right bank, wrong bank number: the bass presets sit in bank 0.
      {SoundPack::Drums, "bass_ok.vsf2", "A required recording is missing from the Drums bank"},
      {SoundPack::Guitar, "bass_ok.vsf2", "The offline guitar bank failed its packed size/integrity check."},
      {SoundPack::Bass, "no_presets.vsf2", "invalid input: SoundFont bank has no playable presets or samples"},
      {SoundPack::Bass, "track_short.vsf2", "The decoded SoundFont has too few samples."},
  };
  for (const Case& c : cases) {
    PackRow row = fixture_row(c.pack, c.file);
    // Drums gets the missing-recording message from bass_ok.vsf2 with its row unaltered. The
    // Guitar case is there for the size check, so its row is made to expect one byte more than
    // fixture_row gave.
    if (c.pack == SoundPack::Guitar && std::string(c.file) != "guitar_ok.vsf2") {
      row.expected.packed_length += 1;  // the length is checked before anything else
    }
    EXPECT_EQ(outcome_text(load_sound_pack(row, fixture_bytes(c.file))), c.text) << c.file;
  }
}

TEST(SoundPackCells, UnavailablePackIsAskedForOnce) {
  // Counts calls of the source, not of bank(): three requests for Bass must leave it at 1, which
  // shows that a nullopt answer is remembered.
  int asked = 0;
  SoundPackCells cells(
      [&](SoundPack) -> std::optional<std::vector<std::uint8_t>> {
        ++asked;
        return std::nullopt;
      },
      {pack_row(SoundPack::Bass), pack_row(SoundPack::Drums), pack_row(SoundPack::Guitar)});
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(outcome_text(cells.bank(SoundPack::Bass)), "Recordings unavailable for Bass");
  }
  EXPECT_EQ(asked, 1);
  // The cells are independent: Guitar and Drums are asked for here for the first time, so the
  // count goes from 1 to 3.
  EXPECT_EQ(outcome_text(cells.bank(SoundPack::Guitar)), "Recordings unavailable for Guitar");
  EXPECT_EQ(outcome_text(cells.bank(SoundPack::Drums)), "Recordings unavailable for Drums");
  EXPECT_EQ(asked, 3);
}

TEST(SoundPackCells, FailedLoadIsKeptAndABankIsShared) {
  int asked = 0;
  SoundPackCells cells(
      [&](SoundPack pack) -> std::optional<std::vector<std::uint8_t>> {
        ++asked;
        // Guitar is never requested in this test, so the final count of 2 is one call for Bass and
        // one for Drums, although both were asked for twice.
        return fixture_bytes(pack == SoundPack::Bass ? "bass_ok.vsf2" : "bad_magic.vsf2");
      },
      {fixture_row(SoundPack::Bass, "bass_ok.vsf2"), fixture_row(SoundPack::Drums, "bad_magic.vsf2"),
       fixture_row(SoundPack::Guitar, "guitar_ok.vsf2")});
  const auto first = cells.bank(SoundPack::Bass);
  const auto second = cells.bank(SoundPack::Bass);
  ASSERT_TRUE(first.has_value());
  // Compares addresses, not contents. PooledSynthesizer keys its shelf on the bank's address, so a
  // second copy of a bank could not share idle synthesizers.
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ(outcome_text(cells.bank(SoundPack::Drums)), "Packed SoundFont signature or checksum differs.");
  EXPECT_EQ(outcome_text(cells.bank(SoundPack::Drums)), "Packed SoundFont signature or checksum differs.");
  EXPECT_EQ(asked, 2);
}

TEST(SoundPackCells, RunningOutOfMemoryIsAStoredMessage) {
  int asked = 0;
  SoundPackCells cells(
      [&](SoundPack) -> std::optional<std::vector<std::uint8_t>> {
        ++asked;
        // The exception must not escape bank(): it becomes the stored error text, and the second
        // request gets that text without calling the source again.
        throw std::bad_alloc();
      },
      {pack_row(SoundPack::Bass), pack_row(SoundPack::Drums), pack_row(SoundPack::Guitar)});
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(outcome_text(cells.bank(SoundPack::Guitar)), "Not enough memory to prepare the SoundFont.");
  }
  EXPECT_EQ(asked, 1);
}

// The packs cut from the General MIDI bank at build time.
TEST(BuiltInPacks, LoadAndSoundEveryRequiredProgram) {
  struct Case {
    SoundPack pack;
    std::uint8_t channel, key;
  };
  // Channel 9, counted from 0, is the General MIDI percussion channel, so the drum pack is played
  // there; bass and guitar use melodic channels.
  for (const Case c : {Case{SoundPack::Bass, 0, 40}, Case{SoundPack::Drums, 9, 38}, Case{SoundPack::Guitar, 1, 52}}) {
    const auto bank = sound_pack_bank(c.pack);
    ASSERT_TRUE(bank.has_value()) << pack_name(c.pack) << ": " << bank.error();
    EXPECT_EQ(sound_pack_bank(c.pack)->get(), bank->get());
    for (std::uint8_t program : pack_row(c.pack).programs) {
      // A fresh synthesizer for each program keeps the tail of the program before it out of the
      // energy sum.
      auto instrument = synth::soundfont::new_synthesizer(*bank, 48000, 16);
      ASSERT_TRUE(instrument.has_value());
      synth::soundfont::program_and_note_on(*instrument, c.channel, program, c.key, 100);
      // 9600 frames at 48000 Hz are 0.2 seconds of sound.
      std::vector<float> left(9600), right(9600);
      synth::soundfont::render_stereo(*instrument, left, right);
      double energy = 0;
      bool finite = true;
      for (std::size_t i = 0; i < left.size(); ++i) {
        // Tracked apart from the energy, because an infinite sample would make the sum infinite
        // and still pass the lower bound.
        finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
        energy += double{left[i]} * left[i] + double{right[i]} * right[i];
      }
      EXPECT_TRUE(finite) << pack_name(c.pack) << " program " << int{program};
      // The sum covers 19200 samples, so 1e-3 corresponds to an RMS level of about 0.00023.
      EXPECT_GT(energy, 1e-3) << pack_name(c.pack) << " program " << int{program};
    }
  }
}

// What each program plays: the roles are an electric bass, acoustic drums
// and an electric guitar; bass, drum and guitar note programs are takes of
// one sound, guitar programs 3 to 6 the lift sounds of a released string.
TEST(BuiltInPacks, EachProgramPlaysItsRolesSound) {
  struct Case {
    SoundPack pack;
    std::uint8_t program;
    const char* source_preset;
  };
  std::vector<Case> cases;
  for (std::uint8_t p = 0; p < 3; ++p) cases.push_back({SoundPack::Bass, p, "Fingered Bass"});
  for (std::uint8_t p = 0; p < 4; ++p) cases.push_back({SoundPack::Drums, p, "Standard"});
  for (std::uint8_t p = 0; p < 12; ++p) {
    // Programs 0 to 2 and 3 to 6 are the same ranges that build_guitar_part draws for its note
    // variants and its lift variants.
    cases.push_back({SoundPack::Guitar, p, p >= 3 && p <= 6 ? "Fret Noise" : "Clean Guitar"});
  }
  for (const Case& c : cases) {
    const auto bank = sound_pack_bank(c.pack);
    ASSERT_TRUE(bank.has_value()) << bank.error();
    const auto& row = pack_row(c.pack);
    // Stays in place when no preset has both the row's bank number and the program, so an absent
    // program fails with a readable name.
    std::string name = "missing";
    for (const auto& preset : (*bank)->presets()) {
      if (preset.bank == row.bank && preset.program == c.program) name = preset.name;
    }
    EXPECT_EQ(name, c.source_preset) << pack_name(c.pack) << " program " << int{c.program};
  }
}

// The player multiplies each role by a headroom gain (bass 6.5, drums 6.0,
// guitar 1.8) ahead of a soft limiter whose knee is at 0.82. The loudest
// notes of each pack, after that gain, sound clearly but leave room below the
// knee, and the usual pile-ups (a full chord, a kick, snare, hat and crash
// hit together) stay below it.
TEST(BuiltInPacks, LoudestNotesStayBelowTheLimiterKneeAfterTheRoleGain) {
  struct Note {
    std::uint8_t channel, key;
  };
  // One synthesizer per pack serves all its measurements, so peak() has to leave it quiet for the
  // next one.
  std::map<SoundPack, synth::SoundFontInstrument> instruments;
  for (SoundPack pack : {SoundPack::Bass, SoundPack::Drums, SoundPack::Guitar}) {
    const auto bank = sound_pack_bank(pack);
    ASSERT_TRUE(bank.has_value());
    auto instrument = synth::soundfont::new_synthesizer(*bank, 48000, 48);
    ASSERT_TRUE(instrument.has_value());
    instruments.emplace(pack, std::move(*instrument));
  }
  // Half a second at 48000 Hz; the measurements share these buffers and overwrite them.
  std::vector<float> left(24000), right(24000);
  auto peak = [&](SoundPack pack, std::uint8_t program, std::uint8_t velocity, std::vector<Note> notes) {
    auto& instrument = instruments.at(pack);
    // All notes start before the render, so a chord or a pile-up is measured as one mix.
    for (const Note& n : notes) synth::soundfont::program_and_note_on(instrument, n.channel, program, n.key, velocity);
    synth::soundfont::render_stereo(instrument, left, right);
    float top = 0;
    for (std::size_t i = 0; i < left.size(); ++i) top = std::max({top, std::fabs(left[i]), std::fabs(right[i])});
    // Cut, and render past the synthesizer's internal block so that nothing
    // of this measurement reaches the next.
    synth::soundfont::notes_off(instrument, true);
    synth::soundfont::render_stereo(instrument, std::span(left).first(256), std::span(right).first(256));
    return top;
  };
  auto loudest = [&](SoundPack pack, std::uint8_t program, std::uint8_t velocity, std::uint8_t channel, int low,
                     int high) {
    float top = 0;
    // Both ends are included and the keys sound one at a time: 28 to 67 makes 40 separate renders
    // for the bass.
    for (int key = low; key <= high; ++key) {
      top = std::max(top, peak(pack, program, velocity, {{channel, static_cast<std::uint8_t>(key)}}));
    }
    return top;
  };
  struct Case {
    const char* what;
    float gain;
    // Raw peak from the synthesizer, before the role gain is applied.
    float peak;
    float at_least;
  };
  const Case cases[] = {
      {"bass note", 6.5f, loudest(SoundPack::Bass, 0, 127, 0, 28, 67), 0.3f},
      {"drum hit", 6.0f, loudest(SoundPack::Drums, 0, 127, 9, 35, 81), 0.3f},
      {"kick, snare, hat and crash", 6.0f, peak(SoundPack::Drums, 0, 127, {{9, 36}, {9, 38}, {9, 42}, {9, 49}}), 0.3f},
      {"guitar note", 1.8f, loudest(SoundPack::Guitar, 0, 127, 1, 40, 88), 0.3f},
      {"open E chord", 1.8f, peak(SoundPack::Guitar, 0, 127, {{1, 64}, {2, 59}, {3, 56}, {4, 52}, {5, 47}, {6, 40}}),
       0.3f},
      {"lift sound", 1.8f, loudest(SoundPack::Guitar, 3, 47, 6, 40, 88), 0.02f},
  };
  for (const Case& c : cases) {
    // For the bass note the two limits mean a raw peak between 0.3 / 6.5 = 0.046 and 0.82 / 6.5 =
    // 0.126. The gains are written out in the table, so it must follow when a role's gain changes.
    const float after_gain = c.peak * c.gain;
    EXPECT_LE(after_gain, 0.82f) << c.what;
    EXPECT_GE(after_gain, c.at_least) << c.what;
  }
}

TEST(PackSource, LooksInTheDataFolderOverrideFirst) {
  ASSERT_EQ(setenv("QZ_DATA_DIR", "/nonexistent/qz-data", 1), 0);
  const auto folders = data_folders();
  // Removed before the checks, because a failing ASSERT leaves the test at once and the variable
  // would stay set for later tests in the process.
  unsetenv("QZ_DATA_DIR");
  // Guards the reads of folders[1] below.
  ASSERT_GE(folders.size(), 2u);
  EXPECT_EQ(folders.front(), "/nonexistent/qz-data");
  EXPECT_EQ(folders[1].filename(), "data");  // beside the program
  // Without the override, the folder beside the program moves up to first place.
  EXPECT_EQ(data_folders().front(), folders[1]);
}

TEST(BuiltInPacks, StayWithinTheLimit) {
  for (SoundPack pack : {SoundPack::Bass, SoundPack::Drums, SoundPack::Guitar}) {
    const auto& row = pack_row(pack);
    // 67108864 bytes are 64 MiB. The limit is applied to the rebuilt length and then to the packed
    // file.
    EXPECT_LE(row.expected.rebuilt_length, 67108864u);
    EXPECT_LE(read_pack_file(pack).value_or(std::vector<std::uint8_t>{}).size(), 67108864u);
  }
}

}  // namespace
}  // namespace qz::player::library
