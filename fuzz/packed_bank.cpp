// Packed sound banks. The target supplies the digest of the whole input, as
// the built-in table would for a pack it lists, so that mutations reach the
// header, the metadata inflate and the sample track; the rebuilt bank's
// digest cannot be known ahead, so an input that gets that far ends there.
// Every refusal is one of the pack's texts (or the FLAC reader's), and nothing is reserved past the
// size a pack may state.

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/support.hpp"
#include "platform/digest/sha256.hpp"
#include "player-core/library/packed.hpp"

namespace {

using namespace qz;
using player::library::PackedSoundFont;
namespace text = player::library::packed_text;

constexpr std::string_view kTexts[] = {
    text::kSignature, text::kSizes,    text::kMemory,        text::kMetadataLength,
    text::kNoTrack,   text::kNot16Bit, text::kOtherTrack,    text::kRepresentation,
    text::kTooLong,   text::kTooShort, text::kRebuiltDigest,
};

bool is_pack_refusal(std::string_view found) {
  for (std::string_view known : kTexts) {
    if (found == known) return true;
  }
  if (found.starts_with(text::kMetadataPrefix)) return found.size() > text::kMetadataPrefix.size();
  // The sample track's damage is the FLAC reader's own text.
  return found.starts_with("FLAC ") && found.size() > 5;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = fuzz::as_bytes(data, size);
  std::uint32_t stated = 0;
  if (size >= 12) std::memcpy(&stated, data + 8, sizeof stated);  // little-endian hosts only
  const std::string digest = digest::to_hex(digest::sha256(bytes));
  // The rebuilt bank, the track's decoded frames and the metadata inflate's
  // pieces; the rebuilt length is at most kMaxBytes.
  fuzz::AllocationCap cap(PackedSoundFont::kMaxBytes + (4u << 20));
  auto rebuilt = PackedSoundFont::decode(bytes, digest, stated, std::string(64, '0'));
  QZ_CHECK(!rebuilt.has_value(), "a pack matched a digest of zeros");
  if (!is_pack_refusal(rebuilt.error())) fuzz::show("refusal", rebuilt.error());
  QZ_CHECK(is_pack_refusal(rebuilt.error()), "a refusal that is not one of the pack's texts");
  // Only the rebuilt bank's digest, which the target cannot know, stopped it.
  if (rebuilt.error() == text::kRebuiltDigest) fuzz::accepted();
  return 0;
}
