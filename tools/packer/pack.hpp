#pragma once
// The packed sound-bank file: header, the bank without its sample data as a
// raw deflate stream, then the sample data as a mono 16-bit FLAC track.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qz::packer {

inline constexpr char kPackMagic[] = "VSF2FL01";

struct PackParts {
  std::uint32_t soundfont_length = 0;  // S
  std::uint32_t sample_offset = 0;     // O
  std::uint32_t sample_length = 0;     // M
  std::vector<std::uint8_t> metadata;  // deflated S - M bytes
  std::vector<std::uint8_t> track;     // FLAC
};

// Where the smpl chunk's data lies in an SF2 file (offset, length).
std::pair<std::uint32_t, std::uint32_t> locate_samples(std::span<const std::uint8_t> sf2);

// The sample data at (offset, length) as 16-bit points, and the file
// without it.
std::vector<std::int16_t> sample_points(std::span<const std::uint8_t> sf2, std::uint32_t offset, std::uint32_t length);
std::vector<std::uint8_t> without_samples(std::span<const std::uint8_t> sf2, std::uint32_t offset,
                                          std::uint32_t length);

// Splits an SF2 file into the pack's parts; throws std::runtime_error.
PackParts split(std::span<const std::uint8_t> sf2);

std::vector<std::uint8_t> deflate(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> flac(std::span<const std::int16_t> samples, std::uint32_t channels, std::uint32_t bits);

// The header's metadata length is the metadata's size unless overridden.
std::vector<std::uint8_t> assemble(const PackParts& parts, std::int64_t metadata_length = -1);

std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace qz::packer
