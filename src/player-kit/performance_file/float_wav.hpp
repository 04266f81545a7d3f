#pragma once
// The float WAV writer of the WAV export: stereo, 32-bit IEEE float samples
// at one rate, written through a buffered writer over an open file. The
// header is written when the writer opens and its sizes are completed when
// it finishes, so a file is a valid WAV only after `finish_float_wav`.
// Samples must be finite and the data must stay within RIFF's 32-bit sizes;
// a block that breaks either rule is refused whole.
//
// One thread at a time (the file job's).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace qz::player_kit {

inline constexpr std::size_t kFileBufferBytes = 8192;

// A write buffer over an open file it does not own. Interrupted writes are
// retried; failures are the system's texts.
class BufferedWriter {
 public:
  explicit BufferedWriter(int fd, std::size_t capacity = kFileBufferBytes);

  [[nodiscard]] Result<void, std::string> write(std::span<const std::uint8_t> bytes);
  [[nodiscard]] Result<void, std::string> flush();
  // Flushes, then writes the bytes at `offset` of the file.
  [[nodiscard]] Result<void, std::string> write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);

 private:
  int fd_ = -1;
  std::size_t capacity_ = 0;
  std::vector<std::uint8_t> buffer_;
};

inline constexpr std::uint32_t kMaxFloatWavRate = 536870911;    // 8 bytes a frame fit a 32-bit byte rate
inline constexpr std::uint64_t kMaxFloatWavFrames = 536870895;  // data and RIFF sizes fit 32 bits
inline constexpr std::uint16_t kWavFormatIeeeFloat = 3;
inline constexpr std::size_t kFloatWavHeaderBytes = 58;  // RIFF, fmt (18 bytes), fact, data headers
inline constexpr std::string_view kInvalidWavRate = "Float WAV requires a valid rate";
inline constexpr std::string_view kInvalidWavBlock = "Float WAV block must be finite stereo within the RIFF size limit";

struct FloatWavWriter {
  BufferedWriter* output = nullptr;  // outlives the writer
  std::uint32_t sample_rate = 0;
  std::uint64_t frames = 0;  // written so far
};

// Opens the writer and writes the header (sizes still 0).
[[nodiscard]] Result<FloatWavWriter, std::string> check_float_wav_rate(BufferedWriter& output,
                                                                       std::uint32_t sample_rate);
// Appends the frames, left then right sample of each.
[[nodiscard]] Result<void, std::string> check_float_wav_block(FloatWavWriter& writer, std::span<const float> left,
                                                              std::span<const float> right);
// Completes the RIFF, fact and data sizes and flushes.
[[nodiscard]] Result<void, std::string> finish_float_wav(FloatWavWriter& writer);

}  // namespace qz::player_kit
