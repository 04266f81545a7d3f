/*
 * Streams stereo float samples into a RIFF/WAVE file in three steps that must run in order: a
 * 58-byte header with its sizes at zero, any number of blocks, then the sizes patched in. Samples
 * pass through a fixed-capacity buffer, so an error from the descriptor may surface at a later
 * call than the one that supplied the bytes. The frame count in the writer ties the steps
 * together: it bounds each block and yields the three sizes at the end.
 */
#include "player-kit/performance_file/float_wav.hpp"

#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <system_error>

namespace qz::player_kit {
namespace {

std::string errno_text(int code) { return std::generic_category().message(code); }

void put_u16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8U);
}

void put_u32(std::uint8_t* at, std::uint32_t v) {
  for (unsigned i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8U * i));
}

void put_tag(std::uint8_t* at, std::string_view tag) {
  for (std::size_t i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(tag[i]);
}

constexpr std::uint32_t kBytesPerFrame = 8;
constexpr std::size_t kRiffSizeAt = 4;
constexpr std::size_t kFactFramesAt = 46;
constexpr std::size_t kDataSizeAt = 54;
constexpr std::size_t kFramesPerChunk = 512;

}  // namespace

BufferedWriter::BufferedWriter(int fd, std::size_t capacity) : fd_(fd), capacity_(capacity) {
  buffer_.reserve(capacity_);
}

// Flushes only when the buffer is full and more bytes wait, so success means accepted, not yet in
// the file. With capacity 64 and 58 bytes held, a 24-byte write takes 6, flushes 64 and keeps 18.
Result<void, std::string> BufferedWriter::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (buffer_.size() == capacity_) {
      if (auto f = flush(); !f) return f;
    }
    const std::size_t take = std::min(capacity_ - buffer_.size(), bytes.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
  }
  return {};
}

Result<void, std::string> BufferedWriter::flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      // Bytes the system already took leave the buffer, so a later flush does not write them
      // twice. The error code is saved first because later calls may change errno.
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(done));
      return std::unexpected(errno_text(error));
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return {};
}

Result<void, std::string> BufferedWriter::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  // Flushing first matters: header bytes still in the buffer would otherwise land later and
  // overwrite the patch with their zeros. pwrite leaves the file position alone, so later appends
  // go on where the last one stopped.
  if (auto f = flush(); !f) return f;
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

Result<FloatWavWriter, std::string> check_float_wav_rate(BufferedWriter& output, std::uint32_t sample_rate) {
  if (sample_rate < 1 || sample_rate > kMaxFloatWavRate) return std::unexpected(std::string(kInvalidWavRate));
  std::array<std::uint8_t, kFloatWavHeaderBytes> h{};
  put_tag(&h[0], "RIFF");
  put_u32(&h[kRiffSizeAt], 0);
  put_tag(&h[8], "WAVE");
  put_tag(&h[12], "fmt ");
  put_u32(&h[16], 18);
  put_u16(&h[20], kWavFormatIeeeFloat);
  put_u16(&h[22], 2);
  put_u32(&h[24], sample_rate);
  put_u32(&h[28], sample_rate * kBytesPerFrame);
  put_u16(&h[32], static_cast<std::uint16_t>(kBytesPerFrame));
  put_u16(&h[34], 32);
  put_u16(&h[36], 0);  // no extension bytes
  put_tag(&h[38], "fact");
  put_u32(&h[42], 4);
  put_u32(&h[kFactFramesAt], 0);
  put_tag(&h[50], "data");
  put_u32(&h[kDataSizeAt], 0);
  if (auto w = output.write(h); !w) return std::unexpected(std::move(w.error()));
  return FloatWavWriter{&output, sample_rate, 0};
}

Result<void, std::string> check_float_wav_block(FloatWavWriter& writer, std::span<const float> left,
                                                std::span<const float> right) {
  const std::uint64_t n = left.size();
  // The count is compared with the limit before the subtraction, which could otherwise wrap. With
  // 4 frames of room, a block of 5 fails and one of 4 passes.
  const bool fits =
      right.size() == left.size() && writer.frames <= kMaxFloatWavFrames && n <= kMaxFloatWavFrames - writer.frames;
  bool finite = true;
  // Testing fits first keeps right[i] in range when the lengths differ.
  for (std::size_t i = 0; fits && finite && i < left.size(); ++i) {
    finite = std::isfinite(left[i]) && std::isfinite(right[i]);
  }
  if (!fits || !finite) return std::unexpected(std::string(kInvalidWavBlock));

  std::array<std::uint8_t, kFramesPerChunk * kBytesPerFrame> bytes{};
  for (std::size_t from = 0; from < left.size(); from += kFramesPerChunk) {
    const std::size_t count = std::min(kFramesPerChunk, left.size() - from);
    for (std::size_t i = 0; i < count; ++i) {
      // The float's bits go through put_u32, which gives little-endian bytes on any host.
      put_u32(&bytes[i * kBytesPerFrame], std::bit_cast<std::uint32_t>(left[from + i]));
      put_u32(&bytes[i * kBytesPerFrame + 4], std::bit_cast<std::uint32_t>(right[from + i]));
    }
    if (auto w = writer.output->write(std::span(bytes).first(count * kBytesPerFrame)); !w) return w;
    writer.frames += count;  // what was written before a failure stays counted
  }
  return {};
}

Result<void, std::string> finish_float_wav(FloatWavWriter& writer) {
  const auto data = static_cast<std::uint32_t>(writer.frames * kBytesPerFrame);
  std::array<std::uint8_t, 4> field{};
  // RIFF counts what follows its first 8 bytes: 703 frames give 5624 data bytes and a size of 50 +
  // 5624 = 5674.
  put_u32(field.data(), static_cast<std::uint32_t>(kFloatWavHeaderBytes - 8) + data);
  if (auto w = writer.output->write_at(kRiffSizeAt, field); !w) return w;
  put_u32(field.data(), static_cast<std::uint32_t>(writer.frames));
  if (auto w = writer.output->write_at(kFactFramesAt, field); !w) return w;
  put_u32(field.data(), data);
  if (auto w = writer.output->write_at(kDataSizeAt, field); !w) return w;
  return writer.output->flush();
}

}  // namespace qz::player_kit
