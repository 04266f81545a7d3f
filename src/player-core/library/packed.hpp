#pragma once
// The packed sound-bank file: a SoundFont 2 bank without its sample data,
// raw-deflated, followed by the sample data as a mono 16-bit FLAC track,
// proven by SHA-256 digests of the packed file and of the rebuilt bank.
//
//   offset  size  field
//   0       8     magic "VSF2FL01"
//   8       4     S, rebuilt SoundFont length (at most 64 MiB)
//   12      4     O, offset of the 16-bit sample data inside the SoundFont
//   16      4     M, sample data length in bytes (not 0, even, O + M <= S)
//   20      4     D, length of the deflated metadata
//   24      D     raw deflate of the SoundFont without its M sample bytes
//   24 + D  rest  FLAC, one channel, 16 bits, M / 2 samples
//
// All integers little-endian. Decoding reserves its buffers fallibly, so a
// pack that does not fit in memory fails with a message.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace qz::player::library {

struct PackedSoundFont {
  static constexpr char kMagic[] = "VSF2FL01";
  static constexpr std::size_t kHeaderBytes = 24;
  static constexpr std::uint64_t kMaxBytes = 67108864;  // 64 MiB, file and rebuilt bank

  // The rebuilt SoundFont bytes, or the error text.
  [[nodiscard]] static Result<std::vector<std::uint8_t>, std::string> decode(std::span<const std::uint8_t> bytes,
                                                                             std::string_view packed_digest,
                                                                             std::uint64_t rebuilt_length,
                                                                             std::string_view rebuilt_digest);

  // Appends the track's samples to `buffer` as 16-bit little-endian values
  // until it holds exactly `target_length` bytes.
  [[nodiscard]] static Result<void, std::string> read_sample_track(std::span<const std::uint8_t> track,
                                                                   std::vector<std::uint8_t>& buffer,
                                                                   std::size_t target_length);

  // An empty buffer with `capacity` bytes reserved.
  [[nodiscard]] static Result<std::vector<std::uint8_t>, std::string> reserve(std::size_t capacity);
};

namespace packed_text {
inline constexpr std::string_view kSignature = "Packed SoundFont signature or checksum differs.";
inline constexpr std::string_view kSizes = "Packed SoundFont sizes are invalid.";
inline constexpr std::string_view kMemory = "Not enough memory to prepare the SoundFont.";
inline constexpr std::string_view kMetadataPrefix = "Could not decode SoundFont metadata: ";
inline constexpr std::string_view kMetadataLength = "Decoded SoundFont metadata length differs.";
inline constexpr std::string_view kNoTrack = "Packed SoundFont is missing its sample track.";
inline constexpr std::string_view kNot16Bit = "Packed SoundFont samples must be 16-bit.";
// A FLAC stream has one track, so this one cannot arise from our reader.
inline constexpr std::string_view kOtherTrack = "Unexpected track in packed SoundFont.";
inline constexpr std::string_view kRepresentation = "Unexpected sample representation in packed SoundFont.";
inline constexpr std::string_view kTooLong = "Packed SoundFont exceeds its declared mono sample length.";
inline constexpr std::string_view kTooShort = "The decoded SoundFont has too few samples.";
inline constexpr std::string_view kRebuiltDigest = "Reconstructed SoundFont checksum differs.";
}  // namespace packed_text

}  // namespace qz::player::library
