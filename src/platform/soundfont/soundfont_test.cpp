/*
 * Drives banks and synthesizers through FluidSynth itself, using SF2 fixtures: one that parses and
 * one with compressed samples that is refused. The bank tests stop at `Bank::parse`. The
 * synthesizer tests pass the parsed bank on to `Synthesizer::create` and judge the result by
 * signal energy, voice counts or error text. One test counts heap and blocking calls around the
 * event and render calls, which must make none.
 */
#include "platform/soundfont/soundfont.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/soundfont/native_calls_test_support.hpp"

namespace qz::soundfont {
namespace {

// A file that cannot be opened only records a failure here and yields no bytes, so the caller
// still goes on to parse an empty vector. The empty braces stand for the end-of-stream iterator.
std::vector<std::uint8_t> fixture(const char* name) {
  std::ifstream in(std::filesystem::path(QZ_PACK_FIXTURE_DIR) / name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A sum of squares, not a mean, so it grows with the buffer length. The squares are taken in
// double, where even the smallest float's square is above zero, so a result of 0.0 means that
// every sample is zero.
double energy(const std::vector<float>& v) {
  double sum = 0;
  for (float x : v) sum += double{x} * x;
  return sum;
}

TEST(Bank, ParsesPresetsAndSamplePoints) {
  auto bank = Bank::parse(fixture("tiny.sf2"));
  ASSERT_TRUE(bank.has_value()) << bank.error();
  ASSERT_EQ((*bank)->presets().size(), 3u);
  EXPECT_TRUE((*bank)->has_preset(0, 2));
  EXPECT_FALSE((*bank)->has_preset(128, 0));
  EXPECT_EQ((*bank)->sample_points(), 2046u);
}

TEST(Bank, ReaderErrorsCarryFluidSynthsText) {
  auto bytes = fixture("tiny.sf2");
  // The size stated in the file's RIFF header is now 100 bytes more than what is there.
  bytes.resize(bytes.size() - 100);
  auto bank = Bank::parse(bytes);
  ASSERT_FALSE(bank.has_value());
  EXPECT_EQ(bank.error(), "SoundFont file size mismatch");
}

TEST(Bank, RefusesCompressedSamples) {
  auto bank = Bank::parse(fixture("compressed.sf2"));
  ASSERT_FALSE(bank.has_value());
  EXPECT_EQ(bank.error(), "compressed samples are not supported");
}

TEST(Synthesizer, SixSynthesizersShareOneBankAndSound) {
  auto bank = Bank::parse(fixture("tiny.sf2"));
  ASSERT_TRUE(bank.has_value());
  std::vector<Synthesizer> synths;
  for (int i = 0; i < 6; ++i) {
    auto synth = Synthesizer::create(*bank, 48000, 16);
    ASSERT_TRUE(synth.has_value()) << synth.error();
    // Synthesizers can only be moved, here and again whenever the vector grows.
    synths.push_back(std::move(*synth));
  }
  // The bank dropped its own sample bytes; every synthesizer plays from the
  // copy FluidSynth shares.
  for (auto& synth : synths) {
    EXPECT_EQ(synth.gain(), 1.0);
    // The program comes first because a note starts with whatever its channel has selected at that
    // moment.
    synth.program_change(0, 1);
    synth.note_on(0, 69, 100);
    std::vector<float> left(512, 7.0f), right(512, 7.0f);
    synth.render(left.data(), right.data(), left.size());
    EXPECT_GT(energy(left), 1.0);
    EXPECT_GT(energy(right), 1.0);
    // An infinite sample would still pass the energy check above, so the samples are looked at one
    // by one.
    for (float x : left) ASSERT_TRUE(std::isfinite(x));
  }
}

TEST(Synthesizer, ReleaseAndSoundsOff) {
  auto bank = Bank::parse(fixture("tiny.sf2"));
  auto synth = Synthesizer::create(*bank, 44100, 8);
  ASSERT_TRUE(synth.has_value());
  std::vector<float> left(4096), right(4096);
  synth->note_on(0, 60, 100);
  synth->render(left.data(), right.data(), 256);
  // One key gives one voice in this fixture's preset.
  EXPECT_EQ(synth->active_voices(), 1);
  synth->release_all();
  // No count is checked here: 4096 frames are about 93 ms at 44100 Hz, and a release may last
  // longer.
  synth->render(left.data(), right.data(), 4096);
  synth->note_on(0, 62, 100);
  // Cuts the new note before any of it is rendered, along with whatever is left of the first
  // note's release.
  synth->sounds_off();
  synth->render(left.data(), right.data(), 4096);
  EXPECT_EQ(synth->active_voices(), 0);
  // `left` was also the target of the release render, so exact silence needs the last render to
  // write over all 4096 values.
  EXPECT_EQ(energy(left), 0.0);
}

// Everything the audio thread calls: no heap, no lock, no OpenMP region,
// also when a note steals a voice and when a render spans several pieces.
TEST(Synthesizer, EventsAndRenderNeitherAllocateNorLock) {
  if (!testing::native_hooks_available()) GTEST_SKIP() << "the sanitizer runtime owns the heap";
  auto bank = Bank::parse(fixture("tiny.sf2"));
  ASSERT_TRUE(bank.has_value());
  {
    // The hooks see what FluidSynth does when it makes a synthesizer.
    testing::NativeCallScope creation;
    auto synth = Synthesizer::create(*bank, 48000, 4);
    ASSERT_TRUE(synth.has_value());
    // Shows that the hooks really count; with dead hooks the zeros expected at the end would prove
    // nothing.
    EXPECT_GT(creation.heap_calls(), 0u);
    EXPECT_GT(creation.blocking_calls(), 0u);
  }
  auto synth = Synthesizer::create(*bank, 48000, 4);
  ASSERT_TRUE(synth.has_value());
  // The synthesizer and both buffers are made before the counting scope opens, because making them
  // uses the heap.
  std::vector<float> left(10000), right(10000);
  double sound = 0;
  testing::NativeCallScope calls;
  for (int program = 0; program < 3; ++program) {
    synth->program_change(program, program);
    // Keys 48 to 59 are twelve note-ons against a limit of 4, so the later ones find no voice
    // free.
    for (int key = 48; key < 60; ++key) synth->note_on(program, key, 100);  // past 4 voices
    synth->render(left.data(), right.data(), 256);
    // `energy` only reads the vector, so it adds no heap call to the count.
    sound += energy(left);
    synth->note_off(program, 59);
    synth->release_all();
    synth->render(left.data(), right.data(), left.size());
    synth->sounds_off();
    synth->render(left.data(), right.data(), 64);
  }
  EXPECT_EQ(calls.heap_calls(), 0u);
  EXPECT_EQ(calls.blocking_calls(), 0u);
  // A synthesizer that stayed silent would pass the two zero counts without doing the work.
  EXPECT_GT(sound, 1.0);
}

TEST(Synthesizer, RefusesSettingsOutsideItsLimits) {
  auto bank = Bank::parse(fixture("tiny.sf2"));
  const auto& l = limits();
  EXPECT_EQ(l.min_sample_rate, 8000.0);
  EXPECT_EQ(l.max_sample_rate, 96000.0);
  struct Case {
    std::int32_t rate;
    std::uint32_t polyphony;
    const char* text;
  };
  // The rates 7999 and 96001 lie one step outside the range, and -1 covers the signed type. A
  // polyphony of 70000 would wrap to 4464, an accepted count, if it were cut to 16 bits before the
  // check.
  for (const Case c : {Case{7999, 16, "The sample rate must be between 8000 and 96000 Hz."},
                       Case{96001, 16, "The sample rate must be between 8000 and 96000 Hz."},
                       Case{-1, 16, "The sample rate must be between 8000 and 96000 Hz."},
                       Case{48000, 0, "The maximum polyphony must be between 1 and 65535 voices."},
                       Case{48000, 70000, "The maximum polyphony must be between 1 and 65535 voices."}}) {
    auto synth = Synthesizer::create(*bank, c.rate, c.polyphony);
    ASSERT_FALSE(synth.has_value()) << c.rate;
    EXPECT_EQ(synth.error(), c.text);
  }
  // Both ends of each range are themselves accepted.
  EXPECT_TRUE(Synthesizer::create(*bank, 8000, 1).has_value());
  EXPECT_TRUE(Synthesizer::create(*bank, 96000, 65535).has_value());
}

}  // namespace
}  // namespace qz::soundfont
