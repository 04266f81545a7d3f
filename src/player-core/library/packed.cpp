/*
 * Turns a packed sound bank back into the exact bank it was made from, or into an error text
 * naming the first check that failed. decode runs its checks in order: nothing from the header is
 * used before the file's digest matches, and nothing is inflated before the sizes agree. The
 * rebuilt buffer then grows strictly front to back, with read_sample_track appending between the
 * two metadata parts. The large buffers come from reserve, which turns a failed allocation into an
 * error result.
 */
#include "player-core/library/packed.hpp"

#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/codec/deflate.hpp"
#include "platform/codec/flac.hpp"
#include "platform/digest/sha256.hpp"

namespace qz::player::library {
namespace {

// Each byte is widened to 32 unsigned bits before its shift, so a top byte of 0x80 or more cannot
// overflow a signed int. Bytes 00 01 00 00 give 256.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

}  // namespace

// A capacity beyond what a vector can ever hold throws length_error, and one the allocator cannot
// supply throws bad_alloc; both become the same message.
Result<std::vector<std::uint8_t>, std::string> PackedSoundFont::reserve(std::size_t capacity) {
  std::vector<std::uint8_t> buffer;
  try {
    buffer.reserve(capacity);
  } catch (const std::bad_alloc&) {
    return fail(packed_text::kMemory);
  } catch (const std::length_error&) {
    return fail(packed_text::kMemory);
  }
  return buffer;
}

Result<void, std::string> PackedSoundFont::read_sample_track(std::span<const std::uint8_t> track,
                                                             std::vector<std::uint8_t>& buffer,
                                                             std::size_t target_length) {
  // The copy goes through reserve so that a shortage becomes an error result; the assign below
  // then fits the reserved capacity and does not allocate.
  auto own = reserve(track.size());
  if (!own) return std::unexpected(own.error());
  own->assign(track.begin(), track.end());
  auto reader = codec::FlacReader::open(*own);
  if (!reader) return std::unexpected(reader.error());
  const auto& info = reader->stream_info();
  if (!info) return fail(packed_text::kNoTrack);
  if (info->bits_per_sample != 16) return fail(packed_text::kNot16Bit);

  codec::FlacBlock block;
  for (;;) {
    auto more = reader->next(block);
    if (!more) return std::unexpected(more.error());
    if (!*more) {
      if (buffer.size() == target_length) return {};
      return fail(packed_text::kTooShort);
    }
    // A frame may declare its own sample size; only 16-bit values are samples.
    if (block.bits_per_sample != 16) return fail(packed_text::kRepresentation);
    // Room is counted in samples of two bytes. With a target of 6000 and 5000 bytes held, 500
    // frames still fit and a block of 501 is refused. The size test keeps the unsigned subtraction
    // from wrapping when the buffer is already past the target.
    const std::size_t room = buffer.size() <= target_length ? (target_length - buffer.size()) / 2 : 0;
    // Checked before anything is appended, so the buffer never passes its target. A stereo block
    // gets the same message as an overlong one.
    if (block.channels != 1 || block.frames > room) return fail(packed_text::kTooLong);
    for (std::int32_t sample : block.samples) {
      if (sample < -32768 || sample > 32767) return fail(packed_text::kRepresentation);
      // Low byte first: -2 becomes 0xFFFE and is stored as FE FF.
      const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(sample));
      buffer.push_back(static_cast<std::uint8_t>(bits));
      buffer.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
  }
}

Result<std::vector<std::uint8_t>, std::string> PackedSoundFont::decode(std::span<const std::uint8_t> bytes,
                                                                       std::string_view packed_digest,
                                                                       std::uint64_t rebuilt_length,
                                                                       std::string_view rebuilt_digest) {
  // 1. Length, magic and the digest of the whole file.
  if (bytes.size() < kHeaderBytes || bytes.size() > kMaxBytes || std::memcmp(bytes.data(), kMagic, 8) != 0 ||
      digest::to_hex(digest::sha256(bytes)) != packed_digest) {
    return fail(packed_text::kSignature);
  }
  // 2. Sizes.
  const std::uint64_t s_header = le32(bytes.data() + 8);
  const std::uint64_t o = le32(bytes.data() + 12);
  const std::uint64_t m = le32(bytes.data() + 16);
  const std::uint64_t d = le32(bytes.data() + 20);
  const std::uint64_t s = rebuilt_length;
  // The order matters: o > s is tested before s - o, which would otherwise wrap. The length check
  // above already guarantees that the header fits, so the first subtraction cannot wrap either.
  if (d > bytes.size() - kHeaderBytes || o > s || m > s - o || s > kMaxBytes || s_header != s || m == 0 || m % 2 != 0) {
    return fail(packed_text::kSizes);
  }
  // 3. Metadata, read one byte past its length so that an overlong stream shows.
  const std::size_t metadata_length = static_cast<std::size_t>(s - m);
  auto metadata = reserve(metadata_length + 1);
  if (!metadata) return std::unexpected(metadata.error());
  const auto inflated =
      codec::inflate_raw(bytes.subspan(kHeaderBytes, static_cast<std::size_t>(d)), metadata_length + 1, *metadata);
  if (!inflated) return std::unexpected(std::string(packed_text::kMetadataPrefix) + inflated.error());
  if (metadata->size() != metadata_length) return fail(packed_text::kMetadataLength);
  // 4. to 6. The bank: metadata head, the samples, metadata tail.
  auto rebuilt = reserve(static_cast<std::size_t>(s));
  if (!rebuilt) return std::unexpected(rebuilt.error());
  rebuilt->insert(rebuilt->end(), metadata->begin(), metadata->begin() + static_cast<std::ptrdiff_t>(o));
  // The buffer already holds the o head bytes, so the track must add exactly m. With s = 1000, o =
  // 600 and m = 300, the metadata is 700 bytes: 600 go first, 150 samples fill 300 bytes, and the
  // last 100 bytes follow.
  const auto track = read_sample_track(bytes.subspan(kHeaderBytes + static_cast<std::size_t>(d)), *rebuilt,
                                       static_cast<std::size_t>(o + m));
  if (!track) return std::unexpected(track.error());
  rebuilt->insert(rebuilt->end(), metadata->begin() + static_cast<std::ptrdiff_t>(o), metadata->end());
  // 7. The rebuilt bank's digest.
  if (digest::to_hex(digest::sha256(*rebuilt)) != rebuilt_digest) return fail(packed_text::kRebuiltDigest);
  // The explicit move hands the buffer over; returning the dereferenced result plainly would copy
  // the whole bank.
  return std::move(*rebuilt);
}

}  // namespace qz::player::library
