/*
 * Exercises the bank decoder through fixture files, altered expected values and a track encoded in
 * memory. The fixture tests take their digests and lengths from the manifest, so a damaged file
 * can pass the signature step and fail at the later stage it was built for. Failures are told
 * apart by exact error text, which makes the wording and the order of the decoder's checks part of
 * what is tested.
 */
#include "player-core/library/packed.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <limits>

#include "platform/codec/flac.hpp"
#include "player-core/library/fixtures_test_support.hpp"

namespace qz::player::library {
namespace {

using test::fixture_bytes;
using test::manifest;

// A name absent from the manifest makes at() throw, so a missing entry cannot pass for a decoding
// failure.
Result<std::vector<std::uint8_t>, std::string> decode_fixture(const std::string& name) {
  const auto& e = manifest().at(name);
  return PackedSoundFont::decode(fixture_bytes(name), e.packed_sha, e.rebuilt_length, e.rebuilt_sha);
}

TEST(PackedSoundFont, RebuildsTheBankExactly) {
  const auto rebuilt = decode_fixture("bass_ok.vsf2");
  ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error();
  EXPECT_EQ(*rebuilt, fixture_bytes("tiny.sf2"));
}

// The cases roughly follow the decoder's stages, from signature to rebuilt digest. The two with
// the metadata prefix also pin the inflater's own wording, so changing a message there breaks this
// test.
TEST(PackedSoundFont, EveryDamageHasItsMessage) {
  struct Case {
    const char* file;
    std::string text;
  };
  const std::string metadata = std::string(packed_text::kMetadataPrefix);
  const Case cases[] = {
      {"short_23.vsf2", "Packed SoundFont signature or checksum differs."},
      {"bad_magic.vsf2", "Packed SoundFont signature or checksum differs."},
      {"sample_length_zero.vsf2", "Packed SoundFont sizes are invalid."},
      {"sample_length_odd.vsf2", "Packed SoundFont sizes are invalid."},
      {"sample_past_end.vsf2", "Packed SoundFont sizes are invalid."},
      {"header_length_differs.vsf2", "Packed SoundFont sizes are invalid."},
      {"metadata_past_end.vsf2", "Packed SoundFont sizes are invalid."},
      {"metadata_long.vsf2", "Decoded SoundFont metadata length differs."},
      {"metadata_short.vsf2", "Decoded SoundFont metadata length differs."},
      {"metadata_damaged.vsf2", metadata + "invalid block type"},
      {"metadata_truncated.vsf2", metadata + "unexpected end of deflate stream"},
      {"track_missing.vsf2", "Packed SoundFont is missing its sample track."},
      {"track_24bit.vsf2", "Packed SoundFont samples must be 16-bit."},
      {"track_stereo.vsf2", "Packed SoundFont exceeds its declared mono sample length."},
      {"track_long.vsf2", "Packed SoundFont exceeds its declared mono sample length."},
      {"track_short.vsf2", "The decoded SoundFont has too few samples."},
      {"samples_differ.vsf2", "Reconstructed SoundFont checksum differs."},
  };
  for (const Case& c : cases) {
    const auto result = decode_fixture(c.file);
    // The assertion leaves the test before error() is called on a result that holds a value.
    ASSERT_FALSE(result.has_value()) << c.file;
    EXPECT_EQ(result.error(), c.text) << c.file;
  }
}

TEST(PackedSoundFont, ExpectedValuesAreChecked) {
  const auto bytes = fixture_bytes("bass_ok.vsf2");
  const auto& e = manifest().at("bass_ok.vsf2");
  struct Case {
    std::string packed_sha;
    std::uint64_t length;
    std::string rebuilt_sha;
    std::string_view text;
  };
  std::string wrong = e.packed_sha;
  // Guarantees a different digit whatever the digest starts with: '0' becomes '1', and anything
  // else becomes '0'.
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  // Digests are compared as text, so a change of case alone must fail. This needs at least one
  // letter in the digest, or the upper-case copy would equal the original.
  std::string upper = e.packed_sha;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Both altered lengths disagree with the length in the file's header, and the second also
  // exceeds the 64 MiB limit. The last case passes every step up to the final digest.
  const Case cases[] = {
      {wrong, e.rebuilt_length, e.rebuilt_sha, packed_text::kSignature},
      {upper, e.rebuilt_length, e.rebuilt_sha, packed_text::kSignature},  // lowercase only
      {e.packed_sha, e.rebuilt_length + 2, e.rebuilt_sha, packed_text::kSizes},
      {e.packed_sha, PackedSoundFont::kMaxBytes + 2, e.rebuilt_sha, packed_text::kSizes},
      {e.packed_sha, e.rebuilt_length, wrong, packed_text::kRebuiltDigest},
  };
  for (const Case& c : cases) {
    const auto result = PackedSoundFont::decode(bytes, c.packed_sha, c.length, c.rebuilt_sha);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.text);
  }
}

// The buffer is 67108865 bytes, one past the limit, and carries the right magic. The size test
// comes before the hash, so the file is refused without being hashed.
TEST(PackedSoundFont, OversizedFileIsRefused) {
  std::vector<std::uint8_t> huge(PackedSoundFont::kMaxBytes + 1);
  std::memcpy(huge.data(), PackedSoundFont::kMagic, 8);
  const auto result = PackedSoundFont::decode(huge, "", 100, "");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), packed_text::kSignature);
}

TEST(PackedSoundFont, TrackCutAnywhereIsTooShort) {
  std::vector<std::int32_t> samples(3000);
  // Gives a varied signal between -10000 and 9999, well inside 16 bits: index 0 is -10000, index 1
  // is -9963, and index 541 has wrapped round to -9983.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int32_t>(i * 37 % 20000) - 10000;
  const auto track = *codec::encode_flac(samples, 1, 16, 44100);
  const std::size_t target = 2 * samples.size();
  std::vector<std::uint8_t> whole;
  // The uncut track must decode first; otherwise the failures below would prove nothing about the
  // cuts.
  ASSERT_TRUE(PackedSoundFont::read_sample_track(track, whole, target).has_value());
  // Cuts after the stream information, inside frame headers included.
  for (std::size_t cut = 42; cut < track.size(); ++cut) {
    // A fresh buffer for each cut, because read_sample_track appends to what it is given.
    std::vector<std::uint8_t> buffer;
    const auto result = PackedSoundFont::read_sample_track(std::span(track).first(cut), buffer, target);
    ASSERT_FALSE(result.has_value()) << cut;
    EXPECT_EQ(result.error(), packed_text::kTooShort) << cut;
  }
}

TEST(PackedSoundFont, ReservationFailureIsAMessage) {
  // The largest size_t is more than a vector can hold, so this fails at once without trying to
  // claim memory.
  const auto huge = PackedSoundFont::reserve(std::numeric_limits<std::size_t>::max());
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error(), "Not enough memory to prepare the SoundFont.");
  const auto small = PackedSoundFont::reserve(100);
  ASSERT_TRUE(small.has_value());
  EXPECT_TRUE(small->empty());
  EXPECT_GE(small->capacity(), 100u);
}

}  // namespace
}  // namespace qz::player::library
