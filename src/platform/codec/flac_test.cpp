/*
 * Checks FLAC encoding and decoding by feeding the output of `encode_flac` back through
 * `FlacReader`. A synthetic tone goes in, `decode_all` pulls blocks until the reader reports the
 * end, and the samples must match exactly. The other tests give the reader junk, nothing, a
 * damaged stream and truncated streams, and separate a reported error from a quiet end.
 */
#include "platform/codec/flac.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace qz::codec {
namespace {

std::vector<std::int32_t> tone(std::size_t frames, std::uint32_t channels, std::int32_t peak) {
  std::vector<std::int32_t> samples(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    for (std::uint32_t c = 0; c < channels; ++c) {
      // Samples are interleaved by frame, and channel c runs at c + 1 times the base frequency, so
      // swapped channels would not compare equal. In stereo, frame 100 of channel 1 lands at index
      // 201 with phase 0.01 * 100 * 2 = 2.0.
      samples[i * channels + c] =
          static_cast<std::int32_t>(std::lround(peak * std::sin(0.01 * static_cast<double>(i) * (c + 1))));
    }
  }
  return samples;
}

std::vector<std::int32_t> decode_all(const std::vector<std::uint8_t>& bytes, FlacStreamInfo& info) {
  auto reader = FlacReader::open(bytes);
  EXPECT_TRUE(reader.has_value());
  EXPECT_TRUE(reader->stream_info().has_value());
  info = *reader->stream_info();
  std::vector<std::int32_t> all;
  FlacBlock block;
  for (;;) {
    auto more = reader->next(block);
    EXPECT_TRUE(more.has_value());
    // An error and a normal end both stop the loop; the expectation above has already recorded an
    // error as a failure.
    if (!more.has_value() || !*more) break;
    EXPECT_EQ(block.channels, info.channels);
    all.insert(all.end(), block.samples.begin(), block.samples.end());
  }
  return all;
}

TEST(Flac, RoundTripsMonoAndStereo) {
  struct Case {
    std::uint32_t channels, bits;
    std::int32_t peak;
  };
  for (const Case c : {Case{1, 16, 32767}, Case{2, 16, 32767}, Case{1, 24, 8000000}}) {
    auto input = tone(10000, c.channels, c.peak);
    // With peak 32767 this stores -32768, the bottom of the 16 bit range. Index 1 is frame 1 in
    // mono but the second channel of frame 0 in stereo.
    input[1] = -(c.peak + 1);  // the most negative value survives too
    const auto bytes = encode_flac(input, c.channels, c.bits, 44100);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    FlacStreamInfo info;
    EXPECT_EQ(decode_all(*bytes, info), input);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.bits_per_sample, c.bits);
    EXPECT_EQ(info.total_samples, 10000u);
  }
}

TEST(Flac, EmptyInputHasNoStreamAndJunkIsAnError) {
  const std::vector<std::uint8_t> junk(100, 0x11);
  auto reader = FlacReader::open(junk);
  ASSERT_FALSE(reader.has_value());
  EXPECT_EQ(reader.error(), "FLAC FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC");
  auto empty = FlacReader::open({});
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->stream_info().has_value());
}

TEST(Flac, DamagedFrameIsAnError) {
  auto bytes = *encode_flac(tone(20000, 1, 20000), 1, 16, 44100);
  // XOR with a nonzero mask is certain to change the byte.
  bytes[bytes.size() - 200] ^= 0x5a;
  auto reader = FlacReader::open(bytes);
  ASSERT_TRUE(reader.has_value());
  FlacBlock block;
  std::optional<std::string> error;
  // The bound keeps a reader that never reports an end or an error from hanging the test.
  for (int guard = 0; guard < 100; ++guard) {
    auto more = reader->next(block);
    if (!more) {
      error = more.error();
      break;
    }
    if (!*more) break;
  }
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->rfind("FLAC FLAC__STREAM_DECODER_ERROR_STATUS_", 0), 0u) << *error;
}

// Where the first frame begins: after "fLaC" and the metadata blocks.
std::size_t first_frame_offset(const std::vector<std::uint8_t>& bytes) {
  std::size_t at = 4;
  for (bool last = false; !last;) {
    last = (bytes[at] & 0x80) != 0;
    // Each metadata block has a 4 byte header: the top bit of the first byte marks the last block,
    // and the other three hold the body length, big-endian. A first block of 34 bytes moves `at`
    // from 4 to 4 + 4 + 34 = 42.
    at += 4 + (std::size_t{bytes[at + 1]} << 16 | std::size_t{bytes[at + 2]} << 8 | bytes[at + 3]);
  }
  return at;
}

TEST(Flac, StreamCutInsideAFrameEndsWithoutError) {
  const auto bytes = *encode_flac(tone(20000, 1, 20000), 1, 16, 44100);
  const std::size_t frame = first_frame_offset(bytes);
  ASSERT_EQ(bytes[frame], 0xFF);
  // Every cut from the frame's sync code through its header and into its body.
  for (std::size_t cut = frame + 1; cut < frame + 40; ++cut) {
    const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    auto reader = FlacReader::open(part);
    ASSERT_TRUE(reader.has_value()) << cut;
    FlacBlock block;
    const auto more = reader->next(block);
    ASSERT_TRUE(more.has_value()) << "cut at " << cut << ": " << more.error();
    EXPECT_FALSE(*more) << cut;
  }
}

}  // namespace
}  // namespace qz::codec
