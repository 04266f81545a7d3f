/*
 * Turns an SF2 bank into a smaller pack by treating its sample data and everything else
 * separately. split finds the samples, deflates the bytes around them and encodes the samples as
 * FLAC; assemble then writes header, metadata and track in that order. The offset and length found
 * first drive both halves and go into the header, since they tell where the samples belong in the
 * rebuilt bank. Codec errors and unusable banks surface as std::runtime_error.
 */
#include "pack.hpp"

#include <cstring>
#include <stdexcept>

#include "platform/codec/deflate.hpp"
#include "platform/codec/flac.hpp"
#include "platform/digest/sha256.hpp"

namespace qz::packer {
namespace {

std::uint32_t u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> locate_samples(std::span<const std::uint8_t> sf2) {
  // The first 12 bytes are the RIFF id, size and form type; the chunks follow.
  for (std::size_t at = 12; at + 12 <= sf2.size();) {
    const std::uint32_t size = u32(sf2.data() + at + 4);
    if (std::memcmp(sf2.data() + at, "LIST", 4) == 0 && std::memcmp(sf2.data() + at + 8, "sdta", 4) == 0) {
      for (std::size_t sub = at + 12; sub + 8 <= at + 8 + size;) {
        const std::uint32_t sub_size = u32(sf2.data() + sub + 4);
        if (std::memcmp(sf2.data() + sub, "smpl", 4) == 0) {
          // Points past the 8-byte chunk header: a sdta list at 12 whose first chunk is smpl gives
          // sub = 24 and offset 32.
          return {static_cast<std::uint32_t>(sub + 8), sub_size};
        }
        // RIFF pads odd chunks to an even length without counting the pad byte, so a size of 5
        // advances by 14.
        sub += 8 + sub_size + (sub_size & 1);
      }
    }
    at += 8 + size + (size & 1);
  }
  throw std::runtime_error("bank has no smpl chunk");
}

std::vector<std::uint8_t> deflate(std::span<const std::uint8_t> bytes) {
  auto out = codec::deflate_raw(bytes);
  if (!out) throw std::runtime_error("deflate: " + out.error());
  return std::move(*out);
}

std::vector<std::uint8_t> flac(std::span<const std::int16_t> samples, std::uint32_t channels, std::uint32_t bits) {
  std::vector<std::int32_t> wide(samples.begin(), samples.end());
  if (bits > 16) {
    // Scales samples up to the wider range: at 24 bits the factor is 256, so -3 becomes -768.
    for (auto& s : wide) s *= 1 << (bits - 16);
  }
  // The rate means nothing to the pack; the bank's headers carry the rates.
  auto out = codec::encode_flac(wide, channels, bits, 44100);
  if (!out) throw std::runtime_error("flac: " + out.error());
  return std::move(*out);
}

std::vector<std::int16_t> sample_points(std::span<const std::uint8_t> sf2, std::uint32_t offset, std::uint32_t length) {
  std::vector<std::int16_t> samples(length / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Low byte first, and the cast restores the sign: FE FF becomes 0xFFFE, which is -2.
    samples[i] = static_cast<std::int16_t>(sf2[offset + 2 * i] | sf2[offset + 2 * i + 1] << 8);
  }
  return samples;
}

std::vector<std::uint8_t> without_samples(std::span<const std::uint8_t> sf2, std::uint32_t offset,
                                          std::uint32_t length) {
  std::vector<std::uint8_t> rest(sf2.begin(), sf2.begin() + offset);
  rest.insert(rest.end(), sf2.begin() + offset + length, sf2.end());
  return rest;
}

PackParts split(std::span<const std::uint8_t> sf2) {
  const auto [offset, length] = locate_samples(sf2);
  // sample_points halves the length, so an odd last byte would be lost from both parts.
  if (length % 2 != 0) throw std::runtime_error("odd sample data length");
  PackParts parts;
  parts.soundfont_length = static_cast<std::uint32_t>(sf2.size());
  parts.sample_offset = offset;
  parts.sample_length = length;
  parts.metadata = deflate(without_samples(sf2, offset, length));
  parts.track = flac(sample_points(sf2, offset, length), 1, 16);
  return parts;
}

std::vector<std::uint8_t> assemble(const PackParts& parts, std::int64_t metadata_length) {
  // Eight characters only, leaving out the string's terminator. With four 32-bit fields the header
  // takes 24 bytes, so 1000 bytes of metadata put the track at 1024.
  std::vector<std::uint8_t> out(kPackMagic, kPackMagic + 8);
  put32(out, parts.soundfont_length);
  put32(out, parts.sample_offset);
  put32(out, parts.sample_length);
  // Any negative length selects the real size; an override changes this field alone, not the bytes
  // that follow.
  put32(out, static_cast<std::uint32_t>(metadata_length < 0 ? static_cast<std::int64_t>(parts.metadata.size())
                                                            : metadata_length));
  out.insert(out.end(), parts.metadata.begin(), parts.metadata.end());
  out.insert(out.end(), parts.track.begin(), parts.track.end());
  return out;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) { return digest::to_hex(digest::sha256(bytes)); }

}  // namespace qz::packer
