/*
 * Drives the bank gate with real and deliberately damaged bank bytes, then plays the small good
 * bank through the instrument. The gate tests take a fixture, change a few bytes or cut it, put
 * the RIFF size right again where the size is not the point, and compare the whole refusal text.
 * The Instrument tests start from a fresh synthesizer and look at samples, the voice count and the
 * current program. Events take effect at a 64-frame step, so a test renders after sending them and
 * before it reads the voice count.
 */
#include "synth-core/soundfont/instrument.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/testing/allocation_counter.hpp"

namespace qz::synth::soundfont {
namespace {

// Reads the whole file in binary mode. A file that cannot be opened records a failure naming it,
// but the test runs on with an empty vector.
std::vector<std::uint8_t> fixture(const char* name) {
  std::ifstream in(std::filesystem::path(QZ_PACK_FIXTURE_DIR) / name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Byte i takes bits 8*i and up, lowest byte first as RIFF stores numbers: 45 becomes 45, 0, 0, 0.
// The four bytes from `at` must already exist.
void set_le32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The RIFF size follows the four-byte RIFF id and counts what comes after those first 8 bytes, so
// a matching value is the length minus 8.
void set_riff_size(std::vector<std::uint8_t>& bytes, std::uint32_t size) { set_le32(bytes, 4, size); }

// message() puts the error kind in front of the text, so one string comparison pins both the kind
// and the wording.
std::string refusal(std::span<const std::uint8_t> bytes) {
  const auto bank = check_bank(bytes);
  return bank ? "accepted" : message(bank.error());
}

TEST(CheckBank, RefusalsInOrder) {
  const auto tiny = fixture("tiny.sf2");
  const std::string size = "invalid input: SoundFont bank must contain 12 bytes to 64 MiB";
  const std::string form = "invalid input: SoundFont bank must be an uncompressed SF2 RIFF bank";
  const std::string riff = "invalid input: SoundFont RIFF size does not match the supplied asset";
  const std::string empty = "invalid input: SoundFont bank has no playable presets or samples";

  // Eleven bytes is one below the lower limit and the next line is one above the upper limit.
  EXPECT_EQ(refusal(std::span(tiny).first(11)), size);
  EXPECT_EQ(refusal(std::vector<std::uint8_t>(kMaxBankBytes + 1)), size);
  // Exactly 12 bytes passes the size check and fails on what follows.
  std::vector<std::uint8_t> twelve(tiny.begin(), tiny.begin() + 12);
  // The twelve bytes still carry the size of the full file. With the size set to 4, which is 12 -
  // 8, the gate lets them through and the reader is the one to fail.
  EXPECT_EQ(refusal(twelve), riff);
  set_riff_size(twelve, 4);
  EXPECT_EQ(refusal(twelve).rfind("decode failed: SoundFont: ", 0), 0u);

  auto rifx = tiny;
  rifx[3] = 'X';
  set_riff_size(rifx, 1);  // the form is looked at before the size
  EXPECT_EQ(refusal(rifx), form);
  auto other_form = tiny;
  // The form type stands at offset 8, after the RIFF id and the size.
  std::memcpy(other_form.data() + 8, "WAVE", 4);
  EXPECT_EQ(refusal(other_form), form);

  auto short_size = tiny;
  // One less than the matching size, so the size alone is wrong.
  set_riff_size(short_size, static_cast<std::uint32_t>(tiny.size() - 8 - 1));
  EXPECT_EQ(refusal(short_size), riff);

  EXPECT_EQ(refusal(fixture("no_presets.sf2")), empty);
  EXPECT_EQ(refusal(fixture("no_samples.sf2")), empty);
  EXPECT_EQ(refusal(fixture("compressed.sf2")), "decode failed: SoundFont: compressed samples are not supported");
  EXPECT_EQ(refusal(tiny), "accepted");
}

TEST(CheckBank, ReaderErrorsAreDecodeErrors) {
  // A LIST pdta whose record chunk is cut short: the RIFF size still matches.
  auto bytes = fixture("tiny.sf2");
  ASSERT_GT(bytes.size(), 46u);
  // 46 bytes is the length of one shdr record, and the cut takes them from the end of the file.
  bytes.erase(bytes.end() - 46, bytes.end());  // resize() draws a false GCC 12 overflow warning here
  set_riff_size(bytes, static_cast<std::uint32_t>(bytes.size() - 8));
  const auto bank = check_bank(bytes);
  ASSERT_FALSE(bank.has_value());
  EXPECT_EQ(bank.error().kind, AudioError::Kind::DecodeError);
  // The stored text begins with the reader's prefix; "decode failed: " is added only by message().
  EXPECT_EQ(bank.error().text.rfind("SoundFont: ", 0), 0u) << bank.error().text;
  EXPECT_GT(bank.error().text.size(), std::string("SoundFont: ").size());
}

TEST(CheckBank, CutBanksGiveTheReadersOwnMessage) {
  // Cut short with the RIFF size made to match: FluidSynth's reader runs out
  // of bytes, and its report is the error, not a later loader's.
  const auto tiny = fixture("tiny.sf2");
  struct Case {
    std::size_t length;
    const char* text;
  };
  // After the 12-byte head a reader wants an 8-byte chunk header: length 12 leaves nothing of it
  // and 13 leaves one byte. Length 20 holds one whole header, so the next read, of 4 bytes, is the
  // one that fails.
  for (const Case c : {Case{12, "decode failed: SoundFont: EOF while attempting to read 8 bytes"},
                       Case{13, "decode failed: SoundFont: EOF while attempting to read 8 bytes"},
                       Case{20, "decode failed: SoundFont: EOF while attempting to read 4 bytes"}}) {
    std::vector<std::uint8_t> cut(tiny.begin(), tiny.begin() + static_cast<std::ptrdiff_t>(c.length));
    set_riff_size(cut, static_cast<std::uint32_t>(c.length - 8));
    EXPECT_EQ(refusal(cut), c.text) << c.length;
  }
  // A step of 7 shares no factor with the 2- and 4-byte fields, so the cuts fall at changing
  // places inside headers and records. The full length is left out because that bank is accepted.
  for (std::size_t length = 12; length < tiny.size(); length += 7) {
    std::vector<std::uint8_t> cut(tiny.begin(), tiny.begin() + static_cast<std::ptrdiff_t>(length));
    set_riff_size(cut, static_cast<std::uint32_t>(length - 8));
    const std::string text = refusal(cut);
    EXPECT_EQ(text.rfind("decode failed: SoundFont: ", 0), 0u) << length << ": " << text;
    EXPECT_EQ(text.find("qz-bank"), std::string::npos) << length << ": " << text;
  }
}

TEST(CheckBank, DamageComesBeforeEmptySampleData) {
  // A bank with an empty smpl chunk is refused as unplayable only when the
  // reader finds nothing wrong with the rest of it.
  const auto intact = fixture("no_samples.sf2");
  // Finds the first place where the four letters of a chunk id occur. The offset holds for the
  // copies too, since they differ from the intact bank in content and not in length.
  const auto at = [&](const char* id) {
    const auto found = std::search(intact.begin(), intact.end(), id, id + 4);
    EXPECT_NE(found, intact.end()) << id;
    return static_cast<std::size_t>(found - intact.begin());
  };
  auto renamed = intact;
  renamed[at("phdr") + 3] = 'X';
  auto odd_records = intact;
  // The chunk size follows the four-letter id, hence the + 4. One less than a record of 46 bytes
  // cannot be a whole number of records.
  set_le32(odd_records, at("shdr") + 4, 45);
  struct Case {
    const std::vector<std::uint8_t>* bytes;
    const char* text;
  };
  for (const Case c :
       {Case{&intact, "invalid input: SoundFont bank has no playable presets or samples"},
        Case{&renamed, "decode failed: SoundFont: Expected PDTA sub-chunk 'phdr' found invalid id instead"},
        Case{&odd_records, "decode failed: SoundFont: 'shdr' chunk size is not a multiple of 46 bytes"}}) {
    EXPECT_EQ(refusal(*c.bytes), c.text);
  }
}

// Gives each test its own instrument at 48000 Hz with 12 voices. A fatal failure in SetUp keeps
// the test body from running, so the tests may dereference instrument_ without asking.
class Instrument : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bank = check_bank(fixture("tiny.sf2"));
    ASSERT_TRUE(bank.has_value());
    auto instrument = new_synthesizer(*bank, 48000, 12);
    ASSERT_TRUE(instrument.has_value()) << message(instrument.error());
    instrument_.emplace(std::move(*instrument));
  }
  std::optional<SoundFontInstrument> instrument_;
};

TEST_F(Instrument, MasterVolumeIsOne) { EXPECT_EQ(instrument_->synth.gain(), 1.0); }

TEST_F(Instrument, RenderOverwritesTheShorterLengthAndZeroesTheRest) {
  // 9.0 marks samples that were not written. The buffers are made before the allocation scope
  // opens, so their own memory is not counted.
  std::vector<float> left(64, 9.0f), right(100, 9.0f);
  // FluidSynth's own C heap is watched by the platform layer's tests.
  base::testing::AllocationScope allocations;
  // Stops sent to a silent instrument are allowed and must not allocate either.
  note_off(*instrument_, 0, 69);
  notes_off(*instrument_, false);
  notes_off(*instrument_, true);
  program_and_note_on(*instrument_, 0, 2, 69, 110);
  render_stereo(*instrument_, left, right);
  EXPECT_EQ(allocations.allocations(), 0u);
  double energy = 0;
  for (std::size_t i = 0; i < 64; ++i) {
    ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]));
    EXPECT_NE(left[i], 9.0f);
    energy += double{left[i]} * left[i];
  }
  EXPECT_GT(energy, 0.0);
  for (std::size_t i = 64; i < 100; ++i) EXPECT_EQ(right[i], 0.0f) << i;
}

TEST_F(Instrument, OutOfRangeEventsSendNothing) {
  // A valid event sets program 1, the hard stop clears its voice, and 256 frames give four steps
  // for both to land. The loop therefore starts from program 1 and no voices.
  program_and_note_on(*instrument_, 0, 1, 60, 100);
  notes_off(*instrument_, true);
  std::vector<float> left(256), right(256);
  render_stereo(*instrument_, left, right);
  ASSERT_EQ(instrument_->synth.program(0), 1);
  struct Case {
    std::uint8_t channel, program, key, velocity;
  };
  // Each case breaks one limit by one: program 128, channel 16, key 128, velocity 128. The last
  // two ask for program 2, so a program change sent before the refusal would show.
  for (const Case c : {Case{0, 128, 60, 100}, Case{16, 2, 60, 100}, Case{0, 2, 128, 100}, Case{0, 2, 60, 128}}) {
    program_and_note_on(*instrument_, c.channel, c.program, c.key, c.velocity);
    render_stereo(*instrument_, left, right);
    EXPECT_EQ(instrument_->synth.program(0), 1);  // no program change either
    EXPECT_EQ(instrument_->synth.active_voices(), 0);
  }
}

TEST_F(Instrument, SoftStopReleasesAndHardStopCuts) {
  std::vector<float> left(256), right(256);
  program_and_note_on(*instrument_, 0, 0, 60, 100);
  render_stereo(*instrument_, left, right);
  note_off(*instrument_, 0, 200);  // ignored
  render_stereo(*instrument_, left, right);
  EXPECT_EQ(instrument_->synth.active_voices(), 1);
  notes_off(*instrument_, false);
  // One second at 48000 Hz, which must be enough for the fixture's release to end.
  std::vector<float> long_left(48000), long_right(48000);
  render_stereo(*instrument_, long_left, long_right);
  EXPECT_EQ(instrument_->synth.active_voices(), 0);  // the release ran its course

  program_and_note_on(*instrument_, 0, 0, 60, 100);
  render_stereo(*instrument_, left, right);
  notes_off(*instrument_, true);
  render_stereo(*instrument_, left, right);
  EXPECT_EQ(instrument_->synth.active_voices(), 0);
}

// The twin gets the same settings and events, so the samples must be equal bit for bit and not
// just close. 300 frames is no multiple of 64: the fifth step ends at 320, so the second block
// starts with 20 frames of a step begun before the reset.
TEST_F(Instrument, TheContractBlockIsTheStereoRenderAndResetCutsAtOnce) {
  auto bank = check_bank(fixture("tiny.sf2"));
  ASSERT_TRUE(bank.has_value());
  auto twin = new_synthesizer(*bank, 48000, 12);
  ASSERT_TRUE(twin.has_value());
  std::vector<float> left(300, 9.0f), right(300, 9.0f), twin_left(300), twin_right(300);
  program_and_note_on(*instrument_, 0, 0, 60, 100);
  program_and_note_on(*twin, 0, 0, 60, 100);
  base::testing::AllocationScope allocations;
  instrument_->render(dsp::StereoBlock{left, right});
  render_stereo(*twin, twin_left, twin_right);
  EXPECT_EQ(left, twin_left);
  EXPECT_EQ(right, twin_right);
  instrument_->reset();
  instrument_->render(dsp::StereoBlock{left, right});
  EXPECT_EQ(allocations.allocations(), 0u);
  EXPECT_EQ(instrument_->synth.active_voices(), 0);
}

// One rate above the upper limit and one voice count below the lower limit; the texts are the
// synthesizer's own behind the InvalidInput prefix.
TEST(NewSynthesizer, RefusedSettingsAreInvalidInput) {
  auto bank = check_bank(fixture("tiny.sf2"));
  ASSERT_TRUE(bank.has_value());
  const auto high = new_synthesizer(*bank, 192000, 12);
  ASSERT_FALSE(high.has_value());
  EXPECT_EQ(message(high.error()), "invalid input: The sample rate must be between 8000 and 96000 Hz.");
  const auto none = new_synthesizer(*bank, 48000, 0);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(message(none.error()), "invalid input: The maximum polyphony must be between 1 and 65535 voices.");
}

}  // namespace
}  // namespace qz::synth::soundfont
