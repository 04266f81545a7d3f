#pragma once
// FLAC streams in memory over libFLAC: a pull reader that hands out one
// decoded frame at a time, and an encoder for the build tools and tests.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace qz::codec {

struct FlacStreamInfo {
  std::uint32_t channels = 0;
  std::uint32_t bits_per_sample = 0;
  std::uint32_t sample_rate = 0;
  std::uint64_t total_samples = 0;  // per channel; 0 when the encoder did not know
};

// One decoded frame. Samples are interleaved and hold the coded integer
// value itself (a 16-bit stream gives values in -32768 to 32767).
struct FlacBlock {
  std::uint32_t channels = 0;
  std::uint32_t bits_per_sample = 0;
  std::uint32_t frames = 0;
  std::vector<std::int32_t> samples;
};

class FlacReader {
 public:
  // Reads the stream's metadata. `bytes` must outlive the reader. Fails with
  // libFLAC's text when the decoder cannot start or the metadata is damaged.
  [[nodiscard]] static Result<FlacReader, std::string> open(std::span<const std::uint8_t> bytes);

  FlacReader(FlacReader&&) noexcept;
  FlacReader& operator=(FlacReader&&) noexcept;
  ~FlacReader();

  // The STREAMINFO block, absent when the bytes hold no FLAC stream.
  const std::optional<FlacStreamInfo>& stream_info() const;

  // Decodes the next frame into `block`: true with a frame, false at the end
  // of the stream, or libFLAC's text for damaged data (lost sync, bad
  // header, CRC mismatch).
  [[nodiscard]] Result<bool, std::string> next(FlacBlock& block);

  struct State;  // public so that libFLAC's callbacks can reach it

 private:
  explicit FlacReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Encodes interleaved integer samples at the best compression level.
// Deterministic, with the total length and MD5 written into STREAMINFO.
[[nodiscard]] Result<std::vector<std::uint8_t>, std::string> encode_flac(std::span<const std::int32_t> interleaved,
                                                                         std::uint32_t channels,
                                                                         std::uint32_t bits_per_sample,
                                                                         std::uint32_t sample_rate);

}  // namespace qz::codec
