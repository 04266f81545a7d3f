// The output bits of every factory patch, as authored (binary32) and
// promoted to binary64 with its native kernels (as the sound library plays
// its programs), each also with its parameters moved: pinned by a hash of
// a fixed performance, so that the voices' loops and kernels can be tuned
// for speed under the promise that not one output bit changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "synth-core/instruments/modular/testing/pinned_render.hpp"
#include "synth-core/modular/presets/presets.hpp"

namespace qz::synth {
namespace {

namespace presets = modular::presets;

// The order is a contract: test case i builds entry i and compares it with row i of kPinned, so a
// patch added, removed or swapped here needs the same change in that table. The entries are
// builders, not patches, so a case constructs just the one patch it asks for. Presets that take a
// mode are wrapped in lambdas that fix it, one entry for each mode pinned, to fit the common
// signature without arguments.
std::vector<std::function<Patch()>> factory() {
  return {
      presets::modular_warm_poly,
      presets::modular_phase_bell,
      presets::modular_spectrum_pad,
      presets::modular_driven_ladder,
      presets::modular_spectral_voice,
      presets::modular_state_variable_voice,
      presets::modular_additive_glass,
      presets::modular_evolving_additive_contours,
      [] { return presets::spectral_morph(SpectralInterpolation::polar); },
      [] { return presets::spectral_morph(SpectralInterpolation::cartesian); },
      presets::modular_stereo_sample_loop,
      presets::modular_stereo_grain_cloud,
      presets::modular_independent_unison,
      presets::monophonic_stacked_lead,
      [] { return presets::multi_segment_motion(FunctionGeneratorMode::gated); },
      [] { return presets::multi_segment_motion(FunctionGeneratorMode::one_shot); },
      presets::modular_colored_noise,
      presets::modular_physical_hz_noise,
      presets::slew_sequence,
      presets::sequential_pitch_routing,
      presets::three_row_control_sequence,
      presets::delayed_pulse_contours,
      presets::clocked_control_bank,
      presets::fractional_sync_lead,
      presets::shared_phase_wave_blend,
      presets::folded_sine_contours,
      presets::modulated_partial_contours,
      presets::project_synced_eight_step_sequence,
  };
}

// Binary64 signals, parameters, mappings and precise controls, and every
// node kind that has a native binary64 kernel on it.
Patch binary64_native(Patch patch) {
  // The patch came in by value, so the caller's authored copy keeps its binary32 settings and both
  // can be rendered side by side.
  for (NodeSpec& node : patch.nodes) {
    switch (node.kind.code) {
      // An oscillator needs three switches: the phase law and the tuning law are chosen apart from
      // the numerics.
      case NodeKindCode::oscillator:
        node.oscillator_phase_law = PhaseLaw::accurate;
        node.oscillator_tuning_law = Precision::binary64;
        node.oscillator_precision = Numerics::binary64;
        break;
      case NodeKindCode::state_variable_filter:
      case NodeKindCode::ladder_filter: node.filter_numerics = Numerics::binary64; break;
      case NodeKindCode::function_generator: node.function_numerics = Numerics::binary64; break;
      case NodeKindCode::fm_operator: node.fm_numerics = Numerics::binary64; break;
      // Other kinds have no numerics field set here; they still take the patch-wide precisions and
      // the parameter precision below.
      default: break;
    }
  }
  patch.control_precision = ControlPrecision::precise;
  patch.signal_precision = Precision::binary64;
  patch.parameter_precision = Precision::binary64;
  patch.target_precision = Precision::binary64;
  // Raises the version to at least 46 and never lowers it: a patch at 40 becomes 46, one at 50
  // stays at 50.
  patch.schema_version = std::max<std::uint32_t>(patch.schema_version, 46);
  // A second pass over every node, whatever its kind, because the switch above touches just the
  // kinds it names.
  for (NodeSpec& node : patch.nodes) node.parameters.set_precision(Precision::binary64);
  patch.set_mapping_precision(true);
  return patch;
}

// The four hashes of one patch. The rows of kPinned are filled by position, so the field order
// here must stay as it is. Equal values can be legitimate: the stereo sample loop hashes the same
// moved or not, the stacked lead and both noise patches hash the same in binary32 and binary64,
// and the first patch shares its two unmoved hashes with the slew sequence.
struct Pinned {
  std::uint64_t binary32;
  std::uint64_t binary32_moved;
  std::uint64_t binary64;
  std::uint64_t binary64_moved;
};

// Recorded before the voices' speed work; a change here is a change of
// sound.
constexpr Pinned kPinned[] = {
    {0xdcec5dc4ab4847adu, 0x812ac0229ca2c4d9u, 0x40e7420dea290489u, 0xc17520e493f05279u},
    {0x46c9ad3847db2f61u, 0x2ad6fa16f7c204e9u, 0xebf9da8bf3b909edu, 0x7629bbdd5491aa3du},
    {0xceb2e99fa0045e5du, 0x77ba38922314b599u, 0x0fcf949e92a30a69u, 0xb0fe3182c0e56365u},
    {0x318d7ff55f68e051u, 0x5049bd7ef7d72355u, 0xc3b8eeee8a5b1fa9u, 0xd7fcc862edaad75du},
    {0x182f1ec6934a8b99u, 0xf946678bf7f95959u, 0x725267008f762429u, 0x853ba670b233be5du},
    {0x8df1b69a97b3ee3bu, 0x8c2a1e506f196430u, 0x6432c6229f0f0405u, 0x247848d4554bb104u},
    {0x342d86aabb7193fdu, 0x6d4e4f46d8a8afd5u, 0x61e7299e460f6011u, 0x9ae4c5446eebb291u},
    {0xeec4d2a718341859u, 0x0d5862e86d67ee29u, 0xf9e588ed5abc6c41u, 0x1a4ce94ea8e88a51u},
    {0xc6699fe16bc733c9u, 0x848033247a3b1e2du, 0xbd513aee8c3e50f9u, 0xd501d95e1dd64541u},
    {0x824e43719d25c71du, 0xb77ac3bb0791cef9u, 0x178c40ee7a3fce49u, 0x9e751f2901fd9f95u},
    {0x00dbf2a39c1f2e86u, 0x00dbf2a39c1f2e86u, 0x554cfead04025d3bu, 0x554cfead04025d3bu},
    {0xbb56420ff0f60519u, 0xf6746a7a3e31f58bu, 0x9e395dce03707e77u, 0x452cfc6ba24002d8u},
    {0xbc3239f93b69e422u, 0x7f5a5c98faaf994bu, 0x945893e497981d8au, 0x8b8b896b2d5bca04u},
    {0xc60aa59ad958d4cdu, 0x80950b9344dcbb60u, 0xc60aa59ad958d4cdu, 0x80950b9344dcbb60u},
    {0x39a60ba6da783d95u, 0xd28f911cf2900a91u, 0x3cf498474e33dce1u, 0xf4ec1f54233dc02du},
    {0x982816316dca8489u, 0xa0d940698cfb231du, 0xcca15a4893bde971u, 0x6c7ff4723c46d8ddu},
    {0xa4a6dc1ced2cf381u, 0x0a4205f7246b5ce9u, 0xa4a6dc1ced2cf381u, 0x0a4205f7246b5ce9u},
    {0x73b7dabc5b7f0b1du, 0x5652143c1b63df49u, 0x73b7dabc5b7f0b1du, 0x5652143c1b63df49u},
    {0xdcec5dc4ab4847adu, 0xf0ecaa8a70358861u, 0x40e7420dea290489u, 0x012fe2b15855dac1u},
    {0x83ad03d954543e65u, 0xa7849d52ffdbef5du, 0xdee88d774f7da0f5u, 0xc8a7d4b75f09e999u},
    {0x25331589d41f65d1u, 0x2e181fc1263b4275u, 0x268ffc1f287a5405u, 0x58e5fe2f73acc955u},
    {0xb3b0c8525b93deadu, 0x30be642d36962afdu, 0x717064ec057caf6du, 0x142a20b8dab28675u},
    {0x3443dcd8e1e2761du, 0xac9318ad9ea7c465u, 0xb5ddbb6e6cb0d5a9u, 0xc3f4f7810f2baca1u},
    {0xc2bb0b5ccd92cbb5u, 0xb1bfb67921929da5u, 0x142742a2b1be9e45u, 0x630aa589224d169du},
    {0x55b985cd61538269u, 0x64be218b71fccbf9u, 0xe3494bc14e6616e5u, 0xfea61a1bf415c399u},
    {0x7d44040deb02e1cdu, 0x69d1d8ffcd630645u, 0x776f9cc21d9d2be5u, 0xed41a70c9aade439u},
    {0xeb8fc2fcb48ed8e9u, 0xc0b94e7dc3895eadu, 0x2f157ee1a199f1d9u, 0xded2bf82fd75de91u},
    {0xeb1b9251a8772619u, 0x28aebce0a4f51cf9u, 0x2c66e97613f379e1u, 0x9cc4ba3424d1b395u},
};

// The cases below index both lists with every number under kFactoryPatches and check no bounds
// themselves, so both must have exactly that length. This compares lengths alone; two entries out
// of order show up as hash mismatches instead.
TEST(PinnedOutput, EveryFactoryPatchHasItsHashes) {
  ASSERT_EQ(factory().size(), presets::kFactoryPatches);
  ASSERT_EQ(std::size(kPinned), presets::kFactoryPatches);
}

// One case per patch, so that a parallel run spreads the renders.
class FactoryPatchBits : public ::testing::TestWithParam<std::size_t> {};

// Renders one patch four ways. The wide patch is derived from the authored one, so any edit to a
// preset can move all four hashes at once. The checks are EXPECT rather than ASSERT, so one run
// reports every variant that changed, which helps tell a binary32 change from a binary64 one.
TEST_P(FactoryPatchBits, KeepsItsBitsInBothLanes) {
  const std::size_t i = GetParam();
  const Patch authored = factory()[i]();
  const Patch wide = binary64_native(authored);
  // A render that yields no hash becomes 0. No pinned value is 0, so such a failure cannot pass as
  // a match.
  EXPECT_EQ(testing::pinned_hash(authored).value_or(0), kPinned[i].binary32);
  // The second argument differs by patch, 11 for the first and 38 for the last of the 28, and is
  // the same for both precisions. Since it depends on the index, reordering the list also changes
  // the moved hashes.
  EXPECT_EQ(testing::pinned_hash(testing::moved(authored, 11 + i)).value_or(0), kPinned[i].binary32_moved);
  EXPECT_EQ(testing::pinned_hash(wide).value_or(0), kPinned[i].binary64);
  // The move is applied after the conversion, so it works on parameters already held in binary64.
  EXPECT_EQ(testing::pinned_hash(testing::moved(wide, 11 + i)).value_or(0), kPinned[i].binary64_moved);
}

// The upper end of Range is exclusive, so the indices run from 0 to kFactoryPatches - 1.
INSTANTIATE_TEST_SUITE_P(PinnedOutput, FactoryPatchBits, ::testing::Range<std::size_t>(0, presets::kFactoryPatches));

}  // namespace
}  // namespace qz::synth
