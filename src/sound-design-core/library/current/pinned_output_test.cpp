// The output bits of every catalog program's current document, as the
// sound library plays it (16 voices, binary64), with its authored and with
// moved parameter values: pinned by a hash of a fixed performance, so that
// the voices can be tuned for speed without changing one output bit.
#include <gtest/gtest.h>

#include <cstdint>

#include "sound-design-core/library/current/current_document.hpp"
#include "sound-design-core/program/catalog.hpp"
#include "synth-core/instruments/modular/testing/pinned_render.hpp"

namespace qz::sound_design {
namespace {

struct Pinned {
  std::uint64_t authored;
  std::uint64_t moved;
};

// Recorded before the voices' speed work; a change here is a change of
// sound.
constexpr Pinned kPinned[] = {
    {0x40e7420dea290489u, 0x6a04f3d242e9282du},  // init
    {0xebf9da8bf3b909edu, 0x58a5bfeba08dd811u},  // fm-bell
    {0x7148378eee9cd43du, 0x2c88d35214f818c5u},  // wavetable-pad
    {0xc34eab7ee8e16cc9u, 0x0f3722269a3a6ac5u},  // ladder-bass
    {0x41d3c7966cabb485u, 0xbfa684a4b5b882a5u},  // filter-bank
    {0x304732e2cb0ef0b3u, 0x560706de453b27f7u},  // state-variable
    {0xccfbe057509a3391u, 0x62c56380c70d3b95u},  // additive
    {0xf041263f75d8d935u, 0xff6af66cc68af615u},  // additive-contours
    {0xdc83c7422e774b61u, 0xe34e4bb1fdfe4109u},  // spectral
    {0x751a22e00dd346d9u, 0x0391a6993bd44ab1u},  // spectral-cartesian
    {0x41e33e9e763e4031u, 0x41e33e9e763e4031u},  // sample-loop
    {0x9bebbc165f567cfeu, 0xda9602eb58024f78u},  // grain-cloud
    {0x5ddd3f391b9b927eu, 0x21168d3433786900u},  // unison
    {0x0d4d46c99c1a0815u, 0x9de4cd30628fcaf3u},  // mono-lead
    {0x3cf498474e33dce1u, 0x447175dbb9e56b7du},  // function-gated
    {0xcca15a4893bde971u, 0x23104ee5b7c69321u},  // function-one-shot
    {0xc83708926a1f55c1u, 0xf3c0d97fc99f24b9u},  // colored-noise
    {0x34fca02edf02f015u, 0xb04ca1ea193c3b5du},  // physical-noise
    {0x40e7420dea290489u, 0x8e1065fdb62c08c1u},  // slew
    {0xdee88d774f7da0f5u, 0xe540a604460aa3c9u},  // sequential-switch
    {0x6ce5e70a7665b9d9u, 0x2557d9263b34caf9u},  // control-sequence
    {0xb6d916d4399d2ca1u, 0x8b82399c4dab5b85u},  // trigger-delay
    {0xb5ddbb6e6cb0d5a9u, 0x8317212eae27fe35u},  // sample-hold-bank
    {0x142742a2b1be9e45u, 0x76b1d7b93e14586du},  // sync-oscillator
    {0x470ba6ebf133e0f5u, 0xeaba390cd4f6a975u},  // multi-wave
    {0xf39ad71b10c28629u, 0xc0e690f28498a669u},  // wavefolder
    {0x2edfcb9c3c3f744du, 0xae36084e6c92c941u},  // parameter-modulation
    {0x2c66e97613f379e1u, 0xfde96a8bf1bc41d9u},  // musical-sequence
    {0x54952f71466fee8du, 0xdbd8447d92bc3439u},  // felt-tines
    {0x31738a98050b1a71u, 0x217d49e5be907759u},  // reed-choir
    {0x085a5c902bd8ad2du, 0x057ff3db3b3c4175u},  // dub-anchor
    {0x9312f5febe0d8909u, 0xcda05a8514c030edu},  // split-rail
    {0x42d3d554d18bf44du, 0xdb514175442c1b25u},  // silk-portamento
    {0x2245af5551b74ff1u, 0x837829c27446af71u},  // sync-flare
    {0xcffe99bcc3af01f1u, 0x230f193b3b10364du},  // night-ferry
    {0xd8d8c28869d051f9u, 0x16ec108b1a377ec1u},  // halo-strings
    {0xf74a75c1285ffa99u, 0xa241dfcc29a2916du},  // glass-steps
    {0xda052014e59c565du, 0x25077546a13e48c1u},  // skip-circuit
    {0xe66cfe058e7ce4c9u, 0xa0445a453ef3e5a5u},  // rain-chimes
    {0x14ed609d78027071u, 0x6afe659e2113c849u},  // jet-bloom
};

TEST(PinnedOutput, EveryCatalogProgramHasItsHashes) { ASSERT_EQ(std::size(kPinned), kLocalCatalog.size()); }

// One case per program, so that a parallel run spreads the renders.
class CatalogProgramBits : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CatalogProgramBits, KeepsItsBitsAuthoredAndMoved) {
  const std::size_t i = GetParam();
  SCOPED_TRACE(std::string(kLocalCatalog[i].id));
  const synth::Patch patch = CurrentDocument::build(static_cast<std::uint8_t>(i), std::nullopt);
  EXPECT_EQ(synth::testing::pinned_hash(patch).value_or(0), kPinned[i].authored);
  EXPECT_EQ(synth::testing::pinned_hash(synth::testing::moved(patch, 101 + i)).value_or(0), kPinned[i].moved);
}

INSTANTIATE_TEST_SUITE_P(PinnedOutput, CatalogProgramBits, ::testing::Range<std::size_t>(0, kLocalCatalog.size()));

}  // namespace
}  // namespace qz::sound_design
