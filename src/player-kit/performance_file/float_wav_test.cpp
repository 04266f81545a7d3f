/*
 * Checks the float WAV writer by writing scratch files through a real descriptor and decoding the
 * bytes again with small little-endian readers. Valid input is compared field by field with the
 * header layout, refused input must leave the frame count and file size alone, and the size limit
 * is reached by setting the public counter. Files are read only after finish_float_wav, since
 * until then bytes may still sit in the buffer.
 */
#include "player-kit/performance_file/float_wav.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "player-kit/performance_file/file_test_support.hpp"

namespace qz::player_kit {
namespace {

using testing::read_text;
using testing::ScratchFolder;

// The cast through unsigned char stops bytes of 0x80 and above from being sign-extended into the
// higher bits where char is signed.
std::uint32_t u32_at(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}
std::uint16_t u16_at(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
float f32_at(const std::string& b, std::size_t at) { return std::bit_cast<float>(u32_at(b, at)); }

// One file descriptor over a scratch file for the writer.
struct WavFile {
  // Members initialize in this order, the path from the folder and the descriptor from the path.
  // The destructor body closes the descriptor before the folder member is destroyed.
  ScratchFolder dir;
  std::filesystem::path path = dir / "out.wav";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ~WavFile() { ::close(fd); }
};

TEST(FloatWav, HeaderAndInterleavedSamplesReadBack) {
  WavFile file;
  BufferedWriter out(file.fd, 64);  // a small buffer makes the writer flush mid-block
  auto wav = check_float_wav_rate(out, 48000);
  ASSERT_TRUE(wav.has_value()) << wav.error();
  const std::vector<float> left{0.5F, -1.0F, 0.25F};
  const std::vector<float> right{-0.5F, 1.0F, 0.0F};
  ASSERT_TRUE(check_float_wav_block(*wav, left, right).has_value());
  // 700 frames are more than the writer's 512-frame chunk, so this block is converted in two
  // passes of 512 and 188.
  std::vector<float> long_left(700, 0.125F);
  std::vector<float> long_right(700, -0.125F);
  ASSERT_TRUE(check_float_wav_block(*wav, long_left, long_right).has_value());
  EXPECT_EQ(wav->frames, 703U);
  ASSERT_TRUE(finish_float_wav(*wav).has_value());

  const std::string b = read_text(file.path);
  ASSERT_EQ(b.size(), kFloatWavHeaderBytes + 703 * 8);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(u32_at(b, 4), b.size() - 8);
  EXPECT_EQ(b.substr(8, 4), "WAVE");
  EXPECT_EQ(b.substr(12, 4), "fmt ");
  EXPECT_EQ(u32_at(b, 16), 18U);
  EXPECT_EQ(u16_at(b, 20), 3U);  // IEEE float
  EXPECT_EQ(u16_at(b, 22), 2U);
  EXPECT_EQ(u32_at(b, 24), 48000U);
  EXPECT_EQ(u32_at(b, 28), 48000U * 8);
  EXPECT_EQ(u16_at(b, 32), 8U);
  EXPECT_EQ(u16_at(b, 34), 32U);
  EXPECT_EQ(b.substr(38, 4), "fact");
  EXPECT_EQ(u32_at(b, 46), 703U);
  EXPECT_EQ(b.substr(50, 4), "data");
  EXPECT_EQ(u32_at(b, 54), 703U * 8);
  const std::size_t d = kFloatWavHeaderBytes;
  EXPECT_EQ(f32_at(b, d), 0.5F);
  EXPECT_EQ(f32_at(b, d + 4), -0.5F);
  EXPECT_EQ(f32_at(b, d + 8), -1.0F);
  EXPECT_EQ(f32_at(b, d + 12), 1.0F);
  // Frame 3 is the first of the second block, which shows that the blocks join without a gap. The
  // next line reads the last 4 bytes of the file, at 58 + 5616 + 4 = 5678.
  EXPECT_EQ(f32_at(b, d + 3 * 8), 0.125F);
  EXPECT_EQ(f32_at(b, d + 702 * 8 + 4), -0.125F);
}

TEST(FloatWav, RatesOutsideTheByteRateAreRefused) {
  struct Case {
    std::uint32_t rate;
    bool ok;
  };
  // The bounds are tested on both sides: 536870912 * 8 is exactly 2^32, so that byte rate would
  // wrap to 0.
  for (const Case c : {Case{0, false}, Case{1, true}, Case{536870911, true}, Case{536870912, false},
                       Case{std::numeric_limits<std::uint32_t>::max(), false}}) {
    SCOPED_TRACE(c.rate);
    WavFile file;
    BufferedWriter out(file.fd);
    auto wav = check_float_wav_rate(out, c.rate);
    EXPECT_EQ(wav.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(wav.error(), kInvalidWavRate);
    }
  }
}

TEST(FloatWav, BadBlocksAreRefusedWhole) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float largest = std::numeric_limits<float>::max();
  struct Case {
    std::string what;
    std::vector<float> left, right;
    bool ok;
  };
  const Case cases[] = {
      {"largest finite", {largest, -largest}, {0.0F, 0.0F}, true},
      {"lengths differ", {0.0F, 0.0F}, {0.0F}, false},
      {"infinite right", {0.0F, 0.1F}, {0.0F, inf}, false},
      {"NaN left", {0.0F, nan, 0.3F}, {0.0F, 0.0F, 0.0F}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WavFile file;
    BufferedWriter out(file.fd);
    auto wav = check_float_wav_rate(out, 48000);
    ASSERT_TRUE(wav.has_value());
    auto w = check_float_wav_block(*wav, c.left, c.right);
    // Finishing also after a refusal flushes the header, so the file size below shows whether any
    // sample of the refused block got through.
    ASSERT_TRUE(finish_float_wav(*wav).has_value());
    EXPECT_EQ(w.has_value(), c.ok);
    if (c.ok) continue;
    EXPECT_EQ(w.error(), kInvalidWavBlock);
    EXPECT_EQ(wav->frames, 0U);
    EXPECT_EQ(read_text(file.path).size(), kFloatWavHeaderBytes);
  }
}

TEST(FloatWav, TheFrameCountStopsAtTheRiffLimit) {
  WavFile file;
  BufferedWriter out(file.fd);
  auto wav = check_float_wav_rate(out, 48000);
  ASSERT_TRUE(wav.has_value());
  // Stand the count just below the limit instead of writing 4 GiB.
  wav->frames = kMaxFloatWavFrames - 4;
  const std::vector<float> five(5, 0.0F);
  auto over = check_float_wav_block(*wav, five, five);  // would reach 536,870,896
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), kInvalidWavBlock);
  EXPECT_EQ(wav->frames, kMaxFloatWavFrames - 4);
  const std::vector<float> four(4, 0.0F);
  ASSERT_TRUE(check_float_wav_block(*wav, four, four).has_value());
  EXPECT_EQ(wav->frames, 536870895U);
  // An empty block still passes at the limit, because 0 frames fit in 0 frames of room.
  const std::vector<float> none;
  EXPECT_TRUE(check_float_wav_block(*wav, none, none).has_value());
  const std::vector<float> one(1, 0.0F);
  EXPECT_FALSE(check_float_wav_block(*wav, one, one).has_value());
  // The sizes of a full file still fit 32 bits.
  ASSERT_TRUE(finish_float_wav(*wav).has_value());
  const std::string b = read_text(file.path);
  // The sizes come from the counter, not from the few bytes really written: 4294967160 for data
  // and 4294967210 for RIFF, both under 2^32.
  EXPECT_EQ(u32_at(b, 54), 536870895U * 8);
  EXPECT_EQ(u32_at(b, 4), 536870895U * 8 + 50);
}

TEST(FloatWav, WriteFailuresReturnTheSystemText) {
  ScratchFolder dir;
  const auto path = dir / "ro.wav";
  testing::write_text(path, "");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // The 58-byte header does not fit in 16 bytes, so the first flush happens while the writer opens
  // and the error shows there. Writing to a read-only descriptor gives EBADF.
  BufferedWriter out(fd, 16);
  auto wav = check_float_wav_rate(out, 48000);  // the header overflows the buffer
  ASSERT_FALSE(wav.has_value());
  EXPECT_EQ(wav.error(), std::generic_category().message(EBADF));
  ::close(fd);
}

}  // namespace
}  // namespace qz::player_kit
