// The FLAC reader: every frame it hands out holds exactly frames x channels
// samples inside the stated sample width; a stream it reads to the end
// encodes again (the same bytes every time) and decodes back to the same
// samples.

#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz/support.hpp"
#include "platform/codec/flac.hpp"

namespace {

using namespace qz;

// The largest frame FLAC can code: 65535 frames of 8 channels of 32 bits,
// plus libFLAC's own decoder state around it.
constexpr std::size_t kCap = 65536u * 8 * 4 * 2;
// Samples kept for the round trip; longer streams are only decoded.
constexpr std::size_t kKeptSamples = 1u << 20;
constexpr std::size_t kMaxFrames = 4096;

struct Decoded {
  std::uint32_t channels = 0;
  std::uint32_t bits = 0;
  std::vector<std::int32_t> samples;
  bool complete = false;  // read to the end, one layout throughout, all kept
};

Decoded decode(std::span<const std::uint8_t> bytes) {
  Decoded d;
  std::optional<codec::FlacReader> reader;
  {
    fuzz::AllocationCap cap(kCap);
    auto opened = codec::FlacReader::open(bytes);
    if (!opened) {
      QZ_CHECK(opened.error().starts_with("FLAC "), "a refusal without the FLAC reader's prefix");
      return d;
    }
    reader.emplace(std::move(*opened));
  }
  codec::FlacBlock block;
  bool uniform = true;
  for (std::size_t frame = 0; frame < kMaxFrames; ++frame) {
    Result<bool, std::string> more = false;
    {
      fuzz::AllocationCap cap(kCap);
      more = reader->next(block);
    }
    if (!more) {
      QZ_CHECK(more.error().starts_with("FLAC "), "a refusal without the FLAC reader's prefix");
      return d;
    }
    if (!*more) {
      d.complete = uniform;
      return d;
    }
    QZ_CHECK(block.samples.size() == std::size_t{block.frames} * block.channels,
             "a frame holds %zu samples, not %u x %u", block.samples.size(), block.frames, block.channels);
    QZ_CHECK(block.bits_per_sample >= 1 && block.bits_per_sample <= 32, "a frame states %u bits",
             block.bits_per_sample);
    const std::int64_t top = std::int64_t{1} << (block.bits_per_sample - 1);
    for (std::int32_t s : block.samples) {
      QZ_CHECK(s >= -top && s < top, "sample %d outside %u bits", s, block.bits_per_sample);
    }
    if (frame == 0) {
      d.channels = block.channels;
      d.bits = block.bits_per_sample;
    }
    uniform = uniform && block.channels == d.channels && block.bits_per_sample == d.bits &&
              d.samples.size() + block.samples.size() <= kKeptSamples;
    if (uniform) d.samples.insert(d.samples.end(), block.samples.begin(), block.samples.end());
  }
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Decoded first = decode(fuzz::as_bytes(data, size));
  if (!first.complete || first.samples.empty()) return 0;
  fuzz::accepted();
  // The encoder takes the widths libFLAC codes at its best level; a stream
  // outside them is only read.
  auto encoded = codec::encode_flac(first.samples, first.channels, first.bits, 44100);
  if (!encoded) return 0;
  auto encoded_again = codec::encode_flac(first.samples, first.channels, first.bits, 44100);
  QZ_CHECK(encoded_again.has_value() && *encoded_again == *encoded, "encoding gave other bytes a second time");
  const Decoded second = decode(*encoded);
  QZ_CHECK(second.complete, "an encoded stream does not read to its end");
  QZ_CHECK(second.channels == first.channels && second.bits == first.bits && second.samples == first.samples,
           "an encoded stream decodes to other samples");
  return 0;
}
